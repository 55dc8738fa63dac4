#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>

#include "model/Recording.hpp"
#include "recording/SessionRecordingStore.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"

namespace kestrix {

class AppState;

// The screen's own values: the search as typed and the two chip filters.
struct RecordingsFilter {
    std::string searchQuery;
    std::optional<RecordingType> type;
    std::optional<RecordingStatus> status;

    friend bool operator==(const RecordingsFilter&, const RecordingsFilter&) = default;
};

inline constexpr std::array allRecordingTypes{RecordingType::ssh, RecordingType::multiexec, RecordingType::macro,
                                              RecordingType::rdp};
inline constexpr std::array allRecordingStatuses{RecordingStatus::running, RecordingStatus::success,
                                                 RecordingStatus::failed, RecordingStatus::cancelled};

// The trimmed, lower-cased query found in the search text or in either start-date text, and both chips.
bool matchesFilters(const Recording& recording, const RecordingsFilter& filter);
// The matching recordings in the order given.
std::vector<Recording> filteredRecordings(const std::vector<Recording>& recordings, const RecordingsFilter& filter);
// Reset shows for any typed text (spaces too) or chip filter.
bool showsResetButton(const RecordingsFilter& filter);

// A chip pressed: its value, or none when it was the one selected ("All …" chips pass none).
template <typename Value>
std::optional<Value> pressedChip(const std::optional<Value>& selected, const std::optional<Value>& chip) {
    if (!chip || selected == chip) return std::nullopt;
    return chip;
}

// ">", "||", "*", "[]".
std::string_view recordingTypeGlyph(RecordingType type);

struct StatusColors {
    QColor text;
    QColor fill;
    QColor outline;
    friend bool operator==(const StatusColors&, const StatusColors&) = default;
};
// The status pill's colours, shared by the rows and the replay sheet's header.
StatusColors recordingStatusColors(RecordingStatus status);

// What the capture buttons of the bar and of the empty state show.
struct CaptureButtonLook {
    std::string titleKey;
    KestrixSmallButton::Style style = KestrixSmallButton::Style::defaultStyle;
    // Whether pressing it flips capture.
    bool toggles = true;
    friend bool operator==(const CaptureButtonLook&, const CaptureButtonLook&) = default;
};
CaptureButtonLook captureBarButton(bool isRecordingOn);
CaptureButtonLook emptyStateButton(bool isRecordingOn);

// The explanation under the empty state's heading; the button shows only without any recording.
std::string emptyStateExplanationKey(bool hasRecordings);

// The texts and action states of one row.
struct RecordingRowValues {
    std::string title;
    std::string statusPill;
    std::string typePill;
    std::string glyph;
    std::string host;
    std::string user;
    std::string date;
    std::string duration;
    std::string size;
    std::string commands;
    bool canReplay = false;
    bool canExport = false;
    bool canDelete = false;

    friend bool operator==(const RecordingRowValues&, const RecordingRowValues&) = default;
};
RecordingRowValues recordingRowValues(const Recording& recording);
// What a row says about a recording whose file cannot be replayed (a localization key).
std::string recordingFileProblemText(const RecordingFileProblem& problem);
// The same in the interface language: the pills, the words standing for a missing host or user and those a
// capture wrote into its title. The recording keeps the words it was stored with.
RecordingRowValues recordingRowValues(const Recording& recording, const AppState& state);
// The title as the screen shows it: the words of the capture's own titles in the interface language.
std::string recordingDisplayTitle(const Recording& recording, const AppState& state);

}  // namespace kestrix
