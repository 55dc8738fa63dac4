#include "app/MainWindow.hpp"

#include <QMenuBar>

#include "ui/shell/MenuCommands.hpp"

namespace kestrix::app {

MainWindow::MainWindow(AppState& state, QWidget* parent) : QMainWindow(parent) {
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

}  // namespace kestrix::app
