#pragma once
// Lexical checks on texts that become paths or arguments. They refuse rather
// than repair: a refused value ends the job with an error naming its row.
#include <string>
#include <vector>

namespace vuvudovi::runner {

// Absolute, with no empty, "." or ".." component and no control character.
bool is_clean_absolute(const std::string& path);
// `path` is `root` or lies below it (both clean).
bool is_within(const std::string& path, const std::string& root);
// One file-name component that cannot be read as an option or a hidden or
// parent name: not empty, no "/", no control character, not starting with
// "-" or ".".
bool is_plain_name(const std::string& name);
// Starts with "-" and is not a negative number: a tool would read it as an option.
bool looks_like_option(const std::string& value);
bool is_whole_number(const std::string& value);
std::string last_component(const std::string& path);
// Drops a trailing "/" and returns the parent folder of a clean path.
std::string parent_folder(const std::string& path);
std::string trim(const std::string& text);
std::vector<std::string> split_blanks(const std::string& text);
std::vector<std::string> split_on(const std::string& text, const std::string& separator);

}  // namespace vuvudovi::runner
