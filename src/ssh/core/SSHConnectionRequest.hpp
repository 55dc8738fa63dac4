#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ssh/core/NetworkProxyConfiguration.hpp"
#include "ssh/core/SSHAuthMethod.hpp"
#include "ssh/core/SSHHost.hpp"
#include "ssh/core/SSHHostKey.hpp"
#include "ssh/core/SSHTransportPreference.hpp"

namespace kestrix {

// How busy the connection limit is while a connect waits for a free connection.
struct ConnectionSlotWait {
    int inUse = 0;
    int limit = 0;
    friend bool operator==(const ConnectionSlotWait&, const ConnectionSlotWait&) = default;
};

// Lets the owner of a connect give up its wait for a free connection from any thread, even while the connect
// itself cannot be interrupted: a wait under way ends with a cancellation error, and so does one that begins
// after the cancel.
class ConnectionSlotWaitCancellation {
public:
    void cancel();
    bool isCancelled() const;
    // The limiter's hook for the wait under way, run by `cancel`; none once the wait is over. False (and no
    // hook kept) when cancelled already.
    bool setCancelHandler(std::function<void()> handler);

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::function<void()> handler_;
};

// Told (on a network thread, or on the thread that changed the limit) when a connect starts waiting for a
// free connection, again when the numbers change, and with none when the wait ends, granted or cancelled.
// Carried by the request but no part of its value: never compared or hashed.
// Whose work a connection serves: the user's (tabs, SFTP, forwards, tests the user runs) takes the next free
// connection before any background work (the dashboard's probes).
enum class ConnectionSlotPriority { user, background };

struct ConnectionSlotWaitReporter {
    std::function<void(std::optional<ConnectionSlotWait>)> report;
    std::shared_ptr<ConnectionSlotWaitCancellation> cancellation;
    ConnectionSlotPriority priority = ConnectionSlotPriority::user;
    // Background work only: asked (on any thread, at most once) to end its connection and give the slot
    // back, because the user's work waits for one.
    std::function<void()> yield;
    void operator()(std::optional<ConnectionSlotWait> wait) const {
        if (report) report(wait);
    }
    friend bool operator==(const ConnectionSlotWaitReporter&, const ConnectionSlotWaitReporter&) { return true; }
};

// What this machine holds for one jump host: the private key saved for it and the key trusted for it.
struct ProxyJumpHopCredentials {
    std::optional<std::string> identityFile;
    std::optional<SSHHostKey> trustedKey;
    friend bool operator==(const ProxyJumpHopCredentials&, const ProxyJumpHopCredentials&) = default;
};

// Everything one connect needs; not persisted.
struct SSHConnectionRequest {
    SSHHost host;
    SSHAuthMethod authMethod = SSHAuthMethod::password("");
    bool shouldAllocatePseudoTerminal = true;
    std::string terminalType = "xterm-256color";
    int initialColumns = 120;
    int initialRows = 32;
    double operationTimeout = 15;
    double keepaliveInterval = 0;
    std::optional<int> agentKeyLifetimeSeconds;
    bool tcpNoDelay = true;
    int maximumConcurrentConnections = 8;
    NetworkProxyConfiguration networkProxy;
    SSHTransportPreference transportPreference = SSHTransportPreference::automatic;
    ConnectionSlotWaitReporter connectionSlotWait;
    // By hop as written in `host.proxyJump`; filled as the connect starts.
    std::map<std::string, ProxyJumpHopCredentials> proxyJumpHops;

    // A copy without password, passphrase and proxy password.
    SSHConnectionRequest removingSecrets() const;

    friend bool operator==(const SSHConnectionRequest&, const SSHConnectionRequest&) = default;
};

std::size_t hashValue(const SSHConnectionRequest& request);

}  // namespace kestrix

template <>
struct std::hash<kestrix::SSHConnectionRequest> {
    std::size_t operator()(const kestrix::SSHConnectionRequest& r) const { return kestrix::hashValue(r); }
};
template <>
struct std::hash<kestrix::SSHHost> {
    std::size_t operator()(const kestrix::SSHHost& h) const { return kestrix::hashValue(h); }
};
template <>
struct std::hash<kestrix::SSHAuthMethod> {
    std::size_t operator()(const kestrix::SSHAuthMethod& m) const { return kestrix::hashValue(m); }
};
template <>
struct std::hash<kestrix::NetworkProxyConfiguration> {
    std::size_t operator()(const kestrix::NetworkProxyConfiguration& c) const { return kestrix::hashValue(c); }
};
