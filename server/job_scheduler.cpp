/*
 * Runs stored jobs from a background thread. loop() calls scan() every two seconds or sooner when
 * woken, and scan() hands each Ready job that is not already active to consider(). consider()
 * builds the plan, checks the inputs, claims the job in the store and submits it to the executor.
 * The executor's on_finish callback calls finished(), which records the end, removes the job from
 * active_ and wakes the loop. mutex_ guards active_, wake_requested_ and stopping_, and changed_
 * wakes both the loop and stop_job waiters. shutdown() joins the loop before it shuts the executor
 * down.
 */
#include "job_scheduler.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "log.h"
#include "shell_quote.h"
#include "steps.h"
#include "tables.h"
#include "text_util.h"

namespace vuvudovi::server {
namespace {

namespace fs = std::filesystem;

// Waiting jobs are looked at again this often: an input may appear without
// a job of this server writing it.
constexpr auto kRescan = std::chrono::seconds(2);
// A job's logs are kept in the record up to this size (the end of them).
constexpr std::size_t kMaxLogBytes = 256 * 1024;
// How long stop_job waits for a stopped job's end to be recorded before it returns false.
constexpr auto kStopWait = std::chrono::seconds(60);

// Keeps only the last kMaxLogBytes bytes after a marker line. For example, 300 KiB of output keeps
// its final 256 KiB, so the newest messages, where an error usually shows, survive.
std::string tail_of(const std::string& text) {
    if (text.size() <= kMaxLogBytes) return text;
    return "[... earlier output left out]\n" + text.substr(text.size() - kMaxLogBytes);
}

std::int64_t job_no_of(const Record& job) { return job.at("job_no").get<std::int64_t>(); }

// A missing key gives empty text, and a value that is not a string gives its JSON text, so a
// number 7 reads as "7".
std::string text_of(const Record& job, const char* key) {
    const auto it = job.find(key);
    if (it == job.end()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// Converts the stored option rows. enabled is true only for the exact text "True", and an empty
// group becomes 0. A group that is not a number makes std::stoi throw, which ends the current
// scan; loop() then logs it.
runner::OptionRows runner_rows(const std::vector<OptionRow>& stored) {
    runner::OptionRows rows;
    for (const OptionRow& row : stored) {
        runner::OptionRow out;
        out.key = row.key;
        out.flag = row.flag;
        out.value = row.value;
        out.enabled = row.enabled == "True";
        out.group = row.group.empty() ? 0 : std::stoi(row.group);
        rows.push_back(std::move(out));
    }
    return rows;
}

// The step folder of a job with a trailing "/", for prefix tests.
std::string folder_of(const Record& job) {
    return text_of(job, "job_path") + "/" + text_of(job, "job_step_path") + "/";
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// If the file cannot be opened, the stream fails and the result is empty text.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The folder of the running binary, read from /proc/self/exe. It is empty when the link cannot be
// read.
std::string own_folder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

}  // namespace

JobScheduler::JobScheduler(Store& store, runner::RunnerConfig config,
                           std::unique_ptr<runner::Executor> executor, std::string log_dir)
    : store_(store),
      config_(std::move(config)),
      executor_(std::move(executor)),
      log_dir_(std::move(log_dir)) {}

JobScheduler::~JobScheduler() { shutdown(); }

void JobScheduler::start() {
    std::error_code ec;
    // The error code is ignored here, so a folder that cannot be made shows up only when the log
    // files are written.
    fs::create_directories(log_dir_, ec);
    // The tools of a job that was running have been stopped with the server;
    // its step runs again from the start and rewrites its outputs.
    for (const Record& job : store_.jobs_in_state(kRunning)) {
        const std::int64_t job_no = job_no_of(job);
        // A job whose project folder is gone cannot run again, so it is marked Error instead of
        // being requeued.
        if (!fs::is_directory(text_of(job, "job_path"))) {
            fail(job_no, "The server stopped while this job ran, and its project folder is gone.");
            log_line("Job " + std::to_string(job_no) + " was running when the server stopped; " +
                     "its project folder is gone, so it ended Error");
            continue;
        }
        store_.requeue_job(
            job_no, "The server stopped while this job ran (" + now_text() + "); it was queued again.");
        log_line("Job " + std::to_string(job_no) + " was running when the server stopped; queued again");
    }
    // The thread starts after the requeueing, so its first scan already sees those jobs as Ready.
    thread_ = std::thread([this] { loop(); });
}

void JobScheduler::wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_requested_ = true;
    }
    changed_.notify_all();
}

// Only jobs in active_ can be stopped, and the executor is told the job number as text.
bool JobScheduler::stop_job(std::int64_t job_no) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (active_.count(job_no) == 0) return false;
    }
    executor_->stop(std::to_string(job_no));
    std::unique_lock<std::mutex> lock(mutex_);
    // The lock is released between the check and this wait. If finished() erased the job in
    // between, the predicate is already true and the call returns at once; otherwise it returns
    // false after kStopWait.
    return changed_.wait_for(lock, kStopWait, [&] { return active_.count(job_no) == 0; });
}

