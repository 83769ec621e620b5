/*
 * Turns a stored or requested job record into a JobRecord, reading only the fields that decide
 * what a job runs. A value that is not an object yields a record with every field at its default:
 * empty texts and step 0.
 */
#include "job_record.h"

namespace vuvudovi::runner {
namespace {

// Integers are rendered in decimal, so a job_no of 42 reads as "42". An absent key, null, a float
// or any other value reads as an empty text.
std::string text_field(const nlohmann::ordered_json& record, const char* name) {
    const auto it = record.find(name);
    if (it == record.end()) return "";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
    return "";
}

}  // namespace

JobRecord job_record_from_json(const nlohmann::ordered_json& record) {
    JobRecord job;
    if (!record.is_object()) return job;
    job.job_no = text_field(record, "job_no");
    const std::string step = text_field(record, "job_step_no");
    // Only a single digit from 1 to 9 gives a step. Values such as "10", "0", "" or 3.0 all give
    // 0.
    job.step = step.size() == 1 && step[0] >= '1' && step[0] <= '9' ? step[0] - '0' : 0;
    job.job_path = text_field(record, "job_path");
    job.job_step_path = text_field(record, "job_step_path");
    job.job_file1 = text_field(record, "job_file1");
    job.job_file2 = text_field(record, "job_file2");
    job.job_rtn_path_01 = text_field(record, "job_rtn_path_01");
    job.job_rtn_path_02 = text_field(record, "job_rtn_path_02");
    job.job_rtn_path_03 = text_field(record, "job_rtn_path_03");
    return job;
}

}  // namespace vuvudovi::runner
