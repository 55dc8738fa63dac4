/*
 * Buffers what a connection delivers and cuts it into banner lines, byte runs and packets. Unread
 * bytes lie between begin_ and end_ in storage_: fetchMore appends at end_, consume moves begin_
 * on. A public read holds a shared pointer to the reader while it waits and runs its OnStrand
 * counterpart through onStrand, which keeps these fields to one strand. Leftover bytes stay
 * buffered for the next read, so packet data that came with the banner is not lost.
 */
#include "ssh/transport/SSHTransportReader.hpp"

#include "platform/AwaitOn.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ssh/core/SSHError.hpp"
#include "ssh/transport/SocketConnection.hpp"

namespace kestrix {

namespace asio = boost::asio;

namespace {

// Decodes UTF-8, replacing every invalid sequence with U+FFFD.
std::string decodeLossy(const std::uint8_t* data, std::size_t size) {
    return text::replacingInvalidUTF8(std::string_view(reinterpret_cast<const char*>(data), size));
}

}  // namespace

std::shared_ptr<SSHTransportReader> SSHTransportReader::create(asio::any_io_executor executor) {
    return std::shared_ptr<SSHTransportReader>(new SSHTransportReader(std::move(executor)));
}

SSHTransportReader::SSHTransportReader(asio::any_io_executor executor) : strand_(asio::make_strand(executor)) {}

template <typename T>
asio::awaitable<T> SSHTransportReader::onStrand(asio::awaitable<T> operation) {
    // A caller already on the strand continues directly; others are moved there by awaitOn.
    if (strand_.running_in_this_thread()) {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(operation);
        } else {
            co_return co_await std::move(operation);
        }
    } else if constexpr (std::is_void_v<T>) {
        co_await awaitOn(strand_, std::move(operation));
    } else {
        co_return co_await awaitOn(strand_, std::move(operation));
    }
}

// Only offsets move; `count` must not exceed buffered(). Going back to 0 once empty frees the
// whole capacity for the next fetch without a copy.
void SSHTransportReader::consume(std::size_t count) {
    begin_ += count;
    if (begin_ == end_) begin_ = end_ = 0;
}

// Returns the whole free space after the held bytes, at least `count`, and invalidates earlier
// spans. With capacity 100, begin_ 60, end_ 90 and `count` 50, only 10 bytes are free at the end
// but 70 in all, so the 30 held bytes move to the front and 70 are returned.
std::span<std::uint8_t> SSHTransportReader::reserveTail(std::size_t count) {
    const std::size_t held = buffered();
    constexpr std::size_t usualCapacity = 2 * minimumFetchLength;
    // The memory of an unusually large frame is not kept once it has been read.
    const bool oversized = held == 0 && capacity_ > usualCapacity && count <= minimumFetchLength;
    if (capacity_ - end_ < count || oversized) {
        if (capacity_ - held >= count && !oversized) {
            // The bytes of a partial frame move down; cheaper than growing.
            std::memmove(storage_.get(), storage_.get() + begin_, held);
        } else {
            const std::size_t capacity = std::max(held + count, usualCapacity);
            auto storage = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
            if (held > 0) std::memcpy(storage.get(), storage_.get() + begin_, held);
            storage_ = std::move(storage);
            capacity_ = capacity;
        }
        begin_ = 0;
        end_ = held;
    }
    return {storage_.get() + end_, capacity_ - end_};
}

// Leaves the buffer alone until a full line is there. "ab\r\nX" gives "ab" and consumes 4 bytes,
// the X stays; just one '\r' is dropped.
std::optional<std::string> SSHTransportReader::takeBannerLine() {
    const auto bytes = buffer();
    const auto lf = std::find(bytes.begin(), bytes.end(), std::uint8_t{'\n'});
    if (lf == bytes.end()) return std::nullopt;
    auto end = lf;
    if (end != bytes.begin() && *(end - 1) == '\r') --end;
    auto line = decodeLossy(bytes.data(), static_cast<std::size_t>(end - bytes.begin()));
    consume(static_cast<std::size_t>(lf - bytes.begin()) + 1);
    return line;
}

asio::awaitable<void> SSHTransportReader::reset() {
    auto self = shared_from_this();
    co_await onStrand(resetOnStrand());
}

asio::awaitable<void> SSHTransportReader::resetOnStrand() {
    ++resets_;
    begin_ = end_ = 0;
    co_return;
}

// One read at a time: two fetches suspended together would be given the same tail. The strand does
// not prevent that, since a suspended coroutine does not occupy it.
asio::awaitable<void> SSHTransportReader::fetchMore(std::size_t wanted, SocketConnection& connection) {
    const auto tail = reserveTail(std::max(wanted, minimumFetchLength));
    // Noted before the suspension and compared after it, as a reset can run on the strand while
    // the read waits.
    const auto resets = resets_;
    const std::size_t count = co_await connection.readChunkInto(tail);
    // Bytes of a stream that was reset meanwhile belong to nobody.
    if (resets != resets_) co_return;
    end_ += count;
}

