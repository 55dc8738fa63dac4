#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/Recording.hpp"
#include "platform/Date.hpp"
#include "platform/UUID.hpp"
#include "recording/RecordedOutputFilter.hpp"
#include "shell/TerminalSessionRecordingEvent.hpp"
#include "terminal/TerminalControlSequenceSanitizer.hpp"

namespace kestrix {

// Which source a capture in progress belongs to.
struct RecordingSourceKey {
    RecordingType type = RecordingType::ssh;
    UUID sourceID;

    friend bool operator==(const RecordingSourceKey&, const RecordingSourceKey&) = default;
};

std::size_t hashValue(const RecordingSourceKey& key);

struct RecordingSourceKeyHash {
    std::size_t operator()(const RecordingSourceKey& key) const { return hashValue(key); }
};

RecordingStatus recordingStatus(TerminalSessionRecordingEvent::RecordingStatus status);

// Every event starts a capture except the "Terminal pregătit pentru …" notice, in any of the languages.
bool startsRecordingCapture(const TerminalSessionRecordingEvent& event);

// One recording in progress: turns a session's events into payload events with secrets masked on the way
// in, and keeps the running index entry (title, command count, failure, search text) up to date.
class ActiveRecordingCapture {
public:
    struct Source {
        std::optional<UUID> hostID;
        std::optional<std::string> hostName;
        std::optional<std::string> user;
    };
    static constexpr std::string_view hiddenOutputPlaceholder = "[sensitive output hidden]\n";
    static constexpr std::size_t titleCommandCharacters = 40;

    ActiveRecordingCapture(RecordingType type, const Source& source, Date start, bool includeOutput,
                           bool maskSensitiveInput);

    // "<name> - terminal session", "Multi-Exec run", "<name> - macro run", "<name> - remote session".
    static std::string makeDefaultTitle(RecordingType type, std::optional<std::string> name);

    // Appends at most one event (an output chunk held back earlier, or the line end ahead of the hidden-output
    // notice, may add one more before it).
    void record(const TerminalSessionRecordingEvent& event);

    // Ends the capture: held output released (an unfinished key block dropped), end and status set.
    void finish(std::optional<RecordingStatus> status, Date end);

    const Recording& recording() const { return recording_; }
    const RecordingPayload& payload() const { return payload_; }
    const std::string& defaultTitle() const { return defaultTitle_; }
    const std::vector<std::string>& commandIndex() const { return commandIndex_; }
    bool encounteredFailure() const { return encounteredFailure_; }
    bool maskingSensitiveOutput() const { return maskingSensitiveOutput_; }

private:
    RecordingEvent& append(RecordingEventType type, Date timestamp);
    void recordLine(const std::string& text, RecordingEventLineKind kind, Date timestamp);
    void recordOutput(const TerminalSessionRecordingEvent::Output& output, Date timestamp);
    // Stores released output with secrets masked (and a secret command's echo replaced): the terminal text
    // when masking it hides everything masking its visible text hides, else the masked visible text.
    void appendOutput(const std::string& released, Date timestamp, std::string_view hiddenCommand = {});
    // `hiddenCommand`: a secret command about to start, whose echo in the held line is replaced too.
    void releaseHeldOutput(Date timestamp, std::string_view hiddenCommand = {});
    // The text of a secret command as the shell echoed it; empty for any other command.
    std::string secretCommandEcho(const std::optional<std::string>& command) const;
    void recordCommandStarted(const std::optional<std::string>& command, const std::string& origin, Date timestamp);
    void recordCommandFinished(const TerminalSessionRecordingEvent::CommandFinished& finished, Date timestamp);
    void correctOpenCommand(const std::string& text);
    void applyCommandTitle(const std::string& command);
    void refreshSearchText();

    Recording recording_;
    RecordingPayload payload_;
    std::string defaultTitle_;
    bool includeOutput_ = true;
    bool maskSensitiveInput_ = true;
    std::vector<std::string> commandIndex_;
    bool encounteredFailure_ = false;
    bool maskingSensitiveOutput_ = false;
    bool emittedMaskedOutputPlaceholder_ = false;
    bool hasAppliedCommandTitle_ = false;
    // The command started last: its event, and whether it went into the index and gave the title.
    std::optional<std::size_t> openCommandEvent_;
    bool openCommandIndexed_ = false;
    bool openCommandGaveTitle_ = false;
    RecordedOutputFilter outputFilter_;
    // Follows the stored output so that a chunk can be judged by the text it shows.
    TerminalControlSequenceSanitizer visibleOutput_;
    // The session hands over terminal text: it is stored as the emulator needs it, line ends untouched.
    bool receivesTerminalText_ = false;
    // The prompt line a secret command was typed at, and the unfinished last line of its hidden output.
    std::string secretCommandPrompt_;
    std::string hiddenOutputTail_;
    // The unfinished last line of the stored output (cleared past the held-line cap), and whether the output
    // stored last ended its line (true before any output).
    std::string storedLineTail_;
    bool storedOutputEndsLine_ = true;
};

}  // namespace kestrix
