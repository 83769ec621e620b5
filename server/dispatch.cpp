/*
 * Routes client requests to method handlers over two transports. handle_http unwraps a JSON string
 * holding the envelope, looks up send_method in the table built at construction and passes
 * send_dict to run. run authenticates according to the method's access level, checks ownership
 * where the method asks for it, calls the handler and turns every exception into an error reply.
 * handle_tcp serves only a socket check, login and file download. authenticate ties a session
 * token back to a current member on every call.
 */
#include "dispatch.h"

#include "files.h"
#include "log.h"

namespace vuvudovi::server {
namespace {

Json error_reply(const std::string& message) { return Json{{"error", message}}; }

HttpOutcome bad_request(const std::string& message) { return HttpOutcome{400, error_reply(message)}; }

}  // namespace

std::string wire_text(const Json& value) {
    // Stored text that is not valid UTF-8 must not abort the reply.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Dispatcher::Dispatcher(ServerContext& ctx) : ctx_(ctx), table_(build_method_table()) {}

HttpOutcome Dispatcher::handle_http(const std::string& body, const std::string& bearer) {
    // Parsing without exceptions yields a discarded value on bad input, which the next line tests.
    const Json outer = Json::parse(body, nullptr, false);
    if (outer.is_discarded()) return bad_request("the body is not valid JSON");
    if (!outer.is_string()) return bad_request("the body must be a JSON string holding the request envelope");
    // The envelope is encoded twice: the body is a JSON string whose text is itself the envelope
    // object.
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
    // Malformed envelopes get status 400, while an unknown method is a normal 200 reply carrying
    // an error.
    if (it == table_.end()) return HttpOutcome{200, error_reply("unknown method: " + name)};
    return HttpOutcome{200, run(name, it->second, *args_it, bearer)};
}

TcpReply Dispatcher::handle_tcp(const Json& envelope) {
    // A malformed TCP envelope gets an empty reply rather than an error.
    if (!envelope.is_object()) return {};
    const auto method_it = envelope.find("send_method");
    if (method_it == envelope.end() || !method_it->is_string()) return {};
    const std::string name = method_it->get<std::string>();

    // Needs no session, unlike file_down.
    if (name == "check_socket") return {Json{{"result", "ok"}}, {}};
    if (name == "login_check") {
        const auto id = envelope.find("user_id");
        const auto pass = envelope.find("user_pass");
        if (id == envelope.end() || !id->is_string() || pass == envelope.end() || !pass->is_string()) {
            return {};
        }
        try {
            return {login_check(ctx_, id->get<std::string>(), pass->get<std::string>()), {}};
        } catch (const std::exception& e) {
            log_line("login_check failed: " + std::string(e.what()));
            return {error_reply("internal error"), {}};
        }
    }
    if (name == "file_down") return file_down(envelope);
    return {error_reply("unknown method: " + name), {}};
}

TcpReply Dispatcher::file_down(const Json& envelope) {
    // The client writes whatever arrives into its file, so a refusal sends
    // nothing at all; the reason stays in the server's log.
    try {
        const auto token = envelope.find("session_token");
        const auto args = envelope.find("send_dict");
        if (token == envelope.end() || !token->is_string()) throw MethodError("login required");
        if (args == envelope.end() || !args->is_object()) throw MethodError("send_dict must be an object");
        // The returned session is not needed; the call only throws when the token is missing,
        // expired or lacks member access.
        authenticate(token->get<std::string>(), Access::Member);
        return {std::nullopt, download_path(ctx_, *args)};
    } catch (const std::exception& e) {
        log_line(std::string("file_down refused: ") + e.what());
        return {};
    }
}

Json Dispatcher::run(const std::string& name, const Method& method, const Json& args,
                     const std::string& bearer) {
    try {
        Session session;
        const Session* session_ptr = nullptr;
        // Public methods run with a null session pointer; for the others a failed check throws
        // before the handler is reached.
        if (method.access != Access::Public) {
            session = authenticate(bearer, method.access);
            if (method.owner_args) check_owner(args, session);
            session_ptr = &session;
        }
        return method.handler(Request{ctx_, args, session_ptr});
    } catch (const MethodError& e) {
        return error_reply(e.what());
    } catch (const StoreRefusal& e) {
        return error_reply(e.what());
    } catch (const nlohmann::json::exception& e) {
        // A value of an unexpected type deep inside an argument.
        return error_reply(std::string("malformed arguments: ") + e.what());
    } catch (const std::exception& e) {
        // Engine failures stay in the server's log; the caller learns only that it failed.
        log_line("ERROR in " + name + ": " + e.what());
        return error_reply("internal error");
    }
}

Session Dispatcher::authenticate(const std::string& bearer, Access access) {
    if (bearer.empty()) throw MethodError("login required");
    // find also renews the session's last use, so each authenticated call keeps it alive.
    const auto session = ctx_.sessions.find(bearer);
    if (!session) throw MethodError("invalid or expired session");
    // The member may have been removed or demoted since the login.
    const auto member = ctx_.store->member_by_no(session->user_no);
    if (!member || member->user_id != session->user_id || !may_log_in(*member)) {
        // Revoking the token makes the next call with it fail at the session lookup, before the
        // store is asked again.
        ctx_.sessions.revoke(bearer);
        throw MethodError("invalid or expired session");
    }
    // Administrator access goes only to the member whose ID equals kAdminId.
    if (access == Access::Admin && member->user_id != kAdminId) throw MethodError("administrator only");
    return *session;
}

}  // namespace vuvudovi::server
