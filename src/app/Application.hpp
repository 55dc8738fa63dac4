#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/connection.hpp>

class QProcessEnvironment;

class QWidget;

namespace kestrix {
class AppState;
class MacroRunEngine;
class DashboardMonitor;
class NetworkRuntime;
class QSettingsPreferencesStore;
class QtMainThreadContext;
class ScreenLockObserver;
class SecretStore;
}  // namespace kestrix

namespace kestrix::app {

class QtOwnTranslations;

// The environment variable that, when present with any value, starts the state without its background
// services (no screen-lock observer, timers, start-up tasks or update check), as the tests run it.
inline constexpr char noBackgroundServicesVariable[] = "KESTRIX_NO_BACKGROUND_SERVICES";
bool runsBackgroundServices(const QProcessEnvironment& environment);

// Switches the active window, else the visible main window, into or out of full screen; nothing without one.
void toggleKeyWindowFullScreen();

// Registers the installed interface, code and emoji faces for this process the first time only, unless
// the system's font configuration lists them already; true for that first call.
bool registerFontsOnce();

// The composition root: registers the fonts, applies the theme, builds every store, client and runtime
// once and hands them to the application state, and keeps the theme's accent and animations in step with
// the preferences and Qt's own texts in the interface language. Make it on the main thread after the QApplication,
// and drop it before the QApplication goes.
class Application {
public:
    struct Options {
        std::filesystem::path localizationTablesFolder = defaultLocalizationTablesFolder();
        // The update server; the one the build names (none by default) unless a test points it elsewhere.
        std::string updateServerBaseURL;
        // From the process environment when not given.
        std::optional<bool> backgroundServices;
        // Leaves starting them to startBackgroundServicesOnceShown, so the window is up first.
        bool deferBackgroundServices = false;
        // How long a keyring call may take before the work that needed it goes on without it; the secret
        // store's default unless a test shortens it.
        std::optional<std::chrono::milliseconds> keyringAnswerLimit;
    };

    Application();
    explicit Application(Options options);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The installed tables when they are there, else the ones in the source tree this program was built from.
    static std::filesystem::path defaultLocalizationTablesFolder();
    // "Backups" in the application's data folder, or in the home folder when there is none.
    static std::filesystem::path defaultBackupDirectory();

    AppState& state() const { return *state_; }
    // Starts the deferred background services right after the window's first paint, or after a while when
    // no paint comes (a window opened hidden or minimised).
    void startBackgroundServicesOnceShown(QWidget& window);
    // Runs and stops the saved macros.
    MacroRunEngine& macroRuns() const { return *macroRuns_; }
    const std::shared_ptr<MacroRunEngine>& sharedMacroRuns() const { return macroRuns_; }
    const QSettingsPreferencesStore& preferences() const { return *preferences_; }

private:
    // Declared in the order they are needed; the state goes first, the main-thread context last.
    std::unique_ptr<QtMainThreadContext> mainThread_;
    std::unique_ptr<NetworkRuntime> network_;
    std::shared_ptr<SecretStore> secrets_;
    std::shared_ptr<QSettingsPreferencesStore> preferences_;
    std::shared_ptr<ScreenLockObserver> screenLock_;
    std::shared_ptr<AppState> state_;
    std::shared_ptr<MacroRunEngine> macroRuns_;
    std::shared_ptr<DashboardMonitor> dashboard_;
    std::unique_ptr<QtOwnTranslations> qtTranslations_;
    boost::signals2::scoped_connection preferencesConnection_;
};

}  // namespace kestrix::app
