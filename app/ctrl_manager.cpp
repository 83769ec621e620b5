/*
 * Implements the shared control manager: it sends requests over the socket or the HTTP channel,
 * records the login, switches pages, shows timed message boxes, runs the notice poller, drives the
 * remote file browser and registers or removes jobs. Requests are wrapped by the net envelope
 * helpers and sent as wire text. http_method reaches the channel through current_http, so the
 * poller thread and the GUI thread can share it. The poller only emits notice_count_arrived, which
 * is queued to this object's thread. The file browser and job dialogs run modally, and their
 * results go back through parent pointers stored just before each dialog opens.
 */
#include "app/ctrl_manager.h"

#include <execinfo.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenuBar>
#include <QResizeEvent>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <chrono>

#include "app/console.h"
#include "net/envelope.h"
#include "net/ssh_probe.h"
#include "pages/files/file_tree_dialog.h"
#include "pages/main/info_dialog.h"
#include "pages/main/program_error_dialog.h"
#include "pages/main/view.h"
#include "pages/main/view_main.h"
#include "pages/project/job_cleanup_dialog.h"
#include "pages/project/step_folder_cleanup.h"

namespace vuvudovi {

namespace {

// The time the poller waits between notice requests. stop_server_thread cuts the wait short
// through the stop flag's condition variable.
constexpr auto kNoticePollInterval = std::chrono::seconds(5);

// Builds a readable call stack of at most 16 frames for error logs. Frame 0 is this function, so
// the loop starts at 1. backtrace_symbols returns one allocated block that is released with free,
// and a null result leaves only the header line.
std::string trace_text() {
    void* frames[16];
    const int count = ::backtrace(frames, 16);
    char** symbols = ::backtrace_symbols(frames, count);
    std::string out = "Traceback (most recent call first):";
    for (int i = 1; symbols && i < count; ++i) out += std::string("\n  ") + symbols[i];
    std::free(symbols);
    return out;
}

}  // namespace

// Strings come back without JSON quotes and null becomes an empty string. For example "abc" gives
// abc, 42 gives 42, and an array gives its JSON text.
QString json_text(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return QString();
    return QString::fromStdString(value.dump());
}

CtrlManager::CtrlManager()
    : socket_manager(std::make_unique<net::SocketManager>()), server_thread_stop(std::make_shared<StopFlag>()) {
    // Maps step numbers 1 to 9 to the name shown for each step.
    colsName = {{1, "FastQC"}, {2, "Trimmomatic"}, {3, "Mapping"},
                {4, "Fixmate"}, {5, "Filter"},      {6, "Remove Duplicates"},
                {7, "Variant Call"}, {8, "SNPEff"}, {9, "JBrowse"}};
    current_directory = QDir::currentPath() + QStringLiteral("/Vuvudovi");
    console(QStringLiteral("Current working folder: ") + current_directory);
    if (!QDir().exists(current_directory) && !QDir().mkdir(current_directory)) {
        // Downloads need the folder; everything else works without it.
        console(QStringLiteral("Cannot create the working folder ") + current_directory +
                QStringLiteral("; reports and downloads will fail."));
    }
    // Queued so that the poller thread's emit runs show_notice_count on the thread that owns this
    // object, where widgets may be touched.
    connect(this, &CtrlManager::notice_count_arrived, this, &CtrlManager::show_notice_count,
            Qt::QueuedConnection);
}

// Stops and joins the poller before the members go away, because the poller thread calls into this
// object.
CtrlManager::~CtrlManager() { stop_server_thread(); }

// Hands out a copy of the shared pointer taken under the lock. A channel replaced by
// create_http_channel stays alive until the caller's request finishes.
std::shared_ptr<net::HttpManager> CtrlManager::current_http() const {
    std::lock_guard<std::mutex> lock(http_mutex_);
    return http_manager;
}

// ---------------------------------------------------------------- requests

bool CtrlManager::check_socket() { return socket_manager->open_socket(conn_ip.toStdString(), conn_port); }

bool CtrlManager::check_socket_default(const QString& ip, int port) {
    return socket_manager->open_socket(ip.toStdString(), port);
}

// Liveness check. The result of open_socket is ignored, a check_socket envelope is sent, and only
// transport errors on send or receive count. The reply's content is not examined.
bool CtrlManager::check_socket_noIp() {
    socket_manager->open_socket(conn_ip.toStdString(), conn_port);
    std::string error;
    if (!socket_manager->send_data(net::to_wire_text(net::make_flat_envelope("check_socket")), &error)) {
        console(QStringLiteral("An error occurred while checking the server: ") + QString::fromStdString(error));
        return false;
    }
    std::string transport_error;
    socket_manager->receive_data(&transport_error);
    if (!transport_error.empty()) {
        console(QStringLiteral("An error occurred while checking the server: ") +
                QString::fromStdString(transport_error));
        return false;
    }
    return true;
}

// Sends login_check and maps the login_flag word to DONE, ID, PASS or LEVEL. Any other word, a
// missing flag or a non-object reply gives UNKNOWN. Only DONE stores the user fields, the CPU
// count, the tool list and the session token. The user object is returned whenever a flag exists,
// and it is empty when user_info is absent.
std::pair<QString, Json> CtrlManager::login(const QString& user_id, const QString& password) {
    Json args = Json::object();
    args["user_id"] = user_id.toStdString();
    args["user_pass"] = password.toStdString();
    socket_manager->send_data(net::to_wire_text(net::make_flat_envelope("login_check", args)));
    const Json reply = socket_manager->receive_data();
    if (!reply.is_object() || !reply.contains("login_flag")) return {QStringLiteral("UNKNOWN"), Json::object()};

    const Json user = reply.value("user_info", Json::object());
    const Json flag = reply["login_flag"];
    const std::string word = flag.is_string() ? flag.get<std::string>() : std::string();
    QString code = QStringLiteral("UNKNOWN");
    if (word == "done") code = QStringLiteral("DONE");
    if (word == "id") code = QStringLiteral("ID");
    if (word == "pass") code = QStringLiteral("PASS");
    if (word == "level") code = QStringLiteral("LEVEL");

    if (code == QLatin1String("DONE")) {
        login_user_id = json_text(user.value("user_id", Json()));
        login_user_no = user.value("user_no", Json());
        login_user_name =
            json_text(user.value("user_name_l", Json())) + QLatin1Char(' ') + json_text(user.value("user_name_f", Json()));
        const Json cpu = reply.value("cpu_info", Json(0));
        // cpu_info may be an integer or text. 8 stays 8, "8" becomes 8, and anything that does not
        // parse becomes 0.
        cpu_cnt = cpu.is_number_integer() ? cpu.get<int>() : json_text(cpu).toInt();
        toolsDic = reply.value("toolsDic", Json());
        const Json token = reply.value("session_token", Json());
        session_token = token.is_string() ? token.get<std::string>() : std::string();
        // Set after the user fields are filled. The poller returns at once while this is false.
        login_yn = true;
        user_info = user;
    }
    return {code, user};
}

Json CtrlManager::receive_response() { return socket_manager->receive_data(); }

// Sends the request over the HTTP channel together with the session token. With no channel yet, it
// logs a stack trace and returns null. Null and error replies are only logged, so callers still
// receive them and must check them.
Json CtrlManager::http_method(const std::string& send_method, const Json& send_dict, bool print_view) {
    if (print_view) console(QStringLiteral("send_method : ") + QString::fromStdString(send_method));
    const auto http = current_http();
    if (!http) {
        net::console_line("ERROR in http_method(" + send_method + "): the HTTP channel is not connected\n" +
                          trace_text());
        return Json();
    }
    const std::string text = net::to_wire_text(net::make_args_envelope(send_method, send_dict));
    Json reply = http->send_data(text, session_token);
    if (reply.is_null()) {
        net::console_line("No reply came for " + send_method);
    } else if (reply.is_object() && reply.contains("error")) {
        console(QStringLiteral("Got error response: ") + json_text(reply["error"]));
    }
    return reply;
}

// The liveness check runs first. On failure it shows the connection-lost dialog and this returns
// null. The socket is then opened again for the real request.
Json CtrlManager::socket_method(const std::string& send_method, const Json& send_dict, bool print_view) {
    if (!check_socket_no_widget()) return Json();
    if (print_view) console(QStringLiteral("send_method : ") + QString::fromStdString(send_method));
    socket_manager->open_socket(conn_ip.toStdString(), conn_port);
    Json envelope = net::make_args_envelope(send_method, send_dict);
    // file_down adds the session token to the envelope and streams the answer into the dn_file
    // path instead of parsing a reply, so this branch always returns null.
    if (send_method == "file_down") {
        envelope["session_token"] = session_token;
        socket_manager->send_data(net::to_wire_text(envelope));
        const Json dn_file = send_dict.value("dn_file", Json());
        socket_manager->receive_file(dn_file.is_string() ? dn_file.get<std::string>() : std::string());
        return Json();
    }
    socket_manager->send_data(net::to_wire_text(envelope));
    return socket_manager->receive_data();
}

void CtrlManager::create_http_channel(const QString& host) {
    // The channel is built before the lock is taken, so the lock is held only for the swap.
    auto channel = std::make_shared<net::HttpManager>(host.toStdString(), "5000");
    std::lock_guard<std::mutex> lock(http_mutex_);
    http_manager = std::move(channel);
}

// Checks the SSH settings with a login probe. The address, your_username and phrd_njvfhlhl entries
// must exist. ftp_port is not used here; the probe port comes from ssh_probe_port.
bool CtrlManager::set_ftp_src() {
    const QStringList needed{"ftp_address", "your_username", "phrd_njvfhlhl"};
    for (const QString& key : needed) {
        if (!ftp_dic.contains(key)) {
            console(QStringLiteral("Exception the setting ") + key + QStringLiteral(" is missing from server.cfg"));
            return false;
        }
    }
    net::SshTarget target;
    target.host = ftp_dic.value("ftp_address").toStdString();
    target.port = ssh_probe_port;
    target.user = ftp_dic.value("your_username").toStdString();
    target.password = ftp_dic.value("phrd_njvfhlhl").toStdString();
    return net::ssh_login_probe(target);
}

// ---------------------------------------------------------------- pages

void CtrlManager::set_page_name(const QString& name, bool show_in_label) {
    this_pages_name = name;
    // With show_in_label false, the name is still recorded but the breadcrumb is cleared.
    if (label_page_names) label_page_names->setText(show_in_label ? name : QString());
}

// Replaces the page shown in the stack. The old page is removed first and deleted with
// deleteLater, which waits until control returns to the event loop, so a page may call this from
// its own handler. The liveness check runs only while logged in. A null new page still returns
// true.
bool CtrlManager::change_widget(const QString& sw_page_name) {
    if (!main_widget) return false;
    if (QWidget* current = main_widget->currentWidget()) {
        main_widget->removeWidget(current);
        current->deleteLater();
    }
    if (login_yn && !check_socket_noIp()) {
        show_connection_lost();
        return false;
    }
    QWidget* page = change_create_widget(sw_page_name);
    if (page && main_widget) {
        main_widget->addWidget(page);
        main_widget->setCurrentWidget(page);
    }
    return true;
}

bool CtrlManager::check_socket_no_widget() {
    if (check_socket_noIp()) return true;
    show_connection_lost();
    return false;
}

void CtrlManager::show_connection_lost() {
    ProgramErrorDialog dialog(this);
    dialog.exec();
}

// ---------------------------------------------------------------- feedback

void CtrlManager::timed_box(const QString& title, const QString& message, int milliseconds) {
    QMessageBox box;
    box.setWindowTitle(title);
    box.setText(message);
    box.setStandardButtons(QMessageBox::Ok);
    // The box is the timer's context object. If the user presses Ok first, the box is destroyed
    // when this returns and the pending timeout is dropped.
    QTimer::singleShot(milliseconds, &box, &QMessageBox::accept);
    box.exec();
}

void CtrlManager::msgboxText(const QString& title, const QString& message, int duration) {
    // The duration is in seconds, so 5 gives 5000 ms.
    timed_box(title, message, duration * 1000);
}

void CtrlManager::msgboxText_micro(const QString& title, const QString& message, int duration) {
    // The duration is in tenths of a second, so 5 gives 500 ms.
    timed_box(title, message, duration * 100);
}

void CtrlManager::info_dialog(const QString& infos) {
    InfoDialog dialog(infos);
    dialog.exec();
}

// ---------------------------------------------------------------- notice poller

void CtrlManager::server_listener_def() {
    // Runs on the poller thread and returns at once when nobody is logged in.
    if (!login_yn) return;
    // A private copy of the flag pointer. After joining, stop_server_thread replaces the member
    // with a fresh flag, and this thread must keep seeing its own.
    const std::shared_ptr<StopFlag> stop = server_thread_stop;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(stop->mutex);
            if (stop->set) return;
        }
        Json args = Json::object();
        args["tbname"] = "T_NOTICE";
        args["user_id"] = login_user_id.toStdString();
        args["user_no"] = login_user_no;
        const Json reply = http_method("tblist_total", args);
        net::console_line("tblist_total response: " + reply.dump());
        net::console_line(std::string("tblist_total response type: ") + reply.type_name());
        int count = 0;
        if (reply.is_object() && reply.contains("Cnts")) {
            const Json& cnts = reply["Cnts"];
            // Cnts may be an integer or text, so 3 and "3" both give 3. A missing key emits 0,
            // which resets the shown count.
            count = cnts.is_number_integer() ? cnts.get<int>() : json_text(cnts).toInt();
        } else {
            net::console_line("Error: 'Cnts' key not found in response");
        }
        // Emitted every round, even after a failed request.
        emit notice_count_arrived(count);

