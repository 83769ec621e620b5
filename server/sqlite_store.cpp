/*
 * Implements the Store interface on one SQLite connection holding members, projects, jobs with
 * ordered option rows, and notices. Each store method takes the store mutex and builds short-lived
 * Statement objects that bind all values. Multi-step changes run in a Transaction that begins
 * IMMEDIATE and rolls back on any exception, so one refused item undoes the whole batch. Helpers
 * ending in _locked expect the caller to hold the mutex already. The job runner moves jobs from
 * Ready to Running and on to a final state through guarded UPDATEs; finishing a job recomputes the
 * project state and adds an unconfirmed notice.
 */
#include "sqlite_store.h"

#include <sqlite3.h>

#include <array>
#include <mutex>

#include "sqlite_queries.h"

namespace vuvudovi::server {
namespace {

// Version 1: members, projects, jobs with their option rows, notices.
// Version 2: indexes for the per-user lists and the project folder check.
constexpr int kSchemaVersion = 2;

// Applied whole by migrate through sqlite3_exec, which runs each statement in turn. The ON DELETE
// CASCADE clauses act only because the constructor turns foreign_keys on, so deleting a member
// removes its projects, their jobs and option rows, and its notices.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS T_MEMBER (
    user_no           INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id           TEXT NOT NULL UNIQUE,
    user_pw           TEXT NOT NULL,
    user_name_l       TEXT NOT NULL DEFAULT '',
    user_name_f       TEXT NOT NULL DEFAULT '',
    user_email        TEXT NOT NULL DEFAULT '',
    user_tel          TEXT NOT NULL DEFAULT '',
    user_organization TEXT NOT NULL DEFAULT '',
    user_level        TEXT NOT NULL DEFAULT '10',
    user_create_date  TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS T_PROJECT (
    pj_no       INTEGER PRIMARY KEY AUTOINCREMENT,
    pj_us_id    TEXT NOT NULL,
    pj_us_no    INTEGER NOT NULL REFERENCES T_MEMBER(user_no) ON DELETE CASCADE,
    pj_name     TEXT NOT NULL DEFAULT '',
    pj_memo     TEXT NOT NULL DEFAULT '',
    pj_runtype  TEXT NOT NULL DEFAULT '',
    pj_viewmode TEXT NOT NULL DEFAULT '',
    pj_path     TEXT NOT NULL DEFAULT '',
    pj_ref      TEXT NOT NULL DEFAULT '',
    pj_track    TEXT NOT NULL DEFAULT '',
    pj_create   TEXT NOT NULL DEFAULT '',
    pj_update   TEXT NOT NULL DEFAULT '',
    pj_step     TEXT NOT NULL DEFAULT '',
    pj_running  TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_project_owner ON T_PROJECT(pj_us_no, pj_no);
CREATE INDEX IF NOT EXISTS idx_project_path ON T_PROJECT(pj_path);

CREATE TABLE IF NOT EXISTS T_JOBS (
    job_no          INTEGER PRIMARY KEY AUTOINCREMENT,
    pj_no           INTEGER NOT NULL REFERENCES T_PROJECT(pj_no) ON DELETE CASCADE,
    pj_us_id        TEXT NOT NULL,
    pj_us_no        INTEGER NOT NULL,
    job_step_no     TEXT NOT NULL DEFAULT '',
    job_step        TEXT NOT NULL DEFAULT '',
    job_path        TEXT NOT NULL DEFAULT '',
    job_step_path   TEXT NOT NULL DEFAULT '',
    job_file1       TEXT NOT NULL DEFAULT '',
    job_file2       TEXT NOT NULL DEFAULT '',
    job_rtn_path_01 TEXT NOT NULL DEFAULT '',
    job_rtn_path_02 TEXT NOT NULL DEFAULT '',
    job_rtn_path_03 TEXT NOT NULL DEFAULT '',
    job_opt         TEXT NOT NULL DEFAULT '',
    job_opt_sub     TEXT NOT NULL DEFAULT '',
    job_command     TEXT NOT NULL DEFAULT '',
    job_running     TEXT NOT NULL DEFAULT '',
    job_new_date    TEXT NOT NULL DEFAULT '',
    job_start_date  TEXT NOT NULL DEFAULT '',
    job_end_date    TEXT NOT NULL DEFAULT '',
    job_done_log    TEXT NOT NULL DEFAULT '',
    job_error_log   TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_jobs_project_step ON T_JOBS(pj_no, job_step_no);
CREATE INDEX IF NOT EXISTS idx_jobs_state ON T_JOBS(job_running);

-- Option rows of a job in the order they were sent.
CREATE TABLE IF NOT EXISTS T_JOB_OPT (
    opt_no      INTEGER PRIMARY KEY AUTOINCREMENT,
    job_no      INTEGER NOT NULL REFERENCES T_JOBS(job_no) ON DELETE CASCADE,
    opt_order   INTEGER NOT NULL,
    opt_key     TEXT NOT NULL DEFAULT '',
    opt_flag    TEXT NOT NULL DEFAULT '',
    opt_value   TEXT NOT NULL DEFAULT '',
    opt_enabled TEXT NOT NULL DEFAULT '',
    opt_group   TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_job_opt_job ON T_JOB_OPT(job_no, opt_order);

CREATE TABLE IF NOT EXISTS T_NOTICE (
    no           INTEGER PRIMARY KEY AUTOINCREMENT,
    user_no      INTEGER NOT NULL REFERENCES T_MEMBER(user_no) ON DELETE CASCADE,
    user_id      TEXT NOT NULL DEFAULT '',
    pj_no        INTEGER REFERENCES T_PROJECT(pj_no) ON DELETE CASCADE,
    pj_name      TEXT NOT NULL DEFAULT '',
    job_step     TEXT NOT NULL DEFAULT '',
    job_state    TEXT NOT NULL DEFAULT '',
    notice_state TEXT NOT NULL DEFAULT '',
    notice_date  TEXT NOT NULL DEFAULT '',
    confirm_date TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_notice_user_state ON T_NOTICE(user_no, notice_state, no);
CREATE INDEX IF NOT EXISTS idx_notice_user ON T_NOTICE(user_no, no);
CREATE INDEX IF NOT EXISTS idx_notice_project ON T_NOTICE(pj_no);
)sql";

// A prepared statement that finalises itself; values are always bound, never
// pasted into the SQL text.
class Statement {
public:
    // A length of -1 reads the SQL up to its terminating NUL. sqlite3_prepare_v2 compiles only the
    // first statement, so each Statement holds exactly one.
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            throw StoreError(std::string("prepare failed: ") + sqlite3_errmsg(db));
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    // Copying is deleted so that only one object finalizes a given handle.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLITE_TRANSIENT makes SQLite copy the bytes, so value may be a temporary that is gone
    // before step runs, as in bind_json.
    Statement& bind(int index, const std::string& value) {
        check(
            sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, std::int64_t value) {
        check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }

    // True while a row is available.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw StoreError(std::string("step failed: ") + sqlite3_errmsg(db_));
    }

    // Runs a statement that returns no rows; false on a UNIQUE violation.
    bool execute_unless_duplicate() {
        // The extended code tells a UNIQUE violation apart from other constraint failures such as
        // NOT NULL or FOREIGN KEY, which still throw.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE) return true;
        if (sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_UNIQUE) return false;
        throw StoreError(std::string("step failed: ") + sqlite3_errmsg(db_));
    }

    // sqlite3_column_text is called before sqlite3_column_bytes, so the byte count is for the text
    // form. Using that length keeps embedded NUL bytes, and a NULL column yields an empty string.
    std::string text(int column) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
    }
    std::int64_t int64(int column) const { return sqlite3_column_int64(stmt_, column); }

    // Runs a statement that returns no rows.
    void execute() {
        if (sqlite3_step(stmt_) != SQLITE_DONE)
            throw StoreError(std::string("step failed: ") + sqlite3_errmsg(db_));
    }

    // A JSON number binds as an integer, anything else as its text.
    Statement& bind_json(int index, const Record& value) {
        // For example, 42 binds as the integer 42, a string binds as its characters without
        // quotes, and any other value, such as true, binds as the text dump() gives.
        if (value.is_number_integer()) return bind(index, value.get<std::int64_t>());
        return bind(index, value.is_string() ? value.get<std::string>() : value.dump());
    }

    // The current row as an object named by the selected columns.
    Record row() const {
        // Only INTEGER columns keep their type. NULL becomes an empty string, and other types come
        // back as SQLite's text form of the value. Keys are the selected column names, such as
        // pj_no or job_step.
        Record r = Record::object();
        const int n = sqlite3_column_count(stmt_);
        for (int i = 0; i < n; ++i) {
            const char* name = sqlite3_column_name(stmt_, i);
            if (sqlite3_column_type(stmt_, i) == SQLITE_INTEGER) {
                r[name] = int64(i);
            } else {
                r[name] = text(i);
            }
        }
        return r;
    }

    // Steps until SQLITE_DONE, so the statement is used up and is only finalized afterwards.
    std::vector<Record> rows() {
        std::vector<Record> out;
        while (step()) out.push_back(row());
        return out;
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) throw StoreError(std::string("bind failed: ") + sqlite3_errmsg(db_));
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Order matters: read_member reads these columns by position, 0 to 9.
constexpr const char* kMemberColumns =
    "user_no, user_id, user_pw, user_name_l, user_name_f, user_email, user_tel, user_organization, "
    "user_level, user_create_date";

// Expects the row's columns in kMemberColumns order; sql::kListMembersDesc and kListMembersAsc
// select the same order.
MemberRecord read_member(const Statement& s) {
    MemberRecord m;
    m.user_no = s.int64(0);
    m.user_id = s.text(1);
    m.user_pw = s.text(2);
    m.user_name_l = s.text(3);
    m.user_name_f = s.text(4);
    m.user_email = s.text(5);
    m.user_tel = s.text(6);
    m.user_organization = s.text(7);
    m.user_level = s.text(8);
    m.user_create_date = s.text(9);
    return m;
}

// The job fields a client gives or the server sets at registration, in the
// order of the INSERT below.
constexpr std::array<const char*, 17> kNewJobFields = {
    "pj_no",         "pj_us_id",    "pj_us_no",    "job_step_no",     "job_step",        "job_path",
    "job_step_path", "job_file1",   "job_file2",   "job_rtn_path_01", "job_rtn_path_02", "job_rtn_path_03",
    "job_opt",       "job_opt_sub", "job_running", "job_new_date",    "job_command"};

// One connection is shared by all threads. mutex_ keeps each method's statements, including a
// transaction's BEGIN and COMMIT, from interleaving with another thread's.
class SqliteStore final : public Store {
public:
    explicit SqliteStore(const std::string& path) {
        // SQLITE_OPEN_FULLMUTEX serializes single calls on the connection; mutex_ is what keeps
        // multi-statement sequences together.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            // sqlite3_open_v2 normally hands back a handle even on failure, which carries the
            // message and still needs sqlite3_close; a null handle means none could be allocated.
            const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StoreError("cannot open database " + path + ": " + message);
        }
        // With extended result codes on, failing calls report codes such as
        // SQLITE_CONSTRAINT_UNIQUE rather than only SQLITE_CONSTRAINT.
        sqlite3_extended_result_codes(db_, 1);
        // Other processes (backups, tests) may hold the lock for a moment.
        sqlite3_busy_timeout(db_, 5000);
        // WAL lets readers go on while one writer commits, and NORMAL is the usual synchronous
        // level for WAL.
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = NORMAL");
        // foreign_keys is a per-connection setting that is off by default, so it is set on every
        // open before any statement relies on the cascades.
        exec("PRAGMA foreign_keys = ON");
        migrate();
    }

    ~SqliteStore() override { sqlite3_close(db_); }

    // ---- members ----

    std::optional<MemberRecord> member_by_id(const std::string& user_id) override {
        Lock lock(mutex_);
        // user_id is UNIQUE, so at most one row matches.
        Statement s(db_,
                    (std::string("SELECT ") + kMemberColumns + " FROM T_MEMBER WHERE user_id = ?").c_str());
        s.bind(1, user_id);
        if (!s.step()) return std::nullopt;
        return read_member(s);
    }

    std::optional<MemberRecord> member_by_no(std::int64_t user_no) override {
        Lock lock(mutex_);
        return member_by_no_locked(user_no);
    }

    std::optional<std::int64_t> insert_member(const MemberRecord& m) override {
        Lock lock(mutex_);
        Statement s(db_,
                    "INSERT INTO T_MEMBER (user_id, user_pw, user_name_l, user_name_f, user_email, user_tel, "
                    "user_organization, user_level, user_create_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        s.bind(1, m.user_id)
            .bind(2, m.user_pw)
            .bind(3, m.user_name_l)
            .bind(4, m.user_name_f)
            .bind(5, m.user_email)
            .bind(6, m.user_tel)
            .bind(7, m.user_organization)
            .bind(8, m.user_level)
            .bind(9, m.user_create_date);
        // A user_id already taken gives nullopt instead of an exception. The new user_no is the
        // rowid just inserted, read while the lock keeps other inserts out.
        if (!s.execute_unless_duplicate()) return std::nullopt;
        return sqlite3_last_insert_rowid(db_);
    }

    std::vector<MemberRecord> list_members(const Page& page) override {
        Lock lock(mutex_);
        Statement s(db_, page.descending ? sql::kListMembersDesc : sql::kListMembersAsc);
        s.bind(1, page.limit).bind(2, page.offset);
        std::vector<MemberRecord> out;
        while (s.step()) out.push_back(read_member(s));
        return out;
    }

    std::int64_t count_members() override {
        Lock lock(mutex_);
        Statement s(db_, sql::kCountMembers);
        // COUNT(*) always yields one row; the 0 only covers a step that returns none.
        return s.step() ? s.int64(0) : 0;
    }

    // Each number is checked before its update, in list order. One unknown member or the protected
    // account throws StoreRefusal, and the transaction rolls back every earlier update. The result
    // is the list length, so a number listed twice counts twice.
    std::int64_t set_member_levels(const std::vector<std::int64_t>& user_nos, const std::string& level,
                                   const std::string& protected_id) override {
        Lock lock(mutex_);
        Transaction tx(*this);
        for (const std::int64_t no : user_nos) {
            check_member_changeable(no, protected_id);
            Statement s(db_, "UPDATE T_MEMBER SET user_level = ? WHERE user_no = ?");
            s.bind(1, level).bind(2, no).execute();
        }
        tx.commit();
        return static_cast<std::int64_t>(user_nos.size());
    }

    void set_member_password(std::int64_t user_no, const std::string& hash,
                             const std::string& protected_id) override {
        Lock lock(mutex_);
        Transaction tx(*this);
        // The check and the update share one transaction, so the member cannot disappear between
        // them.
        check_member_changeable(user_no, protected_id);
        Statement s(db_, "UPDATE T_MEMBER SET user_pw = ? WHERE user_no = ?");
        s.bind(1, hash).bind(2, user_no).execute();
        tx.commit();
    }

    void set_member_email(std::int64_t user_no, const std::string& email) override {
        Lock lock(mutex_);
        Statement s(db_, "UPDATE T_MEMBER SET user_email = ? WHERE user_no = ?");
        s.bind(1, email).bind(2, user_no).execute();
        // sqlite3_changes counts every row the UPDATE matched, so an unchanged e-mail still counts
        // as 1 and only a missing member is refused.
        if (sqlite3_changes(db_) != 1) throw StoreRefusal("no such member");
    }

    // A number listed twice is refused on its second pass because the member is already gone,
    // which undoes the whole batch.
    std::int64_t delete_members(const std::vector<std::int64_t>& user_nos,
                                const std::string& protected_id) override {
        Lock lock(mutex_);
        Transaction tx(*this);
        for (const std::int64_t no : user_nos) {
            check_member_changeable(no, protected_id);
            Statement s(db_, "DELETE FROM T_MEMBER WHERE user_no = ?");
            s.bind(1, no).execute();
        }
        tx.commit();
        return static_cast<std::int64_t>(user_nos.size());
    }

    // ---- projects ----

    std::vector<Record> list_projects(std::int64_t owner, const Page& page) override {
        Lock lock(mutex_);
        Statement s(db_, page.descending ? sql::kListProjectsDesc : sql::kListProjectsAsc);
        s.bind(1, owner).bind(2, page.limit).bind(3, page.offset);
        return s.rows();
    }

    // count takes the lock itself, so this method does not.
    std::int64_t count_projects(std::int64_t owner) override { return count(sql::kCountProjects, owner); }

    std::optional<Record> project(std::int64_t owner, std::int64_t pj_no) override {
        Lock lock(mutex_);
        return project_locked(owner, pj_no);
    }

    bool project_path_used_by_other(std::int64_t owner, const std::string& pj_path) override {
        Lock lock(mutex_);
        Statement s(db_, sql::kProjectPathOfOther);
        s.bind(1, pj_path).bind(2, owner);
        // True as soon as one row exists; the owner's own projects never count.
        return s.step();
    }

    InsertedProject insert_project(const NewProject& p) override {
        Lock lock(mutex_);
        Transaction tx(*this);
        Statement s(db_,
                    "INSERT INTO T_PROJECT (pj_us_id, pj_us_no, pj_name, pj_memo, pj_runtype, pj_viewmode, "
                    "pj_path, pj_ref, pj_track, pj_create, pj_update, pj_step, pj_running) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        int i = 1;
        // Every key must be present in p.fields. Values bind through bind_json, so an integer
        // pj_us_no stays an integer.
        for (const char* key :
             {"pj_us_id", "pj_us_no", "pj_name", "pj_memo", "pj_runtype", "pj_viewmode", "pj_path", "pj_ref",
              "pj_track", "pj_create", "pj_update", "pj_step", "pj_running"}) {
            s.bind_json(i++, p.fields.at(key));
        }
        s.execute();
        InsertedProject out;
        out.pj_no = sqlite3_last_insert_rowid(db_);
        // Each job is copied so its pj_no can be set to the new project's number. Job numbers come
        // back in first_jobs order, and a failing job rolls back the project too.
        for (NewJob job : p.first_jobs) {
            job.fields["pj_no"] = out.pj_no;
            out.job_nos.push_back(insert_job_locked(job));
        }
        tx.commit();
        return out;
    }

    std::int64_t delete_projects(std::int64_t owner, const std::vector<std::int64_t>& pj_nos) override {
        Lock lock(mutex_);
        Transaction tx(*this);
        for (const std::int64_t no : pj_nos) {
            Statement s(db_, "DELETE FROM T_PROJECT WHERE pj_no = ? AND pj_us_no = ?");
            s.bind(1, no).bind(2, owner).execute();
            // A foreign project, an already deleted one and a repeated number all change no row
            // and refuse the whole batch.
            if (sqlite3_changes(db_) != 1) throw StoreRefusal("no such project: " + std::to_string(no));
        }
        tx.commit();
        return static_cast<std::int64_t>(pj_nos.size());
    }

    bool set_project_step(std::int64_t owner, std::int64_t pj_no, const std::string& step,
                          const std::string& now) override {
        Lock lock(mutex_);
        Statement s(db_, "UPDATE T_PROJECT SET pj_step = ?, pj_update = ? WHERE pj_no = ? AND pj_us_no = ?");
        s.bind(1, step).bind(2, now).bind(3, pj_no).bind(4, owner).execute();
        // False when the project does not exist or belongs to another owner.
        return sqlite3_changes(db_) == 1;
    }

    // ---- jobs ----

    std::int64_t insert_job(std::int64_t owner, const NewJob& job, const std::string& project_step) override {
        Lock lock(mutex_);
        Transaction tx(*this);
        const std::int64_t pj_no = job.fields.at("pj_no").get<std::int64_t>();
        // The project's step and update date are written first, and this also checks ownership: no
        // changed row means no such project for this owner, and the job is not inserted. The job's
        // own pj_no field selects the project, and job_new_date must be a string.
        Statement s(db_, "UPDATE T_PROJECT SET pj_step = ?, pj_update = ? WHERE pj_no = ? AND pj_us_no = ?");
        s.bind(1, project_step)
            .bind(2, job.fields.at("job_new_date").get<std::string>())
            .bind(3, pj_no)
            .bind(4, owner)
            .execute();
        if (sqlite3_changes(db_) != 1) throw StoreRefusal("no such project");
        const std::int64_t job_no = insert_job_locked(job);
        tx.commit();
        return job_no;
    }

    std::vector<Record> jobs(std::int64_t owner, std::int64_t pj_no, const std::string& first_step,
                             const std::string& last_step) override {
        Lock lock(mutex_);
        Statement s(db_, sql::kJobsOfSteps);
        // The binding order follows kJobsOfSteps: project, owner, then the two step bounds.
        s.bind(1, pj_no).bind(2, owner).bind(3, first_step).bind(4, last_step);
        return s.rows();
    }

    std::vector<Record> jobs_by_number(std::int64_t owner, std::int64_t pj_no,
                                       const std::vector<std::int64_t>& job_nos) override {
        Lock lock(mutex_);
        std::vector<Record> out;
        // Looked up one at a time, so the first missing or foreign number names itself in the
        // refusal; results keep the request order.
        for (const std::int64_t no : job_nos) {
            Statement s(db_, (std::string("SELECT ") + sql::kJobColumns +
                              " FROM T_JOBS WHERE job_no = ? AND pj_no = ? AND pj_us_no = ?")
                                 .c_str());
            s.bind(1, no).bind(2, pj_no).bind(3, owner);
            if (!s.step()) throw StoreRefusal("no such job in this project: " + std::to_string(no));
            out.push_back(s.row());
        }
        return out;
    }

    std::int64_t delete_jobs(std::int64_t owner, std::int64_t pj_no,
                             const std::vector<std::int64_t>& job_nos) override {
        Lock lock(mutex_);
        Transaction tx(*this);
        // Each job's state is read before it is deleted. A Running job or an unknown number aborts
        // the call, and the transaction restores any jobs already removed in it. Deletion cascades
        // to the job's T_JOB_OPT rows.
        for (const std::int64_t no : job_nos) {
            Statement state(db_,
                            "SELECT job_running FROM T_JOBS WHERE job_no = ? AND pj_no = ? AND pj_us_no = ?");
            state.bind(1, no).bind(2, pj_no).bind(3, owner);
            if (!state.step()) throw StoreRefusal("no such job in this project: " + std::to_string(no));
            if (state.text(0) == "Running")
                throw StoreRefusal("a running job cannot be deleted: " + std::to_string(no));
            Statement s(db_, "DELETE FROM T_JOBS WHERE job_no = ?");
            s.bind(1, no).execute();
        }
        tx.commit();
        return static_cast<std::int64_t>(job_nos.size());
    }

    // ---- the job runner ----

    std::vector<Record> jobs_in_state(const std::string& state) override {
        Lock lock(mutex_);
        // Ordered by job_no, so the earliest registered jobs come first.
        Statement s(db_, (std::string("SELECT ") + sql::kJobColumns +
                          " FROM T_JOBS WHERE job_running = ? ORDER BY job_no")
                             .c_str());
        s.bind(1, state);
        return s.rows();
    }

    std::vector<OptionRow> job_options(std::int64_t job_no) override {
        Lock lock(mutex_);
        Statement s(db_,
                    "SELECT opt_key, opt_flag, opt_value, opt_enabled, opt_group FROM T_JOB_OPT "
                    "WHERE job_no = ? ORDER BY opt_order");
        s.bind(1, job_no);
        std::vector<OptionRow> out;
        while (s.step()) out.push_back(OptionRow{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4)});
        return out;
    }

    bool claim_job(std::int64_t job_no, const std::string& now, const std::string& command) override {
        Lock lock(mutex_);
        Transaction tx(*this);
        // The condition job_running = 'Ready' makes the claim a compare-and-set: when two workers
        // claim one job, only the first changes a row and the other gets false. The claim also
        // clears the end date and done log.
        Statement s(db_,
                    "UPDATE T_JOBS SET job_running = 'Running', job_start_date = ?, job_end_date = '', "
                    "job_command = ?, job_done_log = '' "
                    "WHERE job_no = ? AND job_running = 'Ready'");
        s.bind(1, now).bind(2, command).bind(3, job_no).execute();
        if (sqlite3_changes(db_) != 1) return false;
        // Marks the job's project Running in the same transaction as the claim.
        Statement p(db_,
                    "UPDATE T_PROJECT SET pj_running = 'Running' "
                    "WHERE pj_no = (SELECT pj_no FROM T_JOBS WHERE job_no = ?)");
        p.bind(1, job_no).execute();
        tx.commit();
        return true;
    }

    bool finish_job(const JobEnd& end) override {
        Lock lock(mutex_);
        Transaction tx(*this);
        // Only a job still Ready or Running is finished; for a job already finished or deleted,
        // the method returns false and nothing else changes.
        Statement s(
            db_,
            "UPDATE T_JOBS SET job_running = ?, job_end_date = ?, job_done_log = ?, job_error_log = ? "
            "WHERE job_no = ? AND job_running IN ('Ready', 'Running')");
        s.bind(1, end.state)
            .bind(2, end.end_date)
            .bind(3, end.done_log)
            .bind(4, end.error_log)
            .bind(5, end.job_no)
            .execute();
        if (sqlite3_changes(db_) != 1) return false;
        // The project reads as its jobs do: any running, else any failed,
        // else all done, else waiting.
        Statement p(db_,
                    "UPDATE T_PROJECT SET pj_update = ?, pj_running = (SELECT CASE "
                    "WHEN SUM(job_running = 'Running') > 0 THEN 'Running' "
                    "WHEN SUM(job_running = 'Error') > 0 THEN 'Error' "
                    "WHEN SUM(job_running <> 'Done') = 0 THEN 'Done' ELSE 'Ready' END "
                    "FROM T_JOBS WHERE pj_no = T_PROJECT.pj_no) "
                    "WHERE pj_no = (SELECT pj_no FROM T_JOBS WHERE job_no = ?)");
        // For jobs in states Done, Error and Ready the project becomes Error; with only Done and
        // Ready it becomes Ready; only when every job is Done does it read Done. The job was
        // updated above, so its new state already counts.
        p.bind(1, end.end_date).bind(2, end.job_no).execute();
        // The notice copies the job's new state and the project name as they are now, and starts
        // 'off', so count_open_notices counts it until confirm_notices sets it 'on'.
        Statement n(db_,
                    "INSERT INTO T_NOTICE (user_no, user_id, pj_no, pj_name, job_step, job_state, "
                    "notice_state, notice_date) "
                    "SELECT j.pj_us_no, j.pj_us_id, j.pj_no, p.pj_name, j.job_step, j.job_running, 'off', ? "
                    "FROM T_JOBS j JOIN T_PROJECT p ON p.pj_no = j.pj_no WHERE j.job_no = ?");
        n.bind(1, end.end_date).bind(2, end.job_no).execute();
        tx.commit();
        return true;
    }

    bool requeue_job(std::int64_t job_no, const std::string& log_line) override {
        Lock lock(mutex_);
        // Only a Running job goes back to Ready. The reason is appended to job_error_log with a
        // newline after the earlier lines, and pj_running is left as it is.
        Statement s(db_,
                    "UPDATE T_JOBS SET job_running = 'Ready', job_start_date = '', "
                    "job_error_log = job_error_log || ? WHERE job_no = ? AND job_running = 'Running'");
        s.bind(1, log_line + "\n").bind(2, job_no).execute();
        return sqlite3_changes(db_) == 1;
    }

    // ---- notices ----

    std::vector<Record> list_notices(std::int64_t user_no, const Page& page) override {
        Lock lock(mutex_);
        Statement s(db_, page.descending ? sql::kListNoticesDesc : sql::kListNoticesAsc);
        s.bind(1, user_no).bind(2, page.limit).bind(3, page.offset);
        return s.rows();
    }

    std::int64_t count_notices(std::int64_t user_no) override { return count(sql::kCountNotices, user_no); }

    std::int64_t count_open_notices(std::int64_t user_no) override {
        return count(sql::kCountOpenNotices, user_no);
    }

    std::int64_t confirm_notices(std::int64_t user_no, const std::vector<std::int64_t>& nos,
                                 const std::string& now) override {
        Lock lock(mutex_);
        Transaction tx(*this);
        // An unknown or foreign notice refuses the whole batch. A notice listed twice still
        // matches its row, so it is not refused and counts twice.
        for (const std::int64_t no : nos) {
            Statement s(
                db_,
                "UPDATE T_NOTICE SET notice_state = 'on', confirm_date = ? WHERE no = ? AND user_no = ?");
            s.bind(1, now).bind(2, no).bind(3, user_no).execute();
            if (sqlite3_changes(db_) != 1) throw StoreRefusal("no such notice: " + std::to_string(no));
        }
        tx.commit();
        return static_cast<std::int64_t>(nos.size());
    }

    std::int64_t delete_notices(std::int64_t user_no, const std::vector<std::int64_t>& nos) override {
        Lock lock(mutex_);
        Transaction tx(*this);
        for (const std::int64_t no : nos) {
            // A repeated number finds its row already gone and refuses the batch.
            Statement s(db_, "DELETE FROM T_NOTICE WHERE no = ? AND user_no = ?");
            s.bind(1, no).bind(2, user_no).execute();
            if (sqlite3_changes(db_) != 1) throw StoreRefusal("no such notice: " + std::to_string(no));
        }
        tx.commit();
        return static_cast<std::int64_t>(nos.size());
    }

private:
    using Lock = std::lock_guard<std::mutex>;

    // Runs under the store's lock; rolls back unless committed.
    class Transaction {
    public:
        // BEGIN IMMEDIATE takes the write lock at once, so a busy database fails here, after the
        // busy timeout, rather than midway through the writes.
        explicit Transaction(SqliteStore& store) : store_(store) { store_.exec("BEGIN IMMEDIATE"); }
        // Runs on every exit, including a thrown StoreRefusal. Each method declares its Lock
        // before its Transaction, so the rollback happens while the mutex is still held. The
        // ROLLBACK result is ignored because a destructor must not throw.
        ~Transaction() {
            if (!done_) sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit() {
            store_.exec("COMMIT");
            // done_ is set only after COMMIT succeeds, so a failed COMMIT still gets a ROLLBACK
            // from the destructor.
            done_ = true;
        }

    private:
        SqliteStore& store_;
        bool done_ = false;
    };

    // The caller must hold mutex_. std::mutex is not recursive, so a locked method calling
    // member_by_no would deadlock; that is why this form exists.
    std::optional<MemberRecord> member_by_no_locked(std::int64_t user_no) {
        Statement s(db_,
                    (std::string("SELECT ") + kMemberColumns + " FROM T_MEMBER WHERE user_no = ?").c_str());
        s.bind(1, user_no);
        if (!s.step()) return std::nullopt;
        return read_member(s);
    }

    // An empty protected_id turns off the account guard; an unknown number is refused either way.
    void check_member_changeable(std::int64_t user_no, const std::string& protected_id) {
        const auto member = member_by_no_locked(user_no);
        if (!member) throw StoreRefusal("no such member: " + std::to_string(user_no));
        if (!protected_id.empty() && member->user_id == protected_id) {
            throw StoreRefusal("the administrator account cannot be changed");
        }
    }

    std::optional<Record> project_locked(std::int64_t owner, std::int64_t pj_no) {
        Statement s(db_, sql::kProjectByNo);
        s.bind(1, pj_no).bind(2, owner);
        if (!s.step()) return std::nullopt;
        return s.row();
    }

    // Builds "pj_no, pj_us_id, …, job_command" and "?, ?, …", 17 entries each, from kNewJobFields.
    // A field missing from job.fields binds as an empty string. This must run under the caller's
    // lock and transaction so that the job and its options land together.
    std::int64_t insert_job_locked(const NewJob& job) {
        std::string columns;
        std::string marks;
        for (const char* key : kNewJobFields) {
            columns += columns.empty() ? "" : ", ";
            columns += key;
            marks += marks.empty() ? "?" : ", ?";
        }
        Statement s(db_, ("INSERT INTO T_JOBS (" + columns + ") VALUES (" + marks + ")").c_str());
        int i = 1;
        for (const char* key : kNewJobFields) {
            const auto it = job.fields.find(key);
            s.bind_json(i++, it == job.fields.end() ? Record("") : *it);
        }
        s.execute();
        // Read right after the insert while the lock is held, so it is this job's number.
        const std::int64_t job_no = sqlite3_last_insert_rowid(db_);
        std::int64_t order = 0;
        for (const OptionRow& row : job.options) {
            Statement o(
                db_,
                "INSERT INTO T_JOB_OPT (job_no, opt_order, opt_key, opt_flag, opt_value, opt_enabled, "
                "opt_group) VALUES (?, ?, ?, ?, ?, ?, ?)");
            o.bind(1, job_no)
                .bind(2, order++)
                .bind(3, row.key)
                .bind(4, row.flag)
                .bind(5, row.value)
                .bind(6, row.enabled)
                .bind(7, row.group)
                .execute();
        }
        return job_no;
    }

    // Takes the lock itself, unlike the _locked helpers, so a caller must not already hold it.
    std::int64_t count(const char* sql_text, std::int64_t key) {
        Lock lock(mutex_);
        Statement s(db_, sql_text);
        s.bind(1, key);
        return s.step() ? s.int64(0) : 0;
    }

    // sqlite3_exec runs every statement in sql_text, which is what lets kSchema be applied in one
    // call. The message SQLite allocates is freed before throwing.
    void exec(const std::string& sql_text) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql_text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message ? message : "unknown error";
            sqlite3_free(message);
            throw StoreError("SQL failed: " + text);
        }
    }

    // A new file reads user_version 0. A version 1 database runs kSchema again, where only the
    // version 2 indexes are new, and then records 2. A version 3 database is refused, so this
    // server never writes to a schema it does not know.
    void migrate() {
        std::int64_t current = 0;
        {
            Statement version(db_, "PRAGMA user_version");
            if (version.step()) current = version.int64(0);
        }
        if (current > kSchemaVersion) {
            throw StoreError("database schema version " + std::to_string(current) +
                             " is newer than this server");
        }
        if (current == kSchemaVersion) return;
        // Every statement of the schema is idempotent, so it also upgrades older versions.
        exec("BEGIN IMMEDIATE");
        try {
            exec(kSchema);
            exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
            exec("COMMIT");
        } catch (...) {
            // The ROLLBACK result is ignored, so the original error is the one rethrown.
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // Owned by this object and closed in the destructor.
    sqlite3* db_ = nullptr;
    // Guards db_ and serializes every store method; it is not recursive.
    std::mutex mutex_;
};

}  // namespace

// Callers see only the Store interface. Construction throws StoreError when the file cannot be
// opened or its schema is newer than kSchemaVersion.
std::unique_ptr<Store> open_sqlite_store(const std::string& path) {
    return std::make_unique<SqliteStore>(path);
}

}  // namespace vuvudovi::server
