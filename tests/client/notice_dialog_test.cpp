// The notice dialog against the real server: opened by the notice button only
// while logged in, rows with their buttons, confirming and deleting one or the
// ticked notices, paging after the last page is deleted, and "View".
#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "app/ctrl_manager.h"
#include "client_harness.h"
#include "gui_helpers.h"
#include "pages/account/notice_info_dialog.h"
#include "pages/common/table_look.h"

using namespace vuvudovi;
using namespace vuvudovi::testing;

namespace {

// Column indexes of the per-row button widgets in "member_list_table". They match the header order
// checked in rowsConfirmAndDelete, where "View", "Confirm" and "Del" are the sixth to eighth
// headers.
constexpr int kViewColumn = 5;
constexpr int kConfirmColumn = 6;
constexpr int kDelColumn = 7;

}  // namespace

// harness_ lives for the whole run, while ctrl_, modals_ and dialog_ are rebuilt in init() and
// dropped in cleanup(), so no widget or answer carries over from one test to the next.
class NoticeDialogTest : public QObject {
    Q_OBJECT

private:
    ClientHarness harness_;
    std::unique_ptr<CtrlManager> ctrl_;
    std::unique_ptr<ModalAnswerer> modals_;
    // Set only by open_dialog. The test that opens the dialog through the notice button leaves it
    // empty, so the helpers below must not be used there.
    std::unique_ptr<noticeInfoDialog> dialog_;

    // Looks up a dialog child by object name. It dereferences dialog_, so call it only after
    // open_dialog.
    template <typename T>
    T* in_dialog(const char* name) {
        return dialog_->findChild<T*>(name);
    }
    QTableWidget* table() { return in_dialog<QTableWidget>("member_list_table"); }
    // The item is dereferenced unchecked, so the cell must hold a text item. The button columns
    // hold cell widgets instead, and row_button reads those.
    QString cell(int row, int column) { return table()->item(row, column)->text(); }
    QString label(const char* name) { return in_dialog<QLabel>(name)->text(); }
    // qobject_cast gives null when the cell has no widget or a widget of another type, so callers
    // rely on the row holding a button in that column.
    QPushButton* row_button(int row, int column) {
        return qobject_cast<QPushButton*>(table()->cellWidget(row, column));
    }
    // Clicks the row's check box with the mouse, as a user would, so the dialog's own toggle
    // handling runs.
    void tick(int row) { QTest::mouseClick(cell_check_box(table(), row), Qt::LeftButton); }
    // Finds the first row whose "Project Name" column equals the name, or returns -1 when none
    // does. Callers look rows up again after each reload because rows shift as notices are
    // confirmed or deleted.
    int row_of(const QString& project_name) {
        for (int row = 0; row < table()->rowCount(); ++row)
            if (cell(row, 1) == project_name) return row;
        return -1;
    }

    // One notice for the administrator; returns nothing, the server numbers it.
    void add_notice(const std::string& pj_name, const std::string& state = "off",
                    const std::string& pj_no = "12") {
        std::string error;
        // The insert copies user_no and user_id from the admin's T_MEMBER row, so the notice
        // belongs to whoever logs in as admin. A confirm date is written only when state is "on";
        // otherwise it is empty. add_notice("read", "on") thus makes an already confirmed notice
        // whose Confirm button shows disabled.
        QVERIFY2(
            harness_.exec_sql("INSERT INTO T_NOTICE (user_no, user_id, pj_no, pj_name, job_step, job_state, "
                              "notice_state, notice_date, confirm_date) SELECT user_no, user_id, ?, ?, "
                              "'Mapping', 'Done', ?, '2024-05-01 10:00:00', ? FROM T_MEMBER "
                              "WHERE user_id = 'admin'",
                              {pj_no, pj_name, state, state == "on" ? "2024-05-02 09:00:00" : ""}, &error),
            error.c_str());
    }
    // Builds a fresh dialog on the current CtrlManager and shows it without a modal loop, so the
    // test can reach its widgets directly. The assignment destroys any earlier dialog.
    void open_dialog() {
        dialog_ = std::make_unique<noticeInfoDialog>(ctrl_.get());
        dialog_->show();
    }

private slots:
    // Runs once for the whole run. The project row numbered 12 belongs to admin and is named
    // "demo"; add_notice defaults pj_no to "12", so every notice points at it.
    void initTestCase() {
        VUVUDOVI_START_HARNESS(harness_);
        std::string error;
        // The project that the notices are about, so that "View" leads somewhere real.
        QVERIFY2(
            harness_.exec_sql("INSERT INTO T_PROJECT (pj_no, pj_us_id, pj_us_no, pj_name) "
                              "SELECT 12, user_id, user_no, 'demo' FROM T_MEMBER WHERE user_id = 'admin'",
                              {}, &error),
            error.c_str());
    }

