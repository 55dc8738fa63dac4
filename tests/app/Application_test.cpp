/*
 * Builds real Application objects under a QApplication and checks how they come up: the first tab,
 * the preferences file, the update check, the background services, the fonts and the theme. A
 * QApplication has to exist before the Application and any widget, so the tests create one as a
 * local and declare the rest after it, which also makes it the last to go. Changes are made
 * through the state and observed from outside, in the saved file, the Qt palette or a painted
 * widget.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QProcessEnvironment>
#include <QPainter>
#include <QStyle>
#include <QTest>
#include <QWidget>

#include "app/Application.hpp"
#include "platform/qt/QSettingsPreferencesStore.hpp"
#include "state/AppState.hpp"
#include "updates/TrustedUpdateURL.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix::app {
namespace {

std::string fileText(const std::filesystem::path& file) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened yields an empty
    // string, so a search in it fails without an exception.
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

TEST(Application, BuildsTheStateOverTheUsersFoldersAndSavesPreferencesThere) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    // QApplication takes argc by reference and keeps using argv, so these locals must live as long
    // as it does.
    QApplication application(argc, argv);

    Application::Options options;
    // Any update check stays on this machine: nothing listens on port 1.
    options.updateServerBaseURL = "https://127.0.0.1:1/";
    Application app(options);
    auto& state = app.state();

    // An ASSERT, because front() on an empty list in the lines below would be undefined.
    ASSERT_EQ(state.tabs().size(), 1u);
    EXPECT_EQ(state.tabs().front().title, "Home");
    EXPECT_EQ(state.tabs().front().route, AppRoute::home);
    EXPECT_EQ(state.activeTabID(), state.tabs().front().id);
    EXPECT_EQ(state.route(), AppRoute::home);
    EXPECT_EQ(state.shortcutDefinitions().size(), 6u);
    EXPECT_EQ(state.shortcutDefinitions(), AppShortcuts::defaultShortcutDefinitions());
    EXPECT_TRUE(state.backgroundServicesEnabled());
    EXPECT_TRUE(state.observesScreenLock());
    ASSERT_NE(state.updateCheckFlow(), nullptr);
    // The tables were found: a known key reads as a text, not as itself.
    EXPECT_NE(state.localizedText("sshAgent.disabled"), "sshAgent.disabled");

    // XDG_CONFIG_HOME must be set for this process: a path cannot be built from the null pointer
    // getenv gives for a missing variable.
    const std::filesystem::path configHome = std::getenv("XDG_CONFIG_HOME");
    const auto file = app.preferences().file();
    EXPECT_EQ(file, configHome / "Kestrix" / "Kestrix.conf");
    // A relative path that starts with ".." would lie outside the process's home. rfind with
    // position 0 looks at the start alone, so dots further along do not count.
    EXPECT_EQ(std::filesystem::relative(file, test::processHome()).string().rfind("..", 0), std::string::npos);

    // No event loop runs between the setter and the checks, so the value must be in the file by
    // the time the setter returns.
    state.setTerminalFontSize(17);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_NE(fileText(file).find("app.preferences.terminal.fontSize="), std::string::npos);
    // Another store over the same file, as the next start would read it.
    const QSettingsPreferencesStore reread(file);
    EXPECT_EQ(reread.number("app.preferences.terminal.fontSize"), 17.0);
}

TEST(Application, ABuildWithoutAnUpdateServerAsksNothingAndSaysSo) {
    // The options below leave the server address at its default, so a build that names a server
    // would not show the unconfigured case.
    if (!builtUpdateEndpoints().serverBaseURL.empty()) GTEST_SKIP() << "this build names an update server";
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    Application::Options options;
    options.backgroundServices = true;
    Application app(options);
    auto* flow = app.state().updateCheckFlow();
    // The flow exists even without a server; it is isConfigured() that tells the two cases apart.
    ASSERT_NE(flow, nullptr);
    EXPECT_FALSE(flow->isConfigured());
    EXPECT_EQ(flow->appUpdateInstaller(), nullptr);
    // The start-up's automatic check ran without leaving the program.
    QApplication::processEvents();
    ASSERT_TRUE(app.state().preferences().autoUpdateEnabled);
    EXPECT_EQ(flow->appUpdateStatus().statusCase(), AppUpdateCheckStatus::Case::notConfigured);
    // A generation still at 0 and no check time show that the automatic check ended before it
    // counted as one.
    EXPECT_EQ(flow->appUpdateCheckGeneration(), 0);
    EXPECT_FALSE(flow->lastUpdateCheckAt());
}

// Notes whether the services had started when it was first painted.
class PaintWitness final : public QWidget {
public:
    explicit PaintWitness(const AppState& state) : state_(state) { resize(200, 100); }
    // Empty means never painted, which differs from a false noted at the first paint. The test
    // tells its two cases apart by this.
    std::optional<bool> startedAtFirstPaint;

protected:
    void paintEvent(QPaintEvent*) override {
        // Later paints leave the value alone; by then the services may have started and would
        // overwrite the answer.
        if (!startedAtFirstPaint) startedAtFirstPaint = state_.backgroundServicesStarted();
        QPainter(this).fillRect(rect(), Qt::black);
    }

private:
    // The witness must not outlive the state. In the test it is declared after the Application and
    // so destroyed before it.
    const AppState& state_;
};

TEST(Application, DeferredBackgroundServicesStartAfterTheWindowsFirstPaintOrWithoutOne) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "never shown");
        Application::Options options;
        options.backgroundServices = true;
        options.deferBackgroundServices = true;
        Application app(options);
        auto& state = app.state();
        EXPECT_TRUE(state.backgroundServicesEnabled());
        EXPECT_FALSE(state.backgroundServicesStarted());
        EXPECT_FALSE(state.observesScreenLock());

        PaintWitness window(state);
        app.startBackgroundServicesOnceShown(window);
        // One turn of the loop with the window still hidden: running events must not be enough to
        // start the services.
        QCoreApplication::processEvents();
        EXPECT_FALSE(state.backgroundServicesStarted());
        if (shown) window.show();
        // With shown false nothing is ever painted, so this wait passes only if the services also
        // start without a paint, within 10 seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return state.backgroundServicesStarted(); }, 10000));
        EXPECT_TRUE(state.observesScreenLock());
        if (shown) {
            ASSERT_TRUE(window.startedAtFirstPaint.has_value());
            EXPECT_FALSE(*window.startedAtFirstPaint);
        } else {
            EXPECT_FALSE(window.startedAtFirstPaint.has_value());
        }
    }
}

TEST(Application, TheNoBackgroundServicesVariableTurnsThemOff) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> variables;
        bool runs;
    };
    // Presence decides, not the value: the variable set to an empty text still gives runs = false,
    // while a variable with a merely similar name leaves the services on.
    const Case cases[] = {
        {"empty environment", {}, true},
        {"other variables", {{"HOME", "/tmp"}, {"KESTRIX_NO_BACKGROUND", "1"}}, true},
        {"variable set", {{noBackgroundServicesVariable, "1"}}, false},
        {"variable set empty", {{noBackgroundServicesVariable, ""}}, false},
    };
    for (const auto& c : cases) {
        QProcessEnvironment environment(QProcessEnvironment::InheritFromParent);
        environment.clear();
        for (const auto& [variable, value] : c.variables) environment.insert(variable, value);
        EXPECT_EQ(runsBackgroundServices(environment), c.runs) << c.name;
    }

    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    // The options leave backgroundServices untouched, so the environment is what turns the
    // services off here.
    qputenv(noBackgroundServicesVariable, "");
    Application::Options options;
    options.updateServerBaseURL = "https://127.0.0.1:1/";
    Application app(options);
    // Removed before the checks, so the choice must have been made while the Application was
    // built, and later tests in this process do not inherit it.
    qunsetenv(noBackgroundServicesVariable);
    EXPECT_FALSE(app.state().backgroundServicesEnabled());
    EXPECT_FALSE(app.state().observesScreenLock());
}

TEST(Application, RegistersFontsOnceAndKeepsTheThemeInStepWithThePreferences) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    Application::Options options;
    options.updateServerBaseURL = "https://127.0.0.1:1/";
    options.backgroundServices = false;
    Application app(options);
    // False means the fonts were registered before this call, which building the Application has
    // to have done.
    EXPECT_FALSE(registerFontsOnce());
    // The theme was applied with the interface face.
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::font().family(), KestrixTheme::sans(13, QFont::Normal).family());

    auto& state = app.state();
    for (const int choice : {3, 9, 0}) {
        state.setAppearanceAccentChoice(choice);
        // The expected index goes through the same clamping as the theme, so a choice beyond the
        // palettes is compared with the accent it is clamped to and not used as a raw index.
        const int index = KestrixTheme::clampedAccentIndex(choice);
        EXPECT_EQ(KestrixTheme::accentIndex(), index) << choice;
        EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), KestrixTheme::accentPalettes()[static_cast<std::size_t>(index)].accent)
            << choice;
    }
    // Whichever value the setting starts with, false followed by true includes at least one real
    // change.
    for (const bool on : {false, true}) {
        state.updatePreferences([on](AppPreferences& preferences) { preferences.uiAnimationsEnabled = on; });
        EXPECT_EQ(KestrixTheme::animationsEnabled(), on);
    }
}

}  // namespace
}  // namespace kestrix::app
