#pragma once
// Console lines of the server: one line each, flushed at once so that a
// supervisor or a test reading the redirected output sees them in order.
#include <string>

namespace vuvudovi::server {

void log_line(const std::string& line);

}  // namespace vuvudovi::server
