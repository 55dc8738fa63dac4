#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "peers/PeerProcess.hpp"
#include "peers/XvfbDisplay.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix::test {

// A FreeRDP shadow server on 127.0.0.1 that shares a private Xvfb display, with its own certificate and
// one NLA account (user name and password in a SAM file). Clients under test draw on the same display.
class RDPPeer {
public:
    RDPPeer();
    ~RDPPeer();
    RDPPeer(const RDPPeer&) = delete;
    RDPPeer& operator=(const RDPPeer&) = delete;

    // True when the server, the client, Xvfb and the hash tool are installed.
    static bool available();

    std::string host() const { return "127.0.0.1"; }
    std::uint16_t port() const { return port_; }
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    // The X display (":N") of the private Xvfb.
    const std::string& display() const { return display_->name(); }
    // SHA-256 of the server certificate, lower-case hex pairs joined by ":".
    const std::string& certificateFingerprint() const { return fingerprint_; }
    std::string logText() const;

private:
    void makeCertificate();
    void writeAccount();

    std::unique_ptr<TemporaryDirectory> directory_;
    std::string username_ = "ana";
    std::string password_ = "Parola bun\xC4\x83 7";
    std::unique_ptr<XvfbDisplay> display_;
    std::string fingerprint_;
    std::uint16_t port_ = 0;
    std::unique_ptr<PeerProcess> server_;
};

// A TLS endpoint on 127.0.0.1 that answers an RDP connection request as a server choosing TLS, shows its own
// certificate in the handshake and closes: all a client reading the certificate needs, no RDP session.
class RDPCertificatePeer {
public:
    RDPCertificatePeer();
    ~RDPCertificatePeer();
    RDPCertificatePeer(const RDPCertificatePeer&) = delete;
    RDPCertificatePeer& operator=(const RDPCertificatePeer&) = delete;

    std::string host() const { return "127.0.0.1"; }
    std::uint16_t port() const;
    // SHA-256 of the certificate, lower-case hex pairs joined by ":".
    const std::string& certificateFingerprint() const { return fingerprint_; }

private:
    struct Server;
    std::unique_ptr<TemporaryDirectory> directory_;
    std::string fingerprint_;
    std::unique_ptr<Server> server_;
};

}  // namespace kestrix::test
