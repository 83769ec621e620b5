#pragma once
// Helpers for driving the real server binary: envelopes, a raw TCP connection
// that can watch the server's side of the exchange, and direct database access.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server_process.h"

namespace vuvudovi::testing {

using Json = nlohmann::ordered_json;

// The client's HTTP body: the envelope's text, itself written as a JSON string.
inline std::string http_body(const std::string& method, const Json& args) {
    Json envelope;
    envelope["send_method"] = method;
    envelope["send_dict"] = args;
    return Json(envelope.dump()).dump();
}

struct CallResult {
    int status = 0;
    Json body;  // discarded when the body is not JSON
};

inline CallResult post_raw(const ServerProcess& s, const std::string& body, const std::string& token = {}) {
    const HttpReply reply = http_post(s.host(), s.http_port(), "/http_endpoint", body, token);
    return {reply.status, Json::parse(reply.body, nullptr, false)};
}

// An HTTP method call; the reply value of a status-200 answer.
inline Json call(const ServerProcess& s, const std::string& method, const Json& args,
                 const std::string& token = {}) {
    const CallResult r = post_raw(s, http_body(method, args), token);
    EXPECT_EQ(r.status, 200) << method;
    return r.body;
}

inline Json tcp_call(const ServerProcess& s, const Json& envelope) {
    return Json::parse(tcp_exchange(s.host(), s.tcp_port(), envelope.dump()), nullptr, false);
}

// A valid registration map for `id`.
inline Json member_args(const std::string& id, const std::string& pw) {
    return Json{{"user_id", id},
                {"user_pw", pw},
                {"user_pw2", pw},
                {"user_name_l", "Kim"},
                {"user_name_f", "Minji"},
                {"user_tel", "0101234567"},
                {"user_email", "minji@example.org"},
                {"user_organization", "Lab"}};
}

// Runs statements on the server's database beside the running server (WAL).
class Database {
public:
    explicit Database(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path;
        sqlite3_busy_timeout(db_, 5000);
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs `sql` with text parameters bound in order; returns the first column of every row.
    std::vector<std::string> query(const std::string& sql, const std::vector<std::string>& params = {}) {
        std::vector<std::string> rows;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return rows;
        }
        for (std::size_t i = 0; i < params.size(); ++i) {
            sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            rows.emplace_back(text ? text : "");
        }
        if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
};

// Registers `id` through "join_insert" and approves it in the database.
inline std::int64_t add_approved_member(const ServerProcess& s, const std::string& id,
                                        const std::string& pw) {
    const Json reply = call(s, "join_insert", member_args(id, pw));
    EXPECT_EQ(reply.value("result", ""), "done") << reply.dump();
    Database(s.db_path()).query("UPDATE T_MEMBER SET user_level = '5' WHERE user_id = ?", {id});
    return reply.value("user_no", std::int64_t{0});
}

// One TCP connection under the test's control.
class RawConnection {
public:
    RawConnection(const std::string& host, int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }

    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // True when the server has neither written nor closed within `ms`.
    bool silent_for(int ms) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, ms) == 0;
    }

    // Reads until the server closes (true) or `timeout_ms` passes (false).
    bool read_until_close(std::string* out, int timeout_ms = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        char buf[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return true;  // orderly close or reset: either way the server ended it
            out->append(buf, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

}  // namespace vuvudovi::testing
