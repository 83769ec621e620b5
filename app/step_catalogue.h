#pragma once
// The nine pipeline steps: names, record texts, step folders and the pages
// that register and show each step's jobs.
#include <QString>
#include <vector>

namespace vuvudovi {

// What one registration of a step creates.
enum class JobsPer { None, RawSet, Sample, Project };

struct StepInfo {
    int number;
    QString name;         // display name, as in the project view
    QString record_text;  // `job_step` of the step's job records
    QString folder;       // step folder on the server and in the local project folder
    QString form_page;    // page of the job form; empty for step 1
    QString form_title;
    QString result_page;
    int listed_step;  // the step whose jobs the form lists; 0 for none
    JobsPer per;
};

// Steps 1 to 9 in order.
const std::vector<StepInfo>& step_catalogue();
// Nullptr outside 1..9.
const StepInfo* find_step(int number);

// Step 7 has one form per engine ("GATK", "DeepVariant", "VarScan").
struct VariantEngine {
    QString engine;
    QString form_page;
    QString form_title;
};
const std::vector<VariantEngine>& variant_engines();
// Empty for an unknown engine.
QString variant_call_page(const QString& engine);

}  // namespace vuvudovi
