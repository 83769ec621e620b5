#pragma once
// A job's option rows as the job forms send them: key, flag, value, enabled
// and, on some forms, a group.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vuvudovi::runner {

struct OptionRow {
    std::string key;
    std::string flag;
    std::string value;  // integers arrive as JSON numbers on one form; kept as their digits
    bool enabled = false;
    int group = 0;  // 0: the row has no group field
};

using OptionRows = std::vector<OptionRow>;

// Reads `insert_opt`. Returns nothing and sets `error` for a malformed row.
std::optional<OptionRows> parse_option_rows(const nlohmann::ordered_json& rows, std::string* error);

// The first row with this key, or null.
const OptionRow* find_row(const OptionRows& rows, const std::string& key);

}  // namespace vuvudovi::runner
