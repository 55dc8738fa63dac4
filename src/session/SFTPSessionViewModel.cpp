/*
 * Manages the connection side of an SFTP browser session: connecting, reconnecting, disconnecting,
 * changing the target, and the published values a view observes. State is changed through small
 * setters that store a value and then notify its property. Connection work runs as coroutines on
 * the main executor, while client calls are wrapped in onClient. The stored request has no
 * secrets; resolvedRequest has it completed before a connect, and a salted digest serves to notice
 * changed secrets. Before a new connection is opened, closeClient waits for the client's operation
 * gate and disconnects the old one.
 */
#include "session/SFTPSessionViewModel.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <openssl/rand.h>

#include "session/SFTPErrorClassification.hpp"
#include "session/SFTPSessionViewModelSupport.hpp"
#include "session/TerminalSessionTask.hpp"
#include "platform/Text.hpp"
#include "ssh/transport/SSHCrypto.hpp"

namespace kestrix {

namespace asio = boost::asio;
using sftp_session::onClient;

namespace {

// Called once per view model. The salt goes into each digest that object computes, so digests are
// meant to be compared within one object and not stored or shared.
std::vector<std::uint8_t> randomSalt() {
    std::vector<std::uint8_t> salt(16);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) salt.assign(16, 0);
    return salt;
}


}  // namespace

// The object must be owned by a shared_ptr, because postToMain, updateTarget and disconnect call
// shared_from_this. Creating it here ensures that.
std::shared_ptr<SFTPSessionViewModel> SFTPSessionViewModel::create(asio::any_io_executor mainExecutor, Configuration configuration) {
    return std::shared_ptr<SFTPSessionViewModel>(new SFTPSessionViewModel(std::move(mainExecutor), std::move(configuration)));
}

// Members are initialised in the order of their declaration, not of this list. secretDigest reads
// secretSalt_, so the salt must be declared before requestSecretDigest_. The digest is taken from
// the full request, while request_ keeps the copy without secrets.
SFTPSessionViewModel::SFTPSessionViewModel(asio::any_io_executor mainExecutor, Configuration configuration)
    : mainExecutor_(std::move(mainExecutor)),
      client_(std::move(configuration.client)),
      channelOpener_(std::move(configuration.channelOpener)),
      connectionRequestResolver_(std::move(configuration.connectionRequestResolver)),
      onLogEvent_(std::move(configuration.onLogEvent)),
      texts_(std::move(configuration.localizedText)),
      chooseUploadItemsPanel_(std::move(configuration.chooseUploadItems)),
      chooseDownloadFilePanel_(std::move(configuration.chooseDownloadFile)),
      chooseDownloadFolderPanel_(std::move(configuration.chooseDownloadFolder)),
      backgroundExecutor_(std::move(configuration.backgroundExecutor)),
      secretSalt_(randomSalt()),
      host_(std::move(configuration.host)),
      request_(configuration.request.removingSecrets()),
      requestSecretDigest_(secretDigest(configuration.request)) {}

// Releases only: running tasks hold the object while they run.
SFTPSessionViewModel::~SFTPSessionViewModel() = default;

// The tags keep the cases apart: a password "x" adds "px", a key with an empty passphrase adds
// "k1", and a key without one adds "k0". Other methods add nothing to the salt. The key itself is
// not part of the digest; isTargetChange covers it by comparing the authentication methods.
std::vector<std::uint8_t> SFTPSessionViewModel::secretDigest(const SSHConnectionRequest& request) const {
    std::string material(secretSalt_.begin(), secretSalt_.end());
    if (const auto* password = request.authMethod.asPassword()) {
        material += "p";
        material += password->password;
    } else if (const auto* key = request.authMethod.asPrivateKey()) {
        material += key->passphrase ? "k1" + *key->passphrase : std::string("k0");
    }
    return sha256Digest(std::span(reinterpret_cast<const std::uint8_t*>(material.data()), material.size()));
}

// Published values.

void SFTPSessionViewModel::setBusyNow(bool busy, std::string text) {
    // isBusy is announced before the status text changes, so an observer that reads the status
    // during this notification still sees the previous one.
    isBusy_ = busy;
    notify(Property::isBusy);
    setStatusText(std::move(text));
}

// A given text is stored as a key without arguments; no value clears the error.
void SFTPSessionViewModel::setErrorText(std::optional<std::string> text) {
    if (text) {
        setErrorText(std::move(*text), {});
        return;
    }
    errorText_.reset();
    notify(Property::errorText);
}

