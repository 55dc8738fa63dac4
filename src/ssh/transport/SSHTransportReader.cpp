#include "ssh/transport/SSHTransportReader.hpp"

#include "platform/AwaitOn.hpp"

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ssh/client/SSHError.hpp"
#include "ssh/transport/SocketConnection.hpp"

namespace kestrix {

namespace asio = boost::asio;

namespace {

// Decodes UTF-8, replacing every invalid sequence with U+FFFD.
std::string decodeLossy(const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve(size);
    std::size_t i = 0;
    while (i < size) {
        const auto lead = data[i];
        std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        bool valid = length > 0 && i + length <= size;
        char32_t value = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t k = 1; valid && k < length; ++k) {
            if ((data[i + k] & 0xC0) != 0x80) valid = false;
            value = (value << 6) | (data[i + k] & 0x3F);
        }
        static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && (value < minimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))) valid = false;
        if (valid) {
            out.append(reinterpret_cast<const char*>(data + i), length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            i += 1;
        }
    }
    return out;
}

}  // namespace

std::shared_ptr<SSHTransportReader> SSHTransportReader::create(asio::any_io_executor executor) {
    return std::shared_ptr<SSHTransportReader>(new SSHTransportReader(std::move(executor)));
}

SSHTransportReader::SSHTransportReader(asio::any_io_executor executor) : strand_(asio::make_strand(executor)) {}

std::optional<std::string> SSHTransportReader::takeBannerLine() {
    const auto lf = std::find(buffer_.begin(), buffer_.end(), std::uint8_t{'\n'});
    if (lf == buffer_.end()) return std::nullopt;
    auto end = lf;
    if (end != buffer_.begin() && *(end - 1) == '\r') --end;
    auto line = decodeLossy(buffer_.data(), static_cast<std::size_t>(end - buffer_.begin()));
    buffer_.erase(buffer_.begin(), lf + 1);
    return line;
}

asio::awaitable<void> SSHTransportReader::reset() {
    auto self = shared_from_this();
    co_await awaitOn(strand_, resetOnStrand());
}

asio::awaitable<void> SSHTransportReader::resetOnStrand() {
    buffer_.clear();
    co_return;
}

asio::awaitable<void> SSHTransportReader::fetchMore(std::size_t wanted, SocketConnection& connection) {
    const auto chunk = co_await connection.readChunk(wanted);
    buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
}

asio::awaitable<SSHProtocolBanner> SSHTransportReader::readBanner(std::shared_ptr<SocketConnection> connection) {
    auto self = shared_from_this();
    co_return co_await awaitOn(strand_, readBannerOnStrand(std::move(connection)));
}

asio::awaitable<SSHProtocolBanner> SSHTransportReader::readBannerOnStrand(std::shared_ptr<SocketConnection> connection) {
    int skipped = 0;
    for (;;) {
        while (auto line = takeBannerLine()) {
            if (line->starts_with("SSH-")) co_return SSHProtocolBanner::parse(*line);
            if (++skipped > maximumLinesBeforeBanner) throw SSHError::handshakeFailed("Prea multe linii înainte de banner-ul SSH");
        }
        if (buffer_.size() > maximumBannerBufferLength) throw SSHError::handshakeFailed("Banner-ul SSH depășește limita acceptată");
        co_await fetchMore(1024, *connection);
    }
}

asio::awaitable<void> SSHTransportReader::readBytes(long long count, std::shared_ptr<SocketConnection> connection) {
    auto self = shared_from_this();
    // `connection` lives in this frame until the read ends. No capturing lambda coroutine: GCC 12
    // destroys its captures twice.
    co_await awaitOn(strand_, readBytesOnStrand(count, *connection));
}

asio::awaitable<void> SSHTransportReader::readBytesOnStrand(long long count, SocketConnection& connection) {
    if (count <= 0) co_return;
    const auto wanted = static_cast<std::size_t>(count);
    while (buffer_.size() < wanted) co_await fetchMore(std::max<std::size_t>(wanted - buffer_.size(), 1024), connection);
}

asio::awaitable<ByteBuffer> SSHTransportReader::readExactly(long long count, std::shared_ptr<SocketConnection> connection) {
    auto self = shared_from_this();
    co_return co_await awaitOn(strand_, readExactlyOnStrand(count, std::move(connection)));
}

asio::awaitable<ByteBuffer> SSHTransportReader::readExactlyOnStrand(long long count, std::shared_ptr<SocketConnection> connection) {
    if (count < 0) throw SSHError::readFailed("Număr invalid de octeți cerut din transport");
    co_await readBytesOnStrand(count, *connection);
    const auto n = static_cast<std::ptrdiff_t>(count);
    ByteBuffer bytes(buffer_.begin(), buffer_.begin() + n);
    buffer_.erase(buffer_.begin(), buffer_.begin() + n);
    co_return bytes;
}

asio::awaitable<SSHBinaryPacket> SSHTransportReader::readPlainPacket(std::shared_ptr<SocketConnection> connection) {
    auto self = shared_from_this();
    co_return co_await awaitOn(strand_, readPlainPacketOnStrand(std::move(connection)));
}

asio::awaitable<SSHBinaryPacket> SSHTransportReader::readPlainPacketOnStrand(std::shared_ptr<SocketConnection> connection) {
    co_await readBytesOnStrand(5, *connection);
    if (buffer_.size() < 5) throw SSHError::readFailed("Transportul SSH a returnat un header incomplet");
    const auto total = SSHBinaryPacket::plainPacketTotalLength(buffer_);
    co_await readBytesOnStrand(static_cast<long long>(total), *connection);
    if (buffer_.size() < total) throw SSHError::readFailed("Transportul SSH a returnat un pachet incomplet");
    const ByteBuffer packet(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
    auto result = SSHBinaryPacket::decodePlain(packet);
    co_return result;
}

}  // namespace kestrix
