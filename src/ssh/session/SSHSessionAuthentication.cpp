/*
 * Proves the user's identity to the server once the service request is accepted. A probe without
 * credentials comes first; the method list in the server's refusal then goes to the one path the
 * request chose: password, key file or ssh-agent. Key files that are encrypted, or that the own
 * parser cannot use, are loaded into an agent and end in the same signing routine as agent
 * identities. Public key paths sign over the session identifier, so key exchange has to be done
 * before them. Success is a normal return with `authenticatedAuthMethod_` set under the observed
 * lock; failure is an exception.
 */
#include <algorithm>
#include <filesystem>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ssh/core/SSHAgentClient.hpp"
#include "ssh/core/SSHAgentCoordinator.hpp"
#include "ssh/core/SSHHostValidation.hpp"
#include "ssh/session/SSHSession.hpp"
#include "ssh/session/SSHSessionInternal.hpp"
#include "ssh/transport/SSHPrivateKey.hpp"

namespace kestrix {

namespace asio = boost::asio;
using namespace session_detail;

namespace {

bool contains(const std::vector<std::string>& list, std::string_view name) {
    // Exact, case-sensitive match: "publickey" is found in {"publickey", "password"}, but "public"
    // is not.
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Wraps the list in a failure value just to reuse its formatting, so texts built before an attempt
// read like those built from a server's refusal.
std::string methodsText(const std::vector<std::string>& methods) { return SSHUserAuthFailure{methods, false}.methodsText(); }

// The comment stored with an agent key may be empty; the algorithm name then keeps the label from
// being blank in errors and in the reported method.
std::string identityLabel(const SSHAgentIdentity& identity) {
    return identity.comment.empty() ? identity.algorithmName : identity.comment;
}

// Drops the directories, so the reported authentication method shows `id_key` for
// `/home/user/.ssh/id_key`.
std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

// Waits for the answer and checks it, but sends nothing itself, so the request has to be on its
// way before this is called. A return means the server accepted exactly the service in `name`.
asio::awaitable<void> SSHSession::requestService(std::string name) {
    // Named first: GCC 12 miscompiles a braced temporary in a co_await'ed call.
    std::vector<std::uint8_t> accepted{static_cast<std::uint8_t>(SSHBinaryPacket::MessageID::serviceAccept)};
    const SSHBinaryPacket packet = co_await awaitMessage(std::move(accepted));
    SSHWireReader reader(packet.payload);
    // Steps over the message number; the service name is the string after it.
    reader.readByte();
    const ByteBuffer bytes = reader.readString();
    std::string received(bytes.begin(), bytes.end());
    // The name comes from the server and ends up in an error text. Invalid UTF-8 is emptied, which
    // keeps the text printable and fails the comparison below for a non-empty `name`.
    if (!isValidUTF8(received)) received.clear();
    if (received == name) co_return;
    throw SSHError::authenticationFailed("Serverul a acceptat serviciul " + received + ", nu " + name);
}

// The one place where the authentication steps read from the server. Banners are returned like
// other answers, which is why callers loop: a banner matches none of their branches, so they wait
// again. A payload that does not parse becomes an error starting with the caller's prefix.
asio::awaitable<SSHUserAuthResponse> SSHSession::receiveUserAuthResponse(const std::string& unexpectedPrefix) {
    std::vector<std::uint8_t> answers{51, 52, 53, 60};  // failure, success, banner, public key OK
    const SSHBinaryPacket packet = co_await awaitMessage(std::move(answers));
    if (auto response = SSHUserAuthResponse::parse(packet.payload)) co_return std::move(*response);
    throw SSHError::authenticationFailed(unexpectedPrefix + packet.messageDescription());
}

asio::awaitable<void> SSHSession::authenticate() {
    // A copy taken under the lock. The references below point into it and stay valid across the
    // waits, even if an owner replaces the request or discards its secrets meanwhile.
    const auto stored = request();
    if (!stored) throw SSHError::authenticationFailed("Cererea de autentificare lipsește");
    const std::string& user = stored->host.username;
    const std::string who = user + "@" + stored->host.hostname;
    logInfo("probing auth methods for " + who);
    const auto failure = co_await probeAuthenticationMethods(user);
    // No failure means the server let the user in on the probe alone, so no credential is sent.
    if (!failure) {
        logInfo("auth success without explicit method for " + who);
        updateObserved([&] { authenticatedAuthMethod_ = "none"; });
        co_return;
    }
    // The stored request alone picks the method. The server's list is only checked inside the
    // chosen path, and a refusal there does not lead on to another method.
    const auto& method = stored->authMethod;
    if (const auto* password = method.asPassword()) {
        logInfo("authenticating with password for " + who);
        co_await authenticateWithPassword(user, password->password, failure->availableMethods);
    } else if (const auto* key = method.asPrivateKey()) {
        // An empty passphrase counts as none, here for the log text and later for the choice of
        // how the key is loaded.
        const bool withPassphrase = key->passphrase && !key->passphrase->empty();
        logInfo(std::string("authenticating with ") + (withPassphrase ? "private key + passphrase" : "private key") +
                " for " + who + " using " + key->path);
        co_await authenticateWithPrivateKey(user, key->path, key->passphrase, failure->availableMethods,
                                            stored->agentKeyLifetimeSeconds);
    } else {
        logInfo("authenticating with ssh-agent for " + who);
        co_await authenticateWithAgent(user, failure->availableMethods);
    }
}

// A "none" request normally fails, and that failure carries the methods the server allows. An
// empty result therefore means success, while a value is the expected refusal.
asio::awaitable<std::optional<SSHUserAuthFailure>> SSHSession::probeAuthenticationMethods(std::string username) {
    co_await sendPacket(makeUserAuthNoneRequest(username, sshConnectionServiceName));
    for (;;) {
        const auto response = co_await receiveUserAuthResponse("Răspuns neașteptat la probe auth: ");
        const auto& value = response.value();
        if (std::holds_alternative<SSHUserAuthResponse::Success>(value)) co_return std::nullopt;
        if (const auto* failure = std::get_if<SSHUserAuthResponse::Failure>(&value)) co_return failure->failure;
        if (std::holds_alternative<SSHUserAuthResponse::PublicKeyOK>(value)) {
            throw SSHError::authenticationFailed("Serverul a răspuns cu publickey OK în timpul probei auth=none");
        }
    }
}

asio::awaitable<void> SSHSession::authenticateWithPassword(std::string username, std::string password,
                                                           std::vector<std::string> availableMethods) {
    // Checked before sending, so a password never goes to a server that did not offer the method.
    if (!contains(availableMethods, "password")) {
        throw SSHError::authenticationFailed("Serverul nu permite autentificare cu parolă. Metode disponibile: " +
                                             methodsText(availableMethods));
    }
    co_await sendPacket(makeUserAuthPasswordRequest(username, password, sshConnectionServiceName));
    for (;;) {
        const auto response = co_await receiveUserAuthResponse("Răspuns neașteptat în timpul autentificării cu parolă: ");
        const auto& value = response.value();
        if (std::holds_alternative<SSHUserAuthResponse::Success>(value)) {
            logInfo("password auth success for " + username);
            updateObserved([&] { authenticatedAuthMethod_ = "password"; });
            co_return;
        }
        if (const auto* failure = std::get_if<SSHUserAuthResponse::Failure>(&value)) {
            // Partial success means the password was accepted but the server wants a further
            // method. Only one method is run per connection, so this is still an error, with a
            // text that names the methods left.
            if (failure->failure.partialSuccess) {
                throw SSHError::authenticationFailed("Autentificarea cu parolă a eșuat după un succes parțial. Metode rămase: " +
                                                     failure->failure.methodsText());
            }
            throw SSHError::authenticationFailed("Autentificarea cu parolă a fost respinsă. Metode disponibile: " +
                                                 failure->failure.methodsText());
        }
        if (std::holds_alternative<SSHUserAuthResponse::PublicKeyOK>(value)) {
            throw SSHError::authenticationFailed("Serverul a răspuns cu publickey OK în timpul autentificării cu parolă");
        }
    }
}

// Sends the key without a signature (`std::nullopt`) to ask whether the server would accept it,
// before anything is signed. Returns only on a confirmation; a refusal and an early success both
// throw.
asio::awaitable<void> SSHSession::queryPublicKey(std::string username, std::string algorithm, ByteBuffer publicKeyBlob) {
    co_await sendPacket(makeUserAuthPublicKeyRequest(username, algorithm, publicKeyBlob, std::nullopt));
    for (;;) {
        const auto response = co_await receiveUserAuthResponse("Răspuns neașteptat în timpul verificării cheii publice: ");
        const auto& value = response.value();
        if (const auto* ok = std::get_if<SSHUserAuthResponse::PublicKeyOK>(&value)) {
            // The confirmation must repeat both the algorithm and the key blob that were sent.
            // Otherwise an answer about another key would pass as consent to sign with this one.
            if (ok->algorithmName != algorithm) {
                throw SSHError::authenticationFailed("Serverul a confirmat alt algoritm publickey decât cel solicitat");
            }
            if (ok->publicKeyBlob != publicKeyBlob) {
                throw SSHError::authenticationFailed("Serverul a confirmat un alt public key blob decât cel trimis");
            }
            co_return;
        }
        if (const auto* failure = std::get_if<SSHUserAuthResponse::Failure>(&value)) {
            throw SSHError::authenticationFailed("Serverul a respins cheia publică înainte de semnare. Metode disponibile: " +
                                                 failure->failure.methodsText());
        }
        if (std::holds_alternative<SSHUserAuthResponse::Success>(value)) {
            throw SSHError::authenticationFailed(
                "Serverul a răspuns cu success în faza de probe publickey, ceea ce este neașteptat");
        }
    }
}

// Second half of public key authentication, called after the signed request is sent.
// `rejectionText` comes from the caller because only it knows whether a file or an agent identity
// was tried.
asio::awaitable<void> SSHSession::awaitPublicKeyAuthenticationResult(std::string rejectionText) {
    for (;;) {
        const auto response =
            co_await receiveUserAuthResponse("Răspuns neașteptat în timpul autentificării cu cheie publică: ");
        const auto& value = response.value();
        if (std::holds_alternative<SSHUserAuthResponse::Success>(value)) co_return;
        if (const auto* failure = std::get_if<SSHUserAuthResponse::Failure>(&value)) {
            throw SSHError::authenticationFailed(rejectionText + ". Metode disponibile: " + failure->failure.methodsText());
        }
    }
}

// Has two routes. A non-empty passphrase goes straight to an agent; otherwise the own parser loads
// and signs, and an agent is used only if the parser cannot handle the key.
asio::awaitable<void> SSHSession::authenticateWithPrivateKey(std::string username, std::string path,
                                                             std::optional<std::string> passphrase,
                                                             std::vector<std::string> availableMethods,
                                                             std::optional<int> lifetime) {
    if (!contains(availableMethods, "publickey")) {
        throw SSHError::authenticationFailed("Serverul nu permite autentificare cu cheie publică. Metode disponibile: " +
                                             methodsText(availableMethods));
    }
    // The identifier is part of the signed data, which ties the signature to this connection.
    // Checking it first avoids loading a key that could not be used.
    const auto identifier = sessionIdentifier();
    if (!identifier) throw SSHError::authenticationFailed("Session identifier lipsește pentru semnarea cererii publickey");

    if (passphrase && !passphrase->empty()) {
        co_await authenticateThroughLoadedKey(username, path, passphrase, lifetime,
                                              "Autentificarea cu cheia criptată " + path + " a fost respinsă");
        co_return;
    }

    // C++ does not allow `co_await` inside a catch handler, so the error is kept here and the
    // fallback runs after the handler has ended.
    std::exception_ptr failure;
    try {
        const SSHPrivateKey key = SSHPrivateKey::load(path, passphrase);
        const std::string algorithm(SSHPrivateKey::algorithmName(key.algorithm));
        co_await queryPublicKey(username, algorithm, key.publicKeyBlob);
        const ByteBuffer signedData = makePublicKeySignedData(*identifier, username, algorithm, key.publicKeyBlob);
        // An SSH signature is two length-prefixed strings, the algorithm name and then the raw
        // signature. The name `ssh-ed25519` has 11 bytes and so takes 4 + 11 = 15 bytes before the
        // signature string starts.
        ByteBuffer signatureBlob;
        appendSSHString(signatureBlob, std::string_view(algorithm));
        appendSSHString(signatureBlob, key.sign(signedData));
        co_await sendPacket(makeUserAuthPublicKeyRequest(username, algorithm, key.publicKeyBlob, signatureBlob));
        co_await awaitPublicKeyAuthenticationResult("Autentificarea cu cheia " + path + " a fost respinsă");
        updateObserved([&] { authenticatedAuthMethod_ = "private key (" + fileName(path) + ", " + algorithm + ")"; });
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancellation is passed on unchanged, before the conversion to an SSHError, so that a
    // cancelled login neither turns into an authentication error nor starts the fallback.
    if (isCancellationError(failure)) std::rethrow_exception(failure);
    const SSHError error = toSSHError(failure, &SSHError::authenticationFailed, unknownErrorDetail);
    // Only a key the own parser does not support gets a second try. A refusal by the server or any
    // other failure ends here, so the same key is not offered twice.
    if (!isUnsupportedPrivateKeyError(error)) throw error;
    co_await authenticateThroughLoadedKey(username, path, std::nullopt, lifetime,
                                          "Autentificarea cu cheia " + path + " a fost respinsă");
}

asio::awaitable<void> SSHSession::authenticateThroughLoadedKey(std::string username, std::string path,
                                                               std::optional<std::string> passphrase,
                                                               std::optional<int> lifetime, std::string rejectionText) {
    // With a lifetime the key may go to the user's agent, where it expires; without one it only lives in
    // an agent of this session, stopped when the session ends.
    const bool encrypted = passphrase && !passphrase->empty();
    // Either condition is enough. A passphrase with no lifetime and a plain key with lifetime 3600
    // both go through the coordinator; a plain key with no lifetime, or with 0, takes the
    // temporary agent below.
    if (encrypted || (lifetime && *lifetime > 0)) {
        const auto loaded = co_await agents_->loadIdentity(path, passphrase, lifetime);
        co_await authenticateWithAgentIdentity(username, loaded.identity, loaded.socketPath, rejectionText);
        co_return;
    }
    if (!temporaryAgent_) temporaryAgent_ = agents_->makeTemporaryAgent(strand_);
    // The local copy keeps this agent alive through the waits, even if the member is reset in the
    // meantime.
    auto agent = temporaryAgent_;
    // Holding the error lets the agent be stopped after success and failure alike before the error
    // is thrown on.
    std::exception_ptr failure;
    try {
        const auto loaded = co_await agent->loadIdentity(path);
        co_await authenticateWithAgentIdentity(username, loaded.identity, loaded.socketPath, rejectionText);
    } catch (...) {
        failure = std::current_exception();
    }
    // The key is needed only for this authentication.
    agent->stop();
    // Other operations can run during the waits above, so the member is cleared only if it still
    // holds the agent used here.
    if (temporaryAgent_ == agent) temporaryAgent_.reset();
    if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> SSHSession::authenticateWithAgent(std::string username, std::vector<std::string> availableMethods) {
    if (!contains(availableMethods, "publickey")) {
        throw SSHError::authenticationFailed("Serverul nu permite autentificare cu cheie publică. Metode disponibile: " +
                                             methodsText(availableMethods));
    }
    if (!sessionIdentifier()) {
        throw SSHError::authenticationFailed("Session identifier lipsește pentru semnarea cererii publickey prin ssh-agent");
    }
    // Search order: the agent named by the environment, then the coordinator's ephemeral one. Only
    // when neither exists does the strict lookup run, for its error.
    std::optional<std::string> socket = agentSocketPathFromEnvironment();
    if (!socket) socket = agents_->ephemeralAgentSocketPath();
    if (!socket) socket = agentSocketPathFromEnvironmentStrict();  // throws the missing-agent texts

    const ByteBuffer answer = co_await performAgentRequestAsync(*socket, makeAgentIdentitiesRequest());
    std::vector<SSHAgentIdentity> identities = parseAgentIdentitiesAnswer(answer);
    // Unsupported key types are dropped before the loop, so they cost no login attempt and the
    // empty check covers an agent that holds nothing usable.
    std::erase_if(identities, [](const SSHAgentIdentity& identity) { return !isSupportedAgentKeyType(identity.algorithmName); });
    if (identities.empty()) {
        throw SSHError::authenticationFailed(
            "ssh-agent nu are identități compatibile încărcate. Sunt acceptate ssh-ed25519, ecdsa-sha2-nistp256 și ssh-rsa.");
    }
    if (const auto stored = request()) {
        logInfo("ssh-agent identities available for " + stored->host.username + ": " + std::to_string(identities.size()));
    }
    std::exception_ptr last;
    // Tries the identities in the agent's order until one succeeds: with three keys where the
    // first is refused and the second accepted, the third is never offered. Only an SSHError moves
    // on to the next; any other exception leaves at once.
    for (const auto& identity : identities) {
        try {
            co_await authenticateWithAgentIdentity(username, identity, socket,
                                                   "Autentificarea cu ssh-agent (" + identityLabel(identity) + ") a fost respinsă");
            co_return;
        } catch (const SSHError&) {
            last = std::current_exception();
        }
    }
    // The list was not empty, so a loop that ends without success has stored an error. The caller
    // sees the one from the last identity.
    std::rethrow_exception(last);
}

// Offers one agent key: query the server, have the agent sign, send the signed request, await the
// result. The agent does the signing, so only the public blob is handled here.
asio::awaitable<void> SSHSession::authenticateWithAgentIdentity(std::string username, SSHAgentIdentity identity,
                                                                std::optional<std::string> socketPath,
                                                                std::string rejectionText) {
    const auto identifier = sessionIdentifier();
    if (!identifier) {
        throw SSHError::authenticationFailed("Session identifier lipsește pentru semnarea cererii publickey prin ssh-agent");
    }
    const auto algorithms = signatureAlgorithmsForKeyType(identity.algorithmName);
    if (algorithms.empty()) {
        throw SSHError::authenticationFailed("Tipul de identitate " + identity.algorithmName +
                                             " nu este suportat pentru autentificare prin ssh-agent");
    }
    // Without a path from the caller the environment's agent is used, and the strict lookup throws
    // if there is none.
    const std::string socket = socketPath ? *socketPath : agentSocketPathFromEnvironmentStrict();
    std::exception_ptr last;
    for (const auto& algorithm : algorithms) {
        // A key the server refused is not offered again under another signature algorithm: each offer
        // counts as one more failed login on the server. Only the agent's own failures try the next one.
        bool refusedByServer = false;
        try {
            // The inner try exists only to mark an error from the query as the server's; the outer
            // one stores errors from every step.
            try {
                co_await queryPublicKey(username, algorithm, identity.publicKeyBlob);
            } catch (const SSHError&) {
                refusedByServer = true;
                throw;
            }
            const ByteBuffer signedData = makePublicKeySignedData(*identifier, username, algorithm, identity.publicKeyBlob);
            const ByteBuffer answer =
                co_await performAgentRequestAsync(socket, makeAgentSignRequest(identity.publicKeyBlob, signedData, algorithm));
            const ByteBuffer signatureBlob = parseAgentSignResponse(answer, algorithm);
            co_await sendPacket(makeUserAuthPublicKeyRequest(username, algorithm, identity.publicKeyBlob, signatureBlob));
            // From here on only the server's verdict is awaited, so a failure must stop the loop.
            // While the agent signs, the flag is still false, and a failure there leaves the next
            // algorithm open.
            refusedByServer = true;
            co_await awaitPublicKeyAuthenticationResult(rejectionText + " [" + algorithm + "]");
            updateObserved([&] {
                authenticatedAuthMethod_ = "ssh-agent (" + identityLabel(identity) + ", " + algorithm + ")";
            });
            logInfo("public key auth success for " + username + " with " + algorithm);
            co_return;
        } catch (const SSHError&) {
            last = std::current_exception();
        }
        // Reached only after an error. With two algorithms, an agent that fails to sign with the
        // first leads to a query for the second; a server that refuses the first ends the loop
        // here.
        if (refusedByServer) break;
    }
    // At least one algorithm was tried and each failed pass stores its error, so `last` is never
    // null here.
    std::rethrow_exception(last);
}

}  // namespace kestrix
