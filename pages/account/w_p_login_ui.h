#pragma once
#include <QWidget>

#include "ui_w_p_login.h"

namespace vuvudovi {

class CtrlManager;

// The plain login page that "Project List" leads to while logged out.
class w_p_login_UI : public QWidget, private Ui::w_p_login {
    Q_OBJECT

public:
    explicit w_p_login_UI(CtrlManager* ctrl_manager);

    void login();
    void join();
    void cancel();

private:
    CtrlManager* ctrl_manager_;
};

}  // namespace vuvudovi
