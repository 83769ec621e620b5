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
#include "pages/main/info_dialog.h"
#include "pages/main/program_error_dialog.h"
#include "pages/main/view.h"
#include "pages/main/view_main.h"

namespace vuvudovi {

namespace {

constexpr auto kNoticePollInterval = std::chrono::seconds(5);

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

QString json_text(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return QString();
    return QString::fromStdString(value.dump());
}

CtrlManager::CtrlManager()
    : socket_manager(std::make_unique<net::SocketManager>()), server_thread_stop(std::make_shared<StopFlag>()) {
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
    connect(this, &CtrlManager::notice_count_arrived, this, &CtrlManager::show_notice_count,
            Qt::QueuedConnection);
}

CtrlManager::~CtrlManager() { stop_server_thread(); }

std::shared_ptr<net::HttpManager> CtrlManager::current_http() const {
    std::lock_guard<std::mutex> lock(http_mutex_);
    return http_manager;
}

// ---------------------------------------------------------------- requests

bool CtrlManager::check_socket() { return socket_manager->open_socket(conn_ip.toStdString(), conn_port); }

bool CtrlManager::check_socket_default(const QString& ip, int port) {
    return socket_manager->open_socket(ip.toStdString(), port);
}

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
        cpu_cnt = cpu.is_number_integer() ? cpu.get<int>() : json_text(cpu).toInt();
        toolsDic = reply.value("toolsDic", Json());
        const Json token = reply.value("session_token", Json());
        session_token = token.is_string() ? token.get<std::string>() : std::string();
        login_yn = true;
        user_info = user;
    }
    return {code, user};
}

Json CtrlManager::receive_response() { return socket_manager->receive_data(); }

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

Json CtrlManager::socket_method(const std::string& send_method, const Json& send_dict, bool print_view) {
    if (!check_socket_no_widget()) return Json();
    if (print_view) console(QStringLiteral("send_method : ") + QString::fromStdString(send_method));
    socket_manager->open_socket(conn_ip.toStdString(), conn_port);
    Json envelope = net::make_args_envelope(send_method, send_dict);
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
    auto channel = std::make_shared<net::HttpManager>(host.toStdString(), "5000");
    std::lock_guard<std::mutex> lock(http_mutex_);
    http_manager = std::move(channel);
}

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
    if (label_page_names) label_page_names->setText(show_in_label ? name : QString());
}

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
    QTimer::singleShot(milliseconds, &box, &QMessageBox::accept);
    box.exec();
}

void CtrlManager::msgboxText(const QString& title, const QString& message, int duration) {
    timed_box(title, message, duration * 1000);
}

void CtrlManager::msgboxText_micro(const QString& title, const QString& message, int duration) {
    timed_box(title, message, duration * 100);
}

void CtrlManager::info_dialog(const QString& infos) {
    InfoDialog dialog(infos);
    dialog.exec();
}

// ---------------------------------------------------------------- notice poller

void CtrlManager::server_listener_def() {
    if (!login_yn) return;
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
            count = cnts.is_number_integer() ? cnts.get<int>() : json_text(cnts).toInt();
        } else {
            net::console_line("Error: 'Cnts' key not found in response");
        }
        emit notice_count_arrived(count);

        std::unique_lock<std::mutex> lock(stop->mutex);
        stop->wake.wait_for(lock, kNoticePollInterval, [&] { return stop->set; });
        if (stop->set) return;
    }
}

void CtrlManager::start_server_thread() {
    stop_server_thread();
    server_thread = std::make_unique<std::thread>([this] { server_listener_def(); });
}

void CtrlManager::stop_server_thread() {
    if (!server_thread) return;
    {
        std::lock_guard<std::mutex> lock(server_thread_stop->mutex);
        server_thread_stop->set = true;
    }
    server_thread_stop->wake.notify_all();
    if (server_thread->joinable()) server_thread->join();
    server_thread.reset();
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

}  // namespace vuvudovi
