/*
 * Provides two shared helpers. One asks a Yes/No exit question, logs the answer and quits the
 * application event loop on Yes. The other draws the logo image into a graphics view.
 */
#include "pages/main/exit_confirm.h"

#include <QCoreApplication>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMessageBox>
#include <QPixmap>

#include "app/console.h"

namespace vuvudovi {

void confirm_exit(QWidget* parent) {
    const auto answer = QMessageBox::question(parent, QStringLiteral("Exit the program"),
                                              QStringLiteral("Do you want to exit the program?"),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        console(QStringLiteral("User clicked Yes"));
        QCoreApplication::quit();
    } else {
        console(QStringLiteral("User clicked No"));
    }
}

void show_logo(QGraphicsView* view) {
    // The path is relative to the working directory, so starting the program from another
    // directory leaves the view empty.
    const QPixmap logo(QStringLiteral("images/vuvudovi_m.png"));
    if (logo.isNull()) return;
    auto* scene = new QGraphicsScene(view);
    scene->addPixmap(logo)->setPos(0, 0);
    view->setScene(scene);
}

}  // namespace vuvudovi
