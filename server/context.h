#pragma once
// Everything a request handler may reach: configuration, store, sessions.
#include <memory>

#include "auth.h"
#include "config.h"
#include "data_folders.h"
#include "store.h"

namespace vuvudovi::server {

class JobScheduler;

struct ServerContext {
    Config config;
    DataFolders folders;
    std::unique_ptr<Store> store;
    SessionTable sessions;
    LoginThrottle throttle;
    JobScheduler* scheduler = nullptr;  // null when the server does not run jobs
};

}  // namespace vuvudovi::server
