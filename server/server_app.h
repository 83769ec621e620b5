#pragma once
#include "config.h"

namespace vuvudovi::server {

// Runs the server until SIGTERM or SIGINT; returns the process exit code.
int run_server(const Config& config);

}  // namespace vuvudovi::server
