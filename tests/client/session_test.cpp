// The client's session against the real server and a real sshd: connecting,
// logging in and out, the menus and labels that follow, the notice poll, and a
// server that dies while a user is logged in.
#include <sqlite3.h>

#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <fstream>
#include <memory>

#include "app/ctrl_manager.h"
#include "gui_helpers.h"
#include "loopback.h"
#include "net/envelope.h"
#include "net/http_manager.h"
#include "server_process.h"
#include "sshd_process.h"

using namespace vuvudovi;
using namespace vuvudovi::testing;

class SessionTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SshdProcess> sshd_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<CtrlManager> ctrl_;
    std::string work_dir_;
    std::string browse_root_;

    void write_server_cfg() {
        std::ofstream cfg(work_dir_ + "/client/server.cfg");
        cfg << "IP = " << server_->host() << "\n"
            << "PORT=" << server_->tcp_port() << "\n"
            << "FTP_ADDRESS=" << sshd_->host() << "\n"
            << "FTP_PORT=" << sshd_->port() << "\n"
            << "FTP_USERNAME=" << sshd_->account().user << "\n"
            << "FTP_USERPASS=" << sshd_->account().password << "\n"
            << "SSH_PROBE_PORT=" << sshd_->port() << "\n";
    }

    void http_call(const std::string& method, const net::Json& args) {
        const std::string body = net::to_http_body(net::to_wire_text(net::make_args_envelope(method, args)));
        const HttpReply reply = http_post(server_->host(), server_->http_port(), "/http_endpoint", body);
        QCOMPARE(reply.status, 200);
    }

    QMainWindow* main_window() { return qobject_cast<QMainWindow*>(top_level_named("m_p_main")); }

    QWidget* current_page() { return ctrl_->main_widget ? ctrl_->main_widget->currentWidget() : nullptr; }

    template <typename T>
    T* on_page(const char* name) {
        QWidget* page = current_page();
        return page ? page->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    void connect_client() {
        ctrl_->open_view();
        QWidget* view = top_level_named("d_ui_socket_conn");
        QVERIFY(view);
        view->findChild<QPushButton*>("conn_btn")->click();
        QVERIFY(wait_until([&] { return main_window() != nullptr; }, 15000));
    }

    void log_in(const QString& id, const QString& password) {
        QVERIFY(on_page<QLineEdit>("text_id"));
        on_page<QLineEdit>("text_id")->setText(id);
        on_page<QLineEdit>("text_pw")->setText(password);
        on_page<QPushButton>("login_btn")->click();
    }

    void log_in_admin() {
        log_in("admin", QString::fromStdString(server_->admin_password()));
        QVERIFY(ctrl_->login_yn);
    }

private slots:
    void initTestCase() {
        net::http_global_init();
        std::string why;
        if (!can_run_sshd(&why)) QSKIP(why.c_str());
        sshd_ = std::make_unique<SshdProcess>();
        std::string error;
        QVERIFY2(sshd_->start(&error), error.c_str());

        work_dir_ = make_temp_dir("vuvudovi-session");
        browse_root_ = work_dir_ + "/data";
        QDir().mkpath(QString::fromStdString(browse_root_));
        QDir().mkpath(QString::fromStdString(work_dir_ + "/client"));
        ServerOptions options;
        options.ssh_user = sshd_->account().user;
        options.browse_root = browse_root_;
        server_ = std::make_unique<ServerProcess>(options);
        QVERIFY2(server_->start(&error), error.c_str());

        // The client's known_hosts lives in a home of the test's own.
        qputenv("HOME", QByteArray::fromStdString(work_dir_ + "/home"));
        sshd_->write_known_hosts(work_dir_ + "/home/.ssh/known_hosts");
        write_server_cfg();
        QDir::setCurrent(QString::fromStdString(work_dir_ + "/client"));

        net::Json waiting = net::Json::object();
        waiting["user_id"] = "waiting1";
        waiting["user_pw"] = "pw-waiting-1";
        waiting["user_pw2"] = "pw-waiting-1";
        waiting["user_name_l"] = "Kim";
        waiting["user_name_f"] = "Minji";
        waiting["user_tel"] = "0101234";
        waiting["user_email"] = "minji@example.org";
        waiting["user_organization"] = "";
        http_call("join_insert", waiting);
    }

    void init() {
        if (!server_->running()) {
            std::string error;
            QVERIFY2(server_->start(&error), error.c_str());
        }
        ctrl_ = std::make_unique<CtrlManager>();
    }

    void cleanup() {
        ctrl_->stop_server_thread();
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        QTest::qWait(50);
        ctrl_.reset();
    }

    void cleanupTestCase() {
        server_.reset();
        sshd_.reset();
        if (!work_dir_.empty()) remove_tree(work_dir_);
    }

    void connectionWindowReadsConfigAndOpensMainWindow() {
        ctrl_->open_view();
        QWidget* view = top_level_named("d_ui_socket_conn");
        QVERIFY(view);
        QCOMPARE(view->windowTitle(), QString("Vuvudovi - Server Connect"));
        QCOMPARE(view->findChild<QLineEdit*>("text_ip_address")->text(), QString::fromStdString(server_->host()));
        QCOMPARE(view->findChild<QSpinBox*>("text_port")->value(), server_->tcp_port());
        QCOMPARE(view->findChild<QLabel*>("status_label")->text(), QString("Connecting to the server."));
        // Blanks around the host are dropped for both channels.
        view->findChild<QLineEdit*>("text_ip_address")->setText("  " + QString::fromStdString(server_->host()) + " ");
        view->findChild<QPushButton*>("conn_btn")->click();

        QVERIFY(wait_until([&] { return main_window() != nullptr; }, 15000));
        QVERIFY(wait_until([&] { return top_level_named("d_ui_socket_conn") == nullptr; }, 5000));
        QCOMPARE(ctrl_->conn_ip, QString::fromStdString(server_->host()));
        QCOMPARE(ctrl_->conn_port, server_->tcp_port());
        QCOMPARE(QString::fromStdString(ctrl_->http_manager->server_url()),
                 "http://" + QString::fromStdString(server_->host()) + ":5000");

        QMainWindow* main = main_window();
        QCOMPARE(main->windowTitle(), QString("Vuvudovi"));
        QCOMPARE(main->size(), QSize(1024, 768));
        QCOMPARE(main->minimumSize(), main->maximumSize());
        QStringList menus;
        for (QAction* a : main->menuBar()->actions()) menus << a->text();
        QCOMPARE(menus, (QStringList{"Main", "Account", "Project", "About"}));
        QCOMPARE(ctrl_->menu_login->text(), QString("Login"));
        QVERIFY(ctrl_->menu_join->isVisible());
        QVERIFY(!ctrl_->menu_changepw->isVisible());
        QVERIFY(!ctrl_->menu_changeemail->isVisible());
        QCOMPARE(ctrl_->main_id_label->text(), QString("Login User : Guest"));
        QCOMPARE(ctrl_->main_notice_cnt_label->text(), QString("0"));
        // The start page with its login form.
        QCOMPARE(ctrl_->this_pages_name, QString("Main"));
        QVERIFY(on_page<QGroupBox>("groupBox")->isVisible());
        QCOMPARE(on_page<QLineEdit>("text_id")->text(), QString("test"));
        QVERIFY(!on_page<QPushButton>("login_btn_2")->isVisible());
    }

    void connectFailuresKeepTheWindow() {
        ctrl_->open_view();
        QWidget* view = top_level_named("d_ui_socket_conn");
        auto* status = view->findChild<QLabel*>("status_label");
        // A port nobody listens on.
        view->findChild<QSpinBox*>("text_port")->setValue(9);
        view->findChild<QLineEdit*>("text_ip_address")->setText(QString::fromStdString(unique_loopback_address()));
        view->findChild<QPushButton*>("conn_btn")->click();
        QCOMPARE(status->text(),
                 QString("Unable to connect to the server. Please verify the IP address, PORT, and server status."));

        // The TCP port answers but the SSH password is wrong.
        view->findChild<QLineEdit*>("text_ip_address")->setText(QString::fromStdString(server_->host()));
        view->findChild<QSpinBox*>("text_port")->setValue(server_->tcp_port());
        ctrl_->ftp_dic["phrd_njvfhlhl"] = "not-the-password";
        view->findChild<QPushButton*>("conn_btn")->click();
        QCOMPARE(status->text(),
                 QString("Unable to connect to the ftp server. \nPlease verify the FTP address, PORT, User Info."));
        QVERIFY(top_level_named("d_ui_socket_conn"));
        QVERIFY(!main_window());
    }

    void failedLoginsAreExplained() {
        connect_client();
        struct Case {
            QString id, password, status;
        };
        const Case cases[] = {
            {"nobody-here", "x", "Check the user ID, Please."},
            {"admin", "wrong-password", "Check the user Password, Please"},
            {"waiting1", "pw-waiting-1",
             "User approval is required. Please contact the administrator (admin@localhost)"},
            // Blanks around the ID are sent as typed.
            {" admin", QString::fromStdString(server_->admin_password()), "Check the user ID, Please."},
        };
        for (const Case& c : cases) {
            log_in(c.id, c.password);
            QCOMPARE(on_page<QLabel>("status_label")->text(), c.status);
            QVERIFY(!ctrl_->login_yn);
            QCOMPARE(on_page<QLineEdit>("text_id")->text(), c.id);
        }
    }

    void adminLoginMenusNoticesAndLogouts() {
        connect_client();
        ModalAnswerer modals;
        log_in_admin();
        QCOMPARE(modals.seen().size(), 1);
        QCOMPARE(modals.seen()[0].title, QString("Login successful"));
        QCOMPARE(modals.seen()[0].text, ctrl_->login_user_name + ", Welcome!!");

        QCOMPARE(ctrl_->login_user_id, QString("admin"));
        QVERIFY(!ctrl_->session_token.empty());
        QCOMPARE(ctrl_->main_id_label->text(), "Login User : " + ctrl_->login_user_name);
        QCOMPARE(ctrl_->menu_login->text(), QString("Logout"));
        QCOMPARE(ctrl_->menu_join->text(), QString("Member Management"));
        QVERIFY(ctrl_->menu_join->isVisible());
        QVERIFY(ctrl_->menu_changepw->isVisible());
        QVERIFY(ctrl_->menu_changeemail->isVisible());
        QCOMPARE(ctrl_->ftp_path, QString::fromStdString(browse_root_));
        QVERIFY(ctrl_->server_thread);

        // A notice for the administrator shows up on the button within a poll or two.
        add_notice_for_admin();
        QVERIFY(wait_until([&] { return ctrl_->main_notice_cnt_label->text() == "1"; }, 15000));

        // Logout from the menu.
        modals.then_answer(QMessageBox::Yes);
        ctrl_->menu_login->trigger();
        QVERIFY(!ctrl_->login_yn);
        QVERIFY(!ctrl_->server_thread);
        QCOMPARE(ctrl_->main_id_label->text(), QString("Login User : Guest"));
        QCOMPARE(ctrl_->main_notice_cnt_label->text(), QString("0"));
        QCOMPARE(ctrl_->menu_login->text(), QString("Login"));
        QCOMPARE(ctrl_->menu_join->text(), QString("Join"));
        QVERIFY(!ctrl_->menu_changepw->isVisible());
        QVERIFY(!ctrl_->menu_changeemail->isVisible());
        QVERIFY(on_page<QGroupBox>("groupBox")->isVisible());
        QCOMPARE(on_page<QLineEdit>("text_id")->text(), QString("test"));
        // A count still on its way after the logout is dropped.
        QTest::qWait(300);
        QCOMPARE(ctrl_->main_notice_cnt_label->text(), QString("0"));

        // Log in again, then out from the start page's own button.
        log_in_admin();
        ctrl_->change_widget("Main");
        QVERIFY(!on_page<QGroupBox>("groupBox")->isVisible());
        QVERIFY(on_page<QPushButton>("login_btn_2")->isVisible());
        modals.then_answer(QMessageBox::No);
        on_page<QPushButton>("login_btn_2")->click();
        QVERIFY(ctrl_->login_yn);
        modals.then_answer(QMessageBox::Yes);
        on_page<QPushButton>("login_btn_2")->click();
        QVERIFY(!ctrl_->login_yn);
        QVERIFY(on_page<QGroupBox>("groupBox")->isVisible());
        QCOMPARE(ctrl_->main_id_label->text(), QString("Login User : Guest"));
        QVERIFY(modals.idle());
    }

    void projectListWhileLoggedOutLeadsToTheLoginPage() {
        connect_client();
        ModalAnswerer modals;
        ctrl_->menu_project->trigger();
        QCOMPARE(modals.seen().size(), 1);
        QCOMPARE(modals.seen()[0].title, QString("Login is required"));
        QCOMPARE(modals.seen()[0].text, QString("Login is required. Redirecting to the login page.!!"));
        QCOMPARE(ctrl_->this_pages_name, QString("Login"));
        QCOMPARE(ctrl_->label_page_names->text(), QString("Login"));
        // "Cancel" on the login page goes to the start page.
        on_page<QPushButton>("cancel_btn")->click();
        QCOMPARE(ctrl_->this_pages_name, QString("Main"));
        QCOMPARE(ctrl_->label_page_names->text(), QString());

        // The notice button does nothing while logged out; the about box opens and closes.
        ctrl_->main_notice_cnt_label->click();
        QCOMPARE(modals.seen().size(), 1);
        modals.then_click_child("close_btn");
        ctrl_->menu_pinfo->trigger();
        QCOMPARE(modals.seen().size(), 2);
        QCOMPARE(modals.seen()[1].title, QString("Program Info"));
    }

    void lostServerOffersToReconnect() {
        connect_client();
        log_in_admin();
        QMainWindow* old_main = main_window();
        server_->kill();

        ModalAnswerer modals;
        modals.then_click_child("reconn_btn");
        QAction* go_main = old_main->findChild<QAction*>("menu_main");
        QVERIFY(go_main);
        go_main->trigger();

        QCOMPARE(modals.seen().size(), 1);
        QCOMPARE(modals.seen()[0].class_name, QString("vuvudovi::ProgramErrorDialog"));
        QVERIFY(!ctrl_->login_yn);
        QVERIFY(!ctrl_->server_thread);
        QVERIFY(wait_until([&] { return top_level_named("d_ui_socket_conn") != nullptr; }, 5000));
        QVERIFY(wait_until([&] { return main_window() == nullptr; }, 5000));
    }

private:
    void add_notice_for_admin();
};

void SessionTest::add_notice_for_admin() {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(server_->db_path().c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* err = nullptr;
    const int rc = sqlite3_exec(db,
                                "INSERT INTO T_NOTICE (user_no, user_id, pj_no, pj_name, job_step, job_state, "
                                "notice_state) SELECT user_no, user_id, 1, 'demo', 'FastQC', 'Done', 'off' "
                                "FROM T_MEMBER WHERE user_id = 'admin'",
                                nullptr, nullptr, &err);
    const QString message = err ? QString::fromUtf8(err) : QString();
    sqlite3_free(err);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

QTEST_MAIN(SessionTest)
#include "session_test.moc"
