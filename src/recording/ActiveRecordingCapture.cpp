/*
 * Turns one session's events into the stored recording: a payload of timed events and an index
 * entry with title, command count, status and search text. record() sends each event to the
 * handler for its kind, and the handlers store their results through append(). Output takes a
 * longer path, through outputFilter_, which may hold some of it back, and then through the masking
 * in appendOutput(). Any event other than output first releases what is held, so the stored order
 * follows the session. A secret command's start turns output hiding on and its finish turns it
 * off, and finish() closes the capture last.
 */
#include "recording/ActiveRecordingCapture.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

#include "ai/SensitiveTextMasking.hpp"
#include "platform/Hasher.hpp"
#include "platform/Text.hpp"
#include "recording/RecordingRedaction.hpp"
#include "shell/ShellIntegrationText.hpp"

namespace kestrix {

namespace {

// The notice in each language the session may have written it in.
constexpr std::string_view kTerminalReadyNotices[] = {"Terminal pregătit pentru ", "Terminal ready for ", "Terminal bereit für "};

// Missing text and text of whitespace alone both become nullopt, so a fallback given with
// value_or() covers both: a host name of "  " leads to "SSH - terminal session", not to a title
// with a blank name.
std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto trimmed = text::trimmingWhitespaceAndNewlines(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// The session's enum and the recording's enum are separate types that share their names. Mapping
// name by name keeps the two free to differ in order or numeric value.
RecordingEventLineKind lineKind(TerminalSessionRecordingEvent::RecordingEventLineKind kind) {
    using Kind = TerminalSessionRecordingEvent::RecordingEventLineKind;
    switch (kind) {
    case Kind::prompt: return RecordingEventLineKind::prompt;
    case Kind::output: return RecordingEventLineKind::output;
    case Kind::input: return RecordingEventLineKind::input;
    case Kind::success: return RecordingEventLineKind::success;
    case Kind::error: return RecordingEventLineKind::error;
    case Kind::warning: return RecordingEventLineKind::warning;
    case Kind::dim: return RecordingEventLineKind::dim;
    case Kind::ai: return RecordingEventLineKind::ai;
    }
    // Reached only by a value outside the named enumerators; such a line is kept as plain output
    // instead of being lost.
    return RecordingEventLineKind::output;
}

RecordingCommandStatus commandStatus(TerminalSessionRecordingEvent::RecordingCommandStatus status) {
    using Status = TerminalSessionRecordingEvent::RecordingCommandStatus;
    switch (status) {
    case Status::running: return RecordingCommandStatus::running;
    case Status::succeeded: return RecordingCommandStatus::succeeded;
    case Status::failed: return RecordingCommandStatus::failed;
    case Status::interrupted: return RecordingCommandStatus::interrupted;
    case Status::unknown: return RecordingCommandStatus::unknown;
    }
    return RecordingCommandStatus::unknown;
}

// Whole milliseconds since the start, with the fraction cut off: 1.2349 s gives 1234. An event
// stamped before the start, as after a clock change, counts as 0, so offsets are never negative.
std::int64_t offsetMilliseconds(Date start, Date timestamp) {
    const double milliseconds = std::trunc(timestamp.timeIntervalSince(start) * 1000.0);
    // Written as a negated comparison so that NaN, which compares false with everything, also ends
    // up as 0.
    if (!(milliseconds > 0)) return 0;
    // Converting a double that does not fit into int64_t is undefined behaviour. The limit sits a
    // little below INT64_MAX (about 9.223e18), so whatever gets past this line fits.
    if (milliseconds >= 9.2e18) return INT64_MAX;
    return static_cast<std::int64_t>(milliseconds);
}

// Output is masked line by line: "Password: " at a prompt whose answer is not echoed is followed by the
// next line's output, which is no secret. A private key block spans lines and is masked whole.
std::string maskedOutputLines(std::string_view text) {
    if (text.find("PRIVATE KEY") != std::string_view::npos) return applySecretMaskingRules(text);
    std::string masked;
    masked.reserve(text.size());
    while (!text.empty()) {
        const auto end = text.find('\n');
        // The line keeps its '\n', and a last line without one is taken whole, so joining the
        // pieces restores the text's line structure: "a\nb" is masked as "a\n" and "b". Each piece
        // has at least one byte, which is what ends the loop.
        const auto line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        masked += applySecretMaskingRules(line);
        text.remove_prefix(line.size());
    }
    return masked;
}

}  // namespace

RecordingStatus recordingStatus(TerminalSessionRecordingEvent::RecordingStatus status) {
    using Status = TerminalSessionRecordingEvent::RecordingStatus;
    switch (status) {
    case Status::running: return RecordingStatus::running;
    case Status::success: return RecordingStatus::success;
    case Status::failed: return RecordingStatus::failed;
    case Status::cancelled: return RecordingStatus::cancelled;
    }
    // A value outside the enumerators counts as failed, so it cannot pass for a success.
    return RecordingStatus::failed;
}

// Mixes in both fields that operator== compares, so equal keys get equal hashes. A field added to
// the key's equality may be left out here, but a field hashed here must also be compared there.
std::size_t hashValue(const RecordingSourceKey& key) {
    std::size_t seed = 0;
    hashCombine(seed, std::string(rawValue(key.type)));
    mixHash(seed, hashValue(key.sourceID));
    return seed;
}

// Only a dim line is checked against the notices, and only at its beginning: a dim "Terminal ready
// for web" does not start a capture, while the same words in a line of another kind do.
bool startsRecordingCapture(const TerminalSessionRecordingEvent& event) {
    const auto* line = std::get_if<TerminalSessionRecordingEvent::Line>(&event.kind);
    if (!line || line->kind != TerminalSessionRecordingEvent::RecordingEventLineKind::dim) return true;
    return std::ranges::none_of(kTerminalReadyNotices, [&](std::string_view notice) { return line->text.starts_with(notice); });
}

std::string ActiveRecordingCapture::makeDefaultTitle(RecordingType type, std::optional<std::string> name) {
    const auto trimmed = trimmedOrNone(name);
    switch (type) {
    case RecordingType::ssh: return trimmed.value_or("SSH") + " - terminal session";
    case RecordingType::multiexec: return "Multi-Exec run";
    case RecordingType::macro: return trimmed.value_or("Macro") + " - macro run";
    case RecordingType::rdp: return trimmed.value_or("RDP") + " - remote session";
    }
    return {};
}

// Fills the index entry and the payload with the same identity, host, user and start, and puts a
// first event in the payload. The start time is the zero point for the offsets append() computes,
// so it must be set before any event goes through there.
ActiveRecordingCapture::ActiveRecordingCapture(RecordingType type, const Source& source, Date start,
                                               bool includeOutput, bool maskSensitiveInput)
    : includeOutput_(includeOutput), maskSensitiveInput_(maskSensitiveInput) {
    const auto hostName = trimmedOrNone(source.hostName);
    const auto user = trimmedOrNone(source.user);
    defaultTitle_ = makeDefaultTitle(type, hostName);
    recording_.id = UUID::random();
    recording_.title = defaultTitle_;
    recording_.type = type;
    recording_.hostID = source.hostID;
    recording_.hostName = hostName;
    recording_.user = user;
    recording_.startedAt = start;
    recording_.status = RecordingStatus::running;

    payload_.recordingID = recording_.id;
    payload_.title = recording_.title;
    payload_.type = type;
    payload_.hostID = source.hostID;
    payload_.hostName = hostName;
    payload_.user = user;
    payload_.startedAt = start;
    RecordingEvent started;
    started.id = UUID::random();
    started.timestamp = start;
    started.type = RecordingEventType::sessionStarted;
    payload_.events.push_back(std::move(started));
    // Comes last because the search text is built from the fields set above.
    refreshSearchText();
}

// The reference points into payload_.events and may dangle after the next append, when the vector
// can move its elements. Callers fill in the event before they add another.
RecordingEvent& ActiveRecordingCapture::append(RecordingEventType type, Date timestamp) {
    RecordingEvent event;
    event.id = UUID::random();
    event.timestamp = timestamp;
    event.offsetMilliseconds = offsetMilliseconds(payload_.startedAt, timestamp);
    event.type = type;
    payload_.events.push_back(std::move(event));
    return payload_.events.back();
}

void ActiveRecordingCapture::record(const TerminalSessionRecordingEvent& event) {
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            // The held line may contain the echo of the command now starting, so the command's
            // text goes along to be replaced. This has to happen before recordCommandStarted()
            // appends its event, or the prompt line would land after the command.
            if constexpr (std::is_same_v<Kind, TerminalSessionRecordingEvent::CommandStarted>) {
                releaseHeldOutput(event.timestamp, secretCommandEcho(kind.command));
            } else if constexpr (!std::is_same_v<Kind, TerminalSessionRecordingEvent::Output>) {
                // Output is left out here because the next chunk may continue what the filter is
                // holding; releasing early would let the two halves be judged apart.
                releaseHeldOutput(event.timestamp);
            }
            if constexpr (std::is_same_v<Kind, TerminalSessionRecordingEvent::Line>) {
                recordLine(kind.text, lineKind(kind.kind), event.timestamp);
            } else if constexpr (std::is_same_v<Kind, TerminalSessionRecordingEvent::Output>) {
                recordOutput(kind, event.timestamp);
            } else if constexpr (std::is_same_v<Kind, TerminalSessionRecordingEvent::CommandStarted>) {
                recordCommandStarted(kind.command, kind.origin, event.timestamp);
            } else if constexpr (std::is_same_v<Kind, TerminalSessionRecordingEvent::CommandFinished>) {
                recordCommandFinished(kind, event.timestamp);
            } else if constexpr (std::is_same_v<Kind, TerminalSessionRecordingEvent::SessionClosed>) {
                auto& ended = append(RecordingEventType::sessionEnded, event.timestamp);
                if (kind.reason) {
                    const auto normalized = normalizingLineEnds(*kind.reason);
                    const auto trimmed = text::trimmingWhitespaceAndNewlines(normalized);
                    if (!trimmed.empty()) ended.text = std::string(trimmed);
                }
            } else {
                // Every kind not named above ends here, so a new alternative in the variant needs
                // its own branch or it is recorded as a session opening.
                append(RecordingEventType::sessionOpened, event.timestamp);
            }
        },
        event.kind);
}

