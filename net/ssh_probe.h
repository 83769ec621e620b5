#pragma once
// The SSH login probe: host key checked against the user's known-hosts file, then
// password authentication; the connection is closed once the result is known.
#include <string>

namespace vuvudovi::net {

struct SshTarget {
    std::string host;
    int port = 22;
    std::string user;
    std::string password;
    // Empty: the known_hosts file under $HOME/.ssh (or the account's home).
    std::string known_hosts_file;
};

// True on success. On failure prints "Exception" and the reason (never the
// password) and, if given, stores the reason in `error`.
bool ssh_login_probe(const SshTarget& target, std::string* error = nullptr);

// The default known-hosts path of the user running the client.
std::string default_known_hosts_file();

}  // namespace vuvudovi::net
