#pragma once
// The HTTP endpoint: POST /http_endpoint with the envelope as a JSON string.
#include <memory>
#include <string>
#include <thread>

#include "dispatch.h"

namespace httplib {
class Server;
}

namespace vuvudovi::server {

class HttpEndpoint {
public:
    HttpEndpoint(const Config& config, Dispatcher& dispatcher);
    ~HttpEndpoint();
    HttpEndpoint(const HttpEndpoint&) = delete;
    HttpEndpoint& operator=(const HttpEndpoint&) = delete;

    bool start(std::string* error);
    void stop();

private:
    const Config& config_;
    Dispatcher& dispatcher_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
};

// The token of an "Authorization: Bearer <token>" header value, or empty.
std::string bearer_token(const std::string& header_value);

}  // namespace vuvudovi::server
