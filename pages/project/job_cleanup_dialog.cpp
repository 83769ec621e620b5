/*
 * Builds the warning text that lists the jobs a registration or removal deletes, and shows any
 * text in a dialog whose buttons only emit signals. job_cleanup_text walks the rows twice: first
 * each job's number and step, then each job's number and step folder path. The dialog neither
 * closes nor deletes anything itself; its owner connects confirm_clicked and cancel_clicked and
 * acts on them.
 */
#include "pages/project/job_cleanup_dialog.h"

#include <QIcon>

namespace vuvudovi {

namespace {

QString field(const Json& row, const char* key) {
    // A row that is not an object yields empty fields, so its line still prints with its labels.
    return row.is_object() ? json_text(row.value(key, Json())) : QString();
}

}  // namespace

QString job_cleanup_text(const Json& rows, bool removal) {
    if (!rows.is_array() || rows.empty()) {
        return removal
                   ? QStringLiteral(
                         "No registered tasks are found. Would you like to proceed with the registration?")
                   : QStringLiteral("Would you like to proceed with the registration?");
    }
    QString text = QStringLiteral(
        "When registering a new task, the current task along with the tasks below it will be deleted.\n\n");
    for (const Json& row : rows) {
        text += QStringLiteral("  Analysis Step Number : ") + field(row, "job_no") +
                QStringLiteral("  Analysis Step : ") + field(row, "job_step") + QLatin1Char('\n');
    }
    text += QStringLiteral("\n\nThe files under the paths of these jobs will also be deleted.\n\n");
    for (const Json& row : rows) {
        text += QStringLiteral("  Analysis Step Number :  ") + field(row, "job_no") +
                QStringLiteral("  Analysis Step Path : ") + field(row, "job_path") + QLatin1Char('/') +
                field(row, "job_step_path") + QLatin1Char('\n');
    }
    return text;
}

JobCleanupDialog::JobCleanupDialog(const QString& text) {
    setupUi(this);
    setWindowIcon(QIcon(QStringLiteral("images/vuvudovi_icon.png")));
    text_info->setPlainText(text);
    connect(create_btn, &QPushButton::clicked, this, &JobCleanupDialog::confirm_clicked);
    connect(close_btn, &QPushButton::clicked, this, &JobCleanupDialog::cancel_clicked);
}

}  // namespace vuvudovi
