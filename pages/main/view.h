#pragma once
// The server connection window: reads server.cfg, proves the TCP port and the
// SSH login, then opens the main window.
#include <QWidget>

#include "ui_d_ui_socket_conn.h"

namespace vuvudovi {

class CtrlManager;

class View : public QWidget, private Ui::d_ui_socket_conn {
    Q_OBJECT

public:
    explicit View(CtrlManager* ctrl_manager);

    bool conn_socket();

private:
    void read_config();

    CtrlManager* ctrl_manager_;
    QString ip_address_default;
    int ip_address_default_port = 0;
    QString config_path;
    int ssh_probe_port_ = 22;
};

}  // namespace vuvudovi
