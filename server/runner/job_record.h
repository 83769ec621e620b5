#pragma once
// The fields of a job record that decide what a job runs.
#include <nlohmann/json.hpp>
#include <string>

namespace vuvudovi::runner {

struct JobRecord {
    std::string job_no;
    int step = 0;  // job_step_no
    std::string job_path;
    std::string job_step_path;
    std::string job_file1;
    std::string job_file2;
    std::string job_rtn_path_01;  // sample alias or the step's own output name
    std::string job_rtn_path_02;  // variant call: ";;"-joined aliases on the last job
    std::string job_rtn_path_03;  // variant call: engine
};

// Reads a stored or requested record; numbers and texts are both accepted
// for job_no and job_step_no. Missing text fields read as empty.
JobRecord job_record_from_json(const nlohmann::ordered_json& record);

}  // namespace vuvudovi::runner
