// Steps on read files: quality reports, trimming and alignment.
#include <regex>

#include "step_support.h"

namespace vuvudovi::runner {
namespace {

// Each entry's position must equal its step number minus one, because step_def indexes this table
// by number - 1 rather than searching it.
const StepDef kSteps[] = {
    {1, "FastQC", "01.fastQC"},
    {2, "Trimmomatic", "02.Trim"},
    {3, "Mapping", "03.mapping"},
    {4, "FixMate", "04.fixmate"},
    {5, "Filter", "05.filter"},
    {6, "Remove Duplicates", "06.rm_duplicates"},
    {7, "Variant Call", "07.variant_call"},
    {8, "SNPEff", "08.snpeff"},
    {9, "Jbrowse", "09.jbrowse"},
};

// ILLUMINACLIP's parameters after the adapter file:
// seed mismatches, palindrome and simple clip thresholds, and optionally
// the minimum adapter length and whether to keep both reads.
const std::regex kClipParameters(R"(:\d+:\d+:\d+(:\d+(:(true|false))?)?)");
// Checked with regex_match, so the whole trimmed value must be exactly two digit runs joined by
// one colon, such as "4:15"; a sign, a decimal point or a third field is refused.
const std::regex kWindow(R"(\d+:\d+)");

}  // namespace

// Numbers outside 1 to 9 give nullptr, so callers must check the result before using it.
const StepDef* step_def(int number) { return number >= 1 && number <= 9 ? &kSteps[number - 1] : nullptr; }

std::string file_stem(const std::string& path) {
    // Anchored at the end, so only a final ".fq" or ".fastq" is removed, together with a ".gz" or
    // ".bz2" after it when present.
    static const std::regex ending(R"(\.(fq|fastq)(\.gz|\.bz2)?$)");
    // Works on last_component's result, so "/data/S1_R1.fastq.gz" becomes "S1_R1", while "S1.fa"
    // has none of the endings and comes back unchanged.
    return std::regex_replace(last_component(path), ending, "", std::regex_constants::format_first_only);
}

PlanResult plan_fastqc(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config) {
    return build_step(1, job, rows, config, [](StepBuilder& b) {
        // The server records the report folder as the job's one row.
        b.accept_keys({"outdir"});
        // The row is optional, but when present its value must match b.dir(), the folder this step
        // writes its reports into.
        if (const OptionRow* r = b.row("outdir", "--outdir"))
            b.expect_same(r->value, b.dir(), "option row \"outdir\"");
        // job_file1 is always read; job_file2 is added only when non-empty, so a single-end job
        // gets one report and a paired job gets two.
        std::vector<std::string> files{b.input_path(b.job().job_file1, "job_file1")};
        if (!b.job().job_file2.empty()) files.push_back(b.input_path(b.job().job_file2, "job_file2"));
        add_fastqc(b, files, b.dir());
    });
}

PlanResult plan_trimmomatic(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config) {
    return build_step(2, job, rows, config, [](StepBuilder& b) {
        b.accept_keys({"paired", "quality", "threads", "file_list", "illuminaclip", "leading", "trailing",
                       "slidingwindow", "minlen", "fastqc_run"});
        const RunnerConfig& config = b.config();
        // The sample alias must be a plain name; it is compared against the first input's stem and
        // also names the summary file below.
        const std::string alias = b.plain_name(b.job().job_rtn_path_01, "job_rtn_path_01");

        const OptionRow& mode = b.required("paired", "");
        // Only paired-end mode is accepted, which is why file_list must hold exactly two inputs
        // and four outputs.
        b.one_of(mode, {"PE"});
        const OptionRow& list_row = b.required("file_list", "");
        const auto files = split_blanks(list_row.value);
        // The six blank-separated entries are read by position: files[0] and files[1] are the
        // inputs, and files[2] to files[5] are the outputs.
        if (files.size() != 6) b.refuse_row(list_row, "must name 2 inputs and 4 outputs");
        const std::string in1 = b.input_path(files[0], "file_list input 1");
        const std::string in2 = b.input_path(files[1], "file_list input 2");
        const std::string s1 = file_stem(in1), s2 = file_stem(in2);
        // Only the first input's stem is tied to the alias: with alias "S1", "/x/S1.fastq.gz"
        // passes, and the second input's stem only names its own outputs.
        if (s1 != alias) b.refuse_row(list_row, "first input's stem differs from the sample alias " + alias);
        // The outputs are rebuilt in the step folder in Trimmomatic's PE order (paired 1, unpaired
        // 1, paired 2, unpaired 2), so the user's four names must match these paths exactly rather
        // than choose them.
        const std::vector<std::string> outputs{b.in_dir(s1 + "_trim.fastq"), b.in_dir(s1 + "_unpair.fastq"),
                                               b.in_dir(s2 + "_trim.fastq"), b.in_dir(s2 + "_unpair.fastq")};
        for (int i = 0; i < 4; ++i)
            b.expect_same(files[2 + i], outputs[i], "file_list output " + std::to_string(i + 1));
        // The job record must already name the two trimmed paired outputs as its files, so later
        // steps pick up exactly what this step writes.
        b.expect_same(b.job().job_file1, outputs[0], "job_file1");
        b.expect_same(b.job().job_file2, outputs[2], "job_file2");

        // Trimmomatic reads its mode, then the -phred and -threads options, then inputs, then
        // outputs, then trimming steps; the pushes below keep that order, and the steps run in the
        // order they are pushed.
        std::vector<std::string> args{"PE"};
        if (const OptionRow* r = b.option("quality", ""))
            args.push_back(b.one_of(*r, {"-phred33", "-phred64"}));
        // Stays 1 when there is no threads row, and that value is still reported through
        // uses_threads.
        int threads = 1;
        if (const OptionRow* r = b.option("threads", "-threads")) {
            threads = b.threads(*r);
            args.insert(args.end(), {"-threads", std::to_string(threads)});
        }
        args.insert(args.end(), {in1, in2});
        args.insert(args.end(), outputs.begin(), outputs.end());
        if (const OptionRow* r = b.option("illuminaclip", "ILLUMINACLIP:")) {
            const std::string value = b.value_text(*r);
            const std::string folder = config.trimmomatic_adapters + "/";
            // The search starts after the folder prefix, so a colon inside the configured folder
            // path is not taken as the end of the file name.
            const auto colon = value.find(':', folder.size());
            // Example: with the folder "/opt/adapters", the value
            // "/opt/adapters/adapters.fa:2:30:10" passes; a file in any other folder, or one with
            // no parameters, is refused.
            if (value.compare(0, folder.size(), folder) != 0 || colon == std::string::npos) {
                b.refuse_row(*r, "adapter file must lie in " + config.trimmomatic_adapters);
            }
            // Only the check matters here: the name between the folder and the first colon must be
            // a plain name, so it cannot climb out of the adapter folder.
            b.plain_name(value.substr(folder.size(), colon - folder.size()), "adapter file");
            // The tail from the colon on, such as ":2:30:10" or ":2:30:10:8:true", must match the
            // whole kClipParameters pattern.
            if (!std::regex_match(value.substr(colon), kClipParameters)) {
                b.refuse_row(*r, "clip parameters must be numbers joined by \":\"");
            }
            args.push_back("ILLUMINACLIP:" + value);
        }
        if (const OptionRow* r = b.option("leading", "LEADING:"))
            args.push_back("LEADING:" + std::to_string(b.whole(*r, 0)));
        if (const OptionRow* r = b.option("trailing", "TRAILING:"))
            args.push_back("TRAILING:" + std::to_string(b.whole(*r, 0)));
        if (const OptionRow* r = b.option("slidingwindow", "SLIDINGWINDOW:")) {
            const std::string value = trim(r->value);
            if (!std::regex_match(value, kWindow)) b.refuse_row(*r, "value must be <window size>:<quality>");
            args.push_back("SLIDINGWINDOW:" + value);
        }
        if (const OptionRow* r = b.option("minlen", "MINLEN:"))
            args.push_back("MINLEN:" + std::to_string(b.whole(*r, 0)));

        b.add_java(config.trimmomatic_jar, "trimmomatic_jar", args);
        b.uses_threads(threads);
        // inputs and outputs are assigned here, before the summary is appended below; reversing
        // the two would let this assignment drop the summary from outputs.
        b.plan().inputs = {in1, in2};
        b.plan().outputs = outputs;

        const std::string summary = b.in_dir(alias + ".statistics.raw.info");
        // The summary compares the raw inputs with the two paired trimmed outputs; the unpaired
        // outputs are not passed to it.
        b.add({config.step_helper, "raw-summary", summary, in1, in2, outputs[0], outputs[2]}, "step_helper");
        b.plan().outputs.push_back(summary);

        const OptionRow* fastqc = b.row("fastqc_run", "fastqc_run");
        // A missing fastqc_run row means no reports; when present it must be exactly "True" or
        // "False", and "True" adds FastQC on the paired trimmed files, writing into the step
        // folder.
        if (fastqc && b.one_of(*fastqc, {"True", "False"}) == "True")
            add_fastqc(b, {outputs[0], outputs[2]}, b.dir());
    });
}

PlanResult plan_mapping(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config) {
    return build_step(3, job, rows, config, [](StepBuilder& b) {
        b.accept_keys({"ref", "seed", "threads", "g_header", "mark_split", "sam_threads", "subset",
                       "sample_alias", "paried_1", "paried_2", "index"});
        const RunnerConfig& config = b.config();
        const std::string alias = b.alias();
        const std::string ref = b.input_path(b.required("ref", ""));
        const std::string r1 = b.input_path(b.job().job_file1, "job_file1");
        const std::string r2 = b.input_path(b.job().job_file2, "job_file2");
        if (const OptionRow* r = b.row("paried_1", ""))
            b.expect_same(r->value, r1, "option row \"paried_1\"");
        if (const OptionRow* r = b.row("paried_2", ""))
            b.expect_same(r->value, r2, "option row \"paried_2\"");

        // The index is built once per project into the step folder, so the
        // reference's own folder is never written to.
        const std::string index_dir = b.in_dir("index");
        // Example: the reference "/refs/genome.fa" gives the prefix "<step
        // folder>/index/genome.fa", and bwa adds its own extensions to that prefix.
        const std::string prefix = index_dir + "/" + b.plain_name(last_component(ref), "reference file name");
        const OptionRow* index = b.row("index", "");
        // The index is built only when an index row says "True"; a missing row counts as not
        // building.
        const bool builds_index = index && b.one_of(*index, {"True", "False"}) == "True";
        b.plan().inputs = {r1, r2};
        if (builds_index) {
            b.plan().folders.push_back(index_dir);
            b.add({config.bwa, "index", "-p", prefix, ref}, "bwa");
            b.plan().inputs.push_back(ref);
        } else {
            // When the index is not built here, the existing prefix.bwt becomes an input, so an
            // earlier job in the project must already have built the index at this prefix.
            b.plan().inputs.push_back(prefix + ".bwt");
        }

        std::vector<std::string> mem{config.bwa, "mem"};
        int threads = 1;
        if (const OptionRow* r = b.option("threads", "-t")) {
            threads = b.threads(*r);
            mem.insert(mem.end(), {"-t", std::to_string(threads)});
        }
        if (const OptionRow* r = b.option("seed", "-k"))
            mem.insert(mem.end(), {"-k", std::to_string(b.whole(*r, 1))});
        // -M is added only for "True"; any value other than "True" or "False" is refused.
        if (const OptionRow* r = b.row("mark_split", "-M"); r && b.one_of(*r, {"True", "False"}) == "True") {
            mem.push_back("-M");
        }
        if (const OptionRow* r = b.row("g_header", "-R")) {
            const std::string header = trim(r->value);
            // An empty header or the literal text "null" means no read group, and no -R is passed.
            if (!header.empty() && header != "null") {
                // Checked on the trimmed text; the argument passed to bwa is whatever value_text
                // returns for the row.
                if (header.rfind("@RG", 0) != 0 || header.find("ID:") == std::string::npos) {
                    b.refuse_row(*r, "read-group line must start with @RG and hold ID:");
                }
                mem.insert(mem.end(), {"-R", b.value_text(*r)});
            }
        }
        mem.insert(mem.end(), {prefix, r1, r2});
        // bwa mem's output is piped straight into the next command, which is why samtools sort
        // below reads "-" (standard input).
        b.add(mem, "bwa").pipe_to_next = true;

        int sort_threads = 1;
        if (const OptionRow* r = b.row("sam_threads", "-@")) sort_threads = b.threads(*r);
        const std::string bam = b.in_dir(alias + ".srt.bam");
        b.add({config.samtools, "sort", "-@", std::to_string(sort_threads), "-T", bam + ".tmp", "-O", "bam",
               "-o", bam, "-"},
              "samtools");
        // Both commands run at once in the pipe, so the larger of the two thread counts is
        // reported.
        b.uses_threads(std::max(threads, sort_threads));
        b.add_index_and_statistics(bam);
        if (builds_index) {
            // The five bwa index files count as outputs only when this job builds them.
            for (const char* ext : {".amb", ".ann", ".bwt", ".pac", ".sa"})
                b.plan().outputs.push_back(prefix + ext);
        }

        // Later steps read the BAM; another format asked for is written beside it.
        if (const OptionRow* r = b.row("subset", "-O")) {
            // Only bam, sam or cram are accepted; bam needs no extra command, since the sorted BAM
            // already exists.
            const std::string format = b.one_of(*r, {"bam", "sam", "cram"});
            if (format != "bam") {
                const std::string copy = b.in_dir(alias + ".srt." + format);
                // With alias "S1" and "cram", this writes "S1.srt.cram" from the sorted BAM; -T
                // gives samtools the reference that CRAM encoding uses.
                b.add({config.samtools, "view", "-@", std::to_string(sort_threads), "-O", format, "-T", ref,
                       "-o", copy, bam},
                      "samtools");
                b.plan().outputs.push_back(copy);
            }
        }
    });
}

// Dispatches on job.step; a step outside 1 to 9 does not throw but returns a default PlanResult
// whose error text is set.
PlanResult build_plan(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config) {
    switch (job.step) {
        case 1:
            return plan_fastqc(job, rows, config);
        case 2:
            return plan_trimmomatic(job, rows, config);
        case 3:
            return plan_mapping(job, rows, config);
        case 4:
            return plan_fixmate(job, rows, config);
        case 5:
            return plan_filter(job, rows, config);
        case 6:
            return plan_rmdup(job, rows, config);
        case 7:
            return plan_variant_call(job, rows, config);
        case 8:
            return plan_snpeff(job, rows, config);
        case 9:
            return plan_jbrowse(job, rows, config);
        default: {
            PlanResult result;
            result.error = "job_step_no must be a step from 1 to 9";
            return result;
        }
    }
}

}  // namespace vuvudovi::runner
