#pragma once

#include <string>

#include <csignal>
#include <optional>

#include <sys/resource.h>

#include "model/Recording.hpp"
#include "platform/Date.hpp"
#include "platform/UUID.hpp"

namespace kestrix::test {

// A finished recording whose start and end fall on whole seconds, as the files keep them.
inline Recording finishedRecording(const std::string& title, double startUnixSeconds, std::optional<double> endUnixSeconds,
                                   std::string payloadPath = "stored") {
    Recording recording;
    recording.id = UUID::random();
    recording.title = title;
    recording.hostName = "web";
    recording.startedAt = Date::fromUnixSeconds(startUnixSeconds);
    if (endUnixSeconds) recording.endedAt = Date::fromUnixSeconds(*endUnixSeconds);
    recording.status = RecordingStatus::success;
    recording.payloadPath = std::move(payloadPath);
    recording.searchText = title;
    return recording;
}

inline RecordingPayload payloadOf(const Recording& recording) {
    RecordingPayload payload;
    payload.recordingID = recording.id;
    payload.title = recording.title;
    payload.hostName = recording.hostName;
    payload.startedAt = recording.startedAt;
    payload.endedAt = recording.endedAt;
    RecordingEvent event;
    event.id = UUID::random();
    event.timestamp = recording.startedAt;
    event.type = RecordingEventType::output;
    event.text = "ls /usr/bin\n";
    payload.events.push_back(event);
    return payload;
}

// While alive, no file of this process can grow beyond `bytes` (writes fail with EFBIG instead).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &previous_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
};

}  // namespace kestrix::test
