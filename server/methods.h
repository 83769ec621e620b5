#pragma once
// Request methods: one table from method name to handler, filled by area
// (methods_accounts.cpp, methods_notices.cpp, methods_files.cpp).
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "auth.h"
#include "context.h"

namespace vuvudovi::server {

using Json = nlohmann::ordered_json;

// The administrator is the member with exactly this ID.
inline constexpr const char* kAdminId = "admin";

// A failure reported to the caller as {"error": what()}.
struct MethodError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Access {
    Public,  // no session needed
    Member,  // a logged-in, approved member
    Admin,   // the administrator
};

struct Request {
    ServerContext& ctx;
    const Json& args;
    const Session* session;  // set for every method that is not Public
};

using Handler = std::function<Json(const Request&)>;

struct Method {
    Access access = Access::Member;
    Handler handler;
};

using MethodTable = std::map<std::string, Method>;

void add_account_methods(MethodTable& table);
void add_notice_methods(MethodTable& table);
void add_file_methods(MethodTable& table);

// The full table of HTTP methods.
MethodTable build_method_table();

// Text argument `key` of `args`; MethodError when missing or not text.
std::string arg_text(const Json& args, const char* key);

// The member record as sent to clients: every field but user_pw.
Json member_to_json(const MemberRecord& member);

// Levels "1" (administrator) and "5" (approved) may log in; "10" waits for approval.
bool may_log_in(const MemberRecord& member);

// The "login_check" reply; sleeps first when the ID has failed repeatedly.
Json login_check(ServerContext& ctx, const std::string& user_id, const std::string& password);

// Creates the administrator account "admin" when it does not exist yet. The
// password comes from VUVUDOVI_ADMIN_PASSWORD, else from the config, else it
// is generated and printed once.
void bootstrap_admin(ServerContext& ctx);

}  // namespace vuvudovi::server
