#pragma once

#include <cstddef>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "ssh/core/SSHConnectionRequest.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHost.hpp"
#include "ssh/core/SSHHostValidation.hpp"
#include "ssh/core/SSHWireReader.hpp"

namespace kestrix {

// Where one hop of a ProxyJump value logs in: its user (none when it names none), host and port (22 when it
// names none).
struct ProxyJumpHopAddress {
    std::optional<std::string> user;
    std::string hostname;
    int port = 22;
};
ProxyJumpHopAddress parseProxyJumpHopAddress(const std::string& hop);

// The detail of a ProxyJump child that ended with `summary` on its standard error: a jump host whose key is
// not trusted or that refused the login is named with what the user can do; otherwise the summary itself.
std::string proxyJumpClosedDetail(const std::string& summary, const std::vector<std::string>& hops);

// Keeps the lines of ssh-keyscan `output` whose key has the fingerprint of `trusted`.
std::string knownHostsLinesWithKey(const std::string& output, const SSHHostKey& trusted);
// Options taken from KESTRIX_SSH_PROXYJUMP_{IDENTITY_FILE,KNOWN_HOSTS_FILE,STRICT_HOST_KEY_CHECKING}.
std::vector<std::string> proxyJumpEnvironmentOptions();
// The arguments of /usr/bin/ssh (without the program itself).
std::vector<std::string> makeProxyJumpArguments(const SSHHost& host);

// A `/usr/bin/ssh -W host:port` child whose standard input and output carry the SSH stream.
// Its operations run on its own strand; the pipes are read by two coroutines on that strand.
class ProxyCommandTransport : public std::enable_shared_from_this<ProxyCommandTransport> {
public:
    // Checks the tool and builds the arguments; nothing runs yet.
    // `hops` tells which jump hosts have a key trusted here (written into a known-hosts file of the
    // transport's own, once ssh-keyscan shows the hop still has that key) and a private key saved here.
    static std::shared_ptr<ProxyCommandTransport> create(boost::asio::any_io_executor executor, const SSHHost& host,
                                                         std::map<std::string, ProxyJumpHopCredentials> hops = {});
    ~ProxyCommandTransport();

    const std::vector<std::string>& arguments() const { return arguments_; }

    // Launches the child and starts the standard-output and standard-error readers.
    boost::asio::awaitable<void> start();
    // 1 to max(maximumLength, 1) bytes.
    boost::asio::awaitable<ByteBuffer> read(std::size_t maximumLength);
    boost::asio::awaitable<void> writeInput(ByteBuffer bytes);
    // Fails every reader with "ProxyJump a fost oprit", closes the pipes and terminates the child.
    boost::asio::awaitable<void> stop();

    static constexpr std::size_t stderrLimit = 16'384;

private:
    struct Pipes;
    struct ReadWaiter {
        std::size_t maximumLength;
        boost::asio::steady_timer wake;
        std::optional<ByteBuffer> bytes;
        std::optional<SSHError> error;
    };

    ProxyCommandTransport(boost::asio::any_io_executor executor, std::filesystem::path executable, std::vector<std::string> arguments,
                          std::vector<std::string> hops, std::map<std::string, ProxyJumpHopCredentials> credentials);

    // The config file the child reads first, with the trusted keys and saved private keys; none when
    // there is nothing of the sort.
    boost::asio::awaitable<std::optional<std::filesystem::path>> writeHopConfiguration();
    boost::asio::awaitable<std::string> scanHostKeys(const ProxyJumpHopAddress& address);
    void removeHopConfiguration();

    boost::asio::awaitable<void> startOnStrand();
    boost::asio::awaitable<ByteBuffer> readOnStrand(std::size_t maximumLength);
    boost::asio::awaitable<void> writeOnStrand(ByteBuffer bytes);
    boost::asio::awaitable<void> stopOnStrand();
    boost::asio::awaitable<void> stdoutReader(std::weak_ptr<ProxyCommandTransport> weak);
    boost::asio::awaitable<void> stderrReader(std::weak_ptr<ProxyCommandTransport> weak);

    void handleOutputClosed();
    std::string stderrSummary() const;
    void serviceReadWaiters();
    std::optional<ByteBuffer> takeBufferedBytes(std::size_t maximumLength);
    void terminateChild();

    boost::asio::strand<boost::asio::any_io_executor> strand_;
    std::filesystem::path executable_;
    std::vector<std::string> arguments_;
    std::vector<std::string> hops_;
    std::map<std::string, ProxyJumpHopCredentials> credentials_;
    std::optional<std::filesystem::path> configurationFolder_;
    std::unique_ptr<Pipes> pipes_;
    ByteBuffer readBuffer_;
    ByteBuffer stderrBuffer_;
    std::list<std::shared_ptr<ReadWaiter>> readWaiters_;
    std::optional<SSHError> readError_;
    bool didCloseOutput_ = false;
    bool stderrClosed_ = false;
    std::shared_ptr<boost::asio::steady_timer> stderrClosedSignal_;
};

}  // namespace kestrix
