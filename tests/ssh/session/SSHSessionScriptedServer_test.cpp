/*
 * Plays a hand-written SSH server against a real session over a loopback socket, to check how the
 * client copes with rekeys, early output, other channels' traffic, unknown messages and malformed
 * data. A script runs on the server's own thread with blocking reads and writes, while the test
 * drives the session through its harness. The handshake must come first, since sending and
 * receiving protected packets need the keys it installs. After the script the server keeps reading
 * until the client closes, so a test disconnects its session before it collects the server's
 * failure text.
 */
#include <gtest/gtest.h>

#include <thread>

#include <openssl/evp.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "SessionTestSupport.hpp"
#include "ssh/core/SSHShellChannel.hpp"
#include "ssh/core/SSHWireReader.hpp"
#include "ssh/transport/SSHAESGCMTransport.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "ssh/transport/SSHKexInitPacket.hpp"
#include "ssh/transport/SSHKeyExchange.hpp"
#include "ssh/transport/SSHTransportKeys.hpp"

namespace kestrix {
namespace {

namespace asio = boost::asio;
using namespace kestrix::test;
using tcp = asio::ip::tcp;

// Lets a bare payload go through parsers that take a whole packet; the packet's other fields keep
// their defaults.
SSHBinaryPacket packetOf(const ByteBuffer& payload) {
    SSHBinaryPacket packet;
    packet.payload = payload;
    return packet;
}

// The key blob of the SSH wire format: the algorithm name and the raw key, each behind a four-byte
// length, so 4 + 11 + 4 + 32 = 51 bytes. The same bytes go into the exchange hash, the key
// exchange reply and the fingerprint the tests trust, so these must stay in step.
ByteBuffer ed25519HostKeyBlob(EVP_PKEY* key) {
    ByteBuffer raw(32);
    std::size_t length = raw.size();
    EVP_PKEY_get_raw_public_key(key, raw.data(), &length);
    ByteBuffer blob;
    appendSSHString(blob, std::string_view("ssh-ed25519"));
    appendSSHString(blob, raw);
    return blob;
}

// The common start of channel messages: the number, then the channel as the receiver numbers it.
// Alone it is a complete success reply (99), EOF (96) or CLOSE (97); channelPayload(96, 5) gives
// the bytes 96, 0, 0, 0, 5.
ByteBuffer channelPayload(std::uint8_t id, std::uint32_t recipient) {
    ByteBuffer payload{id};
    appendSSHUInt32(payload, recipient);
    return payload;
}

ByteBuffer channelData(std::uint32_t recipient, std::string_view text) {
    ByteBuffer payload = channelPayload(94, recipient);
    appendSSHString(payload, text);
    return payload;
}

// The extra number between channel and text is the data type; 1 is standard error, the one type
// the protocol defines.
ByteBuffer extendedData(std::uint32_t recipient, std::string_view text) {
    ByteBuffer payload = channelPayload(95, recipient);
    appendSSHUInt32(payload, 1);
    appendSSHString(payload, text);
    return payload;
}

// The server side of one SSH connection, played with blocking calls on the script's thread: strict
// Curve25519 key exchange, an Ed25519 host key and AES-GCM, then protected packets both ways.
class ScriptedSSHConnection {
public:
    // Both arguments are borrowed and must outlive the connection.
    ScriptedSSHConnection(tcp::socket& socket, EVP_PKEY* hostKey) : socket_(socket), hostKey_(hostKey) {}

