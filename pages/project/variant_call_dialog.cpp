/*
 * Lets the user pick one of three engine radio buttons: conn_btn accepts the dialog and switches
 * to the variant-call page for the checked button's label, and exit_btn rejects it.
 */
#include "pages/project/variant_call_dialog.h"

#include <QIcon>

#include "app/ctrl_manager.h"
#include "app/step_catalogue.h"

namespace vuvudovi {

VariantCallDialog::VariantCallDialog(CtrlManager* ctrl_manager) : ctrl_manager_(ctrl_manager) {
    setupUi(this);
    setWindowIcon(QIcon(QStringLiteral("images/vuvudovi_icon.png")));
    connect(conn_btn, &QPushButton::clicked, this, &VariantCallDialog::select_engine);
    connect(exit_btn, &QPushButton::clicked, this, &QDialog::reject);
}

void VariantCallDialog::select_engine() {
    QString engine;
    // With no button checked, the engine text stays empty and is still passed to
    // variant_call_page.
    for (QRadioButton* button : {r_GATK, r_deep, r_varscan})
        if (button->isChecked()) engine = button->text();
    accept();
    ctrl_manager_->change_widget(variant_call_page(engine));
}

}  // namespace vuvudovi
