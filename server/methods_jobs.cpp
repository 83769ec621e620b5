// Jobs of the session's user's projects: registration with option rows, the
// step lists and states, and the removal of jobs with their step folders.
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "job_scheduler.h"
#include "log.h"
#include "methods.h"
#include "text_util.h"

namespace vuvudovi::server {
namespace {

// Byte caps for one option-row text and for sample and engine names.
constexpr std::size_t kMaxOptionText = 4096;
constexpr std::size_t kMaxNameLength = 256;

// The lookup is keyed by the session's user_no, so the pj_no of another member's project gives "no
// such project".
Record owned_project(const Request& r) {
    const auto project = r.ctx.store->project(r.session->user_no, arg_number(r.args, "pj_no"));
    if (!project) throw MethodError("no such project");
    return *project;
}

// The number is looked up as decimal text: 3 or "3" both look up "3", and anything outside the
// step table is refused.
StepInfo step_of(const Json& value) {
    const auto step = step_by_number(std::to_string(number_value(value, "job_step_no")));
    if (!step) throw MethodError("job_step_no must be a step from 1 to 9");
    return *step;
}

StepInfo step_arg(const Json& args) {
    const auto it = args.find("job_step_no");
    if (it == args.end()) throw MethodError("missing argument: job_step_no");
    return step_of(*it);
}

// Only columns that allow it take a JSON integer, turned into decimal text; every other column
// must be text within kMaxOptionText.
std::string option_text(const Json& value, bool number_allowed) {
    if (number_allowed && value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    if (!value.is_string()) throw MethodError("an option row holds a value of the wrong type");
    std::string text = value.get<std::string>();
    if (text.size() > kMaxOptionText) throw MethodError("an option row text is too long");
    return text;
}

// Each row is an array of 4 values, plus an optional fifth group from 1 to 3 that is stored as
// text. Without the fifth value the group stays "". Any bad row fails the whole request.
std::vector<OptionRow> option_rows(const Json& args) {
    std::vector<OptionRow> rows;
    for (const Json& row : arg_list(args, "insert_opt")) {
        if (!row.is_array() || (row.size() != 4 && row.size() != 5)) {
            throw MethodError("an option row must hold 4 or 5 values");
        }
        OptionRow out{option_text(row[0], false), option_text(row[1], false), option_text(row[2], true),
                      option_text(row[3], false), ""};
        if (out.enabled != "True" && out.enabled != "False")
            throw MethodError("an option row's switch must be True or False");
        if (row.size() == 5) {
            if (!row[4].is_number_integer() || row[4].get<std::int64_t>() < 1 ||
                row[4].get<std::int64_t>() > 3) {
                throw MethodError("an option row's group must be 1, 2 or 3");
            }
            out.group = std::to_string(row[4].get<std::int64_t>());
        }
        rows.push_back(std::move(out));
    }
    return rows;
}

// What the result page shows under "View Option": the enabled rows as they
// stand on a command line, one per line.
std::string render_options(const std::vector<OptionRow>& rows) {
    // Flag and value are joined with no separator: an enabled row with flag "-t " and value "4"
    // gives "-t 4", and disabled rows are left out.
    std::string out;
    for (const OptionRow& row : rows) {
        if (row.enabled != "True") continue;
        if (!out.empty()) out += "\n";
        out += row.flag + row.value;
    }
    return out;
}

// An absent key gives ""; a present one must be text within max bytes.
std::string optional_text(const Json& set, const char* key, std::size_t max) {
    return set.contains(key) ? arg_text(set, key, max) : std::string();
}

// An input or output path of a job: empty, or inside the data folders
// (it may not exist yet).
std::string job_file(const Request& r, const Json& set, const char* key) {
    // prospective() only checks where the path would lie; the path is stored as given, not
    // resolved.
    const std::string path = optional_text(set, key, 4096);
    if (path.empty()) return path;
    r.ctx.folders.prospective(path);
    return path;
}

// Splits on ";;" and requires each part to be a plain name: "s1;;s2" checks "s1" and "s2". A
// trailing ";;" leaves an empty last part for plain_name to judge. The text is returned unchanged.
std::string alias_list(const std::string& text) {
    if (text.empty()) return text;
    std::size_t pos = 0;
    for (;;) {
        const auto sep = text.find(";;", pos);
        const std::string part = text.substr(pos, sep == std::string::npos ? sep : sep - pos);
        if (!plain_name(part)) throw MethodError("job_rtn_path_02 must list plain sample names");
        if (sep == std::string::npos) break;
        pos = sep + 2;
    }
    return text;
}

// Checks run in this order: table, insert_set, owner arguments, project, then step. The path
// fields stored below come from the project and the step table, so the client's texts only have to
// match them.
Json create_job(const Request& r) {
    expect_table(r.args, job_table());
    const auto set_it = r.args.find("insert_set");
    if (set_it == r.args.end() || !set_it->is_object()) throw MethodError("insert_set must be an object");
    const Json& set = *set_it;
    check_owner(set, *r.session);
    const auto project = r.ctx.store->project(r.session->user_no, arg_number(set, "pj_no"));
    if (!project) throw MethodError("no such project");
    const auto step_it = set.find("job_step_no");
    if (step_it == set.end()) throw MethodError("missing argument: job_step_no");
    const StepInfo step = step_of(*step_it);
    if (std::string(step.number) == "1") throw MethodError("FastQC jobs are created with the project");
    if (arg_text(set, "job_step") != step.record_text)
        throw MethodError("job_step does not match job_step_no");
    if (arg_text(set, "job_step_path") != step.folder)
        throw MethodError("job_step_path does not match job_step_no");
    // Step folders are created and removed under the project folder only.
    if (arg_text(set, "job_path") != project->at("pj_path"))
        throw MethodError("job_path must be the project folder");
    const std::string alias = arg_text(set, "job_rtn_path_01", kMaxNameLength);
    if (!plain_name(alias)) throw MethodError("job_rtn_path_01 must be a plain name");
    const std::string engine = optional_text(set, "job_rtn_path_03", kMaxNameLength);
    if (!engine.empty() && engine != "GATK" && engine != "DeepVariant" && engine != "VarScan") {
        throw MethodError("job_rtn_path_03 must name a variant-call engine");
    }

    NewJob job;
    job.options = option_rows(r.args);
    std::string opt_sub;
    // Only step 2 fills job_opt_sub, taking the value of the last row whose key is "fastqc_run".
    if (std::string(step.number) == "2") {
        for (const OptionRow& row : job.options) {
            if (row.key == "fastqc_run") opt_sub = row.value;
        }
    }
    job.fields =
        Record{{"pj_no", project->at("pj_no")},
               {"pj_us_id", r.session->user_id},
               {"pj_us_no", r.session->user_no},
               {"job_step_no", step.number},
               {"job_step", step.record_text},
               {"job_path", project->at("pj_path")},
               {"job_step_path", step.folder},
               {"job_file1", job_file(r, set, "job_file1")},
               {"job_file2", job_file(r, set, "job_file2")},
               {"job_rtn_path_01", alias},
               {"job_rtn_path_02", alias_list(optional_text(set, "job_rtn_path_02", kMaxOptionText))},
               {"job_rtn_path_03", engine},
               {"job_opt", render_options(job.options)},
               {"job_opt_sub", opt_sub},
               {"job_running", kReady},
               {"job_new_date", now_text()},
               {"job_command", ""}};
    // Waking the scheduler lets the new kReady job be picked up at once. Without a scheduler the
    // job just stays kReady.
    const std::int64_t job_no = r.ctx.store->insert_job(r.session->user_no, job, step.display_name);
    if (r.ctx.scheduler) r.ctx.scheduler->wake();
    return Json{{"result", "done"}, {"job_no", job_no}};
}

// Lists one step's jobs of one owned project, reduced to the checked fields.
Json job_list(const Request& r) {
    expect_table(r.args, job_table());
    const auto fields = field_list(r.args, job_table());
    const StepInfo step = step_arg(r.args);
    const Record project = owned_project(r);
    return select_fields(r.ctx.store->jobs(r.session->user_no, project.at("pj_no"), step.number, step.number),
                         fields);
}

// The state of a group of jobs, as the project view shows it.
std::string state_of(const std::vector<Record>& jobs) {
    // A running job decides the state at once; otherwise any error gives kError, all done gives
    // kDone, and anything else gives kReady. For example, [done, error] gives kError, [done,
    // ready] gives kReady, and no jobs gives "None".
    if (jobs.empty()) return "None";
    bool error = false;
    bool all_done = true;
    for (const Record& job : jobs) {
        const std::string state = job.at("job_running").get<std::string>();
        if (state == kRunning) return kRunning;
        error = error || state == kError;
        all_done = all_done && state == kDone;
    }
    if (error) return kError;
    return all_done ? kDone : kReady;
}

// With later steps, the range runs from the given step through "9".
std::vector<Record> step_jobs(const Request& r, bool with_later_steps) {
    expect_table(r.args, job_table());
    const StepInfo step = step_arg(r.args);
    const Record project = owned_project(r);
    return r.ctx.store->jobs(r.session->user_no, project.at("pj_no"), step.number,
                             with_later_steps ? "9" : step.number);
}

// Returns a whole record, not reduced to fields: the first job that is not done, or when all are
// done, the one with the greatest job_end_date. Dates compare as text, and ties go to the later
// job because of >=.
Json jobs_step(const Request& r) {
    const auto jobs = step_jobs(r, false);
    if (jobs.empty()) return Json::object();
    // The step reads "Done" only when all of its jobs are.
    for (const Record& job : jobs) {
        if (job.at("job_running") != kDone) return job;
    }
    const Record* last = &jobs.front();
    for (const Record& job : jobs) {
        if (job.at("job_end_date").get<std::string>() >= last->at("job_end_date").get<std::string>())
            last = &job;
    }
    return *last;
}

Json jobs_check(const Request& r) { return Json(state_of(step_jobs(r, false))); }

Json jobs_check_all(const Request& r) { return Json(state_of(step_jobs(r, true))); }

// Returns the jobs of the given step and every later step, reduced to the requested fields.
Json create_before_delete(const Request& r) {
    const auto fields = field_list(r.args, job_table());
    return select_fields(step_jobs(r, true), fields);
}

std::string step_folder_of(const Record& job) {
    return job.at("job_path").get<std::string>() + "/" + job.at("job_step_path").get<std::string>();
}

// Removes the step folder `job_path`/`step_path` when it lies inside the data
// folders; a symbolic link there is removed, never followed.
bool remove_step_folder(const Request& r, const std::string& job_path, const std::string& step_path) {
    // When try_existing returns false or throws a MethodError, the folder is left in place; only a
    // throw is logged.
    std::string resolved;
    try {
        if (!plain_name(step_path) || !r.ctx.folders.try_existing(job_path, &resolved)) return false;
    } catch (const MethodError& e) {
        log_line(std::string("Step folder left in place: ") + e.what());
        return false;
    }
    const std::string target = resolved + "/" + step_path;
    struct stat st {};
    // lstat checks that the target exists without following a link, and remove_all removes a link
    // itself, not its target.
    if (::lstat(target.c_str(), &st) != 0) return false;
    std::error_code ec;
    std::filesystem::remove_all(target, ec);
    if (ec) {
        log_line("Cannot remove " + target + ": " + ec.message());
        return false;
    }
    return true;
}

// flag_job is only validated. Listed jobs are limited to the session user's project, and their
// step folders are collected once each. del_path_local may only repeat those folders.
Json delete_job(const Request& r) {
    expect_table(r.args, job_table());
    arg_choice(r.args, "flag_job", {"del_up", "remove"});
    const Record project = owned_project(r);
    const std::int64_t pj_no = project.at("pj_no");
    const auto job_nos = arg_number_list(r.args, "dellist");
    const auto listed = r.ctx.store->jobs_by_number(r.session->user_no, pj_no, job_nos);

    std::vector<std::pair<std::string, std::string>> folders;  // job_path, job_step_path
    std::set<std::string> listed_folders;
    for (const Record& job : listed) {
        if (listed_folders.insert(step_folder_of(job)).second) {
            folders.emplace_back(job.at("job_path"), job.at("job_step_path"));
        }
    }
    if (r.args.contains("del_path_local")) {
        for (const Json& entry : arg_list(r.args, "del_path_local")) {
            if (!entry.is_string() || listed_folders.count(entry.get<std::string>()) == 0) {
                throw MethodError("del_path_local names a folder that is not a listed job's step folder");
            }
        }
    }

    // A running job's tools are stopped first; the store refuses the ones
    // that could not be stopped.
    if (r.ctx.scheduler) {
        for (const Record& job : listed) {
            if (job.at("job_running") == kRunning)
                r.ctx.scheduler->stop_job(job.at("job_no").get<std::int64_t>());
        }
    }
    const std::int64_t deleted = r.ctx.store->delete_jobs(r.session->user_no, pj_no, job_nos);
    std::set<std::string> still_used;
    // Read after the delete, so jobs the store refused keep their folders. A folder shared with
    // any job left in the project, in steps 1 to 9, is kept.
    for (const Record& job : r.ctx.store->jobs(r.session->user_no, pj_no, "1", "9")) {
        still_used.insert(step_folder_of(job));
    }
    Json removed = Json::array();
    for (const auto& [job_path, step_path] : folders) {
        if (still_used.count(job_path + "/" + step_path) != 0) continue;
        if (remove_step_folder(r, job_path, step_path)) removed.push_back(job_path + "/" + step_path);
    }
    return Json{{"result", "done"}, {"deleted", deleted}, {"removed_folders", removed}};
}

}  // namespace

// Every job method needs a logged-in, approved member.
void add_job_methods(MethodTable& table) {
    table["create_job"] = {Access::Member, create_job};
    table["job_list"] = {Access::Member, job_list};
    table["jobs_step"] = {Access::Member, jobs_step};
    table["jobs_check"] = {Access::Member, jobs_check};
    table["jobs_check_all"] = {Access::Member, jobs_check_all};
    table["create_before_delete"] = {Access::Member, create_before_delete};
    table["delete_job"] = {Access::Member, delete_job};
}

}  // namespace vuvudovi::server
