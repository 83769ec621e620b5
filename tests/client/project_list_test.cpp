// The project list against the real server: rows ten to a page newest first,
// the state colours, the page strip, deletion of ticked projects, and the
// buttons that lead to the other project pages.
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "app/ctrl_manager.h"
#include "client_harness.h"
#include "gui_helpers.h"
#include "pages/common/table_look.h"
#include "pages/project/w_p_project_list_ui.h"

using namespace vuvudovi;
using namespace vuvudovi::testing;

namespace {

// The only user this suite works with: set_projects deletes and inserts rows for this user alone,
// and every test logs in as this user.
const char* kUser = "lister";
const char* kPassword = "pw-lister-1";

}  // namespace

// Each test gets a fresh CtrlManager that is logged in and sitting on the Project List page. The
// harness is started once and shared by all tests. Test data goes straight into the database
// through SQL, and the client then has to reload to see it.
class ProjectListTest : public QObject {
    Q_OBJECT

private:
    // harness_ lives for the whole run. ctrl_ is rebuilt in init so that no page state carries
    // from one test to the next. token_ lets server_numbers ask the server directly, without going
    // through the GUI.
    ClientHarness harness_;
    std::unique_ptr<CtrlManager> ctrl_;
    std::string token_;

    template <typename T>
    T* on_page(const QString& name) {
        // Every helper below looks its widget up again on each call rather than keeping a pointer,
        // so it always acts on the page that is shown now.
        return ClientHarness::on_page<T>(*ctrl_, name);
    }
    QTableWidget* table() { return on_page<QTableWidget>("project_list_table"); }
    QTableWidget* strip() { return on_page<QTableWidget>("movepage_table"); }
    QString label(const char* name) { return on_page<QLabel>(name)->text(); }
    QPushButton* button(const char* name) { return on_page<QPushButton>(name); }
    // Row and column are zero-based table indices. Column 1 holds the project number and column 2
    // the project name.
    QString cell(int row, int column) { return table()->item(row, column)->text(); }

    // `count` projects of the test user; odd ones "Ready", even ones "Running".
    void set_projects(int count) {
        std::string error;
        // Deleting first means each case starts from exactly `count` rows, whatever an earlier
        // test or case left behind.
        QVERIFY2(harness_.exec_sql("DELETE FROM T_PROJECT WHERE pj_us_id = ?", {kUser}, &error),
                 error.c_str());
        // A count of zero stops after the delete, which gives the empty list that the "0 / 0" case
        // needs.
        if (count == 0) return;
        // The recursive CTE yields n = 1..count, with count sent as text and cast to INTEGER. The
        // join with T_MEMBER copies the user's id and number into each row. The fixed timestamps
        // let cells be compared literally. The parity of n picks the state, so count 3 gives
        // project 1 "Ready", project 2 "Running" and project 3 "Ready".
        QVERIFY2(
            harness_.exec_sql(
                "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < CAST(? AS "
                "INTEGER)) "
                "INSERT INTO T_PROJECT (pj_us_id, pj_us_no, pj_name, pj_create, pj_update, pj_step, "
                "pj_running) "
                "SELECT m.user_id, m.user_no, 'project ' || n, '2024-01-02 03:04:05', '2024-02-03 04:05:06', "
                "'FastQC', CASE WHEN n % 2 = 0 THEN 'Running' ELSE 'Ready' END FROM c, T_MEMBER m "
                "WHERE m.user_id = ?",
                {std::to_string(count), kUser}, &error),
            error.c_str());
    }
    // The project numbers the server holds for the user, newest first.
    QStringList server_numbers() {
        // One page of up to 100 rows, sorted by pj_no descending and holding only pj_no, is enough
        // for every list these tests compare against (at most 12 projects).
        Json args = {{"tbname", "T_PROJECT"},
                     {"pages", 1},
                     {"limits", 100},
                     {"orders", "DESC"},
                     {"orders_fields", "pj_no"},
                     {"setfield", {"pj_no"}},
                     {"user_id", kUser}};
        QStringList numbers;
        // json_text turns each number into the same text the table shows, so the two lists compare
        // directly.
        for (const Json& row : harness_.http_call("tblist_project", args, token_))
            numbers << json_text(row["pj_no"]);
        return numbers;
    }
    QStringList shown_numbers() {
        QStringList numbers;
        // Reads the "No" column of every row currently on the page, top to bottom.
        for (int row = 0; row < table()->rowCount(); ++row) numbers << cell(row, 1);
        return numbers;
    }
    QList<int> strip_numbers() {
        QList<int> numbers;
        // The strip is a one-row table with one page number per column.
        for (int column = 0; column < strip()->columnCount(); ++column)
            numbers << strip()->item(0, column)->text().toInt();
        return numbers;
    }
    void click_strip(int number) {
        // Clicks the centre of the matching cell inside the viewport, as a user would, so the
        // page's own click handling does the page change.
        for (int column = 0; column < strip()->columnCount(); ++column) {
            QTableWidgetItem* item = strip()->item(0, column);
            if (item->text().toInt() == number) {
                QTest::mouseClick(strip()->viewport(), Qt::LeftButton, {},
                                  strip()->visualItemRect(item).center());
                return;
            }
        }
        // Fails the test when the page number is absent, rather than carrying on without having
        // moved.
        QFAIL(qPrintable(QString("no page %1 in the strip").arg(number)));
    }
    // Column 0 holds a check box widget; clicking it is what ticks the row for deletion.
    void tick(int row) { QTest::mouseClick(cell_check_box(table(), row), Qt::LeftButton); }

private slots:
    // Runs once for the suite. An empty token would make every server_numbers call fail, so the
    // suite stops here instead.
    void initTestCase() {
        VUVUDOVI_START_HARNESS(harness_);
        harness_.add_member(kUser, kPassword);
        token_ = harness_.token_for(kUser, kPassword);
        QVERIFY(!token_.empty());
    }

