/*
 * Checks a job record and its option rows for one step and collects the commands, folders, inputs
 * and outputs that step will run into a Plan. The constructor checks the record against the step's
 * definition and starts the plan with the step folder. A step body then calls accept_keys, reads
 * rows through row, required or option, checks their values with the value helpers, and appends
 * commands with add and its wrappers. Any failed check throws Refusal, which ends the whole build,
 * so a plan comes back only when every row and path has passed. finish hands out a copy of the
 * collected plan.
 */
#include "step_support.h"

#include <algorithm>

namespace vuvudovi::runner {

// Refuses the record in four cases: its step differs; job_step_path names another folder; job_path
// is not a clean absolute folder or is "/"; or job_path lies under none of the configured input
// roots. An empty root list sets no limit.
StepBuilder::StepBuilder(int step, const JobRecord& job, const OptionRows& rows, const RunnerConfig& config)
    : job_(job), rows_(rows), config_(config) {
    const StepDef* def = step_def(step);
    if (!def || job.step != step)
        throw Refusal{"the job record is not a step " + std::to_string(step) + " job"};
    if (!job.job_step_path.empty() && job.job_step_path != def->folder) {
        throw Refusal{"job_step_path must be " + std::string(def->folder) + " for this step"};
    }
    if (!is_clean_absolute(job.job_path) || job.job_path == "/") {
        throw Refusal{"job_path must be a clean absolute folder: " + job.job_path};
    }
    if (!config.input_roots.empty() &&
        std::none_of(config.input_roots.begin(), config.input_roots.end(),
                     [&](const std::string& root) { return is_within(job.job_path, root); })) {
        throw Refusal{"job_path lies outside the server's data folders: " + job.job_path};
    }
    plan_.step = step;
    plan_.step_dir = job.job_path + "/" + def->folder;
    // The step folder is always the plan's first folder.
    plan_.folders.push_back(plan_.step_dir);
}

// Refuses the first row, in row order, whose key is unknown or repeats an earlier one, so each key
// looked up later names a single row.
void StepBuilder::accept_keys(const std::set<std::string>& known) {
    std::set<std::string> seen;
    for (const OptionRow& r : rows_) {
        if (!known.count(r.key)) refuse_row(r, "is not an option of this step");
        if (!seen.insert(r.key).second) refuse_row(r, "is given twice");
    }
}

const OptionRow* StepBuilder::row(const std::string& key, const std::string& flag) const {
    const OptionRow* r = find_row(rows_, key);
    // Both flags are trimmed before comparing, so " -SO " matches "-SO". A wrong flag is refused
    // even on a disabled row, and an empty flag means the row must carry a blank flag.
    if (r && trim(r->flag) != trim(flag)) refuse_row(*r, "flag must be \"" + flag + "\"");
    return r;
}

const OptionRow& StepBuilder::required(const std::string& key, const std::string& flag) const {
    const OptionRow* r = row(key, flag);
    if (!r) throw Refusal{"option row \"" + key + "\" is missing"};
    return *r;
}

const OptionRow* StepBuilder::option(const std::string& key, const std::string& flag) const {
    const OptionRow* r = row(key, flag);
    // Since row runs first, a disabled row with the wrong flag is still refused.
    return r && r->enabled ? r : nullptr;
}

void StepBuilder::refuse_row(const OptionRow& r, const std::string& why) const {
    throw Refusal{"option row \"" + r.key + "\": " + why};
}

std::string StepBuilder::value_text(const OptionRow& r) const {
    const std::string value = trim(r.value);
    // Bytes of 0x80 and above pass, so non-ASCII text is kept. An empty value is returned as it
    // is, and callers that need one refuse it themselves.
    if (looks_like_option(value)) refuse_row(r, "value \"" + value + "\" would be read as an option");
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7f) refuse_row(r, "value holds a control character");
    }
    return value;
}

std::string StepBuilder::one_of(const OptionRow& r, const std::set<std::string>& allowed) const {
    const std::string value = trim(r.value);
    // Exact, case-sensitive match after trimming.
    if (!allowed.count(value)) refuse_row(r, "value \"" + value + "\" is not one the tool accepts");
    return value;
}

int StepBuilder::whole(const OptionRow& r, int min) const {
    const std::string value = trim(r.value);
    // The nine-character limit keeps std::stoi within int: the largest value accepted is
    // 999999999, and "0000000001" is refused for its length.
    if (!is_whole_number(value) || value.size() > 9 || std::stoi(value) < min) {
        refuse_row(r, "value must be a whole number of at least " + std::to_string(min));
    }
    return std::stoi(value);
}

int StepBuilder::threads(const OptionRow& r) const {
    const int asked = whole(r, 1);
    // Caps at the configured thread count, or at 1 when that is zero or less: asking 16 with
    // config.threads 8 gives 8.
    return std::min(asked, std::max(1, config_.threads));
}

// The plan keeps the largest count any command asked for.
void StepBuilder::uses_threads(int n) { plan_.threads = std::max(plan_.threads, n); }

std::string StepBuilder::input_path(const std::string& path, const std::string& what) const {
    if (!is_clean_absolute(path)) throw Refusal{what + ": not a clean absolute path: " + path};
    // A path inside the job folder is always accepted. Otherwise it must lie under an input root,
    // and with no roots configured any clean absolute path passes. The path is returned unchanged.
    const bool inside = is_within(path, job_.job_path) ||
                        (config_.input_roots.empty()
                             ? true
                             : std::any_of(config_.input_roots.begin(), config_.input_roots.end(),
                                           [&](const std::string& root) { return is_within(path, root); }));
    if (!inside) throw Refusal{what + ": lies outside the project and data folders: " + path};
    return path;
}

