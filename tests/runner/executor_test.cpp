// The local executor with ordinary programs: pipes, redirections, failures,
// missing programs, the thread budget and stopping a job's process group.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "local_executor.h"

namespace vuvudovi::runner {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh directory under /tmp and removes it afterwards; mkdtemp replaces the
// XXXXXX in place, so pattern then holds the created path.
class ExecutorTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vuvudovi-executor-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Builds a JobRun whose step folder, log file and error file all sit under dir_ and are named
    // after id, with the step folder as the one entry in plan.folders.
    JobRun job(const std::string& id, std::vector<Command> commands, int threads = 1) {
        JobRun run;
        run.id = id;
        run.plan.step_dir = dir_ + "/" + id;
        run.plan.folders = {run.plan.step_dir};
        run.plan.commands = std::move(commands);
        run.plan.threads = threads;
        run.log_file = dir_ + "/" + id + ".log";
        run.error_file = dir_ + "/" + id + ".err";
        return run;
    }
    static Command cmd(std::vector<std::string> argv) {
        // Sets only argv; the remaining fields are empty strings or false, and each test sets the
        // ones it needs.
        return Command{std::move(argv), "", false, "", "", ""};
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string dir_;
};

TEST_F(ExecutorTest, RunsPipelinesIntoFilesAndLogsTheCommands) {
    // printf turns each \n in its format into a newline, giving three lines that pipe_to_next
    // feeds into sort.
    Command produce = cmd({"printf", "b\\na\\nc\\n"});
    produce.pipe_to_next = true;
    Command sort = cmd({"sort"});
    sort.stdout_file = dir_ + "/one/sorted.txt";
    auto outcome = LocalExecutor::run_now(job("one", {produce, sort, cmd({"echo", "it's done"})}));
    ASSERT_EQ(outcome.state, JobState::Done) << outcome.error << outcome.error_log;
    EXPECT_EQ(read(dir_ + "/one/sorted.txt"), "a\nb\nc\n");
    // The logged line shows each argument shell-quoted only when needed ('b\na\nc\n' in quotes,
    // sort bare), joined by " | " and followed by the output redirection.
    EXPECT_NE(outcome.done_log.find("$ printf 'b\\na\\nc\\n' | sort > " + dir_ + "/one/sorted.txt\n"),
              std::string::npos)
        << outcome.done_log;
    EXPECT_NE(outcome.done_log.find("it's done\n"), std::string::npos);
}

TEST_F(ExecutorTest, AFailingCommandEndsTheJobWithItsErrorOutput) {
    auto outcome = LocalExecutor::run_now(
        job("two", {cmd({"sh", "-c", "echo broken >&2; exit 3"}), cmd({"touch", dir_ + "/two/never"})}));
    EXPECT_EQ(outcome.state, JobState::Error);
    EXPECT_NE(outcome.error.find("exit status 3"), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error_log.find("broken"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ + "/two/never"));

    // The failing side of a pipe fails the job too.
    Command fail = cmd({"false"});
    fail.pipe_to_next = true;
    outcome = LocalExecutor::run_now(job("pipe", {fail, cmd({"cat"})}));
    EXPECT_EQ(outcome.state, JobState::Error);
}

TEST_F(ExecutorTest, MissingProgramsAndInputsNameWhatToFix) {
    // program_setting is the setting the error must tell the user to set; the jar path does not
    // exist, so running it cannot succeed.
    Command jar = cmd({"java", "-jar", "/nonexistent/GenomeAnalysisTK.jar"});
    jar.program_setting = "gatk_jar";
    jar.program_file = "/nonexistent/GenomeAnalysisTK.jar";
    auto outcome = LocalExecutor::run_now(job("jar", {jar}));
    EXPECT_EQ(outcome.state, JobState::Error);
    EXPECT_NE(outcome.error.find("set gatk_jar"), std::string::npos) << outcome.error;

    Command program = cmd({"no-such-tool-xyz"});
    program.program_setting = "bamtools";
    outcome = LocalExecutor::run_now(job("prog", {program}));
    EXPECT_NE(outcome.error.find("set bamtools"), std::string::npos) << outcome.error;

    auto run = job("input", {cmd({"true"})});
    // An input that does not exist must fail the job with that file named in the error, although
    // the command itself would succeed.
    run.plan.inputs = {dir_ + "/not-yet.bam"};
    outcome = LocalExecutor::run_now(run);
    EXPECT_NE(outcome.error.find("not-yet.bam"), std::string::npos);
}

TEST_F(ExecutorTest, TemporariesGoOnlyAfterSuccess) {
    auto run = job("tmp", {cmd({"touch", dir_ + "/tmp/t"})});
    run.plan.temporaries = {dir_ + "/tmp/t"};
    // Only the success case is exercised here: after a successful job the listed temporary file is
    // gone.
    EXPECT_EQ(LocalExecutor::run_now(run).state, JobState::Done);
    EXPECT_FALSE(fs::exists(dir_ + "/tmp/t"));
}

// Gathers outcomes from on_finish callbacks, which may run on executor threads, under a mutex
// keyed by job id, so a repeated id overwrites. wait_for blocks until at least count ids have
// reported or 60 seconds pass, returning false on time-out.
struct Collector {
    std::mutex mutex;
    std::map<std::string, JobOutcome> outcomes;
    std::condition_variable changed;
    std::function<void(const JobOutcome&)> sink() {
        return [this](const JobOutcome& o) {
            std::lock_guard<std::mutex> lock(mutex);
            outcomes[o.id] = o;
            changed.notify_all();
        };
    }
    bool wait_for(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return outcomes.size() >= count; });
    }
};

