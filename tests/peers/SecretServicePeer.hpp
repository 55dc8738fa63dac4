#pragma once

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
    // Locks the login keyring: from then on the service refuses to store items (no prompt can unlock it).
    bool refuseToStore();
    const std::string& busAddress() const { return bus_.address(); }

private:
    PrivateSessionBus bus_;
    bool running_ = false;
};

// A Secret Service that is activatable but never answers, on a private session bus: the bus starts a
// program for org.freedesktop.secrets that never takes the name, so every call waits until its caller gives
// up (libsecret: 25 s). DBUS_SESSION_BUS_ADDRESS points at that bus while it lives.
class SilentSecretService {
public:
    SilentSecretService();
    ~SilentSecretService();
    SilentSecretService(const SilentSecretService&) = delete;
    SilentSecretService& operator=(const SilentSecretService&) = delete;

    const std::string& busAddress() const { return bus_->address(); }

private:
    std::string folder_;
    std::unique_ptr<PrivateSessionBus> bus_;
};

}  // namespace kestrix::test
