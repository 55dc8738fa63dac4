#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>

#include "ssh/client/SSHWireReader.hpp"
#include "ssh/transport/SSHBinaryPacket.hpp"
#include "ssh/transport/SSHProtocolBanner.hpp"

namespace kestrix {

class SocketConnection;

// Buffered reader of the server's byte stream: identification line, unencrypted packets and raw bytes
// for the packet protections. Reads run on its strand; callers issue one read at a time.
class SSHTransportReader : public std::enable_shared_from_this<SSHTransportReader> {
public:
    static constexpr std::size_t maximumBannerBufferLength = 16'384;
    static constexpr int maximumLinesBeforeBanner = 31;

    static std::shared_ptr<SSHTransportReader> create(boost::asio::any_io_executor executor);

    boost::asio::awaitable<SSHProtocolBanner> readBanner(std::shared_ptr<SocketConnection> connection);
    boost::asio::awaitable<SSHBinaryPacket> readPlainPacket(std::shared_ptr<SocketConnection> connection);
    boost::asio::awaitable<ByteBuffer> readExactly(long long count, std::shared_ptr<SocketConnection> connection);
    // Returns once the buffer holds at least `count` bytes.
    boost::asio::awaitable<void> readBytes(long long count, std::shared_ptr<SocketConnection> connection);

    // The buffered bytes; only while no read is running.
    const ByteBuffer& buffer() const { return buffer_; }
    // Removes and returns the first complete line (LF, one CR before it dropped; invalid UTF-8 replaced).
    std::optional<std::string> takeBannerLine();
    // Drops the buffered bytes, on the reader's strand so that it never races a read still running there.
    boost::asio::awaitable<void> reset();

private:
    explicit SSHTransportReader(boost::asio::any_io_executor executor);

    boost::asio::awaitable<SSHProtocolBanner> readBannerOnStrand(std::shared_ptr<SocketConnection> connection);
    boost::asio::awaitable<SSHBinaryPacket> readPlainPacketOnStrand(std::shared_ptr<SocketConnection> connection);
    boost::asio::awaitable<ByteBuffer> readExactlyOnStrand(long long count, std::shared_ptr<SocketConnection> connection);
    boost::asio::awaitable<void> readBytesOnStrand(long long count, SocketConnection& connection);
    boost::asio::awaitable<void> resetOnStrand();
    boost::asio::awaitable<void> fetchMore(std::size_t wanted, SocketConnection& connection);

    boost::asio::strand<boost::asio::any_io_executor> strand_;
    ByteBuffer buffer_;
};

}  // namespace kestrix
