// The server running the jobs it stores, with a stand-in FastQC program: a
// failing tool, a plan the server refuses, a running job deleted, and a
// server that died while a job ran. The real tools run in tests/e2e.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "job_server.h"
#include "server_test_support.h"

namespace vuvudovi::testing {
namespace {

namespace fs = std::filesystem;

// These tests drive a JobServer whose configured fastqc tool is a shell script written in SetUp.
// When the script's arguments contain "slow", it writes its pid to conf/tool.pid and sleeps;
// otherwise it prints to stderr and exits 3. Each test adds a project that queues a step-1 job,
// then polls job_list until that job reaches a state. It then checks the job record and notices,
// or whether the pid in the file is still alive after deleting the job, project or member, or
// after killing and restarting the server. The pid file is the state shared by the script,
// tool_alive and TearDown, so any test that starts the tool more than once removes the file first.
std::string read(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates or creates the file. The stream is a temporary, so it is flushed and closed at the end
// of the statement, before the script is made executable or the reads are listed.
void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Each test gets a fresh JobServer logged in as "ida". Every fixture helper goes through that
// session.
class JobRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no helper runs
        // with empty paths.
        ASSERT_FALSE(jobs_.root().empty());
        root_ = jobs_.root();
        data_ = jobs_.data();
        fs::create_directories(data_ + "/reads");
        fs::create_directories(jobs_.conf());
        // Each prefix gets both mates, R1 and R2, holding one four-line FASTQ record. Only the
        // file names matter to the script.
        for (const char* name : {"fail_R1", "fail_R2", "slow_R1", "slow_R2"}) {
            write(data_ + "/reads/" + name + ".fastq.gz", "@r\nACGT\n+\nIIII\n");
        }
        // Stands in for FastQC: "slow" reads run until stopped, others fail.
        const std::string tool = jobs_.conf() + "/fastqc.sh";
        // The script matches on "$*", all its arguments, so the reads' prefix picks the branch.
        // "exec" keeps the shell's pid, so the pid written is the sleeping process itself, and
        // killing it ends the tool. The failing branch's stderr text is what the first test looks
        // for in job_error_log.
        write(tool, "#!/bin/sh\ncase \"$*\" in\n*slow*) echo $$ > " + pid_file() +
                        "; exec sleep 600;;\n*) echo \"bad reads in $*\" >&2; exit 3;;\nesac\n");
        // Sets the permissions to exactly rwx for the owner, which makes the script executable.
        fs::permissions(tool, fs::perms::owner_all);
        std::string error;
        ASSERT_TRUE(jobs_.start("threads = 2\nmax_parallel_jobs = 2\nfastqc = " + tool + "\n", "ida",
                                "pw-ida", &error))
            << error;
        // Kept for requests that name the member by number: notices, deletes and the member
        // removal.
        user_no_ = jobs_.user_no();
    }
    // Kills any sleep still recorded so a failed test does not leave a 600-second process behind.
    // The server's log is printed only when the test failed.
    void TearDown() override {
        const pid_t pid = tool_pid();
        if (pid > 0) ::kill(pid, SIGKILL);
        if (HasFailure()) std::cout << jobs_.server().output();
    }

    std::string pid_file() const { return root_ + "/conf/tool.pid"; }
    // A missing or empty pid file reads as an empty string, which gives 0. Callers treat 0 as "no
    // tool started".
    pid_t tool_pid() const {
        const std::string text = read(pid_file());
        return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
    }

    Json request(const std::string& method, const Json& args) { return jobs_.call(method, args); }

    // A project with one raw set; returns its pj_no.
    std::int64_t add_project(const std::string& name, const std::string& reads) {
        // The project folder must exist before project_insert, because pj_path points at it.
        fs::create_directories(data_ + "/" + name);
        // `reads` is "fail" or "slow". It names both the raw pair and pj_ref, so the prefix
        // reaches the tool's arguments and picks the script's branch.
        const Json reply =
            request("project_insert", Json{{"tbname", "T_PROJECT"},
                                           {"del_cols", "pj_no"},
                                           {"insert_set",
                                            {{"pj_name", name},
                                             {"pj_memo", ""},
                                             {"pj_runtype", "step by step"},
                                             {"pj_viewmode", "yes"},
                                             {"pj_path", data_ + "/" + name},
                                             {"pj_ref", data_ + "/reads/" + reads + "_R1.fastq.gz"},
                                             {"pj_track", ""}}},
                                           {"raw_list",
                                            {{data_ + "/reads/" + reads + "_R1.fastq.gz",
                                              data_ + "/reads/" + reads + "_R2.fastq.gz", reads + "_R1"}}},
                                           {"pj_us_id", "ida"},
                                           {"pj_us_no", user_no_}});
        EXPECT_EQ(reply.value("result", ""), "done") << reply.dump();
        // Returns 0 when the reply carries no pj_no; the EXPECT above has already reported the
        // failed reply.
        return reply.value("pj_no", std::int64_t{0});
    }

