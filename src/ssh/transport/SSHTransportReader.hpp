#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>

#include "ssh/core/SSHWireReader.hpp"
#include "ssh/transport/SSHBinaryPacket.hpp"
#include "ssh/transport/SSHProtocolBanner.hpp"

namespace kestrix {

class SocketConnection;

// Buffered reader of the server's byte stream: identification line, unencrypted packets and raw bytes
// for the packet protections. Reads run on its strand; callers issue one read at a time. A caller that
// already runs on the strand (the session shares it) reads without a hand-off.
class SSHTransportReader : public std::enable_shared_from_this<SSHTransportReader> {
public:
    static constexpr std::size_t maximumBannerBufferLength = 16'384;
    static constexpr int maximumLinesBeforeBanner = 31;
    // Each receive asks for at least this much, so that a burst of packets comes in one system call.
    static constexpr std::size_t minimumFetchLength = 256 * 1024;

    // Opens one frame whose length follows from its first bytes (a protected packet).
    class FrameOpener {
    public:
        virtual ~FrameOpener() = default;
        // The number of bytes after the head; called once per frame.
        virtual std::size_t remainingLength(std::span<const std::uint8_t> head) = 0;
        // The bytes after the head; valid only during the call.
        virtual void open(std::span<const std::uint8_t> remainder) = 0;
    };

    static std::shared_ptr<SSHTransportReader> create(boost::asio::any_io_executor executor);

    boost::asio::strand<boost::asio::any_io_executor> strand() const { return strand_; }

    boost::asio::awaitable<SSHProtocolBanner> readBanner(std::shared_ptr<SocketConnection> connection);
    boost::asio::awaitable<SSHBinaryPacket> readPlainPacket(std::shared_ptr<SocketConnection> connection);
    boost::asio::awaitable<ByteBuffer> readExactly(long long count, std::shared_ptr<SocketConnection> connection);
    // Returns once the buffer holds at least `count` bytes.
    boost::asio::awaitable<void> readBytes(long long count, std::shared_ptr<SocketConnection> connection);
    // Takes `headLength` bytes, asks the opener how many follow, takes those and hands them to it.
    boost::asio::awaitable<void> readFrame(std::size_t headLength, FrameOpener& opener,
                                           std::shared_ptr<SocketConnection> connection);

    // The buffered bytes; only while no read is running.
    std::span<const std::uint8_t> buffer() const { return {storage_.get() + begin_, end_ - begin_}; }
    // Removes and returns the first complete line (LF, one CR before it dropped; invalid UTF-8 replaced).
    std::optional<std::string> takeBannerLine();
    // Drops the buffered bytes, on the reader's strand so that it never races a read still running there.
    boost::asio::awaitable<void> reset();

private:
    explicit SSHTransportReader(boost::asio::any_io_executor executor);

    template <typename T>
    boost::asio::awaitable<T> onStrand(boost::asio::awaitable<T> operation);

    boost::asio::awaitable<SSHProtocolBanner> readBannerOnStrand(std::shared_ptr<SocketConnection> connection);
    boost::asio::awaitable<SSHBinaryPacket> readPlainPacketOnStrand(std::shared_ptr<SocketConnection> connection);
    boost::asio::awaitable<ByteBuffer> readExactlyOnStrand(long long count, std::shared_ptr<SocketConnection> connection);
    boost::asio::awaitable<void> readBytesOnStrand(long long count, SocketConnection& connection);
    boost::asio::awaitable<void> readFrameOnStrand(std::size_t headLength, FrameOpener& opener,
                                                   std::shared_ptr<SocketConnection> connection);
    boost::asio::awaitable<void> resetOnStrand();
    boost::asio::awaitable<void> fetchMore(std::size_t wanted, SocketConnection& connection);

    std::size_t buffered() const { return end_ - begin_; }
    const std::uint8_t* front() const { return storage_.get() + begin_; }
    void consume(std::size_t count);
    // Free space of at least `count` bytes after the buffered ones.
    std::span<std::uint8_t> reserveTail(std::size_t count);

    boost::asio::strand<boost::asio::any_io_executor> strand_;
    // The buffered bytes are storage_[begin_, end_).
    std::unique_ptr<std::uint8_t[]> storage_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t resets_ = 0;
};

}  // namespace kestrix
