#pragma once
// The HTTP request channel: one POST to <server_url>/http_endpoint per request.
// Holds nothing but its base URL, so two threads may send at once.
#include "envelope.h"

#include <string>

namespace vuvudovi::net {

class HttpManager {
public:
    HttpManager(const std::string& ip_address, const std::string& port);

    const std::string& server_url() const { return server_url_; }

    // Posts the envelope text (as a JSON string literal) and returns the decoded
    // reply, or null after printing why. A non-empty token is sent as
    // "Authorization: Bearer <token>".
    Json send_data(const std::string& data, const std::string& token = {}) const;

private:
    std::string server_url_;
};

// Call once before any thread sends (libcurl's global initialisation is not thread-safe).
void http_global_init();

}  // namespace vuvudovi::net
