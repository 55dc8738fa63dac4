/*
 * Holds the outcome of algorithm negotiation as plain names, one per category and direction, along
 * with the static functions that compute it from both sides' offers.
 */
#pragma once

#include "ssh/transport/SSHKexInitPacket.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kestrix {

// The algorithms both sides agreed on.
struct SSHAlgorithmSelection {
    std::string keyExchangeAlgorithm;
    std::string serverHostKeyAlgorithm;
    std::string encryptionAlgorithmClientToServer;
    std::string encryptionAlgorithmServerToClient;
    std::string macAlgorithmClientToServer;
    std::string macAlgorithmServerToClient;
    std::string compressionAlgorithmClientToServer;
    std::string compressionAlgorithmServerToClient;
    // Empty when the two sides share no language tag, which is not an error.
    std::optional<std::string> languageClientToServer;
    std::optional<std::string> languageServerToClient;

    // Throws a handshake error at the first mandatory category with nothing in common, so a
    // returned selection has all eight algorithm names filled in.
    static SSHAlgorithmSelection negotiate(const SSHAlgorithmProposal& client, const SSHKexInitPacket& server);
    static SSHAlgorithmSelection negotiateBetweenKexInits(const SSHKexInitPacket& client, const SSHKexInitPacket& server);
    // The first client name the server also lists; the server's order plays no part.
    static std::string selectAlgorithm(const std::vector<std::string>& client, const std::vector<std::string>& server,
                                       const std::string& label);

    std::string summary() const;

    friend bool operator==(const SSHAlgorithmSelection&, const SSHAlgorithmSelection&) = default;
};

}  // namespace kestrix
