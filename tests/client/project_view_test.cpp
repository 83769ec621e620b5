// The project view against the real server: the project record, the step
// table's enable rules for the job states, the refresh, the engine dialog,
// and the removal of steps through the job cleanup dialog, with the local
// step folders it deletes and the requests as they go over the wire.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "app/ctrl_manager.h"
#include "app/step_catalogue.h"
#include "client_harness.h"
#include "gui_helpers.h"
#include "loopback.h"
#include "pages/project/w_p_project_view_ui.h"

using namespace vuvudovi;
using namespace vuvudovi::testing;

namespace {

// The only user this suite creates and logs in as; each project is made under this user.
const char* kUser = "viewer";
const char* kPassword = "pw-viewer-1";
// Fixed times written into jobs, so cells can be compared literally. The end time is written only
// for "Done"; other states get an empty string, which the view shows as "-".
const char* kStart = "2024-03-01 10:00:00";
const char* kEnd = "2024-03-01 11:00:00";

// Stands between the client and the server's HTTP port and keeps every
// envelope the client sends, decoded, in order.
class RecordingProxy {
public:
    // Nothing is opened here; start() binds and starts the serving thread.
    RecordingProxy(std::string target_host, int target_port)
        : target_host_(std::move(target_host)), target_port_(target_port) {}
    ~RecordingProxy() {
        // run() polls with a 50 ms timeout, so it sees stop_ soon after this. The listening socket
        // is closed only after the join, so the thread never uses a closed descriptor.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }

    // Listens on a loopback address of its own, port 5000 like the server.
    bool start() {
        // A separate loopback address lets the proxy bind port 5000 without clashing with the
        // server. SO_REUSEADDR allows rebinding while an earlier socket on that address is still
        // in TIME_WAIT.
        host_ = unique_loopback_address();
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(5000);
        ::inet_pton(AF_INET, host_.c_str(), &addr.sin_addr);
        // On failure no thread is started; the descriptor is left for the destructor to close.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0)
            return false;
        // The thread uses this object, so the destructor joins it before any member goes away.
        thread_ = std::thread([this] { run(); });
        return true;
    }
    const std::string& host() const { return host_; }

    std::vector<Json> envelopes() {
        // Returns a copy made under the lock, so callers can iterate while the thread keeps
        // appending.
        std::lock_guard<std::mutex> lock(mutex_);
        return envelopes_;
    }
    // The arguments of every request of `method`, in order.
    std::vector<Json> sent(const std::string& method) {
        std::vector<Json> found;
        // Envelopes without send_method count as "" and never match a real method name.
        for (const Json& e : envelopes())
            if (e.value("send_method", "") == method) found.push_back(e["send_dict"]);
        return found;
    }

private:
    void run() {
        // Connections are served one at a time and each is closed after one reply, which matches
        // the "Connection: close" header sent back.
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            serve(client);
            ::close(client);
        }
    }

    static std::string lower(std::string s) {
        // The cast to unsigned char keeps negative chars out of tolower.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    // Matches case-insensitively by searching a lowercased copy and slicing the original, so
    // `name` must be given in lower case. The leading "\r\n" means only a full header name at the
    // start of a line matches, never the request line. For "...\r\nContent-Length: 42", `at`
    // points at the "\r\n", start skips 2 + 14 + 1 characters and the spaces after them, and "42"
    // comes back. A missing header gives "".
    static std::string header(const std::string& head, const std::string& name) {
        const std::string low = lower(head);
        const auto at = low.find("\r\n" + name + ":");
        if (at == std::string::npos) return {};
        const auto start = head.find_first_not_of(' ', at + name.size() + 3);
        return head.substr(start, head.find("\r\n", start) - start);
    }

    void serve(int client) {
        std::string data;
        char buf[8192];
        auto read_more = [&] {
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n > 0) data.append(buf, static_cast<std::size_t>(n));
            return n > 0;
        };
        // Reads until the blank line that ends the headers, then on until Content-Length bytes of
        // body are held. A closed connection at either stage drops the request unanswered.
        while (data.find("\r\n\r\n") == std::string::npos)
            if (!read_more()) return;
        const std::size_t head_end = data.find("\r\n\r\n");
        const std::string head = data.substr(0, head_end);
        // A client that sent "Expect: 100-continue" may hold back the body until it gets this
        // interim reply.
        if (lower(header(head, "expect")) == "100-continue")
            send_all(client, "HTTP/1.1 100 Continue\r\n\r\n");
        const std::size_t length = std::stoul(header(head, "content-length"));
        while (data.size() < head_end + 4 + length)
            if (!read_more()) return;
        const std::string body = data.substr(head_end + 4, length);

        // The HTTP body is a JSON string whose content is the JSON envelope itself, so it is
        // parsed twice. Parsing uses no exceptions, and only bodies whose outer value is a string
        // are recorded.
        const Json outer = Json::parse(body, nullptr, false);
        if (outer.is_string()) {
            std::lock_guard<std::mutex> lock(mutex_);
            envelopes_.push_back(Json::parse(outer.get<std::string>(), nullptr, false));
        }
        // The token from the Authorization header is passed on without its "Bearer " prefix, and
        // http_post adds its own. The body goes to the server's /http_endpoint unchanged.
        std::string bearer = header(head, "authorization");
        if (bearer.rfind("Bearer ", 0) == 0) bearer = bearer.substr(7);
        const HttpReply reply = http_post(target_host_, target_port_, "/http_endpoint", body, bearer);
        // The server's status code and body are passed back to the client.
        send_all(client,
                 "HTTP/1.1 " + std::to_string(reply.status) +
                     " OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                     std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body);
    }

    static void send_all(int fd, const std::string& bytes) {
        // send can write only part of the buffer, so it loops. MSG_NOSIGNAL keeps a peer that has
        // gone from raising SIGPIPE; on any error the rest is dropped.
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    std::string target_host_;
    int target_port_;
    std::string host_;
    int fd_ = -1;
    // stop_ is written by the test thread and read by the proxy thread; mutex_ guards envelopes_
    // between the same two threads.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Json> envelopes_;
};

// QCOMPARE cannot print JSON values.
#define COMPARE_JSON(actual, expected) \
    QVERIFY2((actual) == (expected),   \
             qPrintable(QString::fromStdString((actual).dump() + " != " + Json(expected).dump())))

// Stands in for a job form: the registration confirmation calls it back.
struct RegisterProbe : CtrlManager::JobRegisterParent {
    // Keeps each answer in order, so a test can tell "answered false" from "never called back".
    std::vector<bool> values;
    void receive_value(bool value) override { values.push_back(value); }
};

// Closes the dialog when a handler returns, including an early return from a failing QCOMPARE, so
// a failed check does not leave a modal window open and hang the test.
struct CloseOnExit {
    QWidget* w;
    ~CloseOnExit() {
        if (w->isVisible()) w->close();
    }
};

}  // namespace

class ProjectViewTest : public QObject {
    Q_OBJECT

private:
    ClientHarness harness_;
    std::unique_ptr<CtrlManager> ctrl_;
    std::string token_;
    // root_ is the browse root that holds the input files. projects_made_ numbers the project
    // names so each is unique.
    QString root_;
    int projects_made_ = 0;

