#pragma once
// Request methods: one table from method name to handler, filled by area
// (methods_accounts.cpp, methods_members.cpp, methods_projects.cpp,
// methods_jobs.cpp, methods_notices.cpp, methods_files.cpp).
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "auth.h"
#include "context.h"
#include "tables.h"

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
    // Owner arguments (user_id, user_no, ...) must name the session's user;
    // off only where such an argument names the member acted upon.
    bool owner_args = true;
};

using MethodTable = std::map<std::string, Method>;

void add_account_methods(MethodTable& table);
void add_member_methods(MethodTable& table);
void add_project_methods(MethodTable& table);
void add_job_methods(MethodTable& table);
void add_notice_methods(MethodTable& table);
void add_file_methods(MethodTable& table);

// "tblist_del" on T_MEMBER: the administrator deletes members.
Json delete_members(const Request& r);

// The full table of HTTP methods.
MethodTable build_method_table();

// Text argument `key` of `args`; MethodError when missing or not text.
std::string arg_text(const Json& args, const char* key);
// Like arg_text, and at most `max_bytes` long.
std::string arg_text(const Json& args, const char* key, std::size_t max_bytes);
// Text argument that must be one of `allowed`.
std::string arg_choice(const Json& args, const char* key, const std::vector<std::string>& allowed);
// A whole number given as a JSON integer or as a text of decimal digits.
std::int64_t arg_number(const Json& args, const char* key);
// A list of whole numbers (each as arg_number), 1 to kMaxListEntries, no repeats.
std::vector<std::int64_t> arg_number_list(const Json& args, const char* key);
// The list argument `key`: a JSON array of at most kMaxListEntries.
const Json& arg_list(const Json& args, const char* key);
// A record number or step number in a value of `key` (JSON integer or digits).
std::int64_t number_value(const Json& value, const char* key);

inline constexpr std::size_t kMaxListEntries = 1000;

// Owner arguments of `args` (user_id, pj_us_id, user_no, pj_us_no) must name
// the session's user; MethodError otherwise.
void check_owner(const Json& args, const Session& session);

// `tbname` must be the table's name.
void expect_table(const Json& args, const TableInfo& table);
// `setfield` checked against the table's fields; ["*"] gives all of them.
std::vector<std::string> field_list(const Json& args, const TableInfo& table);

struct ListArgs {
    std::vector<std::string> fields;
    Page page;
};
// The paged-list arguments: tbname, pages, limits, orders, orders_fields,
// wheres (empty only) and setfield, each checked against its allow-list.
ListArgs list_args(const Json& args, const TableInfo& table);

// The record reduced to `fields`, in their order.
Json select_fields(const Json& record, const std::vector<std::string>& fields);
Json select_fields(const std::vector<Record>& records, const std::vector<std::string>& fields);

// {"result": "done"}, the reply of change requests.
Json done_reply();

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
