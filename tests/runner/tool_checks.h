#pragma once
// Checks on what the real tools leave behind, shared by the tool tests, the
// end-to-end test and the pipeline benchmark.
#include <cstddef>
#include <set>
#include <string>

namespace vuvudovi::runner::testing {

std::string read_text(const std::string& path);
bool shell_ok(const std::string& command);  // through /bin/sh; true on exit status 0
std::string command_output(const std::string& command);
bool quickcheck(const std::string& bam);  // samtools quickcheck

// "chrom:pos:ref>alt" of the SNP records of a VCF.
std::set<std::string> snps_of(const std::string& vcf_text);

struct SnpScore {
    std::size_t planted = 0, called = 0, found = 0;
    double recall() const { return planted == 0 ? 0 : static_cast<double>(found) / planted; }
    double precision() const { return called == 0 ? 0 : static_cast<double>(found) / called; }
    std::string text() const;  // "SNP recall 1, precision 1 (30 of 30 planted, 30 called)"
};
SnpScore score_snps(const std::string& truth_vcf, const std::string& called_vcf);

// Empty when `file` reads as a statistics file of an alignment with more than
// `min_reads` reads of which over 90% mapped; else what is wrong with it.
std::string statistics_problem(const std::string& file, long long min_reads = 0);

}  // namespace vuvudovi::runner::testing
