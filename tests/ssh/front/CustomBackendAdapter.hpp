/*
 * Drives the back-end interface straight on an SSHSession, without a client or session handle in
 * between. The session is built with its socket connection and transport reader in the constructor
 * and serves the adapter for its whole life. Each method only forwards, so state such as the
 * request and the received host key lives in the session.
 */
#pragma once

#include "BackendUnderTest.hpp"
#include "ssh/session/SSHSession.hpp"
#include "ssh/transport/SSHTransportReader.hpp"
#include "ssh/transport/SocketConnection.hpp"

namespace kestrix::test {

// The own stack, driven directly.
class CustomBackendAdapter final : public BackendUnderTest {
public:
    // The session, the socket connection and the reader are all given the same executor.
    CustomBackendAdapter(std::shared_ptr<SSHHostKeyStore> store, boost::asio::any_io_executor executor)
        : session_(std::make_shared<SSHSession>(executor, std::move(store), SocketConnection::create(executor),
                                                SSHTransportReader::create(executor))) {}

    static std::unique_ptr<BackendUnderTest> make(std::shared_ptr<SSHHostKeyStore> store, boost::asio::any_io_executor executor) {
        // Takes no NetworkRuntime, so unlike the make functions of the client and handle adapters
        // it does not match BackendFactory.
        return std::make_unique<CustomBackendAdapter>(std::move(store), std::move(executor));
    }

    std::string name() const override { return "Custom"; }
    void setRequest(SSHConnectionRequest request) override { session_->setRequest(std::move(request)); }
    // Not a coroutine itself: it hands back the session's own awaitable, which the caller has to
    // run.
    boost::asio::awaitable<void> connect() override { return session_->connect(); }
    boost::asio::awaitable<SSHHostKeyRecord> trustHostKey(SSHHostKey key) override { return session_->trustHostKey(std::move(key)); }
    // Needs no null check, as the session exists from construction on, even before the first
    // connect.
    std::optional<SSHHostKey> receivedHostKey() override { return session_->receivedHostKey(); }
    SSHConnectionState currentState() override { return session_->currentState(); }
    std::optional<SSHProtocolBanner> localBanner() override { return session_->localBanner(); }
    std::optional<SSHProtocolBanner> remoteBanner() override { return session_->remoteBanner(); }
    std::optional<SSHAlgorithmSelection> negotiatedAlgorithms() override { return session_->negotiatedAlgorithms(); }
    boost::asio::awaitable<SSHCommandResult> execute(std::string command) override { return session_->execute(std::move(command)); }
    boost::asio::awaitable<std::shared_ptr<SSHShellChannel>> openShell() override { return session_->openShell(); }
    boost::asio::awaitable<void> openSubsystem(std::string name) override { return session_->openSubsystem(std::move(name)); }
    boost::asio::awaitable<void> openDirectTCPIP(std::string host, int port, std::string originatorHost, int originatorPort) override {
        return session_->openDirectTCPIP(std::move(host), port, std::move(originatorHost), originatorPort);
    }
    boost::asio::awaitable<void> writeData(ByteBuffer data) override { return session_->writeData(std::move(data)); }
    boost::asio::awaitable<ByteBuffer> readData() override { return session_->readData(); }
    boost::asio::awaitable<void> sendEOF() override { return session_->sendEOF(); }
    boost::asio::awaitable<void> disconnect() override { return session_->disconnect(); }

private:
    // Set once and never replaced, so a connect that stops at an unknown host key can be followed
    // by trustHostKey and a second connect on the same session.
    std::shared_ptr<SSHSession> session_;
};

}  // namespace kestrix::test