    // The step is sent as text, for example "1" for FastQC or "3" for Mapping.
    Json jobs(std::int64_t pj_no, const std::string& step) {
        return request("job_list", Json{{"tbname", "T_JOBS"},
                                        {"user_id", "ida"},
                                        {"pj_no", pj_no},
                                        {"setfield", {"*"}},
                                        {"job_step_no", step}});
    }

    // Polls the first job of the step until its state is `state`.
    Json wait_for(std::int64_t pj_no, const std::string& step, const std::string& state) {
        // Polls at most 200 times, 100 ms apart, about 20 seconds. Until a job is listed, `job`
        // stays an empty object, whose job_running reads as "".
        Json job = Json::object();
        for (int i = 0; i < 200; ++i) {
            const Json list = jobs(pj_no, step);
            if (list.is_array() && !list.empty()) job = list[0];
            if (job.value("job_running", "") == state) return job;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Returns the last job seen even on timeout, so the caller's EXPECTs still print its
        // fields.
        ADD_FAILURE() << "step " << step << " never reached " << state << ": " << job.dump();
        return job;
    }

    // Signal 0 delivers nothing and only tests that the process exists, so a missing pid file
    // gives false without a kill call.
    bool tool_alive() const {
        const pid_t pid = tool_pid();
        return pid > 0 && ::kill(pid, 0) == 0;
    }

    JobServer jobs_{"vuvudovi-runner"};
    std::string root_, data_;
    std::int64_t user_no_ = 0;
};

// The tool exits 3, so step 1 ends "Error". The log holds the script's stderr, and the command
// names the script. Both dates have 19 characters, e.g. "2024-01-01 10:00:00".
TEST_F(JobRunnerTest, AFailingToolEndsTheJobErrorWithItsOutputAndANotice) {
    const std::int64_t pj_no = add_project("failing", "fail");
    const Json job = wait_for(pj_no, "1", "Error");
    EXPECT_NE(job.value("job_error_log", "").find("bad reads in"), std::string::npos) << job.dump();
    EXPECT_NE(job.value("job_command", "").find("fastqc.sh"), std::string::npos) << job.dump();
    EXPECT_EQ(job.value("job_start_date", "").size(), 19u);
    EXPECT_EQ(job.value("job_end_date", "").size(), 19u);
    // jobs_check answers with the step's state as a bare JSON string.
    EXPECT_EQ(request("jobs_check", Json{{"tbname", "T_JOBS"}, {"pj_no", pj_no}, {"job_step_no", "1"}}),
              "Error");

    const Json notices = request("tblist_notice", Json{{"tbname", "T_NOTICE"},
                                                       {"pages", 1},
                                                       {"limits", 10},
                                                       {"orders", "DESC"},
                                                       {"orders_fields", "no"},
                                                       {"setfield", {"*"}},
                                                       {"user_id", "ida"},
                                                       {"user_no", user_no_}});
    // ASSERT rather than EXPECT, so the notices[0] reads below never index an empty array.
    ASSERT_EQ(notices.size(), 1u) << notices.dump();
    EXPECT_EQ(notices[0]["pj_name"], "failing");
    EXPECT_EQ(notices[0]["job_step"], "FastQC");
    EXPECT_EQ(notices[0]["job_state"], "Error");
    // The notice is stored unread ("off").
    EXPECT_EQ(notices[0]["notice_state"], "off");
}

// Step 1 is allowed to end first, so the mapping job is the only job of this project left to run.
TEST_F(JobRunnerTest, ARefusedPlanEndsTheJobErrorWithTheReason) {
    const std::int64_t pj_no = add_project("refused", "fail");
    wait_for(pj_no, "1", "Error");
    // A mapping job whose rows name no reference cannot be planned.
    const Json reply = request("create_job", Json{{"tbname", "T_JOBS"},
                                                  {"insert_opt", Json::array({{"seed", "-k ", 19, "True"}})},
                                                  {"insert_set",
                                                   {{"pj_us_id", "ida"},
                                                    {"pj_us_no", user_no_},
                                                    {"pj_no", pj_no},
                                                    {"job_step_no", "3"},
                                                    {"job_step", "Mapping"},
                                                    {"job_path", data_ + "/refused"},
                                                    {"job_step_path", "03.mapping"},
                                                    {"job_file1", data_ + "/reads/fail_R1.fastq.gz"},
                                                    {"job_file2", data_ + "/reads/fail_R2.fastq.gz"},
                                                    {"job_rtn_path_01", "fail_R1"}}}});
    // create_job accepts the record even without a "ref" row; the refusal comes only when the
    // runner plans the command.
    ASSERT_EQ(reply.value("result", ""), "done") << reply.dump();
    const Json job = wait_for(pj_no, "3", "Error");
    EXPECT_NE(job.value("job_error_log", "").find("option row \"ref\" is missing"), std::string::npos)
        << job.dump();
    // An empty job_command shows that no tool was started for the refused plan.
    EXPECT_EQ(job.value("job_command", ""), "");
}

// Both ways of deleting run in one test. Each case removes the previous pid file and uses its own
// project name ("deleted1", "deleted2"), so tool_alive sees only this case's tool.
TEST_F(JobRunnerTest, DeletingARunningJobOrItsProjectStopsItsTool) {
    struct Case {
        const char* what;
        std::function<Json(std::int64_t pj_no, const Json& job)> request;
    };
    const Case cases[] = {
        {"delete_job",
         [&](std::int64_t pj_no, const Json& job) {
             return request("delete_job", Json{{"tbname", "T_JOBS"},
                                               {"flag_job", "remove"},
                                               {"user_id", "ida"},
                                               {"user_no", user_no_},
                                               {"pj_no", pj_no},
                                               {"dellist", {job["job_no"]}},
                                               {"del_path_local", Json::array()}});
         }},
        {"tblist_del",
         [&](std::int64_t pj_no, const Json&) {
             return request("tblist_del",
                            Json{{"tbname", "T_PROJECT"}, {"del_cols", "pj_no"}, {"dellist", {pj_no}}});
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(pid_file());
        const std::int64_t pj_no = add_project("deleted" + std::to_string(++n), "slow");
        const Json job = wait_for(pj_no, "1", "Running");
        // "Running" can be stored before the script has written its pid, so this waits up to 100 ×
        // 50 ms for the process to appear.
        for (int i = 0; i < 100 && !tool_alive(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(tool_alive());
        const Json reply = c.request(pj_no, job);
        // One row in both cases: the job for delete_job, the project for tblist_del.
        EXPECT_EQ(reply.value("deleted", 0), 1) << reply.dump();
        // Checked right after the reply, so the tool must already be stopped when the delete
        // request returns.
        EXPECT_FALSE(tool_alive());
    }
}

TEST_F(JobRunnerTest, DeletingAMemberStopsTheirRunningToolsWithTheirRecords) {
    const std::int64_t pj_no = add_project("running", "slow");
    wait_for(pj_no, "1", "Running");
    for (int i = 0; i < 100 && !tool_alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(tool_alive());

    // Deleting a member needs the administrator's session, not ida's.
    ServerProcess& server = jobs_.server();
    const std::string admin = login_token(server, "admin", server.admin_password());
    const Json reply =
        call(server, "tblist_del",
             Json{{"tbname", "T_MEMBER"}, {"del_cols", "user_no"}, {"dellist", {user_no_}}}, admin);
    ASSERT_EQ(reply.value("deleted", 0), 1) << reply.dump();
    EXPECT_FALSE(tool_alive());
    Database db(server.db_path());
    // Every row of both tables is counted. Only ida's project had a job, and the slow tool never
    // finishes, so any row left would be ida's.
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM T_JOBS"), std::vector<std::string>{"0"});
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM T_NOTICE"), std::vector<std::string>{"0"});
}

TEST_F(JobRunnerTest, AJobLeftRunningByADeadServerRunsAgainAfterTheRestart) {
    const std::int64_t pj_no = add_project("restarted", "slow");
    wait_for(pj_no, "1", "Running");
    for (int i = 0; i < 100 && !tool_alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // An abrupt kill gives the server no chance to stop the tool or change the job's stored state.
    jobs_.server().kill();
    // Needed before the group kill: with pid 0, getpgid(0) would return the test's own process
    // group. The whole group of the tool is killed, and the pid file removed, so tool_alive later
    // sees only the tool started after the restart.
    ASSERT_GT(tool_pid(), 0);
    ::kill(-::getpgid(tool_pid()), SIGKILL);
    fs::remove(pid_file());

    ASSERT_TRUE(jobs_.server().start());
    // Sessions do not survive a restart (see RestartTest), so the fixture logs in again.
    ASSERT_TRUE(jobs_.login());
    EXPECT_NE(jobs_.server().output().find("was running when the server stopped; queued again"),
              std::string::npos);
    // The job stored as "Running" by the dead server is run again, and the reason is written into
    // its error log.
    const Json job = wait_for(pj_no, "1", "Running");
    EXPECT_NE(job.value("job_error_log", "").find("queued again"), std::string::npos) << job.dump();

    // An orderly stop leaves it "Ready" for the next start, never "Running".
    for (int i = 0; i < 100 && !tool_alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The tool started after the restart must be stopped by the orderly stop, and the stored state
    // goes back to "Ready".
    jobs_.server().stop();
    EXPECT_FALSE(tool_alive());
    Database db(jobs_.server().db_path());
    EXPECT_EQ(db.query("SELECT job_running FROM T_JOBS"), std::vector<std::string>{"Ready"});
}

}  // namespace
}  // namespace vuvudovi::testing
