/*
 * Builds a RunnerConfig from key = value text: parse_runner_config starts from the demo defaults
 * with an empty engine map, rewrites relative paths against base_dir and hands each pair to
 * apply_runner_setting, which finds the field through tables of member pointers. The first bad
 * line ends parsing with its 1-based number in the error and no configuration is returned.
 * caller_for later reads the engine map these settings filled.
 */
#include "runner_config.h"

#include <functional>
#include <sstream>
#include <thread>

#include "path_rules.h"

namespace vuvudovi::runner {
namespace {

bool parse_count(const std::string& value, int* out) {
    // Only positive digit strings of at most six characters, so stoi cannot overflow; "0" parses
    // but is refused by the check below.
    if (!is_whole_number(value) || value[0] == '-' || value.size() > 6) return false;
    *out = std::stoi(value);
    return *out >= 1;
}

std::string join_base(const std::string& base_dir, const std::string& path) {
    // Absolute and empty paths, or any path when base_dir is empty, come back unchanged; "bin/bwa"
    // with base "/opt/v" becomes "/opt/v/bin/bwa".
    if (path.empty() || path[0] == '/' || base_dir.empty()) return path;
    return base_dir + "/" + path;
}

}  // namespace

std::string RunnerConfig::caller_for(const std::string& engine) const {
    const auto it = engine_map.find(engine);
    // An engine with no entry is run by itself, so an empty map runs every engine directly.
    return it == engine_map.end() ? engine : it->second;
}

RunnerConfig demo_runner_config() {
    RunnerConfig config;
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may report 0 when it cannot tell; the budget is then one thread.
    config.threads = cores == 0 ? 1 : static_cast<int>(cores);
    config.engine_map = {{"GATK", "bcftools"}, {"DeepVariant", "bcftools"}, {"VarScan", "bcftools"}};
    return config;
}

std::string apply_runner_setting(RunnerConfig& config, const std::string& key, const std::string& value) {
    using Text = std::string RunnerConfig::*;
    // Each setting name maps to its field; text settings are stored exactly as given.
    static const std::map<std::string, Text> texts = {
        {"java", &RunnerConfig::java},
        {"fastqc", &RunnerConfig::fastqc},
        {"trimmomatic_jar", &RunnerConfig::trimmomatic_jar},
        {"trimmomatic_adapters", &RunnerConfig::trimmomatic_adapters},
        {"bwa", &RunnerConfig::bwa},
        {"samtools", &RunnerConfig::samtools},
        {"picard_jar", &RunnerConfig::picard_jar},
        {"bamtools", &RunnerConfig::bamtools},
        {"bcftools", &RunnerConfig::bcftools},
        {"bgzip", &RunnerConfig::bgzip},
        {"tabix", &RunnerConfig::tabix},
        {"gatk_jar", &RunnerConfig::gatk_jar},
        {"deepvariant", &RunnerConfig::deepvariant},
        {"varscan_jar", &RunnerConfig::varscan_jar},
        {"snpeff_jar", &RunnerConfig::snpeff_jar},
        {"snpeff_config", &RunnerConfig::snpeff_config},
        {"jbrowse", &RunnerConfig::jbrowse},
        {"zip", &RunnerConfig::zip},
        {"step_helper", &RunnerConfig::step_helper},
    };
    if (const auto it = texts.find(key); it != texts.end()) {
        config.*(it->second) = value;
        return "";
    }
    using Count = int RunnerConfig::*;
    static const std::map<std::string, Count> counts = {
        {"threads", &RunnerConfig::threads},
        {"max_parallel_jobs", &RunnerConfig::max_parallel_jobs},
        {"tool_threads", &RunnerConfig::tool_threads},
    };
    if (const auto it = counts.find(key); it != counts.end()) {
        if (!parse_count(value, &(config.*(it->second))))
            return key + " must be a whole number of at least 1";
        return "";
    }
    if (key == "java_options") {
        config.java_options = split_blanks(value);
        return "";
    }
    if (key == "input_roots") {
        config.input_roots.clear();
        // The list is replaced, not extended; empty pieces from "::" are skipped and one trailing
        // slash dropped, so "/data/" becomes "/data" while "/" stays. On a bad root the roots
        // before it are already stored.
        for (const std::string& root : split_on(value, ":")) {
            if (root.empty()) continue;
            std::string clean =
                root.size() > 1 && root.back() == '/' ? root.substr(0, root.size() - 1) : root;
            if (!is_clean_absolute(clean)) return "input_roots: not a clean absolute folder: " + root;
            config.input_roots.push_back(clean);
        }
        return "";
    }
    const std::string engine_prefix = "engine.";
    // The prefix test is rfind at position 0; the name after "engine." must be one of the three
    // engines.
    if (key.rfind(engine_prefix, 0) == 0) {
        const std::string engine = key.substr(engine_prefix.size());
        if (engine != "GATK" && engine != "DeepVariant" && engine != "VarScan") {
            return "unknown engine " + engine + " (GATK, DeepVariant or VarScan)";
        }
        if (value != engine && value != "bcftools") return key + " must be " + engine + " or bcftools";
        config.engine_map[engine] = value;
        return "";
    }
    return "unknown setting " + key;
}

std::optional<RunnerConfig> parse_runner_config(const std::string& text, const std::string& base_dir,
                                                std::string* error) {
    RunnerConfig config = demo_runner_config();
    // Cleared so that only engine lines in the text send an engine to bcftools; the other
    // defaults, such as threads from the core count, stay.
    config.engine_map.clear();
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string clean = trim(line);
        if (clean.empty() || clean[0] == '#') continue;
        // The key ends at the first "=", so a value may itself hold "=".
        const auto eq = clean.find('=');
        if (eq == std::string::npos) {
            if (error) *error = "line " + std::to_string(number) + ": expected key = value";
            return std::nullopt;
        }
        const std::string key = trim(clean.substr(0, eq));
        std::string value = trim(clean.substr(eq + 1));
        // Programs run in their step folders, so a relative path with a "/"
        // is made absolute here; bare names are looked up in PATH.
        if (key != "input_roots" && key != "java_options" && value.find('/') != std::string::npos) {
            value = join_base(base_dir, value);
        }
        // Each root is joined to base_dir on its own; joining the whole ":" list at once would
        // reach only its first root.
        if (key == "input_roots") {
            std::string joined;
            for (const std::string& root : split_on(value, ":")) {
                if (root.empty()) continue;
                joined += (joined.empty() ? "" : ":") + join_base(base_dir, root);
            }
            value = joined;
        }
        const std::string problem = apply_runner_setting(config, key, value);
        if (!problem.empty()) {
            if (error) *error = "line " + std::to_string(number) + ": " + problem;
            return std::nullopt;
        }
    }
    return config;
}

}  // namespace vuvudovi::runner
