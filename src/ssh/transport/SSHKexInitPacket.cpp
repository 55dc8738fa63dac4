/*
 * Builds, encodes and parses the messages that open an SSH key exchange. The client's packet is
 * made from a proposal and encoded to a payload, while a received payload is parsed back into the
 * same structure. encode and parse walk the name-lists in the same fixed order, so the two must
 * change together. Parsers check the message number first and refuse leftover bytes at the end.
 */
#include "ssh/transport/SSHKexInitPacket.hpp"

#include "ssh/core/SSHError.hpp"
#include "ssh/transport/SSHWireReader.hpp"

namespace kestrix {


const SSHAlgorithmProposal& SSHAlgorithmProposal::clientDefault() {
    // Built on the first call and then shared by reference; C++ makes this initialisation
    // thread-safe. The order of names matters, as SSH negotiation takes the client's first cipher
    // or MAC that the server also lists.
    static const SSHAlgorithmProposal proposal = [] {
        const std::vector<std::string> ciphers = {"aes256-gcm@openssh.com", "aes128-gcm@openssh.com", "AEAD_AES_256_GCM",
                                                  "AEAD_AES_128_GCM",       "aes256-ctr",             "aes128-ctr"};
        const std::vector<std::string> macs = {"hmac-sha2-256", "hmac-sha2-512"};
        SSHAlgorithmProposal p;
        // The last entry is a marker that announces OpenSSH's strict key exchange extension, not a
        // method that can be negotiated.
        p.keyExchangeAlgorithms = {"curve25519-sha256", "curve25519-sha256@libssh.org", "ecdh-sha2-nistp256",
                                   "kex-strict-c-v00@openssh.com"};
        p.serverHostKeyAlgorithms = {"ssh-ed25519", "ecdsa-sha2-nistp256", "rsa-sha2-512", "rsa-sha2-256"};
        p.encryptionAlgorithmsClientToServer = ciphers;
        p.encryptionAlgorithmsServerToClient = ciphers;
        p.macAlgorithmsClientToServer = macs;
        p.macAlgorithmsServerToClient = macs;
        p.compressionAlgorithmsClientToServer = {"none"};
        p.compressionAlgorithmsServerToClient = {"none"};
        return p;
    }();
    return proposal;
}

// firstKexPacketFollows and reserved keep their defaults of false and 0, so no guessed key
// exchange packet is announced. Each call draws a new cookie, so two packets from one proposal
// differ.
SSHKexInitPacket SSHKexInitPacket::makeClient(const SSHAlgorithmProposal& p) {
    SSHKexInitPacket packet;
    packet.cookie = secureRandomBytes(16);
    packet.keyExchangeAlgorithms = p.keyExchangeAlgorithms;
    packet.serverHostKeyAlgorithms = p.serverHostKeyAlgorithms;
    packet.encryptionAlgorithmsClientToServer = p.encryptionAlgorithmsClientToServer;
    packet.encryptionAlgorithmsServerToClient = p.encryptionAlgorithmsServerToClient;
    packet.macAlgorithmsClientToServer = p.macAlgorithmsClientToServer;
    packet.macAlgorithmsServerToClient = p.macAlgorithmsServerToClient;
    packet.compressionAlgorithmsClientToServer = p.compressionAlgorithmsClientToServer;
    packet.compressionAlgorithmsServerToClient = p.compressionAlgorithmsServerToClient;
    packet.languagesClientToServer = p.languagesClientToServer;
    packet.languagesServerToClient = p.languagesServerToClient;
    return packet;
}

// The values are matched to the fields by position. All ten have the same type, so a swapped pair
// would still compile and silently exchange the directions.
SSHAlgorithmProposal SSHKexInitPacket::proposal() const {
    return {keyExchangeAlgorithms,
            serverHostKeyAlgorithms,
            encryptionAlgorithmsClientToServer,
            encryptionAlgorithmsServerToClient,
            macAlgorithmsClientToServer,
            macAlgorithmsServerToClient,
            compressionAlgorithmsClientToServer,
            compressionAlgorithmsServerToClient,
            languagesClientToServer,
            languagesServerToClient};
}

// Gives the payload only, without packet length or padding. The cookie is written without a
// length, so it must be 16 bytes for parse to find the lists. With ten empty lists the result is 1
// + 16 + 40 + 1 + 4 = 62 bytes.
std::vector<std::uint8_t> SSHKexInitPacket::encode() const {
    std::vector<std::uint8_t> out;
    out.reserve(512);
    out.push_back(20);
    out.insert(out.end(), cookie.begin(), cookie.end());
    for (const auto* list : {&keyExchangeAlgorithms, &serverHostKeyAlgorithms, &encryptionAlgorithmsClientToServer,
                             &encryptionAlgorithmsServerToClient, &macAlgorithmsClientToServer,
                             &macAlgorithmsServerToClient, &compressionAlgorithmsClientToServer,
                             &compressionAlgorithmsServerToClient, &languagesClientToServer, &languagesServerToClient}) {
        appendSSHNameList(out, *list);
    }
    out.push_back(firstKexPacketFollows ? 1 : 0);
    appendSSHUInt32(out, reserved);
    return out;
}

SSHKexInitPacket SSHKexInitPacket::parse(const SSHBinaryPacket& packet) {
    // The empty test must come first, as it protects the access to the first byte.
    if (packet.payload.empty() || packet.payload[0] != 20) {
        throw SSHError::handshakeFailed("Pachetul primit nu este SSH_MSG_KEXINIT");
    }
    SSHWireReader reader(std::span<const std::uint8_t>(packet.payload));
    // Skips the message number that was checked above.
    reader.readByte();
    SSHKexInitPacket result;
    result.cookie = reader.readData(16);
    for (auto* list : {&result.keyExchangeAlgorithms, &result.serverHostKeyAlgorithms,
                       &result.encryptionAlgorithmsClientToServer, &result.encryptionAlgorithmsServerToClient,
                       &result.macAlgorithmsClientToServer, &result.macAlgorithmsServerToClient,
                       &result.compressionAlgorithmsClientToServer, &result.compressionAlgorithmsServerToClient,
                       &result.languagesClientToServer, &result.languagesServerToClient}) {
        *list = reader.readNameList();
    }
    // Any nonzero byte reads as true but encode writes 1, so encoding a parsed packet may not
    // restore the received bytes. Work that depends on the exact bytes needs the original payload.
    result.firstKexPacketFollows = reader.readByte() != 0;
    result.reserved = reader.readUInt32();
    if (!reader.atEnd()) throw SSHError::handshakeFailed("KEXINIT conține date suplimentare neparse");
    return result;
}

// Splits the reply into its three length-prefixed strings, in wire order. Only the framing is
// checked: neither the keys nor the signature are verified here, so the result is still unproven
// server input.
SSHKexEcdhReply SSHKexEcdhReply::parse(const SSHBinaryPacket& packet) {
    if (packet.payload.empty() || packet.payload[0] != 31) {
        throw SSHError::handshakeFailed("Pachetul primit nu este SSH_MSG_KEX_ECDH_REPLY");
    }
    SSHWireReader reader(std::span<const std::uint8_t>(packet.payload));
    reader.readByte();
    SSHKexEcdhReply reply;
    reply.hostKeyBlob = reader.readString();
    reply.serverEphemeralPublicKey = reader.readString();
    reply.signatureBlob = reader.readString();
    if (!reader.atEnd()) throw SSHError::handshakeFailed("KEX_ECDH_REPLY conține date suplimentare neparse");
    return reply;
}

}  // namespace kestrix
