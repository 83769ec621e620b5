/*
 * Serves one JSON request per TCP connection. start binds the listening socket, opens a wake pipe
 * and launches the acceptor thread; accept_loop hands each accepted socket to a detached serve
 * thread; serve reads one envelope, asks the dispatcher for a reply, writes JSON text or streams a
 * file, then closes. open_fds_, guarded by mutex_ and signalled through changed_, holds the live
 * connections: the acceptor waits on it to keep the cap, and stop waits on it until every serve
 * thread has closed its socket. stop sets stopping_ and writes the wake pipe so the acceptor's
 * poll returns, then shuts down open sockets so that blocked reads and writes return.
 */
#include "tcp_endpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "json_scanner.h"
#include "log.h"

namespace vuvudovi::server {
namespace {

using Clock = std::chrono::steady_clock;

// Set in serve only after the request has been read, so it bounds how long each blocked send or
// sendfile waits for a peer that stops reading.
constexpr int kWriteTimeoutS = 30;

// Loops because send may write fewer bytes than asked. MSG_NOSIGNAL makes a closed peer an error
// return instead of SIGPIPE. Any result of zero or below, other than EINTR, gives false with the
// rest unsent; a send timeout is one such result.
bool send_all(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Streams the file's bytes; a file that cannot be opened sends nothing.
void send_file(int fd, const std::string& path) {
    // The path was resolved and checked; a symbolic link put in its place since is not followed.
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (file < 0) {
        log_line("file_down: cannot open " + path + ": " + std::strerror(errno));
        return;
    }
    struct stat st {};
    // Only a regular file is sent; a directory or device at the path sends nothing.
    if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(file);
        return;
    }
    off_t offset = 0;
    // sendfile advances offset itself, so the loop goes on after partial sends until st_size bytes
    // are out. Bytes added after fstat are not sent, and a file that shrank makes sendfile return
    // 0, which ends the loop.
    while (offset < st.st_size) {
        const ssize_t n = ::sendfile(fd, file, &offset, static_cast<std::size_t>(st.st_size - offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
    ::close(file);
}

}  // namespace

TcpEndpoint::TcpEndpoint(const Config& config, Dispatcher& dispatcher)
    : config_(config), dispatcher_(dispatcher) {}

TcpEndpoint::~TcpEndpoint() { stop(); }

bool TcpEndpoint::start(std::string* error) {
    // Closes the socket if it exists, so a failed start leaves listen_fd_ at -1 and no thread
    // running. errno must still hold the cause when fail runs.
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + std::strerror(errno);
        if (listen_fd_ >= 0) ::close(listen_fd_);
        listen_fd_ = -1;
        return false;
    };
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(config_.tcp_port));
    if (::inet_pton(AF_INET, config_.listen_address.c_str(), &addr.sin_addr) != 1) {
        // inet_pton sets no errno for a malformed address, so EINVAL is set here for the message
        // that fail builds.
        errno = EINVAL;
        return fail("bad listen_address " + config_.listen_address);
    }
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return fail("socket");
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return fail("cannot bind TCP port " + std::to_string(config_.tcp_port));
    }
    if (::listen(listen_fd_, 128) != 0) return fail("listen");
    if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) return fail("pipe");
    // Started last, so accept_loop only ever sees both descriptors already open.
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
}

