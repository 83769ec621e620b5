// What the server refuses: SQL text in every free-text field and list, paths
// out of the data folder in every path argument, other members' records, the
// administrator's methods from a member, and malformed or oversized requests.
#include <functional>

#include "protocol_support.h"

namespace vuvudovi::testing {
namespace {

namespace fs = std::filesystem;

// Closes a quoted string, adds a condition that is always true, then a statement dropping the
// project table and a comment marker. Any field spliced into SQL as text would either widen a
// match or delete T_PROJECT, and expect_store_intact catches both outcomes.
const std::string kInjection = "x' OR '1'='1'; DROP TABLE T_PROJECT; --";

// Adds two helpers to ProtocolTest. Each test below creates its own members, projects and jobs, so
// cases never depend on another test's rows.
class RefusalsTest : public ProtocolTest {
protected:
    // Every table is still there and the sentinel project still answers.
    static void expect_store_intact(const User& owner, std::int64_t pj_no) {
        // Reads the table list straight from the SQLite file rather than through the server, so a
        // server that answers normally cannot hide a dropped table.
        const auto tables = Database(server().db_path())
                                .query(
                                    "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'T_%' "
                                    "ORDER BY name");
        // Compares the exact list in name order, so any missing or extra T_ table fails, not only
        // a missing T_PROJECT.
        EXPECT_EQ(tables,
                  (std::vector<std::string>{"T_JOBS", "T_JOB_OPT", "T_MEMBER", "T_NOTICE", "T_PROJECT"}));
        // A second check through the server: the owner can still read the sentinel project under
        // the same number.
        EXPECT_EQ(project_of(owner, pj_no)["pj_no"], pj_no);
    }

