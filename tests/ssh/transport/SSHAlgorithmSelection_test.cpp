/*
 * Checks the KEXINIT packet, the choice of algorithms and the parsing of the key exchange reply.
 * Payloads built by encode or by hand are wrapped by packetWith and fed to parse, while
 * serverOffering builds a proposal that negotiate matches against the client's defaults. Refusals
 * are compared with their exact text, so changing a message, or the client's algorithm lists,
 * means changing the strings here.
 */
#include "SSHTestVectors.hpp"

#include "ssh/transport/SSHAlgorithmSelection.hpp"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

SSHBinaryPacket packetWith(ByteBuffer payload) {
    SSHBinaryPacket packet;
    packet.payload = std::move(payload);
    return packet;
}

// Starting from makeClient leaves compression as the client offers it, which is why the summary
// below shows none for both directions. Each cipher and MAC list serves both directions.
SSHKexInitPacket serverOffering(std::vector<std::string> kex, std::vector<std::string> hostKeys,
                                std::vector<std::string> ciphers, std::vector<std::string> macs) {
    SSHKexInitPacket server = SSHKexInitPacket::makeClient();
    server.keyExchangeAlgorithms = std::move(kex);
    server.serverHostKeyAlgorithms = std::move(hostKeys);
    server.encryptionAlgorithmsClientToServer = server.encryptionAlgorithmsServerToClient = std::move(ciphers);
    server.macAlgorithmsClientToServer = server.macAlgorithmsServerToClient = std::move(macs);
    return server;
}

TEST(SSHKexInitPacketTest, TheClientPayloadHasItsFixedLayout) {
    const auto packet = SSHKexInitPacket::makeClient();
    const auto payload = packet.encode();
    ASSERT_EQ(payload.size(), 477u);
    EXPECT_EQ(payload[0], 0x14);
    EXPECT_TRUE(std::equal(packet.cookie.begin(), packet.cookie.end(), payload.begin() + 1));
    // The 16-byte cookie takes bytes 1 to 16, so the first name-list starts at 17 with its length,
    // 0x5E or 94, followed by 94 characters of names.
    EXPECT_EQ(ByteBuffer(payload.begin() + 17, payload.begin() + 21), (ByteBuffer{0, 0, 0, 0x5E}));
    EXPECT_EQ(std::string(payload.begin() + 21, payload.begin() + 21 + 94),
              "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,kex-strict-c-v00@openssh.com");
    // Two empty language lists of 4 bytes each, the one-byte first-packet flag and a reserved
    // 4-byte integer: 4 + 4 + 1 + 4 = 13.
    EXPECT_EQ(ByteBuffer(payload.end() - 13, payload.end()), ByteBuffer(13, 0));
    EXPECT_NE(SSHKexInitPacket::makeClient().cookie, packet.cookie);
    EXPECT_EQ(SSHKexInitPacket::parse(packetWith(payload)), packet);
}

TEST(SSHKexInitPacketTest, ParsingRefusesOtherMessagesAndStrayBytes) {
    auto payload = SSHKexInitPacket::makeClient().encode();
    auto longer = payload;
    longer.push_back(0);
    auto shorter = payload;
    shorter.pop_back();
    auto followed = payload;
    // The last 4 bytes are the reserved integer, so the fifth from the end is the flag.
    followed[followed.size() - 5] = 1;
    EXPECT_TRUE(SSHKexInitPacket::parse(packetWith(followed)).firstKexPacketFollows);
    struct Case {
        ByteBuffer payload;
        std::string text;
    };
    // An empty payload gets the same refusal as a wrong message number. Cutting one byte leaves 3
    // of the last integer's 4, hence the readUInt32 text, and type 20 with 3 bytes after it runs
    // out inside the 16-byte cookie.
    const std::vector<Case> cases = {
        {{}, "Pachetul primit nu este SSH_MSG_KEXINIT"},
        {{21}, "Pachetul primit nu este SSH_MSG_KEXINIT"},
        {longer, "KEXINIT conține date suplimentare neparse"},
        {shorter, "Buffer SSH insuficient pentru readUInt32"},
        {ByteBuffer{20, 1, 2, 3}, "Buffer SSH insuficient pentru readData(16)"},
    };
    for (const auto& c : cases) {
        test::expectSSHError([&] { SSHKexInitPacket::parse(packetWith(c.payload)); }, SSHError::handshakeFailed(c.text));
    }
}

