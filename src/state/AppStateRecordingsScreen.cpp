#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.hpp"
#include "platform/Paths.hpp"
#include "recording/SessionRecordingStore.hpp"
#include "state/AppState.hpp"

namespace kestrix {

namespace {

constexpr std::string_view kRecordingsSource = "Recordings";

AppLogEvent recordingsLogEvent(LogRow::Level level, std::string message, std::string details) {
    AppLogEvent event;
    event.source = std::string(kRecordingsSource);
    event.level = level;
    event.category = LogRow::Category::app;
    event.message = std::move(message);
    event.details = std::move(details);
    return event;
}

AppLogEvent recordingLogEvent(LogRow::Level level, std::string message, std::string details, const Recording& recording) {
    auto event = recordingsLogEvent(level, std::move(message), std::move(details));
    event.hostID = recording.hostID;
    event.hostName = recording.hostName;
    return event;
}

std::string describe(const std::exception& error) {
    if (const auto* store = dynamic_cast<const RecordingStoreError*>(&error)) return store->description();
    return error.what();
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string withDigits(double value, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    std::string text(buffer);
    // Trailing zeros of the fraction are dropped, as the platform's file-size texts do.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

}  // namespace

void AppState::applyRecordingsStorage() {
    const auto& folder = storageFolders_.recordingsStorageDirectoryOverrideURL();
    recordingLibrary_.setStore(folder ? SessionRecordingStore(*folder) : defaultRecordingStore_);
}

void AppState::chooseRecordingsFolder() {
    if (!filePicker_) return;
    FilePickerRequest request;
    request.title = "Alege folderul unde Kestrix salvează session recordings.";
    request.confirmTitle = "Alege";
    request.startFolder = recordingLibrary_.store().recordingsDirectory();
    const auto chosen = filePicker_->chooseFolder(request);
    if (!chosen || chosen->empty()) return;
    setRecordingsFolder(*chosen);
}

void AppState::setRecordingsFolder(const std::filesystem::path& folder) {
    const auto absolute = folder.is_absolute() ? folder : std::filesystem::absolute(folder);
    std::optional<std::vector<std::uint8_t>> reference;
    if (validateStorageFolder(absolute) == StorageFolderProblem::none) {
        reference = StorageFolderLocations::folderReferenceData(absolute);
    } else {
        appendLog(recordingsLogEvent(LogRow::Level::warn, "Recording storage bookmark failed",
                                      absolute.string() + ": the folder is missing or cannot be written"));
    }
    storageFolders_.applyRecordingsStorage(absolute, reference);
    applyRecordingsStorage();
    loadRecordings();
    appendLog(recordingsLogEvent(LogRow::Level::info, "Recording storage folder changed", absolute.string()));
}

void AppState::resetRecordingsFolder() {
    storageFolders_.applyRecordingsStorage(std::nullopt, std::nullopt);
    applyRecordingsStorage();
    loadRecordings();
    appendLog(recordingsLogEvent(LogRow::Level::info, "Recording storage reset",
                                  recordingLibrary_.store().recordingsDirectory().string()));
}

void AppState::setRecordingCaptureEnabled() {
    if (viewFlags_.isRecordingOn && recordingLibrary_.activeCaptureCount() > 0) {
        recordingLibrary_.cancelActiveCaptures(Date::now());
        publishRecordings();
    }
    updateViewFlags([](AppStateViewFlags& flags) { flags.isRecordingOn = !flags.isRecordingOn; });
    AppLogEvent event;
    event.source = "App";
    event.category = LogRow::Category::app;
    const bool on = viewFlags_.isRecordingOn;
    event.level = on ? LogRow::Level::info : LogRow::Level::ok;
    event.message = on ? "Session recording started" : "Session recording stopped";
    if (const auto host = selectedHost()) {
        event.hostID = host->id;
        event.hostName = host->name;
        event.details = host->user + "@" + host->address + ":" + std::to_string(host->port);
    }
    appendLog(event);
}

void AppState::openReplay(const Recording& recording) {
    // A payload not yet written (its write failed) is still in the library's memory.
    auto payload = recordingLibrary_.loadPayload(recording);
    if (!payload) {
        // The list says what is wrong with the file from now on.
        publishRecordings();
        return;
    }
    replayRecording_ = recording;
    replayPayload_ = std::move(payload);
    const bool unchangedFlags = viewFlags_.isReplayOpen && viewFlags_.replayTitle == recording.title;
    updateViewFlags([&](AppStateViewFlags& flags) {
        flags.replayTitle = recording.title;
        flags.isReplayOpen = true;
    });
    // Another recording with the same title: the sheet still has to read the new one.
    if (unchangedFlags) announce(AppStateField::viewFlags);
}

void AppState::exportRecording(const Recording& recording, const RecordingExportSavePanel& savePanel) {
    RecordingPayload payload;
    try {
        payload = recordingLibrary_.store().loadPayload(recording);
    } catch (const std::exception& error) {
        appendLog(recordingLogEvent(LogRow::Level::err, "Recording export failed", describe(error), recording));
        return;
    }
    RecordingExportPanel panel;
    panel.proposedFileName = recordingExportBaseName(recording.title) + ".json";
    panel.startingFolder = paths::homeDirectory().value_or(std::filesystem::path("/")) / "Desktop";
    const auto chosen = savePanel ? savePanel(panel) : std::nullopt;
    if (!chosen || chosen->empty()) return;
    auto target = *chosen;
    if (target.extension().string().size() <= 1) target += target.extension().empty() ? ".json" : "json";
    try {
        std::string contents;
        if (lowered(target.extension().string()) == ".txt") {
            contents = recordingExportTranscript(recording, payload);
        } else {
            nlohmann::json envelope = nlohmann::json::object();
            envelope["recording"] = toJSON(recording, DateCoding::iso8601);
            envelope["payload"] = toJSON(payload, DateCoding::iso8601);
            contents = encodeRecordingJSON(envelope);
        }
        // Transcripts can hold what was typed: the file is the user's alone.
        writeFileAtomically(target, contents, 0600);
    } catch (const std::exception& error) {
        appendLog(recordingLogEvent(LogRow::Level::err, "Recording export failed", describe(error), recording));
        return;
    }
    appendLog(recordingLogEvent(LogRow::Level::ok, "Recording exported", target.string(), recording));
}

void AppState::deleteRecording(const Recording& recording) {
    const auto listed = [&] {
        return std::any_of(recordingLibrary_.recordings().begin(), recordingLibrary_.recordings().end(),
                           [&](const Recording& entry) { return entry.id == recording.id; });
    };
    if (!listed()) return;
    recordingLibrary_.deleteRecording(recording);
    if (listed()) return;
    publishRecordings();
    if (replayRecording_ && replayRecording_->id == recording.id) closeReplay();
}

std::optional<std::string> AppState::recordingSaveFailureReason(const UUID& id) const {
    const auto failure = recordingLibrary_.saveFailure(id);
    if (!failure) return std::nullopt;
    const auto& error = failure->systemError;
    if (error == std::errc::no_space_on_device || error == std::error_code(EDQUOT, std::generic_category())) {
        return localizedText("recordings.notSaved.noSpace");
    }
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
        error == std::errc::read_only_file_system || failure->code == RecordingStoreError::Code::folderUnavailable) {
        return localizedText("recordings.notSaved.notAllowed");
    }
    return localizedFormat("recordings.notSaved.other", {failure->description});
}

std::string AppState::recordingExportBaseName(std::string_view title) {
    std::string stem;
    bool inRun = false;
    for (const char c : title) {
        const auto u = static_cast<unsigned char>(c);
        const bool kept = (u < 0x80 && std::isalnum(u)) || c == '.' || c == '_' || c == '-';
        if (kept) {
            stem += c;
            inRun = false;
        } else if (!inRun) {
            stem += '-';
            inRun = true;
        }
    }
    const auto first = stem.find_first_not_of("-.");
    if (first == std::string::npos) return "recording";
    stem = stem.substr(first, stem.find_last_not_of("-.") - first + 1);
    return lowered(stem);
}

std::string AppState::recordingExportTranscript(const Recording& recording, const RecordingPayload& payload) {
    const auto& dates = Recording::dateFormatter();
    std::string text = "Title: " + recording.title;
    text += "\nType: " + std::string(displayTitle(recording.type));
    text += "\nHost: " + recording.hostName.value_or("Unknown host");
    text += "\nUser: " + recording.user.value_or("unknown");
    text += "\nStarted: " + dates.string(recording.startedAt);
    text += "\nEnded: " + (recording.endedAt ? dates.string(*recording.endedAt) : std::string("n/a"));
    text += "\nDuration: " + recordingDurationText(recording);
    text += "\nStatus: " + std::string(displayTitle(recording.status));
    text += "\nCommands: " + std::to_string(recording.commandCount);
    text += "\nSize: " + recordingSizeText(recording.sizeBytes);
    text += "\n\nTranscript:\n" + payload.transcriptText();
    text += "\n\nCommands:\n";
    const auto moments = payload.commandMoments();
    if (moments.empty()) text += "n/a";
    for (std::size_t i = 0; i < moments.size(); ++i) {
        if (i > 0) text += '\n';
        text += std::to_string(i + 1) + ". " + moments[i].command;
        if (moments[i].exitCode) text += " \u00B7 exit " + std::to_string(*moments[i].exitCode);
    }
    return text;
}

std::string AppState::recordingSizeText(std::int64_t bytes) {
    if (bytes <= 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    const auto value = static_cast<double>(bytes);
    if (bytes < 1'000'000) return withDigits(std::round(value / 1e3), 0) + " KB";
    if (bytes < 1'000'000'000) return withDigits(value / 1e6, 1) + " MB";
    if (bytes < 1'000'000'000'000) return withDigits(value / 1e9, 2) + " GB";
    return withDigits(value / 1e12, 2) + " TB";
}

std::string AppState::recordingDurationText(const Recording& recording) {
    double seconds = 0;
    if (recording.duration) {
        seconds = *recording.duration;
    } else if (recording.endedAt) {
        seconds = recording.endedAt->secondsSinceReferenceDate - recording.startedAt.secondsSinceReferenceDate;
    }
    return formatClockDuration(seconds);
}

}  // namespace kestrix
