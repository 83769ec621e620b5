#pragma once
// The server folders that clients may name: every path argument is resolved
// (symbolic links included) and must then lie inside one of these roots.
// Hidden names (a leading ".") and the server's database and config file are
// never reachable.
#include <string>
#include <vector>

#include "config.h"

namespace vuvudovi::server {

// The folder the file browser opens: `browse_root`, else the home folder of
// the SSH account; "" when neither is known.
std::string browse_folder(const Config& config);

class DataFolders {
public:
    DataFolders() = default;
    // Roots that do not exist are left out (and logged).
    explicit DataFolders(const Config& config);

    const std::vector<std::string>& roots() const { return roots_; }

    // The resolved form of an existing path inside the roots. Throws
    // MethodError when `path` is malformed, missing or outside.
    std::string existing(const std::string& path) const;
    // Like `existing`, but nothing when the path is well formed and does not
    // exist (or cannot be resolved); still throws for a malformed path and
    // for one that resolves outside.
    bool try_existing(const std::string& path, std::string* resolved) const;
    // The resolved form of a path that may not exist yet: its longest existing
    // ancestor is resolved and the rest appended.
    std::string prospective(const std::string& path) const;
    // True when the resolved path `resolved` lies inside the roots and is not
    // one of the server's own files.
    bool contains(const std::string& resolved) const;

private:
    std::vector<std::string> roots_;
    std::vector<std::string> private_paths_;  // the database and the config file
};

// Throws MethodError unless `path` is absolute, free of NUL bytes and of "."
// and ".." components, and at most 4096 bytes long.
void check_path_syntax(const std::string& path);

// True when `name` is a plain entry name: not empty, no "/", no NUL, not
// starting with ".".
bool plain_name(const std::string& name);

}  // namespace vuvudovi::server