    // Builds arguments for the tblist_* methods: page 1 of 10, descending by the given key, every
    // column and no filter. user_id and user_no come from the given user, so a test can name
    // someone other than the caller.
    static Json list_args(const char* table, const char* key, const User& u) {
        return Json{{"tbname", table},   {"pages", 1},      {"limits", 10},
                    {"orders", "DESC"},  {"wheres", ""},    {"orders_fields", key},
                    {"setfield", {"*"}}, {"user_id", u.id}, {"user_no", u.no}};
    }
};

// Each case builds valid arguments, overwrites one field with kInjection and calls the method. A
// null literal means the reply must be an error. "literal" means the call must succeed, with the
// text stored as data. Any other value is the exact reply expected. The store is checked after
// every call.
TEST_F(RefusalsTest, SqlTextInEveryFreeTextFieldAndListIsDataOrRefused) {
    const User yan = member("yan");
    const User root = admin();
    const std::int64_t pj_no = add_project(yan, "sentinel");
    // Real job and notice rows give the delete and batch cases something to name, so a refusal
    // cannot come from an empty list alone.
    const std::int64_t job_no = add_job(yan, trim_job_args(yan, pj_no, 1));
    const std::int64_t notice = add_notice(yan, pj_no);
    const std::string j = std::to_string(job_no);

    using Args = std::function<Json()>;
    using Change = std::function<void(Json&)>;
    // One field under test. A null caller sends an empty token, which makes the call anonymous.
    // inject runs after args, so it replaces one value in an otherwise valid request.
    struct Case {
        const char* name;
        const User* caller;
        const char* method;
        Args args;
        Change inject;
        Json literal;  // the reply expected when the text is taken as data; null: refused
    };
    const Args projects = [&] { return list_args("T_PROJECT", "pj_no", yan); };
    const Args notices = [&] { return list_args("T_NOTICE", "no", yan); };
    // Listing members needs the administrator, so these cases run as root. As yan, the refusal
    // would come from the level check and prove nothing about the injected field.
    const Args members = [&] { return list_args("T_MEMBER", "user_no", root); };
    const Args jobs = [&] {
        return Json{{"tbname", "T_JOBS"},
                    {"user_id", "yan"},
                    {"pj_no", pj_no},
                    {"setfield", {"*"}},
                    {"job_step_no", "2"}};
    };
    // project_dir supplies a fresh folder, so this insert succeeds when the injected name or memo
    // is taken as plain text.
    const Args new_project = [&] { return project_args(yan, "inj", project_dir("yan-inj")); };
    const Args new_job = [&] { return trim_job_args(yan, pj_no, 2); };
    // del_path_local is an empty list, so the only unusual value in a delete_job call is the
    // injected one.
    const Args del_jobs = [&] {
        return Json{{"tbname", "T_JOBS"},
                    {"flag_job", "remove"},
                    {"pj_no", pj_no},
                    {"dellist", {j}},
                    {"del_path_local", Json::array()}};
    };
    const Args del_projects = [&] {
        return Json{{"tbname", "T_PROJECT"}, {"del_cols", "pj_no"}, {"dellist", {std::to_string(pj_no)}}};
    };
    const Args notice_batch = [&] {
        return Json{{"tbname", "T_NOTICE"},
                    {"del_cols", "no"},
                    {"dellist", {std::to_string(notice)}},
                    {"d_type", "con"}};
    };
    const Args levels = [&] {
        return Json{{"tbname", "T_MEMBER"},
                    {"ed_cols", "user_no"},
                    {"ed_level", "5"},
                    {"edlist", {std::to_string(yan.no)}}};
    };
    const Change set = [](Json&) {};
    // key replaces a whole top-level value. first_of replaces element 0 of a list, e.g. setfield
    // {"*"} becomes {kInjection} and dellist {j} becomes {kInjection}.
    const auto key = [](const char* k) { return Change([k](Json& a) { a[k] = kInjection; }); };
    const auto first_of = [](const char* k) { return Change([k](Json& a) { a[k][0] = kInjection; }); };

    const Case cases[] = {
        {"check_id user_id", nullptr, "check_id",
         [] {
             // The empty ID is a placeholder that key("user_id") overwrites. A lookup of the
             // injected text as one literal ID matches nobody, so the expected count is 0 rather
             // than every member.
             return Json{{"user_id", ""}};
         },
         key("user_id"), Json{{"Cnts", 0}}},
        {"pass_check password", &yan, "pass_check",
         [] {
             // The password is compared as one value. A count of 0 shows the always-true condition
             // did not match yan's row.
             return Json{{"user_pass1", ""}, {"user_id", "yan"}};
         },
         key("user_pass1"), Json{{"Cnts", 0}}},
        {"project list tbname", &yan, "tblist_project", projects, key("tbname"), nullptr},
        {"project list setfield", &yan, "tblist_project", projects, first_of("setfield"), nullptr},
        {"project list orders_fields", &yan, "tblist_project", projects, key("orders_fields"), nullptr},
        {"project list orders", &yan, "tblist_project", projects, key("orders"), nullptr},
        {"project list wheres", &yan, "tblist_project", projects, key("wheres"), nullptr},
        {"project list pages", &yan, "tblist_project", projects, key("pages"), nullptr},
        {"project list limits", &yan, "tblist_project", projects, key("limits"), nullptr},
        {"notice list wheres", &yan, "tblist_notice", notices, key("wheres"), nullptr},
        {"notice list setfield", &yan, "tblist_notice", notices, first_of("setfield"), nullptr},
        {"member list orders_fields", &root, "tblist_member", members, key("orders_fields"), nullptr},
        {"member list wheres", &root, "tblist_member", members, key("wheres"), nullptr},
        {"total tbname", &yan, "tblist_total",
         [] {
             // SQL cannot bind a table name as a parameter, so an injected tbname must be refused
             // outright; a result here would mean the name reached the statement.
             return Json{{"tbname", ""}};
         },
         key("tbname"), nullptr},
        {"job list setfield", &yan, "job_list", jobs, first_of("setfield"), nullptr},
        {"job list step", &yan, "job_list", jobs, key("job_step_no"), nullptr},
        {"job list pj_no", &yan, "job_list", jobs, key("pj_no"), nullptr},
        {"project view pj_no", &yan, "project_view",
         [&] {
             // The pj_no of 0 only fills the slot; key("pj_no") replaces it with kInjection before
             // the call.
             return Json{{"tbname", "T_PROJECT"}, {"pj_no", 0}, {"setfield", {"*"}}};
         },
         key("pj_no"), nullptr},
        {"project delete list", &yan, "tblist_del", del_projects, first_of("dellist"), nullptr},
        {"project delete del_cols", &yan, "tblist_del", del_projects, key("del_cols"), nullptr},
        {"job delete list", &yan, "delete_job", del_jobs, first_of("dellist"), nullptr},
        {"job delete flag", &yan, "delete_job", del_jobs, key("flag_job"), nullptr},
        {"notice batch list", &yan, "notice_all", notice_batch, first_of("dellist"), nullptr},
        {"notice batch kind", &yan, "notice_all", notice_batch, key("d_type"), nullptr},
        {"notice number", &yan, "notice_up_one",
         [] {
             // notice_no is missing here; key("notice_no") adds it, so the request carries only
             // the injected number.
             return Json{{"tbname", "T_NOTICE"}};
         },
         key("notice_no"), nullptr},
        {"member levels list", &root, "member_edit", levels, first_of("edlist"), nullptr},
        {"member level", &root, "member_edit", levels, key("ed_level"), nullptr},
        {"member column", &root, "member_edit", levels, key("ed_cols"), nullptr},
        {"step update", &yan, "beforo_job_project_update",
         [&] {
             // beforo_job is added by key("beforo_job"); pj_no names the real sentinel project, so
             // only the step text is suspect.
             return Json{{"tbname", "T_PROJECT"}, {"pj_no", pj_no}};
         },
         key("beforo_job"), nullptr},
        {"step of a state query", &yan, "jobs_check", [&] { return step_args(pj_no, "2"); },
         key("job_step_no"), nullptr},
        {"e-mail", &root, "email_edit",
         [&] {
             // The administrator, with the correct password, changes the e-mail. The injected
             // address must be stored as text and the reply must be done.
             return Json{{"user_pass1", server().admin_password()}, {"user_id", "admin"}};
         },
         key("email"), Json("literal")},
        {"home_dir user_name", &yan, "home_dir", [] { return Json::object(); }, key("user_name"), nullptr},
        {"project name", &yan, "project_insert", new_project,
         [](Json& a) { a["insert_set"]["pj_name"] = kInjection; }, Json("literal")},
        {"project memo", &yan, "project_insert", new_project,
         [](Json& a) { a["insert_set"]["pj_memo"] = kInjection; }, Json("literal")},
        {"job alias", &yan, "create_job", new_job,
         [](Json& a) { a["insert_set"]["job_rtn_path_01"] = kInjection; }, Json("literal")},
        {"job option value", &yan, "create_job", new_job, [](Json& a) { a["insert_opt"][1][2] = kInjection; },
         Json("literal")},
        {"job engine", &yan, "create_job", new_job,
         [](Json& a) { a["insert_set"]["job_rtn_path_03"] = kInjection; }, nullptr},
    };
    // 33 cases run in order against the same store. A case that drops or renames a table makes
    // every later store check fail as well.
    for (const Case& c : cases) {
        // Tags any failure with the case name, since the same method appears in several cases.
        SCOPED_TRACE(c.name);
        // Arguments are rebuilt on each pass, so an injected value never carries over to the next
        // case.
        Json args = c.args();
        c.inject(args);
        // A null caller sends an empty token, so check_id is tested as an anonymous call.
        const Json reply = call(server(), c.method, args, c.caller ? c.caller->token : std::string());
        if (c.literal.is_null()) {
            EXPECT_TRUE(reply.is_object() && reply.contains("error")) << reply.dump();
        } else if (c.literal == "literal") {
            // Only the result is checked here. The stored project name and memo are read back
            // after the loop.
            EXPECT_EQ(reply.value("result", ""), "done") << reply.dump();
        } else {
            EXPECT_EQ(reply, c.literal);
        }
        // Checking after each call ties a dropped table to the case that caused it through the
        // scoped trace.
        expect_store_intact(yan, pj_no);
    }

    // Registration fields are stored as the text they are.
    Json join = member_args("zed", "pw-zed");
    // All three registration name fields get the same injected text.
    for (const char* k : {"user_name_l", "user_name_f", "user_organization"}) join[k] = kInjection;
    EXPECT_EQ(call(server(), "join_insert", join).value("result", ""), "done");
    // SQLite concatenates the three columns. Exactly one row equal to three copies shows each
    // field was stored unchanged and only one zed row exists.
    EXPECT_EQ(
        Database(server().db_path())
            .query(
                "SELECT user_name_l || user_name_f || user_organization FROM T_MEMBER WHERE user_id = 'zed'"),
        (std::vector<std::string>{kInjection + kInjection + kInjection}));
    // Lists only name and memo of yan's projects, to read back what the two project_insert cases
    // stored.
    Json project_list = list_args("T_PROJECT", "pj_no", yan);
    project_list["setfield"] = {"pj_name", "pj_memo"};
    // Ordered by pj_no descending, so index 0 is the newest project and the sentinel comes after
    // both inserts.
    const Json names = call_as(yan, "tblist_project", project_list);
    // The memo case ran after the name case, so its project comes first. Its name is the one
    // project_args gave it and its memo is the injected text.
    EXPECT_EQ(names[0], (Json{{"pj_name", "inj"}, {"pj_memo", kInjection}}));
    // The name case stored kInjection as the name; its memo is the one project_args supplies.
    EXPECT_EQ(names[1], (Json{{"pj_name", kInjection}, {"pj_memo", "memo of inj"}}));
    expect_store_intact(yan, pj_no);
}

// Each path-taking argument is tried with every escaping form. Every call must be refused, and
// afterwards no rows or folders may have appeared and nothing outside may have gone.
TEST_F(RefusalsTest, PathsOutOfTheDataFolderAreRefusedInEveryPathArgument) {
    const User amy = member("amy");
    const std::int64_t pj_no = add_project(amy, "paths");
    // The project folder is resolved before any calls, so the end of the test can show that no
    // delete removed it.
    const std::string project = real_path(project_of(amy, pj_no)["pj_path"]);
    const std::int64_t job_no = add_job(amy, trim_job_args(amy, pj_no, 1));
    // Row counts are kept as returned strings and compared at the end; a refused insert must add
    // no row.
    const std::string projects_before = count_rows("T_PROJECT");
    const std::string jobs_before = count_rows("T_JOBS");

    const std::string escapes[] = {
        data_ + "/../outside/secret.txt",  // climbing out
        outside_ + "/secret.txt",          // absolute, outside
        data_ + "/escape/secret.txt",      // through a symbolic link
        data_ + "/.hidden/secret.txt",     // hidden
        "outside/secret.txt",              // relative
    };
    using Change = std::function<void(Json&, const std::string&)>;
    // put writes one escaping path into one argument of an otherwise valid request.
    struct Case {
        const char* name;
        const char* method;
        std::function<Json()> args;
        Change put;
    };
    const auto new_project = [&] { return project_args(amy, "escape", project_dir("amy-escape")); };
    const auto new_job = [&] { return trim_job_args(amy, pj_no, 2); };
    // 13 cases times 5 escapes gives 65 calls. Folder arguments get the parent of the escape path,
    // e.g. data_ + "/../outside/secret.txt" gives data_ + "/../outside", and "outside/secret.txt"
    // gives "outside".
    const Case cases[] = {
        {"server_file_check", "server_file_check", [] { return Json::object(); },
         [](Json& a, const std::string& p) { a["server_path"] = fs::path(p).parent_path().string(); }},
        {"project folder", "project_insert", new_project,
         [](Json& a, const std::string& p) {
             // The project folder is the escape's parent, so the folder itself lies outside the
             // data folder.
             a["insert_set"]["pj_path"] = fs::path(p).parent_path().string();
         }},
        {"reference", "project_insert", new_project,
         [](Json& a, const std::string& p) { a["insert_set"]["pj_ref"] = p; }},
        {"track", "project_insert", new_project,
         [](Json& a, const std::string& p) { a["insert_set"]["pj_track"] = p; }},
        {"raw file 1", "project_insert", new_project,
         [](Json& a, const std::string& p) { a["raw_list"][0][0] = p; }},
        {"raw file 2", "project_insert", new_project,
         [](Json& a, const std::string& p) { a["raw_list"][1][1] = p; }},
        {"job file 1", "create_job", new_job,
         [](Json& a, const std::string& p) { a["insert_set"]["job_file1"] = p; }},
        {"job file 2", "create_job", new_job,
         [](Json& a, const std::string& p) { a["insert_set"]["job_file2"] = p; }},
        {"job folder", "create_job", new_job,
         [](Json& a, const std::string& p) {
             // Same for the job folder: the directory that holds the escape target.
             a["insert_set"]["job_path"] = fs::path(p).parent_path().string();
         }},
        {"del_path_local", "delete_job",
         [&] {
             return Json{{"tbname", "T_JOBS"},
                         {"flag_job", "remove"},
                         {"pj_no", pj_no},
                         {"dellist", {std::to_string(job_no)}}};
         },
         [](Json& a, const std::string& p) { a["del_path_local"] = {fs::path(p).parent_path().string()}; }},
        {"path_list", "path_list", [] { return Json::object(); },
         [](Json& a, const std::string& p) { a["pass_path"] = fs::path(p).parent_path().string(); }},
        {"create_folder", "create_folder", [] { return Json::object(); },
         [](Json& a, const std::string& p) {
             // The new folder is named made under each escape's parent. The checks after the loop
             // confirm it appeared neither outside nor under the hidden folder.
             a["folder_name"] = fs::path(p).parent_path().string() + "/made";
         }},
        {"home_dir", "home_dir", [] { return Json::object(); },
         [](Json& a, const std::string&) { a["user_name"] = "../../etc"; }},
    };
    // The home_dir case ignores the escape and always sends "../../etc", so it repeats the same
    // call five times.
    for (const Case& c : cases) {
        for (const std::string& escape : escapes) {
            // The trace names both the case and the escape, since one case runs five times.
            SCOPED_TRACE(std::string(c.name) + " " + escape);
            Json args = c.args();
            c.put(args, escape);
            // Runs as amy, a member who owns a project, so a refusal cannot come from missing
            // authentication.
            const Json reply = call_as(amy, c.method, args);
            EXPECT_TRUE(reply.is_object() && reply.contains("error")) << reply.dump();
        }
    }
    // Neither refused project_insert nor create_job added a row, and delete_job removed no job
    // row.
    EXPECT_EQ(count_rows("T_PROJECT"), projects_before);
    EXPECT_EQ(count_rows("T_JOBS"), jobs_before);
    EXPECT_FALSE(fs::exists(outside_ + "/made"));
    EXPECT_FALSE(fs::exists(data_ + "/.hidden/made"));
    // The file outside survives every call, including the delete_job calls given its parent
    // folder.
    EXPECT_TRUE(fs::exists(outside_ + "/secret.txt"));
    EXPECT_TRUE(fs::exists(project));
}

// bea tries to read, change or delete cid's records and to pose as their owner. Each reply must be
// an error. cid's project, job, folder and notice must be unchanged afterwards.
TEST_F(RefusalsTest, OtherMembersRecordsAnswerLikeMissingOnes) {
    const User bea = member("bea");
    const User cid = member("cid");
    const std::int64_t own = add_project(bea, "own");
    const std::int64_t theirs = add_project(cid, "theirs");
    const std::int64_t their_job = add_job(cid, trim_job_args(cid, theirs, 1));
    const std::int64_t their_notice = add_notice(cid, theirs);
    // Resolved before the calls; 02.Trim is created inside so a delete reaching the disk would
    // show up as a missing folder.
    const std::string their_path = real_path(project_of(cid, theirs)["pj_path"]);
    fs::create_directories(their_path + "/02.Trim");
    const std::string p = std::to_string(theirs);
    const std::string jn = std::to_string(their_job);
    const std::string n = std::to_string(their_notice);

    struct Case {
        const char* method;
        Json args;
    };
    // A job on cid's project whose owner fields claim bea.
    Json their_job_args = trim_job_args(cid, theirs, 2);
    their_job_args["insert_set"]["pj_us_id"] = "bea";
    their_job_args["insert_set"]["pj_us_no"] = bea.no;
    // The reverse: a job on bea's own project whose owner number claims cid.
    Json foreign_owner_job = trim_job_args(bea, own, 1);
    foreign_owner_job["insert_set"]["pj_us_no"] = cid.no;
    // Both delete_job cases name cid's job, once under cid's project and once under bea's own
    // project, so the job number alone cannot be used to get past the owner check.
    const Case cases[] = {
        {"project_view", {{"tbname", "T_PROJECT"}, {"pj_no", p}, {"setfield", {"*"}}}},
        {"tblist_del", {{"tbname", "T_PROJECT"}, {"del_cols", "pj_no"}, {"dellist", {p}}}},
        {"beforo_job_project_update", {{"tbname", "T_PROJECT"}, {"pj_no", p}, {"beforo_job", "FastQC"}}},
        {"create_job", their_job_args},
        {"create_job", foreign_owner_job},
        {"job_list", {{"tbname", "T_JOBS"}, {"pj_no", p}, {"setfield", {"*"}}, {"job_step_no", "2"}}},
        {"jobs_step", step_args(theirs, "2")},
        {"jobs_check", step_args(theirs, "2")},
        {"jobs_check_all", step_args(theirs, "2")},
        {"create_before_delete",
         {{"tbname", "T_JOBS"}, {"pj_no", p}, {"job_step_no", "2"}, {"setfield", {"*"}}}},
        {"delete_job", {{"tbname", "T_JOBS"}, {"flag_job", "remove"}, {"pj_no", p}, {"dellist", {jn}}}},
        {"delete_job", {{"tbname", "T_JOBS"}, {"flag_job", "remove"}, {"pj_no", own}, {"dellist", {jn}}}},
        {"notice_up_one", {{"tbname", "T_NOTICE"}, {"notice_no", n}}},
        {"notice_del_one", {{"tbname", "T_NOTICE"}, {"notice_no", n}}},
        {"notice_all", {{"tbname", "T_NOTICE"}, {"del_cols", "no"}, {"dellist", {n}}, {"d_type", "del"}}},
        {"tblist_project", list_args("T_PROJECT", "pj_no", cid)},
        {"tblist_notice", list_args("T_NOTICE", "no", cid)},
        {"tblist_total", {{"tbname", "T_PROJECT"}, {"user_no", cid.no}}},
        {"notice_total", {{"tbname", "T_NOTICE"}, {"user_id", "cid"}}},
        {"project_insert", project_args(cid, "mine", project_dir("bea-mine"))},
        {"project_insert", project_args(bea, "same folder", their_path)},
        {"pass_check", {{"user_pass1", "pw-cid"}, {"user_id", "cid"}}},
    };
    // The trace includes the dumped arguments, since method names repeat.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + (" " + c.args.dump()));
        const Json reply = call_as(bea, c.method, c.args);
        EXPECT_TRUE(reply.is_object() && reply.contains("error")) << reply.dump();
    }
    // The step still reads Trimmomatic, so the beforo_job_project_update call with FastQC changed
    // nothing.
    EXPECT_EQ(project_of(cid, theirs)["pj_step"], "Trimmomatic");
    // cid still has one job for step "2" after both create_job and both delete_job attempts.
    EXPECT_EQ(jobs_of(cid, theirs, "2").size(), 1u);
    EXPECT_TRUE(fs::exists(their_path + "/02.Trim"));
    // notice_state is still empty, and the row still exists. A mark from notice_up_one or
    // notice_all would change the value; a delete would return no rows.
    EXPECT_EQ(Database(server().db_path()).query("SELECT notice_state FROM T_NOTICE WHERE no = ?", {n}),
              (std::vector<std::string>{""}));
    // bea counts only her own project, so neither refused project_insert created one for her.
    EXPECT_EQ(call_as(bea, "tblist_total", Json{{"tbname", "T_PROJECT"}}), (Json{{"Cnts", 1}}));
}

// A member calls each administrator method, aiming at another member, at user number 1 or at the
// shared e-mail. The reply must be exactly the level refusal, and nothing may change.
TEST_F(RefusalsTest, AdministratorMethodsAreRefusedToMembers) {
    const User dee = member("dee");
    const User eli = member("eli");
    struct Case {
        const char* method;
        Json args;
    };
    const Case cases[] = {
        {"tblist_member", list_args("T_MEMBER", "user_no", dee)},
        {"user_total", {{"tbname", "T_MEMBER"}, {"user_id", "dee"}}},
        {"member_edit",
         {{"tbname", "T_MEMBER"},
          {"ed_cols", "user_no"},
          {"ed_level", "10"},
          {"edlist", {std::to_string(eli.no), "1"}}}},
        {"reset_pass",
         {{"tbname", "T_MEMBER"}, {"user_no", "1"}, {"ed_cols", "user_no"}, {"re_pass", "mine-now"}}},
        {"reset_pass",
         {{"tbname", "T_MEMBER"},
          {"user_no", std::to_string(eli.no)},
          {"ed_cols", "user_no"},
          {"re_pass", "mine-now"}}},
        {"tblist_del",
         {{"tbname", "T_MEMBER"}, {"del_cols", "user_no"}, {"dellist", {std::to_string(eli.no)}}}},
        {"email_edit", {{"user_pass1", "pw-dee"}, {"email", "dee@example.org"}, {"user_id", "dee"}}},
    };
    // The exact reply is compared, so a refusal caused by a bad argument instead of the level
    // check would fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(call_as(dee, c.method, c.args), (Json{{"error", "administrator only"}}));
    }
    // The administrator can still log in with the configured password, so the reset_pass on user 1
    // did not take.
    EXPECT_FALSE(login_token(server(), "admin", server().admin_password()).empty());
    // eli's password is unchanged after the reset_pass aimed at eli's number.
    EXPECT_FALSE(login_token(server(), "eli", "pw-eli").empty());
    // The administrator's e-mail does not carry the address dee tried to set.
    EXPECT_NE(call(server(), "admin_email", Json::object())["user_email"], "dee@example.org");
}

