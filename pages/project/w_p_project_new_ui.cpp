/*
 * Builds the project-creation form: name and memo, a server directory, reference and track files
 * from the control manager's remote file browser, and paired raw-file sets added and removed at
 * run time. Each browse button carries a 'setedit' tag that file_selects receives. The chosen path
 * comes back through rtn_value_set with the same tag, which routes it to the right field. Sets
 * live in widget_list under keys that only grow, while their titles show their position.
 * chk_server_files validates the form, has the server check the directory, then locks the inputs
 * and enables Done; insert_project_val sends the project and its raw list.
 */
#include "pages/project/w_p_project_new_ui.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include "app/console.h"
#include "app/file_stem.h"

namespace vuvudovi {

namespace {

// The check button's text doubles as its state: kCheckFiles means not yet checked, and kEditFiles
// means checked with the inputs locked.
const QString kCheckFiles = QStringLiteral("Check Files");
const QString kEditFiles = QStringLiteral("Edit Files");

// A key "index1_<K>" or "index2_<K>" names the set K; -1 otherwise.
int raw_set_key(const QString& setedit) {
    // For example, "index2_3" splits into "index2" and "3" and gives 3. "server" has one part and
    // gives -1, which matches no set because keys start at 1.
    const QStringList parts = setedit.split(QLatin1Char('_'));
    bool ok = false;
    const int key = parts.size() > 1 ? parts[1].toInt(&ok) : -1;
    return ok ? key : -1;
}

QLineEdit* file_field(QWidget* parent, const QString& name, int x, int y) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setGeometry(x, y, 440, 24);
    // Read-only, because the paths arrive only from the remote browser through rtn_value_set.
    field->setReadOnly(true);
    field->setStyleSheet(QStringLiteral("background-color: white;"));
    return field;
}

QPushButton* cell_button(QWidget* parent, const QString& text, const QString& name, const QRect& geometry) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    return button;
}

}  // namespace

w_p_project_new_UI::w_p_project_new_UI(CtrlManager* ctrl_manager) : ctrl_manager_(ctrl_manager) {
    setupUi(this);
    file_frm_layout->setAlignment(Qt::AlignTop);
    if (ctrl_manager_->main_widget) ctrl_manager_->main_widget->setMinimumHeight(760);
    ctrl_manager_->set_page_name(QStringLiteral("Project Create"));

    connect(file_add_btn, &QPushButton::clicked, this, &w_p_project_new_UI::add_raw_set);
    connect(file_chk_btn, &QPushButton::clicked, this, &w_p_project_new_UI::chk_server_files);
    connect(create_done_btn, &QPushButton::clicked, this, &w_p_project_new_UI::insert_project_val);
    connect(btn_cancel, &QPushButton::clicked, this, &w_p_project_new_UI::cancel);
    // One set exists from the start, and remove_raw_set never lets the count drop below one.
    add_raw_set();

    const struct {
        QPushButton* button;
        const char* setedit;
        const char* types;
    } project_selects[] = {{file_sel_server_btn, "server", "folder"},
                           {file_sel_ref_btn, "ref", "file"},
                           {file_sel_track_btn, "track", "file"}};
    // The tags travel to file_selects: 'server' asks for a folder, while 'ref' and 'track' ask for
    // a file.
    for (const auto& s : project_selects) {
        s.button->setProperty("setedit", QString::fromLatin1(s.setedit));
        s.button->setProperty("types", QString::fromLatin1(s.types));
        connect(s.button, &QPushButton::clicked, this, &w_p_project_new_UI::select_server_path);
    }
}

// ---------------------------------------------------------------- raw sets

w_p_project_new_UI::RawSet w_p_project_new_UI::build_raw_set(int key) {
    // Every object name and tag ends with the key K, so the select buttons send "index1_K" and
    // "index2_K" and the X button sends K itself as 'fset_no'.
    const QString k = QString::number(key);
    RawSet set{};
    set.box = new QGroupBox(file_frm);
    set.box->setObjectName(QStringLiteral("file_set_box_") + k);
    set.box->setFixedSize(690, 130);

    set.paired1 = new QLabel(QStringLiteral("Paired1"), set.box);
    set.paired1->setGeometry(15, 32, 70, 24);
    set.file1 = file_field(set.box, QStringLiteral("file1_") + k, 90, 32);
    set.select1 = cell_button(set.box, QStringLiteral("Select"), QStringLiteral("file1_sel_btn_") + k,
                              QRect(540, 31, 80, 26));
    set.select1->setProperty("setedit", QStringLiteral("index1_") + k);
    auto* remove = cell_button(set.box, QStringLiteral("X"), QStringLiteral("file_del_btn_") + k,
                               QRect(630, 32, 40, 24));
    remove->setProperty("fset_no", key);

    set.paired2 = new QLabel(QStringLiteral("Paired2"), set.box);
    set.paired2->setGeometry(15, 80, 70, 24);
    set.file2 = file_field(set.box, QStringLiteral("file2_") + k, 90, 80);
    set.select2 = cell_button(set.box, QStringLiteral("Select"), QStringLiteral("file2_sel_btn_") + k,
                              QRect(540, 79, 80, 26));
    set.select2->setProperty("setedit", QStringLiteral("index2_") + k);
    // Keeps the two rows aligned.
    (new QLabel(set.box))->setGeometry(630, 80, 40, 24);

    connect(set.select1, &QPushButton::clicked, this, &w_p_project_new_UI::select_raw_file);
    connect(set.select2, &QPushButton::clicked, this, &w_p_project_new_UI::select_raw_file);
    connect(remove, &QPushButton::clicked, this, &w_p_project_new_UI::remove_raw_set);
    // The box is not yet in the layout or the map; add_raw_set places it there.
    return set;
}

