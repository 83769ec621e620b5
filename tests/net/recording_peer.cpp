/*
 * Implements the test peer: a listening socket on a per-instance loopback address, one background
 * accept that hands a single connection to a test's handler, and helpers that read a JSON or HTTP
 * request from a socket or write bytes and a canned HTTP response. Every wait is bounded by poll
 * or a receive time-out, so a client that never connects or never finishes makes the test fail
 * instead of hang. The destructor joins the worker before closing the listener, so the worker's
 * poll and accept run only while the listening descriptor is still open.
 */
#include "recording_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "loopback.h"

namespace vuvudovi::testing {
namespace {

// A broken client must fail the test, not hang it.
constexpr int kPeerWaitMs = 20000;

// Returns true only when poll reports the descriptor readable within ms milliseconds; a time-out
// (0) and a poll error (-1) both give false.
bool readable_within(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// Used for header names; the cast through unsigned char keeps std::tolower defined for bytes above
// 127.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

RecordingPeer::RecordingPeer(int backlog) : host_(unique_loopback_address()) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, host_.c_str(), &addr.sin_addr);
    // If bind or listen fails the constructor throws, so a test never receives a peer without a
    // listening socket.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, backlog) != 0) {
        throw std::runtime_error("cannot listen on " + host_);
    }
    // sin_port was left zero, so bind let the kernel choose a port; getsockname reads back the one
    // actually assigned.
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
}

RecordingPeer::~RecordingPeer() {
    // Join first: the worker may still be blocked in poll on listen_fd_ for up to kPeerWaitMs.
    join();
    ::close(listen_fd_);
}

// Assigning to thread_ while an earlier worker is still joinable calls std::terminate, so
// serve_once is used once per peer or after join().
void RecordingPeer::serve_once(std::function<void(int fd)> handler) {
    thread_ = std::thread([this, handler = std::move(handler)] {
        // If no client connects within kPeerWaitMs the worker returns without running handler,
        // leaving whatever the test captures untouched.
        if (!readable_within(listen_fd_, kPeerWaitMs)) return;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        // 20000 ms becomes a 20-second receive time-out, so each blocking recv inside the handler
        // returns -1 instead of waiting forever.
        timeval tv{kPeerWaitMs / 1000, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        handler(fd);
        ::close(fd);
    });
}

void RecordingPeer::join() {
    if (thread_.joinable()) thread_.join();
}

void write_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may write fewer bytes than asked, so the loop resumes at the offset; MSG_NOSIGNAL
        // turns a write to a closed peer into an error return instead of SIGPIPE, and an error or
        // a zero return silently ends the write.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

std::string read_json_request(int fd) {
    std::string bytes;
    char piece[4096];
    // An empty buffer or a partial text is not accepted as JSON, so reading continues until one
    // complete JSON text has arrived; if the peer closes first, whatever came so far is returned.
    while (!nlohmann::json::accept(bytes)) {
        const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
        if (n <= 0) return bytes;
        bytes.append(piece, static_cast<std::size_t>(n));
    }
    // Then keeps reading while more data shows up within 200 ms, so bytes sent after the JSON text
    // are recorded and the test can compare the request exactly.
    while (readable_within(fd, 200)) {
        const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
        if (n <= 0) break;
        bytes.append(piece, static_cast<std::size_t>(n));
    }
    return bytes;
}

HttpRequest read_http_request(int fd) {
    std::string bytes;
    char piece[4096];
    std::size_t head_end;
    // Reads until the blank line that ends the head; a connection that closes before it yields an
    // empty HttpRequest.
    while ((head_end = bytes.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
        if (n <= 0) return {};
        bytes.append(piece, static_cast<std::size_t>(n));
    }
    HttpRequest request;
    const std::string head = bytes.substr(0, head_end);
    std::size_t line_start = 0;
    // Splits the head on CRLF; the last line has none, so line_end falls back to head.size() and
    // line_start passes the end. Example: head "A\r\nB" (size 4) gives "A" with line_start 3, then
    // "B" with line_start 6 > 4, which stops the loop.
    for (bool first = true; line_start <= head.size(); first = false) {
        std::size_t line_end = head.find("\r\n", line_start);
        if (line_end == std::string::npos) line_end = head.size();
        const std::string line = head.substr(line_start, line_end - line_start);
        line_start = line_end + 2;
        if (first) {
            request.request_line = line;
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Spaces after the colon are skipped; a header with no value is stored as an empty string,
        // and a repeated name keeps its last value.
        const auto value_start = line.find_first_not_of(' ', colon + 1);
        request.headers[lower(line.substr(0, colon))] =
            value_start == std::string::npos ? std::string() : line.substr(value_start);
    }
    // Bytes that arrived past the blank line already belong to the body.
    request.body = bytes.substr(head_end + 4);
    const auto length = request.headers.find("content-length");
    // Without Content-Length the body is only what arrived together with the head; std::stoul
    // throws on a non-numeric length.
    const std::size_t want = length == request.headers.end() ? 0 : std::stoul(length->second);
    while (request.body.size() < want) {
        const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
        if (n <= 0) break;
        request.body.append(piece, static_cast<std::size_t>(n));
    }
    return request;
}

// An exact Content-Length plus Connection: close marks where the body ends; the reason phrase is
// the same for every status.
std::string http_response(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " Scripted\r\nContent-Type: application/json\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace vuvudovi::testing
