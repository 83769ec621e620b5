/*
 * Checks the exact text the client sends: to_wire_text must give this spacing, member order and
 * escaping for both envelope shapes, and to_http_body must wrap that text as one JSON string.
 */
#include "net/envelope.h"

#include <gtest/gtest.h>

namespace vuvudovi::net {
namespace {

// One expected text per value, with a name that SCOPED_TRACE attaches to any failure.
struct WireCase {
    const char* name;
    Json value;
    std::string expected;
};

TEST(Envelope, WireText) {
    const WireCase cases[] = {
        {"method without arguments keeps an empty send_dict",
         make_args_envelope("admin_email", Json::object()),
         R"({"send_method": "admin_email", "send_dict": {}})"},
        {"null arguments become {}", make_args_envelope("admin_email", nullptr),
         R"({"send_method": "admin_email", "send_dict": {}})"},
        {"flat login envelope, Korean password with quotes",
         make_flat_envelope("login_check", Json{{"user_id", "kim"}, {"user_pass", "비밀 \"pw\""}}),
         R"({"send_method": "login_check", "user_id": "kim", "user_pass": "\ube44\ubc00 \"pw\""})"},
        {"flat envelope without members", make_flat_envelope("check_socket"),
         R"({"send_method": "check_socket"})"},
        {"insertion order, not sorted", make_args_envelope("x", Json{{"zeta", 1}, {"alpha", 2}, {"mid", 3}}),
         R"({"send_method": "x", "send_dict": {"zeta": 1, "alpha": 2, "mid": 3}})"},
        {"nested values, Korean text and an emoji beyond the BMP",
         make_args_envelope("project_insert",
                            Json{{"pj_desc", "한국어 설명 😀"},
                                 {"n", Json::array({1, 2.5, -3, true, false, nullptr,
                                                    Json{{"b", Json::array()}}, Json::array()})}}),
         R"({"send_method": "project_insert", "send_dict": {"pj_desc": "\ud55c\uad6d\uc5b4 \uc124\uba85 \ud83d\ude00", "n": [1, 2.5, -3, true, false, null, {"b": []}, []]}})"},
        {"quotes, backslashes, control characters, DEL; slash stays",
         Json{{"s", "q\"b\\s/\n\r\t\b\f\x01\x1f\x7f é"}},
         R"({"s": "q\"b\\s/\n\r\t\b\f\u0001\u001f\u007f \u00e9"})"},
        {"non-ASCII keys are escaped too", Json{{"키", "v"}}, R"({"\ud0a4": "v"})"},
        {"bare values", Json::array({Json::object(), "", 0}), R"([{}, "", 0])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_wire_text(c.value), c.expected);
        // The text must read back as the same value, member order included.
        EXPECT_EQ(Json::parse(c.expected), c.value);
    }
}

TEST(Envelope, HttpBodyIsJsonStringLiteralOfTheText) {
    const std::string text = to_wire_text(
        make_flat_envelope("login_check", Json{{"user_id", "kim"}, {"user_pass", "비밀 \"pw\""}}));
    const std::string body = to_http_body(text);
    EXPECT_EQ(
        body,
        R"("{\"send_method\": \"login_check\", \"user_id\": \"kim\", \"user_pass\": \"\\ube44\\ubc00 \\\"pw\\\"\"}")");
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body.front(), '"');
    EXPECT_EQ(body.back(), '"');
    // The loop skips the opening and closing quotes and requires every quote between them to
    // follow a backslash.
    for (std::size_t i = 1; i + 1 < body.size(); ++i) {
        if (body[i] == '"') {
            EXPECT_EQ(body[i - 1], '\\') << "unescaped quote at " << i;
        }
    }
    // Parsing the body as JSON gives back the wire text unchanged.
    EXPECT_EQ(Json::parse(body).get<std::string>(), text);
}

}  // namespace
}  // namespace vuvudovi::net