        std::unique_lock<std::mutex> lock(stop->mutex);
        // The predicate reads set under the same mutex. This covers spurious wakeups and a stop
        // that was signalled before the wait began.
        stop->wake.wait_for(lock, kNoticePollInterval, [&] { return stop->set; });
        if (stop->set) return;
    }
}

void CtrlManager::start_server_thread() {
    // Stopping first keeps at most one poller running.
    stop_server_thread();
    server_thread = std::make_unique<std::thread>([this] { server_listener_def(); });
}

void CtrlManager::stop_server_thread() {
    // With no thread there is nothing to stop, and the current flag is kept.
    if (!server_thread) return;
    {
        std::lock_guard<std::mutex> lock(server_thread_stop->mutex);
        // Set under the mutex before notifying, so the poller cannot miss the wake-up between its
        // predicate check and its sleep.
        server_thread_stop->set = true;
    }
    server_thread_stop->wake.notify_all();
    // The join can block for one tblist_total request that is in flight, because the flag is
    // checked only between rounds.
    if (server_thread->joinable()) server_thread->join();
    server_thread.reset();
    // A fresh flag lets the next start_server_thread begin with set false.
    server_thread_stop = std::make_shared<StopFlag>();
}

void CtrlManager::show_notice_count(int count) {
    // A count that arrives after the logout is dropped.
    if (login_yn && main_notice_cnt_label) main_notice_cnt_label->setText(QString::number(count));
}