    void init() {
        ctrl_ = std::make_unique<CtrlManager>();
        QVERIFY(harness_.connect_client(*ctrl_));
        // Logging in can raise a message box; the answer queued with Ok keeps it from blocking the
        // test.
        ModalAnswerer modals;
        modals.then_answer(QMessageBox::Ok);
        QVERIFY(harness_.log_in(*ctrl_, kUser, kPassword));
        QCOMPARE(ctrl_->this_pages_name, QString("Project List"));
        QCOMPARE(ctrl_->label_page_names->text(), QString("Project List"));
    }

    void cleanup() {
        // Windows are closed before the manager is destroyed, and the next init builds a new one.
        ClientHarness::close_all(*ctrl_);
        ctrl_.reset();
    }

    void pagingFollowsTheTotal() {
        // For example, 11 projects at ten per page give two pages: page 1 shows 10 rows, only next
        // is enabled, and the strip reads {1, 2}. Zero projects give "0 / 0", no rows, an empty
        // strip and both buttons disabled.
        const struct {
            int projects;
            const char* page;
            bool prev, next;
            int rows;
            QList<int> strip;
        } cases[] = {
            {0, "0 / 0", false, false, 0, {}},
            {10, "1 / 1", false, false, 10, {1}},
            {11, "1 / 2", false, true, 10, {1, 2}},
        };
        for (const auto& c : cases) {
            set_projects(c.projects);
            // The rows were changed straight in the database, so the page has to reload before it
            // can show them.
            button("refresh_btn")->click();
            QCOMPARE(label("label_total"), QString::number(c.projects));
            QCOMPARE(label("label_page"), QString(c.page));
            QCOMPARE(button("prev_btn")->isEnabled(), c.prev);
            QCOMPARE(button("next_btn")->isEnabled(), c.next);
            QCOMPARE(table()->rowCount(), c.rows);
            QCOMPARE(strip_numbers(), c.strip);
        }
        // Page 2 of 11 holds the oldest project alone.
        button("next_btn")->click();
        // After the loop the last case, 11 projects, is still loaded, so next leads to page 2.
        QCOMPARE(label("label_page"), QString("2 / 2"));
        QVERIFY(button("prev_btn")->isEnabled());
        QVERIFY(!button("next_btn")->isEnabled());
        // server_numbers is newest first, so mid(10) drops the ten rows of page 1 and leaves only
        // the oldest.
        QCOMPARE(shown_numbers(), server_numbers().mid(10));
        // The strip's current column follows the page: page 2 sits in column 1.
        QCOMPARE(strip()->currentColumn(), 1);
        button("prev_btn")->click();
        QCOMPARE(label("label_page"), QString("1 / 2"));
    }