    template <typename T>
    T* on_page(const QString& name) {
        return ClientHarness::on_page<T>(*ctrl_, name);
    }
    QTableWidget* table() { return on_page<QTableWidget>("process_table"); }
    QPushButton* cell_button(int step, int column) {
        // `step` is 1-based and rows are 0-based. Column 0 is submit, 4 is result/view and 5 is
        // remove.
        return qobject_cast<QPushButton*>(table()->cellWidget(step - 1, column));
    }
    QString cell(int step, int column) { return table()->item(step - 1, column)->text(); }
    // '1' for every step whose button in `column` is enabled.
    QString enabled(int column) {
        // One character per step 1..9. For example, "010000000" means only step 2's button is
        // enabled.
        QString pattern;
        for (int step = 1; step <= 9; ++step) pattern += cell_button(step, column)->isEnabled() ? '1' : '0';
        return pattern;
    }
    void sql(const std::string& statement, const std::vector<std::string>& params) {
        std::string error;
        QVERIFY2(harness_.exec_sql(statement, params, &error), error.c_str());
    }

    struct Project {
        std::string pj_no;
        QString name;
        QString path;
    };
    // A project made by the server, with one FastQC job per raw set.
    Project make_project(int sets = 1) {
        // Each raw set is [read 1, read 2, stem]. With sets = 2 these are S0_1.fq/S0_2.fq/"S0" and
        // S1_1.fq/S1_2.fq/"S1", all of which initTestCase creates. The two-line memo checks that
        // the view keeps the line break.
        Project p;
        p.name = QString("view project %1").arg(++projects_made_);
        Json raw_list = Json::array();
        for (int i = 0; i < sets; ++i) {
            const std::string stem = "S" + std::to_string(i);
            raw_list.push_back({(root_ + "/run1/").toStdString() + stem + "_1.fq",
                                (root_ + "/run1/").toStdString() + stem + "_2.fq", stem});
        }
        const Json reply = harness_.http_call("project_insert",
                                              {{"tbname", "T_PROJECT"},
                                               {"del_cols", "pj_no"},
                                               {"insert_set",
                                                {{"pj_name", p.name.toStdString()},
                                                 {"pj_memo", "line one\nline two"},
                                                 {"pj_runtype", "step by step"},
                                                 {"pj_viewmode", "yes"},
                                                 {"pj_path", (root_ + "/projects").toStdString()},
                                                 {"pj_ref", (root_ + "/ref/genome.fa").toStdString()},
                                                 {"pj_track", (root_ + "/ref/genes.gff").toStdString()}}},
                                               {"raw_list", raw_list},
                                               {"pj_us_id", kUser},
                                               {"pj_us_no", ctrl_->login_user_no}},
                                              token_);
        // value() with a null default turns a missing key into empty text. Callers check
        // pj_no.empty(), so a failed insert shows up in the test instead of crashing here.
        p.pj_no = json_text(reply.value("pj_no", Json())).toStdString();
        p.path = json_text(reply.value("job_path", Json()));
        if (p.pj_no.empty()) qWarning("project_insert failed: %s", reply.dump().c_str());
        return p;
    }
    void set_fastqc(const Project& p, const std::string& state) {
        // Step 1's job already exists, made by project_insert, so it is updated rather than
        // inserted.
        sql("UPDATE T_JOBS SET job_running = ?, job_start_date = ?, job_end_date = ? "
            "WHERE pj_no = ? AND job_step_no = '1'",
            {state, kStart, state == "Done" ? kEnd : "", p.pj_no});
    }
    // A job of `step` as the job forms would register it, put in the state `state`.
    void add_job(const Project& p, int step, const std::string& state, const std::string& alias = "S0",
                 const std::string& engine = "") {
        // find_step provides the job_step text and the step folder. The INSERT ... SELECT copies
        // the user and pj_path from the project row. The raw-set alias goes into job_rtn_path_01
        // and the engine into job_rtn_path_03.
        const StepInfo* info = find_step(step);
        sql("INSERT INTO T_JOBS (pj_no, pj_us_id, pj_us_no, job_step_no, job_step, job_path, job_step_path, "
            "job_rtn_path_01, job_rtn_path_03, job_running, job_start_date, job_end_date) "
            "SELECT pj_no, pj_us_id, pj_us_no, ?, ?, pj_path, ?, ?, ?, ?, ?, ? FROM T_PROJECT WHERE pj_no = "
            "?",
            {std::to_string(step), info->record_text.toStdString(), info->folder.toStdString(), alias, engine,
             state, kStart, state == "Done" ? kEnd : "", p.pj_no});
    }
    void open_view(const Project& p) {
        // The view opens for whatever project number ctrl_ holds, so it is set before the switch.
        ctrl_->now_pj_no = p.pj_no;
        QVERIFY(ctrl_->change_widget("Project View"));
        QCOMPARE(ctrl_->this_pages_name, QString("Project View"));
    }
    QString local_folder(const Project& p, const QString& step_folder = {}) {
        // The client's local copy of a project is "<current_directory>/<pj_no>_<name>". With pj_no
        // 7 and name "view project 1", step 3 lives in ".../7_view project 1/03.mapping".
        const QString folder =
            ctrl_->current_directory + "/" + QString::fromStdString(p.pj_no) + "_" + p.name;
        return step_folder.isEmpty() ? folder : folder + "/" + step_folder;
    }
    void make_local_folder(const Project& p, const QString& step_folder) {
        const QString folder = local_folder(p, step_folder);
        // A nested file means that removing the folder has to delete its contents too.
        QVERIFY(QDir().mkpath(folder + "/sub"));
        QFile file(folder + "/sub/result.txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("result");
    }
    Json server_jobs(const Project& p, int from_step) {
        // Lists the project's jobs from `from_step` on, with every field. The step number is sent
        // as a string here.
        return harness_.http_call("create_before_delete",
                                  {{"tbname", "T_JOBS"},
                                   {"user_id", kUser},
                                   {"pj_no", p.pj_no},
                                   {"job_step_no", std::to_string(from_step)},
                                   {"setfield", {"*"}}},
                                  token_);
    }
    QString pj_step(const Project& p) {
        // The server's pj_step, read back to check what a removal set it to.
        const Json record = harness_.http_call(
            "project_view",
            {{"tbname", "T_PROJECT"}, {"pj_no", p.pj_no}, {"setfield", {"pj_no"}}, {"user_id", kUser}},
            token_);
        return json_text(record.value("pj_step", Json()));
    }
    // The dialog text for these job rows, as the user must read it.
    static QString cleanup_text(const Json& rows) {
        // Must match the dialog exactly, including the two spaces after the colon in the path
        // list, which the step list does not have.
        QString text =
            "When registering a new task, the current task along with the tasks below it will be "
            "deleted.\n\n";
        for (const Json& r : rows)
            text += "  Analysis Step Number : " + json_text(r["job_no"]) +
                    "  Analysis Step : " + json_text(r["job_step"]) + "\n";
        text += "\n\nThe files under the paths of these jobs will also be deleted.\n\n";
        for (const Json& r : rows)
            text += "  Analysis Step Number :  " + json_text(r["job_no"]) +
                    "  Analysis Step Path : " + json_text(r["job_path"]) + "/" +
                    json_text(r["job_step_path"]) + "\n";
        return text;
    }

private slots:
    void initTestCase() {
        VUVUDOVI_START_HARNESS(harness_);
        harness_.add_member(kUser, kPassword);
        token_ = harness_.token_for(kUser, kPassword);
        root_ = QString::fromStdString(harness_.browse_root());
        QDir().mkpath(root_ + "/projects");
        // Every path that make_project sends names a file that exists under the browse root.
        for (const char* f : {"ref/genome.fa", "ref/genes.gff", "run1/S0_1.fq", "run1/S0_2.fq",
                              "run1/S1_1.fq", "run1/S1_2.fq"}) {
            const QString path = root_ + "/" + f;
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(">x\nACGT\n");
        }
    }

    void init() {
        ctrl_ = std::make_unique<CtrlManager>();
        QVERIFY(harness_.connect_client(*ctrl_));
        ModalAnswerer modals;
        modals.then_answer(QMessageBox::Ok);
        // Logging in can raise a message box; the queued Ok keeps it from blocking.
        QVERIFY(harness_.log_in(*ctrl_, kUser, kPassword));
    }

    void cleanup() {
        ClientHarness::close_all(*ctrl_);
        ctrl_.reset();
    }

    void showsTheProjectRecordCollapsedOrInDetail() {
        const Project p = make_project();
        QVERIFY(!p.pj_no.empty());
        open_view(p);
        QCOMPARE(ctrl_->label_page_names->text(), QString("Project View"));
        QCOMPARE(on_page<QLineEdit>("pj_name")->text(), p.name);
        QCOMPARE(on_page<QTextEdit>("pj_memo")->toPlainText(), QString("line one\nline two"));
        QCOMPARE(on_page<QLineEdit>("pj_create_method")->text(), QString("step by step"));
        QVERIFY(!on_page<QLineEdit>("pj_create_date")->text().isEmpty());
        // The server path shown is the job_path that project_insert returned, and ctrl_ keeps the
        // same record in project_no_info.
        QCOMPARE(on_page<QLineEdit>("pj_server_path")->text(), p.path);
        QCOMPARE(on_page<QLineEdit>("pj_ref_file")->text(), root_ + "/ref/genome.fa");
        QCOMPARE(on_page<QLineEdit>("pj_track_file")->text(), root_ + "/ref/genes.gff");
        QCOMPARE(json_text(ctrl_->project_no_info["pj_name"]), p.name);
        QCOMPARE(json_text(ctrl_->project_no_info["pj_path"]), p.path);

        auto* info = on_page<QGroupBox>("project_info_box");
        auto* steps = on_page<QGroupBox>("anal_info_box");
        auto* frame = on_page<QWidget>("frame_btn");
        auto* detail = on_page<QPushButton>("info_view_btn");
        // Checks the button text, box size and positions, and the main window's minimum height
        // together, for one state of the detail toggle.
        const auto layout = [&](const char* text, int height, int steps_y, int frame_y, int min_height) {
            QCOMPARE(detail->text(), QString(text));
            QCOMPARE(info->size(), QSize(900, height));
            QCOMPARE(steps->y(), steps_y);
            QCOMPARE(frame->y(), frame_y);
            QCOMPARE(ctrl_->main_widget->minimumHeight(), min_height);
        };
        layout("Detail", 70, 100, 500, 600);
        // Each click flips between "Detail" and "Hide"; two clicks must give back the first layout
        // exactly.
        detail->click();
        layout("Hide", 330, 360, 770, 810);
        detail->click();
        layout("Detail", 70, 100, 500, 600);

        QStringList headers, names;
        for (int column = 0; column < table()->columnCount(); ++column)
            headers << table()->horizontalHeaderItem(column)->text();
        QCOMPARE(headers, (QStringList{"Process Submit", "Job Start Time", "Job End Time", "State", "Result",
                                       "Remove"}));
        for (int step = 1; step <= 9; ++step) names << cell_button(step, 0)->text();
        QCOMPARE(names, (QStringList{"FastQC", "Trimmomatic", "Mapping", "Fixmate", "Filter",
                                     "Remove Duplicates", "Variant Call", "SNPEff", "JBrowse"}));
        QCOMPARE(table()->rowHeight(0), 30);
        // The buttons carry the step number and project title as properties, which the click
        // handlers read.
        QCOMPARE(cell_button(3, 0)->property("step_no").toString(), QString("3"));
        QCOMPARE(cell_button(3, 4)->property("project_title").toString(), p.name);

        on_page<QPushButton>("project_list_btn")->click();
        QCOMPARE(ctrl_->this_pages_name, QString("Project List"));
    }

    void enableRulesFollowTheJobStates() {
        const struct {
            const char* label;
            const char* fastqc;
            std::vector<std::pair<int, const char*>> jobs;  // later steps and their states
            const char* submit;
            const char* view;
            const char* remove;
        } cases[] = {
            {"new project", "Ready", {}, "000000000", "000000000", "000000000"},
            {"FastQC done", "Done", {}, "010000000", "100000000", "000000000"},
            {"step 5 running",
             "Done",
             {{2, "Done"}, {3, "Done"}, {4, "Done"}, {5, "Running"}},
             "011110000",
             "111100000",
             "011100000"},
            {"step 3 failed", "Done", {{2, "Done"}, {3, "Error"}}, "011000000", "110000000", "010000000"},
            {"all done",
             "Done",
             {{2, "Done"},
              {3, "Done"},
              {4, "Done"},
              {5, "Done"},
              {6, "Done"},
              {7, "Done"},
              {8, "Done"},
              {9, "Done"}},
             "011111111",
             "111111111",
             "011111111"},
        };
        for (const auto& c : cases) {
            const Project p = make_project();
            set_fastqc(p, c.fastqc);
            // Step 7 jobs get an engine, as a variant call job would have.
            for (const auto& [step, state] : c.jobs) add_job(p, step, state, "S0", step == 7 ? "GATK" : "");
            open_view(p);
            QVERIFY2(enabled(0) == c.submit, qPrintable(QString(c.label) + ": " + enabled(0)));
            QVERIFY2(enabled(4) == c.view, qPrintable(QString(c.label) + ": " + enabled(4)));
            QVERIFY2(enabled(5) == c.remove, qPrintable(QString(c.label) + ": " + enabled(5)));
            // Times and states come only for steps with a job; the end only when done.
            for (int step = 1; step <= 9; ++step) {
                // Step 1 always has a job, because project_insert made it. For later steps, "done"
                // is read from the view pattern, which in these cases is enabled exactly for the
                // done steps.
                const bool has_job = step == 1 || std::any_of(c.jobs.begin(), c.jobs.end(),
                                                              [&](const auto& j) { return j.first == step; });
                const bool done = step == 1 ? QString(c.fastqc) == "Done" : enabled(4)[step - 1] == '1';
                QCOMPARE(cell(step, 1), has_job ? QString(kStart) : QString("-"));
                QCOMPARE(cell(step, 2), done ? QString(kEnd) : QString("-"));
                if (!has_job) QCOMPARE(cell(step, 3), QString("-"));
            }
        }
        // The state colours: "Ready" green, "Running" red.
        const Project p = make_project();
        add_job(p, 2, "Running");
        open_view(p);
        QCOMPARE(cell(1, 3), QString("Ready"));
        QCOMPARE(table()->item(0, 3)->foreground().color(), QColor(Qt::darkGreen));
        QCOMPARE(cell(2, 3), QString("Running"));
        QCOMPARE(table()->item(1, 3)->foreground().color(), QColor(Qt::red));
    }

    void variantCallShowsItsEngineOnceDone() {
        const Project p = make_project();
        set_fastqc(p, "Done");
        for (int step = 2; step <= 6; ++step) add_job(p, step, "Done");
        add_job(p, 7, "Done", "S0", "DeepVariant");
        open_view(p);
        // The engine from job_rtn_path_03 is put in the step 7 button's text once that job is
        // "Done".
        QCOMPARE(cell_button(7, 0)->text(), QString("Variant Call( DeepVariant )"));
        QCOMPARE(cell_button(8, 0)->text(), QString("SNPEff"));

        // Still running, the engine is not shown.
        const Project q = make_project();
        set_fastqc(q, "Done");
        for (int step = 2; step <= 6; ++step) add_job(q, step, "Done");
        add_job(q, 7, "Running", "S0", "VarScan");
        open_view(q);
        QCOMPARE(cell_button(7, 0)->text(), QString("Variant Call"));
    }

    void runningStepsCannotBeRegisteredOrRemoved() {
        const Project p = make_project();
        set_fastqc(p, "Done");
        for (int step = 2; step <= 4; ++step) add_job(p, step, "Done");
        add_job(p, 5, "Running");
        open_view(p);
        ModalAnswerer modals;
        modals.then_answer(QMessageBox::Ok);
        cell_button(5, 0)->click();
        QCOMPARE(modals.seen().last().title, QString("Create Error"));
        QCOMPARE(modals.seen().last().text, QString("Running steps cannot be registered.!!"));
        QCOMPARE(ctrl_->this_pages_name, QString("Project View"));
        // The step number is stored in set_jobs_info before the running check refuses the step.
        QCOMPARE(ctrl_->set_jobs_info.value("step_no"), QString("5"));

        // Step 4 itself is done, but a later step runs.
        modals.then_answer(QMessageBox::Ok);
        // Remove is refused for a step whose later step is running, even though that step is done
        // itself.
        cell_button(4, 5)->click();
        QCOMPARE(modals.seen().last().title, QString("Remove Error"));
        QCOMPARE(modals.seen().last().text, QString("Running steps cannot be remove!!"));
        modals.then_answer(QMessageBox::Ok);
        on_page<QPushButton>("project_all_del_btn")->click();
        QCOMPARE(modals.seen().last().title, QString("Remove Error"));
        // One box per refused click; the server still holds the four jobs from step 2 on.
        QCOMPARE(modals.seen().size(), 3);
        QCOMPARE(int(server_jobs(p, 2).size()), 4);
    }

    void stepAndViewButtonsSwitchPages() {
        const Project p = make_project();
        set_fastqc(p, "Done");
        for (int step = 2; step <= 6; ++step) add_job(p, step, "Done");
        open_view(p);
        const auto page_left = [&] {
            // Any page other than the view counts as having left it.
            return !qobject_cast<w_p_project_view_UI*>(ClientHarness::current_page(*ctrl_));
        };

        cell_button(2, 0)->click();
        QVERIFY(page_left());
        QCOMPARE(ctrl_->set_jobs_info.value("step_no"), QString("2"));
        QCOMPARE(ctrl_->set_jobs_info.value("project_title"), p.name);

        open_view(p);
        cell_button(1, 4)->click();
        QVERIFY(page_left());
        QCOMPARE(ctrl_->set_jobs_info.value("step_no"), QString("1"));

        // Step 7 asks for the engine first; "Cancel" stays on the view.
        open_view(p);
        ModalAnswerer modals;
        // The engine dialog opens with GATK chosen. Its exit button keeps the view and opens no
        // job page, though step 7 has already been stored.
        modals.then([&](QWidget* w) {
            CloseOnExit guard{w};
            QCOMPARE(w->windowTitle(), QString("SNP Variant Calling"));
            QVERIFY(w->findChild<QRadioButton*>("r_GATK")->isChecked());
            QVERIFY(!w->findChild<QRadioButton*>("r_deep")->isChecked());
            QCOMPARE(w->findChild<QLabel*>("status_label")->text(),
                     QString("Please select the SNP variant calling method."));
            w->findChild<QPushButton*>("exit_btn")->click();
        });
        cell_button(7, 0)->click();
        QVERIFY(modals.idle());
        QVERIFY(!page_left());
        QCOMPARE(ctrl_->set_jobs_info.value("step_no"), QString("7"));
        modals.then([&](QWidget* w) {
            CloseOnExit guard{w};
            // Choosing VarScan clears GATK; conn_btn goes on to the job page.
            w->findChild<QRadioButton*>("r_varscan")->click();
            QVERIFY(!w->findChild<QRadioButton*>("r_GATK")->isChecked());
            w->findChild<QPushButton*>("conn_btn")->click();
        });
        cell_button(7, 0)->click();
        QVERIFY(page_left());
    }

    void refreshRebuildsTheTableWithAShortNotice() {
        const Project p = make_project();
        open_view(p);
        QCOMPARE(enabled(0), QString("000000000"));
        // The view owns a repeating three-minute timer named refresh_timer.
        auto* timer = ClientHarness::current_page(*ctrl_)->findChild<QTimer*>("refresh_timer");
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QVERIFY(!timer->isSingleShot());
        QCOMPARE(timer->interval(), 180000);

        ModalAnswerer modals;
        set_fastqc(p, "Done");
        on_page<QPushButton>("refresh_btn")->click();
        QCOMPARE(modals.seen().size(), 1);
        QCOMPARE(modals.seen()[0].title, QString("Update List."));
        QCOMPARE(modals.seen()[0].text, QString("Refreshing the list."));
        // The click reloaded the steps from the server: with FastQC done, step 2 can now be
        // submitted.
        QCOMPARE(enabled(0), QString("010000000"));

        // The timer does the same; three minutes are shortened here.
        add_job(p, 2, "Done");
        // The interval is shortened to 50 ms and restored as soon as one tick is seen, so no
        // further notices pile up during the rest of the test.
        timer->setInterval(50);
        QVERIFY(wait_until([&] { return modals.seen().size() >= 2; }, 5000));
        timer->setInterval(180000);
        QVERIFY(wait_until([&] { return enabled(0) == "011000000"; }, 5000));
        QCOMPARE(modals.seen()[1].title, QString("Update List."));
    }

    void removeDeletesLaterStepsAndTheirLocalFolders() {
        // Four jobs from step 3 on: two at step 3 (S0_trim and S1_trim), then one each at steps 4
        // and 5.
        const Project p = make_project();
        set_fastqc(p, "Done");
        add_job(p, 2, "Done");
        add_job(p, 3, "Done", "S0_trim");
        add_job(p, 3, "Done", "S1_trim");
        add_job(p, 4, "Done", "S0_trim");
        add_job(p, 5, "Done", "S0_trim");
        for (const char* folder : {"01.fastQC", "02.Trim", "03.mapping", "04.fixmate", "05.filter"})
            make_local_folder(p, folder);
        open_view(p);
        const Json rows = server_jobs(p, 3);
        QCOMPARE(int(rows.size()), 4);

        // "Cancel", then the window's own close: nothing happens either way.
        ModalAnswerer modals;
        QString text;
        modals.then([&](QWidget* w) {
            CloseOnExit guard{w};
            QCOMPARE(w->windowTitle(), QString("Process Job Cleanup"));
            QCOMPARE(w->size(), QSize(600, 300));
            text = w->findChild<QPlainTextEdit*>("text_info")->toPlainText();
            w->findChild<QPushButton*>("close_btn")->click();
        });
        // close_btn is the dialog's Cancel. Then the window is closed directly; neither way
        // deletes folders or jobs, and the view stays.
        cell_button(3, 5)->click();
        QCOMPARE(text, cleanup_text(rows));
        modals.then([&](QWidget* w) { w->close(); });
        cell_button(3, 5)->click();
        QVERIFY(modals.idle());
        QVERIFY(qobject_cast<w_p_project_view_UI*>(ClientHarness::current_page(*ctrl_)));
        QVERIFY(QFileInfo::exists(local_folder(p, "03.mapping/sub/result.txt")));
        QCOMPARE(int(server_jobs(p, 3).size()), 4);

        // "Confirm": the folders of steps 3 to 5 go, the earlier ones stay.
        QWidget* old_page = ClientHarness::current_page(*ctrl_);
        // create_btn confirms. The jobs from step 3 on are deleted, their step folders removed,
        // and the project step set back to step 2's name.
        modals.then_click_child("create_btn");
        cell_button(3, 5)->click();
        QVERIFY(modals.idle());
        for (const char* gone : {"03.mapping", "04.fixmate", "05.filter"})
            QVERIFY2(!QFileInfo::exists(local_folder(p, gone)), gone);
        for (const char* kept : {"01.fastQC", "02.Trim"})
            QVERIFY2(QFileInfo::exists(local_folder(p, kept) + "/sub/result.txt"), kept);
        QCOMPARE(int(server_jobs(p, 3).size()), 0);
        QCOMPARE(int(server_jobs(p, 2).size()), 1);
        QCOMPARE(pj_step(p), QString("Trimmomatic"));
        // A new view was built for the same project.
        QWidget* page = ClientHarness::current_page(*ctrl_);
        // After a removal the view is built again, so the page pointer changes.
        QVERIFY(qobject_cast<w_p_project_view_UI*>(page) && page != old_page);
        // Only step 2 is left to remove, and step 3 no longer has a start time.
        QCOMPARE(enabled(5), QString("010000000"));
        QCOMPARE(cell(3, 1), QString("-"));
    }

    void removeNeverDeletesOutsideTheWorkingFolder() {
        // A project name that climbs out of the working folder once its first part exists.
        const Project p = make_project();
        // With this name the local step folder resolves outside the working folder, but only after
        // "<pj_no>_x" exists, which the next lines create and check.
        sql("UPDATE T_PROJECT SET pj_name = ? WHERE pj_no = ?", {"x/../../../escape", p.pj_no});
        set_fastqc(p, "Done");
        add_job(p, 2, "Done");
        QVERIFY(QDir().mkpath(ctrl_->current_directory + "/" + QString::fromStdString(p.pj_no) + "_x"));
        const QString outside = QString::fromStdString(harness_.work_dir()) + "/escape/02.Trim";
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QFileInfo(ctrl_->current_directory + "/" + QString::fromStdString(p.pj_no) +
                          "_x/../../../escape/02.Trim")
                    .isDir());
        // And a step folder that is a link to a folder outside.
        const Project q = make_project();
        set_fastqc(q, "Done");
        add_job(q, 2, "Done");
        const QString target = QString::fromStdString(harness_.work_dir()) + "/linked-target";
        QVERIFY(QDir().mkpath(target + "/inner"));
        QVERIFY(QDir().mkpath(local_folder(q)));
        // The step folder of q is a symbolic link to a folder outside the project.
        QVERIFY(QFile::link(target, local_folder(q, "02.Trim")));

        ModalAnswerer modals;
        for (const Project* project : {&p, &q}) {
            open_view(*project);
            modals.then_click_child("create_btn");
            cell_button(2, 5)->click();
            // The server-side removal still goes ahead for both projects; the checks below are
            // that the outside folder and the link's target survive.
            QCOMPARE(int(server_jobs(*project, 2).size()), 0);
        }
        QVERIFY(QFileInfo::exists(outside));
        QVERIFY(QFileInfo::exists(target + "/inner"));
    }

