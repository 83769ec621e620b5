#pragma once
#include <QDialog>

#include "ui_d_ui_programinfo.h"

namespace vuvudovi {

// The about dialog: the logo and "Confirm".
class ProgramInfoDialog : public QDialog, private Ui::d_ui_programinfo {
    Q_OBJECT

public:
    ProgramInfoDialog();
};

}  // namespace vuvudovi
