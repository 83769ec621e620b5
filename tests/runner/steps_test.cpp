// Command building of every step, without running anything.
#include "steps.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "form_rows.h"
#include "shell_quote.h"

namespace vuvudovi::runner {
namespace {

using testing::Json;
using testing::record;
using testing::rows_of;

// The project folder. It sits under /srv/data, one of the input roots in test_config, so job paths
// built from it pass the root check. Step folders such as 01.fastQC are appended to it.
const std::string P = "/srv/data/p1";
// The raw pair lives under the data root. The expected report names show that the stems S1_R1 and
// S1_R2 drop ".fq.gz".
const std::string RAW1 = "/srv/data/raw/S1_R1.fq.gz";
const std::string RAW2 = "/srv/data/raw/S1_R2.fq.gz";
// The reference and annotation sit under /srv/ref, the second input root. The variant step refuses
// a reference outside both roots ("/elsewhere/g.fa").
const std::string REF = "/srv/ref/genome.fa";
const std::string GFF = "/srv/ref/genome.gff3";

// Every test plans with this config. Its numbers are visible in the expected argv, so changing
// them means changing many assertions.
RunnerConfig test_config() {
    RunnerConfig config;
    // Acts as the cap on requested threads: a trimming row asking for 96 gives 8, and GATK cpu 16
    // gives 8.
    config.threads = 8;
    // Used when no row sets a thread count. It appears as "2" in FastQC's --threads, in the
    // fixmate name sort's -@, and in the VarScan-mapped mpileup.
    config.tool_threads = 2;
    // Paths outside these roots are refused, for example /etc, /tmp, /home/other and /elsewhere.
    // So are paths that only look inside them through "..", a doubled slash or a relative form.
    config.input_roots = {"/srv/data", "/srv/ref"};
    return config;
}

using Argv = std::vector<std::string>;

// The command whose argv contains `word` (a tool or a subcommand), or null.
const Command* find_command(const Plan& plan, const std::string& word) {
    // The word must equal a whole argv element, not a substring. The first matching command in
    // plan order wins, so find_command(plan, "sort") in the duplicate step picks the first command
    // that has a bare "sort" element.
    for (const Command& c : plan.commands) {
        if (std::find(c.argv.begin(), c.argv.end(), word) != c.argv.end()) return &c;
    }
    // Null lets tests ASSERT_NE before dereferencing, or assert absence, as with the merge command
    // for a single-sample list.
    return nullptr;
}

// Gives the index of the first command holding the word. Ordering checks such as ASSERT_LT(rg, md)
// compare these indexes directly.
std::size_t position_of(const Plan& plan, const std::string& word) {
    for (std::size_t i = 0; i < plan.commands.size(); ++i) {
        const auto& a = plan.commands[i].argv;
        if (std::find(a.begin(), a.end(), word) != a.end()) return i;
    }
    // The size sentinel sorts after every real index, so an ordering assert fails when the earlier
    // command is missing. It does not catch a missing later command.
    return plan.commands.size();
}

bool has(const std::vector<std::string>& items, const std::string& item) {
    // Whole-element equality. has(outputs, ".../S1_R1_fastqc.html") is true only for that exact
    // path string.
    return std::find(items.begin(), items.end(), item) != items.end();
}

// The arguments that follow `flag` in argv.
std::string after(const Command& c, const std::string& flag) {
    const auto it = std::find(c.argv.begin(), c.argv.end(), flag);
    // Only the single element right after the first occurrence of flag is returned. "<absent>"
    // stands for a missing flag or a flag in last place, and tests compare against it to assert a
    // flag is not passed at all.
    return it == c.argv.end() || it + 1 == c.argv.end() ? "<absent>" : *(it + 1);
}

// The helpers' uses show the row layout: element 0 is the key, 1 the flag text, 2 the value, and 3
// the "True"/"False" tick. Every row with the key is changed. A key with no row leaves the set
// unchanged without error.
Json with_row(Json rows, const std::string& key, int field, const Json& value) {
    // Rows arrive by value, so a shared base set such as the mapping defaults can be reused across
    // cases without leaking edits.
    for (auto& row : rows) {
        if (row[0] == key) row[field] = value;
    }
    return rows;
}

// Copies every row except those with the key. It is used to show that a required row, such as
// "paired" or "RGSM", cannot be left out.
Json without_row(Json rows, const std::string& key) {
    Json out = Json::array();
    for (auto& row : rows) {
        if (row[0] != key) out.push_back(row);
    }
    return out;
}

// --- step 1 ---------------------------------------------------------------

TEST(FastqcStep, ReportsBothRawFilesUnderTheirStems) {
    // Empty rows take the defaults: the report folder is P/01.fastQC and the thread count comes
    // from tool_threads. Report names follow each raw file's stem, so S1_R1.fq.gz gives
    // S1_R1_fastqc.html.
    const auto r = plan_fastqc(record(1, P, RAW1, RAW2, "S1_R1"), {}, test_config());
    ASSERT_TRUE(r.ok()) << r.error;
    // Only one command is expected here: no rename is planned for these names.
    ASSERT_EQ(r.plan.commands.size(), 1u);
    EXPECT_EQ(r.plan.commands[0].argv,
              (Argv{"fastqc", "--quiet", "--threads", "2", "--outdir", P + "/01.fastQC", RAW1, RAW2}));
    EXPECT_TRUE(has(r.plan.outputs, P + "/01.fastQC/S1_R1_fastqc.html"));
    EXPECT_TRUE(has(r.plan.outputs, P + "/01.fastQC/S1_R2_fastqc.zip"));
}

TEST(FastqcStep, AcceptsTheRecordedReportFolderOnly) {
    const auto job = record(1, P, RAW1, RAW2, "S1_R1");
    // The outdir row is accepted only with exactly the step folder recorded for the job. Its flag
    // text keeps the trailing space the form sends.
    EXPECT_TRUE(plan_fastqc(job, rows_of(Json::array({{"outdir", "--outdir ", P + "/01.fastQC", "True"}})),
                            test_config())
                    .ok());
    // Any other folder, here /tmp, is refused with an error that mentions "outdir".
    EXPECT_NE(plan_fastqc(job, rows_of(Json::array({{"outdir", "--outdir ", "/tmp", "True"}})), test_config())
                  .error.find("outdir"),
              std::string::npos);
}

TEST(FastqcStep, RenamesReportsWhereFastqcNamesThemOtherwise) {
    // FastQC drops ".txt.gz"; the result pages look for the whole stem.
    const auto r = plan_fastqc(record(1, P, "/srv/data/raw/A.txt.gz", "/srv/data/raw/B.fastq", "A.txt.gz"),
                               {}, test_config());
    ASSERT_TRUE(r.ok()) << r.error;
    // The alias "A.txt.gz" is the stem the result pages look for. FastQC writes A_fastqc.html, so
    // a forced move renames it.
    const Command* mv = find_command(r.plan, "mv");
    ASSERT_NE(mv, nullptr);
    EXPECT_EQ(mv->argv,
              (Argv{"mv", "-f", P + "/01.fastQC/A_fastqc.html", P + "/01.fastQC/A.txt.gz_fastqc.html"}));
    // Exactly two mv commands are expected. The one checked above renames the html report of
    // A.txt.gz.
    EXPECT_EQ(std::count_if(r.plan.commands.begin(), r.plan.commands.end(),
                            [](const Command& c) { return c.argv[0] == "mv"; }),
              2);
}

TEST(FastqcStep, RefusesFilesOutsideTheDataFolders) {
    // In order: outside the roots, escaping through "..", relative, and a doubled slash. The last
    // two are refused even though their text resembles a data path.
    for (const char* bad : {"/etc/passwd", "/srv/data/../etc/passwd", "relative.fq", "/srv/data//x.fq"}) {
        const auto r = plan_fastqc(record(1, P, bad, RAW2, "x"), {}, test_config());
        EXPECT_FALSE(r.ok()) << bad;
        // The error names the record field job_file1, not the path, so the form can point at the
        // field.
        EXPECT_NE(r.error.find("job_file1"), std::string::npos) << r.error;
    }
}

TEST(AnyStep, RefusesAJobPathOutsideTheDataFoldersOrAWrongStepFolder) {
    // A job_path outside the roots is refused, and so is a job_step_path with "..".
    auto job = record(1, "/home/other", RAW1, RAW2, "S1_R1");
    EXPECT_NE(plan_fastqc(job, {}, test_config()).error.find("job_path"), std::string::npos);
    job = record(1, P, RAW1, RAW2, "S1_R1");
    job.job_step_path = "../x";
    EXPECT_NE(plan_fastqc(job, {}, test_config()).error.find("job_step_path"), std::string::npos);
    // The planner checks the record's step number: a step-2 record given to plan_fastqc is
    // refused.
    job = record(2, P, RAW1, RAW2, "S1_R1");
    EXPECT_FALSE(plan_fastqc(job, {}, test_config()).ok());
    // build_plan refuses a step-1 job carrying a row key it does not know ("x"), rather than
    // ignoring it.
    EXPECT_FALSE(build_plan(record(1, P, RAW1, RAW2, "S1_R1"), rows_of(Json::array({{"x", "", "", "True"}})),
                            test_config())
                     .ok());
}

// --- step 2 ---------------------------------------------------------------

JobRecord trim_job() {
    // The record's file1 and file2 are the trimmed outputs; the raw pair reaches the command
    // through the form rows. The alias stays the raw stem S1_R1.
    return record(2, P, P + "/02.Trim/S1_R1_trim.fastq", P + "/02.Trim/S1_R2_trim.fastq", "S1_R1");
}

Json trim_rows(bool fastqc = true, int threads = 4) {
    // The adapters folder is /usr/share/trimmomatic. The refusal cases show the illuminaclip value
    // must stay inside it.
    return testing::trimmomatic_rows(P, RAW1, RAW2, "/usr/share/trimmomatic", threads, fastqc);
}

TEST(TrimmomaticStep, DefaultRowsGiveThePairedEndCommandInRowOrder) {
    // With the default rows, the expected argv runs the jar in PE mode with -phred33 and the
    // threads row value 4. Then come both raw files and, per read, the trim file followed by the
    // unpair file, then the clipping steps in row order.
    const auto r = plan_trimmomatic(trim_job(), rows_of(trim_rows()), test_config());
    ASSERT_TRUE(r.ok()) << r.error;
    const std::string d = P + "/02.Trim/";
    EXPECT_EQ(r.plan.commands[0].argv,
              (Argv{"java", "-jar", "/usr/share/java/trimmomatic.jar", "PE", "-phred33", "-threads", "4",
                    RAW1, RAW2, d + "S1_R1_trim.fastq", d + "S1_R1_unpair.fastq", d + "S1_R2_trim.fastq",
                    d + "S1_R2_unpair.fastq", "ILLUMINACLIP:/usr/share/trimmomatic/TruSeq3-PE.fa:2:151:10",
                    "LEADING:3", "TRAILING:3", "SLIDINGWINDOW:4:15", "MINLEN:36"}));
    // The plan's own thread count follows the threads row (4), below the config cap of 8.
    EXPECT_EQ(r.plan.threads, 4);
    // A separate raw-summary command writes S1_R1.statistics.raw.info, named from the alias. Index
    // 2 of its argv holds that path.
    const Command* summary = find_command(r.plan, "raw-summary");
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->argv[2], d + "S1_R1.statistics.raw.info");
    // With the fastqc row ticked, FastQC runs on the trimmed files and its reports are listed as
    // outputs under the trim stems.
    const Command* fastqc = find_command(r.plan, "fastqc");
    ASSERT_NE(fastqc, nullptr);
    EXPECT_TRUE(has(fastqc->argv, d + "S1_R1_trim.fastq"));
    EXPECT_TRUE(has(r.plan.outputs, d + "S1_R1_trim_fastqc.html"));
    EXPECT_TRUE(has(r.plan.outputs, d + "S1_R2_trim_fastqc.zip"));
}

TEST(TrimmomaticStep, OptionsChangeTheCommand) {
    struct Case {
        const char* name;
        Json rows;
        // present and absent are checked against the flattened argv of every command, so each case
        // tests that a word appears somewhere, not where.
        std::vector<std::string> present, absent;
    };
    const std::vector<Case> cases = {
        {"fastqc off", trim_rows(false), {}, {"fastqc"}},
        {"threads capped at the cores", trim_rows(true, 96), {"8"}, {"96"}},
        {"disabled trimming step dropped",
         with_row(trim_rows(), "leading", 3, "False"),
         {"TRAILING:3"},
         {"LEADING:3"}},
        {"phred64", with_row(trim_rows(), "quality", 2, "-phred64"), {"-phred64"}, {"-phred33"}},
    };
    for (const Case& c : cases) {
        // The cases: fastqc unticked removes the FastQC command, 96 threads is cut to 8, and an
        // unticked leading row drops LEADING:3 while TRAILING:3 stays. The quality value -phred64
        // replaces -phred33.
        const auto r = plan_trimmomatic(trim_job(), rows_of(c.rows), test_config());
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error;
        std::vector<std::string> all;
        for (const Command& command : r.plan.commands)
            all.insert(all.end(), command.argv.begin(), command.argv.end());
        for (const auto& word : c.present) EXPECT_TRUE(has(all, word)) << c.name << ": " << word;
        for (const auto& word : c.absent) EXPECT_FALSE(has(all, word)) << c.name << ": " << word;
    }
}

TEST(TrimmomaticStep, RefusesRowsNamingTheRow) {
    const std::string d = P + "/02.Trim/";
    struct Case {
        Json rows;
        const char* row;
    };
    // Each case must fail with an error holding the given word. The adapter path escaping through
    // ".." is reported as "adapter", not "illuminaclip". A value with an extra token, a threads
    // value of -1, edited flag text, a file_list not matching the job, and a missing required row
    // are all refused.
    const std::vector<Case> cases = {
        {with_row(trim_rows(), "illuminaclip", 2, "/etc/TruSeq3-PE.fa:2:151:10"), "illuminaclip"},
        {with_row(trim_rows(), "illuminaclip", 2, "/usr/share/trimmomatic/../x.fa:2:151:10"), "adapter"},
        {with_row(trim_rows(), "illuminaclip", 2, "/usr/share/trimmomatic/TruSeq3-PE.fa:2:151:10 -x"),
         "illuminaclip"},
        {with_row(trim_rows(), "quality", 2, "-trimlog"), "quality"},
        {with_row(trim_rows(), "threads", 2, "-1"), "threads"},
        {with_row(trim_rows(), "threads", 1, "-baseout "), "threads"},
        {with_row(trim_rows(), "file_list", 2, RAW1 + " " + RAW2 + " /tmp/a /tmp/b /tmp/c /tmp/d"),
         "file_list"},
        {with_row(trim_rows(), "file_list", 2, RAW1 + " " + RAW2), "file_list"},
        {with_row(trim_rows(), "slidingwindow", 2, "4:15 x"), "slidingwindow"},
        {without_row(trim_rows(), "paired"), "paired"},
    };
    for (const Case& c : cases) {
        const auto r = plan_trimmomatic(trim_job(), rows_of(c.rows), test_config());
        EXPECT_FALSE(r.ok()) << c.row;
        EXPECT_NE(r.error.find(c.row), std::string::npos) << r.error;
    }
}

// --- step 3 ---------------------------------------------------------------

const std::string T1 = P + "/02.Trim/S1_R1_trim.fastq";
const std::string T2 = P + "/02.Trim/S1_R2_trim.fastq";

TEST(MappingStep, FirstSampleBuildsTheIndexAndPipesBwaIntoSort) {
    // The index switch is on, so the plan starts with bwa index. Its prefix is index/genome.fa,
    // named from the reference's file name.
    const auto r =
        plan_mapping(record(3, P, T1, T2, "S1_R1_trim"),
                     rows_of(testing::mapping_rows(REF, "S1_R1_trim", T1, T2, true, 4)), test_config());
    ASSERT_TRUE(r.ok()) << r.error;
    const std::string d = P + "/03.mapping/";
    EXPECT_EQ(r.plan.commands[0].argv, (Argv{"bwa", "index", "-p", d + "index/genome.fa", REF}));
    EXPECT_EQ(r.plan.commands[1].argv,
              (Argv{"bwa", "mem", "-t", "4", "-k", "19", "-M", d + "index/genome.fa", T1, T2}));
    // bwa mem's output feeds samtools sort, which reads "-" as stdin. The sort's temp prefix and
    // output are named from the alias.
    EXPECT_TRUE(r.plan.commands[1].pipe_to_next);
    EXPECT_EQ(r.plan.commands[2].argv,
              (Argv{"samtools", "sort", "-@", "4", "-T", d + "S1_R1_trim.srt.bam.tmp", "-O", "bam", "-o",
                    d + "S1_R1_trim.srt.bam", "-"}));
    EXPECT_TRUE(has(r.plan.outputs, d + "S1_R1_trim.srt.bam.stats"));
    // plan_command_text joins piped commands with " | ". The first "bwa mem" in the text must
    // begin the whole expected pipe, which shows the pair is rendered as one pipeline.
    EXPECT_EQ(plan_command_text(r.plan).find("bwa mem -t 4 -k 19 -M " + d + "index/genome.fa " + T1 + " " +
                                             T2 + " | samtools sort"),
              plan_command_text(r.plan).find("bwa mem"));
}

TEST(MappingStep, RowsChangeTheCommand) {
    const std::string d = P + "/03.mapping/";
    // The index switch is off. The cases then show: -p gone, -M dropped when mark_split's value is
    // "False", and -k dropped when seed is unticked. A read-group header becomes -R with its
    // value, and subset "cram" adds a samtools view writing .srt.cram.
    auto base = testing::mapping_rows(REF, "S1_R1_trim", T1, T2, false, 4);
    struct Case {
        const char* name;
        Json rows;
        std::vector<std::string> present, absent;
    };
    const std::vector<Case> cases = {
        {"no index switch", base, {"mem"}, {"-p"}},
        {"split hits off", with_row(base, "mark_split", 2, "False"), {"mem"}, {"-M"}},
        {"seed disabled", with_row(base, "seed", 3, "False"), {"mem"}, {"-k"}},
        {"read group", with_row(base, "g_header", 2, "@RG\\tID:x\\tSM:y"), {"-R", "@RG\\tID:x\\tSM:y"}, {}},
        {"cram copy", with_row(base, "subset", 2, "cram"), {"view", d + "S1_R1_trim.srt.cram"}, {}},
    };
    for (const Case& c : cases) {
        const auto r = plan_mapping(record(3, P, T1, T2, "S1_R1_trim"), rows_of(c.rows), test_config());
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error;
        std::vector<std::string> all;
        for (const Command& command : r.plan.commands)
            all.insert(all.end(), command.argv.begin(), command.argv.end());
        for (const auto& word : c.present) EXPECT_TRUE(has(all, word)) << c.name << ": " << word;
        for (const auto& word : c.absent) EXPECT_FALSE(has(all, word)) << c.name << ": " << word;
    }
    // Without the index switch the job waits for the index another job builds.
    const auto r = plan_mapping(record(3, P, T1, T2, "S1_R1_trim"), rows_of(base), test_config());
    // The .bwt file is listed as an input, so this job depends on the index the first sample's job
    // writes.
    EXPECT_TRUE(has(r.plan.inputs, d + "index/genome.fa.bwt"));
}

TEST(MappingStep, RefusesBadRows) {
    auto base = testing::mapping_rows(REF, "S1_R1_trim", T1, T2, true, 4);
    // The refusals: a reference outside the roots, a non-numeric seed, an option-like header,
    // subset "bcf", an alias other than the job's, and a read file other than the job's.
    // "paried_1" is the key as the form rows spell it.
    const std::vector<std::pair<Json, std::string>> cases = {
        {with_row(base, "ref", 2, "/etc/shadow"), "ref"},
        {with_row(base, "seed", 2, "abc"), "seed"},
        {with_row(base, "g_header", 2, "-o /tmp/x"), "g_header"},
        {with_row(base, "subset", 2, "bcf"), "subset"},
        {with_row(base, "sample_alias", 2, "other"), "sample_alias"},
        {with_row(base, "paried_1", 2, "/srv/data/other.fq"), "paried_1"},
    };
    for (const auto& [rows, name] : cases) {
        const auto r = plan_mapping(record(3, P, T1, T2, "S1_R1_trim"), rows_of(rows), test_config());
        EXPECT_NE(r.error.find(name), std::string::npos) << name << ": " << r.error;
    }
}

// --- step 4 ---------------------------------------------------------------

JobRecord fixmate_job() {
    // file1 is the step-3 coordinate-sorted BAM and file2 the fixmate output the plan must
    // produce.
    return record(4, P, P + "/03.mapping/S1_R1_trim.srt.bam", P + "/04.fixmate/S1_R1_trim.fxmt.bam",
                  "S1_R1_trim");
}

TEST(FixmateStep, SortsByNameThenFixesMatesIntoTheCoordinateOrder) {
    const auto r =
        plan_fixmate(fixmate_job(), rows_of(testing::fixmate_rows(P, "S1_R1_trim")), test_config());
    ASSERT_TRUE(r.ok()) << r.error;
    const std::string d = P + "/04.fixmate/";
    // The name sort uses tool_threads (2) and writes S1_R1_trim.name.bam. Picard then fixes mates
    // from that file, writes the final BAM in coordinate order and creates its index.
    EXPECT_EQ(r.plan.commands[0].argv,
              (Argv{"samtools", "sort", "-n", "-@", "2", "-T", d + "S1_R1_trim.name.bam.tmp", "-o",
                    d + "S1_R1_trim.name.bam", P + "/03.mapping/S1_R1_trim.srt.bam"}));
    EXPECT_EQ(r.plan.commands[1].argv,
              (Argv{"java", "-jar", "/usr/share/java/picard.jar", "FixMateInformation", "-I",
                    d + "S1_R1_trim.name.bam", "-O", d + "S1_R1_trim.fxmt.bam", "-SO", "coordinate",
                    "--CREATE_INDEX", "true", "--VALIDATION_STRINGENCY", "SILENT"}));
    // The name-sorted intermediate is the plan's only temporary. The fixed BAM and its .stats are
    // outputs.
    EXPECT_EQ(r.plan.temporaries, (Argv{d + "S1_R1_trim.name.bam"}));
    EXPECT_TRUE(has(r.plan.outputs, d + "S1_R1_trim.fxmt.bam.stats"));
}

TEST(FixmateStep, RefusesValuesPicardDoesNotKnowAndOtherOutputNames) {
    auto rows = testing::fixmate_rows(P, "S1_R1_trim");
    // Refused: an unknown sort order, "yes" for create_index, an output escaping the step folder
    // through "..", and flag text edited to carry extra options. Each error must name its row.
    for (const auto& [bad, row] : std::vector<std::pair<Json, std::string>>{
             {with_row(rows, "sort_order", 2, "coordinate1"), "sort_order"},
             {with_row(rows, "create_index", 2, "yes"), "create_index"},
             {with_row(rows, "fxmt_bam", 2, "/srv/data/p1/04.fixmate/../x.bam"), "fxmt_bam"},
             {with_row(rows, "sort_order", 1, "-SO -I /etc/x"), "sort_order"}}) {
        EXPECT_NE(plan_fixmate(fixmate_job(), rows_of(bad), test_config()).error.find(row), std::string::npos)
            << row;
    }
}

// --- step 5 ---------------------------------------------------------------

JobRecord filter_job() {
    // The fixmate output is the filter input. The .flt.bam in the step-5 folder is the output.
    return record(5, P, P + "/04.fixmate/S1_R1_trim.fxmt.bam", P + "/05.filter/S1_R1_trim.fxmt.flt.bam",
                  "S1_R1_trim");
}

TEST(FilterStep, TickedRowsBecomeBamtoolsFiltersInOrder) {
    const std::string in = P + "/04.fixmate/S1_R1_trim.fxmt.bam",
                      out = P + "/05.filter/S1_R1_trim.fxmt.flt.bam";
    struct Case {
        const char* name;
        Json rows;
        Argv argv;
    };
    // Ticked rows become flag and value pairs in row order, after the fixed -in/-out. A row with
    // an empty value adds only its flag. An unticked row such as isDuplicate is left out, and with
    // no rows the command holds just the input and output.
    const std::vector<Case> cases = {
        {"defaults",
         testing::filter_rows(),
         {"bamtools", "filter", "-in", in, "-out", out, "-isMapped", "true", "-isPaired", "true",
          "-isProperPair", "true"}},
        {"nothing ticked", Json::array(), {"bamtools", "filter", "-in", in, "-out", out}},
        {"switch and values",
         Json::array({{"forceCompression", "-forceCompression", "", "True"},
                      {"mapQuality", "-mapQuality", ">=20", "True"},
                      {"region", "-region", "chrA:1-500", "True"},
                      {"isDuplicate", "-isDuplicate", "false", "False"}}),
         {"bamtools", "filter", "-in", in, "-out", out, "-forceCompression", "-mapQuality", ">=20", "-region",
          "chrA:1-500"}},
    };
    for (const Case& c : cases) {
        const auto r = plan_filter(filter_job(), rows_of(c.rows), test_config());
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error;
        EXPECT_EQ(r.plan.commands[0].argv, c.argv) << c.name;
        // The .stats output is listed in every case, even when no filter is ticked.
        EXPECT_TRUE(has(r.plan.outputs, out + ".stats")) << c.name;
    }
}

TEST(FilterStep, RefusesOptionLikeValuesUnknownKeysAndForeignFlags) {
    // Refused: a value that starts with "-", an unknown key (script), flag text that differs from
    // the key's own flag, a non-boolean for isMapped, and an empty value for tag.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json::array({{"name", "-name", "-out /tmp/x", "True"}}), "name"},
        {Json::array({{"script", "-script", "/tmp/x", "True"}}), "script"},
        {Json::array({{"mapQuality", "-in", "/etc/passwd", "True"}}), "mapQuality"},
        {Json::array({{"isMapped", "-isMapped", "maybe", "True"}}), "isMapped"},
        {Json::array({{"tag", "-tag", "", "True"}}), "tag"},
    };
    for (const auto& [rows, row] : cases) {
        const auto r = plan_filter(filter_job(), rows_of(rows), test_config());
        // Errors quote the row key, so the search looks for the key in double quotes, for example
        // "\"name\"".
        EXPECT_NE(r.error.find("\"" + row + "\""), std::string::npos) << row << ": " << r.error;
    }
}