    // The server check comes first so that a server lost in an earlier test is back before any SQL
    // runs. T_NOTICE is emptied so that totals and row order start from nothing. The client is
    // connected but not logged in, which the first test relies on.
    void init() {
        std::string error;
        QVERIFY2(harness_.ensure_server_running(&error), error.c_str());
        QVERIFY(harness_.exec_sql("DELETE FROM T_NOTICE"));
        ctrl_ = std::make_unique<CtrlManager>();
        modals_ = std::make_unique<ModalAnswerer>();
        QVERIFY(harness_.connect_client(*ctrl_));
    }

    // The dialog goes first while the CtrlManager it was built on still exists, and ctrl_ goes
    // last after its windows are closed.
    void cleanup() {
        dialog_.reset();
        ClientHarness::close_all(*ctrl_);
        modals_.reset();
        ctrl_.reset();
    }

    void noticeButtonOpensTheDialogWhenLoggedIn() {
        // A click while logged out must open no window at all; seen() lists every modal window the
        // answerer has met.
        ctrl_->main_notice_cnt_label->click();
        QVERIFY(modals_->seen().isEmpty());

        QVERIFY(harness_.log_in_admin(*ctrl_));
        add_notice("opened");
        int rows = -1;
        // The handler runs on the next modal window. It reads the row count and clicks close, so
        // the click below can return.
        modals_->then([&](QWidget* dialog) {
            rows = dialog->findChild<QTableWidget*>("member_list_table")->rowCount();
            dialog->findChild<QPushButton*>("close_btn")->click();
        });
        ctrl_->main_notice_cnt_label->click();
        // class_name carries the namespace, as the meta-object reports it.
        QCOMPARE(modals_->seen().last().class_name, QString("vuvudovi::noticeInfoDialog"));
        QCOMPARE(modals_->seen().last().title, QString("Notice"));
        QCOMPARE(rows, 1);
        // The dialog's name stays in the breadcrumb until the next page switch.
        QCOMPARE(ctrl_->label_page_names->text(), QString("Notice List"));
        QCOMPARE(ctrl_->this_pages_name, QString("Notice List"));
    }

    void emptyListAndNothingTicked() {
        QVERIFY(harness_.log_in_admin(*ctrl_));
        open_dialog();
        QCOMPARE(label("label_total"), QString("0"));
        // With no notices the label shows page 1 of 0 pages, and both paging buttons are disabled.
        QCOMPARE(label("label_page"), QString("1 / 0"));
        QVERIFY(!in_dialog<QPushButton>("prev_btn")->isEnabled());
        QVERIFY(!in_dialog<QPushButton>("next_btn")->isEnabled());
        QCOMPARE(table()->rowCount(), 0);

        struct Case {
            const char* button;
            QString title, text;
        };
        const Case cases[] = {{"del_btn", "Delete data", "Please select the data to delete."},
                              {"con_btn", "Confirm data", "Please select the data to confirm."}};
        for (const Case& c : cases) {
            // The button set and icon are captured inside the handler because the box is gone once
            // click() returns. Each bulk button with nothing ticked must ask a question that
            // offers only Yes.
            QMessageBox::StandardButtons buttons;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            modals_->then([&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                buttons = box->standardButtons();
                icon = box->icon();
                box->button(QMessageBox::Yes)->click();
            });
            in_dialog<QPushButton>(c.button)->click();
            QCOMPARE(modals_->seen().last().title, c.title);
            QCOMPARE(modals_->seen().last().text, c.text);
            QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
            QCOMPARE(icon, QMessageBox::Question);
        }
    }

