#include <memory>
#include <string>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "rdp/MockRDPTransport.hpp"
#include "state/AppState.hpp"

namespace kestrix {

namespace asio = boost::asio;

void AppState::setRDPConfigurationField(const UUID& hostID, const std::function<void(RDPConfiguration&)>& change) {
    for (auto& host : hosts_) {
        if (host.id != hostID || !host.offers(Host::Kind::rdp)) continue;
        auto configuration = host.rdpConfiguration.value_or(RDPConfiguration::defaults());
        change(configuration);
        host.rdpConfiguration = std::move(configuration);
        announce(AppStateField::hosts);
        refreshSessionTabs(Host(host));
        saveHosts();
        return;
    }
}

void AppState::setRDPResolution(RDPResolutionPreset resolution, const UUID& hostID) {
    setRDPConfigurationField(hostID, [&](RDPConfiguration& configuration) { configuration.resolution = resolution; });
}

void AppState::setRDPScaleMode(RDPScaleMode scaleMode, const UUID& hostID) {
    setRDPConfigurationField(hostID, [&](RDPConfiguration& configuration) { configuration.scaleMode = scaleMode; });
}

void AppState::setRDPQuality(RDPQualityPreset quality, const UUID& hostID) {
    setRDPConfigurationField(hostID, [&](RDPConfiguration& configuration) { configuration.quality = quality; });
}

void AppState::setRDPClipboardEnabled(bool enabled, const UUID& hostID) {
    setRDPConfigurationField(hostID, [&](RDPConfiguration& configuration) { configuration.clipboardEnabled = enabled; });
}

void AppState::setRDPAudioRedirectEnabled(bool enabled, const UUID& hostID) {
    setRDPConfigurationField(hostID, [&](RDPConfiguration& configuration) { configuration.audioRedirectEnabled = enabled; });
}

void AppState::toggleRDPFullscreen(const Host& host) {
    if (!host.offers(Host::Kind::rdp)) return;
    const auto snapshot = rdpSessionSnapshotsByHostID_.find(host.id);
    const bool fullscreen = !(snapshot != rdpSessionSnapshotsByHostID_.end() && snapshot->second.isFullscreen);
    ensureRDPSessionSnapshot(host.id, [&](RDPSessionSnapshot& changed) { changed.isFullscreen = fullscreen; });
    if (hooks_.toggleKeyWindowFullScreen) hooks_.toggleKeyWindowFullScreen();
    appendRDPLog(host, LogRow::Level::info, fullscreen ? "RDP fullscreen enabled" : "RDP fullscreen disabled", std::nullopt);
}

void AppState::captureRDPScreenshot(const Host& host) {
    if (!host.offers(Host::Kind::rdp) || !rdpTransport_ || !mainExecutor_) return;
    const auto run = [](std::weak_ptr<AppState> weak, std::shared_ptr<RDPTransporting> transport,
                        Host host) -> asio::awaitable<void> {
        if (weak.expired()) co_return;
        const auto result = co_await transport->captureScreenshot(host.id);
        if (const auto state = weak.lock()) state->applyRDPScreenshotResult(host, result.success, result.message);
    };
    asio::co_spawn(mainExecutor_, run(weak_from_this(), rdpTransport_, host), asio::detached);
}

void AppState::sendRDPSpecialKey(RDPSpecialKey key, const Host& host) {
    if (!host.offers(Host::Kind::rdp) || !rdpTransport_ || !mainExecutor_) return;
    const auto run = [](std::weak_ptr<AppState> weak, std::shared_ptr<RDPTransporting> transport, RDPSpecialKey key,
                        Host host) -> asio::awaitable<void> {
        if (weak.expired()) co_return;
        const auto result = co_await transport->sendSpecialKey(key, host.id);
        if (const auto state = weak.lock()) state->applyRDPSpecialKeyResult(host, key, result.success, result.message);
    };
    asio::co_spawn(mainExecutor_, run(weak_from_this(), rdpTransport_, key, host), asio::detached);
}

void AppState::applyRDPScreenshotResult(const Host& host, bool success, const std::string& message) {
    applyRDPActionResult(host, message);
    appendRDPLog(host, success ? LogRow::Level::ok : LogRow::Level::warn, "RDP screenshot requested", message);
}

void AppState::applyRDPSpecialKeyResult(const Host& host, RDPSpecialKey key, bool success, const std::string& message) {
    applyRDPActionResult(host, message);
    appendRDPLog(host, success ? LogRow::Level::ok : LogRow::Level::warn, "RDP special key invoked",
                 std::string(specialKeyLabel(key)) + " \xC2\xB7 " + message);
}

void AppState::applyRDPActionResult(const Host& host, const std::string& message) {
    const auto now = Date::now();
    ensureRDPSessionSnapshot(host.id, [&](RDPSessionSnapshot& snapshot) {
        snapshot.updatedAt = now;
        snapshot.message = message;
    });
}

}  // namespace kestrix