// --- step 6 ---------------------------------------------------------------

JobRecord rmdup_job() {
    // The filtered BAM is the input. The rmdup BAM in the step-6 folder is the output.
    return record(6, P, P + "/05.filter/S1_R1_trim.fxmt.flt.bam",
                  P + "/06.rm_duplicates/S1_R1_trim.rmdup.bam", "S1_R1_trim");
}

TEST(RemoveDuplicatesStep, ReadGroupsComeBeforeDuplicateMarkingAndTheSortedCopyLast) {
    const auto r = plan_rmdup(rmdup_job(), rows_of(testing::rmdup_rows("S1_R1_trim")), test_config());
    ASSERT_TRUE(r.ok()) << r.error;
    const std::string d = P + "/06.rm_duplicates/";
    // Read groups are added before duplicates are marked. The MarkDuplicates input must equal the
    // AddOrReplaceReadGroups output, which ties the two commands together.
    const std::size_t rg = position_of(r.plan, "AddOrReplaceReadGroups");
    const std::size_t md = position_of(r.plan, "MarkDuplicates");
    ASSERT_LT(rg, md);
    const Command& rgc = r.plan.commands[rg];
    EXPECT_EQ(after(rgc, "-I"), P + "/05.filter/S1_R1_trim.fxmt.flt.bam");
    // The sample and library values come from the default rows, built from the raw stem
    // (S1_R1_RGSM), not from the alias.
    EXPECT_EQ(after(rgc, "--RGSM"), "S1_R1_RGSM");
    EXPECT_EQ(after(rgc, "--RGLB"), "S1_R1_RGLB");
    EXPECT_EQ(after(rgc, "--SORT_ORDER"), "coordinate");
    // Duplicate removal belongs only to MarkDuplicates, and read-group flags only to
    // AddOrReplaceReadGroups. The "<absent>" checks keep each flag on its own command.
    EXPECT_EQ(after(rgc, "--REMOVE_DUPLICATES"), "<absent>");
    const Command& mdc = r.plan.commands[md];
    EXPECT_EQ(after(mdc, "-I"), after(rgc, "-O"));
    EXPECT_EQ(after(mdc, "-O"), d + "S1_R1_trim.rmdup.bam");
    EXPECT_EQ(after(mdc, "--REMOVE_DUPLICATES"), "true");
    EXPECT_EQ(after(mdc, "--RGSM"), "<absent>");
    // The first command with a bare "sort" element writes the .mq.srt.bam copy, whose .stats is
    // listed as an output.
    const Command* sort = find_command(r.plan, "sort");
    ASSERT_NE(sort, nullptr);
    EXPECT_EQ(after(*sort, "-o"), d + "S1_R1_trim.mq.srt.bam");
    EXPECT_TRUE(has(r.plan.outputs, d + "S1_R1_trim.mq.srt.bam.stats"));
    EXPECT_TRUE(has(r.plan.outputs, d + "S1_R1_trim.rmdup.bam"));
}

