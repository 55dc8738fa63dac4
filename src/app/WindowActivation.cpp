/*
 * Both entry points search the caller's list in order for the first minimised window and bring
 * their choice back through the same restore step.
 */
#include "app/WindowActivation.hpp"

#include <QWidget>

namespace kestrix::app {

namespace {

void restore(QWidget& window) {
    // Clears only the minimised bit, so a maximised or full-screen window returns in that state.
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

QWidget* firstMinimized(const QList<QWidget*>& windows) {
    for (auto* window : windows) {
        if (window->isMinimized()) return window;
    }
    return nullptr;
}

}  // namespace

bool reopenWindows(const QList<QWidget*>& windows) {
    if (auto* minimized = firstMinimized(windows)) {
        restore(*minimized);
        return true;
    }
    if (windows.isEmpty()) return false;
    restore(*windows.front());
    return true;
}

void restoreOnActivation(const QList<QWidget*>& windows) {
    for (auto* window : windows) {
        // One window still on screen leaves the minimised ones alone.
        if (window->isVisible() && !window->isMinimized()) return;
    }
    if (auto* minimized = firstMinimized(windows)) restore(*minimized);
}

}  // namespace kestrix::app
