// Member administration against the real server: the protected administrator
// row, level changes through the level dialog, deletion, the password reset
// with the clipboard up to the next login, and paging ten to a page.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "app/ctrl_manager.h"
#include "client_harness.h"
#include "gui_helpers.h"
#include "pages/account/random_password.h"
#include "pages/common/table_look.h"

using namespace vuvudovi;
using namespace vuvudovi::testing;

// The harness and its processes live for the whole suite. init gives each test a fresh controller,
// connection and answerer, with every member except admin removed from the store.
class MemberListTest : public QObject {
    Q_OBJECT

private:
    ClientHarness harness_;
    std::unique_ptr<CtrlManager> ctrl_;
    // Created in init and deleted in cleanup, so each test starts with an empty handler queue and
    // seen list.
    ModalAnswerer* modals_ = nullptr;

    template <typename T>
    T* on_page(const QString& name) {
        return ClientHarness::on_page<T>(*ctrl_, name);
    }
    // Columns used below, from the header check: 1 No, 2 ID, 3 Name, 4 Email, 7 Authorization, 9
    // Reset password.
    QTableWidget* table() { return on_page<QTableWidget>("member_list_table"); }
    QString cell(int row, int column) { return table()->item(row, column)->text(); }
    QString label(const char* name) { return on_page<QLabel>(name)->text(); }
    void press(const char* name) { on_page<QPushButton>(name)->click(); }
    // The reset control is a button placed in column 9 rather than a table item.
    QPushButton* reset_button(int row) { return qobject_cast<QPushButton*>(table()->cellWidget(row, 9)); }

    // Searches the ID column of the current page only, and returns -1 when the ID is not on it.
    int row_of(const QString& id) {
        for (int row = 0; row < table()->rowCount(); ++row)
            if (cell(row, 2) == id) return row;
        return -1;
    }
    void tick(int row) {
        QCheckBox* box = cell_check_box(table(), row);
        QVERIFY(box);
        // A real mouse click goes through the page's own click handling, which setChecked would
        // bypass.
        QTest::mouseClick(box, Qt::LeftButton);
    }
    void open_member_list() {
        QVERIFY(harness_.log_in_admin(*ctrl_));
        QCOMPARE(ctrl_->menu_join->text(), QString("Member Management"));
        ctrl_->menu_join->trigger();
        QCOMPARE(ctrl_->this_pages_name, QString("Member List"));
    }
    void add_bulk_members(int count) {
        for (int i = 0; i < count; ++i) {
            std::string error;
            // Rows are inserted directly instead of through join_insert, which is faster for many
            // members. IDs run from bulk0 to bulk(count-1), all at level 5.
            QVERIFY2(harness_.exec_sql("INSERT INTO T_MEMBER (user_id, user_pw, user_name_l, user_name_f, "
                                       "user_level) VALUES (?, 'unused', 'Bulk', ?, '5')",
                                       {"bulk" + std::to_string(i), std::to_string(i)}, &error),
                     error.c_str());
        }
    }
    // Answers the next message box with `answer` after noting its buttons and icon.
    void answer_noting(QMessageBox::StandardButton answer, QMessageBox::StandardButtons* buttons,
                       QMessageBox::Icon* icon) {
        // The handler keeps copies of the out-pointers and answer, since it runs later inside the
        // click, after this method has returned.
        modals_->then([=](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            *buttons = box->standardButtons();
            *icon = box->icon();
            box->button(answer)->click();
        });
    }

private slots:
    void initTestCase() { VUVUDOVI_START_HARNESS(harness_); }

    void init() {
        std::string error;
        QVERIFY2(harness_.ensure_server_running(&error), error.c_str());
        // Each test starts from a store that holds only the admin row.
        QVERIFY(harness_.exec_sql("DELETE FROM T_MEMBER WHERE user_id <> 'admin'"));
        ctrl_ = std::make_unique<CtrlManager>();
        modals_ = new ModalAnswerer;
        QVERIFY(harness_.connect_client(*ctrl_));
    }

    void cleanup() {
        ClientHarness::close_all(*ctrl_);
        delete modals_;
        ctrl_.reset();
    }

