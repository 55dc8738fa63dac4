#include "sftp/SFTPSessionChannel.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "platform/RuntimeLog.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/front/SSHClient.hpp"
#include "ssh/front/SSHSessionHandle.hpp"
#include "ssh/front/NetworkRuntime.hpp"

namespace kestrix {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// Blocks the reader may queue ahead of the client; a block holds what one read of the session gave
// (at most a few hundred KiB), and the server only sends what requests in flight ask for.
constexpr std::size_t kQueuedBlocks = 64;

// Writes the client has handed over and the writer has not yet given to the session. The client keeps a
// bounded amount of requests in flight, so only a few ever wait here.
constexpr std::size_t kQueuedWrites = 64;

using BlockQueue = asio::experimental::concurrent_channel<void(error_code, ByteBuffer)>;

// Marks the read queue's end when a write failed, so a reader waiting for an answer learns of it at once.
const error_code kWriteFailed = asio::error::broken_pipe;

void logInfo(const std::string& message) { RuntimeLog::write(RuntimeLog::Level::info, "SFTP", message); }

std::string hostLabel(const SSHConnectionRequest& request) {
    return request.host.username + "@" + request.host.hostname + ":" + std::to_string(request.host.port);
}

asio::awaitable<void> disconnectSession(std::shared_ptr<SSHSessionHandle> session) {
    auto disconnect = session->disconnect();
    co_await std::move(disconnect);
}

}  // namespace

struct SFTPSessionChannel::Shared {
    Shared(std::shared_ptr<SSHSessionHandle> handle, asio::any_io_executor ex, asio::any_io_executor dataEx)
        : session(std::move(handle)),
          executor(std::move(ex)),
          dataExecutor(std::move(dataEx)),
          queue(dataExecutor, kQueuedBlocks),
          writes(dataExecutor, kQueuedWrites) {}

    std::shared_ptr<SSHSessionHandle> session;
    asio::any_io_executor executor;      // disconnects
    asio::any_io_executor dataExecutor;  // the reader and the writes
    // Data blocks in arrival order; the reader's end comes last, as the error `eof`, and a failed write
    // adds kWriteFailed behind what has arrived.
    BlockQueue queue;
    // Blocks to write, in order; the writer takes them one at a time.
    BlockQueue writes;
    std::mutex mutex;
    std::exception_ptr readFailure;   // why the reader stopped (guarded by mutex)
    std::exception_ptr writeFailure;  // why the writer stopped (guarded by mutex)
    std::atomic<bool> failed{false};
};

