/*
 * Holds helpers shared by the method handlers. build_method_table gathers the entries of every
 * method group into one table. The arg_* functions read typed values from a request's args, and
 * each throws MethodError naming the key when a value is missing, has the wrong type or is out of
 * range. list_args combines them to check a paged listing against a TableInfo, and select_fields
 * then trims records to the requested fields. check_owner rejects args that name any user other
 * than the session's.
 */
#include "methods.h"

#include <algorithm>
#include <set>

namespace vuvudovi::server {
namespace {

// With page at most 1000000 and limit at most 100, the offset list_args computes stays at or below
// 99999900.
constexpr std::int64_t kMaxPage = 1000000;
constexpr std::int64_t kMaxLimit = 100;

// True when `value` names the member `user_no`, given as a number or as text.
bool same_user_no(const Json& value, std::int64_t user_no) {
    // A number must be equal, and text must match the decimal form exactly, so "07" does not name
    // member 7.
    if (value.is_number_integer()) return value.get<std::int64_t>() == user_no;
    if (value.is_string()) return value.get<std::string>() == std::to_string(user_no);
    return false;
}

// Both bounds are inclusive, and the message states the accepted range.
std::int64_t bounded_number(const Json& args, const char* key, std::int64_t min, std::int64_t max) {
    const std::int64_t n = arg_number(args, key);
    if (n < min || n > max) {
        throw MethodError(std::string(key) + " must be from " + std::to_string(min) + " to " +
                          std::to_string(max));
    }
    return n;
}

}  // namespace

MethodTable build_method_table() {
    MethodTable table;
    add_account_methods(table);
    add_member_methods(table);
    add_project_methods(table);
    add_job_methods(table);
    add_notice_methods(table);
    add_file_methods(table);
    return table;
}

// A key that is present but holds a number or a list throws just as a missing key does.
std::string arg_text(const Json& args, const char* key) {
    const auto it = args.find(key);
    if (it == args.end() || !it->is_string()) throw MethodError(std::string("missing text argument: ") + key);
    return it->get<std::string>();
}

std::string arg_text(const Json& args, const char* key, std::size_t max_bytes) {
    std::string value = arg_text(args, key);
    if (value.size() > max_bytes) throw MethodError(std::string(key) + " is too long");
    return value;
}

std::string arg_choice(const Json& args, const char* key, const std::vector<std::string>& allowed) {
    const std::string value = arg_text(args, key);
    if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
        throw MethodError(std::string(key) + " has a value that is not accepted");
    }
    return value;
}

// Accepts a JSON integer, or text of 1 to 18 ASCII digits. A sign, an empty string, a fraction or
// a 19-digit string throws, even when its value would fit.
std::int64_t number_value(const Json& value, const char* key) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        // Up to 18 digits cannot overflow a 64-bit integer.
        if (!text.empty() && text.size() <= 18 &&
            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::stoll(text);
        }
    }
    throw MethodError(std::string(key) + " must be a whole number");
}

std::int64_t arg_number(const Json& args, const char* key) {
    const auto it = args.find(key);
    if (it == args.end()) throw MethodError(std::string("missing argument: ") + key);
    return number_value(*it, key);
}

// The list may be empty here; callers that need entries check for that themselves.
const Json& arg_list(const Json& args, const char* key) {
    const auto it = args.find(key);
    if (it == args.end() || !it->is_array()) throw MethodError(std::string("missing list argument: ") + key);
    if (it->size() > kMaxListEntries) throw MethodError(std::string(key) + " has too many entries");
    return *it;
}

// Entries may mix numbers and digit text. "5" and 5 both become 5, so they count as a duplicate.
std::vector<std::int64_t> arg_number_list(const Json& args, const char* key) {
    const Json& list = arg_list(args, key);
    if (list.empty()) throw MethodError(std::string(key) + " is empty");
    std::vector<std::int64_t> out;
    std::set<std::int64_t> seen;
    for (const Json& entry : list) {
        const std::int64_t n = number_value(entry, key);
        if (!seen.insert(n).second) throw MethodError(std::string(key) + " names a record twice");
        out.push_back(n);
    }
    return out;
}