    void randomPasswordsAreEightLettersFromTheWholeAlphabet() {
        const QRegularExpression letters("^[A-Za-z]{8}$");
        QSet<QChar> seen;
        // Across 2000 draws, every password must be exactly eight ASCII letters, and all 52 upper-
        // and lower-case letters must appear at least once.
        for (int i = 0; i < 2000; ++i) {
            const QString password = random_password();
            QVERIFY2(letters.match(password).hasMatch(), qPrintable(password));
            for (const QChar c : password) seen.insert(c);
        }
        QCOMPARE(seen.size(), 52);
    }

    void administratorRowCannotBeTickedOrReset() {
        open_member_list();
        QCOMPARE(ctrl_->label_page_names->text(), QString("Member List"));
        QStringList headers;
        for (int i = 0; i < table()->columnCount(); ++i) headers << table()->horizontalHeaderItem(i)->text();
        QCOMPARE(headers, (QStringList{"Check", "No", "ID", "Name", "Email", "Tel", "Organization",
                                       "Authorization", "Create Time", "Reset password"}));
        QVERIFY(!table()->verticalHeader()->isVisible());

        QCOMPARE(table()->rowCount(), 1);
        QCOMPARE(cell(0, 2), QString("admin"));
        QCOMPARE(cell(0, 7), QString("Admin"));
        tick(0);
        // Ticking the admin row leaves it unchecked.
        QVERIFY(!cell_check_box(table(), 0)->isChecked());
        QCOMPARE(reset_button(0)->text(), QString("Reset PW"));
        QVERIFY(!reset_button(0)->isEnabled());

        QCOMPARE(label("label_total"), QString("1"));
        QCOMPARE(label("label_page"), QString("1 / 1"));
        QVERIFY(!on_page<QPushButton>("prev_btn")->isEnabled());
        QVERIFY(!on_page<QPushButton>("next_btn")->isEnabled());
        auto* strip = on_page<QTableWidget>("movepage_table");
        QCOMPARE(strip->columnCount(), 1);
        QCOMPARE(strip->item(0, 0)->text(), QString("1"));

        // Nothing ticked: a question-icon box with Yes alone, and no request.
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // The handler has to be queued before the press, because the box appears during the click.
        answer_noting(QMessageBox::Yes, &buttons, &icon);
        press("del_btn");
        QCOMPARE(modals_->seen().last().title, QString("Delete user account"));
        QCOMPARE(modals_->seen().last().text, QString("Please select the user account to delete."));
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
        // With nothing ticked the box offers Yes alone, and the row count below shows no delete
        // was made.
        QCOMPARE(icon, QMessageBox::Question);

        answer_noting(QMessageBox::Yes, &buttons, &icon);
        press("level_btn");
        QCOMPARE(modals_->seen().last().title, QString("Change user level"));
        QCOMPARE(modals_->seen().last().text, QString("Please select the user to change the level."));
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
        QCOMPARE(table()->rowCount(), 1);
    }