// A line that is blank once masked and trimmed adds no event.
void ActiveRecordingCapture::recordLine(const std::string& text, RecordingEventLineKind kind, Date timestamp) {
    const std::string masked = maskSensitiveInput_ ? applySecretMaskingRules(text) : text;
    const std::string normalized = normalizingLineEnds(masked);
    const auto trimmed = text::trimmingWhitespaceAndNewlines(normalized);
    if (trimmed.empty()) return;
    auto& event = append(RecordingEventType::line, timestamp);
    event.lineKind = kind;
    event.text = std::string(trimmed);
}

void ActiveRecordingCapture::recordOutput(const TerminalSessionRecordingEvent::Output& output, Date timestamp) {
    // With output off, the filter is never fed, so releaseHeldOutput() and finish() have nothing
    // to store either.
    if (!includeOutput_) return;
    if (maskingSensitiveOutput_) {
        const auto& hidden = output.terminalText.empty() ? output.text : output.terminalText;
        const auto lineEnd = hidden.find_last_of("\r\n");
        // Hidden output is not stored; only its unfinished last line is remembered, for
        // recordCommandFinished() to look for the prompt in. Chunks "key\r\nroot@" and "web:~# "
        // leave "root@web:~# ".
        hiddenOutputTail_ = lineEnd == std::string::npos ? hiddenOutputTail_ + hidden : hidden.substr(lineEnd + 1);
        if (hiddenOutputTail_.size() > RecordedOutputFilter::heldLineLimit) hiddenOutputTail_.clear();
        // One notice per command, however many chunks it prints; recordCommandStarted() lowers the
        // flag again.
        if (emittedMaskedOutputPlaceholder_) return;
        emittedMaskedOutputPlaceholder_ = true;
        // The notice goes on a line of its own, not onto the end of the command's echoed line.
        if (!storedOutputEndsLine_) append(RecordingEventType::output, timestamp).text = "\n";
        // The notice bypasses appendOutput(), so the line state is set by hand: the notice ends in
        // '\n', which leaves no unfinished line.
        storedOutputEndsLine_ = true;
        storedLineTail_.clear();
        append(RecordingEventType::output, timestamp).text = std::string(hiddenOutputPlaceholder);
        return;
    }
    // Stays set once raised, because output released later by another event or by finish() arrives
    // without a chunk to show which form it had.
    if (!output.terminalText.empty()) receivesTerminalText_ = true;
    const std::string& chunk = output.terminalText.empty() ? output.text : output.terminalText;
    appendOutput(outputFilter_.take(chunk, maskSensitiveInput_), timestamp);
}

