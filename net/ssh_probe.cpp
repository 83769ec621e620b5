/*
 * Checks that an SSH login with a password succeeds on a target host. probe validates the
 * settings, opens a libssh session limited to exactly those settings and verifies the host key
 * against a known-hosts file before it sends the password. ssh_login_probe wraps probe: an empty
 * reason means success, and any reason is printed and optionally stored. The Session unique_ptr
 * disconnects and frees the session on every return path.
 */
#include "net/ssh_probe.h"

#include <libssh/libssh.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <type_traits>
#include <vector>

#include "net/console.h"
#include "net/timeouts.h"

namespace vuvudovi::net {
namespace {

// Disconnects only a connected session, then frees it whatever state it is in.
struct SessionDeleter {
    void operator()(ssh_session session) const {
        if (ssh_is_connected(session)) ssh_disconnect(session);
        ssh_free(session);
    }
};
using Session = std::unique_ptr<std::remove_pointer_t<ssh_session>, SessionDeleter>;

// Joins the names of the empty settings, for example "host, password" when both host and password
// are blank.
std::string missing_settings(const SshTarget& target) {
    std::vector<std::string> missing;
    if (target.host.empty()) missing.emplace_back("host");
    if (target.user.empty()) missing.emplace_back("user name");
    if (target.password.empty()) missing.emplace_back("password");
    std::string text;
    for (const auto& name : missing) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Empty when the key is acceptable, else why not.
std::string check_host_key(ssh_session session, const std::string& where, const std::string& known_hosts) {
    switch (ssh_session_is_known_server(session)) {
        case SSH_KNOWN_HOSTS_OK:
            return {};
        case SSH_KNOWN_HOSTS_CHANGED:
            return "host key for " + where + " has changed (see " + known_hosts + ")";
        case SSH_KNOWN_HOSTS_OTHER:
            return "host key for " + where + " is of another type than the one in " + known_hosts;
        case SSH_KNOWN_HOSTS_UNKNOWN:
        case SSH_KNOWN_HOSTS_NOT_FOUND:
            return "host key for " + where + " is not known (add it to " + known_hosts + ")";
        case SSH_KNOWN_HOSTS_ERROR:
        default:
            return std::string("host key check failed: ") + ssh_get_error(session);
    }
}

std::string probe(const SshTarget& target) {
    // Every check that needs no network runs first, so bad settings never open a connection.
    const std::string missing = missing_settings(target);
    if (!missing.empty()) return "missing SSH setting: " + missing;
    if (target.port <= 0 || target.port > 65535) return "invalid SSH port " + std::to_string(target.port);
    const std::string known_hosts =
        target.known_hosts_file.empty() ? default_known_hosts_file() : target.known_hosts_file;
    // A blank known_hosts_file falls back to the default path. An empty result means no home
    // folder was found.
    if (known_hosts.empty()) return "no home folder to find known_hosts in";

    Session session(ssh_new());
    if (!session) return "cannot create an SSH session";
    ssh_session s = session.get();
    // libssh reads SSH_OPTIONS_PORT through a pointer to unsigned int. The range check above makes
    // this cast exact.
    const unsigned int port = static_cast<unsigned int>(target.port);
    // SSH_OPTIONS_TIMEOUT takes seconds as a long, which bounds the connect and key exchange.
    const long timeout = timeouts::kSshConnectS;
    // The user's ~/.ssh/config could redirect host, port or user; the probe uses exactly its settings.
    const bool process_config = false;
    if (ssh_options_set(s, SSH_OPTIONS_HOST, target.host.c_str()) != SSH_OK ||
        ssh_options_set(s, SSH_OPTIONS_PORT, &port) != SSH_OK ||
        ssh_options_set(s, SSH_OPTIONS_USER, target.user.c_str()) != SSH_OK ||
        ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, known_hosts.c_str()) != SSH_OK ||
        ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout) != SSH_OK ||
        ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &process_config) != SSH_OK) {
        return std::string("invalid SSH settings: ") + ssh_get_error(s);
    }
    const std::string where = target.host + ":" + std::to_string(target.port);
    if (ssh_connect(s) != SSH_OK) return "cannot connect to " + where + ": " + ssh_get_error(s);

    // The host key is checked before authentication, so the password is sent only to a server
    // whose key is already known.
    const std::string key_problem = check_host_key(s, where, known_hosts);
    if (!key_problem.empty()) return key_problem;

    switch (ssh_userauth_password(s, nullptr, target.password.c_str())) {
        case SSH_AUTH_SUCCESS:
            return {};
        case SSH_AUTH_DENIED:
        // A partial success would still need another method, so the probe reports it as a refused
        // login.
        case SSH_AUTH_PARTIAL:
            return "login refused for user " + target.user + " on " + where;
        default:
            return std::string("login failed: ") + ssh_get_error(s);
    }
}

}  // namespace

std::string default_known_hosts_file() {
    std::string home;
    // HOME wins when it is set and non-empty. Otherwise the home folder comes from the account
    // database, so with neither the function returns an empty string. For example, HOME=/home/u
    // gives "/home/u/.ssh/known_hosts".
    if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') {
        home = env;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        home = pw->pw_dir;
    }
    if (home.empty()) return {};
    return home + "/.ssh/known_hosts";
}

bool ssh_login_probe(const SshTarget& target, std::string* error) {
    const std::string reason = probe(target);
    // error is written even on success, where it receives the empty reason.
    if (error) *error = reason;
    if (reason.empty()) return true;
    console_line("Exception " + reason);
    return false;
}

}  // namespace vuvudovi::net
