/*
 * Runs job plans on the local machine. Submitted runs wait in a FIFO queue until a worker thread
 * takes them, and a thread budget limits how many run at once. run_plan does the work: it creates
 * the folders, opens the logs, checks the inputs, and splits the commands into pipelines. Each
 * pipeline runs in its own process group, and a stop request sends SIGTERM to the group, then
 * SIGKILL after a grace period. The queue, the running map, the threads in use and the stopping
 * flag are shared under mutex_ and signalled through wake_. run_now runs a plan in the caller's
 * thread without any of this bookkeeping.
 */
#include "local_executor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell_quote.h"

extern char** environ;

namespace vuvudovi::runner {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// read_tail keeps only the last 256 KiB of each log in the outcome.
constexpr std::size_t kLogTail = 256 * 1024;
// How often a running job looks for a stop request.
constexpr int kPollMs = 50;
// Time a process group has after SIGTERM before it gets SIGKILL.
constexpr auto kKillGrace = std::chrono::seconds(5);

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    // Closes the descriptor it holds before taking the other one. A self-move leaves it unchanged.
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

Fd open_for_writing(const std::string& path, bool append) {
    // O_CLOEXEC keeps children from inheriting the descriptor except through the spawn's dup2
    // actions. The file is truncated unless append is set.
    return Fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644));
}

void write_text(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A failed or zero-length write ends the loop silently, and the rest of the text is
        // dropped.
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string read_tail(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // For a 300 KiB log, reading starts at 44 KiB and the text gets a "[...]" line in front.
    const std::streamoff start = size > static_cast<std::streamoff>(kLogTail) ? size - kLogTail : 0;
    in.seekg(start);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return start > 0 ? "[...]\n" + text : text;
}

bool found_in_path(const std::string& program) {
    // A name with a slash is checked directly. Any other name is looked up in each PATH folder,
    // using "/usr/bin:/bin" when PATH is unset. Empty PATH entries are skipped.
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

std::string missing_program(const Command& command) {
    // When program_setting is set, appends a hint naming that configuration key.
    const auto setting = [&](const std::string& what) {
        return command.program_setting.empty()
                   ? what
                   : what + ": set " + command.program_setting + " in the runner configuration";
    };
    if (!command.program_file.empty() && !fs::exists(command.program_file)) {
        return setting(command.program_file + " not found");
    }
    if (command.argv.empty() || !found_in_path(command.argv[0])) {
        return setting("program " + (command.argv.empty() ? std::string("(none)") : command.argv[0]) +
                       " not found");
    }
    return "";
}

std::string status_text(int status) {
    // For example "exit status 2", or "signal" followed by strsignal's description.
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "unknown status";
}

// A descriptor that becomes readable when the process ends, so that a job
// goes on the moment a command ends; -1 where the kernel has none.
Fd open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    // The syscall returns -1 on failure, which Fd treats as no descriptor.
    return Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return Fd();
#endif
}

// Waits until one of the processes not yet done ends, or kPollMs passes.
void wait_for_exit(const std::vector<pid_t>& pids, const std::vector<Fd>& exits,
                   const std::vector<bool>& done) {
    std::vector<pollfd> fds;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        if (done[i]) continue;
        // A single process without a descriptor turns the whole wait into a sleep.
        if (exits[i].get() < 0) {
            // Without a descriptor for every process, fall back to a short sleep.
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            return;
        }
        fds.push_back(pollfd{exits[i].get(), POLLIN, 0});
    }
    ::poll(fds.data(), fds.size(), kPollMs);
}

// Hooks that tie a run to the executor's bookkeeping; empty for run_now.
struct StopHooks {
    std::function<bool(int pgid)> started;  // false: a stop came first
    std::function<bool()> stop_requested;
};

