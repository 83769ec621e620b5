#pragma once
// A one-connection loopback TCP peer that records exactly what a client sends and
// answers with whatever the test scripts.
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace vuvudovi::testing {

class RecordingPeer {
public:
    explicit RecordingPeer(int backlog = 8);
    ~RecordingPeer();
    RecordingPeer(const RecordingPeer&) = delete;
    RecordingPeer& operator=(const RecordingPeer&) = delete;

    const std::string& host() const { return host_; }
    int port() const { return port_; }
    int listen_fd() const { return listen_fd_; }

    // Accepts one connection in the background, runs `handler` on it, then closes it.
    void serve_once(std::function<void(int fd)> handler);
    void join();

private:
    std::string host_;
    int port_ = 0;
    int listen_fd_ = -1;
    std::thread thread_;
};

void write_all(int fd, const std::string& bytes);

// Reads until the bytes form one JSON text, then briefly more so that stray
// trailing bytes are recorded too.
std::string read_json_request(int fd);

struct HttpRequest {
    std::string request_line;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};
HttpRequest read_http_request(int fd);

std::string http_response(int status, const std::string& body);

}  // namespace vuvudovi::testing