// Keys that are absent pass. user_id and pj_us_id must be text equal to the session's id. user_no
// and pj_us_no may be a number or digit text that equals the session's number.
void check_owner(const Json& args, const Session& session) {
    for (const char* key : {"user_id", "pj_us_id"}) {
        const auto it = args.find(key);
        if (it != args.end() && !(it->is_string() && it->get<std::string>() == session.user_id)) {
            throw MethodError("request names another user");
        }
    }
    for (const char* key : {"user_no", "pj_us_no"}) {
        const auto it = args.find(key);
        if (it != args.end() && !same_user_no(*it, session.user_no)) {
            throw MethodError("request names another user");
        }
    }
}

void expect_table(const Json& args, const TableInfo& table) {
    if (arg_text(args, "tbname") != table.name)
        throw MethodError("tbname must be " + std::string(table.name));
}

// A list of just "*" expands to every field in table order. Otherwise each entry must be a known
// field name listed once, so ["*", "x"] is rejected because "*" is not a field.
std::vector<std::string> field_list(const Json& args, const TableInfo& table) {
    const Json& list = arg_list(args, "setfield");
    std::vector<std::string> out;
    if (list.size() == 1 && list[0] == "*") {
        for (const char* field : table.fields) out.emplace_back(field);
        return out;
    }
    if (list.empty()) throw MethodError("setfield is empty");
    std::set<std::string> seen;
    for (const Json& entry : list) {
        if (!entry.is_string()) throw MethodError("setfield must list field names");
        const std::string name = entry.get<std::string>();
        const bool known = std::any_of(table.fields.begin(), table.fields.end(),
                                       [&](const char* field) { return name == field; });
        if (!known) throw MethodError("setfield names a field that cannot be read");
        if (!seen.insert(name).second) throw MethodError("setfield names a field twice");
        out.push_back(name);
    }
    return out;
}

// Example: pages 3 and limits 20 give offset (3 - 1) * 20 = 40.
ListArgs list_args(const Json& args, const TableInfo& table) {
    expect_table(args, table);
    ListArgs out;
    out.fields = field_list(args, table);
    const std::int64_t page = bounded_number(args, "pages", 1, kMaxPage);
    out.page.limit = bounded_number(args, "limits", 1, kMaxLimit);
    out.page.offset = (page - 1) * out.page.limit;
    out.page.descending = arg_choice(args, "orders", {"DESC", "ASC"}) == "DESC";
    if (arg_text(args, "orders_fields") != table.key) {
        throw MethodError("orders_fields must be " + std::string(table.key));
    }
    // A client-written filter would be SQL; only "no filter" is accepted.
    if (args.contains("wheres") && args["wheres"] != "") throw MethodError("wheres must be empty");
    return out;
}

// at() throws when a record lacks a requested field.
Json select_fields(const Json& record, const std::vector<std::string>& fields) {
    Json out = Json::object();
    for (const std::string& field : fields) out[field] = record.at(field);
    return out;
}

Json select_fields(const std::vector<Record>& records, const std::vector<std::string>& fields) {
    Json out = Json::array();
    for (const Record& record : records) out.push_back(select_fields(record, fields));
    return out;
}

Json done_reply() { return Json{{"result", "done"}}; }

Json member_to_json(const MemberRecord& m) {
    return Json{{"user_no", m.user_no},
                {"user_id", m.user_id},
                {"user_name_l", m.user_name_l},
                {"user_name_f", m.user_name_f},
                {"user_email", m.user_email},
                {"user_tel", m.user_tel},
                {"user_organization", m.user_organization},
                {"user_level", m.user_level},
                {"user_create_date", m.user_create_date}};
}

// Only the level texts "1" and "5" may log in; any other text, including the same value stored as
// a number, may not.
bool may_log_in(const MemberRecord& member) { return member.user_level == "1" || member.user_level == "5"; }

}  // namespace vuvudovi::server