void ActiveRecordingCapture::appendOutput(const std::string& released, Date timestamp, std::string_view hiddenCommand) {
    if (released.empty()) return;
    std::string stored;
    bool storedTerminalText = receivesTerminalText_;
    if (!maskSensitiveInput_) {
        stored = released;
    } else {
        const auto hide = [&](std::string text) {
            // An empty search text would be found at every position, so it must not enter the
            // loop.
            if (hiddenCommand.empty()) return text;
            // The search resumes behind the inserted marker. Otherwise a command that also occurs
            // inside the marker would be found again without end.
            for (auto at = text.find(hiddenCommand); at != std::string::npos;
                 at = text.find(hiddenCommand, at + secretCommandMarker.size())) {
                text.replace(at, hiddenCommand.size(), secretCommandMarker);
            }
            return text;
        };
        // A copy of the sanitizer taken before this chunk advances it. The masked terminal text
        // must be read from the same starting state as the released text, or a control sequence
        // begun in an earlier chunk would make the two differ.
        auto probe = visibleOutput_;
        // Hidden again once masked, for a command handed over with the masking rules applied.
        const std::string visible = hide(maskedOutputLines(hide(visibleOutput_.sanitize(released))));
        std::string terminal = hide(maskedOutputLines(hide(released)));
        // A secret cut by a control sequence escapes the rules in the terminal text but not in the visible one.
        if (probe.sanitize(terminal) == visible) {
            stored = std::move(terminal);
        } else {
            // The fallback gives up colours and cursor control for this chunk only, and its line
            // ends are then normalized like those of plain text.
            stored = visible;
            storedTerminalText = false;
        }
    }
    if (!storedTerminalText) stored = normalizingLineEnds(stored);
    if (stored.empty()) return;
    const auto lineEnd = stored.find_last_of("\r\n");
    // Tracks the line the output currently stands on, across chunks: after "ok\nweb" and then ":~$
    // " it is "web:~$ ". releaseHeldOutput() needs it to piece a prompt together.
    storedLineTail_ = lineEnd == std::string::npos ? storedLineTail_ + stored : stored.substr(lineEnd + 1);
    if (storedLineTail_.size() > RecordedOutputFilter::heldLineLimit) storedLineTail_.clear();
    // stored is not empty here, so size() - 1 cannot wrap around to npos and make a missing line
    // end look like one. It must also be read before stored is moved away below.
    storedOutputEndsLine_ = lineEnd == stored.size() - 1;
    append(RecordingEventType::output, timestamp).text = std::move(stored);
}

