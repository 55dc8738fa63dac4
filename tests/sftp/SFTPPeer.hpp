#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "sftp/SFTPChannel.hpp"
#include "ssh/core/SSHConnectionRequest.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
class NetworkRuntime;
class SSHHostKeyStore;
class SSHSessionHandle;
}

namespace kestrix::test {

class SSHDPeer;
class SFTPProcessChannel;

// How the client reaches the server program: a child process on a socket, or sshd's "sftp" subsystem
// over the own SSH stack or the library back end.
enum class SFTPRoute { process, ownStack, library };
std::string routeName(SFTPRoute route);
inline const std::vector<SFTPRoute> allSFTPRoutes{SFTPRoute::process, SFTPRoute::ownStack, SFTPRoute::library};

// One server program (OpenSSH's sftp-server or the scripted fake) behind one route.
class SFTPPeer {
public:
    SFTPPeer(SFTPRoute route, boost::asio::any_io_executor executor);
    ~SFTPPeer();
    SFTPPeer(const SFTPPeer&) = delete;
    SFTPPeer& operator=(const SFTPPeer&) = delete;

    SFTPRoute route() const { return route_; }
    // The program and arguments the next connect starts.
    void serve(std::filesystem::path program, std::vector<std::string> arguments);
    SSHConnectionRequest request(double operationTimeoutSeconds = 60) const;
    // Opens channels to the current program; every close() of a channel it made counts in closes().
    SFTPChannelOpener opener();
    int closes() const { return *closes_; }
    // The session beneath the last channel opened over SSH.
    std::shared_ptr<SSHSessionHandle> lastSession() const { return *lastSession_; }
    // Kills the running server program at once, as a crash would.
    void killServer();
    std::string sshdLog() const;
    // What SSH routes run on.
    NetworkRuntime& network() { return *network_; }

private:
    SFTPRoute route_;
    boost::asio::any_io_executor executor_;
    std::unique_ptr<NetworkRuntime> network_;
    std::unique_ptr<TemporaryDirectory> scratch_;
    std::unique_ptr<SSHDPeer> sshd_;
    std::shared_ptr<SSHHostKeyStore> store_;
    std::filesystem::path program_;
    std::vector<std::string> arguments_;
    std::shared_ptr<int> closes_ = std::make_shared<int>(0);
    std::shared_ptr<SFTPProcessChannel*> processChannel_ = std::make_shared<SFTPProcessChannel*>(nullptr);
    std::shared_ptr<std::shared_ptr<SSHSessionHandle>> lastSession_ = std::make_shared<std::shared_ptr<SSHSessionHandle>>();
};

}  // namespace kestrix::test
