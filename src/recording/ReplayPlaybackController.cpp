/*
 * Turns a recording's events into timed text fragments and replays them through a terminal model,
 * so the transcript can be shown for any position. load() builds the fragments and resets the
 * position; after that seek() is what moves it, and advance() and togglePlayback() go through
 * seek(). currentFragmentIndex_ counts the fragments already fed to terminal_, so the two have to
 * change together. The setters announce a change before storing it and stay silent when the value
 * is equal.
 */
#include "recording/ReplayPlaybackController.hpp"

#include <algorithm>
#include <cmath>

#include "platform/Hasher.hpp"
#include "terminal/TerminalControlSequenceSanitizer.hpp"

namespace kestrix {

namespace {

bool isDigitOrSemicolon(char c) { return (c >= '0' && c <= '9') || c == ';'; }
bool isCSIFinalLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '@' || c == '`' || c == '~'; }

// "[0;32m" or "[?25l" left when its ESC went missing: parameters are required, so "[INFO]" or "[x]" never match.
std::size_t leftoverControlSequenceLength(std::string_view text) {
    if (text.empty() || text[0] != '[') return 0;
    std::size_t i = 1;
    bool private_ = false;
    if (i < text.size() && text[i] == '?') {
        private_ = true;
        ++i;
    }
    const std::size_t parametersStart = i;
    while (i < text.size() && isDigitOrSemicolon(text[i])) ++i;
    // After "[?" the digits may be absent: "[?h" gives 3, while "[K" gives 0 and stays as text.
    if (!private_ && i == parametersStart) return 0;
    while (i < text.size() && text[i] >= ' ' && text[i] <= '/') ++i;
    if (i >= text.size() || !isCSIFinalLetter(text[i])) return 0;
    // For "[0;32mok" the parameters end at index 5, the "m" there is the final letter, and 6
    // characters are to be dropped.
    return i + 1;
}

// "]0;title" + BEL or "\", and the shell-integration "]633;…" alike.
std::size_t leftoverOSCLength(std::string_view text) {
    std::size_t i = 0;
    if (text.starts_with("]0;")) {
        i = 3;
    } else if (text.starts_with("]633;")) {
        i = 5;
    } else {
        return 0;
    }
    for (; i < text.size(); ++i) {
        const char c = text[i];
        // A line break before the terminator means ordinary text, so nothing is dropped. "]0;ab"
        // followed by BEL gives 6.
        if (c == '\n' || c == '\r') return 0;
        if (c == '\a' || c == '\\') return i + 1;
    }
    return 0;
}

// Output stored without its control sequences (older recordings, or text whose masking needed the visible
// form) has bare line feeds; a terminal moves to the start of the next line for them, as the pty's CR LF did.
std::string withLineStarts(std::string_view text) {
    // One CR or ESC anywhere shows that the text still has its terminal form, so its line feeds
    // stay as they are. Without either, "a\nb" becomes "a\r\nb".
    if (text.find_first_of("\r\x1b") != std::string_view::npos) return std::string(text);
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') result += '\r';
        result += c;
    }
    return result;
}

}  // namespace

void ReplayPlaybackController::setSpeed(double speed) {
    if (speed == speed_) return;
    willChange(Property::speed);
    speed_ = speed;
}

void ReplayPlaybackController::setPlaying(bool playing) {
    if (playing == isPlaying_) return;
    willChange(Property::isPlaying);
    isPlaying_ = playing;
}

void ReplayPlaybackController::setProgress(double value) {
    if (value == progress_) return;
    willChange(Property::progress);
    progress_ = value;
}

void ReplayPlaybackController::setElapsed(std::int64_t value) {
    if (value == elapsedMilliseconds_) return;
    willChange(Property::elapsedMilliseconds);
    elapsedMilliseconds_ = value;
}

// Call this before touching transcript_: a listener that reads transcript() during the
// announcement then still gets the old text and the old revision.
void ReplayPlaybackController::bumpRevision() {
    willChange(Property::transcriptRevision);
    transcriptRevision_ += 1;
}