void SFTPSessionViewModel::setErrorText(std::string key, std::vector<LocalizedArgument> arguments,
                                        std::vector<std::string> details) {
    // The parts are stored instead of the finished sentence. errorText() formats them at each
    // read, so the wording follows whatever texts_ returns at that time.
    errorText_ = ErrorText{std::move(key), std::move(arguments), std::move(details)};
    notify(Property::errorText);
}

std::optional<std::string> SFTPSessionViewModel::errorText() const {
    if (!errorText_) return std::nullopt;
    // Works on a copy, so repeated reads do not make the stored list grow. Details come after the
    // arguments and fill the later placeholders.
    auto arguments = errorText_->arguments;
    for (const auto& detail : errorText_->details) arguments.emplace_back(texts_.detailText(detail));
    return texts_.format(errorText_->key, arguments);
}

void SFTPSessionViewModel::setStatusText(std::string text) {
    statusText_ = std::move(text);
    notify(Property::statusText);
}

void SFTPSessionViewModel::setConnected(bool connected) {
    isConnected_ = connected;
    notify(Property::isConnected);
}

void SFTPSessionViewModel::setEntries(std::vector<SFTPDirectoryEntry> entries) {
    entries_ = std::move(entries);
    notify(Property::entries);
}

void SFTPSessionViewModel::setCurrentPath(std::string path) {
    currentPath_ = std::move(path);
    notify(Property::currentPath);
}

void SFTPSessionViewModel::setLastSuccessfulPath(std::string path) {
    lastSuccessfulPath_ = std::move(path);
    notify(Property::lastSuccessfulPath);
}

void SFTPSessionViewModel::setPreviewDocument(std::optional<SFTPPreviewDocument> document) {
    // Must be worked out before the member is overwritten. An update of the same document keeps
    // its save error; opening another one or closing the preview clears it.
    const bool sameDocument = document && previewDocument_ && document->id == previewDocument_->id;
    previewDocument_ = std::move(document);
    notify(Property::previewDocument);
    if (!sameDocument) setPreviewSaveErrorText(std::nullopt);
}

void SFTPSessionViewModel::setPreviewSaveErrorText(std::optional<std::string> text) {
    // Unlike the other setters here, this one stays silent when the value does not change.
    if (previewSaveErrorText_ == text) return;
    previewSaveErrorText_ = std::move(text);
    notify(Property::previewSaveErrorText);
}

void SFTPSessionViewModel::setLoadingPreview(bool loading) {
    isLoadingPreview_ = loading;
    notify(Property::isLoadingPreview);
}

void SFTPSessionViewModel::setSearchText(std::string text) {
    searchText_ = std::move(text);
    notify(Property::searchText);
}

void SFTPSessionViewModel::setSortMode(SortMode mode) {
    sortMode_ = mode;
    notify(Property::sortMode);
}

void SFTPSessionViewModel::setSelectedEntryIDs(std::set<std::string> ids) {
    selectedEntryIDs_ = std::move(ids);
    notify(Property::selectedEntryIDs);
}

void SFTPSessionViewModel::setTransferQueueExpanded(bool expanded) {
    isTransferQueueExpanded_ = expanded;
    notify(Property::isTransferQueueExpanded);
}

void SFTPSessionViewModel::closePreview() {
    setPreviewDocument(std::nullopt);
    setLoadingPreview(false);
}

// Clears what is shown and returns both paths to "."; the back and forward stacks and the preview
// are left as they are.
void SFTPSessionViewModel::applyListingReset() {
    setEntries({});
    setSelectedEntryIDs({});
    setCurrentPath(".");
    setLastSuccessfulPath(".");
}

// Reporting.

std::string SFTPSessionViewModel::hostLabel() const { return host_.user + "@" + host_.address; }

std::string SFTPSessionViewModel::hostLabelWithPort() const { return hostLabel() + ":" + std::to_string(host_.port); }

void SFTPSessionViewModel::logInfo(const std::string& line) const { RuntimeLog::write(RuntimeLog::Level::info, "SFTP", line); }

// Errors go to the runtime log under "SSH", whereas logInfo uses "SFTP", so a search for one tag
// does not find both.
void SFTPSessionViewModel::logError(const std::string& line) const { RuntimeLog::write(RuntimeLog::Level::error, "SSH", line); }

