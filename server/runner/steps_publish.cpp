// Steps on the merged calls: SnpEff annotation and the JBrowse data set.
#include <algorithm>
#include <regex>

#include "step_support.h"

namespace vuvudovi::runner {
namespace {

// Case-sensitive: "genes.GTF" does not end with ".gtf".
bool ends_with(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// The reference's file name without its last extension (genome.fa gives genome).
std::string name_without_extension(const std::string& path) {
    const std::string name = last_component(path);
    const auto dot = name.rfind('.');
    // A leading dot is not taken as an extension: ".fa" stays ".fa", while "genome.fa.gz" gives
    // "genome.fa".
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

// Step 8 builds a SnpEff database for the project's genome inside the step folder, from the
// reference and the track file. It then annotates the step 7 calls with that database.
PlanResult plan_snpeff(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config) {
    return build_step(8, job, rows, config, [](StepBuilder& b) {
        b.accept_keys({"ref", "alias_name", "out_type", "gffs"});
        const RunnerConfig& config = b.config();
        const std::string ref = b.input_path(b.required("ref", ""));
        const OptionRow& gff_row = b.required("gffs", "");
        // An empty gffs value is refused before its path is checked, with a message that names
        // what SnpEff needs.
        if (trim(gff_row.value).empty()) b.refuse_row(gff_row, "SnpEff needs the project's track file");
        const std::string gff = b.input_path(gff_row);
        const std::string genome =
            b.plain_name(trim(b.required("alias_name", "").value), "option row \"alias_name\"");
        // The genome name also becomes a folder name and a configuration key below, so it is
        // limited further than a plain name.
        if (!std::regex_match(genome, std::regex(R"([A-Za-z0-9_.+]+)"))) {
            throw Refusal{"option row \"alias_name\": use letters, digits, \"_\", \".\" or \"+\" only"};
        }
        std::string format = "vcf";
        // A present out_type row sets the format even when disabled, since row() does not look at
        // enabled.
        if (const OptionRow* r = b.row("out_type", ""))
            format = b.one_of(*r, {"vcf", "gatk", "bed", "bedAnn"});

        const std::string input = b.input_path(b.job().job_file1, "job_file1");
        // job_file1 must be step 7's combined.snps.vcf under job_path, compared after trimming.
        b.expect_same(b.job().job_file1, b.job().job_path + "/07.variant_call/combined.snps.vcf",
                      "job_file1");
        const std::string output = b.in_dir("combined.snps.ann.vcf");
        b.expect_same(b.job().job_file2, output, "job_file2");
        b.plan().inputs = {input, ref, gff};

        // A database of the project's own genome, built inside the step folder.
        const std::string data_dir = b.in_dir("data");
        const std::string genome_dir = data_dir + "/" + genome;
        // The ending picks both the file name SnpEff looks for and the build option: .gtf gives
        // genes.gtf and -gtf22, and anything else gives genes.gff and -gff3.
        const bool gtf = ends_with(gff, ".gtf");
        b.plan().folders.push_back(genome_dir);
        // -sfn replaces links left by an earlier run instead of failing on them.
        b.add({"ln", "-sfn", ref, genome_dir + "/sequences.fa"});
        b.add({"ln", "-sfn", gff, genome_dir + (gtf ? "/genes.gtf" : "/genes.gff")});
        // -configOption adds the genome entry on the command line, so the SnpEff configuration
        // file needs no entry for it. Build and ann share these arguments, so both use the same
        // data folder.
        const std::vector<std::string> common{"-c",     config.snpeff_config, "-dataDir",
                                              data_dir, "-configOption",      genome + ".genome=" + genome};
        // -noCheckCds and -noCheckProtein skip the checks that need CDS and protein files, which
        // this folder does not have.
        std::vector<std::string> build{"build", gtf ? "-gtf22" : "-gff3", "-noCheckCds", "-noCheckProtein"};
        build.insert(build.end(), common.begin(), common.end());
        build.push_back(genome);
        b.add_java(config.snpeff_jar, "snpeff_jar", build);

        std::vector<std::string> ann{"ann"};
        ann.insert(ann.end(), common.begin(), common.end());
        ann.insert(ann.end(), {"-o", format, "-s", b.in_dir("snpEff_summary.html"), genome, input});
        // ann writes the annotated calls to standard output, which goes to the output path through
        // stdout_file.
        b.add_java(config.snpeff_jar, "snpeff_jar", ann).stdout_file = output;
        b.plan().outputs = {output, b.in_dir("snpEff_summary.html"), b.in_dir("snpEff_summary.genes.txt")};
    });
}

// Step 9 builds a JBrowse data set folder named after the job folder. It holds the reference, an
// optional gene track and one VCF track per enabled load_jb_ row, and is then zipped.
PlanResult plan_jbrowse(const JobRecord& job, const OptionRows& rows, const RunnerConfig& config) {
    return build_step(9, job, rows, config, [&rows](StepBuilder& b) {
        const RunnerConfig& config = b.config();
        std::set<std::string> known{"gffs", "ref"};
        for (const OptionRow& r : rows) {
            // Track rows are load_jb_ followed by one to four digits. Any other key, such as
            // load_jb_12345, is refused by accept_keys.
            if (std::regex_match(r.key, std::regex(R"(load_jb_\d{1,4})"))) known.insert(r.key);
        }
        b.accept_keys(known);
        const std::string ref = b.input_path(b.required("ref", ""));
        const OptionRow* gff_row = b.row("gffs", "");
        // A missing or blank gffs row means no gene track.
        const std::string gff = gff_row && !trim(gff_row->value).empty() ? b.input_path(*gff_row) : "";

        // For job_path /data/p1 the folder is "<step folder>/jb_p1", with the archive jb_p1.zip
        // beside it.
        const std::string name =
            "jb_" + b.plain_name(last_component(b.job().job_path), "job_path's last folder");
        const std::string folder = b.in_dir(name);
        const std::string archive = b.in_dir(name + ".zip");
        // genome.fa gives the assembly name genome.
        const std::string assembly = b.plain_name(name_without_extension(ref), "reference file name");
        const std::string ref_name = last_component(ref);
        b.plan().folders.push_back(folder);
        b.plan().inputs = {ref};

        // The data set refers to its files by names relative to its folder,
        // so the archive can be unpacked anywhere.
        auto in_set = [&](std::vector<std::string> argv, const std::string& setting) -> Command& {
            Command& command = b.add(std::move(argv), setting);
            command.cwd = folder;
            return command;
        };
        const std::string jb = config.jbrowse;
        // Removing config.json first means each run builds its configuration from scratch.
        in_set({"rm", "-f", "config.json"}, "");
        // The reference is copied in under its own name, so faidx writes its index beside the copy
        // and every file can be named relative to the folder.
        in_set({"cp", "-f", ref, ref_name}, "");
        in_set({config.samtools, "faidx", ref_name}, "samtools");
        in_set({jb, "add-assembly", ref_name, "--load", "inPlace", "--name", assembly, "--out", "."},
               "jbrowse");
        if (!gff.empty()) {
            // A GTF file gets only a note and is not listed as an input.
            if (ends_with(gff, ".gtf")) {
                b.plan().notes.push_back("The track file is GTF; JBrowse gets no gene track from it.");
            } else {
                b.plan().inputs.push_back(gff);
                const std::string genes = "genes.sorted.gff3";
                // sort-gff writes to standard output, saved in the folder. bgzip -f then replaces
                // genes.sorted.gff3 with its .gz, which tabix indexes.
                in_set({jb, "sort-gff", gff}, "jbrowse").stdout_file = folder + "/" + genes;
                in_set({config.bgzip, "-f", genes}, "bgzip");
                in_set({config.tabix, "-f", "-p", "gff", genes + ".gz"}, "tabix");
                in_set({jb, "add-track", genes + ".gz", "--load", "inPlace", "--assemblyNames", assembly,
                        "--name", last_component(gff), "--trackId", "genes", "--out", "."},
                       "jbrowse");
            }
        }
        // Packed file names must differ because all of them land in one folder: /a/x.vcf and
        // /b/x.vcf both give x.vcf.gz, and the second row is refused.
        std::set<std::string> file_names;
        for (const OptionRow& r : rows) {
            if (r.key.rfind("load_jb_", 0) != 0 || !r.enabled) continue;
            // The flag holds the track name here, so the row is looked up with its own flag and
            // the flag check always passes.
            const OptionRow& row = *b.row(r.key, r.flag);
            const std::string track = trim(row.flag);
            if (track.empty() || track.size() > 200 || looks_like_option(track) ||
                std::any_of(track.begin(), track.end(),
                            [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
                b.refuse_row(row, "track name must be plain text that does not start with \"-\"");
            }
            const std::string vcf = b.input_path(row);
            // Plain .vcf only: a .vcf.gz path is refused.
            if (!ends_with(vcf, ".vcf")) b.refuse_row(row, "track file must be a .vcf file");
            const std::string packed = last_component(vcf) + ".gz";
            if (!file_names.insert(packed).second) b.refuse_row(row, "names a file already loaded");
            b.plan().inputs.push_back(vcf);
            // bgzip -c leaves the source file alone and writes the compressed copy into the
            // folder.
            in_set({config.bgzip, "-c", vcf}, "bgzip").stdout_file = folder + "/" + packed;
            in_set({config.tabix, "-f", "-p", "vcf", packed}, "tabix");
            // The row key serves as track id, and accept_keys has already made keys unique.
            in_set({jb, "add-track", packed, "--load", "inPlace", "--assemblyNames", assembly, "--name",
                    track, "--trackId", row.key, "--out", "."},
                   "jbrowse");
        }
        // Removing the old archive first keeps zip from updating it, so no entries from an earlier
        // run remain.
        b.add({"rm", "-f", archive});
        b.add({config.zip, "-q", "-r", archive, name}, "zip");
        b.plan().outputs = {folder + "/config.json", archive};
    });
}

}  // namespace vuvudovi::runner
