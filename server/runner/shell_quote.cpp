/*
 * Renders plans as shell text: shell_quote quotes one argument, quote_argv joins a vector of them,
 * plan_command_text lays out commands with pipes and working folders, and plan_script_text adds
 * folder creation, a cd and removal of temporaries.
 */
#include "shell_quote.h"

namespace vuvudovi::runner {

std::string shell_quote(const std::string& arg) {
    // An empty argument still needs a visible word, or the shell would drop it.
    if (arg.empty()) return "''";
    bool plain = true;
    for (unsigned char c : arg) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '_' || c == '-' || c == '.' || c == '/' || c == ':' || c == ',' || c == '+' ||
                          c == '=' || c == '@' || c == '%';
        if (!safe) {
            plain = false;
            break;
        }
    }
    if (plain) return arg;
    // Single quotes keep everything literal but a quote itself, which is closed, escaped and
    // reopened: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : arg) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string quote_argv(const std::vector<std::string>& argv) {
    std::string out;
    for (const std::string& arg : argv) {
        if (!out.empty()) out += ' ';
        out += shell_quote(arg);
    }
    return out;
}

std::string plan_command_text(const Plan& plan) {
    std::string out;
    std::string line;
    bool in_subshell = false;
    for (const Command& command : plan.commands) {
        // A working folder is taken only at the start of a line, so a pipeline runs in the folder
        // of its first command.
        if (line.empty() && !command.cwd.empty() && command.cwd != plan.step_dir) {
            // A subshell, so that the lines after it still run in the step folder.
            line = "(cd " + shell_quote(command.cwd) + " && ";
            in_subshell = true;
        }
        line += quote_argv(command.argv);
        if (!command.stdout_file.empty()) line += " > " + shell_quote(command.stdout_file);
        if (command.pipe_to_next) {
            line += " | ";
            continue;
        }
        out += line + (in_subshell ? ")\n" : "\n");
        line.clear();
        in_subshell = false;
    }
    return out;
}

std::string plan_script_text(const Plan& plan) {
    std::string out;
    if (!plan.folders.empty()) out += "mkdir -p " + quote_argv(plan.folders) + "\n";
    out += "cd " + shell_quote(plan.step_dir) + "\n";
    out += plan_command_text(plan);
    // Temporaries are removed last, after every command line.
    if (!plan.temporaries.empty()) out += "rm -f " + quote_argv(plan.temporaries) + "\n";
    return out;
}

}  // namespace vuvudovi::runner
