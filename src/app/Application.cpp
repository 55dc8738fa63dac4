/*
 * Builds the program's long-lived services, wires them into one AppStateDependencies value and
 * hands that to AppState. The constructor first makes what the state depends on, then the state,
 * then what depends on the state: the macro engine, Qt's translations and the connection that
 * follows preference changes. Background services start with the state or, when deferred, from a
 * small helper object that waits for a window's first paint. The destructor undoes this in an
 * order that keeps network objects alive until the work queued for the main thread is dropped.
 */
#include "app/Application.hpp"

#include <chrono>
#include <system_error>

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QProcessEnvironment>
#include <QTimer>
#include <QWidget>

#include "app/DesktopURLOpener.hpp"
#include "app/QtOwnTranslations.hpp"
#include "automation/DefaultCatalogues.hpp"
#include "backup/BackupOperations.hpp"
#include "automation/MacroRunEngine.hpp"
#include "monitoring/DashboardMonitor.hpp"
#include "platform/LibsecretSecretStore.hpp"
#include "platform/Paths.hpp"
#include "platform/qt/QSettingsPreferencesStore.hpp"
#include "platform/qt/QtClipboard.hpp"
#include "session/AssistantRequestFlow.hpp"
#include "ui/terminal/CloudConsentDialog.hpp"
#include "platform/qt/QtFilePicker.hpp"
#include "platform/qt/QtMainThreadExecutor.hpp"
#include "platform/qt/ScreenLockObserver.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/front/NetworkRuntime.hpp"
#include "ssh/transport/NetworkProxyCredentialStore.hpp"
#include "state/AppState.hpp"
#include "state/AppStateDefaults.hpp"
#include "state/Localization.hpp"
#include "ui/widgets/KestrixFonts.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "updates/AppDistributionPolicy.hpp"
#include "updates/AppUpdateAPIClient.hpp"

namespace kestrix::app {

namespace {

// The proxy store keeps a reference to the secret store; this one shares its ownership.
class SharedNetworkProxyCredentialStore final : public NetworkProxyCredentialStoring {
public:
    // The store is built from the dereferenced pointer, so the secret store must not be null.
    explicit SharedNetworkProxyCredentialStore(std::shared_ptr<SecretStore> secrets)
        : secrets_(std::move(secrets)), store_(*secrets_) {}

    std::optional<std::string> password(const NetworkProxyCredentialIdentity& identity) override {
        return store_.password(identity);
    }
    boost::asio::awaitable<std::optional<std::string>> awaitPassword(NetworkProxyCredentialIdentity identity) override {
        // Passes on the inner store's awaitable without a coroutine of its own; the identity is
        // taken by value and moved along, so it does not refer to the caller's variable.
        return store_.awaitPassword(std::move(identity));
    }
    void savePassword(const std::string& password, const NetworkProxyCredentialIdentity& identity) override {
        store_.savePassword(password, identity);
    }
    void deletePassword(const NetworkProxyCredentialIdentity& identity) override { store_.deletePassword(identity); }
    boost::asio::awaitable<void> awaitSavePassword(std::string password, NetworkProxyCredentialIdentity identity) override {
        return store_.awaitSavePassword(std::move(password), std::move(identity));
    }
    boost::asio::awaitable<void> awaitDeletePassword(NetworkProxyCredentialIdentity identity) override {
        return store_.awaitDeletePassword(std::move(identity));
    }
    bool answersAtOnce() const override { return store_.answersAtOnce(); }
    void clearCachedPasswords() override { store_.clearCachedPasswords(); }

private:
    // Must stay declared before store_: members are built in this order and destroyed in reverse,
    // so the reference inside store_ stays valid for its whole life.
    std::shared_ptr<SecretStore> secrets_;
    NetworkProxyCredentialStore store_;
};

// The palette carries the accent, so a changed accent repaints the application.
void applyAccent(int index) {
    // This runs on every preferences change, so an unchanged accent returns early and spares the
    // whole application a new palette.
    if (index == KestrixTheme::accentIndex()) return;
    KestrixTheme::setAccentIndex(index);
    // Without a QApplication, or with a plain QCoreApplication, the cast gives null and only the
    // index is stored.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        application->setPalette(KestrixTheme::darkPalette());
    }
}

}  // namespace

void toggleKeyWindowFullScreen() {
    QWidget* window = QApplication::activeWindow();
    // Offscreen, or while another program has the focus, no window is active: the main window is meant.
    if (!window) {
        for (auto* candidate : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMainWindow*>(candidate) && candidate->isVisible()) {
                window = candidate;
                break;
            }
        }
    }
    if (!window) return;
    window = window->window();
    // The exclusive or flips the full-screen bit alone, so a maximised window keeps its maximised
    // bit and returns to that state afterwards.
    window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
}

