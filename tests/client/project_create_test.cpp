// Step-by-step project creation against the real server: the remote file
// browser (navigation, the server's order, hand-back keys, new folders), the
// raw sets, the input checks in their order, the two modes of "Check Files",
// and the project that "Done" creates.
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>
#include <memory>

#include "app/ctrl_manager.h"
#include "client_harness.h"
#include "gui_helpers.h"
#include "pages/files/file_tree_dialog.h"

using namespace vuvudovi;
using namespace vuvudovi::testing;

namespace {

// The member created in initTestCase. Every test logs in as it, and token_ is its token for direct
// server calls.
const char* kUser = "creator";
const char* kPassword = "pw-creator-1";

// Names in column 0 of the top-level rows, top to bottom, which is the order the browser shows.
QStringList row_names(QTreeWidget* tree) {
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) names << tree->topLevelItem(i)->text(0);
    return names;
}

QTreeWidgetItem* row_named(QTreeWidget* tree, const QString& name) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == name) return tree->topLevelItem(i);
    return nullptr;
}

// A real mouse click at the centre of the row, so the tree's own click handling sets the current
// item. When the row is missing, QVERIFY2 fails and returns before clicking.
void click_row(QTreeWidget* tree, const QString& name) {
    QTreeWidgetItem* item = row_named(tree, name);
    QVERIFY2(item, qPrintable("no row " + name));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

// Emits the signal directly instead of double-clicking with the mouse, so only the handlers
// connected to itemDoubleClicked run.
void double_click_row(QTreeWidget* tree, const QString& name) {
    QTreeWidgetItem* item = row_named(tree, name);
    QVERIFY2(item, qPrintable("no row " + name));
    emit tree->itemDoubleClicked(item, 0);
}

// Closes a modal window that a failed check left open, so the test goes on.
struct CloseOnExit {
    QWidget* w;
    ~CloseOnExit() {
        if (w->isVisible()) w->close();
    }
};

// Gathers the file browser's widgets by object name. dialog is null when the window is not a
// FileTreeDialog, which the first handler checks. path shows the current folder, and choice holds
// the entry that Select hands back.
struct Browser {
    explicit Browser(QWidget* w)
        : dialog(qobject_cast<FileTreeDialog*>(w)),
          tree(w->findChild<QTreeWidget*>("tree_widget")),
          path(w->findChild<QLineEdit*>("path_edit")),
          choice(w->findChild<QLineEdit*>("file_name_f")),
          select(w->findChild<QPushButton*>("select_btn")),
          new_folder(w->findChild<QPushButton*>("new_folder_btn")) {}
    FileTreeDialog* dialog;
    QTreeWidget* tree;
    QLineEdit* path;
    QLineEdit* choice;
    QPushButton* select;
    QPushButton* new_folder;
};

}  // namespace

class ProjectCreateTest : public QObject {
    Q_OBJECT

private:
    ClientHarness harness_;
    std::unique_ptr<CtrlManager> ctrl_;
    std::string token_;
    QString root_;

    // Finds a widget by name on the page currently shown by ctrl_.
    template <typename T>
    T* on_page(const QString& name) {
        return ClientHarness::on_page<T>(*ctrl_, name);
    }
    QLineEdit* field(const char* name) { return on_page<QLineEdit>(name); }
    QPushButton* button(const QString& name) { return on_page<QPushButton>(name); }
    // A set box is named by the key it got when added. Keys are not renumbered when a set goes,
    // while the title shows the set's position.
    QString set_title(int key) { return on_page<QGroupBox>(QString("file_set_box_%1").arg(key))->title(); }