// Starts one pipeline (one command, or several joined by pipes) in one
// process group and waits for all of it. Returns an error text, "" on success.
std::string run_pipeline(const std::vector<const Command*>& pipeline, const std::string& default_cwd,
                         int log_fd, int err_fd, const StopHooks& hooks, bool* stopped) {
    std::vector<pid_t> pids;
    std::vector<Fd> exits;  // one per process, beside pids
    pid_t pgid = 0;
    Fd previous_read;
    // The first command of a pipeline reads from /dev/null.
    Fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    std::string error;
    for (std::size_t i = 0; i < pipeline.size(); ++i) {
        const Command& command = *pipeline[i];
        Fd out_file;
        Fd pipe_read, pipe_write;
        // A command that pipes to the next one ignores its stdout_file. Otherwise its output goes
        // to stdout_file if set, or to the job log.
        if (command.pipe_to_next) {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) {
                error = std::string("cannot create a pipe: ") + std::strerror(errno);
                break;
            }
            pipe_read = Fd(fds[0]);
            pipe_write = Fd(fds[1]);
        } else if (!command.stdout_file.empty()) {
            out_file = open_for_writing(command.stdout_file, false);
            if (out_file.get() < 0) {
                error = "cannot write " + command.stdout_file + ": " + std::strerror(errno);
                break;
            }
        }
        const int in_fd = previous_read.get() >= 0 ? previous_read.get() : null_in.get();
        const int out_fd = command.pipe_to_next  ? pipe_write.get()
                           : out_file.get() >= 0 ? out_file.get()
                                                 : log_fd;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 onto 0, 1 and 2 clears close-on-exec for the child, so only these three descriptors
        // pass through.
        posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
        posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
        const std::string cwd = command.cwd.empty() ? default_cwd : command.cwd;
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults, empty;
        sigemptyset(&defaults);
        // The listed signals are reset to default and the mask is cleared, so the tools end on
        // SIGTERM whatever the server's own signal settings are.
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, sig);
        sigemptyset(&empty);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setsigmask(&attr, &empty);
        // With pgid 0 the first command becomes the group leader. Later commands join its group,
        // so kill(-pgid) reaches the whole pipeline.
        posix_spawnattr_setpgroup(&attr, pgid);
        posix_spawnattr_setflags(&attr,
                                 POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        std::vector<char*> argv;
        for (const std::string& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        // On failure the loop stops. Processes already started are sent SIGTERM below and still
        // waited for.
        if (rc != 0) {
            error = "cannot start " + command.argv[0] + ": " + std::strerror(rc);
            break;
        }
        // The started hook records the group. If a stop already arrived, the group is terminated
        // at once.
        if (pgid == 0) {
            pgid = pid;
            if (hooks.started && !hooks.started(pgid)) {
                ::kill(-pgid, SIGTERM);
                *stopped = true;
            }
        }
        pids.push_back(pid);
        exits.emplace_back(open_pidfd(pid));
        // The next command reads from this pipe. The parent's write end closes at the end of this
        // iteration, so the reader sees end of file once the writer ends.
        previous_read = std::move(pipe_read);
    }
    previous_read.reset();
    if (!error.empty() && pgid != 0) ::kill(-pgid, SIGTERM);

    // Waits for every process, stopping the group when asked to.
    std::vector<int> statuses(pids.size(), 0);
    std::vector<bool> done(pids.size(), false);
    std::size_t remaining = pids.size();
    Clock::time_point term_sent{};
    bool killed = false;
    while (remaining > 0) {
        for (std::size_t i = 0; i < pids.size(); ++i) {
            if (done[i]) continue;
            const pid_t r = ::waitpid(pids[i], &statuses[i], WNOHANG);
            // ECHILD also counts as done, so the loop cannot wait forever on a process that cannot
            // be reaped.
            if (r == pids[i] || (r < 0 && errno == ECHILD)) {
                done[i] = true;
                --remaining;
            }
        }
        if (remaining == 0) break;
        // A new stop request sends SIGTERM. When the started hook set stopped, the grace clock
        // starts here instead.
        if (!*stopped && hooks.stop_requested && hooks.stop_requested()) {
            *stopped = true;
            ::kill(-pgid, SIGTERM);
            term_sent = Clock::now();
        } else if (*stopped && term_sent == Clock::time_point{}) {
            term_sent = Clock::now();
        }
        // SIGKILL is sent once, after kKillGrace has passed since SIGTERM.
        if (*stopped && !killed && Clock::now() - term_sent > kKillGrace) {
            ::kill(-pgid, SIGKILL);
            killed = true;
        }
        wait_for_exit(pids, exits, done);
    }
    // A stop that came while the processes were ending still counts as a stop.
    if (!*stopped && hooks.stop_requested && hooks.stop_requested()) *stopped = true;
    // A start failure or a stop returns before the exit statuses are looked at. The caller tells a
    // stop apart by the stopped flag.
    if (!error.empty() || *stopped) return error;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        // The first failing process in pipeline order is reported, for example "sort ended with
        // exit status 1".
        if (!WIFEXITED(statuses[i]) || WEXITSTATUS(statuses[i]) != 0) {
            return pipeline[i]->argv[0] + " ended with " + status_text(statuses[i]);
        }
    }
    return "";
}

