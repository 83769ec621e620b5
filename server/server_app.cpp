/*
 * Runs the whole server process in one function. It blocks the stop signals, creates the data and
 * database folders, opens the store and seeds the administrator. It then optionally starts a job
 * scheduler with a local executor and opens the TCP and HTTP endpoints over one shared dispatcher.
 * Each failure before the wait logs "Cannot start" and returns 1. The calling thread then sleeps
 * in sigwait and, on SIGTERM or SIGINT, stops the endpoints before the scheduler and returns 0.
 */
#include "server_app.h"

#include <signal.h>

#include <filesystem>
#include <memory>

#include "context.h"
#include "dispatch.h"
#include "http_endpoint.h"
#include "job_scheduler.h"
#include "local_executor.h"
#include "log.h"
#include "methods.h"
#include "sqlite_store.h"
#include "tcp_endpoint.h"

namespace vuvudovi::server {

int run_server(const Config& config) {
    // Blocked before any thread starts, so that only sigwait below sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    ServerContext ctx;
    ctx.config = config;
    try {
        std::filesystem::create_directories(config.data_dir);
        const auto db_folder = std::filesystem::path(config.db_path).parent_path();
        // An empty parent means db_path is a bare file name such as "store.db", opened relative to
        // the working directory, so there is no folder to create.
        if (!db_folder.empty()) std::filesystem::create_directories(db_folder);
        ctx.store = open_sqlite_store(config.db_path);
        ctx.folders = DataFolders(config);
        bootstrap_admin(ctx);
    } catch (const std::exception& e) {
        log_line(std::string("Cannot start: ") + e.what());
        return 1;
    }

    // Declared before the dispatcher and endpoints, so on every return it is destroyed after them;
    // ctx.scheduler points into it.
    std::unique_ptr<JobScheduler> scheduler;
    if (config.run_jobs) {
        std::string error;
        const auto runner = server_runner_config(config, ctx.folders.roots(), &error);
        if (!runner) {
            log_line("Cannot start: " + error);
            return 1;
        }
        scheduler = std::make_unique<JobScheduler>(
            *ctx.store, *runner, std::make_unique<runner::LocalExecutor>(*runner),
            (std::filesystem::path(config.data_dir) / "job-logs").string());
        ctx.scheduler = scheduler.get();
        scheduler->start();
        log_line("Running jobs with " + std::to_string(runner->max_parallel_jobs) + " workers and " +
                 std::to_string(runner->threads) + " threads");
    }

    Dispatcher dispatcher(ctx);
    TcpEndpoint tcp(ctx.config, dispatcher);
    HttpEndpoint http(ctx.config, dispatcher);
    std::string error;
    if (!tcp.start(&error)) {
        log_line("Cannot start: " + error);
        return 1;
    }
    log_line("TCP endpoint listening on " + config.listen_address + ":" + std::to_string(config.tcp_port));
    if (!http.start(&error)) {
        log_line("Cannot start: " + error);
        // The TCP endpoint is already listening at this point, so it is stopped before the failed
        // start returns.
        tcp.stop();
        return 1;
    }
    log_line("HTTP endpoint listening on " + config.listen_address + ":" + std::to_string(config.http_port));

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    log_line("Stopping on signal " + std::to_string(signal_number));
    http.stop();
    tcp.stop();
    if (scheduler) scheduler->shutdown();
    log_line("Server stopped");
    return 0;
}

}  // namespace vuvudovi::server
