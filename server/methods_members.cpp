// Member administration: the administrator's list, levels, password resets
// and deletions. The administrator account itself is never changed here.
#include "job_scheduler.h"
#include "log.h"
#include "methods.h"
#include "text_util.h"

namespace vuvudovi::server {
namespace {

constexpr std::size_t kMaxPasswordLength = 1024;

Json tblist_member(const Request& r) {
    const ListArgs list = list_args(r.args, member_table());
    Json rows = Json::array();
    for (const MemberRecord& m : r.ctx.store->list_members(list.page)) {
        rows.push_back(select_fields(member_to_json(m), list.fields));
    }
    return rows;
}

Json user_total(const Request& r) {
    expect_table(r.args, member_table());
    return Json{{"Cnts", r.ctx.store->count_members()}};
}

Json member_edit(const Request& r) {
    expect_table(r.args, member_table());
    arg_choice(r.args, "ed_cols", {"user_no"});
    const std::string level = arg_choice(r.args, "ed_level", {"5", "10"});
    const auto user_nos = arg_number_list(r.args, "edlist");
    const std::int64_t changed = r.ctx.store->set_member_levels(user_nos, level, kAdminId);
    return Json{{"result", "done"}, {"changed", changed}};
}

Json reset_pass(const Request& r) {
    expect_table(r.args, member_table());
    arg_choice(r.args, "ed_cols", {"user_no"});
    const std::int64_t user_no = arg_number(r.args, "user_no");
    const std::string password = arg_text(r.args, "re_pass", kMaxPasswordLength);
    if (trim(password).empty()) throw MethodError("re_pass must not be empty");
    r.ctx.store->set_member_password(user_no, hash_password(password), kAdminId);
    r.ctx.sessions.revoke_user(user_no);
    log_line("Password reset for member " + std::to_string(user_no));
    return done_reply();
}

}  // namespace

// "tblist_del" on T_MEMBER; the dispatcher in methods_projects.cpp sends it here.
Json delete_members(const Request& r) {
    const auto session = r.ctx.store->member_by_no(r.session->user_no);
    if (!session || session->user_id != kAdminId) throw MethodError("administrator only");
    arg_choice(r.args, "del_cols", {"user_no"});
    const auto user_nos = arg_number_list(r.args, "dellist");
    // The member's projects and jobs go with the account: their tools are
    // stopped first, so that none writes on after its record is gone.
    if (r.ctx.scheduler) {
        for (const std::int64_t no : user_nos) {
            const auto member = r.ctx.store->member_by_no(no);
            if (!member) throw MethodError("no such member: " + std::to_string(no));
            if (member->user_id == kAdminId) throw MethodError("the administrator account cannot be changed");
        }
        for (const std::int64_t no : user_nos) r.ctx.scheduler->stop_jobs_of(no);
    }
    const std::int64_t deleted = r.ctx.store->delete_members(user_nos, kAdminId);
    for (const std::int64_t no : user_nos) r.ctx.sessions.revoke_user(no);
    return Json{{"result", "done"}, {"deleted", deleted}};
}

void add_member_methods(MethodTable& table) {
    table["tblist_member"] = {Access::Admin, tblist_member};
    table["user_total"] = {Access::Admin, user_total};
    table["member_edit"] = {Access::Admin, member_edit};
    // Its user_no names the member whose password is reset.
    table["reset_pass"] = {Access::Admin, reset_pass, false};
}

}  // namespace vuvudovi::server
