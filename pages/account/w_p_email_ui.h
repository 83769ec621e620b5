#pragma once
#include <QWidget>

#include "ui_w_p_email.h"

namespace vuvudovi {

class CtrlManager;

// "Password Email": the administrator changes the address that members
// waiting for approval are shown.
class w_p_email_UI : public QWidget, private Ui::w_p_email {
    Q_OBJECT

public:
    explicit w_p_email_UI(CtrlManager* ctrl_manager);

    void confirm();
    void cancel();

private:
    void refuse(QLineEdit* field, const QString& message);

    CtrlManager* ctrl_manager_;
};

}  // namespace vuvudovi
