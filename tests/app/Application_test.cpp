#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/Application.hpp"
#include "platform/qt/QSettingsPreferencesStore.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::app {
namespace {

std::string fileText(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

TEST(Application, BuildsTheStateOverTheUsersFoldersAndSavesPreferencesThere) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    Application::Options options;
    // Any update check stays on this machine: nothing listens on port 1.
    options.updateServerBaseURL = "https://127.0.0.1:1/";
    Application app(options);
    auto& state = app.state();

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

    const std::filesystem::path configHome = std::getenv("XDG_CONFIG_HOME");
    const auto file = app.preferences().file();
    EXPECT_EQ(file, configHome / "Kestrix" / "Kestrix.conf");
    EXPECT_EQ(std::filesystem::relative(file, test::processHome()).string().rfind("..", 0), std::string::npos);

    state.setTerminalFontSize(17);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_NE(fileText(file).find("app.preferences.terminal.fontSize="), std::string::npos);
    // Another store over the same file, as the next start would read it.
    const QSettingsPreferencesStore reread(file);
    EXPECT_EQ(reread.number("app.preferences.terminal.fontSize"), 17.0);
}

}  // namespace
}  // namespace kestrix::app