    // Creates the parent folders first, then writes the same short content to every file, whatever
    // its extension.
    void write_file(const QString& relative) {
        const QString path = root_ + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("@r\nACGT\n+\nIIII\n");
    }
    // The entry names of a server folder in the order the server sends them.
    QStringList server_order(const QString& folder) {
        QStringList names;
        // The reply's keys are the entry names; the browser's rows are compared against this
        // order.
        const Json reply = harness_.http_call("path_list", {{"pass_path", folder.toStdString()}}, token_);
        for (auto it = reply.begin(); it != reply.end(); ++it) names << QString::fromStdString(it.key());
        return names;
    }
    void open_create_page() {
        QVERIFY(ctrl_->change_widget("Project Create"));
        QCOMPARE(ctrl_->this_pages_name, QString("Project Create"));
    }
    // The name and memo carry spaces around them, which the created project shows trimmed as
    // "trial run" and "about it". The paths point at files made in initTestCase, and only set 1 is
    // filled.
    void fill_valid_input() {
        field("pj_name")->setText("  trial run ");
        on_page<QTextEdit>("pj_memo")->setPlainText("  about it \n");
        field("pj_server_path")->setText(root_ + "/projects");
        field("pj_ref_file")->setText(root_ + "/ref/genome.fa");
        field("file1_1")->setText(root_ + "/run1/S1_R1.fastq.gz");
        field("file2_1")->setText(root_ + "/run1/S1_R2.fastq.gz");
    }

private slots:
    void initTestCase() {
        VUVUDOVI_START_HARNESS(harness_);
        harness_.add_member(kUser, kPassword);
        token_ = harness_.token_for(kUser, kPassword);
        root_ = QString::fromStdString(harness_.browse_root());
        // The entries include one named "error", plus zeta.txt and Alpha.txt, so the listing order
        // is the server's and not a sort by the client. lane1 gives a second folder level.
        for (const char* f :
             {"ref/genome.fa", "ref/genes.gff", "run1/S1_R1.fastq.gz", "run1/S1_R2.fastq.gz",
              "run1/lane1/S2.fq.bz2", "run1/lane1/S2_2.fq.bz2", "zeta.txt", "Alpha.txt", "error"})
            write_file(f);
        // The empty folders: projects is the project directory, beta is a folder to pick in folder
        // mode.
        QDir().mkpath(root_ + "/projects");
        QDir().mkpath(root_ + "/beta");
    }

    void init() {
        ctrl_ = std::make_unique<CtrlManager>();
        QVERIFY(harness_.connect_client(*ctrl_));
        // The answerer clicks Ok on a box the log-in may show. It is local, so it is gone before
        // the test starts.
        ModalAnswerer modals;
        modals.then_answer(QMessageBox::Ok);
        QVERIFY(harness_.log_in(*ctrl_, kUser, kPassword));
        // The log-in fills ftp_path with the browse root, which is the browser's start folder.
        QCOMPARE(ctrl_->ftp_path, root_);
        open_create_page();
    }

    void cleanup() {
        ClientHarness::close_all(*ctrl_);
        ctrl_.reset();
    }

