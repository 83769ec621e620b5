// Parts of the server core that have rules of their own: the config file, the
// envelope framing, the login slow-down and the bearer header.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "auth.h"
#include "config.h"
#include "data_folders.h"
#include "http_endpoint.h"
#include "json_scanner.h"
#include "loopback.h"
#include "methods.h"

namespace vuvudovi::server {
namespace {

// Parses a file holding only a comment and a blank line, based at /etc/vuvudovi. Relative defaults
// resolve against that base: data becomes /etc/vuvudovi/data, and the database sits inside it.
TEST(ConfigTest, DefaultsAndRelativePaths) {
    std::string error;
    const auto c = parse_config("# nothing set\n\n", "/etc/vuvudovi", &error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->listen_address, "127.0.0.1");
    EXPECT_EQ(c->tcp_port, 7000);
    EXPECT_EQ(c->http_port, 5000);
    EXPECT_EQ(c->data_dir, "/etc/vuvudovi/data");
    EXPECT_EQ(c->db_path, "/etc/vuvudovi/data/vuvudovi.db");
    EXPECT_EQ(c->admin_email, "admin@localhost");
    EXPECT_EQ(c->trimmomatic_adapters, "/usr/share/trimmomatic");
    // 1024u * 1024u = 1048576 bytes, the 1 MiB default body limit.
    EXPECT_EQ(c->max_body_bytes, 1024u * 1024u);
    EXPECT_GE(c->cpu_count, 1);
    EXPECT_FALSE(c->ssh_user.empty());
    EXPECT_TRUE(c->browse_root.empty());
    EXPECT_TRUE(c->run_jobs);
    EXPECT_TRUE(c->runner_config.empty());
}

TEST(ConfigTest, EveryKeyIsRead) {
    // Spaces around "=" and at line ends are trimmed. "#" inside a value is kept, so
    // admin_password reads "a#b c" rather than being cut as a comment.
    const std::string text =
        "listen_address = 0.0.0.0\n"
        "tcp_port=7100\n"
        "  http_port =  5001  \n"
        "data_dir = store\n"
        "db_path = /var/lib/v/db.sqlite\n"
        "ssh_user = vuvudovi\n"
        "browse_root = ../shared\n"
        "admin_password = a#b c\n"
        "admin_email = root@example.org\n"
        "cpu_count = 12\n"
        "trimmomatic_adapters = /opt/adapters\n"
        "http_threads = 4\n"
        "max_body_bytes = 2048\n"
        "tcp_max_connections = 9\n"
        "tcp_read_timeout_ms = 1500\n"
        "data_folders = /srv/a : reads\n"
        "run_jobs = off\n"
        "runner_config = runner.conf\n";
    std::string error;
    const auto c = parse_config(text, "/srv/v", &error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->listen_address, "0.0.0.0");
    EXPECT_EQ(c->tcp_port, 7100);
    EXPECT_EQ(c->http_port, 5001);
    // The relative data_dir joins the base "/srv/v"; the absolute db_path is kept as given.
    EXPECT_EQ(c->data_dir, "/srv/v/store");
    EXPECT_EQ(c->db_path, "/var/lib/v/db.sqlite");
    EXPECT_EQ(c->ssh_user, "vuvudovi");
    // "../shared" is joined to "/srv/v" and normalized to "/srv/shared".
    EXPECT_EQ(c->browse_root, "/srv/shared");
    EXPECT_EQ(c->admin_password, "a#b c");
    EXPECT_EQ(c->admin_email, "root@example.org");
    EXPECT_EQ(c->cpu_count, 12);
    EXPECT_EQ(c->trimmomatic_adapters, "/opt/adapters");
    EXPECT_EQ(c->http_threads, 4);
    EXPECT_EQ(c->max_body_bytes, 2048u);
    EXPECT_EQ(c->tcp_max_connections, 9);
    EXPECT_EQ(c->tcp_read_timeout_ms, 1500);
    // data_folders is split on ":" and each entry trimmed. The absolute "/srv/a" stays; "reads"
    // resolves to "/srv/v/reads".
    EXPECT_EQ(c->data_folders, (std::vector<std::string>{"/srv/a", "/srv/v/reads"}));
    // "off" reads as false.
    EXPECT_FALSE(c->run_jobs);
    EXPECT_EQ(c->runner_config, "/srv/v/runner.conf");
}

TEST(ConfigTest, MistakesNameTheLine) {
    struct Case {
        const char* text;
        const char* message_part;
    };
    const Case cases[] = {
        {"tcp_port = 7000\ntcp_prot = 7001\n", "line 2: unknown key \"tcp_prot\""},
        {"# c\nhttp_port 5000\n", "line 2: expected \"key = value\""},
        {"tcp_port = 0\n", "line 1: bad value for \"tcp_port\""},
        {"tcp_port = 65536\n", "line 1: bad value"},
        {"http_port = 50x\n", "line 1: bad value"},
        {"cpu_count = -1\n", "line 1: bad value"},
        {"max_body_bytes = 100\n", "line 1: bad value"},
        {"listen_address =\n", "line 1: bad value"},
        {"ssh_user = a\n\nssh_user = b\n", "line 3: key \"ssh_user\" given twice"},
        {"data_folders = /a::/b\n", "line 1: bad value for \"data_folders\""},
        {"run_jobs = maybe\n", "line 1: bad value for \"run_jobs\": expected true or false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(parse_config(c.text, "/", &error));
        // Only a substring of the message is required, so surrounding wording may vary.
        EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
    }
}

TEST(DataFoldersTest, OnlyVisibleEntriesInsideTheRootsAndNeverTheServersOwnFiles) {
    namespace fs = std::filesystem;
    // The temp folder is made canonical so expected strings compare equal to the resolved paths
    // the class returns.
    const std::string base = fs::canonical(testing::make_temp_dir("vuvudovi-folders")).string();
    for (const char* folder : {"/root/reads", "/root/.ssh", "/root/server/data", "/other"}) {
        fs::create_directories(base + folder);
    }
    std::ofstream(base + "/root/server/server.conf") << "admin_password = x\n";
    std::ofstream(base + "/root/reads/a.fq") << "@a\n";
    // A link inside the root pointing to a folder outside it.
    fs::create_directory_symlink(base + "/other", base + "/root/out");

    Config config;
    // The missing folder is dropped, so roots() keeps only the one that exists.
    config.data_folders = {base + "/root", base + "/missing"};
    config.data_dir = base + "/root/server/data";
    config.db_path = base + "/root/server/vuvudovi.db";
    config.config_path = base + "/root/server/server.conf";
    const DataFolders folders(config);
    EXPECT_EQ(folders.roots(), (std::vector<std::string>{base + "/root"}));

    struct Case {
        std::string path;
        bool inside;
    };
    // Containment goes by whole path components: /rootless is outside /root. Dot entries are
    // refused. The server's database, its -wal file and its config are refused, while the data
    // folder and the server folder remain inside.
    const Case cases[] = {
        {base + "/root", true},
        {base + "/root/reads/a.fq", true},
        {base + "/root/reads/new/file", true},
        {base + "/rootless", false},
        {base + "/other", false},
        {base + "/root/.ssh", false},
        {base + "/root/reads/.x", false},
        {base + "/root/server/data", true},
        {base + "/root/server/vuvudovi.db", false},
        {base + "/root/server/vuvudovi.db-wal", false},
        {base + "/root/server/server.conf", false},
        {base + "/root/server", true},
    };
    for (const Case& c : cases) EXPECT_EQ(folders.contains(c.path), c.inside) << c.path;

    // existing resolves an existing file and collapses the double slash.
    EXPECT_EQ(folders.existing(base + "/root/reads//a.fq"), base + "/root/reads/a.fq");
    // prospective accepts a path whose folders do not exist yet, as long as it stays inside a
    // root.
    EXPECT_EQ(folders.prospective(base + "/root/reads/new/out.bam"), base + "/root/reads/new/out.bam");
    // Refused: a path through the outward link, one climbing out with "..", a relative path, a new
    // hidden folder, a "./" component and the empty string.
    for (const std::string& bad :
         {base + "/root/out/x", base + "/root/reads/../../other", std::string("reads/a.fq"),
          base + "/root/reads/.new/x", base + "/root/reads/./a.fq", std::string()}) {
        EXPECT_THROW(folders.prospective(bad), MethodError) << bad;
    }
    // For a missing file, existing throws, while try_existing returns false. A path through the
    // outward link still throws from try_existing.
    EXPECT_THROW(folders.existing(base + "/root/reads/none"), MethodError);
    std::string resolved;
    EXPECT_FALSE(folders.try_existing(base + "/root/reads/none", &resolved));
    EXPECT_THROW(folders.try_existing(base + "/root/out", &resolved), MethodError);
    testing::remove_tree(base);
}

TEST(JsonValueScannerTest, FindsTheEndOfOneValue) {
    using State = JsonValueScanner::State;
    struct Case {
        const char* name;
        std::string input;
        State state;
        std::size_t end;
    };
    // value_end counts from the start of the input, blanks included: " \r\n{}" ends at 5. With
    // trailing bytes, {"a": 1} ends at 8. Scalars are Invalid, and nesting deeper than kMaxDepth
    // is Invalid.
    const Case cases[] = {
        {"empty object after blanks", " \r\n{}", State::Complete, 5},
        {"closing brace in a string", R"({"a": "}"})", State::Complete, 10},
        {"escaped quote in a string", R"({"a": "\"}"})", State::Complete, 12},
        {"escaped backslash before the quote", R"({"a": "\\"} x)", State::Complete, 11},
        {"nested arrays", R"([1, {"x": [2]}])", State::Complete, 15},
        {"trailing bytes", R"({"a": 1}{"b": 2})", State::Complete, 8},
        {"unfinished", R"({"a": [1, 2)", State::NeedMore, 0},
        {"open string", R"({"a": "}])", State::NeedMore, 0},
        {"mismatched", R"({"a": 1])", State::Invalid, 0},
        {"stray closer", "}", State::Invalid, 0},
        {"scalar", "42", State::Invalid, 0},
        {"too deep", std::string(JsonValueScanner::kMaxDepth + 1, '['), State::Invalid, 0},
        {"deep but allowed",
         std::string(JsonValueScanner::kMaxDepth, '[') + std::string(JsonValueScanner::kMaxDepth, ']'),
         State::Complete, 2 * JsonValueScanner::kMaxDepth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Byte by byte and all at once must agree.
        JsonValueScanner whole;
        EXPECT_EQ(whole.feed(c.input.data(), c.input.size()), c.state);
        JsonValueScanner split;
        // Feeding one byte at a time checks that a quote, escape or bracket split across calls is
        // tracked the same way. Only the final state is compared.
        for (char ch : c.input) split.feed(&ch, 1);
        EXPECT_EQ(split.state(), c.state);
        if (c.state == State::Complete) {
            EXPECT_EQ(whole.value_end(), c.end);
            EXPECT_EQ(split.value_end(), c.end);
        }
    }
}

