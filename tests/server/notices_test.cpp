// Notices over HTTP: the paged list, both counts, confirming and deleting.
#include "protocol_support.h"

namespace vuvudovi::testing {
namespace {

// The fixture adds nothing; each test creates its own members.
class NoticesTest : public ProtocolTest {};

// These keys are requested through setfield, and the list test expects records to carry them in
// this order.
const Json kNoticeFields = {"no",        "pj_no",        "pj_name",     "job_step",
                            "job_state", "notice_state", "confirm_date"};

// Requests page n of the caller's notices, 10 per page, newest first by notice number.
Json list_args(const User& u, int page) {
    return Json{{"tbname", "T_NOTICE"},      {"pages", page},   {"limits", 10},
                {"orders", "DESC"},          {"wheres", ""},    {"orders_fields", "no"},
                {"setfield", kNoticeFields}, {"user_id", u.id}, {"user_no", u.no}};
}

TEST_F(NoticesTest, ListIsPagedNewestFirstAndCountsDifferInWhatTheyCount) {
    const User quinn = member("quinn");
    const User rob = member("rob");
    const std::int64_t pj_no = add_project(quinn, "n");
    std::vector<std::int64_t> nos;
    // Twelve notices are created for the first member; the first three are confirmed ("on") and
    // the rest unconfirmed. The other member's single notice must appear in neither the list nor
    // the counts.
    for (int i = 0; i < 12; ++i) nos.push_back(add_notice(quinn, pj_no, i < 3 ? "on" : ""));
    add_notice(rob, add_project(rob, "r"));

    const Json first = call_as(quinn, "tblist_notice", list_args(quinn, 1));
    const Json second = call_as(quinn, "tblist_notice", list_args(quinn, 2));
    ASSERT_EQ(first.size(), 10u) << first.dump();
    ASSERT_EQ(second.size(), 2u);
    // In descending order, page 1 starts with the newest notice and page 2 ends with the oldest.
    EXPECT_EQ(first[0]["no"], nos.back());
    EXPECT_EQ(second[1]["no"], nos.front());
    std::vector<std::string> keys;
    for (const auto& item : first[0].items()) keys.push_back(item.key());
    EXPECT_EQ(Json(keys), kNoticeFields);
    EXPECT_EQ(first[0]["pj_no"], pj_no);

    // The list's total counts every notice; the main window's count only the unconfirmed ones.
    EXPECT_EQ(call_as(quinn, "notice_total",
                      Json{{"tbname", "T_NOTICE"},
                           {"setfield", kNoticeFields},
                           {"user_id", "quinn"},
                           {"user_no", quinn.no}}),
              (Json{{"Cnts", 12}}));
    // This count skips the three confirmed notices, so 12 - 3 = 9.
    EXPECT_EQ(call_as(quinn, "tblist_total", Json{{"tbname", "T_NOTICE"}, {"user_no", quinn.no}}),
              (Json{{"Cnts", 9}}));
    // No user_no is sent, yet the count covers only the caller's one notice, so the session
    // decides whose notices are counted.
    EXPECT_EQ(call_as(rob, "tblist_total", Json{{"tbname", "T_NOTICE"}}), (Json{{"Cnts", 1}}));
}

TEST_F(NoticesTest, ConfirmAndDeleteOneOrManyOfTheOwnNotices) {
    const User sam = member("sam");
    const std::int64_t pj_no = add_project(sam, "n");
    const std::int64_t a = add_notice(sam, pj_no);
    const std::int64_t b = add_notice(sam, pj_no);
    const std::int64_t c = add_notice(sam, pj_no);
    const std::int64_t d = add_notice(sam, pj_no);
    // Joins notice_state and confirm_date with "|". A deleted row gives an empty result, and an
    // untouched row gives just "|".
    const auto state_of = [&](std::int64_t no) {
        return Database(server().db_path())
            .query("SELECT notice_state || '|' || confirm_date FROM T_NOTICE WHERE no = ?",
                   {std::to_string(no)});
    };

    EXPECT_EQ(call_as(sam, "notice_up_one", Json{{"tbname", "T_NOTICE"}, {"notice_no", std::to_string(a)}}),
              (Json{{"result", "done"}}));
    const std::string confirmed = state_of(a).at(0);
    EXPECT_EQ(confirmed.substr(0, 3), "on|");
    // The value is "on|" followed by a 19-character timestamp.
    EXPECT_EQ(confirmed.size(), 3u + 19u);

    EXPECT_EQ(call_as(sam, "notice_del_one", Json{{"tbname", "T_NOTICE"}, {"notice_no", std::to_string(b)}}),
              (Json{{"result", "done"}}));
    EXPECT_TRUE(state_of(b).empty());

    const auto all = [&](const char* kind, const Json& list) {
        return call_as(sam, "notice_all",
                       Json{{"tbname", "T_NOTICE"}, {"del_cols", "no"}, {"dellist", list}, {"d_type", kind}});
    };
    // notice_all is all-or-nothing: one unknown number refuses the batch, and an unknown d_type is
    // refused. "con" confirms the listed notices and "del" deletes them, and "changed" counts the
    // rows affected.
    EXPECT_TRUE(all("con", {std::to_string(c), "999999"}).contains("error"));
    EXPECT_EQ(state_of(c).at(0), "|") << "nothing confirmed when one number is refused";
    EXPECT_TRUE(all("drop", {std::to_string(c)}).contains("error"));
    EXPECT_EQ(all("con", {std::to_string(c), std::to_string(d)}), (Json{{"result", "done"}, {"changed", 2}}));
    EXPECT_EQ(state_of(d).at(0).substr(0, 3), "on|");
    EXPECT_EQ(all("del", {std::to_string(c), std::to_string(d)}), (Json{{"result", "done"}, {"changed", 2}}));
    EXPECT_TRUE(state_of(c).empty());
    EXPECT_TRUE(call_as(sam, "notice_del_one", Json{{"tbname", "T_NOTICE"}, {"notice_no", std::to_string(b)}})
                    .contains("error"))
        << "already deleted";
}

}  // namespace
}  // namespace vuvudovi::testing