    // Runs the first key exchange in the clear. The order is fixed: banners, both KEXINITs, the
    // client's key share, the signed reply, then NEWKEYS each way. Packets are protected only from
    // switchKeys() on.
    void handshake() {
        asio::write(socket_, asio::buffer(std::string(serverBanner_) + "\r\n"));
        std::string line;
        char byte = 0;
        // Reading byte by byte takes nothing past the line end. The client's KEXINIT may follow in
        // the same segment, and a larger read would swallow its start and leave readPlain()
        // misaligned.
        while (!line.ends_with("\r\n")) {
            asio::read(socket_, asio::buffer(&byte, 1));
            line += byte;
            if (line.size() > 255) throw std::runtime_error("client banner too long");
        }
        // The exchange hash covers the banner without its CR LF, so the two bytes are cut here.
        clientBanner_ = line.substr(0, line.size() - 2);
        // Kept in a variable because the exchange hash must cover exactly the bytes that were
        // sent.
        const ByteBuffer serverKexInit = kexInit();
        writePlain(serverKexInit);
        const SSHBinaryPacket clientKexInit = readPlain();
        const SSHBinaryPacket init = readPlain();
        const ByteBuffer reply = exchange(clientKexInit.payload, serverKexInit, init);
        writePlain(reply);
        writePlain(ByteBuffer{21});
        if (readPlain().messageIDByte() != 21) throw std::runtime_error("expected the client's NEWKEYS");
        switchKeys();
    }

    // A key exchange started by this server in the middle of the connection.
    void rekey() {
        // The same steps as in handshake(), but each packet still travels under the old keys. Any
        // other client message that arrives in between fails the script, so scripts call this
        // where the client is waiting for an answer.
        const ByteBuffer serverKexInit = kexInit();
        send(serverKexInit);
        const SSHBinaryPacket clientKexInit = receive();
        if (clientKexInit.messageIDByte() != 20) throw std::runtime_error("expected the client's KEXINIT, got " + clientKexInit.messageDescription());
        const SSHBinaryPacket init = receive();
        // exchange() only stores the new keys; the reply and the NEWKEYS after it are still sealed
        // with the old ones.
        send(exchange(clientKexInit.payload, serverKexInit, init));
        send(ByteBuffer{21});
        if (receive().messageIDByte() != 21) throw std::runtime_error("expected the client's NEWKEYS");
        // Both directions change together, which works because the script sends nothing between
        // its own NEWKEYS and the client's.
        switchKeys();
    }

    void send(const ByteBuffer& payload) {
        // Needs the protection that switchKeys() installs, so it can't be used before the
        // handshake is through.
        asio::write(socket_, asio::buffer(protection_->seal(payload)));
        ++sentSinceNewKeys_;
    }
    // The sequence number the next packet sent will carry (strict key exchange restarts it at NEWKEYS).
    std::uint32_t nextSendSequence() const { return sentSinceNewKeys_; }

    SSHBinaryPacket receive() {
        // AES-GCM packets carry their length in the clear, so four bytes are enough to learn how
        // much follows. The header is then passed to open() along with the body, because the
        // authentication tag covers it too.
        ByteBuffer header(4);
        asio::read(socket_, asio::buffer(header));
        const std::uint32_t length = loadSSHUInt32(header.data());
        // The length is checked before it sizes the buffer, so a nonsensical value doesn't lead to
        // a huge allocation or a read that never ends.
        ByteBuffer body(checkAESGCMPacketLength(length));
        asio::read(socket_, asio::buffer(body));
        return protection_->aesGCM()->open(header, body);
    }

    // The next packet, which must carry the given message number.
    SSHBinaryPacket expect(std::uint8_t id) {
        // Nothing is skipped on the way: any message other than the expected one ends the script,
        // with both numbers in the failure text.
        SSHBinaryPacket packet = receive();
        if (packet.messageIDByte() != id) {
            throw std::runtime_error("expected message " + std::to_string(id) + ", got " + packet.messageDescription());
        }
        return packet;
    }

