// The server's overhead on a whole pipeline: the demo project's nine steps
// registered through the server's own requests (all at once, so no client
// waits between steps), timed until every job is "Done"; then the very
// commands the server recorded (job_command: folders, step folder, tool
// commands) run again from a plain bash script on an emptied project folder.
// The ratio of the two wall times is the server's overhead: scheduling,
// records, logs, notices.
#include <getopt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "demo_project.h"
#include "shell_quote.h"
#include "tool_checks.h"

namespace {

namespace fs = std::filesystem;
using vuvudovi::testing::DemoProject;
using Clock = std::chrono::steady_clock;
using Json = DemoProject::Json;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Round {
    double server_seconds = 0;
    double script_seconds = 0;
    int jobs = 0;
};

[[noreturn]] void die(const std::string& why) {
    std::cerr << "pipeline overhead: " << why << "\n";
    std::exit(1);
}

// The project's job records of every step, in job number order.
std::vector<Json> all_jobs(DemoProject& project, int last_step) {
    std::vector<Json> jobs;
    for (int step = 1; step <= last_step; ++step) {
        const Json list = project.step_jobs(step);
        if (!list.is_array()) die("job_list of step " + std::to_string(step) + ": " + list.dump());
        for (const Json& job : list) jobs.push_back(job);
    }
    std::sort(jobs.begin(), jobs.end(), [](const Json& a, const Json& b) {
        return a.at("job_no").get<long>() < b.at("job_no").get<long>();
    });
    return jobs;
}

Round run_round(int round, int parallel_jobs, bool keep) {
    DemoProject project(DemoProject::Options{parallel_jobs, 2});
    project.server().keep_files(keep);
    std::string error;
    if (!project.start(&error)) die(error);
    const int last_step = DemoProject::jbrowse_installed() ? 9 : 8;

    Round r;
    const auto start = Clock::now();
    if (!project.insert_project(&error)) die(error);
    for (int step = 2; step <= last_step; ++step) {
        if (!project.register_step(step, &error)) die(error);
    }
    std::string state;
    for (;;) {
        const Json reply = project.request(
            "jobs_check_all", Json{{"tbname", "T_JOBS"}, {"pj_no", project.pj_no()}, {"job_step_no", "1"}});
        state = reply.is_string() ? reply.get<std::string>() : reply.dump();
        if (state == "Done" || state == "Error" || seconds_since(start) > 1800) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    r.server_seconds = seconds_since(start);
    const std::vector<Json> jobs = all_jobs(project, last_step);
    r.jobs = static_cast<int>(jobs.size());
    if (state != "Done") {
        for (const Json& job : jobs) std::cerr << job.dump(2) << "\n";
        die("the server's run ended " + state);
    }

    // The same commands from a plain script, on a project folder emptied of
    // every step's output.
    const std::string script = project.server().root() + "/rerun.sh";
    {
        std::ofstream out(script);
        out << "#!/bin/bash\nset -euo pipefail\n";
        for (const Json& job : jobs) {
            out << "\n# job " << job.at("job_no").get<long>() << "\n" << job.value("job_command", "");
        }
    }
    for (const auto& entry : fs::directory_iterator(project.job_path())) fs::remove_all(entry.path());
    const std::string log = project.server().root() + "/rerun.log";
    const auto script_start = Clock::now();
    const bool ok = vuvudovi::runner::testing::shell_ok("bash " + vuvudovi::runner::shell_quote(script) +
                                                        " >" + vuvudovi::runner::shell_quote(log) + " 2>&1");
    r.script_seconds = seconds_since(script_start);
    const std::string last_output =
        last_step == 9 ? project.job_path() + "/09.jbrowse/" + project.jbrowse_name() + ".zip"
                       : project.job_path() + "/08.snpeff/combined.snps.ann.vcf";
    if (!ok || !fs::exists(last_output)) {
        project.server().keep_files(true);
        die("the plain script failed; see " + log);
    }
    std::printf("round %d: %d jobs, server %.1f s, plain script %.1f s, ratio %.3f%s\n", round, r.jobs,
                r.server_seconds, r.script_seconds, r.server_seconds / r.script_seconds,
                keep ? ("  (files in " + project.server().root() + ")").c_str() : "");
    std::fflush(stdout);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    int parallel_jobs = 1;
    bool keep = false;
    static const option options[] = {{"rounds", required_argument, nullptr, 'r'},
                                     {"parallel-jobs", required_argument, nullptr, 'p'},
                                     {"keep", no_argument, nullptr, 'k'},
                                     {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "", options, nullptr)) != -1;) {
        switch (c) {
            case 'r':
                rounds = std::max(1, std::atoi(optarg));
                break;
            case 'p':
                parallel_jobs = std::max(1, std::atoi(optarg));
                break;
            case 'k':
                keep = true;
                break;
            default:
                std::cerr << "usage: " << argv[0] << " [--rounds N] [--parallel-jobs N] [--keep]\n";
                return 2;
        }
    }
    if (!vuvudovi::runner::testing::shell_ok(
            "command -v fastqc bwa samtools bamtools bcftools art_illumina >/dev/null"))
        die("pipeline tools not installed (scripts/install-deps.sh installs them)");
    std::printf(
        "demo project, two samples, %s; server max_parallel_jobs %d, plain script one command at a time\n",
        DemoProject::jbrowse_installed() ? "nine steps" : "eight steps (no @jbrowse/cli)", parallel_jobs);

    // The first round warms the page cache and the tools' start-up files; the
    // ratio is taken over the others.
    double server = 0, script = 0;
    for (int i = 1; i <= rounds; ++i) {
        const Round r = run_round(i, parallel_jobs, keep);
        if (i > 1 || rounds == 1) {
            server += r.server_seconds;
            script += r.script_seconds;
        }
    }
    std::printf("overhead ratio (server / plain script)%s: %.3f\n",
                rounds > 1 ? ", rounds after the first" : "", server / script);
    return 0;
}
