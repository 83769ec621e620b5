// Step 7: per-sample variant calls with the chosen engine (or the caller the
// configuration maps it to), split into SNP and InDel files, and the merged
// SNP file on the job that names all samples.
#include <algorithm>
#include <map>

#include "step_support.h"

namespace vuvudovi::runner {
namespace {

// key is the option row's key and flag the command-line flag it becomes; group chooses which
// command receives the flag, and kind chooses how the row's value is checked and rendered in
// engine_args.
struct EngineOption {
    const char* key;
    const char* flag;
    int group;
    enum Kind { Text, Path, Number, Switch, Choice } kind;
};

// Group 1 flags are appended to RealignerTargetCreator and group 2 flags to IndelRealigner in
// plan_variant_call's GATK branch.
const EngineOption kGatkOptions[] = {
    {"known", "--known", 1, EngineOption::Path},
    {"maxIntervalSize", "--maxIntervalSize", 1, EngineOption::Number},
    {"minReadsAtLocus", "--minReadsAtLocus", 1, EngineOption::Number},
    {"mismatchFraction", "--mismatchFraction", 1, EngineOption::Text},
    {"windowSize", "--windowSize", 1, EngineOption::Number},
    {"num_threads", "--num_threads", 1, EngineOption::Number},
    {"knownAlleles", "--knownAlleles", 2, EngineOption::Path},
    {"consensusDeterminationModel", "--consensusDeterminationModel", 2, EngineOption::Choice},
    {"LODThresholdForCleaning", "--LODThresholdForCleaning", 2, EngineOption::Text},
    {"nWayOut", "--nWayOut", 2, EngineOption::Text},
    {"entropyThreshold", "--entropyThreshold", 2, EngineOption::Text},
    {"maxConsensuses", "--maxConsensuses", 2, EngineOption::Number},
    {"maxIsizeForMovement", "--maxIsizeForMovement", 2, EngineOption::Number},
    {"maxPositionalMoveAllowed", "--maxPositionalMoveAllowed", 2, EngineOption::Number},
    {"maxReadsForConsensuses", "--maxReadsForConsensuses", 2, EngineOption::Number},
    {"maxReadsForRealignment", "--maxReadsForRealignment", 2, EngineOption::Number},
    {"maxReadsInMemory", "--maxReadsInMemory", 2, EngineOption::Number},
    {"noOriginalAlignmentTags", "--noOriginalAlignmentTags", 2, EngineOption::Switch},
    {"logging_level", "--logging_level", 2, EngineOption::Choice},
};
// The list engine_args returns for these options is discarded; the shard count reaches DeepVariant
// through the threads value instead.
const EngineOption kDeepVariantOptions[] = {
    {"num_shards", "--num_shards", 1, EngineOption::Number},
};
// Only group 2 exists here, and it is appended to VarScan's mpileup2cns command.
const EngineOption kVarScanOptions[] = {
    {"min_coverage", "--min-coverage", 2, EngineOption::Number},
    {"min_reads2", "--min-reads2", 2, EngineOption::Number},
    {"min_avg_qual", "--min-avg-qual", 2, EngineOption::Number},
    {"min_var_freq", "--min-var-freq", 2, EngineOption::Text},
    {"min_freq_for_hom", "--min-freq-for-hom", 2, EngineOption::Text},
    {"p_value", "--p-value", 2, EngineOption::Text},
    {"strand_filter", "--strand-filter", 2, EngineOption::Number},
};

// engine_args looks these up with at(), which throws std::out_of_range for a missing key, so every
// Choice option in the tables needs an entry here.
const std::map<std::string, std::set<std::string>> kChoices{
    {"consensusDeterminationModel", {"KNOWNS_ONLY", "USE_READS", "USE_SW"}},
    {"logging_level", {"INFO", "WARN", "ERROR", "DEBUG", "FATAL", "OFF"}},
};

// Walks the table in order and takes only options of the requested group whose rows are present,
// so the flags come out in table order whatever order the rows have.
template <std::size_t N>
std::vector<std::string> engine_args(StepBuilder& b, const EngineOption (&options)[N], int group,
                                     std::vector<std::string>* used) {
    // Example: a windowSize row of "10", asked for with group 1, adds "--windowSize" then "10".
    std::vector<std::string> args;
    for (const EngineOption& option : options) {
        if (option.group != group) continue;
        const OptionRow* row = b.option(option.key, option.flag);
        if (!row) continue;
        // A row group of 0 is accepted for any option; any other group must equal the group the
        // table assigns to that option.
        if (row->group != 0 && row->group != option.group) {
            b.refuse_row(*row, "belongs to group " + std::to_string(option.group));
        }
        // The key is recorded before its value is checked, so a row that is refused below is still
        // listed.
        used->push_back(option.key);
        switch (option.kind) {
            case EngineOption::Switch:
                // A Switch adds its flag alone and never reads the row's value.
                args.push_back(option.flag);
                break;
            case EngineOption::Path:
                args.insert(args.end(), {option.flag, b.input_path(*row)});
                break;
            case EngineOption::Number: {
                // Thread counts are capped at the server's cores like every step's.
                const bool threads =
                    option.key == std::string("num_threads") || option.key == std::string("num_shards");
                args.insert(args.end(),
                            {option.flag, std::to_string(threads ? b.threads(*row) : b.whole(*row, 0))});
                break;
            }
            case EngineOption::Choice:
                args.insert(args.end(), {option.flag, b.one_of(*row, kChoices.at(option.key))});
                break;
            case EngineOption::Text: {
                const std::string value = b.value_text(*row);
                if (value.empty()) b.refuse_row(*row, "needs a value");
                args.insert(args.end(), {option.flag, value});
                break;
            }
        }
    }
    return args;
}

template <std::size_t N>
std::set<std::string> keys_of(const EngineOption (&options)[N]) {
    // "ref" is always accepted besides the table's keys, because plan_variant_call requires a ref
    // row for every engine.
    std::set<std::string> keys{"ref"};
    for (const EngineOption& option : options) keys.insert(option.key);
    return keys;
}

std::string join(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    // The separator goes only between items: {"a", "b"} with ", " gives "a, b", and an empty list
    // gives an empty string.
    for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
    return out;
}

}  // namespace

PlanResult plan_variant_call(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config) {
    return build_step(7, job, rows, config, [](StepBuilder& b) {
        const RunnerConfig& config = b.config();
        const std::string engine = b.job().job_rtn_path_03;
        if (engine != "GATK" && engine != "DeepVariant" && engine != "VarScan") {
            // Unlike refuse_row, this throws a Refusal directly, before any keys are accepted,
            // when the engine name is not one of the three.
            throw Refusal{"job_rtn_path_03 must name the engine GATK, DeepVariant or VarScan"};
        }
        if (engine == "GATK") b.accept_keys(keys_of(kGatkOptions));
        if (engine == "DeepVariant") b.accept_keys(keys_of(kDeepVariantOptions));
        if (engine == "VarScan") b.accept_keys(keys_of(kVarScanOptions));
        // caller_for decides the tool: "bcftools" takes the bcftools branch whatever the engine,
        // and any other value runs the engine's own tool.
        const std::string caller = config.caller_for(engine);

        const std::string alias = b.plain_name(b.job().job_rtn_path_01, "job_rtn_path_01");
        const std::string input = b.input_path(b.job().job_file1, "job_file1");
        const std::string realigned = b.in_dir(alias + ".realigned.srt.bam");
        // job_file2 must already name this step's realigned BAM, which every branch below writes,
        // whether by realigning or by copying.
        b.expect_same(b.job().job_file2, realigned, "job_file2");
        const OptionRow& ref_row = b.required("ref", "-R");
        const std::string ref = b.input_path(ref_row);
        b.plan().inputs = {input, ref};

        // Index and dictionary beside a link to the reference in the job's own
        // folder: the reference's folder is not ours to write, and the
        // samples of one registration run side by side.
        const std::string ref_dir = b.in_dir(alias + ".ref");
        const std::string ref_name = b.plain_name(last_component(ref), "reference file name");
        const std::string local_ref = ref_dir + "/" + ref_name;
        b.plan().folders.push_back(ref_dir);
        // -sfn replaces an existing link at local_ref instead of failing, so running the step
        // again relinks.
        b.add({"ln", "-sfn", ref, local_ref});
        // faidx on the link writes the .fai index into the job's reference folder, beside the
        // link.
        b.add({config.samtools, "faidx", local_ref}, "samtools");

        std::vector<std::string> used;
        int threads = 1;
        // The thread row's key depends on the engine: num_shards for DeepVariant and num_threads
        // for GATK and VarScan.
        if (const OptionRow* r = b.option(engine == "DeepVariant" ? "num_shards" : "num_threads",
                                          engine == "DeepVariant" ? "--num_shards" : "--num_threads")) {
            threads = b.threads(*r);
        } else if (engine == "VarScan") {
            // Without a row, VarScan takes the smaller of config.tool_threads and config.threads,
            // but never less than 1; GATK and DeepVariant stay at 1.
            threads = std::max(1, std::min(config.tool_threads, config.threads));
        }
        b.uses_threads(threads);
        const std::string raw = b.in_dir(alias + ".raw.vcf");

        if (caller == "bcftools") {
            // The engine's options are still run through engine_args so that bad values are
            // refused, but the flags go nowhere, and the keys only feed the note below.
            std::vector<std::string> ignored;
            if (engine == "GATK") {
                engine_args(b, kGatkOptions, 1, &ignored);
                engine_args(b, kGatkOptions, 2, &ignored);
            } else if (engine == "DeepVariant") {
                engine_args(b, kDeepVariantOptions, 1, &ignored);
            } else {
                engine_args(b, kVarScanOptions, 2, &ignored);
            }
            b.plan().notes.push_back("Variant caller: bcftools mpileup/call. The server configuration maps " +
                                     engine + " to bcftools; no realignment was done, the BAM is copied.");
            if (!ignored.empty())
                b.plan().notes.push_back(engine + " options not used by bcftools: " + join(ignored, ", "));
            // Copying puts the BAM under the realigned name that job_file2 expects, since bcftools
            // does no realignment.
            b.add({"cp", "-f", input, realigned});
            // -a AD,DP adds allele-depth and depth tags; -Ou streams uncompressed BCF into the
            // piped bcftools call, which reads "-".
            b.add({config.bcftools, "mpileup", "--threads", std::to_string(threads), "-f", local_ref, "-a",
                   "AD,DP", "-Ou", realigned},
                  "bcftools")
                .pipe_to_next = true;
            // -mv uses the multiallelic caller and keeps only variant sites, written as plain VCF
            // to raw.
            b.add(
                {config.bcftools, "call", "--threads", std::to_string(threads), "-mv", "-Ov", "-o", raw, "-"},
                "bcftools");
        } else if (engine == "GATK") {
            if (config.gatk_jar.empty()) {
                throw Refusal{
                    "GATK is not configured: set gatk_jar in the runner configuration (or engine.GATK = "
                    "bcftools)"};
            }
            b.plan().notes.push_back("Variant caller: GATK (" + config.gatk_jar + ")");
            const auto dot = ref_name.rfind('.');
            // The dictionary name drops the reference's last extension: "genome.fa" gives
            // "genome.dict", while a name with no dot, or a dot only at the start, is kept whole.
            const std::string stem =
                dot == std::string::npos || dot == 0 ? ref_name : ref_name.substr(0, dot);
            b.add_java(config.picard_jar, "picard_jar",
                       {"CreateSequenceDictionary", "-R", local_ref, "-O", ref_dir + "/" + stem + ".dict"});
            // RealignerTargetCreator writes these intervals, IndelRealigner reads them to write
            // the realigned BAM, and HaplotypeCaller then calls variants from that BAM.
            const std::string intervals = b.in_dir(alias + ".intervals");
            std::vector<std::string> targets{
                "-T", "RealignerTargetCreator", "-R", local_ref, "-I", input, "-o", intervals};
            const auto g1 = engine_args(b, kGatkOptions, 1, &used);
            targets.insert(targets.end(), g1.begin(), g1.end());
            b.add_java(config.gatk_jar, "gatk_jar", targets);
            std::vector<std::string> realign{"-T",  "IndelRealigner",   "-R",      local_ref, "-I",
                                             input, "-targetIntervals", intervals, "-o",      realigned};
            const auto g2 = engine_args(b, kGatkOptions, 2, &used);
            realign.insert(realign.end(), g2.begin(), g2.end());
            b.add_java(config.gatk_jar, "gatk_jar", realign);
            b.add_java(config.gatk_jar, "gatk_jar",
                       {"-T", "HaplotypeCaller", "-R", local_ref, "-I", realigned, "-o", raw, "-nct",
                        std::to_string(threads)});
            // The intervals are only needed between the two GATK commands, so they are listed as
            // temporaries rather than outputs.
            b.plan().temporaries.push_back(intervals);
        } else if (engine == "DeepVariant") {
            if (config.deepvariant.empty()) {
                throw Refusal{
                    "DeepVariant is not configured: set deepvariant in the runner configuration (or "
                    "engine.DeepVariant = bcftools)"};
            }
            b.plan().notes.push_back("Variant caller: DeepVariant (" + config.deepvariant +
                                     "); no realignment, the BAM is copied.");
            // Only validation and recording happen here; the shard count reaches the command
            // through threads.
            engine_args(b, kDeepVariantOptions, 1, &used);
            b.add({"cp", "-f", input, realigned});
            b.add({config.deepvariant, "--model_type=WGS", "--ref=" + local_ref, "--reads=" + realigned,
                   "--output_vcf=" + raw, "--num_shards=" + std::to_string(threads),
                   "--intermediate_results_dir=" + b.in_dir(alias + ".deepvariant_tmp")},
                  "deepvariant");
        } else {
            if (config.varscan_jar.empty()) {
                throw Refusal{
                    "VarScan is not configured: set varscan_jar in the runner configuration (or "
                    "engine.VarScan = bcftools)"};
            }
            b.plan().notes.push_back("Variant caller: VarScan (" + config.varscan_jar +
                                     ") on samtools mpileup; no realignment, the BAM is copied.");
            b.add({"cp", "-f", input, realigned});
            // -B turns off BAQ; the pileup is piped into VarScan, whose standard output is written
            // to raw.
            b.add({config.samtools, "mpileup", "-B", "-f", local_ref, realigned}, "samtools").pipe_to_next =
                true;
            std::vector<std::string> args{"mpileup2cns", "--variants", "1", "--output-vcf", "1"};
            const auto g2 = engine_args(b, kVarScanOptions, 2, &used);
            args.insert(args.end(), g2.begin(), g2.end());
            b.add_java(config.varscan_jar, "varscan_jar", args).stdout_file = raw;
        }
        // Runs after every branch, so the realigned BAM is indexed and summarised whether it came
        // from GATK or from a copy.
        b.add_index_and_statistics(realigned);

        // The same split for every engine: all SNPs (the JBrowse track), the
        // SNPs that pass, and the InDels.
        const std::string bcftools = config.bcftools;
        const std::string snps_all = b.in_dir(alias + ".snps.all.vcf");
        const std::string snps_gz = b.in_dir(alias + ".snps.vcf.gz");
        const std::string snps = b.in_dir(alias + ".snps.vcf");
        const std::string indels = b.in_dir(alias + ".indels.vcf");
        // The filter depends on the caller: bcftools calls keep QUAL of at least 20, while other
        // callers keep records whose FILTER is PASS or ".".
        const std::string pass = caller == "bcftools" ? "QUAL>=20" : "FILTER=\"PASS\" || FILTER=\".\"";
        // snps_all keeps every SNP without the filter; the filtered set is written bgzipped with
        // -Oz so that it can be tabix-indexed next.
        b.add({bcftools, "view", "-v", "snps", "-Ov", "-o", snps_all, raw}, "bcftools");
        b.add({bcftools, "view", "-v", "snps", "-i", pass, "-Oz", "-o", snps_gz, raw}, "bcftools");
        // -t writes a .tbi index and -f overwrites an old one; this .tbi is what other samples'
        // merge jobs wait for.
        b.add({bcftools, "index", "-f", "-t", snps_gz}, "bcftools");
        b.add({bcftools, "view", "-Ov", "-o", snps, snps_gz}, "bcftools");
        b.add({bcftools, "view", "-v", "indels", "-Ov", "-o", indels, raw}, "bcftools");
        // The .tbi path is derived from the bgzipped file's name to match what bcftools index -t
        // writes.
        for (const std::string& out : {raw, snps_all, snps_gz, snps_gz + ".tbi", snps, indels}) {
            b.plan().outputs.push_back(out);
        }

        // The job that names all samples merges their passing SNPs; it waits
        // for the other samples' files.
        if (!b.job().job_rtn_path_02.empty()) {
            std::vector<std::string> merged_inputs;
            bool self = false;
            // Example: "S1;;S2;;S3" names three samples, each of which must be a plain name; a
            // sample named twice is refused.
            for (const std::string& other : split_on(b.job().job_rtn_path_02, ";;")) {
                b.plain_name(other, "job_rtn_path_02 sample");
                const std::string file = b.in_dir(other + ".snps.vcf.gz");
                if (std::find(merged_inputs.begin(), merged_inputs.end(), file) != merged_inputs.end()) {
                    throw Refusal{"job_rtn_path_02 names " + other + " twice"};
                }
                merged_inputs.push_back(file);
                // This job's own file is made by this same plan, so only the other samples' files
                // and their .tbi indexes become inputs.
                if (other == alias) {
                    self = true;
                } else {
                    b.plan().inputs.push_back(file);
                    b.plan().inputs.push_back(file + ".tbi");
                }
            }
            // Without this check the merge could leave out the job running it; this job's sample
            // must be in the list.
            if (!self) throw Refusal{"job_rtn_path_02 must include this job's sample " + alias};
            // The merged file has a fixed name in the step folder, so only one job's list should
            // name all the samples.
            const std::string combined = b.in_dir("combined.snps.vcf");
            std::vector<std::string> argv{bcftools};
            // One sample is simply rewritten as plain VCF, while several are combined with
            // bcftools merge, which needs the bgzipped, indexed inputs listed above.
            if (merged_inputs.size() == 1) {
                argv.insert(argv.end(), {"view", "-Ov", "-o", combined});
            } else {
                argv.insert(argv.end(),
                            {"merge", "--threads", std::to_string(threads), "-Ov", "-o", combined});
            }
            argv.insert(argv.end(), merged_inputs.begin(), merged_inputs.end());
            b.add(argv, "bcftools");
            b.plan().outputs.push_back(combined);
        }
    });
}

}  // namespace vuvudovi::runner
