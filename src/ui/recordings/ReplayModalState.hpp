#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/Recording.hpp"

namespace kestrix {

// The scrubber's value clamped to 0…1, times the total, rounded half away from zero.
std::int64_t replaySeekOffset(double fraction, std::int64_t totalMilliseconds);

// Elapsed and total clock texts; the total is at least 1 ms.
std::pair<std::string, std::string> replayTimeTexts(std::int64_t elapsedMilliseconds, std::int64_t totalMilliseconds);

struct ReplaySpeedChoice {
    std::string_view label;
    double speed;
};
inline constexpr std::array<ReplaySpeedChoice, 4> replaySpeedChoices{
    ReplaySpeedChoice{"0.5x", 0.5}, ReplaySpeedChoice{"1x", 1.0}, ReplaySpeedChoice{"2x", 2.0}, ReplaySpeedChoice{"4x", 4.0}};
// "0.5x", "2x", "4x" for those speeds exactly, "1x" for any other.
std::string_view replaySpeedLabel(double speed);

struct ReplayStat {
    std::string label;  // upper-cased
    std::string value;
    friend bool operator==(const ReplayStat&, const ReplayStat&) = default;
};
// Duration, size, commands and the recordings folder.
std::vector<ReplayStat> replayStatistics(const Recording& recording, const std::string& storageFolder);

// A moment's clock text.
std::string replayMomentTime(const RecordingCommandMoment& moment);

// Measures playback time between timer firings; time spent paused is never played.
class ReplayTickClock {
public:
    explicit ReplayTickClock(double now) : lastTick_(now) {}
    // Load or play pressed: time is counted from now.
    void reset(double now) { lastTick_ = now; }
    // A firing at `now`: the seconds to advance while playing, else 0.
    double tick(double now, bool playing) {
        const double elapsed = now - lastTick_;
        lastTick_ = now;
        return playing ? elapsed : 0;
    }

private:
    double lastTick_;
};

}  // namespace kestrix