// ---------------------------------------------------------------- windows

void CtrlManager::set_viewmain(ViewMain* main) { viewmain = main; }

void CtrlManager::open_view() {
    auto* view = new View(this);
    view->show();
}

// Recorded through set_viewmain so close_current_viewmain can reach it. The QPointer becomes null
// if the window is deleted.
void CtrlManager::open_viewmain() {
    auto* main = new ViewMain(this);
    set_viewmain(main);
    main->show();
}

void CtrlManager::close_current_viewmain() {
    if (viewmain) viewmain->close();
}

void CtrlManager::set_user_label(const QString& text) {
    if (!main_id_label) return;
    main_id_label->setText(text);
    // The menu bar sizes its corner widget only when it lays itself out; make it
    // do so now, or a longer name is cut off.
    if (main_manu_bar) {
        if (QWidget* corner = main_manu_bar->cornerWidget()) corner->adjustSize();
        QResizeEvent relayout(main_manu_bar->size(), main_manu_bar->size());
        QCoreApplication::sendEvent(main_manu_bar, &relayout);
    }
}

// For administrators, the join action is relabelled for member management and the e-mail change is
// shown. For other users, join is hidden. show_logged_out_menus reverses both.
void CtrlManager::show_logged_in_menus(bool administrator) {
    set_user_label(QStringLiteral("Login User : ") + login_user_name);
    if (menu_login) menu_login->setText(QStringLiteral("Logout"));
    if (menu_changepw) menu_changepw->setVisible(true);
    if (administrator) {
        if (menu_join) menu_join->setText(QStringLiteral("Member Management"));
        if (menu_changeemail) menu_changeemail->setVisible(true);
    } else if (menu_join) {
        menu_join->setVisible(false);
    }
}

