#pragma once

#include <cstdint>
#include <string>

#include <QTextEdit>

#include "ui/recordings/ReplayTranscriptViewState.hpp"

namespace kestrix {

class ReplayPlaybackController;

// The replay's transcript: read-only, selectable, monospaced; appends while the transcript only grows and
// follows the end while playing or while the reader is at the bottom.
class ReplayTranscriptView : public QTextEdit {
    Q_OBJECT

public:
    // Closer than this to the bottom counts as being at the bottom.
    static constexpr int bottomSlack = 24;

    ReplayTranscriptView(const ReplayPlaybackController& playback, std::string placeholder, QWidget* parent = nullptr);

    // Reads the controller's transcript afresh; called whenever its revision or playing flag may have changed.
    void refresh(std::int64_t transcriptRevision, bool isPlaying);
    // Puts the end of the text in view (the top when it all fits).
    void scrollToEnd();
    bool isShowingPlaceholder() const { return render_.isShowingPlaceholder; }

private:
    void appendText(const QString& text);
    void replaceText(const QString& text, bool placeholder);

    const ReplayPlaybackController& playback_;
    std::string placeholder_;
    ReplayTranscriptRender render_;
};

}  // namespace kestrix
