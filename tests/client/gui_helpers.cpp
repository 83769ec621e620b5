/*
 * A 20 ms timer polls for the active modal widget. Each modal window it has not seen before is
 * recorded and then passed to the oldest queued handler, if there is one. wait_until spins the
 * event loop in 20 ms steps, so timers and network replies keep running while a test waits.
 */
#include "gui_helpers.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMessageBox>
#include <QTest>

namespace vuvudovi::testing {

ModalAnswerer::ModalAnswerer() {
    // The timer starts in the constructor, so a ModalAnswerer watches from the moment it is
    // created.
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer_.start();
}

void ModalAnswerer::then(std::function<void(QWidget*)> handler) { handlers_.push_back(std::move(handler)); }

void ModalAnswerer::then_press(const QString& button_text) {
    then([button_text](QWidget* w) {
        for (auto* button : w->findChildren<QAbstractButton*>()) {
            if (button->text() == button_text) {
                button->click();
                return;
            }
        }
        // Only a warning is logged. The box stays open until something else closes it.
        qWarning("no button %s on the modal window", qPrintable(button_text));
    });
}

void ModalAnswerer::then_click_child(const QString& object_name) {
    then([object_name](QWidget* w) {
        // A missing child is ignored without a warning, unlike then_press.
        if (auto* button = w->findChild<QAbstractButton*>(object_name)) button->click();
    });
}

void ModalAnswerer::then_answer(int standard_button) {
    then([standard_button](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // The int is cast back to QMessageBox::StandardButton, so callers pass values such as
        // QMessageBox::Yes.
        QAbstractButton* button = box ? box->button(static_cast<QMessageBox::StandardButton>(standard_button)) : nullptr;
        if (button)
            button->click();
        else
            qWarning("the modal window is not a message box with that button");
    });
}

void ModalAnswerer::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // Boxes on the stack can reuse an address, so a seen window is marked instead.
    if (!modal || modal->property("vvd_seen").toBool()) return;
    modal->setProperty("vvd_seen", true);
    ModalSeen seen{QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle(), {}};
    if (auto* box = qobject_cast<QMessageBox*>(modal)) seen.text = box->text();
    // Every new modal window is recorded, even when no handler is queued, so seen() also lists
    // boxes that close by themselves.
    seen_ << seen;
    if (handlers_.empty()) return;
    // The handler is taken off the queue before it runs, so a handler that opens another modal
    // leaves the next handler in place for that one.
    auto handler = std::move(handlers_.front());
    handlers_.pop_front();
    handler(modal);
}

QWidget* top_level_named(const QString& object_name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == object_name && w->isVisible()) return w;
    return nullptr;
}

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    // done is checked before the deadline, so a condition that already holds returns true even
    // with a timeout of 0.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(20);
    }
    return true;
}

}  // namespace vuvudovi::testing