void CtrlManager::show_logged_out_menus() {
    if (menu_login) menu_login->setText(QStringLiteral("Login"));
    if (menu_join) menu_join->setText(QStringLiteral("Join"));
    set_user_label(QStringLiteral("Login User : Guest"));
    if (main_notice_cnt_label) main_notice_cnt_label->setText(QStringLiteral("0"));
    if (menu_join) menu_join->setVisible(true);
    if (menu_changepw) menu_changepw->setVisible(false);
    if (menu_changeemail) menu_changeemail->setVisible(false);
}

// The poller is stopped and joined before login_yn turns false. A count emitted before the join
// may still be queued, but show_notice_count then sees login_yn false and drops it, so the label
// keeps the 0 set by show_logged_out_menus.
bool CtrlManager::confirm_logout(QWidget* parent) {
    const auto answer = QMessageBox::question(parent, QStringLiteral("Log out"), QStringLiteral("Do you want to log out?"),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        console(QStringLiteral("User clicked No"));
        return false;
    }
    show_logged_out_menus();
    stop_server_thread();
    login_yn = false;
    return true;
}

// ---------------------------------------------------------------- remote file browser

namespace {

// The reason when a "path_list" reply says the folder cannot be listed. An
// entry that happens to be named "error" is an entry object, not a reason.
bool path_list_failed(const Json& reply, QString* reason) {
    if (reply.is_null()) {
        *reason = QStringLiteral("No response from server");
        return true;
    }
    // An object under "error" is a folder entry of that name, as in {"error":{"size":1,...}}, and
    // is not a failure. Text such as {"error":"denied"} is a failure.
    if (reply.is_object() && reply.contains("error") && !reply["error"].is_object()) {
        *reason = json_text(reply["error"]);
        return true;
    }
    return false;
}

}  // namespace

