// Quoting, path rules, the statistics files and the runner configuration.
#include <gtest/gtest.h>

#include "path_rules.h"
#include "runner_config.h"
#include "shell_quote.h"
#include "statistics.h"
#include "steps.h"

namespace vuvudovi::runner {
namespace {

// Each pair is an input and its expected output. A string made only of characters a shell leaves
// alone passes unchanged. An empty string becomes two quotes, and anything with blanks,
// semicolons, dollar signs or redirection signs is wrapped in single quotes. An embedded quote is
// written as close quote, escaped quote, reopen, so "it's" becomes 'it'\''s'.
TEST(ShellQuote, QuotesOnlyWhatAShellWouldRead) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/srv/p1/a.bam", "/srv/p1/a.bam"},
        {"", "''"},
        {"Merge SNP", "'Merge SNP'"},
        {"it's", "'it'\\''s'"},
        {"a;rm -rf /", "'a;rm -rf /'"},
        {"$(id)", "'$(id)'"},
        {">=20", "'>=20'"},
    };
    // Streaming the input after the check names the failing case in the message.
    for (const auto& [in, out] : cases) EXPECT_EQ(shell_quote(in), out) << in;
}

// As the expected text shows, a true third field pipes a command into the next one and a non-empty
// second field redirects its output to that path. A non-empty fourth field runs it in a subshell
// that first changes to that folder. Every printed path is quoted like any other argument.
TEST(ShellQuote, PlanTextShowsPipesRedirectionsAndFolders) {
    Plan plan;
    plan.step_dir = "/p/03.mapping";
    plan.commands = {Command{{"bwa", "mem", "x y"}, "", true, "", "", ""},
                     Command{{"samtools", "sort", "-"}, "", false, "", "", ""},
                     Command{{"samtools", "stats", "a.bam"}, "/p/a b.txt", false, "", "", ""},
                     Command{{"jbrowse", "add-track"}, "", false, "/p/jb x", "", ""}};
    EXPECT_EQ(plan_command_text(plan),
              "bwa mem 'x y' | samtools sort -\n"
              "samtools stats a.bam > '/p/a b.txt'\n"
              "(cd '/p/jb x' && jbrowse add-track)\n");
    // The script form adds one mkdir -p over all folders and a cd to the step folder before the
    // commands, then an rm -f of the temporaries after them.
    plan.folders = {"/p/03.mapping", "/p/03.mapping/index"};
    plan.temporaries = {"/p/03.mapping/t.bam"};
    // The folder command is taken off and put back so that zip follows it. The script then shows
    // that zip still runs in the step folder, because the subshell's cd does not carry over.
    plan.commands.pop_back();
    plan.commands.push_back(Command{{"jbrowse", "add-track"}, "", false, "/p/jb x", "", ""});
    plan.commands.push_back(Command{{"zip", "-r", "a.zip"}, "", false, "", "", ""});
    // Run as a script, a command in another folder must not move the ones after it.
    EXPECT_EQ(plan_script_text(plan),
              "mkdir -p /p/03.mapping /p/03.mapping/index\n"
              "cd /p/03.mapping\n"
              "bwa mem 'x y' | samtools sort -\n"
              "samtools stats a.bam > '/p/a b.txt'\n"
              "(cd '/p/jb x' && jbrowse add-track)\n"
              "zip -r a.zip\n"
              "rm -f /p/03.mapping/t.bam\n");
}

// A clean absolute path starts with a slash and has no empty, "." or ".." component, no trailing
// slash and no line break; "/" alone is accepted.
TEST(PathRules, CleanPathsAndNames) {
    for (const char* good : {"/", "/srv/data", "/srv/data/a b.fq"})
        EXPECT_TRUE(is_clean_absolute(good)) << good;
    for (const char* bad : {"", "srv", "/srv/../etc", "/srv/./x", "/srv//x", "/srv/x/", "/srv/\nx"}) {
        EXPECT_FALSE(is_clean_absolute(bad)) << bad;
    }
    // is_within compares whole components, so "/srv/database" is outside "/srv/data" although it
    // shares the text prefix; the folder itself counts as inside.
    EXPECT_TRUE(is_within("/srv/data/x", "/srv/data"));
    EXPECT_TRUE(is_within("/srv/data", "/srv/data"));
    EXPECT_FALSE(is_within("/srv/database", "/srv/data"));
    // Plain names may hold blanks, but they may not be empty, start with a dot or a dash, or hold
    // a slash or a tab.
    for (const char* good : {"S1_R1_trim", "genome.fa", "Merge SNP"})
        EXPECT_TRUE(is_plain_name(good)) << good;
    for (const char* bad : {"", "..", ".hidden", "-x", "a/b", "a\tb"})
        EXPECT_FALSE(is_plain_name(bad)) << bad;
    // A leading dash marks an option unless the rest reads as a number, so "-1", "-0.5" and
    // "-1e-3" stay values; a lone "-" counts as an option.
    for (const char* option : {"-x", "--RGLB", "-", "-e"}) EXPECT_TRUE(looks_like_option(option)) << option;
    for (const char* value : {"-1", "-0.5", "-1e-3", "x-y", ""})
        EXPECT_FALSE(looks_like_option(value)) << value;
}

