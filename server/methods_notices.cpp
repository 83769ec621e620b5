// Per-user counts for the notice poller and the project list.
#include "methods.h"

namespace vuvudovi::server {
namespace {

Json tblist_total(const Request& r) {
    const std::string tbname = arg_text(r.args, "tbname");
    const std::int64_t user_no = r.session->user_no;
    if (tbname == "T_NOTICE") return Json{{"Cnts", r.ctx.store->count_open_notices(user_no)}};
    if (tbname == "T_PROJECT") return Json{{"Cnts", r.ctx.store->count_projects(user_no)}};
    throw MethodError("unknown table: " + tbname);
}

}  // namespace

void add_notice_methods(MethodTable& table) { table["tblist_total"] = {Access::Member, tblist_total}; }

}  // namespace vuvudovi::server