bool runsBackgroundServices(const QProcessEnvironment& environment) {
    return !environment.contains(QString::fromLatin1(noBackgroundServicesVariable));
}

bool registerFontsOnce() {
    static bool registered = false;
    if (registered) return false;
    // Set before the check below, so the first call returns true even when the system already
    // lists the faces and nothing is registered.
    registered = true;
    // Reading the font files again, the emoji face's megabytes among them, would only slow the start.
    if (!installedFamiliesListedBySystem()) registerInstalledFonts();
    return true;
}

Application::Application() : Application(Options{}) {}

Application::Application(Options options)
    : mainThread_(std::make_unique<QtMainThreadContext>()),
      network_(std::make_unique<NetworkRuntime>()),
      secrets_(std::make_shared<LibsecretSecretStore>(
          options.keyringAnswerLimit.value_or(LibsecretSecretStore::defaultAnswerLimit))),
      preferences_(std::make_shared<QSettingsPreferencesStore>()),
      screenLock_(std::make_shared<ScreenLockObserver>()) {
    registerFontsOnce();
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) KestrixTheme::apply(*application);

    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = preferences_;
    dependencies.mainExecutor = mainThread_->get_executor();
    dependencies.backgroundExecutor = network_->blockingExecutor();
    // The credential stores below share the one secret store, so the keyring answer limit given in
    // the options holds for all of them.
    dependencies.sshCredentialStore = std::make_shared<SSHCredentialStore>(secrets_);
    dependencies.networkProxyCredentialStore = std::make_shared<SharedNetworkProxyCredentialStore>(secrets_);
    dependencies.secretStore = secrets_;
    dependencies.rdpCredentialStore = std::make_shared<RDPCredentialStore>(secrets_);
    dependencies.hostKeyStore = std::make_shared<SSHHostKeyStore>();
    // A borrowed pointer: network_ stays the owner, and the destructor lets go of the state before
    // the runtime is destroyed.
    dependencies.network = network_.get();
    dependencies.sshAgents = network_->agents();
    dependencies.clipboard = std::make_shared<QtClipboard>();
    dependencies.filePicker = std::make_shared<QtFilePicker>();
    auto assistant = std::make_shared<AssistantServices>();
    assistant->webSession.blockingExecutor = network_->blockingExecutor();
    assistant->beep = [] { QApplication::beep(); };
    assistant->confirmCloudRequest = [](AIProviderID provider, const AICloudRedactionResult& redaction) {
        // The active window is looked up when the question is asked, because no window need exist
        // while this constructor runs.
        return askCloudConsent(provider, redaction, QApplication::activeWindow());
    };
    dependencies.assistant = std::move(assistant);
    dependencies.screenLockNotifier = screenLock_;
    dependencies.localizationTablesFolder = options.localizationTablesFolder;
    dependencies.defaultBackupDirectory = defaultBackupDirectory();

    auto& updates = dependencies.updates;
    updates.appUpdateClient = std::make_shared<AppUpdateAPIClient>(network_->blockingExecutor());
    // An empty option leaves the address that the dependencies start with in place.
    if (!options.updateServerBaseURL.empty()) updates.appUpdateBaseURL = options.updateServerBaseURL;
    updates.distributionPolicy = AppDistributionPolicy::current();
    // Without an update server there is nothing for an installer to fetch.
    if (updates.distributionPolicy.channel == AppDistributionChannel::direct && !updates.appUpdateBaseURL.empty()) {
        updates.appUpdateInstaller = makeDefaultUpdateInstaller();
    }
    updates.currentAppVersionProvider = [] { return bundleShortVersionText(); };
    updates.currentAppBuildProvider = [] { return bundleBuildNumberText(); };
    updates.urlOpener = std::make_shared<DesktopURLOpener>();
    dependencies.defaultUpdateChannelIsBeta = bundleDefaultUpdateChannel() == AppUpdateChannel::beta;

    dependencies.hooks.setThemeAccentIndex = applyAccent;
    dependencies.hooks.setThemeAnimationsEnabled = KestrixTheme::setAnimationsEnabled;
    dependencies.hooks.toggleKeyWindowFullScreen = toggleKeyWindowFullScreen;
    dependencies.hooks.defaultMacroCatalogue = defaultMacroCatalogue;
    dependencies.hooks.defaultSnippetCatalogue = defaultSnippetCatalogue;
    DashboardMonitor::Options monitoring;
    // The desktop has one alert sound, which stands in for every named one.
    monitoring.playSound = [](std::string_view) {
        QApplication::beep();
        // Reports the sound as played whatever its name.
        return true;
    };
    dashboard_ = DashboardMonitor::make(std::move(monitoring));
    // The hooks have to be complete before the dependencies are moved into the state below; a hook
    // set after that would not reach it.
    dashboard_->installHooks(dependencies.hooks);
    dependencies.hooks.performAutomaticBackup = automaticBackupHook();

    // An explicit option wins over the environment: with the option set to true, services are
    // enabled even when the variable is present.
    const bool background = options.backgroundServices.value_or(runsBackgroundServices(QProcessEnvironment::systemEnvironment()));
    // The last argument is the opposite of the option: deferring passes false, and the services
    // then wait for startBackgroundServicesOnceShown.
    state_ = AppState::make(std::move(dependencies), background, !options.deferBackgroundServices);
    macroRuns_ = MacroRunEngine::make(state_);
    qtTranslations_ = std::make_unique<QtOwnTranslations>();
    // Applied once by hand, since the connection below hears only of later changes.
    qtTranslations_->apply(state_->preferences().appLanguage);
    // Whatever path a preference takes, the theme and Qt's own texts follow it.
    preferencesConnection_ = state_->changed.connect([state = state_.get(), qt = qtTranslations_.get()](AppStateField field) {
        // The handler holds plain pointers. A shared pointer to the state, kept inside the state's
        // own signal, would be a cycle that never lets it go; the destructor disconnects before
        // either object is released.
        if (field != AppStateField::preferences) return;
        qt->apply(state->preferences().appLanguage);
        // The stored choice is clamped first, so a number outside the accent range never becomes
        // the index.
        applyAccent(KestrixTheme::clampedAccentIndex(state->preferences().appearanceAccentChoice));
        KestrixTheme::setAnimationsEnabled(state->preferences().uiAnimationsEnabled);
    });
}

