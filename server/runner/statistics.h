#pragma once
// The summary files that result pages read.
//
// Alignment statistics (`<bam>.stats`): five header lines, then one
// "label: value" line each, where the value is a count, followed by a tab and
// a percentage of all reads where one fits. Readers skip the first five lines
// and show the pair of the tenth line third, so the tenth line holds the
// duplicates.
//
// Raw summary (`<alias>.statistics.raw.info`): a header line, then one
// tab-separated row per read file: kind, file, total bases, reads, shortest,
// longest and average read length, and the bases kept as a percentage.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vuvudovi::runner {

struct AlignmentCounts {
    // From samtools flagstat (QC-passed column).
    std::int64_t total = 0, secondary = 0, supplementary = 0, duplicates = 0, mapped = 0, paired = 0,
                 read1 = 0, read2 = 0, properly_paired = 0, singletons = 0, mate_other_chr = 0;
    // From samtools stats (SN lines).
    std::int64_t bases_mapped_cigar = 0, mismatches = 0;
    double insert_size_average = 0, average_length = 0;
};

// Reads the text of `samtools flagstat`; nothing when it is not that text.
std::optional<AlignmentCounts> parse_flagstat(const std::string& text);
// Adds the SN lines of `samtools stats` to `counts`.
void add_samtools_stats(const std::string& text, AlignmentCounts& counts);
std::string alignment_statistics_text(const AlignmentCounts& counts, const std::string& file_name,
                                      const std::string& sample);

struct ReadFileCounts {
    std::string kind;  // "Raw" or "Trimmed"
    std::string name;  // file stem
    std::int64_t reads = 0, bases = 0, min_length = 0, max_length = 0;
};
// `reference_bases` per row: the bases the percentage is taken of (the raw
// file of the same mate).
std::string raw_summary_text(const std::vector<ReadFileCounts>& rows,
                             const std::vector<std::int64_t>& reference_bases);

// What a result page shows: lines from the sixth on, "label: value" pairs,
// the tenth line's pair moved to third place. Used to check written files.
std::vector<std::pair<std::string, std::string>> read_statistics_pairs(const std::string& text);

}  // namespace vuvudovi::runner