// On first use, the starting folder is fetched with home_dir, and a blank or non-text reply falls
// back to /tmp. ftp_path then persists between calls.
void CtrlManager::file_selects(const QString& setedit_key, const QString& types, FileSelectParent* parent) {
    if (ftp_path.isEmpty()) {
        Json args = Json::object();
        args["user_name"] = login_user_id.toStdString();
        const Json home = http_method("home_dir", args);
        const QString folder =
            home.is_string() ? QString::fromStdString(home.get<std::string>()).trimmed() : QString();
        if (!folder.isEmpty()) {
            ftp_path = folder;
            console(QStringLiteral("Initialized home directory: ") + ftp_path);
        } else {
            console(QStringLiteral("Warning: Could not get home directory, using /tmp"));
            ftp_path = QStringLiteral("/tmp");
        }
    }
    // Stored so that rtn_value, called from the dialog, can send the chosen path back with this
    // key.
    path_parent = parent;
    setedit = setedit_key;

    Json args = Json::object();
    args["pass_path"] = ftp_path.toStdString();
    const Json reply = http_method("path_list", args);
    QString reason;
    if (path_list_failed(reply, &reason)) {
        console(QStringLiteral("Error getting path list: ") + reason);
        // dynamic_cast yields null when the page is not a widget, and the warning then has no
        // parent window.
        QMessageBox::warning(dynamic_cast<QWidget*>(parent), QStringLiteral("Path Error"),
                             QStringLiteral("Could not access directory: ") + reason);
        return;
    }
    FileTreeDialog dialog(this, dict_to_file_list(reply), types);
    dialog.exec();
}

