#pragma once
// What a job runs: its commands as argument vectors, the folders to create
// first, and the files it needs and leaves.
#include <string>
#include <vector>

namespace vuvudovi::runner {

struct Command {
    std::vector<std::string> argv;
    std::string stdout_file;    // empty: standard output goes to the job's log
    bool pipe_to_next = false;  // standard output feeds the next command
    std::string cwd;            // empty: the step folder
    // The setting that names this command's program (argv[0] or a jar), for
    // the message when it is missing, and the file that must exist for it.
    std::string program_setting;
    std::string program_file;
};

struct Plan {
    int step = 0;
    std::string step_dir;
    std::vector<std::string> folders;  // created before the first command
    std::vector<Command> commands;
    // Files the job reads that earlier jobs write; the job waits for them.
    std::vector<std::string> inputs;
    // Files the job leaves under the names later steps and result pages read.
    std::vector<std::string> outputs;
    std::vector<std::string> temporaries;  // removed once the job succeeded
    int threads = 1;
    std::vector<std::string> notes;  // lines for the top of the job's log
};

struct PlanResult {
    Plan plan;
    std::string error;  // empty when the plan is good
    bool ok() const { return error.empty(); }
};

}  // namespace vuvudovi::runner
