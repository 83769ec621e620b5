#pragma once
// Shared pieces of the step functions: reading rows by key with their
// expected flags, checking paths, and the commands several steps append.
#include <set>
#include <string>
#include <vector>

#include "path_rules.h"
#include "steps.h"

namespace vuvudovi::runner {

// Thrown inside a step function only; build functions turn it into an error value.
struct Refusal {
    std::string message;
};

class StepBuilder {
public:
    StepBuilder(int step, const JobRecord& job, const OptionRows& rows, const RunnerConfig& config);

    const JobRecord& job() const { return job_; }
    const RunnerConfig& config() const { return config_; }
    Plan& plan() { return plan_; }
    const std::string& dir() const { return plan_.step_dir; }
    std::string in_dir(const std::string& name) const { return plan_.step_dir + "/" + name; }

    // Rows. Every row's key must be one the step knows (`known`), once.
    void accept_keys(const std::set<std::string>& known);
    // The row, or null when absent. `flag` is compared without surrounding blanks.
    const OptionRow* row(const std::string& key, const std::string& flag) const;
    const OptionRow& required(const std::string& key, const std::string& flag) const;
    // A row that becomes "<flag> <value>" on the command line: absent or
    // disabled rows give nothing.
    const OptionRow* option(const std::string& key, const std::string& flag) const;
    [[noreturn]] void refuse_row(const OptionRow& row, const std::string& why) const;

    // Values.
    std::string value_text(const OptionRow& row) const;  // refused when it reads as an option
    std::string one_of(const OptionRow& row, const std::set<std::string>& allowed) const;
    int whole(const OptionRow& row, int min) const;
    int threads(const OptionRow& row) const;  // capped at the configured cores
    std::string input_path(const OptionRow& row) const;
    std::string input_path(const std::string& path, const std::string& what) const;
    std::string plain_name(const std::string& name, const std::string& what) const;
    // The sample alias of the record, checked against a "sample_alias" row when present.
    std::string alias() const;
    // `expected` must equal the row's (or record field's) path when one is given.
    void expect_same(const std::string& given, const std::string& expected, const std::string& what) const;

    // Commands.
    Command& add(std::vector<std::string> argv, const std::string& setting = "");
    Command& add_java(const std::string& jar, const std::string& setting, std::vector<std::string> args);
    void add_index_and_statistics(const std::string& bam, bool index = true);
    void uses_threads(int n);

    PlanResult finish();

private:
    const JobRecord& job_;
    const OptionRows& rows_;
    const RunnerConfig& config_;
    Plan plan_;
};

// Runs `body` and turns a Refusal into an error result.
template <typename Body>
PlanResult build_step(int step, const JobRecord& job, const OptionRows& rows, const RunnerConfig& config,
                      Body body) {
    try {
        StepBuilder b(step, job, rows, config);
        body(b);
        return b.finish();
    } catch (const Refusal& refusal) {
        PlanResult result;
        result.error = refusal.message;
        return result;
    }
}

// Name FastQC gives its report for a read file (without "_fastqc.html").
std::string fastqc_report_base(const std::string& path);
// FastQC on files into `out_dir`, renaming the reports to `<file stem>_fastqc.*`
// where FastQC's own naming differs.
void add_fastqc(StepBuilder& b, const std::vector<std::string>& files, const std::string& out_dir);

}  // namespace vuvudovi::runner
