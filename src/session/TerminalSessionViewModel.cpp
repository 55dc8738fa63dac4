#include "session/TerminalSessionViewModel.hpp"

#include <algorithm>
#include <filesystem>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "platform/DateFormatter.hpp"
#include "platform/RuntimeLog.hpp"
#include "session/TerminalSessionSecretMasking.hpp"
#include "session/TerminalSessionTask.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/front/SSHClient.hpp"
#include "ssh/front/SSHSessionHandle.hpp"
#include "terminal/TextElement.hpp"

namespace kestrix {

namespace asio = boost::asio;

namespace {

constexpr std::size_t maximumSessionLineCharacters = 16'384;
constexpr const char* truncatedLineSuffix = " ... [output line truncated]";

// The first `count` text elements of `text`, or the whole text when shorter.
std::string prefixOfTextElements(const std::string& text, std::size_t count, bool& truncated) {
    truncated = false;
    if (text.size() <= count) return text;
    const auto elements = splitTextElements(text);
    if (elements.size() <= count) return text;
    truncated = true;
    const auto end = static_cast<std::size_t>(elements[count].data() - text.data());
    return text.substr(0, end);
}

std::string authDisplayLabel(const SSHAuthMethod& method) {
    if (method.asPassword() != nullptr) return "password";
    if (method.isAgent()) return "ssh-agent";
    const auto* key = method.asPrivateKey();
    const auto name = std::filesystem::path(key->path).filename().string();
    if (key->passphrase && !key->passphrase->empty()) return "private key + passphrase (" + name + ")";
    return "private key (" + name + ")";
}

}  // namespace

std::string_view toString(TerminalSessionViewModel::CommandSummary::Status status) {
    using Status = TerminalSessionViewModel::CommandSummary::Status;
    switch (status) {
    case Status::running: return "running";
    case Status::succeeded: return "succeeded";
    case Status::failed: return "failed";
    case Status::interrupted: return "interrupted";
    case Status::unknown: break;
    }
    return "unknown";
}

std::string_view toString(TerminalSessionViewModel::CommandSummary::Origin origin) {
    using Origin = TerminalSessionViewModel::CommandSummary::Origin;
    switch (origin) {
    case Origin::typed: return "typed";
    case Origin::scripted: return "scripted";
    case Origin::history: return "history";
    case Origin::assistant: break;
    }
    return "assistant";
}

std::shared_ptr<TerminalSessionViewModel> TerminalSessionViewModel::create(
    asio::any_io_executor mainExecutor, Configuration configuration, std::optional<asio::any_io_executor> workerExecutor,
    std::optional<asio::any_io_executor> sshExecutor) {
    auto worker = workerExecutor ? *workerExecutor : mainExecutor;
    std::shared_ptr<TerminalSessionViewModel> session(
        new TerminalSessionViewModel(std::move(mainExecutor), std::move(configuration), std::move(worker), std::move(sshExecutor)));
    session->appendSessionLine(session->texts_.format("Terminal pregătit pentru %@", {session->hostLogLabel()}),
                               TerminalBuffer::Line::Kind::dim);
    return session;
}

TerminalSessionViewModel::TerminalSessionViewModel(asio::any_io_executor mainExecutor, Configuration configuration,
                                                   asio::any_io_executor workerExecutor,
                                                   std::optional<asio::any_io_executor> sshExecutor)
    : mainExecutor_(std::move(mainExecutor)),
      workerExecutor_(std::move(workerExecutor)),
      host_(std::move(configuration.host)),
      terminalRenderSnapshot_(TerminalANSIEmulator::Snapshot::blank(std::max(configuration.request.initialColumns, 20),
                                                                    std::max(configuration.request.initialRows, 8))),
      request_(std::move(configuration.request)),
      connectionRequestResolver_(std::move(configuration.connectionRequestResolver)),
      client_(std::make_unique<SSHClient>(std::move(configuration.hostKeyStore), *configuration.network, std::move(sshExecutor))),
      onConnectionStateChange_(std::move(configuration.onConnectionStateChange)),
      onLogEvent_(std::move(configuration.onLogEvent)),
      onRecordingEvent_(std::move(configuration.onRecordingEvent)),
      texts_(std::move(configuration.localizedText)),
      outputAccumulator_(std::make_shared<TerminalOutputAccumulator>(workerExecutor_)),
      maximumScrollbackLines_(std::max<std::int64_t>(configuration.maximumScrollbackLines, 500)),
      autoReconnectEnabled_(configuration.autoReconnectEnabled),
      shellIntegrationEnabled_(configuration.shellIntegrationEnabled),
      commandExitMarkersEnabled_(configuration.commandExitMarkersEnabled),
      maxAutomaticReconnectAttempts_(std::max<std::int64_t>(configuration.maxAutomaticReconnectAttempts, 1)) {
    terminalBuffer_ = TerminalBuffer(maximumScrollbackLines_);
    outputLineFilter_.filtersIntegrationNames = shellIntegrationEnabled_ || commandExitMarkersEnabled_;
    // Backspaces and line edits reach the transcript, so input typed and erased leaves no line behind.
    transcriptOutputSanitizer_.keepsLineEdits = true;
    terminalRenderWorker_ = std::make_shared<TerminalANSIEmulator::RenderWorker>(
        workerExecutor_, std::max(request_.initialColumns, 20), std::max(request_.initialRows, 8),
        maximumScrollbackLines_);
    bracketedPasteEnabled_ = terminalRenderSnapshot_.bracketedPasteEnabled;
    debugSnapshot_.authMethod = authDisplayLabel(request_.authMethod);
    debugSnapshot_.transportBackend = transportLabelForRequest();
    terminalControlAuditor_.policy = configuration.terminalControlPolicy;
    // Carried for the assistant.
    localAIConfigurationProvider_ = std::move(configuration.localAIConfigurationProvider);
    aiProviderConfigurationProvider_ = std::move(configuration.aiProviderConfigurationProvider);
    onLocalAITrainingExample_ = std::move(configuration.onLocalAITrainingExample);
    recentLocalAITrainingExamples_ = std::move(configuration.recentLocalAITrainingExamples);
    assistantBody_ = std::move(configuration.assistantBody);
}

TerminalSessionViewModel::~TerminalSessionViewModel() {
    for (auto* task : {&connectTask_, &inputTask_, &reconnectTask_, &resizeTask_, &outputFlushTask_, &renderFlushTask_,
                       &terminalBufferPublishTask_, &interruptPromptRecoveryTask_, &interruptFollowUpTask_,
                       &commandDiagnosticsTask_, &heldOutputLineReleaseTask_}) {
        cancelTask(*task);
    }
    // Nothing drains the accumulator any more: a channel still waiting to append is let go.
    asio::co_spawn(workerExecutor_, [accumulator = outputAccumulator_]() { return accumulator->reset(); }, asio::detached);
}

TerminalSessionViewModel::TaskPointer TerminalSessionViewModel::spawn(asio::awaitable<void> body) {
    return TerminalSessionTask::spawn(mainExecutor_, std::move(body));
}

void TerminalSessionViewModel::cancelTask(TaskPointer& task, bool clear) {
    if (task) task->cancel();
    if (clear) task.reset();
}

void TerminalSessionViewModel::logDebug(const std::string& message) const {
    writeLog(RuntimeLog::Level::debug, "Terminal", message);
}

void TerminalSessionViewModel::writeLog(RuntimeLog::Level level, std::string_view category, std::string_view message) const {
    RuntimeLog::write(level, category, maskTranscriptSecrets(message, knownSecretValues_));
}

void TerminalSessionViewModel::record(TerminalSessionRecordingEvent::Kind kind) {
    if (onRecordingEvent_) onRecordingEvent_(TerminalSessionRecordingEvent::now(std::move(kind)));
}

void TerminalSessionViewModel::setBusy(bool busy) {
    if (isBusy_ == busy) return;
    isBusy_ = busy;
    notify(Property::isBusy);
}

void TerminalSessionViewModel::updateDebugSnapshot(const std::function<void(DebugSnapshot&)>& change) {
    auto updated = debugSnapshot_;
    change(updated);
    if (updated == debugSnapshot_) return;
    debugSnapshot_ = std::move(updated);
    notify(Property::debugSnapshot);
}

std::string TerminalSessionViewModel::transportLabelForRequest() const {
    switch (request_.transportPreference) {
    case SSHTransportPreference::custom: return "Kestrix custom";
    case SSHTransportPreference::library: return "Library SSH";
    case SSHTransportPreference::automatic: break;
    }
    const bool hasJump = request_.host.proxyJump && !request_.host.proxyJump->empty();
    return hasJump || request_.authMethod.isAgent() ? "Kestrix custom" : "Library SSH";
}

bool TerminalSessionViewModel::isReadyForInput() const {
    return connectionState_.stateCase() == SSHConnectionState::Case::connected && !pendingHostKeyState_ &&
           shellChannel_ != nullptr;
}

std::string TerminalSessionViewModel::hostLogLabel() const {
    return host_.user + "@" + host_.address + ":" + std::to_string(host_.port);
}

std::string TerminalSessionViewModel::fallbackPromptText() const { return host_.user + "@" + host_.name + " ~ $"; }

void TerminalSessionViewModel::applyConfiguration(Host host, SSHConnectionRequest request, std::int64_t maximumScrollbackLines,
                                                  bool autoReconnectEnabled, std::int64_t maxAutomaticReconnectAttempts) {
    host_ = std::move(host);
    notify(Property::host);
    request_ = std::move(request);
    maximumScrollbackLines_ = std::max<std::int64_t>(maximumScrollbackLines, 500);
    autoReconnectEnabled_ = autoReconnectEnabled;
    maxAutomaticReconnectAttempts_ = std::max<std::int64_t>(maxAutomaticReconnectAttempts, 1);
    terminalBuffer_.setMaximumLineCount(maximumScrollbackLines_);
    spawn(scrollbackTaskBody(weak_from_this()));
    publishTerminalBuffer();
    trimRecentOutputBuffer();
    updateDebugSnapshot([&](DebugSnapshot& snapshot) {
        snapshot.authMethod = authDisplayLabel(request_.authMethod);
        snapshot.authenticatedAuthMethod.reset();
        snapshot.transportBackend = transportLabelForRequest();
        snapshot.transportFallback.reset();
    });
}

asio::awaitable<void> TerminalSessionViewModel::scrollbackTaskBody(Weak weak) {
    auto session = weak.lock();
    if (!session) co_return;
    const auto limit = std::clamp<std::int64_t>(session->maximumScrollbackLines_, 500, 20'000);
    const auto epoch = session->terminalRenderEpoch_;
    auto worker = session->terminalRenderWorker_;
    session.reset();
    auto operation = terminal_session::uninterruptible(worker->setMaximumBufferedRows(limit, true));
    auto snapshot = co_await std::move(operation);
    session = weak.lock();
    if (!session || session->terminalRenderEpoch_ != epoch) co_return;
    if (snapshot == session->terminalRenderSnapshot_) co_return;
    session->applyRenderSnapshot(std::move(snapshot));
    session->terminalRenderVersion_ += 1;
    session->notify(Property::terminalRenderVersion);
}

void TerminalSessionViewModel::appendSessionLine(std::string text, TerminalBuffer::Line::Kind kind) {
    bool truncated = false;
    auto stored = prefixOfTextElements(text, maximumSessionLineCharacters, truncated);
    if (truncated) stored += truncatedLineSuffix;
    terminalBuffer_.appendLines({TerminalBuffer::Line::make(std::move(stored), kind)});
    publishTerminalBuffer();
    record(TerminalSessionRecordingEvent::Line{std::move(text), kind});
}

asio::awaitable<void> TerminalSessionViewModel::discardStoredSecrets() {
    if (auto handle = client_->session()) handle->discardStoredSecrets();
    co_return;
}

void TerminalSessionViewModel::setConnectionState(SSHConnectionState state) {
    if (state == connectionState_) return;
    connectionState_ = std::move(state);
    // Only a connect in progress can wait for a connection.
    if (connectionState_.stateCase() != SSHConnectionState::Case::connecting) setConnectionSlotWait(std::nullopt);
    notify(Property::connectionState);
    if (onConnectionStateChange_) onConnectionStateChange_(connectionState_);
}

void TerminalSessionViewModel::setConnectionSlotWait(std::optional<ConnectionSlotWait> wait) {
    if (wait == connectionSlotWait_) return;
    if (wait) {
        logDebug("waiting for a free connection (" + std::to_string(wait->inUse) + " of " + std::to_string(wait->limit) +
                 " in use) for " + hostLogLabel());
    }
    connectionSlotWait_ = wait;
    notify(Property::connectionSlotWait);
}

std::string TerminalSessionViewModel::transcriptExportFileName() const {
    static const DateFormatter formatter("yyyy-MM-dd-HHmmss", DateFormatter::Zone::current);
    // The host name becomes part of one file name: no separator or control character may pass, and the
    // whole name stays within the 255 bytes a Linux file name may have.
    std::string name;
    name.reserve(host_.name.size());
    for (const char c : host_.name) {
        const auto byte = static_cast<unsigned char>(c);
        name.push_back(c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f ? '_' : c);
    }
    const std::string prefix = "kestrix-";
    const std::string suffix = "-" + formatter.string(Date::now()) + ".log";
    const std::size_t room = 255 - prefix.size() - suffix.size();
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return prefix + name + suffix;
}

void TerminalSessionViewModel::recordBytesSent(std::int64_t count) {
    totalBytesSent_ += count;
    notify(Property::totalBytesSent);
    updateDebugSnapshot([&](DebugSnapshot& snapshot) { snapshot.bytesSent = totalBytesSent_; });
}

void TerminalSessionViewModel::recordViewRenderMetrics(std::int64_t lineCount, std::int64_t characterCount,
                                                       double elapsedMilliseconds) {
    updateDebugSnapshot([&](DebugSnapshot& snapshot) {
        snapshot.lastViewRenderMilliseconds = elapsedMilliseconds;
        snapshot.lastViewRenderLineCount = lineCount;
    });
    if (characterCount >= 80'000 || lineCount >= 800 || elapsedMilliseconds >= 50) {
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%.1f", elapsedMilliseconds);
        logDebug("terminal view render host=" + hostLogLabel() + " lines=" + std::to_string(lineCount) +
                 " chars=" + std::to_string(characterCount) + " elapsedMs=" + elapsed +
                 " renderVersion=" + std::to_string(terminalRenderVersion_));
    }
}

}  // namespace kestrix
