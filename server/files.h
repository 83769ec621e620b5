#pragma once
// The file that a "file_down" request may receive.
#include <string>

#include "context.h"
#include "methods.h"

namespace vuvudovi::server {

// The resolved path of `server_full_file` in `args` when it is a regular file
// inside the data folders; MethodError otherwise.
std::string download_path(const ServerContext& ctx, const Json& args);

}  // namespace vuvudovi::server
