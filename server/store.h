#pragma once
// The server's records behind one interface, so that another database engine
// can be added beside the embedded SQLite store. Failures of the engine are
// thrown as StoreError; the request dispatcher turns them into error replies.
// Every operation that changes several rows is all or nothing: when one of
// the named rows may not be changed it throws StoreRefusal and changes none.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vuvudovi::server {

// Project, job and notice records travel as JSON objects with the table's
// fields in column order (see tables.h).
using Record = nlohmann::ordered_json;

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A change refused for a reason the caller may learn (unknown row, protected row).
struct StoreRefusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A row of T_MEMBER; `user_pw` holds the password hash, never the password.
struct MemberRecord {
    std::int64_t user_no = 0;
    std::string user_id;
    std::string user_pw;
    std::string user_name_l;
    std::string user_name_f;
    std::string user_email;
    std::string user_tel;
    std::string user_organization;
    std::string user_level;
    std::string user_create_date;
};

// One page of a list ordered by the table's key.
struct Page {
    bool descending = true;
    std::int64_t limit = 10;
    std::int64_t offset = 0;
};

struct OptionRow {
    std::string key;
    std::string flag;
    std::string value;
    std::string enabled;
    std::string group;  // "" for four-field rows
};

// A job to insert: the T_JOBS fields the server stores (every field of the
// record but job_no), and its option rows in order.
struct NewJob {
    Record fields;
    std::vector<OptionRow> options;
};

struct NewProject {
    Record fields;  // pj_us_id, pj_us_no and every T_PROJECT field but pj_no
    std::vector<NewJob> first_jobs;
};

// How a job ended, as the job runner records it.
struct JobEnd {
    std::int64_t job_no = 0;
    std::string state;  // "Done" or "Error"
    std::string end_date;
    std::string done_log;
    std::string error_log;
};

struct InsertedProject {
    std::int64_t pj_no = 0;
    std::vector<std::int64_t> job_nos;
};

class Store {
public:
    virtual ~Store() = default;

    // Members.
    virtual std::optional<MemberRecord> member_by_id(const std::string& user_id) = 0;
    virtual std::optional<MemberRecord> member_by_no(std::int64_t user_no) = 0;
    // Stores a new member and returns its user_no; nothing when the ID is taken.
    virtual std::optional<std::int64_t> insert_member(const MemberRecord& member) = 0;
    virtual std::vector<MemberRecord> list_members(const Page& page) = 0;
    virtual std::int64_t count_members() = 0;
    // The member `protected_id` is never changed, demoted or deleted by these.
    virtual std::int64_t set_member_levels(const std::vector<std::int64_t>& user_nos,
                                           const std::string& level, const std::string& protected_id) = 0;
    virtual void set_member_password(std::int64_t user_no, const std::string& hash,
                                     const std::string& protected_id) = 0;
    virtual void set_member_email(std::int64_t user_no, const std::string& email) = 0;
    // Deletes the members with their projects, jobs and notices.
    virtual std::int64_t delete_members(const std::vector<std::int64_t>& user_nos,
                                        const std::string& protected_id) = 0;

    // Projects of one owner.
    virtual std::vector<Record> list_projects(std::int64_t owner, const Page& page) = 0;
    virtual std::int64_t count_projects(std::int64_t owner) = 0;
    virtual std::optional<Record> project(std::int64_t owner, std::int64_t pj_no) = 0;
    // True when a project of another member uses the folder `pj_path`.
    virtual bool project_path_used_by_other(std::int64_t owner, const std::string& pj_path) = 0;
    virtual InsertedProject insert_project(const NewProject& project) = 0;
    // Deletes the projects with their jobs and notices.
    virtual std::int64_t delete_projects(std::int64_t owner, const std::vector<std::int64_t>& pj_nos) = 0;
    // Sets pj_step and pj_update; false when the project is not the owner's.
    virtual bool set_project_step(std::int64_t owner, std::int64_t pj_no, const std::string& step,
                                  const std::string& now) = 0;

    // Jobs of one owner's project. `fields` of the new job carry pj_no; the
    // project's pj_step becomes `project_step` in the same transaction.
    virtual std::int64_t insert_job(std::int64_t owner, const NewJob& job,
                                    const std::string& project_step) = 0;
    // The jobs of steps `first_step` to `last_step` ("1" to "9"), by step, then job_no.
    virtual std::vector<Record> jobs(std::int64_t owner, std::int64_t pj_no, const std::string& first_step,
                                     const std::string& last_step) = 0;
    virtual std::vector<Record> jobs_by_number(std::int64_t owner, std::int64_t pj_no,
                                               const std::vector<std::int64_t>& job_nos) = 0;
    // Refused when a job is not in that project or is "Running".
    virtual std::int64_t delete_jobs(std::int64_t owner, std::int64_t pj_no,
                                     const std::vector<std::int64_t>& job_nos) = 0;

    // The job runner's view: jobs of every member.
    // Jobs in `state`, by job_no.
    virtual std::vector<Record> jobs_in_state(const std::string& state) = 0;
    virtual std::vector<OptionRow> job_options(std::int64_t job_no) = 0;
    // "Ready" to "Running" with its start date and command text; the project
    // reads "Running". False when the job is gone or no longer "Ready".
    virtual bool claim_job(std::int64_t job_no, const std::string& now, const std::string& command) = 0;
    // A "Ready" or "Running" job ends: its state, dates and logs, the
    // project's pj_running and pj_update, and a notice for its owner, in one
    // transaction. False when the job is gone or had already ended.
    virtual bool finish_job(const JobEnd& end) = 0;
    // "Running" back to "Ready", `log_line` added to job_error_log.
    virtual bool requeue_job(std::int64_t job_no, const std::string& log_line) = 0;

    // Notices of one member.
    virtual std::vector<Record> list_notices(std::int64_t user_no, const Page& page) = 0;
    virtual std::int64_t count_notices(std::int64_t user_no) = 0;
    // Notices that have not been confirmed yet.
    virtual std::int64_t count_open_notices(std::int64_t user_no) = 0;
    virtual std::int64_t confirm_notices(std::int64_t user_no, const std::vector<std::int64_t>& nos,
                                         const std::string& now) = 0;
    virtual std::int64_t delete_notices(std::int64_t user_no, const std::vector<std::int64_t>& nos) = 0;
};

}  // namespace vuvudovi::server