    void browserWalksFoldersInTheServersOrder() {
        ModalAnswerer modals;
        // This handler runs on the browser opened by file_sel_ref_btn. Its last double click on a
        // file closes the browser, so the click below returns.
        modals.then([&](QWidget* w) {
            CloseOnExit guard{w};
            Browser b(w);
            QVERIFY(b.dialog);
            QCOMPARE(w->windowTitle(), QString("Select File"));
            QVERIFY(!b.new_folder->isVisible());
            QCOMPARE(b.path->text(), root_);
            // The start folder: the server's order, an entry named "error" among them, no "..".
            QCOMPARE(row_names(b.tree), server_order(root_));
            QVERIFY(row_names(b.tree).contains("error"));
            QVERIFY(!row_names(b.tree).contains(".."));
            QTreeWidgetItem* run1 = row_named(b.tree, "run1");
            // Folders show bold and blue. Files are not bold, and their column 1 is right-aligned.
            QVERIFY(run1->font(0).bold());
            QCOMPARE(run1->foreground(0).color(), QColor(Qt::blue));
            QCOMPARE(int(row_named(b.tree, "zeta.txt")->textAlignment(1)),
                     int(Qt::AlignRight | Qt::AlignVCenter));
            QVERIFY(!row_named(b.tree, "zeta.txt")->font(0).bold());

            // In file mode a folder is not a choice.
            click_row(b.tree, "run1");
            // The choice stays empty.
            QCOMPARE(b.choice->text(), QString());
            // Down two folders and up twice.
            double_click_row(b.tree, "run1");
            QCOMPARE(b.path->text(), root_ + "/run1");
            // In a subfolder ".." comes first, before the server's entries; its column 1 is empty
            // and column 2 holds one space.
            QCOMPARE(row_names(b.tree), QStringList{".."} + server_order(root_ + "/run1"));
            QCOMPARE(row_named(b.tree, "..")->text(1), QString());
            QCOMPARE(row_named(b.tree, "..")->text(2), QString(" "));
            double_click_row(b.tree, "lane1");
            QCOMPARE(b.path->text(), root_ + "/run1/lane1");
            QCOMPARE(row_names(b.tree), (QStringList{"..", "S2.fq.bz2", "S2_2.fq.bz2"}));
            click_row(b.tree, "S2.fq.bz2");
            QCOMPARE(b.choice->text(), root_ + "/run1/lane1/S2.fq.bz2");
            click_row(b.tree, "..");
            // A click on ".." leaves the earlier choice in place.
            QCOMPARE(b.choice->text(), root_ + "/run1/lane1/S2.fq.bz2");
            double_click_row(b.tree, "..");
            double_click_row(b.tree, "..");
            QCOMPARE(b.path->text(), root_);
            QCOMPARE(row_names(b.tree), server_order(root_));
            // A double click on a file hands it back at once.
            double_click_row(b.tree, "zeta.txt");
        });
        button("file_sel_ref_btn")->click();
        // idle() is true once the queued handler has run.
        QVERIFY(modals.idle());
        QCOMPARE(field("pj_ref_file")->text(), root_ + "/zeta.txt");
        // setedit names the field the browser last answered, "ref" for the reference button.
        QCOMPARE(ctrl_->setedit, QString("ref"));
        QVERIFY(!top_level<FileTreeDialog>());

        // "Select" hands back what the choice field holds, typed text included;
        // with an empty field it does nothing.
        modals.then([&](QWidget* w) {
            CloseOnExit guard{w};
            Browser b(w);
            // The first Select, with an empty choice, keeps the window open. The typed text, with
            // its leading space, is handed back unchanged.
            b.select->click();
            QVERIFY(w->isVisible());
            b.choice->setText(" /typed/by hand.gff");
            b.select->click();
        });
        button("file_sel_track_btn")->click();
        QCOMPARE(field("pj_track_file")->text(), QString(" /typed/by hand.gff"));

        // Closing the window hands nothing back.
        modals.then([&](QWidget* w) {
            CloseOnExit guard{w};
            // The click fills the choice, but closing the window discards it, so the reference
            // field keeps zeta.txt.
            click_row(Browser(w).tree, "Alpha.txt");
            w->close();
        });
        button("file_sel_ref_btn")->click();
        QCOMPARE(field("pj_ref_file")->text(), root_ + "/zeta.txt");
        QVERIFY(modals.idle());
    }

