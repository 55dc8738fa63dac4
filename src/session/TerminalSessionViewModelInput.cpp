#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <boost/asio/this_coro.hpp>

#include "platform/Text.hpp"
#include "session/TerminalSessionTask.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "shell/CommandInterrupt.hpp"
#include "shell/PromptDetection.hpp"
#include "shell/ShellIntegration.hpp"
#include "terminal/TerminalControlSequenceSanitizer.hpp"
#include "terminal/TerminalSessionKeyBytes.hpp"

namespace kestrix {

namespace asio = boost::asio;
using InputKind = TerminalInputEvent::Kind;

namespace {

std::string boolText(bool value) { return value ? "true" : "false"; }

// Removes the last user-perceived character of a draft.
void dropLastCharacter(std::string& draft) {
    if (draft.empty()) return;
    std::size_t end = draft.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(draft[end]) & 0xC0) == 0x80) --end;
    draft.erase(end);
}

// The draft as a line editor leaves it after the keys it holds: Ctrl+U kills the line, Ctrl+W the word before
// the cursor, a rub-out the character; other control characters and escape sequences are dropped.
std::string withLineEditsApplied(std::string_view draft) {
    std::string line;
    for (std::size_t index = 0; index < draft.size(); ++index) {
        const auto byte = static_cast<unsigned char>(draft[index]);
        if (byte == 0x15) {
            line.clear();
        } else if (byte == 0x17) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            while (!line.empty() && line.back() != ' ') line.pop_back();
        } else if (byte == 0x7f || byte == 0x08) {
            dropLastCharacter(line);
        } else if (byte == 0x1b) {
            // ESC and the sequence it starts: CSI or SS3 up to its final byte, else one key.
            if (index + 1 < draft.size() && (draft[index + 1] == '[' || draft[index + 1] == 'O')) {
                index += 2;
                while (index < draft.size() && static_cast<unsigned char>(draft[index]) >= 0x20 &&
                       static_cast<unsigned char>(draft[index]) < 0x40) {
                    ++index;
                }
            } else {
                ++index;
            }
        } else if (byte >= 0x20) {
            line.push_back(draft[index]);
        }
    }
    return line;
}

// The row with the echo of a typed line taken off its end. The row shows a piece of the line: the echo may still
// be on its way, and keys typed before the line began may have gone to what read them (a menu's one-key answer).
std::string_view rowBeforeEcho(std::string_view row, std::string_view typed) {
    for (auto echoed = std::min(row.size(), typed.size()); echoed > 0; --echoed) {
        if (typed.find(row.substr(row.size() - echoed)) != std::string_view::npos) {
            return text::trimmingWhitespaceAndNewlines(row.substr(0, row.size() - echoed));
        }
    }
    return row;
}

}  // namespace

void TerminalSessionViewModel::sendTerminalInput(TerminalInputEvent event) {
    if (isReadyForInput()) userInputSinceShellOpen_ = true;
    // The line a return submits is the one typed up to it; what is typed after it is the next line.
    std::optional<std::optional<std::string>> submittedDraft;
    bool draftIsPlain = false;
    std::optional<LineTypedAcrossPrompt> acrossPrompt;
    if (event.kind() == InputKind::enter && isReadyForInput() && isTrackingLocalDraftInput_) {
        submittedDraft = std::optional<std::string>(localDraftInput_);
        draftIsPlain = localDraftIsPlain();
        // Keys typed before the prompt came back, then the line typed after it as it stands.
        const bool typedAfterAsIs = !localDraftBeganOnScreenText_ && !localDraftEdited_ &&
                                    std::none_of(localDraftInput_.begin(), localDraftInput_.end(), [](char byte) {
                                        const auto value = static_cast<unsigned char>(byte);
                                        return value < 0x20 || value == 0x7f;
                                    });
        if (!keysTypedBeforePrompt_.empty() && typedAfterAsIs) acrossPrompt = LineTypedAcrossPrompt{keysTypedBeforePrompt_, localDraftInput_};
        clearTrackedInput();
    }
    if (event.kind() == InputKind::enter) {
        lineEditedInShell_ = false;
        keysTypedBeforePrompt_.clear();
    }
    if (isReadyForInput()) updateLocalDraftInput(event);
    if (event.kind() == InputKind::interrupt || event.kind() == InputKind::eof) {
        logDebug("priority terminal input requested event=" + event.logLabel() + " host=" + hostLogLabel() +
                 " pendingRenderChars=" + std::to_string(pendingTerminalRenderText_.size()) +
                 " awaitingPrompt=" + boolText(commandTracker_.isAwaitingPrompt()));
        asio::co_spawn(mainExecutor_, priorityInputTaskBody(weak_from_this(), std::move(event)), asio::detached);
        return;
    }
    auto queued = std::make_shared<TerminalInputEvent>(std::move(event));
    enqueueInputOperation([queued, submittedDraft, draftIsPlain, acrossPrompt](std::shared_ptr<TerminalSessionViewModel> session) {
        return session->performTerminalInput(*queued, submittedDraft, draftIsPlain, acrossPrompt);
    });
}

