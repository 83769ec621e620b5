/*
 * Shows the given text unchanged as plain text, with a button that closes the dialog accepted.
 */
#include "pages/main/info_dialog.h"

namespace vuvudovi {

InfoDialog::InfoDialog(const QString& infos) {
    setupUi(this);
    text_info->setPlainText(infos);
    connect(close_btn, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace vuvudovi
