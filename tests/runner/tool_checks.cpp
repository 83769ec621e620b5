/*
 * Test helpers that read files, run shell commands and judge what the real tools produced.
 * score_snps reduces a truth VCF and a called VCF to sets of single-base substitution keys and
 * counts how many planted keys were called. statistics_problem reads a statistics file through the
 * same parser as the result pages. It returns a description of the first check that fails, or an
 * empty string when all pass.
 */
#include "tool_checks.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "path_rules.h"
#include "shell_quote.h"
#include "statistics.h"

namespace vuvudovi::runner::testing {

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    // A file that cannot be opened gives an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool shell_ok(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string command_output(const std::string& command) {
    std::string out;
    // If popen fails the output is empty, and the command's exit status is never looked at.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

bool quickcheck(const std::string& bam) { return shell_ok("samtools quickcheck " + shell_quote(bam)); }

std::set<std::string> snps_of(const std::string& vcf_text) {
    std::set<std::string> snps;
    std::istringstream in(vcf_text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto f = split_on(line, "\t");
        // Records with fewer than five fields, or with a REF or ALT longer than one character, are
        // skipped, so indels and multi-allele ALT lists do not count.
        if (f.size() < 5 || f[3].size() != 1 || f[4].size() != 1) continue;
        snps.insert(f[0] + ":" + f[1] + ":" + f[3] + ">" + f[4]);
    }
    return snps;
}

std::string SnpScore::text() const {
    std::ostringstream out;
    out << "SNP recall " << recall() << ", precision " << precision() << " (" << found << " of " << planted
        << " planted, " << called << " called)";
    return out.str();
}

SnpScore score_snps(const std::string& truth_vcf, const std::string& called_vcf) {
    const auto planted = snps_of(read_text(truth_vcf));
    const auto called = snps_of(read_text(called_vcf));
    SnpScore score;
    score.planted = planted.size();
    score.called = called.size();
    // Each planted key adds 0 or 1, because a set holds each key at most once.
    for (const std::string& snp : planted) score.found += called.count(snp);
    return score;
}

std::string statistics_problem(const std::string& file, long long min_reads) {
    const auto pairs = read_statistics_pairs(read_text(file));
    // Checks in order: at least six pairs, "Total reads" first with more than min_reads reads, and
    // a mapped value of count and percentage with a percentage above 90. atof reads "99.00%" as
    // 99.
    if (pairs.size() < 6) return file + ": " + std::to_string(pairs.size()) + " label lines";
    if (pairs[0].first != "Total reads") return file + ": first label is " + pairs[0].first;
    if (std::atoll(pairs[0].second.c_str()) <= min_reads) return file + ": " + pairs[0].second + " reads";
    const auto mapped = split_on(pairs[1].second, "\t");
    if (mapped.size() != 2) return file + ": mapped line " + pairs[1].second;
    if (std::atof(mapped[1].c_str()) <= 90.0) return file + ": " + mapped[1] + " mapped";
    return {};
}

}  // namespace vuvudovi::runner::testing