// Only a final lower-case .fastq or .fq ending is cut, with or without a following .gz or .bz2,
// and the folder part is dropped. A .zip ending, upper case or anything after the compression
// ending keeps the whole name.
TEST(FileStem, CutsOnlyAFinalReadFileEnding) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/d/S1_R1.fastq.gz", "S1_R1"},
        {"S1_R1_trim.fastq", "S1_R1_trim"},
        {"A.fq.bz2", "A"},
        {"A.fastq.zip", "A.fastq.zip"},
        {"A.FASTQ", "A.FASTQ"},
        {"S1.fastq.gz.tmp", "S1.fastq.gz.tmp"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(file_stem(in), out) << in;
}

// Flagstat text with 1000 reads in total, 990 mapped, 30 duplicates and 5 singletons, from which
// the test expects the derived percentages.
const char* kFlagstat =
    "1000 + 0 in total (QC-passed reads + QC-failed reads)\n"
    "1000 + 0 primary\n"
    "4 + 0 secondary\n"
    "2 + 0 supplementary\n"
    "30 + 0 duplicates\n"
    "30 + 0 primary duplicates\n"
    "990 + 0 mapped (99.00% : N/A)\n"
    "990 + 0 primary mapped (99.00% : N/A)\n"
    "1000 + 0 paired in sequencing\n"
    "500 + 0 read1\n"
    "500 + 0 read2\n"
    "980 + 0 properly paired (98.00% : N/A)\n"
    "985 + 0 with itself and mate mapped\n"
    "5 + 0 singletons (0.50% : N/A)\n"
    "3 + 0 with mate mapped to a different chr\n"
    "1 + 0 with mate mapped to a different chr (mapQ>=5)\n";

TEST(Statistics, FileReadsAsTheResultPageReadsIt) {
    auto counts = parse_flagstat(kFlagstat);
    ASSERT_TRUE(counts);
    // The SN lines add mapped bases, mismatches, insert size and read length to the flagstat
    // counts; the text after the second tab is ignored.
    add_samtools_stats(
        "SN\tbases mapped (cigar):\t99000\t# more accurate\nSN\tmismatches:\t990\n"
        "SN\tinsert size average:\t298.6\nSN\taverage length:\t100\n",
        *counts);
    const std::string text = alignment_statistics_text(*counts, "S1.srt.bam", "S1");
    // The written file is read back with the result page's parser, so writer and reader must agree
    // on order and layout.
    const auto pairs = read_statistics_pairs(text);
    ASSERT_GE(pairs.size(), 9u);
    const std::vector<std::pair<std::string, std::string>> first_row = {
        {"Total reads", "1000"}, {"Mapped", "990\t99.00%"}, {"Duplicates", "30\t3.00%"}};
    EXPECT_EQ(std::vector(pairs.begin(), pairs.begin() + 3), first_row);
    EXPECT_EQ(pairs[3], (std::pair<std::string, std::string>{"Paired in sequencing", "1000"}));
    EXPECT_EQ(pairs[5], (std::pair<std::string, std::string>{"Singletons", "5\t0.50%"}));
    bool insert = false, mismatches = false;
    for (const auto& [label, value] : pairs) {
        // An insert size of 298.6 is rounded to 299. Mismatches of 990 over 99000 mapped bases
        // give 1.00%.
        insert |= label == "Average insert size" && value == "299";
        mismatches |= label == "Mismatches" && value == "990\t1.00%";
        // No label may contain a colon, since the reader splits each line at its colon.
        EXPECT_EQ(label.find(':'), std::string::npos);
    }
    EXPECT_TRUE(insert);
    EXPECT_TRUE(mismatches);
}

