#pragma once
// The demo data set inside a job-running server's data folder, and one
// project on it whose jobs are registered through the server's own requests
// with the rows the client's job forms send by default: two samples, all
// nine steps, every variant engine mapped to bcftools as in the demo.
#include <chrono>
#include <string>
#include <vector>

#include "job_server.h"

namespace vuvudovi::testing {

class DemoProject {
public:
    using Json = JobServer::Json;

    struct Options {
        int parallel_jobs = 2;  // the runner's max_parallel_jobs
        int threads = 2;        // its thread budget, and each job's threads
    };

    explicit DemoProject(Options options);

    // Makes the demo data, writes the runner settings, starts the server and
    // logs the member in.
    bool start(std::string* error);
    // "project_insert" with both raw sets: the server registers step 1. The
    // one-step page sends "all at once" with each set's trimming settings.
    bool insert_project(std::string* error, bool all_at_once = false);
    // "create_job" for every job of `step` (2 to 9), as the step's form sends it.
    bool register_step(int step, std::string* error);
    // Polls "jobs_check" as the project view does until the step ends "Done"
    // or "Error", or `timeout` passes; returns the last state seen.
    std::string wait_for_step(int step, std::chrono::milliseconds poll = std::chrono::milliseconds(500),
                              std::chrono::minutes timeout = std::chrono::minutes(15));
    // The step's job records, for a failure message.
    Json step_jobs(int step);

    Json request(const std::string& method, const Json& args) { return server_.call(method, args); }
    static bool jbrowse_installed();

    JobServer& server() { return server_; }
    std::int64_t pj_no() const { return pj_no_; }
    const std::string& job_path() const { return job_path_; }
    std::string demo() const { return server_.data() + "/demo"; }
    std::string ref() const { return demo() + "/reference/demo_genome.fa"; }
    std::string gff() const { return demo() + "/reference/demo_genome.gff3"; }
    std::string raw(const std::string& sample, int end) const;
    const std::vector<std::string>& samples() const { return samples_; }
    // The trimmed samples' aliases, the names of steps 3 to 7's outputs.
    std::vector<std::string> aliases() const;
    // The JBrowse data set's name: "jb_" and the project folder's name.
    std::string jbrowse_name() const;

private:
    bool create_job(int step, const std::string& file1, const std::string& file2, const std::string& alias,
                    const Json& rows, std::string* error, const std::string& aliases = "",
                    const std::string& engine = "");

    Options options_;
    JobServer server_;
    std::vector<std::string> samples_{"sampleA", "sampleB"};
    std::int64_t pj_no_ = 0;
    std::string job_path_;
};

}  // namespace vuvudovi::testing