// The member's jobs are read from the store's Running list and stopped one after another, each
// stop waiting for its own end.
void JobScheduler::stop_jobs_of(std::int64_t user_no) {
    for (const Record& job : store_.jobs_in_state(kRunning)) {
        if (job.at("pj_us_no").get<std::int64_t>() == user_no) stop_job(job_no_of(job));
    }
}

// Only the first call does the work; later calls return at once. The loop is joined before the
// executor shuts down, so no job is submitted while the executor stops. Jobs stopped by that
// shutdown see stopping_ set in finished() and are requeued.
void JobScheduler::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    executor_->shutdown();
}

void JobScheduler::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // The flag is cleared before scanning, so a wake() that arrives during the scan makes the
        // next wait return at once.
        wake_requested_ = false;
        // The lock is dropped for the scan, because consider() and finished() take it themselves.
        lock.unlock();
        try {
            scan();
        } catch (const std::exception& e) {
            log_line(std::string("Job scheduling failed: ") + e.what());
        }
        lock.lock();
        // The wait returns on shutdown, on a wake, or after kRescan, whichever comes first.
        changed_.wait_for(lock, kRescan, [this] { return stopping_ || wake_requested_; });
    }
}

void JobScheduler::scan() {
    for (const Record& job : store_.jobs_in_state(kReady)) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
            // Jobs already in active_ are skipped, so a job is never submitted twice while its
            // state in the store may still read Ready.
            if (active_.count(job_no_of(job)) != 0) continue;
        }
        consider(job);
    }
}

// A plan error or a Fail from the input check ends the job as Error. A Wait leaves it Ready for a
// later scan.
void JobScheduler::consider(const Record& job) {
    const std::int64_t job_no = job_no_of(job);
    const runner::JobRecord record = runner::job_record_from_json(job);
    const runner::PlanResult result =
        runner::build_plan(record, runner_rows(store_.job_options(job_no)), config_);
    if (!result.ok()) {
        fail(job_no, result.error);
        return;
    }
    std::string why;
    switch (inputs_ready(job, result.plan, &why)) {
        case Wait::Wait:
            return;
        case Wait::Fail:
            fail(job_no, why);
            return;
        case Wait::Run:
            break;
    }
    // claim_job stores the start date and the plan's script text. When it returns false, the job
    // is left alone.
    if (!store_.claim_job(job_no, now_text(), runner::plan_script_text(result.plan))) return;

    const std::string id = std::to_string(job_no);
    const std::string step = text_of(job, "job_step");
    runner::JobRun run;
    run.id = id;
    run.plan = result.plan;
    run.log_file = log_dir_ + "/job_" + id + ".log";
    run.error_file = log_dir_ + "/job_" + id + ".err";
    // The callback captures this, so the scheduler must outlive every job it submitted; shutdown()
    // stops the executor before the scheduler goes away.
    run.on_finish = [this, job_no, step](const runner::JobOutcome& outcome) {
        finished(job_no, step, outcome);
    };
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The job enters active_ before submit, so a job that ends at once cannot have its erase
        // in finished() run before this insert and stay active forever.
        active_.insert(job_no);
    }
    log_line("Job " + id + " (" + step + ") started");
    executor_->submit(std::move(run));
}

// A job runs once every input exists and no unfinished job of its project
// writes into the folder the input lies in (a file may exist half-written).
JobScheduler::Wait JobScheduler::inputs_ready(const Record& job, const runner::Plan& plan, std::string* why) {
    const std::int64_t job_no = job_no_of(job);
    const auto project_jobs =
        store_.jobs(job.at("pj_us_no").get<std::int64_t>(), job.at("pj_no").get<std::int64_t>(), "1", "9");
    // For each input, any other Ready or Running job whose step folder contains it makes this job
    // wait. An input that exists passes. A missing input fails the job only when a job writing to
    // that folder ended in Error; otherwise the job waits. Example: input /p/a/x.fq with a Running
    // job whose folder is /p/a/ gives Wait.
    for (const std::string& input : plan.inputs) {
        bool pending = false;
        bool failed = false;
        for (const Record& other : project_jobs) {
            // The job itself is skipped. The trailing "/" from folder_of keeps folder /p/a from
            // matching an input under /p/ab/.
            if (job_no_of(other) == job_no || !starts_with(input, folder_of(other))) continue;
            const std::string state = text_of(other, "job_running");
            pending = pending || state == kReady || state == kRunning;
            failed = failed || state == kError;
        }
        if (pending) return Wait::Wait;
        std::error_code ec;
        if (fs::exists(input, ec)) continue;
        if (failed) {
            *why = "Input " + input + " is missing: the job that writes it ended with an error.";
            return Wait::Fail;
        }
        return Wait::Wait;
    }
    return Wait::Run;
}

