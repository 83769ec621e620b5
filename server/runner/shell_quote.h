#pragma once
// Shell-quoted text of commands, for people to read (job_command) and to
// rerun by hand. The runner itself never hands this text to a shell.
#include <string>
#include <vector>

#include "plan.h"

namespace vuvudovi::runner {

std::string shell_quote(const std::string& arg);
std::string quote_argv(const std::vector<std::string>& argv);
// One line per command; a pipeline stays on one line.
std::string plan_command_text(const Plan& plan);
// The whole job as a script: the folders it creates, the step folder it runs
// in, its commands, and the temporaries it removes once they succeeded.
std::string plan_script_text(const Plan& plan);

}  // namespace vuvudovi::runner
