/*
 * Turns recordings, filters and the capture flag into the values the recordings UI shows, without
 * building widgets. Filtering passes each recording through matchesFilters. Row values come in two
 * stages: one overload fills them from the recording alone, the other takes that result and puts
 * the title, the pills and the words for a missing host or user into the interface language.
 * Several of the returned strings are localization keys, so rewording one also means changing its
 * translations.
 */
#include "ui/recordings/RecordingsScreenState.hpp"

#include <algorithm>
#include <cctype>

#include "platform/Text.hpp"
#include "state/AppState.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

// Works byte by byte. The unsigned char parameter matters, because std::tolower is undefined for
// the negative values a plain char can give for bytes above 127.
std::string lowerASCII(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmedQuery(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(space);
    // A query of nothing but whitespace ends here; substr would throw with npos as its start.
    if (first == std::string_view::npos) return {};
    // For "  db " the first kept index is 2 and the last is 3, so 3 - 2 + 1 takes the two
    // characters "db".
    return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

}  // namespace

bool matchesFilters(const Recording& recording, const RecordingsFilter& filter) {
    if (filter.type && recording.type != *filter.type) return false;
    if (filter.status && recording.status != *filter.status) return false;
    const auto query = text::lowercased(trimmedQuery(filter.searchQuery));
    if (query.empty()) return true;
    // Compared as stored while the query is lower-cased, so capital letters in the search text
    // would not match.
    if (recording.searchText.find(query) != std::string::npos) return true;
    // The date texts are lowered here because the query is. They come last, so a hit in the search
    // text skips the formatting.
    if (lowerASCII(Recording::dateFormatter().string(recording.startedAt)).find(query) != std::string::npos) return true;
    return lowerASCII(Recording::dayFormatter().string(recording.startedAt)).find(query) != std::string::npos;
}

std::vector<Recording> filteredRecordings(const std::vector<Recording>& recordings, const RecordingsFilter& filter) {
    std::vector<Recording> result;
    std::copy_if(recordings.begin(), recordings.end(), std::back_inserter(result),
                 [&](const Recording& recording) { return matchesFilters(recording, filter); });
    return result;
}

bool showsResetButton(const RecordingsFilter& filter) {
    // Tests the raw query where matchesFilters trims it: two spaces hide no recording, yet there
    // is still text to clear.
    return !filter.searchQuery.empty() || filter.type || filter.status;
}

std::string_view recordingTypeGlyph(RecordingType type) {
    switch (type) {
        case RecordingType::ssh: return ">";
        case RecordingType::multiexec: return "||";
        case RecordingType::macro: return "*";
        case RecordingType::rdp: return "[]";
    }
    // Reached for a value outside the four enumerators. Without a default label, compilers that
    // warn about unhandled enumerators can point out a newly added type.
    return ">";
}

StatusColors recordingStatusColors(RecordingStatus status) {
    switch (status) {
        case RecordingStatus::running: return {T::amber, T::amberTint, T::withAlpha(T::amber, 0.3)};
        case RecordingStatus::success: return {T::greenLight, T::greenTint, T::withAlpha(T::green, 0.3)};
        case RecordingStatus::failed: return {T::red, T::redTint, T::withAlpha(T::red, 0.3)};
        case RecordingStatus::cancelled: return {T::textSecondary, T::surfaceRaised, T::border};
    }
    return {T::textSecondary, T::surfaceRaised, T::border};
}


CaptureButtonLook captureBarButton(bool isRecordingOn) {
    if (isRecordingOn) return {"■ Opreste capturile", KestrixSmallButton::Style::danger, true};
    return {"⏺ Porneste capturi SSH", KestrixSmallButton::Style::amber, true};
}

CaptureButtonLook emptyStateButton(bool isRecordingOn) {
    // With capture on, this button is a mere status display: toggles is false, whereas the bar's
    // button stays pressable to stop capture.
    if (isRecordingOn) return {"REC activ", KestrixSmallButton::Style::danger, false};
    return {"⏺ Porneste capturi SSH", KestrixSmallButton::Style::primary, true};
}

std::string emptyStateExplanationKey(bool hasRecordings) {
    // When recordings exist, an empty list comes from the filters, so the text points to those.
    if (hasRecordings) return "Schimba query-ul sau filtrele pentru a vedea alte sesiuni.";
    return "Porneste capturarea si deschide o sesiune SSH. Recording-ul salveaza evenimente, comenzi si output mascat, "
           "nu video.";
}

std::string recordingDisplayTitle(const Recording& recording, const AppState& state) {
    const auto& title = recording.title;
    // The titles a capture writes: "<name> - terminal session" and the like, and "<host> - <command>".
    struct Written {
        RecordingType type;
        std::string_view suffix;
        std::string_view key;
    };
    constexpr std::array written{
        Written{RecordingType::ssh, " - terminal session", "recordings.title.terminalSession"},
        Written{RecordingType::macro, " - macro run", "recordings.title.macroRun"},
        Written{RecordingType::rdp, " - remote session", "recordings.title.remoteSession"},
    };
    for (const auto& each : written) {
        // The type must fit as well as the ending, and a title made up of the suffix alone is left
        // as it is because no name would remain. For an ssh recording, "web1 - terminal session"
        // has 23 characters and the suffix 19, which leaves "web1" for the format.
        if (recording.type == each.type && title.size() > each.suffix.size() && title.ends_with(each.suffix)) {
            return state.localizedFormat(each.key, {title.substr(0, title.size() - each.suffix.size())});
        }
    }
    if (recording.type == RecordingType::multiexec && title == "Multi-Exec run") return state.localizedText(title);
    constexpr std::string_view unknownHost = "Unknown host - ";
    if (!recording.hostName && title.starts_with(unknownHost)) {
        return state.localizedText("Unknown host") + " - " + title.substr(unknownHost.size());
    }
    return title;
}

RecordingRowValues recordingRowValues(const Recording& recording, const AppState& state) {
    auto values = recordingRowValues(recording);
    values.title = recordingDisplayTitle(recording, state);
    // The pills are already upper-case at this point, so the upper-case words are the lookup keys.
    values.statusPill = state.localizedText(values.statusPill);
    values.typePill = state.localizedText(values.typePill);
    if (!recording.hostName) values.host = state.localizedText(values.host);
    if (!recording.user) values.user = state.localizedText(values.user);
    return values;
}

std::string recordingFileProblemText(const RecordingFileProblem& problem) {
    switch (problem.kind) {
    case RecordingFileProblem::Kind::unreadable: return "Fișierul înregistrării nu poate fi citit.";
    case RecordingFileProblem::Kind::truncated: return "Fișierul înregistrării e trunchiat sau modificat.";
    case RecordingFileProblem::Kind::damaged: return "Fișierul înregistrării e deteriorat.";
    }
    return "Fișierul înregistrării nu poate fi citit.";
}

RecordingRowValues recordingRowValues(const Recording& recording) {
    RecordingRowValues values;
    values.title = recording.title;
    values.statusPill = text::uppercased(displayTitle(recording.status));
    values.typePill = text::uppercased(displayTitle(recording.type));
    values.glyph = std::string(recordingTypeGlyph(recording.type));
    // These two fallbacks are also the keys the localizing overload looks up, so they must stay in
    // step with the translations.
    values.host = recording.hostName.value_or("Unknown host");
    values.user = recording.user.value_or("unknown");
    values.date = Recording::dateFormatter().string(recording.startedAt);
    values.duration = AppState::recordingDurationText(recording);
    values.size = AppState::recordingSizeText(recording.sizeBytes);
    values.commands = std::to_string(recording.commandCount);
    // Judged by the stored path alone; the file is not opened here. Deletion depends on the status
    // instead and is refused while a recording is still running.
    values.canReplay = !recording.payloadPath.empty();
    values.canExport = !recording.payloadPath.empty();
    values.canDelete = recording.status != RecordingStatus::running;
    return values;
}

}  // namespace kestrix
