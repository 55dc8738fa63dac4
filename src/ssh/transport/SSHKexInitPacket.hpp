/*
 * Declares the plain values passed around during SSH algorithm negotiation and key exchange. A
 * proposal holds only the algorithm lists, a KEXINIT packet adds the cookie and trailing fields,
 * and the transcript keeps banners and raw payloads for the exchange hash. The values own their
 * data, so they stay valid after the packet they were parsed from is gone.
 */
#pragma once

#include "ssh/transport/SSHBinaryPacket.hpp"
#include "ssh/transport/SSHProtocolBanner.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrix {

// The ten name-lists of one side of the algorithm negotiation.
struct SSHAlgorithmProposal {
    // Names stand in order of preference, so reordering a list can change what is negotiated.
    std::vector<std::string> keyExchangeAlgorithms;
    std::vector<std::string> serverHostKeyAlgorithms;
    std::vector<std::string> encryptionAlgorithmsClientToServer;
    std::vector<std::string> encryptionAlgorithmsServerToClient;
    std::vector<std::string> macAlgorithmsClientToServer;
    std::vector<std::string> macAlgorithmsServerToClient;
    std::vector<std::string> compressionAlgorithmsClientToServer;
    std::vector<std::string> compressionAlgorithmsServerToClient;
    std::vector<std::string> languagesClientToServer;
    std::vector<std::string> languagesServerToClient;

    // The one proposal the client sends in every KEXINIT.
    static const SSHAlgorithmProposal& clientDefault();

    // Compares the lists element by element, so the same names in another order are not equal.
    friend bool operator==(const SSHAlgorithmProposal&, const SSHAlgorithmProposal&) = default;
};

// One SSH_MSG_KEXINIT message.
struct SSHKexInitPacket {
    // 16 random bytes, stored on the wire without a length prefix.
    std::vector<std::uint8_t> cookie;
    std::vector<std::string> keyExchangeAlgorithms;
    std::vector<std::string> serverHostKeyAlgorithms;
    std::vector<std::string> encryptionAlgorithmsClientToServer;
    std::vector<std::string> encryptionAlgorithmsServerToClient;
    std::vector<std::string> macAlgorithmsClientToServer;
    std::vector<std::string> macAlgorithmsServerToClient;
    std::vector<std::string> compressionAlgorithmsClientToServer;
    std::vector<std::string> compressionAlgorithmsServerToClient;
    std::vector<std::string> languagesClientToServer;
    std::vector<std::string> languagesServerToClient;
    // True when the sender has already sent a guessed key exchange packet right after this
    // message.
    bool firstKexPacketFollows = false;
    std::uint32_t reserved = 0;

    // The client's KEXINIT: the proposal with a fresh random cookie.
    static SSHKexInitPacket makeClient(const SSHAlgorithmProposal& proposal = SSHAlgorithmProposal::clientDefault());

    // Copies out the lists alone; cookie, flag and reserved value are left behind.
    SSHAlgorithmProposal proposal() const;
    std::vector<std::uint8_t> encode() const;
    // Throws if the payload has another message number or bytes left over after the reserved
    // field.
    static SSHKexInitPacket parse(const SSHBinaryPacket& packet);

    friend bool operator==(const SSHKexInitPacket&, const SSHKexInitPacket&) = default;
};

// The server's SSH_MSG_KEX_ECDH_REPLY.
struct SSHKexEcdhReply {
    // Still in encoded form, with the key type inside the blob.
    std::vector<std::uint8_t> hostKeyBlob;
    // Raw bytes whose meaning depends on the negotiated method, such as a 65-byte point for P-256.
    std::vector<std::uint8_t> serverEphemeralPublicKey;
    std::vector<std::uint8_t> signatureBlob;

    static SSHKexEcdhReply parse(const SSHBinaryPacket& packet);

    friend bool operator==(const SSHKexEcdhReply&, const SSHKexEcdhReply&) = default;
};

// What the exchange hash of one key exchange is computed from.
struct SSHKeyExchangeTranscript {
    SSHProtocolBanner clientBanner;
    SSHProtocolBanner serverBanner;
    // Whole payloads starting with the message number, without packet framing. Both sides must
    // hash identical bytes, so these are kept as sent and received instead of being encoded again.
    std::vector<std::uint8_t> clientKexInitPayload;
    std::vector<std::uint8_t> serverKexInitPayload;

    friend bool operator==(const SSHKeyExchangeTranscript&, const SSHKeyExchangeTranscript&) = default;
};

}  // namespace kestrix