TEST(RemoveDuplicatesStep, ChoicesAndRefusals) {
    auto rows = testing::rmdup_rows("S1_R1_trim");
    // Extra rows carry a fifth element. A ticked DUPLICATE_SCORING_STRATEGY of "false" is dropped
    // from the command without failing the plan, while TAGGING_POLICY "All" is passed through.
    rows.push_back({"DUPLICATE_SCORING_STRATEGY", "--DUPLICATE_SCORING_STRATEGY", "false", "True", 1});
    rows.push_back({"TAGGING_POLICY", "--TAGGING_POLICY", "All", "True", 1});
    auto r = plan_rmdup(rmdup_job(), rows_of(rows), test_config());
    ASSERT_TRUE(r.ok()) << r.error;
    const Command* md = find_command(r.plan, "MarkDuplicates");
    EXPECT_EQ(after(*md, "--DUPLICATE_SCORING_STRATEGY"), "<absent>");
    EXPECT_EQ(after(*md, "--TAGGING_POLICY"), "All");

    // Refused: a missing RGSM row, an unknown sort order, an option-like library value, and flag
    // text edited to hold a value.
    for (const auto& [bad, row] : std::vector<std::pair<Json, std::string>>{
             {without_row(testing::rmdup_rows("S1_R1_trim"), "RGSM"), "RGSM"},
             {with_row(testing::rmdup_rows("S1_R1_trim"), "SORT_ORDER", 2, "random"), "SORT_ORDER"},
             {with_row(testing::rmdup_rows("S1_R1_trim"), "RGLB", 2, "--INPUT=/etc/passwd"), "RGLB"},
             {with_row(testing::rmdup_rows("S1_R1_trim"), "RGPL", 1, "--RGPL=x --RGPL"), "RGPL"}}) {
        EXPECT_NE(plan_rmdup(rmdup_job(), rows_of(bad), test_config()).error.find(row), std::string::npos)
            << row;
    }
}