    void rowsAreNewestFirstWithStateColours() {
        set_projects(3);
        button("refresh_btn")->click();
        QCOMPARE(table()->columnCount(), 8);
        QStringList headers;
        for (int column = 0; column < 8; ++column) headers << table()->horizontalHeaderItem(column)->text();
        QCOMPARE(headers, (QStringList{"Check", "No", "Project Name", "Create Time", "Update Time",
                                       "Process State", "Processing", "View"}));
        // The shown order must equal the server's descending pj_no order.
        QCOMPARE(shown_numbers(), server_numbers());
        // Newest first: project 3 ("Ready"), then project 2 ("Running").
        QCOMPARE(cell(0, 2), QString("project 3"));
        QCOMPARE(cell(0, 3), QString("2024-01-02 03:04:05"));
        QCOMPARE(cell(0, 4), QString("2024-02-03 04:05:06"));
        QCOMPARE(cell(0, 5), QString("FastQC"));
        QCOMPARE(cell(0, 6), QString("Ready"));
        // The state column is coloured by its text: darkGreen for "Ready" and red for "Running".
        QCOMPARE(table()->item(0, 6)->foreground().color(), QColor(Qt::darkGreen));
        QCOMPARE(cell(1, 6), QString("Running"));
        QCOMPARE(table()->item(1, 6)->foreground().color(), QColor(Qt::red));
        // Cells are read-only, boxes start unticked, column 7 holds a "View" button, and row
        // numbers are hidden.
        QVERIFY(!(table()->item(0, 2)->flags() & Qt::ItemIsEditable));
        QVERIFY(!cell_check_box(table(), 0)->isChecked());
        QCOMPARE(qobject_cast<QPushButton*>(table()->cellWidget(0, 7))->text(), QString("View"));
        QVERIFY(!table()->verticalHeader()->isVisible());
    }

