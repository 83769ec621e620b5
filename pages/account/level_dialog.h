#pragma once
#include <QDialog>
#include <QStringList>

#include "ui_d_ui_level.h"

namespace vuvudovi {

class CtrlManager;

// "Change user permissions": approves or withdraws the approval of the
// members whose numbers it is given. Accepted once the change was sent.
class LevelDialog : public QDialog, private Ui::d_ui_level {
    Q_OBJECT

public:
    LevelDialog(CtrlManager* ctrl_manager, const QStringList& member_numbers);

    void confirm();

private:
    CtrlManager* ctrl_manager_;
    QStringList member_numbers_;
};

}  // namespace vuvudovi