asio::awaitable<void> TerminalSessionViewModel::priorityInputTaskBody(Weak weak, TerminalInputEvent event) {
    auto session = weak.lock();
    if (!session) co_return;
    auto work = session->performTerminalInput(std::move(event));
    co_await std::move(work);
}

void TerminalSessionViewModel::enqueueInputOperation(
    std::function<asio::awaitable<void>(std::shared_ptr<TerminalSessionViewModel>)> operation,
    std::function<void(TerminalSessionViewModel&)> dropped) {
    sendPendingShellIntegrationHook();
    auto predecessor = inputTask_;
    inputTask_ = spawn(inputTaskBody(weak_from_this(), std::move(predecessor), connectionGeneration_,
                                     std::move(operation), std::move(dropped)));
}

asio::awaitable<void> TerminalSessionViewModel::inputTaskBody(
    Weak weak, TaskPointer predecessor, std::uint64_t connectionGeneration,
    std::function<asio::awaitable<void>(std::shared_ptr<TerminalSessionViewModel>)> operation,
    std::function<void(TerminalSessionViewModel&)> dropped) {
    // A cancelled operation still waits for its predecessor and reports its own cancellation when it writes.
    co_await asio::this_coro::throw_if_cancelled(false);
    if (predecessor) {
        while (!predecessor->isFinished()) {
            bool interrupted = false;
            try {
                auto wait = TerminalSessionTask::wait(predecessor);
                co_await std::move(wait);
            } catch (...) {
                interrupted = true;
            }
            if (interrupted) co_await terminal_session::yield();
        }
    }
    auto session = weak.lock();
    if (!session) co_return;
    if (session->connectionGeneration_ != connectionGeneration) {
        session->logDebug("dropping input queued before the current connection for " + session->hostLogLabel());
        if (dropped) dropped(*session);
        co_return;
    }
    auto work = operation(session);
    co_await std::move(work);
}

void TerminalSessionViewModel::updateLocalDraftInput(const TerminalInputEvent& event) {
    switch (event.kind()) {
    case InputKind::text:
        beginLocalDraftTracking();
        localDraftInput_ += event.textValue();
        isTrackingLocalDraftInput_ = true;
        return;
    case InputKind::paste: {
        const auto& payload = event.pastePayload();
        if (payload.containsNewline) {
            localDraftInput_.clear();
            isTrackingLocalDraftInput_ = false;
            return;
        }
        if (isTrackingLocalDraftInput_) {
            localDraftInput_ += payload.sanitizedUTF8;
        } else {
            localDraftInput_ = payload.sanitizedUTF8;
            localDraftBeganOnScreenText_ = false;
        }
        isTrackingLocalDraftInput_ = true;
        return;
    }
    case InputKind::backspace:
        beginLocalDraftTracking();
        dropLastCharacter(localDraftInput_);
        isTrackingLocalDraftInput_ = true;
        return;
    case InputKind::enter:
    case InputKind::focusIn:
    case InputKind::focusOut:
    case InputKind::mouse:
    case InputKind::interrupt:
    case InputKind::eof: return;
    default:
        // Cursor moves, completion and the like change the line in the shell, not at the draft's end.
        if (isTrackingLocalDraftInput_) localDraftEdited_ = true;
        return;
    }
}

