/*
 * Text-only checks and splitters for values that become paths or arguments; nothing here touches
 * the file system, so a value passes or fails on its characters alone.
 */
#include "path_rules.h"

#include <cctype>
#include <cstdlib>

namespace vuvudovi::runner {
namespace {

bool has_control(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

}  // namespace

bool is_clean_absolute(const std::string& path) {
    if (path.empty() || path[0] != '/' || has_control(path) || path.size() > 4096) return false;
    if (path == "/") return true;
    std::size_t start = 1;
    // Walks the components between slashes; a trailing slash or "//" gives an empty part, so "/a/"
    // and "/a//b" are refused.
    while (start <= path.size()) {
        const std::size_t end = path.find('/', start);
        const std::string part =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

bool is_within(const std::string& path, const std::string& root) {
    // Root "/" holds every absolute path but itself.
    if (root == "/") return path.size() > 1 && path[0] == '/';
    // The slash test keeps siblings out: "/data/x" is within "/data", "/database" is not.
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

bool is_plain_name(const std::string& name) {
    return !name.empty() && name.size() <= 255 && name.find('/') == std::string::npos && !has_control(name) &&
           name[0] != '-' && name[0] != '.';
}

bool is_whole_number(const std::string& value) {
    // The "-" is skipped only when more follows, so "" and "-" are refused; "-12" passes, with no
    // range check.
    std::size_t i = value.size() > 1 && value[0] == '-' ? 1 : 0;
    if (i == value.size()) return false;
    for (; i < value.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(value[i]))) return false;
    }
    return true;
}

bool looks_like_option(const std::string& value) {
    if (value.empty() || value[0] != '-') return false;
    // A negative number is a value, not an option.
    if (value.size() > 1 && (std::isdigit(static_cast<unsigned char>(value[1])) || value[1] == '.')) {
        char* end = nullptr;
        std::strtod(value.c_str(), &end);
        return *end != '\0';
    }
    return true;
}

std::string last_component(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent_folder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    // "/a" gives "/", and a name with no slash gives the empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Runs of whitespace separate pieces, so no piece is empty and blank text gives an empty list.
std::vector<std::string> split_blanks(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
        if (j > i) out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// Empty pieces are kept and at least one piece is returned: "a::b" on ":" gives "a", "" and "b",
// and "" gives one empty piece.
std::vector<std::string> split_on(const std::string& text, const std::string& separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + separator.size();
    }
    return out;
}

}  // namespace vuvudovi::runner
