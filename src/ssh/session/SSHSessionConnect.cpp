#include <algorithm>
#include <chrono>
#include <cmath>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/core/SSHHostValidation.hpp"
#include "ssh/core/SSHShellChannel.hpp"
#include "ssh/session/SSHSession.hpp"
#include "ssh/session/SSHSessionInternal.hpp"
#include "ssh/transport/ProxyCommandTransport.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "ssh/transport/SSHTransportKeys.hpp"
#include "ssh/transport/SSHTransportReader.hpp"
#include "ssh/transport/SocketConnection.hpp"

namespace kestrix {

namespace asio = boost::asio;
using namespace session_detail;

namespace {

constexpr std::string_view strictServerMarker = "kex-strict-s-v00@openssh.com";
constexpr std::string_view strictClientMarker = "kex-strict-c-v00@openssh.com";

bool isStrictMarker(const std::string& name) { return name == strictServerMarker || name == strictClientMarker; }

bool listsStrictServerMarker(const SSHKexInitPacket& packet) {
    return std::find(packet.keyExchangeAlgorithms.begin(), packet.keyExchangeAlgorithms.end(), strictServerMarker) !=
           packet.keyExchangeAlgorithms.end();
}

SSHHostKey hostKeyOf(const SSHKeyExchangeResult& result) {
    return SSHHostKey{result.hostKey.algorithm, sha256Fingerprint(result.hostKey.blob)};
}

// One engine per exchange, each with a fresh ephemeral key.
class KeyExchangeEngine {
public:
    static std::optional<KeyExchangeEngine> make(const std::string& name) {
        if (name == "curve25519-sha256" || name == "curve25519-sha256@libssh.org") {
            return KeyExchangeEngine(std::make_unique<SSHCurve25519KeyExchange>());
        }
        if (name == "ecdh-sha2-nistp256") return KeyExchangeEngine(std::make_unique<SSHECDHNistP256KeyExchange>());
        return std::nullopt;
    }
    ByteBuffer initPayload() const {
        return std::visit([](const auto& engine) { return engine->makeInitPayload(); }, engine_);
    }
    SSHKeyExchangeResult complete(const SSHBinaryPacket& reply, const SSHKeyExchangeTranscript& transcript,
                                  const SSHAlgorithmSelection& selection) const {
        return std::visit([&](const auto& engine) { return engine->complete(reply, transcript, selection); }, engine_);
    }

private:
    using Engine = std::variant<std::unique_ptr<SSHCurve25519KeyExchange>, std::unique_ptr<SSHECDHNistP256KeyExchange>>;
    explicit KeyExchangeEngine(Engine engine) : engine_(std::move(engine)) {}
    Engine engine_;
};

}  // namespace

void SSHSession::addTrustedJumpHostKeys(SSHConnectionRequest& request) const {
    if (!hostKeyStore_) return;
    const auto records = hostKeyStore_->records();
    for (const auto& hop : parseProxyJumpHops(request.host.proxyJump)) {
        try {
            const auto address = parseProxyJumpHopAddress(hop);
            const auto found = records.find(SSHHostKeyStore::recordKey(address.hostname, address.port));
            if (found != records.end()) request.proxyJumpHops[hop].trustedKey = found->second.key;
        } catch (const SSHError&) {
            // The transport refuses the value with its own words.
        }
    }
}

bool SSHSession::strictKeyExchangeInForce() const { return remoteKexInit_ && listsStrictServerMarker(*remoteKexInit_); }

// MARK: connect sequence

asio::awaitable<void> SSHSession::runConnectSequence(SSHConnectionRequest request) {
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
        co_await asio::this_coro::reset_cancellation_state();
        co_await socketDisconnect();
        throwCancellation();
    }
    {
        std::exception_ptr failure;
        try {
            if (request.host.proxyJump) addTrustedJumpHostKeys(request);
            // A named awaitable: GCC 12 destroys some temporaries of a co_await inside a branch twice.
            auto open = request.host.proxyJump ? socketConnection_->connectViaProxyJump(request)
                                               : socketConnection_->connect(request);
            co_await std::move(open);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_await asio::this_coro::reset_cancellation_state();
            co_await socketDisconnect();
            std::rethrow_exception(failure);
        }
    }
    logInfo("socket connected to " + request.host.hostname + ":" + std::to_string(request.host.port));
    reportState(SSHConnectionState::Case::socketConnected);
    reportState(SSHConnectionState::Case::handshaking);

