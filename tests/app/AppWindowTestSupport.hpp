#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <QCoreApplication>
#include <QString>
#include <QWidget>

#include "app/Application.hpp"

// What the tests that drive the whole window share.
namespace kestrix::app::window_test {

// Runs the Qt loop until done() holds or the limit passes; says which.
inline bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Saves the widget's picture as <screenshots>/<name>.png.
inline void saveScreenshot(QWidget& widget, const std::string& name) {
    const std::filesystem::path folder = KESTRIX_SCREENSHOT_DIR;
    std::filesystem::create_directories(folder);
    widget.grab().save(QString::fromStdString((folder / (name + ".png")).string()));
}

// An application that stays on this machine: any update check goes to port 1, where nothing listens, and no
// background service starts.
inline Application::Options localOptions() {
    Application::Options options;
    options.updateServerBaseURL = "https://127.0.0.1:1/";
    options.backgroundServices = false;
    return options;
}

}  // namespace kestrix::app::window_test