    void removeAllSendsTheInteger2AndKeepsFastQC() {
        // The view is opened first and only then is the HTTP channel moved to the proxy, so the
        // requests recorded are the removal's and the reload after it.
        RecordingProxy proxy(harness_.server().host(), harness_.server().http_port());
        QVERIFY(proxy.start());
        const Project p = make_project(2);
        set_fastqc(p, "Done");
        add_job(p, 2, "Done", "S0");
        add_job(p, 2, "Done", "S1");
        add_job(p, 3, "Done", "S0_trim");
        make_local_folder(p, "02.Trim");
        make_local_folder(p, "03.mapping");
        open_view(p);
        ctrl_->create_http_channel(QString::fromStdString(proxy.host()));

        ModalAnswerer modals;
        modals.then_click_child("create_btn");
        on_page<QPushButton>("project_all_del_btn")->click();
        QVERIFY(modals.idle());

        const std::vector<Json> checks = proxy.sent("jobs_check_all");
        QVERIFY(!checks.empty());
        // jobs_check_all carries "2" as a string, while create_before_delete below must carry an
        // integer 2.
        COMPARE_JSON(checks.front()["job_step_no"], Json("2"));
        const std::vector<Json> asked = proxy.sent("create_before_delete");
        QCOMPARE(int(asked.size()), 1);
        COMPARE_JSON(asked[0]["job_step_no"], Json(2));
        QVERIFY(asked[0]["job_step_no"].is_number_integer());
        COMPARE_JSON(asked[0]["setfield"], Json::array({"*"}));
        COMPARE_JSON(asked[0]["pj_no"], Json(p.pj_no));

        const std::vector<Json> deleted = proxy.sent("delete_job");
        QCOMPARE(int(deleted.size()), 1);
        COMPARE_JSON(deleted[0]["flag_job"], Json("remove"));
        // Three jobs go: the two step 2 jobs and the step 3 job. Their numbers are sent as
        // strings.
        QCOMPARE(int(deleted[0]["dellist"].size()), 3);
        for (const Json& job_no : deleted[0]["dellist"]) QVERIFY(job_no.is_string());
        // Two jobs in one step folder give one entry.
        COMPARE_JSON(deleted[0]["del_path_local"], Json::array({(p.path + "/02.Trim").toStdString(),
                                                                (p.path + "/03.mapping").toStdString()}));
        // The project step falls back to the step before the removed one, here step 1's name.
        const std::vector<Json> updates = proxy.sent("beforo_job_project_update");
        QCOMPARE(int(updates.size()), 1);
        COMPARE_JSON(updates[0]["beforo_job"], Json("FastQC"));
        // The removal comes before the update, the update before the new view.
        std::vector<std::string> order;
        for (const Json& e : proxy.envelopes()) order.push_back(e.value("send_method", ""));
        const auto at = [&](const std::string& m) {
            // Gives the index of the first request with that method, or order.size() when there is
            // none.
            return std::find(order.begin(), order.end(), m) - order.begin();
        };
        QVERIFY(at("delete_job") < at("beforo_job_project_update"));
        QVERIFY(at("beforo_job_project_update") < at("project_view"));

        QVERIFY(!QFileInfo::exists(local_folder(p, "02.Trim")));
        QVERIFY(!QFileInfo::exists(local_folder(p, "03.mapping")));
        QCOMPARE(int(server_jobs(p, 2).size()), 0);
        QCOMPARE(int(server_jobs(p, 1).size()), 2);
        QCOMPARE(pj_step(p), QString("FastQC"));

        // "Remove" of step 8 names the step before it.
        const Project q = make_project();
        set_fastqc(q, "Done");
        for (int step = 2; step <= 8; ++step) add_job(q, step, "Done", "S0", step == 7 ? "GATK" : "");
        open_view(q);
        modals.then_click_child("create_btn");
        cell_button(8, 5)->click();
        COMPARE_JSON(proxy.sent("beforo_job_project_update").back()["beforo_job"], Json("Variant Call"));
        COMPARE_JSON(proxy.sent("create_before_delete").back()["job_step_no"], Json("8"));
        QCOMPARE(pj_step(q), QString("Variant Call"));
        QCOMPARE(int(server_jobs(q, 7).size()), 1);
    }

