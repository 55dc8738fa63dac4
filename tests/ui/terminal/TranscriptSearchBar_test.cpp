/*
 * Tests the transcript search bar against a live session object, checking that the query, the
 * match count and the selected match agree on both sides. Each test gets a fresh fixture whose
 * transcript has seven added lines, then changes the query by typing, by button or on the session
 * itself. Event processing must run between an action and a check of the bar, which is why the
 * helpers and tests call settle. The last test exercises resetSearchAfterClear on the session
 * alone, without looking at the bar.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "session/TerminalSessionFixture.hpp"
#include "ui/shell/ShellAppTestSupport.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/terminal/TranscriptSearchBar.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"

namespace kestrix {
namespace {

// A search bar over an offline session whose transcript holds `needle` on five lines (1, 3, 4, 5 and 6 of
// those added here).
class TranscriptSearchBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = static_cast<int>(offline.session->terminalBuffer().lines.size());
        for (const char* line : {"start of session", "needle <b>first</b>", "other", "needle second", "needle third",
                                 "needle fourth", "needle fifth"}) {
            offline.session->appendSessionLine(line, TerminalBuffer::Line::Kind::output);
        }
        bar = new TranscriptSearchBar(*app.state, offline.session, &window);
        window.resize(720, 90);
        bar->resize(window.size());
        window.show();
        settle();
    }

    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    void type(const QString& text) {
        QTest::keyClicks(bar->queryField(), text);
        settle();
    }

    // An empty string means the label is hidden, which differs from a shown "0 / 0". Visibility is
    // asked relative to the bar, so it doesn't depend on the window being shown.
    std::string counter() const {
        return bar->counterLabel()->isVisibleTo(bar) ? bar->counterLabel()->text().toStdString() : std::string();
    }
    bool buttonsShown() const {
        return bar->previousButton()->isVisibleTo(bar) && bar->nextButton()->isVisibleTo(bar) &&
               bar->clearButton()->isVisibleTo(bar);
    }

    test::ShellAppState app;
    test::OfflineTerminalSession offline;
    // Declared after app and offline, so it is destroyed before them and deletes its child bar
    // while the state and session still exist.
    QWidget window;
    TranscriptSearchBar* bar = nullptr;
    int base = 0;

    // The label of the added line `index`, 1-based in the whole transcript.
    QString lineText(int index) const { return QString("Linia %1").arg(base + index + 1); }
};

TEST_F(TranscriptSearchBarTest, TypedQueryShowsTheSelectedMatchAndTheButtonsWrapAround) {
    EXPECT_FALSE(buttonsShown());
    EXPECT_FALSE(bar->matchRow()->isVisibleTo(bar));
    EXPECT_EQ(bar->queryField()->placeholderText(), QString("Caută în transcriptul terminalului…"));

    type("needle");
    EXPECT_EQ(offline.session->terminalSearchQuery(), "needle");
    // Stops the test here on a wrong count, since the steps below assume five matches.
    ASSERT_EQ(offline.session->terminalSearchMatchCount(), 5);
    EXPECT_EQ(counter(), "1 / 5");
    EXPECT_TRUE(buttonsShown());
    ASSERT_TRUE(bar->matchRow()->isVisibleTo(bar));
    EXPECT_EQ(bar->lineLabel()->text(), lineText(1));
    // The excerpt is remote text: shown as it is, markup included.
    EXPECT_EQ(bar->excerptLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(bar->excerptLabel()->text().contains("needle <b>first</b>")) << bar->excerptLabel()->text().toStdString();
    test::saveScreenshot(window, "terminal-search-matches");

    // Return steps nowhere.
    QTest::keyClick(bar->queryField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(counter(), "1 / 5");

    // The counter and the line label are checked together: the first proves the position, the
    // second that the position maps to the right transcript line.
    struct Step {
        KestrixSmallButton* button;
        std::string counter;
        QString line;
    };
    const std::vector<Step> steps{
        {bar->previousButton(), "5 / 5", lineText(6)}, {bar->nextButton(), "1 / 5", lineText(1)},
        {bar->nextButton(), "2 / 5", lineText(3)},     {bar->nextButton(), "3 / 5", lineText(4)},
        {bar->nextButton(), "4 / 5", lineText(5)},     {bar->nextButton(), "5 / 5", lineText(6)},
        {bar->nextButton(), "1 / 5", lineText(1)},
    };
    for (const auto& step : steps) {
        step.button->click();
        settle();
        EXPECT_EQ(counter(), step.counter);
        EXPECT_EQ(bar->lineLabel()->text().toStdString(), step.line.toStdString()) << step.counter;
    }
}

// Spaces count as a query for the bar's controls, so the counter and buttons appear, but they
// match nothing. Stepping with zero matches must leave the selected index at 0.
TEST_F(TranscriptSearchBarTest, ABlankQueryShowsNoMatchesAndTheButtonsDoNothing) {
    type("   ");
    EXPECT_EQ(counter(), "0 / 0");
    EXPECT_TRUE(buttonsShown());
    EXPECT_FALSE(bar->matchRow()->isVisibleTo(bar));
    bar->nextButton()->click();
    bar->previousButton()->click();
    settle();
    EXPECT_EQ(offline.session->selectedSearchMatchIndex(), 0);
    EXPECT_EQ(counter(), "0 / 0");
}

TEST_F(TranscriptSearchBarTest, ClearEmptiesTheQueryAndKeepsTheBar) {
    type("needle");
    // Moves the selection off the first match, so the index of 0 checked below shows that clearing
    // reset it.
    bar->nextButton()->click();
    settle();
    bar->clearButton()->click();
    settle();
    EXPECT_EQ(offline.session->terminalSearchQuery(), "");
    EXPECT_EQ(offline.session->terminalSearchMatchCount(), 0);
    EXPECT_EQ(offline.session->selectedSearchMatchIndex(), 0);
    EXPECT_TRUE(bar->queryField()->text().isEmpty());
    EXPECT_FALSE(buttonsShown());
    EXPECT_TRUE(counter().empty());
    EXPECT_FALSE(bar->matchRow()->isVisibleTo(bar));
    EXPECT_TRUE(bar->isVisible());
}

TEST_F(TranscriptSearchBarTest, AQuerySetOnTheSessionReachesTheField) {
    offline.session->setTerminalSearchQuery("fourth");
    settle();
    EXPECT_EQ(bar->queryField()->text(), QString("fourth"));
    EXPECT_EQ(counter(), "1 / 1");
    EXPECT_EQ(bar->lineLabel()->text().toStdString(), lineText(5).toStdString());
}

TEST_F(TranscriptSearchBarTest, ResetAfterClearingClosesOnlyAnOpenBar) {
    for (const bool open : {true, false}) {
        // Set again on each pass, because the open case empties it. With the bar closed, the query
        // and its five matches must survive.
        offline.session->setTerminalSearchQuery("needle");
        bool isSearchOpen = open;
        // The flag is updated by the call itself: it goes in true on the first pass and must come
        // out false.
        resetSearchAfterClear(*offline.session, isSearchOpen);
        EXPECT_FALSE(isSearchOpen);
        EXPECT_EQ(offline.session->terminalSearchQuery(), open ? "" : "needle") << open;
        EXPECT_EQ(offline.session->terminalSearchMatchCount(), open ? 0 : 5) << open;
    }
}

}  // namespace
}  // namespace kestrix