void CtrlManager::rtn_value(const QString& value) {
    if (path_parent) path_parent->rtn_value_set(value, setedit);
}

// Keeps the server's order, because Json is an ordered object. An entry needs size, type and
// last_modified to be listed. For example {"a.txt":{"size":10,"type":"file","last_modified":"x"}}
// gives one File with size "10", while {"b":5} is skipped with a warning.
std::vector<CtrlManager::File> CtrlManager::dict_to_file_list(const Json& dictionary) {
    std::vector<File> files;
    if (!dictionary.is_object()) {
        console(QStringLiteral("Error: expected an object of folder entries, got ") +
                QString::fromLatin1(dictionary.type_name()) + QStringLiteral(": ") +
                QString::fromStdString(dictionary.dump()));
        return files;
    }
    QString reason;
    if (path_list_failed(dictionary, &reason)) {
        console(QStringLiteral("Server error: ") + reason);
        return files;
    }
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        const Json& entry = it.value();
        const QString name = QString::fromStdString(it.key());
        if (entry.is_object() && entry.contains("size") && entry.contains("type") &&
            entry.contains("last_modified")) {
            files.push_back({name, json_text(entry["size"]), json_text(entry["type"]),
                             json_text(entry["last_modified"])});
        } else {
            console(QStringLiteral("Warning: Skipping invalid entry: ") + name + QStringLiteral(" = ") +
                    QString::fromStdString(entry.dump()));
        }
    }
    return files;
}

// ---------------------------------------------------------------- job registration and removal

void CtrlManager::create_jobs_ctrl(const Json& step_no, bool removejob, const QString& beforo_job,
                                   JobRegisterParent* parent) {
    // Exactly one parent is set. clean_up_pending_jobs reads job_remove_parent to choose the
    // server's flag_job.
    job_register_parent = parent;
    job_remove_parent = nullptr;
    open_job_cleanup(step_no, removejob, beforo_job, false);
}

void CtrlManager::delete_jobs_ctrl(const Json& step_no, bool removejob, const QString& beforo_job,
                                   JobRemoveParent* parent) {
    job_register_parent = nullptr;
    job_remove_parent = parent;
    open_job_cleanup(step_no, removejob, beforo_job, true);
}

void CtrlManager::open_job_cleanup(const Json& step_no, bool removejob, const QString& beforo_job,
                                   bool removal) {
    // Kept for the slots that run when the dialog's buttons are pressed.
    pending_removejob = removejob;
    pending_beforo_job = beforo_job;
    pending_setfield = Json::array({"*"});

    Json args = Json::object();
    args["tbname"] = "T_JOBS";
    args["user_id"] = login_user_id.toStdString();
    args["user_no"] = login_user_no;
    args["pj_no"] = now_pj_no;
    args["job_step_no"] = step_no;
    args["setfield"] = pending_setfield;
    const Json reply = http_method("create_before_delete", args);
    // A failed request or an error object counts as no jobs.
    job_dic_jobrows = reply.is_array() ? reply : Json::array();

    JobCleanupDialog dialog(job_cleanup_text(job_dic_jobrows, removal));
    // job_dialog points at a stack object, and the QPointer clears itself when the dialog is
    // destroyed at the end of this function.
    job_dialog = &dialog;
    // The removal flow reports through JobRemoveParent, and the registration flow reports through
    // JobRegisterParent.
    connect(&dialog, &JobCleanupDialog::confirm_clicked, this,
            removal ? &CtrlManager::delete_dialog_job : &CtrlManager::create_dialog_job);
    connect(&dialog, &JobCleanupDialog::cancel_clicked, this,
            removal ? &CtrlManager::close_delete_dialog_job : &CtrlManager::close_dialog_job);
    // exec blocks. The connected slots run inside it and end it through close_job_dialog.
    dialog.exec();
}

