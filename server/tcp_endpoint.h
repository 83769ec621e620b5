#pragma once
// The TCP endpoint: one JSON envelope per connection, recognised by its
// closing bracket, one reply, then close.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "dispatch.h"

namespace vuvudovi::server {

class TcpEndpoint {
public:
    TcpEndpoint(const Config& config, Dispatcher& dispatcher);
    ~TcpEndpoint();
    TcpEndpoint(const TcpEndpoint&) = delete;
    TcpEndpoint& operator=(const TcpEndpoint&) = delete;

    // Binds and starts accepting; false with `error` set when binding fails.
    bool start(std::string* error);
    // Stops accepting, ends open connections and waits for their threads.
    void stop();

private:
    void accept_loop();
    void serve(int fd);
    bool read_envelope(int fd, std::string* text);

    const Config& config_;
    Dispatcher& dispatcher_;
    int listen_fd_ = -1;
    int wake_pipe_[2] = {-1, -1};
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<int> open_fds_;  // connections being served, at most tcp_max_connections
};

}  // namespace vuvudovi::server
