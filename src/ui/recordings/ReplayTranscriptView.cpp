#include "ui/recordings/ReplayTranscriptView.hpp"

#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "recording/ReplayPlaybackController.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

QTextCharFormat textFormat(bool placeholder) {
    QTextCharFormat format;
    format.setFont(T::mono(11.5, QFont::Normal));
    format.setForeground(placeholder ? T::textMuted : T::textPrimary);
    return format;
}

QTextBlockFormat blockFormat() {
    QTextBlockFormat format;
    format.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
    return format;
}

// Line breaks and tabs stay; other control characters are shown, not obeyed.
QString shownText(const std::string& text) {
    const auto data = QString::fromStdString(text);
    QString result;
    result.reserve(data.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i <= data.size(); ++i) {
        if (i == data.size() || data[i] == u'\n' || data[i] == u'\t') {
            result += visibleText(data.mid(start, i - start));
            if (i < data.size()) result += data[i];
            start = i + 1;
        }
    }
    return result;
}

}  // namespace

ReplayTranscriptView::ReplayTranscriptView(const ReplayPlaybackController& playback, std::string placeholder,
                                           QWidget* parent)
    : QTextEdit(parent), playback_(playback), placeholder_(std::move(placeholder)) {
    setObjectName("replay.transcript");
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setCursorWidth(0);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    document()->setDocumentMargin(18);
    auto colours = palette();
    colours.setColor(QPalette::Base, T::background);
    colours.setColor(QPalette::Text, T::textPrimary);
    setPalette(colours);
    viewport()->setAutoFillBackground(true);
    refresh(playback_.transcriptRevision(), playback_.isPlaying());
}

void ReplayTranscriptView::refresh(std::int64_t transcriptRevision, bool isPlaying) {
    const auto* bar = verticalScrollBar();
    const bool atBottom = bar->maximum() - bar->value() < bottomSlack;
    const auto update = planReplayTranscriptUpdate(render_, playback_.transcript(), placeholder_, transcriptRevision);
    using Action = ReplayTranscriptUpdate::Action;
    if (update.action == Action::none) return;
    if (update.action == Action::append) {
        appendText(shownText(update.text));
    } else {
        replaceText(shownText(update.text), update.placeholder);
    }
    if (atBottom || isPlaying) scrollToEnd();
}

void ReplayTranscriptView::appendText(const QString& text) {
    if (text.isEmpty()) return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text, textFormat(false));
}

void ReplayTranscriptView::replaceText(const QString& text, bool placeholder) {
    document()->clear();
    QTextCursor cursor(document());
    cursor.setBlockFormat(blockFormat());
    cursor.insertText(text, textFormat(placeholder));
}

void ReplayTranscriptView::scrollToEnd() {
    auto* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

}  // namespace kestrix
