/*
 * Turns the JSON list a job form sends into OptionRow values, checking each row's shape and column
 * types and stopping at the first bad row with its 1-based number in the error; find_row then
 * looks rows up by key.
 */
#include "option_rows.h"

namespace vuvudovi::runner {
namespace {

// Longest string accepted in any column; a longer string makes text_of fail.
constexpr std::size_t kMaxRowText = 4096;

// Gives a column as text: a string as it is or, when number_allowed, a JSON integer as its decimal
// digits (42 becomes "42"); floats, booleans and null fail.
bool text_of(const nlohmann::ordered_json& value, bool number_allowed, std::string* out) {
    if (number_allowed && value.is_number_integer()) {
        *out = std::to_string(value.get<std::int64_t>());
        return true;
    }
    if (!value.is_string()) return false;
    *out = value.get<std::string>();
    return out->size() <= kMaxRowText;
}

}  // namespace

std::optional<OptionRows> parse_option_rows(const nlohmann::ordered_json& rows, std::string* error) {
    auto fail = [&](std::size_t index, const std::string& why) {
        if (error) *error = "option row " + std::to_string(index + 1) + ": " + why;
        return std::nullopt;
    };
    if (!rows.is_array()) {
        if (error) *error = "option rows must be a list";
        return std::nullopt;
    }
    OptionRows out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        if (!row.is_array() || (row.size() != 4 && row.size() != 5))
            return fail(i, "must hold 4 or 5 values");
        OptionRow parsed;
        std::string enabled;
        if (!text_of(row[0], false, &parsed.key) || !text_of(row[1], false, &parsed.flag) ||
            !text_of(row[2], true, &parsed.value) || !text_of(row[3], false, &enabled)) {
            return fail(i, "holds a value of the wrong type");
        }
        // Enabled arrives as the strings True or False, never as JSON booleans, since text_of
        // refuses booleans.
        if (enabled != "True" && enabled != "False") return fail(i, "enabled must be True or False");
        parsed.enabled = enabled == "True";
        if (row.size() == 5) {
            if (!row[4].is_number_integer() || row[4].get<std::int64_t>() < 1 ||
                row[4].get<std::int64_t>() > 3) {
                return fail(i, "group must be 1, 2 or 3");
            }
            parsed.group = static_cast<int>(row[4].get<std::int64_t>());
        }
        out.push_back(std::move(parsed));
    }
    return out;
}

// A linear scan; the pointer points into rows and holds only while rows is unchanged.
const OptionRow* find_row(const OptionRows& rows, const std::string& key) {
    for (const OptionRow& row : rows) {
        if (row.key == key) return &row;
    }
    return nullptr;
}

}  // namespace vuvudovi::runner
