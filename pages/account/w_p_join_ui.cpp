/*
 * Runs the Join form. fields_valid checks the required fields in a fixed order and stops at the
 * first failure. join_ok then asks the server whether the ID is taken and compares the two
 * passwords; only after both checks does it send join_insert and return to Main. Each refusal
 * writes its message to status_label and focuses the field at fault.
 */
#include "pages/account/w_p_join_ui.h"

#include <QRegularExpression>

#include "app/ctrl_manager.h"
#include "pages/account/account_common.h"

namespace vuvudovi {

namespace {

// True when every character is an ASCII digit. An empty string also passes, but fields_valid
// rejects empty text before this is called.
bool digits_only(const QString& text) {
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

}  // namespace

w_p_join_UI::w_p_join_UI(CtrlManager* ctrl_manager) : ctrl_manager_(ctrl_manager) {
    setupUi(this);
    ctrl_manager_->set_page_name(QStringLiteral("Join"));
    connect(joinok_btn, &QPushButton::clicked, this, &w_p_join_UI::join_ok);
    connect(cancel_btn, &QPushButton::clicked, this, &w_p_join_UI::cancel);
}

bool w_p_join_UI::validateEmail(const QString& email) {
    // Anchored as a whole, so a trailing newline cannot slip past "$".
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}")));
    return pattern.match(email).hasMatch();
}

void w_p_join_UI::refuse(QLineEdit* field, const QString& message) {
    status_label->setText(message);
    field->setFocus();
}

bool w_p_join_UI::fields_valid() {
    // First name before last name, although the form shows the last name first.
    const std::pair<QLineEdit*, const char*> required[] = {
        {text_id, "Please enter your ID."},
        {text_pw, "Please enter your password."},
        {text_pw2, "Please enter your password confirmation."},
        {text_name_f, "Please enter your first name."},
        {text_name_l, "Please enter your last name."},
        {text_tel, "Please enter your tel number."},
        {text_email, "Please enter your E-mail."},
    };
    // Each field is trimmed and checked for emptiness; the tel and e-mail fields are then also
    // checked for format. The first failure ends the scan, so only one message is shown at a time.
    for (const auto& [field, empty_message] : required) {
        const QString value = field->text().trimmed();
        if (value.isEmpty()) {
            refuse(field, QString::fromUtf8(empty_message));
            return false;
        }
        if (field == text_tel && !digits_only(value)) {
            refuse(field, QStringLiteral("Tel Number should contain only digits."));
            return false;
        }
        if (field == text_email && !validateEmail(value)) {
            refuse(field, QStringLiteral("Please enter a valid email address."));
            return false;
        }
    }
    return true;
}

void w_p_join_UI::join_ok() {
    if (!fields_valid()) return;

    // Values are trimmed as in fields_valid. The organization is not required, so it is sent even
    // when empty.
    Json member = Json::object();
    member["user_id"] = text_id->text().trimmed().toStdString();
    member["user_pw"] = text_pw->text().trimmed().toStdString();
    member["user_pw2"] = text_pw2->text().trimmed().toStdString();
    member["user_name_l"] = text_name_l->text().trimmed().toStdString();
    member["user_name_f"] = text_name_f->text().trimmed().toStdString();
    member["user_tel"] = text_tel->text().trimmed().toStdString();
    member["user_email"] = text_email->text().trimmed().toStdString();
    member["user_organization"] = text_org->text().trimmed().toStdString();

    // Without an answer the ID is unchecked, and registering blind would
    // announce a success that may not have happened.
    const std::optional<int> taken = reply_cnts(ctrl_manager_->http_method("check_id", member));
    if (!taken) {
        status_label->setText(QString::fromLatin1(kServerUnreachable));
        return;
    }
    // Only a count of exactly 1 refuses the ID; any other count goes on towards registration.
    if (*taken == 1) {
        refuse(text_id, QStringLiteral("This user ID is already registered."));
        return;
    }
    // The ID is checked with the server before the passwords are compared, so a taken ID is
    // reported even when the passwords also differ.
    if (member["user_pw"] != member["user_pw2"]) {
        refuse(text_pw, QStringLiteral("The entered passwords do not match."));
        return;
    }
    ctrl_manager_->http_method("join_insert", member);
    ctrl_manager_->msgboxText(QStringLiteral(" successful"),
                              QStringLiteral("Congratulations on your registration.\n"
                                             "You can log in after approval by the administrator."),
                              5);
    ctrl_manager_->change_widget(QStringLiteral("Main"));
}

void w_p_join_UI::cancel() { ctrl_manager_->change_widget(QStringLiteral("Main")); }

}  // namespace vuvudovi
