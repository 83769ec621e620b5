#pragma once
#include <QDialog>

#include "ui_d_ui_socket_error.h"

namespace vuvudovi {

class CtrlManager;

// The connection-lost dialog: start over from the connection window, or leave.
class ProgramErrorDialog : public QDialog, private Ui::d_ui_socket_error {
    Q_OBJECT

public:
    explicit ProgramErrorDialog(CtrlManager* ctrl_manager);

private:
    void reconnect();

    CtrlManager* ctrl_manager_;
};

}  // namespace vuvudovi
