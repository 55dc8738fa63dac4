/*
 * Runs a server program as a child and carries the SFTP byte stream over a socket pair joined to
 * the child's stdin and stdout. The constructor launches the child; reads and writes go to our
 * end, and a failure there marks the channel as not open. close() shuts the socket and terminates
 * the child, while kill() ends the child alone, so the client discovers the loss through its own
 * reads and writes.
 */
#include "SFTPProcessChannel.hpp"

#include <csignal>

#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/optional.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/stdio.hpp>

#include "platform/ChildProcess.hpp"
#include "ssh/core/SSHError.hpp"

namespace kestrix::test {

namespace asio = boost::asio;
namespace bp = boost::process::v2;

namespace {

// One end for us, one for the child's stdin and stdout: a socket pair, as OpenSSH's own sftp client uses
// for a local server.
struct SocketPair {
    SocketPair() {
        // SOCK_CLOEXEC keeps our end out of the launched program, which would otherwise hold its
        // own peer open and miss our close.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            throw std::system_error(errno, std::system_category(), "socketpair");
        }
    }
    int ends[2] = {-1, -1};
};

}  // namespace

struct SFTPProcessChannel::State {
    State(asio::any_io_executor executor, const std::filesystem::path& program, const std::vector<std::string>& arguments,
          SocketPair pair)
        : stream(executor, asio::local::stream_protocol(), pair.ends[0]),
          process(ExecOnlyLauncher{}(executor, program, arguments, bp::process_stdio{pair.ends[1], pair.ends[1], nullptr})) {
        ::close(pair.ends[1]);
    }

    asio::local::stream_protocol::socket stream;
    bp::process process;
};

SFTPProcessChannel::SFTPProcessChannel(asio::any_io_executor executor, const std::filesystem::path& program,
                                       const std::vector<std::string>& arguments) {
    // A write to a dead child must fail with EPIPE, not stop the test process.
    std::signal(SIGPIPE, SIG_IGN);
    state_ = std::make_unique<State>(std::move(executor), program, arguments, SocketPair());
}

SFTPProcessChannel::~SFTPProcessChannel() = default;

asio::awaitable<void> SFTPProcessChannel::write(std::span<const std::uint8_t> bytes) {
    try {
        co_await asio::async_write(state_->stream, asio::buffer(bytes.data(), bytes.size()), asio::use_awaitable);
    } catch (const boost::system::system_error& error) {
        failed_ = true;
        throw SSHError::writeFailed(error.code().message());
    }
}

asio::awaitable<std::size_t> SFTPProcessChannel::readSome(std::span<std::uint8_t> into) {
    try {
        co_return co_await state_->stream.async_read_some(asio::buffer(into.data(), into.size()), asio::use_awaitable);
    } catch (const boost::system::system_error& error) {
        // A cancelled read, as when close() shuts the socket under it, is passed on unchanged and
        // does not mark the channel failed.
        if (error.code() == asio::error::operation_aborted) throw;
        failed_ = true;
        if (error.code() == asio::error::eof) throw SSHError::disconnected("Canalul remote a trimis EOF");
        throw SSHError::readFailed(error.code().message());
    }
}

bool SFTPProcessChannel::isOpen() const { return !failed_ && !closed_; }

// The first call does the work and later ones do nothing. Errors are dropped because the child may
// already be gone.
asio::awaitable<void> SFTPProcessChannel::close() {
    if (!closed_) {
        closed_ = true;
        if (closes_) ++*closes_;
        boost::system::error_code ignored;
        state_->stream.close(ignored);
        state_->process.terminate(ignored);
    }
    co_return;
}

// isOpen() can stay true after this until a read or write fails.
void SFTPProcessChannel::kill() {
    boost::system::error_code ignored;
    state_->process.terminate(ignored);
}

SFTPChannelOpener processChannelOpener(asio::any_io_executor executor, std::filesystem::path program,
                                       std::vector<std::string> arguments, SFTPProcessChannel** opened,
                                       std::shared_ptr<int> closes) {
    // The captures live in the opener, so it must outlive the awaitable it returns. The opened
    // slot receives a plain pointer, valid only while the caller keeps the channel.
    return [executor, program, arguments, opened, closes](const SSHConnectionRequest&) -> asio::awaitable<std::unique_ptr<SFTPChannel>> {
        auto channel = std::make_unique<SFTPProcessChannel>(executor, program, arguments);
        channel->countClosesIn(closes);
        if (opened) *opened = channel.get();
        co_return channel;
    };
}

}  // namespace kestrix::test
