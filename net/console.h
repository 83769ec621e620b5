#pragma once
// Console lines: every diagnostic of the client goes to standard output through here,
// one whole line at a time so that lines of two threads never interleave.
#include <string>

namespace vuvudovi::net {

void console_line(const std::string& line);

}  // namespace vuvudovi::net
