/*
 * Drives the back-end interface through SSHClient, with the transport preference fixed by the
 * template argument. The adapter stores the request and hands it to the client at each connect.
 * Operations that the client offers are forwarded to it; the others fetch the client's current
 * session handle first. Without a session the queries return an empty value or the idle state,
 * while the operations that need a handle throw.
 */
#pragma once

#include <string>

#include "BackendUnderTest.hpp"
#include "ssh/front/SSHClient.hpp"
#include "ssh/front/SSHSessionHandle.hpp"

namespace kestrix::test {

// The client facade with one transport preference: every connect makes a new handle, and the rest
// reaches the current one through the client or its `session`.
template <SSHTransportPreference preference>
class ClientBackendAdapter final : public BackendUnderTest {
public:
    ClientBackendAdapter(std::shared_ptr<SSHHostKeyStore> store, NetworkRuntime& network, boost::asio::any_io_executor executor)
        : client_(std::make_shared<SSHClient>(std::move(store), network, executor)) {}

    // Has the signature of BackendFactory, so its address can stand in a table of back ends.
    static std::unique_ptr<BackendUnderTest> make(std::shared_ptr<SSHHostKeyStore> store, NetworkRuntime& network,
                                                  boost::asio::any_io_executor executor) {
        return std::make_unique<ClientBackendAdapter>(std::move(store), network, std::move(executor));
    }

    std::string name() const override { return "Client" + std::string(toString(preference)); }
    void setRequest(SSHConnectionRequest request) override {
        // Replaces whatever preference the caller set, so a test cannot leave the transport under
        // test by accident.
        request.transportPreference = preference;
        request_ = std::move(request);
    }
    // An asio awaitable starts only when awaited, so request_ is read at that moment and the
    // adapter must live until the operation ends.
    boost::asio::awaitable<void> connect() override { co_await client_->connect(request_); }
    boost::asio::awaitable<SSHHostKeyRecord> trustHostKey(SSHHostKey key) override {
        // The local shared pointer sits in the coroutine frame and keeps this handle alive during
        // the await, even if the client moves on to another session.
        const auto handle = current();
        co_return co_await handle->trustHostKey(std::move(key));
    }
    std::optional<SSHHostKey> receivedHostKey() override {
        const auto handle = client_->session();
        return handle ? handle->receivedHostKey() : std::nullopt;
    }
    SSHConnectionState currentState() override {
        const auto handle = client_->session();
        // Before the first session there is no handle to ask, and idle stands for that.
        return handle ? handle->connectionState() : SSHConnectionState(SSHConnectionState::Case::idle);
    }
    std::optional<SSHProtocolBanner> localBanner() override {
        const auto handle = client_->session();
        return handle ? handle->localBanner() : std::nullopt;
    }
    std::optional<SSHProtocolBanner> remoteBanner() override {
        const auto handle = client_->session();
        return handle ? handle->remoteBanner() : std::nullopt;
    }
    std::optional<SSHAlgorithmSelection> negotiatedAlgorithms() override {
        const auto handle = client_->session();
        return handle ? handle->negotiatedAlgorithms() : std::nullopt;
    }
    boost::asio::awaitable<SSHCommandResult> execute(std::string command) override { return client_->execute(std::move(command)); }
    boost::asio::awaitable<std::shared_ptr<SSHShellChannel>> openShell() override { return client_->openShell(); }
    boost::asio::awaitable<void> openSubsystem(std::string name) override {
        const auto handle = current();
        co_await handle->openSubsystem(std::move(name));
    }
    boost::asio::awaitable<void> openDirectTCPIP(std::string host, int port, std::string originatorHost, int originatorPort) override {
        const auto handle = current();
        co_await handle->openDirectTCPIP(std::move(host), port, std::move(originatorHost), originatorPort);
    }
    boost::asio::awaitable<void> writeData(ByteBuffer data) override { return client_->writeData(std::move(data)); }
    boost::asio::awaitable<ByteBuffer> readData() override {
        const auto handle = current();
        co_return co_await handle->readData();
    }
    boost::asio::awaitable<void> sendEOF() override {
        const auto handle = current();
        co_await handle->sendEOF();
    }
    boost::asio::awaitable<void> disconnect() override { return client_->disconnect(); }

private:
    // Called inside coroutines, so the exception reaches whoever awaits the operation, like a
    // failure of the operation itself. The result is never null.
    std::shared_ptr<SSHSessionHandle> current() const {
        auto handle = client_->session();
        if (!handle) throw SSHError::channelOpenFailed("Nu există o sesiune SSH activă");
        return handle;
    }

    std::shared_ptr<SSHClient> client_;
    // Kept here because the client takes the request as an argument of connect.
    SSHConnectionRequest request_;
};

}  // namespace kestrix::test