asio::awaitable<SSHProtocolBanner> SSHTransportReader::readBanner(std::shared_ptr<SocketConnection> connection) {
    auto self = shared_from_this();
    co_return co_await onStrand(readBannerOnStrand(std::move(connection)));
}

asio::awaitable<SSHProtocolBanner> SSHTransportReader::readBannerOnStrand(std::shared_ptr<SocketConnection> connection) {
    int skipped = 0;
    for (;;) {
        while (auto line = takeBannerLine()) {
            if (line->starts_with("SSH-")) co_return SSHProtocolBanner::parse(*line);
            // Other lines may precede the banner; exactly maximumLinesBeforeBanner of them are
            // tolerated.
            if (++skipped > maximumLinesBeforeBanner) throw SSHError::handshakeFailed("Prea multe linii înainte de banner-ul SSH");
        }
        // Complete lines are gone by now, so this bounds a line whose end has not arrived.
        if (buffered() > maximumBannerBufferLength) throw SSHError::handshakeFailed("Banner-ul SSH depășește limita acceptată");
        co_await fetchMore(1024, *connection);
    }
}

asio::awaitable<void> SSHTransportReader::readBytes(long long count, std::shared_ptr<SocketConnection> connection) {
    auto self = shared_from_this();
    // `connection` lives in this frame until the read ends. No capturing lambda coroutine: GCC 12
    // destroys its captures twice.
    co_await onStrand(readBytesOnStrand(count, *connection));
}

// Only buffers, consumes nothing; bytes already held count. With 20 held, 30 wanted asks for 1024
// rather than 10.
asio::awaitable<void> SSHTransportReader::readBytesOnStrand(long long count, SocketConnection& connection) {
    if (count <= 0) co_return;
    const auto wanted = static_cast<std::size_t>(count);
    while (buffered() < wanted) co_await fetchMore(std::max<std::size_t>(wanted - buffered(), 1024), connection);
}

asio::awaitable<ByteBuffer> SSHTransportReader::readExactly(long long count, std::shared_ptr<SocketConnection> connection) {
    auto self = shared_from_this();
    co_return co_await onStrand(readExactlyOnStrand(count, std::move(connection)));
}

asio::awaitable<ByteBuffer> SSHTransportReader::readExactlyOnStrand(long long count, std::shared_ptr<SocketConnection> connection) {
    // Zero passes and gives an empty buffer.
    if (count < 0) throw SSHError::readFailed("Număr invalid de octeți cerut din transport");
    co_await readBytesOnStrand(count, *connection);
    const auto n = static_cast<std::size_t>(count);
    ByteBuffer bytes(front(), front() + n);
    consume(n);
    co_return bytes;
}

asio::awaitable<void> SSHTransportReader::readFrame(std::size_t headLength, FrameOpener& opener,
                                                    std::shared_ptr<SocketConnection> connection) {
    auto self = shared_from_this();
    co_await onStrand(readFrameOnStrand(headLength, opener, std::move(connection)));
}

asio::awaitable<void> SSHTransportReader::readFrameOnStrand(std::size_t headLength, FrameOpener& opener,
                                                            std::shared_ptr<SocketConnection> connection) {
    co_await readBytesOnStrand(static_cast<long long>(headLength), *connection);
    const std::span<const std::uint8_t> head(front(), headLength);
    // `head` stays readable for the call below, but the read after it may move or overwrite it, so
    // an opener that needs it later must copy it.
    consume(headLength);
    const std::size_t remaining = opener.remainingLength(head);
    co_await readBytesOnStrand(static_cast<long long>(remaining), *connection);
    const std::span<const std::uint8_t> remainder(front(), remaining);
    // Taken out before opening: if open throws, the frame is already consumed.
    consume(remaining);
    // Consumed bytes stay where they are until the next fetch.
    opener.open(remainder);
}

asio::awaitable<SSHBinaryPacket> SSHTransportReader::readPlainPacket(std::shared_ptr<SocketConnection> connection) {
    auto self = shared_from_this();
    co_return co_await onStrand(readPlainPacketOnStrand(std::move(connection)));
}

asio::awaitable<SSHBinaryPacket> SSHTransportReader::readPlainPacketOnStrand(std::shared_ptr<SocketConnection> connection) {
    // Five bytes cover the 4-byte packet length and the padding length byte; they are looked at
    // without being consumed.
    co_await readBytesOnStrand(5, *connection);
    if (buffered() < 5) throw SSHError::readFailed("Transportul SSH a returnat un header incomplet");
    const auto total = SSHBinaryPacket::plainPacketTotalLength(buffer());
    // `total` counts from the start of the packet, header included, so just the missing bytes are
    // awaited.
    co_await readBytesOnStrand(static_cast<long long>(total), *connection);
    if (buffered() < total) throw SSHError::readFailed("Transportul SSH a returnat un pachet incomplet");
    const std::span<const std::uint8_t> packet(front(), total);
    consume(total);
    auto result = SSHBinaryPacket::decodePlain(packet);
    co_return result;
}

}  // namespace kestrix
