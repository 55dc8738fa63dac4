#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "ssh/core/SSHConnectionRequest.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHTransportPreference.hpp"
#include "ssh/core/SSHWireReader.hpp"
#include "ssh/core/SSHCommandResult.hpp"

namespace kestrix {

class NetworkRuntime;
class SSHHostKeyStore;
class SSHSessionHandle;
class SSHShellChannel;

// The facade through which the application opens SSH connections: picks the back end, connects, falls
// back once from the library back end to the own stack where the rules allow, always drops the secrets
// from the back end's copy of the request afterwards, and keeps the resulting handle as its session.
class SSHClient {
public:
    // Sessions are made with `network`, which outlives the client; own-stack sessions run on `executor`, or
    // on the runtime's serial socket thread when none is given.
    SSHClient(std::shared_ptr<SSHHostKeyStore> hostKeyStore, NetworkRuntime& network,
              std::optional<boost::asio::any_io_executor> executor = std::nullopt);
    virtual ~SSHClient();
    SSHClient(const SSHClient&) = delete;
    SSHClient& operator=(const SSHClient&) = delete;

    const std::shared_ptr<SSHHostKeyStore>& hostKeyStore() const { return hostKeyStore_; }
    // The current session: absent until the first connect, replaced by every connect (and by a fallback
    // retry), cleared by a disconnect. A failed connect leaves the failed handle in place.
    std::shared_ptr<SSHSessionHandle> session() const;

    boost::asio::awaitable<std::shared_ptr<SSHSessionHandle>> connect(SSHConnectionRequest request);
    boost::asio::awaitable<std::shared_ptr<SSHShellChannel>> openShell();
    boost::asio::awaitable<SSHCommandResult> execute(std::string command);
    boost::asio::awaitable<void> writeData(ByteBuffer data);
    boost::asio::awaitable<void> disconnect();

    // New back-end objects on every call; only the host-key store is shared. Overridable so an owner can
    // wrap or watch the sessions it hands out.
    virtual std::shared_ptr<SSHSessionHandle> makeSessionHandle(SSHTransportBackend backend) const;

private:
    void setSession(std::shared_ptr<SSHSessionHandle> session);
    std::shared_ptr<SSHSessionHandle> requireSession(const SSHError& missing) const;

    const std::shared_ptr<SSHHostKeyStore> hostKeyStore_;
    NetworkRuntime& network_;
    const boost::asio::any_io_executor executor_;
    mutable std::mutex mutex_;
    std::shared_ptr<SSHSessionHandle> session_;
};

}  // namespace kestrix
