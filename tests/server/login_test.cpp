// Logging in over TCP, the administrator account made on first start, and
// what survives a restart.
#include <algorithm>
#include <regex>

#include "server_test_support.h"

namespace vuvudovi::testing {
namespace {

// One ServerProcess is shared by the LoginTest suite. It starts once with cpu_count and
// trimmomatic_adapters set and two members: one who only joined and one approved. Logins go over
// raw TCP through login_check; other requests use call with a session token. AdminBootstrapTest
// and RestartTest each start their own server, to check how the admin password is chosen and
// shown, and what a kill and restart keep.
class LoginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ServerOptions options;
        // These come back in each successful login as cpu_info 3 and toolsDic's
        // "Trimmomatic_adapters".
        options.extra_config = {{"cpu_count", "3"}, {"trimmomatic_adapters", "/opt/adapters"}};
        server_ = new ServerProcess(options);
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
        // Joined but not approved, so this member's login gives "level", and the stored user_level
        // is 10.
        ASSERT_EQ(call(*server_, "join_insert", member_args("waiting1", "pw-waiting-1")).value("result", ""),
                  "done");
        add_approved_member(*server_, "approved1", "pw-approved-1");
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    static Json login(const std::string& id, const std::string& pw) {
        return tcp_call(*server_, Json{{"send_method", "login_check"}, {"user_id", id}, {"user_pass", pw}});
    }

    // Lives for the whole suite, so members added by one test, such as unlucky1, stay for the
    // later tests.
    static ServerProcess* server_;
};

ServerProcess* LoginTest::server_ = nullptr;

// The checks come in this order: an unknown id gives "id", a wrong password gives "pass", and only
// a right password on an unapproved member gives "level". A trailing space in the password or a
// leading space in the id is not trimmed.
TEST_F(LoginTest, FlagsFollowIdThenPasswordThenLevel) {
    struct Case {
        std::string id;
        std::string pw;
        std::string flag;
    };
    const Case cases[] = {
        {"admin", server_->admin_password(), "done"},
        {"approved1", "pw-approved-1", "done"},
        {"waiting1", "pw-waiting-1", "level"},
        {"waiting1", "wrong", "pass"},
        {"approved1", "pw-approved-1 ", "pass"},
        {"admin", "", "pass"},
        {"nobody", "pw-approved-1", "id"},
        {" admin", server_->admin_password(), "id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id + " / " + c.pw);
        const Json reply = login(c.id, c.pw);
        ASSERT_TRUE(reply.is_object()) << reply.dump();
        EXPECT_EQ(reply.value("login_flag", ""), c.flag);
        ASSERT_TRUE(reply.contains("user_info"));
        const Json& info = reply["user_info"];
        EXPECT_FALSE(info.contains("user_pw"));
        if (c.flag != "done") {
            // A failed login gets exactly these two keys, with an empty user_info.
            EXPECT_EQ(reply, (Json{{"login_flag", c.flag}, {"user_info", Json::object()}}));
            continue;
        }
        std::vector<std::string> keys;
        // Keys are compared in the order they appear in the reply, so the order the server writes
        // them in is part of the check.
        for (const auto& item : reply.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"login_flag", "user_info", "cpu_info", "toolsDic",
                                                  "session_token"}));
        EXPECT_EQ(info.value("user_id", ""), c.id);
        EXPECT_TRUE(info["user_no"].is_number_integer());
        EXPECT_TRUE(info["user_name_l"].is_string() && info["user_name_f"].is_string());
        EXPECT_EQ(reply["cpu_info"], 3);
        EXPECT_EQ(reply["toolsDic"], (Json{{"Trimmomatic_adapters", "/opt/adapters"}}));
        // The token is 64 lowercase hex characters.
        EXPECT_TRUE(std::regex_match(reply["session_token"].get<std::string>(), std::regex("[0-9a-f]{64}")));
    }
}

TEST_F(LoginTest, EveryLoginGetsItsOwnToken) {
    const std::string a = login_token(*server_, "approved1", "pw-approved-1");
    const std::string b = login_token(*server_, "approved1", "pw-approved-1");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    for (const std::string& token : {a, b}) {
        // Both tokens work at once; the second login does not end the first session.
        EXPECT_EQ(call(*server_, "tblist_total", Json{{"tbname", "T_PROJECT"}}, token), (Json{{"Cnts", 0}}));
    }
}

TEST_F(LoginTest, RepeatedFailuresDoNotLockOutTheRightPassword) {
    add_approved_member(*server_, "unlucky1", "pw-unlucky-1");
    // Four wrong guesses in a row still leave the account open to the right password.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(login("unlucky1", "guess").value("login_flag", ""), "pass");
    EXPECT_EQ(login("unlucky1", "pw-unlucky-1").value("login_flag", ""), "done");
    EXPECT_EQ(login("unlucky1", "guess").value("login_flag", ""), "pass");
}

