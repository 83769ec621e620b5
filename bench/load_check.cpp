// Load check of the analysis server on loopback: the project list with many
// stored projects, the notice poll of many logged-in users, and the query
// plans of every list and count query. Bounded in clients and in time.
//
//   vuvudovi_load_check [--projects N] [--clients C] [--seconds S]
//                       [--poll-users U] [--poll-seconds S]
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "auth.h"
#include "loopback.h"
#include "server_process.h"
#include "sqlite_queries.h"

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using vuvudovi::testing::ServerProcess;

// Defaults when a flag is absent: 100000 projects, 8 list clients, 15 s per list test, 200 polling
// members and 30 s of polling.
struct Options {
    int projects = 100000;
    int clients = 8;
    int seconds = 15;
    int poll_users = 200;
    int poll_seconds = 30;
};

// Reads flags as name-value pairs, so a flag with no following value is skipped and an unknown
// name just consumes its value; atoi turns non-numbers into 0, which the clamps raise to their
// minimum, while --projects is taken unclamped.
Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--projects") == 0) o.projects = value;
        if (std::strcmp(argv[i], "--clients") == 0) o.clients = std::clamp(value, 1, 64);
        if (std::strcmp(argv[i], "--seconds") == 0) o.seconds = std::clamp(value, 1, 300);
        if (std::strcmp(argv[i], "--poll-users") == 0) o.poll_users = std::clamp(value, 1, 1000);
        if (std::strcmp(argv[i], "--poll-seconds") == 0) o.poll_seconds = std::clamp(value, 5, 600);
    }
    return o;
}

class Db {
public:
    explicit Db(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
        // Waits up to 10 s on a locked database instead of failing at once, since the running
        // server holds the same file open.
        sqlite3_busy_timeout(db_, 10000);
    }
    ~Db() { sqlite3_close(db_); }
    void exec(const std::string& sql) {
        char* message = nullptr;
        // Any error throws with the statement and SQLite's message, and the message buffer is
        // freed first.
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(sql + ": " + text);
        }
    }
    sqlite3* handle() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

std::string http_body(const std::string& method, const Json& args) {
    // Serializes the envelope to text, then serializes that text again as a JSON string, so the
    // body is one JSON string whose content is the envelope's JSON.
    return Json(Json{{"send_method", method}, {"send_dict", args}}.dump()).dump();
}

struct Stats {
    // Guards both fields, because every client thread of a test adds to the same Stats.
    std::mutex mutex;
    std::vector<double> ms;
    int failures = 0;

    void add(double value, bool ok) {
        std::lock_guard<std::mutex> lock(mutex);
        ms.push_back(value);
        if (!ok) ++failures;
    }
};

void report(const char* name, Stats& s, double seconds) {
    std::sort(s.ms.begin(), s.ms.end());
    // Nearest-rank percentile on the sorted samples at index floor(q * n), capped at n - 1; with
    // 200 samples, p50 is index 100 and p99 is index 198.
    const auto at = [&](double q) {
        if (s.ms.empty()) return 0.0;
        return s
            .ms[std::min(s.ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(s.ms.size())))];
    };
    // The rate divides by the planned duration, not the measured one.
    std::printf("%-44s %8zu req %9.1f req/s  p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  failures %d\n", name,
                s.ms.size(), static_cast<double>(s.ms.size()) / seconds, at(0.50), at(0.99),
                s.ms.empty() ? 0.0 : s.ms.back(), s.failures);
    std::fflush(stdout);
}

// One timed request; ok when the reply is status 200 and `check` holds.
template <typename Check>
void timed_post(const ServerProcess& server, const std::string& body, const std::string& token, Stats& stats,
                Check check) {
    const auto start = Clock::now();
    const auto reply =
        vuvudovi::testing::http_post(server.host(), server.http_port(), "/http_endpoint", body, token);
    // Timing stops before parsing, so only the round trip is measured.
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Parsing without exceptions yields a discarded value on a bad body, which the check then
    // rejects instead of ending the run.
    const Json value = Json::parse(reply.body, nullptr, false);
    stats.add(ms, reply.status == 200 && check(value));
}