JobOutcome run_plan(const JobRun& run, const StopHooks& hooks) {
    JobOutcome outcome;
    outcome.id = run.id;
    const Plan& plan = run.plan;
    auto finish = [&](JobState state, const std::string& error) {
        outcome.state = state;
        outcome.error = error;
        outcome.done_log = read_tail(run.log_file);
        outcome.error_log = read_tail(run.error_file);
        return outcome;
    };
    std::error_code ec;
    // A folder failure ends the job before the logs exist, so both log tails are empty.
    for (const std::string& folder : plan.folders) {
        fs::create_directories(folder, ec);
        if (ec) return finish(JobState::Error, "cannot create " + folder + ": " + ec.message());
    }
    // Errors here are left to show up when the log files are opened below.
    for (const std::string& log : {run.log_file, run.error_file}) {
        fs::create_directories(fs::path(log).parent_path(), ec);
    }
    Fd log_fd = open_for_writing(run.log_file, false);
    Fd err_fd = open_for_writing(run.error_file, false);
    if (log_fd.get() < 0 || err_fd.get() < 0) return finish(JobState::Error, "cannot write the job's logs");
    for (const std::string& note : plan.notes) write_text(log_fd.get(), "# " + note + "\n");
    for (const std::string& input : plan.inputs) {
        if (!fs::exists(input)) {
            const std::string error = "input not found: " + input;
            write_text(err_fd.get(), error + "\n");
            return finish(JobState::Error, error);
        }
    }
    // Commands are chained while pipe_to_next is set. A(pipe) B(pipe) C D give the pipelines [A,
    // B, C] and [D]. A last command with pipe_to_next still ends its group at the end of the list.
    for (std::size_t i = 0; i < plan.commands.size();) {
        std::vector<const Command*> pipeline;
        Plan one;
        do {
            pipeline.push_back(&plan.commands[i]);
            one.commands.push_back(plan.commands[i]);
        } while (plan.commands[i++].pipe_to_next && i < plan.commands.size());
        one.step_dir = plan.step_dir;
        // one holds only this pipeline and the step folder, so that plan_command_text can log the
        // command line.
        write_text(log_fd.get(), "$ " + plan_command_text(one));
        // Every program of the pipeline is checked before any of them is started.
        for (const Command* command : pipeline) {
            const std::string missing = missing_program(*command);
            if (!missing.empty()) {
                write_text(err_fd.get(), missing + "\n");
                return finish(JobState::Error, missing);
            }
        }
        bool stopped = false;
        const std::string error =
            run_pipeline(pipeline, plan.step_dir, log_fd.get(), err_fd.get(), hooks, &stopped);
        if (stopped) {
            write_text(err_fd.get(), "Stopped on request.\n");
            return finish(JobState::Stopped, "stopped on request");
        }
        if (!error.empty()) {
            write_text(err_fd.get(), error + "\n");
            return finish(JobState::Error, error);
        }
    }
    // Temporaries are removed only after every command succeeded. Removal errors are ignored.
    for (const std::string& temporary : plan.temporaries) fs::remove(temporary, ec);
    return finish(JobState::Done, "");
}

// Clamps the plan's threads to between 1 and the budget. A plan asking for 16 with a budget of 8
// gets 8; one asking for 0 gets 1.
int job_threads(const JobRun& run, int budget) { return std::max(1, std::min(run.plan.threads, budget)); }

}  // namespace