    void levelDialogApprovesAndRevokes() {
        for (const char* id : {"wait1", "wait2", "wait3"})
            harness_.add_member(id, "pw-waiting", "10", "Ab", "Cd");
        // A level "10" member cannot get a token from the server.
        QVERIFY(harness_.token_for("wait1", "pw-waiting").empty());
        open_member_list();

        // Newest first; the name is last and first name without a blank.
        QCOMPARE(table()->rowCount(), 4);
        QCOMPARE(cell(0, 2), QString("wait3"));
        // No counts down, so the newest member is on top.
        QVERIFY(cell(0, 1).toInt() > cell(1, 1).toInt());
        // The last name and first name are joined without a space: "Ab" + "Cd".
        QCOMPARE(cell(0, 3), QString("AbCd"));
        QCOMPARE(cell(0, 4), QString("wait3@example.org"));
        QCOMPARE(cell(0, 7), QString("Not approved"));

        struct Step {
            const char* radio;
            const char* button;
            QString shown;
        };
        // The three steps run in order on the same three rows: approve, revoke, then choose
        // approve but cancel.
        const Step steps[] = {
            {"auth_rd_btn_01", "confirm_btn", "Approved"},
            {"auth_rd_btn_02", "confirm_btn", "Not approved"},
            {"auth_rd_btn_01", "cancel_btn", "Not approved"},  // Cancel changes nothing
        };
        for (const Step& step : steps) {
            for (int row = 0; row < 3; ++row) tick(row);
            QString title, question;
            bool authorization_preset = false;
            // The lambda captures locals by reference. That is safe only because it runs during
            // press, before they go out of scope.
            modals_->then([&](QWidget* dialog) {
                title = dialog->windowTitle();
                question = dialog->findChild<QLabel*>("confirm_lb")->text();
                authorization_preset = dialog->findChild<QRadioButton*>("auth_rd_btn_01")->isChecked();
                dialog->findChild<QRadioButton*>(step.radio)->click();
                dialog->findChild<QPushButton*>(step.button)->click();
            });
            press("level_btn");
            QCOMPARE(title, QString("Change user permissions"));
            QCOMPARE(question, QString("Change the permissions of 3 users. Are you sure?"));
            // The dialog opens with auth_rd_btn_01 checked each time, even right after a revoke.
            QVERIFY(authorization_preset);
            for (int row = 0; row < 3; ++row) QCOMPARE(cell(row, 7), step.shown);
            QCOMPARE(cell(3, 7), QString("Admin"));
            // A reload clears the ticks; Cancel does not reload.
            if (QString(step.button) == "confirm_btn") {
                for (int row = 0; row < 3; ++row) QVERIFY(!cell_check_box(table(), row)->isChecked());
            } else {
                // Cancel leaves the ticks, so they are cleared here and the later tick selects
                // wait1 alone.
                for (int row = 0; row < 3; ++row) tick(row);  // untick again
            }
        }

        // Approved members can log in.
        tick(row_of("wait1"));
        // No radio button is clicked, so the preset auth_rd_btn_01 approves.
        modals_->then_click_child("confirm_btn");
        press("level_btn");
        QCOMPARE(cell(row_of("wait1"), 7), QString("Approved"));
        QVERIFY(!harness_.token_for("wait1", "pw-waiting").empty());
        // wait2 keeps the "Not approved" level from the revoke step, so it still gets no token.
        QVERIFY(harness_.token_for("wait2", "pw-waiting").empty());
    }

    void deleteAsksWithTheNumberOfTickedMembers() {
        for (const char* id : {"del1", "del2", "keep1"}) harness_.add_member(id, "pw-del", "5");
        open_member_list();
        tick(row_of("del1"));
        tick(row_of("del2"));

        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // No is answered first, and the four rows must all still be there.
        answer_noting(QMessageBox::No, &buttons, &icon);
        press("del_btn");
        QCOMPARE(modals_->seen().last().title, QString("user delete"));
        // The text says "user" even for two members.
        QCOMPARE(modals_->seen().last().text, QString("Would you like to delete 2 user?"));
        QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(icon, QMessageBox::Question);
        QCOMPARE(table()->rowCount(), 4);

        modals_->then_answer(QMessageBox::Yes);
        press("del_btn");
        QCOMPARE(table()->rowCount(), 2);
        QCOMPARE(row_of("del1"), -1);
        QCOMPARE(row_of("del2"), -1);
        QVERIFY(row_of("keep1") >= 0);
        QCOMPARE(label("label_total"), QString("2"));
        // Cnts is 0 once del1 is gone. The -1 default shows a missing field.
        QCOMPARE(harness_.http_call("check_id", Json{{"user_id", "del1"}}).value("Cnts", -1), 0);
    }

