/*
 * Reads the server's key = value config text into a Config, checking each value through a table of
 * setters keyed by name. parse_config starts from the struct's defaults plus the hardware thread
 * count and stops at the first bad line with a numbered message, refusing unknown and repeated
 * keys. It then makes every path absolute relative to the config file's folder and fills in
 * defaults that depend on other keys. load_config reads the whole file, derives that folder and
 * records the file's own absolute path.
 */
#include "config.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "text_util.h"

namespace vuvudovi::server {
namespace {

namespace fs = std::filesystem;

bool parse_int(const std::string& text, long long min, long long max, long long* out) {
    // strtoll reads "" as 0 without error, so empty text is refused before the call.
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // errno catches overflow, *end catches trailing characters such as "12x", and the bounds check
    // the range; "70000" for a port fails the 65535 limit.
    if (errno != 0 || *end != '\0' || value < min || value > max) return false;
    *out = value;
    return true;
}

std::string absolute_from(const std::string& base_dir, const std::string& path) {
    // Empty stays empty so an unset path can still be told apart later, as when an empty
    // browse_root falls back to the home folder.
    if (path.empty()) return path;
    const fs::path p(path);
    if (p.is_absolute()) return p.lexically_normal().string();
    // lexically_normal folds "." and ".." without touching the disk: base "/etc/vv" with "../data"
    // gives "/etc/data".
    return (fs::path(base_dir) / p).lexically_normal().string();
}

std::string current_user_name() {
    // The effective user is the one whose rights the server runs with; without a passwd entry the
    // name is empty.
    if (const passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name;
    return {};
}

// One setter per key; a setter returns false when the value is not acceptable
// and names the accepted form in `expected`.
using Setter = std::function<bool(Config&, const std::string&, std::string* expected)>;

// member points at the Config field to set; may_be_empty false makes an empty value an error
// instead of clearing the field.
Setter text_key(std::string Config::*member, bool may_be_empty = true) {
    return [member, may_be_empty](Config& c, const std::string& v, std::string* expected) {
        if (v.empty() && !may_be_empty) {
            *expected = "a non-empty text";
            return false;
        }
        c.*member = v;
        return true;
    };
}

Setter int_key(int Config::*member, long long min, long long max) {
    return [member, min, max](Config& c, const std::string& v, std::string* expected) {
        long long n = 0;
        if (!parse_int(v, min, max, &n)) {
            *expected = "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
            return false;
        }
        c.*member = static_cast<int>(n);
        return true;
    };
}

Setter bool_key(bool Config::*member) {
    return [member](Config& c, const std::string& v, std::string* expected) {
        if (v == "true" || v == "on" || v == "yes") {
            c.*member = true;
        } else if (v == "false" || v == "off" || v == "no") {
            c.*member = false;
        } else {
            *expected = "true or false";
            return false;
        }
        return true;
    };
}

// Built once on first use and shared by every parse.
const std::map<std::string, Setter>& setters() {
    static const std::map<std::string, Setter> table = {
        {"listen_address", text_key(&Config::listen_address, false)},
        {"tcp_port", int_key(&Config::tcp_port, 1, 65535)},
        {"http_port", int_key(&Config::http_port, 1, 65535)},
        {"data_dir", text_key(&Config::data_dir)},
        {"db_path", text_key(&Config::db_path)},
        {"ssh_user", text_key(&Config::ssh_user)},
        {"browse_root", text_key(&Config::browse_root)},
        {"data_folders",
         [](Config& c, const std::string& v, std::string* expected) {
             // Splits on ":" and trims each part; an empty part, as in "a::b", a trailing ":" or
             // an empty value, fails the whole key. "/srv/a : /srv/b" gives two folders.
             c.data_folders.clear();
             std::size_t pos = 0;
             while (pos <= v.size()) {
                 const auto colon = v.find(':', pos);
                 const std::string part =
                     trim(v.substr(pos, colon == std::string::npos ? colon : colon - pos));
                 if (part.empty()) {
                     *expected = "folders separated by \":\"";
                     return false;
                 }
                 c.data_folders.push_back(part);
                 if (colon == std::string::npos) break;
                 pos = colon + 1;
             }
             return true;
         }},
        {"admin_password", text_key(&Config::admin_password)},
        {"admin_email", text_key(&Config::admin_email)},
        {"cpu_count", int_key(&Config::cpu_count, 1, 4096)},
        {"trimmomatic_adapters", text_key(&Config::trimmomatic_adapters)},
        {"http_threads", int_key(&Config::http_threads, 1, 256)},
        {"max_body_bytes",
         [](Config& c, const std::string& v, std::string* expected) {
             long long n = 0;
             if (!parse_int(v, 1024, std::numeric_limits<int>::max(), &n)) {
                 *expected = "a byte count of at least 1024";
                 return false;
             }
             c.max_body_bytes = static_cast<std::size_t>(n);
             return true;
         }},
        {"tcp_max_connections", int_key(&Config::tcp_max_connections, 1, 4096)},
        {"tcp_read_timeout_ms", int_key(&Config::tcp_read_timeout_ms, 100, 3600000)},
        {"runner_config", text_key(&Config::runner_config)},
        {"run_jobs", bool_key(&Config::run_jobs)},
    };
    return table;
}

}  // namespace

std::optional<Config> parse_config(const std::string& text, const std::string& base_dir, std::string* error) {
    Config config;
    const unsigned hw = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown, so 1 is used then.
    config.cpu_count = hw > 0 ? static_cast<int>(hw) : 1;

    auto fail = [error](int line_no, const std::string& message) -> std::optional<Config> {
        if (error) *error = "line " + std::to_string(line_no) + ": " + message;
        return std::nullopt;
    };

    std::set<std::string> seen;
    std::istringstream in(text);
    std::string line;
    int line_no = 0;
    while (std::getline(in, line)) {
        ++line_no;
        const std::string stripped = trim(line);
        // Comments only on lines of their own: a value such as a password may hold '#'.
        if (stripped.empty() || stripped[0] == '#') continue;
        // Only the first "=" splits, so a value may itself hold "=".
        const auto eq = stripped.find('=');
        if (eq == std::string::npos) return fail(line_no, "expected \"key = value\"");
        const std::string key = trim(stripped.substr(0, eq));
        const std::string value = trim(stripped.substr(eq + 1));
        const auto it = setters().find(key);
        if (it == setters().end()) return fail(line_no, "unknown key \"" + key + "\"");
        // A second appearance of a key is an error even when it repeats the same value.
        if (!seen.insert(key).second) return fail(line_no, "key \"" + key + "\" given twice");
        std::string expected;
        if (!it->second(config, value, &expected)) {
            return fail(line_no, "bad value for \"" + key + "\": expected " + expected);
        }
    }

    // Paths are fixed only after all lines are read because db_path's default depends on data_dir:
    // with base "/etc/vv" and no keys, data_dir is "/etc/vv/data" and db_path
    // "/etc/vv/data/vuvudovi.db".
    config.data_dir = absolute_from(base_dir, config.data_dir.empty() ? "data" : config.data_dir);
    config.db_path = config.db_path.empty() ? (fs::path(config.data_dir) / "vuvudovi.db").string()
                                            : absolute_from(base_dir, config.db_path);
    config.browse_root = absolute_from(base_dir, config.browse_root);
    for (std::string& folder : config.data_folders) folder = absolute_from(base_dir, folder);
    config.runner_config = absolute_from(base_dir, config.runner_config);
    if (config.ssh_user.empty()) config.ssh_user = current_user_name();
    return config;
}

std::optional<Config> load_config(const std::string& path, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error) *error = "cannot read config file " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::string message;
    // Relative paths inside the file are taken from the file's own folder, not the working
    // directory.
    const std::string base_dir = fs::absolute(fs::path(path)).parent_path().string();
    auto config = parse_config(text.str(), base_dir, &message);
    if (!config && error) *error = path + ": " + message;
    // Kept only on success; DataFolders lists it among the private paths so the file itself stays
    // unreachable.
    if (config) config->config_path = fs::absolute(fs::path(path)).lexically_normal().string();
    return config;
}

}  // namespace vuvudovi::server
