#pragma once
// Runs jobs on this machine: a fixed pool of workers, and a thread budget so
// that the jobs running at once ask for no more cores than configured. Each
// job runs in its own process group, so stopping it stops every tool it
// started.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "executor.h"
#include "runner_config.h"

namespace vuvudovi::runner {

class LocalExecutor : public Executor {
public:
    // `workers` jobs at most run at once, together using at most
    // `thread_budget` of their plans' threads (a larger job runs alone).
    LocalExecutor(int workers, int thread_budget);
    // Sized from the configuration: max_parallel_jobs workers, threads cores.
    explicit LocalExecutor(const RunnerConfig& config);
    ~LocalExecutor() override;
    LocalExecutor(const LocalExecutor&) = delete;
    LocalExecutor& operator=(const LocalExecutor&) = delete;

    void submit(JobRun run) override;
    bool stop(const std::string& id) override;
    void shutdown() override;

    // Runs one plan in the calling thread (tests and the benchmark use it).
    static JobOutcome run_now(const JobRun& run);

private:
    struct Running {
        int pgid = 0;  // 0 until its first process started
        bool stop_requested = false;
    };
    void worker();
    JobOutcome run_job(const JobRun& run);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<JobRun> queue_;
    std::map<std::string, Running> running_;
    std::vector<std::thread> workers_;
    int thread_budget_;
    int threads_in_use_ = 0;
    bool stopping_ = false;

    friend class ProcessRunner;
};

}  // namespace vuvudovi::runner