// --- step 7 ---------------------------------------------------------------

JobRecord variant_job(const std::string& alias, const std::string& aliases, const std::string& engine) {
    // aliases is a ";;"-separated sample list and engine is the requested caller. file2 is the
    // realigned BAM, named from the alias.
    return record(7, P, P + "/06.rm_duplicates/" + alias + ".mq.srt.bam",
                  P + "/07.variant_call/" + alias + ".realigned.srt.bam", alias, aliases, engine);
}

TEST(VariantCallStep, MappedEnginesRunBcftoolsAndSaySo) {
    RunnerConfig config = test_config();
    // Mapping each engine name to bcftools makes the plan run bcftools mpileup instead, and
    // plan.notes records the substitution.
    config.engine_map = {{"GATK", "bcftools"}, {"DeepVariant", "bcftools"}, {"VarScan", "bcftools"}};
    const std::string d = P + "/07.variant_call/";
    struct Case {
        const char* engine;
        Json rows;
        std::string threads;
    };
    // Threads come from each engine's own row: GATK cpu 16 is capped to 8, DeepVariant num_shards
    // gives 3, and VarScan has no thread row, so it falls back to tool_threads (2).
    const std::vector<Case> cases = {
        {"GATK", testing::gatk_rows(REF, 16), "8"},
        {"DeepVariant",
         Json::array({{"num_shards", "--num_shards", "3", "True", 1}, {"ref", "-R", REF, "True", 3}}), "3"},
        {"VarScan", Json::array({{"ref", "-R", REF, "True", 3}}), "2"},
    };
    for (const Case& c : cases) {
        const auto r = plan_variant_call(variant_job("S1_R1_trim", "", c.engine), rows_of(c.rows), config);
        ASSERT_TRUE(r.ok()) << c.engine << ": " << r.error;
        const Command* mpileup = find_command(r.plan, "mpileup");
        ASSERT_NE(mpileup, nullptr) << c.engine;
        EXPECT_EQ(mpileup->argv[0], "bcftools");
        EXPECT_EQ(after(*mpileup, "--threads"), c.threads) << c.engine;
        // The reference given to mpileup is a copy under the sample's own alias.ref folder, not
        // REF itself.
        EXPECT_EQ(after(*mpileup, "-f"), d + "S1_R1_trim.ref/genome.fa");
        EXPECT_TRUE(mpileup->pipe_to_next);
        ASSERT_FALSE(r.plan.notes.empty());
        EXPECT_NE(r.plan.notes[0].find(std::string(c.engine) + " to bcftools"), std::string::npos);
        for (const char* out : {"S1_R1_trim.realigned.srt.bam", "S1_R1_trim.realigned.srt.bam.stats",
                                "S1_R1_trim.snps.vcf", "S1_R1_trim.snps.all.vcf", "S1_R1_trim.indels.vcf"}) {
            EXPECT_TRUE(has(r.plan.outputs, d + out)) << c.engine << " " << out;
        }
        // With an empty sample list there is no combined VCF among the outputs.
        EXPECT_FALSE(has(r.plan.outputs, d + "combined.snps.vcf"));
    }
}

