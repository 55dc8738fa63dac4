#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "updates/AppUpdateInstalling.hpp"

namespace kestrix {

// The engine that reads an appcast feed and downloads, verifies and installs what it names.
class AppcastUpdater {
public:
    virtual ~AppcastUpdater() = default;
    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    virtual void start() = 0;
    // `feedURL` is asked for the feed address each time the engine reads the feed.
    virtual void checkForUpdates() = 0;
    // The engine reports every change of canCheckForUpdates (on the main thread) through this.
    virtual void setCanCheckObserver(std::function<void()> observer) = 0;
    virtual void setFeedURLProvider(std::function<std::optional<std::string>()> provider) = 0;
};

// The bridge between the application state and the appcast engine. Made without an engine (the plain
// initializer) it reports that it cannot check, so install requests do nothing.
class AppcastUpdateInstaller final : public AppUpdateInstalling, public std::enable_shared_from_this<AppcastUpdateInstaller> {
public:
    explicit AppcastUpdateInstaller(std::shared_ptr<AppcastUpdater> updater = nullptr);

    bool canCheckForUpdates() const override;
    std::optional<std::string> feedURL() const override { return feedURL_; }
    void setFeedURL(std::optional<std::string> address) override { feedURL_ = std::move(address); }
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    bool automaticallyDownloadsUpdates() const override;
    void setAutomaticallyDownloadsUpdates(bool on) override;
    void setOnCanCheckForUpdatesChanged(std::function<void(bool)> callback) override;
    void startUpdaterIfNeeded() override;
    void checkForUpdates() override;

    bool hasStartedUpdater() const { return hasStartedUpdater_; }

private:
    void attach();

    std::shared_ptr<AppcastUpdater> updater_;
    std::optional<std::string> feedURL_;
    std::shared_ptr<std::function<void(bool)>> onCanCheckForUpdatesChanged_;
    bool hasStartedUpdater_ = false;
    bool attached_ = false;
};

}  // namespace kestrix
