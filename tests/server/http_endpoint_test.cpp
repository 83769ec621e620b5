// The HTTP endpoint of the real server: the doubly encoded envelope, sessions
// and their owner, and the account, folder and count methods.
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "loopback.h"
#include "server_test_support.h"

namespace vuvudovi::testing {
namespace {

// Returns the canonical path, or an empty string when realpath fails.
std::string resolved(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// Name of the effective user, or empty when it has no password entry.
std::string current_user() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : "";
}

// One server process is shared by every test of the suite, so members added by one test remain for
// later ones, and each test uses its own IDs.
class HttpEndpointTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The browse root is given through a symbolic link, which the server resolves.
        root_ = make_temp_dir("vuvudovi-browse");
        std::filesystem::create_directory(root_ + "/real");
        std::filesystem::create_directory_symlink(root_ + "/real", root_ + "/link");
        ServerOptions options;
        options.ssh_user = "vuvudovi-sftp";
        options.browse_root = root_ + "/link";
        options.extra_config = {{"admin_email", "boss@example.org"}};
        // The server is created with new and deleted in TearDownTestSuite, before its browse
        // folder is removed.
        server_ = new ServerProcess(options);
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        remove_tree(root_);
    }

    static ServerProcess* server_;
    static std::string root_;
};

ServerProcess* HttpEndpointTest::server_ = nullptr;
std::string HttpEndpointTest::root_;

TEST_F(HttpEndpointTest, EnvelopeTravelsAsAJsonString) {
    // http_body serialises the envelope and sends that text as a JSON string, which is why the
    // body begins with a quote.
    const std::string body = http_body("admin_email", Json::object());
    ASSERT_EQ(body.front(), '"');
    const CallResult r = post_raw(*server_, body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, (Json{{"user_email", "boss@example.org"}}));
}

