#pragma once
// A real server and a real sshd on loopback, a client working folder with its
// server.cfg and known_hosts, and the steps every client suite needs: connect,
// log in, find widgets on the current page, and set up data through the server.
#include <QMainWindow>
#include <QString>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/ctrl_manager.h"
#include "server_process.h"
#include "sshd_process.h"

namespace vuvudovi::testing {

class ClientHarness {
public:
    ClientHarness() = default;
    ~ClientHarness();

    // Starts sshd and the server and prepares the client folder (made the
    // current directory) and $HOME. False with `skip` set when sshd cannot run
    // here (not root), false with `error` set on a real failure.
    bool start(std::string* skip, std::string* error);
    // Starts the server again if a test stopped it.
    bool ensure_server_running(std::string* error);

    ServerProcess& server() { return *server_; }
    SshdProcess& sshd() { return *sshd_; }
    const std::string& work_dir() const { return work_dir_; }
    // The folder where the remote file browser starts ("home_dir").
    const std::string& browse_root() const { return browse_root_; }
    // The client's current directory (holds server.cfg and the Vuvudovi folder).
    std::string client_dir() const { return work_dir_ + "/client"; }

    // Opens the connection window, presses "Connect" and waits for the main window.
    bool connect_client(CtrlManager& ctrl);
    // Types into the current page's login form and presses "Login".
    bool log_in(CtrlManager& ctrl, const QString& id, const QString& password);
    bool log_in_admin(CtrlManager& ctrl);

    static QMainWindow* main_window();
    static QWidget* current_page(CtrlManager& ctrl);
    template <typename T>
    static T* on_page(CtrlManager& ctrl, const QString& object_name) {
        QWidget* page = current_page(ctrl);
        return page ? page->findChild<T*>(object_name) : nullptr;
    }
    // Closes every window and stops the poller; call in a suite's cleanup().
    static void close_all(CtrlManager& ctrl);

    // Direct requests for setting up data, outside the client.
    Json http_call(const std::string& method, const Json& args, const std::string& token = {});
    std::string token_for(const std::string& id, const std::string& password);
    // Registers a member and sets its level ("5" approved, "10" waiting) in the store.
    void add_member(const std::string& id, const std::string& password, const std::string& level = "5",
                    const std::string& name_l = "Kim", const std::string& name_f = "Minji");
    // Runs one SQL statement with text parameters on the server's database
    // (set-up and inspection only).
    bool exec_sql(const std::string& sql, const std::vector<std::string>& params = {},
                  std::string* error = nullptr);

private:
    void write_server_cfg();

    std::unique_ptr<SshdProcess> sshd_;
    std::unique_ptr<ServerProcess> server_;
    std::string work_dir_;
    std::string browse_root_;
};

}  // namespace vuvudovi::testing

// For a suite's initTestCase: starts `harness`, or skips the suite when sshd
// cannot run here, or fails it.
#define VUVUDOVI_START_HARNESS(harness)                             \
    do {                                                            \
        std::string harness_skip, harness_error;                    \
        if (!(harness).start(&harness_skip, &harness_error)) {      \
            if (!harness_skip.empty()) QSKIP(harness_skip.c_str()); \
            QFAIL(harness_error.c_str());                           \
        }                                                           \
    } while (false)
