/*
 * Shows the signed-in user's projects as a paged table, and lets the user open one project or
 * delete the checked ones. Each row has a check box, the project fields and a View button. The
 * page strip drives paging: each page change, refresh or deletion calls update_table. update_table
 * asks the server for one page of rows and, through fetch_total, for the row count. Each View
 * button carries its project number, and open_project stores it in the control manager before
 * switching to the project view.
 */
#include "pages/project/w_p_project_list_ui.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>

#include "app/console.h"
#include "pages/common/paging.h"
#include "pages/common/table_look.h"

namespace vuvudovi {

namespace {

// Eight columns: the check box, the six setfield values in order from column 1, then the View
// button in column 7.
constexpr TableColumn kColumns[] = {{"Check", 50},        {"No", 50},           {"Project Name", 230},
                                    {"Create Time", 150}, {"Update Time", 150}, {"Process State", 100},
                                    {"Processing", 100},  {"View", 68}};

}  // namespace

w_p_project_list_UI::w_p_project_list_UI(CtrlManager* ctrl_manager) : ctrl_manager_(ctrl_manager) {
    setupUi(this);
    // Other pages raise the main widget's minimum height; this page lets it shrink freely.
    if (ctrl_manager_->main_widget) ctrl_manager_->main_widget->setMinimumSize(0, 0);
    ctrl_manager_->set_page_name(QStringLiteral("Project List"));

    strip_ = new PageStrip(movepage_table, prev_btn, next_btn, this);
    connect(strip_, &PageStrip::page_changed, this, &w_p_project_list_UI::update_table);
    connect(refresh_btn, &QPushButton::clicked, this, &w_p_project_list_UI::update_table);
    connect(del_btn, &QPushButton::clicked, this, &w_p_project_list_UI::delete_list);
    connect(new_pjoject_btn, &QPushButton::clicked, this,
            [this] { ctrl_manager_->change_widget(QStringLiteral("Project Create")); });
    connect(pushButton_onestep, &QPushButton::clicked, this,
            [this] { ctrl_manager_->change_widget(QStringLiteral("ONESTEP_01")); });
    // The first load runs only after the strip exists, because update_table reads the strip's
    // current page.
    update_table();
}

// Asks the server for the number of the user's rows in T_PROJECT; any reply that is not an object
// with a 'Cnts' key counts as zero.
int w_p_project_list_UI::fetch_total() {
    Json args = Json::object();
    args["tbname"] = tables_names.toStdString();
    args["user_no"] = ctrl_manager_->login_user_no;
    const Json reply = ctrl_manager_->http_method("tblist_total", args);
    console(QStringLiteral("tblist_total response: ") + QString::fromStdString(reply.dump()));
    console(QStringLiteral("tblist_total response type: ") + QString::fromLatin1(reply.type_name()));
    if (!reply.is_object() || !reply.contains("Cnts")) {
        console(QStringLiteral("Error: Expected dict with 'Cnts' key, got: ") +
                QString::fromStdString(reply.dump()));
        return 0;
    }
    const Json& cnts = reply["Cnts"];
    // 'Cnts' may come as a number or as text: 12 and "12" both give 12, while text that is not a
    // number gives 0.
    return cnts.is_number_integer() ? cnts.get<int>() : json_text(cnts).toInt();
}

void w_p_project_list_UI::update_table() {
    Json fields = Json::array();
    for (const QString& f : setfield) fields.push_back(f.toStdString());
    Json args = paged_list_args(tables_names.toStdString(), strip_->current_page(), "pj_no", fields, false);
    args["user_id"] = ctrl_manager_->login_user_id.toStdString();
    args["user_no"] = ctrl_manager_->login_user_no;
    const Json reply = ctrl_manager_->http_method("tblist_project", args);
    // No list (a failed request or an error object) shows an empty table.
    const Json projects = reply.is_array() ? reply : Json::array();
    const int total = fetch_total();

    // clear() also removes the header labels, which is why set_table_columns runs after it.
    project_list_table->clear();
    project_list_table->setRowCount(static_cast<int>(projects.size()));
    set_table_columns(project_list_table, kColumns);
    apply_table_look(project_list_table);

    // When the strip's update returns false, the whole refresh starts over and this call fills no
    // labels or rows.
    if (!strip_->update(total)) {
        update_table();
        return;
    }
    const int pages = page_count(total);
    label_total->setText(QString::number(total));
    // With no rows the page label reads "0 / pages" instead of the strip's current page.
    label_page->setText(QString::number(total > 0 ? strip_->current_page() : 0) + QStringLiteral(" / ") +
                        QString::number(pages));

    for (int row = 0; row < static_cast<int>(projects.size()); ++row) fill_row(row, projects[row]);
}

// Columns 1 to 6 take the setfield values in order, so column 1 holds pj_no. A row that is not an
// object, or that lacks a field, shows json_text of a null value there.
void w_p_project_list_UI::fill_row(int row, const Json& project) {
    project_list_table->setCellWidget(row, 0, check_box_cell());
    for (int i = 0; i < setfield.size(); ++i) {
        const Json value = project.is_object() ? project.value(setfield[i].toStdString(), Json()) : Json();
        project_list_table->setItem(row, i + 1, text_item(json_text(value)));
    }
    auto* view = new QPushButton(QStringLiteral("View"));
    // The project number is read back from the column 1 text, so it matches what the row displays.
    view->setProperty("pj_no", project_list_table->item(row, 1)->text());
    connect(view, &QPushButton::clicked, this, &w_p_project_list_UI::open_project);
    project_list_table->setCellWidget(row, 7, view);
}

void w_p_project_list_UI::open_project() {
    // The number travels as the text of the "No" cell.
    ctrl_manager_->now_pj_no = sender()->property("pj_no").toString().toStdString();
    ctrl_manager_->change_widget(QStringLiteral("Project View"));
}

// Collects the pj_no text of every checked row, asks for confirmation, sends the list to
// tblist_del and reloads the page.
void w_p_project_list_UI::delete_list() {
    Json dellist = Json::array();
    for (int row = 0; row < project_list_table->rowCount(); ++row) {
        const QCheckBox* box = cell_check_box(project_list_table, row);
        if (box && box->isChecked())
            dellist.push_back(project_list_table->item(row, 1)->text().toStdString());
    }
    if (dellist.empty()) {
        // With nothing checked, a one-button question acts as a notice and nothing is sent.
        QMessageBox::question(this, QStringLiteral("Delete data"),
                              QStringLiteral("Please select the data to delete."), QMessageBox::Yes);
        return;
    }
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Delete data"),
        QStringLiteral("Do you want to delete %1 pieces of data?").arg(static_cast<int>(dellist.size())),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        console(QStringLiteral("User chose not to delete"));
        return;
    }
    Json args = Json::object();
    args["tbname"] = tables_names.toStdString();
    args["del_cols"] = "pj_no";
    args["dellist"] = dellist;
    // The reply is not read; the reload shows whatever rows remain.
    ctrl_manager_->http_method("tblist_del", args);
    update_table();
}

}  // namespace vuvudovi
