#pragma once
// The server's configuration file: `key = value` lines, `#` starts a comment
// line. Every key is optional; an unknown key is an error, so that a typo is
// not silently ignored.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vuvudovi::server {

struct Config {
    std::string listen_address = "127.0.0.1";
    int tcp_port = 7000;
    int http_port = 5000;
    std::string data_dir;     // default: "data" beside the config file
    std::string db_path;      // default: <data_dir>/vuvudovi.db
    std::string ssh_user;     // default: the account that runs the server
    std::string browse_root;  // empty: the home folder of ssh_user
    // Folders that file requests may reach; empty: browse_root (or its default).
    std::vector<std::string> data_folders;
    std::string admin_password;  // read only when the administrator account is created
    std::string admin_email = "admin@localhost";
    int cpu_count = 1;  // default: the machine's hardware threads
    std::string trimmomatic_adapters = "/usr/share/trimmomatic";
    int http_threads = 8;
    std::size_t max_body_bytes = 1024 * 1024;
    int tcp_max_connections = 64;
    int tcp_read_timeout_ms = 30000;
    // The job runner's settings file (runner.conf.example); empty: Debian's
    // tools from PATH, the step helper beside the server binary.
    std::string runner_config;
    // Off: stored jobs are never started (a server that only keeps records).
    bool run_jobs = true;
    std::string config_path;  // the file this was read from, kept out of clients' reach
};

// Parses the text of a config file. Relative paths are taken relative to
// `base_dir`. On failure returns nothing and sets `error` to a message naming
// the line.
std::optional<Config> parse_config(const std::string& text, const std::string& base_dir, std::string* error);

// Reads and parses the file at `path`; relative paths in it are relative to
// the file's folder.
std::optional<Config> load_config(const std::string& path, std::string* error);

}  // namespace vuvudovi::server
