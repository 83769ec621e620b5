// The nine steps with the real tools on the demo data: two samples, the rows
// the job forms send with their defaults, the variant engine mapped to
// bcftools as in the demo configuration. Checks the files that later steps
// and the result pages read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "form_rows.h"
#include "local_executor.h"
#include "path_rules.h"
#include "shell_quote.h"
#include "steps.h"
#include "tool_checks.h"

namespace vuvudovi::runner {
namespace {

namespace fs = std::filesystem;
using testing::command_output;
using testing::Json;
using testing::quickcheck;
using testing::read_text;
using testing::record;
using testing::rows_of;
using testing::statistics_problem;

// Each job runs in a fresh temporary folder with the demo configuration, two threads and one job
// at a time.
class ToolPipeline : public ::testing::Test {
protected:
    void SetUp() override {
        // The command fails unless every listed tool is found on the search path.
        if (std::system("command -v fastqc bwa samtools bamtools bcftools >/dev/null") != 0) {
            GTEST_SKIP() << "pipeline tools not installed (scripts/install-deps.sh installs them)";
        }
        // mkdtemp fills in the X's in place, so the pattern then holds the created folder's name.
        char pattern[] = "/tmp/vuvudovi-pipeline-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        project_ = root_ + "/p1";
        fs::create_directories(project_);
        config_ = demo_runner_config();
        config_.threads = 2;
        config_.max_parallel_jobs = 1;
        // Both the demo data and the temporary root are input roots, so jobs can read the raw data
        // and the outputs of earlier steps.
        config_.input_roots = {VUVUDOVI_DEMO_DATA, root_};
        config_.step_helper = VUVUDOVI_STEP_HELPER;
        config_.jbrowse = VUVUDOVI_JBROWSE;
        // Short-lived JVMs start faster without the optimising compiler.
        config_.java_options = {"-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC"};
    }
    void TearDown() override {
        // After a failure the folder is left in place, with the job logs under logs.
        if (!root_.empty() && !HasFailure()) fs::remove_all(root_);
    }

    // Builds and runs one job; the test stops at the first failure.
    void run(const JobRecord& job, const Json& rows) {
        const PlanResult result = build_plan(job, rows_of(rows), config_);
        ASSERT_TRUE(result.ok()) << "step " << job.step << ": " << result.error;
        JobRun run;
        // The run id joins the step number and the job's first return path. It also names the log
        // and error files.
        run.id = std::to_string(job.step) + "-" + job.job_rtn_path_01;
        run.plan = result.plan;
        run.log_file = root_ + "/logs/" + run.id + ".log";
        run.error_file = root_ + "/logs/" + run.id + ".err";
        const JobOutcome outcome = LocalExecutor::run_now(run);
        // The failure message carries the plan as shell text and the error log of the run.
        ASSERT_EQ(outcome.state, JobState::Done)
            << "step " << job.step << " " << job.job_rtn_path_01 << ": " << outcome.error << "\n"
            << plan_command_text(result.plan) << "\n"
            << outcome.error_log;
        // Every output the plan declares must exist once the job is done.
        for (const std::string& output : result.plan.outputs) {
            EXPECT_TRUE(fs::exists(output)) << "step " << job.step << " left no " << output;
        }
    }

