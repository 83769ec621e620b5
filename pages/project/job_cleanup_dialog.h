#pragma once
// The job cleanup dialog: lists the jobs that a registration or a removal
// deletes, with their step folders, and asks to go on.
#include <QDialog>

#include "app/ctrl_manager.h"
#include "ui_d_ui_create_before_delete.h"

namespace vuvudovi {

// The dialog's text for the rows of "create_before_delete" (anything but a
// non-empty array counts as no jobs). `removal` only changes the text shown
// when there is nothing to delete.
QString job_cleanup_text(const Json& rows, bool removal);

class JobCleanupDialog : public QDialog, private Ui::d_ui_create_before_delete {
    Q_OBJECT

public:
    explicit JobCleanupDialog(const QString& text);

signals:
    // The window's own close control emits neither.
    void confirm_clicked();
    void cancel_clicked();
};

}  // namespace vuvudovi