    void stripShowsElevenPagesAroundTheCurrentOne() {
        // 250 projects at ten per page give 25 pages, and the strip shows at most 11 of them.
        set_projects(250);
        button("refresh_btn")->click();
        QCOMPARE(label("label_page"), QString("1 / 25"));
        QCOMPARE(strip_numbers(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        const struct {
            int click;
            int first;
        } moves[] = {{11, 6}, {12, 7}, {17, 12}, {22, 15}, {25, 15}};
        for (const auto& m : moves) {
            click_strip(m.click);
            QCOMPARE(label("label_page"), QString("%1 / 25").arg(m.click));
            QList<int> expected;
            for (int n = m.first; n < m.first + 11; ++n) expected << n;
            QCOMPARE(strip_numbers(), expected);
            // The strip's current cell always carries the number of the page just opened.
            QCOMPARE(strip()->item(0, strip()->currentColumn())->text(), QString::number(m.click));
        }
        QVERIFY(!button("next_btn")->isEnabled());
        QCOMPARE(table()->rowCount(), 10);
        // Page 25 holds rows 241..250 of the newest-first list, which are projects 10 down to 1.
        QCOMPARE(cell(0, 2), QString("project 10"));
        QCOMPARE(cell(9, 2), QString("project 1"));
    }

    void deletionAsksAndDeletesTheTickedProjects() {
        // Twelve projects give two pages: ten rows, then two.
        set_projects(12);
        button("refresh_btn")->click();
        ModalAnswerer modals;

        // Nothing ticked: a box with Yes alone, and nothing sent.
        QMessageBox::StandardButtons buttons;
        // Records which buttons the box offers before clicking Yes, so the test can check that Yes
        // is the only one.
        modals.then([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            buttons = box->standardButtons();
            box->button(QMessageBox::Yes)->click();
        });
        button("del_btn")->click();
        QCOMPARE(modals.seen().size(), 1);
        QCOMPARE(modals.seen()[0].title, QString("Delete data"));
        QCOMPARE(modals.seen()[0].text, QString("Please select the data to delete."));
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
        // The server still has all 12 projects, so the Yes on the empty-selection box deleted
        // nothing.
        QCOMPARE(server_numbers().size(), 12);

        // The whole last page ticked: No keeps them, Yes deletes them and the
        // list moves back to the page that is now the last.
        button("next_btn")->click();
        // The second page holds the two oldest projects; their numbers are kept to check later
        // that they are gone.
        QCOMPARE(table()->rowCount(), 2);
        const QStringList last_page = shown_numbers();
        tick(0);
        tick(1);
        // No must leave the server untouched; the same ticks then stay in place for the Yes that
        // follows.
        modals.then_answer(QMessageBox::No);
        button("del_btn")->click();
        QCOMPARE(modals.seen().last().text, QString("Do you want to delete 2 pieces of data?"));
        QCOMPARE(server_numbers().size(), 12);
        modals.then_answer(QMessageBox::Yes);
        button("del_btn")->click();
        // Ten projects remain, which is one page, so the list lands on "1 / 1" with a full page.
        QCOMPARE(label("label_total"), QString("10"));
        QCOMPARE(label("label_page"), QString("1 / 1"));
        QCOMPARE(table()->rowCount(), 10);
        for (const QString& gone : last_page) QVERIFY(!server_numbers().contains(gone));

        // Three ticked on the first page.
        const QStringList before = server_numbers();
        tick(0);
        tick(4);
        tick(9);
        modals.then_answer(QMessageBox::Yes);
        button("del_btn")->click();
        QCOMPARE(modals.seen().last().text, QString("Do you want to delete 3 pieces of data?"));
        QStringList expected = before;
        // Rows are removed from the highest index down, so each removal does not shift the indices
        // still to come: 9, then 4, then 0 leave seven numbers.
        for (int row : {9, 4, 0}) expected.removeAt(row);
        QCOMPARE(server_numbers(), expected);
        QCOMPARE(shown_numbers(), expected);
        // The reload clears the ticks.
        for (int row = 0; row < table()->rowCount(); ++row)
            QVERIFY(!cell_check_box(table(), row)->isChecked());
        QVERIFY(modals.idle());
    }

    void buttonsLeadToTheOtherProjectPages() {
        set_projects(3);
        button("refresh_btn")->click();
        const QString second = cell(1, 1);
        // Row 1 is project 2. Its View button stores that project's number in now_pj_no, as a
        // string, and opens Project View.
        qobject_cast<QPushButton*>(table()->cellWidget(1, 7))->click();
        QVERIFY(ctrl_->now_pj_no.is_string());
        QCOMPARE(json_text(ctrl_->now_pj_no), second);
        QCOMPARE(ctrl_->this_pages_name, QString("Project View"));

        // The switch back goes through change_widget by page name, not through a button.
        ctrl_->change_widget("Project List");
        button("new_pjoject_btn")->click();
        QCOMPARE(ctrl_->this_pages_name, QString("Project Create"));

        // The one-step page is not built yet: the page area is left empty.
        ctrl_->change_widget("Project List");
        button("pushButton_onestep")->click();
        // The current page of the stack must no longer be the list, and its object name must be
        // one of the two that are checked.
        QWidget* page = ClientHarness::current_page(*ctrl_);
        QVERIFY(!qobject_cast<w_p_project_list_UI*>(page));
        QVERIFY(page->objectName() == "page" || page->objectName() == "page_2");
    }
};

// QTEST_MAIN makes the application object and runs each private slot in turn. The .moc include is
// there because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(ProjectListTest)
#include "project_list_test.moc"