    std::string root_, project_;
    RunnerConfig config_;
};

TEST_F(ToolPipeline, NineStepsOnTwoSamples) {
    const std::string data = VUVUDOVI_DEMO_DATA;
    const std::string ref = data + "/reference/demo_genome.fa";
    const std::string gff = data + "/reference/demo_genome.gff3";
    const std::vector<std::string> samples{"sampleA", "sampleB"};
    const std::string p = project_;
    std::vector<std::string> aliases;

    // Quality check and trimming run per sample. Trimming reads the raw files and writes into
    // 02.Trim.
    for (const std::string& s : samples) {
        const std::string raw1 = data + "/raw/" + s + "_R1.fastq.gz",
                          raw2 = data + "/raw/" + s + "_R2.fastq.gz";
        // ASSERT_NO_FATAL_FAILURE ends the test when an ASSERT inside run() fails, since such a
        // failure only returns from the helper.
        ASSERT_NO_FATAL_FAILURE(run(record(1, p, raw1, raw2, s + "_R1"), Json::array()));
        EXPECT_TRUE(fs::exists(p + "/01.fastQC/" + s + "_R2_fastqc.zip"));
        const std::string t1 = p + "/02.Trim/" + s + "_R1_trim.fastq",
                          t2 = p + "/02.Trim/" + s + "_R2_trim.fastq";
        ASSERT_NO_FATAL_FAILURE(
            run(record(2, p, t1, t2, s + "_R1"),
                testing::trimmomatic_rows(p, raw1, raw2, config_.trimmomatic_adapters, 2, true)));
        const auto summary = split_on(read_text(p + "/02.Trim/" + s + "_R1.statistics.raw.info"), "\n");
        // Splitting at line breaks leaves an empty last element, so six parts mean a header and
        // four file rows.
        ASSERT_EQ(summary.size(), 6u);  // header, four files, final line break
        for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(split_on(summary[i], "\t").size(), 8u) << summary[i];
        aliases.push_back(s + "_R1_trim");
    }
    // Steps 3 to 6 run per sample, each step reading the file the previous one wrote.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::string& a = aliases[i];
        const std::string t1 = p + "/02.Trim/" + samples[i] + "_R1_trim.fastq";
        const std::string t2 = p + "/02.Trim/" + samples[i] + "_R2_trim.fastq";
        ASSERT_NO_FATAL_FAILURE(
            run(record(3, p, t1, t2, a), testing::mapping_rows(ref, a, t1, t2, i == 0, 2)));
        const std::string srt = p + "/03.mapping/" + a + ".srt.bam";
        ASSERT_NO_FATAL_FAILURE(
            run(record(4, p, srt, p + "/04.fixmate/" + a + ".fxmt.bam", a), testing::fixmate_rows(p, a)));
        const std::string fxmt = p + "/04.fixmate/" + a + ".fxmt.bam";
        ASSERT_NO_FATAL_FAILURE(
            run(record(5, p, fxmt, p + "/05.filter/" + a + ".fxmt.flt.bam", a), testing::filter_rows()));
        const std::string flt = p + "/05.filter/" + a + ".fxmt.flt.bam";
        ASSERT_NO_FATAL_FAILURE(
            run(record(6, p, flt, p + "/06.rm_duplicates/" + a + ".rmdup.bam", a), testing::rmdup_rows(a)));
        // The file checked after step 6 is the .mq.srt.bam, not the rmdup.bam named in the job
        // record.
        const std::string mq = p + "/06.rm_duplicates/" + a + ".mq.srt.bam";
        for (const std::string& bam : {srt, fxmt, flt, mq}) {
            EXPECT_TRUE(quickcheck(bam)) << bam;
            // Each checked BAM must have a .stats file beside it showing more than 10000 reads,
            // over 90% of them mapped.
            EXPECT_EQ(statistics_problem(bam + ".stats", 10000), "");
        }
        // The read group in the header must carry the sample name built from the sample and the
        // RGSM suffix.
        EXPECT_NE(command_output("samtools view -H " + mq).find("SM:" + samples[i] + "_R1_RGSM"),
                  std::string::npos);
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::string& a = aliases[i];
        // Only the last sample's step-7 job carries both aliases joined by ";;". The combined file
        // is read only after the loop.
        const std::string joined = i + 1 == samples.size() ? aliases[0] + ";;" + aliases[1] : "";
        ASSERT_NO_FATAL_FAILURE(
            run(record(7, p, p + "/06.rm_duplicates/" + a + ".mq.srt.bam",
                       p + "/07.variant_call/" + a + ".realigned.srt.bam", a, joined, "GATK"),
                testing::gatk_rows(ref, 2)));
        EXPECT_TRUE(quickcheck(p + "/07.variant_call/" + a + ".realigned.srt.bam"));
        EXPECT_EQ(statistics_problem(p + "/07.variant_call/" + a + ".realigned.srt.bam.stats", 10000), "");

        // Calls are scored against the SNPs planted in the demo data, and both recall and
        // precision must reach 0.9.
        const testing::SnpScore score = testing::score_snps(data + "/truth/" + samples[i] + ".truth.vcf",
                                                            p + "/07.variant_call/" + a + ".snps.vcf");
        std::cout << samples[i] << ": " << score.text() << "\n";
        EXPECT_GE(score.recall(), 0.9);
        EXPECT_GE(score.precision(), 0.9);
        EXPECT_NE(read_text(p + "/07.variant_call/" + a + ".indels.vcf").find("INDEL"), std::string::npos);
    }
    const std::string combined = read_text(p + "/07.variant_call/combined.snps.vcf");
    // Both samples must appear as adjacent columns of the combined VCF header.
    EXPECT_NE(combined.find("sampleA_R1_RGSM\tsampleB_R1_RGSM"), std::string::npos);

    ASSERT_NO_FATAL_FAILURE(run(record(8, p, p + "/07.variant_call/combined.snps.vcf",
                                       p + "/08.snpeff/combined.snps.ann.vcf", "demo_genome"),
                                testing::snpeff_rows(ref, "demo_genome", gff)));
    // The annotation step must add ANN entries to the INFO fields.
    EXPECT_NE(read_text(p + "/08.snpeff/combined.snps.ann.vcf").find(";ANN="), std::string::npos);

    // Without the jbrowse tool the test is skipped here, after all earlier checks have already
    // run.
    if (!fs::exists(config_.jbrowse)) GTEST_SKIP() << "@jbrowse/cli not installed in tools/jbrowse";
    ASSERT_NO_FATAL_FAILURE(
        run(record(9, p, gff, ref, "jb_p1"), testing::jbrowse_rows(p, aliases, gff, ref)));
    // The archive must hold config.json inside the jb_p1 folder.
    const std::string listing = command_output("unzip -l " + p + "/09.jbrowse/jb_p1.zip");
    EXPECT_NE(listing.find("jb_p1/config.json"), std::string::npos) << listing;
    const std::string config = read_text(p + "/09.jbrowse/jb_p1/config.json");
    // The track names, the merged track and the genome name must all appear in the browser
    // configuration.
    for (const char* name :
         {"\"sampleA_R1_trim_SNP\"", "\"sampleB_R1_trim_InDel\"", "\"Merge SNP\"", "\"demo_genome\""}) {
        EXPECT_NE(config.find(name), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace vuvudovi::runner
