/*
 * Holds the field allow-lists of the four client-readable tables and the nine-step pipeline
 * catalogue as function-local statics, built once on the first call and returned by reference, so
 * callers may keep the references for the program's lifetime. step_by_number and
 * is_step_display_name scan the catalogue in order and compare text exactly, with case counting.
 */
#include "tables.h"

namespace vuvudovi::server {

const TableInfo& project_table() {
    static const TableInfo info{"T_PROJECT",
                                "pj_no",
                                {"pj_no", "pj_name", "pj_memo", "pj_runtype", "pj_viewmode", "pj_path",
                                 "pj_ref", "pj_track", "pj_create", "pj_update", "pj_step", "pj_running"}};
    return info;
}

const TableInfo& job_table() {
    static const TableInfo info{
        "T_JOBS", "job_no", {"job_no",          "pj_no",        "pj_us_id",        "pj_us_no",
                             "job_step_no",     "job_step",     "job_path",        "job_step_path",
                             "job_file1",       "job_file2",    "job_rtn_path_01", "job_rtn_path_02",
                             "job_rtn_path_03", "job_opt",      "job_opt_sub",     "job_command",
                             "job_running",     "job_new_date", "job_start_date",  "job_end_date",
                             "job_done_log",    "job_error_log"}};
    return info;
}

const TableInfo& member_table() {
    // user_pw is not in this list, so a request held to these fields cannot read the password hash
    // that MemberRecord carries.
    static const TableInfo info{"T_MEMBER",
                                "user_no",
                                {"user_no", "user_id", "user_name_l", "user_name_f", "user_email", "user_tel",
                                 "user_organization", "user_level", "user_create_date"}};
    return info;
}

const TableInfo& notice_table() {
    static const TableInfo info{
        "T_NOTICE",
        "no",
        {"no", "pj_no", "pj_name", "job_step", "job_state", "notice_state", "confirm_date"}};
    return info;
}

const std::array<StepInfo, 9>& step_catalogue() {
    // Display name and record text differ in case for steps 4 and 9 ("Fixmate" against "FixMate",
    // "JBrowse" against "Jbrowse"), so code that names a step to the client and code that matches
    // job_step in job rows must each use their own column.
    static const std::array<StepInfo, 9> steps{{
        {"1", "FastQC", "FastQC", "01.fastQC"},
        {"2", "Trimmomatic", "Trimmomatic", "02.Trim"},
        {"3", "Mapping", "Mapping", "03.mapping"},
        {"4", "Fixmate", "FixMate", "04.fixmate"},
        {"5", "Filter", "Filter", "05.filter"},
        {"6", "Remove Duplicates", "Remove Duplicates", "06.rm_duplicates"},
        {"7", "Variant Call", "Variant Call", "07.variant_call"},
        {"8", "SNPEff", "SNPEff", "08.snpeff"},
        {"9", "JBrowse", "Jbrowse", "09.jbrowse"},
    }};
    return steps;
}

std::optional<StepInfo> step_by_number(const std::string& number) {
    for (const StepInfo& step : step_catalogue()) {
        // Exact comparison: " 1", "01" and "10" find nothing, so only a bare digit from 1 to 9
        // yields a step.
        if (number == step.number) return step;
    }
    return std::nullopt;
}

bool is_step_display_name(const std::string& name) {
    for (const StepInfo& step : step_catalogue()) {
        // Only display_name is matched, so the record text "FixMate" gives false.
        if (name == step.display_name) return true;
    }
    return false;
}

}  // namespace vuvudovi::server