    void browserChoosesFoldersAndMakesNewOnes() {
        ModalAnswerer modals;
        QString created;
        // The server-path button opens the browser in folder mode, where the new-folder button
        // shows.
        modals.then([&](QWidget* w) {
            CloseOnExit guard{w};
            Browser b(w);
            QVERIFY(b.new_folder->isVisible());
            // In folder mode a file is not a choice, a folder is.
            click_row(b.tree, "zeta.txt");
            QCOMPARE(b.choice->text(), QString());
            click_row(b.tree, "beta");
            QCOMPARE(b.choice->text(), root_ + "/beta");
            // In folder mode a double click on a file neither enters it nor hands it back.
            double_click_row(b.tree, "zeta.txt");
            QVERIFY(w->isVisible());

            // The new-folder dialog is modal on the browser; it needs its own answerer.
            ModalAnswerer inner;
            QString initial, empty_name, shown_path;
            // A confirm with an empty name changes the status to the same words ending in a full
            // stop. The name "new one " is then created with its trailing space kept.
            inner.then([&](QWidget* d) {
                CloseOnExit guard{d};
                QCOMPARE(d->windowTitle(), QString("New Folder"));
                auto* status = d->findChild<QLabel*>("status_label");
                initial = status->text();
                d->findChild<QPushButton*>("confirm_btn")->click();
                empty_name = status->text();
                d->findChild<QLineEdit*>("text_fname")->setText("new one ");
                d->findChild<QPushButton*>("confirm_btn")->click();
            });
            b.new_folder->click();
            QCOMPARE(initial, QString("Please enter the folder name"));
            QCOMPARE(empty_name, QString("Please enter the folder name."));
            // The browser moves into the new folder and selects it. Being empty, the folder lists
            // only "..".
            created = root_ + "/new one ";
            QCOMPARE(b.path->text(), created);
            QCOMPARE(b.choice->text(), created);
            QCOMPARE(row_names(b.tree), QStringList{".."});

            // The same name again is refused and the dialog stays.
            double_click_row(b.tree, "..");
            QString refused;
            inner.then([&](QWidget* d) {
                CloseOnExit guard{d};
                d->findChild<QLineEdit*>("text_fname")->setText("new one ");
                d->findChild<QPushButton*>("confirm_btn")->click();
                refused = d->findChild<QLabel*>("status_label")->text();
                QVERIFY(d->isVisible());
                d->findChild<QPushButton*>("cancel_btn")->click();
            });
            b.new_folder->click();
            QCOMPARE(refused, QString("This folder has already been created."));
            QCOMPARE(b.path->text(), root_);
            // Select hands back the new folder, since moving up left the choice as it was.
            b.select->click();
        });
        button("file_sel_server_btn")->click();
        QVERIFY(modals.idle());
        // The folder was made on disk, under the browse root.
        QVERIFY(QFileInfo(created).isDir());
        QCOMPARE(field("pj_server_path")->text(), created);
        QCOMPARE(ctrl_->setedit, QString("server"));
    }

    void browserFailuresAndTheStartFolder() {
        ModalAnswerer modals;
        // A start folder that cannot be listed: a warning, no browser.
        ctrl_->ftp_path = "/proc/definitely-not-here";
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        modals.then([&](QWidget* w) {
            CloseOnExit guard{w};
            icon = qobject_cast<QMessageBox*>(w)->icon();
            qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
        });
        button("file_sel_ref_btn")->click();
        QCOMPARE(modals.seen().size(), 1);
        QCOMPARE(modals.seen()[0].title, QString("Path Error"));
        QVERIFY2(modals.seen()[0].text.startsWith("Could not access directory: "),
                 qPrintable(modals.seen()[0].text));
        // The text goes on past the fixed opening, so a reason follows it.
        QVERIFY(modals.seen()[0].text.size() > QString("Could not access directory: ").size());
        QCOMPARE(icon, QMessageBox::Warning);

        // No start folder yet: the server names it for the logged-in user.
        ctrl_->ftp_path.clear();
        // The window is closed at once. Its class name proves the browser opened, and ftp_path now
        // holds the root the server named.
        modals.then([&](QWidget* w) { w->close(); });
        button("file_sel_ref_btn")->click();
        QCOMPARE(modals.seen().last().class_name, QString("vuvudovi::FileTreeDialog"));
        QCOMPARE(ctrl_->ftp_path, root_);
    }