void w_p_project_new_UI::add_raw_set() {
    // The key counter only increases, so a removed set's key is never reused, and a late tag for
    // it finds nothing.
    ++frm_scr_box_count;
    ++file_paired_set_count;
    const RawSet set = build_raw_set(frm_scr_box_count);
    // The title counts sets, not keys. With keys 1, 2 and 3, removing 2 retitles the others Set 1
    // and Set 2, and the next set gets key 4 but the title Set - 3.
    set.box->setTitle(QStringLiteral("< Set - %1 >").arg(widget_list.size() + 1));
    file_frm_layout->addWidget(set.box);
    widget_list.emplace(frm_scr_box_count, set);
    file_paired_set->setText(QString::number(file_paired_set_count));
    size_file_area();
}

void w_p_project_new_UI::remove_raw_set() {
    // At least one set must remain; the refusal shows a message and changes nothing.
    if (widget_list.size() <= 1) {
        ctrl_manager_->msgboxText(
            QStringLiteral("Remove Files Error"),
            QStringLiteral("For this project, more than one set of raw files is necessary."), 2);
        return;
    }
    // The X button's 'fset_no' is the set's key; an unknown key is ignored.
    const auto found = widget_list.find(sender()->property("fset_no").toInt());
    if (found == widget_list.end()) return;
    QGroupBox* box = found->second.box;
    widget_list.erase(found);
    --file_paired_set_count;
    file_paired_set->setText(QString::number(file_paired_set_count));
    // The "X" that sent this click lives in the box.
    box->hide();
    // deleteLater rather than delete, because destroying the box would destroy the sending button
    // while its clicked signal is still being handled.
    box->deleteLater();
    size_file_area();
    // Renumbering runs after the erase, so the titles cover only the remaining sets, in key order.
    renumber_sets();
}

void w_p_project_new_UI::renumber_sets() {
    int n = 0;
    for (auto& [key, set] : widget_list) set.box->setTitle(QStringLiteral("< Set - %1 >").arg(++n));
}

void w_p_project_new_UI::size_file_area() {
    // There are only two layouts, one set or two and more. Going from one to two, the scroll area
    // grows from 170 to 310, the data box from 270 to 390, the buttons move from 700 to 820 and
    // the main widget's minimum height rises from 760 to 860.
    const bool several = widget_list.size() >= 2;
    scrollArea->resize(750, several ? 310 : 170);
    ngs_data_box->resize(900, several ? 390 : 270);
    frame_btn->move(frame_btn->x(), several ? 820 : 700);
    if (ctrl_manager_->main_widget) ctrl_manager_->main_widget->setMinimumHeight(several ? 860 : 760);
}

// ---------------------------------------------------------------- remote file browser

void w_p_project_new_UI::select_server_path() {
    // The 'setedit' and 'types' tags set in the constructor pass through unchanged, and 'setedit'
    // comes back to rtn_value_set.
    ctrl_manager_->file_selects(sender()->property("setedit").toString(),
                                sender()->property("types").toString(), this);
}

void w_p_project_new_UI::select_raw_file() {
    // Raw-set buttons always ask for a file.
    ctrl_manager_->file_selects(sender()->property("setedit").toString(), QStringLiteral("file"), this);
}

// Routes a chosen path by its tag: raw tags go to the set named by the key, and 'ref', 'track' and
// 'server' go to their fields. Any other tag is dropped.
void w_p_project_new_UI::rtn_value_set(const QString& value, const QString& setedit) {
    if (setedit.startsWith(QLatin1String("index1")) || setedit.startsWith(QLatin1String("index2"))) {
        const auto found = widget_list.find(raw_set_key(setedit));
        // The set may have been removed while the browser was open; in that case the value is
        // dropped.
        if (found == widget_list.end()) return;
        (setedit.startsWith(QLatin1String("index1")) ? found->second.file1 : found->second.file2)
            ->setText(value);
    } else if (setedit == QLatin1String("ref")) {
        pj_ref_file->setText(value);
    } else if (setedit == QLatin1String("track")) {
        pj_track_file->setText(value);
    } else if (setedit == QLatin1String("server")) {
        pj_server_path->setText(value);
    }
}

// ---------------------------------------------------------------- check and create

