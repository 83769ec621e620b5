// The server folders that the client's file browser may show.
#include <pwd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "methods.h"

namespace vuvudovi::server {
namespace {

std::string home_of(const std::string& user) {
    passwd entry{};
    passwd* result = nullptr;
    std::vector<char> buf(16384);
    if (::getpwnam_r(user.c_str(), &entry, buf.data(), buf.size(), &result) != 0 || !result) {
        throw MethodError("unknown account: " + user);
    }
    return result->pw_dir;
}

Json home_dir(const Request& r) {
    const std::string user_name = arg_text(r.args, "user_name");
    const Config& config = r.ctx.config;
    if (user_name != config.ssh_user) throw MethodError("user_name is not the server's SSH account");
    const std::string folder = config.browse_root.empty() ? home_of(config.ssh_user) : config.browse_root;
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved)) throw MethodError("the home folder is not available");
    return Json(std::string(resolved));
}

}  // namespace

void add_file_methods(MethodTable& table) { table["home_dir"] = {Access::Member, home_dir}; }

}  // namespace vuvudovi::server