void TcpEndpoint::stop() {
    // No joinable acceptor means the endpoint was never started or has already stopped, so a
    // second stop, or the destructor's call, returns here.
    if (!acceptor_.joinable()) return;
    {
        // Under the lock, so that the acceptor cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    const char byte = 0;
    // The byte ends the acceptor's poll if it is blocked there; notify_all wakes it if it is
    // waiting at the connection cap.
    [[maybe_unused]] const ssize_t n = ::write(wake_pipe_[1], &byte, 1);
    changed_.notify_all();
    acceptor_.join();
    std::unique_lock<std::mutex> lock(mutex_);
    // Wakes every connection thread blocked in poll or send.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    // Serve threads are detached and cannot be joined, so stop waits until each has erased its
    // descriptor and notified.
    changed_.wait(lock, [this] { return open_fds_.empty(); });
    lock.unlock();
    ::close(listen_fd_);
    ::close(wake_pipe_[0]);
    ::close(wake_pipe_[1]);
    listen_fd_ = wake_pipe_[0] = wake_pipe_[1] = -1;
}

void TcpEndpoint::accept_loop() {
    const auto cap = static_cast<std::size_t>(config_.tcp_max_connections);
    while (!stopping_) {
        {
            // At the cap, new connections wait in the listen backlog.
            std::unique_lock<std::mutex> lock(mutex_);
            // Example: with tcp_max_connections 4 and four open sockets, the acceptor sleeps here
            // until a serve thread erases one and notifies.
            changed_.wait(lock, [&] { return stopping_ || open_fds_.size() < cap; });
        }
        if (stopping_) break;
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            log_line("TCP endpoint: poll failed: " + std::string(std::strerror(errno)));
            break;
        }
        // Any event on the wake pipe means stop was called.
        if (fds[1].revents != 0) break;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;  // the peer gave up, or out of descriptors for a moment
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Listed before the thread starts, so stop can shut this socket down and the cap
            // counts it from the start.
            open_fds_.insert(fd);
        }
        try {
            std::thread([this, fd] { serve(fd); }).detach();
        } catch (const std::system_error&) {
            std::lock_guard<std::mutex> lock(mutex_);
            open_fds_.erase(fd);
            ::close(fd);
        }
    }
}

void TcpEndpoint::serve(int fd) {
    std::string text;
    if (read_envelope(fd, &text)) {
        // Parsed without exceptions: malformed text gives a discarded value, the dispatcher is not
        // called and the reply stays default-constructed.
        const Json envelope = Json::parse(text, nullptr, false);
        TcpReply reply;
        if (!envelope.is_discarded()) reply = dispatcher_.handle_tcp(envelope);
        const timeval tv{kWriteTimeoutS, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (reply.json) {
            send_all(fd, wire_text(*reply.json));
        } else if (!reply.file_path.empty()) {
            send_file(fd, reply.file_path);
        }
    }
    // Closing with unread bytes would reset the connection and could destroy
    // the reply in flight, so end the sending side first and drop what is queued.
    ::shutdown(fd, SHUT_WR);
    // Drains only bytes already queued, without blocking.
    char sink[4096];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    // Closing under the lock keeps stop's shutdown loop from acting on a number that is already
    // closed. A new accept that reuses the number can list it only after this erase.
    std::lock_guard<std::mutex> lock(mutex_);
    ::close(fd);
    open_fds_.erase(fd);
    changed_.notify_all();
}

bool TcpEndpoint::read_envelope(int fd, std::string* text) {
    JsonValueScanner scanner;
    // One deadline covers the whole read, so a slow trickle of bytes cannot stretch it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(config_.tcp_read_timeout_ms);
    char buf[4096];
    // stopping_ is tested between reads; stop's shutdown makes a blocked poll or recv return.
    while (!stopping_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        const std::size_t before = text->size();
        text->append(buf, static_cast<std::size_t>(n));
        // The scanner sees each chunk once and reports where the first complete JSON value ends.
        const auto state = scanner.feed(buf, static_cast<std::size_t>(n));
        if (state == JsonValueScanner::State::Invalid) return false;
        if (state == JsonValueScanner::State::Complete) {
            // Bytes after the value in the same chunk are dropped, and only the value itself must
            // fit within max_body_bytes.
            text->resize(scanner.value_end());
            return text->size() <= config_.max_body_bytes;
        }
        // Example: with max_body_bytes 1000, 900 bytes already read and a 200-byte chunk that does
        // not complete the value, 1100 is over the limit and the read fails.
        if (before + static_cast<std::size_t>(n) > config_.max_body_bytes) return false;
    }
    return false;
}

}  // namespace vuvudovi::server
