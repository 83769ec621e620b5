/*
 * Sends the level change for the given members when the user presses confirm, then closes the
 * dialog.
 */
#include "pages/account/level_dialog.h"

#include "app/ctrl_manager.h"
#include "pages/account/account_common.h"

namespace vuvudovi {

LevelDialog::LevelDialog(CtrlManager* ctrl_manager, const QStringList& member_numbers)
    : ctrl_manager_(ctrl_manager), member_numbers_(member_numbers) {
    setupUi(this);
    confirm_lb->setText(
        QStringLiteral("Change the permissions of %1 users. Are you sure?").arg(member_numbers_.size()));
    connect(confirm_btn, &QPushButton::clicked, this, &LevelDialog::confirm);
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
}

void LevelDialog::confirm() {
    Json args = Json::object();
    args["tbname"] = "T_MEMBER";
    args["ed_cols"] = "user_no";
    // The first radio button gives level "5". Any other choice gives "10".
    args["ed_level"] = auth_rd_btn_01->isChecked() ? "5" : "10";
    args["edlist"] = text_list(member_numbers_);
    // The reply is ignored, so the dialog is accepted even when the server did not answer.
    ctrl_manager_->http_method("member_edit", args);
    accept();
}

}  // namespace vuvudovi