// Separate from the runtime log: it hands a structured event to the configured callback and does
// nothing if there is none.
void SFTPSessionViewModel::emitLogEvent(LogRow::Level level, std::string message, std::string details) {
    if (!onLogEvent_) return;
    AppLogEvent event;
    event.hostID = host_.id;
    event.hostName = host_.name;
    event.source = "SFTP";
    event.level = level;
    event.message = std::move(message);
    event.category = LogRow::Category::sftp;
    event.details = std::move(details);
    onLogEvent_(event);
}

// Tasks.

void SFTPSessionViewModel::postToMain(std::function<void(SFTPSessionViewModel&)> work) {
    // The captured pointer keeps the session alive until the work has run. post does not run the
    // work inline, so the caller's current step finishes first.
    asio::post(mainExecutor_, [self = shared_from_this(), work = std::move(work)] { work(*self); });
}

void SFTPSessionViewModel::endBusyKeepingStatus() {
    // The status is read when the posted work runs, not when it is posted, so a text set in
    // between is kept.
    postToMain([](SFTPSessionViewModel& session) { session.setBusyNow(false, session.statusText_); });
}

SFTPSessionViewModel::TaskPointer SFTPSessionViewModel::spawn(asio::awaitable<void> body) {
    return TerminalSessionTask::spawn(mainExecutor_, std::move(body));
}

void SFTPSessionViewModel::cancelTask(const TaskPointer& task) {
    // A null task is accepted, so callers can cancel without checking whether one was ever
    // started.
    if (task) task->cancel();
}

// Connection.

asio::awaitable<SSHConnectionRequest> SFTPSessionViewModel::resolvedRequest() const {
    // Works on a copy, so whatever the resolver fills in does not end up in request_. SFTP needs
    // no terminal, hence the pseudo-terminal is turned off. Without a resolver, the request is
    // used without secrets.
    auto request = request_;
    request.shouldAllocatePseudoTerminal = false;
    if (!connectionRequestResolver_) co_return request;
    co_return co_await connectionRequestResolver_(std::move(request));
}

asio::awaitable<void> SFTPSessionViewModel::connectClient(SSHConnectionRequest request) {
    // The opener is passed without being moved, because later reconnects use it again.
    if (channelOpener_) {
        auto connecting = onClient(client_->connect(std::move(request), channelOpener_));
        co_await std::move(connecting);
    } else {
        auto connecting = onClient(client_->connect(std::move(request)));
        co_await std::move(connecting);
    }
}

asio::awaitable<void> SFTPSessionViewModel::closeClient() {
    // The local copy keeps the client alive across the suspensions below. Acquiring the gate first
    // makes the disconnect wait for an operation that holds it.
    auto client = client_;
    auto acquiring = onClient(client->operationGate().acquire());
    co_await std::move(acquiring);
    auto closing = onClient(client->disconnect());
    co_await std::move(closing);
    client->operationGate().release();
}

bool SFTPSessionViewModel::isTargetChange(const Host& current, const Host& next, const SSHConnectionRequest& stored,
                                          const std::vector<std::uint8_t>& storedSecretDigest,
                                          const SSHConnectionRequest& incoming,
                                          const std::vector<std::uint8_t>& incomingSecretDigest) {
    // Address and user are compared without regard to case, so "Server" and "server" count as the
    // same target. The host's display name plays no part.
    if (!text::equalIgnoringCase(next.address, current.address)) return true;
    if (!text::equalIgnoringCase(next.user, current.user)) return true;
    if (next.port != current.port) return true;
    // The stored method already lacks its secrets, so the incoming one must be stripped too or the
    // two would differ each time. A new passphrase for the same key passes this test and is caught
    // by the digest below.
    if (incoming.authMethod.removingSecrets() != stored.authMethod) return true;
    return incomingSecretDigest != storedSecretDigest;
}

