#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrix::test {

// Starts a program without a shell, feeds `input` on its standard input and waits for it; its exit status.
int runWithInput(const std::vector<std::string>& command, const std::string& input);

// A private session bus (what dbus-run-session starts) for the duration of one test.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    // The same daemon with the bus configuration in that file instead of the standard session one.
    explicit PrivateSessionBus(const std::string& configFile);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when the daemon did not start.
    const std::string& address() const { return address_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// A gnome-keyring Secret Service on a private session bus, with a fresh login keyring in the test's private
// XDG data folder unlocked by a throwaway password. DBUS_SESSION_BUS_ADDRESS points at it while it lives.
class PrivateSecretService {
public:
    PrivateSecretService();
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    bool isRunning() const { return running_; }
    // Locks the login keyring, as the desktop does at login without its password or at the screen lock.
    // Without a display no unlock dialog can open, so from then on the service refuses to store items.
    bool lock();
    const std::string& busAddress() const { return bus_.address(); }
    // The desktop's unlock dialogs (gcr-prompter, started by the bus) open now; closing one dismisses it.
    std::vector<pid_t> unlockDialogs() const;
    void closeUnlockDialogs();
    // Answers the unlock dialog on the X display the bus was started with, as the user does: clicks into
    // it, types the keyring's password and Enter. False when no dialog showed or xdotool failed.
    bool typePasswordIntoUnlockDialog();
    static constexpr const char* password = "kestrix-test-keyring";

private:
    PrivateSessionBus bus_;
    bool running_ = false;
    std::string display_;
};

// Records on a bus every request that opens the desktop's unlock dialog: the Secret Service's Unlock and a
// Prompt's Prompt call.
class UnlockRequestWatch {
public:
    explicit UnlockRequestWatch(const std::string& busAddress);
    ~UnlockRequestWatch();
    UnlockRequestWatch(const UnlockRequestWatch&) = delete;
    UnlockRequestWatch& operator=(const UnlockRequestWatch&) = delete;

    // False when the monitor did not start.
    bool isWatching() const { return watching_; }
    // The requests seen up to now: every message sent before this call is counted.
    int unlockRequests();

private:
    std::string text();

    std::string busAddress_;
    std::string folder_;
    pid_t pid_ = -1;
    bool watching_ = false;
    int markers_ = 0;
};

// A Secret Service the bus starts on first use by running `command` (through /bin/sh, with the bus in
// $DBUS_STARTER_ADDRESS and $DBUS_SESSION_BUS_ADDRESS), on a private session bus that
// DBUS_SESSION_BUS_ADDRESS points at while it lives. Without `repliesReachClients` the bus hands the
// clients nothing at all, not even its own replies.
class ActivatableSecretService {
public:
    ActivatableSecretService(const std::string& command, bool repliesReachClients);
    ~ActivatableSecretService();
    ActivatableSecretService(const ActivatableSecretService&) = delete;
    ActivatableSecretService& operator=(const ActivatableSecretService&) = delete;

    const std::string& busAddress() const { return bus_->address(); }

private:
    std::string folder_;
    std::unique_ptr<PrivateSessionBus> bus_;
};

// Activatable but never answers: the started program never takes the name, so every call waits until its
// caller gives up (libsecret: 25 s).
class SilentSecretService : public ActivatableSecretService {
public:
    SilentSecretService();
};

// A gnome-keyring that takes `delay` to start: the calls made meanwhile wait for it (the bus holds them
// until the service has started), the later ones are answered at once.
class SlowStartingSecretService : public ActivatableSecretService {
public:
    explicit SlowStartingSecretService(std::chrono::milliseconds delay);
};

}  // namespace kestrix::test
