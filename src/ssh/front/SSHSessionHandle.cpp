#include "ssh/front/SSHSessionHandle.hpp"

#include <array>
#include <string_view>

#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/core/SSHShellChannel.hpp"
#include "ssh/library/LibrarySSHSession.hpp"
#include "ssh/session/SSHSession.hpp"
#include "ssh/transport/SSHPrivateKey.hpp"

namespace kestrix {

namespace {

constexpr std::string_view proxyJumpReason = "ProxyJump folosește transportul custom pentru jump hosts.";
constexpr std::string_view agentReason =
    "ssh-agent folosește transportul custom deoarece Library SSH cere o cheie privată locală, nu un signer extern.";

std::string compatibilityNote(std::string_view reason) {
    return "Library SSH -> Kestrix custom: " + std::string(reason);
}

// A present but empty chain still counts: both back ends treat it as a ProxyJump and only the own stack
// explains what is wrong with it.
bool hasProxyJump(const SSHConnectionRequest& request) { return request.host.proxyJump.has_value(); }

}  // namespace

SSHSessionHandle::BackendChoice SSHSessionHandle::chooseBackend(const SSHConnectionRequest& request) {
    if (request.transportPreference == SSHTransportPreference::custom) {
        return {SSHTransportBackend::custom, std::nullopt};
    }
    if (hasProxyJump(request)) {
        return {SSHTransportBackend::custom, compatibilityNote(proxyJumpReason)};
    }
    if (request.authMethod.isAgent()) {
        return {SSHTransportBackend::custom, compatibilityNote(agentReason)};
    }
    if (auto reason = unsupportedPrivateKeyReason(request)) {
        return {SSHTransportBackend::custom, compatibilityNote(*reason)};
    }
    return {SSHTransportBackend::library, std::nullopt};
}

std::optional<std::string> SSHSessionHandle::unsupportedPrivateKeyReason(const SSHConnectionRequest& request) {
    const auto* key = request.authMethod.asPrivateKey();
    if (key == nullptr) {
        return std::nullopt;
    }
    try {
        (void)SSHPrivateKey::load(key->path, key->passphrase);
    } catch (const SSHError& error) {
        if (isUnsupportedPrivateKeyError(error)) {
            return error.description();
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<SSHTransportBackend> SSHSessionHandle::fallbackBackend(const SSHError& error,
                                                                     const SSHConnectionRequest& request,
                                                                     SSHTransportBackend failedBackend) {
    if (failedBackend == SSHTransportBackend::custom || request.transportPreference == SSHTransportPreference::custom) {
        return std::nullopt;
    }
    if (hasProxyJump(request)) {
        return SSHTransportBackend::custom;
    }
    switch (request.authMethod.kind()) {
    case SSHAuthMethod::Kind::privateKey:
        return isUnsupportedPrivateKeyError(error) ? std::optional(SSHTransportBackend::custom) : std::nullopt;
    case SSHAuthMethod::Kind::agent:
        return SSHTransportBackend::custom;
    case SSHAuthMethod::Kind::password:
        return std::nullopt;
    }
    return std::nullopt;
}

std::string SSHSessionHandle::fallbackDescription(SSHTransportBackend failed, SSHTransportBackend next,
                                                  const std::string& reason) {
    return std::string(displayName(failed)) + " -> " + std::string(displayName(next)) + ": " + reason;
}

SSHSessionHandle::SSHSessionHandle(std::shared_ptr<SSHSession> session) : backend_(std::move(session)) {}
SSHSessionHandle::SSHSessionHandle(std::shared_ptr<LibrarySSHSession> session) : backend_(std::move(session)) {}
SSHSessionHandle::~SSHSessionHandle() = default;

SSHTransportBackend SSHSessionHandle::transportBackend() const {
    return std::holds_alternative<std::shared_ptr<SSHSession>>(backend_) ? SSHTransportBackend::custom
                                                                         : SSHTransportBackend::library;
}

std::optional<std::string> SSHSessionHandle::transportFallbackDescription() const {
    std::lock_guard lock(mutex_);
    return transportFallbackDescription_;
}

void SSHSessionHandle::setTransportFallbackDescription(std::optional<std::string> description) {
    std::lock_guard lock(mutex_);
    transportFallbackDescription_ = std::move(description);
}

boost::asio::awaitable<void> SSHSessionHandle::connect(SSHConnectionRequest request) {
    auto session = backend_;
    std::visit([&](const auto& backend) { backend->setRequest(std::move(request)); }, session);
    if (const auto* custom = std::get_if<std::shared_ptr<SSHSession>>(&session)) {
        co_await (*custom)->connect();
    } else {
        co_await std::get<std::shared_ptr<LibrarySSHSession>>(session)->connect();
    }
}

boost::asio::awaitable<void> SSHSessionHandle::disconnect() {
    auto session = backend_;
    try {
        if (const auto* custom = std::get_if<std::shared_ptr<SSHSession>>(&session)) {
            co_await (*custom)->disconnect();
        } else {
            const auto library = std::get<std::shared_ptr<LibrarySSHSession>>(session);
            co_await library->disconnect(false);
            library->reportState(SSHConnectionState::Case::disconnected);
        }
    } catch (const std::exception&) {
        // A disconnect does not fail; the back ends have already torn everything down.
    }
}

void SSHSessionHandle::discardStoredSecrets() {
    std::visit([](const auto& backend) { backend->discardStoredSecrets(); }, backend_);
}

std::optional<SSHHostKey> SSHSessionHandle::receivedHostKey() const {
    return std::visit([](const auto& backend) { return backend->receivedHostKey(); }, backend_);
}

SSHHostKeyVerificationResult SSHSessionHandle::verifyHostKey(const SSHHostKey& key) const {
    return std::visit(
        [&](const auto& backend) {
            const auto stored = backend->request();
            if (!stored) {
                return SSHHostKeyVerificationResult::unknown();
            }
            return backend->hostKeyStore()->verify(stored->host, key);
        },
        backend_);
}

boost::asio::awaitable<SSHHostKeyRecord> SSHSessionHandle::trustHostKey(SSHHostKey key) {
    auto session = backend_;
    if (const auto* custom = std::get_if<std::shared_ptr<SSHSession>>(&session)) {
        co_return co_await (*custom)->trustHostKey(std::move(key));
    }
    co_return co_await std::get<std::shared_ptr<LibrarySSHSession>>(session)->trustHostKey(std::move(key));
}

// The forwarders below keep a reference to the back end for the whole wait and name each awaitable, so no
// temporary lives across a suspension.
#define KESTRIX_FORWARD(call)                                                                   \
    auto session = backend_;                                                                    \
    if (const auto* custom = std::get_if<std::shared_ptr<SSHSession>>(&session)) {              \
        co_return co_await (*custom)->call;                                                     \
    }                                                                                           \
    co_return co_await std::get<std::shared_ptr<LibrarySSHSession>>(session)->call;

boost::asio::awaitable<std::shared_ptr<SSHShellChannel>> SSHSessionHandle::openShell() {
    KESTRIX_FORWARD(openShell())
}

boost::asio::awaitable<void> SSHSessionHandle::openSubsystem(std::string name) {
    KESTRIX_FORWARD(openSubsystem(std::move(name)))
}

boost::asio::awaitable<SSHCommandResult> SSHSessionHandle::execute(std::string command) {
    KESTRIX_FORWARD(execute(std::move(command)))
}

boost::asio::awaitable<void> SSHSessionHandle::openDirectTCPIP(std::string targetHost, int targetPort,
                                                               std::string originatorHost, int originatorPort) {
    KESTRIX_FORWARD(openDirectTCPIP(std::move(targetHost), targetPort, std::move(originatorHost), originatorPort))
}

boost::asio::awaitable<void> SSHSessionHandle::writeData(ByteBuffer data) {
    KESTRIX_FORWARD(writeData(std::move(data)))
}

boost::asio::awaitable<ByteBuffer> SSHSessionHandle::readData() {
    KESTRIX_FORWARD(readData())
}

boost::asio::awaitable<void> SSHSessionHandle::sendEOF() {
    KESTRIX_FORWARD(sendEOF())
}

boost::asio::awaitable<void> SSHSessionHandle::waitForChannelClose() {
    KESTRIX_FORWARD(waitForChannelClose())
}

#undef KESTRIX_FORWARD

void SSHSessionHandle::recycleData(ByteBuffer block) {
    if (const auto* library = std::get_if<std::shared_ptr<LibrarySSHSession>>(&backend_)) (*library)->recycleData(std::move(block));
}

boost::asio::any_io_executor SSHSessionHandle::dataExecutor() const {
    return std::visit([](const auto& backend) { return backend->dataExecutor(); }, backend_);
}

SSHConnectionState SSHSessionHandle::connectionState() const {
    return std::visit([](const auto& backend) { return backend->currentState(); }, backend_);
}

std::optional<SSHConnectionRequest> SSHSessionHandle::request() const {
    return std::visit([](const auto& backend) { return backend->request(); }, backend_);
}

std::optional<SSHProtocolBanner> SSHSessionHandle::remoteBanner() const {
    return std::visit([](const auto& backend) { return backend->remoteBanner(); }, backend_);
}

std::optional<SSHProtocolBanner> SSHSessionHandle::localBanner() const {
    return std::visit([](const auto& backend) { return backend->localBanner(); }, backend_);
}

std::optional<SSHAlgorithmSelection> SSHSessionHandle::negotiatedAlgorithms() const {
    return std::visit([](const auto& backend) { return backend->negotiatedAlgorithms(); }, backend_);
}

std::optional<ByteBuffer> SSHSessionHandle::sessionIdentifier() const {
    if (const auto* custom = std::get_if<std::shared_ptr<SSHSession>>(&backend_)) return (*custom)->sessionIdentifier();
    return std::nullopt;
}

std::optional<std::string> SSHSessionHandle::authenticatedAuthMethod() const {
    if (const auto* custom = std::get_if<std::shared_ptr<SSHSession>>(&backend_)) return (*custom)->authenticatedAuthMethod();
    return std::get<std::shared_ptr<LibrarySSHSession>>(backend_)->lastOfferDescription();
}

void SSHSessionHandle::setStateHandler(StateHandler handler) {
    std::visit([&](const auto& backend) { backend->setStateHandler(std::move(handler)); }, backend_);
}

}  // namespace kestrix
