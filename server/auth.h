#pragma once
// Password hashing, login sessions and the slowing of repeated failed logins.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vuvudovi::server {

// An argon2id hash in the "$argon2id$..." text form. Throws std::runtime_error
// when the hash cannot be computed (out of memory).
std::string hash_password(const std::string& password);
bool verify_password(const std::string& hash, const std::string& password);

// `bytes` random bytes as lower-case hex.
std::string random_hex(std::size_t bytes);
// Random letters and digits, for a generated administrator password.
std::string random_password(std::size_t length);

struct Session {
    std::int64_t user_no = 0;
    std::string user_id;
};

// Tokens issued at login. Kept in memory: a server restart ends every session.
class SessionTable {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::hours kIdleLimit{12};

    std::string issue(std::int64_t user_no, const std::string& user_id);
    // The session of `token` when it is known and not idle for too long; a
    // successful lookup counts as use.
    std::optional<Session> find(const std::string& token);
    void revoke(const std::string& token);
    // Ends every session of the member (deleted, or password reset).
    void revoke_user(std::int64_t user_no);

private:
    struct Entry {
        Session session;
        Clock::time_point last_used;
    };
    void drop_idle(Clock::time_point now);

    std::mutex mutex_;
    std::unordered_map<std::string, Entry> sessions_;
};

// Consecutive failed logins per user ID make the next attempts wait: none for
// the first few, then a doubling delay up to a cap. A success resets the ID.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFreeFailures = 3;
    static constexpr std::chrono::milliseconds kFirstDelay{500};
    static constexpr std::chrono::milliseconds kMaxDelay{4000};
    // Failures older than this are forgotten.
    static constexpr std::chrono::minutes kMemory{15};

    std::chrono::milliseconds delay_for(const std::string& user_id, Clock::time_point now = Clock::now());
    void record_failure(const std::string& user_id, Clock::time_point now = Clock::now());
    void record_success(const std::string& user_id);

private:
    struct Failures {
        int count = 0;
        Clock::time_point last;
    };
    std::mutex mutex_;
    std::map<std::string, Failures> failures_;
};

}  // namespace vuvudovi::server
