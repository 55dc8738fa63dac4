#pragma once

#include <cstdint>
#include <string>

namespace kestrix {

// What the transcript pane last drew.
struct ReplayTranscriptRender {
    std::int64_t lastRevision = -1;
    std::string lastRenderedText;
    bool isShowingPlaceholder = false;
};

struct ReplayTranscriptUpdate {
    enum class Action { none, append, replace };
    Action action = Action::none;
    // The tail to append, or the whole text to show.
    std::string text;
    bool placeholder = false;
};

// Decides how the pane changes for transcript T at revision R and records it in `render`: an unchanged revision
// changes nothing unless the placeholder has to come or go; a transcript that merely grew (compared in whole
// user-perceived characters) appends the tail; anything else replaces the text.
ReplayTranscriptUpdate planReplayTranscriptUpdate(ReplayTranscriptRender& render, const std::string& transcript,
                                                  const std::string& placeholder, std::int64_t revision);

// Whether `prefix` starts `text` and ends on a character boundary of it.
bool startsWithWholeCharacters(const std::string& text, const std::string& prefix);

}  // namespace kestrix
