#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "SessionTestSupport.hpp"
#include "ssh/core/SSHWireReader.hpp"
#include "ssh/transport/SSHKexInitPacket.hpp"

namespace kestrix {
namespace {

namespace asio = boost::asio;
using namespace kestrix::test;

// A server on 127.0.0.1 that plays one scripted conversation on the first connection.
class ScriptedServer {
public:
    using Script = std::function<void(asio::ip::tcp::socket&)>;

    // Port 0 lets the system pick a free port. The acceptor already listens when the constructor
    // returns, so a client may connect before the thread reaches accept(). The thread starts in
    // the body, once the members declared after it are initialised, because it writes to them.
    explicit ScriptedServer(Script script)
        : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        thread_ = std::thread([this, script = std::move(script)] {
            asio::ip::tcp::socket socket(io_);
            boost::system::error_code ec;
            acceptor_.accept(socket, ec);
            if (ec) return;
            try {
                script(socket);
            } catch (const std::exception& error) {
                // A broken script closes at once, so the client fails now rather than at its timeout.
                failure_ = error.what();
                socket.close(ec);
                // Leaves clientClosed_ false, so finish() does not report a close by the client
                // when the script itself failed.
                return;
            }
            // The script's end: wait (bounded by the client) until the client closes.
            std::vector<char> sink(4096);
            for (;;) {
                socket.read_some(asio::buffer(sink), ec);
                // End of stream and a connection reset both count as the client having closed;
                // bytes it sent before that are read and dropped.
                if (ec) break;
            }
            clientClosed_ = true;
        });
    }
    ~ScriptedServer() {
        // Closing the acceptor from another thread does not wake a blocked accept(); a connection that
        // closes at once does, and a script that reads from it ends.
        boost::system::error_code ec;
        {
            asio::ip::tcp::socket wake(io_);
            wake.connect(acceptor_.local_endpoint(), ec);
        }
        // The thread uses the acceptor and the socket's io_, so it must end before either goes
        // away. If a client is still connected, this waits for it to close, so the client has to
        // be destroyed before the server.
        thread_.join();
        acceptor_.close(ec);
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    // Joins the conversation; true when the client closed the connection.
    bool finish() {
        thread_.join();
        // An empty thread takes the joined one's place, because the destructor joins again and
        // joining a thread that is not joinable throws.
        thread_ = std::thread([] {});
        return clientClosed_;
    }
    const std::string& failure() const { return failure_; }

private:
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    std::string failure_;
    // Neither atomic nor locked: the server thread writes it and failure_, and joining that thread
    // is what makes them readable elsewhere.
    bool clientClosed_ = false;
};

// Reads one packet as sent before encryption starts: a 4-byte length, one byte of padding length,
// the payload, the padding, and no MAC. The length does not count itself: with length 20 and
// padding 9, the payload is 20 - 1 - 9 = 10 bytes. A connection that ends early makes asio::read
// throw, which ends the script.
ByteBuffer readPlainPacket(asio::ip::tcp::socket& socket) {
    std::uint8_t header[4];
    asio::read(socket, asio::buffer(header));
    const std::uint32_t length = loadSSHUInt32(header);
    ByteBuffer body(length);
    asio::read(socket, asio::buffer(body));
    const std::uint8_t padding = body[0];
    return ByteBuffer(body.begin() + 1, body.end() - padding);
}

void sendPlainPacket(asio::ip::tcp::socket& socket, const ByteBuffer& payload) {
    // 8 is the block size SSH packets are padded to while no cipher is active.
    asio::write(socket, asio::buffer(SSHBinaryPacket::frame(payload, 8)));
}

void exchangeBanners(asio::ip::tcp::socket& socket) {
    asio::write(socket, asio::buffer(std::string("SSH-2.0-ScriptedPeer\r\n")));
    // One byte at a time: the client's KEXINIT may already follow its banner, and it must stay in the socket.
    std::string line;
    char byte = 0;
    while (!line.ends_with("\r\n")) {
        asio::read(socket, asio::buffer(&byte, 1));
        line += byte;
        if (line.size() > 255) throw std::runtime_error("client banner too long");
    }
    if (line != "SSH-2.0-Kestrix\r\n") throw std::runtime_error("unexpected client banner: " + line);
}

ByteBuffer strictServerKexInit() {
    SSHKexInitPacket packet;
    packet.cookie = ByteBuffer(16, 0x42);
    // The second name is no algorithm but the server's marker for strict key exchange; without it,
    // an IGNORE during the exchange would be permitted. The first name makes the client open with
    // KEX_ECDH_INIT, which the second script waits for.
    packet.keyExchangeAlgorithms = {"curve25519-sha256", "kex-strict-s-v00@openssh.com"};
    packet.serverHostKeyAlgorithms = {"ssh-ed25519"};
    packet.encryptionAlgorithmsClientToServer = packet.encryptionAlgorithmsServerToClient = {"aes128-gcm@openssh.com"};
    packet.macAlgorithmsClientToServer = packet.macAlgorithmsServerToClient = {"hmac-sha2-256"};
    packet.compressionAlgorithmsClientToServer = packet.compressionAlgorithmsServerToClient = {"none"};
    return packet.encode();
}

ByteBuffer ignoreMessage() {
    ByteBuffer payload{2};
    appendSSHString(payload, std::string_view("noise"));
    return payload;
}

TEST(SSHSessionHandshakeTest, StrayMessagesAroundAStrictKeyExchangeEndTheConnection) {
    struct Case {
        const char* name;
        ScriptedServer::Script script;
        std::string expectedText;
    };
    const std::vector<Case> cases{
        {"IGNORE before the server's KEXINIT",
         [](asio::ip::tcp::socket& socket) {
             exchangeBanners(socket);
             readPlainPacket(socket);  // the client's KEXINIT
             sendPlainPacket(socket, ignoreMessage());
             // Strict mode is announced in this packet, so the client can learn only here that the
             // earlier IGNORE was not allowed.
             sendPlainPacket(socket, strictServerKexInit());
         },
         "Serverul a trimis ignore înainte de SSH_MSG_KEXINIT"},
        {"IGNORE inside the strict key exchange",
         [](asio::ip::tcp::socket& socket) {
             exchangeBanners(socket);
             sendPlainPacket(socket, strictServerKexInit());
             readPlainPacket(socket);  // the client's KEXINIT
             const ByteBuffer init = readPlainPacket(socket);
             // Message 30 shows that the client has processed the server's KEXINIT and now awaits
             // the reply, so the IGNORE that follows falls inside the exchange.
             if (init.empty() || init[0] != 30) throw std::runtime_error("expected KEX_ECDH_INIT");
             sendPlainPacket(socket, ignoreMessage());
         },
         "Serverul a trimis ignore în timpul key exchange-ului strict"},
    };
    for (const auto& c : cases) {
        ScriptedServer server(c.script);
        auto request = requestFor("127.0.0.1", server.port(), "nobody", SSHAuthMethod::password("x"));
        // Bounds a client that overlooks the stray message: it would then fail with a timeout,
        // which does not match the expected handshake error.
        request.operationTimeout = 20;
        SessionHarness harness(request);
        const SSHError error = harness.errorOf(harness.session().connect());
        EXPECT_EQ(error, SSHError::handshakeFailed(c.expectedText)) << c.name;
        EXPECT_EQ(harness.session().currentState(), SSHConnectionState::failed(error)) << c.name;
        // The harness is still alive here, so it is the failed connect() that closes the
        // connection, not the teardown.
        EXPECT_TRUE(server.finish()) << c.name << ": the client closes the connection";
        EXPECT_EQ(server.failure(), "") << c.name;
    }
}

TEST(SSHSessionHandshakeTest, SilentPeerFailsAtTheOperationTimeout) {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // The kernel completes the TCP handshake; the peer then never says a word.
    auto request = requestFor("127.0.0.1", acceptor.local_endpoint().port(), "nobody", SSHAuthMethod::password("x"));
    request.operationTimeout = 1;
    SessionHarness harness(request);
    const auto start = std::chrono::steady_clock::now();
    const SSHError error = harness.errorOf(harness.session().connect());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error, SSHError::timeout("Operațiunea „connect” a depășit 1 secunde"));
    EXPECT_EQ(harness.session().currentState(), SSHConnectionState::failed(error));
    // The lower bound, with 50 ms of slack, rules out an immediate failure such as a refused
    // connection; the upper one shows that the one-second limit really ended the wait.
    EXPECT_GE(elapsed, std::chrono::milliseconds(950));
    EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
}

TEST(SSHSessionHandshakeTest, ConnectWithoutRequestFails) {
    SessionHarness harness(requestFor("127.0.0.1", 22, "nobody", SSHAuthMethod::agent()));
    // The harness is built with a request, which is taken away before connect(); the address and
    // the agent method above therefore play no part.
    harness.session().setRequest(std::nullopt);
    const SSHError error = harness.errorOf(harness.session().connect());
    EXPECT_EQ(error, SSHError::socketOpenFailed("Nu există o cerere de conectare configurată"));
    EXPECT_EQ(harness.session().currentState(), SSHConnectionState::failed(error));
}

}  // namespace
}  // namespace kestrix
