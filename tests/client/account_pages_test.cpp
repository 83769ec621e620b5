// The join, password and e-mail pages against the real server: the order of
// the checks with the focus on the field concerned, the e-mail pattern and
// digits-only telephone, registration up to the first login, and the changes
// of a password and of the administrator's address.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/ctrl_manager.h"
#include "client_harness.h"
#include "gui_helpers.h"

using namespace vuvudovi;
using namespace vuvudovi::testing;

namespace {

using Fields = QList<QPair<QString, QString>>;

// A join form that passes every client check but whose passwords differ, so
// that a pass ends at the password comparison and registers nothing.
const Fields kJoinBase{{"text_id", "newcomer"},
                       {"text_pw", "pw-one"},
                       {"text_pw2", "pw-two"},
                       {"text_name_l", "Lee"},
                       {"text_name_f", "Jun"},
                       {"text_tel", "0101234567"},
                       {"text_email", "lee@example.org"},
                       {"text_org", ""}};

// Status text of the join page's password comparison. Seeing it proves every earlier check passed,
// and it always comes with focus on text_pw.
const QString kMismatch = "The entered passwords do not match.";

}  // namespace

// One server is started for the whole case, while each test function gets a fresh CtrlManager
// connected to it. The member pwuser, level "5", is added once and shared by the password tests.
class AccountPagesTest : public QObject {
    Q_OBJECT

private:
    ClientHarness harness_;
    // Made in init and destroyed in cleanup, so no page state carries from one test function to
    // the next.
    std::unique_ptr<CtrlManager> ctrl_;

    template <typename T>
    T* on_page(const QString& name) {
        return ClientHarness::on_page<T>(*ctrl_, name);
    }
    // The status line of the current page, where every check writes its message.
    QString status() { return on_page<QLabel>("status_label")->text(); }
    // Object name of the widget holding focus, or empty when none does; compared with the field
    // that a failed check should select.
    QString focused() {
        QWidget* focus = ClientHarness::main_window()->focusWidget();
        return focus ? focus->objectName() : QString();
    }
    // A missing field is reported by its name and ends fill; the calling test then fails on its
    // own comparisons.
    void fill(const Fields& fields) {
        for (const auto& [name, value] : fields) {
            auto* edit = on_page<QLineEdit>(name);
            QVERIFY2(edit, qPrintable(name));
            edit->setText(value);
        }
    }
    void press(const char* button) { on_page<QPushButton>(button)->click(); }
    // While logged in, the login action asks for confirmation; answering Yes ends the session.
    void log_out() {
        ModalAnswerer modals;
        modals.then_answer(QMessageBox::Yes);
        ctrl_->menu_login->trigger();
        QVERIFY(!ctrl_->login_yn);
    }
    // Read from the server over HTTP, so it shows the stored address, not what a page displays;
    // empty when the reply has no user_email.
    QString admin_email() {
        return QString::fromStdString(
            harness_.http_call("admin_email", Json::object()).value("user_email", ""));
    }

private slots:
    void initTestCase() {
        VUVUDOVI_START_HARNESS(harness_);
        harness_.add_member("pwuser", "old-pass", "5");
    }

    // Restarts the server if an earlier test left it down, then connects a new client.
    void init() {
        std::string error;
        QVERIFY2(harness_.ensure_server_running(&error), error.c_str());
        ctrl_ = std::make_unique<CtrlManager>();
        QVERIFY(harness_.connect_client(*ctrl_));
    }

    void cleanup() {
        ClientHarness::close_all(*ctrl_);
        ctrl_.reset();
    }