TEST(VariantCallStep, UnconfiguredEnginesNameTheSettingToFill) {
    const RunnerConfig config = test_config();
    // With no engine_map entry and no tool setting, the error says which setting to fill: "set
    // gatk_jar", "set deepvariant" or "set varscan_jar".
    for (const auto& [engine, setting] : std::vector<std::pair<std::string, std::string>>{
             {"GATK", "gatk_jar"}, {"DeepVariant", "deepvariant"}, {"VarScan", "varscan_jar"}}) {
        const auto r = plan_variant_call(variant_job("S1_R1_trim", "", engine),
                                         rows_of(Json::array({{"ref", "-R", REF, "True", 3}})), config);
        EXPECT_NE(r.error.find("set " + setting), std::string::npos) << r.error;
    }
}

TEST(VariantCallStep, ConfiguredGatkRealignsThenCalls) {
    RunnerConfig config = test_config();
    // Once gatk_jar is set, GATK runs itself. Target creation comes before realignment, and
    // realignment before calling.
    config.gatk_jar = "/opt/gatk/GenomeAnalysisTK.jar";
    const auto r = plan_variant_call(variant_job("S1_R1_trim", "", "GATK"),
                                     rows_of(testing::gatk_rows(REF, 16)), config);
    ASSERT_TRUE(r.ok()) << r.error;
    const std::size_t targets = position_of(r.plan, "RealignerTargetCreator");
    const std::size_t realign = position_of(r.plan, "IndelRealigner");
    const std::size_t call = position_of(r.plan, "HaplotypeCaller");
    ASSERT_LT(targets, realign);
    ASSERT_LT(realign, call);
    // cpu 16 from the rows is capped to 8 threads. The realigner writes the job's file2, and
    // program_file carries the configured jar.
    EXPECT_EQ(after(r.plan.commands[targets], "--num_threads"), "8");
    EXPECT_EQ(after(r.plan.commands[realign], "--LODThresholdForCleaning"), "0.4");
    EXPECT_EQ(after(r.plan.commands[realign], "-o"), P + "/07.variant_call/S1_R1_trim.realigned.srt.bam");
    EXPECT_EQ(r.plan.commands[targets].program_file, config.gatk_jar);
}