std::string StepBuilder::input_path(const OptionRow& r) const {
    return input_path(trim(r.value), "option row \"" + r.key + "\"");
}

std::string StepBuilder::plain_name(const std::string& name, const std::string& what) const {
    if (!is_plain_name(name)) throw Refusal{what + ": not a plain file name: " + name};
    return name;
}

std::string StepBuilder::alias() const {
    const std::string alias = plain_name(job_.job_rtn_path_01, "job_rtn_path_01");
    // The sample_alias row is looked up with an empty flag and compared after trimming.
    if (const OptionRow* r = row("sample_alias", "")) {
        if (trim(r->value) != alias) refuse_row(*r, "differs from the record's sample alias " + alias);
    }
    return alias;
}

void StepBuilder::expect_same(const std::string& given, const std::string& expected,
                              const std::string& what) const {
    // An empty given value means nothing was stated and is not checked; only given is trimmed,
    // expected is compared as passed.
    if (!given.empty() && trim(given) != expected) {
        throw Refusal{what + " must be " + expected + " (the name later steps read), not " + given};
    }
}

// setting names the configuration entry that supplies argv[0], which must then be non-empty.
// Commands with an empty setting, such as mv, ln and rm, pass unchecked.
Command& StepBuilder::add(std::vector<std::string> argv, const std::string& setting) {
    Command command;
    command.argv = std::move(argv);
    command.program_setting = setting;
    if (!setting.empty() && (command.argv.empty() || command.argv[0].empty())) {
        throw Refusal{"no program is configured: set " + setting + " in the runner configuration"};
    }
    plan_.commands.push_back(std::move(command));
    // The returned reference points into plan_.commands and is good only until the next add, which
    // may move the vector's elements.
    return plan_.commands.back();
}

Command& StepBuilder::add_java(const std::string& jar, const std::string& setting,
                               std::vector<std::string> args) {
    if (jar.empty())
        throw Refusal{"no program is configured: set " + setting + " in the runner configuration"};
    std::vector<std::string> argv{config_.java};
    argv.insert(argv.end(), config_.java_options.begin(), config_.java_options.end());
    argv.push_back("-jar");
    argv.push_back(jar);
    argv.insert(argv.end(), args.begin(), args.end());
    // add checks the java entry under the name "java"; the recorded setting is then replaced by
    // the jar's, so the command is known by its jar.
    Command& command = add(std::move(argv), "java");
    command.program_setting = setting;
    command.program_file = jar;
    return command;
}

// Adds, in this order, an optional samtools index, flagstat and stats written beside the BAM, and
// the step helper that turns both into the statistics file. For /j/04/s.fxmt.bam that gives
// s.fxmt.bam.flagstat, .samstats and .stats, and only the BAM and .stats become outputs. The
// arguments follow the helper's FLAGSTAT SAMSTATS OUT SAMPLE FILE_NAME order, and alias() checks
// the sample_alias row again.
void StepBuilder::add_index_and_statistics(const std::string& bam, bool index) {
    const std::string& samtools = config_.samtools;
    if (index) add({samtools, "index", bam}, "samtools");
    add({samtools, "flagstat", bam}, "samtools").stdout_file = bam + ".flagstat";
    add({samtools, "stats", bam}, "samtools").stdout_file = bam + ".samstats";
    add({config_.step_helper, "statistics", bam + ".flagstat", bam + ".samstats", bam + ".stats", alias(),
         last_component(bam)},
        "step_helper");
    plan_.outputs.push_back(bam);
    plan_.outputs.push_back(bam + ".stats");
}

PlanResult StepBuilder::finish() {
    PlanResult result;
    // The result's error is left at its default, which marks success.
    result.plan = plan_;
    return result;
}

std::string fastqc_report_base(const std::string& path) {
    // FastQC strips these endings one after another, each at most once.
    std::string name = last_component(path);
    // Each ending is tried once, in list order. "x.fastq.gz" loses ".gz" then ".fastq" and gives
    // "x", but "x.gz.fastq" gives "x.gz" because ".gz" was tested while ".fastq" still followed
    // it. A name equal to an ending keeps it.
    for (const char* ending : {".gz", ".bz2", ".txt", ".fastq", ".fq", ".csfastq", ".sam", ".bam"}) {
        const std::string e = ending;
        if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) {
            name.erase(name.size() - e.size());
        }
    }
    return name;
}

void add_fastqc(StepBuilder& b, const std::vector<std::string>& files, const std::string& out_dir) {
    // One thread per file, at most tool_threads and at least 1: four files with tool_threads 2 use
    // 2.
    const int threads = std::max(1, std::min<int>(static_cast<int>(files.size()), b.config().tool_threads));
    std::vector<std::string> argv{b.config().fastqc,       "--quiet",  "--threads",
                                  std::to_string(threads), "--outdir", out_dir};
    argv.insert(argv.end(), files.begin(), files.end());
    b.add(std::move(argv), "fastqc");
    b.uses_threads(threads);
    for (const std::string& file : files) {
        const std::string stem = file_stem(file);
        const std::string own = fastqc_report_base(file);
        for (const char* kind : {"_fastqc.html", "_fastqc.zip"}) {
            // For "s_R1.txt.gz", FastQC names its report after "s_R1" while file_stem keeps
            // "s_R1.txt.gz", so a mv renames the report. When both names agree nothing is moved,
            // and the listed outputs always carry the stem name.
            if (own != stem) b.add({"mv", "-f", out_dir + "/" + own + kind, out_dir + "/" + stem + kind});
            b.plan().outputs.push_back(out_dir + "/" + stem + kind);
        }
    }
}

}  // namespace vuvudovi::runner
