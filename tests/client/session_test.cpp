// The client's session against the real server and a real sshd: connecting,
// logging in and out, the menus and labels that follow, the notice poll, and a
// server that dies while a user is logged in.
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
#include <memory>

#include "app/ctrl_manager.h"
#include "client_harness.h"
#include "gui_helpers.h"
#include "loopback.h"

using namespace vuvudovi;
using namespace vuvudovi::testing;

// Qt Test calls initTestCase once, then init, the test slot and cleanup around each private slot
// in turn, so one harness and server serve every test while each test gets its own controller.
class SessionTest : public QObject {
    Q_OBJECT

private:
    // Lives for the whole run and owns the server process and sshd; a test that kills the server
    // relies on init to bring it back.
    ClientHarness harness_;
    // Created fresh in init and destroyed in cleanup, so login state, menus and windows never
    // carry over from one test to the next.
    std::unique_ptr<CtrlManager> ctrl_;

    // Points into harness_, which owns it; set once in initTestCase and still valid after a
    // restart because init only asks the harness to ensure the server runs.
    ServerProcess* server_ = nullptr;
    // Copied once at start-up; adminLoginMenusNoticesAndLogouts expects the client's ftp_path to
    // equal it after an admin login.
    std::string browse_root_;

    QMainWindow* main_window() { return ClientHarness::main_window(); }

    template <typename T>
    T* on_page(const char* name) {
        return ClientHarness::on_page<T>(*ctrl_, QString::fromLatin1(name));
    }

    void connect_client() { QVERIFY(harness_.connect_client(*ctrl_)); }

    // Checks that the login form's ID field exists on the current page before handing the typing
    // and submit to the harness.
    void log_in(const QString& id, const QString& password) {
        QVERIFY(on_page<QLineEdit>("text_id"));
        harness_.log_in(*ctrl_, id, password);
    }

    void log_in_admin() { QVERIFY(harness_.log_in_admin(*ctrl_)); }

private slots:
    // Besides starting the harness, it adds "waiting1", whose login failedLoginsAreExplained
    // expects to be refused with the approval-required message.
    void initTestCase() {
        VUVUDOVI_START_HARNESS(harness_);
        server_ = &harness_.server();
        browse_root_ = harness_.browse_root();
        harness_.add_member("waiting1", "pw-waiting-1", "10");
    }

    // A previous test may have killed the server, so each test first makes sure it runs, and any
    // reason it could not be started becomes the failure message.
    void init() {
        std::string error;
        QVERIFY2(harness_.ensure_server_running(&error), error.c_str());
        ctrl_ = std::make_unique<CtrlManager>();
    }

    // Windows are closed while the controller still exists, then the controller is destroyed.
    void cleanup() {
        ClientHarness::close_all(*ctrl_);
        ctrl_.reset();
    }

    // Reads the host and port the connection window was filled with, submits them with extra
    // blanks, and checks the main window that replaces it.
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
        // Stored without the blanks typed at 81, matching the host exactly.
        QCOMPARE(ctrl_->conn_ip, QString::fromStdString(server_->host()));
        QCOMPARE(ctrl_->conn_port, server_->tcp_port());
        // The HTTP channel is built from the same trimmed host, so both channels agree.
        QCOMPARE(QString::fromStdString(ctrl_->http_manager->server_url()),
                 "http://" + QString::fromStdString(server_->host()) + ":5000");