TEST(VariantCallStep, TheLastJobMergesEverySampleAndWaitsForTheOthers) {
    RunnerConfig config = test_config();
    config.engine_map = {{"VarScan", "bcftools"}};
    const Json rows = Json::array({{"ref", "-R", REF, "True", 3}});
    const std::string d = P + "/07.variant_call/";
    // Job B is last in "A;;B", so it merges the compressed SNP VCFs into combined.snps.vcf, with
    // its own file last. A's file is a plan input; B's is not, since this plan writes it.
    auto r = plan_variant_call(variant_job("B", "A;;B", "VarScan"), rows_of(rows), config);
    ASSERT_TRUE(r.ok()) << r.error;
    const Command* merge = find_command(r.plan, "merge");
    ASSERT_NE(merge, nullptr);
    EXPECT_EQ(after(*merge, "-o"), d + "combined.snps.vcf");
    EXPECT_EQ(merge->argv.back(), d + "B.snps.vcf.gz");
    EXPECT_TRUE(has(r.plan.inputs, d + "A.snps.vcf.gz"));
    EXPECT_FALSE(has(r.plan.inputs, d + "B.snps.vcf.gz"));

    // A one-sample list has nothing to merge, yet combined.snps.vcf is still listed as an output.
    r = plan_variant_call(variant_job("A", "A", "VarScan"), rows_of(rows), config);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(find_command(r.plan, "merge"), nullptr);
    EXPECT_TRUE(has(r.plan.outputs, d + "combined.snps.vcf"));

    // Refused: a list ending with another sample, a path-like entry, and a repeated alias.
    for (const char* bad : {"A;;C", "A;;../x;;B", "B;;B"}) {
        EXPECT_FALSE(plan_variant_call(variant_job("B", bad, "VarScan"), rows_of(rows), config).ok()) << bad;
    }
    // An engine outside the known names is refused even with an engine_map present. A reference
    // outside the roots gives an error naming "ref".
    EXPECT_FALSE(plan_variant_call(variant_job("B", "", "Other"), rows_of(rows), config).ok());
    EXPECT_NE(plan_variant_call(variant_job("B", "", "VarScan"),
                                rows_of(Json::array({{"ref", "-R", "/elsewhere/g.fa", "True", 3}})), config)
                  .error.find("ref"),
              std::string::npos);
}

