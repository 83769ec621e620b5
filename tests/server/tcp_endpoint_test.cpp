// The TCP endpoint of the real server: framing an envelope that has no
// terminator, refusing broken or oversized ones, and surviving all of it.
#include <memory>

#include "server_test_support.h"

namespace vuvudovi::testing {
namespace {

constexpr int kMaxBody = 65536;

// Every test in this suite shares one server started in SetUpTestSuite with max_body_bytes set to
// kMaxBody. After each test, TearDown requires that server to still be running and to answer
// check_socket, so a test that crashes or wedges the server fails there.
class TcpEndpointTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ServerOptions options;
        options.extra_config = {{"max_body_bytes", std::to_string(kMaxBody)}};
        server_ = new ServerProcess(options);
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // Whatever a test sent, the server must still be up and answering.
    void TearDown() override {
        ASSERT_TRUE(server_->running()) << server_->output();
        EXPECT_EQ(tcp_call(*server_, Json{{"send_method", "check_socket"}}), (Json{{"result", "ok"}}));
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite; all tests and the per-test
    // TearDown use it in between.
    static ServerProcess* server_;
};

ServerProcess* TcpEndpointTest::server_ = nullptr;

TEST_F(TcpEndpointTest, EnvelopeSplitAcrossWritesIsAnsweredWhenComplete) {
    RawConnection c(server_->host(), server_->tcp_port());
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(R"({"send_method": "che)"));
    // The first part of the envelope has no closing brace, so the server must neither answer nor
    // close the connection; it has to keep waiting for more bytes.
    EXPECT_TRUE(c.silent_for(300));
    ASSERT_TRUE(c.send(R"(ck_socket")"));
    EXPECT_TRUE(c.silent_for(300));
    ASSERT_TRUE(c.send("}"));
    std::string reply;
    // The server closes the connection after answering, so the whole reply is what arrives before
    // the close.
    ASSERT_TRUE(c.read_until_close(&reply));
    EXPECT_EQ(Json::parse(reply, nullptr, false), (Json{{"result", "ok"}}));
}

TEST_F(TcpEndpointTest, BracketsAndQuotesInsideStringsDoNotEndTheEnvelope) {
    Json envelope;
    envelope["send_method"] = "login_check";
    // These values put braces, brackets, quotes and backslashes inside JSON strings. A framer that
    // counted brackets without tracking string and escape state would decide the envelope had
    // ended early.
    envelope["user_id"] = "a}\"]{[\\";
    envelope["user_pass"] = "\\\"}";
    const std::string text = envelope.dump();

    RawConnection c(server_->host(), server_->tcp_port());
    ASSERT_TRUE(c.connected());
    // Sends every byte except the last, one byte per send, so the server sees each prefix of the
    // envelope separately.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) ASSERT_TRUE(c.send(text.substr(i, 1)));
    EXPECT_TRUE(c.silent_for(300)) << "answered before the closing bracket";
    ASSERT_TRUE(c.send(text.substr(text.size() - 1)));
    std::string reply;
    ASSERT_TRUE(c.read_until_close(&reply));
    EXPECT_EQ(Json::parse(reply, nullptr, false),
              (Json{{"login_flag", "id"}, {"user_info", Json::object()}}));
}

TEST_F(TcpEndpointTest, BytesAfterTheEnvelopeDoNotCostTheReply) {
    RawConnection c(server_->host(), server_->tcp_port());
    ASSERT_TRUE(c.connected());
    // A CRLF and a second object follow the first envelope in the same write; the first envelope
    // is still answered.
    ASSERT_TRUE(c.send("{\"send_method\": \"check_socket\"}\r\n{\"extra\": 1}"));
    std::string reply;
    ASSERT_TRUE(c.read_until_close(&reply));
    EXPECT_EQ(Json::parse(reply, nullptr, false), (Json{{"result", "ok"}}));
}

TEST_F(TcpEndpointTest, BrokenEnvelopesAreClosedWithoutReply) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each case gets a fresh connection. The server is expected to close it within the default 10
    // s without writing anything back. The nesting case is 600 opening brackets followed by 600
    // closing ones.
    const Case cases[] = {
        {"not JSON", "hello"},
        {"bare string", R"("check_socket")"},
        {"mismatched bracket", R"({"send_method": "check_socket"])"},
        {"balanced but not JSON", R"({"send_method" "check_socket"})"},
        {"array", R"(["check_socket"])"},
        {"no send_method", R"({"method": "check_socket"})"},
        {"send_method not text", R"({"send_method": 5})"},
        {"login without password", R"({"send_method": "login_check", "user_id": "admin"})"},
        {"password not text", R"({"send_method": "login_check", "user_id": "admin", "user_pass": 1})"},
        {"nesting too deep", std::string(600, '[') + std::string(600, ']')},
        {"file_down not served",
         R"({"send_method": "file_down", "send_dict": {"file_path": "/etc/hostname"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection conn(server_->host(), server_->tcp_port());
        ASSERT_TRUE(conn.connected());
        ASSERT_TRUE(conn.send(c.bytes));
        std::string reply;
        EXPECT_TRUE(conn.read_until_close(&reply)) << "server kept the connection open";
        EXPECT_EQ(reply, "");
    }
}

TEST_F(TcpEndpointTest, EnvelopeSizeIsCapped) {
    // The envelope is 42 bytes plus the padding. A pad of kMaxBody - 100 gives 65478 bytes, which
    // is under the 65536 cap.
    const auto padded = [](std::size_t pad) {
        return R"({"send_method": "check_socket", "pad": ")" + std::string(pad, 'x') + "\"}";
    };
    // Just under the cap is served.
    EXPECT_EQ(Json::parse(tcp_exchange(server_->host(), server_->tcp_port(), padded(kMaxBody - 100)), nullptr,
                          false),
              (Json{{"result", "ok"}}));

    RawConnection c(server_->host(), server_->tcp_port());
    ASSERT_TRUE(c.connected());
    // The result is ignored because the server may close before all 262186 bytes are accepted. The
    // send uses MSG_NOSIGNAL, so a closed peer does not raise SIGPIPE.
    c.send(padded(4 * kMaxBody));  // the server may stop reading half-way
    std::string reply;
    EXPECT_TRUE(c.read_until_close(&reply));
    EXPECT_EQ(reply, "");
}

// Unlike the broken envelopes, a well-formed envelope with an unknown method gets an error object
// as its reply rather than a silent close.
TEST_F(TcpEndpointTest, UnknownMethodIsAnErrorObject) {
    EXPECT_EQ(tcp_call(*server_, Json{{"send_method", "no_such_method"}}),
              (Json{{"error", "unknown method: no_such_method"}}));
}

// Its own server: a short read time-out and room for two connections only.
TEST(TcpEndpointLimitsTest, IdleAndExcessConnectionsAreHandled) {
    // This test builds its own server instead of using the shared fixture server, because it needs
    // different limits.
    ServerOptions options;
    options.extra_config = {{"tcp_read_timeout_ms", "1500"}, {"tcp_max_connections", "2"}};
    ServerProcess server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;

    auto first = std::make_unique<RawConnection>(server.host(), server.tcp_port());
    RawConnection second(server.host(), server.tcp_port());
    ASSERT_TRUE(first->connected() && second.connected());
    // The first connection holds an unfinished envelope and the second sends nothing, so together
    // they fill both connection slots.
    ASSERT_TRUE(first->send(R"({"send_method": )"));

    // Both slots are taken: a third request waits until a slot frees.
    RawConnection third(server.host(), server.tcp_port());
    ASSERT_TRUE(third.connected());
    ASSERT_TRUE(third.send(R"({"send_method": "check_socket"})"));
    // No slot is free, so the complete request on the third connection must go unanswered for at
    // least 500 ms.
    EXPECT_TRUE(third.silent_for(500));

    // The idle and the unfinished connection are closed after the time-out.
    std::string reply;
    // The 10 s read window is longer than the 1500 ms read time-out, so each close should arrive
    // inside it. reply is reused because these closes are expected to add no bytes.
    EXPECT_TRUE(first->read_until_close(&reply));
    EXPECT_EQ(reply, "");
    EXPECT_TRUE(second.read_until_close(&reply));
    EXPECT_EQ(reply, "");
    // The third connection is answered only once a time-out has freed a slot.
    EXPECT_TRUE(third.read_until_close(&reply));
    EXPECT_EQ(Json::parse(reply, nullptr, false), (Json{{"result", "ok"}}));
    EXPECT_TRUE(server.running());
}

}  // namespace
}  // namespace vuvudovi::testing