// `clients` threads send requests back to back for `seconds`.
template <typename MakeBody, typename Check>
void closed_loop(const char* name, const ServerProcess& server, const std::string& token, int clients,
                 int seconds, MakeBody make_body, Check check) {
    Stats stats;
    // All threads share one deadline; a request begun just before it still completes and is
    // counted, so the span can run slightly over.
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            // Seeded by client index, so each thread's sequence of random pages repeats from run
            // to run.
            std::mt19937 rng(static_cast<unsigned>(c + 1));
            while (Clock::now() < end) timed_post(server, make_body(rng), token, stats, check);
        });
    }
    for (auto& t : threads) t.join();
    report(name, stats, seconds);
}

Json project_page(int page) {
    // Ten rows of T_PROJECT per page, highest project number first.
    return Json{{"tbname", "T_PROJECT"},
                {"pages", page},
                {"limits", 10},
                {"orders", "DESC"},
                {"orders_fields", "pj_no"},
                {"setfield", {"pj_no", "pj_name", "pj_create", "pj_update", "pj_step", "pj_running"}}};
}

void seed(const ServerProcess& server, const Options& o, const std::string& hash) {
    Db db(server.db_path());
    // All inserts run in one transaction, committed at the end.
    db.exec("BEGIN");
    sqlite3_stmt* member = nullptr;
    sqlite3_prepare_v2(db.handle(),
                       "INSERT INTO T_MEMBER (user_id, user_pw, user_name_l, user_name_f, user_level, "
                       "user_create_date) VALUES (?, ?, 'Load', 'Check', '5', '2024-01-01 00:00:00')",
                       -1, &member, nullptr);
    // i = 0 is the owner and 1..poll_users are the pollers, so poll_users + 1 members share one
    // password hash.
    for (int i = 0; i <= o.poll_users; ++i) {
        const std::string id = i == 0 ? "owner" : "poller" + std::to_string(i);
        sqlite3_bind_text(member, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(member, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(member);
        // Resetting lets the one prepared statement be reused for the next member.
        sqlite3_reset(member);
    }
    sqlite3_finalize(member);
    // A recursive CTE counts i from 1 up to the project total, giving the owner projects named
    // "project 1" onward.
    db.exec(
        "INSERT INTO T_PROJECT (pj_us_id, pj_us_no, pj_name, pj_path, pj_create, pj_update, pj_step, "
        "pj_running) "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(o.projects) +
        ") SELECT 'owner', (SELECT user_no FROM T_MEMBER WHERE user_id = 'owner'), 'project ' || i, "
        "'/data/p' || i, '2024-01-01 00:00:00', '2024-01-01 00:00:00', 'FastQC', 'Ready' FROM n");
    // A few projects and 50 notices, half confirmed, for every polling user.
    db.exec(
        "INSERT INTO T_PROJECT (pj_us_id, pj_us_no, pj_name, pj_path) SELECT user_id, user_no, 'poll', "
        "'/data/poll/' || user_id FROM T_MEMBER WHERE user_id LIKE 'poller%'");
    // Joins each poll project with i = 1..50: even i gets notice_state 'on' and odd i gets an
    // empty state, 25 of each per member, the count the poll check expects.
    db.exec(
        "INSERT INTO T_NOTICE (user_no, user_id, pj_no, pj_name, job_step, job_state, notice_state, "
        "notice_date) "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
        "SELECT p.pj_us_no, p.pj_us_id, p.pj_no, 'poll', 'FastQC', 'Done', CASE WHEN n.i % 2 = 0 THEN 'on' "
        "ELSE "
        "'' END, '2024-01-01 00:00:00' FROM T_PROJECT p, n WHERE p.pj_name = 'poll'");
    db.exec("COMMIT");
    // Gathers statistics after the commit so the plans printed at the end reflect the seeded table
    // sizes.
    db.exec("ANALYZE");
}

void print_plans(const std::string& db_path) {
    namespace sql = vuvudovi::server::sql;
    // Each label is paired with a query constant from the server's sql namespace.
    const std::pair<const char*, const char*> queries[] = {
        {"project list (DESC)", sql::kListProjectsDesc},
        {"project list (ASC)", sql::kListProjectsAsc},
        {"project count", sql::kCountProjects},
        {"project by number", sql::kProjectByNo},
        {"project folder of another member", sql::kProjectPathOfOther},
        {"member list (DESC)", sql::kListMembersDesc},
        {"member count", sql::kCountMembers},
        {"jobs of steps", sql::kJobsOfSteps},
        {"notice list (DESC)", sql::kListNoticesDesc},
        {"notice count", sql::kCountNotices},
        {"open notice count (the poll)", sql::kCountOpenNotices},
    };
    Db db(db_path);
    std::printf("\nQuery plans (EXPLAIN QUERY PLAN):\n");
    for (const auto& [name, text] : queries) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db.handle(), (std::string("EXPLAIN QUERY PLAN ") + text).c_str(), -1, &stmt,
                               nullptr) != SQLITE_OK) {
            // A query that fails to prepare is reported and skipped; the rest still print.
            std::printf("  %s: %s\n", name, sqlite3_errmsg(db.handle()));
            continue;
        }
        std::vector<std::string> details;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // Column 3 of an EXPLAIN QUERY PLAN row holds the detail text.
            details.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
        }
        // A table walk in key order under LIMIT ends after OFFSET + LIMIT rows; without LIMIT it is a full
        // scan.
        const bool limited = std::strstr(text, " LIMIT ") != nullptr;
        std::printf("  %s\n", name);
        for (const std::string& detail : details) {
            const bool walk = detail.rfind("SCAN ", 0) == 0;
            const char* note = "";
            // Notes are tried in order: a temporary B-tree means a sort, a SCAN without an index
            // is a table walk, and a SCAN with an index reads the whole index.
            if (detail.find("TEMP B-TREE") != std::string::npos) {
                note = "   <-- SORT";
            } else if (walk && detail.find("INDEX") == std::string::npos) {
                note = limited ? "   (primary key order, stops after OFFSET + LIMIT rows)"
                               : "   <-- FULL TABLE SCAN";
            } else if (walk) {
                note = "   (reads the whole index: counts every row of the table)";
            }
            std::printf("    %s%s\n", detail.c_str(), note);
        }
        sqlite3_finalize(stmt);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse_options(argc, argv);
    // The server's browse folder is a fresh temporary directory, removed at the end.
    const std::string browse = vuvudovi::testing::make_temp_dir("vuvudovi-load");
    vuvudovi::testing::ServerOptions server_options;
    server_options.browse_root = browse;
    ServerProcess server(server_options);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "cannot start the server: %s\n", error.c_str());
        return 1;
    }
    std::printf("Server on %s (HTTP %d), %u hardware threads\n", server.host().c_str(), server.http_port(),
                std::thread::hardware_concurrency());

    const std::string password = "load-check-password";
    auto t0 = Clock::now();
    // Seeds through SQLite directly while the server runs, storing a hash from the server's own
    // hash_password so logins can succeed.
    seed(server, o, vuvudovi::server::hash_password(password));
    std::printf("Seeded %d projects for one member, %d polling members with 50 notices each (%.1f s)\n",
                o.projects, o.poll_users, std::chrono::duration<double>(Clock::now() - t0).count());

    const std::string owner = vuvudovi::testing::login_token(server, "owner", password);
    if (owner.empty()) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }

    std::printf("\nProject list, %d clients back to back for %d s each:\n", o.clients, o.seconds);
    // A full page has exactly 10 rows, so a page past the last stored project counts as a failure.
    const auto is_page = [](const Json& v) { return v.is_array() && v.size() == 10; };
    closed_loop(
        "tblist_project, page 1", server, owner, o.clients, o.seconds,
        [](std::mt19937&) { return http_body("tblist_project", project_page(1)); }, is_page);
    // E.g. 100000 projects give 10000 pages; the max keeps the range valid when fewer than 10
    // projects exist.
    const int last_page = std::max(1, o.projects / 10);
    closed_loop(
        "tblist_project, random page of all", server, owner, o.clients, o.seconds,
        [&](std::mt19937& rng) {
            return http_body("tblist_project",
                             project_page(std::uniform_int_distribution<int>(1, last_page)(rng)));
        },
        is_page);
    closed_loop(
        "tblist_total T_PROJECT", server, owner, o.clients, o.seconds,
        [](std::mt19937&) {
            return http_body("tblist_total", Json{{"tbname", "T_PROJECT"}});
        },
        [&](const Json& v) { return v.value("Cnts", 0) == o.projects; });

    // Logins run two at a time: each password check is deliberately costly.
    t0 = Clock::now();
    std::vector<std::string> tokens(static_cast<std::size_t>(o.poll_users));
    // A shared counter hands each login thread the next user index; tokens is sized up front so
    // threads write distinct slots without a lock.
    std::atomic<int> next{0};
    std::vector<std::thread> logins;
    for (int t = 0; t < 2; ++t) {
        logins.emplace_back([&] {
            for (int i = next++; i < o.poll_users; i = next++) {
                tokens[static_cast<std::size_t>(i)] =
                    vuvudovi::testing::login_token(server, "poller" + std::to_string(i + 1), password);
            }
        });
    }
    for (auto& t : logins) t.join();
    // Failed logins leave empty tokens, which are not counted here but still poll below.
    const auto logged_in =
        std::count_if(tokens.begin(), tokens.end(), [](const std::string& s) { return !s.empty(); });
    std::printf("\n%ld of %d polling members logged in (%.1f s)\n", static_cast<long>(logged_in),
                o.poll_users, std::chrono::duration<double>(Clock::now() - t0).count());

    // Every member polls its notice count every 5 s, starting at a random offset as real clients would.
    const auto poll = [&](const char* name, int list_clients) {
        Stats stats;
        Stats list_stats;
        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(o.poll_seconds);
        std::vector<std::thread> threads;
        for (int u = 0; u < o.poll_users; ++u) {
            threads.emplace_back([&, u] {
                // Seeds from u + 100 so member offsets draw from seeds other than the list
                // clients'.
                std::mt19937 rng(static_cast<unsigned>(u + 100));
                // Each member starts at its own offset in 0..4999 ms, then polls every 5 s until
                // the deadline, e.g. about 6 polls in 30 s.
                auto due =
                    start + std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 4999)(rng));
                const std::string body = http_body("tblist_total", Json{{"tbname", "T_NOTICE"}});
                // Checking due against end keeps the last poll from starting after the window.
                while (due < end) {
                    std::this_thread::sleep_until(due);
                    timed_post(server, body, tokens[static_cast<std::size_t>(u)], stats,
                               [](const Json& v) { return v.value("Cnts", -1) == 25; });
                    due += std::chrono::seconds(5);
                }
            });
        }
        for (int c = 0; c < list_clients; ++c) {
            threads.emplace_back([&, c] {
                std::mt19937 rng(static_cast<unsigned>(c + 1));
                while (Clock::now() < end) {
                    timed_post(server,
                               http_body("tblist_project",
                                         project_page(std::uniform_int_distribution<int>(1, 100)(rng))),
                               owner, list_stats, is_page);
                }
            });
        }
        // All poll and list threads finish before either report.
        for (auto& t : threads) t.join();
        report(name, stats, o.poll_seconds);
        if (list_clients > 0) report("  beside it: tblist_project, pages 1-100", list_stats, o.poll_seconds);
    };
    std::printf("\nNotice poll, %d members every 5 s for %d s:\n", o.poll_users, o.poll_seconds);
    // Runs first without and then with o.clients list clients, to show how list load changes poll
    // latency.
    poll("tblist_total T_NOTICE (poll alone)", 0);
    poll("tblist_total T_NOTICE (with list load)", o.clients);

    // Plans are printed after the load runs, against the seeded and analyzed database.
    print_plans(server.db_path());
    server.stop();
    // The server is stopped first, then its browse folder is deleted.
    vuvudovi::testing::remove_tree(browse);
    return 0;
}