    // Each row lists field changes on top of kJoinBase, the status message the first failing check
    // must show, and the field that must then hold focus.
    void joinChecksFieldsInOrder_data() {
        QTest::addColumn<Fields>("changes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        // With every other field empty, the ID message must win.
        const Fields all_empty{{"text_id", ""},     {"text_pw", ""},     {"text_pw2", ""},
                               {"text_name_l", ""}, {"text_name_f", ""}, {"text_tel", "x"},
                               {"text_email", "x"}};
        QTest::newRow("everything empty") << all_empty << "Please enter your ID."
                                          << "text_id";
        // Blanks are trimmed before the empty check.
        QTest::newRow("blank ID") << Fields{{"text_id", "   "}} << "Please enter your ID."
                                  << "text_id";
        QTest::newRow("password") << Fields{{"text_pw", ""}} << "Please enter your password."
                                  << "text_pw";
        QTest::newRow("confirmation")
            << Fields{{"text_pw2", " "}} << "Please enter your password confirmation."
            << "text_pw2";
        // With both names empty, the first name is asked for first.
        QTest::newRow("first name before last name")
            << Fields{{"text_name_l", ""}, {"text_name_f", ""}} << "Please enter your first name."
            << "text_name_f";
        QTest::newRow("last name") << Fields{{"text_name_l", ""}} << "Please enter your last name."
                                   << "text_name_l";
        QTest::newRow("tel empty") << Fields{{"text_tel", ""}} << "Please enter your tel number."
                                   << "text_tel";
        // Both the telephone and the e-mail are bad and the telephone message wins, so the
        // telephone is checked first.
        QTest::newRow("tel before a bad e-mail") << Fields{{"text_tel", "010-1234"}, {"text_email", "bad"}}
                                                 << "Tel Number should contain only digits."
                                                 << "text_tel";
        QTest::newRow("tel with a blank")
            << Fields{{"text_tel", "010 1234"}} << "Tel Number should contain only digits."
            << "text_tel";
        // Full-width digits are not ASCII digits and are refused.
        QTest::newRow("tel with wide digits")
            << Fields{{"text_tel", "０１０"}} << "Tel Number should contain only digits."
            << "text_tel";
        // Blanks around the digits are trimmed away, so the form reaches the password comparison.
        QTest::newRow("tel trimmed") << Fields{{"text_tel", " 0101234 "}} << kMismatch << "text_pw";
        QTest::newRow("e-mail empty") << Fields{{"text_email", "  "}} << "Please enter your E-mail."
                                      << "text_email";
        // The server's ID check comes before the password comparison.
        QTest::newRow("taken ID") << Fields{{"text_id", "pwuser"}} << "This user ID is already registered."
                                  << "text_id";
    }

    // After each failed check the page must still be Join.
    void joinChecksFieldsInOrder() {
        QFETCH(Fields, changes);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        ctrl_->menu_join->trigger();
        QCOMPARE(ctrl_->label_page_names->text(), QString("Join"));
        QCOMPARE(status(), QString("Access is available after approval by the administrator."));
        fill(kJoinBase);
        fill(changes);
        press("joinok_btn");
        QCOMPARE(status(), message);
        QCOMPARE(focused(), focus);
        QCOMPARE(ctrl_->this_pages_name, QString("Join"));
    }

    void joinEmailPattern_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "lee@example.org" << true;
        // Every sign the pattern allows before the at sign, plus a hyphen and a digit in the
        // domain.
        QTest::newRow("every allowed sign") << "a.b_c%d+e-f@sub-1.example.co" << true;
        QTest::newRow("two-letter end") << "x@y.de" << true;
        // Surrounding blanks pass, so the address is trimmed before the pattern is applied.
        QTest::newRow("blanks around") << "  lee@example.org " << true;
        QTest::newRow("one-letter end") << "lee@example.c" << false;
        QTest::newRow("no dot after the at sign") << "lee@example" << false;
        QTest::newRow("no at sign") << "lee.example.org" << false;
        QTest::newRow("two at signs") << "lee@x@example.org" << false;
        // Letters outside ASCII fail on either side of the at sign.
        QTest::newRow("non-ASCII letter before") << "jö@example.org" << false;
        QTest::newRow("non-ASCII letter after") << "lee@exämple.org" << false;
        // After the last dot, only two or more ASCII letters are allowed.
        QTest::newRow("digit in the end") << "lee@example.o1" << false;
        QTest::newRow("blank inside") << "lee kim@example.org" << false;
    }

