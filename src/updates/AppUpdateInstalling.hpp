#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrix {

// The update installer as the application state drives it: it reads an appcast feed, then downloads,
// verifies and installs on the user's request.
class AppUpdateInstalling {
public:
    virtual ~AppUpdateInstalling() = default;

    // Whether a check can start now.
    virtual bool canCheckForUpdates() const = 0;
    virtual std::optional<std::string> feedURL() const = 0;
    virtual void setFeedURL(std::optional<std::string> address) = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    // Stores the callback and calls it at once with the current value, then on every change.
    virtual void setOnCanCheckForUpdatesChanged(std::function<void(bool)> callback) = 0;
    // Starts the updater the first time only.
    virtual void startUpdaterIfNeeded() = 0;
    // A user-started check: download, verify, install.
    virtual void checkForUpdates() = 0;
};

}  // namespace kestrix
