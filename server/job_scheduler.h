#pragma once
// Runs the jobs the store holds: picks "Ready" jobs whose inputs are there,
// builds their plans, hands them to an executor and records how they end.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "executor.h"
#include "runner_config.h"
#include "store.h"

namespace vuvudovi::server {

class JobScheduler {
public:
    // Job logs are written under `log_dir`.
    JobScheduler(Store& store, runner::RunnerConfig config, std::unique_ptr<runner::Executor> executor,
                 std::string log_dir);
    ~JobScheduler();
    JobScheduler(const JobScheduler&) = delete;
    JobScheduler& operator=(const JobScheduler&) = delete;

    // Requeues the jobs an earlier run left "Running", then starts scheduling.
    void start();
    // Looks for runnable jobs now (after a job was registered).
    void wake();
    // Stops a job this scheduler runs and waits until its end is recorded.
    // False when the job is not one of its running jobs.
    bool stop_job(std::int64_t job_no);
    // Stops every running job of a member, before the account (and with it
    // the member's projects and jobs) is deleted.
    void stop_jobs_of(std::int64_t user_no);
    // Stops every job; they are "Ready" again for the next start.
    void shutdown();

    const runner::RunnerConfig& config() const { return config_; }

private:
    enum class Wait { Run, Wait, Fail };

    void loop();
    void scan();
    void consider(const Record& job);
    Wait inputs_ready(const Record& job, const runner::Plan& plan, std::string* why);
    void finished(std::int64_t job_no, const std::string& step, const runner::JobOutcome& outcome);
    void fail(std::int64_t job_no, const std::string& why);

    Store& store_;
    runner::RunnerConfig config_;
    std::unique_ptr<runner::Executor> executor_;
    std::string log_dir_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::int64_t> active_;  // handed to the executor, end not yet recorded
    bool wake_requested_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// The runner settings the server uses: the file `config.runner_config` when
// set, else the defaults; input roots default to the data folders, the step
// helper to the one beside the server binary, the adapter folder is always
// the one clients are told. Nothing and `error` set when the file is bad.
std::optional<runner::RunnerConfig> server_runner_config(const Config& config,
                                                         const std::vector<std::string>& data_folders,
                                                         std::string* error);

}  // namespace vuvudovi::server
