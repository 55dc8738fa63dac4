#include "state/AppState.hpp"

#include <algorithm>

namespace kestrix {

void AppState::recordTerminalSessionEvent(const TerminalSessionRecordingEvent& event, const RecordingSourceKey& key,
                                          const Host& host) {
    const bool recorded =
        recordingLibrary_.capture(key) != nullptr || (viewFlags_.isRecordingOn && startsRecordingCapture(event));
    if (!recorded) return;
    // The capture trims the name and the user and leaves out blank ones; its options are fixed when it opens.
    const ActiveRecordingCapture::Source source{host.id, host.name, host.user};
    recordingLibrary_.handleRecordingEvent(
        event, key, source, viewFlags_.isRecordingOn,
        {preferences_.recordingsIncludeOutput, preferences_.recordingsMaskSensitiveInput});
    publishRecordings();
}

void AppState::saveRecordingCapture(const RecordingSourceKey& key, std::optional<RecordingStatus> status, Date end) {
    if (!recordingLibrary_.capture(key)) return;
    recordingLibrary_.saveRecordingCapture(key, status, end);
    publishRecordings();
}

bool AppState::isRecordingTerminalSession(const TerminalSessionViewModel& session) const {
    return std::ranges::any_of(terminalSessionsByTabID_, [&](const auto& entry) {
        return entry.second.get() == &session && recordingLibrary_.capture({RecordingType::ssh, entry.first}) != nullptr;
    });
}

void AppState::publishRecordings() {
    recordings_ = recordingLibrary_.listedRecordings();
    listOrders_.sortRecordings(recordings_);
    announce(AppStateField::recordings);
}

}  // namespace kestrix
