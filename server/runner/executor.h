#pragma once
// Runs plans. The step code builds plans only; where and how they run is the
// executor's business, so a cluster executor can stand beside the local one.
#include <functional>
#include <string>

#include "plan.h"

namespace vuvudovi::runner {

enum class JobState { Done, Error, Stopped };

struct JobOutcome {
    std::string id;
    JobState state = JobState::Error;
    std::string error;      // why it did not end Done
    std::string done_log;   // command lines and standard output
    std::string error_log;  // standard error
};

struct JobRun {
    std::string id;  // unique among queued and running jobs
    Plan plan;
    std::string log_file;    // standard output and the command lines go here
    std::string error_file;  // standard error goes here
    std::function<void(const std::string& id)> on_start;
    std::function<void(const JobOutcome&)> on_finish;
};

class Executor {
public:
    virtual ~Executor() = default;
    // Queues a job; on_start and on_finish are called from the executor's threads.
    virtual void submit(JobRun run) = 0;
    // A queued job is dropped, a running one has its process group stopped;
    // either way on_finish reports Stopped. False when the id is unknown.
    virtual bool stop(const std::string& id) = 0;
    // Stops every job and waits for the workers.
    virtual void shutdown() = 0;
};

}  // namespace vuvudovi::runner