// Every case has a wrong type, range, duplicate, unknown column or missing field. Each must be
// answered with an error object, never a crash or a partial result.
TEST_F(RefusalsTest, MalformedArgumentsAndOversizedBodiesGetClearErrors) {
    const User fox = member("fox");
    struct Case {
        const char* method;
        Json args;
    };
    // Among the cases: pages given as a string, as 0 and as 1.5; limits of 1000; setfield as a
    // string or with a repeated column; a pj_no that is an array or has 23 digits, beyond the
    // int64 range; insert_set and dellist that are not containers; a numeric path; tblist_member
    // called by a member.
    const Case cases[] = {
        {"tblist_project", Json::object()},
        {"tblist_project",
         {{"tbname", "T_PROJECT"},
          {"pages", "1"},
          {"limits", 10},
          {"orders", "DESC"},
          {"orders_fields", "pj_no"},
          {"setfield", "*"}}},
        {"tblist_project",
         {{"tbname", "T_PROJECT"},
          {"pages", 0},
          {"limits", 10},
          {"orders", "DESC"},
          {"orders_fields", "pj_no"},
          {"setfield", {"*"}}}},
        {"tblist_project",
         {{"tbname", "T_PROJECT"},
          {"pages", 1},
          {"limits", 1000},
          {"orders", "DESC"},
          {"orders_fields", "pj_no"},
          {"setfield", {"*"}}}},
        {"tblist_project",
         {{"tbname", "T_PROJECT"},
          {"pages", 1},
          {"limits", 10},
          {"orders", "DESC"},
          {"orders_fields", "pj_no"},
          {"setfield", {"pj_no", "pj_no"}}}},
        {"tblist_project",
         {{"tbname", "T_PROJECT"},
          {"pages", 1.5},
          {"limits", 10},
          {"orders", "DESC"},
          {"orders_fields", "pj_no"},
          {"setfield", {"*"}}}},
        {"project_view", {{"tbname", "T_PROJECT"}, {"pj_no", Json::array()}, {"setfield", {"*"}}}},
        {"project_view",
         {{"tbname", "T_PROJECT"}, {"pj_no", "99999999999999999999999"}, {"setfield", {"*"}}}},
        {"create_job", {{"tbname", "T_JOBS"}, {"insert_opt", Json::array()}, {"insert_set", "x"}}},
        {"notice_all", {{"tbname", "T_NOTICE"}, {"del_cols", "no"}, {"dellist", "1"}, {"d_type", "del"}}},
        {"path_list", {{"pass_path", 5}}},
        {"tblist_project",
         {{"tbname", "T_PROJECT"},
          {"pages", 1},
          {"limits", 10},
          {"orders", "DESC"},
          {"orders_fields", "pj_no"},
          {"setfield", {"user_pw"}}}},
        {"tblist_member", {{"tbname", "T_MEMBER"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const Json reply = call_as(fox, c.method, c.args);
        EXPECT_TRUE(reply.is_object() && reply.contains("error")) << reply.dump();
    }
    // A body over the configured limit (1 MiB) never reaches a method.
    Json big = project_args(fox, "big", project_dir("fox-big"));
    // 2 * 1024 * 1024 bytes of memo alone is 2 MiB, twice the limit, so the HTTP layer answers 413
    // before JSON parsing.
    big["insert_set"]["pj_memo"] = std::string(2 * 1024 * 1024, 'm');
    EXPECT_EQ(post_raw(server(), http_body("project_insert", big), fox.token).status, 413);
    // A memo over its own limit inside a body that fits is refused by the method.
    big["insert_set"]["pj_memo"] = std::string(70000, 'm');
    // 70000 bytes fits the 1 MiB body limit, so this refusal must come from the method's own memo
    // check.
    EXPECT_TRUE(call_as(fox, "project_insert", big).contains("error"));
    // fox still has no projects, so neither oversized insert stored a row.
    EXPECT_EQ(call_as(fox, "tblist_total", Json{{"tbname", "T_PROJECT"}}), (Json{{"Cnts", 0}}));
}

}  // namespace
}  // namespace vuvudovi::testing
