#pragma once
#include <QWidget>

#include "ui_w_p_password.h"

namespace vuvudovi {

class CtrlManager;

// "Password Change": a logged-in user changes their own password once the
// server has confirmed the old one.
class w_p_password_UI : public QWidget, private Ui::w_p_password {
    Q_OBJECT

public:
    explicit w_p_password_UI(CtrlManager* ctrl_manager);

    void confirm();
    void cancel();

private:
    void refuse(QLineEdit* field, const QString& message);

    CtrlManager* ctrl_manager_;
};

}  // namespace vuvudovi
