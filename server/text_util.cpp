/*
 * Text helpers for the request methods: local-time date text, trimming of ASCII blanks, a
 * digits-only test and an e-mail pattern matched against the whole text.
 */
#include "text_util.h"

#include <ctime>
#include <regex>

namespace vuvudovi::server {

std::string now_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    // The formatted date is 19 characters, well inside buf.
    return buf;
}

std::string trim(const std::string& text) {
    static const char* const blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    // Example: " ab " gives first 1 and last 2, and substr(1, 2) is "ab".
    return text.substr(first, last - first + 1);
}

bool all_digits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool valid_email(const std::string& text) {
    // Compiled once, on the first call. regex_match needs the whole text to match, so surrounding
    // blanks fail here.
    static const std::regex pattern("^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}$");
    return std::regex_match(text, pattern);
}

}  // namespace vuvudovi::server
