// Accounts: login, registration, the own password and the administrator's address.
#include <cstdlib>
#include <thread>

#include "log.h"
#include "methods.h"
#include "text_util.h"

namespace vuvudovi::server {
namespace {

// Byte limits: IDs and other profile texts are measured after trimming, passwords as given.
constexpr std::size_t kMaxIdLength = 64;
constexpr std::size_t kMaxTextLength = 256;
constexpr std::size_t kMaxPasswordLength = 1024;

// Replies Cnts 1 when a member has the trimmed ID, else 0. join_insert repeats the same lookup
// itself, so this answer is only a hint to the form.
Json check_id(const Request& r) {
    const std::string user_id = trim(arg_text(r.args, "user_id"));
    return Json{{"Cnts", r.ctx.store->member_by_id(user_id) ? 1 : 0}};
}

// Trims before both checks, so "   " is refused as empty, and "  bob  " with a limit of 3 passes
// and is returned as "bob".
std::string required_field(const Json& args, const char* key, std::size_t max_length) {
    std::string value = trim(arg_text(args, key));
    if (value.empty()) throw MethodError(std::string(key) + " must not be empty");
    if (value.size() > max_length) throw MethodError(std::string(key) + " is too long");
    return value;
}

// Every field is checked before the store is touched, and the first failing check becomes the
// error reply. A new member gets level "10", which may_log_in refuses until the administrator
// raises it.
Json join_insert(const Request& r) {
    MemberRecord m;
    m.user_id = required_field(r.args, "user_id", kMaxIdLength);
    // Passwords are kept as given; only a blank one is refused.
    const std::string pw = arg_text(r.args, "user_pw");
    const std::string pw2 = arg_text(r.args, "user_pw2");
    // The blank test trims, but the length test and the stored hash use the untrimmed text. pw2 is
    // compared byte for byte, so "a " and "a" do not match.
    if (trim(pw).empty()) throw MethodError("user_pw must not be empty");
    if (pw.size() > kMaxPasswordLength) throw MethodError("user_pw is too long");
    if (pw != pw2) throw MethodError("the passwords do not match");
    m.user_name_l = required_field(r.args, "user_name_l", kMaxTextLength);
    m.user_name_f = required_field(r.args, "user_name_f", kMaxTextLength);
    m.user_tel = required_field(r.args, "user_tel", kMaxTextLength);
    if (!all_digits(m.user_tel)) throw MethodError("user_tel must contain only digits");
    m.user_email = required_field(r.args, "user_email", kMaxTextLength);
    if (!valid_email(m.user_email)) throw MethodError("user_email is not a valid e-mail address");
    // Optional: when the argument is absent, the record keeps MemberRecord's default organization.
    if (r.args.contains("user_organization")) {
        m.user_organization = trim(arg_text(r.args, "user_organization"));
        if (m.user_organization.size() > kMaxTextLength) throw MethodError("user_organization is too long");
    }
    // Gives an early, clear refusal; the insert below must still handle the same case.
    if (r.ctx.store->member_by_id(m.user_id)) throw MethodError("this user ID is already registered");

    // Only the hash reaches the store; the plain password goes no further than this function.
    m.user_pw = hash_password(pw);
    m.user_level = "10";
    m.user_create_date = now_text();
    // The ID may have been taken between the check above and this insert.
    const auto user_no = r.ctx.store->insert_member(m);
    if (!user_no) throw MethodError("this user ID is already registered");
    log_line("New member registered: " + m.user_id);
    return Json{{"result", "done"}, {"user_no", *user_no}};
}

// Looks the address up on the member whose ID is kAdminId; without that account the reply is an
// error.
Json admin_email(const Request& r) {
    const auto admin = r.ctx.store->member_by_id(kAdminId);
    if (!admin) throw MethodError("no administrator account");
    return Json{{"user_email", admin->user_email}};
}

// True when `password` is the session user's. Failures slow down later
// attempts for the ID exactly as failed logins do.
bool session_password_matches(const Request& r, const std::string& password) {
    // Looks the member up by the session's user_no, so a session that outlives its member gets
    // "invalid or expired session".
    const auto member = r.ctx.store->member_by_no(r.session->user_no);
    if (!member) throw MethodError("invalid or expired session");
    // The throttle is keyed by user_id, as in login_check, so wrong passwords here and at login
    // add to one count for the ID.
    const auto delay = r.ctx.throttle.delay_for(member->user_id);
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    // libsodium's verification takes the same time whatever the password.
    if (password.size() > kMaxPasswordLength || !verify_password(member->user_pw, password)) {
        r.ctx.throttle.record_failure(member->user_id);
        return false;
    }
    r.ctx.throttle.record_success(member->user_id);
    return true;
}

// Cnts 1 or 0; a wrong password also records a throttle failure.
Json pass_check(const Request& r) {
    return Json{{"Cnts", session_password_matches(r, arg_text(r.args, "user_pass1")) ? 1 : 0}};
}

// The new pair is checked before the old password, so a typo in the new password neither costs a
// throttle failure nor hits the store.
Json pass_edit(const Request& r) {
    const std::string old_pw = arg_text(r.args, "user_pass1");
    const std::string new_pw = arg_text(r.args, "user_pass2");
    if (trim(new_pw).empty()) throw MethodError("user_pass2 must not be empty");
    if (new_pw.size() > kMaxPasswordLength) throw MethodError("user_pass2 is too long");
    if (new_pw != arg_text(r.args, "user_pass3")) throw MethodError("the new passwords do not match");
    if (!session_password_matches(r, old_pw)) throw MethodError("the current password is wrong");
    r.ctx.store->set_member_password(r.session->user_no, hash_password(new_pw), "");
    log_line("Password changed: " + r.session->user_id);
    return done_reply();
}

// Registered as Admin, so only the administrator changes their own address, which is the one
// admin_email returns.
Json email_edit(const Request& r) {
    const std::string email = trim(arg_text(r.args, "email", kMaxTextLength));
    // The e-mail page accepts any non-empty address; only the join form checks the pattern.
    if (email.empty()) throw MethodError("email is empty");
    if (!session_password_matches(r, arg_text(r.args, "user_pass1"))) {
        throw MethodError("the password is wrong");
    }
    r.ctx.store->set_member_email(r.session->user_no, email);
    return Json{{"result", "done"}, {"user_email", email}};
}

}  // namespace

// Public methods run without a session; every other method here needs one in r.session.
void add_account_methods(MethodTable& table) {
    table["check_id"] = {Access::Public, check_id};
    table["join_insert"] = {Access::Public, join_insert};
    table["admin_email"] = {Access::Public, admin_email};
    table["pass_check"] = {Access::Member, pass_check};
    table["pass_edit"] = {Access::Member, pass_edit};
    table["email_edit"] = {Access::Admin, email_edit};
}

// login_flag is "id" for an unknown ID, "pass" for a wrong password, "level" for a member not
// allowed in, and "done" otherwise; failures carry an empty user_info.
Json login_check(ServerContext& ctx, const std::string& user_id, const std::string& password) {
    const auto failed = [](const char* flag) {
        return Json{{"login_flag", flag}, {"user_info", Json::object()}};
    };

    const auto member = ctx.store->member_by_id(user_id);
    if (!member) return failed("id");

    // The delay comes before verification, so each attempt after repeated failures waits, whether
    // or not its password is right.
    const auto delay = ctx.throttle.delay_for(user_id);
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    if (!verify_password(member->user_pw, password)) {
        ctx.throttle.record_failure(user_id);
        return failed("pass");
    }
    // Success is recorded before the level check, so a correct password from a member awaiting
    // approval clears the failure count but still gets "level".
    ctx.throttle.record_success(user_id);
    if (!may_log_in(*member)) return failed("level");

    Json reply;
    reply["login_flag"] = "done";
    reply["user_info"] = member_to_json(*member);
    reply["cpu_info"] = ctx.config.cpu_count;
    reply["toolsDic"] = Json{{"Trimmomatic_adapters", ctx.config.trimmomatic_adapters}};
    // The session token is issued only on the "done" path, after all checks.
    reply["session_token"] = ctx.sessions.issue(member->user_no, member->user_id);
    return reply;
}

void bootstrap_admin(ServerContext& ctx) {
    if (ctx.store->member_by_id(kAdminId)) return;

    std::string password;
    bool generated = false;
    // An empty VUVUDOVI_ADMIN_PASSWORD counts as unset and falls through to the config.
    if (const char* env = std::getenv("VUVUDOVI_ADMIN_PASSWORD"); env && *env) {
        password = env;
    } else if (!ctx.config.admin_password.empty()) {
        password = ctx.config.admin_password;
    } else {
        password = random_password(20);
        generated = true;
    }

    MemberRecord admin;
    admin.user_id = kAdminId;
    admin.user_pw = hash_password(password);
    admin.user_name_l = "System";
    admin.user_name_f = "Administrator";
    admin.user_email = ctx.config.admin_email;
    admin.user_level = "1";
    admin.user_create_date = now_text();
    // When the account exists, an earlier return means no later call reaches this point, so a
    // generated password is logged at most once.
    if (!ctx.store->insert_member(admin)) return;  // another process created it first
    if (generated) {
        log_line("Administrator account \"admin\" created with password: " + password);
    } else {
        log_line("Administrator account \"admin\" created");
    }
}

}  // namespace vuvudovi::server