    void rowsConfirmAndDelete() {
        QVERIFY(harness_.log_in_admin(*ctrl_));
        // The notices are added in order, so the server numbers them first, second, third, fourth,
        // read.
        for (const char* name : {"first", "second", "third", "fourth"}) add_notice(name);
        add_notice("read", "on");
        open_dialog();

        QStringList headers;
        for (int i = 0; i < table()->columnCount(); ++i) headers << table()->horizontalHeaderItem(i)->text();
        QCOMPARE(headers, (QStringList{"Check", "Project Name", "Job Step", "Job State", "Confirm Date",
                                       "View", "Confirm", "Del"}));
        QVERIFY(!table()->verticalHeader()->isVisible());
        QCOMPARE(label("label_total"), QString("5"));
        QCOMPARE(label("label_page"), QString("1 / 1"));
        // Highest number first.
        QCOMPARE(cell(0, 1), QString("read"));
        QCOMPARE(cell(4, 1), QString("first"));
        QCOMPARE(cell(0, 2), QString("Mapping"));
        QCOMPARE(cell(0, 3), QString("Done"));
        // The Confirm Date column shows the date that add_notice wrote for the "on" notice.
        QCOMPARE(cell(0, 4), QString("2024-05-02 09:00:00"));
        QCOMPARE(row_button(0, kViewColumn)->text(), QString("View"));
        // Row 0 is "read", already confirmed, so its Confirm is disabled; row 1 is "fourth", not
        // yet confirmed.
        QVERIFY(!row_button(0, kConfirmColumn)->isEnabled());
        QVERIFY(row_button(1, kConfirmColumn)->isEnabled());

        // "Confirm" of one row; its button is disabled after the reload.
        row_button(row_of("fourth"), kConfirmColumn)->click();
        QVERIFY(!row_button(row_of("fourth"), kConfirmColumn)->isEnabled());

        // "Del" deletes at once, without a question.
        const int boxes_before = modals_->seen().size();
        row_button(row_of("third"), kDelColumn)->click();
        QCOMPARE(modals_->seen().size(), boxes_before);
        QCOMPARE(row_of("third"), -1);
        // The total drops from 5 to 4.
        QCOMPARE(label("label_total"), QString("4"));

        // The ticked rows: No changes nothing, Yes confirms both.
        tick(row_of("first"));
        tick(row_of("second"));
        // then_answer queues the reply for the next message box. No leaves "first" unconfirmed.
        modals_->then_answer(QMessageBox::No);
        in_dialog<QPushButton>("con_btn")->click();
        QCOMPARE(modals_->seen().last().title, QString("Confirm data"));
        // The question carries the number of ticked rows, 2 here.
        QCOMPARE(modals_->seen().last().text, QString("Do you want to confirm 2 pieces of data?"));
        QVERIFY(row_button(row_of("first"), kConfirmColumn)->isEnabled());
        modals_->then_answer(QMessageBox::Yes);
        in_dialog<QPushButton>("con_btn")->click();
        QVERIFY(!row_button(row_of("first"), kConfirmColumn)->isEnabled());
        QVERIFY(!row_button(row_of("second"), kConfirmColumn)->isEnabled());
        // After the Yes the reload redraws the rows with their check boxes clear.
        QVERIFY(!cell_check_box(table(), row_of("first"))->isChecked());

        // Ticks three of the four rows left, confirmed or not. After Yes only "second" remains.
        tick(row_of("first"));
        tick(row_of("read"));
        tick(row_of("fourth"));
        modals_->then_answer(QMessageBox::Yes);
        in_dialog<QPushButton>("del_btn")->click();
        QCOMPARE(modals_->seen().last().title, QString("Delete data"));
        QCOMPARE(modals_->seen().last().text, QString("Do you want to delete 3 pieces of data?"));
        QCOMPARE(table()->rowCount(), 1);
        QCOMPARE(cell(0, 1), QString("second"));
    }

