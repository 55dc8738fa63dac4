#pragma once

#include <QMainWindow>

namespace kestrix::app {

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace kestrix::app
