/*
 * Turns samtools output into the summary texts result pages read, and reads them back.
 * parse_flagstat fills AlignmentCounts, add_samtools_stats adds the SN values of samtools stats to
 * the same counts, and alignment_statistics_text writes them in a fixed line order;
 * read_statistics_pairs reads that text back in display order. raw_summary_text writes the
 * per-file read table on its own.
 */
#include "statistics.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "path_rules.h"

namespace vuvudovi::runner {
namespace {

// Two decimals and a percent sign, 0.00% when the whole is zero or negative: 50 of 200 gives
// 25.00%.
std::string percent(std::int64_t part, std::int64_t whole) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f%%",
                  whole > 0 ? 100.0 * static_cast<double>(part) / whole : 0.0);
    return buffer;
}

std::string count_line(const std::string& label, std::int64_t value) {
    return label + ": " + std::to_string(value) + "\n";
}

std::string share_line(const std::string& label, std::int64_t value, std::int64_t whole) {
    return label + ": " + std::to_string(value) + "\t" + percent(value, whole) + "\n";
}

// A flagstat line starts with "<passed> + <failed> "; returns the rest.
bool flagstat_line(const std::string& line, std::int64_t* passed, std::string* rest) {
    // "12 + 0 in total (QC-passed reads + QC-failed reads)" gives passed 12 and the rest after the
    // counts; the failed count is read and dropped, and a line not in this shape is refused.
    std::istringstream in(line);
    std::string plus;
    std::int64_t failed = 0;
    if (!(in >> *passed >> plus >> failed) || plus != "+") return false;
    std::getline(in, *rest);
    *rest = trim(*rest);
    return true;
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::optional<AlignmentCounts> parse_flagstat(const std::string& text) {
    AlignmentCounts counts;
    std::istringstream in(text);
    std::string line;
    bool seen_total = false;
    // Lines that are not counts are skipped, and a later line with a matching label overwrites an
    // earlier one.
    while (std::getline(in, line)) {
        std::int64_t n = 0;
        std::string rest;
        if (!flagstat_line(line, &n, &rest)) continue;
        if (starts_with(rest, "in total")) {
            counts.total = n;
            seen_total = true;
        } else if (starts_with(rest, "secondary")) {
            counts.secondary = n;
        } else if (starts_with(rest, "supplementary")) {
            counts.supplementary = n;
        } else if (starts_with(rest, "duplicates")) {
            counts.duplicates = n;
        } else if (starts_with(rest, "mapped (")) {
            counts.mapped = n;
        } else if (starts_with(rest, "paired in sequencing")) {
            counts.paired = n;
        } else if (starts_with(rest, "read1")) {
            counts.read1 = n;
        } else if (starts_with(rest, "read2")) {
            counts.read2 = n;
        } else if (starts_with(rest, "properly paired")) {
            counts.properly_paired = n;
        } else if (starts_with(rest, "singletons")) {
            counts.singletons = n;
        } else if (rest == "with mate mapped to a different chr") {
            counts.mate_other_chr = n;
        }
    }
    // Without an "in total" line the text is not flagstat output, so nothing is returned.
    if (!seen_total) return std::nullopt;
    return counts;
}

void add_samtools_stats(const std::string& text, AlignmentCounts& counts) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // An SN line is "SN", the name with its colon, the value and maybe a comment, separated by
        // tabs.
        if (!starts_with(line, "SN\t")) continue;
        const auto fields = split_on(line, "\t");
        if (fields.size() < 3) continue;
        const std::string& name = fields[1];
        const std::string& value = fields[2];
        // stoll and stod throw on text that is not a number or is out of range; the catch leaves
        // that field as it was.
        try {
            if (name == "bases mapped (cigar):") {
                counts.bases_mapped_cigar = std::stoll(value);
            } else if (name == "mismatches:") {
                counts.mismatches = std::stoll(value);
            } else if (name == "insert size average:") {
                counts.insert_size_average = std::stod(value);
            } else if (name == "average length:") {
                counts.average_length = std::stod(value);
            }
        } catch (const std::exception&) {
            // A value samtools did not print as a number stays 0.
        }
    }
}

