/*
 * Tests SocketManager's raw TCP exchange against a RecordingPeer: the envelope must arrive byte
 * for byte, a reply split into delayed pieces must still parse, and failed reads, missing
 * connections, refused or stalled connects and file downloads must each end in the stated way. A
 * typical test opens the socket, sends, receives, then joins the peer before checking what the
 * peer recorded. Stdout is captured around the calls because the manager reports failures by
 * printing, and the exact printed text is part of what is checked.
 */
#include "net/socket_manager.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "loopback.h"
#include "net/envelope.h"
#include "recording_peer.h"

namespace vuvudovi::net {
namespace {

using vuvudovi::testing::RecordingPeer;

// Binary mode and an rdbuf copy read the file unchanged, so the zero bytes in the downloaded test
// data survive the comparison.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SocketManager, SendsEnvelopeExactlyAndReadsAReplyArrivingInPieces) {
    RecordingPeer peer;
    // Several reads of 1024 bytes, and member order that sorting would change.
    Json reply = Json{{"login_flag", "done"}, {"zeta", 1}, {"alpha", std::string(3000, 'x')}, {"mid", "끝"}};
    const std::string reply_text = reply.dump();
    std::string captured;
    peer.serve_once([&](int fd) {
        captured = testing::read_json_request(fd);
        // Sends 700-byte slices 20 ms apart, so the reply of more than 3000 bytes reaches the
        // client over several reads, and it must keep reading until it holds one whole JSON text.
        for (std::size_t at = 0; at < reply_text.size(); at += 700) {
            testing::write_all(fd, reply_text.substr(at, 700));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    SocketManager sm;
    ASSERT_TRUE(sm.open_socket(peer.host(), peer.port()));
    const std::string text =
        to_wire_text(make_flat_envelope("login_check", Json{{"user_id", "kim"}, {"user_pass", "비밀"}}));
    std::string error;
    ASSERT_TRUE(sm.send_data(text, &error)) << error;
    std::string transport_error;
    const Json got = sm.receive_data(&transport_error);
    peer.join();

    EXPECT_EQ(captured, R"({"send_method": "login_check", "user_id": "kim", "user_pass": "\ube44\ubc00"})");
    EXPECT_EQ(transport_error, "");
    EXPECT_EQ(got, reply);
    // login_flag must stay the first key, so the received object keeps the server's order rather
    // than sorting keys.
    EXPECT_EQ(got.begin().key(), "login_flag");
}

// One row per way a reply can fail: console_prefix is what stdout must start with, and
// transport_error says whether receive_data must fill its error string.
struct ReplyCase {
    const char* name;
    std::function<void(int fd)> peer;
    std::string console_prefix;  // empty: nothing printed
    bool transport_error;
};

TEST(SocketManager, ReceiveDataFailuresGiveNull) {
    const ReplyCase cases[] = {
        {"server closes without a byte", [](int fd) { testing::read_json_request(fd); },
         "JSON parsing error:", false},
        {"reply is not JSON",
         [](int fd) {
             testing::read_json_request(fd);
             testing::write_all(fd, "not json");
         },
         "JSON parsing error:", false},
        {"connection reset",
         [](int fd) {
             testing::read_json_request(fd);
             // SO_LINGER enabled with a zero time makes the close after the handler send a reset
             // instead of a normal close, which the client must report as a transport error rather
             // than as unparsable input.
             const linger reset{1, 0};
             ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
         },
         "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPeer peer;
        peer.serve_once(c.peer);
        SocketManager sm;
        ASSERT_TRUE(sm.open_socket(peer.host(), peer.port()));
        ASSERT_TRUE(sm.send_data(to_wire_text(make_flat_envelope("check_socket"))));
        std::string transport_error;
        ::testing::internal::CaptureStdout();
        const Json got = sm.receive_data(&transport_error);
        const std::string out = ::testing::internal::GetCapturedStdout();
        peer.join();
        EXPECT_TRUE(got.is_null());
        EXPECT_EQ(!transport_error.empty(), c.transport_error) << transport_error;
        if (c.console_prefix.empty()) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(out.rfind(c.console_prefix, 0), 0u) << out;
            // The output must be a single line: its only newline is the last character.
            EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
        }
    }
}

// Without open_socket, receive_data prints a fixed line and returns null, and send_data reports
// failure too.
TEST(SocketManager, ReceiveWithoutConnection) {
    SocketManager sm;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(sm.receive_data().is_null());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Socket not connected.\n");
    std::string error;
    EXPECT_FALSE(sm.send_data("{}", &error));
}

// A refused connect prints "Socket error:" and returns false, yet has_connection stays true: a
// socket object exists but is not connected, and sending on it fails with a non-empty error.
TEST(SocketManager, ConnectToClosedPortFailsAndLeavesAnUnconnectedSocket) {
    const std::string host = testing::unique_loopback_address();
    const int port = testing::free_tcp_port(host);
    SocketManager sm;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(sm.open_socket(host, port));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Socket error:", 0), 0u) << out;
    EXPECT_TRUE(sm.has_connection());
    std::string error;
    EXPECT_FALSE(sm.send_data("{}", &error));
    EXPECT_FALSE(error.empty());
}

// Non-blocking connects that stay pending: the listener's accept queue is full, so
// further handshakes are dropped and a connect can only end by our time-out.
bool fill_accept_queue(const RecordingPeer& peer, std::vector<int>* fds) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(peer.port()));
    ::inet_pton(AF_INET, peer.host().c_str(), &addr.sin_addr);
    // Even a zero backlog may let a few handshakes complete, so up to 8 connects are tried until
    // one stays unanswered for 500 ms; if all 8 complete, the caller skips the test.
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        fds->push_back(fd);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        pollfd p{fd, POLLOUT, 0};
        // poll returning 0 means the socket never became writable, so its handshake is still
        // pending; every descriptor is already in fds, so the caller can close all of them.
        if (::poll(&p, 1, 500) == 0) return true;
    }
    return false;
}

TEST(SocketManager, ConnectToAListenerThatNeverAnswersTimesOut) {
    // Backlog 0 asks for the smallest accept queue the kernel allows, and serve_once is never
    // called, so nothing is ever accepted.
    RecordingPeer peer(0);
    std::vector<int> fds;
    const bool pending = fill_accept_queue(peer, &fds);
    if (!pending) {
        for (int fd : fds) ::close(fd);
        GTEST_SKIP() << "this kernel answers every handshake on loopback";
    }
    SocketManager sm;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(sm.open_socket(peer.host(), peer.port()));
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The pending sockets are closed only after open_socket has returned, so the queue stays full
    // for the whole connect attempt.
    for (int fd : fds) ::close(fd);
    EXPECT_EQ(out.rfind("Socket error:", 0), 0u) << out;
    std::string error;
    EXPECT_FALSE(sm.send_data("{}", &error));
}

TEST(SocketManager, ReceiveFileKeepsWhatArrived) {
    const std::string dir = testing::make_temp_dir("vuvudovi-net");
    std::string part(2500, '\0');
    // The byte i*7 wraps modulo 256, so the data holds varied values, and i = 0 gives a zero byte;
    // any byte lost or changed shows up in the file comparison.
    for (std::size_t i = 0; i < part.size(); ++i) part[i] = static_cast<char>(i * 7);
    struct FileCase {
        const char* name;
        bool stall;  // keep the connection open until the client has given up
    };
    // In both cases the file must hold exactly the 2500 bytes; in the stall case receive_file must
    // return on its own while the connection is still open.
    for (const FileCase c : {FileCase{"server closes", false}, FileCase{"server stalls", true}}) {
        SCOPED_TRACE(c.name);
        std::promise<void> client_done;
        auto client_done_future = client_done.get_future();
        RecordingPeer peer;
        peer.serve_once([&](int fd) {
            testing::write_all(fd, part);
            if (!c.stall) return;
            // Waits until the test signals that the client has returned, bounded at 30 seconds so
            // the peer thread cannot wait forever.
            client_done_future.wait_for(std::chrono::seconds(30));
            // Reaches the file only if the client did not give up on the idle connection.
            testing::write_all(fd, "late");
        });
        SocketManager sm;
        ASSERT_TRUE(sm.open_socket(peer.host(), peer.port()));
        const std::string path = dir + "/" + (c.stall ? "stalled" : "closed") + ".html";
        ::testing::internal::CaptureStdout();
        sm.receive_file(path);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The promise is set before join, because the stalled handler only continues once it is
        // set; joining first would wait out the 30 seconds.
        client_done.set_value();
        peer.join();
        EXPECT_EQ(read_file(path), part);
        // The reported size of 2500 bytes also shows that the "late" bytes did not reach the file.
        EXPECT_EQ(out, "File received: " + path + " (2500 bytes)\n");
    }
    testing::remove_tree(dir);
}

TEST(SocketManager, ReceiveFileIntoMissingFolderReportsError) {
    const std::string dir = testing::make_temp_dir("vuvudovi-net");
    RecordingPeer peer;
    peer.serve_once([](int fd) { testing::write_all(fd, "data"); });
    SocketManager sm;
    ASSERT_TRUE(sm.open_socket(peer.host(), peer.port()));
    ::testing::internal::CaptureStdout();
    // The target folder does not exist, so the file cannot be created and the call must print a
    // line starting with "File receive error: ".
    sm.receive_file(dir + "/missing/report.html");
    const std::string out = ::testing::internal::GetCapturedStdout();
    peer.join();
    EXPECT_EQ(out.rfind("File receive error: ", 0), 0u) << out;
    testing::remove_tree(dir);
}

}  // namespace
}  // namespace vuvudovi::net
