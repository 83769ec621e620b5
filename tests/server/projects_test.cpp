// Projects over HTTP: the paged list, counts, creation with the step-1 jobs,
// the view, deletion, the folder check and the step update.
#include <functional>

#include "protocol_support.h"

namespace vuvudovi::testing {
namespace {

// The fixture adds nothing to ProtocolTest.
class ProjectsTest : public ProtocolTest {};

// These are the default fields of a list request, and every returned row must carry exactly these
// keys in this order.
const Json kListFields = {"pj_no", "pj_name", "pj_create", "pj_update", "pj_step", "pj_running"};

// Sorts by pj_no. The direction and field list can be chosen, so the same builder covers the
// ascending and custom-field requests.
Json list_args(const User& u, int page, const std::string& order = "DESC", const Json& fields = kListFields) {
    return Json{{"tbname", "T_PROJECT"},    {"pages", page},      {"limits", 10},    {"orders", order},
                {"orders_fields", "pj_no"}, {"setfield", fields}, {"user_id", u.id}, {"user_no", u.no}};
}

// Keeps row order, so the result can be compared with an expected sequence of project numbers.
std::vector<std::int64_t> numbers_of(const Json& rows, const char* key) {
    std::vector<std::int64_t> out;
    for (const Json& row : rows) out.push_back(row.at(key).get<std::int64_t>());
    return out;
}

TEST_F(ProjectsTest, ListIsPagedTenNewestFirstWithTheRequestedFieldsOnly) {
    const User ann = member("ann");
    const User ben = member("ben");
    std::vector<std::int64_t> created;
    // 23 projects give pages of 10, 10 and 3 and an empty page 4. The other member's project must
    // never appear.
    for (int i = 0; i < 23; ++i) created.push_back(add_project(ann, "p" + std::to_string(i), 1));
    add_project(ben, "other", 1);
    const std::vector<std::int64_t> newest_first(created.rbegin(), created.rend());

    struct Case {
        int page;
        std::string order;
        std::vector<std::int64_t> expected;
    };
    // Page 3 DESC holds only the three oldest projects, and ASC page 1 holds the ten oldest,
    // oldest first.
    const Case cases[] = {
        {1, "DESC", {newest_first.begin(), newest_first.begin() + 10}},
        {2, "DESC", {newest_first.begin() + 10, newest_first.begin() + 20}},
        {3, "DESC", {newest_first.begin() + 20, newest_first.end()}},
        {4, "DESC", {}},
        {1, "ASC", {created.begin(), created.begin() + 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("page " + std::to_string(c.page) + " " + c.order);
        const Json rows = call_as(ann, "tblist_project", list_args(ann, c.page, c.order));
        ASSERT_TRUE(rows.is_array()) << rows.dump();
        EXPECT_EQ(numbers_of(rows, "pj_no"), c.expected);
        for (const Json& row : rows) {
            std::vector<std::string> keys;
            for (const auto& item : row.items()) keys.push_back(item.key());
            EXPECT_EQ(Json(keys), kListFields);
            EXPECT_TRUE(row["pj_no"].is_number_integer());
            // New projects start at step FastQC, with running state Ready.
            EXPECT_EQ(row["pj_running"], "Ready");
            EXPECT_EQ(row["pj_step"], "FastQC");
        }
    }
    EXPECT_EQ(call_as(ann, "tblist_total", Json{{"tbname", "T_PROJECT"}, {"user_no", ann.no}}),
              (Json{{"Cnts", 23}}));
    EXPECT_EQ(call_as(ben, "tblist_total", Json{{"tbname", "T_PROJECT"}, {"user_no", ben.no}}),
              (Json{{"Cnts", 1}}));

    // ["*"] gives every project field in column order; a subset keeps the request's order.
    const Json all = call_as(ann, "tblist_project", list_args(ann, 1, "DESC", {"*"}));
    std::vector<std::string> keys;
    for (const auto& item : all.at(0).items()) keys.push_back(item.key());
    EXPECT_EQ(Json(keys), (Json{"pj_no", "pj_name", "pj_memo", "pj_runtype", "pj_viewmode", "pj_path",
                                "pj_ref", "pj_track", "pj_create", "pj_update", "pj_step", "pj_running"}));
    // Page 3 DESC holds created[2], created[1] and created[0], so its first row is the project
    // named "p2". Its keys come back in the requested order, pj_name then pj_no.
    EXPECT_EQ(call_as(ann, "tblist_project", list_args(ann, 3, "DESC", {"pj_name", "pj_no"})).at(0),
              (Json{{"pj_name", "p2"}, {"pj_no", created[2]}}));
}

TEST_F(ProjectsTest, InsertCreatesTheProjectAndOneFastqcJobPerRawSet) {
    const User cat = member("cat");
    const std::string dir = project_dir("cat-rice");
    Json args = project_args(cat, "rice", dir + "/");
    // The memo mixes escaped non-ASCII bytes with a newline, and the view must return it
    // unchanged.
    args["insert_set"]["pj_memo"] = "\xeb\xb2\xbc \xed\x94\x84\xeb\xa1\x9c\xec\xa0\x9d\xed\x8a\xb8\nline two";
    const Json reply = call_as(cat, "project_insert", args);
    ASSERT_EQ(reply.value("result", ""), "done") << reply.dump();
    const std::int64_t pj_no = reply["pj_no"];
    // The reply gives the resolved folder path, without the trailing slash that was sent.
    EXPECT_EQ(reply["job_path"], real_path(dir));
    // Two raw sets give two step-1 jobs.
    ASSERT_EQ(reply["job_nos"].size(), 2u);

    const Json project = project_of(cat, pj_no);
    EXPECT_EQ(project["pj_no"], pj_no);
    EXPECT_EQ(project["pj_name"], "rice");
    EXPECT_EQ(project["pj_memo"], args["insert_set"]["pj_memo"]);
    EXPECT_EQ(project["pj_runtype"], "step by step");
    EXPECT_EQ(project["pj_path"], real_path(dir));
    EXPECT_EQ(project["pj_ref"], data_ + "/ref/genome.fa");
    EXPECT_EQ(project["pj_track"], data_ + "/ref/genes.gff");
    EXPECT_EQ(project["pj_step"], "FastQC");
    EXPECT_EQ(project["pj_running"], "Ready");
    EXPECT_EQ(project["pj_create"].get<std::string>().size(), 19u);  // "YYYY-MM-DD HH:MM:SS"

    const Json jobs = jobs_of(cat, pj_no, "1");
    ASSERT_EQ(jobs.size(), 2u) << jobs.dump();
    // Job i mirrors raw set i+1: both read paths, the alias as job_rtn_path_01, and the folder
    // 01.fastQC.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Json& job = jobs[static_cast<std::size_t>(i)];
        EXPECT_EQ(job["job_no"], reply["job_nos"][static_cast<std::size_t>(i)]);
        EXPECT_EQ(job["job_step_no"], "1");
        EXPECT_EQ(job["job_step"], "FastQC");
        EXPECT_EQ(job["job_path"], real_path(dir));
        EXPECT_EQ(job["job_step_path"], "01.fastQC");
        EXPECT_EQ(job["job_file1"], raw_set(i + 1)[0]);
        EXPECT_EQ(job["job_file2"], raw_set(i + 1)[1]);
        EXPECT_EQ(job["job_rtn_path_01"], raw_set(i + 1)[2]);
        EXPECT_EQ(job["job_running"], "Ready");
        EXPECT_EQ(job["pj_us_no"], cat.no);
    }

    // The one-step form's twelve-value raw sets are accepted as well.
    Json onestep = project_args(cat, "wheat", project_dir("cat-wheat"), 0);
    onestep["insert_set"]["pj_runtype"] = "all at once";
    onestep["insert_set"]["pj_viewmode"] = "no";
    Json entry = raw_set(2);
    for (const Json& v : Json::array({"phred33", "TruSeq3-PE.fa:2:30:10", 4, 15, 3, 3, 36, 8, "True"})) {
        entry.push_back(v);
    }
    onestep["raw_list"] = Json::array({entry});
    const Json second = call_as(cat, "project_insert", onestep);
    ASSERT_EQ(second.value("result", ""), "done") << second.dump();
    // One raw set gives one job.
    EXPECT_EQ(jobs_of(cat, second["pj_no"], "1").size(), 1u);
}

TEST_F(ProjectsTest, InsertRefusesBadInputWithoutWritingAnything) {
    const User dan = member("dan");
    const User eve = member("eve");
    add_project(eve, "taken");
    const std::string eves_dir = real_path(data_ + "/projects/eve-taken");
    // Counts are snapshotted as text; every refused case must leave both tables at these counts.
    const std::string projects_before = count_rows("T_PROJECT");
    const std::string jobs_before = count_rows("T_JOBS");

    struct Case {
        const char* name;
        std::function<void(Json&)> change;
    };
    const std::string dir = project_dir("dan-bad");
    // Each case changes a valid argument set in one way that the server must refuse.
    const Case cases[] = {
        {"no insert_set", [](Json& a) { a.erase("insert_set"); }},
        {"empty name", [](Json& a) { a["insert_set"]["pj_name"] = "  "; }},
        {"name with a slash", [](Json& a) { a["insert_set"]["pj_name"] = "a/b"; }},
        {"name ..", [](Json& a) { a["insert_set"]["pj_name"] = ".."; }},
        {"name too long", [](Json& a) { a["insert_set"]["pj_name"] = std::string(300, 'n'); }},
        {"unknown run type", [](Json& a) { a["insert_set"]["pj_runtype"] = "later"; }},
        {"view mode not yes/no", [](Json& a) { a["insert_set"]["pj_viewmode"] = 1; }},
        {"project folder is a file", [](Json& a) { a["insert_set"]["pj_path"] = data_ + "/ref/genome.fa"; }},
        {"project folder missing", [](Json& a) { a["insert_set"]["pj_path"] = data_ + "/projects/none"; }},
        {"another member's project folder", [&](Json& a) { a["insert_set"]["pj_path"] = eves_dir; }},
        {"reference missing", [](Json& a) { a["insert_set"]["pj_ref"] = data_ + "/ref/none.fa"; }},
        {"reference is a folder", [](Json& a) { a["insert_set"]["pj_ref"] = data_ + "/ref"; }},
        {"raw file missing", [](Json& a) { a["raw_list"][1][1] = data_ + "/reads/none.fq"; }},
        {"raw set of two values", [](Json& a) { a["raw_list"][0].erase(2); }},
        {"alias with a slash", [](Json& a) { a["raw_list"][0][2] = "x/y"; }},
        {"alias hidden", [](Json& a) { a["raw_list"][0][2] = ".x"; }},
        {"raw_list empty", [](Json& a) { a["raw_list"] = Json::array(); }},
        {"raw_list not a list", [](Json& a) { a["raw_list"] = "S1"; }},
        {"twelve values of wrong types",
         [](Json& a) {
             // This entry has the twelve-value shape, but the nine added options are all the
             // string "x".
             Json e = a["raw_list"][0];
             for (int i = 0; i < 9; ++i) e.push_back("x");
             a["raw_list"][0] = e;
         }},
        {"wrong tbname", [](Json& a) { a["tbname"] = "T_JOBS"; }},
        {"wrong del_cols", [](Json& a) { a["del_cols"] = "pj_name"; }},
        {"owner inside insert_set is another user", [&](Json& a) { a["insert_set"]["pj_us_no"] = eve.no; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Arguments are rebuilt for each case, so one change never carries over into the next
        // case.
        Json args = project_args(dan, "bad", dir);
        c.change(args);
        const Json reply = call_as(dan, "project_insert", args);
        EXPECT_TRUE(reply.contains("error")) << reply.dump();
        EXPECT_EQ(count_rows("T_PROJECT"), projects_before);
        EXPECT_EQ(count_rows("T_JOBS"), jobs_before);
    }
}

TEST_F(ProjectsTest, ViewCarriesTheWholeRecordAndDeleteTakesJobsAndNotices) {
    const User fay = member("fay");
    const std::int64_t first = add_project(fay, "one");
    const std::int64_t second = add_project(fay, "two");
    add_notice(fay, first);

    const Json view = project_of(fay, first);
    for (const char* key :
         {"pj_name", "pj_memo", "pj_runtype", "pj_create", "pj_path", "pj_ref", "pj_track"}) {
        EXPECT_TRUE(view.contains(key)) << key;
    }
    EXPECT_TRUE(project_of(fay, 999999).contains("error"));

    // An unknown number next to a real one refuses the whole deletion, and the view afterwards
    // shows the real project still exists.
    const Json del_args = {
        {"tbname", "T_PROJECT"}, {"del_cols", "pj_no"}, {"dellist", {std::to_string(first), "999999"}}};
    EXPECT_TRUE(call_as(fay, "tblist_del", del_args).contains("error")) << "one unknown number refuses all";
    EXPECT_FALSE(project_of(fay, first).contains("error"));

    const Json reply =
        call_as(fay, "tblist_del",
                Json{{"tbname", "T_PROJECT"}, {"del_cols", "pj_no"}, {"dellist", {std::to_string(first)}}});
    EXPECT_EQ(reply, (Json{{"result", "done"}, {"deleted", 1}}));
    EXPECT_TRUE(project_of(fay, first).contains("error"));
    EXPECT_FALSE(project_of(fay, second).contains("error"));
    Database db(server().db_path());
    // Jobs and notices of the deleted project are removed, while the other project stays viewable.
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM T_JOBS WHERE pj_no = ?", {std::to_string(first)}).at(0), "0");
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM T_NOTICE WHERE pj_no = ?", {std::to_string(first)}).at(0), "0");
    // The files on disk stay.
    EXPECT_TRUE(std::filesystem::is_directory(data_ + "/projects/fay-one"));
}

TEST_F(ProjectsTest, ServerFileCheckAcceptsOnlyWritableFoldersInside) {
    const User gus = member("gus");
    struct Case {
        const char* name;
        std::string path;
        Json expected;  // null: an error object
    };
    // Inside the browse root, an existing folder returns its path without a trailing slash, and a
    // file or a missing path gives file_chk false. Paths outside the root, climbing out with ..,
    // relative, leaving through the escape link, hidden, or the filesystem root get an error with
    // no file_chk.
    const Case cases[] = {
        {"data folder", data_, Json{{"file_chk", true}, {"server_path", data_}}},
        {"sub-folder with trailing slash", data_ + "/projects/",
         Json{{"file_chk", true}, {"server_path", data_ + "/projects"}}},
        {"a file", data_ + "/ref/genome.fa", Json{{"file_chk", false}}},
        {"missing", data_ + "/nothing", Json{{"file_chk", false}}},
        {"outside", outside_, nullptr},
        {"dot-dot out", data_ + "/../outside", nullptr},
        {"relative", "data/projects", nullptr},
        {"symbolic link out", data_ + "/escape", nullptr},
        {"hidden", data_ + "/.hidden", nullptr},
        {"root", "/", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json reply = call_as(gus, "server_file_check", Json{{"server_path", c.path}});
        if (c.expected.is_null()) {
            EXPECT_TRUE(reply.contains("error")) << reply.dump();
            EXPECT_FALSE(reply.contains("file_chk"));
        } else {
            EXPECT_EQ(reply, c.expected);
        }
    }
}

// beforo_job sets the project's pj_step, which the view then reports.
TEST_F(ProjectsTest, BeforoJobProjectUpdateSetsTheProgress) {
    const User hal = member("hal");
    const std::int64_t pj_no = add_project(hal, "steps");
    const auto update = [&](const Json& step) {
        return call_as(hal, "beforo_job_project_update",
                       Json{{"tbname", "T_PROJECT"},
                            {"user_id", hal.id},
                            {"user_no", hal.no},
                            {"pj_no", pj_no},
                            {"beforo_job", step}});
    };
    EXPECT_EQ(update("Trimmomatic"), (Json{{"result", "done"}}));
    EXPECT_EQ(project_of(hal, pj_no)["pj_step"], "Trimmomatic");
    // An unknown step name, an empty string or a number are each refused, and the last accepted
    // step stays in place.
    for (const Json& bad : {Json("Everything"), Json(""), Json(3)}) {
        EXPECT_TRUE(update(bad).contains("error")) << bad.dump();
    }
    EXPECT_EQ(project_of(hal, pj_no)["pj_step"], "Trimmomatic");
}

}  // namespace
}  // namespace vuvudovi::testing
