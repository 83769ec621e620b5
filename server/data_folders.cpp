/*
 * Turns client-given paths into resolved paths and decides whether they may be reached. A path is
 * first checked for syntax, then resolved through realpath so a symbolic link counts by its
 * target. The result must lie under one of the roots chosen at construction, hold no hidden
 * component below that root and not be the database, its side files or the config file.
 * prospective applies the same test to a path whose tail does not exist yet.
 */
#include "data_folders.h"

#include <pwd.h>

#include <climits>
#include <cstdlib>

#include "log.h"
#include "methods.h"

namespace vuvudovi::server {
namespace {

constexpr std::size_t kMaxPathLength = 4096;

bool resolve(const std::string& path, std::string* out) {
    char buf[PATH_MAX];
    // realpath fails for a path that does not exist, so callers read false as missing or not
    // resolvable.
    if (!::realpath(path.c_str(), buf)) return false;
    *out = buf;
    return true;
}

// True when `path` is `root` or lies below it.
bool under(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    // The character after the prefix must be "/", so "/data2" is not under "/data"; a root of "/"
    // takes every path.
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        const auto next = path.find('/', pos);
        const auto end = next == std::string::npos ? path.size() : next;
        // Empty pieces are skipped, so "//a/b/" gives "a" and "b".
        if (end > pos) parts.push_back(path.substr(pos, end - pos));
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    return parts;
}

// Components below `root` must not be hidden.
bool hidden_below(const std::string& path, const std::string& root) {
    const std::string rest = root == "/" ? path : path.substr(root.size());
    for (const std::string& part : components(rest)) {
        // part is never empty here because components skips empty pieces.
        if (part[0] == '.') return true;
    }
    return false;
}

std::string home_of(const std::string& user) {
    passwd entry{};
    passwd* result = nullptr;
    std::vector<char> buf(16384);
    // getpwnam_r fills the local buffer; any failure or unknown user gives "".
    if (::getpwnam_r(user.c_str(), &entry, buf.data(), buf.size(), &result) != 0 || !result) return {};
    return result->pw_dir;
}

}  // namespace

void check_path_syntax(const std::string& path) {
    if (path.empty()) throw MethodError("the path is empty");
    if (path.size() > kMaxPathLength) throw MethodError("the path is too long");
    if (path.find('\0') != std::string::npos) throw MethodError("the path holds a NUL byte");
    if (path[0] != '/') throw MethodError("the path must be absolute");
    for (const std::string& part : components(path)) {
        if (part == "." || part == "..")
            throw MethodError("the path must not hold \".\" or \"..\" components");
    }
}

bool plain_name(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string browse_folder(const Config& config) {
    return config.browse_root.empty() ? home_of(config.ssh_user) : config.browse_root;
}

DataFolders::DataFolders(const Config& config) {
    std::vector<std::string> wanted = config.data_folders;
    if (wanted.empty()) {
        wanted.push_back(browse_folder(config));
    }
    for (const std::string& folder : wanted) {
        std::string resolved;
        // A missing folder is skipped, so with none available nothing is contained and every path
        // request is refused.
        if (folder.empty() || !resolve(folder, &resolved)) {
            log_line("Data folder not available, left out: " + folder);
            continue;
        }
        roots_.push_back(resolved);
    }
    for (const std::string& own : {config.db_path, config.config_path}) {
        if (own.empty()) continue;
        std::string resolved;
        // A file that cannot be resolved is kept as written so it is still compared.
        private_paths_.push_back(resolve(own, &resolved) ? resolved : own);
    }
}

bool DataFolders::contains(const std::string& resolved) const {
    for (const std::string& own : private_paths_) {
        // The database's -wal and -shm files share its name as a prefix.
        if (under(resolved, own) || resolved.compare(0, own.size() + 1, own + "-") == 0) return false;
    }
    for (const std::string& root : roots_) {
        if (under(resolved, root) && !hidden_below(resolved, root)) return true;
    }
    return false;
}

bool DataFolders::try_existing(const std::string& path, std::string* resolved) const {
    check_path_syntax(path);
    std::string out;
    // Only a path that cannot be resolved returns false; one that resolves outside still throws.
    if (!resolve(path, &out)) return false;
    if (!contains(out)) throw MethodError("the path is outside the data folders: " + path);
    *resolved = out;
    return true;
}

std::string DataFolders::existing(const std::string& path) const {
    std::string resolved;
    if (!try_existing(path, &resolved)) throw MethodError("no such file or folder: " + path);
    return resolved;
}

std::string DataFolders::prospective(const std::string& path) const {
    check_path_syntax(path);
    std::vector<std::string> parts = components(path);
    std::vector<std::string> missing;
    std::string resolved;
    for (;;) {
        std::string prefix;
        for (const std::string& part : parts) prefix += "/" + part;
        if (prefix.empty()) prefix = "/";
        // The path is shortened from the end until a prefix resolves: "/srv/a/new/f.txt" with only
        // "/srv/a" existing resolves "/srv/a" and keeps "new" and "f.txt" to append.
        if (resolve(prefix, &resolved)) break;
        if (parts.empty()) throw MethodError("the path cannot be resolved: " + path);
        missing.insert(missing.begin(), parts.back());
        parts.pop_back();
    }
    for (const std::string& part : missing) {
        // The appended names are not on disk yet, so each is checked here; ".." cannot occur
        // because check_path_syntax already refused it.
        if (!plain_name(part)) throw MethodError("the path holds a hidden name: " + path);
        resolved += (resolved == "/" ? "" : "/") + part;
    }
    if (!contains(resolved)) throw MethodError("the path is outside the data folders: " + path);
    return resolved;
}

}  // namespace vuvudovi::server
