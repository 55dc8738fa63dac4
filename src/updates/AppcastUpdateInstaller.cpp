/*
 * Forwards update questions and settings to an appcast engine and answers the engine's own calls
 * for the feed address and for changes of its check state. Those two hooks are installed late, by
 * attach, which setting a callback, starting and checking run before anything else reaches the
 * engine. Without an engine the getters give false and the on/off setters drop their value.
 */
#include "updates/AppcastUpdateInstaller.hpp"

namespace kestrix {

AppcastUpdateInstaller::AppcastUpdateInstaller(std::shared_ptr<AppcastUpdater> updater) : updater_(std::move(updater)) {}

void AppcastUpdateInstaller::attach() {
    if (attached_ || !updater_) return;
    attached_ = true;
    // A shared_ptr must already own the bridge here; otherwise this pointer is empty and both
    // hooks act as if the bridge were gone.
    std::weak_ptr<AppcastUpdateInstaller> weak = weak_from_this();
    // The engine outlives neither the bridge's feed nor its callback: both are reached weakly.
    updater_->setFeedURLProvider([weak]() -> std::optional<std::string> {
        if (auto self = weak.lock()) return self->feedURL_;
        return std::nullopt;
    });
    updater_->setCanCheckObserver([weak] {
        auto self = weak.lock();
        if (!self || !self->onCanCheckForUpdatesChanged_) return;
        // The copy keeps the function alive while it runs, even if it replaces the callback.
        auto callback = self->onCanCheckForUpdatesChanged_;
        (*callback)(self->canCheckForUpdates());
    });
}

bool AppcastUpdateInstaller::canCheckForUpdates() const { return updater_ && updater_->canCheckForUpdates(); }

bool AppcastUpdateInstaller::automaticallyChecksForUpdates() const {
    return updater_ && updater_->automaticallyChecksForUpdates();
}

void AppcastUpdateInstaller::setAutomaticallyChecksForUpdates(bool on) {
    if (updater_) updater_->setAutomaticallyChecksForUpdates(on);
}

bool AppcastUpdateInstaller::automaticallyDownloadsUpdates() const {
    return updater_ && updater_->automaticallyDownloadsUpdates();
}

void AppcastUpdateInstaller::setAutomaticallyDownloadsUpdates(bool on) {
    if (updater_) updater_->setAutomaticallyDownloadsUpdates(on);
}

void AppcastUpdateInstaller::setOnCanCheckForUpdatesChanged(std::function<void(bool)> callback) {
    attach();
    onCanCheckForUpdatesChanged_ = callback ? std::make_shared<std::function<void(bool)>>(std::move(callback)) : nullptr;
    // A new callback learns the present state at once instead of waiting for a change.
    if (auto current = onCanCheckForUpdatesChanged_) (*current)(canCheckForUpdates());
}

void AppcastUpdateInstaller::startUpdaterIfNeeded() {
    if (hasStartedUpdater_) return;
    attach();
    // Set even without an engine, so later calls return early.
    hasStartedUpdater_ = true;
    if (updater_) updater_->start();
}

void AppcastUpdateInstaller::checkForUpdates() {
    attach();
    if (updater_) updater_->checkForUpdates();
}

}  // namespace kestrix