TEST_F(LoginTest, PasswordsAreStoredAsArgon2idHashes) {
    Database db(server_->db_path());
    const auto hashes =
        db.query("SELECT user_pw FROM T_MEMBER WHERE user_id IN ('admin', 'waiting1', 'approved1')");
    ASSERT_EQ(hashes.size(), 3u);
    for (const std::string& hash : hashes) {
        // rfind with position 0 checks the "$argon2id$" prefix. The hash must not contain the test
        // passwords or the admin password in clear text.
        EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
        EXPECT_EQ(hash.find("pw-"), std::string::npos);
        EXPECT_EQ(hash.find(server_->admin_password()), std::string::npos);
    }
    EXPECT_EQ(db.query("SELECT user_level FROM T_MEMBER WHERE user_id = 'admin'"),
              (std::vector<std::string>{"1"}));
    EXPECT_EQ(db.query("SELECT user_level FROM T_MEMBER WHERE user_id = 'waiting1'"),
              (std::vector<std::string>{"10"}));
    // The database runs in WAL journal mode.
    EXPECT_EQ(db.query("PRAGMA journal_mode"), (std::vector<std::string>{"wal"}));
}

// Counts matches, stepping one character past each match, so overlaps count: "aaa" with "aa" gives
// 2. An empty needle matches at every position, text.size() + 1 times.
std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The generated password is at least 16 characters and appears exactly once in the output. After
// the restart, the output still holds one "created with password" and one copy of the password,
// and the password still logs in.
TEST(AdminBootstrapTest, GeneratedPasswordIsPrintedOnceAndKept) {
    ServerOptions options;
    options.generate_admin_password = true;
    ServerProcess server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const std::string password = server.admin_password();
    ASSERT_GE(password.size(), 16u) << server.output();
    EXPECT_EQ(count_of(server.output(), password), 1u);
    EXPECT_FALSE(login_token(server, "admin", password).empty());

    ASSERT_TRUE(server.restart());
    EXPECT_EQ(count_of(server.output(), "created with password"), 1u) << server.output();
    EXPECT_EQ(count_of(server.output(), password), 1u);
    EXPECT_FALSE(login_token(server, "admin", password).empty());
}

TEST(AdminBootstrapTest, GivenPasswordIsUsedAndNeverPrinted) {
    {
        ServerProcess from_env;  // the fixture passes VUVUDOVI_ADMIN_PASSWORD
        ASSERT_TRUE(from_env.start());
        EXPECT_FALSE(login_token(from_env, "admin", from_env.admin_password()).empty());
        EXPECT_EQ(from_env.output().find(from_env.admin_password()), std::string::npos) << from_env.output();
    }
    ServerOptions options;
    options.generate_admin_password = true;
    // Given in the config, this password is used even though generate_admin_password is set, and
    // it does not appear in the output.
    options.extra_config = {{"admin_password", "pw#from-config"}};
    ServerProcess from_config(options);
    ASSERT_TRUE(from_config.start());
    EXPECT_FALSE(login_token(from_config, "admin", "pw#from-config").empty());
    EXPECT_EQ(from_config.output().find("pw#from-config"), std::string::npos) << from_config.output();
}

TEST(RestartTest, MembersSurviveARestartAndSessionsDoNot) {
    ServerProcess server;
    ASSERT_TRUE(server.start());
    add_approved_member(server, "keeper1", "pw-keeper-1");
    const std::string old_token = login_token(server, "keeper1", "pw-keeper-1");
    ASSERT_FALSE(old_token.empty());

    server.kill();  // no clean shutdown: committed data must be on disk anyway
    ASSERT_TRUE(server.start());
    // The member row is still there after the kill, but the old token is refused because sessions
    // are not kept.
    EXPECT_EQ(call(server, "check_id", Json{{"user_id", "keeper1"}}), (Json{{"Cnts", 1}}));
    EXPECT_TRUE(call(server, "tblist_total", Json{{"tbname", "T_NOTICE"}}, old_token).contains("error"));
    const std::string token = login_token(server, "keeper1", "pw-keeper-1");
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(call(server, "tblist_total", Json{{"tbname", "T_NOTICE"}}, token), (Json{{"Cnts", 0}}));

    server.stop();
    // An orderly stop logs "Server stopped".
    EXPECT_NE(server.output().find("Server stopped"), std::string::npos) << server.output();
}

}  // namespace
}  // namespace vuvudovi::testing
