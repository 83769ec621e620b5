/*
 * Shows the logged-in user's notices one page at a time and lets the user view, confirm or delete
 * them. update_table loads a page and the total, lets the PageStrip correct the page number and
 * rebuilds every row. Each row's check box and buttons carry their notice or project number as a
 * Qt dynamic property, and the slots read it back through sender(). Each change is sent to the
 * server and followed by update_table, so the table always shows the server's state.
 */
#include "pages/account/notice_info_dialog.h"

#include <QCheckBox>

#include "pages/account/account_common.h"
#include "pages/common/paging.h"
#include "pages/common/table_look.h"

namespace vuvudovi {

namespace {

constexpr const char* kTable = "T_NOTICE";
// The fields requested for each notice. fill_row reads them by name.
const char* const kSetField[] = {"no",        "pj_no",        "pj_name",     "job_step",
                                 "job_state", "notice_state", "confirm_date"};

// Column titles and widths. fill_row relies on this order: 0 is the check box, 1 to 4 are texts, 5
// is View, 6 is Confirm and 7 is Del.
constexpr TableColumn kColumns[] = {
    {"Check", 50},         {"Project Name", 170}, {"Job Step", 150}, {"Job State", 60},
    {"Confirm Date", 140}, {"View", 40},          {"Confirm", 60},   {"Del", 30}};

// The notice (or project) number a check box or row button carries.
constexpr const char* kNoticeNo = "finfo_no";
constexpr const char* kProjectNo = "pj_no";

QString field(const Json& record, const char* name) { return json_text(record.value(name, Json())); }

Json setfield_list() {
    Json list = Json::array();
    for (const char* name : kSetField) list.push_back(name);
    return list;
}

}  // namespace

noticeInfoDialog::noticeInfoDialog(CtrlManager* ctrl_manager) : ctrl_manager_(ctrl_manager) {
    setupUi(this);
    // Sets the page name before any request is made.
    ctrl_manager_->set_page_name(QStringLiteral("Notice List"));

    apply_table_look(member_list_table);
    set_table_columns(member_list_table, kColumns);

    // strip_ must exist before the call to update_table at the end of the constructor, because
    // update_table reads the current page from it.
    strip_ = new PageStrip(movepage_table, prev_btn, next_btn, this);
    connect(strip_, &PageStrip::page_changed, this, &noticeInfoDialog::update_table);
    connect(refresh_btn, &QPushButton::clicked, this, &noticeInfoDialog::update_table);
    connect(del_btn, &QPushButton::clicked, this, &noticeInfoDialog::delete_ticked);
    connect(con_btn, &QPushButton::clicked, this, &noticeInfoDialog::confirm_ticked);
    connect(close_btn, &QPushButton::clicked, this, &QDialog::accept);

    update_table();
}

Json noticeInfoDialog::fetch_notices(int page) {
    Json args = paged_list_args(kTable, page, "no", setfield_list(), true);
    args["user_id"] = ctrl_manager_->login_user_id.toStdString();
    args["user_no"] = ctrl_manager_->login_user_no;
    Json reply = ctrl_manager_->http_method("tblist_notice", args);
    // A reply that is not an array, such as null after a transfer error, shows as an empty page.
    return reply.is_array() ? reply : Json::array();
}

int noticeInfoDialog::fetch_total() {
    Json args = Json::object();
    args["tbname"] = kTable;
    args["setfield"] = setfield_list();
    args["user_id"] = ctrl_manager_->login_user_id.toStdString();
    args["user_no"] = ctrl_manager_->login_user_no;
    // No usable reply reads as an empty list.
    return reply_cnts(ctrl_manager_->http_method("notice_total", args)).value_or(0);
}

void noticeInfoDialog::update_table() {
    Json notices;
    int total = 0;
    // The page and the total are fetched again for as long as update returns false, so the labels
    // below always use a page number that fits the total.
    do {
        notices = fetch_notices(strip_->current_page());
        total = fetch_total();
    } while (!strip_->update(total));  // the current page fell off the end: load the new last page

    label_total->setText(QString::number(total));
    label_page->setText(QStringLiteral("%1 / %2").arg(strip_->current_page()).arg(page_count(total)));

    // Emptying the table first drops the old rows' ticks and buttons.
    member_list_table->setRowCount(0);
    member_list_table->setRowCount(static_cast<int>(notices.size()));
    for (int row = 0; row < static_cast<int>(notices.size()); ++row) fill_row(row, notices[row]);
}

QPushButton* noticeInfoDialog::row_button(const QString& text, const char* property, const QString& value,
                                          void (noticeInfoDialog::*handler)()) {
    // The button has no parent yet. setCellWidget gives it to the table, which deletes it when the
    // rows are cleared.
    auto* button = new QPushButton(text);
    button->setProperty(property, value);
    connect(button, &QPushButton::clicked, this, handler);
    return button;
}

void noticeInfoDialog::fill_row(int row, const Json& notice) {
    const QString number = field(notice, "no");

    QWidget* check_cell = check_box_cell();
    // check_box_cell builds a cell with a check box inside it. The notice number goes on the check
    // box itself because ticked_notice_numbers reads it from there.
    check_cell->findChild<QCheckBox*>()->setProperty(kNoticeNo, number);
    member_list_table->setCellWidget(row, 0, check_cell);

    const QString texts[] = {field(notice, "pj_name"), field(notice, "job_step"), field(notice, "job_state"),
                             field(notice, "confirm_date")};
    // Texts go into columns 1 to 4, the offset i + 1 skipping the check-box column.
    for (int i = 0; i < static_cast<int>(std::size(texts)); ++i)
        member_list_table->setItem(row, i + 1, text_item(texts[i]));

    member_list_table->setCellWidget(row, 5,
                                     row_button(QStringLiteral("View"), kProjectNo, field(notice, "pj_no"),
                                                &noticeInfoDialog::view_project));
    QPushButton* confirm =
        row_button(QStringLiteral("Confirm"), kNoticeNo, number, &noticeInfoDialog::confirm_one);
    // A notice whose state is "on" cannot be confirmed again.
    confirm->setEnabled(field(notice, "notice_state") != QLatin1String("on"));
    member_list_table->setCellWidget(row, 6, confirm);
    member_list_table->setCellWidget(
        row, 7, row_button(QStringLiteral("Del"), kNoticeNo, number, &noticeInfoDialog::delete_one));
}

QStringList noticeInfoDialog::ticked_notice_numbers() const {
    QStringList numbers;
    for (int row = 0; row < member_list_table->rowCount(); ++row) {
        const QCheckBox* box = cell_check_box(member_list_table, row);
        // Rows whose cell has no check box are skipped.
        if (box && box->isChecked()) numbers << box->property(kNoticeNo).toString();
    }
    return numbers;
}

void noticeInfoDialog::view_project() {
    const QObject* button = sender();
    if (!button) return;
    // The project number is set before switching pages, so the "Project View" page reads the
    // number of the button that was pressed.
    ctrl_manager_->now_pj_no = button->property(kProjectNo).toString().toStdString();
    // The dialog closes even when the switch meets a dead server.
    ctrl_manager_->change_widget(QStringLiteral("Project View"));
    accept();
}

// Used by both Confirm and Delete. The method name selects the action, and the notice number comes
// from the button that was clicked.
void noticeInfoDialog::change_one(const char* method) {
    const QObject* button = sender();
    if (!button) return;
    Json args = Json::object();
    args["tbname"] = kTable;
    args["notice_no"] = button->property(kNoticeNo).toString().toStdString();
    ctrl_manager_->http_method(method, args);
    update_table();
}

void noticeInfoDialog::confirm_one() { change_one("notice_up_one"); }

void noticeInfoDialog::delete_one() { change_one("notice_del_one"); }

void noticeInfoDialog::change_ticked(const char* d_type, const QString& title, const QString& nothing_text,
                                     const QString& question) {
    const QStringList numbers = ticked_notice_numbers();
    if (numbers.isEmpty()) {
        tell_nothing_ticked(this, title, nothing_text);
        return;
    }
    // The count fills %1 in the question. For example, 3 ticked rows ask "Do you want to delete 3
    // pieces of data?".
    if (!ask_yes_no(this, title, question.arg(numbers.size()))) return;
    Json args = Json::object();
    args["tbname"] = kTable;
    args["del_cols"] = "no";
    args["dellist"] = text_list(numbers);
    // "del" or "con" tells the single "notice_all" request whether to delete or confirm the listed
    // notices.
    args["d_type"] = d_type;
    ctrl_manager_->http_method("notice_all", args);
    update_table();
}

void noticeInfoDialog::delete_ticked() {
    change_ticked("del", QStringLiteral("Delete data"), QStringLiteral("Please select the data to delete."),
                  QStringLiteral("Do you want to delete %1 pieces of data?"));
}

void noticeInfoDialog::confirm_ticked() {
    change_ticked("con", QStringLiteral("Confirm data"), QStringLiteral("Please select the data to confirm."),
                  QStringLiteral("Do you want to confirm %1 pieces of data?"));
}

}  // namespace vuvudovi
