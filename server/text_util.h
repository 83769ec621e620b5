#pragma once
// Small text helpers shared by the request methods.
#include <string>

namespace vuvudovi::server {

// Local time as "YYYY-MM-DD HH:MM:SS", the date form of every record.
std::string now_text();

// `text` without blanks, tabs and line breaks at either end.
std::string trim(const std::string& text);

// True when `text` is non-empty and holds ASCII digits only.
bool all_digits(const std::string& text);

// The registration page's e-mail rule, matched against the whole text.
bool valid_email(const std::string& text);

}  // namespace vuvudovi::server
