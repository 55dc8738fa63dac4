#include "ui/recordings/ReplayTranscriptViewState.hpp"

#include <algorithm>

#include <QString>
#include <QTextBoundaryFinder>

namespace kestrix {

namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Backs up to the start of a UTF-8 sequence.
std::size_t sequenceStart(const std::string& text, std::size_t at) {
    while (at > 0 && at < text.size() && isContinuationByte(text[at])) --at;
    return at;
}

}  // namespace

bool startsWithWholeCharacters(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return false;
    if (prefix.empty() || prefix.size() == text.size()) return true;
    // Only the characters around the cut decide whether it falls between two user-perceived characters.
    constexpr std::size_t reach = 64;
    const auto from = sequenceStart(text, prefix.size() > reach ? prefix.size() - reach : 0);
    auto to = std::min(text.size(), prefix.size() + reach);
    while (to < text.size() && isContinuationByte(text[to])) ++to;
    const auto before = QString::fromUtf8(text.data() + from, static_cast<qsizetype>(prefix.size() - from));
    const auto window = QString::fromUtf8(text.data() + from, static_cast<qsizetype>(to - from));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(before.size());
    return finder.isAtBoundary();
}

ReplayTranscriptUpdate planReplayTranscriptUpdate(ReplayTranscriptRender& render, const std::string& transcript,
                                                  const std::string& placeholder, std::int64_t revision) {
    using Action = ReplayTranscriptUpdate::Action;
    const bool hasText = !transcript.empty();
    const bool kindChanges = hasText == render.isShowingPlaceholder;
    Action action = Action::none;
    if (revision == render.lastRevision) {
        if (!kindChanges) return {};
        action = Action::replace;
    } else if (kindChanges) {
        action = Action::replace;
    } else if (hasText) {
        action = startsWithWholeCharacters(transcript, render.lastRenderedText) ? Action::append : Action::replace;
    } else {
        if (placeholder.starts_with(render.lastRenderedText)) return {};
        action = Action::replace;
    }
    ReplayTranscriptUpdate update;
    update.action = action;
    update.placeholder = !hasText;
    const auto& shown = hasText ? transcript : placeholder;
    update.text = action == Action::append ? shown.substr(render.lastRenderedText.size()) : shown;
    render.lastRevision = revision;
    render.lastRenderedText = shown;
    render.isShowingPlaceholder = !hasText;
    return update;
}

}  // namespace kestrix
