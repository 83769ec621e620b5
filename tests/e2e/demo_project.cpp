/*
 * Builds the demo project against a real job server: start makes the demo data and writes the
 * runner settings, insert_project registers the project with its raw sets, and register_step sends
 * one create_job request per job of a step. The project number and job path that insert_project
 * gets back are stored and used by every later request, so start and insert_project must succeed
 * before register_step, wait_for_step or step_jobs. Every request goes through request, which
 * forwards to the server. A failure comes back as false with a message in error, and wait_for_step
 * returns the last state it saw.
 */
#include "demo_project.h"

#include <filesystem>
#include <thread>

#include "form_rows.h"
#include "shell_quote.h"
#include "steps.h"
#include "tool_checks.h"

namespace vuvudovi::testing {
namespace {

namespace fs = std::filesystem;
namespace rt = runner::testing;

// Passed to the server at start and sent as the owner id in the project, job and job-list
// requests.
constexpr const char* kMember = "runner1";
constexpr const char* kPassword = "pw-runner-1";

}  // namespace

DemoProject::DemoProject(Options options) : options_(options), server_("vuvudovi-demo-project") {}

bool DemoProject::jbrowse_installed() { return fs::exists(VUVUDOVI_JBROWSE); }

bool DemoProject::start(std::string* error) {
    // An empty root means the server has no temporary folder, so nothing below could be written.
    if (server_.root().empty()) {
        *error = "cannot create a temp folder";
        return false;
    }
    // p1 is the project folder that insert_project sends as pj_path; the demo data goes under the
    // data folder's demo subfolder.
    fs::create_directories(server_.data() + "/p1");
    // Both paths are shell-quoted so spaces in the temporary folder survive the bash command line;
    // the script's output is discarded and only success or failure is kept.
    if (!rt::shell_ok("bash " + runner::shell_quote(VUVUDOVI_MAKE_DEMO_DATA) + " " +
                      runner::shell_quote(demo()) + " >/dev/null")) {
        *error = "making the demo data failed";
        return false;
    }
    // The one threads value is both the runner's budget and each tool's thread count.
    const std::string threads = std::to_string(options_.threads);
    // The demo's runner settings: Debian's tools, every engine mapped to
    // bcftools; short-lived JVMs start faster without the optimising compiler.
    const std::string conf =
        "threads = " + threads + "\nmax_parallel_jobs = " + std::to_string(options_.parallel_jobs) +
        "\ntool_threads = " + threads +
        "\njava_options = -XX:TieredStopAtLevel=1 -XX:+UseSerialGC\n"
        "step_helper = " VUVUDOVI_STEP_HELPER "\njbrowse = " VUVUDOVI_JBROWSE
        "\n"
        "engine.GATK = bcftools\nengine.DeepVariant = bcftools\nengine.VarScan = bcftools\n";
    return server_.start(conf, kMember, kPassword, error);
}

// For example raw("sampleA", 2) gives demo()/raw/sampleA_R2.fastq.gz.
std::string DemoProject::raw(const std::string& sample, int end) const {
    return demo() + "/raw/" + sample + "_R" + std::to_string(end) + ".fastq.gz";
}

std::vector<std::string> DemoProject::aliases() const {
    std::vector<std::string> out;
    // Each alias is the sample name with _R1_trim, for example sampleA_R1_trim, which is the base
    // name of step 2's trimmed R1 output.
    for (const std::string& s : samples_) out.push_back(s + "_R1_trim");
    return out;
}

// Takes the last component of the job path, so a job path ending in /abc gives jb_abc.
std::string DemoProject::jbrowse_name() const { return "jb_" + fs::path(job_path_).filename().string(); }

bool DemoProject::insert_project(std::string* error, bool all_at_once) {
    Json raw_list = Json::array();
    for (const std::string& s : samples_) {
        // Each raw entry starts with the R1 path, the R2 path and the alias, for example
        // sampleA_R1.
        Json entry{raw(s, 1), raw(s, 2), s + "_R1"};
        // Only the all-at-once run appends the nine trimming settings to each entry, with the
        // thread count in eighth place.
        if (all_at_once) {
            for (const Json& setting :
                 Json{"phred33", "TruSeq3-PE.fa:2:151:10", 4, 15, 3, 3, 36, options_.threads, "True"})
                entry.push_back(setting);
        }
        raw_list.push_back(entry);
    }
    const Json inserted =
        request("project_insert", Json{{"tbname", "T_PROJECT"},
                                       {"del_cols", "pj_no"},
                                       {"insert_set",
                                        {{"pj_name", "e2e"},
                                         {"pj_memo", ""},
                                         {"pj_runtype", all_at_once ? "all at once" : "step by step"},
                                         {"pj_viewmode", all_at_once ? "no" : "yes"},
                                         {"pj_path", server_.data() + "/p1"},
                                         {"pj_ref", ref()},
                                         {"pj_track", gff()}}},
                                       {"raw_list", raw_list},
                                       {"pj_us_id", kMember},
                                       {"pj_us_no", server_.user_no()}});
    // A reply that is not an object, or whose result is missing or not "done", fails with the
    // whole reply dumped into the message.
    if (!inserted.is_object() || inserted.value("result", "") != "done") {
        *error = "project_insert: " + inserted.dump();
        return false;
    }
    // The project number and job path are kept for every later request and for building output
    // paths.
    pj_no_ = inserted.at("pj_no").get<std::int64_t>();
    job_path_ = inserted.at("job_path").get<std::string>();
    return true;
}

bool DemoProject::create_job(int step, const std::string& file1, const std::string& file2,
                             const std::string& alias, const Json& rows, std::string* error,
                             const std::string& aliases, const std::string& engine) {
    // The record supplies the step's own folder below the job path, which is sent as
    // job_step_path.
    const runner::JobRecord r = rt::record(step, job_path_, file1, file2, alias);
    // The alias goes in job_rtn_path_01; aliases and engine fill the second and third fields only
    // for step 7.
    const Json reply = request("create_job", Json{{"tbname", "T_JOBS"},
                                                  {"insert_opt", rows},
                                                  {"insert_set",
                                                   {{"pj_us_id", kMember},
                                                    {"pj_us_no", server_.user_no()},
                                                    {"pj_no", pj_no_},
                                                    {"job_step_no", std::to_string(step)},
                                                    {"job_step", runner::step_def(step)->job_step},
                                                    {"job_path", job_path_},
                                                    {"job_step_path", r.job_step_path},
                                                    {"job_file1", file1},
                                                    {"job_file2", file2},
                                                    {"job_rtn_path_01", alias},
                                                    {"job_rtn_path_02", aliases},
                                                    {"job_rtn_path_03", engine}}}});
    if (!reply.is_object() || reply.value("result", "") != "done") {
        *error = "create_job, step " + std::to_string(step) + ": " + reply.dump();
        return false;
    }
    return true;
}

bool DemoProject::register_step(int step, std::string* error) {
    const std::string& p = job_path_;
    const std::vector<std::string> a = aliases();
    const int threads = options_.threads;
    bool ok = true;
    // The loop stops at the first sample whose job fails, leaving the error from that request.
    for (std::size_t i = 0; ok && i < samples_.size(); ++i) {
        const std::string& s = samples_[i];
        // t1 and t2 are the trimmed reads that step 2 writes and step 3 maps.
        const std::string t1 = p + "/02.Trim/" + s + "_R1_trim.fastq";
        const std::string t2 = p + "/02.Trim/" + s + "_R2_trim.fastq";
        switch (step) {
            case 2:
                ok = create_job(
                    2, t1, t2, s + "_R1",
                    rt::trimmomatic_rows(p, raw(s, 1), raw(s, 2), "/usr/share/trimmomatic", threads, true),
                    error);
                break;
            case 3:
                // The first sample's job builds the index the second one maps with.
                ok = create_job(3, t1, t2, a[i], rt::mapping_rows(ref(), a[i], t1, t2, i == 0, threads),
                                error);
                break;
            case 4:
                ok = create_job(4, p + "/03.mapping/" + a[i] + ".srt.bam",
                                p + "/04.fixmate/" + a[i] + ".fxmt.bam", a[i], rt::fixmate_rows(p, a[i]),
                                error);
                break;
            case 5:
                ok = create_job(5, p + "/04.fixmate/" + a[i] + ".fxmt.bam",
                                p + "/05.filter/" + a[i] + ".fxmt.flt.bam", a[i], rt::filter_rows(), error);
                break;
            case 6:
                ok = create_job(6, p + "/05.filter/" + a[i] + ".fxmt.flt.bam",
                                p + "/06.rm_duplicates/" + a[i] + ".rmdup.bam", a[i], rt::rmdup_rows(a[i]),
                                error);
                break;
            case 7: {
                // The last sample's job carries every alias and writes the merged calls.
                const std::string joined = i + 1 == samples_.size() ? a[0] + ";;" + a[1] : "";
                ok = create_job(7, p + "/06.rm_duplicates/" + a[i] + ".mq.srt.bam",
                                p + "/07.variant_call/" + a[i] + ".realigned.srt.bam", a[i],
                                rt::gatk_rows(ref(), threads), error, joined, "GATK");
                break;
            }
            // Returning inside the loop registers steps 8 and 9 once, on the first pass, however
            // many samples there are.
            case 8:
                // One job for the project, on the merged calls.
                return create_job(8, p + "/07.variant_call/combined.snps.vcf",
                                  p + "/08.snpeff/combined.snps.ann.vcf", "demo_genome",
                                  rt::snpeff_rows(ref(), "demo_genome", gff()), error);
            case 9:
                return create_job(9, gff(), ref(), jbrowse_name(), rt::jbrowse_rows(p, a, gff(), ref()),
                                  error);
            // An unknown step is reported only when there is at least one sample; with none the
            // loop never runs and true is returned.
            default:
                *error = "step " + std::to_string(step) + " is not registered by create_job";
                return false;
        }
    }
    return ok;
}

std::string DemoProject::wait_for_step(int step, std::chrono::milliseconds poll,
                                       std::chrono::minutes timeout) {
    // Polling stops at the deadline even when the state never settles; a reply that is not a
    // string is kept as its dump so the caller sees it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string state;
    while (std::chrono::steady_clock::now() < deadline) {
        const Json reply =
            request("jobs_check",
                    Json{{"tbname", "T_JOBS"}, {"pj_no", pj_no_}, {"job_step_no", std::to_string(step)}});
        state = reply.is_string() ? reply.get<std::string>() : reply.dump();
        // Any other state waits one poll interval before asking again.
        if (state == "Done" || state == "Error") break;
        std::this_thread::sleep_for(poll);
    }
    return state;
}

DemoProject::Json DemoProject::step_jobs(int step) {
    // Only the fields a failure message needs are asked for.
    return request("job_list", Json{{"tbname", "T_JOBS"},
                                    {"user_id", kMember},
                                    {"pj_no", pj_no_},
                                    {"setfield", {"job_no", "job_running", "job_command", "job_error_log"}},
                                    {"job_step_no", std::to_string(step)}});
}

}  // namespace vuvudovi::testing
