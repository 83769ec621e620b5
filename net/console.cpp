/*
 * Writes each line and its newline in one locked write and flush, so lines from different threads
 * stay whole.
 */
#include "net/console.h"

#include <cstdio>
#include <mutex>

namespace vuvudovi::net {

void console_line(const std::string& line) {
    static std::mutex mutex;
    std::string text = line;
    text.push_back('\n');
    std::lock_guard<std::mutex> lock(mutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace vuvudovi::net
