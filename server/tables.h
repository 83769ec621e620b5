#pragma once
// Field lists of the records clients may read, and the pipeline's step
// catalogue. These lists are the allow-lists of every request that names
// tables, fields or steps.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vuvudovi::server {

struct TableInfo {
    const char* name;                 // "T_PROJECT", ...
    const char* key;                  // the one sortable field
    std::vector<const char*> fields;  // readable fields in column order
};

const TableInfo& project_table();
const TableInfo& job_table();
const TableInfo& member_table();
const TableInfo& notice_table();

struct StepInfo {
    const char* number;        // "1" to "9"
    const char* display_name;  // as the client shows it: "Fixmate", "JBrowse"
    const char* record_text;   // job_step of the step's jobs: "FixMate", "Jbrowse"
    const char* folder;        // job_step_path
};

const std::array<StepInfo, 9>& step_catalogue();
// The step of `number` ("1" to "9"); nothing for any other text.
std::optional<StepInfo> step_by_number(const std::string& number);
bool is_step_display_name(const std::string& name);

// Job states.
inline constexpr const char* kReady = "Ready";
inline constexpr const char* kRunning = "Running";
inline constexpr const char* kDone = "Done";
inline constexpr const char* kError = "Error";

}  // namespace vuvudovi::server
