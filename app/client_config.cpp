/*
 * Turns server.cfg text into a ClientConfig by splitting it into lines and each line at '=' into a
 * trimmed key and value. IP, PORT and SSH_PROBE_PORT fill their own fields, while the keys in
 * kSshKeys are copied into the ftp map under the control manager's names and the required ones are
 * recorded once each. Lines without '=' and unknown keys are skipped.
 */
#include "app/client_config.h"

#include <algorithm>

namespace vuvudovi {

namespace {

struct KeyTarget {
    const char* key;
    const char* ftp_key;  // nullptr: not an SSH setting
    bool required;
};

// Only the entries marked required feed required_seen, so has_all_required counts four keys and
// never JB_PATH.
const KeyTarget kSshKeys[] = {
    {"FTP_ADDRESS", "ftp_address", true},   {"FTP_PORT", "ftp_port", true},
    {"FTP_USERNAME", "your_username", true}, {"FTP_USERPASS", "phrd_njvfhlhl", true},
    {"JB_PATH", "jb_path", false},
};

int whole_number_or_zero(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

}  // namespace

ClientConfig parse_client_config(const QString& text) {
    ClientConfig cfg;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (!line.contains(QLatin1Char('='))) continue;
        const QStringList parts = line.split(QLatin1Char('='));
        const QString key = parts.at(0).trimmed();
        // Text after a second '=' is dropped, so a value cannot hold one.
        const QString value = parts.at(1).trimmed();
        if (key == QLatin1String("IP")) {
            cfg.has_ip = true;
            cfg.ip = value;
        } else if (key == QLatin1String("PORT")) {
            cfg.port = whole_number_or_zero(value);
        } else if (key == QLatin1String("SSH_PROBE_PORT")) {
            const int probe = whole_number_or_zero(value);
            // A non-numeric or out-of-range value falls back to 22. For example "abc" parses to 0
            // and 70000 is too large, so both give 22.
            cfg.ssh_probe_port = (probe > 0 && probe < 65536) ? probe : 22;
        } else {
            for (const KeyTarget& target : kSshKeys) {
                if (key != QLatin1String(target.key)) continue;
                cfg.ftp.insert(QString::fromLatin1(target.ftp_key), value);
                // A key is recorded only once, so a repeated FTP_PORT line cannot push the count
                // to 4 on its own.
                if (target.required && !cfg.required_seen.contains(key)) cfg.required_seen << key;
            }
        }
    }
    return cfg;
}

// For example 0 becomes 1 and 12345 becomes 9999.
int port_field_value(int port) { return std::clamp(port, 1, 9999); }

}  // namespace vuvudovi