    void deletingTheLastPageMovesBackAPage() {
        QVERIFY(harness_.log_in_admin(*ctrl_));
        // 23 notices at ten per page give three pages of 10, 10 and 3 rows. With the highest
        // number first, n23 tops page 1 and n13 tops page 2.
        for (int i = 1; i <= 23; ++i) add_notice("n" + std::to_string(i));
        open_dialog();
        // movepage_table is the page-number strip, one column per page.
        auto* strip = in_dialog<QTableWidget>("movepage_table");
        QCOMPARE(label("label_page"), QString("1 / 3"));
        QCOMPARE(strip->columnCount(), 3);
        QCOMPARE(cell(0, 1), QString("n23"));

        in_dialog<QPushButton>("next_btn")->click();
        QCOMPARE(label("label_page"), QString("2 / 3"));
        QCOMPARE(cell(0, 1), QString("n13"));
        // Clicks the third column of the strip, page 3, at the centre of its cell.
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, {},
                          strip->visualItemRect(strip->item(0, 2)).center());
        QCOMPARE(label("label_page"), QString("3 / 3"));
        QCOMPARE(table()->rowCount(), 3);
        QVERIFY(!in_dialog<QPushButton>("next_btn")->isEnabled());

        // Deleting all three rows of page 3 leaves 20 notices, which is two pages. The dialog
        // pulls back to page 2, strip column 1, and shows n13 first.
        for (int row = 0; row < 3; ++row) tick(row);
        modals_->then_answer(QMessageBox::Yes);
        in_dialog<QPushButton>("del_btn")->click();
        QCOMPARE(label("label_total"), QString("20"));
        QCOMPARE(label("label_page"), QString("2 / 2"));
        QCOMPARE(strip->columnCount(), 2);
        QCOMPARE(strip->currentColumn(), 1);
        QCOMPARE(cell(0, 1), QString("n13"));
        QVERIFY(!in_dialog<QPushButton>("next_btn")->isEnabled());

        // A single "Del" that empties the last page moves back as well.
        add_notice("n24");
        // The refresh counts 21 notices, so three pages again, while staying on page 2. Page 3
        // then holds n24 alone, and deleting it brings the count back to 20, which is "2 / 2".
        in_dialog<QPushButton>("refresh_btn")->click();
        QCOMPARE(label("label_page"), QString("2 / 3"));
        in_dialog<QPushButton>("next_btn")->click();
        QCOMPARE(label("label_page"), QString("3 / 3"));
        QCOMPARE(table()->rowCount(), 1);
        row_button(0, kDelColumn)->click();
        QCOMPARE(label("label_page"), QString("2 / 2"));
    }

    void viewOpensTheProjectAndCloses() {
        QVERIFY(harness_.log_in_admin(*ctrl_));
        // The notice names project 12, the row made in initTestCase.
        add_notice("demo", "off", "12");
        open_dialog();
        QVERIFY(dialog_->isVisible());
        row_button(0, kViewColumn)->click();
        // View stores the project number in the controller as a JSON string, then hides the dialog
        // and accepts it.
        QVERIFY(ctrl_->now_pj_no.is_string());
        QCOMPARE(QString::fromStdString(ctrl_->now_pj_no.get<std::string>()), QString("12"));
        QVERIFY(!dialog_->isVisible());
        QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(NoticeDialogTest)
#include "notice_dialog_test.moc"