std::string alignment_statistics_text(const AlignmentCounts& c, const std::string& file_name,
                                      const std::string& sample) {
    std::string out;
    out += "Alignment statistics\n";
    out += "File\t" + file_name + "\n";
    out += "Sample\t" + sample + "\n";
    out += "Counted by samtools flagstat and samtools stats (reads passing QC)\n";
    out += "Each line: label, count, and where it fits a tab and the share of all reads\n";
    // Lines 5 to 9; a result page shows line 9 third, beside total and mapped.
    out += count_line("Total reads", c.total);
    out += share_line("Mapped", c.mapped, c.total);
    out += count_line("Paired in sequencing", c.paired);
    out += share_line("Properly paired", c.properly_paired, c.total);
    out += share_line("Duplicates", c.duplicates, c.total);
    out += share_line("Singletons", c.singletons, c.total);
    out += count_line("Secondary", c.secondary);
    out += count_line("Supplementary", c.supplementary);
    out += count_line("Mate on other chromosome", c.mate_other_chr);
    out += count_line("Read 1", c.read1);
    out += count_line("Read 2", c.read2);
    out += count_line("Bases mapped", c.bases_mapped_cigar);
    // Mismatches are a share of bases mapped, not of reads: 30 in 10000 bases gives 0.30%.
    char rate[32];
    std::snprintf(
        rate, sizeof rate, "%.2f%%",
        c.bases_mapped_cigar > 0 ? 100.0 * static_cast<double>(c.mismatches) / c.bases_mapped_cigar : 0.0);
    out += "Mismatches: " + std::to_string(c.mismatches) + "\t" + rate + "\n";
    // Averages are rounded to whole numbers, halves away from zero: 350.5 becomes 351.
    out += count_line("Average insert size", std::llround(c.insert_size_average));
    out += count_line("Average read length", std::llround(c.average_length));
    return out;
}

std::string raw_summary_text(const std::vector<ReadFileCounts>& rows,
                             const std::vector<std::int64_t>& reference_bases) {
    std::string out = "Kind\tFile\tTotal bases\tReads\tShortest\tLongest\tAverage length\tBases kept\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ReadFileCounts& r = rows[i];
        char average[32];
        std::snprintf(average, sizeof average, "%.1f",
                      r.reads > 0 ? static_cast<double>(r.bases) / static_cast<double>(r.reads) : 0.0);
        // A row with no reference entry is measured against its own bases and shows 100.00%, or
        // 0.00% with none; a trimmed file of 900 bases against a raw 1000 shows 90.00%.
        const std::int64_t whole = i < reference_bases.size() ? reference_bases[i] : r.bases;
        out += r.kind + "\t" + r.name + "\t" + std::to_string(r.bases) + "\t" + std::to_string(r.reads) +
               "\t" + std::to_string(r.min_length) + "\t" + std::to_string(r.max_length) + "\t" + average +
               "\t" + percent(r.bases, whole) + "\n";
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> read_statistics_pairs(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::optional<std::pair<std::string, std::string>> tenth;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // number counts every line from 0, skipped ones too, so the first five are dropped and number
    // 9 is the tenth line.
    for (; std::getline(in, line); ++number) {
        if (number < 5) continue;
        // Only the text before the first and second colons is kept, and inner tabs stay: "Mapped:
        // 90\t90.00%" gives "Mapped" and "90\t90.00%".
        const auto pieces = split_on(trim(line), ":");
        if (pieces.size() < 2) continue;
        std::pair<std::string, std::string> pair{trim(pieces[0]), trim(pieces[1])};
        // The tenth pair goes to index 2 once two pairs are held, otherwise it is kept back and
        // appended last; with the written layout, Total reads, Mapped and Duplicates come first.
        if (number == 9) {
            tenth = pair;
            if (pairs.size() >= 2) {
                pairs.insert(pairs.begin() + 2, pair);
                tenth.reset();
            }
            continue;
        }
        pairs.push_back(pair);
    }
    if (tenth) pairs.push_back(*tenth);
    return pairs;
}

}  // namespace vuvudovi::runner
