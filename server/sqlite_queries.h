/*
 * Holds SQL text used by the SQLite store: paged list queries in ascending and descending forms,
 * per-owner counts, single-row lookups and the job step range query. Each list pair differs only
 * in sort direction. The store picks one by Page::descending and binds owner (where there is one),
 * then limit, then offset.
 */
#pragma once
// The SQL of the store's list and count queries, named so that the load
// check can show their query plans. Values are always bound parameters.
namespace vuvudovi::server::sql {

// Matches the select list of the three project queries below; keep them in step when a column is
// added.
inline constexpr const char* kProjectColumns =
    "pj_no, pj_name, pj_memo, pj_runtype, pj_viewmode, pj_path, pj_ref, pj_track, pj_create, pj_update, "
    "pj_step, pj_running";

// The page's keys come from the covering owner index, so that a deep OFFSET
// walks index entries only; the ten rows are then read by key.
inline constexpr const char* kListProjectsDesc =
    "SELECT pj_no, pj_name, pj_memo, pj_runtype, pj_viewmode, pj_path, pj_ref, pj_track, pj_create, "
    "pj_update, "
    "pj_step, pj_running FROM T_PROJECT WHERE pj_no IN (SELECT pj_no FROM T_PROJECT WHERE pj_us_no = ? "
    "ORDER BY pj_no DESC LIMIT ? OFFSET ?) ORDER BY pj_no DESC";
// The ascending twin of the query above. Both cut the page inside the subquery so only that page's
// full rows are fetched, and both sort again outside because IN returns rows in no set order.
inline constexpr const char* kListProjectsAsc =
    "SELECT pj_no, pj_name, pj_memo, pj_runtype, pj_viewmode, pj_path, pj_ref, pj_track, pj_create, "
    "pj_update, "
    "pj_step, pj_running FROM T_PROJECT WHERE pj_no IN (SELECT pj_no FROM T_PROJECT WHERE pj_us_no = ? "
    "ORDER BY pj_no ASC LIMIT ? OFFSET ?) ORDER BY pj_no ASC";
// Answered from idx_project_owner, whose leading column is pj_us_no.
inline constexpr const char* kCountProjects = "SELECT COUNT(*) FROM T_PROJECT WHERE pj_us_no = ?";
// Both the number and the owner must match, so another user's project reads as absent rather than
// as forbidden.
inline constexpr const char* kProjectByNo =
    "SELECT pj_no, pj_name, pj_memo, pj_runtype, pj_viewmode, pj_path, pj_ref, pj_track, pj_create, "
    "pj_update, "
    "pj_step, pj_running FROM T_PROJECT WHERE pj_no = ? AND pj_us_no = ?";
// Finds a project of a different owner that uses the same folder path; idx_project_path serves the
// lookup, and LIMIT 1 stops at the first hit.
inline constexpr const char* kProjectPathOfOther =
    "SELECT 1 FROM T_PROJECT WHERE pj_path = ? AND pj_us_no <> ? LIMIT 1";

// Pages on user_no alone, which is the rowid, so no keyed subquery is used here.
inline constexpr const char* kListMembersDesc =
    "SELECT user_no, user_id, user_pw, user_name_l, user_name_f, user_email, user_tel, user_organization, "
    "user_level, user_create_date FROM T_MEMBER ORDER BY user_no DESC LIMIT ? OFFSET ?";
inline constexpr const char* kListMembersAsc =
    "SELECT user_no, user_id, user_pw, user_name_l, user_name_f, user_email, user_tel, user_organization, "
    "user_level, user_create_date FROM T_MEMBER ORDER BY user_no ASC LIMIT ? OFFSET ?";
// Counts every member, so it reads the smallest index in full; members are few.
inline constexpr const char* kCountMembers = "SELECT COUNT(*) FROM T_MEMBER";

inline constexpr const char* kJobColumns =
    "job_no, pj_no, pj_us_id, pj_us_no, job_step_no, job_step, job_path, job_step_path, job_file1, "
    "job_file2, "
    "job_rtn_path_01, job_rtn_path_02, job_rtn_path_03, job_opt, job_opt_sub, job_command, job_running, "
    "job_new_date, job_start_date, job_end_date, job_done_log, job_error_log";
// job_step_no is TEXT and both bounds bind as text, so BETWEEN compares strings; equal-width step
// numbers order as numbers do. idx_jobs_project_step covers pj_no and the range. Rows come in step
// order, then job number order.
inline constexpr const char* kJobsOfSteps =
    "SELECT job_no, pj_no, pj_us_id, pj_us_no, job_step_no, job_step, job_path, job_step_path, job_file1, "
    "job_file2, job_rtn_path_01, job_rtn_path_02, job_rtn_path_03, job_opt, job_opt_sub, job_command, "
    "job_running, job_new_date, job_start_date, job_end_date, job_done_log, job_error_log FROM T_JOBS "
    "WHERE pj_no = ? AND pj_us_no = ? AND job_step_no BETWEEN ? AND ? ORDER BY job_step_no, job_no";

// Same subquery pattern as the project lists, keyed by idx_notice_user on (user_no, no).
inline constexpr const char* kListNoticesDesc =
    "SELECT no, pj_no, pj_name, job_step, job_state, notice_state, confirm_date FROM T_NOTICE WHERE no IN "
    "(SELECT no FROM T_NOTICE WHERE user_no = ? ORDER BY no DESC LIMIT ? OFFSET ?) ORDER BY no DESC";
inline constexpr const char* kListNoticesAsc =
    "SELECT no, pj_no, pj_name, job_step, job_state, notice_state, confirm_date FROM T_NOTICE WHERE no IN "
    "(SELECT no FROM T_NOTICE WHERE user_no = ? ORDER BY no ASC LIMIT ? OFFSET ?) ORDER BY no ASC";
inline constexpr const char* kCountNotices = "SELECT COUNT(*) FROM T_NOTICE WHERE user_no = ?";
// Notices are created 'off' and set 'on' when confirmed, so this counts unconfirmed ones;
// idx_notice_user_state can answer it.
inline constexpr const char* kCountOpenNotices =
    "SELECT COUNT(*) FROM T_NOTICE WHERE user_no = ? AND notice_state <> 'on'";

}  // namespace vuvudovi::server::sql