    SSHProtocolBanner clientBanner{"SSH-2.0-Kestrix", "2.0", "Kestrix", std::nullopt};
    updateObserved([&] {
        localBanner_ = clientBanner;
    });
    const std::string line = clientBanner.rawLine + "\r\n";
    co_await socketConnection_->send(ByteBuffer(line.begin(), line.end()));

    SSHProtocolBanner serverBanner = co_await transportReader_->readBanner(socketConnection_);
    if (serverBanner.protocolVersion != "2.0" && serverBanner.protocolVersion != "1.99") {
        auto error = SSHError::handshakeFailed("Versiune SSH remote nesuportată: " + serverBanner.protocolVersion);
        reportState(SSHConnectionState::failed(error));
        throw error;
    }
    updateObserved([&] {
        remoteBanner_ = serverBanner;
    });
    logInfo("handshake banner ok: remote=" + serverBanner.protocolVersion + " " + serverBanner.softwareVersion);

    const SSHAlgorithmProposal& proposal = SSHAlgorithmProposal::clientDefault();
    localKexInit_ = SSHKexInitPacket::makeClient(proposal);
    const ByteBuffer clientKexInitPayload = localKexInit_->encode();
    co_await sendPlainPacket(ByteBuffer(clientKexInitPayload));

    SSHBinaryPacket first = co_await transportReader_->readPlainPacket(socketConnection_);
    ++inboundSequence_;
    lastInboundPacket_ = first;
    if (first.messageIDByte() != static_cast<std::uint8_t>(SSHBinaryPacket::MessageID::kexInit)) {
        auto error = SSHError::handshakeFailed("Serverul a trimis " + first.messageDescription() + " înainte de SSH_MSG_KEXINIT");
        reportState(SSHConnectionState::failed(error));
        throw error;
    }
    remoteKexInit_ = SSHKexInitPacket::parse(first);
    SSHAlgorithmSelection selection = SSHAlgorithmSelection::negotiate(proposal, *remoteKexInit_);
    updateObserved([&] {
        negotiatedAlgorithms_ = selection;
    });
    logInfo("negotiated algorithms: " + selection.summary());
    if (isStrictMarker(selection.keyExchangeAlgorithm)) {
        throw SSHError::handshakeFailed(
            "Serverul a încercat să negocieze un marker strict-KEX ca algoritm real de key exchange");
    }
    const bool strict = listsStrictServerMarker(*remoteKexInit_);
    if (strict) logInfo("strict KEX activ; sequence numbers se resetează la 0 după NEWKEYS");

    keyExchangeTranscript_ = SSHKeyExchangeTranscript{clientBanner, serverBanner, clientKexInitPayload, first.payload};
    SSHKeyExchangeResult result = co_await performKeyExchange(*keyExchangeTranscript_, selection, strict);
    keyExchangeResult_ = result;
    const SSHHostKey hostKey = hostKeyOf(result);
    updateObserved([&] {
        receivedHostKey_ = hostKey;
    });
    reportState(SSHConnectionState::Case::verifyingHost);
    const auto hostKeyValidation = co_await verifyHostKey(hostKey, request);
    logInfo("host key verified: " + hostKey.algorithm + " " + hostKey.fingerprint);

    ByteBuffer identifier;
    updateObserved([&] {
        if (!sessionIdentifier_) sessionIdentifier_ = result.exchangeHash;
        identifier = *sessionIdentifier_;
    });
    const SSHTransportKeys keys = SSHTransportKeys::derive(result.sharedSecret, result.exchangeHash, identifier, selection);

