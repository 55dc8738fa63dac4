#include "recording/RecordedOutputFilter.hpp"

#include <algorithm>
#include <optional>
#include <utility>


namespace kestrix {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";

bool isLabelCharacter(char c) { return (c >= 'A' && c <= 'Z') || c == ' '; }

// Length of a "<kind> [A-Z ]*PRIVATE KEY-----" marker starting at `at` (kind being kBegin or kEnd); 0 if none.
std::size_t markerLength(std::string_view text, std::size_t at, std::string_view kind) {
    if (text.compare(at, kind.size(), kind) != 0) return 0;
    std::size_t i = at + kind.size();
    while (i < text.size() && isLabelCharacter(text[i])) ++i;
    // The label run ends with "PRIVATE KEY", then five hyphens follow.
    const std::string_view label = text.substr(at + kind.size(), i - at - kind.size());
    constexpr std::string_view kLabelEnd = "PRIVATE KEY";
    if (label.size() < kLabelEnd.size() || label.substr(label.size() - kLabelEnd.size()) != kLabelEnd) return 0;
    if (text.compare(i, 5, "-----") != 0) return 0;
    return i + 5 - at;
}

// Whether `tail` could still grow into a BEGIN marker line.
bool couldBecomeBeginMarker(std::string_view tail) {
    if (tail.size() <= kBegin.size()) return kBegin.substr(0, tail.size()) == tail;
    if (tail.substr(0, kBegin.size()) != kBegin) return false;
    std::size_t i = kBegin.size();
    while (i < tail.size() && isLabelCharacter(tail[i])) ++i;
    if (i == tail.size()) return true;
    const std::string_view labelled = tail.substr(0, i);
    if (labelled.size() < kBegin.size() + 11 || labelled.substr(labelled.size() - 11) != "PRIVATE KEY") return false;
    const std::string_view dashes = tail.substr(i);
    return dashes.size() < 5 && dashes.find_first_not_of('-') == std::string_view::npos;
}

// Start of the first BEGIN marker that no END marker follows.
std::optional<std::size_t> unmatchedBegin(std::string_view text) {
    std::size_t from = 0;
    while (true) {
        const auto begin = text.find(kBegin, from);
        if (begin == std::string_view::npos) return std::nullopt;
        const auto length = markerLength(text, begin, kBegin);
        if (length == 0) {
            from = begin + 1;
            continue;
        }
        std::size_t search = begin + length;
        bool ended = false;
        while (true) {
            const auto end = text.find(kEnd, search);
            if (end == std::string_view::npos) break;
            if (const auto endLength = markerLength(text, end, kEnd)) {
                from = end + endLength;
                ended = true;
                break;
            }
            search = end + 1;
        }
        if (!ended) return begin;
    }
}

// Start of a trailing line that may be the first part of a BEGIN marker cut by the chunk end.
std::optional<std::size_t> partialBeginAtEnd(std::string_view text) {
    const std::size_t window = std::min<std::size_t>(text.size(), 256);
    for (std::size_t at = text.size() - window; at < text.size(); ++at) {
        const bool lineStart = at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r';
        if (lineStart && text[at] == '-' && couldBecomeBeginMarker(text.substr(at))) return at;
    }
    return std::nullopt;
}

}  // namespace

std::string RecordedOutputFilter::take(std::string_view chunk, bool guardKeys) {
    std::string text = std::move(held_);
    held_.clear();
    text += chunk;

    if (guardKeys) {
        if (const auto begin = unmatchedBegin(text)) {
            std::string ready = text.substr(0, *begin);
            if (text.size() - *begin > heldKeyBlockLimit) {
                ready += droppedKeyBlockText;
            } else {
                held_ = text.substr(*begin);
            }
            return ready;
        }
    }
    const auto lastLineFeed = text.find_last_of("\r\n");
    const std::size_t lineStart = lastLineFeed == std::string::npos ? 0 : lastLineFeed + 1;
    std::size_t holdFrom = text.size();
    if (text.size() - lineStart <= heldLineLimit) {
        holdFrom = lineStart;
    } else if (guardKeys) {
        if (const auto partial = partialBeginAtEnd(text)) holdFrom = *partial;
    }
    // A block whose END line is still held must be held whole, or its body would go out unmatched.
    if (guardKeys) {
        if (const auto begin = unmatchedBegin(std::string_view(text).substr(0, holdFrom))) holdFrom = *begin;
    }
    held_ = text.substr(holdFrom);
    text.resize(holdFrom);
    return text;
}

std::string RecordedOutputFilter::releaseLine(bool guardKeys) {
    if (held_.empty()) return {};
    std::size_t keepFrom = held_.size();
    if (guardKeys) {
        if (const auto begin = unmatchedBegin(held_)) {
            keepFrom = *begin;
        } else if (const auto partial = partialBeginAtEnd(held_)) {
            keepFrom = *partial;
        }
    }
    if (guardKeys) {
        if (const auto begin = unmatchedBegin(std::string_view(held_).substr(0, keepFrom))) keepFrom = *begin;
    }
    std::string released = held_.substr(0, keepFrom);
    held_.erase(0, keepFrom);
    return released;
}

std::string RecordedOutputFilter::finish(bool guardKeys) {
    std::string released = releaseLine(guardKeys);
    held_.clear();
    return released;
}

}  // namespace kestrix
