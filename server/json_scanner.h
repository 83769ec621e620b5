#pragma once
// Finds where one JSON object or array ends in a byte stream that has no
// terminator: tracks strings, escapes and bracket nesting without parsing.
#include <cstddef>
#include <string>

namespace vuvudovi::server {

class JsonValueScanner {
public:
    enum class State { NeedMore, Complete, Invalid };

    static constexpr std::size_t kMaxDepth = 512;

    // Scans the next bytes of the stream. Once Complete or Invalid, further
    // calls change nothing.
    State feed(const char* data, std::size_t size);

    State state() const { return state_; }
    // Bytes of the stream up to and including the value's closing bracket.
    std::size_t value_end() const { return end_; }

private:
    State state_ = State::NeedMore;
    std::string open_;  // expected closing brackets, innermost last
    bool started_ = false;
    bool in_string_ = false;
    bool escaped_ = false;
    std::size_t offset_ = 0;
    std::size_t end_ = 0;
};

}  // namespace vuvudovi::server
