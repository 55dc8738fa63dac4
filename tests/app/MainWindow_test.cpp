#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>

#include "app/DisplayCheck.hpp"
#include "app/MainWindow.hpp"

namespace kestrix::app {
namespace {

TEST(DisplayCheck, RefusesToStartOnlyWithoutAnyDisplay) {
    struct Case {
        const char* name;
        DisplayEnvironment environment;
        bool refuses;
    };
    const Case cases[] = {
        {"nothing set", {"", "", ""}, true},
        {"X11 display", {"", ":0", ""}, false},
        {"Wayland display", {"", "", "wayland-0"}, false},
        {"offscreen platform", {"offscreen", "", ""}, false},
    };
    for (const auto& c : cases) {
        auto message = missingDisplayMessage(c.environment);
        EXPECT_EQ(message.has_value(), c.refuses) << c.name;
        if (message) {
            EXPECT_NE(message->find("xvfb-run"), std::string::npos);
            EXPECT_NE(message->find("QT_QPA_PLATFORM=offscreen"), std::string::npos);
        }
    }
}

TEST(MainWindow, ShowsTitledWindowAndScreenshot) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    MainWindow window;
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kestrix"));
    EXPECT_TRUE(window.isVisible());
    const QString shots = QStringLiteral(KESTRIX_SCREENSHOT_DIR);
    QDir().mkpath(shots);
    EXPECT_TRUE(window.grab().save(shots + QStringLiteral("/main-window.png")));
}

}  // namespace
}  // namespace kestrix::app
