/*
 * Shows the member table one page at a time. update_table fetches the current page and the total,
 * lets the PageStrip correct the page number, and rebuilds every row. delete_members and
 * change_level act on the ticked rows' numbers, read back from the No column. reset_password reads
 * its member from the clicked button's properties. Each action that changes data ends with
 * update_table.
 */
#include "pages/account/w_p_member_list_ui.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStackedWidget>

#include "app/console.h"
#include "pages/account/account_common.h"
#include "pages/account/level_dialog.h"
#include "pages/account/random_password.h"
#include "pages/common/paging.h"
#include "pages/common/table_look.h"

namespace vuvudovi {

namespace {

constexpr const char* kTable = "T_MEMBER";
constexpr const char* kAdminLevel = "1";
// The columns requested from the server. fill_row reads them by name, so their order here does not
// set the table's column order.
const char* const kSetField[] = {"user_no",           "user_id",    "user_name_l",
                                 "user_name_f",       "user_email", "user_tel",
                                 "user_organization", "user_level", "user_create_date"};

// Column 0 holds the tick box, 1 to 8 hold the eight texts in the order fill_row writes them, and
// 9 holds the reset button.
constexpr TableColumn kColumns[] = {{"Check", 50},
                                    {"No", 30},
                                    {"ID", 60},
                                    {"Name", 80},
                                    {"Email", 130},
                                    {"Tel", 100},
                                    {"Organization", 100},
                                    {"Authorization", 100},
                                    {"Create Time", 150},
                                    {"Reset password", 98}};
constexpr int kNumberColumn = 1;

// Maps the three known level codes to labels. Any other code is shown unchanged, so an unknown
// level still appears in the table.
QString level_text(const QString& level) {
    if (level == QLatin1String("1")) return QStringLiteral("Admin");
    if (level == QLatin1String("5")) return QStringLiteral("Approved");
    if (level == QLatin1String("10")) return QStringLiteral("Not approved");
    return level;
}

// Uses a null Json as the fallback, so a record without the key does not throw.
QString field(const Json& record, const char* name) { return json_text(record.value(name, Json())); }

}  // namespace

w_p_member_list_UI::w_p_member_list_UI(CtrlManager* ctrl_manager) : ctrl_manager_(ctrl_manager) {
    setupUi(this);
    if (ctrl_manager_->main_widget) ctrl_manager_->main_widget->setMinimumSize(0, 0);
    ctrl_manager_->set_page_name(QStringLiteral("Member List"));

    apply_table_look(member_list_table);
    set_table_columns(member_list_table, kColumns);

    strip_ = new PageStrip(movepage_table, prev_btn, next_btn, this);
    connect(strip_, &PageStrip::page_changed, this, &w_p_member_list_UI::update_table);
    connect(refresh_btn, &QPushButton::clicked, this, &w_p_member_list_UI::update_table);
    connect(del_btn, &QPushButton::clicked, this, &w_p_member_list_UI::delete_members);
    connect(level_btn, &QPushButton::clicked, this, &w_p_member_list_UI::change_level);

    update_table();
}

Json w_p_member_list_UI::fetch_members(int page) {
    Json setfield = Json::array();
    for (const char* name : kSetField) setfield.push_back(name);
    // Rows are ordered by user_no descending, with an empty wheres entry; the logged-in user's ID
    // is added for the server.
    Json args = paged_list_args(kTable, page, "user_no", setfield, true);
    args["user_id"] = ctrl_manager_->login_user_id.toStdString();
    Json reply = ctrl_manager_->http_method("tblist_member", args);
    // Any reply that is not an array becomes an empty list, which leaves the table with no rows.
    return reply.is_array() ? reply : Json::array();
}

int w_p_member_list_UI::fetch_total() {
    Json args = Json::object();
    args["tbname"] = kTable;
    args["user_id"] = ctrl_manager_->login_user_id.toStdString();
    // No usable reply reads as an empty list.
    return reply_cnts(ctrl_manager_->http_method("user_total", args)).value_or(0);
}

void w_p_member_list_UI::update_table() {
    Json members;
    int total = 0;
    // Fetches again whenever PageStrip::update moves the page back. Example with ten rows per
    // page: page 3 holds the last 5 of 25 members. After they are deleted the total is 20, which
    // gives 2 pages. Page 3 is then not in the strip, so update sets the page to 2 and returns
    // false, and the loop loads page 2.
    do {
        members = fetch_members(strip_->current_page());
        total = fetch_total();
    } while (!strip_->update(total));  // the current page fell off the end: load the new last page
    max_total_pages_ = page_count(total);

    label_total->setText(QString::number(total));
    label_page->setText(QStringLiteral("%1 / %2").arg(strip_->current_page()).arg(max_total_pages_));

    // Emptying the table first drops the old rows' ticks and buttons.
    member_list_table->setRowCount(0);
    member_list_table->setRowCount(static_cast<int>(members.size()));
    for (int row = 0; row < static_cast<int>(members.size()); ++row) fill_row(row, members[row]);
}

void w_p_member_list_UI::fill_row(int row, const Json& member) {
    const QString level = field(member, "user_level");
    // Admin rows (level "1") pass false to check_box_cell and get a disabled Reset PW button, so a
    // password reset cannot be started for them from this table.
    const bool admin = level == QLatin1String(kAdminLevel);
    // Last name, then first name, joined with nothing between them. The same text appears in the
    // reset confirmation.
    const QString name = field(member, "user_name_l") + field(member, "user_name_f");

    member_list_table->setCellWidget(row, 0, check_box_cell(!admin));
    const QString texts[] = {
        field(member, "user_no"),    field(member, "user_id"),         name,
        field(member, "user_email"), field(member, "user_tel"),        field(member, "user_organization"),
        level_text(level),           field(member, "user_create_date")};
    for (int i = 0; i < static_cast<int>(std::size(texts)); ++i)
        member_list_table->setItem(row, i + 1, text_item(texts[i]));

    auto* reset = new QPushButton(QStringLiteral("Reset PW"));
    reset->setEnabled(!admin);
    // reset_password has no row index, so the member's number and name travel on the button
    // itself.
    reset->setProperty("finfo_no", field(member, "user_no"));
    reset->setProperty("finfo_name", name);
    connect(reset, &QPushButton::clicked, this, &w_p_member_list_UI::reset_password);
    member_list_table->setCellWidget(row, 9, reset);
}

QStringList w_p_member_list_UI::ticked_member_numbers() const {
    QStringList numbers;
    for (int row = 0; row < member_list_table->rowCount(); ++row) {
        const QCheckBox* box = cell_check_box(member_list_table, row);
        const QTableWidgetItem* number = member_list_table->item(row, kNumberColumn);
        // Rows without a tick box or a No item are skipped rather than counted.
        if (box && box->isChecked() && number) numbers << number->text();
    }
    return numbers;
}

void w_p_member_list_UI::delete_members() {
    const QStringList numbers = ticked_member_numbers();
    if (numbers.isEmpty()) {
        tell_nothing_ticked(this, QStringLiteral("Delete user account"),
                            QStringLiteral("Please select the user account to delete."));
        return;
    }
    // The question counts the ticked rows; three ticks ask about deleting "3 user".
    if (!ask_yes_no(this, QStringLiteral("user delete"),
                    QStringLiteral("Would you like to delete %1 user?").arg(numbers.size())))
        return;
    Json args = Json::object();
    args["tbname"] = kTable;
    args["del_cols"] = "user_no";
    args["dellist"] = text_list(numbers);
    ctrl_manager_->http_method("tblist_del", args);
    update_table();
}

void w_p_member_list_UI::change_level() {
    const QStringList numbers = ticked_member_numbers();
    if (numbers.isEmpty()) {
        tell_nothing_ticked(this, QStringLiteral("Change user level"),
                            QStringLiteral("Please select the user to change the level."));
        return;
    }
    LevelDialog dialog(ctrl_manager_, numbers);
    // The dialog is modal, and the table is reloaded only when the dialog is accepted.
    if (dialog.exec() == QDialog::Accepted) update_table();
}

void w_p_member_list_UI::reset_password() {
    const QObject* button = sender();
    // sender() is null when this is called directly rather than through a button's clicked signal,
    // and then nothing happens.
    if (!button) return;
    const QString user_no = button->property("finfo_no").toString();
    const QString user_name = button->property("finfo_name").toString();
    // The password is generated before asking so the box can show it. A No answer sends nothing,
    // but the password is still copied to the clipboard.
    const QString password = random_password();

    const auto answer = QMessageBox::question(
        this, QStringLiteral("Reset password"),
        QStringLiteral("Reset the password for user %1.\n"
                       "The newly generated password  has been saved to the clipboard.\n"
                       "New Password : [ %2 ]\n"
                       "Would you like to change to a new password?")
            .arg(user_name, password),
        QMessageBox::Yes | QMessageBox::No);
    // The box promised the clipboard, whatever the answer.
    QGuiApplication::clipboard()->setText(password);
    if (answer != QMessageBox::Yes) {
        console(QStringLiteral("User clicked No"));
        return;
    }

    Json args = Json::object();
    args["tbname"] = kTable;
    args["user_no"] = user_no.toStdString();
    args["ed_cols"] = "user_no";
    args["re_pass"] = password.toStdString();
    ctrl_manager_->http_method("reset_pass", args);
    ctrl_manager_->msgboxText(
        QStringLiteral("Password change completed"),
        QStringLiteral("Password change for %1 is complete. Please check the clipboard.\n"
                       "Press the 'Yes' button to change the password to the one in the clipboard.")
            .arg(user_name),
        1);
    update_table();
}

}  // namespace vuvudovi