std::size_t ReplayPlaybackController::payloadSignature(const RecordingPayload& payload) {
    Hasher hasher;
    hasher.combine(payload.startedAt).combine(payload.endedAt).combine(payload.durationMilliseconds());
    hasher.combine(payload.events.size());
    if (!payload.events.empty()) {
        hasher.combine(payload.events.front().id).combine(payload.events.front().offsetMilliseconds);
        hasher.combine(payload.events.back().id).combine(payload.events.back().offsetMilliseconds);
    }
    return hasher.value();
}

std::vector<ReplayPlaybackController::Fragment> ReplayPlaybackController::makeFragments(const RecordingPayload& payload) {
    std::vector<Fragment> fragments;
    // Follows the output stream only to know whether an event starts inside a sequence the one before left open.
    TerminalControlSequenceSanitizer outputSequences;
    for (const auto& event : payload.events) {
        std::string text;
        const bool sessionLine = event.type == RecordingEventType::line;
        if (sessionLine) {
            // A line event without text still yields "\n", so it shows as an empty line.
            text = event.text.value_or("") + "\n";
        } else if (event.type == RecordingEventType::output && event.text && !event.text->empty()) {
            text = *event.text;
            // Remains of a sequence can only start an event whose ESC ended up in an earlier one and was lost there;
            // a sequence still open is completed by this text instead.
            if (outputSequences.pending.empty()) {
                std::string_view rest(text);
                // Both calls return 0 when nothing matches. The title is tried first because a
                // control sequence may follow it: "]0;t", BEL, "[0mhi" is cut down to "hi".
                rest.remove_prefix(leftoverOSCLength(rest));
                rest.remove_prefix(leftoverControlSequenceLength(rest));
                if (rest.size() != text.size()) text = std::string(rest);
            }
            outputSequences.sanitize(text);
            text = withLineStarts(text);
        }
        // Keeps fragments non-empty: other event types, output without text and output made only
        // of leftovers add nothing.
        if (text.empty()) continue;
        // Only neighbours are joined, so the event order survives: output, line, output, all at
        // 500 ms, stay three fragments.
        if (!fragments.empty() && fragments.back().offsetMilliseconds == event.offsetMilliseconds &&
            fragments.back().sessionLine == sessionLine) {
            fragments.back().text += text;
        } else {
            fragments.push_back({event.offsetMilliseconds, std::move(text), sessionLine});
        }
    }
    return fragments;
}

std::int64_t ReplayPlaybackController::fragmentIndex(std::int64_t position) const {
    // The binary search relies on offsets that never fall, an order taken from the events since
    // makeFragments() does not sort. With offsets 0, 100, 100 and 250, position 99 gives 1 and
    // position 100 gives 3.
    const auto end = std::upper_bound(fragments_.begin(), fragments_.end(), position,
                                      [](std::int64_t value, const Fragment& fragment) { return value < fragment.offsetMilliseconds; });
    return static_cast<std::int64_t>(end - fragments_.begin());
}

void ReplayPlaybackController::load(const std::optional<UUID>& recordingID, const std::optional<RecordingPayload>& payload) {
    const std::optional<std::size_t> signature = payload ? std::optional(payloadSignature(*payload)) : std::nullopt;
    if (recordingID == loadedRecordingID_ && signature == loadedPayloadSignature_) return;
    // Stored before the setters announce anything, so a listener that calls load() again with the
    // same arguments returns at once.
    loadedRecordingID_ = recordingID;
    loadedPayloadSignature_ = signature;
    setPlaying(false);
    setSpeed(1.0);
    setProgress(0);
    setElapsed(0);
    currentFragmentIndex_ = 0;
    terminal_ = std::make_unique<ReplayTerminalText>();
    if (!transcript_.empty()) {
        bumpRevision();
        transcript_.clear();
    }
    if (!payload) {
        fragments_.clear();
        // At least 1, so that seek() can divide by it.
        totalMilliseconds_ = 1;
        return;
    }
    // Stored dates keep whole seconds, event offsets milliseconds: the end may read earlier than the last event.
    const std::int64_t lastOffset = payload->events.empty() ? 0 : payload->events.back().offsetMilliseconds;
    // With dates 1000 ms apart and a last event at 1400 ms the total is 1400, so that event can
    // still be reached.
    totalMilliseconds_ = std::max<std::int64_t>({1, payload->durationMilliseconds(), lastOffset});
    fragments_ = makeFragments(*payload);
}