void ActiveRecordingCapture::releaseHeldOutput(Date timestamp, std::string_view hiddenCommand) {
    if (!includeOutput_ || outputFilter_.held().empty()) return;
    const auto released = outputFilter_.releaseLine(maskSensitiveInput_);
    // The prompt the secret command was typed at, to know it again when it comes back after the command.
    if (!hiddenCommand.empty()) {
        std::string prompt;
        // The last occurrence is taken, since the echo follows the prompt and the same text may
        // appear earlier in the held output.
        if (const auto echo = released.rfind(hiddenCommand); echo != std::string::npos) {
            prompt = released.substr(0, echo);
        } else {
            // The session hands the command over with the masking rules applied: its echo is masked the same way.
            const std::string masked = maskedOutputLines(released);
            if (const auto maskedEcho = masked.rfind(hiddenCommand); maskedEcho != std::string::npos) {
                prompt = masked.substr(0, maskedEcho);
            }
        }
        // The start of the prompt may already be stored while only its rest was held: a tail of
        // "root@" and a held "web:~# " before the echo give "root@web:~# ". This must precede
        // appendOutput(), which replaces the tail.
        secretCommandPrompt_ = storedLineTail_ + prompt;
    }
    appendOutput(released, timestamp, hiddenCommand);
}

// With masking off the result is empty, so nothing gets replaced in the held output and no prompt
// is remembered.
std::string ActiveRecordingCapture::secretCommandEcho(const std::optional<std::string>& command) const {
    if (!command || !maskSensitiveInput_) return {};
    const std::string normalized = normalizingLineEnds(*command);
    const auto trimmed = text::trimmingWhitespaceAndNewlines(normalized);
    if (trimmed.empty() || !commandContainsSecret(trimmed)) return {};
    return std::string(trimmed);
}

