// Member administration and the own password and e-mail over HTTP.
#include "protocol_support.h"

namespace vuvudovi::testing {
namespace {

// The fixture adds two probes that check effects without using the call under test. login_flag
// goes through the login protocol, and level_of reads the database file directly.
class MembersTest : public ProtocolTest {
protected:
    // Sends login_check over tcp_call with no session token and returns its login_flag, or an
    // empty string if the reply has none. This file expects "done" for a good login, "pass" for a
    // wrong password, "id" for an unknown ID, and "level" when the member's level stops the login.
    static std::string login_flag(const std::string& id, const std::string& pw) {
        return tcp_call(server(), Json{{"send_method", "login_check"}, {"user_id", id}, {"user_pass", pw}})
            .value("login_flag", "");
    }
    // Reads user_level straight from the server's database file, so a refused edit is checked
    // against the stored row and not against the server's own reply.
    static std::string level_of(const std::string& id) {
        return Database(server().db_path())
            .query("SELECT user_level FROM T_MEMBER WHERE user_id = ?", {id})
            .at(0);
    }
};

// These are the keys requested through setfield, and the list test expects records to carry
// exactly these keys in this order. Because user_pw is not in the list, a password column leaking
// into a record fails that comparison.
const Json kMemberFields = {"user_no",  "user_id",           "user_name_l", "user_name_f",     "user_email",
                            "user_tel", "user_organization", "user_level",  "user_create_date"};

// The administrator plus eleven joined members makes 12 rows. With 10 per page, sorted DESC by
// user_no, page 1 holds the ten newest and page 2 holds the last two, ending with the
// administrator.
TEST_F(MembersTest, AdministratorListsMembersTenNewestFirst) {
    const User root = admin();
    // The list starts with 1, the administrator's number, so nos.back() is the newest member and
    // the vector lists all 12 rows.
    std::vector<std::int64_t> nos{1};
    for (int i = 0; i < 11; ++i) {
        nos.push_back(
            call(server(), "join_insert", member_args("list" + std::to_string(i), "pw-list"))["user_no"]);
    }
    // Each call differs only in the page number; the limit, descending order by user_no and field
    // list stay fixed.
    const auto page = [&](int n) {
        return call_as(root, "tblist_member",
                       Json{{"tbname", "T_MEMBER"},
                            {"pages", n},
                            {"limits", 10},
                            {"orders", "DESC"},
                            {"wheres", ""},
                            {"orders_fields", "user_no"},
                            {"setfield", kMemberFields},
                            {"user_id", "admin"}});
    };
    const Json first = page(1);
    const Json second = page(2);
    ASSERT_EQ(first.size(), 10u) << first.dump();
    ASSERT_EQ(second.size(), 2u) << second.dump();
    EXPECT_EQ(first[0]["user_no"], nos.back());
    EXPECT_EQ(second[1]["user_no"], 1);
    EXPECT_EQ(second[1]["user_id"], "admin");
    EXPECT_EQ(second[1]["user_level"], "1");
    // Levels travel as text. A member created by join_insert reads "10", and the administrator
    // reads "1".
    EXPECT_EQ(first[0]["user_level"], "10");
    std::vector<std::string> keys;
    for (const auto& item : first[0].items()) keys.push_back(item.key());
    EXPECT_EQ(Json(keys), kMemberFields) << "user_pw is never part of a record";
    // user_total counts every member row, so the result is 11 joined members plus the
    // administrator, which is 12.
    EXPECT_EQ(call_as(root, "user_total", Json{{"tbname", "T_MEMBER"}, {"user_id", "admin"}}),
              (Json{{"Cnts", 12}}));
}

TEST_F(MembersTest, LevelsChangeAllOrNothingAndNeverTheAdministrators) {
    const User root = admin();
    const std::int64_t a = call(server(), "join_insert", member_args("lvl-a", "pw-lvl-a"))["user_no"];
    const std::int64_t b = call(server(), "join_insert", member_args("lvl-b", "pw-lvl-b"))["user_no"];
    const auto edit = [&](const Json& level, const Json& list) {
        return call_as(
            root, "member_edit",
            Json{{"tbname", "T_MEMBER"}, {"ed_cols", "user_no"}, {"ed_level", level}, {"edlist", list}});
    };
    // Both numbers are changed in one call, and "changed" reports 2. At level 5 the member can
    // still log in.
    EXPECT_EQ(edit("5", {std::to_string(a), std::to_string(b)}), (Json{{"result", "done"}, {"changed", 2}}));
    EXPECT_EQ(level_of("lvl-a"), "5");
    EXPECT_EQ(login_flag("lvl-a", "pw-lvl-a"), "done");

    struct Case {
        const char* name;
        Json level;
        Json list;
    };
    // Each case puts one bad entry next to a valid one, or sends a bad level. The loop checks that
    // the whole edit is refused: member a stays at 5 even when it is listed first, and the
    // administrator stays at 1. "number not digits" passes SQL text as a list entry.
    const Case refused[] = {
        {"administrator in the list", "10", {std::to_string(a), "1"}},
        {"unknown member", "10", {std::to_string(a), "999999"}},
        {"level 1", "1", {std::to_string(a)}},
        {"level not text", 10, {std::to_string(a)}},
        {"number not digits", "10", {"1 OR 1=1"}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(edit(c.level, c.list).contains("error"));
        EXPECT_EQ(level_of("lvl-a"), "5");
        EXPECT_EQ(level_of("admin"), "1");
    }
    // Level 10 is the level that join_insert members show in the list test. Setting it makes
    // login_check answer "level" instead of "done".
    EXPECT_EQ(edit("10", {std::to_string(a)}), (Json{{"result", "done"}, {"changed", 1}}));
    EXPECT_EQ(login_flag("lvl-a", "pw-lvl-a"), "level");
}

TEST_F(MembersTest, ResetPasswordStoresTheNewOneAndEndsTheMembersSessions) {
    const User root = admin();
    const User nat = member("nat");
    const auto reset = [&](const Json& user_no, const std::string& pw) {
        return call_as(
            root, "reset_pass",
            Json{{"tbname", "T_MEMBER"}, {"user_no", user_no}, {"ed_cols", "user_no"}, {"re_pass", pw}});
    };
    // After the reset, the old password answers "pass", the new one answers "done", and the
    // member's existing token is refused.
    EXPECT_EQ(reset(std::to_string(nat.no), "Fresh-Pass-1"), (Json{{"result", "done"}}));
    EXPECT_EQ(login_flag("nat", "pw-nat"), "pass");
    EXPECT_EQ(login_flag("nat", "Fresh-Pass-1"), "done");
    EXPECT_TRUE(call_as(nat, "tblist_total", Json{{"tbname", "T_NOTICE"}}).contains("error"))
        << "the old session ended";
    // The stored value starts with the Argon2id encoded-hash prefix, so the new password is not
    // kept as plain text.
    const std::string hash =
        Database(server().db_path()).query("SELECT user_pw FROM T_MEMBER WHERE user_id = 'nat'").at(0);
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u);

    // The reset is refused for the administrator's number (sent as a JSON integer), for an unknown
    // number and for a blank password. The final check shows the administrator's password survived
    // the refused takeover.
    EXPECT_TRUE(reset(1, "taken-over").contains("error")) << "the administrator";
    EXPECT_TRUE(reset("999999", "x").contains("error"));
    EXPECT_TRUE(reset(std::to_string(nat.no), "   ").contains("error"));
    EXPECT_FALSE(login_token(server(), "admin", server().admin_password()).empty());
}

TEST_F(MembersTest, DeletingMembersTakesTheirRecordsAndNeverTheAdministrator) {
    const User root = admin();
    const User oli = member("oli");
    const std::int64_t pj_no = add_project(oli, "gone");
    add_notice(oli, pj_no);
    const auto del = [&](const Json& list) {
        return call_as(root, "tblist_del",
                       Json{{"tbname", "T_MEMBER"}, {"del_cols", "user_no"}, {"dellist", list}});
    };
    // One forbidden entry, the administrator's number 1, refuses the whole list, so the member can
    // still log in.
    EXPECT_TRUE(del({std::to_string(oli.no), "1"}).contains("error"));
    EXPECT_EQ(login_flag("oli", "pw-oli"), "done");
    // Once the member is deleted, login reports an unknown ID and the old token no longer works.
    EXPECT_EQ(del({std::to_string(oli.no)}), (Json{{"result", "done"}, {"deleted", 1}}));
    EXPECT_EQ(login_flag("oli", "pw-oli"), "id");
    EXPECT_TRUE(call_as(oli, "tblist_total", Json{{"tbname", "T_PROJECT"}}).contains("error"));
    Database db(server().db_path());
    // The member's dependent rows are gone as well. Projects and jobs are keyed by pj_us_no and
    // notices by user_no.
    for (const char* table : {"T_PROJECT", "T_JOBS", "T_NOTICE"}) {
        const char* column = std::string(table) == "T_NOTICE" ? "user_no" : "pj_us_no";
        EXPECT_EQ(db.query(std::string("SELECT COUNT(*) FROM ") + table + " WHERE " + column + " = ?",
                           {std::to_string(oli.no)})
                      .at(0),
                  "0")
            << table;
    }
    EXPECT_EQ(level_of("admin"), "1");
}

TEST_F(MembersTest, OwnPasswordAndAdministratorsAddress) {
    const User pia = member("pia");
    // pass_check answers Cnts 1 only when user_pass1 matches the stored password, and the match is
    // case-sensitive. The second and third password fields are filler here.
    const auto check = [&](const std::string& pw) {
        return call_as(
            pia, "pass_check",
            Json{{"user_pass1", pw}, {"user_pass2", "n"}, {"user_pass3", "n"}, {"user_id", "pia"}});
    };
    EXPECT_EQ(check("pw-pia"), (Json{{"Cnts", 1}}));
    EXPECT_EQ(check("PW-PIA"), (Json{{"Cnts", 0}}));

    const auto edit = [&](const std::string& old_pw, const std::string& a, const std::string& b) {
        return call_as(
            pia, "pass_edit",
            Json{{"user_pass1", old_pw}, {"user_pass2", a}, {"user_pass3", b}, {"user_id", "pia"}});
    };
    // The edit is refused for a wrong old password, for two new passwords that differ and for an
    // empty new password. The login check that follows shows none of these changed the password.
    EXPECT_TRUE(edit("wrong", "New-1", "New-1").contains("error"));
    EXPECT_TRUE(edit("pw-pia", "New-1", "New-2").contains("error"));
    EXPECT_TRUE(edit("pw-pia", "", "").contains("error"));
    EXPECT_EQ(login_flag("pia", "pw-pia"), "done");
    EXPECT_EQ(edit("pw-pia", "New-1", "New-1"), (Json{{"result", "done"}}));
    EXPECT_EQ(login_flag("pia", "pw-pia"), "pass");
    EXPECT_EQ(login_flag("pia", "New-1"), "done");

    const User root = admin();
    // email_edit requires the administrator's current password. A blank address is refused, the
    // address's form is not checked ("front desk" is accepted), and surrounding spaces are trimmed
    // before storing.
    const auto email = [&](const std::string& pw, const std::string& address) {
        return call_as(root, "email_edit",
                       Json{{"user_pass1", pw}, {"email", address}, {"user_id", "admin"}});
    };
    EXPECT_TRUE(email("wrong", "new@example.org").contains("error"));
    EXPECT_TRUE(email(server().admin_password(), "  ").contains("error"));
    EXPECT_EQ(email(server().admin_password(), "front desk"), (Json{{"result", "done"}, {"user_email", "front desk"}}));
    EXPECT_EQ(email(server().admin_password(), " boss@example.org "),
              (Json{{"result", "done"}, {"user_email", "boss@example.org"}}));
    // admin_email is called without a token and returns the stored, trimmed address.
    EXPECT_EQ(call(server(), "admin_email", Json::object()), (Json{{"user_email", "boss@example.org"}}));
}

}  // namespace
}  // namespace vuvudovi::testing
