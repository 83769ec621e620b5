#pragma once
#include <QWidget>

#include "ui_w_p_defaultmain.h"

namespace vuvudovi {

class CtrlManager;

// The start page: the logo, the login form, and "Logout" while logged in.
class ViewDefaultMain : public QWidget, private Ui::w_p_defaultmain {
    Q_OBJECT

public:
    explicit ViewDefaultMain(CtrlManager* ctrl_manager);

    void login();
    void join();
    void cancel();
    void show_confirm_logout_dialog();

private:
    CtrlManager* ctrl_manager_;
};

}  // namespace vuvudovi
