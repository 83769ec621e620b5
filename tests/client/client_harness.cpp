/*
 * Starts sshd first and then the server, which is given sshd's account and a browse folder. It
 * then points HOME and the client's current directory into the temporary tree and writes
 * server.cfg from the live hosts and ports. Widget helpers find windows and page children by
 * object name. Data set-up goes either through the server's HTTP endpoint or straight into its
 * SQLite file. The destructor stops the server, then sshd, and only then removes the tree.
 */
#include "client_harness.h"

#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <fstream>

#include "gui_helpers.h"
#include "loopback.h"
#include "net/envelope.h"
#include "net/http_manager.h"

namespace vuvudovi::testing {

ClientHarness::~ClientHarness() {
    server_.reset();
    sshd_.reset();
    // work_dir_ stays empty when start gave up before making the folder, so there is nothing to
    // remove.
    if (!work_dir_.empty()) remove_tree(work_dir_);
}

bool ClientHarness::start(std::string* skip, std::string* error) {
    // HTTP is set up before the sshd check, so it is done even when the suite is then skipped.
    net::http_global_init();
    // can_run_sshd fills `skip`, and the suite macro treats a non-empty skip as a skip rather than
    // a failure.
    if (!can_run_sshd(skip)) return false;
    sshd_ = std::make_unique<SshdProcess>();
    if (!sshd_->start(error)) return false;

    // Layout under the temporary folder: data/ is the server's browse root, client/ is the
    // client's working folder, and home/ is the HOME set below.
    work_dir_ = make_temp_dir("vuvudovi-client");
    browse_root_ = work_dir_ + "/data";
    QDir().mkpath(QString::fromStdString(browse_root_));
    QDir().mkpath(QString::fromStdString(client_dir()));
    ServerOptions options;
    // The server needs sshd's account name, so sshd must already be running at this point.
    options.ssh_user = sshd_->account().user;
    options.browse_root = browse_root_;
    server_ = std::make_unique<ServerProcess>(options);
    if (!server_->start(error)) return false;

    // The client's known_hosts lives in a home of the test's own.
    qputenv("HOME", QByteArray::fromStdString(work_dir_ + "/home"));
    // Written under the HOME just set, so the client's known_hosts trusts the test sshd's key.
    sshd_->write_known_hosts(work_dir_ + "/home/.ssh/known_hosts");
    // server.cfg needs both processes' hosts and ports, so it can only be written after both have
    // started.
    write_server_cfg();
    // The client reads server.cfg from its current directory.
    QDir::setCurrent(QString::fromStdString(client_dir()));
    return true;
}

bool ClientHarness::ensure_server_running(std::string* error) {
    // start is called only when the server is not running, so a running server is left untouched.
    return server_->running() || server_->start(error);
}

void ClientHarness::write_server_cfg() {
    std::ofstream cfg(client_dir() + "/server.cfg");
    // These are the keys parse_client_config reads. SSH_PROBE_PORT is set to sshd's port so the
    // probe reaches the test sshd instead of port 22.
    cfg << "IP = " << server_->host() << "\n"
        << "PORT=" << server_->tcp_port() << "\n"
        << "FTP_ADDRESS=" << sshd_->host() << "\n"
        << "FTP_PORT=" << sshd_->port() << "\n"
        << "FTP_USERNAME=" << sshd_->account().user << "\n"
        << "FTP_USERPASS=" << sshd_->account().password << "\n"
        << "SSH_PROBE_PORT=" << sshd_->port() << "\n";
}

QMainWindow* ClientHarness::main_window() { return qobject_cast<QMainWindow*>(top_level_named("m_p_main")); }

QWidget* ClientHarness::current_page(CtrlManager& ctrl) {
    // Null until the controller has built its stacked main widget.
    return ctrl.main_widget ? ctrl.main_widget->currentWidget() : nullptr;
}

bool ClientHarness::connect_client(CtrlManager& ctrl) {
    ctrl.open_view();
    QWidget* view = top_level_named("d_ui_socket_conn");
    if (!view) return false;
    view->findChild<QPushButton*>("conn_btn")->click();
    // Allows up to 15 seconds for the window named "m_p_main" to become visible after the click.
    return wait_until([] { return main_window() != nullptr; }, 15000);
}

bool ClientHarness::log_in(CtrlManager& ctrl, const QString& id, const QString& password) {
    auto* text_id = on_page<QLineEdit>(ctrl, "text_id");
    if (!text_id) return false;
    text_id->setText(id);
    on_page<QLineEdit>(ctrl, "text_pw")->setText(password);
    on_page<QPushButton>(ctrl, "login_btn")->click();
    // The result is the controller's login flag read straight after the click, so this relies on
    // the click finishing the login before it returns.
    return ctrl.login_yn;
}

bool ClientHarness::log_in_admin(CtrlManager& ctrl) {
    return log_in(ctrl, "admin", QString::fromStdString(server_->admin_password()));
}

void ClientHarness::close_all(CtrlManager& ctrl) {
    ctrl.stop_server_thread();
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    QTest::qWait(50);
}

Json ClientHarness::http_call(const std::string& method, const Json& args, const std::string& token) {
    // The method name and arguments are wrapped as an envelope, turned into wire text and then
    // into an HTTP body. The body is posted to /http_endpoint with the optional token.
    const std::string body = net::to_http_body(net::to_wire_text(net::make_args_envelope(method, args)));
    const HttpReply reply = http_post(server_->host(), server_->http_port(), "/http_endpoint", body, token);
    // Any status other than 200 gives a null Json. Parsing with exceptions off yields a discarded
    // value for a body that is not JSON.
    if (reply.status != 200) return Json();
    return Json::parse(reply.body, nullptr, false);
}

std::string ClientHarness::token_for(const std::string& id, const std::string& password) {
    return login_token(*server_, id, password);
}

void ClientHarness::add_member(const std::string& id, const std::string& password, const std::string& level,
                               const std::string& name_l, const std::string& name_f) {
    Json member = Json::object();
    member["user_id"] = id;
    member["user_pw"] = password;
    member["user_pw2"] = password;
    member["user_name_l"] = name_l;
    member["user_name_f"] = name_f;
    member["user_tel"] = "0101234567";
    member["user_email"] = id + "@example.org";
    member["user_organization"] = "";
    // The reply is ignored. Failures show up only when a test later looks for the member.
    http_call("join_insert", member);
    // The level is written directly afterwards, so a member can be created already approved ("5")
    // or waiting ("10") whatever level the join assigns.
    exec_sql("UPDATE T_MEMBER SET user_level = ? WHERE user_id = ?", {level, id});
}

bool ClientHarness::exec_sql(const std::string& sql, const std::vector<std::string>& params, std::string* error) {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    // A fresh connection is opened for each call, so nothing is kept open between statements.
    bool ok = sqlite3_open(server_->db_path().c_str(), &db) == SQLITE_OK;
    if (ok) {
        // The server process may hold the database at the same time, so a busy database is retried
        // for up to 5 seconds.
        sqlite3_busy_timeout(db, 5000);
        ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK;
    }
    for (std::size_t i = 0; ok && i < params.size(); ++i)
        ok = sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK;
    if (ok) {
        int rc = SQLITE_ROW;
        while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
        ok = rc == SQLITE_DONE;
    }
    // When the open itself produced no handle, there is no handle to ask for a message, so a fixed
    // message is used.
    if (!ok && error) *error = db ? sqlite3_errmsg(db) : "cannot open the database";
    // Both calls are no-ops on null, so this cleanup also holds after an early failure.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ok;
}

}  // namespace vuvudovi::testing