asio::awaitable<void> SFTPSessionChannel::readChannel(std::shared_ptr<Shared> shared) {
    std::exception_ptr failure;
    try {
        for (;;) {
            auto read = shared->session->readData();
            auto block = co_await std::move(read);
            if (block.empty()) continue;
            auto send = shared->queue.async_send(error_code{}, std::move(block), asio::use_awaitable);
            co_await std::move(send);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(shared->mutex);
        shared->readFailure = failure;
    }
    // Queued behind the data already received; fails harmlessly once the channel is closed.
    auto end = shared->queue.async_send(asio::error::eof, ByteBuffer{}, asio::as_tuple(asio::use_awaitable));
    (void)co_await std::move(end);
}

asio::awaitable<void> SFTPSessionChannel::writeChannel(std::shared_ptr<Shared> shared) {
    for (;;) {
        auto receive = shared->writes.async_receive(asio::as_tuple(asio::use_awaitable));
        auto [error, block] = co_await std::move(receive);
        if (error) co_return;  // the channel closed
        std::exception_ptr failure;
        try {
            auto write = shared->session->writeData(std::move(block));
            co_await std::move(write);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) continue;
        // The client learns of it at its next write or read, which fail the channel with this error.
        {
            std::lock_guard lock(shared->mutex);
            shared->writeFailure = failure;
        }
        shared->writes.close();
        shared->queue.try_send(kWriteFailed, ByteBuffer{});
        co_return;
    }
}

SFTPSessionChannel::SFTPSessionChannel(std::shared_ptr<SSHSessionHandle> session, asio::any_io_executor executor,
                                       asio::any_io_executor dataExecutor)
    : shared_(std::make_shared<Shared>(std::move(session), std::move(executor), std::move(dataExecutor))) {
    asio::co_spawn(shared_->dataExecutor, readChannel(shared_), asio::detached);
    asio::co_spawn(shared_->dataExecutor, writeChannel(shared_), asio::detached);
}

SFTPSessionChannel::~SFTPSessionChannel() {
    if (closed_.exchange(true)) return;
    shared_->queue.close();
    shared_->writes.close();
    asio::co_spawn(shared_->executor, disconnectSession(shared_->session), asio::detached);
}

const std::shared_ptr<SSHSessionHandle>& SFTPSessionChannel::session() const { return shared_->session; }

bool SFTPSessionChannel::isOpen() const {
    return !closed_ && !shared_->failed &&
           shared_->session->connectionState().stateCase() == SSHConnectionState::Case::connected;
}

void SFTPSessionChannel::discardStoredSecrets() { shared_->session->discardStoredSecrets(); }

void SFTPSessionChannel::rethrowWriteFailure() {
    std::exception_ptr failure;
    {
        std::lock_guard lock(shared_->mutex);
        failure = shared_->writeFailure;
    }
    if (!failure) return;
    shared_->failed = true;
    std::rethrow_exception(failure);
}

asio::awaitable<void> SFTPSessionChannel::write(std::span<const std::uint8_t> bytes) {
    rethrowWriteFailure();
    if (closed_ || shared_->failed) throw SSHError::writeFailed("Canalul SFTP este închis");
    auto send = shared_->writes.async_send(error_code{}, ByteBuffer(bytes.begin(), bytes.end()), asio::as_tuple(asio::use_awaitable));
    auto [error] = co_await std::move(send);
    if (!error) co_return;
    // Cancelled, or the writer stopped: the stream misses these bytes, so nothing may follow them.
    shared_->failed = true;
    rethrowWriteFailure();
    if (error == asio::experimental::error::channel_closed) throw SSHError::writeFailed("Canalul SFTP este închis");
    throw boost::system::system_error(error);
}

std::size_t SFTPSessionChannel::takeLeftover(std::span<std::uint8_t> into) {
    const auto count = std::min(into.size(), leftover_.size() - leftoverOffset_);
    std::memcpy(into.data(), leftover_.data() + leftoverOffset_, count);
    leftoverOffset_ += count;
    if (leftoverOffset_ == leftover_.size()) {
        // The session may fill the spent block again.
        shared_->session->recycleData(std::move(leftover_));
        leftover_.clear();
        leftoverOffset_ = 0;
    }
    return count;
}

asio::awaitable<std::size_t> SFTPSessionChannel::readSome(std::span<std::uint8_t> into) {
    if (into.empty()) co_return 0;
    if (!leftover_.empty()) co_return takeLeftover(into);
    if (closed_) throw SSHError::readFailed("Canalul SFTP este închis");

    auto receive = shared_->queue.async_receive(asio::as_tuple(asio::use_awaitable));
    auto [error, block] = co_await std::move(receive);
    if (error) {
        if (error == kWriteFailed) rethrowWriteFailure();
        if (error == asio::error::eof) {
            shared_->failed = true;
            std::exception_ptr failure;
            {
                std::lock_guard lock(shared_->mutex);
                failure = shared_->readFailure;
            }
            if (failure) std::rethrow_exception(failure);
            throw SSHError::disconnected("Canalul SFTP s-a închis");
        }
        if (error == asio::experimental::error::channel_closed) throw SSHError::readFailed("Canalul SFTP este închis");
        throw boost::system::system_error(error);
    }
    leftover_ = std::move(block);
    leftoverOffset_ = 0;
    co_return takeQueued(into, takeLeftover(into));
}

std::size_t SFTPSessionChannel::takeReceived(std::span<std::uint8_t> into) {
    if (into.empty() || closed_) return 0;
    if (!leftover_.empty()) return takeLeftover(into);
    return takeQueued(into, 0);
}

std::size_t SFTPSessionChannel::takeQueued(std::span<std::uint8_t> into, std::size_t count) {
    // Whatever else has already arrived goes along, up to the room given; the end stays queued.
    while (count < into.size() && leftover_.empty()) {
        bool took = false;
        shared_->queue.try_receive([&](error_code nextError, ByteBuffer next) {
            if (nextError) {
                // Put the end back for the next read; the queue has room since this one was just taken.
                shared_->queue.try_send(nextError, ByteBuffer{});
                return;
            }
            took = true;
            leftover_ = std::move(next);
            leftoverOffset_ = 0;
        });
        if (!took) break;
        count += takeLeftover(into.subspan(count));
    }
    return count;
}

asio::awaitable<void> SFTPSessionChannel::close() {
    if (closed_.exchange(true)) co_return;
    shared_->queue.close();
    shared_->writes.close();
    auto disconnect = disconnectSession(shared_->session);
    co_await std::move(disconnect);
}

// Opening.

namespace {

asio::awaitable<std::shared_ptr<SSHSessionHandle>> connectWithFallback(std::shared_ptr<SSHClient> maker,
                                                                       SSHConnectionRequest request,
                                                                       SSHSessionHandle::BackendChoice choice,
                                                                       std::string label) {
    auto handle = maker->makeSessionHandle(choice.backend);
    if (choice.note) {
        handle->setTransportFallbackDescription(choice.note);
        logInfo("using SFTP compatibility fallback for " + label + ": " + *choice.note);
    }

    std::optional<SSHError> failure;
    std::exception_ptr other;
    try {
        auto connect = handle->connect(request);
        co_await std::move(connect);
    } catch (const SSHError& error) {
        failure = error;
    } catch (...) {
        other = std::current_exception();
    }
    handle->discardStoredSecrets();
    if (!failure && !other) co_return handle;

    std::optional<SSHTransportBackend> fallback;
    if (failure) fallback = SSHSessionHandle::fallbackBackend(*failure, request, choice.backend);
    if (fallback) {
        logInfo("falling back SFTP transport from " + std::string(displayName(choice.backend)) + " to " +
                std::string(displayName(*fallback)) + " for " + label + ": " + failure->description());
    }
    // A failed session is never left holding a connection.
    co_await disconnectSession(handle);
    if (other) std::rethrow_exception(other);
    if (!fallback) throw *failure;

    auto retry = maker->makeSessionHandle(*fallback);
    retry->setTransportFallbackDescription(
        SSHSessionHandle::fallbackDescription(choice.backend, *fallback, failure->description()));
    try {
        auto connect = retry->connect(std::move(request));
        co_await std::move(connect);
    } catch (...) {
        other = std::current_exception();
    }
    retry->discardStoredSecrets();
    if (other) {
        co_await disconnectSession(retry);
        std::rethrow_exception(other);
    }
    co_return retry;
}

asio::awaitable<std::unique_ptr<SFTPChannel>> openSessionChannel(std::shared_ptr<SSHClient> maker,
                                                                  asio::any_io_executor executor,
                                                                  std::optional<asio::any_io_executor> readers,
                                                                  SSHConnectionRequest request) {
    const auto choice = SSHSessionHandle::chooseBackend(request);
    const auto label = hostLabel(request);
    logInfo("selected SFTP transport " + std::string(displayName(choice.backend)) + " for " + label);
    auto connect = connectWithFallback(maker, std::move(request), choice, label);
    auto session = co_await std::move(connect);

    std::exception_ptr failure;
    try {
        auto open = session->openSubsystem("sftp");
        co_await std::move(open);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await disconnectSession(session);
        std::rethrow_exception(failure);
    }
    auto dataExecutor = readers ? *readers : session->dataExecutor();
    co_return std::make_unique<SFTPSessionChannel>(std::move(session), std::move(executor), std::move(dataExecutor));
}

}  // namespace

SFTPChannelOpener sftpSessionChannelOpener(std::shared_ptr<SSHHostKeyStore> hostKeyStore, NetworkRuntime& network,
                                           std::optional<asio::any_io_executor> executor) {
    auto maker = std::make_shared<SSHClient>(std::move(hostKeyStore), network, executor);
    const asio::any_io_executor disconnects = executor ? *executor : network.groupExecutor();
    return [maker, disconnects, readers = executor](const SSHConnectionRequest& request) {
        return openSessionChannel(maker, disconnects, readers, request);
    };
}

}  // namespace kestrix
