#include "dispatch.h"

#include "log.h"

namespace vuvudovi::server {
namespace {

Json error_reply(const std::string& message) { return Json{{"error", message}}; }

HttpOutcome bad_request(const std::string& message) { return HttpOutcome{400, error_reply(message)}; }

// True when `value` names the member `user_no`, given as a number or as text.
bool same_user_no(const Json& value, std::int64_t user_no) {
    if (value.is_number_integer()) return value.get<std::int64_t>() == user_no;
    if (value.is_string()) return value.get<std::string>() == std::to_string(user_no);
    return false;
}

// Arguments that name a user must name the session's own user.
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

}  // namespace

std::string wire_text(const Json& value) {
    // Stored text that is not valid UTF-8 must not abort the reply.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Dispatcher::Dispatcher(ServerContext& ctx) : ctx_(ctx), table_(build_method_table()) {}

HttpOutcome Dispatcher::handle_http(const std::string& body, const std::string& bearer) {
    const Json outer = Json::parse(body, nullptr, false);
    if (outer.is_discarded()) return bad_request("the body is not valid JSON");
    if (!outer.is_string()) return bad_request("the body must be a JSON string holding the request envelope");
    const Json envelope = Json::parse(outer.get<std::string>(), nullptr, false);
    if (envelope.is_discarded()) return bad_request("the request envelope is not valid JSON");
    if (!envelope.is_object()) return bad_request("the request envelope must be an object");
    const auto method_it = envelope.find("send_method");
    if (method_it == envelope.end() || !method_it->is_string()) {
        return bad_request("send_method must be a text");
    }
    const auto args_it = envelope.find("send_dict");
    if (args_it == envelope.end() || !args_it->is_object()) return bad_request("send_dict must be an object");

    const std::string name = method_it->get<std::string>();
    const auto it = table_.find(name);
    if (it == table_.end()) return HttpOutcome{200, error_reply("unknown method: " + name)};
    return HttpOutcome{200, run(name, it->second, *args_it, bearer)};
}

std::optional<Json> Dispatcher::handle_tcp(const Json& envelope) {
    if (!envelope.is_object()) return std::nullopt;
    const auto method_it = envelope.find("send_method");
    if (method_it == envelope.end() || !method_it->is_string()) return std::nullopt;
    const std::string name = method_it->get<std::string>();

    if (name == "check_socket") return Json{{"result", "ok"}};
    if (name == "login_check") {
        const auto id = envelope.find("user_id");
        const auto pass = envelope.find("user_pass");
        if (id == envelope.end() || !id->is_string() || pass == envelope.end() || !pass->is_string()) {
            return std::nullopt;
        }
        try {
            return login_check(ctx_, id->get<std::string>(), pass->get<std::string>());
        } catch (const std::exception& e) {
            log_line("login_check failed: " + std::string(e.what()));
            return error_reply("internal error");
        }
    }
    // File transfers are not served yet.
    if (name == "file_down") return std::nullopt;
    return error_reply("unknown method: " + name);
}

Json Dispatcher::run(const std::string& name, const Method& method, const Json& args,
                     const std::string& bearer) {
    try {
        Session session;
        const Session* session_ptr = nullptr;
        if (method.access != Access::Public) {
            session = authenticate(bearer, method.access);
            check_owner(args, session);
            session_ptr = &session;
        }
        return method.handler(Request{ctx_, args, session_ptr});
    } catch (const MethodError& e) {
        return error_reply(e.what());
    } catch (const std::exception& e) {
        // Engine failures stay in the server's log; the caller learns only that it failed.
        log_line("ERROR in " + name + ": " + e.what());
        return error_reply("internal error");
    }
}

Session Dispatcher::authenticate(const std::string& bearer, Access access) {
    if (bearer.empty()) throw MethodError("login required");
    const auto session = ctx_.sessions.find(bearer);
    if (!session) throw MethodError("invalid or expired session");
    // The member may have been removed or demoted since the login.
    const auto member = ctx_.store->member_by_no(session->user_no);
    if (!member || member->user_id != session->user_id || !may_log_in(*member)) {
        ctx_.sessions.revoke(bearer);
        throw MethodError("invalid or expired session");
    }
    if (access == Access::Admin && member->user_id != kAdminId) throw MethodError("administrator only");
    return *session;
}

}  // namespace vuvudovi::server
