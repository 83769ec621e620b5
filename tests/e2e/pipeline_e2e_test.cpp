// A whole project through the real server: "project_insert" with two raw
// sets, then "create_job" for steps 2 to 9 with the rows the job forms send
// by default, each step polled with "jobs_check" as the project view does.
// The server runs the real tools; the test checks what they left.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "demo_project.h"
#include "tool_checks.h"

namespace vuvudovi::testing {
namespace {

namespace fs = std::filesystem;
using runner::testing::command_output;
using runner::testing::quickcheck;
using runner::testing::read_text;
using runner::testing::shell_ok;
using runner::testing::statistics_problem;

class PipelineE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (!shell_ok("command -v fastqc bwa samtools bamtools bcftools art_illumina >/dev/null")) {
            GTEST_SKIP() << "pipeline tools not installed (scripts/install-deps.sh installs them)";
        }
        std::string error;
        ASSERT_TRUE(project_.start(&error)) << error;
    }
    void TearDown() override {
        if (HasFailure()) {
            std::cout << project_.server().server().output();
            project_.server().keep_files(true);
            std::cout << "files kept in " << project_.server().root() << "\n";
        }
    }

    void run_step(int step) {
        std::string error;
        if (step > 1) {
            ASSERT_TRUE(project_.register_step(step, &error)) << error;
        }
        const std::string state = project_.wait_for_step(step);
        ASSERT_EQ(state, "Done") << "step " << step << "\n" << project_.step_jobs(step).dump(2);
    }

    DemoProject project_{DemoProject::Options{}};
};

TEST_F(PipelineE2e, NineStepsOnTwoSamplesThroughTheServer) {
    std::string error;
    ASSERT_TRUE(project_.insert_project(&error)) << error;
    const std::string p = project_.job_path();
    const auto& samples = project_.samples();
    const auto aliases = project_.aliases();

    ASSERT_NO_FATAL_FAILURE(run_step(1));
    for (const std::string& s : samples) EXPECT_TRUE(fs::exists(p + "/01.fastQC/" + s + "_R2_fastqc.zip"));
    // The second sample's mapping uses the index the first one builds: the
    // server holds it back until that job is done.
    for (int step = 2; step <= 6; ++step) ASSERT_NO_FATAL_FAILURE(run_step(step));
    for (const std::string& a : aliases) {
        for (const std::string& bam :
             {p + "/03.mapping/" + a + ".srt.bam", p + "/04.fixmate/" + a + ".fxmt.bam",
              p + "/05.filter/" + a + ".fxmt.flt.bam", p + "/06.rm_duplicates/" + a + ".mq.srt.bam"}) {
            EXPECT_TRUE(quickcheck(bam)) << bam;
            EXPECT_EQ(statistics_problem(bam + ".stats"), "");
        }
    }

    ASSERT_NO_FATAL_FAILURE(run_step(7));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::string bam = p + "/07.variant_call/" + aliases[i] + ".realigned.srt.bam";
        EXPECT_TRUE(quickcheck(bam));
        EXPECT_EQ(statistics_problem(bam + ".stats"), "");
        const auto score =
            runner::testing::score_snps(project_.demo() + "/truth/" + samples[i] + ".truth.vcf",
                                        p + "/07.variant_call/" + aliases[i] + ".snps.vcf");
        std::cout << samples[i] << ": " << score.text() << "\n";
        EXPECT_GT(score.planted, 0u);
        EXPECT_GE(score.recall(), 0.9);
        EXPECT_GE(score.precision(), 0.9);
    }
    EXPECT_NE(read_text(p + "/07.variant_call/combined.snps.vcf").find("sampleA_R1_RGSM\tsampleB_R1_RGSM"),
              std::string::npos);

    ASSERT_NO_FATAL_FAILURE(run_step(8));
    EXPECT_NE(read_text(p + "/08.snpeff/combined.snps.ann.vcf").find(";ANN="), std::string::npos);
    EXPECT_NE(read_text(p + "/08.snpeff/snpEff_summary.html").find("Number of variants processed"),
              std::string::npos);
    EXPECT_NE(read_text(p + "/08.snpeff/snpEff_summary.genes.txt").find("#GeneName"), std::string::npos);

    // Every ended job left a notice for its owner.
    const auto& server = project_.server();
    const DemoProject::Json member{{"user_id", server.member()}, {"user_no", server.user_no()}};
    DemoProject::Json args{{"tbname", "T_NOTICE"}, {"setfield", {"*"}}};
    args.update(member);
    EXPECT_EQ(project_.request("notice_total", args).value("Cnts", 0), 2 * 7 + 1);
    args = {{"tbname", "T_PROJECT"}, {"pj_no", project_.pj_no()}, {"setfield", {"*"}}};
    args.update(member);
    EXPECT_EQ(project_.request("project_view", args).value("pj_running", ""), "Done");

    if (!DemoProject::jbrowse_installed()) GTEST_SKIP() << "@jbrowse/cli not installed in tools/jbrowse";
    ASSERT_NO_FATAL_FAILURE(run_step(9));
    const std::string jb = project_.jbrowse_name();
    const std::string listing = command_output("unzip -l " + p + "/09.jbrowse/" + jb + ".zip");
    EXPECT_NE(listing.find(jb + "/config.json"), std::string::npos) << listing;
    const std::string config = read_text(p + "/09.jbrowse/" + jb + "/config.json");
    for (const char* name :
         {"\"sampleA_R1_trim_SNP\"", "\"sampleB_R1_trim_InDel\"", "\"Merge SNP\"", "\"demo_genome\""}) {
        EXPECT_NE(config.find(name), std::string::npos) << name;
    }
}