    // The client's answer to the server's CLOSE, unless the client disconnects first: a client that
    // closes its socket with the server's CLOSE still unread resets the connection, which drops the
    // answer it may have sent.
    void expectCloseAnswerOrDisconnect() {
        try {
            const SSHBinaryPacket packet = receive();
            if (packet.messageIDByte() != 97 && packet.messageIDByte() != 1) {
                // This is a plain runtime_error, which the handler below doesn't catch, so a wrong
                // message still fails the script.
                throw std::runtime_error("expected the client's CLOSE or DISCONNECT, got " + packet.messageDescription());
            }
        } catch (const boost::system::system_error& error) {
            if (error.code() != asio::error::connection_reset && error.code() != asio::error::eof) throw;
        }
    }

private:
    // Each list holds one algorithm, so negotiation has a single possible outcome and a client
    // without it fails at once. The second key exchange entry is no algorithm but the server's
    // marker for strict key exchange, on which the sequence restart in switchKeys() depends.
    ByteBuffer kexInit() const {
        SSHKexInitPacket packet;
        packet.cookie = ByteBuffer(16, 0x5A);
        packet.keyExchangeAlgorithms = {"curve25519-sha256", "kex-strict-s-v00@openssh.com"};
        packet.serverHostKeyAlgorithms = {"ssh-ed25519"};
        packet.encryptionAlgorithmsClientToServer = packet.encryptionAlgorithmsServerToClient = {"aes128-gcm@openssh.com"};
        // AES-GCM authenticates packets by itself, so the name only fills the list; receive()
        // reads no separate MAC.
        packet.macAlgorithmsClientToServer = packet.macAlgorithmsServerToClient = {"hmac-sha2-256"};
        packet.compressionAlgorithmsClientToServer = packet.compressionAlgorithmsServerToClient = {"none"};
        return packet.encode();
    }

    // Answers the client's KEX_ECDH_INIT and keeps the keys for the next NEWKEYS.
    ByteBuffer exchange(const ByteBuffer& clientKexInit, const ByteBuffer& serverKexInit, const SSHBinaryPacket& init) {
        if (init.messageIDByte() != 30) throw std::runtime_error("expected KEX_ECDH_INIT, got " + init.messageDescription());
        SSHWireReader reader(init.payload);
        reader.readByte();
        const ByteBuffer clientPublic = reader.readString();
        // A fresh key pair for every exchange, so each rekey yields a new secret.
        EVPPKeyPtr ephemeral(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
        EVPPKeyPtr peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, clientPublic.data(), clientPublic.size()));
        EVPPKeyCtxPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, ephemeral.get(), nullptr));
        // OpenSSL uses the length both ways: the room in the buffer going in, the bytes written
        // coming out. That is why it is set again before each later use.
        std::size_t length = 32;
        ByteBuffer secret(length);
        // A client key of the wrong size leaves peer null, so that is tested before the derivation
        // touches it.
        if (!peer || EVP_PKEY_derive_init(context.get()) != 1 || EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1 ||
            EVP_PKEY_derive(context.get(), secret.data(), &length) != 1) {
            throw std::runtime_error("X25519 agreement failed");
        }
        ByteBuffer serverPublic(32);
        length = serverPublic.size();
        EVP_PKEY_get_raw_public_key(ephemeral.get(), serverPublic.data(), &length);

        // The client's part comes before the server's in both pairs. Swapped, the two sides would
        // compute different hashes and the client would reject the signature.
        const SSHKeyExchangeTranscript transcript{SSHProtocolBanner::parse(clientBanner_), SSHProtocolBanner::parse(serverBanner_),
                                                  clientKexInit, serverKexInit};
        const ByteBuffer hash = computeExchangeHash(transcript, ed25519HostKeyBlob(hostKey_), clientPublic, serverPublic, secret);
        // The first exchange's hash names the session for good. Later exchanges have a hash of
        // their own but derive their keys with this first one, so it must not be overwritten.
        if (sessionIdentifier_.empty()) sessionIdentifier_ = hash;
        // Negotiation takes the client's offer first, because the client's order of preference
        // decides.
        const auto selection = SSHAlgorithmSelection::negotiateBetweenKexInits(
            SSHKexInitPacket::parse(packetOf(clientKexInit)), SSHKexInitPacket::parse(packetOf(serverKexInit)));
        const SSHTransportKeys clientKeys = SSHTransportKeys::derive(secret, hash, sessionIdentifier_, selection);
        // The server seals with the server-to-client keys and opens with the client-to-server ones.
        nextKeys_ = SSHTransportKeys{clientKeys.serverToClientIV,
                                     clientKeys.clientToServerIV,
                                     clientKeys.serverToClientEncryptionKey,
                                     clientKeys.clientToServerEncryptionKey,
                                     clientKeys.serverToClientIntegrityKey,
                                     clientKeys.clientToServerIntegrityKey};
        // Stored beside the keys rather than applied, since the old protection stays in force
        // until both NEWKEYS have passed.
        nextSelection_ = selection;