void TerminalSessionViewModel::beginLocalDraftTracking() {
    if (isTrackingLocalDraftInput_) return;
    // The line on the screen is where the typing continues only while the screen is current: a screen still
    // behind the shell shows the previous command on its prompt row, and a running command's input starts empty.
    const bool screenCurrent = screenCaughtUp() && !renderFlushTask_ && !commandTracker_.isAwaitingPrompt();
    localDraftInput_ = screenCurrent ? editableTextOnScreen().value_or("") : std::string();
    // Before any prompt is known, the row the line begins on may show one of a shape no pattern knows; a screen
    // behind the shell still shows it there, as nothing has run yet.
    // Keys after a cursor move go on with the line begun before it, on the row it began on.
    if (!lineEditedInShell_) rowBeforeDraft_.reset();
    if (!rowBeforeDraft_ && localDraftInput_.empty() && !promptDetector_.lastObservedPromptLine && !commandTracker_.isAwaitingPrompt()) {
        if (const auto row = cursorRowText()) rowBeforeDraft_ = std::string(*row);
    }
    localDraftBeganOnScreenText_ = !localDraftInput_.empty();
    isTrackingLocalDraftInput_ = true;
}

void TerminalSessionViewModel::clearTrackedInput() {
    localDraftInput_.clear();
    isTrackingLocalDraftInput_ = false;
    localDraftBeganOnScreenText_ = false;
    localDraftEdited_ = false;
}

bool TerminalSessionViewModel::localDraftIsPlain() const {
    if (!isTrackingLocalDraftInput_ || localDraftBeganOnScreenText_ || localDraftEdited_ || lineEditedInShell_) return false;
    // A control character is a key a line editor acts on (Ctrl+W, Ctrl+U, Alt+ keys, …).
    return std::none_of(localDraftInput_.begin(), localDraftInput_.end(), [](char byte) {
        const auto value = static_cast<unsigned char>(byte);
        return value < 0x20 || value == 0x7f;
    });
}

std::optional<std::string> TerminalSessionViewModel::editableTextOnScreen() const {
    if (terminalRenderSnapshot_.currentEditableRegion) return terminalRenderSnapshot_.currentEditableRegion->text;
    return terminalRenderSnapshot_.currentEditableInput;
}

bool TerminalSessionViewModel::startsShellRow(std::string_view rowBefore) const {
    const auto before = text::trimmingWhitespaceAndNewlines(rowBefore);
    const auto& prompt = promptDetector_.lastObservedPromptLine;
    return before.empty() || (prompt && before == text::trimmingWhitespaceAndNewlines(*prompt));
}

const TerminalANSIEmulator::SnapshotLine* TerminalSessionViewModel::cursorRow() const {
    const auto& snapshot = terminalRenderSnapshot_;
    if (!snapshot.cursor || snapshot.alternateScreenActive) return nullptr;
    const auto index = snapshot.screenTopLine + snapshot.cursor->row;
    if (index < 0 || index >= static_cast<std::int64_t>(snapshot.lines.size())) return nullptr;
    return &snapshot.lines[static_cast<std::size_t>(index)];
}

std::optional<std::string_view> TerminalSessionViewModel::cursorRowText() const {
    const auto* row = cursorRow();
    if (!row) return std::nullopt;
    return text::trimmingWhitespaceAndNewlines(std::string_view(row->plainText.data(), row->plainText.size()));
}

std::optional<bool> TerminalSessionViewModel::lineEchoedAtCursor(std::string_view line) const {
    const auto row = cursorRowText();
    if (!row) return std::nullopt;
    const auto shown = *row;
    const auto typed = text::trimmingWhitespaceAndNewlines(line);
    if (typed.empty() || !shown.ends_with(typed)) return std::nullopt;
    return startsShellRow(shown.substr(0, shown.size() - typed.size()));
}

void TerminalSessionViewModel::rememberPromptOfTypedLine(const std::string& line) {
    // A prompt of a shape no pattern knows ("> ", "host:~>", a device's "device> ") is the text the line was typed
    // after, on a current screen: when it comes back, the line has run.
    if (promptDetector_.lastObservedPromptLine) return;
    std::string_view prompt;
    if (rowBeforeDraft_) {
        prompt = text::trimmingWhitespaceAndNewlines(*rowBeforeDraft_);
    } else {
        const auto row = cursorRowText();
        const auto typed = text::trimmingWhitespaceAndNewlines(line);
        if (!row || typed.empty()) return;
        prompt = rowBeforeEcho(*row, typed);
        if (prompt.size() == row->size()) return;
    }
    constexpr std::size_t longestPrompt = 80;
    if (prompt.empty() || prompt.size() > longestPrompt || !endsInPromptSign(prompt)) return;
    promptDetector_.lastObservedPromptLine = std::string(prompt);
    promptLearnedFromTypedRow_ = true;
    logDebug("prompt taken from the row the line was typed on for " + hostLogLabel());
}