// Feeds the range [from, to). The terminal carries its state from one fragment to the next, so
// ranges must follow each other without gaps or repeats.
void ReplayPlaybackController::feedFragments(std::int64_t from, std::int64_t to) {
    for (auto i = from; i < to; ++i) {
        const auto& fragment = fragments_[static_cast<std::size_t>(i)];
        if (!fragment.sessionLine) {
            terminal_->addOutput(fragment.text);
            continue;
        }
        // Joined lines "a\nb\n" become two addLine() calls, "a" and "b"; the last line feed leaves
        // nothing over and adds no empty line.
        std::string_view lines(fragment.text);
        while (!lines.empty()) {
            const auto end = lines.find('\n');
            terminal_->addLine(lines.substr(0, end));
            lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
        }
    }
}

void ReplayPlaybackController::takeTranscript() {
    auto text = terminal_->text();
    // Output that leaves the visible text as it was, such as a colour change, does not move the
    // revision.
    if (text == transcript_) return;
    bumpRevision();
    transcript_ = std::move(text);
}

void ReplayPlaybackController::rebuildTranscript(std::int64_t index) {
    terminal_ = std::make_unique<ReplayTerminalText>();
    feedFragments(0, std::max<std::int64_t>(index, 0));
    takeTranscript();
}

void ReplayPlaybackController::seek(std::int64_t targetMilliseconds, bool pausing) {
    if (pausing) setPlaying(false);
    const auto target = std::clamp<std::int64_t>(targetMilliseconds, 0, totalMilliseconds_);
    const auto index = fragmentIndex(target);
    // With an equal index no fragment lies between the two positions, so only the clock below
    // moves.
    if (index > currentFragmentIndex_) {
        feedFragments(currentFragmentIndex_, index);
        takeTranscript();
    } else if (index < currentFragmentIndex_) {
        rebuildTranscript(index);
    }
    currentFragmentIndex_ = index;
    setElapsed(target);
    setProgress(totalMilliseconds_ > 0 ? static_cast<double>(target) / static_cast<double>(totalMilliseconds_) : 0.0);
    // Reaching the end stops playback even without `pausing`: with a total of 2000, seek(5000,
    // false) lands on 2000 with progress 1.
    if (target >= totalMilliseconds_) setPlaying(false);
}

void ReplayPlaybackController::advance(double seconds) {
    // Written as a negation so that NaN is refused too.
    if (!isPlaying_ || !(seconds > 0)) return;
    if (totalMilliseconds_ <= 0) {
        setPlaying(false);
        return;
    }
    // Whole milliseconds only: 0.0166 s at speed 1.5 is 24.9, so the step is 24.
    const double step = std::floor(seconds * speed_ * 1000.0);
    const double target = static_cast<double>(elapsedMilliseconds_) + step;
    // Compared as doubles before the cast, so a step too large for int64 lands on the end instead
    // of being converted.
    seek(target >= static_cast<double>(totalMilliseconds_) ? totalMilliseconds_ : static_cast<std::int64_t>(target), false);
}

void ReplayPlaybackController::togglePlayback() {
    // seek() stopped playback at the end, so after this rewind the toggle below turns it on from
    // the start.
    if (progress_ >= 1) seek(0, false);
    setPlaying(!isPlaying_);
}

}  // namespace kestrix
