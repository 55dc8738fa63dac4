// GCC 12 misreads Asio's coroutine frame allocator as a new/delete mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <algorithm>
#include <cstdio>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include "platform/Text.hpp"
#include "terminal/TerminalLogLineClassification.hpp"
#include "terminal/ShellIntegration.hpp"
#include "terminal/TerminalSessionOutputIntake.hpp"
#include "terminal/TerminalSessionTask.hpp"
#include "terminal/TerminalSessionViewModel.hpp"
#include "terminal/TextElement.hpp"

namespace kestrix {

namespace asio = boost::asio;
using Kind = TerminalBuffer::Line::Kind;

namespace {

// Counted in bytes. The oldest text is cut first, so detectUnusableLoginShell searches the latest
// output before the prompt.
constexpr std::size_t startupOutputLimit = 16'000;

// Bytes at the end that start a UTF-8 sequence still missing its continuation bytes.
std::size_t incompleteUTF8SuffixLength(const ByteBuffer& bytes) {
    if (bytes.empty()) return 0;
    const auto last = bytes.back();
    // A lead byte in last place has none of its continuation bytes yet, so it alone is held back.
    // C0, C1 and F5 to FF can't start a valid sequence and fall through to 0.
    if (last >= 0xC2 && last <= 0xF4) return 1;
    if (last < 0x80 || last > 0xBF) return 0;
    std::size_t continuation = 0;
    std::size_t index = bytes.size();
    // A valid sequence has at most three continuation bytes, so a run of four is malformed and
    // there is nothing to wait for.
    while (index > 0 && continuation < 4 && bytes[index - 1] >= 0x80 && bytes[index - 1] <= 0xBF) {
        --index;
        ++continuation;
    }
    if (index == 0 || continuation >= 4) return 0;
    const auto lead = bytes[index - 1];
    std::size_t needed = 0;
    if (lead >= 0xC2 && lead <= 0xDF) needed = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) needed = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) needed = 4;
    else return 0;
    // E2 82 has one continuation byte and needs 3 bytes in all, so 2 are held back. E2 82 AC is
    // complete and gives 0.
    return continuation + 1 < needed ? continuation + 1 : 0;
}

// The start of the last `limit` bytes of `text`, moved forward to a character boundary.
std::size_t tailStart(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return 0;
    // The result never exceeds the limit but can fall short of it: for the five bytes of "aébc"
    // and limit 3, start 2 is inside "é", moves to 3 and leaves "bc".
    std::size_t start = text.size() - limit;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    return start;
}

// Up to `limit` code points from the front of `text`.
std::size_t sliceEnd(const std::string& text, std::size_t limit) {
    std::size_t end = 0;
    std::size_t count = 0;
    // Each round steps over one lead byte and its continuation bytes, so the offset never splits a
    // character: "aéb" with limit 2 gives 3.
    while (end < text.size() && count < limit) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        ++count;
    }
    return end;
}

// A line the shell left unfinished that reads like an interactive prompt: short and ending in $, #, % or >.
bool looksLikePrompt(std::string_view line) {
    if (line.empty() || line.size() > 256) return false;
    const auto trimmed = text::trimmingWhitespaceAndNewlines(line);
    // A line of blanks trims to nothing, and back() on an empty view is undefined.
    if (trimmed.empty()) return false;
    const char last = trimmed.back();
    return last == '$' || last == '#' || last == '%' || last == '>';
}