TEST_F(ExecutorTest, JobsOverTheThreadBudgetRunOneAfterAnother) {
    LocalExecutor executor(2, 2);
    Collector done;
    const std::string journal = dir_ + "/journal";
    for (const std::string id : {"a", "b"}) {
        auto run =
            job(id, {cmd({"sh", "-c", "echo start >> \"$0\"; sleep 0.3; echo end >> \"$0\"", journal})}, 2);
        run.on_finish = done.sink();
        executor.submit(run);
    }
    ASSERT_TRUE(done.wait_for(2));
    // The journal must show one job's start and end before the other's start, so the two jobs did
    // not overlap.
    EXPECT_EQ(read(journal), "start\nend\nstart\nend\n");
}

TEST_F(ExecutorTest, StoppingKillsTheWholeProcessGroup) {
    LocalExecutor executor(1, 4);
    Collector done;
    std::promise<void> started;
    const std::string pid_file = dir_ + "/child.pid";
    // The shell leaves a grandchild behind; stopping must reach it as well.
    auto run = job("long", {cmd({"sh", "-c", "sleep 60 & echo $! > \"$0\"; wait", pid_file})});
    run.on_finish = done.sink();
    executor.submit(run);
    auto queued = job("queued", {cmd({"touch", dir_ + "/queued-ran"})});
    queued.on_finish = done.sink();
    executor.submit(queued);

    // Polls up to 200 times 50 ms, 10 seconds in all, so stop is called only once the grandchild's
    // pid has been written.
    for (int i = 0; i < 200 && read(pid_file).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const pid_t grandchild = std::stoi(read(pid_file));
    // The queued job is stopped before it ever starts, which the missing queued-ran file confirms;
    // an id that was never submitted returns false.
    EXPECT_TRUE(executor.stop("queued"));
    EXPECT_TRUE(executor.stop("long"));
    EXPECT_FALSE(executor.stop("unknown"));
    ASSERT_TRUE(done.wait_for(2));
    EXPECT_EQ(done.outcomes["long"].state, JobState::Stopped);
    EXPECT_EQ(done.outcomes["queued"].state, JobState::Stopped);
    EXPECT_FALSE(fs::exists(dir_ + "/queued-ran"));
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        // Signal 0 sends nothing but fails once the pid no longer exists; the check repeats for up
        // to 5 seconds.
        gone = ::kill(grandchild, 0) != 0;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace vuvudovi::runner
