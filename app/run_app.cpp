/*
 * Starts the Qt client: sets the scaling variables, builds the application under a fixed program
 * name, sets the font and icon and starts networking. It then opens the first view and runs the
 * event loop until it returns.
 */
#include "app/run_app.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

#include "app/ctrl_manager.h"
#include "net/http_manager.h"

namespace vuvudovi {

int run_app() {
    // These must be set before QApplication is built, because Qt reads them at start-up.
    qputenv("QT_DEVICE_PIXEL_RATIO", "0");
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    qputenv("QT_SCREEN_SCALE_FACTORS", "1");
    qputenv("QT_SCALE_FACTOR", "1");

    // The program takes no arguments and passes none on.
    int argc = 1;
    char name[] = "vuvudovi";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("돋움"), 9));
    QApplication::setWindowIcon(QIcon(QStringLiteral("images/vuvudovi_icon.png")));
    net::http_global_init();

    CtrlManager ctrl_manager;
    ctrl_manager.open_view();
    QApplication::exec();
    ctrl_manager.stop_server_thread();
    return 0;
}

}  // namespace vuvudovi