void ActiveRecordingCapture::recordCommandStarted(const std::optional<std::string>& command, const std::string& origin,
                                                  Date timestamp) {
    bool containsSecret = false;
    const std::string text = command ? recordedCommandText(*command, maskSensitiveInput_, containsSecret) : std::string();
    // Kept for correctOpenCommand(), which has to know whether this command already has an index
    // entry to overwrite.
    openCommandIndexed_ = !text.empty();
    openCommandGaveTitle_ = false;
    if (!text.empty()) {
        recording_.commandCount += 1;
        commandIndex_.push_back(text);
        // Must be read before applyCommandTitle(), which raises the flag it depends on.
        openCommandGaveTitle_ = !hasAppliedCommandTitle_;
        applyCommandTitle(text);
    }
    maskingSensitiveOutput_ = containsSecret && maskSensitiveInput_;
    emittedMaskedOutputPlaceholder_ = false;
    hiddenOutputTail_.clear();
    // releaseHeldOutput() has already noted the prompt of a secret command by now, so it is
    // dropped only when this command's output is not being hidden.
    if (!maskingSensitiveOutput_) secretCommandPrompt_.clear();
    auto& event = append(RecordingEventType::commandStarted, timestamp);
    if (!text.empty()) event.command = text;
    event.origin = origin;
    // An index, not a pointer, because later events can make the vector move its elements.
    openCommandEvent_ = payload_.events.size() - 1;
    refreshSearchText();
}

// The line the shell ran, handed over at the end, is the command's own: keys pressed before it (the one that
// ended the previous program, say) no longer count as part of it.
void ActiveRecordingCapture::correctOpenCommand(const std::string& text) {
    // Taking the index away means a start is corrected at most once; another finish without a new
    // start finds nothing to change.
    const auto index = std::exchange(openCommandEvent_, std::nullopt);
    if (text.empty() || !index || *index >= payload_.events.size()) return;
    auto& started = payload_.events[*index];
    if (started.command == text) return;
    started.command = text;
    // The last entry is this command's own, because entries are added only by a start or by this
    // correction of the latest start.
    if (openCommandIndexed_ && !commandIndex_.empty()) {
        commandIndex_.back() = text;
    } else {
        // The command started without usable text and was not counted then, so it is counted now;
        // commandCount stays equal to the size of commandIndex_.
        recording_.commandCount += 1;
        commandIndex_.push_back(text);
        openCommandGaveTitle_ = !hasAppliedCommandTitle_;
    }
    // The title normally sticks to the first command, so the flag is lowered to let the corrected
    // text replace it: "web - qls" becomes "web - ls".
    if (openCommandGaveTitle_) {
        hasAppliedCommandTitle_ = false;
        applyCommandTitle(text);
    }
}

