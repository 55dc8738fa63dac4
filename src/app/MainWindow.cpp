#include "app/MainWindow.hpp"

#include <QLabel>

namespace kestrix::app {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Kestrix"));
    setObjectName(QStringLiteral("KestrixMainWindow"));
    resize(1280, 800);
    auto* placeholder = new QLabel(QStringLiteral("Kestrix"), this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
}

}  // namespace kestrix::app