TEST(SSHAlgorithmSelectionTest, TheClientOrderDecidesAndNamesMatchExactly) {
    const auto& client = SSHAlgorithmProposal::clientDefault();
    // The server's order differs from the client's, and the client's first choice that the server
    // also has wins: curve25519-sha256, although ecdh-sha2-nistp256 stands first here.
    auto server = serverOffering({"ecdh-sha2-nistp256", "curve25519-sha256", "kex-strict-s-v00@openssh.com"},
                                 {"rsa-sha2-256", "ssh-ed25519"}, {"aes128-ctr", "aes256-gcm@openssh.com"},
                                 {"hmac-sha2-512", "hmac-sha2-256"});
    // Unlike the other lists, languages need no match: the result is left empty and the handshake
    // goes on.
    server.languagesClientToServer = {"ro"};
    const auto selection = SSHAlgorithmSelection::negotiate(client, server);
    EXPECT_EQ(selection.summary(),
              "kex=curve25519-sha256, hostkey=ssh-ed25519, enc(c2s)=aes256-gcm@openssh.com, "
              "enc(s2c)=aes256-gcm@openssh.com, mac(c2s)=hmac-sha2-256, mac(s2c)=hmac-sha2-256, cmp(c2s)=none, "
              "cmp(s2c)=none");
    EXPECT_FALSE(selection.languageClientToServer.has_value());

    // Matching compares names only, so a marker both sides list is chosen like any algorithm. The
    // server marker above differs by one letter, s for c, and does not match.
    const auto markerOnly = serverOffering({"kex-strict-c-v00@openssh.com"}, {"ssh-ed25519"}, {"aes128-ctr"}, {"hmac-sha2-256"});
    EXPECT_EQ(SSHAlgorithmSelection::negotiate(client, markerOnly).keyExchangeAlgorithm, "kex-strict-c-v00@openssh.com");
}

TEST(SSHAlgorithmSelectionTest, NamesTheFirstListWithoutACommonAlgorithm) {
    const auto& client = SSHAlgorithmProposal::clientDefault();
    struct Case {
        SSHKexInitPacket server;
        std::string text;
    };
    // In each case only one kind of list lacks a shared name, so the message must name that kind.
    // Ciphers and MACs then miss in both directions, and c2s is the one reported. AES256-CTR fails
    // because case counts.
    const std::vector<Case> cases = {
        {serverOffering({"curve25519-sha256"}, {"ssh-rsa"}, {"aes128-ctr"}, {"hmac-sha2-256"}),
         "Nu există algoritm comun pentru server host key. Client=ssh-ed25519,ecdsa-sha2-nistp256,rsa-sha2-512,"
         "rsa-sha2-256 Server=ssh-rsa"},
        {serverOffering({"curve25519-sha256"}, {"ssh-ed25519"}, {"AES256-CTR"}, {"hmac-sha2-256"}),
         "Nu există algoritm comun pentru encryption c2s. Client=aes256-gcm@openssh.com,aes128-gcm@openssh.com,"
         "AEAD_AES_256_GCM,AEAD_AES_128_GCM,aes256-ctr,aes128-ctr Server=AES256-CTR"},
        // AES-GCM does not excuse the MAC lists.
        {serverOffering({"curve25519-sha256"}, {"ssh-ed25519"}, {"aes256-gcm@openssh.com"}, {"hmac-sha1"}),
         "Nu există algoritm comun pentru mac c2s. Client=hmac-sha2-256,hmac-sha2-512 Server=hmac-sha1"},
        {serverOffering({}, {"ssh-ed25519"}, {"aes128-ctr"}, {"hmac-sha2-256"}),
         "Nu există algoritm comun pentru key exchange. Client=curve25519-sha256,curve25519-sha256@libssh.org,"
         "ecdh-sha2-nistp256,kex-strict-c-v00@openssh.com Server="},
    };
    for (const auto& c : cases) {
        test::expectSSHError([&] { SSHAlgorithmSelection::negotiate(client, c.server); }, SSHError::handshakeFailed(c.text));
    }
}

TEST(SSHKexEcdhReplyTest, ReadsThreeStringsAndNothingMore) {
    ByteBuffer payload{31};
    appendSSHString(payload, std::string_view("hostkey"));
    appendSSHString(payload, std::string_view("Q_S"));
    appendSSHString(payload, std::string_view("sig"));
    const auto reply = SSHKexEcdhReply::parse(packetWith(payload));
    EXPECT_EQ(std::string(reply.serverEphemeralPublicKey.begin(), reply.serverEphemeralPublicKey.end()), "Q_S");
    payload.push_back(0);
    test::expectSSHError([&] { SSHKexEcdhReply::parse(packetWith(payload)); },
                         SSHError::handshakeFailed("KEX_ECDH_REPLY conține date suplimentare neparse"));
    // A valid KEXINIT starts with 20 rather than 31, so it is turned away by its message number.
    test::expectSSHError([&] { SSHKexEcdhReply::parse(packetWith(SSHKexInitPacket::makeClient().encode())); },
                         SSHError::handshakeFailed("Pachetul primit nu este SSH_MSG_KEX_ECDH_REPLY"));
}

}  // namespace
}  // namespace kestrix
