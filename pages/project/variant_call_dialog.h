#pragma once
// Chooses the variant-call engine before its job form opens.
#include <QDialog>

#include "ui_d_ui_vcall.h"

namespace vuvudovi {

class CtrlManager;

class VariantCallDialog : public QDialog, private Ui::d_ui_vcall {
    Q_OBJECT

public:
    explicit VariantCallDialog(CtrlManager* ctrl_manager);

private:
    void select_engine();

    CtrlManager* ctrl_manager_;
};

}  // namespace vuvudovi
