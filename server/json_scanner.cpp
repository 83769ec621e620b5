/*
 * Tracks one top-level JSON object or array byte by byte across feed calls. Whitespace before the
 * value is skipped, and a quote enters string mode, where a backslash escapes the next byte and
 * brackets are ignored. open_ is a stack of the expected closing brackets. The value is complete
 * when the stack empties, and end_ records how many stream bytes it took.
 */
#include "json_scanner.h"

namespace vuvudovi::server {

JsonValueScanner::State JsonValueScanner::feed(const char* data, std::size_t size) {
    // offset_ counts bytes across calls. Example: "  {}x" completes at the "}" at offset 3, so
    // end_ is 4 and the "x" is never examined.
    for (std::size_t i = 0; i < size && state_ == State::NeedMore; ++i, ++offset_) {
        const char c = data[i];
        if (in_string_) {
            if (escaped_) {
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
            } else if (c == '"') {
                in_string_ = false;
            }
            continue;
        }
        if (!started_) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
            // A bare scalar has no end mark of its own, so only objects and arrays can be framed.
            if (c != '{' && c != '[') {
                state_ = State::Invalid;
                break;
            }
            started_ = true;
        }
        switch (c) {
            case '"':
                in_string_ = true;
                break;
            case '{':
            case '[':
                // Nesting deeper than kMaxDepth levels is Invalid rather than a stack that grows
                // without end.
                if (open_.size() >= kMaxDepth) {
                    state_ = State::Invalid;
                    break;
                }
                open_.push_back(c == '{' ? '}' : ']');
                break;
            case '}':
            case ']':
                // A closing bracket with nothing open, or one that does not match the innermost
                // opener, such as "{]", makes the stream Invalid.
                if (open_.empty() || open_.back() != c) {
                    state_ = State::Invalid;
                    break;
                }
                open_.pop_back();
                if (open_.empty()) {
                    state_ = State::Complete;
                    end_ = offset_ + 1;
                }
                break;
            default:
                break;
        }
    }
    return state_;
}

}  // namespace vuvudovi::server