void JobScheduler::finished(std::int64_t job_no, const std::string& step, const runner::JobOutcome& outcome) {
    bool stopping = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping = stopping_;
    }
    const std::string id = std::to_string(job_no);
    try {
        // A Stopped outcome counts as a server stop only while shutting down. A job stopped
        // through stop_job is recorded as Error.
        if (outcome.state == runner::JobState::Stopped && stopping) {
            store_.requeue_job(job_no, "The server stopped while this job ran (" + now_text() +
                                           "); it runs again at the next start.");
            log_line("Job " + id + " (" + step +
                     ") stopped with the server; it runs again at the next start");
        } else {
            JobEnd end;
            end.job_no = job_no;
            end.state = outcome.state == runner::JobState::Done ? kDone : kError;
            end.end_date = now_text();
            // The logs the executor returns are preferred; when they are empty, the files under
            // log_dir_ are read instead.
            const std::string done_log =
                outcome.done_log.empty() ? read_file(log_dir_ + "/job_" + id + ".log") : outcome.done_log;
            std::string error_log =
                outcome.error_log.empty() ? read_file(log_dir_ + "/job_" + id + ".err") : outcome.error_log;
            // The executor's error message is added on its own line, only to Error ends.
            if (!outcome.error.empty() && end.state == kError) {
                if (!error_log.empty() && error_log.back() != '\n') error_log += "\n";
                error_log += outcome.error + "\n";
            }
            end.done_log = tail_of(done_log);
            end.error_log = tail_of(error_log);
            store_.finish_job(end);
            log_line("Job " + id + " (" + step + ") ended " + end.state +
                     (outcome.error.empty() ? "" : ": " + outcome.error));
        }
    } catch (const std::exception& e) {
        // A store failure is only logged. The job still leaves active_ below, so stop_job waiters
        // and later scans are not blocked.
        log_line("Cannot record the end of job " + id + ": " + e.what());
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        active_.erase(job_no);
        // The wake makes the loop look at once at jobs waiting for this job's outputs.
        wake_requested_ = true;
    }
    changed_.notify_all();
}

void JobScheduler::fail(std::int64_t job_no, const std::string& why) {
    JobEnd end;
    end.job_no = job_no;
    end.state = kError;
    end.end_date = now_text();
    end.error_log = why + "\n";
    // The end is logged only when finish_job reports that it recorded it.
    if (store_.finish_job(end)) log_line("Job " + std::to_string(job_no) + " ended Error: " + why);
}

std::optional<runner::RunnerConfig> server_runner_config(const Config& config,
                                                         const std::vector<std::string>& data_folders,
                                                         std::string* error) {
    runner::RunnerConfig runner;
    if (!config.runner_config.empty()) {
        std::ifstream in(config.runner_config, std::ios::binary);
        if (!in) {
            if (error) *error = "cannot read runner config " + config.runner_config;
            return std::nullopt;
        }
        std::ostringstream text;
        text << in.rdbuf();
        std::string message;
        auto parsed = runner::parse_runner_config(
            text.str(), fs::path(config.runner_config).parent_path().string(), &message);
        if (!parsed) {
            if (error) *error = config.runner_config + ": " + message;
            return std::nullopt;
        }
        runner = *parsed;
    } else {
        // Without a runner config file, the thread count comes from config.cpu_count.
        runner.threads = config.cpu_count;
    }
    if (runner.input_roots.empty()) runner.input_roots = data_folders;
    // Clients pick adapter files from the folder the login reply names.
    runner.trimmomatic_adapters = config.trimmomatic_adapters;
    // A helper is searched for only when step_helper still has its default value. The binary's
    // folder is tried first, then its runner/ subfolder, and the first executable found is used;
    // if neither has one, the default stays.
    if (runner.step_helper == runner::RunnerConfig{}.step_helper) {
        // Installed beside the server, or in the build tree's runner folder.
        for (const char* sub : {"/", "/runner/"}) {
            const std::string beside = own_folder() + sub + runner.step_helper;
            if (::access(beside.c_str(), X_OK) == 0) {
                runner.step_helper = beside;
                break;
            }
        }
    }
    return runner;
}

}  // namespace vuvudovi::server