        EVPMDCtxPtr signing(EVP_MD_CTX_new());
        ByteBuffer signature(64);
        length = signature.size();
        // Ed25519 hashes internally, so no digest is named and the one-shot EVP_DigestSign call
        // signs the exchange hash as it is.
        EVP_DigestSignInit(signing.get(), nullptr, nullptr, nullptr, hostKey_);
        EVP_DigestSign(signing.get(), signature.data(), &length, hash.data(), hash.size());
        // The raw 64 bytes travel inside a blob that names the algorithm first, built like the
        // host key blob.
        ByteBuffer signatureBlob;
        appendSSHString(signatureBlob, std::string_view("ssh-ed25519"));
        appendSSHString(signatureBlob, signature);

        // Message 31 carries the host key, the server's public share and the signature, in this
        // order; the client needs all three to recompute and verify the hash.
        ByteBuffer reply{31};
        appendSSHString(reply, ed25519HostKeyBlob(hostKey_));
        appendSSHString(reply, serverPublic);
        appendSSHString(reply, signatureBlob);
        return reply;
    }

    // Strict key exchange: both sequence numbers start again at every NEWKEYS.
    void switchKeys() {
        protection_ = SSHTransportProtection::make(*nextKeys_, *nextSelection_, 0, 0);
        sentSinceNewKeys_ = 0;
    }

    void writePlain(const ByteBuffer& payload) { asio::write(socket_, asio::buffer(SSHBinaryPacket::frame(payload, 8))); }

    SSHBinaryPacket readPlain() {
        // The first five bytes are the packet length and the padding length. The length field
        // doesn't count itself, so a value of 44 means 48 bytes in total, of which 43 are still to
        // be read.
        ByteBuffer packet(5);
        asio::read(socket_, asio::buffer(packet));
        packet.resize(SSHBinaryPacket::plainPacketTotalLength(packet));
        asio::read(socket_, asio::buffer(packet.data() + 5, packet.size() - 5));
        return SSHBinaryPacket::decodePlain(packet);
    }

    tcp::socket& socket_;
    EVP_PKEY* hostKey_;
    std::string serverBanner_ = "SSH-2.0-ScriptedPeer";
    std::string clientBanner_;
    // Empty until the first exchange, which is how exchange() tells the first one from a rekey.
    ByteBuffer sessionIdentifier_;
    // Written by exchange() and read by switchKeys(), which dereferences it and the selection
    // without a check, so the calls must come in that order.
    std::optional<SSHTransportKeys> nextKeys_;
    std::optional<SSHAlgorithmSelection> nextSelection_;
    std::optional<SSHTransportProtection> protection_;
    std::uint32_t sentSinceNewKeys_ = 0;
};

// Plays one scripted connection on 127.0.0.1; after the script it reads until the client closes.
class ScriptedSSHServer {
public:
    using Script = std::function<void(ScriptedSSHConnection&)>;