TEST(Statistics, ResultPageOrderMovesTheTenthLineThird) {
    // The first five lines are skipped as a header. The pair from the tenth line (E) is then moved
    // to third place, and the others keep their order.
    const auto pairs = read_statistics_pairs("h\nh\nh\nh\nh\nA:1\nB:2\nC:3\nD:4\nE:5\nF:6\n");
    const std::vector<std::pair<std::string, std::string>> expected = {{"A", "1"}, {"B", "2"}, {"E", "5"},
                                                                       {"C", "3"}, {"D", "4"}, {"F", "6"}};
    EXPECT_EQ(pairs, expected);
    // Text without flagstat lines gives an empty result.
    EXPECT_FALSE(parse_flagstat("not flagstat"));
}

TEST(Statistics, RawSummaryHasAHeaderAndEightFieldsPerFile) {
    // The second argument holds the bases each percentage is taken against. The trimmed row keeps
    // 900 of 1000 bases (90.00%), and 900 bases over 10 reads average 90.0.
    const std::vector<ReadFileCounts> rows = {{"Raw", "S1_R1", 10, 1000, 100, 100},
                                              {"Trimmed", "S1_R1_trim", 10, 900, 50, 100}};
    const std::string text = raw_summary_text(rows, {1000, 1000});
    EXPECT_EQ(text,
              "Kind\tFile\tTotal bases\tReads\tShortest\tLongest\tAverage length\tBases kept\n"
              "Raw\tS1_R1\t1000\t10\t100\t100\t100.0\t100.00%\n"
              "Trimmed\tS1_R1_trim\t900\t10\t50\t100\t90.0\t90.00%\n");
}

TEST(RunnerConfigFile, ReadsSettingsAndNamesTheBadLine) {
    std::string error;
    // Settings are key = value lines, with "#" starting a comment.
    auto config = parse_runner_config(
        "# comment\nthreads = 4\ninput_roots = /srv/data:ref\nengine.GATK = bcftools\ngatk_jar = /opt/g.jar\n"
        "java_options = -Xmx2g -Djava.io.tmpdir=/tmp\njbrowse = tools/jbrowse\nbwa = bwa\n",
        "/etc/vuvudovi", &error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->threads, 4);
    // input_roots is split at colons, and a relative entry is joined to the configuration folder
    // given as the second argument.
    EXPECT_EQ(config->input_roots, (std::vector<std::string>{"/srv/data", "/etc/vuvudovi/ref"}));
    EXPECT_EQ(config->caller_for("GATK"), "bcftools");
    // An engine with no mapping keeps its own name as its caller.
    EXPECT_EQ(config->caller_for("VarScan"), "VarScan");
    EXPECT_EQ(config->java_options, (std::vector<std::string>{"-Xmx2g", "-Djava.io.tmpdir=/tmp"}));
    EXPECT_EQ(config->jbrowse, "/etc/vuvudovi/tools/jbrowse");  // programs run in step folders
    // A program given without a slash is left as written, unlike the relative jbrowse path.
    EXPECT_EQ(config->bwa, "bwa");
    // Each text must be refused with an error that names the offending line: an unknown key, zero
    // threads, an engine mapped to freebayes, an unclean root, and a line without an equals sign.
    for (const auto& [text, words] :
         std::vector<std::pair<std::string, std::string>>{{"threads = 4\nthreadz = 2\n", "line 2"},
                                                          {"threads = 0\n", "line 1"},
                                                          {"engine.GATK = freebayes\n", "line 1"},
                                                          {"input_roots = /srv/../etc\n", "line 1"},
                                                          {"no equals sign\n", "line 1"}}) {
        EXPECT_FALSE(parse_runner_config(text, "/", &error)) << text;
        EXPECT_NE(error.find(words), std::string::npos) << error;
    }
    // The demo configuration maps every one of the three engines to bcftools.
    const RunnerConfig demo = demo_runner_config();
    for (const char* engine : {"GATK", "DeepVariant", "VarScan"})
        EXPECT_EQ(demo.caller_for(engine), "bcftools");
}

}  // namespace
}  // namespace vuvudovi::runner
