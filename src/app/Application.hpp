#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace kestrix {
class AppState;
class NetworkRuntime;
class QSettingsPreferencesStore;
class QtMainThreadContext;
class ScreenLockObserver;
class SecretStore;
}  // namespace kestrix

namespace kestrix::app {

// The composition root: builds every store, client and runtime once and hands them to the application
// state, with its background services on. Make it on the main thread after the QApplication, and drop
// it before the QApplication goes.
class Application {
public:
    struct Options {
        std::filesystem::path localizationTablesFolder = defaultLocalizationTablesFolder();
        // The update server; the trusted one unless a test points it elsewhere.
        std::string updateServerBaseURL;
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
    const QSettingsPreferencesStore& preferences() const { return *preferences_; }

private:
    // Declared in the order they are needed; the state goes first, the main-thread context last.
    std::unique_ptr<QtMainThreadContext> mainThread_;
    std::unique_ptr<NetworkRuntime> network_;
    std::shared_ptr<SecretStore> secrets_;
    std::shared_ptr<QSettingsPreferencesStore> preferences_;
    std::shared_ptr<ScreenLockObserver> screenLock_;
    std::shared_ptr<AppState> state_;
};

}  // namespace kestrix::app
