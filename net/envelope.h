#pragma once
// Request envelopes and their exact text form.
//
// The analysis server reads envelopes whose text is the compact form with
// ", " between members and ": " after keys, members in insertion order and
// every non-ASCII character written as a \u escape (surrogate pairs beyond
// the BMP). That is why the wire format is produced here by hand instead of
// by json::dump(), which has no such separators.

#include <nlohmann/json.hpp>
#include <string>

namespace vuvudovi::net {

using Json = nlohmann::ordered_json;

// Serialises any JSON value in the wire form described above; no trailing newline.
std::string to_wire_text(const Json& value);

// {"send_method": method, "send_dict": args}; a null `args` becomes {}.
Json make_args_envelope(const std::string& send_method, const Json& send_dict);

// {"send_method": method, <members of flat_args in order>}.
Json make_flat_envelope(const std::string& send_method, const Json& flat_args = Json::object());

// The HTTP body: the envelope text as a JSON string literal.
std::string to_http_body(const std::string& envelope_text);

}  // namespace vuvudovi::net
