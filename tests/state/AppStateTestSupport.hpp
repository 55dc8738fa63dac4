#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "platform/PreferencesStore.hpp"
#include "state/AppState.hpp"
#include "updates/AppUpdateAPIClient.hpp"
#include "updates/AppUpdateInstalling.hpp"

namespace kestrix::test {

inline std::vector<std::uint8_t> fixtureBytes(const std::string& name) {
    std::ifstream file(std::filesystem::path(KESTRIX_TEST_DATA_DIR) / "fixtures" / name, std::ios::binary);
    if (!file) throw std::runtime_error("fixture missing: " + name);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> jsonBytes(const nlohmann::json& json) {
    const auto text = json.dump();
    return {text.begin(), text.end()};
}

inline nlohmann::json storedJSON(const PreferencesStore& store, const std::string& key) {
    const auto data = store.data(key);
    if (!data) return nullptr;
    return nlohmann::json::parse(data->begin(), data->end());
}

inline UUID uuid(const char* text) { return *UUID::parse(text); }

// A saved host with a fresh identifier; its kind is SSH unless the caller changes it.
inline Host savedHost(const std::string& name, const std::string& address, const std::string& user = "root", int port = 22,
                      Host::Kind kind = Host::Kind::ssh) {
    Host host;
    host.id = UUID::random();
    host.name = name;
    host.address = address;
    host.port = port;
    host.user = user;
    host.kind = kind;
    return host;
}

// A saved host as stored JSON, online; by default on a closed loopback port, so a connect fails at once.
inline nlohmann::json hostJSON(const UUID& id, const std::string& name, const char* kind,
                               const std::string& address = "127.0.0.1", int port = 1, const std::string& user = "deploy") {
    return {{"id", id.uuidString()}, {"name", name},  {"address", address}, {"port", port},
            {"user", user},          {"kind", kind}, {"health", "online"}};
}

// A request with default settings, standing in for the one the hosts-and-sessions code makes.
inline SSHConnectionRequest plainRequest(const SSHHost& host, const SSHAuthMethod& method) {
    SSHConnectionRequest request;
    request.host = host;
    request.authMethod = method;
    return request;
}

// A state with background services off over the given store.
inline std::shared_ptr<AppState> makeState(std::shared_ptr<PreferencesStore> store, AppStateHooks hooks = {}) {
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = std::move(store);
    dependencies.hooks = std::move(hooks);
    return AppState::make(std::move(dependencies), false);
}

// A screen lock the test triggers with lock(). Every handler is also kept in `handlers`, connected or not.
class FakeScreenLockNotifier final : public ScreenLockNotifier {
public:
    boost::signals2::connection onScreenLocked(std::function<void()> handler) override {
        ++subscriptions;
        if (subscribed) subscribed();
        handlers.push_back(handler);
        return locked.connect(std::move(handler));
    }
    void lock() { locked(); }
    std::size_t handlerCount() const { return locked.num_slots(); }

    boost::signals2::signal<void()> locked;
    std::vector<std::function<void()>> handlers;
    int subscriptions = 0;
    std::function<void()> subscribed;
};

// Answers every check with no published build and writes each asked channel down.
class CountingUpdateClient final : public AppUpdateChecking {
public:
    boost::asio::awaitable<AppUpdateLatestResponse> fetchLatestRelease(AppUpdateChannel channel, std::string) override {
        asked.push_back(channel);
        AppUpdateLatestResponse response;
        response.channel = channel;
        co_return response;
    }
    std::vector<AppUpdateChannel> asked;
};

// An installer that hands every feed address it is given to `feedSet`.
class FeedRecordingInstaller final : public AppUpdateInstalling {
public:
    bool canCheckForUpdates() const override { return true; }
    std::optional<std::string> feedURL() const override { return feed; }
    void setFeedURL(std::optional<std::string> address) override {
        feed = std::move(address);
        if (feedSet) feedSet(feed);
    }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { automatic = on; }
    bool automaticallyDownloadsUpdates() const override { return automatic; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    void setOnCanCheckForUpdatesChanged(std::function<void(bool)> callback) override {
        if (callback) callback(true);
    }
    void startUpdaterIfNeeded() override {}
    void checkForUpdates() override {}

    std::optional<std::string> feed;
    bool automatic = false;
    std::function<void(const std::optional<std::string>&)> feedSet;
};

}  // namespace kestrix::test
