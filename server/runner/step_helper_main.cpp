// vuvudovi-step-helper: the small steps of a job that no tool does, run as
// commands of the job like the tools themselves.
//   statistics FLAGSTAT SAMSTATS OUT SAMPLE FILE_NAME
//       writes the alignment statistics file from samtools' own counts
//   raw-summary OUT RAW1 RAW2 TRIMMED1 TRIMMED2
//       counts reads and bases of the raw and trimmed pairs
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "statistics.h"
#include "steps.h"

namespace {

using namespace vuvudovi::runner;

// Loads the whole file unchanged into text. Returns false only when the file cannot be opened, and
// text is then left as it was.
bool read_file(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *text = buffer.str();
    return true;
}

// Writes to path plus ".partial" and renames that over path only after the stream has closed. Path
// therefore holds either its former content or the whole new text, never a cut-off one.
bool write_file(const std::string& path, const std::string& text) {
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!(out << text)) return false;
    }
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

// Reads a FASTQ file, plain or gzip-compressed, record by record.
bool count_fastq(const std::string& path, ReadFileCounts* counts) {
    // zlib's gzopen also reads files that are not gzip-compressed, so one loop serves both kinds.
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) return false;
    gzbuffer(file, 1 << 17);
    std::string line;
    std::vector<char> buffer(1 << 16);
    std::int64_t line_no = 0;
    bool ok = true;
    while (true) {
        line.clear();
        bool got = false;
        // gzgets returns at most the buffer size minus one bytes, so a line longer than 64 KiB
        // arrives in pieces that are joined until one ends in a newline. A last line without a
        // newline ends at end of file.
        while (gzgets(file, buffer.data(), static_cast<int>(buffer.size()))) {
            got = true;
            line += buffer.data();
            if (!line.empty() && line.back() == '\n') break;
        }
        if (!got) break;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // Trailing "\n" and "\r" were dropped just above, so Windows line endings count the same.
        // Record lines come in fours, and the first of each must start with "@"; otherwise the
        // file is not FASTQ and counting stops with a failure.
        if (line_no % 4 == 0 && (line.empty() || line[0] != '@')) {
            ok = false;
            break;
        }
        // The second line of each record is the sequence. For sequences ACGT and ACGTAC the counts
        // become 2 reads, 10 bases, min_length 4 and max_length 6; min_length takes the first
        // read's length outright.
        if (line_no % 4 == 1) {
            const auto length = static_cast<std::int64_t>(line.size());
            counts->bases += length;
            counts->min_length = counts->reads == 0 ? length : std::min(counts->min_length, length);
            counts->max_length = std::max(counts->max_length, length);
            ++counts->reads;
        }
        ++line_no;
    }
    int error = 0;
    gzerror(file, &error);
    gzclose(file);
    // Fails on a read error or on a last record cut short, that is, a line count that is not a
    // multiple of 4. An empty file passes with zero reads.
    return ok && error == Z_OK && line_no % 4 == 0;
}

int statistics(const std::vector<std::string>& args) {
    if (args.size() != 5) {
        std::cerr << "usage: statistics FLAGSTAT SAMSTATS OUT SAMPLE FILE_NAME\n";
        return 2;
    }
    std::string flagstat, samstats;
    if (!read_file(args[0], &flagstat) || !read_file(args[1], &samstats)) {
        std::cerr << "cannot read the samtools output " << args[0] << " / " << args[1] << "\n";
        return 1;
    }
    auto counts = parse_flagstat(flagstat);
    if (!counts) {
        std::cerr << args[0] << " is not samtools flagstat output\n";
        return 1;
    }
    add_samtools_stats(samstats, *counts);
    // The file name (args[4]) goes before the sample (args[3]), the reverse of the command-line
    // order.
    if (!write_file(args[2], alignment_statistics_text(*counts, args[4], args[3]))) {
        std::cerr << "cannot write " << args[2] << "\n";
        return 1;
    }
    return 0;
}

int raw_summary(const std::vector<std::string>& args) {
    if (args.size() != 5) {
        std::cerr << "usage: raw-summary OUT RAW1 RAW2 TRIMMED1 TRIMMED2\n";
        return 2;
    }
    std::vector<ReadFileCounts> rows;
    for (std::size_t i = 1; i < args.size(); ++i) {
        ReadFileCounts counts;
        // Rows keep argument order: RAW1 and RAW2 as "Raw", then TRIMMED1 and TRIMMED2 as
        // "Trimmed".
        counts.kind = i <= 2 ? "Raw" : "Trimmed";
        counts.name = file_stem(args[i]);
        if (!count_fastq(args[i], &counts)) {
            std::cerr << "cannot read " << args[i] << " as FASTQ\n";
            return 1;
        }
        rows.push_back(counts);
    }
    // Gives each row the base count of the raw file of the same mate: rows 0 and 2 get RAW1's,
    // rows 1 and 3 get RAW2's.
    const std::vector<std::int64_t> of{rows[0].bases, rows[1].bases, rows[0].bases, rows[1].bases};
    if (!write_file(args[0], raw_summary_text(rows, of))) {
        std::cerr << "cannot write " << args[0] << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Skips the program name and the subcommand. std::min keeps the start of the range valid when
    // argc is 0 or 1, which gives an empty list.
    const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
    // No subcommand gives an empty word, which matches nothing and ends in the usage message with
    // exit code 2, the same code a wrong argument count gives.
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "statistics") return statistics(args);
    if (what == "raw-summary") return raw_summary(args);
    std::cerr << "usage: vuvudovi-step-helper statistics|raw-summary ...\n";
    return 2;
}
