// Projects of the session's user: list, view, creation with the step-1
// FastQC jobs, deletion, and the server folder check.
#include <sys/stat.h>
#include <unistd.h>

#include "job_scheduler.h"
#include "log.h"
#include "methods.h"
#include "text_util.h"

namespace vuvudovi::server {
namespace {

// Upper lengths given to arg_text for project names and memos. alias_of also checks sample aliases
// against kMaxNameLength.
constexpr std::size_t kMaxNameLength = 256;
constexpr std::size_t kMaxMemoLength = 65536;

// stat follows symbolic links, so a link to a folder counts as a folder.
bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// `path` as given, with doubled and trailing "/" removed; the caller has
// checked its syntax.
std::string tidy_path(const std::string& path) {
    std::string out;
    for (char c : path) {
        // A slash right after a kept slash is skipped. "a//b///c/" becomes "a/b/c/" and then
        // "a/b/c".
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    // size > 1 keeps a lone "/" as it is.
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// An existing regular file inside the data folders. The name is kept as
// given, since report and output names derive from it.
std::string data_file(const Request& r, const std::string& path, const char* what) {
    const std::string resolved = r.ctx.folders.existing(path);
    if (!is_regular_file(resolved)) throw MethodError(std::string(what) + " is not a file: " + path);
    return tidy_path(path);
}

std::string project_name(const Json& set) {
    // trim runs after arg_text's length check, so the limit counts surrounding spaces too.
    const std::string name = trim(arg_text(set, "pj_name", kMaxNameLength));
    if (name.empty()) throw MethodError("pj_name must not be empty");
    // The name also names the client's local project folder.
    if (name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) {
        throw MethodError("pj_name must not hold \"/\" or \"\\\" or be \".\" or \"..\"");
    }
    return name;
}

// A sample alias names output files: one plain name.
std::string alias_of(const Json& value) {
    if (!value.is_string()) throw MethodError("the sample alias must be a text");
    const std::string alias = value.get<std::string>();
    if (!plain_name(alias) || alias.size() > kMaxNameLength)
        throw MethodError("the sample alias is not a plain name");
    return alias;
}

// One raw set: [file1, file2, alias] or the one-step form with nine
// Trimmomatic and FastQC settings after them.
void check_raw_entry(const Json& entry) {
    if (!entry.is_array() || (entry.size() != 3 && entry.size() != 12)) {
        throw MethodError("each raw_list entry must hold 3 or 12 values");
    }
    if (!entry[0].is_string() || !entry[1].is_string()) throw MethodError("raw files must be texts");
    if (entry.size() == 12) {
        if (!entry[3].is_string() || !entry[4].is_string())
            throw MethodError("raw_list settings have wrong types");
        // Entries 3 and 4 must be texts and 5 to 10 integers. Entry 11 must be the text "True" or
        // "False"; a JSON boolean is refused.
        for (std::size_t i = 5; i <= 10; ++i) {
            if (!entry[i].is_number_integer()) throw MethodError("raw_list settings have wrong types");
        }
        if (entry[11] != "True" && entry[11] != "False")
            throw MethodError("raw_list settings have wrong types");
    }
}

NewJob fastqc_job(const Record& project, const std::string& file1, const std::string& file2,
                  const std::string& alias) {
    // Step "1" must exist, since its lookup is dereferenced without a check.
    const StepInfo step = *step_by_number("1");
    // With pj_path "/data/p1" and a step folder "s1", out_dir is "/data/p1/s1" and job_opt is
    // "--outdir /data/p1/s1".
    const std::string out_dir = project.at("pj_path").get<std::string>() + "/" + step.folder;
    NewJob job;
    job.fields = Record{{"pj_us_id", project.at("pj_us_id")},
                        {"pj_us_no", project.at("pj_us_no")},
                        {"job_step_no", step.number},
                        {"job_step", step.record_text},
                        {"job_path", project.at("pj_path")},
                        {"job_step_path", step.folder},
                        {"job_file1", file1},
                        {"job_file2", file2},
                        {"job_rtn_path_01", alias},
                        {"job_opt", "--outdir " + out_dir},
                        {"job_running", kReady},
                        {"job_new_date", project.at("pj_create")}};
    job.options.push_back(OptionRow{"outdir", "--outdir ", out_dir, "True", ""});
    return job;
}

Json tblist_project(const Request& r) {
    const ListArgs list = list_args(r.args, project_table());
    return select_fields(r.ctx.store->list_projects(r.session->user_no, list.page), list.fields);
}

Json project_view(const Request& r) {
    expect_table(r.args, project_table());
    field_list(r.args, project_table());  // checked; the view always needs the whole record
    const auto project = r.ctx.store->project(r.session->user_no, arg_number(r.args, "pj_no"));
    if (!project) throw MethodError("no such project");
    return *project;
}

Json server_file_check(const Request& r) {
    const std::string path = arg_text(r.args, "server_path");
    std::string resolved;
    // Every failure gives the same false reply. The resolved path is returned only on success.
    if (!r.ctx.folders.try_existing(path, &resolved) || !is_folder(resolved) ||
        ::access(resolved.c_str(), W_OK | X_OK) != 0) {
        return Json{{"file_chk", false}};
    }
    return Json{{"file_chk", true}, {"server_path", resolved}};
}

Json project_insert(const Request& r) {
    expect_table(r.args, project_table());
    arg_choice(r.args, "del_cols", {"pj_no"});
    const auto set_it = r.args.find("insert_set");
    if (set_it == r.args.end() || !set_it->is_object()) throw MethodError("insert_set must be an object");
    const Json& set = *set_it;
    // check_owner compares the set with the session before anything is read from it.
    check_owner(set, *r.session);

    const std::string pj_path = r.ctx.folders.existing(arg_text(set, "pj_path"));
    // The folder needs write and search permission for the server's user.
    if (!is_folder(pj_path) || ::access(pj_path.c_str(), W_OK | X_OK) != 0) {
        throw MethodError("pj_path is not a writable folder");
    }
    // The same user may reuse a folder for another project, but a folder used by another member's
    // project is refused.
    if (r.ctx.store->project_path_used_by_other(r.session->user_no, pj_path)) {
        throw MethodError("pj_path is the folder of another member's project");
    }
    const std::string now = now_text();
    NewProject p;
    // These fields are handed to fastqc_job below, which reads pj_us_id, pj_us_no, pj_path and
    // pj_create from them.
    p.fields =
        Record{{"pj_us_id", r.session->user_id},
               {"pj_us_no", r.session->user_no},
               {"pj_name", project_name(set)},
               {"pj_memo", set.contains("pj_memo") ? trim(arg_text(set, "pj_memo", kMaxMemoLength)) : ""},
               {"pj_runtype", arg_choice(set, "pj_runtype", {"step by step", "all at once"})},
               {"pj_viewmode", arg_choice(set, "pj_viewmode", {"yes", "no"})},
               {"pj_path", pj_path},
               {"pj_ref", data_file(r, arg_text(set, "pj_ref"), "pj_ref")},
               {"pj_track", ""},
               {"pj_create", now},
               {"pj_update", now},
               {"pj_step", step_by_number("1")->display_name},
               {"pj_running", kReady}};
    // An absent or empty pj_track leaves the field empty. Any other value must name a file in the
    // data folders.
    if (const std::string track = set.contains("pj_track") ? arg_text(set, "pj_track") : ""; !track.empty()) {
        p.fields["pj_track"] = data_file(r, track, "pj_track");
    }

    // raw_list is read from the request's arguments, not from insert_set.
    const Json& raw_list = arg_list(r.args, "raw_list");
    if (raw_list.empty()) throw MethodError("raw_list is empty");
    // Every entry is checked and its files resolved before insert_project, so any bad entry throws
    // before anything is stored.
    for (const Json& entry : raw_list) {
        check_raw_entry(entry);
        p.first_jobs.push_back(fastqc_job(p.fields, data_file(r, entry[0].get<std::string>(), "a raw file"),
                                          data_file(r, entry[1].get<std::string>(), "a raw file"),
                                          alias_of(entry[2])));
    }

    const InsertedProject inserted = r.ctx.store->insert_project(p);
    // The scheduler is optional. Waking it lets it pick up the new ready jobs.
    if (r.ctx.scheduler) r.ctx.scheduler->wake();
    log_line("Project " + std::to_string(inserted.pj_no) + " created by " + r.session->user_id);
    return Json{
        {"result", "done"}, {"pj_no", inserted.pj_no}, {"job_path", pj_path}, {"job_nos", inserted.job_nos}};
}

Json tblist_del(const Request& r) {
    const std::string tbname = arg_text(r.args, "tbname");
    // The member table is handed to delete_members. Any other name must be the project table.
    if (tbname == member_table().name) return delete_members(r);
    expect_table(r.args, project_table());
    arg_choice(r.args, "del_cols", {"pj_no"});
    const auto pj_nos = arg_number_list(r.args, "dellist");
    // The tools of the projects' running jobs are stopped first, so that none
    // writes on after its record is gone.
    if (r.ctx.scheduler) {
        // Every project is checked before any job is stopped, so an unknown number stops nothing.
        // This check runs only when a scheduler exists.
        for (const std::int64_t pj_no : pj_nos) {
            if (!r.ctx.store->project(r.session->user_no, pj_no))
                throw MethodError("no such project: " + std::to_string(pj_no));
        }
        for (const std::int64_t pj_no : pj_nos) {
            // Jobs of steps "1" to "9" are fetched, and only those marked running are stopped.
            for (const Record& job : r.ctx.store->jobs(r.session->user_no, pj_no, "1", "9")) {
                if (job.at("job_running") == kRunning)
                    r.ctx.scheduler->stop_job(job.at("job_no").get<std::int64_t>());
            }
        }
    }
    const std::int64_t deleted = r.ctx.store->delete_projects(r.session->user_no, pj_nos);
    return Json{{"result", "done"}, {"deleted", deleted}};
}

Json beforo_job_project_update(const Request& r) {
    expect_table(r.args, project_table());
    const std::string step = arg_text(r.args, "beforo_job");
    // set_project_step returning false is reported as a missing project.
    if (!is_step_display_name(step)) throw MethodError("beforo_job must be a step name");
    if (!r.ctx.store->set_project_step(r.session->user_no, arg_number(r.args, "pj_no"), step, now_text())) {
        throw MethodError("no such project");
    }
    return done_reply();
}

}  // namespace

void add_project_methods(MethodTable& table) {
    table["tblist_project"] = {Access::Member, tblist_project};
    table["project_view"] = {Access::Member, project_view};
    table["server_file_check"] = {Access::Member, server_file_check};
    table["project_insert"] = {Access::Member, project_insert};
    // Member deletion inside checks for the administrator itself.
    table["tblist_del"] = {Access::Member, tblist_del};
    table["beforo_job_project_update"] = {Access::Member, beforo_job_project_update};
}

}  // namespace vuvudovi::server