// --- steps 8 and 9 ----------------------------------------------------------

TEST(SnpEffStep, BuildsTheProjectGenomeThenAnnotates) {
    // file1 is the merged VCF from step 7. The alias "genome" names the project genome built under
    // the step folder.
    const auto job = record(8, P, P + "/07.variant_call/combined.snps.vcf",
                            P + "/08.snpeff/combined.snps.ann.vcf", "genome");
    const auto r = plan_snpeff(job, rows_of(testing::snpeff_rows(REF, "genome", GFF)), test_config());
    ASSERT_TRUE(r.ok()) << r.error;
    const std::string d = P + "/08.snpeff/";
    // The genome is built from the GFF3 into 08.snpeff/data before annotation. ann writes its
    // summary page, takes the merged VCF as its last argument, and sends stdout into the annotated
    // VCF.
    const std::size_t build = position_of(r.plan, "build");
    const std::size_t ann = position_of(r.plan, "ann");
    ASSERT_LT(build, ann);
    EXPECT_TRUE(has(r.plan.commands[build].argv, "-gff3"));
    EXPECT_EQ(after(r.plan.commands[build], "-dataDir"), d + "data");
    EXPECT_EQ(after(r.plan.commands[ann], "-s"), d + "snpEff_summary.html");
    EXPECT_EQ(r.plan.commands[ann].stdout_file, d + "combined.snps.ann.vcf");
    EXPECT_EQ(r.plan.commands[ann].argv.back(), P + "/07.variant_call/combined.snps.vcf");

    // Refused: an empty GFF (the error names "gffs"), an alias with ".." or one that looks like an
    // option, and an out_type of "html".
    for (const auto& [rows, row] : std::vector<std::pair<Json, std::string>>{
             {testing::snpeff_rows(REF, "genome", ""), "gffs"},
             {testing::snpeff_rows(REF, "../genome", GFF), "alias_name"},
             {testing::snpeff_rows(REF, "-v", GFF), "alias_name"},
             {with_row(testing::snpeff_rows(REF, "genome", GFF), "out_type", 2, "html"), "out_type"}}) {
        EXPECT_NE(plan_snpeff(job, rows_of(rows), test_config()).error.find(row), std::string::npos) << row;
    }
}