    // Port 0 lets the system pick a free one. The acceptor listens as soon as it is built, so a
    // client may connect before the thread reaches accept().
    explicit ScriptedSSHServer(Script script) : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        thread_ = std::thread([this, script = std::move(script)] {
            tcp::socket socket(io_);
            boost::system::error_code ec;
            acceptor_.accept(socket, ec);
            if (ec) return;
            ScriptedSSHConnection connection(socket, hostKey_.get());
            try {
                script(connection);
                // Reads and drops whatever the client still sends. Only an exception leaves this
                // loop, normally the end of the stream when the client closes.
                for (;;) connection.receive();
            } catch (const boost::system::system_error& error) {
                // An end of stream counts as a normal finish even inside the script, so tests must
                // also check what the client saw.
                if (error.code() != asio::error::eof) failure_ = error.what();
            } catch (const std::exception& error) {
                failure_ = error.what();
            }
            socket.close(ec);
        });
    }
    // Joins the thread if finish() was not called. A script already talking to a client ends only
    // when that client closes, so the session must go first; tests get this by declaring the
    // server before the harness.
    ~ScriptedSSHServer() {
        // A connection that closes at once wakes an accept() that no client reached.
        boost::system::error_code ec;
        {
            tcp::socket wake(io_);
            wake.connect(acceptor_.local_endpoint(), ec);
        }
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    ByteBuffer hostKeyBlob() const { return ed25519HostKeyBlob(hostKey_.get()); }
    // Waits for the script's end (the client's close); the script's failure, or "".
    std::string finish() {
        // The join also makes failure_ readable without a lock. Call this once, after the client
        // has disconnected: earlier it would block, and a thread can't be joined twice.
        thread_.join();
        return failure_;
    }

private:
    EVPPKeyPtr hostKey_{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")};
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    // Written on the server's thread and read only after the join.
    std::string failure_;
};

// Confirms the client's CHANNEL_OPEN after a key exchange of the server's own; the client's channel number.
std::uint32_t acceptChannelOpen(ScriptedSSHConnection& connection, std::uint32_t serverChannel) {
    const SSHBinaryPacket packet = connection.expect(90);
    SSHWireReader open(packet.payload);
    // The message number and the channel type are read just to reach the client's channel number
    // behind them.
    open.readByte();
    open.readString();
    const std::uint32_t clientChannel = open.readUInt32();
    // The rekey falls between the request and its answer, so the client has to keep its pending
    // open alive across new keys.
    connection.rekey();
    ByteBuffer confirmation = channelPayload(91, clientChannel);
    appendSSHUInt32(confirmation, serverChannel);
    // Initial window of 2 MiB (2,097,152 bytes), then the largest packet the server accepts; the
    // tests' small writes stay far below both.
    appendSSHUInt32(confirmation, 2 * 1024 * 1024);
    appendSSHUInt32(confirmation, 32768);
    connection.send(confirmation);
    return clientChannel;
}

// Service request, "none" probe and channel opening each meet a key exchange the server starts first.
void authenticateThroughRekeys(ScriptedSSHConnection& connection) {
    // Leaves two completed rekeys behind, and acceptChannelOpen() adds a third; the tests'
    // expected counts build on that.
    connection.handshake();
    connection.expect(5);
    connection.rekey();
    ByteBuffer accept{6};
    appendSSHString(accept, std::string_view("ssh-userauth"));
    connection.send(accept);
    connection.expect(50);
    connection.rekey();
    // Success answers the very first authentication request, so the password in the test's request
    // is never needed.
    connection.send(ByteBuffer{52});
}

class ScriptedSessionTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t serverChannel = 7;
    // A channel number the client never opened in these tests; data sent to it must not show up in
    // any result.
    static constexpr std::uint32_t foreignChannel = 77;

    // Connects a session to the server, its host key already trusted.
    std::unique_ptr<SessionHarness> connect(ScriptedSSHServer& server, const ByteBuffer& hostKeyBlob) {
        auto request = requestFor("127.0.0.1", server.port(), "nobody", SSHAuthMethod::password("unused"));
        request.operationTimeout = 20;
        auto harness = std::make_unique<SessionHarness>(request);
        // Trust has to be in the store before connect(), which otherwise fails on an unknown host
        // key.
        harness->store().trust(request.host, SSHHostKey{"ssh-ed25519", sha256Fingerprint(hostKeyBlob)});
        harness->run(harness->session().connect());
        return harness;
    }
};

