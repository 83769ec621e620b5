// Notices of the session's user, and the per-user counts for the notice
// poller and the project list.
#include "methods.h"
#include "text_util.h"

namespace vuvudovi::server {
namespace {

// Gives the count for the notice poller or the project list, chosen by tbname. Any other table
// name fails. Both counts are for the session's user only.
Json tblist_total(const Request& r) {
    const std::string tbname = arg_text(r.args, "tbname");
    const std::int64_t user_no = r.session->user_no;
    if (tbname == notice_table().name) return Json{{"Cnts", r.ctx.store->count_open_notices(user_no)}};
    if (tbname == project_table().name) return Json{{"Cnts", r.ctx.store->count_projects(user_no)}};
    throw MethodError("tbname must be T_PROJECT or T_NOTICE");
}

Json tblist_notice(const Request& r) {
    const ListArgs list = list_args(r.args, notice_table());
    return select_fields(r.ctx.store->list_notices(r.session->user_no, list.page), list.fields);
}

Json notice_total(const Request& r) {
    expect_table(r.args, notice_table());
    // When setfield is sent it must still pass field_list's checks. The reply carries only the
    // count.
    if (r.args.contains("setfield")) field_list(r.args, notice_table());
    return Json{{"Cnts", r.ctx.store->count_notices(r.session->user_no)}};
}

Json notice_up_one(const Request& r) {
    expect_table(r.args, notice_table());
    // The single notice_no goes in a one-element list, so the same store call serves notice_all.
    // The confirmation time is the current time text.
    r.ctx.store->confirm_notices(r.session->user_no, {arg_number(r.args, "notice_no")}, now_text());
    return done_reply();
}

Json notice_del_one(const Request& r) {
    expect_table(r.args, notice_table());
    r.ctx.store->delete_notices(r.session->user_no, {arg_number(r.args, "notice_no")});
    return done_reply();
}

Json notice_all(const Request& r) {
    expect_table(r.args, notice_table());
    // del_cols must be "no". d_type chooses between deleting ("del") and confirming ("con") every
    // number in dellist.
    arg_choice(r.args, "del_cols", {"no"});
    const std::string kind = arg_choice(r.args, "d_type", {"del", "con"});
    const auto nos = arg_number_list(r.args, "dellist");
    const std::int64_t changed = kind == "del"
                                     ? r.ctx.store->delete_notices(r.session->user_no, nos)
                                     : r.ctx.store->confirm_notices(r.session->user_no, nos, now_text());
    // changed is the count the store reports, which may be smaller than dellist.
    return Json{{"result", "done"}, {"changed", changed}};
}

}  // namespace

// Every handler requires Access::Member. A name already in the table is overwritten.
void add_notice_methods(MethodTable& table) {
    table["tblist_total"] = {Access::Member, tblist_total};
    table["tblist_notice"] = {Access::Member, tblist_notice};
    table["notice_total"] = {Access::Member, notice_total};
    table["notice_up_one"] = {Access::Member, notice_up_one};
    table["notice_del_one"] = {Access::Member, notice_del_one};
    table["notice_all"] = {Access::Member, notice_all};
}

}  // namespace vuvudovi::server