void CtrlManager::create_dialog_job() {
    clean_up_pending_jobs();
    if (job_register_parent) job_register_parent->receive_value(true);
    close_job_dialog();
}

void CtrlManager::close_dialog_job() {
    if (job_register_parent) job_register_parent->receive_value(false);
    close_job_dialog();
}

void CtrlManager::delete_dialog_job() {
    clean_up_pending_jobs();
    if (job_remove_parent) job_remove_parent->receive_delete_value(true);
    close_job_dialog();
}

void CtrlManager::close_delete_dialog_job() {
    if (job_remove_parent) job_remove_parent->receive_delete_value(false);
    close_job_dialog();
}

void CtrlManager::close_job_dialog() {
    // accept ends the modal exec in open_job_cleanup. Once the dialog is gone, the QPointer is
    // null and this does nothing.
    if (auto* dialog = qobject_cast<QDialog*>(job_dialog.data())) dialog->accept();
}

void CtrlManager::clean_up_pending_jobs() {
    const QString pj_name =
        project_no_info.is_object() ? json_text(project_no_info.value("pj_name", Json())) : QString();
    // For example, pj_no 12 and pj_name demo give "12_demo". Without project info the result is
    // "12_".
    const QString project_folder = json_text(now_pj_no) + QLatin1Char('_') + pj_name;

    Json dellist = Json::array();
    QStringList server_folders;
    QStringList met_local;
    // Each local step folder is removed once while the rows are walked. Each server folder is
    // job_path plus the step path, so /data/p and step3 give /data/p/step3, and duplicates are
    // kept out.
    for (const Json& row : job_dic_jobrows) {
        if (!row.is_object()) continue;
        dellist.push_back(json_text(row.value("job_no", Json())).toStdString());
        const QString step_path = json_text(row.value("job_step_path", Json()));
        const QString local = local_step_folder(current_directory, project_folder, step_path);
        if (!local.isEmpty() && !met_local.contains(local)) {
            met_local << local;
            remove_step_folder(current_directory, local);
        }
        const QString server_folder = json_text(row.value("job_path", Json())) + QLatin1Char('/') + step_path;
        if (!server_folders.contains(server_folder)) server_folders << server_folder;
    }
    // With no object rows, no request is sent.
    if (dellist.empty()) return;

    Json args = Json::object();
    args["tbname"] = "T_JOBS";
    // "remove" is used for the removal flow and "del_up" when registering.
    args["flag_job"] = job_remove_parent ? "remove" : "del_up";
    args["user_id"] = login_user_id.toStdString();
    args["user_no"] = login_user_no;
    args["pj_no"] = now_pj_no;
    args["dellist"] = dellist;
    Json del_path_local = Json::array();
    for (const QString& folder : server_folders) del_path_local.push_back(folder.toStdString());
    args["del_path_local"] = del_path_local;
    http_method("delete_job", args);
    // The project's beforo_job update is sent only after the delete request, and only when the
    // caller asked for it.
    if (pending_removejob) {
        Json update = Json::object();
        update["tbname"] = "T_PROJECT";
        update["user_id"] = login_user_id.toStdString();
        update["user_no"] = login_user_no;
        update["pj_no"] = now_pj_no;
        update["beforo_job"] = pending_beforo_job.toStdString();
        http_method("beforo_job_project_update", update);
    }
}

}  // namespace vuvudovi
