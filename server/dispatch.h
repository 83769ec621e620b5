#pragma once
// Turns a request envelope into its reply, for both endpoints. Every failure
// inside a method ends here as an {"error": ...} reply.
#include <optional>
#include <string>

#include "methods.h"

namespace vuvudovi::server {

// What a TCP request gets: a JSON reply, the bytes of a file, or a close
// without a byte (neither set).
struct TcpReply {
    std::optional<Json> json;
    std::string file_path;
};

struct HttpOutcome {
    int status = 200;
    Json body;
};

// The server's reply text: compact JSON, members in order.
std::string wire_text(const Json& value);

class Dispatcher {
public:
    explicit Dispatcher(ServerContext& ctx);

    // `body` is the raw POST body: a JSON string literal whose content is
    // the envelope. `bearer` is the session token from the Authorization
    // header, or empty. A malformed body gives status 400.
    HttpOutcome handle_http(const std::string& body, const std::string& bearer);

    // A parsed TCP envelope.
    TcpReply handle_tcp(const Json& envelope);

private:
    TcpReply file_down(const Json& envelope);
    Json run(const std::string& name, const Method& method, const Json& args, const std::string& bearer);
    Session authenticate(const std::string& bearer, Access access);

    ServerContext& ctx_;
    const MethodTable table_;
};

}  // namespace vuvudovi::server
