#pragma once
// The TCP request channel: one connection per request, the server's close ends the reply.
#include "envelope.h"

#include <string>

namespace vuvudovi::net {

class SocketManager {
public:
    SocketManager() = default;
    ~SocketManager();
    SocketManager(const SocketManager&) = delete;
    SocketManager& operator=(const SocketManager&) = delete;

    // Replaces the current connection by a new one to ip_address:port.
    // On failure prints "Socket error:" and the reason and returns false; the
    // unconnected socket stays current so that a later send fails.
    bool open_socket(const std::string& ip_address, int port);

    // Sends the bytes as they are (no terminator). Returns false when there is no
    // current connection or the send fails; `error` then holds the reason.
    bool send_data(const std::string& data, std::string* error = nullptr);

    // Reads until the server closes and parses the bytes as one JSON text.
    // Null on "Socket not connected.", on a JSON parsing error (printed) and on a
    // transport error, which is reported through `transport_error` (not printed)
    // so that callers can tell it apart.
    Json receive_data(std::string* transport_error = nullptr);

    // Writes the raw bytes that arrive into dn_file until the server closes or
    // nothing arrives for five seconds; prints "File received: ..." or
    // "File receive error: ...".
    void receive_file(const std::string& dn_file);

    bool has_connection() const { return fd_ >= 0; }
    void close_socket();

private:
    int fd_ = -1;
};

}  // namespace vuvudovi::net
