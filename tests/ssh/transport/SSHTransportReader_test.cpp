/*
 * Drives the transport reader and socket connection against small scripted servers on the loopback
 * address. Each test starts a peer that sends prepared bytes, opens a client connection to it
 * inside a coroutine, and checks either the data read or the exact error raised. Client and peer
 * share one io_context, so a test advances both by running it. The cases cover banners, plain
 * packets, custom frames, proxy replies and reads that outlive their connection.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "peers/AsyncTestSupport.hpp"
#include "platform/AwaitOn.hpp"
#include "ssh/transport/SSHTransportReader.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"
#include "ssh/transport/SocketConnection.hpp"

namespace kestrix {
namespace {

namespace asio = boost::asio;
using test::runCoroutine;

// A scripted peer on 127.0.0.1: accepts one client, optionally reads `readFirst` bytes of its request,
// sends `reply`, then closes or keeps the connection open until the client goes away.
struct ScriptedPeer {
    // Port 0 lets the system pick a free port, which port() then reports. The acceptor listens
    // from construction on, so a client may connect before the serve coroutine has reached its
    // accept.
    explicit ScriptedPeer(asio::io_context& io) : acceptor(io, {asio::ip::make_address("127.0.0.1"), 0}) {}
    int port() const { return acceptor.local_endpoint().port(); }
    // The coroutine is detached and uses this object's acceptor, so the peer must stay alive while
    // the io_context runs.
    void serve(std::string reply, bool closeAfter, std::size_t readFirst = 0) {
        asio::co_spawn(acceptor.get_executor(), run(std::move(reply), closeAfter, readFirst), asio::detached);
    }
    // The reply is taken by value because the write below reads from it across suspensions. Socket
    // errors land in ec instead of being thrown, so a client that leaves early just ends the
    // script.
    asio::awaitable<void> run(std::string reply, bool closeAfter, std::size_t readFirst) {
        auto socket = co_await acceptor.async_accept(asio::use_awaitable);
        boost::system::error_code ec;
        // Any non-zero value turns on one read of up to 4096 bytes; the number itself does not
        // limit that read.
        if (readFirst > 0) {
            // Take in the whole request, so that closing later does not turn into a reset.
            std::string request(4096, '\0');
            co_await socket.async_read_some(asio::buffer(request), asio::redirect_error(asio::use_awaitable, ec));
        }
        co_await asio::async_write(socket, asio::buffer(reply), asio::redirect_error(asio::use_awaitable, ec));
        if (!closeAfter) {
            // The received bytes are discarded; the loop only waits for the client to close, which
            // sets ec and ends it.
            char sink[256];
            while (!ec) co_await socket.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
        }
    }
    asio::ip::tcp::acceptor acceptor;
};

SSHConnectionRequest directRequest(int port) {
    SSHConnectionRequest request;
    request.host.hostname = "127.0.0.1";
    request.host.port = port;
    return request;
}

// Builds the start of a plain packet. The length field is written as given and not matched to the
// body, so tests can announce lengths they do not deliver. In a consistent packet bodyBytes is
// packetLength - 1, because the padding-length byte counts too: length 12 with padding 4 needs 11
// body bytes, 7 of them payload.
std::string packetBytes(std::uint32_t packetLength, std::uint8_t padding, std::size_t bodyBytes) {
    std::uint8_t head[4];
    storeSSHUInt32(head, packetLength);
    std::string out(reinterpret_cast<const char*>(head), 4);
    out.push_back(static_cast<char>(padding));
    out.append(bodyBytes, '\x14');
    return out;
}

struct Session {
    std::shared_ptr<SocketConnection> connection;
    std::shared_ptr<SSHTransportReader> reader;
};

// The connection is made here, but no SSH bytes are read or sent yet, so each test decides what
// its first read is.
asio::awaitable<Session> open(int port) {
    auto executor = co_await asio::this_coro::executor;
    Session session{SocketConnection::create(executor, std::make_shared<NetworkConnectionLimiter>()), SSHTransportReader::create(executor)};
    co_await session.connection->connect(directRequest(port));
    co_return session;
}

// Turns the expected failure into a value that can be compared. The body is held by value for the
// whole run, because a coroutine lambda reaches its captures through the closure object. If
// nothing is thrown, the test is marked as failed and a placeholder error is returned; other
// exception types escape.
SSHError failureOf(asio::io_context& io, std::function<asio::awaitable<void>()> body) {
    try {
        runCoroutine(io, body(), std::chrono::seconds(20));
    } catch (const SSHError& error) {
        return error;
    }
    ADD_FAILURE() << "no SSHError";
    return SSHError::unknown();
}

TEST(SSHTransportReaderTest, BannerAfterOtherLinesLeavesThePacketBuffered) {
    asio::io_context io;
    ScriptedPeer peer(io);
    const auto packet = packetBytes(12, 4, 8 + 3);  // 7 payload bytes, 4 padding
    // The two lines before the banner end differently, one in CR LF and one in a bare LF, and both
    // must be skipped.
    peer.serve("hello\r\nworld\nSSH-2.0-x y z\r\n" + packet, false);
    auto body = [&]() -> asio::awaitable<void> {
        auto s = co_await open(peer.port());
        const auto banner = co_await s.reader->readBanner(s.connection);
        EXPECT_EQ(banner, (SSHProtocolBanner{"SSH-2.0-x y z", "2.0", "x", "y z"}));
        // The packet follows the banner in the same write, so the reader has already received it
        // while looking for the line end. It must keep those bytes for the next read.
        EXPECT_EQ(s.reader->buffer().size(), packet.size());
        const auto read = co_await s.reader->readPlainPacket(s.connection);
        EXPECT_EQ(read.packetLength, 12u);
        EXPECT_EQ(read.payload.size(), 7u);
        EXPECT_EQ(read.padding.size(), 4u);
        // A request for zero bytes must finish without touching the socket: the peer has nothing
        // more to send and stays open, so waiting for data would never end.
        EXPECT_EQ((co_await s.reader->readExactly(0, s.connection)).size(), 0u);
        co_await s.connection->disconnect();
    };
    runCoroutine(io, body());
}

TEST(SSHTransportReaderTest, BannerLimits) {
    struct Case {
        const char* name;
        std::string stream;
        bool closeAfter;
        std::optional<SSHError> error;
    };
    std::string thirtyOne;
    for (int i = 0; i < 31; ++i) thirtyOne += "line\n";
    // The endless line has no line break and its connection stays open, so only the size limit can
    // end that read. The truncated banner is the opposite: it is short enough, and the peer's
    // close is what has to be reported.
    const std::vector<Case> cases{
        {"31 lines accepted", thirtyOne + "SSH-2.0-ok\r\n", false, std::nullopt},
        {"32nd line refused", thirtyOne + "ssh-2.0-lower\nSSH-2.0-late\r\n", false,
         SSHError::handshakeFailed("Prea multe linii înainte de banner-ul SSH")},
        {"endless line", std::string(17'000, 'x'), false, SSHError::handshakeFailed("Banner-ul SSH depășește limita acceptată")},
        {"closed mid-line", "SSH-2.0-trunc", true, SSHError::disconnected("Socket-ul a fost închis de host-ul remote")},
        {"incomplete banner", "SSH-2.0\r\n", false, SSHError::handshakeFailed("Banner SSH incomplet: SSH-2.0")},
    };
    for (const auto& c : cases) {
        // A new context and peer for each case, so that no connection or pending work carries over
        // from the one before.
        asio::io_context io;
        ScriptedPeer peer(io);
        peer.serve(c.stream, c.closeAfter);
        auto body = [&]() -> asio::awaitable<void> {
            auto s = co_await open(peer.port());
            const auto banner = co_await s.reader->readBanner(s.connection);
            // Only the accepted stream gets this far; the other cases throw inside readBanner.
            EXPECT_EQ(banner.softwareVersion, "ok") << c.name;
            co_await s.connection->disconnect();
        };
        if (c.error) {
            EXPECT_EQ(failureOf(io, body), *c.error) << c.name;
        } else {
            runCoroutine(io, body());
        }
    }
}

// Frames of a 4-byte big-endian length and that many bytes; keeps every body it opens.
class LengthPrefixedOpener final : public SSHTransportReader::FrameOpener {
public:
    // The head holds the 4 bytes requested in readFrame, which is all that loadSSHUInt32 needs. A
    // zero length is used as the opener's own error, to check that readFrame lets it through.
    std::size_t remainingLength(std::span<const std::uint8_t> head) override {
        const std::uint32_t length = loadSSHUInt32(head.data());
        if (length == 0) throw SSHError::readFailed("empty frame");
        return length;
    }
    // Copies the bytes, since the bodies are compared only after all frames have been read.
    void open(std::span<const std::uint8_t> remainder) override { bodies.emplace_back(remainder.begin(), remainder.end()); }
    std::vector<ByteBuffer> bodies;
};

// The opener is held by reference and must outlive the loop; both callers await this while their
// opener is still in scope.
asio::awaitable<void> readFrames(std::shared_ptr<SSHTransportReader> reader, std::shared_ptr<SocketConnection> connection,
                                 std::size_t count, LengthPrefixedOpener& opener) {
    for (std::size_t i = 0; i < count; ++i) {
        auto reading = reader->readFrame(4, opener, connection);
        // An awaitable can be consumed only once and only as an rvalue, so the named one has to be
        // moved.
        co_await std::move(reading);
    }
}

TEST(SSHTransportReaderTest, FramesOfAnySizeComeThroughIntactAcrossReads) {
    // Sizes around and far beyond one receive, so frames straddle reads, force the buffer to grow and
    // leave partial frames to be moved down.
    const std::vector<std::uint32_t> sizes{1, 5, SSHTransportReader::minimumFetchLength - 3, 17, 3 * SSHTransportReader::minimumFetchLength + 11,
                                           70'000, 2, SSHTransportReader::minimumFetchLength, 1};
    std::string stream;
    std::vector<ByteBuffer> expected;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto size = sizes[i];
        std::uint8_t head[4];
        storeSSHUInt32(head, size);
        stream.append(reinterpret_cast<const char*>(head), 4);
        ByteBuffer body(size);
        // The pattern depends on the offset and on the frame number, so shifted bytes and swapped
        // frames both show up. Offset 3 of frame 2 holds 93 + 14 = 107.
        for (std::uint32_t k = 0; k < size; ++k) body[k] = static_cast<std::uint8_t>((k * 31 + i * 7) & 0xFF);
        stream.append(body.begin(), body.end());
        expected.push_back(std::move(body));
    }
    // The explicit length is needed because a plain literal would end at its first zero byte. This
    // last frame announces length 0, which the opener refuses.
    stream += std::string("\0\0\0\0", 4);
    // The same stream is read once from the test's own executor and once on the reader's strand,
    // since both ways must deliver identical frames.
    for (const bool onReaderStrand : {false, true}) {
        asio::io_context io;
        ScriptedPeer peer(io);
        peer.serve(stream, false);
        auto body = [&]() -> asio::awaitable<void> {
            auto s = co_await open(peer.port());
            LengthPrefixedOpener opener;
            // On the reader's own strand the reads run without a hand-off.
            if (onReaderStrand) {
                co_await awaitOn(s.reader->strand(), readFrames(s.reader, s.connection, sizes.size(), opener));
            } else {
                co_await readFrames(s.reader, s.connection, sizes.size(), opener);
            }
            EXPECT_TRUE(opener.bodies == expected) << "on reader strand: " << onReaderStrand;
            // An opener's error passes through and the head it judged is used up.
            try {
                co_await s.reader->readFrame(4, opener, s.connection);
                ADD_FAILURE() << "empty frame accepted";
            } catch (const SSHError& error) {
                EXPECT_EQ(error, SSHError::readFailed("empty frame"));
            }
            EXPECT_TRUE(s.reader->buffer().empty());
            co_await s.connection->disconnect();
        };
        runCoroutine(io, body());
    }
}

// Each stream breaks one rule of the plain packet layout. The peer closes after sending, so a
// length that was checked only after waiting for the body would be reported as a disconnect
// instead of the expected text.
TEST(SSHTransportReaderTest, PacketLengthLimits) {
    struct Case {
        const char* name;
        std::string stream;
        SSHError error;
    };
    // Lengths 4 and 16777217 lie just outside the accepted range. The 4 GB case guards against
    // wrapping: 4294967295 + 4 would be 3 in 32 bits and could pass for a tiny packet. The padding
    // cases deliver all 12 announced bytes, so only the padding value can be the reason for
    // refusal.
    const std::vector<Case> cases{
        {"length 4", packetBytes(4, 4, 0), SSHError::handshakeFailed("Pachet SSH invalid: lungime prea mică (4)")},
        {"length above the limit", packetBytes(16'777'217, 4, 0),
         SSHError::handshakeFailed("Pachet SSH invalid: lungime prea mare (16777217 > 16777216)")},
        {"a 4 GB length field", packetBytes(0xFFFFFFFF, 4, 0),
         SSHError::handshakeFailed("Pachet SSH invalid: lungime prea mare (4294967295 > 16777216)")},
        {"padding 3", packetBytes(12, 3, 11), SSHError::handshakeFailed("Pachet SSH invalid: payload/padding corupt")},
        {"padding equal to length", packetBytes(12, 12, 11), SSHError::handshakeFailed("Pachet SSH invalid: payload/padding corupt")},
        {"closed inside the packet", packetBytes(100, 4, 10), SSHError::disconnected("Socket-ul a fost închis de host-ul remote")},
        {"closed inside the header", std::string("\0\0", 2), SSHError::disconnected("Socket-ul a fost închis de host-ul remote")},
    };
    for (const auto& c : cases) {
        asio::io_context io;
        ScriptedPeer peer(io);
        peer.serve(c.stream, true);
        auto body = [&]() -> asio::awaitable<void> {
            auto s = co_await open(peer.port());
            co_await s.reader->readPlainPacket(s.connection);
        };
        EXPECT_EQ(failureOf(io, body), c.error) << c.name;
    }
}

TEST(SSHTransportReaderTest, DecodePlainEdges) {
    // Length 12 minus the padding-length byte leaves 11, all of it padding, so the payload is
    // empty yet valid. One more byte of padding is the refused case in the test above.
    const auto emptyPayload = packetBytes(12, 11, 11);
    const auto packet = SSHBinaryPacket::decodePlain(ByteBuffer(emptyPayload.begin(), emptyPayload.end()));
    EXPECT_TRUE(packet.payload.empty());
    EXPECT_EQ(packet.padding.size(), 11u);
    // 0x01000000 is 16777216, the largest accepted length; the total adds the 4 bytes of the
    // length field itself.
    EXPECT_EQ(SSHBinaryPacket::plainPacketTotalLength(ByteBuffer{0x01, 0x00, 0x00, 0x00, 4}), 16'777'220u);
}

TEST(SSHTransportReaderTest, NegativeReadAndProxySurplusComesFirst) {
    asio::io_context io;
    // The peer plays an HTTP proxy. It waits for the CONNECT request before it answers, and its
    // answer already contains the first bytes of the server behind it.
    ScriptedPeer proxy(io);
    // The proxy's reply and the server's first bytes arrive in one piece.
    proxy.serve("HTTP/1.1 200 Connection established\r\n\r\nSSH-2.0-behind-proxy\r\n", false, 1);
    auto body = [&]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        auto connection = SocketConnection::create(executor, std::make_shared<NetworkConnectionLimiter>());
        auto reader = SSHTransportReader::create(executor);
        // Port 22 is only the target named to the proxy; the socket itself connects to the proxy's
        // port.
        auto request = directRequest(22);
        request.networkProxy = {NetworkProxyKind::httpConnect, "127.0.0.1", proxy.port(), false, "", std::nullopt};
        co_await connection->connect(request);
        // The server bytes that arrived with the proxy's reply must come out first and in order.
        // The three reads take 4, 4 and the remaining 14 bytes, so the surplus has to survive
        // partial reads and both read functions.
        const auto first = co_await connection->readChunk(4);
        EXPECT_EQ(std::string(first.begin(), first.end()), "SSH-");
        std::array<std::uint8_t, 4> version{};
        EXPECT_EQ(co_await connection->readChunkInto(version), 4u);
        EXPECT_EQ(std::string(version.begin(), version.end()), "2.0-");
        const auto rest = co_await connection->readChunk(1024);
        EXPECT_EQ(std::string(rest.begin(), rest.end()), "behind-proxy\r\n");
        try {
            // A negative count must be refused before any waiting, as the peer sends nothing more
            // and keeps the connection open.
            co_await reader->readExactly(-1, connection);
            ADD_FAILURE();
        } catch (const SSHError& error) {
            EXPECT_EQ(error, SSHError::readFailed("Număr invalid de octeți cerut din transport"));
        }
        co_await connection->disconnect();
    };
    runCoroutine(io, body());
}

// In all cases but the one closed mid-line the proxy stays connected, so the failure has to come
// from the reply itself and not from the end of the stream.
TEST(SSHTransportReaderTest, BrokenProxiesFailAtOnceWithTheirOwnText) {
    struct Case {
        const char* name;
        NetworkProxyKind kind;
        std::string reply;
        bool closeAfter;
        SSHError error;
    };
    // The explicit length 6 keeps the zero bytes in the SOCKS reply. Its first two bytes accept
    // the method without authentication, and the next four begin the CONNECT answer, whose second
    // byte is the code 5 shown in the error. In "garbage" the first byte is already not the SOCKS
    // version 5.
    const std::vector<Case> cases{
        {"HTTP endless header", NetworkProxyKind::httpConnect, std::string(20'000, 'h'), false,
         SSHError::socketOpenFailed("Proxy HTTP nu a finalizat handshake-ul CONNECT")},
        {"HTTP refusal kept open", NetworkProxyKind::httpConnect, "HTTP/1.1 403 Forbidden\r\nContent-Length: 1000\r\n\r\n", false,
         SSHError::socketOpenFailed("Proxy HTTP a refuzat CONNECT: HTTP/1.1 403 Forbidden")},
        {"HTTP closed mid-line", NetworkProxyKind::httpConnect, "HTTP/1.1 200 Conn", true,
         SSHError::disconnected("Socket-ul a fost închis de host-ul remote")},
        {"SOCKS garbage", NetworkProxyKind::socks5, "garbage", false, SSHError::socketOpenFailed("Proxy SOCKS5 a returnat o versiune invalida")},
        {"SOCKS connect refused", NetworkProxyKind::socks5, std::string("\x05\x00\x05\x05\x00\x01", 6), false,
         SSHError::socketOpenFailed("Proxy SOCKS5 a refuzat CONNECT: cod 5")},
    };
    for (const auto& c : cases) {
        asio::io_context io;
        ScriptedPeer proxy(io);
        // The reply goes out only after the client's first message has arrived, in the order a
        // real proxy would follow.
        proxy.serve(c.reply, c.closeAfter, 1);
        auto body = [&]() -> asio::awaitable<void> {
            auto connection = SocketConnection::create(co_await asio::this_coro::executor, std::make_shared<NetworkConnectionLimiter>());
            auto request = directRequest(22);
            request.networkProxy = {c.kind, "127.0.0.1", proxy.port(), false, "", std::nullopt};
            co_await connection->connect(request);
        };
        EXPECT_EQ(failureOf(io, body), c.error) << c.name;
    }
}

// Uses one connection object for two servers in turn. A read cancelled on the first must leave the
// connection usable, and one still pending at the disconnect must end with its own error, without
// taking bytes from the second server or changing its state.
TEST(SSHTransportReaderTest, CancelledAndStaleReadsNeverTouchTheNextConnection) {
    asio::io_context io;
    ScriptedPeer silent(io);
    ScriptedPeer talker(io);
    silent.serve("", false);
    talker.serve("SSH-2.0-second\r\n", false);
    auto body = [&]() -> asio::awaitable<void> {
        using namespace asio::experimental::awaitable_operators;
        auto executor = co_await asio::this_coro::executor;
        auto connection = SocketConnection::create(executor, std::make_shared<NetworkConnectionLimiter>());
        co_await connection->connect(directRequest(silent.port()));

        // A read that waits on a silent server is cancelled by a timer.
        asio::steady_timer timer(executor, std::chrono::milliseconds(50));
        // The operator waits for whichever finishes first and cancels the other. Index 1 means
        // that the timer won, so the read was cancelled while it was still waiting.
        auto raced = co_await (test::detail::capture(connection->receive(16)) || timer.async_wait(asio::use_awaitable));
        EXPECT_EQ(raced.index(), 1u);

        // A read still pending when the connection is torn down fails without touching its successor.
        std::optional<SSHError> stale;
        // The lambda is passed uncalled so that co_spawn keeps its closure alive for the
        // coroutine. It captures locals of this body by reference, so it has to finish before the
        // body does; the disconnect below is what ends its read.
        asio::co_spawn(
            executor,
            [&]() -> asio::awaitable<void> {
                try {
                    co_await connection->receive(16);
                } catch (const SSHError& error) {
                    stale = error;
                }
            },
            asio::detached);
        // Gives the spawned read time to start waiting on the socket, so that the disconnect meets
        // a read in progress.
        asio::steady_timer settle(executor, std::chrono::milliseconds(20));
        co_await settle.async_wait(asio::use_awaitable);
        co_await connection->disconnect();
        co_await connection->connect(directRequest(talker.port()));
        auto reader = SSHTransportReader::create(executor);
        const auto banner = co_await reader->readBanner(connection);
        EXPECT_EQ(banner.softwareVersion, "second");
        // Checked after the second banner has arrived, when the old read has had its chance to
        // finish. Had it taken over the new socket, this would be empty and the banner could be
        // missing bytes.
        EXPECT_EQ(stale, SSHError::disconnected("Socket-ul nu mai este disponibil"));
        // The late failure of the old read must not mark the new connection as closed.
        EXPECT_EQ(connection->currentState(), SocketConnection::State::Case::ready);
        co_await connection->disconnect();
    };
    runCoroutine(io, body());
}

}  // namespace
}  // namespace kestrix
