#include "ui/recordings/ReplayModalState.hpp"

#include <algorithm>
#include <cmath>

#include "state/AppState.hpp"

namespace kestrix {

std::int64_t replaySeekOffset(double fraction, std::int64_t totalMilliseconds) {
    const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    return static_cast<std::int64_t>(std::round(clamped * static_cast<double>(totalMilliseconds)));
}

std::pair<std::string, std::string> replayTimeTexts(std::int64_t elapsedMilliseconds, std::int64_t totalMilliseconds) {
    return {formatClockDuration(static_cast<double>(elapsedMilliseconds) / 1000.0),
            formatClockDuration(static_cast<double>(std::max<std::int64_t>(totalMilliseconds, 1)) / 1000.0)};
}

std::string_view replaySpeedLabel(double speed) {
    if (speed == 0.5) return "0.5x";
    if (speed == 2.0) return "2x";
    if (speed == 4.0) return "4x";
    return "1x";
}

std::vector<ReplayStat> replayStatistics(const Recording& recording, const std::string& storageFolder) {
    return {{"DURATION", AppState::recordingDurationText(recording)},
            {"SIZE", AppState::recordingSizeText(recording.sizeBytes)},
            {"COMMANDS", std::to_string(recording.commandCount)},
            {"STORAGE", storageFolder}};
}

std::string replayMomentTime(const RecordingCommandMoment& moment) {
    return formatClockDuration(static_cast<double>(moment.offsetMilliseconds) / 1000.0);
}

}  // namespace kestrix
