#pragma once

#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHost.hpp"
#include "ssh/core/SSHHostValidation.hpp"
#include "ssh/core/SSHWireReader.hpp"

namespace kestrix {

// Options taken from KESTRIX_SSH_PROXYJUMP_{IDENTITY_FILE,KNOWN_HOSTS_FILE,STRICT_HOST_KEY_CHECKING}.
std::vector<std::string> proxyJumpEnvironmentOptions();
// The arguments of /usr/bin/ssh (without the program itself).
std::vector<std::string> makeProxyJumpArguments(const SSHHost& host);

// A `/usr/bin/ssh -W host:port` child whose standard input and output carry the SSH stream.
// Its operations run on its own strand; the pipes are read by two coroutines on that strand.
class ProxyCommandTransport : public std::enable_shared_from_this<ProxyCommandTransport> {
public:
    // Checks the tool and builds the arguments; nothing runs yet.
    static std::shared_ptr<ProxyCommandTransport> create(boost::asio::any_io_executor executor, const SSHHost& host);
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

    ProxyCommandTransport(boost::asio::any_io_executor executor, std::filesystem::path executable, std::vector<std::string> arguments);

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
