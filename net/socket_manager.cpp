/*
 * Implements the TCP request channel as a single socket descriptor, fd_, owned by SocketManager.
 * open_socket resolves an IPv4 address, connects with a bounded wait and sets send and receive
 * time-outs. send_data then writes the whole request, and either receive_data or receive_file
 * reads until the server closes. Each receive sets its own SO_RCVTIMEO: receive_data waits
 * kReplyMs per recv, while receive_file uses the shorter idle limit and restores kReplyMs on every
 * exit.
 */
#include "net/socket_manager.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "net/console.h"
#include "net/timeouts.h"

namespace vuvudovi::net {
namespace {

constexpr std::size_t kPieceBytes = 1024;

std::string errno_text(int err) { return std::strerror(err); }

int new_tcp_socket() {
    // SOCK_CLOEXEC keeps the descriptor from leaking into child processes.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    return fd;
}

// Splits milliseconds into the timeval fields. For example, 60000 gives 60 s and 0 µs, and 1500
// gives 1 s and 500000 µs. The limit applies to each send or recv call, not to a whole transfer.
void set_timeout(int fd, int option, int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

bool set_blocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    return ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

// IPv4 address of `host`, from a literal or the resolver.
bool resolve_ipv4(const std::string& host, int port, sockaddr_in* out, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Hints restrict the lookup to AF_INET, so the first result always fits in a sockaddr_in. Only
    // that first address is tried.
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        *error = rc == EAI_SYSTEM ? errno_text(errno) : ::gai_strerror(rc);
        return false;
    }
    std::memcpy(out, found->ai_addr, sizeof *out);
    // The resolver was asked for no service, so the port is set here in network byte order.
    out->sin_port = htons(static_cast<std::uint16_t>(port));
    ::freeaddrinfo(found);
    return true;
}

// Connects with a bounded wait; a dead host must not block the caller for minutes.
bool connect_with_timeout(int fd, const sockaddr_in& addr, std::string* error) {
    if (!set_blocking(fd, false)) {
        *error = errno_text(errno);
        return false;
    }
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    // A non-blocking connect normally returns EINPROGRESS. An interrupted connect keeps going
    // asynchronously, so both cases go on to wait in poll.
    if (rc != 0 && errno != EINPROGRESS && errno != EINTR) {
        *error = errno_text(errno);
        return false;
    }
    if (rc != 0) {
        pollfd p{fd, POLLOUT, 0};
        do {
            // Each EINTR restarts poll with the full kConnectMs.
            rc = ::poll(&p, 1, timeouts::kConnectMs);
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            *error = "timed out after " + std::to_string(timeouts::kConnectMs / 1000) + " s";
            return false;
        }
        if (rc < 0) {
            *error = errno_text(errno);
            return false;
        }
        // Writability only means the attempt finished. SO_ERROR tells whether it succeeded or was
        // refused.
        int so_error = 0;
        socklen_t len = sizeof so_error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
        if (so_error != 0) {
            *error = errno_text(so_error);
            return false;
        }
    }
    // Blocking mode is restored so that later send and recv calls wait up to the SO_SNDTIMEO and
    // SO_RCVTIMEO limits instead of failing at once with EAGAIN.
    if (!set_blocking(fd, true)) {
        *error = errno_text(errno);
        return false;
    }
    return true;
}

}  // namespace

SocketManager::~SocketManager() { close_socket(); }

void SocketManager::close_socket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool SocketManager::open_socket(const std::string& ip_address, int port) {
    // Closing first means a previous connection is never left open when a new one is made.
    close_socket();
    fd_ = new_tcp_socket();
    if (fd_ < 0) {
        console_line("Socket error: " + errno_text(errno));
        return false;
    }
    std::string error;
    sockaddr_in addr{};
    // The range check runs before htons narrows the port to 16 bits.
    if (port < 0 || port > 65535) {
        error = "port " + std::to_string(port) + " out of range";
    } else if (resolve_ipv4(ip_address, port, &addr, &error) && connect_with_timeout(fd_, addr, &error)) {
        set_timeout(fd_, SO_RCVTIMEO, timeouts::kReplyMs);
        set_timeout(fd_, SO_SNDTIMEO, timeouts::kReplyMs);
        return true;
    }
    // A connect that is still pending would make a later send wait for it, so the
    // socket that stays current is a fresh, never-connected one: sends on it fail at once.
    close_socket();
    fd_ = new_tcp_socket();
    console_line("Socket error: " + error);
    return false;
}

bool SocketManager::send_data(const std::string& data, std::string* error) {
    if (fd_ < 0) {
        if (error) *error = "Socket not connected.";
        return false;
    }
    // send may accept only part of the buffer, so the loop continues from the offset already sent.
    // An empty string returns true without a system call.
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL makes a peer that has closed report EPIPE instead of raising SIGPIPE in the
        // process.
        const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) {
                *error = (errno == EAGAIN || errno == EWOULDBLOCK) ? std::string("send timed out")
                                                                   : errno_text(errno);
            }
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

Json SocketManager::receive_data(std::string* transport_error) {
    // Cleared first so that a caller never sees a reason left over from an earlier call.
    if (transport_error) transport_error->clear();
    if (fd_ < 0) {
        console_line("Socket not connected.");
        return nullptr;
    }
    set_timeout(fd_, SO_RCVTIMEO, timeouts::kReplyMs);
    std::string bytes;
    char piece[kPieceBytes];
    for (;;) {
        const ssize_t n = ::recv(fd_, piece, sizeof piece, 0);
        if (n > 0) {
            bytes.append(piece, static_cast<std::size_t>(n));
            continue;
        }
        // Zero is the server's orderly close, which marks the end of the reply. If nothing
        // arrived, parse fails and a JSON parsing error is printed.
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (transport_error) {
            *transport_error = (errno == EAGAIN || errno == EWOULDBLOCK)
                                   ? "no reply within " + std::to_string(timeouts::kReplyMs / 1000) + " s"
                                   : errno_text(errno);
        }
        return nullptr;
    }
    try {
        return Json::parse(bytes);
    } catch (const Json::exception& e) {
        console_line(std::string("JSON parsing error: ") + e.what());
        return nullptr;
    }
}

void SocketManager::receive_file(const std::string& dn_file) {
    if (fd_ < 0) {
        console_line("File receive error: Socket not connected.");
        return;
    }
    // Here each recv may wait only kFileIdleMs. Every exit path below puts kReplyMs back so that
    // the next receive_data is not cut short.
    set_timeout(fd_, SO_RCVTIMEO, timeouts::kFileIdleMs);
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(dn_file.c_str(), "wb"));
    if (!file) {
        const std::string reason = errno_text(errno);
        set_timeout(fd_, SO_RCVTIMEO, timeouts::kReplyMs);
        console_line("File receive error: " + dn_file + ": " + reason);
        return;
    }
    std::string error;
    std::size_t total = 0;
    char piece[kPieceBytes];
    for (;;) {
        const ssize_t n = ::recv(fd_, piece, sizeof piece, 0);
        if (n > 0) {
            const auto len = static_cast<std::size_t>(n);
            // Written at once so that a stalled transfer leaves everything that arrived.
            if (std::fwrite(piece, 1, len, file.get()) != len || std::fflush(file.get()) != 0) {
                error = dn_file + ": " + errno_text(errno);
                break;
            }
            total += len;
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        // A server that stops sending without closing still ends here. That counts as success, and
        // the file keeps every byte received.
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;  // idle time-out: a normal end
        error = errno_text(errno);
        break;
    }
    // release hands the FILE to fclose so its result can be checked and the unique_ptr does not
    // close it a second time. A write error found earlier takes precedence over a close error.
    const bool closed_ok = std::fclose(file.release()) == 0;
    if (!closed_ok && error.empty()) error = dn_file + ": " + errno_text(errno);
    set_timeout(fd_, SO_RCVTIMEO, timeouts::kReplyMs);
    if (!error.empty()) {
        console_line("File receive error: " + error);
        return;
    }
    console_line("File received: " + dn_file + " (" + std::to_string(total) + " bytes)");
}

}  // namespace vuvudovi::net
