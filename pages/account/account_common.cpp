/*
 * Implements the small helpers shared by the account pages: reading a {"Cnts": n} count from a
 * reply, the password check built on it, converting number lists to JSON and the two message
 * boxes.
 */
#include "pages/account/account_common.h"

#include <QLabel>
#include <QMessageBox>

#include "app/console.h"

namespace vuvudovi {

std::optional<int> reply_cnts(const Json& reply) {
    if (!reply.is_object() || !reply.contains("Cnts")) return std::nullopt;
    const Json& cnts = reply["Cnts"];
    // A count may come as a JSON integer or as text. For example, "3" gives 3, "x" gives nothing,
    // and a non-object reply also gives nothing.
    if (cnts.is_number_integer()) return cnts.get<int>();
    bool ok = false;
    const int value = json_text(cnts).toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<bool> check_current_password(CtrlManager* ctrl_manager, const Json& args, QLabel* status) {
    const std::optional<int> matches = reply_cnts(ctrl_manager->http_method("pass_check", args));
    if (!matches) {
        status->setText(QString::fromLatin1(kServerUnreachable));
        return std::nullopt;
    }
    // Only a count of exactly 1 is a match, so both 0 and 2 give false.
    return *matches == 1;
}

Json text_list(const QStringList& values) {
    Json list = Json::array();
    for (const QString& value : values) list.push_back(value.toStdString());
    return list;
}

void tell_nothing_ticked(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes, parent);
    box.exec();
}

bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    if (QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        return true;
    // Any answer other than Yes, including closing the box, counts as No.
    console(QStringLiteral("User clicked No"));
    return false;
}

}  // namespace vuvudovi