TEST(LoginThrottleTest, DelayGrowsAfterThreeFailuresAndResets) {
    using std::chrono::milliseconds;
    LoginThrottle throttle;
    const auto t0 = LoginThrottle::Clock::now();
    // Index i is the delay after i recorded failures: none for the first three, 500 ms after
    // three, doubling to 1000 and 2000, then held at 4000.
    const long long expected[] = {0, 0, 0, 500, 1000, 2000, 4000, 4000};
    for (int failures = 0; failures < 8; ++failures) {
        SCOPED_TRACE(failures);
        EXPECT_EQ(throttle.delay_for("u", t0).count(), expected[failures]);
        throttle.record_failure("u", t0);
    }
    EXPECT_EQ(throttle.delay_for("other", t0).count(), 0) << "IDs are counted apart";
    // One millisecond past kMemory, the failures recorded at t0 no longer count.
    EXPECT_EQ(throttle.delay_for("u", t0 + LoginThrottle::kMemory + milliseconds(1)).count(), 0)
        << "old failures are forgotten";

    for (int i = 0; i < 5; ++i) throttle.record_failure("v", t0);
    // One success clears all five failures at once.
    throttle.record_success("v");
    EXPECT_EQ(throttle.delay_for("v", t0).count(), 0);
}

TEST(BearerTokenTest, ReadsTheAuthorizationHeader) {
    struct Case {
        const char* header;
        const char* token;
    };
    // The scheme is matched without regard to case and surrounding spaces are trimmed. Another
    // scheme, an empty token or an empty header gives "".
    for (const Case& c : {Case{"Bearer abc123", "abc123"}, Case{"bearer  abc123 ", "abc123"},
                          Case{"Basic abc123", ""}, Case{"Bearer ", ""}, Case{"", ""}}) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(bearer_token(c.header), c.token);
    }
}

TEST(PasswordHashTest, Argon2idRoundTrip) {
    const std::string hash = hash_password("s3cret");
    // The hash starts with the argon2id prefix. A trailing space in the password fails
    // verification.
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u);
    EXPECT_TRUE(verify_password(hash, "s3cret"));
    EXPECT_FALSE(verify_password(hash, "s3cret "));
    // Two hashes of the same password differ, so each carries its own salt.
    EXPECT_NE(hash_password("s3cret"), hash) << "salted";
    // random_hex(32) returns 64 characters, two hex digits for each of 32 bytes.
    EXPECT_EQ(random_hex(32).size(), 64u);
}

}  // namespace
}  // namespace vuvudovi::server
