/*
 * Tests HttpManager against a RecordingPeer that reads one scripted HTTP request and answers with
 * a scripted status and body. The first test checks the request line, headers and body the client
 * sends for an envelope, with and without a bearer token, and that the reply keeps the server's
 * member order. The second walks a table of status and body pairs to show which replies come back
 * as JSON and which give null with a console message. The last points the client at a loopback
 * port where nothing listens.
 */
#include "net/http_manager.h"

#include <gtest/gtest.h>

#include "loopback.h"
#include "net/envelope.h"
#include "recording_peer.h"

namespace vuvudovi::net {
namespace {

using vuvudovi::testing::RecordingPeer;

TEST(HttpManager, PostsTheEnvelopeAsAJsonStringLiteral) {
    const std::string text =
        to_wire_text(make_args_envelope("project_insert", Json{{"pj_name", "p\"1"}, {"pj_desc", "설명"}}));
    // The empty token checks that the Authorization header is left out entirely rather than sent
    // blank.
    for (const std::string token : {"", "tok-123"}) {
        SCOPED_TRACE("token '" + token + "'");
        RecordingPeer peer;
        testing::HttpRequest request;
        // The handler runs on the peer's background thread and writes request there; the test
        // reads request only after peer.join(), which orders the two threads.
        peer.serve_once([&](int fd) {
            request = testing::read_http_request(fd);
            testing::write_all(fd, testing::http_response(200, R"({"zeta": 1, "alpha": [true]})"));
        });
        // The host as typed, blanks around it included.
        const HttpManager http("  " + peer.host() + " ", std::to_string(peer.port()));
        // The expected URL has no blanks, so server_url must trim the host that was given with
        // spaces around it.
        EXPECT_EQ(http.server_url(), "http://" + peer.host() + ":" + std::to_string(peer.port()));
        const Json reply = http.send_data(text, token);
        peer.join();

        EXPECT_EQ(request.request_line, "POST /http_endpoint HTTP/1.1");
        EXPECT_EQ(request.headers["content-type"], "application/json");
        if (token.empty()) {
            EXPECT_EQ(request.headers.count("authorization"), 0u);
        } else {
            EXPECT_EQ(request.headers["authorization"], "Bearer " + token);
        }
        EXPECT_EQ(
            request.body,
            R"("{\"send_method\": \"project_insert\", \"send_dict\": {\"pj_name\": \"p\\\"1\", \"pj_desc\": \"\\uc124\\uba85\"}}")");
        EXPECT_EQ(reply, Json::parse(R"({"zeta": 1, "alpha": [true]})"));
        // The first key must be "zeta", so the reply keeps the server's order; alphabetical
        // sorting would put "alpha" first.
        EXPECT_EQ(reply.begin().key(), "zeta");
    }
}

TEST(HttpManager, StatusAndBodyDecideTheResult) {
    struct Case {
        int status;
        std::string body;
        Json expected;
        std::string console_has;  // empty: nothing printed
    };
    // Only status 200 with a JSON body yields a value, and a JSON string or an "error" object
    // passes through unchanged. A non-JSON 200 body, other 2xx codes and error codes all give
    // null, each with its own console text.
    const Case cases[] = {
        {200, R"({"b": 1, "a": 2})", Json{{"b", 1}, {"a", 2}}, ""},
        {200, R"({"error": "no such folder"})", Json{{"error", "no such folder"}}, ""},
        {200, R"("/home/kim")", "/home/kim", ""},
        {200, "<html>oops</html>", nullptr, "error occurred"},
        {204, "", nullptr, "did not succeed: status 204"},
        {201, R"({"a": 1})", nullptr, "did not succeed: status 201"},
        {404, "", nullptr, "error occurred"},
        {500, R"({"a": 1})", nullptr, "status 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        RecordingPeer peer;
        peer.serve_once([&](int fd) {
            testing::read_http_request(fd);
            testing::write_all(fd, testing::http_response(c.status, c.body));
        });
        const HttpManager http(peer.host(), std::to_string(peer.port()));
        ::testing::internal::CaptureStdout();
        const Json reply = http.send_data(to_wire_text(make_args_envelope("admin_email", nullptr)));
        const std::string out = ::testing::internal::GetCapturedStdout();
        peer.join();
        EXPECT_EQ(reply, c.expected);
        // Key order is compared only for objects, since begin().key() is meaningful only on an
        // object.
        if (c.expected.is_object()) {
            EXPECT_EQ(reply.begin().key(), c.expected.begin().key());
        }
        if (c.console_has.empty()) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_NE(out.find(c.console_has), std::string::npos) << out;
        }
    }
}

TEST(HttpManager, NoServerGivesNull) {
    const std::string host = testing::unique_loopback_address();
    // A fresh loopback address with a port reported free on it, so the connect finds no listener.
    const HttpManager http(host, std::to_string(testing::free_tcp_port(host)));
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(http.send_data(to_wire_text(make_args_envelope("admin_email", nullptr))).is_null());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("error occurred during the HTTP transfer"), std::string::npos) << out;
}

}  // namespace
}  // namespace vuvudovi::net
