#include "methods.h"

namespace vuvudovi::server {

MethodTable build_method_table() {
    MethodTable table;
    add_account_methods(table);
    add_notice_methods(table);
    add_file_methods(table);
    return table;
}

std::string arg_text(const Json& args, const char* key) {
    const auto it = args.find(key);
    if (it == args.end() || !it->is_string()) throw MethodError(std::string("missing text argument: ") + key);
    return it->get<std::string>();
}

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

bool may_log_in(const MemberRecord& member) { return member.user_level == "1" || member.user_level == "5"; }

}  // namespace vuvudovi::server
