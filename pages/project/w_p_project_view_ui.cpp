/*
 * Shows the project named by the control manager's now_pj_no: its details, and a table with one
 * row per catalogue step. Each row has submit, view and remove buttons and the job's times and
 * state. The table is rebuilt from the server on construction, on the refresh button and every
 * three minutes. Step buttons carry their step number; the handlers record it with the project
 * title in set_jobs_info before switching to the step's form or result page. Removal goes through
 * the control manager's delete_jobs_ctrl.
 */
#include "pages/project/w_p_project_view_ui.h"

#include <QHeaderView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>

#include "app/console.h"
#include "app/step_catalogue.h"
#include "pages/common/table_look.h"
#include "pages/project/variant_call_dialog.h"

namespace vuvudovi {

namespace {

// 180000 ms, so an automatic refresh runs every three minutes.
constexpr int kRefreshMs = 180000;
constexpr TableColumn kColumns[] = {{"Process Submit", 208}, {"Job Start Time", 150}, {"Job End Time", 150},
                                    {"State", 150},          {"Result", 100},         {"Remove", 100}};
const QString kButtonStyle = QStringLiteral("font-size: 9;font-weight: normal;font-family: 돋움;");
const QString kNone = QStringLiteral("-");

// Text of one key in a record; a record that is not an object gives empty text.
QString field(const Json& record, const char* key) {
    return record.is_object() ? json_text(record.value(key, Json())) : QString();
}

}  // namespace

w_p_project_view_UI::w_p_project_view_UI(CtrlManager* ctrl_manager) : ctrl_manager_(ctrl_manager) {
    setupUi(this);
    connect(info_view_btn, &QPushButton::clicked, this, &w_p_project_view_UI::info_view);
    connect(project_list_btn, &QPushButton::clicked, this, &w_p_project_view_UI::project_list);
    connect(project_all_del_btn, &QPushButton::clicked, this, &w_p_project_view_UI::remove_all);
    layout_project_box(false);
    ctrl_manager_->set_page_name(QStringLiteral("Project View"));

    // Loaded before the table is filled, because the row buttons copy pj_setTitle, which
    // load_project sets.
    load_project();

    connect(refresh_btn, &QPushButton::clicked, this, &w_p_project_view_UI::refresh_exe);
    // One row per catalogue step; fill_step_row writes step N into row N - 1.
    process_table->setRowCount(static_cast<int>(step_catalogue().size()));
    set_table_columns(process_table, kColumns);
    apply_table_look(process_table);
    process_table->verticalHeader()->setDefaultSectionSize(30);
    update_table_porcess();

    refresh_timer_ = new QTimer(this);
    refresh_timer_->setObjectName(QStringLiteral("refresh_timer"));
    connect(refresh_timer_, &QTimer::timeout, this, &w_p_project_view_UI::refresh_exe);
    // The timer is a child of the page, so it is destroyed with the page.
    refresh_timer_->start(kRefreshMs);
}

void w_p_project_view_UI::load_project() {
    Json args = Json::object();
    args["tbname"] = "T_PROJECT";
    args["pj_no"] = ctrl_manager_->now_pj_no;
    args["setfield"] = Json::array({"pj_no", "pj_name", "pj_create", "pj_update", "pj_step", "pj_running"});
    args["user_id"] = ctrl_manager_->login_user_id.toStdString();
    args["user_no"] = ctrl_manager_->login_user_no;
    const Json record = ctrl_manager_->http_method("project_view", args);
    // Without a record the fields stay empty and the job pages find no project.
    ctrl_manager_->project_no_info = record.is_object() && !record.contains("error") ? record : Json();
    const Json& project = ctrl_manager_->project_no_info;
    pj_name->setText(field(project, "pj_name"));
    pj_memo->setPlainText(field(project, "pj_memo"));
    pj_create_method->setText(field(project, "pj_runtype"));
    pj_create_date->setText(field(project, "pj_create"));
    pj_server_path->setText(field(project, "pj_path"));
    pj_ref_file->setText(field(project, "pj_ref"));
    pj_track_file->setText(field(project, "pj_track"));
    // Kept apart from the label, as the title copied onto the step buttons and into set_jobs_info.
    pj_setTitle = field(project, "pj_name");
}

// ---------------------------------------------------------------- step table

Json w_p_project_view_UI::step_args(int step) const {
    Json args = Json::object();
    args["tbname"] = "T_JOBS";
    args["pj_no"] = ctrl_manager_->now_pj_no;
    // The step number is sent as text, so step 3 becomes "3".
    args["job_step_no"] = std::to_string(step);
    return args;
}

QPushButton* w_p_project_view_UI::row_button(const QString& text, int step, bool with_title, bool enabled) {
    auto* button = new QPushButton(text);
    button->setStyleSheet(kButtonStyle);
    // The step travels as a text property that the button handlers read back.
    button->setProperty("step_no", QString::number(step));
    if (with_title) button->setProperty("project_title", pj_setTitle);
    button->setEnabled(enabled);
    return button;
}

// Fills one row from the jobs_step reply and returns whether the step's job is Done, which decides
// whether the next row's submit button is enabled.
bool w_p_project_view_UI::fill_step_row(int step, bool previous_done) {
    const int row = step - 1;
    const StepInfo* info = find_step(step);
    const Json reply = ctrl_manager_->http_method("jobs_step", step_args(step), false);
    // An empty object, or one with 'error', means the step has no job, so the times and state show
    // "-".
    const bool present = reply.is_object() && !reply.empty() && !reply.contains("error");
    const bool done = present && field(reply, "job_running") == QLatin1String("Done");

    QString name = info->name;
    // A finished Variant Call shows its job_rtn_path_03 value in brackets after the step name.
    if (done && field(reply, "job_step") == QLatin1String("Variant Call"))
        name += QStringLiteral("( ") + field(reply, "job_rtn_path_03") + QStringLiteral(" )");
    // Step-1 jobs come with the project; they are never registered or removed here.
    QPushButton* submit = row_button(name, step, true, step > 1 && previous_done);
    connect(submit, &QPushButton::clicked, this, &w_p_project_view_UI::open_step_form);
    process_table->setCellWidget(row, 0, submit);

    QString start = kNone, end = kNone, state = kNone;
    if (present) {
        start = field(reply, "job_start_date");
        if (done) end = field(reply, "job_end_date");
        // The state comes from a second request, made only when a job exists.
        state = json_text(ctrl_manager_->http_method("jobs_check", step_args(step)));
    }
    process_table->setItem(row, 1, text_item(start));
    process_table->setItem(row, 2, text_item(end));
    process_table->setItem(row, 3, text_item(state));

    // View is enabled only for Done steps. Remove also needs a step above 1 and carries no project
    // title.
    QPushButton* view = row_button(QStringLiteral("View"), step, true, done);
    connect(view, &QPushButton::clicked, this, &w_p_project_view_UI::open_step_result);
    process_table->setCellWidget(row, 4, view);
    QPushButton* remove = row_button(QStringLiteral("Remove"), step, false, step > 1 && done);
    connect(remove, &QPushButton::clicked, this, &w_p_project_view_UI::remove_step);
    process_table->setCellWidget(row, 5, remove);
    return done;
}

// previous_done starts true and each row passes its result on. If step 2 is Done and step 3 is
// not, row 3's submit button is enabled and row 4's is disabled.
void w_p_project_view_UI::update_table_porcess() {
    bool previous_done = true;
    for (const StepInfo& info : step_catalogue()) previous_done = fill_step_row(info.number, previous_done);
}

void w_p_project_view_UI::refresh_exe() {
    // Shows a short notice, then rebuilds every row.
    ctrl_manager_->msgboxText_micro(QStringLiteral("Update List."), QStringLiteral("Refreshing the list."),
                                    3);
    update_table_porcess();
}

// ---------------------------------------------------------------- step buttons

void w_p_project_view_UI::remember_step(const QString& step) {
    // Cleared first, so keys from an earlier step do not carry over to the next page.
    ctrl_manager_->set_jobs_info.clear();
    ctrl_manager_->set_jobs_info.insert(QStringLiteral("step_no"), step);
    ctrl_manager_->set_jobs_info.insert(QStringLiteral("project_title"), pj_setTitle);
}

bool w_p_project_view_UI::step_running(const QString& step) {
    // A step counts as running only when the jobs_check_all reply reads exactly "Running"; any
    // other text counts as not running.
    return json_text(ctrl_manager_->http_method("jobs_check_all", step_args(step.toInt()))) ==
           QLatin1String("Running");
}

void w_p_project_view_UI::open_step_form() {
    const QString step = sender()->property("step_no").toString();
    step_no = step.toStdString();
    remember_step(step);
    // A running step first refreshes the table so the row shows its current state, then the
    // request is refused.
    if (step_running(step)) {
        update_table_porcess();
        ctrl_manager_->msgboxText(QStringLiteral("Create Error"),
                                  QStringLiteral("Running steps cannot be registered.!!"), 3);
        return;
    }
    // Step 7 opens the engine dialog, which picks the form page itself; exec blocks until the
    // dialog closes.
    if (step.toInt() == 7) {
        VariantCallDialog dialog(ctrl_manager_);
        dialog.exec();
        return;
    }
    // A step missing from the catalogue changes nothing.
    if (const StepInfo* info = find_step(step.toInt())) ctrl_manager_->change_widget(info->form_page);
}

void w_p_project_view_UI::open_step_result() {
    const QString step = sender()->property("step_no").toString();
    step_no = step.toStdString();
    remember_step(step);
    if (const StepInfo* info = find_step(step.toInt())) ctrl_manager_->change_widget(info->result_page);
}

void w_p_project_view_UI::remove_step() {
    const QString step = sender()->property("step_no").toString();
    step_no = step.toStdString();
    if (step_running(step)) {
        update_table_porcess();
        ctrl_manager_->msgboxText(QStringLiteral("Remove Error"),
                                  QStringLiteral("Running steps cannot be remove!!"), 3);
        return;
    }
    // colsName is indexed by step - 1, so step 2 uses entry 1; value() gives an empty entry for an
    // index out of range.
    ctrl_manager_->delete_jobs_ctrl(step_no, true, ctrl_manager_->colsName.value(step.toInt() - 1), this);
}

void w_p_project_view_UI::remove_all() {
    // The server receives this one as the integer 2; the running check still as text.
    step_no = 2;
    if (step_running(QStringLiteral("2"))) {
        update_table_porcess();
        ctrl_manager_->msgboxText(QStringLiteral("Remove Error"),
                                  QStringLiteral("Running steps cannot be remove!!"), 3);
        return;
    }
    // Uses the same colsName entry and running check as step 2's Remove button.
    ctrl_manager_->delete_jobs_ctrl(step_no, true, ctrl_manager_->colsName.value(1), this);
}

void w_p_project_view_UI::receive_delete_value(bool value) {
    // True switches to the Project View page again; false only logs.
    if (value)
        ctrl_manager_->change_widget(QStringLiteral("Project View"));
    else
        console(QStringLiteral("User cancelled the removal"));
}

// ---------------------------------------------------------------- layout and navigation

void w_p_project_view_UI::layout_project_box(bool detailed) {
    info_view_btn->setText(detailed ? QStringLiteral("Hide") : QStringLiteral("Detail"));
    // The detailed layout makes the info box 330 high, moves the analysis box to 360 and the
    // buttons to 770, and grows the minimum height by scrollSizes_ext. The compact layout uses 70,
    // 100, 500 and scrollSizes.
    project_info_box->resize(900, detailed ? 330 : 70);
    anal_info_box->move(anal_info_box->x(), detailed ? 360 : 100);
    frame_btn->move(frame_btn->x(), detailed ? 770 : 500);
    if (ctrl_manager_->main_widget)
        ctrl_manager_->main_widget->setMinimumHeight(detailed ? scrollSizes + scrollSizes_ext : scrollSizes);
}

void w_p_project_view_UI::info_view() {
    // The button's text is the state: "Detail" means the box is compact now, so the click expands
    // it.
    layout_project_box(info_view_btn->text() == QLatin1String("Detail"));
}

void w_p_project_view_UI::project_list() {
    ctrl_manager_->change_widget(QStringLiteral("Project List"));
    // Scrolls back to the top for the list page.
    if (ctrl_manager_->main_scrollArea) ctrl_manager_->main_scrollArea->verticalScrollBar()->setValue(0);
}

}  // namespace vuvudovi
