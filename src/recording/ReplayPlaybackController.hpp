#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "model/Recording.hpp"
#include "platform/UUID.hpp"
#include "recording/ReplayScreen.hpp"

namespace kestrix {

// Plays a recording back as a growing transcript: `transcript` is always the text a terminal shows after every
// fragment due at the position. Forward movement feeds the new fragments to the terminal; a backward seek
// feeds it again from the start. Main thread only.
class ReplayPlaybackController {
public:
    struct Fragment {
        std::int64_t offsetMilliseconds = 0;
        std::string text;  // never empty
        bool sessionLine = false;  // the session's own lines, each ended by a line feed; else terminal bytes

        friend bool operator==(const Fragment&, const Fragment&) = default;
    };

    enum class Property { progress, elapsedMilliseconds, transcriptRevision, isPlaying, speed };

    // Announced before a published value changes.
    boost::signals2::signal<void(Property)> willChange;

    double progress() const { return progress_; }
    std::int64_t elapsedMilliseconds() const { return elapsedMilliseconds_; }
    std::int64_t transcriptRevision() const { return transcriptRevision_; }
    bool isPlaying() const { return isPlaying_; }
    double speed() const { return speed_; }
    std::int64_t totalMilliseconds() const { return totalMilliseconds_; }
    const std::string& transcript() const { return transcript_; }
    const std::vector<Fragment>& fragments() const { return fragments_; }
    std::int64_t currentFragmentIndex() const { return currentFragmentIndex_; }

    // The sheet's own controls: neither touches the position or the transcript.
    void setSpeed(double speed);
    void setPlaying(bool playing);

    // Prepares the payload; nothing happens when the same recording and an unchanged payload are loaded.
    void load(const std::optional<UUID>& recordingID, const std::optional<RecordingPayload>& payload);
    void togglePlayback();
    void seek(std::int64_t targetMilliseconds, bool pausing);
    void advance(double seconds);

    // The fragments of a payload: line texts with a line feed, and output chunks as the terminal received
    // them; fragments of the same offset and kind joined.
    static std::vector<Fragment> makeFragments(const RecordingPayload& payload);
    // A hash of the payload's dates, length, event count and first and last events, for this run only.
    static std::size_t payloadSignature(const RecordingPayload& payload);
    // The number of fragments at or before the position.
    std::int64_t fragmentIndex(std::int64_t position) const;

private:
    void setProgress(double value);
    void setElapsed(std::int64_t value);
    void bumpRevision();
    void feedFragments(std::int64_t from, std::int64_t to);
    void takeTranscript();
    void rebuildTranscript(std::int64_t index);

    double progress_ = 0;
    std::int64_t elapsedMilliseconds_ = 0;
    std::int64_t transcriptRevision_ = 0;
    bool isPlaying_ = false;
    double speed_ = 1.0;
    std::optional<UUID> loadedRecordingID_;
    std::optional<std::size_t> loadedPayloadSignature_;
    std::int64_t totalMilliseconds_ = 1;
    std::vector<Fragment> fragments_;
    std::unique_ptr<ReplayTerminalText> terminal_ = std::make_unique<ReplayTerminalText>();
    std::int64_t currentFragmentIndex_ = 0;
    std::string transcript_;
};

}  // namespace kestrix
