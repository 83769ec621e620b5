// A whole project through the real server: "project_insert" with two raw
// sets, then "create_job" for steps 2 to 9 with the rows the job forms send
// by default, each step polled with "jobs_check" as the project view does.
// The server runs the real tools; the test checks what they left.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "form_rows.h"
#include "path_rules.h"
#include "server_test_support.h"
#include "shell_quote.h"
#include "statistics.h"
#include "steps.h"

namespace vuvudovi::testing {
namespace {

namespace fs = std::filesystem;
namespace rt = runner::testing;

std::string read(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool shell_ok(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// "chrom:pos:ref>alt" of the SNP records of a VCF.
std::set<std::string> snps_of(const std::string& vcf_text) {
    std::set<std::string> snps;
    std::istringstream in(vcf_text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto f = runner::split_on(line, "\t");
        if (f.size() < 5 || f[3].size() != 1 || f[4].size() != 1) continue;
        snps.insert(f[0] + ":" + f[1] + ":" + f[3] + ">" + f[4]);
    }
    return snps;
}

class PipelineE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (!shell_ok("command -v fastqc bwa samtools bamtools bcftools art_illumina >/dev/null")) {
            GTEST_SKIP() << "pipeline tools not installed (scripts/install-deps.sh installs them)";
        }
        char pattern[] = "/tmp/vuvudovi-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = fs::canonical(pattern).string();
        data_ = root_ + "/data";
        fs::create_directories(data_ + "/p1");
        fs::create_directories(root_ + "/conf");
        ASSERT_TRUE(shell_ok("bash " + runner::shell_quote(VUVUDOVI_MAKE_DEMO_DATA) + " " +
                             runner::shell_quote(data_ + "/demo") + " >/dev/null"));

        // The demo's runner settings: Debian's tools, every engine mapped to bcftools.
        std::ofstream conf(root_ + "/conf/runner.conf");
        conf << "threads = 2\nmax_parallel_jobs = 2\ntool_threads = 2\n"
             << "java_options = -XX:TieredStopAtLevel=1 -XX:+UseSerialGC\n"
             << "step_helper = " << VUVUDOVI_STEP_HELPER << "\n"
             << "jbrowse = " << VUVUDOVI_JBROWSE << "\n"
             << "engine.GATK = bcftools\nengine.DeepVariant = bcftools\nengine.VarScan = bcftools\n";
        conf.close();

        ServerOptions options;
        options.browse_root = data_;
        options.run_jobs = true;
        options.extra_config = {{"runner_config", root_ + "/conf/runner.conf"}};
        server_ = std::make_unique<ServerProcess>(options);
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
        user_no_ = add_approved_member(*server_, "runner1", "pw-runner-1");
        token_ = login_token(*server_, "runner1", "pw-runner-1");
        ASSERT_FALSE(token_.empty());
    }
    void TearDown() override {
        if (server_ && HasFailure()) std::cout << server_->output();
        server_.reset();
        if (!root_.empty() && !HasFailure()) fs::remove_all(root_);
    }

    Json request(const std::string& method, Json args) { return call(*server_, method, args, token_); }

    void create_job(int step, const std::string& file1, const std::string& file2, const std::string& alias,
                    const Json& rows, const std::string& aliases = "", const std::string& engine = "") {
        const runner::JobRecord r = rt::record(step, job_path_, file1, file2, alias);
        const Json reply = request("create_job", Json{{"tbname", "T_JOBS"},
                                                      {"insert_opt", rows},
                                                      {"insert_set",
                                                       {{"pj_us_id", "runner1"},
                                                        {"pj_us_no", user_no_},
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
        ASSERT_EQ(reply.value("result", ""), "done") << "step " << step << ": " << reply.dump();
    }

    // Polls the step's state as the project view does, until it settles.
    void wait_for_step(int step) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(15);
        std::string state;
        while (std::chrono::steady_clock::now() < deadline) {
            const Json reply =
                request("jobs_check",
                        Json{{"tbname", "T_JOBS"}, {"pj_no", pj_no_}, {"job_step_no", std::to_string(step)}});
            state = reply.is_string() ? reply.get<std::string>() : reply.dump();
            if (state == "Done" || state == "Error") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        if (state != "Done") {
            const Json jobs = request(
                "job_list", Json{{"tbname", "T_JOBS"},
                                 {"user_id", "runner1"},
                                 {"pj_no", pj_no_},
                                 {"setfield", {"job_no", "job_running", "job_command", "job_error_log"}},
                                 {"job_step_no", std::to_string(step)}});
            FAIL() << "step " << step << " ended " << state << "\n" << jobs.dump(2);
        }
    }

    void expect_statistics(const std::string& file) {
        const auto pairs = runner::read_statistics_pairs(read(file));
        ASSERT_GE(pairs.size(), 6u) << file;
        EXPECT_EQ(pairs[0].first, "Total reads") << file;
        const auto mapped = runner::split_on(pairs[1].second, "\t");
        ASSERT_EQ(mapped.size(), 2u) << file;
        EXPECT_GT(std::stod(mapped[1]), 90.0) << file;
    }

    std::string root_, data_, job_path_, token_;
    std::int64_t user_no_ = 0, pj_no_ = 0;
    std::unique_ptr<ServerProcess> server_;
};

TEST_F(PipelineE2e, NineStepsOnTwoSamplesThroughTheServer) {
    const std::string demo = data_ + "/demo";
    const std::string ref = demo + "/reference/demo_genome.fa";
    const std::string gff = demo + "/reference/demo_genome.gff3";
    const std::vector<std::string> samples{"sampleA", "sampleB"};
    auto raw = [&](const std::string& s, int end) {
        return demo + "/raw/" + s + "_R" + std::to_string(end) + ".fastq.gz";
    };

    Json raw_list = Json::array();
    for (const std::string& s : samples) raw_list.push_back({raw(s, 1), raw(s, 2), s + "_R1"});
    const Json inserted = request("project_insert", Json{{"tbname", "T_PROJECT"},
                                                         {"del_cols", "pj_no"},
                                                         {"insert_set",
                                                          {{"pj_name", "e2e"},
                                                           {"pj_memo", ""},
                                                           {"pj_runtype", "step by step"},
                                                           {"pj_viewmode", "yes"},
                                                           {"pj_path", data_ + "/p1"},
                                                           {"pj_ref", ref},
                                                           {"pj_track", gff}}},
                                                         {"raw_list", raw_list},
                                                         {"pj_us_id", "runner1"},
                                                         {"pj_us_no", user_no_}});
    ASSERT_EQ(inserted.value("result", ""), "done") << inserted.dump();
    pj_no_ = inserted.at("pj_no").get<std::int64_t>();
    job_path_ = inserted.at("job_path").get<std::string>();
    const std::string p = job_path_;
    ASSERT_NO_FATAL_FAILURE(wait_for_step(1));
    for (const std::string& s : samples) EXPECT_TRUE(fs::exists(p + "/01.fastQC/" + s + "_R2_fastqc.zip"));

    std::vector<std::string> aliases;
    for (const std::string& s : samples) {
        ASSERT_NO_FATAL_FAILURE(create_job(
            2, p + "/02.Trim/" + s + "_R1_trim.fastq", p + "/02.Trim/" + s + "_R2_trim.fastq", s + "_R1",
            rt::trimmomatic_rows(p, raw(s, 1), raw(s, 2), "/usr/share/trimmomatic", 2, true)));
        aliases.push_back(s + "_R1_trim");
    }
    ASSERT_NO_FATAL_FAILURE(wait_for_step(2));

    // The second sample's mapping uses the index the first one builds: the
    // server holds it back until that job is done.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::string t1 = p + "/02.Trim/" + samples[i] + "_R1_trim.fastq";
        const std::string t2 = p + "/02.Trim/" + samples[i] + "_R2_trim.fastq";
        ASSERT_NO_FATAL_FAILURE(
            create_job(3, t1, t2, aliases[i], rt::mapping_rows(ref, aliases[i], t1, t2, i == 0, 2)));
    }
    ASSERT_NO_FATAL_FAILURE(wait_for_step(3));
    for (const std::string& a : aliases) {
        ASSERT_NO_FATAL_FAILURE(create_job(4, p + "/03.mapping/" + a + ".srt.bam",
                                           p + "/04.fixmate/" + a + ".fxmt.bam", a, rt::fixmate_rows(p, a)));
    }
    ASSERT_NO_FATAL_FAILURE(wait_for_step(4));
    for (const std::string& a : aliases) {
        ASSERT_NO_FATAL_FAILURE(create_job(5, p + "/04.fixmate/" + a + ".fxmt.bam",
                                           p + "/05.filter/" + a + ".fxmt.flt.bam", a, rt::filter_rows()));
    }
    ASSERT_NO_FATAL_FAILURE(wait_for_step(5));
    for (const std::string& a : aliases) {
        ASSERT_NO_FATAL_FAILURE(create_job(6, p + "/05.filter/" + a + ".fxmt.flt.bam",
                                           p + "/06.rm_duplicates/" + a + ".rmdup.bam", a,
                                           rt::rmdup_rows(a)));
    }
    ASSERT_NO_FATAL_FAILURE(wait_for_step(6));
    for (const std::string& a : aliases) {
        for (const std::string& bam :
             {p + "/03.mapping/" + a + ".srt.bam", p + "/04.fixmate/" + a + ".fxmt.bam",
              p + "/05.filter/" + a + ".fxmt.flt.bam", p + "/06.rm_duplicates/" + a + ".mq.srt.bam"}) {
            EXPECT_TRUE(shell_ok("samtools quickcheck " + runner::shell_quote(bam))) << bam;
            expect_statistics(bam + ".stats");
        }
    }

    for (std::size_t i = 0; i < aliases.size(); ++i) {
        const std::string& a = aliases[i];
        const std::string joined = i + 1 == aliases.size() ? aliases[0] + ";;" + aliases[1] : "";
        ASSERT_NO_FATAL_FAILURE(create_job(7, p + "/06.rm_duplicates/" + a + ".mq.srt.bam",
                                           p + "/07.variant_call/" + a + ".realigned.srt.bam", a,
                                           rt::gatk_rows(ref, 2), joined, "GATK"));
    }
    ASSERT_NO_FATAL_FAILURE(wait_for_step(7));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::string& a = aliases[i];
        EXPECT_TRUE(shell_ok("samtools quickcheck " + p + "/07.variant_call/" + a + ".realigned.srt.bam"));
        expect_statistics(p + "/07.variant_call/" + a + ".realigned.srt.bam.stats");
        const auto planted = snps_of(read(demo + "/truth/" + samples[i] + ".truth.vcf"));
        const auto called = snps_of(read(p + "/07.variant_call/" + a + ".snps.vcf"));
        std::size_t found = 0;
        for (const std::string& snp : planted) found += called.count(snp);
        ASSERT_FALSE(planted.empty());
        const double recall = static_cast<double>(found) / planted.size();
        const double precision = called.empty() ? 0 : static_cast<double>(found) / called.size();
        std::cout << samples[i] << ": SNP recall " << recall << ", precision " << precision << " (" << found
                  << " of " << planted.size() << " planted, " << called.size() << " called)\n";
        EXPECT_GE(recall, 0.9);
        EXPECT_GE(precision, 0.9);
    }
    EXPECT_NE(read(p + "/07.variant_call/combined.snps.vcf").find("sampleA_R1_RGSM\tsampleB_R1_RGSM"),
              std::string::npos);

    ASSERT_NO_FATAL_FAILURE(create_job(8, p + "/07.variant_call/combined.snps.vcf",
                                       p + "/08.snpeff/combined.snps.ann.vcf", "demo_genome",
                                       rt::snpeff_rows(ref, "demo_genome", gff)));
    ASSERT_NO_FATAL_FAILURE(wait_for_step(8));
    EXPECT_NE(read(p + "/08.snpeff/combined.snps.ann.vcf").find(";ANN="), std::string::npos);
    EXPECT_NE(read(p + "/08.snpeff/snpEff_summary.html").find("Number of variants processed"),
              std::string::npos);
    EXPECT_NE(read(p + "/08.snpeff/snpEff_summary.genes.txt").find("#GeneName"), std::string::npos);

    // Every ended job left a notice for its owner.
    const Json notices = request(
        "notice_total",
        Json{{"tbname", "T_NOTICE"}, {"setfield", {"*"}}, {"user_id", "runner1"}, {"user_no", user_no_}});
    EXPECT_EQ(notices.value("Cnts", 0), 2 * 7 + 1) << notices.dump();
    const Json project = request("project_view", Json{{"tbname", "T_PROJECT"},
                                                      {"pj_no", pj_no_},
                                                      {"setfield", {"*"}},
                                                      {"user_id", "runner1"},
                                                      {"user_no", user_no_}});
    EXPECT_EQ(project.value("pj_running", ""), "Done");

    if (!fs::exists(VUVUDOVI_JBROWSE)) GTEST_SKIP() << "@jbrowse/cli not installed in tools/jbrowse";
    const std::string jb = "jb_" + fs::path(p).filename().string();
    ASSERT_NO_FATAL_FAILURE(create_job(9, gff, ref, jb, rt::jbrowse_rows(p, aliases, gff, ref)));
    ASSERT_NO_FATAL_FAILURE(wait_for_step(9));
    const std::string listing = command_output("unzip -l " + p + "/09.jbrowse/" + jb + ".zip");
    EXPECT_NE(listing.find(jb + "/config.json"), std::string::npos) << listing;
    const std::string config = read(p + "/09.jbrowse/" + jb + "/config.json");
    for (const char* name :
         {"\"sampleA_R1_trim_SNP\"", "\"sampleB_R1_trim_InDel\"", "\"Merge SNP\"", "\"demo_genome\""}) {
        EXPECT_NE(config.find(name), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace vuvudovi::testing
