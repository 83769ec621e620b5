#include "shell_quote.h"

namespace vuvudovi::runner {

std::string shell_quote(const std::string& arg) {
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
    for (const Command& command : plan.commands) {
        if (line.empty() && !command.cwd.empty() && command.cwd != plan.step_dir) {
            line = "cd " + shell_quote(command.cwd) + " && ";
        }
        line += quote_argv(command.argv);
        if (!command.stdout_file.empty()) line += " > " + shell_quote(command.stdout_file);
        if (command.pipe_to_next) {
            line += " | ";
            continue;
        }
        out += line + "\n";
        line.clear();
    }
    return out;
}

}  // namespace vuvudovi::runner