    void removeAllWithNothingAfterFastQC() {
        RecordingProxy proxy(harness_.server().host(), harness_.server().http_port());
        QVERIFY(proxy.start());
        const Project p = make_project();
        open_view(p);
        // As above, the proxy records only what happens after the view has loaded.
        ctrl_->create_http_channel(QString::fromStdString(proxy.host()));
        ModalAnswerer modals;
        QString text;
        modals.then([&](QWidget* w) {
            CloseOnExit guard{w};
            text = w->findChild<QPlainTextEdit*>("text_info")->toPlainText();
            w->findChild<QPushButton*>("create_btn")->click();
        });
        on_page<QPushButton>("project_all_del_btn")->click();
        QCOMPARE(text,
                 QString("No registered tasks are found. Would you like to proceed with the registration?"));
        // With no jobs after FastQC the confirm sends no delete and no update; the view is still
        // reloaded once, and the FastQC job stays.
        QVERIFY(proxy.sent("delete_job").empty());
        QVERIFY(proxy.sent("beforo_job_project_update").empty());
        QCOMPARE(int(proxy.sent("project_view").size()), 1);
        QCOMPARE(int(server_jobs(p, 1).size()), 1);
    }

    void registrationConfirmationCleansUpWithoutAProjectUpdate() {
        RecordingProxy proxy(harness_.server().host(), harness_.server().http_port());
        QVERIFY(proxy.start());
        const Project p = make_project();
        set_fastqc(p, "Done");
        add_job(p, 2, "Done");
        add_job(p, 3, "Done", "S0_trim");
        add_job(p, 4, "Ready", "S0_trim");
        for (const char* folder : {"02.Trim", "03.mapping", "04.fixmate"}) make_local_folder(p, folder);
        open_view(p);
        ctrl_->create_http_channel(QString::fromStdString(proxy.host()));
        const Json rows = server_jobs(p, 3);
        // Stands in for the job form that create_jobs_ctrl answers through receive_value.
        RegisterProbe form;

        // "Cancel" answers false; the window's own close answers nothing.
        ModalAnswerer modals;
        QString text;
        modals.then([&](QWidget* w) {
            CloseOnExit guard{w};
            text = w->findChild<QPlainTextEdit*>("text_info")->toPlainText();
            w->findChild<QPushButton*>("close_btn")->click();
        });
        // Called directly, as a job form would call it when registering step 3.
        ctrl_->create_jobs_ctrl(Json("3"), false, "2", &form);
        QCOMPARE(text, cleanup_text(rows));
        QCOMPARE(form.values, std::vector<bool>{false});
        // Closing the window makes no call back, so values stays {false} and nothing is deleted.
        modals.then([&](QWidget* w) { w->close(); });
        ctrl_->create_jobs_ctrl(Json("3"), false, "2", &form);
        QCOMPARE(form.values, std::vector<bool>{false});
        QVERIFY(proxy.sent("delete_job").empty());
        QVERIFY(QFileInfo::exists(local_folder(p, "03.mapping")));

        modals.then_click_child("create_btn");
        ctrl_->create_jobs_ctrl(Json("3"), false, "2", &form);
        QCOMPARE(form.values, (std::vector<bool>{false, true}));
        COMPARE_JSON(proxy.sent("create_before_delete").back()["job_step_no"], Json("3"));
        const std::vector<Json> deleted = proxy.sent("delete_job");
        QCOMPARE(int(deleted.size()), 1);
        // The registration path sends flag "del_up" with the job numbers from step 3 on, and no
        // project update. Folders from step 3 go and step 2's stays.
        COMPARE_JSON(deleted[0]["flag_job"], Json("del_up"));
        Json numbers = Json::array();
        for (const Json& r : rows) numbers.push_back(json_text(r["job_no"]).toStdString());
        COMPARE_JSON(deleted[0]["dellist"], numbers);
        QVERIFY(proxy.sent("beforo_job_project_update").empty());
        QVERIFY(!QFileInfo::exists(local_folder(p, "03.mapping")));
        QVERIFY(!QFileInfo::exists(local_folder(p, "04.fixmate")));
        QVERIFY(QFileInfo::exists(local_folder(p, "02.Trim")));
        QCOMPARE(int(server_jobs(p, 3).size()), 0);

        // Nothing left to delete: the short question, and straight on to registering.
        modals.then([&](QWidget* w) {
            CloseOnExit guard{w};
            text = w->findChild<QPlainTextEdit*>("text_info")->toPlainText();
            w->findChild<QPushButton*>("create_btn")->click();
        });
        ctrl_->create_jobs_ctrl(Json("3"), false, "2", &form);
        QCOMPARE(text, QString("Would you like to proceed with the registration?"));
        QCOMPARE(form.values, (std::vector<bool>{false, true, true}));
        QCOMPARE(int(proxy.sent("delete_job").size()), 1);
    }
};

// QTEST_MAIN makes the application object and runs each private slot. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(ProjectViewTest)
#include "project_view_test.moc"
