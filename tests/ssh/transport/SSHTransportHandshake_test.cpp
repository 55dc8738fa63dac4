/*
 * Runs a complete SSH client handshake against a real server peer on the loopback address and
 * checks what was negotiated. A coroutine carries the connection from banner to service accept,
 * collecting the bytes that both sides must hash identically, and a blocking wrapper turns it into
 * a plain call for the tests. The parameterized suite repeats this for a grid of algorithms, with
 * the server limited to one choice per category. A separate test expects the same path to refuse
 * an RSA host key that is too short.
 */
#include "peers/SSHDPeer.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/transport/SSHAlgorithmSelection.hpp"
#include "ssh/transport/SSHCTRTransport.hpp"
#include "ssh/transport/SSHKeyExchange.hpp"
#include "ssh/transport/SSHProtocolBanner.hpp"
#include "ssh/transport/SSHTransportKeys.hpp"
#include "ssh/transport/SSHTransportProtection.hpp"

#include "peers/AsyncTestSupport.hpp"
#include "ssh/transport/SSHTransportReader.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"
#include "ssh/transport/SocketConnection.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <optional>

namespace kestrix {
namespace {

namespace asio = boost::asio;

struct HandshakeOutcome {
    SSHAlgorithmSelection selection;
    SSHKeyExchangeResult result;
};

// The engine is taken by value so that it lives in the coroutine frame: complete needs the
// ephemeral key behind the payload that makeInitPayload produced, across both suspensions. The
// transcript and selection are references, so the caller must await this at once, as runHandshake
// does.
template <typename Engine>
asio::awaitable<SSHKeyExchangeResult> exchangeKeys(Engine engine, const SSHKeyExchangeTranscript& transcript,
                                                   const SSHAlgorithmSelection& selection,
                                                   std::shared_ptr<SocketConnection> connection,
                                                   std::shared_ptr<SSHTransportReader> reader) {
    // Before encryption starts, packets are padded to multiples of 8 bytes, the SSH minimum.
    co_await connection->send(SSHBinaryPacket::frame(engine.makeInitPayload(), 8));
    const auto reply = co_await reader->readPlainPacket(connection);
    co_return engine.complete(reply, transcript, selection);
}

// One client handshake over the real socket connection and reader: banner, KEXINIT, ECDH, NEWKEYS
// with strict key exchange, then a service request through the negotiated protection.
asio::awaitable<HandshakeOutcome> runHandshake(std::uint16_t port) {
    auto executor = co_await asio::this_coro::executor;
    auto connection = SocketConnection::create(executor, std::make_shared<NetworkConnectionLimiter>());
    auto reader = SSHTransportReader::create(executor);
    SSHConnectionRequest request;
    request.host.hostname = "127.0.0.1";
    request.host.port = port;
    request.host.username = test::currentUserName();
    co_await connection->connect(request);

    // The exchange hash covers the banner without its line ending, so the parsed text has no CR LF
    // while the bytes sent below do. The two literals must otherwise stay the same, or client and
    // server hash different identifications.
    const auto clientBanner = SSHProtocolBanner::parse("SSH-2.0-Kestrix");
    const std::string identification = "SSH-2.0-Kestrix\r\n";
    co_await connection->send(ByteBuffer(identification.begin(), identification.end()));
    const auto serverBanner = co_await reader->readBanner(connection);

    const auto clientKexInit = SSHKexInitPacket::makeClient();
    // Encoded once, because the exact bytes sent must also enter the transcript. A KEXINIT carries
    // a random cookie, so building a second one for the hash would not match what the server
    // received.
    const auto clientPayload = clientKexInit.encode();
    co_await connection->send(SSHBinaryPacket::frame(clientPayload, 8));
    const auto serverPacket = co_await reader->readPlainPacket(connection);
    const auto serverKexInit = SSHKexInitPacket::parse(serverPacket);
    const auto selection = SSHAlgorithmSelection::negotiate(SSHAlgorithmProposal::clientDefault(), serverKexInit);
    const auto& serverKex = serverKexInit.keyExchangeAlgorithms;
    // The server's strict key exchange marker is what justifies restarting the sequence numbers at
    // 0 below; a server without it would keep counting and the protected packets would not match.
    EXPECT_NE(std::find(serverKex.begin(), serverKex.end(), "kex-strict-s-v00@openssh.com"), serverKex.end());
    const SSHKeyExchangeTranscript transcript{clientBanner, serverBanner, clientPayload, serverPacket.payload};

    // The two engines have different types, so each branch fills this optional instead of sharing
    // an engine variable.
    std::optional<SSHKeyExchangeResult> exchanged;
    if (selection.keyExchangeAlgorithm == "ecdh-sha2-nistp256") {
        exchanged = co_await exchangeKeys(SSHECDHNistP256KeyExchange(), transcript, selection, connection, reader);
    } else {
        exchanged = co_await exchangeKeys(SSHCurve25519KeyExchange(), transcript, selection, connection, reader);
    }
    auto result = std::move(*exchanged);
    // The exchange hash is passed twice because the hash of a connection's first key exchange also
    // serves as its session identifier.
    const auto keys = SSHTransportKeys::derive(result.sharedSecret, result.exchangeHash, result.exchangeHash, selection);
    // NEWKEYS is the single byte 21 and still travels unprotected; the new keys apply only to the
    // packets after it, in each direction.
    co_await connection->send(SSHBinaryPacket::frame(ByteBuffer(1, 21), 8));
    const auto newKeys = co_await reader->readPlainPacket(connection);
    if (newKeys.messageIDByte() != 21) throw SSHError::handshakeFailed("Serverul nu a răspuns cu SSH_MSG_NEWKEYS");
    // Strict key exchange: both sequence numbers restart at 0.
    const auto protection = SSHTransportProtection::make(keys, selection, 0, 0);

    // Message 5 is SERVICE_REQUEST, followed by the service name as a length-prefixed string. It
    // is the first packet sealed with the derived keys, so an answer shows that both sides derived
    // the same ones.
    ByteBuffer serviceRequest(1, 5);
    appendSSHString(serviceRequest, std::string_view("ssh-userauth"));
    co_await connection->send(protection.seal(serviceRequest));
    auto accept = co_await readProtectedPacket(protection, reader, connection);
    // The server may send these before its answer; any other message leaves the loop and is judged
    // by the check for 6, SERVICE_ACCEPT.
    while (accept.messageIDByte() == 7 || accept.messageIDByte() == 2) {  // EXT_INFO, IGNORE
        accept = co_await readProtectedPacket(protection, reader, connection);
    }
    EXPECT_EQ(accept.messageIDByte(), 6) << accept.messageDescription();
    SSHWireReader payload(accept.payload);
    // Steps over the message number so that readText starts at the length of the service name.
    payload.readByte();
    EXPECT_EQ(payload.readText(), "ssh-userauth");
    co_await connection->disconnect();
    co_return HandshakeOutcome{selection, std::move(result)};
}

// Each call gets its own io_context and a limit of 30 seconds. An SSHError thrown inside the
// coroutine reaches the caller, which the RSA test below relies on.
HandshakeOutcome handshake(std::uint16_t port) {
    asio::io_context io;
    return test::runCoroutine(io, runHandshake(port), std::chrono::seconds(30));
}

struct HandshakeCase {
    std::string kex;
    std::string hostKeyType;       // as the peer names it
    std::string hostKeyAlgorithm;  // as negotiated
    std::string cipher;
    std::string mac;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter, so it has
// to stay in the namespace of HandshakeCase.
void PrintTo(const HandshakeCase& c, std::ostream* os) {
    *os << c.kex << " " << c.hostKeyAlgorithm << " " << c.cipher << " " << c.mac;
}

std::string caseName(const testing::TestParamInfo<HandshakeCase>& info) {
    std::string name = info.param.kex + "_" + info.param.hostKeyAlgorithm + "_" + info.param.cipher + "_" + info.param.mac;
    for (auto& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

// Builds 3 key exchanges x 4 host key choices x 6 protections = 72 cases. RSA appears twice
// because one key type can sign with either SHA-2 variant. The GCM rows still name a MAC, since
// the test expects the selection to report one even when the cipher authenticates by itself.
std::vector<HandshakeCase> matrix() {
    const std::vector<std::pair<std::string, std::string>> hostKeys = {
        {"ed25519", "ssh-ed25519"}, {"ecdsa", "ecdsa-sha2-nistp256"}, {"rsa", "rsa-sha2-512"}, {"rsa", "rsa-sha2-256"}};
    const std::vector<std::pair<std::string, std::string>> protections = {
        {"aes256-gcm@openssh.com", "hmac-sha2-256"}, {"aes128-gcm@openssh.com", "hmac-sha2-256"},
        {"aes256-ctr", "hmac-sha2-256"},             {"aes256-ctr", "hmac-sha2-512"},
        {"aes128-ctr", "hmac-sha2-256"},             {"aes128-ctr", "hmac-sha2-512"}};
    std::vector<HandshakeCase> cases;
    for (const auto* kex : {"curve25519-sha256", "curve25519-sha256@libssh.org", "ecdh-sha2-nistp256"}) {
        for (const auto& [type, algorithm] : hostKeys) {
            for (const auto& [cipher, mac] : protections) cases.push_back({kex, type, algorithm, cipher, mac});
        }
    }
    return cases;
}

class SSHTransportHandshakeTest : public testing::TestWithParam<HandshakeCase> {};

TEST_P(SSHTransportHandshakeTest, ReachesServiceAcceptWithTheOneAlgorithmTheServerAllows) {
    const auto& c = GetParam();
    test::SSHDPeer::Options options;
    options.hostKeyTypes = {c.hostKeyType};
    options.rsaHostKeyBits = 3072;
    // With a single name in every list, the negotiation can either land on exactly this
    // combination or fail.
    options.extraConfigLines = {"KexAlgorithms " + c.kex, "HostKeyAlgorithms " + c.hostKeyAlgorithm,
                                "Ciphers " + c.cipher, "MACs " + c.mac};
    test::SSHDPeer peer(options);

    // Declared outside the macro so that the result can be assigned inside it and inspected
    // afterwards.
    std::optional<HandshakeOutcome> outcome;
    ASSERT_NO_THROW(outcome = handshake(peer.port())) << peer.logText();
    const auto& selection = outcome->selection;
    EXPECT_EQ(selection.keyExchangeAlgorithm, c.kex);
    EXPECT_EQ(selection.serverHostKeyAlgorithm, c.hostKeyAlgorithm);
    EXPECT_EQ(selection.encryptionAlgorithmClientToServer, c.cipher);
    EXPECT_EQ(selection.macAlgorithmServerToClient, c.mac);
    // The rsa-sha2 names describe the signature; the key itself is still encoded with the type
    // "ssh-rsa".
    if (c.hostKeyType == "rsa") {
        EXPECT_EQ(outcome->result.hostKey.algorithm, "ssh-rsa");
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, SSHTransportHandshakeTest, testing::ValuesIn(matrix()), caseName);

TEST(SSHTransportHandshakeRSAFloorTest, RefusesA1024BitHostKeyWithTheSizeText) {
    test::SSHDPeer::Options options;
    options.hostKeyTypes = {"rsa"};
    options.rsaHostKeyBits = 1024;
    // Only RSA signatures are offered, so the client cannot avoid the short key by choosing
    // another host key type.
    options.extraConfigLines = {"HostKeyAlgorithms rsa-sha2-256,rsa-sha2-512"};
    test::SSHDPeer peer(options);

    try {
        handshake(peer.port());
        FAIL() << "a 1024-bit host key was accepted";
    } catch (const SSHError& error) {
        EXPECT_EQ(error, SSHError::hostKeyVerificationFailed(
                             "Cheia RSA a host-ului are ~1024 biți, sub minimul de 2048. Serverul ar trebui să ofere "
                             "ed25519/ecdsa sau o cheie RSA ≥2048 biți."));
    }
}

}  // namespace
}  // namespace kestrix
