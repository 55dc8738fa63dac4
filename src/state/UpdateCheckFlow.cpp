/*
 * Asks the update server for the latest release, turns the answer into a published status and acts
 * on it when the user installs. checkForAppUpdates() picks the channel and spawns
 * runAppUpdateCheck(), which awaits the client and ends in finishCheck() or failCheck(); both
 * record the date and status, then save the preferences. installAppUpdate() and
 * openAppUpdateDownload() later read that status to choose between the installer and the download
 * address. Observers follow through the `changed` signal, raised after each new value is stored.
 */
#include "state/UpdateCheckFlow.hpp"

#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "platform/Text.hpp"
#include "updates/AppVersionComparison.hpp"

namespace kestrix {

namespace {

constexpr std::string_view logSource = "Updates";

// A signature of nothing but whitespace counts as none.
bool hasSignature(const AppUpdateRelease& release) {
    return release.installerSignature && !text::trimmingWhitespaceAndNewlines(*release.installerSignature).empty();
}

}  // namespace

UpdateCheckFlow::UpdateCheckFlow(Configuration configuration) : configuration_(std::move(configuration)) {
    // Dropping the installer here lets the other methods test for a null installer alone, without
    // asking about the distribution again.
    if (!isDirect()) configuration_.appUpdateInstaller = nullptr;
}

// The flow has to be owned by a shared_ptr, or weak_from_this() would be empty and a check would
// end before it began. The constructor is private, which std::make_shared could not reach.
std::shared_ptr<UpdateCheckFlow> UpdateCheckFlow::make(Configuration configuration) {
    return std::shared_ptr<UpdateCheckFlow>(new UpdateCheckFlow(std::move(configuration)));
}

void UpdateCheckFlow::setStatus(AppUpdateCheckStatus status) {
    appUpdateStatus_ = std::move(status);
    changed(Property::appUpdateStatus);
}

void UpdateCheckFlow::setLastUpdateCheckAt(std::optional<Date> date) {
    lastUpdateCheckAt_ = date;
    changed(Property::lastUpdateCheckAt);
}

void UpdateCheckFlow::resetStatusForChannelChange() { setStatus(AppUpdateCheckStatus::notChecked()); }

void UpdateCheckFlow::log(LogRow::Level level, std::string message, std::optional<std::string> details) {
    if (!configuration_.appendLog) return;
    AppLogEvent event;
    event.source = std::string(logSource);
    event.level = level;
    event.message = std::move(message);
    event.category = LogRow::Category::app;
    event.details = std::move(details);
    configuration_.appendLog(std::move(event));
}

void UpdateCheckFlow::checkForAppUpdates() {
    if (!isDirect() || appUpdateStatus_.statusCase() == AppUpdateCheckStatus::Case::checking) return;
    const bool beta = configuration_.betaUpdatesEnabled && configuration_.betaUpdatesEnabled();
    const auto channel = beta ? AppUpdateChannel::beta : AppUpdateChannel::stable;
    if (!isConfigured()) {
        // Asking again changes nothing, so neither the signal nor the log entry is repeated.
        if (appUpdateStatus_.statusCase() == AppUpdateCheckStatus::Case::notConfigured) return;
        setStatus(AppUpdateCheckStatus::notConfigured(channel));
        log(LogRow::Level::info, "Update check not configured", "This build has no update server.");
        return;
    }
    // The number tells a late answer from the current one. If a channel change resets the status
    // during check 1, check 2 can start; when check 1 answers, its 1 no longer equals 2 and the
    // result is dropped.
    const auto generation = ++appUpdateCheckGeneration_;
    boost::asio::co_spawn(configuration_.mainExecutor, runAppUpdateCheck(weak_from_this(), channel, generation),
                          boost::asio::detached);
}

// Static, with its arguments by value, so the coroutine frame holds no bare `this` that could
// dangle while the request is out.
boost::asio::awaitable<void> UpdateCheckFlow::runAppUpdateCheck(std::weak_ptr<UpdateCheckFlow> weak,
                                                                AppUpdateChannel channel, std::int64_t generation) {
    std::shared_ptr<AppUpdateChecking> client;
    std::string baseURL;
    Date checkedAt;
    {
        // This scope gives up the strong reference before the await; held any longer, a slow
        // request would keep the flow alive. What the request needs is copied out for the same
        // reason. `checkedAt` is therefore the time the check began, not the time of the answer.
        auto self = weak.lock();
        if (!self || !self->isDirect()) co_return;
        self->setStatus(AppUpdateCheckStatus::checking(channel));
        checkedAt = self->configuration_.now();
        client = self->configuration_.appUpdateClient;
        baseURL = self->configuration_.appUpdateBaseURL;
    }

    std::optional<AppUpdateLatestResponse> response;
    std::string failure;
    AppUpdateFailure failureParts;
    // Everything thrown by the request is caught, as the detached spawn would discard it and leave
    // the status at checking, where checkForAppUpdates() refuses to start another. A missing
    // client is thrown too, so that it takes the same path as a failed request.
    try {
        if (!client) throw AppUpdateAPIError::transport("niciun client de actualizari");
        response = co_await client->fetchLatestRelease(channel, baseURL);
    } catch (const AppUpdateAPIError& error) {
        failure = error.errorDescription();
        failureParts = error.failure();
    } catch (const std::exception& error) {
        failure = error.what();
        failureParts.text = failure;
    } catch (...) {
        failure = "Eroare necunoscuta.";
    }

    // The flow may have gone, or a newer check begun, during the await.
    auto self = weak.lock();
    if (!self || self->appUpdateCheckGeneration_ != generation) co_return;
    if (response) {
        self->finishCheck(*response, channel, checkedAt);
    } else {
        self->failCheck(failure, std::move(failureParts), channel, checkedAt);
    }
}

AppUpdateCheckStatus UpdateCheckFlow::statusFor(const AppUpdateLatestResponse& response, AppUpdateChannel requested,
                                                Date checkedAt) const {
    if (!response.latest) return AppUpdateCheckStatus::noPublishedBuild(response.channel, checkedAt);
    const auto& release = *response.latest;
    const auto running = configuration_.currentAppVersionProvider ? configuration_.currentAppVersionProvider() : "";
    const int order = compareAppVersions(release.version, running);
    if (order < 0) return AppUpdateCheckStatus::upToDate(response.channel, release, checkedAt);
    if (order == 0) {
        const auto runningBuild =
            configuration_.currentAppBuildProvider ? configuration_.currentAppBuildProvider() : std::nullopt;
        if (compareBuildNumbers(release.build, runningBuild) <= 0) {
            return AppUpdateCheckStatus::upToDate(response.channel, release, checkedAt);
        }
    }
    // A rollout of 0 holds a newer release back and reports the app as up to date.
    if (response.rolloutPercent <= 0) return AppUpdateCheckStatus::upToDate(requested, release, checkedAt);
    return AppUpdateCheckStatus::updateAvailable(response.channel, release, checkedAt);
}

void UpdateCheckFlow::finishCheck(const AppUpdateLatestResponse& response, AppUpdateChannel channel, Date checkedAt) {
    if (response.feedURL && configuration_.appUpdateInstaller) {
        // The server may name any address; only a trusted one reaches the installer.
        if (isTrustedUpdateURL(*response.feedURL, configuration_.trustedUpdateDomain)) {
            configuration_.appUpdateInstaller->setFeedURL(*response.feedURL);
        } else {
            // A refused feed address is only logged; the check itself still succeeds.
            log(LogRow::Level::warn, "Update feed blocked", *response.feedURL);
        }
    }
    // The date goes first, so a slot called for it still sees the old status. Saving waits for
    // both, so the callback finds the new values.
    setLastUpdateCheckAt(checkedAt);
    setStatus(statusFor(response, channel, checkedAt));
    if (configuration_.savePreferences) configuration_.savePreferences();
    if (appUpdateStatus_.statusCase() == AppUpdateCheckStatus::Case::updateAvailable) {
        const auto& release = *appUpdateStatus_.latest();
        log(LogRow::Level::info, "Update disponibil " + release.displayVersion(), release.downloadURL);
    }
}

// A failed check also counts as the last check: its date is published and saved like that of a
// successful one.
void UpdateCheckFlow::failCheck(const std::string& message, AppUpdateFailure failure, AppUpdateChannel channel,
                                Date checkedAt) {
    setLastUpdateCheckAt(checkedAt);
    setStatus(AppUpdateCheckStatus::failed(channel, message, checkedAt, std::move(failure)));
    if (configuration_.savePreferences) configuration_.savePreferences();
    log(LogRow::Level::warn, "Update check failed", message);
}

void UpdateCheckFlow::installAppUpdate() {
    if (!isDirect()) return;
    // A release known to lack a signature never goes to the installer. In any other status the
    // installer, if there is one, runs its own check.
    if (appUpdateStatus_.statusCase() == AppUpdateCheckStatus::Case::updateAvailable &&
        !hasSignature(*appUpdateStatus_.latest())) {
        openAppUpdateDownload();
        return;
    }
    const auto installer = configuration_.appUpdateInstaller;
    if (!installer) {
        openAppUpdateDownload();
        return;
    }
    // The feed and the automatic settings have to be in place before the updater starts and looks
    // for updates.
    applyUpdateInstallerSettings();
    if (!installer->canCheckForUpdates()) return;
    installer->startUpdaterIfNeeded();
    installer->checkForUpdates();
}

void UpdateCheckFlow::openAppUpdateDownload() {
    if (!isDirect() || appUpdateStatus_.statusCase() != AppUpdateCheckStatus::Case::updateAvailable) return;
    const auto& address = appUpdateStatus_.latest()->downloadURL;
    if (!address) return;
    // The address comes from the server's answer, so it is tested before the system is asked to
    // open it.
    if (!isTrustedUpdateDownloadURL(*address)) {
        log(LogRow::Level::warn, "Update download blocked", *address);
        return;
    }
    if (configuration_.urlOpener) configuration_.urlOpener->open(*address);
}

void UpdateCheckFlow::handleInstallerCanCheckChange(bool canCheck) {
    appUpdateInstallerCanCheckForUpdates_ = canCheck;
    changed(Property::appUpdateInstallerCanCheckForUpdates);
}

void UpdateCheckFlow::startUpdaterIfAvailable() {
    const auto installer = configuration_.appUpdateInstaller;
    if (!installer) {
        handleInstallerCanCheckChange(false);
        return;
    }
    // The flow owns the installer, so a strong capture in the callback it is given could keep both
    // alive for good. Registering before the start lets changes made during it arrive.
    installer->setOnCanCheckForUpdatesChanged([weak = weak_from_this()](bool canCheck) {
        if (auto self = weak.lock()) self->handleInstallerCanCheckChange(canCheck);
    });
    applyUpdateInstallerSettings();
    installer->startUpdaterIfNeeded();
}

void UpdateCheckFlow::applyUpdateInstallerSettings() {
    const auto installer = configuration_.appUpdateInstaller;
    if (!installer) return;
    // A missing callback reads as false, which gives the stable feed and no automatic checks or
    // downloads.
    const bool beta = configuration_.betaUpdatesEnabled && configuration_.betaUpdatesEnabled();
    const bool automatic = configuration_.autoUpdateEnabled && configuration_.autoUpdateEnabled();
    installer->setFeedURL(defaultUpdateFeedURL(beta));
    installer->setAutomaticallyChecksForUpdates(automatic);
    installer->setAutomaticallyDownloadsUpdates(automatic);
    handleInstallerCanCheckChange(installer->canCheckForUpdates());
}

std::optional<std::string> UpdateCheckFlow::defaultUpdateFeedURL(bool beta) const {
    auto address = configuration_.updateFeedBaseURL + (beta ? "beta" : "stable") + "/appcast.xml";
    // An empty base leaves "stable/appcast.xml", which is relative and so gives none.
    if (!isAbsoluteURL(address)) return std::nullopt;
    return address;
}

// Blank text is treated as no build at all: " 412 " gives "412", "  " gives none.
std::optional<std::string> UpdateCheckFlow::currentAppBuild() const {
    if (!configuration_.currentAppBuildProvider) return std::nullopt;
    const auto build = configuration_.currentAppBuildProvider();
    if (!build) return std::nullopt;
    auto trimmed = text::trimmed(*build);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

bool UpdateCheckFlow::canInstallAvailableUpdate() const {
    if (!configuration_.appUpdateInstaller) return false;
    if (appUpdateStatus_.statusCase() != AppUpdateCheckStatus::Case::updateAvailable) return false;
    const auto& release = appUpdateStatus_.latest();
    return release && release->installerSignature && !text::trimmed(*release->installerSignature).empty();
}

}  // namespace kestrix