// At least one worker is started, and the budget is at least 1.
LocalExecutor::LocalExecutor(int workers, int thread_budget) : thread_budget_(std::max(1, thread_budget)) {
    for (int i = 0; i < std::max(1, workers); ++i) workers_.emplace_back([this] { worker(); });
}

LocalExecutor::LocalExecutor(const RunnerConfig& config)
    : LocalExecutor(config.max_parallel_jobs, config.threads) {}

LocalExecutor::~LocalExecutor() { shutdown(); }

void LocalExecutor::submit(JobRun run) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(run));
    }
    // notify_all, since any waiting worker may be the one to take the job.
    wake_.notify_all();
}

// A queued job is removed under the lock, but its on_finish is called after unlocking. That way
// the callback can use the executor without deadlocking on the non-recursive mutex.
bool LocalExecutor::stop(const std::string& id) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto queued =
        std::find_if(queue_.begin(), queue_.end(), [&](const JobRun& r) { return r.id == id; });
    if (queued != queue_.end()) {
        JobRun run = std::move(*queued);
        queue_.erase(queued);
        lock.unlock();
        if (run.on_finish)
            run.on_finish(JobOutcome{id, JobState::Stopped, "stopped before it started", "", ""});
        return true;
    }
    const auto running = running_.find(id);
    if (running == running_.end()) return false;
    running->second.stop_requested = true;
    // pgid is still 0 before the first process starts. The started hook then sees stop_requested
    // and terminates the group itself.
    if (running->second.pgid > 0) ::kill(-running->second.pgid, SIGTERM);
    return true;
}

void LocalExecutor::shutdown() {
    std::deque<JobRun> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A repeat call after a finished shutdown returns at once.
        if (stopping_ && workers_.empty()) return;
        stopping_ = true;
        // Queued runs are taken out now and reported Stopped only after the workers have been
        // joined.
        dropped.swap(queue_);
        for (auto& [id, running] : running_) {
            running.stop_requested = true;
            if (running.pgid > 0) ::kill(-running.pgid, SIGTERM);
        }
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
    workers_.clear();
    for (JobRun& run : dropped) {
        if (run.on_finish) run.on_finish(JobOutcome{run.id, JobState::Stopped, "the server stopped", "", ""});
    }
}

// Runs in the calling thread, outside the budget and running_, so stop cannot reach it.
JobOutcome LocalExecutor::run_now(const JobRun& run) { return run_plan(run, StopHooks{}); }

void LocalExecutor::worker() {
    while (true) {
        JobRun run;
        int threads = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Takes the front job when nothing runs or when it fits the budget. With a budget of
            // 8, 6 threads in use and a front job needing 4, the worker waits. Jobs behind the
            // front one never pass it.
            wake_.wait(lock, [&] {
                return stopping_ ||
                       (!queue_.empty() &&
                        (threads_in_use_ == 0 ||
                         threads_in_use_ + job_threads(queue_.front(), thread_budget_) <= thread_budget_));
            });
            // Workers leave even if the queue still holds runs; shutdown has already taken them.
            if (stopping_) return;
            run = std::move(queue_.front());
            queue_.pop_front();
            threads = job_threads(run, thread_budget_);
            threads_in_use_ += threads;
            // The entry exists before any process starts, so stop can find the job and mark it.
            running_[run.id] = Running{};
        }
        if (run.on_start) run.on_start(run.id);
        JobOutcome outcome = run_job(run);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            threads_in_use_ -= threads;
            running_.erase(run.id);
        }
        wake_.notify_all();
        if (run.on_finish) run.on_finish(outcome);
    }
}

JobOutcome LocalExecutor::run_job(const JobRun& run) {
    StopHooks hooks;
    // Stores the process group in the entry the worker created. Returns false when a stop was
    // already requested.
    hooks.started = [this, id = run.id](int pgid) {
        std::lock_guard<std::mutex> lock(mutex_);
        Running& r = running_[id];
        r.pgid = pgid;
        return !r.stop_requested;
    };
    hooks.stop_requested = [this, id = run.id] {
        std::lock_guard<std::mutex> lock(mutex_);
        return running_[id].stop_requested;
    };
    return run_plan(run, hooks);
}

}  // namespace vuvudovi::runner