    void joinEmailPattern() {
        QFETCH(QString, email);
        QFETCH(bool, accepted);
        ctrl_->menu_join->trigger();
        fill(kJoinBase);
        fill({{"text_email", email}});
        press("joinok_btn");
        // An accepted address lets the form go on to the password comparison.
        QCOMPARE(status(), accepted ? kMismatch : QString("Please enter a valid email address."));
        QCOMPARE(focused(), accepted ? QString("text_pw") : QString("text_email"));
    }

    void joinRegistersAMemberWhoWaitsForApproval() {
        ctrl_->menu_join->trigger();
        fill(kJoinBase);
        // The password goes trimmed: with its trailing blank it equals the confirmation.
        fill({{"text_id", " newcomer "}, {"text_pw", "secret-1 "}, {"text_pw2", "secret-1"}});
        ModalAnswerer modals;
        modals.then_answer(QMessageBox::Ok);
        press("joinok_btn");
        // Exactly one message box, the success notice, appears.
        QCOMPARE(modals.seen().size(), 1);
        QCOMPARE(modals.seen()[0].title, QString(" successful"));
        QCOMPARE(modals.seen()[0].text, QString("Congratulations on your registration.\n"
                                                "You can log in after approval by the administrator."));
        QCOMPARE(ctrl_->this_pages_name, QString("Main"));
        // check_id counts the members with that ID; a count of 1 shows the trimmed ID was stored.
        QCOMPARE(harness_.http_call("check_id", Json{{"user_id", "newcomer"}}).value("Cnts", -1), 1);

        // Stored without the blank; before approval the login names the administrator's address.
        harness_.log_in(*ctrl_, "newcomer", "secret-1 ");
        QCOMPARE(status(), QString("Check the user Password, Please"));
        harness_.log_in(*ctrl_, "newcomer", "secret-1");
        // The right password of a member not yet approved yields the approval message with the
        // administrator's stored address.
        QCOMPARE(status(),
                 "User approval is required. Please contact the administrator (" + admin_email() + ")");

        // Sets the level in the database directly, in place of an administrator's approval; with
        // level "5" the login then succeeds.
        QVERIFY(harness_.exec_sql("UPDATE T_MEMBER SET user_level = '5' WHERE user_id = 'newcomer'"));
        QVERIFY(harness_.log_in(*ctrl_, "newcomer", "secret-1"));
    }

    void joinCancelLeadsToTheStartPage() {
        ctrl_->menu_join->trigger();
        fill({{"text_id", "someone"}});
        press("cancel_btn");
        QCOMPARE(ctrl_->this_pages_name, QString("Main"));
        // The Main page's ID field shows "test", not the text typed on the join page.
        QCOMPARE(on_page<QLineEdit>("text_id")->text(), QString("test"));
    }

    void passwordPageChecksInOrder_data() {
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        // Builds the three password fields in page order: old, new, repetition.
        const auto row = [](const QString& old_pw, const QString& new1, const QString& new2) {
            return Fields{{"text_pw_org", old_pw}, {"text_pw_new1", new1}, {"text_pw_new2", new2}};
        };
        QTest::newRow("all empty") << row("", "", "") << "Please enter your old password."
                                   << "text_pw_org";
        QTest::newRow("blank old") << row("  ", "a", "a") << "Please enter your old password."
                                   << "text_pw_org";
        QTest::newRow("new") << row("x", "", "b") << "Please enter your new password."
                             << "text_pw_new1";
        QTest::newRow("repetition") << row("x", "a", " ") << "Please enter your confirm password."
                                    << "text_pw_new2";
        // With a wrong old password the mismatch is never mentioned.
        QTest::newRow("wrong old, mismatch")
            << row("wrong", "a", "b")
            << "It is different from the password you were using. Please check your password."
            << "text_pw_org";
        // Only with the right old password is the mismatch reported, with a trailing blank in its
        // message, and focus moves to the repetition field.
        QTest::newRow("right old, mismatch")
            << row("old-pass", "a", "b") << "The entered passwords do not match. "
            << "text_pw_new2";
    }

