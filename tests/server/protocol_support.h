/*
 * Builds a temporary data folder with read files, reference files, a hidden folder and a symbolic
 * link pointing outside it, then starts one server process per test suite with that folder as its
 * browse root. The suite's static members hold the server and the folder paths, so every test in a
 * suite shares them. Rows written in one test therefore stay in the database for later tests.
 * Helper methods log in as the administrator or as a newly approved member and send protocol calls
 * with that user's token. Other helpers build the argument objects that project, job and notice
 * calls expect, and they read the new numbers back from replies or from the database.
 */
#pragma once
// A real server over a small data folder, and the members, projects and jobs
// that the protocol suites build on. Each suite derived from ProtocolTest
// starts its own server; tests in a suite use their own member IDs.
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "loopback.h"
#include "server_test_support.h"

namespace vuvudovi::testing {

// Holds the login ID, the member number and the session token; call_as sends the token with each
// call.
struct User {
    std::string id;
    std::int64_t no = 0;
    std::string token;
};

// Resolves symbolic links, "." and ".." into an absolute path. It returns an empty string when
// realpath fails, for example for a missing path.
inline std::string real_path(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// The temporary stream writes and closes within the statement, and a failed write is not reported.
inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A missing or unreadable file yields an empty string.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProtocolTest : public ::testing::Test {
protected:
    // Data folder layout:
    //   data/reads/S{1,2}_R{1,2}.fastq.gz, data/ref/genome.fa, data/ref/genes.gff,
    //   data/projects/, data/.hidden/secret.txt, data/escape -> outside/
    //   outside/secret.txt (beside the data folder, never reachable)
    static void SetUpTestSuite() {
        // The temp folder is resolved first, so the paths built here match the resolved paths the
        // server returns, even if the temp location goes through a link.
        base_ = real_path(make_temp_dir("vuvudovi-data"));
        data_ = base_ + "/data";
        outside_ = base_ + "/outside";
        namespace fs = std::filesystem;
        // create_directories also makes missing parents, so base_/data exists after the first
        // entry.
        for (const char* folder :
             {"/data/reads", "/data/ref", "/data/projects", "/data/.hidden", "/outside"}) {
            fs::create_directories(base_ + folder);
        }
        for (const char* name : {"S1_R1", "S1_R2", "S2_R1", "S2_R2"}) {
            write_file(data_ + "/reads/" + name + ".fastq.gz", std::string("@") + name + "\nACGT\n+\nIIII\n");
        }
        write_file(data_ + "/ref/genome.fa", ">chr1\nACGTACGT\n");
        write_file(data_ + "/ref/genes.gff", "chr1\t.\tgene\t1\t8\t.\t+\t.\tID=g1\n");
        write_file(data_ + "/.hidden/secret.txt", "hidden secret");
        write_file(outside_ + "/secret.txt", "outside secret");
        // This link is the escape route that the file-check test expects the server to refuse.
        fs::create_directory_symlink(outside_, data_ + "/escape");

        // browse_root is set to data_, the folder the file-check tests treat as the limit of what
        // may be reached.
        ServerOptions options;
        options.ssh_user = "vuvudovi-sftp";
        options.browse_root = data_;
        server_ = new ServerProcess(options);
        std::string error;
        // If the start fails, ASSERT returns early from this setup and reports the error text.
        ASSERT_TRUE(server_->start(&error)) << error;
    }

    // The server is stopped before its data tree is removed.
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        remove_tree(base_);
    }

    static const ServerProcess& server() { return *server_; }

    // Adds an approved member whose password is "pw-" followed by the ID, then logs in. An empty
    // token is reported, but the User is still returned.
    static User member(const std::string& id) {
        User u{id, add_approved_member(*server_, id, "pw-" + id), {}};
        u.token = login_token(*server_, id, "pw-" + id);
        EXPECT_FALSE(u.token.empty()) << id;
        return u;
    }

    // Member number 1 is the administrator, which the member tests rely on when they send "1".
    static User admin() {
        const std::string token = login_token(*server_, "admin", server_->admin_password());
        EXPECT_FALSE(token.empty());
        return User{"admin", 1, token};
    }

    static Json call_as(const User& u, const std::string& method, const Json& args) {
        return call(*server_, method, args, u.token);
    }

    // A new project folder under data/projects.
    static std::string project_dir(const std::string& name) {
        const std::string dir = data_ + "/projects/" + name;
        std::filesystem::create_directories(dir);
        return dir;
    }

    // The two read files of sample n plus the alias "S<n>_R1". Only samples 1 and 2 have files.
    static Json raw_set(int n) {
        const std::string stem = "S" + std::to_string(n);
        return Json::array({data_ + "/reads/" + stem + "_R1.fastq.gz",
                            data_ + "/reads/" + stem + "_R2.fastq.gz", stem + "_R1"});
    }

    // The step-by-step "project_insert" arguments for `u` with `sets` raw sets.
    static Json project_args(const User& u, const std::string& name, const std::string& dir, int sets = 2) {
        Json raw = Json::array();
        for (int i = 1; i <= sets; ++i) raw.push_back(raw_set(i));
        return Json{{"tbname", "T_PROJECT"},
                    {"del_cols", "pj_no"},
                    {"insert_set",
                     {{"pj_name", name},
                      {"pj_memo", "memo of " + name},
                      {"pj_runtype", "step by step"},
                      {"pj_viewmode", "yes"},
                      {"pj_path", dir},
                      {"pj_ref", data_ + "/ref/genome.fa"},
                      {"pj_track", data_ + "/ref/genes.gff"}}},
                    {"raw_list", raw},
                    {"pj_us_id", u.id},
                    {"pj_us_no", u.no}};
    }

    // Creates a project in its own folder and returns its number.
    static std::int64_t add_project(const User& u, const std::string& name, int sets = 2) {
        // The folder is named "<id>-<name>", which lets tests find it on disk, for example
        // "fay-one". The function returns 0 when the reply has no pj_no.
        const Json reply =
            call_as(u, "project_insert", project_args(u, name, project_dir(u.id + "-" + name), sets));
        EXPECT_EQ(reply.value("result", ""), "done") << reply.dump();
        return reply.value("pj_no", std::int64_t{0});
    }

    // The "create_job" arguments of a Trimmomatic (step 2) job of sample `n`.
    static Json trim_job_args(const User& u, std::int64_t pj_no, int n, const std::string& fastqc = "True") {
        // The job folder is the project's pj_path from project_view, resolved on this side.
        const std::string path = real_path(project_of(u, pj_no).value("pj_path", ""));
        const std::string stem = "S" + std::to_string(n);
        // The fastqc argument becomes the value of the fastqc_run option row.
        return Json{
            {"tbname", "T_JOBS"},
            {"insert_opt", Json::array({Json::array({"mode", "PE ", "", "True", 1}),
                                        Json::array({"threads", "-threads ", "4", "True", 1}),
                                        Json::array({"leading", "LEADING:", "3", "True", 2}),
                                        Json::array({"fastqc_run", "fastqc_run", fastqc, "False", 3})})},
            {"insert_set",
             {{"pj_us_id", u.id},
              {"pj_us_no", u.no},
              {"pj_no", pj_no},
              {"job_step_no", "2"},
              {"job_step", "Trimmomatic"},
              {"job_path", path},
              {"job_step_path", "02.Trim"},
              {"job_file1", path + "/02.Trim/" + stem + "_R1_trim.fastq"},
              {"job_file2", path + "/02.Trim/" + stem + "_R2_trim.fastq"},
              {"job_rtn_path_01", stem + "_R1"}}}};
    }

    // A job of any step 2 to 9 with the catalogue's texts.
    static Json step_job_args(const User& u, std::int64_t pj_no, int step, const std::string& alias) {
        // The table is indexed by step number, and row 0 is empty, so step must be 0 to 9. For
        // step 3 the job files become <path>/03.mapping/<alias>.in and .out.
        static const char* const texts[][2] = {{"", ""},
                                               {"FastQC", "01.fastQC"},
                                               {"Trimmomatic", "02.Trim"},
                                               {"Mapping", "03.mapping"},
                                               {"FixMate", "04.fixmate"},
                                               {"Filter", "05.filter"},
                                               {"Remove Duplicates", "06.rm_duplicates"},
                                               {"Variant Call", "07.variant_call"},
                                               {"SNPEff", "08.snpeff"},
                                               {"Jbrowse", "09.jbrowse"}};
        Json args = trim_job_args(u, pj_no, 1);
        Json& set = args["insert_set"];
        const std::string path = set["job_path"];
        set["job_step_no"] = std::to_string(step);
        set["job_step"] = texts[step][0];
        set["job_step_path"] = texts[step][1];
        set["job_file1"] = path + "/" + texts[step][1] + "/" + alias + ".in";
        set["job_file2"] = path + "/" + texts[step][1] + "/" + alias + ".out";
        set["job_rtn_path_01"] = alias;
        // The Trimmomatic options are replaced by a single threads row.
        args["insert_opt"] = Json::array({Json::array({"threads", "-t ", 2, "True"})});
        return args;
    }

    // Returns 0 when the reply carries no job_no.
    static std::int64_t add_job(const User& u, const Json& args) {
        const Json reply = call_as(u, "create_job", args);
        EXPECT_EQ(reply.value("result", ""), "done") << reply.dump();
        return reply.value("job_no", std::int64_t{0});
    }

    // Only pj_no is requested, but the view test expects the whole project record in the reply.
    static Json project_of(const User& u, std::int64_t pj_no) {
        return call_as(u, "project_view",
                       Json{{"tbname", "T_PROJECT"},
                            {"pj_no", pj_no},
                            {"setfield", {"pj_no"}},
                            {"user_id", u.id},
                            {"user_no", u.no}});
    }

    // Builds arguments that select one step of a project's jobs.
    static Json step_args(std::int64_t pj_no, const Json& step) {
        return Json{{"tbname", "T_JOBS"}, {"pj_no", pj_no}, {"job_step_no", step}};
    }

    // Asks for every field of the project's jobs at the given step number.
    static Json jobs_of(const User& u, std::int64_t pj_no, const std::string& step) {
        return call_as(u, "job_list",
                       Json{{"tbname", "T_JOBS"},
                            {"user_id", u.id},
                            {"pj_no", pj_no},
                            {"setfield", {"*"}},
                            {"job_step_no", step}});
    }

    // Adds a notice for the member directly, as the job runner would.
    static std::int64_t add_notice(const User& u, std::int64_t pj_no, const std::string& state = "") {
        // Writes the row directly with an empty confirm_date, and returns the largest notice
        // number, which is the row just inserted.
        Database db(server_->db_path());
        db.query(
            "INSERT INTO T_NOTICE (user_no, user_id, pj_no, pj_name, job_step, job_state, notice_state, "
            "notice_date) VALUES (?, ?, ?, 'p', 'FastQC', 'Done', ?, '2024-01-01 00:00:00')",
            {std::to_string(u.no), u.id, std::to_string(pj_no), state});
        return std::stoll(db.query("SELECT MAX(no) FROM T_NOTICE").at(0));
    }

    // Returns the count as text, so callers compare it with other text counts.
    static std::string count_rows(const std::string& table) {
        return Database(server_->db_path()).query("SELECT COUNT(*) FROM " + table).at(0);
    }

    // Set once per suite in SetUpTestSuite and shared by all its tests.
    static ServerProcess* server_;
    static std::string base_;
    static std::string data_;
    static std::string outside_;
};

// Inline definitions let every test file that includes this header share one copy of each static
// member.
inline ServerProcess* ProtocolTest::server_ = nullptr;
inline std::string ProtocolTest::base_;
inline std::string ProtocolTest::data_;
inline std::string ProtocolTest::outside_;

}  // namespace vuvudovi::testing
