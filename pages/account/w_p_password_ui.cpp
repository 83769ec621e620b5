/*
 * Changes the logged-in user's password. confirm requires all three fields and has the old
 * password verified through check_current_password. It then compares the two new entries, and only
 * after that sends pass_edit and returns to Main.
 */
#include "pages/account/w_p_password_ui.h"

#include "app/ctrl_manager.h"
#include "pages/account/account_common.h"

namespace vuvudovi {

w_p_password_UI::w_p_password_UI(CtrlManager* ctrl_manager) : ctrl_manager_(ctrl_manager) {
    setupUi(this);
    ctrl_manager_->set_page_name(QStringLiteral("Change Password"));
    connect(confirm_btn, &QPushButton::clicked, this, &w_p_password_UI::confirm);
    connect(cancel_btn, &QPushButton::clicked, this, &w_p_password_UI::cancel);
}

void w_p_password_UI::refuse(QLineEdit* field, const QString& message) {
    status_label->setText(message);
    field->setFocus();
}

void w_p_password_UI::confirm() {
    const std::pair<QLineEdit*, const char*> required[] = {
        {text_pw_org, "Please enter your old password."},
        {text_pw_new1, "Please enter your new password."},
        {text_pw_new2, "Please enter your confirm password."},
    };
    // Checked in the order old, new, confirm; the first empty field gets the message and the
    // focus.
    for (const auto& [field, message] : required) {
        if (field->text().trimmed().isEmpty()) {
            refuse(field, QString::fromUtf8(message));
            return;
        }
    }

    Json args = Json::object();
    args["user_pass1"] = text_pw_org->text().trimmed().toStdString();
    args["user_pass2"] = text_pw_new1->text().trimmed().toStdString();
    args["user_pass3"] = text_pw_new2->text().trimmed().toStdString();
    args["user_id"] = ctrl_manager_->login_user_id.toStdString();

    // An empty result stops without sending, and false refuses on the old-password field.
    const std::optional<bool> matches = check_current_password(ctrl_manager_, args, status_label);
    if (!matches) return;
    if (!*matches) {
        refuse(
            text_pw_org,
            QStringLiteral("It is different from the password you were using. Please check your password."));
        return;
    }
    // Runs only after the server accepted the old password, so a wrong old password is reported
    // first even when the new entries also differ.
    if (args["user_pass2"] != args["user_pass3"]) {
        refuse(text_pw_new2, QStringLiteral("The entered passwords do not match. "));
        return;
    }
    // Sent with the trimmed values and the user ID; the reply is not read.
    ctrl_manager_->http_method("pass_edit", args);
    ctrl_manager_->change_widget(QStringLiteral("Main"));
}

void w_p_password_UI::cancel() { ctrl_manager_->change_widget(QStringLiteral("Main")); }

}  // namespace vuvudovi