bool TerminalSessionViewModel::answersLoginBeforeFirstPrompt(const std::optional<std::string>& line) const {
    // A line editor reads it (it turned bracketed paste on): the shell's.
    if (firstPromptObserved_ || promptDetector_.lastObservedPromptLine || bracketedPasteEnabled_) return false;
    // Only a current screen tells which row the line was typed on.
    if (!screenCaughtUp()) return false;
    const auto row = cursorRowText();
    if (!row) return false;
    const std::string typedLine = line.value_or("");
    const auto before = rowBeforeEcho(*row, text::trimmingWhitespaceAndNewlines(typedLine));
    if (before.empty() || endsInPromptSign(before)) return false;
    // The row the line began on, read when its first key was typed.
    return !rowBeforeDraft_ || !endsInPromptSign(text::trimmingWhitespaceAndNewlines(*rowBeforeDraft_));
}

bool TerminalSessionViewModel::echoedOnShellRow(std::string_view written, std::string_view line, std::size_t& from) const {
    for (auto at = written.find(line, from); at != std::string_view::npos; at = written.find(line, at + 1)) {
        const auto rowStart = written.find_last_of('\n', at == 0 ? std::string_view::npos : at - 1);
        const auto start = at == 0 || rowStart == std::string_view::npos ? 0 : rowStart + 1;
        if (start > at) continue;
        // What the row held where the line was written: fish moves the cursor past its prompt, or past its `read`'s,
        // before it draws what is typed there.
        if (startsShellRow(rowLeftOfCursor(written.substr(start, at - start)))) {
            from = at + line.size();
            return true;
        }
    }
    return false;
}

asio::awaitable<void> TerminalSessionViewModel::rememberLineTypedAcrossPrompt(UUID commandID, LineTypedAcrossPrompt typed) {
    auto keepAlive = shared_from_this();
    lineTypedAcrossPrompt_.reset();
    const auto& prompt = promptDetector_.lastObservedPromptLine;
    if (!prompt) co_return;
    if (!pendingTerminalRenderText_.empty()) {
        auto flush = flushRenderNow();
        co_await std::move(flush);
    }
    const auto row = cursorRowText();
    if (!row || !rowShowsKeysAheadOfPrompt(*row, typed.keysAhead, promptStem(*prompt))) co_return;
    lineTypedAcrossPrompt_ = std::pair{commandID, std::move(typed)};
}

std::optional<std::string> TerminalSessionViewModel::submittedLineFromScreen() const {
    if (isTrackingLocalDraftInput_) return localDraftInput_;
    return editableTextOnScreen();
}

bool TerminalSessionViewModel::submittedLineIsOnScreen(const std::optional<std::string>& line, bool typed) const {
    if (!line || !typed) return true;
    const auto shown = editableTextOnScreen();
    if (!shown) return false;
    // A draft begun on a screen that still showed the previous line starts with that line.
    const auto shownText = text::trimmingWhitespaceAndNewlines(*shown);
    if (shownText.empty() || !text::trimmingWhitespaceAndNewlines(*line).ends_with(shownText)) return false;
    // What is drawn after the cursor (fish's suggestion) the shell wipes at the return, ahead of its own break.
    return !rowHasTextRightOfCursor();
}

bool TerminalSessionViewModel::rowHasTextRightOfCursor() const {
    const auto* row = cursorRow();
    if (!row) return false;
    for (auto column = static_cast<std::size_t>(std::max<std::int64_t>(terminalRenderSnapshot_.cursor->column, 0));
         column < row->cellCount(); ++column) {
        const auto character = row->character(column);
        if (!character.empty() && character != " ") return true;
    }
    return false;
}

void TerminalSessionViewModel::sayInputNotSent(const TerminalInputEvent& event) {
    // Keys are not kept for a shell that opens later: typed blind, they could land at a prompt the user never
    // saw (a password typed ahead, a command run where it was not meant to). A tab whose connect is under way
    // (waiting for a free connection, logging in) says so once per connect.
    using StateCase = SSHConnectionState::Case;
    const auto state = connectionState_.stateCase();
    if (state == StateCase::idle || state == StateCase::disconnected || state == StateCase::failed) return;
    const auto kind = event.kind();
    if (unsentInputSaid_ || kind == InputKind::focusIn || kind == InputKind::focusOut || kind == InputKind::mouse) return;
    unsentInputSaid_ = true;
    appendSessionLine(texts_.text("Tastele apăsate nu au fost trimise: shell-ul nu este încă deschis."),
                      TerminalBuffer::Line::Kind::warning);
}