void SFTPSessionViewModel::updateTarget(Host host, SSHConnectionRequest request) {
    // The digest needs the secrets, so it is taken before they are removed, and the comparison
    // must run before host_ and request_ are overwritten.
    const auto digest = secretDigest(request);
    const bool changedTarget = isTargetChange(host_, host, request_, requestSecretDigest_, request, digest);
    host_ = std::move(host);
    notify(Property::host);
    request_ = request.removingSecrets();
    requestSecretDigest_ = digest;
    // A change such as a new display name ends here, with the connection, listing and transfers
    // untouched.
    if (!changedTarget) return;

    cancelTask(connectTask_);
    cancelTask(operationTask_);
    cancelTask(transferTask_);
    pendingTransfers_.clear();
    transferItems_.clear();
    notify(Property::transferItems);
    setPreviewDocument(std::nullopt);
    // Closing may have to wait for the gate, so it runs on its own and holds the session alive
    // meanwhile. The resets below do not wait for it.
    asio::co_spawn(mainExecutor_, [self = shared_from_this()]() -> asio::awaitable<void> {
        auto closing = self->closeClient();
        co_await std::move(closing);
    }, asio::detached);
    setConnected(false);
    setEntries({});
    setErrorText(std::nullopt);
    setStatusText("Idle");
    setCurrentPath(".");
    setLastSuccessfulPath(".");
    setSelectedEntryIDs({});
    // The history belongs to the old target, and its paths may not exist on the new one.
    backStack_.clear();
    forwardStack_.clear();
}

void SFTPSessionViewModel::connect() {
    cancelTask(connectTask_);
    // The body needs to know its own task, which exists only after spawn returns. The shared slot
    // bridges that gap: it is filled right after the spawn and read once the body has yielded.
    auto own = std::make_shared<TaskPointer>();
    connectTask_ = spawn(connectTaskBody(weak_from_this(), own));
    *own = connectTask_;
}

asio::awaitable<void> SFTPSessionViewModel::connectTaskBody(Weak weak, std::shared_ptr<TaskPointer> own) {
    // Stops co_await from throwing by itself after a cancellation, so the clean-up at the end of
    // this body can still run.
    co_await asio::this_coro::throw_if_cancelled(false);
    // Lets connect() finish storing the task before the slot is read. The session is still held
    // weakly here, so one released before the start simply ends the task.
    co_await terminal_session::yield();
    auto session = weak.lock();
    if (!session) co_return;
    const auto self = *own;
    auto connecting = session->performConnect();
    co_await std::move(connecting);
    // A cancelled connect whose listing returned at once leaves no busy state behind unless another
    // operation of the session runs.
    if (co_await terminal_session::isCancelled()) {
        // A different task in connectTask_ means a newer connect has replaced this one; the busy
        // state is then left to it.
        const bool othersRun = (session->operationTask_ && !session->operationTask_->isFinished()) ||
                               (session->connectTask_ && session->connectTask_ != self && !session->connectTask_->isFinished());
        if (!othersRun && session->isBusy_) session->setBusyNow(false, session->statusText_);
    }
    // Clears the member just when it still refers to this task, since a later connect() may have
    // stored its own there.
    if (session->connectTask_ == self) session->connectTask_.reset();
}

