#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>

#include "sftp/SFTPChannel.hpp"
#include "ssh/core/SSHWireReader.hpp"

namespace kestrix {

class NetworkRuntime;
class SSHHostKeyStore;
class SSHSessionHandle;

// The byte stream of the "sftp" subsystem opened on one SSH session handle. A reader task moves the
// channel's data into a bounded queue as it arrives, so waits for data can be cancelled on either back
// end and the session keeps taking window adjustments while the client writes. A writer task sends the
// client's writes in order, so a write returns once queued and the client goes on reading answers.
class SFTPSessionChannel : public SFTPChannel {
public:
    // `session` is connected and its "sftp" subsystem is open. The reader and the writes run on
    // `dataExecutor`; a destroyed channel disconnects its session on `executor`.
    SFTPSessionChannel(std::shared_ptr<SSHSessionHandle> session, boost::asio::any_io_executor executor,
                       boost::asio::any_io_executor dataExecutor);
    // Disconnects the session when it was not closed.
    ~SFTPSessionChannel() override;
    SFTPSessionChannel(const SFTPSessionChannel&) = delete;
    SFTPSessionChannel& operator=(const SFTPSessionChannel&) = delete;

    boost::asio::awaitable<void> write(std::span<const std::uint8_t> bytes) override;
    boost::asio::awaitable<std::size_t> readSome(std::span<std::uint8_t> into) override;
    std::size_t takeReceived(std::span<std::uint8_t> into) override;
    bool isOpen() const override;
    boost::asio::awaitable<void> close() override;
    void discardStoredSecrets() override;

    const std::shared_ptr<SSHSessionHandle>& session() const;

private:
    struct Shared;
    // Moves the channel's data into the queue until the channel ends or the queue is closed.
    static boost::asio::awaitable<void> readChannel(std::shared_ptr<Shared> shared);
    // Hands the queued writes to the session in order until the channel closes or a write fails.
    static boost::asio::awaitable<void> writeChannel(std::shared_ptr<Shared> shared);
    // Fails the channel with the writer's error, if it stopped on one.
    void rethrowWriteFailure();
    std::size_t takeLeftover(std::span<std::uint8_t> into);
    // Adds queued blocks to the `count` bytes already in `into` while room remains; the end stays queued.
    std::size_t takeQueued(std::span<std::uint8_t> into, std::size_t count);

    std::shared_ptr<Shared> shared_;
    ByteBuffer leftover_;
    std::size_t leftoverOffset_ = 0;
    std::atomic<bool> closed_{false};
};

// Opens SFTP channels over SSH: picks the back end, connects with at most one fallback to the own stack,
// drops the back end's copy of the secrets, and opens the "sftp" subsystem. Sessions that fail on the way
// are disconnected. Sessions are made with `network`, which outlives the opener; own-stack sessions and the
// channels' readers run on `executor`. When none is given, sessions run on the runtime's threads and each
// channel's reader where its session takes in data.
SFTPChannelOpener sftpSessionChannelOpener(std::shared_ptr<SSHHostKeyStore> hostKeyStore, NetworkRuntime& network,
                                           std::optional<boost::asio::any_io_executor> executor = std::nullopt);

}  // namespace kestrix