// Output may come before the exec reply, on both streams, and must be joined with what comes later
// in the right order. Data for the foreign channel must leave no trace in either stream.
TEST_F(ScriptedSessionTest, ExecKeepsEarlyOutputAndIgnoresOtherChannelsThroughServerRekeys) {
    ScriptedSSHServer server([](ScriptedSSHConnection& connection) {
        authenticateThroughRekeys(connection);
        const std::uint32_t client = acceptChannelOpen(connection, serverChannel);
        connection.expect(98);
        connection.rekey();
        // Output that comes before the reply to the exec request, mixed with another channel's traffic.
        connection.send(channelData(client, "early-"));
        connection.send(extendedData(client, "warn-"));
        connection.send(channelData(foreignChannel, "foreign"));
        connection.send(extendedData(foreignChannel, "foreign-err"));
        connection.send(channelPayload(99, client));
        connection.expect(96);  // the client's EOF
        connection.rekey();
        connection.send(channelData(client, "late"));
        connection.send(extendedData(client, "err"));
        connection.send(channelData(foreignChannel, "foreign"));
        ByteBuffer status = channelPayload(98, client);
        appendSSHString(status, std::string_view("exit-status"));
        // The false says that no reply is wanted, so the client must not answer the exit status
        // and its next message is the CLOSE expected below.
        appendSSHBoolean(status, false);
        appendSSHUInt32(status, 4);
        connection.send(status);
        connection.send(channelPayload(96, client));
        connection.send(channelPayload(97, client));
        connection.expect(97);
    });
    auto harness = connect(server, server.hostKeyBlob());
    EXPECT_EQ(harness->session().authenticatedAuthMethod(), "none");
    const auto result = harness->run(harness->session().execute("anything"));
    EXPECT_EQ(textOf(result.standardOutput), "early-late");
    EXPECT_EQ(textOf(result.standardError), "warn-err");
    EXPECT_EQ(result.exitStatus, 4);
    // Two from authentication, one from the channel opening and two in this script. The first key
    // exchange of the handshake is not counted.
    EXPECT_EQ(harness->session().completedRekeyCount(), 5u);
    // Closing the session ends the server's read loop; without it finish() would wait forever.
    harness->run(harness->session().disconnect());
    EXPECT_EQ(server.finish(), "");
}

TEST_F(ScriptedSessionTest, DataStreamKeepsEarlyDataAndHoldsOnlyItsOwnStandardOutput) {
    ScriptedSSHServer server([](ScriptedSSHConnection& connection) {
        authenticateThroughRekeys(connection);
        const std::uint32_t client = acceptChannelOpen(connection, serverChannel);
        connection.expect(98);
        connection.send(channelData(client, "early"));
        connection.send(extendedData(client, "noise"));
        connection.send(channelData(foreignChannel, "foreign"));
        connection.send(channelPayload(99, client));
        // The client's write serves as a signal: by then it has read the early piece, so the
        // second batch is a separate read.
        const SSHBinaryPacket written = connection.expect(94);
        SSHWireReader reader(written.payload);
        reader.readByte();
        // Skips the recipient channel to reach the text, which is sent back unchanged after the
        // rekey.
        reader.readUInt32();
        const ByteBuffer echoed = reader.readString();
        connection.send(extendedData(client, "noise"));
        connection.send(channelData(foreignChannel, "foreign"));
        connection.send(extendedData(foreignChannel, "foreign-err"));
        connection.rekey();
        connection.send(channelData(client, std::string(echoed.begin(), echoed.end())));
        connection.send(channelPayload(96, client));
        connection.send(channelPayload(97, client));
        connection.expectCloseAnswerOrDisconnect();
    });
    auto harness = connect(server, server.hostKeyBlob());
    harness->run(harness->session().openSubsystem("scripted"));
    // A lost piece would leave readData waiting: bounded well below the harness's own limit.
    constexpr auto limit = std::chrono::seconds(20);
    EXPECT_EQ(textOf(harness->run(harness->session().readData(), limit)), "early");
    harness->run(harness->session().writeData(ByteBuffer{'p', 'i', 'n', 'g'}));
    EXPECT_EQ(textOf(harness->run(harness->session().readData(), limit)), "ping");
    // Both pieces have been read by now, so this read meets the server's EOF. The error, not an
    // empty buffer, is how the stream's end shows.
    EXPECT_EQ(harness->errorOf(harness->session().readData()), SSHError::disconnected("Canalul remote a trimis EOF"));
    // Two from authentication, one from the channel opening and one before the echo.
    EXPECT_EQ(harness->session().completedRekeyCount(), 4u);
    harness->run(harness->session().disconnect());
    EXPECT_EQ(server.finish(), "");
}

