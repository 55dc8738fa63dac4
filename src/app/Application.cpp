#include "app/Application.hpp"

#include <system_error>

#include "app/DesktopURLOpener.hpp"
#include "platform/LibsecretSecretStore.hpp"
#include "platform/Paths.hpp"
#include "platform/qt/QSettingsPreferencesStore.hpp"
#include "platform/qt/QtClipboard.hpp"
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
#include "updates/AppDistributionPolicy.hpp"
#include "updates/AppUpdateAPIClient.hpp"

namespace kestrix::app {

namespace {

// The proxy store keeps a reference to the secret store; this one shares its ownership.
class SharedNetworkProxyCredentialStore final : public NetworkProxyCredentialStoring {
public:
    explicit SharedNetworkProxyCredentialStore(std::shared_ptr<SecretStore> secrets)
        : secrets_(std::move(secrets)), store_(*secrets_) {}

    std::optional<std::string> password(const NetworkProxyCredentialIdentity& identity) override {
        return store_.password(identity);
    }
    void savePassword(const std::string& password, const NetworkProxyCredentialIdentity& identity) override {
        store_.savePassword(password, identity);
    }
    void deletePassword(const NetworkProxyCredentialIdentity& identity) override { store_.deletePassword(identity); }
    void clearCachedPasswords() override { store_.clearCachedPasswords(); }

private:
    std::shared_ptr<SecretStore> secrets_;
    NetworkProxyCredentialStore store_;
};

}  // namespace

Application::Application() : Application(Options{}) {}

Application::Application(Options options)
    : mainThread_(std::make_unique<QtMainThreadContext>()),
      network_(std::make_unique<NetworkRuntime>()),
      secrets_(std::make_shared<LibsecretSecretStore>()),
      preferences_(std::make_shared<QSettingsPreferencesStore>()),
      screenLock_(std::make_shared<ScreenLockObserver>()) {
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = preferences_;
    dependencies.mainExecutor = mainThread_->get_executor();
    dependencies.backgroundExecutor = network_->blockingExecutor();
    dependencies.sshCredentialStore = std::make_shared<SSHCredentialStore>(secrets_);
    dependencies.networkProxyCredentialStore = std::make_shared<SharedNetworkProxyCredentialStore>(secrets_);
    dependencies.secretStore = secrets_;
    dependencies.rdpCredentialStore = std::make_shared<RDPCredentialStore>(secrets_);
    dependencies.hostKeyStore = std::make_shared<SSHHostKeyStore>();
    dependencies.network = network_.get();
    dependencies.sshAgents = network_->agents();
    dependencies.clipboard = std::make_shared<QtClipboard>();
    dependencies.filePicker = std::make_shared<QtFilePicker>();
    dependencies.screenLockNotifier = screenLock_;
    dependencies.localizationTablesFolder = options.localizationTablesFolder;
    dependencies.defaultBackupDirectory = defaultBackupDirectory();

    auto& updates = dependencies.updates;
    updates.appUpdateClient = std::make_shared<AppUpdateAPIClient>(network_->blockingExecutor());
    if (!options.updateServerBaseURL.empty()) updates.appUpdateBaseURL = options.updateServerBaseURL;
    updates.distributionPolicy = AppDistributionPolicy::current();
    if (updates.distributionPolicy.channel == AppDistributionChannel::direct) {
        updates.appUpdateInstaller = makeDefaultUpdateInstaller();
    }
    updates.currentAppVersionProvider = [] { return bundleShortVersionText(); };
    updates.currentAppBuildProvider = [] { return bundleBuildNumberText(); };
    updates.urlOpener = std::make_shared<DesktopURLOpener>();
    dependencies.defaultUpdateChannelIsBeta = bundleDefaultUpdateChannel() == AppUpdateChannel::beta;

    state_ = AppState::make(std::move(dependencies), true);
}

Application::~Application() = default;

std::filesystem::path Application::defaultLocalizationTablesFolder() {
    auto installed = Localization::installedTablesFolder();
    std::error_code error;
    if (std::filesystem::is_directory(installed, error)) return installed;
    return KESTRIX_SOURCE_LOCALIZATION_DIR;
}

std::filesystem::path Application::defaultBackupDirectory() {
    const auto base = paths::dataHome().value_or(paths::homeDirectory().value_or(paths::temporaryDirectory()));
    return base / "Kestrix" / "Backups";
}

}  // namespace kestrix::app
