/*
 * Two local proxy servers for tests, one for HTTP CONNECT and one for SOCKS5, each run as a child
 * process with its own temporary directory. A test builds the peer, points its client at port()
 * and reads logText() to see what the proxy recorded.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "peers/PeerProcess.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {

struct ProxyCredentials {
    std::string username;
    std::string password;
};

// tinyproxy on 127.0.0.1 (HTTP CONNECT), optionally with BasicAuth.
class TinyproxyPeer {
public:
    explicit TinyproxyPeer(std::optional<ProxyCredentials> credentials = std::nullopt);
    ~TinyproxyPeer();
    std::uint16_t port() const { return port_; }
    std::string logText() const;

private:
    // Declared before process_ and so destroyed after it: the folder outlasts the process object.
    std::unique_ptr<TemporaryDirectory> directory_;
    std::uint16_t port_ = 0;
    std::unique_ptr<PeerProcess> process_;
};

// microsocks on 127.0.0.1 (SOCKS5), optionally with user and password.
class MicrosocksPeer {
public:
    explicit MicrosocksPeer(std::optional<ProxyCredentials> credentials = std::nullopt);
    ~MicrosocksPeer();
    std::uint16_t port() const { return port_; }
    std::string logText() const;

private:
    std::unique_ptr<TemporaryDirectory> directory_;
    std::uint16_t port_ = 0;
    std::unique_ptr<PeerProcess> process_;
};

}  // namespace kestrix::test
