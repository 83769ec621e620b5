#pragma once
#include <QDialog>

#include "ui_d_ui_infobox.h"

namespace vuvudovi {

// Shows a long text (commands, options, logs) as plain text.
class InfoDialog : public QDialog, private Ui::d_ui_infobox {
    Q_OBJECT

public:
    explicit InfoDialog(const QString& infos);
};

}  // namespace vuvudovi
