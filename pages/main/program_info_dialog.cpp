/*
 * Shows the about dialog with the logo from show_logo, which stays blank when the image file is
 * absent.
 */
#include "pages/main/program_info_dialog.h"

#include "pages/main/exit_confirm.h"

namespace vuvudovi {

ProgramInfoDialog::ProgramInfoDialog() {
    setupUi(this);
    show_logo(graphicsView2);
    connect(close_btn, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace vuvudovi