    const ByteBuffer newKeys{static_cast<std::uint8_t>(SSHBinaryPacket::MessageID::newKeys)};
    co_await sendPlainPacket(newKeys);
    SSHBinaryPacket serverNewKeys = co_await transportReader_->readPlainPacket(socketConnection_);
    ++inboundSequence_;
    if (serverNewKeys.messageIDByte() != static_cast<std::uint8_t>(SSHBinaryPacket::MessageID::newKeys)) {
        throw SSHError::handshakeFailed("Serverul nu a răspuns cu SSH_MSG_NEWKEYS");
    }
    if (strict) {
        outboundSequence_ = 0;
        inboundSequence_ = 0;
    }
    transportProtection_ = SSHTransportProtection::make(keys, selection, outboundSequence_, inboundSequence_);

    reportState(SSHConnectionState::Case::authenticating);
    ByteBuffer serviceRequest{static_cast<std::uint8_t>(SSHBinaryPacket::MessageID::serviceRequest)};
    appendSSHString(serviceRequest, std::string_view("ssh-userauth"));
    co_await sendPacket(std::move(serviceRequest));
    co_await requestService("ssh-userauth");
    co_await authenticate();
    co_await hostKeyValidation->finish();

    std::string method;
    updateObserved([&] {
        if (!authenticatedAuthMethod_) authenticatedAuthMethod_ = std::string(toString(request.authMethod.kind()));
        method = *authenticatedAuthMethod_;
    });
    logInfo("auth success for " + request.host.username + " via " + method);
    authenticatedUser_ = true;
    reportState(SSHConnectionState::Case::connected);
    startKeepaliveIfNeeded();
}

asio::awaitable<SSHKeyExchangeResult> SSHSession::performKeyExchange(const SSHKeyExchangeTranscript& transcript,
                                                                     const SSHAlgorithmSelection& selection, bool strict) {
    auto engine = KeyExchangeEngine::make(selection.keyExchangeAlgorithm);
    if (!engine) throw SSHError::handshakeFailed("KEX-ul negociat " + selection.keyExchangeAlgorithm + " nu este implementat");
    ByteBuffer initPayload = engine->initPayload();
    co_await sendPlainPacket(std::move(initPayload));
    SSHBinaryPacket reply = co_await transportReader_->readPlainPacket(socketConnection_);
    ++inboundSequence_;
    lastInboundPacket_ = reply;
    // Under strict key exchange nothing but the reply may arrive here, IGNORE included.
    if (strict && reply.messageIDByte() != static_cast<std::uint8_t>(SSHBinaryPacket::MessageID::kexEcdhReply)) {
        throw SSHError::handshakeFailed("Serverul a trimis " + reply.messageDescription() +
                                        " în timpul key exchange-ului strict");
    }
    co_return engine->complete(reply, transcript, selection);
}

asio::awaitable<std::shared_ptr<BackgroundWork>> SSHSession::verifyHostKey(SSHHostKey key, SSHConnectionRequest request) {
    const SSHHostKeyVerificationResult verdict = hostKeyStore_->verify(request.host, key);
    if (verdict.asTrusted()) {
        // Saving the store waits for the disk; the handshake goes on meanwhile.
        co_return BackgroundWork::start(strand_, blockingExecutor_, [store = hostKeyStore_, host = request.host, key] {
            store->markValidated(host, key);
        });
    }
    if (const auto* changed = verdict.asChanged()) {
        logError("host key mismatch for " + request.host.hostname + ": stored=" + changed->record.key.fingerprint +
                 " received=" + key.fingerprint);
        throw SSHError::hostKeyVerificationFailed("Host key schimbată pentru " + request.host.hostname +
                                                  ". Stored=" + changed->record.key.fingerprint +
                                                  " Received=" + key.fingerprint);
    }
    logError("host key unknown for " + request.host.hostname + ": " + key.fingerprint);
    throw SSHError::hostKeyVerificationFailed("Host key necunoscută pentru " + request.host.hostname + ": " +
                                              key.fingerprint);
}

// MARK: re-key

