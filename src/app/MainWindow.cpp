/*
 * Sets up the window with its menus and an empty central widget, which setShellView later
 * replaces, and lets a close through only after the question about unsaved changes. The state is
 * held by reference and must outlive the window.
 */
#include "app/MainWindow.hpp"

#include <QCloseEvent>
#include <QMenuBar>

#include "ui/shell/MenuCommands.hpp"
#include "ui/shell/UnsavedChangesQuestion.hpp"

namespace kestrix::app {

MainWindow::MainWindow(AppState& state, QWidget* parent) : QMainWindow(parent), state_(state) {
    setWindowTitle(QStringLiteral("Kestrix"));
    setObjectName(QStringLiteral("KestrixMainWindow"));
    setMinimumSize(minimumWindowSize);
    resize(1280, 800);
    menus_ = new MenuCommands(state, *menuBar());
    auto* empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("emptyShellView"));
    setCentralWidget(empty);
}

void MainWindow::setShellView(QWidget* view) {
    setCentralWidget(view);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!mayCloseWithUnsavedChanges(state_, this)) {
        // Ignoring the event is what keeps the window open.
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

}  // namespace kestrix::app
