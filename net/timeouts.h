#pragma once
// Every time-out of the request channels, kept in one place.
namespace vuvudovi::net::timeouts {

// A dead host must not freeze the window forever.
inline constexpr int kConnectMs = 5000;
// A server that accepted a request but never finishes its reply.
inline constexpr int kReplyMs = 60000;
// A "file_down" transfer ends after this long without a byte.
inline constexpr int kFileIdleMs = 5000;
// The SSH login probe, connect and key exchange.
inline constexpr int kSshConnectS = 10;

}  // namespace vuvudovi::net::timeouts