// The one-step page registers every job right after "project_insert"; each
// job must wait until the jobs that write its inputs are done.
TEST_F(PipelineE2e, AWholePipelineRegisteredAtOnceRunsInOrder) {
    std::string error;
    ASSERT_TRUE(project_.insert_project(&error, true)) << error;
    const int last_step = DemoProject::jbrowse_installed() ? 9 : 8;
    for (int step = 2; step <= last_step; ++step) ASSERT_TRUE(project_.register_step(step, &error)) << error;
    for (int step = 1; step <= last_step; ++step) {
        ASSERT_EQ(project_.wait_for_step(step), "Done") << "step " << step << "\n"
                                                        << project_.step_jobs(step).dump(2);
    }
    // From step 3 on every job reads what the step before it writes, so it
    // starts after that step ended; trimming reads the raw files and may run
    // beside FastQC.
    std::string previous_end;
    for (int step = 1; step <= last_step; ++step) {
        std::string first_start = "9", last_end;
        for (const auto& job :
             project_.request("job_list", DemoProject::Json{{"tbname", "T_JOBS"},
                                                            {"user_id", project_.server().member()},
                                                            {"pj_no", project_.pj_no()},
                                                            {"setfield", {"job_start_date", "job_end_date"}},
                                                            {"job_step_no", std::to_string(step)}})) {
            first_start = std::min(first_start, job.value("job_start_date", ""));
            last_end = std::max(last_end, job.value("job_end_date", ""));
        }
        if (step >= 3) {
            EXPECT_GE(first_start, previous_end) << "step " << step;
        }
        previous_end = last_end;
    }
    const std::string p = project_.job_path();
    for (const std::string& a : project_.aliases()) {
        const std::string bam = p + "/07.variant_call/" + a + ".realigned.srt.bam";
        EXPECT_TRUE(quickcheck(bam)) << bam;
        EXPECT_EQ(statistics_problem(bam + ".stats"), "");
    }
    EXPECT_NE(read_text(p + "/08.snpeff/combined.snps.ann.vcf").find(";ANN="), std::string::npos);
}

}  // namespace
}  // namespace vuvudovi::testing