    void rawSetsAreAddedRemovedAndRenumbered() {
        // At the start there is one set, the count label reads 1, and Done stays disabled until
        // Check Files passes.
        QCOMPARE(set_title(1), QString("< Set - 1 >"));
        QCOMPARE(on_page<QLabel>("file_paired_set")->text(), QString("1"));
        QVERIFY(!button("create_done_btn")->isEnabled());
        QCOMPARE(on_page<QScrollArea>("scrollArea")->size(), QSize(750, 170));

        // The only set cannot go.
        ModalAnswerer modals;
        modals.then_answer(QMessageBox::Ok);
        button("file_del_btn_1")->click();
        QCOMPARE(modals.seen().last().title, QString("Remove Files Error"));
        QCOMPARE(modals.seen().last().text,
                 QString("For this project, more than one set of raw files is necessary."));
        QVERIFY(on_page<QGroupBox>("file_set_box_1"));

        // Three sets make the scroll area 310 high instead of 170, the data box 390 instead of
        // 270, move the button frame to y 820 instead of 700, and raise the window minimum to 860
        // instead of 760.
        button("file_add_btn")->click();
        button("file_add_btn")->click();
        QCOMPARE(on_page<QLabel>("file_paired_set")->text(), QString("3"));
        QCOMPARE(on_page<QScrollArea>("scrollArea")->size(), QSize(750, 310));
        QCOMPARE(on_page<QGroupBox>("ngs_data_box")->size(), QSize(900, 390));
        QCOMPARE(on_page<QWidget>("frame_btn")->y(), 820);
        QCOMPARE(ctrl_->main_widget->minimumHeight(), 860);

        button("file_del_btn_2")->click();
        // The set box disappears only after events are processed, so the loop runs once and then
        // polls for up to 2000 ms.
        QTest::qWait(0);
        QVERIFY(wait_until([&] { return !on_page<QGroupBox>("file_set_box_2"); }, 2000));
        // Key 3 keeps its name while its title becomes Set 2, and the count label reads 2.
        QCOMPARE(set_title(1), QString("< Set - 1 >"));
        QCOMPARE(set_title(3), QString("< Set - 2 >"));
        QCOMPARE(on_page<QLabel>("file_paired_set")->text(), QString("2"));

        // The browser's answer for key 3 still reaches the former third set.
        for (const char* select : {"file1_sel_btn_3", "file2_sel_btn_3"}) {
            modals.then([&](QWidget* w) {
                CloseOnExit guard{w};
                Browser b(w);
                // Each handler enters run1 and double-clicks the file that matches its button.
                double_click_row(b.tree, "run1");
                double_click_row(b.tree,
                                 QString(select).startsWith("file1") ? "S1_R1.fastq.gz" : "S1_R2.fastq.gz");
            });
            button(select)->click();
        }
        QCOMPARE(field("file1_3")->text(), root_ + "/run1/S1_R1.fastq.gz");
        QCOMPARE(field("file2_3")->text(), root_ + "/run1/S1_R2.fastq.gz");
        QCOMPARE(field("file1_1")->text(), QString());
        // setedit shows the last answer went to file 2 of key 3, and set 1 was left untouched.
        QCOMPARE(ctrl_->setedit, QString("index2_3"));

        // Back to one set: the file area shrinks; a new set takes key 4.
        button("file_del_btn_1")->click();
        QCOMPARE(on_page<QScrollArea>("scrollArea")->size(), QSize(750, 170));
        QCOMPARE(on_page<QGroupBox>("ngs_data_box")->size(), QSize(900, 270));
        QCOMPARE(on_page<QWidget>("frame_btn")->y(), 700);
        QCOMPARE(ctrl_->main_widget->minimumHeight(), 760);
        QVERIFY(wait_until([&] { return !on_page<QGroupBox>("file_set_box_1"); }, 2000));
        QCOMPARE(set_title(3), QString("< Set - 1 >"));
        button("file_add_btn")->click();
        QCOMPARE(set_title(4), QString("< Set - 2 >"));
    }

