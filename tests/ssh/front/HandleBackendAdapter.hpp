/*
 * Drives the back-end interface through a single SSHSessionHandle whose transport is fixed by the
 * template argument. The handle is made in the constructor and kept for the adapter's life, so
 * repeated connects go through the same handle. The request is stored here and passed on at
 * connect; everything else is forwarded directly.
 */
#pragma once

#include <string>

#include "BackendUnderTest.hpp"
#include "ssh/front/SSHClient.hpp"
#include "ssh/front/SSHSessionHandle.hpp"

namespace kestrix::test {

// One back end behind the session handle the rest of the system holds, made by the client's own factory.
template <SSHTransportBackend backend>
class HandleBackendAdapter final : public BackendUnderTest {
public:
    // The client is a temporary that is gone once the handle is made; the adapter keeps only the
    // handle, so that must work without the client.
    HandleBackendAdapter(std::shared_ptr<SSHHostKeyStore> store, NetworkRuntime& network, boost::asio::any_io_executor executor)
        : handle_(SSHClient(std::move(store), network, executor).makeSessionHandle(backend)) {}

    // Same signature as BackendFactory; each template argument gives a separate function that can
    // be listed as a back end.
    static std::unique_ptr<BackendUnderTest> make(std::shared_ptr<SSHHostKeyStore> store, NetworkRuntime& network,
                                                  boost::asio::any_io_executor executor) {
        return std::make_unique<HandleBackendAdapter>(std::move(store), network, std::move(executor));
    }

    std::string name() const override { return std::string(toString(backend)); }
    // Nothing reaches the handle yet. A later call simply replaces the stored request, and the
    // next connect uses the newest one.
    void setRequest(SSHConnectionRequest request) override { request_ = std::move(request); }
    boost::asio::awaitable<void> connect() override { return handle_->connect(request_); }
    boost::asio::awaitable<SSHHostKeyRecord> trustHostKey(SSHHostKey key) override { return handle_->trustHostKey(std::move(key)); }
    // Asks the same handle that ran the failed connect, which is how a test obtains the key it
    // then trusts.
    std::optional<SSHHostKey> receivedHostKey() override { return handle_->receivedHostKey(); }
    SSHConnectionState currentState() override { return handle_->connectionState(); }
    std::optional<SSHProtocolBanner> localBanner() override { return handle_->localBanner(); }
    std::optional<SSHProtocolBanner> remoteBanner() override { return handle_->remoteBanner(); }
    std::optional<SSHAlgorithmSelection> negotiatedAlgorithms() override { return handle_->negotiatedAlgorithms(); }
    boost::asio::awaitable<SSHCommandResult> execute(std::string command) override { return handle_->execute(std::move(command)); }
    boost::asio::awaitable<std::shared_ptr<SSHShellChannel>> openShell() override { return handle_->openShell(); }
    boost::asio::awaitable<void> openSubsystem(std::string name) override { return handle_->openSubsystem(std::move(name)); }
    boost::asio::awaitable<void> openDirectTCPIP(std::string host, int port, std::string originatorHost, int originatorPort) override {
        return handle_->openDirectTCPIP(std::move(host), port, std::move(originatorHost), originatorPort);
    }
    boost::asio::awaitable<void> writeData(ByteBuffer data) override { return handle_->writeData(std::move(data)); }
    boost::asio::awaitable<ByteBuffer> readData() override { return handle_->readData(); }
    boost::asio::awaitable<void> sendEOF() override { return handle_->sendEOF(); }
    boost::asio::awaitable<void> disconnect() override { return handle_->disconnect(); }

private:
    // Fixed at construction, so the methods use it without a null check.
    std::shared_ptr<SSHSessionHandle> handle_;
    SSHConnectionRequest request_;
};

}  // namespace kestrix::test
