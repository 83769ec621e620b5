#pragma once
// Each pipeline step as the server runs it: a pure function from the job
// record, its option rows and the runner configuration to a plan. Nothing
// here touches the disk or starts a process.
#include <string>

#include "job_record.h"
#include "option_rows.h"
#include "plan.h"
#include "runner_config.h"

namespace vuvudovi::runner {

struct StepDef {
    int number;
    const char* job_step;  // record text
    const char* folder;    // step folder under job_path
};

// Steps 1 to 9, or null.
const StepDef* step_def(int number);

PlanResult plan_fastqc(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config);
PlanResult plan_trimmomatic(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config);
PlanResult plan_mapping(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config);
PlanResult plan_fixmate(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config);
PlanResult plan_filter(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config);
PlanResult plan_rmdup(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config);
PlanResult plan_variant_call(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config);
PlanResult plan_snpeff(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config);
PlanResult plan_jbrowse(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config);

// Dispatches on job.step.
PlanResult build_plan(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config);

// The file stem of a read file: the last path component without a final
// .fq/.fastq, optionally followed by .gz/.bz2 (case-sensitive).
std::string file_stem(const std::string& path);

}  // namespace vuvudovi::runner
