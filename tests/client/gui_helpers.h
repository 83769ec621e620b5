#pragma once
// Helpers for driving the real windows: answering modal boxes and finding widgets.
#include <QApplication>
#include <QWidget>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>

class QWidget;

namespace vuvudovi::testing {

struct ModalSeen {
    QString class_name;
    QString title;
    QString text;
};

// Watches for modal windows. Each handler in the queue is given the next modal
// window that appears; a modal window with no handler waiting is only recorded
// (timed boxes close by themselves).
class ModalAnswerer : public QObject {
    Q_OBJECT

public:
    ModalAnswerer();

    void then(std::function<void(QWidget*)> handler);
    // Presses the message box button with this text (for example "&Yes").
    void then_press(const QString& button_text);
    void then_click_child(const QString& object_name);
    // Answers a message box with one of its standard buttons.
    void then_answer(int standard_button);

    const QList<ModalSeen>& seen() const { return seen_; }
    bool idle() const { return handlers_.empty(); }

private:
    void poll();

    QTimer timer_;
    std::deque<std::function<void(QWidget*)>> handlers_;
    QList<ModalSeen> seen_;
};

// The first visible top-level widget of class T, or nullptr.
template <typename T>
T* top_level() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && w->isVisible()) return t;
    return nullptr;
}

QWidget* top_level_named(const QString& object_name);

// Processes events until `done` holds or the time runs out.
bool wait_until(const std::function<bool()>& done, int timeout_ms);

}  // namespace vuvudovi::testing
