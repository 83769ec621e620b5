// The server folders that the client's file browser may show, and the file
// checks of "file_down". Everything stays inside the data folders.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "files.h"
#include "methods.h"

namespace vuvudovi::server {
namespace {

// path_list fails rather than truncating past kMaxEntries entries; kMaxNameLength caps the name of
// a new folder.
constexpr std::size_t kMaxEntries = 50000;
constexpr std::size_t kMaxNameLength = 255;

// Formats as year-month-day hour:minute:second in local time; the 19 characters fit in buf.
std::string time_text(std::time_t t) {
    std::tm local{};
    ::localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

// user_name must be the configured SSH account or the session's ID. The reply is the resolved
// browse folder when it lies in the data folders, else the first data root.
Json home_dir(const Request& r) {
    const std::string user_name = arg_text(r.args, "user_name");
    const Config& config = r.ctx.config;
    if (user_name != config.ssh_user && user_name != r.session->user_id) {
        throw MethodError("user_name is neither the server's SSH account nor the logged-in user");
    }
    const std::string folder = browse_folder(config);
    char resolved[PATH_MAX];
    // realpath resolves links and "..", so contains() judges the folder's real location.
    if (!folder.empty() && ::realpath(folder.c_str(), resolved) && r.ctx.folders.contains(resolved)) {
        return Json(std::string(resolved));
    }
    if (!r.ctx.folders.roots().empty()) return Json(r.ctx.folders.roots().front());
    throw MethodError("the home folder is not available");
}

struct Entry {
    std::string name;
    bool folder = false;
    std::int64_t size = 0;
    std::time_t modified = 0;
};

// Lists only plainly named folders and regular files whose real location is inside the data
// folders. Entries that fail lstat or stat are skipped silently.
Json path_list(const Request& r) {
    const std::string folder = r.ctx.folders.existing(arg_text(r.args, "pass_path"));
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) throw MethodError(std::string("the folder cannot be listed: ") + std::strerror(errno));

    std::vector<Entry> entries;
    while (const dirent* d = ::readdir(dir.get())) {
        const std::string name = d->d_name;
        if (!plain_name(name)) continue;
        // Avoids "//" when listing the root folder.
        std::string path = folder + (folder == "/" ? "" : "/") + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            if (!::realpath(path.c_str(), target) || ::stat(target, &st) != 0) continue;
            // A link is judged by its target's path and type but listed under the link's own name.
            path = target;
        }
        if (!r.ctx.folders.contains(path)) continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        // Checked before the push: exactly kMaxEntries entries are allowed, and one more fails the
        // whole request.
        if (entries.size() == kMaxEntries) throw MethodError("the folder holds too many entries to list");
        entries.push_back(Entry{name, S_ISDIR(st.st_mode), S_ISDIR(st.st_mode) ? 0 : std::int64_t{st.st_size},
                                st.st_mtime});
    }
    // Folders first, then names in byte order. ordered_json keeps this insertion order in the
    // reply, so folder "b" comes before file "a".
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder) return a.folder;
        return a.name < b.name;
    });
    Json reply = Json::object();
    for (const Entry& e : entries) {
        reply[e.name] = Json{{"size", e.size},
                             {"type", e.folder ? "folder" : "file"},
                             {"last_modified", time_text(e.modified)}};
    }
    return reply;
}

// Trailing slashes are dropped first: "/data/x//" becomes "/data/x", giving name "x" and parent
// "/data". The parent must already exist and the target must lie inside the data folders.
Json create_folder(const Request& r) {
    const std::string path = arg_text(r.args, "folder_name");
    check_path_syntax(path);
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    const std::string name = trimmed.substr(slash + 1);
    if (!plain_name(name) || name.size() > kMaxNameLength) {
        throw MethodError("the folder name must be a plain name that does not start with \".\"");
    }
    // slash == 0 means the folder sits directly under the root, as in "/x".
    const std::string parent = r.ctx.folders.existing(slash == 0 ? "/" : trimmed.substr(0, slash));
    const std::string target = parent + (parent == "/" ? "" : "/") + name;
    if (!r.ctx.folders.contains(target)) throw MethodError("the path is outside the data folders: " + path);
    // The mode 0775 is still reduced by the process umask; EEXIST gets its own message.
    if (::mkdir(target.c_str(), 0775) != 0) {
        if (errno == EEXIST) throw MethodError("the folder exists already");
        throw MethodError(std::string("the folder cannot be created: ") + std::strerror(errno));
    }
    return Json(true);
}

}  // namespace

// Returns the resolved path of an existing regular file inside the data folders. server_file_name
// is optional and is compared with the unresolved path as given.
std::string download_path(const ServerContext& ctx, const Json& args) {
    const std::string path = arg_text(args, "server_full_file");
    const std::string resolved = ctx.folders.existing(path);
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw MethodError("not a file: " + path);
    // The name the client files it under must be the file's own.
    if (args.contains("server_file_name")) {
        const std::string name = arg_text(args, "server_file_name");
        // The name must be the last component: "/d/x.txt" with "x.txt" passes, while "/d/ax.txt"
        // with "x.txt" fails because the character before the name is 'a', not '/'.
        if (path.size() < name.size() + 1 ||
            path.compare(path.size() - name.size(), name.size(), name) != 0 ||
            path[path.size() - name.size() - 1] != '/') {
            throw MethodError("server_file_name is not the name of server_full_file");
        }
    }
    return resolved;
}

// Every file method needs a logged-in, approved member.
void add_file_methods(MethodTable& table) {
    table["home_dir"] = {Access::Member, home_dir};
    table["path_list"] = {Access::Member, path_list};
    table["create_folder"] = {Access::Member, create_folder};
}

}  // namespace vuvudovi::server