asio::awaitable<void> SSHSession::handleServerKexInit(SSHBinaryPacket packet) {
    const auto stored = request();
    std::optional<ByteBuffer> identifier;
    std::optional<SSHProtocolBanner> clientBanner;
    std::optional<SSHProtocolBanner> serverBanner;
    updateObserved([&] {
        identifier = sessionIdentifier_;
        clientBanner = localBanner_;
        serverBanner = remoteBanner_;
    });
    if (!stored || !clientBanner || !serverBanner || !identifier || !transportProtection_) {
        throw SSHError::handshakeFailed("Re-keying imposibil: stare de sesiune incompletă");
    }
    isRekeying_ = true;
    logInfo("re-keying inițiat de server");
    const std::uint64_t generation = connectionGeneration_;

    std::exception_ptr failure;
    try {
        const SSHKexInitPacket serverKexInit = SSHKexInitPacket::parse(packet);
        const SSHAlgorithmProposal& proposal = SSHAlgorithmProposal::clientDefault();
        const SSHKexInitPacket clientKexInit = SSHKexInitPacket::makeClient(proposal);
        const ByteBuffer clientPayload = clientKexInit.encode();
        co_await sendPacket(clientPayload, SendKind::keyExchange);
        const SSHAlgorithmSelection selection = SSHAlgorithmSelection::negotiate(proposal, serverKexInit);
        if (isStrictMarker(selection.keyExchangeAlgorithm)) {
            throw SSHError::handshakeFailed("Re-keying: marker strict-KEX selectat ca algoritm real");
        }
        const SSHKeyExchangeTranscript transcript{*clientBanner, *serverBanner, clientPayload, packet.payload};

        auto engine = KeyExchangeEngine::make(selection.keyExchangeAlgorithm);
        if (!engine) {
            throw SSHError::handshakeFailed("Re-keying: KEX-ul negociat " + selection.keyExchangeAlgorithm +
                                            " nu este implementat");
        }
        ByteBuffer initPayload = engine->initPayload();
        co_await sendPacket(std::move(initPayload), SendKind::keyExchange);
        const SSHBinaryPacket reply = co_await receiveRekeyReply();
        const SSHKeyExchangeResult result = engine->complete(reply, transcript, selection);

        const SSHHostKey hostKey = hostKeyOf(result);
        // The key this connection was verified with needs no second look (nor a store write per re-key).
        std::shared_ptr<BackgroundWork> hostKeyValidation;
        if (hostKey != receivedHostKey()) hostKeyValidation = co_await verifyHostKey(hostKey, *stored);
        const SSHTransportKeys keys = SSHTransportKeys::derive(result.sharedSecret, result.exchangeHash, *identifier, selection);

        ByteBuffer newKeys{static_cast<std::uint8_t>(SSHBinaryPacket::MessageID::newKeys)};
        co_await sendPacket(std::move(newKeys), SendKind::keyExchange);
        const SSHBinaryPacket serverNewKeys = co_await receivePacket();
        if (serverNewKeys.messageIDByte() != static_cast<std::uint8_t>(SSHBinaryPacket::MessageID::newKeys)) {
            throw SSHError::handshakeFailed("Re-keying: serverul nu a răspuns cu SSH_MSG_NEWKEYS");
        }
        if (hostKeyValidation) co_await hostKeyValidation->finish();
        if (generation != connectionGeneration_) throw SSHError::disconnected("Sesiunea SSH a fost deconectată");
        updateObserved([&] {
            negotiatedAlgorithms_ = selection;
            receivedHostKey_ = hostKey;
        });
        keyExchangeResult_ = result;
        if (strictKeyExchangeInForce()) {
            outboundSequence_ = 0;
            inboundSequence_ = 0;
        }
        transportProtection_ = SSHTransportProtection::make(keys, selection, outboundSequence_, inboundSequence_);
        isRekeying_ = false;
        ++completedRekeys_;
        rekeyWriteWaiters_.resumeAll();
        logInfo("re-keying complet (" + selection.summary() + ")");
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A disconnect or reset meanwhile already released the waiters of this connection.
    if (generation == connectionGeneration_) {
        isRekeying_ = false;
        rekeyWriteWaiters_.failAll(failure);
    }
    std::rethrow_exception(failure);
}

asio::awaitable<SSHBinaryPacket> SSHSession::receiveRekeyReply() {
    for (;;) {
        if (!transportProtection_) throw SSHError::readFailed("Transportul criptat nu este activ");
        SSHBinaryPacket packet = co_await receivePacket();
        const auto id = packet.messageIDByte();
        if (id == 1) throw parseDisconnectMessage(packet);
        if (id == 2 || id == 4) continue;
        if (id == static_cast<std::uint8_t>(SSHBinaryPacket::MessageID::kexEcdhReply)) co_return packet;
        throw SSHError::handshakeFailed("Re-keying: pachet neașteptat " + packet.messageDescription() +
                                        ", așteptam KEX_ECDH_REPLY");
    }
}

asio::awaitable<void> SSHSession::awaitRekeyCompletionIfNeeded() {
    if (isRekeying_) co_await rekeyWriteWaiters_.wait();
}

// MARK: keepalive

void SSHSession::startKeepaliveIfNeeded() {
    if (keepaliveTask_ || !authenticatedUser_ || !transportProtection_) return;
    const auto stored = request();
    if (!stored) return;
    const double interval = stored->keepaliveInterval;
    // Not a number, zero, negative or beyond the nanosecond range: no keepalive.
    if (!(interval > 0) || !(interval < 9'000'000'000.0)) return;
    auto task = std::make_shared<TaskHandle>();
    keepaliveTask_ = task;
    asio::co_spawn(strand_, runKeepaliveLoop(shared_from_this(), task, connectionGeneration_, interval),
                   asio::bind_cancellation_slot(task->signal.slot(), asio::detached));
}

// `self` keeps the session alive from the moment the task is created.
asio::awaitable<void> SSHSession::runKeepaliveLoop([[maybe_unused]] std::shared_ptr<SSHSession> self, std::shared_ptr<TaskHandle> task,
                                                   std::uint64_t generation, double interval) {
    auto clearOwnHandle = [&] {
        if (keepaliveTask_ == task) keepaliveTask_.reset();
    };
    asio::steady_timer timer(strand_);
    std::exception_ptr failure;
    try {
        for (;;) {
            if (task->cancelled) {
                clearOwnHandle();
                co_return;
            }
            timer.expires_after(std::chrono::nanoseconds(static_cast<std::uint64_t>(interval * 1'000'000'000.0)));
            co_await timer.async_wait(asio::use_awaitable);
            if (task->cancelled || generation != connectionGeneration_) {
                clearOwnHandle();
                co_return;
            }
            if (authenticatedUser_ && transportProtection_) {
                const auto state = currentState().stateCase();
                if (state == SSHConnectionState::Case::disconnected) {
                    clearOwnHandle();
                    co_return;
                }
                if (state == SSHConnectionState::Case::connected) {
                    ByteBuffer payload{static_cast<std::uint8_t>(SSHBinaryPacket::MessageID::ignore)};
                    appendSSHString(payload, std::string_view("kestrix-keepalive"));
                    co_await sendPacket(std::move(payload));
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (isCancellationError(failure) || task->cancelled || generation != connectionGeneration_) {
        clearOwnHandle();
        co_return;
    }
    co_await asio::this_coro::reset_cancellation_state();
    clearOwnHandle();
    co_await endSessionAfterFailure(toSSHError(failure, &SSHError::writeFailed, unknownErrorDetail), generation);
}

asio::awaitable<void> SSHSession::endSessionAfterFailure(SSHError error, std::uint64_t generation) {
    // A task of an older connection never tears down the current one.
    if (generation != connectionGeneration_) co_return;
    ++connectionGeneration_;
    if (auto shell = std::exchange(shellChannel_, nullptr)) shell->finish(SSHShellChannel::State::failed(error));
    failRemoteWindowWaiters(error);
    rekeyWriteWaiters_.failAll(std::make_exception_ptr(error));
    isRekeying_ = false;
    channelRuntime_.reset();
    clearWaiters();
    cancelTask(readLoopTask_);
    cancelTask(keepaliveTask_);
    co_await socketDisconnect();
    if (error.errorCase() == SSHError::Case::disconnected) {
        reportState(SSHConnectionState::Case::disconnected);
    } else {
        reportState(SSHConnectionState::failed(error));
    }
}

}  // namespace kestrix
