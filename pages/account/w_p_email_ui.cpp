/*
 * Changes the e-mail address held on the server. The constructor prefills the field from the
 * admin_email reply. confirm requires both fields and has the current password verified through
 * check_current_password; only then does it send email_edit and return to Main.
 */
#include "pages/account/w_p_email_ui.h"

#include "app/ctrl_manager.h"
#include "pages/account/account_common.h"

namespace vuvudovi {

w_p_email_UI::w_p_email_UI(CtrlManager* ctrl_manager) : ctrl_manager_(ctrl_manager) {
    setupUi(this);
    ctrl_manager_->set_page_name(QStringLiteral("Change E-mail"));
    connect(confirm_btn, &QPushButton::clicked, this, &w_p_email_UI::confirm);
    connect(cancel_btn, &QPushButton::clicked, this, &w_p_email_UI::cancel);

    // The field stays empty when the reply is not an object or has no user_email.
    const Json reply = ctrl_manager_->http_method("admin_email", Json::object());
    if (reply.is_object() && reply.contains("user_email"))
        text_email->setText(json_text(reply["user_email"]));
}

void w_p_email_UI::refuse(QLineEdit* field, const QString& message) {
    status_label->setText(message);
    field->setFocus();
}

void w_p_email_UI::confirm() {
    if (text_pw_org->text().trimmed().isEmpty()) {
        refuse(text_pw_org, QStringLiteral("Please enter your password."));
        return;
    }
    // Any non-empty text is taken as the new address.
    if (text_email->text().trimmed().isEmpty()) {
        refuse(text_email, QStringLiteral("Please enter your new E-mail."));
        return;
    }

    Json args = Json::object();
    args["user_pass1"] = text_pw_org->text().trimmed().toStdString();
    args["email"] = text_email->text().trimmed().toStdString();
    args["user_id"] = ctrl_manager_->login_user_id.toStdString();

    // An empty result stops here without sending anything, and false refuses on the password
    // field, so only true reaches email_edit.
    const std::optional<bool> matches = check_current_password(ctrl_manager_, args, status_label);
    if (!matches) return;
    if (!*matches) {
        refuse(text_pw_org, QStringLiteral("Please check your password."));
        return;
    }
    // The email_edit reply is not read, and the page switches to Main either way.
    ctrl_manager_->http_method("email_edit", args);
    ctrl_manager_->change_widget(QStringLiteral("Main"));
}

void w_p_email_UI::cancel() { ctrl_manager_->change_widget(QStringLiteral("Main")); }

}  // namespace vuvudovi
