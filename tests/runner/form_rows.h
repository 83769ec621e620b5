#pragma once
// Option rows and job records exactly as the job forms send them with their
// default settings, for a sample alias and a project folder.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "job_record.h"
#include "option_rows.h"

namespace vuvudovi::runner::testing {

using Json = nlohmann::ordered_json;

OptionRows rows_of(const Json& rows);
JobRecord record(int step, const std::string& job_path, const std::string& file1, const std::string& file2,
                 const std::string& alias, const std::string& aliases = "", const std::string& engine = "");

// Raw set: files raw1/raw2, alias = stem of raw1.
Json trimmomatic_rows(const std::string& job_path, const std::string& raw1, const std::string& raw2,
                      const std::string& adapters, int threads, bool fastqc);
Json mapping_rows(const std::string& ref, const std::string& alias, const std::string& r1,
                  const std::string& r2, bool index, int threads);
Json fixmate_rows(const std::string& job_path, const std::string& alias);
Json filter_rows();
Json rmdup_rows(const std::string& alias);
Json gatk_rows(const std::string& ref, int cpu);
Json snpeff_rows(const std::string& ref, const std::string& alias_name, const std::string& gff);
Json jbrowse_rows(const std::string& job_path, const std::vector<std::string>& aliases,
                  const std::string& gff, const std::string& ref);

}  // namespace vuvudovi::runner::testing
