#include "log.h"

#include <cstdio>
#include <mutex>

namespace vuvudovi::server {

// Writes the line and a newline to stdout under a function-static mutex, then flushes, so lines
// from different threads never interleave.
void log_line(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace vuvudovi::server
