/*
 * Holds fixed tables of the nine pipeline steps and the three variant-call engines, each built
 * once on first use and returned by reference. find_step indexes the step table by number, so
 * entry n must sit at position n - 1; variant_call_page searches the engine table by exact name.
 */
#include "app/step_catalogue.h"

namespace vuvudovi {

const std::vector<StepInfo>& step_catalogue() {
    // listed_step points back to the earlier step whose jobs the form lists, e.g. Mapping lists
    // step 2; SNPEff has 0.
    static const std::vector<StepInfo> steps{
        {1, "FastQC", "FastQC", "01.fastQC", "", "", "FastQC Jobs Result", 0, JobsPer::None},
        {2, "Trimmomatic", "Trimmomatic", "02.Trim", "Create Trimmomatic Jobs", "Create Trimmomatic Jobs",
         "Trimmomatic Jobs Result", 1, JobsPer::RawSet},
        {3, "Mapping", "Mapping", "03.mapping", "Create Mapping Jobs", "Create Mapping Jobs",
         "Mapping Jobs Result", 2, JobsPer::Sample},
        {4, "Fixmate", "FixMate", "04.fixmate", "Create Fixmate Jobs", "Create Fixmate Jobs",
         "Fixmate Jobs Result", 3, JobsPer::Sample},
        {5, "Filter", "Filter", "05.filter", "Create Filter Jobs", "Create Filter Jobs", "Filter Jobs Result",
         4, JobsPer::Sample},
        {6, "Remove Duplicates", "Remove Duplicates", "06.rm_duplicates", "Create Remove Duplicates Jobs",
         "Create Remove Duplicates Jobs", "Remove Duplicates Jobs Result", 5, JobsPer::Sample},
        {7, "Variant Call", "Variant Call", "07.variant_call", "Create Variant Call Jobs",
         "Create Variant Call Jobs", "Variant Call Jobs Result", 6, JobsPer::Sample},
        {8, "SNPEff", "SNPEff", "08.snpeff", "Create SNPEff Jobs", "Create SNPEff Jobs", "SNPEff Jobs Result",
         0, JobsPer::Project},
        {9, "JBrowse", "Jbrowse", "09.jbrowse", "Create Jbrowse Jobs", "Create Jbrowse Jobs",
         "Jbrowse Jobs Result", 7, JobsPer::Project},
    };
    return steps;
}

const StepInfo* find_step(int number) {
    const auto& steps = step_catalogue();
    // The bounds come from the table size, so 0, 10 or a negative number give nullptr instead of
    // an out-of-range read; e.g. 3 maps to index 2, the Mapping step.
    if (number < 1 || number > static_cast<int>(steps.size())) return nullptr;
    return &steps[static_cast<std::size_t>(number - 1)];
}

const std::vector<VariantEngine>& variant_engines() {
    static const std::vector<VariantEngine> engines{
        {"GATK", "Create Variant Call Jobs", "Create Variant Call Jobs"},
        {"DeepVariant", "Create Variant Call Jobs Deep", "Create Variant Call Jobs [DeepVariant]"},
        {"VarScan", "Create Variant Call Jobs VarScan", "Create Variant Call Jobs"},
    };
    return engines;
}

QString variant_call_page(const QString& engine) {
    // The first match wins, and names compare case-sensitively.
    for (const VariantEngine& e : variant_engines())
        if (e.engine == engine) return e.form_page;
    return QString();
}

}  // namespace vuvudovi
