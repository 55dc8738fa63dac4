#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "platform/ScreenLockNotifier.hpp"

namespace kestrix {

// Screen-lock notices from D-Bus: org.freedesktop.ScreenSaver ActiveChanged(true) on the session bus
// (at /org/freedesktop/ScreenSaver and /ScreenSaver) and logind's Lock for this process's session on
// the system bus. A bus that cannot be reached, or a session logind does not know, is skipped. Several
// notices of one lock (both screen-saver paths, logind and the screen saver) fire once; the next lock
// fires again after ActiveChanged(false) or logind's Unlock. Make and use it on the main thread.
class ScreenLockObserver final : public ScreenLockNotifier {
public:
    // The user's session bus and the system bus.
    ScreenLockObserver();
    // Buses by address; without a system bus address logind is not asked.
    ScreenLockObserver(const std::string& sessionBusAddress, const std::optional<std::string>& systemBusAddress);
    ~ScreenLockObserver() override;
    ScreenLockObserver(const ScreenLockObserver&) = delete;
    ScreenLockObserver& operator=(const ScreenLockObserver&) = delete;

    boost::signals2::connection onScreenLocked(std::function<void()> handler) override;

    // Whether each source is listened to.
    bool listensToScreenSaver() const;
    bool listensToLogind() const;

private:
    class Receiver;

    void locked();
    void unlocked();

    std::unique_ptr<Receiver> receiver_;
    boost::signals2::signal<void()> screenLocked_;
    bool isLocked_ = false;
};

}  // namespace kestrix
