#pragma once
// Where the pipeline's programs are and how many jobs and threads run at once.
// Read from `key = value` lines (the same syntax as the server's own file).
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vuvudovi::runner {

struct RunnerConfig {
    int threads = 1;            // cores offered to jobs; caps every job's thread option
    int max_parallel_jobs = 2;  // jobs that run at once
    int tool_threads = 2;       // threads for steps whose form offers no thread option
    // Folders that job inputs (raw sets, references, tracks) may come from; a
    // job's `job_path` must lie inside one of them too. Empty: any clean path.
    std::vector<std::string> input_roots;

    std::string java = "java";
    std::vector<std::string> java_options;  // e.g. -Xmx4g, before -jar
    std::string fastqc = "fastqc";
    std::string trimmomatic_jar = "/usr/share/java/trimmomatic.jar";
    std::string trimmomatic_adapters = "/usr/share/trimmomatic";
    std::string bwa = "bwa";
    std::string samtools = "samtools";
    std::string picard_jar = "/usr/share/java/picard.jar";
    std::string bamtools = "bamtools";
    std::string bcftools = "bcftools";
    std::string bgzip = "bgzip";
    std::string tabix = "tabix";
    std::string gatk_jar;     // GATK 3 (RealignerTargetCreator, IndelRealigner)
    std::string deepvariant;  // run_deepvariant
    std::string varscan_jar;  // VarScan 2
    std::string snpeff_jar = "/usr/share/java/snpeff.jar";
    std::string snpeff_config = "/etc/snpeff/snpEff.config";
    std::string jbrowse = "jbrowse";  // @jbrowse/cli
    std::string zip = "zip";
    std::string step_helper = "vuvudovi-step-helper";

    // Engine name ("GATK", "DeepVariant", "VarScan") to the caller that runs
    // it: the engine itself or "bcftools". Missing entries run the engine itself.
    std::map<std::string, std::string> engine_map;

    // The caller that runs `engine`.
    std::string caller_for(const std::string& engine) const;
};

// The configuration the demo and the tool tests use: Debian's tools, every
// variant-call engine mapped to bcftools mpileup/call.
RunnerConfig demo_runner_config();

// Applies one `key = value` setting. Returns an error text, empty on success.
std::string apply_runner_setting(RunnerConfig& config, const std::string& key, const std::string& value);

// Parses a whole file's text; relative program paths are kept as they are
// (looked up in PATH), relative folders in input_roots are taken relative to
// base_dir. On failure returns nothing and sets `error` naming the line.
std::optional<RunnerConfig> parse_runner_config(const std::string& text, const std::string& base_dir,
                                                std::string* error);

}  // namespace vuvudovi::runner
