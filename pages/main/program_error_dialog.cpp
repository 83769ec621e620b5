#include "pages/main/program_error_dialog.h"

#include <QCoreApplication>

#include "app/ctrl_manager.h"

namespace vuvudovi {

ProgramErrorDialog::ProgramErrorDialog(CtrlManager* ctrl_manager) : ctrl_manager_(ctrl_manager) {
    setupUi(this);
    connect(reconn_btn, &QPushButton::clicked, this, &ProgramErrorDialog::reconnect);
    connect(exit_btn, &QPushButton::clicked, this, [this] {
        QCoreApplication::quit();
        reject();
    });
    ctrl_manager_->stop_server_thread();
}

void ProgramErrorDialog::reconnect() {
    ctrl_manager_->login_yn = false;
    ctrl_manager_->show_logged_out_menus();
    // The new connection window opens before the main window closes, so the
    // program never passes through a moment without a window.
    ctrl_manager_->open_view();
    ctrl_manager_->close_current_viewmain();
    accept();
}

}  // namespace vuvudovi
