/*
 * Builds option tables for runner tests, one helper per pipeline step, plus record() for a
 * JobRecord and rows_of() to turn a table into parsed OptionRows. Each table is a JSON array of
 * rows holding a key, a prefix, a value, a "True"/"False" string and, in some tables, a small
 * group number. Paths inside values are derived from the job path with fixed step folders such as
 * 02.Trim, 03.mapping or 07.variant_call, so tests can predict the files a step will use.
 */
#include "form_rows.h"

#include "steps.h"

namespace vuvudovi::runner::testing {

OptionRows rows_of(const Json& rows) {
    std::string error;
    // A table that parse_option_rows rejects yields empty OptionRows and its error text is
    // dropped, so a test sees a broken table as having no rows.
    auto parsed = parse_option_rows(rows, &error);
    return parsed ? *parsed : OptionRows{};
}

// job_no is always "1"; step_def(step)->folder is dereferenced without a check, so step must be
// one that step_def knows. job_rtn_path_01 to 03 receive alias, aliases and engine in that order.
JobRecord record(int step, const std::string& job_path, const std::string& file1, const std::string& file2,
                 const std::string& alias, const std::string& aliases, const std::string& engine) {
    JobRecord job;
    job.job_no = "1";
    job.step = step;
    job.job_path = job_path;
    job.job_step_path = step_def(step)->folder;
    job.job_file1 = file1;
    job.job_file2 = file2;
    job.job_rtn_path_01 = alias;
    job.job_rtn_path_02 = aliases;
    job.job_rtn_path_03 = engine;
    return job;
}

Json trimmomatic_rows(const std::string& job_path, const std::string& raw1, const std::string& raw2,
                      const std::string& adapters, int threads, bool fastqc) {
    // dir ends in a slash, so the stems of the raw files can be appended to it directly.
    const std::string s1 = file_stem(raw1), s2 = file_stem(raw2), dir = job_path + "/02.Trim/";
    // file_list packs six paths into one space-separated string: the two inputs, then for each
    // input its _trim and _unpair output under 02.Trim.
    const std::string files = raw1 + " " + raw2 + " " + dir + s1 + "_trim.fastq " + dir + s1 +
                              "_unpair.fastq " + dir + s2 + "_trim.fastq " + dir + s2 + "_unpair.fastq";
    return Json::array({
        {"paired", "", "PE ", "True", 1},
        {"quality", "", "-phred33", "True", 1},
        {"threads", "-threads ", std::to_string(threads), "True", 1},
        {"file_list", "", files, "True", 1},
        {"illuminaclip", "ILLUMINACLIP:", adapters + "/TruSeq3-PE.fa:2:151:10", "True", 2},
        {"leading", "LEADING:", "3", "True", 2},
        {"trailing", "TRAILING:", "3", "True", 2},
        {"slidingwindow", "SLIDINGWINDOW:", "4:15", "True", 2},
        {"minlen", "MINLEN:", "36", "True", 2},
        {"fastqc_run", "fastqc_run", fastqc ? "True" : "False", "False", 3},
    });
}

Json mapping_rows(const std::string& ref, const std::string& alias, const std::string& r1,
                  const std::string& r2, bool index, int threads) {
    // Numbers (seed 19, threads) are stored as JSON numbers here, while trimmomatic_rows passes
    // threads as a string.
    Json rows = Json::array({
        {"ref", "", ref, "False"},
        {"seed", "-k ", 19, "True"},
        {"threads", "-t ", threads, "True"},
        {"g_header", "-R ", "null", "False"},
        {"mark_split", "-M ", "True", "False"},
        {"sam_threads", "-@ ", threads, "False"},
        {"subset", "-O ", "bam", "False"},
        {"sample_alias", "", alias, "False"},
        {"paried_1", "", r1, "False"},
        {"paried_2", "", r2, "False"},
    });
    // The index row is added only on request and always comes last.
    if (index) rows.push_back({"index", "", "True", "False"});
    return rows;
}

Json fixmate_rows(const std::string& job_path, const std::string& alias) {
    return Json::array({
        {"sort_order", "-SO", "coordinate", "True"},
        {"create_index", "--CREATE_INDEX ", "true", "True"},
        {"validation_stringency", "--VALIDATION_STRINGENCY ", "SILENT", "True"},
        {"sample_alias", "", alias, "False"},
        {"srt_bam", "", job_path + "/03.mapping/" + alias + ".srt.bam", "False"},
        {"fxmt_bam", "", job_path + "/04.fixmate/" + alias + ".fxmt.bam", "False"},
    });
}

Json filter_rows() {
    return Json::array({
        {"isMapped", "-isMapped", "true", "True"},
        {"isPaired", "-isPaired", "true", "True"},
        {"isProperPair", "-isProperPair", "true", "True"},
    });
}

Json rmdup_rows(const std::string& alias) {
    std::string base = alias;
    // Removes every "_trim" and searches again from the start after each erase, so "S1_trim" gives
    // "S1" and the read-group values become "S1_RGLB" and so on.
    for (auto at = base.find("_trim"); at != std::string::npos; at = base.find("_trim")) base.erase(at, 5);
    return Json::array({
        {"REMOVE_DUPLICATES", "--REMOVE_DUPLICATES", "", "True", 1},
        {"SORT_ORDER", "--SORT_ORDER", "coordinate", "True", 2},
        {"RGPL", "--RGPL", "ILLUMINA", "True", 2},
        {"RGLB", "--RGLB", base + "_RGLB", "True", 2},
        {"RGPU", "--RGPU", base + "_RGPU", "True", 2},
        {"RGSM", "--RGSM", base + "_RGSM", "True", 2},
    });
}

Json gatk_rows(const std::string& ref, int cpu) {
    // cpu is turned into a string for the num_threads value.
    return Json::array({
        {"num_threads", "--num_threads", std::to_string(cpu), "True", 1},
        {"LODThresholdForCleaning", "--LODThresholdForCleaning", "0.4", "True", 2},
        {"logging_level", "--logging_level", "INFO", "True", 2},
        {"ref", "-R", ref, "True", 3},
    });
}

Json snpeff_rows(const std::string& ref, const std::string& alias_name, const std::string& gff) {
    return Json::array({
        {"ref", "", ref, "False"},
        {"alias_name", " ", alias_name, "False"},
        {"out_type", " ", "vcf", "False"},
        {"gffs", "", gff, "False"},
    });
}

Json jbrowse_rows(const std::string& job_path, const std::vector<std::string>& aliases,
                  const std::string& gff, const std::string& ref) {
    // Two rows per alias, its SNP and its InDel VCF, numbered load_jb_0, load_jb_1 and onward,
    // then one merged SNP row. Example: aliases {"a", "b"} give load_jb_0 to load_jb_3 for the
    // samples and load_jb_4 for Merge SNP.
    Json rows = Json::array();
    int k = 0;
    for (const std::string& alias : aliases) {
        rows.push_back({"load_jb_" + std::to_string(k++), alias + "_SNP",
                        job_path + "/07.variant_call/" + alias + ".snps.all.vcf", "True", 1});
        rows.push_back({"load_jb_" + std::to_string(k++), alias + "_InDel",
                        job_path + "/07.variant_call/" + alias + ".indels.vcf", "True", 1});
    }
    // After the loop k already points past the last sample row, so it is used without
    // incrementing.
    rows.push_back({"load_jb_" + std::to_string(k), "Merge SNP",
                    job_path + "/08.snpeff/combined.snps.ann.vcf", "True", 1});
    rows.push_back({"gffs", "", gff, "False"});
    rows.push_back({"ref", "", ref, "False"});
    return rows;
}

}  // namespace vuvudovi::runner::testing
