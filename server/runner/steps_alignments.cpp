// Steps on alignments: mate fixing, filtering, read groups and duplicates.
#include <algorithm>
#include <map>

#include "step_support.h"

namespace vuvudovi::runner {
namespace {

// The sort orders accepted both for FixMateInformation's -SO and for Picard's SORT_ORDER and
// ASSUME_SORT_ORDER rows.
const std::set<std::string> kSortOrders{"coordinate", "unsorted", "queryname", "duplicate", "unknown"};
const std::set<std::string> kTrueFalse{"true", "false"};

// Picard options that take one of a fixed set of words; everything else takes text.
const std::map<std::string, std::set<std::string>> kPicardChoices{
    {"TAG_DUPLICATE_SET_MEMBERS", kTrueFalse},
    {"REMOVE_SEQUENCING_DUPLICATES", kTrueFalse},
    {"TAGGING_POLICY", {"DontTag", "OpticalOnly", "All"}},
    {"ASSUME_SORTED", kTrueFalse},
    {"ASSUME_SORT_ORDER", kSortOrders},
    {"DUPLICATE_SCORING_STRATEGY", {"SUM_OF_BASE_QUALITIES", "TOTAL_MAPPED_REFERENCE_LENGTH", "RANDOM"}},
    {"SORT_ORDER", kSortOrders},
};
// Options the form offers as a Y/N switch: the row is sent only for "Y".
const std::set<std::string> kPicardSwitches{"REMOVE_DUPLICATES"};

// Keys step 6 passes to MarkDuplicates (row group 1); each becomes "--KEY value".
const std::vector<std::string> kMarkDuplicatesOptions{"MAX_FILE_HANDLES_FOR_READ_ENDS_MAP",
                                                      "SORTING_COLLECTION_SIZE_RATIO",
                                                      "BARCODE_TAG",
                                                      "READ_ONE_BARCODE_TAG",
                                                      "READ_TWO_BARCODE_TAG",
                                                      "TAG_DUPLICATE_SET_MEMBERS",
                                                      "REMOVE_SEQUENCING_DUPLICATES",
                                                      "TAGGING_POLICY",
                                                      "REMOVE_DUPLICATES",
                                                      "ASSUME_SORTED",
                                                      "ASSUME_SORT_ORDER",
                                                      "DUPLICATE_SCORING_STRATEGY",
                                                      "PROGRAM_RECORD_ID",
                                                      "PROGRAM_GROUP_VERSION",
                                                      "PROGRAM_GROUP_COMMAND_LINE",
                                                      "PROGRAM_GROUP_NAME",
                                                      "COMMENT",
                                                      "READ_NAME_REGEX",
                                                      "OPTICAL_DUPLICATE_PIXEL_DISTANCE"};
// Keys step 6 passes to AddOrReplaceReadGroups (row group 2), in the same "--KEY value" form.
const std::vector<std::string> kReadGroupOptions{"SORT_ORDER", "RGID", "RGLB", "RGPL", "RGPU", "RGSM",
                                                 "RGCN",       "RGDT", "RGPI", "RGPG", "RGPM", "RGDS"};

// bamtools filter options that take free text, sent as "-key value".
const std::vector<std::string> kFilterValueOptions{"region",     "alignmentFlag", "insertSize", "length",
                                                   "mapQuality", "name",          "queryBases", "tag"};
// bamtools filter options that take only true or false.
const std::vector<std::string> kFilterFlagOptions{
    "isDuplicate",  "isFailedQC",          "isFirstMate",  "isMapped",
    "isMateMapped", "isMateReverseStrand", "isPaired",     "isPrimaryAlignment",
    "isProperPair", "isReverseStrand",     "isSecondMate", "isSingleton"};

// The Picard arguments of the rows of one group, in the row order.
std::vector<std::string> picard_args(StepBuilder& b, const OptionRows& rows, int group,
                                     const std::vector<std::string>& keys) {
    // Walks the rows rather than the keys, so arguments come in the order the rows were stored,
    // and rows with other keys are skipped.
    std::vector<std::string> args;
    for (const OptionRow& r : rows) {
        if (std::find(keys.begin(), keys.end(), r.key) == keys.end()) continue;
        // Each row's flag must be "--" plus its key; disabled rows give nothing.
        const OptionRow* row = b.option(r.key, "--" + r.key);
        if (!row) continue;
        // Group 0 fits either tool; any other group must match the one being built, 1 for
        // MarkDuplicates and 2 for read groups.
        if (row->group != 0 && row->group != group)
            b.refuse_row(*row, "belongs to group " + std::to_string(group));
        std::string value;
        if (kPicardSwitches.count(r.key)) {
            // An enabled switch row always sends "true", whatever its value says.
            value = "true";
        } else if (const auto choice = kPicardChoices.find(r.key); choice != kPicardChoices.end()) {
            // "false" is the form's "no choice" item for the scoring strategy.
            if (r.key == "DUPLICATE_SCORING_STRATEGY" && trim(row->value) == "false") continue;
            value = b.one_of(*row, choice->second);
        } else {
            // Free-text values must be non-empty and must not read as options.
            value = b.value_text(*row);
            if (value.empty()) b.refuse_row(*row, "needs a value");
        }
        args.insert(args.end(), {"--" + r.key, value});
    }
    return args;
}

}  // namespace

// Step 4 name-sorts job_file1, runs FixMateInformation on that copy into "<alias>.fxmt.bam", then
// indexes the result and counts its reads.
PlanResult plan_fixmate(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config) {
    return build_step(4, job, rows, config, [](StepBuilder& b) {
        b.accept_keys(
            {"sort_order", "create_index", "validation_stringency", "sample_alias", "srt_bam", "fxmt_bam"});
        const RunnerConfig& config = b.config();
        // alias() also refuses a sample_alias row that disagrees with the record.
        const std::string alias = b.alias();
        const std::string input = b.input_path(b.job().job_file1, "job_file1");
        const std::string output = b.in_dir(alias + ".fxmt.bam");
        // The srt_bam and fxmt_bam rows are only checked against the paths this step uses; they
        // change nothing on the command line.
        if (const OptionRow* r = b.row("srt_bam", ""))
            b.expect_same(r->value, input, "option row \"srt_bam\"");
        if (const OptionRow* r = b.row("fxmt_bam", ""))
            b.expect_same(r->value, output, "option row \"fxmt_bam\"");
        b.expect_same(b.job().job_file2, output, "job_file2");
        b.plan().inputs = {input};

        // Without a -SO row the output is taken as coordinate-sorted. Any other order, for example
        // queryname, means no index is built for it.
        std::string sort_order = "coordinate";
        // Slot 2, the -I input, stays empty here and is filled below with the name-sorted copy.
        std::vector<std::string> args{"FixMateInformation", "-I", "", "-O", output};
        if (const OptionRow* r = b.option("sort_order", "-SO")) {
            sort_order = b.one_of(*r, kSortOrders);
            args.insert(args.end(), {"-SO", sort_order});
        }
        if (const OptionRow* r = b.option("create_index", "--CREATE_INDEX")) {
            args.insert(args.end(), {"--CREATE_INDEX", b.one_of(*r, kTrueFalse)});
        }
        if (const OptionRow* r = b.option("validation_stringency", "--VALIDATION_STRINGENCY")) {
            args.insert(args.end(),
                        {"--VALIDATION_STRINGENCY", b.one_of(*r, {"SILENT", "STRICT", "LENIENT"})});
        }

        // FixMateInformation pairs mates by reading name groups; sorting by
        // name first spares it re-sorting the whole input itself.
        const int threads = std::max(1, std::min(config.tool_threads, config.threads));
        // "-T" gives samtools a prefix for its temporary chunk files next to the copy.
        const std::string by_name = b.in_dir(alias + ".name.bam");
        b.add({config.samtools, "sort", "-n", "-@", std::to_string(threads), "-T", by_name + ".tmp", "-o",
               by_name, input},
              "samtools");
        // This must be set before add_java, which takes args by value.
        args[2] = by_name;
        b.add_java(config.picard_jar, "picard_jar", args);
        b.uses_threads(threads);
        // The name-sorted copy is needed only while this step runs, so it is listed as a temporary
        // rather than an output.
        b.plan().temporaries.push_back(by_name);
        // Filtering by region needs the index under the name samtools gives it.
        b.add_index_and_statistics(output, sort_order == "coordinate");
    });
}

// Step 5 runs bamtools filter from job_file1 into "<alias>.fxmt.flt.bam" with one argument per
// enabled row, then indexes the result and counts its reads.
PlanResult plan_filter(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config) {
    return build_step(5, job, rows, config, [&rows](StepBuilder& b) {
        std::set<std::string> known(kFilterValueOptions.begin(), kFilterValueOptions.end());
        known.insert(kFilterFlagOptions.begin(), kFilterFlagOptions.end());
        known.insert("forceCompression");
        b.accept_keys(known);
        // Unlike step 4, the alias is taken straight from the record. sample_alias is not a known
        // key here, so such a row is refused.
        const std::string alias = b.plain_name(b.job().job_rtn_path_01, "job_rtn_path_01");
        const std::string input = b.input_path(b.job().job_file1, "job_file1");
        const std::string output = b.in_dir(alias + ".fxmt.flt.bam");
        b.expect_same(b.job().job_file2, output, "job_file2");
        b.plan().inputs = {input};

        std::vector<std::string> argv{b.config().bamtools, "filter", "-in", input, "-out", output};
        // Rows are read in stored order, so the filter arguments follow them; each flag must be
        // "-" plus the key.
        for (const OptionRow& r : rows) {
            const OptionRow* row = b.option(r.key, "-" + r.key);
            if (!row) continue;
            if (r.key == "forceCompression") {
                // forceCompression is a bare switch, and its value is not read.
                argv.push_back("-forceCompression");
            } else if (std::find(kFilterFlagOptions.begin(), kFilterFlagOptions.end(), r.key) !=
                       kFilterFlagOptions.end()) {
                argv.insert(argv.end(), {"-" + r.key, b.one_of(*row, kTrueFalse)});
            } else {
                const std::string value = b.value_text(*row);
                if (value.empty()) b.refuse_row(*row, "needs a value");
                argv.insert(argv.end(), {"-" + r.key, value});
            }
        }
        b.add(argv, "bamtools");
        // Indexed without condition, unlike step 4, where the sort order decides.
        b.add_index_and_statistics(output);
    });
}

// Step 6 adds read groups to job_file1 and marks duplicates into "<alias>.rmdup.bam" with a
// metrics file. It then writes a coordinate-sorted copy and indexes that copy and counts its
// reads.
PlanResult plan_rmdup(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config) {
    return build_step(6, job, rows, config, [&rows](StepBuilder& b) {
        std::set<std::string> known(kMarkDuplicatesOptions.begin(), kMarkDuplicatesOptions.end());
        known.insert(kReadGroupOptions.begin(), kReadGroupOptions.end());
        b.accept_keys(known);
        const RunnerConfig& config = b.config();
        const std::string alias = b.plain_name(b.job().job_rtn_path_01, "job_rtn_path_01");
        const std::string input = b.input_path(b.job().job_file1, "job_file1");
        const std::string marked = b.in_dir(alias + ".rmdup.bam");
        b.expect_same(b.job().job_file2, marked, "job_file2");
        // The library, platform, unit and sample rows must be present and enabled, each with a
        // "--" flag; RGID is optional.
        for (const char* needed : {"RGLB", "RGPL", "RGPU", "RGSM"}) {
            if (!b.option(needed, std::string("--") + needed)) {
                throw Refusal{std::string("option row \"") + needed + "\" is missing: Picard needs it"};
            }
        }
        b.plan().inputs = {input};

        // Read groups first: MarkDuplicates counts duplicates per library,
        // which it reads from the read groups.
        const std::string grouped = b.in_dir(alias + ".rg.bam");
        // Picard's own -I and -O come first; the row arguments follow in row order.
        std::vector<std::string> rg{"AddOrReplaceReadGroups", "-I", input, "-O", grouped};
        // Rows marked group 1 are refused here, and rows marked group 2 are refused by the
        // MarkDuplicates call below.
        const auto rg_args = picard_args(b, rows, 2, kReadGroupOptions);
        rg.insert(rg.end(), rg_args.begin(), rg_args.end());
        b.add_java(config.picard_jar, "picard_jar", rg);

        const std::string metrics = b.in_dir(alias + ".rmdup.metrics.txt");
        std::vector<std::string> md{"MarkDuplicates", "-I", grouped, "-O", marked, "-M", metrics};
        // MarkDuplicates reads the grouped file, so it runs only on the output of the read group
        // command.
        const auto md_args = picard_args(b, rows, 1, kMarkDuplicatesOptions);
        md.insert(md.end(), md_args.begin(), md_args.end());
        b.add_java(config.picard_jar, "picard_jar", md);

        // The variant callers and the result page read the coordinate-sorted copy.
        const int threads = std::max(1, std::min(config.tool_threads, config.threads));
        // The index and statistics go with this sorted copy, not with the marked file.
        const std::string sorted = b.in_dir(alias + ".mq.srt.bam");
        b.add({config.samtools, "sort", "-@", std::to_string(threads), "-T", sorted + ".tmp", "-o", sorted,
               marked},
              "samtools");
        b.uses_threads(threads);
        // The read-grouped file is only an intermediate.
        b.plan().temporaries.push_back(grouped);
        // Assigning replaces any outputs listed so far. It must come before
        // add_index_and_statistics, which appends the sorted copy and its .stats; otherwise those
        // two outputs would be lost.
        b.plan().outputs = {marked, metrics};
        b.add_index_and_statistics(sorted);
    });
}

}  // namespace vuvudovi::runner
