/*
 * Tests default_known_hosts_file and ssh_login_probe: missing target fields must fail with a
 * "missing" reason, and against a locally started sshd each case fixes the known_hosts content,
 * password or port to an expected result and error text. Every failure must print "Exception "
 * followed by the error as one line, and the password must not appear in the console output. HOME
 * is changed only through ScopedEnv, so each case sees its own home and the earlier environment is
 * restored afterwards.
 */
#include "net/ssh_probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "loopback.h"
#include "sshd_process.h"

namespace vuvudovi::net {
namespace {

// Sets an environment variable for one scope and restores it.
class ScopedEnv {
public:
    // Saves any earlier value before changing the variable; nullopt removes it for the scope. Only
    // the name pointer is kept, so the name must outlive the object, which string literals do.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Puts back the saved value, or removes the variable if it had none before.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

void write_text(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

TEST(SshProbe, KnownHostsFileFollowsHome) {
    {
        ScopedEnv home("HOME", std::string("/tmp/somebody"));
        // With HOME set, the path is built directly from it.
        EXPECT_EQ(default_known_hosts_file(), "/tmp/somebody/.ssh/known_hosts");
    }
    // With HOME unset the function must still return a non-empty path ending in /.ssh/known_hosts;
    // where the home part then comes from is left open here.
    ScopedEnv home("HOME", std::nullopt);
    const std::string path = default_known_hosts_file();
    EXPECT_FALSE(path.empty());
    EXPECT_EQ(path.substr(path.size() - std::string("/.ssh/known_hosts").size()), "/.ssh/known_hosts");
}

TEST(SshProbe, MissingSettingsFailWithoutConnecting) {
    const SshTarget full{"127.0.0.1", 22, "user", "secret-pw", "/nonexistent/known_hosts"};
    struct Case {
        const char* name;
        SshTarget target;
        std::string reason_has;
    };
    Case cases[] = {{"no host", full, "host"}, {"no user", full, "user"}, {"no password", full, "password"}};
    // Every case starts from the complete target and clears exactly one field, so that field can
    // be the only reason for the failure.
    cases[0].target.host.clear();
    cases[1].target.user.clear();
    cases[2].target.password.clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(ssh_login_probe(c.target, &error));
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(error.find("missing"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason_has), std::string::npos) << error;
        EXPECT_EQ(out, "Exception " + error + "\n");
        // Every target carries secret-pw, so this checks that the password is not printed even
        // when it is present.
        EXPECT_EQ(out.find("secret-pw"), std::string::npos);
    }
}

TEST(SshProbe, AgainstARealSshd) {
    std::string why;
    if (!testing::can_run_sshd(&why)) GTEST_SKIP() << why;
    testing::SshdProcess sshd;
    ASSERT_TRUE(sshd.start(&why)) << why;
    const std::string dir = testing::make_temp_dir("vuvudovi-probe");
    const std::string other_key = testing::make_ed25519_public_key(dir, "other_key");
    const std::string right = sshd.account().password;
    // Appending one character yields a password that differs from the right one.
    const std::string wrong = right + "x";

    enum class Known { kRight, kEmpty, kOtherKey, kRightViaHome };
    struct Case {
        const char* name;
        Known known;
        std::string password;
        bool closed_port;
        bool expected;
        std::string reason_has;
    };
    const Case cases[] = {
        {"known key and right password", Known::kRight, right, false, true, ""},
        {"known key found through $HOME", Known::kRightViaHome, right, false, true, ""},
        {"wrong password", Known::kRight, wrong, false, false, "refused"},
        {"unknown host", Known::kEmpty, right, false, false, "is not known"},
        {"changed host key", Known::kOtherKey, right, false, false, "has changed"},
        {"nothing listening", Known::kRight, right, true, false, "cannot connect"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own home folder, so one case's known_hosts file cannot affect
        // another.
        const std::string home = dir + "/case" + std::to_string(n++);
        const std::string known_hosts = home + "/.ssh/known_hosts";
        switch (c.known) {
            case Known::kRight:
            case Known::kRightViaHome:
                sshd.write_known_hosts(known_hosts);
                break;
            case Known::kEmpty:
                write_text(known_hosts, "");
                break;
            case Known::kOtherKey:
                // The entry names the server as [host]:port with a different key, so the probe
                // finds the host but with a key that does not match.
                write_text(known_hosts,
                           "[" + sshd.host() + "]:" + std::to_string(sshd.port()) + " " + other_key + "\n");
                break;
        }
        SshTarget target{sshd.host(), sshd.port(), sshd.account().user, c.password, known_hosts};
        // A port reported free on the sshd's host, so nothing answers there.
        if (c.closed_port) target.port = testing::free_tcp_port(sshd.host());
        std::optional<ScopedEnv> env;
        // Clearing known_hosts_file makes the probe use the default path, which follows the HOME
        // set here; env is destroyed at the end of the iteration and restores HOME.
        if (c.known == Known::kRightViaHome) {
            target.known_hosts_file.clear();
            env.emplace("HOME", home);
        }
        std::string error;
        ::testing::internal::CaptureStdout();
        const bool ok = ssh_login_probe(target, &error);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.expected) << error << "\nsshd log:\n" << sshd.log();
        // The right password is searched for in every case, the wrong-password one included, since
        // the wrong password contains it.
        EXPECT_EQ(out.find(right), std::string::npos) << "password printed: " << out;
        if (c.expected) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(out, "Exception " + error + "\n");
            EXPECT_NE(error.find(c.reason_has), std::string::npos) << error;
        }
    }
    testing::remove_tree(dir);
}

}  // namespace
}  // namespace vuvudovi::net
