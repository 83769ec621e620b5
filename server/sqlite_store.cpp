#include "sqlite_store.h"

#include <sqlite3.h>

#include <mutex>

namespace vuvudovi::server {
namespace {

// Version 1: members, projects, jobs with their option rows, notices.
constexpr int kSchemaVersion = 1;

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
)sql";

// A prepared statement that finalises itself; values are always bound, never
// pasted into the SQL text.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            throw StoreError(std::string("prepare failed: ") + sqlite3_errmsg(db));
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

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
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE) return true;
        if (sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_UNIQUE) return false;
        throw StoreError(std::string("step failed: ") + sqlite3_errmsg(db_));
    }

    std::string text(int column) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
    }
    std::int64_t int64(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) throw StoreError(std::string("bind failed: ") + sqlite3_errmsg(db_));
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

constexpr const char* kMemberColumns =
    "user_no, user_id, user_pw, user_name_l, user_name_f, user_email, user_tel, user_organization, "
    "user_level, user_create_date";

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

class SqliteStore final : public Store {
public:
    explicit SqliteStore(const std::string& path) {
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StoreError("cannot open database " + path + ": " + message);
        }
        sqlite3_extended_result_codes(db_, 1);
        // Other processes (backups, tests) may hold the lock for a moment.
        sqlite3_busy_timeout(db_, 5000);
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = NORMAL");
        exec("PRAGMA foreign_keys = ON");
        migrate();
    }

    ~SqliteStore() override { sqlite3_close(db_); }

    std::optional<MemberRecord> member_by_id(const std::string& user_id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement s(db_,
                    (std::string("SELECT ") + kMemberColumns + " FROM T_MEMBER WHERE user_id = ?").c_str());
        s.bind(1, user_id);
        if (!s.step()) return std::nullopt;
        return read_member(s);
    }

    std::optional<MemberRecord> member_by_no(std::int64_t user_no) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement s(db_,
                    (std::string("SELECT ") + kMemberColumns + " FROM T_MEMBER WHERE user_no = ?").c_str());
        s.bind(1, user_no);
        if (!s.step()) return std::nullopt;
        return read_member(s);
    }

    std::optional<std::int64_t> insert_member(const MemberRecord& m) override {
        std::lock_guard<std::mutex> lock(mutex_);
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
        if (!s.execute_unless_duplicate()) return std::nullopt;
        return sqlite3_last_insert_rowid(db_);
    }

    std::int64_t count_open_notices(std::int64_t user_no) override {
        return count("SELECT COUNT(*) FROM T_NOTICE WHERE user_no = ? AND notice_state <> 'on'", user_no);
    }

    std::int64_t count_projects(std::int64_t user_no) override {
        return count("SELECT COUNT(*) FROM T_PROJECT WHERE pj_us_no = ?", user_no);
    }

private:
    std::int64_t count(const char* sql, std::int64_t key) {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement s(db_, sql);
        s.bind(1, key);
        return s.step() ? s.int64(0) : 0;
    }

    void exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message ? message : "unknown error";
            sqlite3_free(message);
            throw StoreError("SQL failed: " + text);
        }
    }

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
        exec("BEGIN IMMEDIATE");
        try {
            exec(kSchema);
            exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    sqlite3* db_ = nullptr;
    std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Store> open_sqlite_store(const std::string& path) {
    return std::make_unique<SqliteStore>(path);
}

}  // namespace vuvudovi::server
