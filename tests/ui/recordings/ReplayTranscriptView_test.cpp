/*
 * Checks the transcript view against a real playback controller: which text and colour it shows,
 * when it scrolls to the end, and that it can be selected but not edited. The payload is made here
 * with one line of output per second, so a seek to a given second shows that many lines. A seek
 * changes only the controller; the view catches up when refresh is called with the controller's
 * transcript revision, and the fixture's seek does both in that order.
 */
#include <gtest/gtest.h>

#include <string>

#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include "recording/ReplayPlaybackController.hpp"
#include "ui/recordings/ReplayTranscriptView.hpp"
#include "ui/shell/ShellBarsTestState.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

using Runner = test::ShellBarsState;
namespace T = KestrixTheme;

// One output line per second, `lines` of them.
RecordingPayload linesPayload(int lines) {
    // Line n comes at n * 1000 ms and the session ends one second after the last line: three lines
    // lie at 1000, 2000 and 3000 ms, with the end at 4 s.
    RecordingPayload payload;
    payload.recordingID = UUID::random();
    payload.startedAt = Date{0};
    for (int i = 0; i < lines; ++i) {
        RecordingEvent event;
        event.id = UUID::random();
        event.offsetMilliseconds = (i + 1) * 1000;
        event.type = RecordingEventType::output;
        event.text = "line " + std::to_string(i + 1) + "\n";
        payload.events.push_back(event);
    }
    payload.endedAt = Date{static_cast<double>(lines + 1)};
    return payload;
}

QColor colourAt(const ReplayTranscriptView& view, int position) {
    // A cursor reports the format of the character before it, so it is placed one past the
    // position asked for.
    QTextCursor cursor(view.document());
    cursor.setPosition(position + 1);
    return cursor.charFormat().foreground().color();
}

struct PaneFixture {
    explicit PaneFixture(int lines) : payload(linesPayload(lines)) {
        playback.load(payload.recordingID, payload);
        view = std::make_unique<ReplayTranscriptView>(playback, "Waiting for replay...");
        view->resize(400, 200);
        view->show();
        Runner::settle();
    }
    // The playing flag is only what the view is told; the controller itself is never started here.
    void seek(std::int64_t milliseconds, bool playing) {
        playback.seek(milliseconds, true);
        view->refresh(playback.transcriptRevision(), playing);
        Runner::settle();
    }
    QScrollBar& bar() { return *view->verticalScrollBar(); }

    RecordingPayload payload;
    ReplayPlaybackController playback;
    std::unique_ptr<ReplayTranscriptView> view;
};

TEST(ReplayTranscriptView, PlaceholderInMutedThenTranscriptInPrimary) {
    PaneFixture f(3);
    EXPECT_EQ(f.view->toPlainText(), "Waiting for replay...");
    EXPECT_EQ(colourAt(*f.view, 0), T::textMuted);
    f.seek(2000, false);
    EXPECT_EQ(f.view->toPlainText(), "line 1\nline 2\n");
    EXPECT_EQ(colourAt(*f.view, 0), T::textPrimary);
    EXPECT_EQ(colourAt(*f.view, 8), T::textPrimary);
    // A backward seek rebuilds the text.
    f.seek(1000, false);
    EXPECT_EQ(f.view->toPlainText(), "line 1\n");
    // Back at the start the placeholder returns.
    f.seek(0, false);
    EXPECT_EQ(f.view->toPlainText(), "Waiting for replay...");
    EXPECT_EQ(colourAt(*f.view, 0), T::textMuted);
}

TEST(ReplayTranscriptView, FollowsTheEndOnlyWhilePlayingOrAtTheBottom) {
    PaneFixture f(120);
    f.seek(60'000, false);
    ASSERT_GT(f.bar().maximum(), 0);
    EXPECT_EQ(f.bar().value(), f.bar().maximum());

    // Scrolled up: new text arrives without moving the view.
    f.bar().setValue(f.bar().maximum() - ReplayTranscriptView::bottomSlack);
    // The bar now stands exactly bottomSlack above the end, which already counts as scrolled up.
    const int kept = f.bar().value();
    f.seek(70'000, false);
    EXPECT_EQ(f.bar().value(), kept);
    EXPECT_GT(f.bar().maximum(), kept + ReplayTranscriptView::bottomSlack);
    // Playing follows the end whatever the position.
    f.seek(80'000, true);
    EXPECT_EQ(f.bar().value(), f.bar().maximum());
    // Close to the bottom counts as at the bottom.
    f.bar().setValue(f.bar().maximum() - ReplayTranscriptView::bottomSlack + 1);
    // One step nearer than bottomSlack is the largest distance that still follows the end.
    f.seek(90'000, false);
    EXPECT_EQ(f.bar().value(), f.bar().maximum());

    // The same revision again changes nothing, even with the playing flag flipped.
    f.bar().setValue(0);
    // With a new revision the playing flag would scroll to the end; staying at 0 shows that an
    // unchanged revision is turned away before the flag matters.
    f.view->refresh(f.playback.transcriptRevision(), true);
    EXPECT_EQ(f.bar().value(), 0);
}

TEST(ReplayTranscriptView, SelectableButNotEditable) {
    PaneFixture f(2);
    f.seek(3000, false);
    EXPECT_TRUE(f.view->isReadOnly());
    EXPECT_EQ(f.view->cursorWidth(), 0);
    f.view->setFocus();
    QTest::keyClicks(f.view.get(), "typed");
    EXPECT_EQ(f.view->toPlainText(), "line 1\nline 2\n");
    f.view->selectAll();
    // Qt gives selected text with a paragraph separator (U+2029) in place of each line break, so a
    // comparison with "\n" would fail.
    EXPECT_EQ(f.view->textCursor().selectedText(), QString("line 1") + QChar::ParagraphSeparator + "line 2" + QChar::ParagraphSeparator);
}

}  // namespace
}  // namespace kestrix
