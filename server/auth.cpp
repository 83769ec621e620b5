/*
 * Hashes and checks passwords with libsodium's argon2id, makes random hex tokens and generated
 * passwords, and keeps two mutex-guarded in-memory tables. SessionTable maps a 64-character hex
 * token to its member and time of last use. LoginThrottle counts failed logins per user ID: the
 * caller asks delay_for before checking a password, then reports the outcome with record_failure
 * or record_success.
 */
#include "auth.h"

#include <sodium.h>

#include <stdexcept>

namespace vuvudovi::server {
namespace {

void ensure_sodium() {
    // The static is set by the first call only, so sodium_init runs once; a failure is kept and
    // rethrown on every later call.
    static const int rc = sodium_init();
    if (rc < 0) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

std::string hash_password(const std::string& password) {
    ensure_sodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("password hashing failed");
    }
    return out;
}

bool verify_password(const std::string& hash, const std::string& password) {
    ensure_sodium();
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string random_hex(std::size_t bytes) {
    ensure_sodium();
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    // sodium_bin2hex needs room for two characters per byte plus a closing NUL; pop_back then
    // drops that NUL, so 32 bytes give 64 characters.
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    hex.pop_back();
    sodium_memzero(raw.data(), raw.size());
    return hex;
}

std::string random_password(std::size_t length) {
    ensure_sodium();
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        // sizeof counts the array's closing NUL, so subtracting one keeps it out;
        // randombytes_uniform picks each index evenly from the rest.
        out.push_back(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
    }
    return out;
}

std::string SessionTable::issue(std::int64_t user_no, const std::string& user_id) {
    std::string token = random_hex(32);
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    // Each login sweeps out every idle session, so tokens that are never looked up again do not
    // stay in the table.
    drop_idle(now);
    sessions_[token] = Entry{Session{user_no, user_id}, now};
    return token;
}

std::optional<Session> SessionTable::find(const std::string& token) {
    if (token.empty()) return std::nullopt;
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(token);
    if (it == sessions_.end()) return std::nullopt;
    // An idle session is erased here without waiting for a sweep; a live one has its last use
    // renewed, so only 12 hours without a request ends it.
    if (now - it->second.last_used > kIdleLimit) {
        sessions_.erase(it);
        return std::nullopt;
    }
    it->second.last_used = now;
    return it->second.session;
}

void SessionTable::revoke(const std::string& token) {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.erase(token);
}

void SessionTable::revoke_user(std::int64_t user_no) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->second.session.user_no == user_no) {
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
}

void SessionTable::drop_idle(Clock::time_point now) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (now - it->second.last_used > kIdleLimit) {
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
}

std::chrono::milliseconds LoginThrottle::delay_for(const std::string& user_id, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = failures_.find(user_id);
    if (it == failures_.end()) return std::chrono::milliseconds(0);
    if (now - it->second.last > kMemory) {
        failures_.erase(it);
        return std::chrono::milliseconds(0);
    }
    const int extra = it->second.count - kFreeFailures;
    if (extra < 0) return std::chrono::milliseconds(0);
    auto delay = kFirstDelay;
    // Doubling stops at the cap and the result is clamped: a count of 3 gives 500 ms, 4 gives
    // 1000, 5 gives 2000, and 6 or more gives 4000.
    for (int i = 0; i < extra && delay < kMaxDelay; ++i) delay *= 2;
    return delay < kMaxDelay ? delay : kMaxDelay;
}

void LoginThrottle::record_failure(const std::string& user_id, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    Failures& f = failures_[user_id];
    // A fresh entry has count 0 and no meaningful last time, hence the count test; failures older
    // than kMemory restart the count instead of adding to it.
    if (f.count > 0 && now - f.last > kMemory) f.count = 0;
    ++f.count;
    f.last = now;
}

void LoginThrottle::record_success(const std::string& user_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.erase(user_id);
}

}  // namespace vuvudovi::server
