// Jobs over HTTP: registration with option rows, the step lists and states,
// the cleanup list, and the removal of jobs with their step folders.
#include <functional>

#include "protocol_support.h"

namespace vuvudovi::testing {
namespace {

namespace fs = std::filesystem;

// These tests call the job requests over HTTP as members made by ProtocolTest helpers, each in a
// project of their own. create_job records go in through trim_job_args and step_job_args and are
// read back with jobs_of and straight SQL. set_state writes job states directly into the database,
// which drives the answers of jobs_check, jobs_check_all and jobs_step without running any tool.
// delete_job is tested with the folder list it is given, against real folders and a symbolic link
// made under the project path.
class JobsTest : public ProtocolTest {
protected:
    // Bypasses the server: the row is changed in the SQLite file, and the next request reads it.
    // `end` defaults to an empty job_end_date.
    static void set_state(std::int64_t job_no, const std::string& state, const std::string& end = "") {
        Database(server().db_path())
            .query("UPDATE T_JOBS SET job_running = ?, job_end_date = ? WHERE job_no = ?",
                   {state, end, std::to_string(job_no)});
    }

    // Builds the delete_job request. `dellist` holds job numbers, given as text by these tests,
    // and `folders` is the del_path_local list of step folders to remove.
    static Json delete_args(const User& u, std::int64_t pj_no, const Json& dellist, const Json& folders) {
        return Json{{"tbname", "T_JOBS"},       {"flag_job", "remove"}, {"user_id", u.id},
                    {"user_no", u.no},          {"pj_no", pj_no},       {"dellist", dellist},
                    {"del_path_local", folders}};
    }
};

TEST_F(JobsTest, CreateJobStoresTheRecordItsOptionRowsAndTheReadyState) {
    const User ida = member("ida");
    const std::int64_t pj_no = add_project(ida, "trim");
    const Json args = trim_job_args(ida, pj_no, 1, "False");
    const Json reply = call_as(ida, "create_job", args);
    ASSERT_EQ(reply.value("result", ""), "done") << reply.dump();
    // The job number returned here must match the one job_list shows for step 2.
    const std::int64_t job_no = reply["job_no"];

    const Json jobs = jobs_of(ida, pj_no, "2");
    ASSERT_EQ(jobs.size(), 1u);
    const Json& job = jobs[0];
    EXPECT_EQ(job["job_no"], job_no);
    EXPECT_EQ(job["job_step"], "Trimmomatic");
    EXPECT_EQ(job["job_file1"], args["insert_set"]["job_file1"]);
    EXPECT_EQ(job["job_rtn_path_01"], "S1_R1");
    EXPECT_EQ(job["job_running"], "Ready");
    // job_opt joins each enabled row's flag and value with newlines: "PE " + "", "-threads " +
    // "4", "LEADING:" + "3". The fastqc_run row is disabled, so it is left out here, and its value
    // "False" appears as job_opt_sub.
    EXPECT_EQ(job["job_opt"], "PE \n-threads 4\nLEADING:3");
    EXPECT_EQ(job["job_opt_sub"], "False");
    EXPECT_EQ(job["job_start_date"], "");
    EXPECT_EQ(job["job_new_date"].get<std::string>().size(), 19u);
    // Registering a job also sets the project's current step to that job's step text.
    EXPECT_EQ(project_of(ida, pj_no)["pj_step"], "Trimmomatic");

    Database db(server().db_path());
    // Each stored row reads key|flag|value|enabled|group in opt_order, so "mode|PE ||True|1" has
    // an empty value.
    EXPECT_EQ(
        db.query("SELECT opt_key || '|' || opt_flag || '|' || opt_value || '|' || opt_enabled || '|' || "
                 "opt_group FROM T_JOB_OPT WHERE job_no = ? ORDER BY opt_order",
                 {std::to_string(job_no)}),
        (std::vector<std::string>{"mode|PE ||True|1", "threads|-threads |4|True|1",
                                  "leading|LEADING:|3|True|2", "fastqc_run|fastqc_run|False|False|3"}));

    // Integer values (the Mapping form's) and four-field rows are kept as well.
    Json mapping = step_job_args(ida, pj_no, 3, "S1_R1_trim");
    // The integer 19 is kept and rendered as "19". The four-field row has no group. The disabled
    // "index" row leaves job_opt as just "-k 19".
    mapping["insert_opt"] =
        Json::array({Json::array({"k", "-k ", 19, "True"}), Json::array({"index", "", "", "False"})});
    const std::int64_t mapping_no = add_job(ida, mapping);
    EXPECT_EQ(jobs_of(ida, pj_no, "3").at(0)["job_opt"], "-k 19");
    EXPECT_EQ(jobs_of(ida, pj_no, "3").at(0)["job_no"], mapping_no);
}

// Each case changes one field of an otherwise valid request. Every case must be refused with an
// "error" key, and T_JOBS must keep its row count, so a refused request stores nothing.
TEST_F(JobsTest, CreateJobRefusesRecordsThatDoNotFitTheProjectOrTheCatalogue) {
    const User jon = member("jon");
    const std::int64_t pj_no = add_project(jon, "bad");
    const std::string jobs_before = count_rows("T_JOBS");
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
    };
    const Case cases[] = {
        {"step 1 (created with the project)", [](Json& a) { a["insert_set"]["job_step_no"] = "1"; }},
        {"step 10", [](Json& a) { a["insert_set"]["job_step_no"] = "10"; }},
        {"step text of another step", [](Json& a) { a["insert_set"]["job_step"] = "Mapping"; }},
        {"step folder of another step", [](Json& a) { a["insert_set"]["job_step_path"] = "03.mapping"; }},
        {"step folder climbing out", [](Json& a) { a["insert_set"]["job_step_path"] = "../x"; }},
        {"job_path not the project folder", [](Json& a) { a["insert_set"]["job_path"] = data_; }},
        {"unknown project", [](Json& a) { a["insert_set"]["pj_no"] = 999999; }},
        {"alias with a slash", [](Json& a) { a["insert_set"]["job_rtn_path_01"] = "a/b"; }},
        {"unknown engine", [](Json& a) { a["insert_set"]["job_rtn_path_03"] = "rm -rf"; }},
        {"bad alias list", [](Json& a) { a["insert_set"]["job_rtn_path_02"] = "a;;../b"; }},
        {"row of three values",
         [](Json& a) {
             // Three values instead of at least four.
             a["insert_opt"][0] = Json::array({"k", "-k", "1"});
         }},
        {"switch not True/False", [](Json& a) { a["insert_opt"][0][3] = "yes"; }},
        {"group 4", [](Json& a) { a["insert_opt"][0][4] = 4; }},
        {"row value an object", [](Json& a) { a["insert_opt"][0][2] = Json::object(); }},
        {"insert_opt missing", [](Json& a) { a.erase("insert_opt"); }},
        {"insert_set missing", [](Json& a) { a.erase("insert_set"); }},
        {"too many rows",
         [](Json& a) {
             a["insert_opt"] = Json::array();
             // 1001 rows, one over a limit of 1000 rows that this case probes.
             for (int i = 0; i < 1001; ++i) a["insert_opt"].push_back(Json::array({"k", "", "", "False"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh arguments for each case, so every change is tested alone.
        Json args = trim_job_args(jon, pj_no, 1);
        c.change(args);
        const Json reply = call_as(jon, "create_job", args);
        EXPECT_TRUE(reply.contains("error")) << reply.dump();
        EXPECT_EQ(count_rows("T_JOBS"), jobs_before);
    }
}

TEST_F(JobsTest, StepStatesFollowTheJobsOfTheStep) {
    const User kim = member("kim");
    const std::int64_t pj_no = add_project(kim, "states");
    const std::int64_t a = add_job(kim, trim_job_args(kim, pj_no, 1));
    const std::int64_t b = add_job(kim, trim_job_args(kim, pj_no, 2));
    const std::int64_t later = add_job(kim, step_job_args(kim, pj_no, 3, "S1_R1_trim"));

    // Step 4 has no jobs, so jobs_step gives an empty object and jobs_check gives "None".
    EXPECT_EQ(call_as(kim, "jobs_step", step_args(pj_no, "4")), Json::object());
    EXPECT_EQ(call_as(kim, "jobs_check", step_args(pj_no, "4")), "None");

    struct Case {
        const char* a;
        const char* b;
        const char* later;
        const char* check;      // jobs_check of step 2
        const char* check_all;  // jobs_check_all of step 2 (steps 2 to 9)
        std::int64_t shown;     // the job that jobs_step reports
    };
    // Step 2 holds a and b, and step 3 holds `later`. Row 2: Done + Running gives Running. Row 3:
    // step 2 is Done, but jobs_check_all also sees later Running in step 3, so it gives Running.
    // Row 5: Ready wins over Done for both checks.
    const Case cases[] = {
        {"Ready", "Ready", "Ready", "Ready", "Ready", a},
        {"Done", "Running", "Ready", "Running", "Running", b},
        {"Done", "Done", "Running", "Done", "Running", b},
        {"Done", "Error", "Ready", "Error", "Error", b},
        {"Done", "Ready", "Done", "Ready", "Ready", b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + "/" + c.b + "/" + c.later);
        set_state(a, c.a, "2024-01-01 10:00:00");
        set_state(b, c.b, "2024-01-01 11:00:00");
        set_state(later, c.later);
        EXPECT_EQ(call_as(kim, "jobs_check", step_args(pj_no, "2")), c.check);
        EXPECT_EQ(call_as(kim, "jobs_check_all", step_args(pj_no, "2")), c.check_all);
        const Json shown = call_as(kim, "jobs_step", step_args(pj_no, "2"));
        EXPECT_EQ(shown["job_no"], c.shown);
        // jobs_step shows a finished job exactly when the step check says Done.
        EXPECT_EQ(shown["job_running"] == "Done", std::string(c.check) == "Done");
    }
    // The step number is accepted as a JSON integer as well as text.
    EXPECT_EQ(call_as(kim, "jobs_check", step_args(pj_no, 2)), "Ready") << "the step number as an integer";
}

TEST_F(JobsTest, CreateBeforeDeleteListsThisAndEveryLaterStep) {
    const User lee = member("lee");
    const std::int64_t pj_no = add_project(lee, "cleanup");
    // The jobs are created out of step order, so the listing's order shows its own sort rather
    // than the order of insertion.
    const std::int64_t t1 = add_job(lee, trim_job_args(lee, pj_no, 1));
    const std::int64_t m1 = add_job(lee, step_job_args(lee, pj_no, 3, "S1_R1_trim"));
    const std::int64_t t2 = add_job(lee, trim_job_args(lee, pj_no, 2));
    const std::int64_t j = add_job(lee, step_job_args(lee, pj_no, 9, "jb_x"));

    const auto listed = [&](const Json& step, const Json& fields) {
        return call_as(lee, "create_before_delete",
                       Json{{"tbname", "T_JOBS"},
                            {"user_id", lee.id},
                            {"user_no", lee.no},
                            {"pj_no", pj_no},
                            {"job_step_no", step},
                            {"setfield", fields}});
    };
    std::vector<std::int64_t> nos;
    // From step 2 the list holds steps 2, 3 and 9. Sorted by step, then number: t1, t2, m1, j.
    for (const Json& job : listed(2, {"*"})) nos.push_back(job["job_no"]);
    EXPECT_EQ(nos, (std::vector<std::int64_t>{t1, t2, m1, j})) << "by step, then number; the integer 2 works";
    EXPECT_EQ(listed("9", {"job_no", "job_step_path"}),
              (Json::array({{{"job_no", j}, {"job_step_path", "09.jbrowse"}}})));
    // From step 3 the list is m1 and j; t1 and t2 are earlier.
    EXPECT_EQ(listed("3", {"*"}).size(), 2u);
}

TEST_F(JobsTest, DeleteJobRemovesOnlyTheListedJobsStepFolders) {
    const User max = member("max");
    const std::int64_t pj_no = add_project(max, "remove");
    // The resolved path is used, so the removed_folders paths in the replies compare equal to it.
    const std::string path = real_path(project_of(max, pj_no)["pj_path"]);
    const std::int64_t t1 = add_job(max, trim_job_args(max, pj_no, 1));
    const std::int64_t t2 = add_job(max, trim_job_args(max, pj_no, 2));
    const std::int64_t m1 = add_job(max, step_job_args(max, pj_no, 3, "S1_R1_trim"));
    for (const char* folder : {"/01.fastQC", "/02.Trim", "/03.mapping", "/keep"}) {
        fs::create_directories(path + folder);
        write_file(path + folder + "/out.txt", "x");
    }
    // A step folder that is a symbolic link out of the data folders: the link goes, never its target.
    fs::remove_all(path + "/03.mapping");
    // Folder 03.mapping is replaced by a link to outside_. The file there must still exist after
    // the folder is "removed".
    fs::create_directory_symlink(outside_, path + "/03.mapping");

    struct Refused {
        const char* name;
        Json dellist;
        Json folders;
    };
    // Each request names a folder or job that does not belong to the listed jobs, or names
    // nothing. Each must fail with "error".
    const Refused refused[] = {
        {"folder outside named in del_path_local", {std::to_string(m1)}, {outside_}},
        {"project folder itself named", {std::to_string(m1)}, {path}},
        {"folder of a job not listed", {std::to_string(m1)}, {path + "/02.Trim"}},
        {"job of another project", {"999999"}, Json::array()},
        {"empty list", Json::array(), Json::array()},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(
            call_as(max, "delete_job", delete_args(max, pj_no, c.dellist, c.folders)).contains("error"));
    }
    // A job marked Running is refused, and the check after resetting it shows it was not deleted.
    set_state(m1, "Running");
    EXPECT_TRUE(call_as(max, "delete_job", delete_args(max, pj_no, {std::to_string(m1)}, Json::array()))
                    .contains("error"))
        << "a running job";
    set_state(m1, "Ready");
    EXPECT_EQ(jobs_of(max, pj_no, "3").size(), 1u);

    // One of two jobs of a step: the folder stays for the other.
    Json reply =
        call_as(max, "delete_job", delete_args(max, pj_no, {std::to_string(t1)}, {path + "/02.Trim"}));
    // t2 still belongs to step 2, so 02.Trim is kept, and removed_folders comes back empty.
    EXPECT_EQ(reply, (Json{{"result", "done"}, {"deleted", 1}, {"removed_folders", Json::array()}}));
    EXPECT_TRUE(fs::exists(path + "/02.Trim/out.txt"));

    reply = call_as(max, "delete_job",
                    delete_args(max, pj_no, {std::to_string(t2), std::to_string(m1)},
                                {path + "/02.Trim", path + "/03.mapping"}));
    // With no step-2 jobs left, both folders go. For the link, only the link is removed.
    EXPECT_EQ(reply, (Json{{"result", "done"},
                           {"deleted", 2},
                           {"removed_folders", {path + "/02.Trim", path + "/03.mapping"}}}));
    EXPECT_FALSE(fs::exists(path + "/02.Trim"));
    EXPECT_FALSE(fs::exists(path + "/03.mapping"));
    EXPECT_TRUE(fs::exists(outside_ + "/secret.txt"));
    EXPECT_TRUE(fs::exists(path + "/01.fastQC/out.txt"));
    EXPECT_TRUE(fs::exists(path + "/keep/out.txt"));
    EXPECT_EQ(jobs_of(max, pj_no, "2").size(), 0u);
    // Step-1 jobs and the unlisted folders are left as they were.
    EXPECT_EQ(jobs_of(max, pj_no, "1").size(), 2u);
}

}  // namespace
}  // namespace vuvudovi::testing