// Shows the busy state and an empty listing at once, then resolves the request, closes the old
// connection and opens the new one. An exception from these steps is kept and handled after the
// try block. On success the busy state is still set when the listing of "." begins.
asio::awaitable<void> SFTPSessionViewModel::performConnect() {
    setBusyNow(true, "Connecting");
    setErrorText(std::nullopt);
    applyListingReset();
    logInfo("connecting SFTP for " + hostLabelWithPort());
    std::exception_ptr failure;
    try {
        auto resolving = resolvedRequest();
        auto request = co_await std::move(resolving);
        // The session this one replaces is closed first, even when the new connect fails.
        auto closing = closeClient();
        co_await std::move(closing);
        auto connecting = connectClient(std::move(request));
        co_await std::move(connecting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        markConnectFailed(failure);
        // The log gets the raw description, while markConnectFailed shows sftpErrorMessage, which
        // may replace it with the fixed desynchronisation text.
        logError("SFTP connect failed for " + hostLabel() + ": " + sftpErrorDescription(failure));
        co_return;
    }
    markConnected();
    logInfo("connected SFTP subsystem for " + hostLabelWithPort());
    auto listing = loadDirectory(".", false, true, 0, true, HistoryNone{});
    co_await std::move(listing);
}

void SFTPSessionViewModel::markConnected() {
    setConnected(true);
    setErrorText(std::nullopt);
    emitLogEvent(LogRow::Level::info, "SFTP session connected", hostLabelWithPort());
}

void SFTPSessionViewModel::markConnectFailed(const std::exception_ptr& failure) {
    const auto message = sftpErrorMessage(failure);
    setConnected(false);
    applyListingReset();
    setErrorText("Nu s-a putut porni sesiunea SFTP: %@", {}, {message});
    setStatusText("Connection failed");
    // Set directly and after the status, so an observer of isBusy already finds "Connection
    // failed". setBusyNow would announce the two in the opposite order.
    isBusy_ = false;
    notify(Property::isBusy);
    emitLogEvent(LogRow::Level::err, "SFTP session failed", message);
}

// Cancels the running tasks and drops waiting transfers at once, but the connection state and
// listing change only after the client has closed, unlike in updateTarget.
void SFTPSessionViewModel::disconnect() {
    cancelTask(connectTask_);
    cancelTask(operationTask_);
    cancelTask(transferTask_);
    dropPendingTransfers();
    asio::co_spawn(mainExecutor_, [self = shared_from_this()]() -> asio::awaitable<void> {
        auto closing = self->performDisconnect();
        co_await std::move(closing);
    }, asio::detached);
}

asio::awaitable<void> SFTPSessionViewModel::performDisconnect() {
    auto closing = closeClient();
    co_await std::move(closing);
    setConnected(false);
    isBusy_ = false;
    notify(Property::isBusy);
    setStatusText("Disconnected");
    setEntries({});
    setSelectedEntryIDs({});
    setCurrentPath(".");
    setLastSuccessfulPath(".");
    setPreviewDocument(std::nullopt);
    logInfo("disconnected session for " + hostLabel());
    emitLogEvent(LogRow::Level::info, "SFTP session disconnected", hostLabelWithPort());
}

void SFTPSessionViewModel::dismissError() {
    // Just the message goes away; the connection state and status text stay as they are.
    setErrorText(std::nullopt);
    logInfo("dismissed SFTP banner for " + hostLabel());
}

asio::awaitable<void> SFTPSessionViewModel::discardStoredSecrets() {
    // Concerns the client's copy only, as request_ holds no secrets and the digest is needed to
    // detect changes.
    auto discarding = onClient(client_->discardStoredSecrets());
    co_await std::move(discarding);
}

// Returns true when the client is connected, reopening it if needed. forceReconnect skips the
// question and replaces even a connection that reports itself as open. preserveListing keeps the
// shown folder during the attempt and after a failure.
asio::awaitable<bool> SFTPSessionViewModel::ensureSessionReady(bool preserveListing, bool forceReconnect) {
    bool connected = false;
    if (!forceReconnect) {
        auto asking = onClient(client_->isConnected());
        connected = co_await std::move(asking);
    }
    // With forceReconnect this publishes "not connected" while the reopening is under way.
    setConnected(connected);
    if (connected) co_return true;
    if (!preserveListing) applyListingReset();
    std::exception_ptr failure;
    try {
        auto closing = closeClient();
        co_await std::move(closing);
        // A re-open completes the secret-free request again, so it works after a purge too.
        auto resolving = resolvedRequest();
        auto connecting = connectClient(co_await std::move(resolving));
        co_await std::move(connecting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        markReconnected();
        logInfo("reconnected SFTP session for " + hostLabelWithPort());
        co_return true;
    }
    markReconnectFailed(preserveListing, failure);
    logError("SFTP reconnect failed for " + hostLabel() + ": " + sftpErrorDescription(failure));
    // Only the failure path ends the busy state; after a success it is left unchanged for the
    // caller.
    setBusyNow(false, "Connection failed");
    co_return false;
}

// Does not load a folder, unlike performConnect after a first connection, so the caller decides
// what to list next.
void SFTPSessionViewModel::markReconnected() {
    setConnected(true);
    setErrorText(std::nullopt);
    emitLogEvent(LogRow::Level::info, "SFTP session reconnected", hostLabelWithPort());
}

void SFTPSessionViewModel::markReconnectFailed(bool preserveListing, const std::exception_ptr& failure) {
    const auto message = sftpErrorMessage(failure);
    setConnected(false);
    if (preserveListing) {
        // The details fill the placeholders in order: the failure first, then the folder that
        // stays visible. The path is stored as it is now, so later navigation does not alter the
        // message.
        setErrorText("Nu s-a putut reconecta sesiunea SFTP: %@. Folderul curent a rămas %@.", {}, {message, currentPath_});
    } else {
        applyListingReset();
        setErrorText("Nu s-a putut reconecta sesiunea SFTP: %@", {}, {message});
    }
    setStatusText("Connection failed");
    emitLogEvent(LogRow::Level::err, "SFTP reconnect failed", message);
}

}  // namespace kestrix