    void passwordPageChecksInOrder() {
        QFETCH(Fields, fields);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        QVERIFY(harness_.log_in(*ctrl_, "pwuser", "old-pass"));
        ctrl_->menu_changepw->trigger();
        QCOMPARE(ctrl_->label_page_names->text(), QString("Change Password"));
        QCOMPARE(status(), QString("Change User Password."));
        fill(fields);
        press("confirm_btn");
        QCOMPARE(status(), message);
        QCOMPARE(focused(), focus);
        // The old-password field keeps its text after a failed check.
        QCOMPARE(on_page<QLineEdit>("text_pw_org")->text(), fields[0].second);
    }

    void passwordChangeTakesTrimmedPasswords() {
        QVERIFY(harness_.log_in(*ctrl_, "pwuser", "old-pass"));
        ctrl_->menu_changepw->trigger();
        // Both the old and the new password have blanks around them that must be trimmed.
        fill({{"text_pw_org", " old-pass "}, {"text_pw_new1", " new-pass "}, {"text_pw_new2", "new-pass"}});
        press("confirm_btn");
        // Success returns to Main; the logins below show the new password took effect.
        QCOMPARE(ctrl_->this_pages_name, QString("Main"));

        log_out();
        // The old password is refused and the trimmed new one is accepted.
        harness_.log_in(*ctrl_, "pwuser", "old-pass");
        QCOMPARE(status(), QString("Check the user Password, Please"));
        QVERIFY(harness_.log_in(*ctrl_, "pwuser", "new-pass"));
    }

    void emailPageChangesTheAdministratorsAddress() {
        QVERIFY(harness_.log_in_admin(*ctrl_));
        ctrl_->menu_changeemail->trigger();
        QCOMPARE(ctrl_->label_page_names->text(), QString("Change E-mail"));
        QCOMPARE(status(), QString("Change User E-mail."));
        const QString before = admin_email();
        QVERIFY(!before.isEmpty());
        // The page opens with the stored address already filled in.
        QCOMPARE(on_page<QLineEdit>("text_email")->text(), before);

        // With no password, the password check runs first.
        press("confirm_btn");
        QCOMPARE(status(), QString("Please enter your password."));
        QCOMPARE(focused(), QString("text_pw_org"));

        // A wrong password with a blank address fails on the address, so the address is checked
        // before the password is verified.
        fill({{"text_pw_org", "wrong"}, {"text_email", " "}});
        press("confirm_btn");
        QCOMPARE(status(), QString("Please enter your new E-mail."));
        QCOMPARE(focused(), QString("text_email"));

        fill({{"text_email", "office@example.org"}});
        press("confirm_btn");
        QCOMPARE(status(), QString("Please check your password."));
        QCOMPARE(focused(), QString("text_pw_org"));
        // A refused change leaves the stored address as it was.
        QCOMPARE(admin_email(), before);

        // Any non-empty text is taken as the new address.
        const QString admin_password = QString::fromStdString(harness_.server().admin_password());
        fill({{"text_pw_org", admin_password}, {"text_email", "front desk"}});
        press("confirm_btn");
        QCOMPARE(ctrl_->this_pages_name, QString("Main"));
        // Stored exactly as typed, with no pattern check, unlike at registration.
        QCOMPARE(admin_email(), QString("front desk"));

        // Password and address go trimmed.
        ctrl_->menu_changeemail->trigger();
        fill({{"text_pw_org", " " + admin_password + " "}, {"text_email", " office@example.org "}});
        press("confirm_btn");
        QCOMPARE(ctrl_->this_pages_name, QString("Main"));
        QCOMPARE(admin_email(), QString("office@example.org"));

        ctrl_->menu_changeemail->trigger();
        // The page reopens showing the newly stored address.
        QCOMPARE(on_page<QLineEdit>("text_email")->text(), QString("office@example.org"));
        press("cancel_btn");
        QCOMPARE(ctrl_->this_pages_name, QString("Main"));
    }
};

QTEST_MAIN(AccountPagesTest)
#include "account_pages_test.moc"
