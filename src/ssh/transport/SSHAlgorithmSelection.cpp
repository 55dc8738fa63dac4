/*
 * Settles which algorithms a connection uses by comparing the client's name lists with those in
 * the server's key exchange packet. Each category is decided separately by the same search, in the
 * client's order of preference. A category without a common name ends the negotiation with a
 * handshake error, except for the languages, which may stay unset.
 */
#include "ssh/transport/SSHAlgorithmSelection.hpp"

#include "ssh/core/SSHError.hpp"

#include <algorithm>

namespace kestrix {

namespace {

// Comma-separated, used for the error text; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        if (!text.empty()) text += ',';
        text += name;
    }
    return text;
}

// Walks the client list from the front, so its order decides: client "a,b" against server "b,a"
// gives "a". An empty list on either side gives no result.
std::optional<std::string> firstCommon(const std::vector<std::string>& client, const std::vector<std::string>& server) {
    for (const auto& name : client) {
        if (std::find(server.begin(), server.end(), name) != server.end()) return name;
    }
    return std::nullopt;
}

}  // namespace

// Puts both complete lists in the error, so a failed handshake shows what each side offered.
std::string SSHAlgorithmSelection::selectAlgorithm(const std::vector<std::string>& client,
                                                   const std::vector<std::string>& server, const std::string& label) {
    if (auto name = firstCommon(client, server)) return *name;
    throw SSHError::handshakeFailed("Nu există algoritm comun pentru " + label + ". Client=" + joined(client) +
                                    " Server=" + joined(server));
}

SSHAlgorithmSelection SSHAlgorithmSelection::negotiate(const SSHAlgorithmProposal& client, const SSHKexInitPacket& server) {
    SSHAlgorithmSelection s;
    s.keyExchangeAlgorithm = selectAlgorithm(client.keyExchangeAlgorithms, server.keyExchangeAlgorithms, "key exchange");
    s.serverHostKeyAlgorithm =
        selectAlgorithm(client.serverHostKeyAlgorithms, server.serverHostKeyAlgorithms, "server host key");
    s.encryptionAlgorithmClientToServer = selectAlgorithm(
        client.encryptionAlgorithmsClientToServer, server.encryptionAlgorithmsClientToServer, "encryption c2s");
    s.encryptionAlgorithmServerToClient = selectAlgorithm(
        client.encryptionAlgorithmsServerToClient, server.encryptionAlgorithmsServerToClient, "encryption s2c");
    // A common MAC name is required whatever cipher was chosen above, even for an AEAD cipher that
    // authenticates packets by itself.
    s.macAlgorithmClientToServer =
        selectAlgorithm(client.macAlgorithmsClientToServer, server.macAlgorithmsClientToServer, "mac c2s");
    s.macAlgorithmServerToClient =
        selectAlgorithm(client.macAlgorithmsServerToClient, server.macAlgorithmsServerToClient, "mac s2c");
    s.compressionAlgorithmClientToServer = selectAlgorithm(
        client.compressionAlgorithmsClientToServer, server.compressionAlgorithmsClientToServer, "compression c2s");
    s.compressionAlgorithmServerToClient = selectAlgorithm(
        client.compressionAlgorithmsServerToClient, server.compressionAlgorithmsServerToClient, "compression s2c");
    // Uses firstCommon directly, because a missing common language must not stop the handshake.
    s.languageClientToServer = firstCommon(client.languagesClientToServer, server.languagesClientToServer);
    s.languageServerToClient = firstCommon(client.languagesServerToClient, server.languagesServerToClient);
    return s;
}

// For a caller that holds the client's side as a packet: its proposal is extracted and goes
// through the same negotiation.
SSHAlgorithmSelection SSHAlgorithmSelection::negotiateBetweenKexInits(const SSHKexInitPacket& client,
                                                                      const SSHKexInitPacket& server) {
    return negotiate(client.proposal(), server);
}

// One line with the eight mandatory choices; the languages are left out.
std::string SSHAlgorithmSelection::summary() const {
    return "kex=" + keyExchangeAlgorithm + ", hostkey=" + serverHostKeyAlgorithm +
           ", enc(c2s)=" + encryptionAlgorithmClientToServer + ", enc(s2c)=" + encryptionAlgorithmServerToClient +
           ", mac(c2s)=" + macAlgorithmClientToServer + ", mac(s2c)=" + macAlgorithmServerToClient +
           ", cmp(c2s)=" + compressionAlgorithmClientToServer + ", cmp(s2c)=" + compressionAlgorithmServerToClient;
}

}  // namespace kestrix