    void resetPasswordGoesThroughTheClipboard() {
        harness_.add_member("reset1", "before-reset", "5", "Park", "Jisoo");
        open_member_list();
        // The capture group holds the offered eight-letter password. The pattern requires two
        // spaces before "has".
        const QRegularExpression question(
            "^Reset the password for user ParkJisoo\\.\\n"
            "The newly generated password  has been saved to the clipboard\\.\\n"
            "New Password : \\[ ([A-Za-z]{8}) \\]\\n"
            "Would you like to change to a new password\\?$");
        QClipboard* clipboard = QGuiApplication::clipboard();

        // No: the clipboard holds the new password, the old one still works.
        clipboard->setText("untouched");
        modals_->then_answer(QMessageBox::No);
        reset_button(row_of("reset1"))->click();
        QCOMPARE(modals_->seen().last().title, QString("Reset password"));
        QRegularExpressionMatch offered = question.match(modals_->seen().last().text);
        QVERIFY2(offered.hasMatch(), qPrintable(modals_->seen().last().text));
        // The password reaches the clipboard even when the answer is No, but the old password
        // still logs in.
        QCOMPARE(clipboard->text(), offered.captured(1));
        QVERIFY(!harness_.token_for("reset1", "before-reset").empty());

        // Yes: the new password replaces the old one; a timed box says so.
        modals_->then_answer(QMessageBox::Yes);
        modals_->then_answer(QMessageBox::Ok);
        const int seen_before = modals_->seen().size();
        reset_button(row_of("reset1"))->click();
        QCOMPARE(modals_->seen().size(), seen_before + 2);
        // The question is the first of the two new entries, at index seen_before.
        const QRegularExpressionMatch chosen = question.match(modals_->seen()[seen_before].text);
        QVERIFY(chosen.hasMatch());
        QCOMPARE(modals_->seen().last().title, QString("Password change completed"));
        QCOMPARE(modals_->seen().last().text,
                 QString("Password change for ParkJisoo is complete. Please check the clipboard.\n"
                         "Press the 'Yes' button to change the password to the one in the clipboard."));
        const QString new_password = clipboard->text();
        QCOMPARE(new_password, chosen.captured(1));
        QVERIFY(harness_.token_for("reset1", "before-reset").empty());
        QCOMPARE(ctrl_->this_pages_name, QString("Member List"));

        // The member logs in with what the clipboard holds.
        modals_->then_answer(QMessageBox::Yes);
        // A box raised by the login menu is answered Yes. After that the administrator is no
        // longer logged in.
        ctrl_->menu_login->trigger();
        QVERIFY(!ctrl_->login_yn);
        QVERIFY(harness_.log_in(*ctrl_, "reset1", new_password));
        QCOMPARE(ctrl_->login_user_id, QString("reset1"));
    }

    void pagesOfTenWithTheStrip() {
        // 23 rows at ten per page give pages of 10, 10 and 3.
        add_bulk_members(22);  // 23 with the administrator: three pages
        open_member_list();
        auto* strip = on_page<QTableWidget>("movepage_table");
        auto* prev = on_page<QPushButton>("prev_btn");
        auto* next = on_page<QPushButton>("next_btn");

        QCOMPARE(label("label_total"), QString("23"));
        QCOMPARE(label("label_page"), QString("1 / 3"));
        QCOMPARE(table()->rowCount(), 10);
        QVERIFY(cell(0, 1).toInt() > cell(9, 1).toInt());
        QVERIFY(!prev->isEnabled());
        QVERIFY(next->isEnabled());
        QCOMPARE(strip->columnCount(), 3);
        QCOMPARE(strip->currentColumn(), 0);

        const QString last_on_first_page = cell(9, 1);
        next->click();
        QCOMPARE(label("label_page"), QString("2 / 3"));
        // Page 2 continues downward from the last No on page 1.
        QVERIFY(cell(0, 1).toInt() < last_on_first_page.toInt());
        QVERIFY(prev->isEnabled());
        QCOMPARE(strip->currentColumn(), 1);

        // Clicking the strip's third column jumps straight to page 3.
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, {},
                          strip->visualItemRect(strip->item(0, 2)).center());
        QCOMPARE(label("label_page"), QString("3 / 3"));
        QCOMPARE(table()->rowCount(), 3);
        QVERIFY(!next->isEnabled());

        // The administrator (lowest number) stays on the last page; the two others go.
        QCOMPARE(cell(2, 2), QString("admin"));
        tick(0);
        tick(1);
        modals_->then_answer(QMessageBox::Yes);
        press("del_btn");
        // 23 - 2 = 21 still needs three pages (10, 10, 1), so the view stays on page 3.
        QCOMPARE(label("label_total"), QString("21"));
        QCOMPARE(label("label_page"), QString("3 / 3"));
        QCOMPARE(table()->rowCount(), 1);

        // Once the last page is gone (deleted elsewhere), the reload moves to the new last page.
        QVERIFY(harness_.exec_sql("DELETE FROM T_MEMBER WHERE user_id = 'bulk21'"));
        press("refresh_btn");
        QCOMPARE(label("label_total"), QString("20"));
        QCOMPARE(label("label_page"), QString("2 / 2"));
        QCOMPARE(table()->rowCount(), 10);
        QCOMPARE(strip->columnCount(), 2);
        QCOMPARE(strip->currentColumn(), 1);
        QVERIFY(!next->isEnabled());

        prev->click();
        QCOMPARE(label("label_page"), QString("1 / 2"));
        // A refresh on a page that still exists stays on it.
        press("refresh_btn");
        QCOMPARE(label("label_page"), QString("1 / 2"));
        QCOMPARE(table()->rowCount(), 10);
    }
};

QTEST_MAIN(MemberListTest)
#include "member_list_test.moc"