    void inputChecksComeOneAtATimeInOrder() {
        const QString projects = root_ + "/projects";
        const QString ref = root_ + "/ref/genome.fa";
        const struct {
            const char* label;
            QString name, dir, ref;
            bool raw_files;
            const char* title;
            const char* text;
            const char* focus;
        } cases[] = {
            {"no name", "", "", "", false, "Problem Project Name.", "Please Insert a  Project Name.",
             nullptr},
            {"blank name", "   ", projects, ref, true, "Problem Project Name.",
             "Please Insert a  Project Name.", nullptr},
            {"no directory", "p", "", ref, true, "Problem Create.", "Please Select a Project Directory.",
             "pj_server_path"},
            {"no reference", "p", projects, "", false, "Problem Create.", "Please Select a Ref. file.",
             "pj_ref_file"},
            {"no raw file", "p", projects, ref, false, "Problem Create.", "Please Select a Raw file.",
             nullptr},
            {"missing directory", "p", root_ + "/nowhere", ref, true, "Problem Server Path.",
             "There is a problem with your server path.", nullptr},
            {"directory outside", "p", "/etc", ref, true, "Problem Server Path.",
             "There is a problem with your server path.", nullptr},
        };
        // Each case starts from a fresh page with file1_1 filled; file2_1 is filled only when
        // raw_files is set. Exactly one box per click shows that the checks stop at the first
        // failure. Their order is name (blank counts as none), directory, reference, raw file
        // pair, then the server path, which must exist and lie inside the root.
        for (const auto& c : cases) {
            open_create_page();
            field("pj_name")->setText(c.name);
            field("pj_server_path")->setText(c.dir);
            field("pj_ref_file")->setText(c.ref);
            field("file1_1")->setText(root_ + "/run1/S1_R1.fastq.gz");
            if (c.raw_files) field("file2_1")->setText(root_ + "/run1/S1_R2.fastq.gz");
            ModalAnswerer modals;
            modals.then_answer(QMessageBox::Ok);
            button("file_chk_btn")->click();
            QVERIFY2(modals.seen().size() == 1, c.label);
            QCOMPARE(modals.seen()[0].title, QString(c.title));
            QCOMPARE(modals.seen()[0].text, QString(c.text));
            // For the directory and reference cases the focus moves to the field at fault.
            if (c.focus) QVERIFY2(field(c.focus)->window()->focusWidget() == field(c.focus), c.label);
            // A failed check leaves the button reading "Check Files" with Done disabled.
            QCOMPARE(button("file_chk_btn")->text(), QString("Check Files"));
            QVERIFY(!button("create_done_btn")->isEnabled());
        }
    }