void ActiveRecordingCapture::recordCommandFinished(const TerminalSessionRecordingEvent::CommandFinished& finished,
                                                   Date timestamp) {
    bool containsSecret = false;
    const std::string text =
        finished.command ? recordedCommandText(*finished.command, maskSensitiveInput_, containsSecret) : std::string();
    // For a command with a secret, the start event, the index and the title stay as they were
    // recorded at the start.
    if (!containsSecret) correctOpenCommand(text);
    auto& event = append(RecordingEventType::commandFinished, timestamp);
    if (!text.empty()) event.command = text;
    event.origin = finished.origin;
    event.commandStatus = commandStatus(finished.status);
    event.exitCode = finished.exitCode;
    event.outputLineCount = finished.outputLineCount;
    event.outputByteCount = finished.outputByteCount;
    // Never lowered again: a single failed or interrupted command makes finish() report failure
    // when it is given no status of its own.
    if (*event.commandStatus == RecordingCommandStatus::failed || *event.commandStatus == RecordingCommandStatus::interrupted) {
        encounteredFailure_ = true;
    }
    // What follows a finished secret command (the next prompt, the next typed line) is not its output. The
    // prompt itself came while the output was hidden: it is stored only when it is the very prompt the
    // command was typed at, so nothing the command printed can pass. A question whose answer was not echoed
    // ("Password: ") leaves the prompt on its own row: the prompt is stored, the question stays hidden.
    if (maskingSensitiveOutput_) {
        maskingSensitiveOutput_ = false;
        // The check for an empty prompt matters because every string ends with the empty one.
        if (includeOutput_ && !secretCommandPrompt_.empty() && hiddenOutputTail_.ends_with(secretCommandPrompt_)) {
            appendOutput(outputFilter_.take(secretCommandPrompt_, maskSensitiveInput_), timestamp);
        }
    }
    hiddenOutputTail_.clear();
    refreshSearchText();
}

// Only the first usable command names the recording. With ASCII text, a command of 50 characters
// is cut to its first 40 plus "...", and one of exactly 40 stays whole.
void ActiveRecordingCapture::applyCommandTitle(const std::string& command) {
    if (hasAppliedCommandTitle_) return;
    std::string line = singleLineText(command);
    const std::size_t end = characterPrefixEnd(line, titleCommandCharacters);
    if (end < line.size()) {
        line.resize(end);
        line += "...";
    }
    // Returning before the flag is raised leaves the title open for the next command.
    if (line.empty()) return;
    recording_.title = recording_.hostName.value_or("Unknown host") + " - " + line;
    payload_.title = recording_.title;
    hasAppliedCommandTitle_ = true;
}

// Rebuilds the text from scratch, so it must run after each change to the title, the status or
// commandIndex_. The commands enter in the form recordedCommandText() gave them, so what it masked
// stays masked in the search text.
void ActiveRecordingCapture::refreshSearchText() {
    std::string joinedCommands;
    for (const auto& command : commandIndex_) {
        if (!joinedCommands.empty()) joinedCommands += ' ';
        joinedCommands += command;
    }
    const std::string parts[] = {
        recording_.title,
        std::string(displayTitle(recording_.type)),
        recording_.hostName.value_or(""),
        recording_.user.value_or(""),
        std::string(displayTitle(recording_.status)),
        Recording::dateFormatter().string(recording_.startedAt),
        joinedCommands,
    };
    std::string joined;
    for (const auto& part : parts) {
        const auto trimmed = text::trimmingWhitespaceAndNewlines(part);
        // Skipping blank parts keeps a missing host or user from leaving a double space.
        if (trimmed.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += trimmed;
    }
    recording_.searchText = text::lowercased(joined);
}

void ActiveRecordingCapture::finish(std::optional<RecordingStatus> status, Date end) {
    // Output still held is stored with the end time, as no later event will release it.
    if (includeOutput_) appendOutput(outputFilter_.finish(maskSensitiveInput_), end);
    payload_.title = recording_.title;
    payload_.endedAt = end;
    recording_.endedAt = end;
    const double seconds = end.timeIntervalSince(payload_.startedAt);
    // An end before the start gives a duration of 0, in line with the offsets.
    recording_.duration = seconds > 0 ? seconds : 0.0;
    // A status from the caller wins, even over a failed command; without one, the commands'
    // results decide.
    recording_.status = status.value_or(encounteredFailure_ ? RecordingStatus::failed : RecordingStatus::success);
    // Runs after the status is set, since the search text contains the status title and would
    // otherwise still show the running one.
    refreshSearchText();
}

}  // namespace kestrix
