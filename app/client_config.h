#pragma once
// Reading server.cfg: KEY=VALUE lines, trimmed, later lines win, other keys ignored.
#include <QMap>
#include <QString>
#include <QStringList>

namespace vuvudovi {

struct ClientConfig {
    bool has_ip = false;
    QString ip;
    // 0 when absent or not a whole number.
    int port = 0;
    // The SSH settings under the control manager's keys: ftp_address, ftp_port,
    // your_username, phrd_njvfhlhl, jb_path.
    QMap<QString, QString> ftp;
    // Which of FTP_ADDRESS, FTP_PORT, FTP_USERNAME, FTP_USERPASS were seen.
    QStringList required_seen;
    // SSH_PROBE_PORT: the port of the login probe; 22 unless set.
    int ssh_probe_port = 22;

    bool has_all_required() const { return required_seen.size() == 4; }
};

ClientConfig parse_client_config(const QString& text);

// The port as the connection window's field shows it (1..9999).
int port_field_value(int port);

}  // namespace vuvudovi