TEST_F(HttpEndpointTest, MalformedBodiesAreRefusedWith400) {
    struct Case {
        const char* name;
        std::string body;
    };
    // Each body breaks one layer of the double encoding or one envelope field, and each must get
    // status 400 with an object holding a string error.
    const Case cases[] = {
        {"envelope object instead of a string", R"({"send_method": "admin_email", "send_dict": {}})"},
        {"not JSON", R"("{\"send_method\": )"},
        {"empty body", ""},
        {"string that is not JSON", R"("hello")"},
        {"envelope is an array", Json(R"(["admin_email", {}])").dump()},
        {"send_method missing", Json(R"({"send_dict": {}})").dump()},
        {"send_method not text", Json(R"({"send_method": 1, "send_dict": {}})").dump()},
        {"send_dict missing", Json(R"({"send_method": "admin_email"})").dump()},
        {"send_dict not an object", Json(R"({"send_method": "admin_email", "send_dict": []})").dump()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CallResult r = post_raw(*server_, c.body);
        EXPECT_EQ(r.status, 400);
        ASSERT_TRUE(r.body.is_object());
        EXPECT_TRUE(r.body["error"].is_string());
    }
}

// An unknown method is answered with an error object that names the method.
TEST_F(HttpEndpointTest, UnknownMethodIsAnErrorObject) {
    EXPECT_EQ(call(*server_, "no_such_method", Json::object()),
              (Json{{"error", "unknown method: no_such_method"}}));
}

// A session method needs the token of a logged-in approved member. Any user_id or user_no in the
// arguments must belong to that same member, and user_no is accepted as a number or as text.
// home_dir needs a token too.
TEST_F(HttpEndpointTest, SessionMethodsNeedTheCallersOwnToken) {
    const std::int64_t alice = add_approved_member(*server_, "alice1", "pw-alice-1");
    const std::int64_t bob = add_approved_member(*server_, "bob1", "pw-bob-1");
    const std::string alice_token = login_token(*server_, "alice1", "pw-alice-1");
    ASSERT_FALSE(alice_token.empty());

    struct Case {
        const char* name;
        std::string method;
        Json args;
        std::string token;
        bool accepted;
    };
    const Json count = Json{{"tbname", "T_PROJECT"}};
    const Case cases[] = {
        {"no token", "tblist_total", count, "", false},
        {"unknown token", "tblist_total", count, std::string(64, 'a'), false},
        {"home_dir without token", "home_dir", Json{{"user_name", "vuvudovi-sftp"}}, "", false},
        {"own token", "tblist_total", count, alice_token, true},
        {"own user_id and user_no", "tblist_total",
         Json{{"tbname", "T_NOTICE"}, {"user_id", "alice1"}, {"user_no", alice}}, alice_token, true},
        {"own user_no as text", "tblist_total",
         Json{{"tbname", "T_NOTICE"}, {"user_no", std::to_string(alice)}}, alice_token, true},
        {"another user_no", "tblist_total", Json{{"tbname", "T_NOTICE"}, {"user_no", bob}}, alice_token,
         false},
        {"another user_id", "tblist_total", Json{{"tbname", "T_NOTICE"}, {"user_id", "bob1"}}, alice_token,
         false},
        {"user_id of the right user, user_no of another", "tblist_total",
         Json{{"tbname", "T_NOTICE"}, {"user_id", "alice1"}, {"user_no", bob}}, alice_token, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json reply = call(*server_, c.method, c.args, c.token);
        EXPECT_EQ(reply.contains("error"), !c.accepted) << reply.dump();
    }

    // A member who loses approval loses the session with it.
    Database(server_->db_path()).query("UPDATE T_MEMBER SET user_level = '10' WHERE user_id = 'alice1'");
    EXPECT_TRUE(call(*server_, "tblist_total", count, alice_token).contains("error"));
}

// The symbolic link given as the browse root is answered as its resolved target. Other account
// names, and a missing user_name, are errors.
TEST_F(HttpEndpointTest, HomeDirIsTheResolvedBrowseRootForTheSshAccountOnly) {
    add_approved_member(*server_, "carol1", "pw-carol-1");
    const std::string token = login_token(*server_, "carol1", "pw-carol-1");
    EXPECT_EQ(call(*server_, "home_dir", Json{{"user_name", "vuvudovi-sftp"}}, token),
              Json(resolved(root_ + "/real")));
    EXPECT_TRUE(call(*server_, "home_dir", Json{{"user_name", "root"}}, token).contains("error"));
    EXPECT_TRUE(call(*server_, "home_dir", Json::object(), token).contains("error"));
}

TEST(HomeDirTest, WithoutBrowseRootItIsTheAccountsHome) {
    ServerProcess server;  // ssh_user: the account running the tests
    ASSERT_TRUE(server.start());
    const std::string token = login_token(server, "admin", server.admin_password());
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    // The expected home is resolved the same way the server's answer is compared.
    const std::string home = resolved(pw->pw_dir);
    if (home.empty()) GTEST_SKIP() << "the test account has no home folder";
    EXPECT_EQ(call(server, "home_dir", Json{{"user_name", current_user()}}, token), Json(home));
}

TEST_F(HttpEndpointTest, CheckIdMatchesExactly) {
    struct Case {
        const char* id;
        int count;
    };
    // check_id counts exact, case-sensitive matches of the ID.
    for (const Case& c : {Case{"admin", 1}, Case{"ADMIN", 0}, Case{"nobody", 0}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(call(*server_, "check_id", Json{{"user_id", c.id}}), (Json{{"Cnts", c.count}}));
    }
}

TEST_F(HttpEndpointTest, JoinInsertValidatesEveryField) {
    struct Case {
        const char* name;
        const char* key;
        Json value;  // null: the key is left out
    };
    // Each case changes or drops one field of an otherwise valid registration. The telephone must
    // be digits only, and the e-mail must be ASCII with a dot after the at sign and a final part
    // of at least two letters.
    const Case refused[] = {
        {"empty ID", "user_id", ""},
        {"blank ID", "user_id", "   "},
        {"empty password", "user_pw", ""},
        {"passwords differ", "user_pw2", "pw-other"},
        {"empty last name", "user_name_l", ""},
        {"empty first name", "user_name_f", ""},
        {"empty tel", "user_tel", ""},
        {"tel with a hyphen", "user_tel", "010-1234"},
        {"tel with a blank inside", "user_tel", "010 1234"},
        {"tel not text", "user_tel", 101234},
        {"empty e-mail", "user_email", ""},
        {"one-letter domain end", "user_email", "a@example.c"},
        {"no dot after the at sign", "user_email", "a@example"},
        {"non-ASCII letter", "user_email", "j\xc3\xb6@example.org"},
        {"e-mail missing", "user_email", nullptr},
        {"ID taken", "user_id", "admin"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        Json args = member_args("dave1", "pw-dave-1");
        if (c.value.is_null()) {
            args.erase(c.key);
        } else {
            args[c.key] = c.value;
        }
        const Json reply = call(*server_, "join_insert", args);
        EXPECT_TRUE(reply.contains("error")) << reply.dump();
        // After each refusal the ID must still be free, so nothing was stored.
        EXPECT_EQ(call(*server_, "check_id", Json{{"user_id", "dave1"}}), (Json{{"Cnts", 0}}));
    }

    Json args = member_args("dave1", "pw-dave-1");
    // Blanks around the telephone are trimmed before storing, and an empty organization is
    // accepted.
    args["user_tel"] = " 0101234 ";
    args["user_email"] = "dave@example.io";
    args["user_organization"] = "";
    const Json reply = call(*server_, "join_insert", args);
    EXPECT_EQ(reply.value("result", ""), "done") << reply.dump();
    EXPECT_TRUE(reply["user_no"].is_number_integer());
    EXPECT_EQ(call(*server_, "check_id", Json{{"user_id", "dave1"}}), (Json{{"Cnts", 1}}));
    EXPECT_TRUE(call(*server_, "join_insert", args).contains("error"))
        << "a second registration of the same ID";

    Database db(server_->db_path());
    // The stored row shows level 10, the trimmed telephone and an empty organization.
    EXPECT_EQ(db.query("SELECT user_level || '|' || user_tel || '|' || user_organization FROM T_MEMBER "
                       "WHERE user_id = 'dave1'"),
              (std::vector<std::string>{"10|0101234|"}));
    // A new member waits for approval.
    EXPECT_EQ(tcp_call(*server_,
                       Json{{"send_method", "login_check"}, {"user_id", "dave1"}, {"user_pass", "pw-dave-1"}})
                  .value("login_flag", ""),
              "level");
}

// tblist_total counts only rows owned by the session member, and notices whose state is "off" are
// left out. T_MEMBER and a missing table name are errors.
TEST_F(HttpEndpointTest, TblistTotalCountsTheSessionUsersRecords) {
    const std::int64_t erin = add_approved_member(*server_, "erin1", "pw-erin-1");
    const std::int64_t frank = add_approved_member(*server_, "frank1", "pw-frank-1");
    Database db(server_->db_path());
    const auto add_project = [&](std::int64_t owner, const std::string& owner_id) {
        db.query("INSERT INTO T_PROJECT (pj_us_id, pj_us_no, pj_name) VALUES (?, ?, 'p')",
                 {owner_id, std::to_string(owner)});
        // The newest pj_no is read back as text and used as the notice's project.
        return db.query("SELECT MAX(pj_no) FROM T_PROJECT").at(0);
    };
    const auto add_notice = [&](std::int64_t owner, const std::string& pj_no, const std::string& state) {
        db.query(
            "INSERT INTO T_NOTICE (user_no, pj_no, job_step, job_state, notice_state) VALUES (?, ?, "
            "'FastQC', "
            "'Done', ?)",
            {std::to_string(owner), pj_no, state});
    };
    const std::string erin_pj = add_project(erin, "erin1");
    add_project(erin, "erin1");
    const std::string frank_pj = add_project(frank, "frank1");
    add_notice(erin, erin_pj, "");
    add_notice(erin, erin_pj, "off");
    add_notice(erin, erin_pj, "on");
    add_notice(frank, frank_pj, "");

    struct Case {
        const char* id;
        const char* pw;
        int notices;
        int projects;
    };
    // The first member has two projects and three notices, one of them "off", giving counts of 2
    // and 2. The second has one of each.
    for (const Case& c : {Case{"erin1", "pw-erin-1", 2, 2}, Case{"frank1", "pw-frank-1", 1, 1}}) {
        SCOPED_TRACE(c.id);
        const std::string token = login_token(*server_, c.id, c.pw);
        EXPECT_EQ(call(*server_, "tblist_total", Json{{"tbname", "T_NOTICE"}}, token),
                  (Json{{"Cnts", c.notices}}));
        EXPECT_EQ(call(*server_, "tblist_total", Json{{"tbname", "T_PROJECT"}}, token),
                  (Json{{"Cnts", c.projects}}));
        EXPECT_TRUE(call(*server_, "tblist_total", Json{{"tbname", "T_MEMBER"}}, token).contains("error"));
        EXPECT_TRUE(call(*server_, "tblist_total", Json::object(), token).contains("error"));
    }
}

}  // namespace
}  // namespace vuvudovi::testing
