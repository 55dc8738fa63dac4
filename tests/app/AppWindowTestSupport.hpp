#pragma once

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "app/Application.hpp"
#include "app/MainWindow.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/StandardShellParts.hpp"

// What the tests that drive the whole window share.
namespace kestrix::app::window_test {

// Runs the Qt loop until done() holds or the limit passes; says which.
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Lets a few turns of the Qt loop run, so that posted layouts and paints are done.
inline void settle() {
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Saves the widget's picture as <screenshots>/<name>.png.
inline void saveScreenshot(QWidget& widget, const std::string& name) {
    const std::filesystem::path folder = KESTRIX_SCREENSHOT_DIR;
    std::filesystem::create_directories(folder);
    widget.grab().save(QString::fromStdString((folder / (name + ".png")).string()));
}

// Lets posted layouts and paints run, then saves the widget's picture as saveScreenshot does.
inline void saveSettledScreenshot(QWidget& widget, const std::string& name) {
    settle();
    saveScreenshot(widget, name);
}

// The Qt application a window test runs in, named as the test program.
struct TestApplication {
    int argc = 1;
    char name[18] = "kestrix_app_tests";
    char* argv[2] = {name, nullptr};
    QApplication application{argc, argv};
};

// The application's window on its own state, shown at the size the screenshots are made at.
struct ShellWindow {
    explicit ShellWindow(Application& app) : state(app.state()), window(state) {
        window.setShellView(new AppShellView(state, standardShellParts()));
        window.resize(1180, 760);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    template <typename T>
    T* find(const char* name) const {
        return window.findChild<T*>(name);
    }
    AppState& state;
    MainWindow window;
};

// An application that stays on this machine: any update check goes to port 1, where nothing listens, and no
// background service starts.
inline Application::Options localOptions() {
    Application::Options options;
    options.updateServerBaseURL = "https://127.0.0.1:1/";
    options.backgroundServices = false;
    return options;
}

// Ends every tab's session and lets the work they left on the Qt loop run, as quitting the window does.
inline void endSessions(AppState& state) {
    std::vector<std::weak_ptr<TerminalSessionViewModel>> sessions;
    for (const auto& [id, session] : state.terminalSessionsByTabID()) {
        session->disconnect();
        sessions.push_back(session);
    }
    runUntil([&] {
        return std::none_of(sessions.begin(), sessions.end(), [](const auto& weak) {
            const auto session = weak.lock();
            return session && session->isBusy();
        });
    });
}

// The visible widget of that name under `root`; none when no such widget is on view.
template <typename W = QWidget>
W* visibleChild(const QWidget& root, const char* name) {
    for (auto* widget : root.findChildren<W*>(name)) {
        if (widget->isVisible()) return widget;
    }
    return nullptr;
}

// Clicks the visible button of that name and lets the loop run; false when there is none.
inline bool clickVisible(const QWidget& root, const char* name) {
    auto* button = visibleChild<QAbstractButton>(root, name);
    if (!button) return false;
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    return true;
}

// Replaces the text of the visible field of that name as typed text would arrive (the test library's key map
// knows only ASCII); false when there is none.
inline bool typeVisible(const QWidget& root, const char* name, const std::string& text) {
    auto* field = visibleChild<QLineEdit>(root, name);
    if (!field) return false;
    field->setFocus();
    field->selectAll();
    field->del();
    field->insert(QString::fromStdString(text));
    settle();
    return true;
}

// The next message box once it shows: what it says and which button has the keyboard, its picture, then
// the button named `press` clicked, or with none Enter pressed as a person would press it.
struct NextMessageBox {
    NextMessageBox(std::string picture, QString press = {}) : picture_(std::move(picture)), press_(std::move(press)) {
        QTimer::singleShot(0, [this] { poll(); });
    }

    bool answered = false;
    QString text;
    // Object name and text of the button that had the keyboard.
    QString focusedButton;
    QString focusedButtonText;
    // The text of the button the answer clicked.
    QString clickedButtonText;

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            QTimer::singleShot(5, [this] { poll(); });
            return;
        }
        // The window manager's turn: the box is active and its focus placed.
        QCoreApplication::processEvents();
        text = box->text() + "\n" + box->informativeText();
        if (auto* focused = qobject_cast<QAbstractButton*>(box->focusWidget())) {
            focusedButton = focused->objectName();
            focusedButtonText = focused->text();
        }
        QObject::connect(box, &QMessageBox::buttonClicked, box, [this](QAbstractButton* button) { clickedButtonText = button->text(); });
        saveScreenshot(*box, picture_);
        if (press_.isEmpty()) {
            QTest::keyClick(box->focusWidget() != nullptr ? box->focusWidget() : static_cast<QWidget*>(box), Qt::Key_Return);
        } else {
            QTest::mouseClick(box->findChild<QAbstractButton*>(press_), Qt::LeftButton);
        }
        answered = true;
    }
    std::string picture_;
    QString press_;
};

}  // namespace kestrix::app::window_test
