#include "net/envelope.h"

#include <cstdint>

namespace vuvudovi::net {
namespace {

void append_u_escape(std::string& out, std::uint32_t unit) {
    static const char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(unit >> shift) & 0xf]);
}

void append_code_point(std::string& out, std::uint32_t cp) {
    // Code points above U+FFFF need a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xd83d and 0xde00.
    if (cp > 0xffff) {
        cp -= 0x10000;
        append_u_escape(out, 0xd800 + (cp >> 10));
        append_u_escape(out, 0xdc00 + (cp & 0x3ff));
    } else {
        append_u_escape(out, cp);
    }
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when it is malformed.
std::size_t decode_utf8(const std::string& s, std::size_t i, std::uint32_t* cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    std::size_t len = 0;
    std::uint32_t value = 0;
    std::uint32_t min = 0;
    // The lead ranges exclude 0xc0, 0xc1 and anything above 0xf4, which can only start overlong or
    // out-of-range sequences.
    if (lead >= 0xc2 && lead <= 0xdf) {
        len = 2, value = lead & 0x1f, min = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        len = 3, value = lead & 0x0f, min = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        len = 4, value = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // This is checked before any continuation byte is read, so a sequence cut off at the end
    // counts as malformed instead of being read past the string.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) return 0;
        value = (value << 6) | (byte(i + k) & 0x3f);
    }
    // Rejects overlong 3- and 4-byte forms, values past U+10FFFF and UTF-16 surrogates; e.g. c3 a9
    // gives (0x03 << 6) | 0x29 = 0xe9, which passes.
    if (value < min || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
    *cp = value;
    return len;
}

void append_string_literal(std::string& out, const std::string& s) {
    out.push_back('"');
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                default:
                    if (c < 0x20 || c == 0x7f) {
                        append_u_escape(out, c);
                    } else {
                        out.push_back(static_cast<char>(c));
                    }
            }
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t len = decode_utf8(s, i, &cp);
        if (len == 0) {
            // A stray byte cannot be represented; keep the text valid JSON.
            append_u_escape(out, 0xfffd);
            // Advances one byte only, so decoding resumes at the next byte and a valid sequence
            // after it is still kept.
            ++i;
        } else {
            append_code_point(out, cp);
            i += len;
        }
    }
    out.push_back('"');
}

void append_value(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            out.push_back('{');
            bool first = true;
            // Members appear in the order the Json type iterates them.
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ", ";
                first = false;
                append_string_literal(out, key);
                out += ": ";
                append_value(out, member);
            }
            out.push_back('}');
            break;
        }
        case Json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ", ";
                first = false;
                append_value(out, element);
            }
            out.push_back(']');
            break;
        }
        case Json::value_t::string:
            append_string_literal(out, value.get_ref<const std::string&>());
            break;
        default:
            // Numbers, booleans, null and binary: the library's text is already the wire form.
            out += value.dump();
    }
}

}  // namespace

std::string to_wire_text(const Json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

Json make_args_envelope(const std::string& send_method, const Json& send_dict) {
    Json envelope = Json::object();
    envelope["send_method"] = send_method;
    // A null send_dict is sent as an empty object.
    envelope["send_dict"] = send_dict.is_null() ? Json::object() : send_dict;
    return envelope;
}

Json make_flat_envelope(const std::string& send_method, const Json& flat_args) {
    Json envelope = Json::object();
    envelope["send_method"] = send_method;
    if (flat_args.is_object()) {
        // Keys are copied after send_method is set, so a send_method key in the arguments replaces
        // it; a non-object argument adds nothing.
        for (const auto& [key, member] : flat_args.items()) envelope[key] = member;
    }
    return envelope;
}

std::string to_http_body(const std::string& envelope_text) {
    std::string out;
    // The envelope text is escaped again, so its quotes become \" inside one outer string.
    append_string_literal(out, envelope_text);
    return out;
}

}  // namespace vuvudovi::net
