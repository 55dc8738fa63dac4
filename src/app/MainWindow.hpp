#pragma once

#include <QMainWindow>

namespace kestrix {
class AppState;
class MenuCommands;
}  // namespace kestrix

namespace kestrix::app {

// The one application window: a normal decorated window (the window manager draws its title bar) with
// the menus and, as its central widget, the shell view.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize minimumWindowSize{760, 560};

    explicit MainWindow(AppState& state, QWidget* parent = nullptr);

    // Takes the shell view as the central widget, deleting the one before.
    void setShellView(QWidget* view);
    MenuCommands& menus() const { return *menus_; }

protected:
    // Every way out (the window's close button, Quit, its keys) asks first while changes wait to be written.
    void closeEvent(QCloseEvent* event) override;

private:
    AppState& state_;
    MenuCommands* menus_ = nullptr;
};

}  // namespace kestrix::app