namespace {

// Starts the state's deferred services once the watched window's first paint has been handed over.
class ServicesAfterFirstPaint final : public QObject {
public:
    // The window is the parent and deletes this object with itself. If it goes before a paint or
    // the timeout, the timers go too and this object starts nothing.
    ServicesAfterFirstPaint(std::weak_ptr<AppState> state, QWidget& window) : QObject(&window), state_(std::move(state)) {
        window.installEventFilter(this);
        // The fallback for a window that is never painted; whichever of this timer and the first
        // paint comes first starts the services.
        QTimer::singleShot(withoutPaint, this, [this] { start(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The backing store is flushed when the paint returns; the next turn of the loop comes after it.
        if (event->type() == QEvent::Paint) QTimer::singleShot(0, this, [this] { start(); });
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr std::chrono::milliseconds withoutPaint{2000};

    void start() {
        if (const auto state = state_.lock()) state->startDeferredBackgroundServices();
        // Deletion waits for the event loop because this runs inside one of the object's own timer
        // callbacks. It also removes the event filter and cancels the timer still pending.
        deleteLater();
    }

    // Weak, so a window that outlives the application state does not keep it alive; start() then
    // finds nothing to start.
    std::weak_ptr<AppState> state_;
};

}  // namespace

void Application::startBackgroundServicesOnceShown(QWidget& window) {
    // Does nothing when services are disabled or already running, as they are when the options did
    // not defer them.
    if (!state_->backgroundServicesEnabled() || state_->backgroundServicesStarted()) return;
    new ServicesAfterFirstPaint(state_, window);
}

// The connection goes first, so no preference change reaches the handler during teardown. After
// the body, members are destroyed in reverse order of declaration, which puts network_ before
// mainThread_: the stopped context still exists while the runtime shuts down.
Application::~Application() {
    preferencesConnection_.disconnect();
    state_.reset();
    // Work for the main thread that the sessions leave behind (a disconnect under way, a channel read
    // waiting on the main thread), now or while the network runtime stops, holds network objects: it is
    // dropped while they still exist.
    mainThread_->stop();
}

std::filesystem::path Application::defaultLocalizationTablesFolder() {
    auto installed = Localization::installedTablesFolder();
    // With an error code the check does not throw: a folder that is missing or cannot be examined
    // counts as absent, and the source tree's tables are used.
    std::error_code error;
    if (std::filesystem::is_directory(installed, error)) return installed;
    return KESTRIX_SOURCE_LOCALIZATION_DIR;
}

std::filesystem::path Application::defaultBackupDirectory() {
    // Tries the data folder, then the home folder, then the temporary one. With a data folder of
    // /data the result is /data/Kestrix/Backups. Only the path is put together here; no folder is
    // created.
    const auto base = paths::dataHome().value_or(paths::homeDirectory().value_or(paths::temporaryDirectory()));
    return base / "Kestrix" / "Backups";
}

}  // namespace kestrix::app
