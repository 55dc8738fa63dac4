#include "shell/OutputLineFilter.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "ai/SensitiveTextMasking.hpp"
#include "platform/Text.hpp"
#include "terminal/TextElement.hpp"

namespace kestrix {

namespace {

constexpr std::array<std::string_view, 4> kMarkers{dashboardBeginMarker, dashboardEndMarker,
                                                   shellIntegrationNamePrefix, historyDisabledMarker};

// The dashboard's framing always; the integration's names only where the session sends them.
std::span<const std::string_view> markers(bool integrationNames) {
    return std::span(kMarkers).first(integrationNames ? kMarkers.size() : 2);
}

bool endsWithMarker(std::string_view text, bool integrationNames) {
    for (std::string_view marker : markers(integrationNames)) {
        if (text.ends_with(marker)) return true;
    }
    return false;
}

// A history entry that names a secret or that the masking rules would change.
bool isSecretHistoryLine(std::string_view line) {
    const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(line);
    return commandContainsSecret(trimmed) || applySecretMaskingRules(trimmed) != trimmed;
}

// The text ends with the first characters of a marker (not the whole marker).
bool endsWithMarkerPrefix(std::string_view text, bool integrationNames) {
    for (std::string_view marker : markers(integrationNames)) {
        for (std::size_t length = std::min(marker.size() - 1, text.size()); length > 0; --length) {
            if (text.substr(text.size() - length) == marker.substr(0, length)) return true;
        }
    }
    return false;
}

bool isBlank(std::string_view line) { return text::trimmingWhitespaceAndNewlines(line).empty(); }

// Whether the row the cursor is on holds text once `shown` follows what the row held before.
bool rowShownAfter(std::string_view shown, bool before) {
    const auto lineFeed = shown.rfind('\n');
    return lineFeed == std::string_view::npos ? before || !shown.empty() : lineFeed + 1 < shown.size();
}

}  // namespace

bool containsSessionOutputMarker(std::string_view text, bool integrationNames) {
    for (std::string_view marker : markers(integrationNames)) {
        if (text.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

std::string OutputLineFilter::sanitizedTranscriptText(std::string_view text, bool historyCommandRunning) {
    std::string& held = pendingRemoteHistoryFilterLine;
    // A text that ends with the start of a marker holds its last line too: the shell writes an echoed
    // line in pieces of any size. A text of one character is the echo of a key and is not held.
    const bool names = filtersIntegrationNames;
    bool active = historyCommandRunning || remoteHistoryFilterDroppingLine || containsSessionOutputMarker(text, names) ||
                  (text.size() > 1 && endsWithMarkerPrefix(text, names));
    if (!active && !held.empty()) {
        // A marker may straddle the held line and this text.
        const std::string joined = held + std::string(text);
        active = containsSessionOutputMarker(joined, names) || endsWithMarkerPrefix(joined, names);
    }
    if (!active) {
        std::string result = std::move(held);
        std::string().swap(held);
        remoteHistoryFilterDroppingLine = false;
        result.append(text);
        currentRowShown = rowShownAfter(result, currentRowShown);
        return result;
    }

    std::string result;
    std::size_t heldScalars = 0;
    for (unsigned char c : held) heldScalars += (c & 0xC0) != 0x80;
    for (const char c : text) {
        if (c == '\n') {
            if (remoteHistoryFilterDroppingLine && droppedLineShown) result.append("\r\n");
            droppedLineShown = false;
            if (!remoteHistoryFilterDroppingLine) {
                held.push_back(c);
                if (!historyCommandRunning || isBlank(held) || !isSecretHistoryLine(held)) {
                    result.append(held);
                }
            }
            held.clear();
            heldScalars = 0;
            remoteHistoryFilterDroppingLine = false;
            continue;
        }
        if (remoteHistoryFilterDroppingLine) continue;  // nothing of a dropped line is kept
        held.push_back(c);
        heldScalars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if ((c == '_' || c == 'l') && endsWithMarker(held, names)) {
            remoteHistoryFilterDroppingLine = true;
            droppedLineShown = rowShownAfter(result, currentRowShown);
            held.clear();
            heldScalars = 0;
        } else if (historyCommandRunning && heldScalars > maximumHeldHistoryLineCharacters &&
                   countTextElements(held) > maximumHeldHistoryLineCharacters) {
            remoteHistoryFilterDroppingLine = true;
            held.clear();
            heldScalars = 0;
        }
    }
    // Outside `history` an unfinished line is held only while its end may still grow into a marker: a
    // prompt that follows filtered output in the same chunk must reach the screen without waiting for more.
    if (!historyCommandRunning && !remoteHistoryFilterDroppingLine && !held.empty() && !endsWithMarkerPrefix(held, names)) {
        result.append(held);
        held.clear();
    }
    currentRowShown = rowShownAfter(result, currentRowShown);
    return result;
}

std::optional<std::string> OutputLineFilter::flushRemoteHistoryFilterLine(bool historyCommandRunning) {
    std::optional<std::string> release;
    std::string& held = pendingRemoteHistoryFilterLine;
    if (!held.empty() && !remoteHistoryFilterDroppingLine && !containsSessionOutputMarker(held, filtersIntegrationNames)) {
        // Outside `history` the held line is ordinary output, usually the returning prompt.
        if (!historyCommandRunning || isBlank(held) || !isSecretHistoryLine(held)) release = held;
    }
    const bool rowShown = rowShownAfter(release.value_or(""), currentRowShown);
    reset();
    currentRowShown = rowShown;
    return release;
}

void OutputLineFilter::reset() {
    std::string().swap(pendingRemoteHistoryFilterLine);
    remoteHistoryFilterDroppingLine = false;
    currentRowShown = false;
    droppedLineShown = false;
}

}  // namespace kestrix
