/*
 * Runs the connection window. The constructor reads server.cfg from the current directory into the
 * default address and port and into CtrlManager's FTP settings. conn_socket then checks the TCP
 * port and the FTP connection in turn. Only after both pass does it store the host and port,
 * create the HTTP channel and switch to the main window. Each failed check shows its message and
 * leaves the window open for another try.
 */
#include "pages/main/view.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include "app/client_config.h"
#include "app/ctrl_manager.h"
#include "pages/main/exit_confirm.h"

namespace vuvudovi {

View::View(CtrlManager* ctrl_manager) : ctrl_manager_(ctrl_manager) {
    setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    connect(exit_btn, &QPushButton::clicked, this, [this] { confirm_exit(this); });
    read_config();
}

void View::read_config() {
    config_path = QDir::currentPath() + QStringLiteral("/server.cfg");
    QFile file(config_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        status_label->setText(QStringLiteral("The server.cfg file cannot be found."));
        // Returning here also skips connecting conn_btn, so without the file the Connect button
        // does nothing.
        return;
    }
    const ClientConfig cfg = parse_client_config(QTextStream(&file).readAll());
    if (cfg.has_ip) ip_address_default = cfg.ip;
    // The port is copied whether or not an address was given.
    ip_address_default_port = cfg.port;
    for (auto it = cfg.ftp.cbegin(); it != cfg.ftp.cend(); ++it) ctrl_manager_->ftp_dic.insert(it.key(), it.value());
    ssh_probe_port_ = cfg.ssh_probe_port;

    text_ip_address->setText(ip_address_default);
    text_port->setValue(port_field_value(ip_address_default_port));
    connect(conn_btn, &QPushButton::clicked, this, &View::conn_socket);

    // Missing FTP keys only warn: the button is already connected and a connection can still be
    // tried.
    if (!cfg.has_all_required()) {
        status_label->setText(
            QStringLiteral("check 'server.cfg' file. Make sure you have the following items!  \n"
                           "['FTP_ADDRESS', 'FTP_PORT', 'FTP_USERNAME', 'FTP_USERPASS']"));
    }
}

bool View::conn_socket() {
    const QString host = text_ip_address->text().trimmed();
    const int port = text_port->value();
    if (!ctrl_manager_->check_socket_default(host, port)) {
        status_label->setText(
            QStringLiteral("Unable to connect to the server. Please verify the IP address, PORT, and server status."));
        return false;
    }
    ctrl_manager_->ssh_probe_port = ssh_probe_port_;
    if (!ctrl_manager_->set_ftp_src()) {
        status_label->setText(
            QStringLiteral("Unable to connect to the ftp server. \nPlease verify the FTP address, PORT, User Info."));
        return false;
    }
    // Host and port are stored only after both checks pass, so a failed attempt leaves the earlier
    // values in CtrlManager.
    ctrl_manager_->conn_ip = host;
    ctrl_manager_->conn_port = port;
    ctrl_manager_->create_http_channel(host);
    // The main window is shown before this one closes, so that the program never
    // passes through a moment without a window (which would end it).
    ctrl_manager_->open_viewmain();
    close();
    return true;
}

}  // namespace vuvudovi