std::string milliseconds(double value) {
    char text[32];
    // Writes at most 31 characters and the terminator, so a huge value is cut short instead of
    // overrunning the array.
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

// Takes one chunk from the shell and passes it to the accumulator. The session itself is reached
// only through the call posted to mainExecutor. The arguments are taken by value because the
// coroutine can outlive the caller's own copies.
asio::awaitable<void> TerminalSessionViewModel::outputHandler(Weak weak, std::shared_ptr<TerminalOutputAccumulator> accumulator,
                                                              std::shared_ptr<TerminalSessionOutputIntake> intake,
                                                              asio::any_io_executor mainExecutor, ByteBuffer bytes) {
    if (weak.expired() || bytes.empty()) co_return;
    // A notice bypasses the accumulator and isn't counted as appended output; performOutputFlush
    // merges it back through restoreNotices.
    if (TerminalSessionOutputIntake::channelNoticeDroppedBytes(bytes)) {
        intake->noteChannelNotice(std::string(bytes.begin(), bytes.end()));
        co_return;
    }
    // Runs before the append, so a drain can't return bytes the intake hasn't been told about.
    intake->noteAppended(static_cast<std::int64_t>(bytes.size()));
    auto append = accumulator->append(TerminalOutputAccumulator::Bytes(bytes.begin(), bytes.end()));
    const bool requested = co_await std::move(append);
    // False means this chunk needs no flush request of its own, so nothing is posted.
    if (!requested) co_return;
    asio::post(mainExecutor, [weak] {
        if (auto session = weak.lock()) session->scheduleOutputFlush(false);
    });
}

// The task handle doubles as the "already scheduled" flag. While it is set, further calls change
// nothing, even with immediate true, and their bytes wait in the accumulator for the pending
// flush.
void TerminalSessionViewModel::scheduleOutputFlush(bool immediate) {
    if (outputFlushTask_) return;
    outputFlushTask_ = spawn(outputFlushTaskBody(weak_from_this(), immediate));
}

asio::awaitable<void> TerminalSessionViewModel::outputFlushTaskBody(Weak weak, bool immediate) {
    // With immediate set the sleep is skipped. A false result from sleepFor ends the task before
    // anything is drained.
    if (!immediate && !co_await terminal_session::sleepFor(outputFlushDelay)) co_return;
    // Locked only after the delay, so a waiting flush doesn't keep a closed session alive.
    auto session = weak.lock();
    if (!session) co_return;
    auto flush = session->performOutputFlush();
    co_await std::move(flush);
}

// Drains one bounded batch, processes it and schedules another round if the accumulator still
// holds data, so a large backlog is worked off in steps with a delay between them.
asio::awaitable<void> TerminalSessionViewModel::performOutputFlush() {
    // Holds the session across both awaits, since members are used after each of them.
    auto keepAlive = shared_from_this();
    // Must be cleared before the reschedule at the end: scheduleOutputFlush returns at once while
    // this handle is set, and the remaining bytes would wait for the next request.
    outputFlushTask_.reset();
    TerminalOutputAccumulator::DrainResult batch;
    {
        auto drain = terminal_session::uninterruptible(outputAccumulator_->drain(outputFlushMaximumBytes));
        batch = co_await std::move(drain);
    }
    updateDebugSnapshot([&](DebugSnapshot& snapshot) {
        // The pending count is a current value and is overwritten, while drops add up over the
        // session.
        snapshot.pendingOutputBytes = batch.remainingByteCount;
        if (batch.reportedDroppedByteCount > 0) snapshot.droppedOutputBytes += batch.reportedDroppedByteCount;
    });
    // Comes before the empty check, so notices are processed even when the drain itself returned
    // no bytes.
    if (outputIntake_) batch.bytes = outputIntake_->restoreNotices(std::move(batch.bytes), batch.reportedDroppedByteCount);
    if (!batch.bytes.empty()) {
        const auto start = std::chrono::steady_clock::now();
        processShellOutput(ByteBuffer(batch.bytes.begin(), batch.bytes.end()));
        const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Logs only batches that lost data, took 50 ms or more, or left more than another full
        // batch behind.
        if (batch.reportedDroppedByteCount > 0 || elapsed >= 50 || batch.remainingByteCount > outputFlushMaximumBytes) {
            logDebug("shell output batch host=" + hostLogLabel() + " bytes=" + std::to_string(batch.bytes.size()) +
                     " remainingBytes=" + std::to_string(batch.remainingByteCount) +
                     " droppedBytes=" + std::to_string(batch.reportedDroppedByteCount) + " elapsedMs=" + milliseconds(elapsed));
        }
    }
    bool remaining = false;
    {
        // Asked after the batch has been processed, so the answer also covers bytes that arrived
        // in the meantime.
        auto finish = terminal_session::uninterruptible(outputAccumulator_->finishFlush());
        remaining = co_await std::move(finish);
    }
    if (remaining) scheduleOutputFlush(false);
}

// Joins the bytes held back last time with the new chunk, holds back an unfinished character at
// the end and repairs the rest. If "é" arrives as C3 and then A9, the first call returns an empty
// string and the second returns "é".
std::string TerminalSessionViewModel::decodeOutputChunk(const ByteBuffer& chunk) {
    if (chunk.empty()) return {};
    ByteBuffer combined = std::move(pendingUTF8Data_);
    pendingUTF8Data_.clear();
    combined.insert(combined.end(), chunk.begin(), chunk.end());
    const auto suffix = incompleteUTF8SuffixLength(combined);
    // Keeps at most three bytes, the longest unfinished prefix of a four-byte sequence.
    pendingUTF8Data_.assign(combined.end() - static_cast<std::ptrdiff_t>(suffix), combined.end());
    // The whole input is one unfinished character, so there is no text yet.
    if (combined.size() == suffix) return {};
    return repairUTF8(std::string_view(reinterpret_cast<const char*>(combined.data()), combined.size() - suffix));
}

// Runs one batch through decoding, recording, prompt detection and the startup check. The order
// matters: recordSanitizedOutput fills the buffers that the two later steps read.
void TerminalSessionViewModel::processShellOutput(const ByteBuffer& chunk) {
    const auto start = std::chrono::steady_clock::now();
    // Counts raw bytes before decoding, so bytes held back as an unfinished character count on
    // arrival.
    totalBytesReceived_ += static_cast<std::int64_t>(chunk.size());
    notify(Property::totalBytesReceived);
    updateDebugSnapshot([&](DebugSnapshot& snapshot) { snapshot.bytesReceived = totalBytesReceived_; });
    const auto decoded = decodeOutputChunk(chunk);
    // Escape-sequence policy, integration markers and echo filtering plug in here; without them the
    // decoded text is what the user sees.
    const auto& visible = decoded;
    recordSanitizedOutput(visible);
    // Goes before the startup check, because a prompt clears the startup text and ends the search
    // for a failed login shell.
    handlePromptDetection();
    // The same startup text is searched again with each batch until a prompt appears;
    // reportShellStartupFailure ignores repeated hits.
    if (auto failure = detectUnusableLoginShell()) reportShellStartupFailure(std::move(*failure));
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    updateDebugSnapshot([&](DebugSnapshot& snapshot) {
        snapshot.lastOutputProcessingMilliseconds = elapsed;
        snapshot.pendingRenderCharacters = static_cast<std::int64_t>(pendingTerminalRenderText_.size());
    });
}

// Feeds one piece of decoded text to the recording, the recent-output and startup buffers, the
// transcript, the active command's capture and the render backlog. Recording and transcript get
// sanitized text; the others get it unchanged.
void TerminalSessionViewModel::recordSanitizedOutput(const std::string& text) {
    if (text.empty()) return;
    // Dashboard-probe blocks, integration lines and secrets are removed here once the shell integration
    // supplies its filters.
    const auto recorded = recordingOutputSanitizer_.sanitize(text);
    // Sanitizing can leave nothing, and an empty event isn't recorded.
    if (!recorded.empty()) record(TerminalSessionRecordingEvent::Output{recorded});

    recentOutputBuffer_ += text;
    trimRecentOutputBuffer();
    lastOutputAt_ = Date::now();
    notify(Property::lastOutputAt);

    if (!firstPromptObserved_) {
        startupOutputBeforePrompt_ += text;
        // With 15,900 bytes held and 300 added, the first 200 are dropped, or slightly more if the
        // cut falls inside a character.
        const auto cut = tailStart(startupOutputBeforePrompt_, startupOutputLimit);
        if (cut > 0) startupOutputBeforePrompt_.erase(0, cut);
    }

    const auto transcript = transcriptOutputSanitizer_.sanitize(text);
    // Kept plus dropped lines gives a total that trimming doesn't lower. With 1,000 kept and 20
    // dropped before, and 1,000 kept and 25 dropped after, 5 lines were added, though the buffer
    // size is the same.
    const auto linesBefore = terminalBuffer_.lines.size() + static_cast<std::size_t>(terminalBuffer_.droppedLineCount);
    terminalBuffer_.appendOutput(transcript);
    const auto linesAdded =
        terminalBuffer_.lines.size() + static_cast<std::size_t>(terminalBuffer_.droppedLineCount) - linesBefore;

    // Runs before handlePromptDetection can finish the command, so output arriving together with
    // the closing prompt is still credited to it.
    if (activeCommandSummary_) {
        activeCommandOutputCapture_ += transcript;
        const auto cut = tailStart(activeCommandOutputCapture_, 64'000);
        if (cut > 0) activeCommandOutputCapture_.erase(0, cut);
        // Counts the text before sanitizing, so this total can be larger than the capture, which
        // is also capped at 64,000 bytes.
        activeCommandOutputByteCount_ += static_cast<std::int64_t>(text.size());
        activeCommandOutputLineCount_ += static_cast<std::int64_t>(linesAdded);
        notify(Property::activeCommandOutputByteCount);
        notify(Property::activeCommandOutputLineCount);
    }

    // The emulator needs the escape sequences, so it gets the original text and not the transcript
    // version.
    pendingTerminalRenderText_ += text;
    trimRenderBacklog();
    scheduleRenderFlush();
    requestTranscriptPublish();
}

// Looks only at the unfinished last line of the transcript buffer. A match marks startup as over
// and closes the command being tracked.
void TerminalSessionViewModel::handlePromptDetection() {
    if (!looksLikePrompt(terminalBuffer_.pendingOutput)) return;
    firstPromptObserved_ = true;
    startupOutputBeforePrompt_.clear();
    lastObservedPromptLine_ = terminalBuffer_.pendingOutput;
    lastObservedPromptAt_ = Date::now();
    notify(Property::lastObservedPromptAt);
    updateDebugSnapshot([&](DebugSnapshot& snapshot) { snapshot.lastPromptAt = lastObservedPromptAt_; });
    // isAwaitingPrompt_ can be set without a summary; completeCommandTracking then just clears the
    // tracking state.
    if (isAwaitingPrompt_ || activeCommandSummary_) {
        // A prompt alone doesn't tell how the command ended, so the status is unknown unless an
        // interrupt was attempted.
        completeCommandTracking(activeCommandInterruptAttemptCount_ > 0 ? CommandSummary::Status::interrupted
                                                                         : CommandSummary::Status::unknown);
    }
}

std::optional<SSHError> TerminalSessionViewModel::detectUnusableLoginShell() const {
    // After the first prompt the shell clearly works, so later output that mentions nologin, such
    // as a listing of accounts, isn't taken for a failure.
    if (firstPromptObserved_) return std::nullopt;
    return detectUnusableLoginShell(startupOutputBeforePrompt_);
}

std::optional<SSHError> TerminalSessionViewModel::detectUnusableLoginShell(std::string_view recentOutput) {
    // The needles below are written in lower case, so the text must be lowered for them to match
    // in any case.
    const auto lower = text::lowercased(recentOutput);
    const auto has = [&](std::string_view needle) { return lower.find(needle) != std::string::npos; };
    // The checks run from specific to general and the first hit wins: "/sbin/nologin: cannot
    // execute" is reported here, not by the "cannot execute" check.
    if (has("/sbin/nologin") || has("/usr/sbin/nologin")) {
        return SSHError::shellStartFailed(std::string("Utilizatorul remote are configurat `nologin` ca login shell"));
    }
    if (has("this account is currently not available")) {
        return SSHError::shellStartFailed(std::string("Contul remote nu are voie să deschidă un shell interactiv"));
    }
    // Startup scripts can print "cannot execute" for other reasons, so it counts only together
    // with nologin. The next check pairs its phrase with a second one in the same way.
    if (has("cannot execute") && has("nologin")) {
        return SSHError::shellStartFailed(std::string("Login shell-ul utilizatorului remote nu poate fi executat"));
    }
    if (has("no such file or directory") && (has("nologin") || has("login shell"))) {
        return SSHError::shellStartFailed(std::string("Login shell-ul configurat pe server nu există"));
    }
    return std::nullopt;
}

void TerminalSessionViewModel::reportShellStartupFailure(SSHError error) {
    // Only the first failure is kept and shown; without this guard each further batch before a
    // prompt would add another warning line.
    if (pendingRemoteShellStartupFailure_) return;
    pendingRemoteShellStartupFailure_ = error;
    lastError_ = error;
    notify(Property::lastError);
    updateDebugSnapshot([&](DebugSnapshot& snapshot) { snapshot.lastError = error.description(); });
    appendSessionLine(error.description(), Kind::warning);
}

// Brings transcript and rendering up to date when the session closes. With no unfinished line it
// refreshes the transcript text; otherwise it turns that line into a finished one and publishes
// the buffer.
void TerminalSessionViewModel::flushPendingOutputOnClose() {
    // Must come first, so that text released from held-back bytes can still reach the render flush
    // and the unfinished line handled below.
    flushPendingUTF8Bytes();
    startImmediateRenderFlush();
    if (terminalBuffer_.pendingOutput.empty()) {
        // For a scrollback of 500 lines, 500 / 10 = 50 is raised to 80 lines, and 500 * 24 gives
        // 12,000 characters.
        const auto lineLimit = std::clamp<std::int64_t>(maximumScrollbackLines_ / 10, 80, 240);
        const auto characterLimit = std::clamp<std::int64_t>(maximumScrollbackLines_ * 24, 8000, 24'000);
        auto transcript = terminalBuffer_.recentText(lineLimit, characterLimit);
        if (transcript != remoteTranscriptText_) {
            remoteTranscriptText_ = std::move(transcript);
            notify(Property::remoteTranscriptText);
        }
        return;
    }
    auto line = TerminalBuffer::makeOutputLine(terminalBuffer_.pendingOutput);
    // The line never got its line break, so it is classified here before it joins the finished
    // lines.
    line.kind = classifyLogLineKind(line.text);
    terminalBuffer_.appendLines({std::move(line)});
    terminalBuffer_.pendingOutput.clear();
    // Must be reset together with the text it counts.
    terminalBuffer_.pendingOutputCharacterCount = 0;
    publishTerminalBuffer();
}

// Keeps the unrendered text within renderBacklogLimit by dropping the oldest part. The sizes here
// are bytes, although the snapshot fields speak of characters.
void TerminalSessionViewModel::trimRenderBacklog() {
    const auto length = static_cast<std::int64_t>(pendingTerminalRenderText_.size());
    // The peak is compared with the length before trimming, so it can be above the limit.
    auto observed = debugSnapshot_.maximumPendingRenderCharactersObserved;
    std::int64_t dropped = 0;
    if (length > renderBacklogLimit) {
        const auto cut = tailStart(pendingTerminalRenderText_, static_cast<std::size_t>(renderBacklogLimit));
        pendingTerminalRenderText_.erase(0, cut);
        dropped = static_cast<std::int64_t>(cut);
    }
    updateDebugSnapshot([&](DebugSnapshot& snapshot) {
        snapshot.maximumPendingRenderCharactersObserved = std::max(observed, length);
        snapshot.terminalRenderDroppedCharacters += dropped;
        snapshot.pendingRenderCharacters = static_cast<std::int64_t>(pendingTerminalRenderText_.size());
    });
}

void TerminalSessionViewModel::scheduleRenderFlush() {
    if (renderFlushTask_) return;
    // The epoch is taken now, so a reset during the delay makes this flush return without
    // rendering.
    renderFlushTask_ = spawn(renderFlushTaskBody(weak_from_this(), terminalRenderEpoch_));
}

asio::awaitable<void> TerminalSessionViewModel::renderFlushTaskBody(Weak weak, std::int64_t epoch) {
    if (!co_await terminal_session::sleepFor(renderFlushDelay)) co_return;
    auto session = weak.lock();
    if (!session) co_return;
    auto flush = session->runRenderFlush(epoch, true);
    co_await std::move(flush);
}

// Sends one slice of the backlog to the render worker and applies the resulting snapshot. The
// epoch is checked before and after the await, because resetTerminalRender can run while the
// worker is busy.
asio::awaitable<void> TerminalSessionViewModel::runRenderFlush(std::int64_t epoch, bool continueWhilePending) {
    auto keepAlive = shared_from_this();
    // Cleared before the early return below; a handle left set would block scheduleRenderFlush for
    // good.
    renderFlushTask_.reset();
    if (epoch != terminalRenderEpoch_ || pendingTerminalRenderText_.empty()) co_return;
    // The limit counts code points, while the returned end is a byte offset.
    const auto end = sliceEnd(pendingTerminalRenderText_, static_cast<std::size_t>(renderFlushMaximumCharacters));
    std::string slice = pendingTerminalRenderText_.substr(0, end);
    // Removed before the await, so text appended while the worker runs lines up behind this slice
    // and nothing is rendered twice.
    pendingTerminalRenderText_.erase(0, end);
    updateDebugSnapshot([&](DebugSnapshot& snapshot) {
        snapshot.pendingRenderCharacters = static_cast<std::int64_t>(pendingTerminalRenderText_.size());
    });
    auto worker = terminalRenderWorker_;
    TerminalANSIEmulator::RenderWorkerResult result;
    {
        auto consume = terminal_session::uninterruptible(worker->consume(std::move(slice), true));
        result = co_await std::move(consume);
    }
    // The screen was reset meanwhile, so this result belongs to the old one and is dropped.
    if (epoch != terminalRenderEpoch_) co_return;
    applyRenderSnapshot(std::move(result.snapshot));
    recordRenderFlushMetrics(result.consumedCharacters, result.elapsedMilliseconds);
    publishRenderFrame(result.consumedCharacters > 0);
    if (continueWhilePending && !pendingTerminalRenderText_.empty()) scheduleRenderFlush();
}

asio::awaitable<void> TerminalSessionViewModel::flushRenderNow() {
    auto keepAlive = shared_from_this();
    // Cancels the delayed flush, since this call does its work now; runRenderFlush schedules a new
    // one if text is left.
    cancelTask(renderFlushTask_);
    auto flush = runRenderFlush(terminalRenderEpoch_, true);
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
    // An equal snapshot is ignored, so observers aren't told of a frame that looks the same.
    if (epoch != terminalRenderEpoch_ || snapshot == terminalRenderSnapshot_) co_return;
    applyRenderSnapshot(std::move(snapshot));
    terminalRenderVersion_ += 1;
    notify(Property::terminalRenderVersion);
}

void TerminalSessionViewModel::applyRenderSnapshot(TerminalANSIEmulator::Snapshot snapshot) {
    // Read before the snapshot is moved away.
    const bool bracketed = snapshot.bracketedPasteEnabled;
    terminalRenderSnapshot_ = std::move(snapshot);
    notify(Property::terminalRenderSnapshot);
    if (bracketed != bracketedPasteEnabled_) {
        bracketedPasteEnabled_ = bracketed;
        logDebug(std::string("bracketed paste ") + (bracketed ? "enabled" : "disabled") + " for " + hostLogLabel());
    }
}

void TerminalSessionViewModel::recordRenderFlushMetrics(std::int64_t consumedCharacters, double elapsedMilliseconds) {
    if (consumedCharacters < 1) return;
    const auto pending = static_cast<std::int64_t>(pendingTerminalRenderText_.size());
    updateDebugSnapshot([&](DebugSnapshot& snapshot) {
        snapshot.pendingRenderCharacters = pending;
        snapshot.lastTerminalRenderFlushMilliseconds = elapsedMilliseconds;
        snapshot.lastTerminalRenderCharacters = consumedCharacters;
    });
    // Logs flushes that took 8 ms or more, or that leave a large backlog.
    if (elapsedMilliseconds >= 8 || pending >= renderFlushMaximumCharacters) {
        logDebug("terminal render flush host=" + hostLogLabel() + " chars=" + std::to_string(consumedCharacters) +
                 " elapsedMs=" + milliseconds(elapsedMilliseconds) + " pendingRenderChars=" + std::to_string(pending) +
                 " coalescedFrames=" + std::to_string(terminalRenderFramesCoalesced_));
    }
}

void TerminalSessionViewModel::publishRenderFrame(bool changedFrame) {
    if (!changedFrame) return;
    const auto now = std::chrono::steady_clock::now();
    // A frame is skipped only if more text is pending and the last published one is under 80 ms
    // old. After a frame at 0 ms, those at 30 and 60 ms are skipped and one at 90 ms is published.
    // With an empty backlog the frame goes out regardless, so the final state is never held back.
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
    // Makes render work already under way stale; each such coroutine compares its own epoch with
    // this one before applying a result.
    terminalRenderEpoch_ += 1;
    const auto epoch = terminalRenderEpoch_;
    // Shows a blank screen at once, without waiting for the worker's own reset.
    terminalRenderSnapshot_ = TerminalANSIEmulator::Snapshot::blank(columns, rows);
    notify(Property::terminalRenderSnapshot);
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
    // The session is released while the worker runs and locked again afterwards, so the wait
    // doesn't prolong its life.
    session.reset();
    auto reset = terminal_session::uninterruptible(worker->reset(columns, rows, true));
    auto snapshot = co_await std::move(reset);
    session = weak.lock();
    // A second reset may have started during the wait; only the latest one may apply its snapshot.
    if (!session || session->terminalRenderEpoch_ != epoch) co_return;
    session->applyRenderSnapshot(std::move(snapshot));
    session->terminalRenderVersion_ += 1;
    session->notify(Property::terminalRenderVersion);
}

void TerminalSessionViewModel::renderPreservedPrompt(std::string text) {
    if (text.empty()) return;
    // Goes straight to the worker, past the render backlog and its trimming. The epoch is the one
    // at the call, so a prompt meant for the new screen must be passed in after
    // resetTerminalRender.
    spawn(renderPromptTaskBody(weak_from_this(), std::move(text), terminalRenderEpoch_));
}

asio::awaitable<void> TerminalSessionViewModel::renderPromptTaskBody(Weak weak, std::string text, std::int64_t epoch) {
    auto session = weak.lock();
    if (!session) co_return;
    auto worker = session->terminalRenderWorker_;
    session.reset();
    auto consume = terminal_session::uninterruptible(worker->consume(std::move(text), true));
    auto result = co_await std::move(consume);
    session = weak.lock();
    if (!session || session->terminalRenderEpoch_ != epoch) co_return;
    session->applyRenderSnapshot(std::move(result.snapshot));
    session->recordRenderFlushMetrics(result.consumedCharacters, result.elapsedMilliseconds);
    session->publishRenderFrame(result.consumedCharacters > 0);
}

// Starts a new summary and clears what the previous command left behind. handlePromptDetection or
// another caller of completeCommandTracking later closes it.
void TerminalSessionViewModel::startCommandTracking(std::optional<std::string> command, CommandSummary::Origin origin) {
    CommandSummary summary;
    summary.id = UUID::random();
    summary.command = command;
    summary.origin = origin;
    summary.startedAt = Date::now();
    activeCommandSummary_ = summary;
    activeCommandMarkerNonce_.reset();
    // A leftover exit code would otherwise be credited to the new command.
    pendingCommandExitCode_.reset();
    activeCommandInterruptAttemptCount_ = 0;
    lastInterruptRequestedAt_.reset();
    totalCommandsStarted_ += 1;
    notify(Property::totalCommandsStarted);
    isAwaitingPrompt_ = true;
    notify(Property::isAwaitingPrompt);
    activeCommandStartedAt_ = summary.startedAt;
    notify(Property::activeCommandStartedAt);
    activeCommandOutputLineCount_ = 0;
    activeCommandOutputByteCount_ = 0;
    activeCommandOutputCapture_.clear();
    if (interruptStatusText_) {
        interruptStatusText_.reset();
        notify(Property::interruptStatusText);
    }
    updateDebugSnapshot([&](DebugSnapshot& snapshot) {
        snapshot.commandsStarted = totalCommandsStarted_;
        if (command && !command->empty()) snapshot.lastCommand = command;
    });
    // The command is moved only here, after the summary and the debug snapshot have taken their
    // copies.
    record(TerminalSessionRecordingEvent::CommandStarted{std::move(command), std::string(toString(origin))});
}

// Files the active command in the history, totals and recording, then clears the tracking state.
// It reads the counters and capture first, because abortCommandTracking clears the capture and the
// exit code.
void TerminalSessionViewModel::completeCommandTracking(CommandSummary::Status status) {
    if (activeCommandSummary_) {
        auto summary = std::move(*activeCommandSummary_);
        // Moving out of an optional leaves it engaged, so it has to be reset explicitly.
        activeCommandSummary_.reset();
        summary.finishedAt = Date::now();
        summary.exitCode = pendingCommandExitCode_;
        summary.status = status;
        summary.outputLineCount = activeCommandOutputLineCount_;
        summary.outputByteCount = activeCommandOutputByteCount_;
        const auto command = summary.command.value_or("");
        // A missing or blank command gets no history entry but still counts as completed and
        // becomes the last completed command.
        if (!text::trimmingWhitespaceAndNewlines(command).empty()) {
            commandHistory_.push_back(HistoryEntry{UUID::random(), command, summary.origin, status, summary.exitCode,
                                                   summary.startedAt, summary.finishedAt, summary.outputLineCount,
                                                   summary.outputByteCount});
            notify(Property::commandHistory);
        }
        totalCommandsCompleted_ += 1;
        notify(Property::totalCommandsCompleted);
        lastCompletedCommandOutputText_ = activeCommandOutputCapture_;
        notify(Property::lastCompletedCommandOutputText);
        updateDebugSnapshot([&](DebugSnapshot& snapshot) {
            snapshot.commandsCompleted = totalCommandsCompleted_;
            snapshot.lastExitCode = summary.exitCode;
        });
        // Converts by numeric value, so both enums must list their statuses with the same values.
        const auto recordedStatus = static_cast<TerminalSessionRecordingEvent::RecordingCommandStatus>(status);
        record(TerminalSessionRecordingEvent::CommandFinished{summary.command, std::string(toString(summary.origin)),
                                                              recordedStatus, summary.exitCode, summary.outputLineCount,
                                                              summary.outputByteCount});
        lastCompletedCommand_ = std::move(summary);
        notify(Property::lastCompletedCommand);
    }
    abortCommandTracking();
}

// Clears tracking without writing history. The output line and byte counts stay readable until
// startCommandTracking sets them to zero.
void TerminalSessionViewModel::abortCommandTracking() {
    cancelTask(interruptFollowUpTask_);
    cancelTask(interruptPromptRecoveryTask_);
    cancelTask(commandDiagnosticsTask_);
    activeCommandSummary_.reset();
    activeCommandMarkerNonce_.reset();
    pendingCommandExitCode_.reset();
    activeCommandOutputCapture_.clear();
    isAwaitingPrompt_ = false;
    notify(Property::isAwaitingPrompt);
    activeCommandStartedAt_.reset();
    notify(Property::activeCommandStartedAt);
}

void TerminalSessionViewModel::expectShellIntegrationEcho(const std::string& text, bool preserveLineBreaks,
                                                          bool dropBlankLineBreaks) {
    // Only an installed prompt hook produces echoes worth removing; the echo filter consumes this list.
    if (!shellIntegrationInstalled_) return;
    // A local sanitizer keeps this text apart from the state of those used on shell output.
    TerminalControlSequenceSanitizer sanitizer;
    auto cleaned = sanitizer.sanitize(text);
    // Joins several lines into one entry: "ls\r\npwd" becomes "lspwd".
    std::erase_if(cleaned, [](char c) { return c == '\r' || c == '\n'; });
    const std::string trimmed(text::trimmingWhitespaceAndNewlines(cleaned));
    if (trimmed.empty()) return;
    // The three lists are parallel, with one index per expected echo, so they must grow and shrink
    // together.
    pendingShellIntegrationEchoLines_.push_back(trimmed);
    pendingShellIntegrationEchoPreserveLineBreaks_.push_back(preserveLineBreaks);
    pendingShellIntegrationEchoDropBlankLineBreaks_.push_back(dropBlankLineBreaks);
}

std::string TerminalSessionViewModel::wrapCommandWithExitMarker(const std::string& command, const std::string& nonce) const {
    // The qualifier selects the free function; without it the name would find this member and call
    // itself forever.
    return kestrix::wrapCommandWithExitMarker(command, nonce);
}

void TerminalSessionViewModel::appendSubmittedLineBreak(const std::optional<std::string>& line) {
    if (!line || text::trimmingWhitespaceAndNewlines(*line).empty()) return;
    // Goes only to the render text, so neither the transcript nor the command's byte count sees
    // this line break.
    pendingTerminalRenderText_ += "\r\n";
    trimRenderBacklog();
    scheduleRenderFlush();
}

}  // namespace kestrix
