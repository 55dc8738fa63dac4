#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>

#include "app/DisplayCheck.hpp"
#include "app/MainWindow.hpp"
#include "ui/shell/StandardShellParts.hpp"
#include "platform/PreferencesStore.hpp"
#include "state/AppState.hpp"
#include "ui/widgets/KestrixTheme.hpp"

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

// A state without background services over an in-memory store and the program's localisation tables.
std::shared_ptr<AppState> windowState() {
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
    dependencies.localizationTablesFolder = std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / "share" / "kestrix" / "localization";
    return AppState::make(std::move(dependencies), false);
}

TEST(MainWindow, ShowsTitledWindowWithItsMenusAndScreenshot) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    KestrixTheme::apply(application);
    const auto state = windowState();
    MainWindow window(*state);
    // The window as the application shows it: the shell with its parts.
    window.setShellView(new AppShellView(*state, standardShellParts()));
    window.resize(1100, 700);
    window.show();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kestrix"));
    EXPECT_TRUE(window.isVisible());
    QStringList menus;
    for (const auto* entry : window.menuBar()->actions()) menus << entry->text();
    EXPECT_EQ(menus, (QStringList{"Kestrix", "Fișier", "Editare"}));
    const QString shots = QStringLiteral(KESTRIX_SCREENSHOT_DIR);
    QDir().mkpath(shots);
    EXPECT_TRUE(window.grab().save(shots + QStringLiteral("/main-window.png")));
}

// Counts the close events a window receives.
class CloseCounter : public QObject {
public:
    int closes = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) ++closes;
        return QObject::eventFilter(watched, event);
    }
};

TEST(MainWindow, QuitKeysCloseTheWindowAndEndTheEventLoop) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    const auto state = windowState();
    MainWindow window(*state);
    window.setShellView(new AppShellView(*state, standardShellParts()));
    CloseCounter counter;
    window.installEventFilter(&counter);
    const QKeyCombination keys[] = {QKeyCombination(Qt::ControlModifier, Qt::Key_Q),
                                    QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Q)};
    int round = 0;
    for (const auto key : keys) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTimer::singleShot(0, &window, [&window, key] { QTest::keyClick(&window, key.key(), key.keyboardModifiers()); });
        // A quit that does not come ends the loop with another code.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        watchdog.start(5000);
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_EQ(counter.closes, ++round);
        EXPECT_FALSE(window.isVisible());
    }
}

TEST(MainWindow, RefusesSizesBelowItsMinimumAndTakesTheShellView) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    const auto state = windowState();
    MainWindow window(*state);
    window.show();
    const std::pair<QSize, QSize> sizes[] = {
        {{500, 300}, {760, 560}}, {{759, 900}, {760, 900}}, {{1000, 559}, {1000, 560}}, {{900, 700}, {900, 700}}};
    for (const auto& [asked, given] : sizes) {
        window.resize(asked);
        EXPECT_EQ(window.size(), given) << asked.width() << "x" << asked.height();
    }

    QPointer<QWidget> first = new QWidget;
    window.setShellView(first);
    EXPECT_EQ(window.centralWidget(), first.data());
    auto* second = new QWidget;
    window.setShellView(second);
    EXPECT_EQ(window.centralWidget(), second);
    // The window owned the view it let go of.
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

}  // namespace
}  // namespace kestrix::app