        QMainWindow* main = main_window();
        QCOMPARE(main->windowTitle(), QString("Vuvudovi"));
        QCOMPARE(main->size(), QSize(1024, 768));
        // Equal minimum and maximum sizes mean the 1024 by 768 window cannot be resized.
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
        // The ID field starts out holding "test" rather than empty, and it returns to that value
        // after each logout.
        QCOMPARE(on_page<QLineEdit>("text_id")->text(), QString("test"));
        QVERIFY(!on_page<QPushButton>("login_btn_2")->isVisible());
    }

    // Both failures must leave the connection window open and the status label explaining which
    // channel failed.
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
        // Only this dictionary entry differs from a working setup, while host and port are
        // correct, so the failure must come from the second channel rather than the TCP one.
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
        // All cases run in sequence on the same page, so the form must remain usable after each
        // refusal.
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
            // The ID field keeps exactly what was typed, including leading blanks, after a
            // refusal.
            QCOMPARE(on_page<QLineEdit>("text_id")->text(), c.id);
        }
    }

    void adminLoginMenusNoticesAndLogouts() {
        connect_client();
        // Records every modal dialog shown while it lives; answers queued with then_answer or
        // then_click_child are applied to the next dialog.
        ModalAnswerer modals;
        log_in_admin();
        // Exactly one modal appears for a successful login: the welcome box.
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
        // Non-null only while logged in; both logout paths below expect it cleared.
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
        // Returns to the start page, which shows the logout button instead of the login form while
        // a user is logged in.
        ctrl_->change_widget("Main");
        QVERIFY(!on_page<QGroupBox>("groupBox")->isVisible());
        QVERIFY(on_page<QPushButton>("login_btn_2")->isVisible());
        // Answering No to the confirmation keeps the session, which is checked before the second
        // click answers Yes.
        modals.then_answer(QMessageBox::No);
        on_page<QPushButton>("login_btn_2")->click();
        QVERIFY(ctrl_->login_yn);
        modals.then_answer(QMessageBox::Yes);
        on_page<QPushButton>("login_btn_2")->click();
        QVERIFY(!ctrl_->login_yn);
        QVERIFY(on_page<QGroupBox>("groupBox")->isVisible());
        QCOMPARE(ctrl_->main_id_label->text(), QString("Login User : Guest"));
        // Every queued answer has been used up by a dialog.
        QVERIFY(modals.idle());
    }

    // Opening the project list without a session shows one notice and lands on the Login page;
    // Cancel there goes back to Main and clears the page label.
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
        // Queued before the about box opens so its close button is clicked and the test is not
        // blocked.
        modals.then_click_child("close_btn");
        ctrl_->menu_pinfo->trigger();
        QCOMPARE(modals.seen().size(), 2);
        QCOMPARE(modals.seen()[1].title, QString("Program Info"));
    }

    // The server dies under a logged-in session; the next menu action must show the error dialog,
    // whose reconnect button ends the session and reopens the connection window.
    void lostServerOffersToReconnect() {
        connect_client();
        log_in_admin();
        QMainWindow* old_main = main_window();
        server_->kill();

        ModalAnswerer modals;
        // Queued before the trigger, because the error dialog opens from inside the menu action.
        modals.then_click_child("reconn_btn");
        // The old main window is looked up before the action, since the reconnect closes it.
        QAction* go_main = old_main->findChild<QAction*>("menu_main");
        QVERIFY(go_main);
        go_main->trigger();

        QCOMPARE(modals.seen().size(), 1);
        QCOMPARE(modals.seen()[0].class_name, QString("vuvudovi::ProgramErrorDialog"));
        QVERIFY(!ctrl_->login_yn);
        QVERIFY(!ctrl_->server_thread);
        // The connection window reappears and the main window goes away, each within its own
        // timeout.
        QVERIFY(wait_until([&] { return top_level_named("d_ui_socket_conn") != nullptr; }, 5000));
        QVERIFY(wait_until([&] { return main_window() == nullptr; }, 5000));
    }

private:
    // Inserts one T_NOTICE row for the admin, copying user_no and user_id from the admin's
    // T_MEMBER row through the bound "?" parameter; with notice_state 'off' the polled count
    // reaches 1.
    void add_notice_for_admin() {
        std::string error;
        QVERIFY2(harness_.exec_sql("INSERT INTO T_NOTICE (user_no, user_id, pj_no, pj_name, job_step, job_state, "
                                   "notice_state) SELECT user_no, user_id, 1, 'demo', 'FastQC', 'Done', 'off' "
                                   "FROM T_MEMBER WHERE user_id = ?",
                                   {"admin"}, &error),
                 error.c_str());
    }
};

// QTEST_MAIN supplies main() with an application object; the moc include is needed because
// Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(SessionTest)
#include "session_test.moc"