asio::awaitable<void> TerminalSessionViewModel::performTerminalInput(TerminalInputEvent event,
                                                                      std::optional<std::optional<std::string>> submittedDraft,
                                                                      bool draftIsPlain,
                                                                      std::optional<LineTypedAcrossPrompt> acrossPrompt) {
    auto keepAlive = shared_from_this();
    if (!isReadyForInput()) {
        sayInputNotSent(event);
        if (!isBusy_) connectIfNeeded();
        co_return;
    }
    const auto pendingRender = std::to_string(pendingTerminalRenderText_.size());
    if (event.kind() == InputKind::interrupt) {
        const auto request = registerInterruptRequest(commandTracker_, Date::now());
        notify(Property::interruptStatusText);
        logDebug("interrupt requested host=" + hostLogLabel() + " attempt=" + std::to_string(request.attempt) +
                 " commandID=" + (request.commandID ? request.commandID->uuidString() : std::string("nil")) +
                 " pendingRenderChars=" + pendingRender + " awaitingPrompt=" + boolText(commandTracker_.isAwaitingPrompt()));
        // The terminal drops the lines typed ahead on an interrupt; at the end of input a program took them.
        forgetTypedAheadLines();
        clearTrackedInput();
        writePriorityInput(std::string(1, static_cast<char>(CommandInterrupt::interruptByte)),
                           CommandInterrupt::interruptLabel, request.commandID, request.attempt);
        scheduleInterruptFollowUp(request.commandID, request.attempt);
        scheduleInterruptPromptRecovery();
        auto trim = trimTerminalBacklog("interrupt");
        co_await std::move(trim);
        co_return;
    }
    if (event.kind() == InputKind::eof) {
        logDebug("sending eof immediately to " + hostLogLabel() + " pendingRenderChars=" + pendingRender);
        forgetTypedAheadLines();
        clearTrackedInput();
        std::optional<UUID> commandID;
        if (commandTracker_.activeCommandSummary()) commandID = commandTracker_.activeCommandSummary()->id;
        writePriorityInput(std::string(1, static_cast<char>(CommandInterrupt::endOfInputByte)),
                           CommandInterrupt::endOfInputLabel, commandID, std::nullopt);
        co_return;
    }
    auto channel = shellChannel_;
    if (!channel) {
        sayInputNotSent(event);
        if (!isBusy_) connectIfNeeded();
        co_return;
    }
    const auto snapshot = terminalRenderSnapshot_;
    if (pendingTerminalRenderText_.size() >= 4096) {
        logDebug("terminal input bypassing render backlog event=" + event.logLabel() + " host=" + hostLogLabel() +
                 " pendingRenderChars=" + pendingRender);
    }
    if (event.kind() == InputKind::paste) {
        const auto& payload = event.pastePayload();
        if (payload.sanitizedUTF8.empty()) co_return;
        flushPendingUTF8Bytes();
        {
            auto flush = flushRenderNow();
            co_await std::move(flush);
        }
        auto paste = writePaste(channel, payload);
        co_await std::move(paste);
        co_return;
    }
    if (event.kind() == InputKind::text && event.textValue().empty()) co_return;
    if (event.kind() == InputKind::enter) {
        // Without a line typed up to the return, the line is what the screen shows (a recalled command).
        const bool typed = submittedDraft.has_value();
        auto line = typed ? *submittedDraft : editableTextOnScreen();
        if (typed && line && !draftIsPlain) line = withLineEditsApplied(*line);
        lastCommandSentAt_ = std::chrono::steady_clock::now();
        completeCommandAwaitingItsLine();
        // A line typed while a command runs is that command's input, or a line typed ahead that the shell runs
        // at its next prompt; with the hook installed the shell reports it. Neither is a command yet.
        const bool answersLogin = answersLoginBeforeFirstPrompt(line);
        const bool atPrompt = !commandTracker_.isAwaitingPrompt() && !answersLogin;
        if (atPrompt) {
            // Lines still waiting to be drawn after the prompt were read by what ran before it.
            forgetTypedAheadLines();
            startCommandTracking(line, CommandSummary::Origin::typed);
        }
        // A shell that reports no command lines ran what its line shows once it takes the return; a line typed
        // plainly is that line already.
        if (atPrompt && !shellIntegrationInstalled_ && !(typed && draftIsPlain)) {
            if (const auto& active = commandTracker_.activeCommandSummary()) {
                const auto commandID = active->id;
                captureSubmittedLine(commandID);
                if (acrossPrompt) {
                    auto remember = rememberLineTypedAcrossPrompt(commandID, std::move(*acrossPrompt));
                    co_await std::move(remember);
                }
            }
        }
        // The line break is shown ahead of the shell's only once the shell has echoed the line; typed ahead of
        // its echo, the late echo would land under the break or be taken for the expected echo and hidden.
        bool shown = submittedLineIsOnScreen(line, typed);
        if (!shown && !pendingTerminalRenderText_.empty()) {
            auto flush = flushRenderNow();
            co_await std::move(flush);
            shown = submittedLineIsOnScreen(line, typed);
        }
        if (atPrompt && typed && line && !promptDetector_.lastObservedPromptLine) {
            if (!pendingTerminalRenderText_.empty()) {
                auto flush = flushRenderNow();
                co_await std::move(flush);
            }
            rememberPromptOfTypedLine(*line);
        }
        const bool blank = !line || text::trimmingWhitespaceAndNewlines(*line).empty();
        if (!atPrompt && !answersLogin && typed && !blank && !shellIntegrationInstalled_) {
            // A line typed on a row the program began (its own prompt) is that program's input. The echo may
            // have come already, ahead of this return, with output after it.
            const std::string typedLine(text::trimmingWhitespaceAndNewlines(*line));
            TerminalControlSequenceSanitizer plain;
            plain.keepsLineEdits = true;
            std::size_t from = 0;
            const auto atCursor = lineEchoedAtCursor(typedLine);
            if (atCursor.value_or(true)) {
                typedAheadLines_.push_back(
                    {typedLine, atCursor.value_or(false) || echoedOnShellRow(plain.sanitize(recentOutputBuffer_.text()), typedLine, from)});
            }
        }
        // A line the shell has not drawn yet comes back as its echo ahead of the output.
        if (atPrompt && !shown && !blank) commandTracker_.skipEchoedCommandLine();
        if (shown) {
            appendSubmittedLineBreak(line);
            if (line) expectShellIntegrationEcho(*line, false, true);
            // The shell's break, hidden as the echo's, ends the line's row in the running command's output too, which
            // the rows of the lines typed ahead are read from.
            if (!answersLogin && !blank && !shellIntegrationInstalled_) recentOutputBuffer_.append("\r\n");
        }
    }

    const auto keyBytes = terminalSessionKeyBytes(event, snapshot.applicationCursorKeysEnabled);
    if (keyBytes.bytes.empty()) co_return;
    if (keyBytes.logName) logDebug("sending " + *keyBytes.logName + " to " + hostLogLabel());
    recordBytesSent(static_cast<std::int64_t>(keyBytes.bytes.size()));
    std::exception_ptr failure;
    try {
        if (keyBytes.usesSend) {
            auto send = terminal_session::uninterruptible(channel->send(keyBytes.bytes));
            co_await std::move(send);
        } else {
            auto write = terminal_session::uninterruptible(channel->write(bytesOf(keyBytes.bytes)));
            co_await std::move(write);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto handling = handleInputWriteFailure(failure);
        co_await std::move(handling);
        co_return;
    }
    // A return whose line was taken when it was pressed leaves the line typed since alone.
    if (keyBytes.clearsTrackedInput && !submittedDraft) {
        clearTrackedInput();
        // Keys typed after a cursor move or completion go on with the shell's line, not with a new one.
        if (event.kind() != InputKind::enter) lineEditedInShell_ = true;
    }
}

asio::awaitable<void> TerminalSessionViewModel::handleInputWriteFailure(std::exception_ptr error) {
    clearTrackedInput();
    if (terminal_session::isCancellationError(error) || (co_await terminal_session::isCancelled())) {
        logDebug("terminal input cancelled for " + hostLogLabel());
        co_return;
    }
    std::optional<SSHError> sshError;
    try {
        std::rethrow_exception(error);
    } catch (const SSHError& failure) {
        sshError = failure;
    } catch (const std::exception& other) {
        sshError = SSHError::writeFailed(std::string(other.what()));
    } catch (...) {
        sshError = SSHError::writeFailed();
    }
    auto handling = handleConnectionFailure(*sshError);
    co_await std::move(handling);
}

asio::awaitable<void> TerminalSessionViewModel::writePaste(std::shared_ptr<SSHShellChannel> channel, TerminalPastePayload payload) {
    const bool bracketed = bracketedPasteEnabled_;
    const auto byteCount = terminal_paste::encodedByteCount(payload, bracketed);
    logDebug("sending paste (" + std::to_string(payload.unicodeScalarCount) + " scalars, " + std::to_string(byteCount) +
             " bytes, chunkLimit=" + std::to_string(pasteChunkLimit) + ") to " + hostLogLabel());
    recordBytesSent(byteCount);
    const auto chunks = terminal_paste::chunks(payload, bracketed, pasteChunkLimit);
    std::exception_ptr failure;
    std::size_t calls = 0;
    try {
        for (const auto& chunk : chunks) {
            if (co_await terminal_session::isCancelled()) {
                throw boost::system::system_error(asio::error::operation_aborted);
            }
            auto write = terminal_session::uninterruptible(channel->write(bytesOf(chunk)));
            co_await std::move(write);
            ++calls;
            co_await terminal_session::yield();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto handling = handleInputWriteFailure(failure);
        co_await std::move(handling);
        co_return;
    }
    logDebug("paste write completed chunks=" + std::to_string(calls) + " bytes=" + std::to_string(byteCount) +
             " host=" + hostLogLabel());
}

void TerminalSessionViewModel::sendCommand(std::string command, CommandSummary::Origin origin) {
    std::string trimmed(text::trimmingWhitespaceAndNewlines(command));
    if (trimmed.empty()) return;
    // A command the shell cannot take now is refused now, never kept for a later connection.
    if (!isReadyForInput()) {
        refuseCommand();
        return;
    }
    userInputSinceShellOpen_ = true;
    auto shared = std::make_shared<std::string>(std::move(trimmed));
    enqueueInputOperation(
        [shared, origin](std::shared_ptr<TerminalSessionViewModel> session) {
            return session->performSendCommand(*shared, origin);
        },
        [](TerminalSessionViewModel& session) { session.refuseCommand(); });
}

void TerminalSessionViewModel::refuseCommand() {
    appendSessionLine(texts_.text("Canalul shell nu este încă conectat."), TerminalBuffer::Line::Kind::warning);
    if (!isBusy_) connectIfNeeded();
}

asio::awaitable<void> TerminalSessionViewModel::performSendCommand(std::string command, CommandSummary::Origin origin) {
    auto keepAlive = shared_from_this();
    if (!isReadyForInput()) {
        refuseCommand();
        co_return;
    }
    auto channel = shellChannel_;
    {
        auto settle = settleRenderSnapshot();
        co_await std::move(settle);
    }
    // Ctrl-A/K/E/U clear a shell's prompt line only; any other program that reads the terminal gets the command alone.
    const auto typed = submittedLineFromScreen();
    const bool atShellPrompt = shellPromptIsActive();
    const bool clearPrompt = typed && !text::trimmingWhitespaceAndNewlines(*typed).empty() && atShellPrompt;
    // Without exit markers, a line sent while a command runs or a full-screen program shows is the input of
    // that program (a REPL, a raw reader, an editor), no command of the history.
    const bool tracked = commandExitMarkersEnabled_ ||
                         !(terminalRenderSnapshot_.alternateScreenActive || commandTracker_.isAwaitingPrompt());
    std::optional<std::string> nonce;
    std::string text;
    if (clearPrompt) recordBytesSent(static_cast<std::int64_t>(promptLineClearBytes.size()));

    std::exception_ptr failure;
    try {
        if (clearPrompt) {
            logDebug("clearing current prompt before command execution host=" + hostLogLabel() +
                     " origin=" + std::string(toString(origin)));
            auto clear = terminal_session::uninterruptible(channel->write(bytesOf(promptLineClearBytes)));
            co_await std::move(clear);
            clearTrackedInput();
        }
        if (commandExitMarkersEnabled_) {
            // The wrapper is written in the shell's own syntax, asked for on an empty line.
            auto syntax = performShellSyntaxProbe(channel);
            const auto shell = co_await std::move(syntax);
            if (!isReadyForInput() || shellChannel_ != channel) {
                refuseCommand();
                co_return;
            }
            nonce = makeCommandMarkerNonce();
            text = wrapCommandWithExitMarker(command, *nonce, shell);
        } else {
            text = command + "\r";
        }
        recordBytesSent(static_cast<std::int64_t>(text.size()));
        lastCommandSentAt_ = std::chrono::steady_clock::now();
        if (tracked) {
            startCommandTracking(command, origin);
        } else {
            logDebug("sending a line to the program that reads the terminal, not tracked as a command, host=" + hostLogLabel());
        }
        logDebug("sending command (" + std::to_string(command.size()) + " bytes, origin=" + std::string(toString(origin)) +
                 ") to " + hostLogLabel());
        commandTracker_.setActiveCommandMarkerNonce(nonce);
        // Sent as it is, the command's echo is what the user is to see on the prompt line, drawn by the shell
        // after it wiped the cleared input; a wrapped command's echo gives way to the command itself.
        expectShellIntegrationEcho(text, true, false, !nonce, nonce ? std::string_view(command) : std::string_view());
        auto send = terminal_session::uninterruptible(channel->send(text));
        co_await std::move(send);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    auto handling = handleCommandWriteFailure(failure, "command write cancelled");
    co_await std::move(handling);
}

void TerminalSessionViewModel::learnShellSyntax() {
    if (!commandExitMarkersEnabled_ || markerExtractor_.shellSyntax || !isReadyForInput()) return;
    enqueueInputOperation([](std::shared_ptr<TerminalSessionViewModel> session) -> asio::awaitable<void> {
        auto probe = session->performShellSyntaxProbe(session->shellChannel_);
        co_await std::move(probe);
    });
}

asio::awaitable<ShellSyntax> TerminalSessionViewModel::performShellSyntaxProbe(std::shared_ptr<SSHShellChannel> channel) {
    auto keepAlive = shared_from_this();
    if (markerExtractor_.shellSyntax) co_return *markerExtractor_.shellSyntax;
    if (!channel || shellChannel_ != channel) co_return ShellSyntax::posix;
    // The probe's line is the shell's to read only once nothing runs: a wrapped line for one shell is an error
    // in another. Its echo stays off the screen; its answer is an OSC the output path takes out.
    markerExtractor_.probeNonce = makeCommandMarkerNonce();
    const auto line = shellSyntaxProbeLine(markerExtractor_.probeNonce);
    expectShellIntegrationEcho(line, true, false, false);
    recordBytesSent(static_cast<std::int64_t>(line.size()));
    std::exception_ptr failure;
    try {
        auto send = terminal_session::uninterruptible(channel->send(line));
        co_await std::move(send);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto handling = handleCommandWriteFailure(failure, "shell syntax probe write cancelled");
        co_await std::move(handling);
        co_return ShellSyntax::posix;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!markerExtractor_.shellSyntax && shellChannel_ == channel && std::chrono::steady_clock::now() < deadline) {
        if (!co_await terminal_session::sleepFor(std::chrono::milliseconds(20))) break;
    }
    if (!markerExtractor_.shellSyntax && shellChannel_ == channel) {
        logDebug("shell syntax probe unanswered host=" + hostLogLabel() + "; using POSIX syntax");
        markerExtractor_.probeNonce.clear();
        markerExtractor_.shellSyntax = ShellSyntax::posix;
    }
    co_return markerExtractor_.shellSyntax.value_or(ShellSyntax::posix);
}

asio::awaitable<void> TerminalSessionViewModel::settleRenderSnapshot() {
    flushPendingUTF8Bytes();
    {
        auto flush = flushRenderNow();
        co_await std::move(flush);
    }
    // Read only now: a render reset during the flush has moved the epoch on.
    auto refresh = refreshRenderSnapshot(terminalRenderEpoch_);
    co_await std::move(refresh);
}

asio::awaitable<void> TerminalSessionViewModel::handleCommandWriteFailure(std::exception_ptr failure,
                                                                         std::string cancelledMessage) {
    if (terminal_session::isCancellationError(failure)) {
        logDebug(cancelledMessage + " for " + hostLogLabel());
        co_return;
    }
    auto handling = handleConnectionFailure(toSSHError(failure, &SSHError::writeFailed));
    co_await std::move(handling);
}

}  // namespace kestrix