bool w_p_project_new_UI::create_data_rtn() {
    // Rebuilt from scratch on every call, so nothing from an earlier check remains.
    input_dic = Json::object();
    input_dic["pj_name"] = pj_name->text().trimmed().toStdString();
    input_dic["pj_memo"] = pj_memo->toPlainText().trimmed().toStdString();
    // The run type and view mode are fixed for this form.
    input_dic["pj_runtype"] = "step by step";
    input_dic["pj_viewmode"] = "yes";
    input_dic["pj_path"] = pj_server_path->text().trimmed().toStdString();
    input_dic["pj_ref"] = pj_ref_file->text().trimmed().toStdString();
    input_dic["pj_track"] = pj_track_file->text().trimmed().toStdString();

    raw_list = Json::array();
    for (const auto& [key, set] : widget_list) {
        const QString first = set.file1->text().trimmed();
        const QString second = set.file2->text().trimmed();
        // Stops at the first incomplete set and returns false, with raw_list holding only the sets
        // before it.
        if (first.isEmpty() || second.isEmpty()) return false;
        // Each raw entry is a three-item array: the first path, the second path, and file_stem of
        // the first path.
        raw_list.push_back({first.toStdString(), second.toStdString(), file_stem(first).toStdString()});
    }
    return true;
}

// Confirmed locks the data box and the three path buttons and enables Done; unconfirmed reverses
// all of these.
void w_p_project_new_UI::set_confirmed(bool confirmed) {
    file_chk_btn->setText(confirmed ? kEditFiles : kCheckFiles);
    create_done_btn->setEnabled(confirmed);
    ngs_data_box->setEnabled(!confirmed);
    for (QPushButton* button : {file_sel_server_btn, file_sel_ref_btn, file_sel_track_btn})
        button->setEnabled(!confirmed);
}

// The name and socket checks come first, so they apply even when the click only unlocks the form.
void w_p_project_new_UI::chk_server_files() {
    if (pj_name->text().trimmed().isEmpty()) {
        ctrl_manager_->msgboxText(QStringLiteral("Problem Project Name."),
                                  QStringLiteral("Please Insert a  Project Name."), 3);
        return;
    }
    if (!ctrl_manager_->check_socket_no_widget()) return;

    // In the checked state a click just unlocks the inputs, and Done stays disabled until a new
    // check passes.
    if (file_chk_btn->text() != kCheckFiles) {
        set_confirmed(false);
        return;
    }
    const struct {
        QLineEdit* field;
        const char* message;
    } required[] = {{pj_server_path, "Please Select a Project Directory."},
                    {pj_ref_file, "Please Select a Ref. file."}};
    // Stops at the first empty required field and focuses it; the track file is not required.
    for (const auto& r : required) {
        if (r.field->text().trimmed().isEmpty()) {
            ctrl_manager_->msgboxText(QStringLiteral("Problem Create."), QString::fromLatin1(r.message), 3);
            r.field->setFocus();
            return;
        }
    }
    // Fills input_dic and raw_list as a side effect; Done rebuilds them again.
    if (!create_data_rtn()) {
        ctrl_manager_->msgboxText(QStringLiteral("Problem Create."),
                                  QStringLiteral("Please Select a Raw file."), 3);
        return;
    }
    Json args = Json::object();
    args["server_path"] = pj_server_path->text().trimmed().toStdString();
    const Json reply = ctrl_manager_->http_method("server_file_check", args);
    // No reply counts as a refused directory.
    const bool accepted = reply.is_object() && reply.value("file_chk", Json(false)) == Json(true);
    if (!accepted) {
        ctrl_manager_->msgboxText(QStringLiteral("Problem Server Path."),
                                  QStringLiteral("There is a problem with your server path."), 3);
        return;
    }
    set_confirmed(true);
    ctrl_manager_->msgboxText(
        QStringLiteral("Successful"),
        QStringLiteral(
            "File check verification is complete.\nPress the 'Done' button to register the project."),
        5);
}

void w_p_project_new_UI::insert_project_val() {
    // Rebuilds input_dic and raw_list from the fields as they stand; Done is enabled only by a
    // passed check.
    create_data_rtn();
    Json args = Json::object();
    args["tbname"] = tables_names.toStdString();
    args["del_cols"] = "pj_no";
    args["insert_set"] = input_dic;
    args["raw_list"] = raw_list;
    args["pj_us_id"] = ctrl_manager_->login_user_id.toStdString();
    args["pj_us_no"] = ctrl_manager_->login_user_no;
    // The reply is not read; the page returns to the project list in every case.
    ctrl_manager_->http_method("project_insert", args);
    ctrl_manager_->change_widget(QStringLiteral("Project List"));
}

void w_p_project_new_UI::cancel() {
    const auto answer = QMessageBox::question(this, QStringLiteral("Cancel registration"),
                                              QStringLiteral("Do you want to cancel the registration?"),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        console(QStringLiteral("User chose to stay on the project creation"));
        return;
    }
    ctrl_manager_->change_widget(QStringLiteral("Project List"));
    // Scrolls the main area back to the top for the next page.
    if (ctrl_manager_->main_scrollArea) ctrl_manager_->main_scrollArea->verticalScrollBar()->setValue(0);
}

}  // namespace vuvudovi