    void checkFilesLocksTheInputAndDoneCreatesTheProject() {
        fill_valid_input();
        // The track file is left empty; the created project's pj_track is empty as well.
        field("pj_track_file")->clear();
        button("file_add_btn")->click();
        field("file1_2")->setText(root_ + "/run1/lane1/S2.fq.bz2");
        field("file2_2")->setText(root_ + "/run1/lane1/S2_2.fq.bz2");

        ModalAnswerer modals;
        modals.then_answer(QMessageBox::Ok);
        button("file_chk_btn")->click();
        QCOMPARE(modals.seen().last().title, QString("Successful"));
        QCOMPARE(
            modals.seen().last().text,
            QString(
                "File check verification is complete.\nPress the 'Done' button to register the project."));
        // After a passed check the button reads "Edit Files", Done is enabled, and the data box
        // and the three browse buttons are locked. Name and memo stay editable in both states.
        const auto locked = [&](bool confirmed) {
            QCOMPARE(button("file_chk_btn")->text(),
                     confirmed ? QString("Edit Files") : QString("Check Files"));
            QCOMPARE(button("create_done_btn")->isEnabled(), confirmed);
            QCOMPARE(on_page<QGroupBox>("ngs_data_box")->isEnabled(), !confirmed);
            for (const char* select : {"file_sel_server_btn", "file_sel_ref_btn", "file_sel_track_btn"})
                QCOMPARE(button(select)->isEnabled(), !confirmed);
            QVERIFY(field("pj_name")->isEnabled());
            QVERIFY(on_page<QTextEdit>("pj_memo")->isEnabled());
        };
        locked(true);

        // "Edit Files" checks the name first, and stays confirmed without one.
        const QString name = field("pj_name")->text();
        field("pj_name")->clear();
        modals.then_answer(QMessageBox::Ok);
        button("file_chk_btn")->click();
        QCOMPARE(modals.seen().last().text, QString("Please Insert a  Project Name."));
        locked(true);
        field("pj_name")->setText(name);
        const int boxes = modals.seen().size();
        // With the name back, "Edit Files" unlocks without any box.
        button("file_chk_btn")->click();
        QCOMPARE(modals.seen().size(), boxes);
        locked(false);

        modals.then_answer(QMessageBox::Ok);
        button("file_chk_btn")->click();
        locked(true);
        // Done registers the project and switches to the project list.
        button("create_done_btn")->click();
        QCOMPARE(ctrl_->this_pages_name, QString("Project List"));

        // The server holds the project and one FastQC job per raw set, named by the file stems.
        auto* table = on_page<QTableWidget>("project_list_table");
        // Row 0 shows the new project; column 2 holds the trimmed name and column 1 the number
        // used in the server calls below.
        QCOMPARE(table->item(0, 2)->text(), QString("trial run"));
        const std::string pj_no = table->item(0, 1)->text().toStdString();
        const Json project = harness_.http_call(
            "project_view",
            {{"tbname", "T_PROJECT"}, {"pj_no", pj_no}, {"setfield", {"pj_no"}}, {"user_id", kUser}}, token_);
        QCOMPARE(json_text(project["pj_memo"]), QString("about it"));
        QCOMPARE(json_text(project["pj_runtype"]), QString("step by step"));
        QCOMPARE(json_text(project["pj_viewmode"]), QString("yes"));
        QCOMPARE(json_text(project["pj_path"]), root_ + "/projects");
        QCOMPARE(json_text(project["pj_ref"]), root_ + "/ref/genome.fa");
        QCOMPARE(json_text(project["pj_track"]), QString());
        // Step 1 holds one job per raw set, in set order. job_rtn_path_01 is the first file's name
        // with all extensions dropped: S1_R1.fastq.gz gives "S1_R1" and S2.fq.bz2 gives "S2".
        const Json jobs = harness_.http_call("job_list",
                                             {{"tbname", "T_JOBS"},
                                              {"user_id", kUser},
                                              {"pj_no", pj_no},
                                              {"setfield", {"*"}},
                                              {"job_step_no", "1"}},
                                             token_);
        QCOMPARE(int(jobs.size()), 2);
        QCOMPARE(json_text(jobs[0]["job_rtn_path_01"]), QString("S1_R1"));
        QCOMPARE(json_text(jobs[0]["job_file1"]), root_ + "/run1/S1_R1.fastq.gz");
        QCOMPARE(json_text(jobs[1]["job_rtn_path_01"]), QString("S2"));
        QCOMPARE(json_text(jobs[1]["job_file2"]), root_ + "/run1/lane1/S2_2.fq.bz2");
    }

    void cancelAsksFirst() {
        ModalAnswerer modals;
        // No keeps the page; Yes then goes to the project list.
        modals.then_answer(QMessageBox::No);
        button("btn_cancel")->click();
        QCOMPARE(modals.seen().last().title, QString("Cancel registration"));
        QCOMPARE(modals.seen().last().text, QString("Do you want to cancel the registration?"));
        QCOMPARE(ctrl_->this_pages_name, QString("Project Create"));
        modals.then_answer(QMessageBox::Yes);
        button("btn_cancel")->click();
        QCOMPARE(ctrl_->this_pages_name, QString("Project List"));
    }
};

QTEST_MAIN(ProjectCreateTest)
#include "project_create_test.moc"
