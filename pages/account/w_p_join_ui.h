#pragma once
#include <QWidget>

#include "ui_w_p_join.h"

namespace vuvudovi {

class CtrlManager;

// The "Join" page: a visitor applies for an account, usable after approval.
class w_p_join_UI : public QWidget, private Ui::w_p_join {
    Q_OBJECT

public:
    explicit w_p_join_UI(CtrlManager* ctrl_manager);

    static bool validateEmail(const QString& email);

    void join_ok();
    void cancel();

private:
    // Writes the first failing check into the status line and focuses its field.
    bool fields_valid();
    void refuse(QLineEdit* field, const QString& message);

    CtrlManager* ctrl_manager_;
};

}  // namespace vuvudovi
