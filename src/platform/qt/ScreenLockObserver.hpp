#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "platform/ScreenLockNotifier.hpp"

namespace kestrix {

// Screen-lock notices from D-Bus: org.freedesktop.ScreenSaver ActiveChanged(true) on the session bus
// (at /org/freedesktop/ScreenSaver and /ScreenSaver) and logind's Lock for this process's session on
// the system bus. A bus that cannot be reached, or a session logind does not know, is skipped. The screen
// saver fires when it turns active, once however many of its paths announce it; every logind Lock fires
// (an unlock by the user leaves no logind notice to wait for). Make and use it on the main thread.
class ScreenLockObserver final : public ScreenLockNotifier {
public:
    // The user's session bus and the system bus, reached when first needed: a start that observes
    // nothing waits on neither.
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

    void screenSaverActiveChanged(bool active);
    void sessionLocked();
    Receiver& receiver() const;

    mutable std::unique_ptr<Receiver> receiver_;
    boost::signals2::signal<void()> screenLocked_;
    bool screenSaverActive_ = false;
};

}  // namespace kestrix
