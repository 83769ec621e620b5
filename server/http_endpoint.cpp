/*
 * Serves the request envelope over HTTP with cpp-httplib. start() sets up a worker pool sized from
 * the config, a body size cap and 30-second read and write timeouts. It registers the single POST
 * route, which passes the raw body and the bearer token to the Dispatcher and writes back its
 * status and wire text. Any exception a handler lets out becomes a logged 500 JSON error. The port
 * is bound before the listen thread is spawned, and start() waits until the loop runs, so stop()
 * and the destructor can always reach it and join the thread.
 */
#include "http_endpoint.h"

// Bursts of short-lived client connections (every request opens its own)
// must not overflow the listen queue: a dropped SYN costs the client a second.
#define CPPHTTPLIB_LISTEN_BACKLOG 256
#include <httplib.h>
#include <strings.h>

#include <chrono>

#include "log.h"

namespace vuvudovi::server {

// The scheme matches in any letter case, and spaces around the token are trimmed. A value no
// longer than "Bearer ", another scheme, or only spaces after the scheme gives empty. Example:
// "bearer  abc " has its first token byte at 8 and its last at 10, so substr(8, 3) gives "abc".
std::string bearer_token(const std::string& header_value) {
    static const std::string scheme = "Bearer ";
    if (header_value.size() <= scheme.size()) return {};
    if (::strncasecmp(header_value.c_str(), scheme.c_str(), scheme.size()) != 0) return {};
    const auto first = header_value.find_first_not_of(' ', scheme.size());
    if (first == std::string::npos) return {};
    const auto last = header_value.find_last_not_of(' ');
    return header_value.substr(first, last - first + 1);
}

HttpEndpoint::HttpEndpoint(const Config& config, Dispatcher& dispatcher)
    : config_(config), dispatcher_(dispatcher), server_(std::make_unique<httplib::Server>()) {}

HttpEndpoint::~HttpEndpoint() { stop(); }

bool HttpEndpoint::start(std::string* error) {
    httplib::Server& svr = *server_;
    const auto threads = static_cast<std::size_t>(config_.http_threads);
    // Requests are served by a pool of config_.http_threads workers instead of httplib's default
    // pool.
    svr.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    svr.set_payload_max_length(config_.max_body_bytes);
    svr.set_read_timeout(30, 0);
    svr.set_write_timeout(30, 0);

    svr.Post("/http_endpoint", [this](const httplib::Request& req, httplib::Response& res) {
        const HttpOutcome outcome =
            dispatcher_.handle_http(req.body, bearer_token(req.get_header_value("Authorization")));
        res.status = outcome.status;
        res.set_content(wire_text(outcome.body), "application/json");
    });
    svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            log_line(std::string("HTTP endpoint: ") + e.what());
        } catch (...) {
            log_line("HTTP endpoint: unknown exception");
        }
        res.status = 500;
        res.set_content(wire_text(Json{{"error", "internal error"}}), "application/json");
    });

    if (!svr.bind_to_port(config_.listen_address.c_str(), config_.http_port)) {
        if (error) *error = "cannot bind HTTP port " + std::to_string(config_.http_port);
        return false;
    }
    // The thread refers to the Server that server_ holds, which lives until stop() or the
    // destructor has joined it.
    thread_ = std::thread([&svr] { svr.listen_after_bind(); });
    // A stop() before the loop runs would be lost and leave join() waiting forever.
    for (int i = 0; i < 5000 && !svr.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // After about five seconds without a running loop, the server is stopped and the thread
    // joined, so a failed start leaves no thread behind.
    if (!svr.is_running()) {
        if (error) *error = "the HTTP endpoint did not start";
        svr.stop();
        thread_.join();
        return false;
    }
    return true;
}

void HttpEndpoint::stop() {
    // With no listen thread there is nothing to stop, so a destructor run after an explicit
    // stop(), or after a failed start(), does nothing.
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
}

}  // namespace vuvudovi::server
