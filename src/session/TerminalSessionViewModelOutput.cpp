#include <algorithm>
#include <array>
#include <cstdio>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include "ai/SensitiveTextMasking.hpp"
#include "platform/Text.hpp"
#include "session/TerminalSessionOutputIntake.hpp"
#include "session/TerminalSessionSecretMasking.hpp"
#include "session/TerminalSessionTask.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "shell/ShellIntegration.hpp"
#include "shell/ShellIntegrationText.hpp"
#include "shell/TerminalLogLineClassification.hpp"
#include "shell/TypedAheadReading.hpp"
#include "terminal/TerminalControlSequenceSanitizer.hpp"
#include "terminal/TextElement.hpp"

namespace kestrix {

namespace asio = boost::asio;
using Kind = TerminalBuffer::Line::Kind;

namespace {

constexpr std::size_t startupOutputLimit = 16'000;

// The start of the last `limit` bytes of `text`, moved forward to a character boundary.
std::size_t tailStart(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return 0;
    std::size_t start = text.size() - limit;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    return start;
}

std::string milliseconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// `text` without control sequences but the line edits: backspaces and the moves and erasures along its rows.
std::string withLineEditsOnly(std::string_view text) {
    TerminalControlSequenceSanitizer sanitizer;
    sanitizer.keepsLineEdits = true;
    return sanitizer.sanitize(text);
}

}  // namespace

asio::awaitable<void> TerminalSessionViewModel::outputHandler(Weak weak, std::shared_ptr<TerminalOutputAccumulator> accumulator,
                                                              std::shared_ptr<TerminalSessionOutputIntake> intake,
                                                              asio::any_io_executor mainExecutor, SSHShellChannel::Event event) {
    if (weak.expired()) co_return;
    if (const auto* dropped = std::get_if<SSHShellChannel::Dropped>(&event)) {
        // The notice shows at its place with the next batch; a flush makes sure one comes.
        intake->noteChannelDrop(static_cast<std::int64_t>(dropped->byteCount));
        asio::post(mainExecutor, [weak] {
            if (auto session = weak.lock()) session->scheduleOutputFlush(false);
        });
        co_return;
    }
    const auto* data = std::get_if<SSHShellChannel::Data>(&event);
    if (!data || data->bytes.empty()) co_return;  // a close reaches the session through the channel state
    const ByteBuffer& bytes = data->bytes;
    const auto offset = intake->noteAppended(static_cast<std::int64_t>(bytes.size()));
    // Waits while the accumulator is full: the channel counts the bytes as taken only when this returns, so
    // the server is held back instead of output being dropped.
    auto append = accumulator->appendHolding(
        TerminalOutputAccumulator::Bytes(bytes.begin(), bytes.end()),
        [weak, mainExecutor] {
            asio::post(mainExecutor, [weak] {
                if (auto session = weak.lock()) session->scheduleOutputFlush(false);
            });
        },
        static_cast<std::uint64_t>(offset));
    co_await std::move(append);
}

void TerminalSessionViewModel::scheduleOutputFlush(bool immediate) {
    if (outputFlushTask_) return;
    outputFlushTask_ = spawn(outputFlushTaskBody(weak_from_this(), immediate));
}

// The first batch after a quiet spell waits a moment so a small output comes in one piece; a batch that
// follows one that left bytes behind only lets the main thread handle what else waits (input, paints).
asio::awaitable<void> TerminalSessionViewModel::outputFlushTaskBody(Weak weak, bool immediate) {
    if (immediate) {
        co_await terminal_session::yield();
        if (co_await terminal_session::isCancelled()) co_return;
    } else if (!co_await terminal_session::sleepFor(outputFlushDelay)) {
        co_return;
    }
    auto session = weak.lock();
    if (!session) co_return;
    auto flush = session->performOutputFlush();
    co_await std::move(flush);
}

asio::awaitable<void> TerminalSessionViewModel::performOutputFlush() {
    auto keepAlive = shared_from_this();
    outputFlushTask_.reset();
    // Output is taken no faster than the emulator parses it: while the render backlog is half full the bytes
    // stay in the accumulator, which holds the channel, rather than the backlog being cut. The render flush
    // resumes this flush once it has worked the backlog down; the timer is only a fallback.
    if (static_cast<std::int64_t>(pendingTerminalRenderText_.size()) > renderBacklogLimit / 2) {
        hurryRenderFlush();
        outputFlushWaitsForRender_ = true;
        scheduleOutputFlush(false);
        co_return;
    }
    outputFlushWaitsForRender_ = false;
    TerminalOutputAccumulator::DrainResult batch;
    {
        auto drain = terminal_session::uninterruptible(outputAccumulator_->drain(outputFlushMaximumBytes));
        batch = co_await std::move(drain);
    }
    updateDebugSnapshot([&](DebugSnapshot& snapshot) {
        snapshot.pendingOutputBytes = batch.remainingByteCount;
        if (batch.reportedDroppedByteCount > 0) snapshot.droppedOutputBytes += batch.reportedDroppedByteCount;
    });
    if (outputIntake_) batch.bytes = outputIntake_->restoreNotices(std::move(batch.bytes), batch.reportedDroppedByteCount);
    if (!batch.bytes.empty()) {
        const auto start = std::chrono::steady_clock::now();
        processShellOutput(ByteBuffer(batch.bytes.begin(), batch.bytes.end()));
        const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (batch.reportedDroppedByteCount > 0 || elapsed >= 50 || batch.remainingByteCount > outputFlushMaximumBytes) {
            logDebug("shell output batch host=" + hostLogLabel() + " bytes=" + std::to_string(batch.bytes.size()) +
                     " remainingBytes=" + std::to_string(batch.remainingByteCount) +
                     " droppedBytes=" + std::to_string(batch.reportedDroppedByteCount) + " elapsedMs=" + milliseconds(elapsed));
        }
    }
    bool remaining = false;
    {
        auto finish = terminal_session::uninterruptible(outputAccumulator_->finishFlush());
        remaining = co_await std::move(finish);
    }
    // Bytes left behind are a burst: the next batch follows at once, the main thread's other work between.
    if (remaining) scheduleOutputFlush(true);
}

std::string TerminalSessionViewModel::decodeOutputChunk(const ByteBuffer& chunk) {
    return outputDecoder_.decodeOutputChunk(std::span<const std::uint8_t>(chunk.data(), chunk.size()));
}

void TerminalSessionViewModel::processShellOutput(const ByteBuffer& chunk) {
    const auto start = std::chrono::steady_clock::now();
    const std::span<const std::uint8_t> bytes(chunk.data(), chunk.size());
    const auto chunkBytes = static_cast<std::int64_t>(chunk.size());
    if (containsTerminalControlBytes(bytes)) {
        const auto escaped = escapedControlBytes(bytes);
        if (shouldLogControlOutput(escaped, echoExpectations_.isExpectingEcho())) {
            logDebug(controlOutputLine(hostLogLabel(), escaped));
        }
    }
    if (outputFloodGate_.shouldLogOutputFlood(commandTracker_.isAwaitingPrompt(),
                                              pendingTerminalRenderText_.size(), chunkBytes, Date::now())) {
        spawn(floodDiagnosticTaskBody(weak_from_this(), outputAccumulator_, chunkBytes));
    }
    totalBytesReceived_ += chunkBytes;
    notify(Property::totalBytesReceived);
    updateDebugSnapshot([&](DebugSnapshot& snapshot) { snapshot.bytesReceived = totalBytesReceived_; });

    const auto decoded = decodeOutputChunk(chunk);
    const auto auditLines = terminalControlAuditor_.scanTerminalControlSequences(decoded, hostLogLabel());
    for (const auto& line : auditLines) logDebug(line);
    if (!auditLines.empty() || terminalControlAuditor_.counters.ignoredOtherControlSequenceCount !=
                                   debugSnapshot_.ignoredOtherControlSequenceCount) {
        const auto counters = terminalControlAuditor_.counters;
        updateDebugSnapshot([&](DebugSnapshot& snapshot) {
            snapshot.blockedClipboardControlCount = counters.blockedClipboardControlCount;
            snapshot.ignoredHyperlinkControlCount = counters.ignoredHyperlinkControlCount;
            snapshot.ignoredOtherControlSequenceCount = counters.ignoredOtherControlSequenceCount;
        });
    }
    auto markers = markerExtractor_.extractShellIntegrationMarkers(decoded, commandTracker_.activeCommandMarkerNonce());
    if (markers.hookDeclined) {
        // The shell draws its prompt again after the hook's hidden line, on the row of the prompt before: with
        // nothing sent since the hook, that row holds only that prompt, and it is cleared for the new one.
        if (totalBytesSent_ == bytesSentWithHook_) markers.text.insert(markers.hookDeclinedAt, "\r\x1B[K");
        declineShellIntegration();
    }
    auto filtered = filterShellIntegrationEcho(markers.text);
    showEchoedCommandLine(filtered.shownEcho);
    const auto visible = std::move(filtered.text);
    handlePromptDetection(visible, markers.exitStatuses, markers.promptStarted, markers.reportedCommands);
    if (auto failure = detectUnusableLoginShell()) reportShellStartupFailure(std::move(*failure));

    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const auto pendingRender = pendingTerminalRenderText_.size();
    updateDebugSnapshot([&](DebugSnapshot& snapshot) {
        snapshot.lastOutputProcessingMilliseconds = elapsed;
        snapshot.pendingRenderCharacters = static_cast<std::int64_t>(pendingRender);
    });
    if (shouldLogProcessedChunk(chunkBytes, elapsed)) {
        OutputChunkMetrics metrics;
        metrics.chunkBytes = chunkBytes;
        metrics.decodedCharacters = decoded.size();
        metrics.visibleCharacters = visible.size();
        metrics.elapsedMilliseconds = elapsed;
        metrics.pendingRenderCharacters = pendingRender;
        metrics.bufferLines = terminalBuffer_.lines.size();
        metrics.awaitingPrompt = commandTracker_.isAwaitingPrompt();
        metrics.coalescedFrames = terminalRenderFramesCoalesced_;
        logDebug(outputChunkProcessedLine(hostLogLabel(), metrics));
    }
}

asio::awaitable<void> TerminalSessionViewModel::floodDiagnosticTaskBody(Weak weak,
                                                                        std::shared_ptr<TerminalOutputAccumulator> accumulator,
                                                                        std::int64_t chunkBytes) {
    TerminalOutputAccumulator::Status status;
    {
        auto read = terminal_session::uninterruptible(accumulator->status());
        status = co_await std::move(read);
    }
    auto session = weak.lock();
    if (!session) co_return;
    session->logDebug(outputFloodDiagnosticLine(session->hostLogLabel(), chunkBytes, status.pendingByteCount,
                                                status.droppedBytes, status.flushScheduled));
}

EchoSuppressionResult TerminalSessionViewModel::filterShellIntegrationEcho(std::string_view text) {
    auto result = suppressEchoedInput(text, echoExpectations_);
    if (result.diverged) logDebug(echoDivergedLine(hostLogLabel()));
    if (result.partiallyDiverged) logDebug(partialEchoDivergedLine(hostLogLabel()));
    return result;
}

void TerminalSessionViewModel::handlePromptDetection(const std::string& visible,
                                                     const std::vector<std::int64_t>& exitStatuses, bool promptStarted,
                                                     const std::vector<ShellReportedCommand>& reportedCommands) {
    // The hook prints the prompt-start marker before the status marker; when they arrive apart, the
    // command is closed once the status is there, so it keeps its real exit status.
    bool promptStart = promptStarted;
    if (promptStarted) shellPromptMarkerSeen_ = true;
    // The prompt the hook line leaves ends nothing typed meanwhile; its status is the hook's own.
    const bool hookPrompt = promptStarted && awaitingHookPrompt_;
    const bool hookStatus = hookPrompt || (droppingHookPromptStatus_ && !exitStatuses.empty());
    if (hookPrompt) {
        awaitingHookPrompt_ = false;
        droppingHookPromptStatus_ = exitStatuses.empty();
    } else if (hookStatus) {
        droppingHookPromptStatus_ = false;
    } else if (deferredPromptStart_ && !exitStatuses.empty()) {
        promptStart = true;
        deferredPromptStart_ = false;
    } else if (promptStarted && exitStatuses.empty() && shellIntegrationInstalled_ &&
               !commandTracker_.activeCommandMarkerNonce() && commandTracker_.isAwaitingPrompt()) {
        deferredPromptStart_ = true;
        promptStart = false;
    }
    if (const auto code = hookStatus ? std::nullopt : PromptDetector::takeExitStatuses(commandTracker_, exitStatuses)) {
        updateDebugSnapshot([&](DebugSnapshot& snapshot) { snapshot.lastExitCode = code; });
    }
    recordSanitizedOutput(visible);
    for (const auto& reported : reportedCommands) takeReportedCommand(reported);
    // Closing a reported command starts from no prompt; the prompt of this chunk is the one that follows it.
    if (promptStarted) shellPromptMarkerSeen_ = true;

    PromptDetectionContext context;
    context.switches = trackingSwitches();
    context.hostUser = host_.user;
    context.hostLabel = hostLogLabel();
    context.currentPromptLine = terminalRenderSnapshot_.currentPromptLine;
    const bool history = historyCommandRunning();
    context.promptCandidate =
        promptCandidateText(recentOutputBuffer_.text(), history ? outputLineFilter_.pendingRemoteHistoryFilterLine : std::string(),
                            outputLineFilter_.remoteHistoryFilterDroppingLine);
    context.chunk = visible;
    context.now = Date::now();
    const auto runningBefore = commandTracker_.activeCommandSummary() ? std::optional(commandTracker_.activeCommandSummary()->id)
                                                                      : std::nullopt;
    const bool atPromptBefore = !commandTracker_.isAwaitingPrompt();
    const auto outcome = promptDetector_.handlePromptDetection(
        commandTracker_, !exitStatuses.empty() && !hookStatus, promptStart, context,
        [this, hookStatus](CommandSummary::Status status) {
            if (!hookStatus) completeCommandAfterItsLine(status);
        });
    for (const auto& line : outcome.debugLines) logDebug(line);
    // Keys typed before the line editor began this line may have been read by what ran before it (a menu's
    // one-key answer): the line is then read off the screen at the return, and it begins on the editor's row.
    if (outcome.lineEditorStarted && atPromptBefore && isTrackingLocalDraftInput_) {
        localDraftEdited_ = true;
        rowBeforeDraft_.reset();
    }
    if (outcome.lineEditorStarted || bracketedPasteEnabled_) shellDrawsTypedLines_ = true;
    const auto& running = commandTracker_.activeCommandSummary();
    const bool ended = runningBefore && (!running || running->id != *runningBefore ||
                                         (commandAwaitingItsLine_ && commandAwaitingItsLine_->first == *runningBefore));
    if (!typedAheadLines_.empty()) startTypedAheadLines(ended, visible);
    if (outcome.renderNow) startImmediateRenderFlush();
    if (outcome.promptObservedAt) {
        lastObservedPromptAt_ = outcome.promptObservedAt;
        notify(Property::lastObservedPromptAt);
        updateDebugSnapshot([&](DebugSnapshot& snapshot) { snapshot.lastPromptAt = lastObservedPromptAt_; });
    }
    if (!firstPromptObserved_ && (promptStart || promptDetector_.lastObservedPromptLine)) {
        firstPromptObserved_ = true;
        startupOutputBeforePrompt_.clear();
        sendPendingShellIntegrationHook();
    } else if (!firstPromptObserved_ && !visible.empty()) {
        restartShellIntegrationHookWait();
    }
}

TerminalSessionViewModel::PromptRows TerminalSessionViewModel::promptRowsIn(std::string_view written, bool startsOnPromptRow) const {
    // The shell draws each prompt at the start of a row, the line's own output or echo after it on that row; a
    // prompt drawn again on its row (fish repaints the line it reads) is the same prompt. The prompt's folder or
    // status may change from one to the next: its user and host stay.
    PromptRows rows;
    const auto& prompt = promptDetector_.lastObservedPromptLine;
    if (!prompt || text::trimmingWhitespaceAndNewlines(*prompt).empty()) return rows;
    const auto stem = promptStem(*prompt);
    std::optional<std::size_t> lastRowEnd;
    for (std::size_t rowStart = 0, index = 0; rowStart <= written.size(); ++index) {
        const auto lineFeed = written.find('\n', rowStart);
        const auto rowEnd = lineFeed == std::string_view::npos ? written.size() : lineFeed;
        if (!(index == 0 && startsOnPromptRow) && rowShowsPrompt(written.substr(rowStart, rowEnd - rowStart), stem)) {
            ++rows.count;
            lastRowEnd = rowEnd;
        }
        if (lineFeed == std::string_view::npos) break;
        rowStart = lineFeed + 1;
    }
    // With none of them found, the prompt that ended the command was the prompt detection's, at the output's end.
    rows.endsOnPromptRow = !lastRowEnd || *lastRowEnd == written.size();
    return rows;
}

void TerminalSessionViewModel::startTypedAheadLines(bool commandEnded, std::string_view chunk) {
    if (typedAheadLines_.empty()) return;
    // At a prompt, the lines still queued wait for the shell to show it runs them; `typedAheadWait_` holds what it
    // wrote from that prompt's row on. Otherwise: what the running command's run wrote, the terminal's echo of each
    // line typed meanwhile, then a prompt for that command and one for each line the shell ran after it. A command
    // that ended elsewhere (its line rendered after its prompt) may have left its lines queued at a prompt.
    const bool atPrompt = !commandTracker_.isAwaitingPrompt();
    const bool waitingAtPrompt = typedAheadWait_ && !commandEnded && atPrompt;
    const std::string output = waitingAtPrompt ? *typedAheadWait_ + std::string(chunk) : recentOutputBuffer_.text();
    typedAheadWait_.reset();
    // Sanitised once: the echoes are looked for with the line edits, the prompts without them.
    const std::string echoes = withLineEditsOnly(output);
    if (!waitingAtPrompt) {
        std::size_t from = 0;
        for (auto& typed : typedAheadLines_) {
            if (!typed.echoed) typed.echoed = echoedOnShellRow(echoes, typed.line, from);
        }
        if (!commandEnded && !atPrompt) {
            if (promptRowsIn(withoutLineEdits(echoes), recentOutputStartsOnPromptRow_).count == 0) return;
            completeCommandAfterItsLine(CommandSummary::Status::unknown);
        }
    }
    TypedAheadScreen screen;
    screen.written = echoes;
    screen.waitingAtPrompt = waitingAtPrompt;
    screen.startsOnPromptRow = recentOutputStartsOnPromptRow_;
    screen.prompt = promptDetector_.lastObservedPromptLine;
    screen.lineEditorDraws = shellDrawsTypedLines_;
    if (isTrackingLocalDraftInput_) screen.draft = localDraftInput_;
    auto run = readTypedAheadLines(typedAheadLines_, screen);
    for (auto& line : run.ended) {
        startCommandTracking(std::move(line), CommandSummary::Origin::typed);
        completeCommandTracking(CommandSummary::Status::unknown);
    }
    if (run.running) {
        startCommandTracking(std::move(*run.running), CommandSummary::Origin::typed);
        // What the shell wrote from its row on is the line's run.
        recentOutputBuffer_.append(echoes.substr(run.runFrom));
        recentOutputStartsOnPromptRow_ = true;
    }
    if (run.waitFrom && !typedAheadLines_.empty()) typedAheadWait_ = echoes.substr(*run.waitFrom);
}

void TerminalSessionViewModel::forgetTypedAheadLines() {
    typedAheadLines_.clear();
    typedAheadWait_.reset();
}

void TerminalSessionViewModel::takeReportedCommand(const ShellReportedCommand& reported) {
    if (commandTracker_.isAwaitingPrompt()) {
        // The shell's own line stands over what the screen showed.
        if (const auto& active = commandTracker_.activeCommandSummary()) {
            std::erase_if(pendingLineCaptures_, [&](const PendingLineCapture& capture) { return capture.commandID == active->id; });
            for (auto& armed : armedLineCaptures_) {
                if (armed == active->id) armed.reset();
            }
        }
        commandTracker_.setActiveCommandLine(reported.command);
    } else {
        startCommandTracking(reported.command, CommandSummary::Origin::typed);
    }
    commandTracker_.recordExitStatus(reported.exitStatus);
    completeCommandTracking(derivedCommandStatus(reported.exitStatus));
}

bool TerminalSessionViewModel::historyCommandRunning() const {
    const auto& summary = commandTracker_.activeCommandSummary();
    return isHistoryCommand(summary ? summary->command : std::nullopt);
}

void TerminalSessionViewModel::recordSanitizedOutput(const std::string& text) {
    if (text.empty()) return;
    const bool history = historyCommandRunning();
    const auto kept = outputLineFilter_.sanitizedTranscriptText(text, history);
    if (!kept.empty()) recordOutputText(kept);
    if (!history && !outputLineFilter_.pendingRemoteHistoryFilterLine.empty()) scheduleHeldOutputLineRelease();
}

// Outside `history`, a line held because its end may grow into a marker is shown once the shell has
// gone quiet, so typed text that merely looks like a marker's start is not kept from the screen.
void TerminalSessionViewModel::scheduleHeldOutputLineRelease() {
    cancelTask(heldOutputLineReleaseTask_);
    heldOutputLineReleaseTask_ = spawn(heldOutputLineReleaseTaskBody(weak_from_this()));
}

asio::awaitable<void> TerminalSessionViewModel::heldOutputLineReleaseTaskBody(Weak weak) {
    if (!co_await terminal_session::sleepFor(heldOutputLineReleaseDelay)) co_return;
    auto session = weak.lock();
    if (!session) co_return;
    session->heldOutputLineReleaseTask_.reset();
    // More output is on its way: it decides about the held line.
    if (session->outputFlushTask_) {
        session->scheduleHeldOutputLineRelease();
        co_return;
    }
    if (session->historyCommandRunning()) co_return;
    session->flushRemoteHistoryFilterLine();
}

void TerminalSessionViewModel::flushRemoteHistoryFilterLine() {
    const bool history = historyCommandRunning();
    if (auto held = outputLineFilter_.flushRemoteHistoryFilterLine(history)) recordOutputText(*held);
}

void TerminalSessionViewModel::recordOutputText(const std::string& text) {
    if (!text.empty()) {
        recentOutputBuffer_.append(text);
        trimRecentOutputBuffer();
    }
    lastOutputAt_ = Date::now();
    notify(Property::lastOutputAt);

    if (!firstPromptObserved_) {
        startupOutputBeforePrompt_ += text;
        const auto cut = tailStart(startupOutputBeforePrompt_, startupOutputLimit);
        if (cut > 0) startupOutputBeforePrompt_.erase(0, cut);
    }

    if (commandTracker_.isAwaitingPrompt()) {
        commandTracker_.recordCommandOutput(text);
        notify(Property::activeCommandOutputByteCount);
        notify(Property::activeCommandOutputLineCount);
    }
    const auto transcript = presentOutputText(text);
    commandTracker_.appendActiveCommandOutputCapture(withoutLineEdits(transcript));
}

std::string TerminalSessionViewModel::presentOutputText(const std::string& text) {
    const auto recorded = recordingOutputSanitizer_.sanitize(text);
    if (!text.empty()) record(TerminalSessionRecordingEvent::Output{recorded, text});

    pendingTerminalRenderText_ += text;
    if (!text.empty()) screenHasOutput_ = true;
    trimRenderBacklog();
    scheduleRenderFlush();

    auto transcript = transcriptOutputSanitizer_.sanitize(text);
    if (!transcript.empty()) {
        const auto firstNewLine = terminalBuffer_.lines.size();
        terminalBuffer_.appendOutput(transcript);
        maskCompletedTranscriptLines(std::min(firstNewLine, terminalBuffer_.lines.size()));
    }
    requestTranscriptPublish();
    return transcript;
}

void TerminalSessionViewModel::maskCompletedTranscriptLines(std::size_t firstNewLine) {
    for (auto index = firstNewLine; index < terminalBuffer_.lines.size(); ++index) {
        auto& line = terminalBuffer_.lines[index];
        line.text = maskTranscriptSecrets(line.text, knownSecretValues_);
    }
}

std::optional<SSHError> TerminalSessionViewModel::detectUnusableLoginShell() const {
    if (firstPromptObserved_) return std::nullopt;
    return detectUnusableLoginShell(startupOutputBeforePrompt_);
}

std::optional<SSHError> TerminalSessionViewModel::detectUnusableLoginShell(std::string_view recentOutput) {
    const auto lower = text::lowercased(recentOutput);
    const auto has = [&](std::string_view needle) { return lower.find(needle) != std::string::npos; };
    if (has("/sbin/nologin") || has("/usr/sbin/nologin")) {
        return SSHError::shellStartFailed(std::string("Utilizatorul remote are configurat `nologin` ca login shell"));
    }
    if (has("this account is currently not available")) {
        return SSHError::shellStartFailed(std::string("Contul remote nu are voie să deschidă un shell interactiv"));
    }
    if (has("cannot execute") && has("nologin")) {
        return SSHError::shellStartFailed(std::string("Login shell-ul utilizatorului remote nu poate fi executat"));
    }
    if (has("no such file or directory") && (has("nologin") || has("login shell"))) {
        return SSHError::shellStartFailed(std::string("Login shell-ul configurat pe server nu există"));
    }
    return std::nullopt;
}

void TerminalSessionViewModel::reportShellStartupFailure(SSHError error) {
    if (pendingRemoteShellStartupFailure_) return;
    pendingRemoteShellStartupFailure_ = error;
    lastError_ = error;
    notify(Property::lastError);
    updateDebugSnapshot([&](DebugSnapshot& snapshot) { snapshot.lastError = error.description(); });
    appendSessionLine(texts_.sshErrorDescription(error), Kind::warning);
}

void TerminalSessionViewModel::flushPendingOutputOnClose() {
    flushPendingUTF8Bytes();
    startImmediateRenderFlush();
    if (terminalBuffer_.pendingOutput.empty()) {
        const auto lineLimit = std::clamp<std::int64_t>(maximumScrollbackLines_ / 10, 80, 240);
        const auto characterLimit = std::clamp<std::int64_t>(maximumScrollbackLines_ * 24, 8000, 24'000);
        auto transcript = maskTranscriptSecrets(terminalBuffer_.recentText(lineLimit, characterLimit), knownSecretValues_);
        if (transcript != remoteTranscriptText_) {
            remoteTranscriptText_ = std::move(transcript);
            notify(Property::remoteTranscriptText);
        }
        return;
    }
    auto line = TerminalBuffer::makeOutputLine(terminalBuffer_.pendingOutput);
    line.kind = classifyLogLineKind(line.text);
    terminalBuffer_.appendLines({std::move(line)});
    terminalBuffer_.pendingOutput.clear();
    terminalBuffer_.pendingOutputCharacterCount = 0;
    terminalBuffer_.pendingOutputCursor = 0;
    publishTerminalBuffer();
}

void TerminalSessionViewModel::trimRenderBacklog() {
    const auto length = static_cast<std::int64_t>(pendingTerminalRenderText_.size());
    const auto observed = debugSnapshot_.maximumPendingRenderCharactersObserved;
    std::int64_t dropped = 0;
    // Bytes bound characters from above, so the character count is only taken when a cut may be due.
    if (length > renderBacklogLimit) {
        dropped = trimTextBacklogAfterLineFeed(pendingTerminalRenderText_, static_cast<std::size_t>(renderBacklogLimit));
        // A capture whose line feed may have been cut keeps its command's line as typed.
        const auto cut = static_cast<std::size_t>(length) - pendingTerminalRenderText_.size();
        std::erase_if(pendingLineCaptures_, [&](const PendingLineCapture& capture) { return capture.bytesAhead < cut; });
        for (auto& capture : pendingLineCaptures_) capture.bytesAhead -= cut;
        if (dropped > 0) {
            logDebug("terminal render backlog trimmed host=" + hostLogLabel() + " beforeChars=" + std::to_string(length) +
                     " afterChars=" + std::to_string(pendingTerminalRenderText_.size()));
        }
    }
    updateDebugSnapshot([&](DebugSnapshot& snapshot) {
        snapshot.maximumPendingRenderCharactersObserved = std::max(observed, length);
        snapshot.terminalRenderDroppedCharacters += dropped;
        snapshot.pendingRenderCharacters = static_cast<std::int64_t>(pendingTerminalRenderText_.size());
    });
}

void TerminalSessionViewModel::scheduleRenderFlush(bool immediate) {
    if (renderFlushTask_) return;
    renderFlushTask_ = spawn(renderFlushTaskBody(weak_from_this(), immediate));
}

// A render flush still waiting to gather output starts now; one already rendering carries on by itself.
void TerminalSessionViewModel::hurryRenderFlush() {
    if (pendingTerminalRenderText_.empty() || renderFlushRunning_) return;
    cancelTask(renderFlushTask_);
    scheduleRenderFlush(true);
}

void TerminalSessionViewModel::resumeOutputAfterRender() {
    if (!outputFlushWaitsForRender_ || static_cast<std::int64_t>(pendingTerminalRenderText_.size()) > renderBacklogLimit / 2) {
        return;
    }
    outputFlushWaitsForRender_ = false;
    cancelTask(outputFlushTask_);
    scheduleOutputFlush(true);
}

// The flush renders whatever is pending when it wakes: pending text always belongs to the current render (a
// reset clears it), so a resize in the meantime must not strand it until the next output. The first slice
// waits a moment to gather output; the slices of a burst follow each other at the emulator's pace.
asio::awaitable<void> TerminalSessionViewModel::renderFlushTaskBody(Weak weak, bool immediate) {
    if (immediate) {
        co_await terminal_session::yield();
        if (co_await terminal_session::isCancelled()) co_return;
    } else if (!co_await terminal_session::sleepFor(renderFlushDelay)) {
        co_return;
    }
    auto session = weak.lock();
    if (!session) co_return;
    auto flush = session->runRenderFlush(true);
    co_await std::move(flush);
}

asio::awaitable<void> TerminalSessionViewModel::runRenderFlush(bool continueWhilePending) {
    auto keepAlive = shared_from_this();
    renderFlushTask_.reset();
    if (pendingTerminalRenderText_.empty()) co_return;
    const auto epoch = terminalRenderEpoch_;
    const auto end = characterPrefixEnd(pendingTerminalRenderText_, static_cast<std::size_t>(renderFlushMaximumCharacters));
    std::string slice = pendingTerminalRenderText_.substr(0, end);
    pendingTerminalRenderText_.erase(0, end);
    std::vector<std::size_t> captureOffsets;
    while (!pendingLineCaptures_.empty() && pendingLineCaptures_.front().bytesAhead <= end) {
        captureOffsets.push_back(pendingLineCaptures_.front().bytesAhead);
        armedLineCaptures_.emplace_back(pendingLineCaptures_.front().commandID);
        pendingLineCaptures_.pop_front();
    }
    for (auto& capture : pendingLineCaptures_) capture.bytesAhead -= end;
    updateDebugSnapshot([&](DebugSnapshot& snapshot) {
        snapshot.pendingRenderCharacters = static_cast<std::int64_t>(pendingTerminalRenderText_.size());
    });
    auto worker = terminalRenderWorker_;
    TerminalANSIEmulator::RenderWorkerResult result;
    renderFlushRunning_ = true;
    {
        auto consume = terminal_session::uninterruptible(
            worker->consume(std::move(slice), true, std::move(captureOffsets), learnedPromptForScreen()));
        result = co_await std::move(consume);
    }
    renderFlushRunning_ = false;
    // A resize or reset queued behind this slice brings its own snapshot, which already holds the slice.
    if (epoch == terminalRenderEpoch_) {
        takeSubmittedLines(result.submittedLines);
        applyRenderSnapshot(std::move(result.snapshot));
        recordRenderFlushMetrics(result.consumedCharacters, result.elapsedMilliseconds);
        publishRenderFrame(result.consumedCharacters > 0);
    }
    resumeOutputAfterRender();
    if (continueWhilePending && !pendingTerminalRenderText_.empty()) scheduleRenderFlush(true);
}

asio::awaitable<void> TerminalSessionViewModel::flushRenderNow() {
    auto keepAlive = shared_from_this();
    cancelTask(renderFlushTask_);
    auto flush = runRenderFlush(true);
    co_await std::move(flush);
}

asio::awaitable<void> TerminalSessionViewModel::refreshRenderSnapshot(std::int64_t epoch) {
    auto keepAlive = shared_from_this();
    auto worker = terminalRenderWorker_;
    TerminalANSIEmulator::Snapshot snapshot;
    {
        auto capture = terminal_session::uninterruptible(worker->capturePromptAnchor());
        snapshot = co_await std::move(capture);
    }
    if (epoch != terminalRenderEpoch_ || snapshot == terminalRenderSnapshot_) co_return;
    applyRenderSnapshot(std::move(snapshot));
    terminalRenderVersion_ += 1;
    notify(Property::terminalRenderVersion);
}

void TerminalSessionViewModel::applyRenderSnapshot(TerminalANSIEmulator::Snapshot snapshot) {
    const bool bracketed = snapshot.bracketedPasteEnabled;
    terminalRenderSnapshot_ = std::move(snapshot);
    notify(Property::terminalRenderSnapshot);
    refreshSearchMatches(false);
    if (bracketed != bracketedPasteEnabled_) {
        bracketedPasteEnabled_ = bracketed;
        logDebug(std::string("bracketed paste ") + (bracketed ? "enabled" : "disabled") + " for " + hostLogLabel());
    }
}

TerminalANSIEmulator::LearnedPrompt TerminalSessionViewModel::learnedPromptForScreen() const {
    const auto& prompt = promptDetector_.lastObservedPromptLine;
    if (!promptLearnedFromTypedRow_ || !prompt || prompt->empty()) return {};
    return {promptStem(*prompt), prompt->back()};
}

void TerminalSessionViewModel::captureSubmittedLine(const UUID& commandID) {
    pendingLineCaptures_.push_back({commandID, pendingTerminalRenderText_.size()});
}

void TerminalSessionViewModel::takeSubmittedLines(const std::vector<std::optional<std::string>>& lines) {
    bool changed = false;
    for (const auto& line : lines) {
        if (armedLineCaptures_.empty()) break;
        const auto commandID = armedLineCaptures_.front();
        armedLineCaptures_.pop_front();
        if (!commandID || !line || text::trimmingWhitespaceAndNewlines(*line).empty()) continue;
        if (lineTypedAcrossPrompt_ && lineTypedAcrossPrompt_->first == *commandID) {
            const auto typed = std::exchange(lineTypedAcrossPrompt_, std::nullopt);
            changed = commandTracker_.replaceCommandLine(*commandID, lineRunAcrossPrompt(typed->second, *line)) || changed;
            continue;
        }
        changed = commandTracker_.replaceCommandLine(*commandID, *line) || changed;
    }
    if (changed) publishTrackingState();
    // Rendered up to the prompt that ended it, a command has had the line feed of its return.
    if (commandAwaitingItsLine_ && (!submittedLineOutstanding(commandAwaitingItsLine_->first) || pendingTerminalRenderText_.empty())) {
        completeCommandAwaitingItsLine();
    }
}

void TerminalSessionViewModel::forgetSubmittedLineCaptures() {
    forgetTypedAheadLines();
    lineTypedAcrossPrompt_.reset();
    pendingLineCaptures_.clear();
    armedLineCaptures_.clear();
    completeCommandAwaitingItsLine();
}

bool TerminalSessionViewModel::submittedLineOutstanding(const UUID& commandID) const {
    return std::any_of(pendingLineCaptures_.begin(), pendingLineCaptures_.end(),
                       [&](const PendingLineCapture& capture) { return capture.commandID == commandID; }) ||
           std::find(armedLineCaptures_.begin(), armedLineCaptures_.end(), std::optional(commandID)) != armedLineCaptures_.end();
}

void TerminalSessionViewModel::completeCommandAfterItsLine(CommandSummary::Status status) {
    const auto& active = commandTracker_.activeCommandSummary();
    // With nothing left to render, no line feed is coming for it.
    if (!active || screenCaughtUp() || !submittedLineOutstanding(active->id)) {
        completeCommandTracking(status);
        return;
    }
    commandAwaitingItsLine_ = std::pair{active->id, status};
    // What is typed from here on is the next line.
    leaveKeysTypedWhileCommandRan();
    hurryRenderFlush();
}

void TerminalSessionViewModel::completeCommandAwaitingItsLine() {
    const auto awaiting = std::exchange(commandAwaitingItsLine_, std::nullopt);
    if (!awaiting) return;
    const auto& active = commandTracker_.activeCommandSummary();
    if (active && active->id == awaiting->first) completeCommandTracking(awaiting->second, false);
}

void TerminalSessionViewModel::recordRenderFlushMetrics(std::int64_t consumedCharacters, double elapsedMilliseconds) {
    if (consumedCharacters < 1) return;
    const auto pending = static_cast<std::int64_t>(pendingTerminalRenderText_.size());
    updateDebugSnapshot([&](DebugSnapshot& snapshot) {
        snapshot.pendingRenderCharacters = pending;
        snapshot.lastTerminalRenderFlushMilliseconds = elapsedMilliseconds;
        snapshot.lastTerminalRenderCharacters = consumedCharacters;
    });
    if (elapsedMilliseconds >= 8 || pending >= renderFlushMaximumCharacters) {
        logDebug("terminal render flush host=" + hostLogLabel() + " chars=" + std::to_string(consumedCharacters) +
                 " elapsedMs=" + milliseconds(elapsedMilliseconds) + " pendingRenderChars=" + std::to_string(pending) +
                 " coalescedFrames=" + std::to_string(terminalRenderFramesCoalesced_));
    }
}

void TerminalSessionViewModel::publishRenderFrame(bool changedFrame) {
    if (!changedFrame) return;
    const auto now = std::chrono::steady_clock::now();
    if (!pendingTerminalRenderText_.empty() && lastTerminalRenderPublishAt_ &&
        now - *lastTerminalRenderPublishAt_ < std::chrono::milliseconds(80)) {
        terminalRenderFramesCoalesced_ += 1;
        updateDebugSnapshot([&](DebugSnapshot& snapshot) { snapshot.terminalRenderFramesCoalesced = terminalRenderFramesCoalesced_; });
        return;
    }
    terminalRenderVersion_ += 1;
    lastTerminalRenderPublishAt_ = now;
    notify(Property::terminalRenderVersion);
}

void TerminalSessionViewModel::resetTerminalRender(std::int64_t columns, std::int64_t rows) {
    keepsScreenOfLostConnection_ = false;
    if (screenHasOutput_) {
        linesBeforeFreshScreen_ = static_cast<std::int64_t>(terminalBuffer_.lines.size()) + terminalBuffer_.droppedLineCount;
    }
    screenHasOutput_ = false;
    forgetSubmittedLineCaptures();
    terminalRenderEpoch_ += 1;
    const auto epoch = terminalRenderEpoch_;
    terminalRenderSnapshot_ = TerminalANSIEmulator::Snapshot::blank(columns, rows);
    notify(Property::terminalRenderSnapshot);
    refreshSearchMatches(false);
    bracketedPasteEnabled_ = terminalRenderSnapshot_.bracketedPasteEnabled;
    terminalRenderVersion_ += 1;
    notify(Property::terminalRenderVersion);
    spawn(renderResetTaskBody(weak_from_this(), columns, rows, epoch));
}

asio::awaitable<void> TerminalSessionViewModel::renderResetTaskBody(Weak weak, std::int64_t columns, std::int64_t rows,
                                                                    std::int64_t epoch) {
    auto session = weak.lock();
    if (!session) co_return;
    auto worker = session->terminalRenderWorker_;
    session.reset();
    auto reset = terminal_session::uninterruptible(worker->reset(columns, rows, true));
    auto snapshot = co_await std::move(reset);
    session = weak.lock();
    if (!session || session->terminalRenderEpoch_ != epoch) co_return;
    session->applyRenderSnapshot(std::move(snapshot));
    session->terminalRenderVersion_ += 1;
    session->notify(Property::terminalRenderVersion);
}

void TerminalSessionViewModel::renderPreservedPrompt(std::string text) {
    if (text.empty()) return;
    spawn(renderPromptTaskBody(weak_from_this(), std::move(text), terminalRenderEpoch_));
}

asio::awaitable<void> TerminalSessionViewModel::renderPromptTaskBody(Weak weak, std::string text, std::int64_t epoch) {
    auto session = weak.lock();
    if (!session) co_return;
    auto worker = session->terminalRenderWorker_;
    auto learnedPrompt = session->learnedPromptForScreen();
    session.reset();
    auto consume = terminal_session::uninterruptible(worker->consume(std::move(text), true, {}, std::move(learnedPrompt)));
    auto result = co_await std::move(consume);
    session = weak.lock();
    if (!session || session->terminalRenderEpoch_ != epoch) co_return;
    session->takeSubmittedLines(result.submittedLines);
    session->applyRenderSnapshot(std::move(result.snapshot));
    session->recordRenderFlushMetrics(result.consumedCharacters, result.elapsedMilliseconds);
    session->publishRenderFrame(result.consumedCharacters > 0);
}

}  // namespace kestrix
