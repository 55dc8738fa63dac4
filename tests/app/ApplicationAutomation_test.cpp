/*
 * Builds an Application with background services off, looks at the macros and snippets a first
 * start holds, then runs a macro while no host is open. The refusal is followed from the macro
 * engine into the state and on to the preferences file.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "app/Application.hpp"
#include "automation/MacroRunEngine.hpp"
#include "platform/qt/QSettingsPreferencesStore.hpp"
#include "state/AppState.hpp"

namespace kestrix::app {
namespace {

TEST(ApplicationAutomation, AFirstStartHasTheBuiltInLibrariesAndAMacroEngineOverTheState) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    Application::Options options;
    options.updateServerBaseURL = "https://127.0.0.1:1/";
    options.backgroundServices = false;
    Application app(options);
    auto& state = app.state();
    ASSERT_EQ(state.macros().size(), 3u);
    EXPECT_EQ(state.macros()[0].name, "Health Check");
    ASSERT_EQ(state.snippets().size(), 11u);
    EXPECT_EQ(state.snippets()[0].title, "Check disk usage");

    // No host is open: the run is refused, recorded and saved.
    const auto& health = state.macros()[0];
    EXPECT_EQ(app.macroRuns().macroTargetLabel(health), "Host activ indisponibil");
    // The outcome is read through state.macros() again, not through health, so the checks see the
    // list as the run left it.
    app.macroRuns().runMacro(health);
    ASSERT_TRUE(state.macros()[0].lastRun);
    EXPECT_EQ(state.macros()[0].lastRun->status, Macro::RunStatus::failed);
    EXPECT_EQ(state.macros()[0].lastRun->shortOutput, "Target host indisponibil.");
    // A second store over the same file finds what was written out, not what app's own store holds
    // in memory.
    const QSettingsPreferencesStore reread(app.preferences().file());
    const auto stored = reread.data("app.preferences.macros.saved");
    ASSERT_TRUE(stored);
    EXPECT_NE(std::string(stored->begin(), stored->end()).find("Target host indisponibil."), std::string::npos);
}

}  // namespace
}  // namespace kestrix::app