TEST_F(ScriptedSessionTest, UnknownMessagesDuringAShellGetUnimplementedAndTheShellGoesOn) {
    struct Case {
        const char* name;
        ByteBuffer payload;
    };
    // A number no table knows, a user-authentication reply long after authentication, and a KEX reply
    // outside any key exchange.
    const std::vector<Case> cases{{"unassigned number", {192, 1, 2, 3}}, {"late auth reply", {60}}, {"stray KEX reply", {31, 0}}};
    for (const auto& c : cases) {
        // Both lists are filled on the server's thread and compared only after finish() has joined
        // it. They are declared before the server, so the script's references stay valid until the
        // thread ends.
        std::vector<std::uint32_t> rejected;
        std::vector<std::uint32_t> expected;
        ScriptedSSHServer server([&](ScriptedSSHConnection& connection) {
            authenticateThroughRekeys(connection);
            const std::uint32_t client = acceptChannelOpen(connection, serverChannel);
            connection.expect(98);  // pty-req
            connection.send(channelPayload(99, client));
            connection.expect(98);  // shell
            connection.send(channelPayload(99, client));
            for (int round = 0; round < 2; ++round) {
                // Must be read before the send, which advances it. Since the last rekey the server
                // has sent the channel confirmation and two success replies, numbers 0 to 2, so
                // the two rounds expect 3 and 4.
                expected.push_back(connection.nextSendSequence());
                connection.send(c.payload);
                const SSHBinaryPacket unimplemented = connection.expect(3);
                SSHWireReader reply(unimplemented.payload);
                reply.readByte();
                rejected.push_back(reply.readUInt32());
            }
            connection.send(channelData(client, "still-here"));
            connection.send(channelPayload(96, client));
            connection.send(channelPayload(97, client));
            connection.expect(97);
        });
        // Declared before the harness so that they outlive the session whose handlers write into
        // them.
        TextCollector output;
        TextCollector states;
        auto harness = connect(server, server.hostKeyBlob());
        auto shell = harness->run(harness->session().openShell());
        // The server doesn't wait for the handlers, so its text and the close may arrive before
        // they are set; the waits below need the shell to deliver those as well.
        harness->run(shell->setStateHandler([&states](const SSHShellChannel::State& state) { states.append(state.text() + "\n"); }));
        harness->run(shell->setOutputHandler([&output](ByteBuffer bytes) -> asio::awaitable<void> {
            output.append(textOf(bytes));
            co_return;
        }));
        ASSERT_TRUE(output.waitForText("still-here")) << c.name << ": " << output.text();
        ASSERT_TRUE(states.waitForText("closed\n")) << c.name << ": " << states.text();
        // Closing the shell's channel must not take the connection down with it.
        EXPECT_EQ(harness->session().currentState(), SSHConnectionState(SSHConnectionState::Case::connected)) << c.name;
        harness->run(harness->session().disconnect());
        EXPECT_EQ(server.finish(), "") << c.name;
        EXPECT_EQ(rejected, expected) << c.name << ": SSH_MSG_UNIMPLEMENTED names the rejected packet's sequence number";
    }
}

TEST_F(ScriptedSessionTest, ChannelDataLongerThanItsPacketFailsTheExecWithTheReadersError) {
    ScriptedSSHServer server([](ScriptedSSHConnection& connection) {
        authenticateThroughRekeys(connection);
        const std::uint32_t client = acceptChannelOpen(connection, serverChannel);
        connection.expect(98);
        connection.send(channelPayload(99, client));
        connection.expect(96);
        connection.send(channelData(client, "kept"));
        // Announces 100 bytes and carries 3.
        ByteBuffer truncated = channelPayload(94, client);
        // The packet itself is well formed and decrypts; only the string length inside it is
        // wrong. The reader is asked for 100 bytes with 3 left, and that number appears in the
        // expected error.
        appendSSHUInt32(truncated, 100);
        truncated.insert(truncated.end(), {'a', 'b', 'c'});
        connection.send(truncated);
    });
    auto harness = connect(server, server.hostKeyBlob());
    // The exec request was already accepted and had output, yet the whole call fails instead of
    // returning the part received.
    EXPECT_EQ(harness->errorOf(harness->session().execute("anything")),
              SSHError::handshakeFailed("Buffer SSH insuficient pentru readData(100)"));
    harness->run(harness->session().disconnect());
    EXPECT_EQ(server.finish(), "");
}

}  // namespace
}  // namespace kestrix