TEST(JBrowseStep, LoadsTheTickedTracksAndZipsTheDataSet) {
    // file1 is the GFF and file2 the reference. The alias jb_p1 names the data folder and the zip.
    const auto job = record(9, P, GFF, REF, "jb_p1");
    // For samples A and B the rows are numbered load_jb_0 to load_jb_4: A SNP, A InDel, B SNP, B
    // InDel, and the merged SNP track.
    auto rows = testing::jbrowse_rows(P, {"A", "B"}, GFF, REF);
    rows = with_row(rows, "load_jb_1", 3, "False");  // InDel A unticked
    const auto r = plan_jbrowse(job, rows_of(rows), test_config());
    ASSERT_TRUE(r.ok()) << r.error;
    const std::string d = P + "/09.jbrowse/";
    std::vector<std::string> track_ids, names;
    for (const Command& c : r.plan.commands) {
        // Tracks are recognised by "add-track" as the second argv element. Each must run inside
        // the jb_p1 data folder.
        if (c.argv.size() > 1 && c.argv[1] == "add-track") {
            track_ids.push_back(after(c, "--trackId"));
            names.push_back(after(c, "--name"));
            EXPECT_EQ(c.cwd, d + "jb_p1");
        }
    }
    // The gene track comes first, then the ticked variant tracks in row order, so unticked
    // load_jb_1 is missing. The GFF track is named after its file.
    EXPECT_EQ(track_ids, (Argv{"genes", "load_jb_0", "load_jb_2", "load_jb_3", "load_jb_4"}));
    EXPECT_EQ(names, (Argv{"genome.gff3", "A_SNP", "B_SNP", "B_InDel", "Merge SNP"}));
    // The last command zips the folder by its relative name jb_p1 into jb_p1.zip in the step
    // folder.
    EXPECT_EQ(r.plan.commands.back().argv, (Argv{"zip", "-q", "-r", d + "jb_p1.zip", "jb_p1"}));
    EXPECT_TRUE(has(r.plan.outputs, d + "jb_p1.zip"));

    // Refused: option-like flag text, a file outside the roots, a BAM offered as a variant track,
    // and a reference outside the roots. Each error names its row.
    for (const auto& [bad, row] : std::vector<std::pair<Json, std::string>>{
             {with_row(rows, "load_jb_0", 1, "--help"), "load_jb_0"},
             {with_row(rows, "load_jb_0", 2, "/etc/passwd.vcf"), "load_jb_0"},
             {with_row(rows, "load_jb_0", 2, P + "/07.variant_call/A.bam"), "load_jb_0"},
             {with_row(rows, "ref", 2, "/tmp/x.fa"), "ref"}}) {
        EXPECT_NE(plan_jbrowse(job, rows_of(bad), test_config()).error.find(row), std::string::npos) << row;
    }
}

}  // namespace
}  // namespace vuvudovi::runner
