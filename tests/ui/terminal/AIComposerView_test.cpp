/*
 * Drives the composer through real key and mouse events and checks its suggestions, its sending
 * state and what reaches the assistant. The session is offline and its assistant is the fake, so
 * an answer arrives only when the test lets it. Two event sources have to advance, Qt's and the
 * session's: `settle` gives both a few turns, and `pump` runs them until a condition holds.
 * Prompts are read from `fake`, answers from the card in `ui.panel`.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "AIComposerTestSupport.hpp"
#include "TerminalViewTestSupport.hpp"
#include "session/TerminalSessionFixture.hpp"
#include "ui/terminal/AIComposerButton.hpp"
#include "ui/terminal/SlashSuggestionStrip.hpp"

namespace kestrix {
namespace {

// An offline session with the fake assistant, a state on the Qt loop and the two AI views.
class AIComposerViewTest : public ::testing::Test {
protected:
    // The lambda reads `fake` through `this`, which works because `fake` is declared before
    // `offline` and so is already constructed.
    AIComposerViewTest()
        : offline([this](TerminalSessionViewModel::Configuration& configuration) {
              configuration.assistantBody = test::fakeAssistantBody(fake);
          }),
          ui(*shell.state, offline.session) {
        fake->answer = test::fakeExchange("Caută erorile din jurnal.", std::nullopt);
        settle();
    }

    // A test that stops early can leave an answer waiting at the gate. Opening it and running the
    // loops lets that coroutine finish while the session and the views still exist.
    ~AIComposerViewTest() override {
        fake->open();
        settle();
    }

    // Qt events are handled inside the condition, so widgets keep reacting while the session is
    // being run. Returns false if the condition does not hold within the limit.
    bool pump(const std::function<bool()>& condition) {
        return offline.runUntil([&] {
            QApplication::processEvents();
            return condition();
        }, std::chrono::seconds(20));
    }
    // Several rounds, because work done in one loop can queue more work in the other. The
    // condition is true at once, so this never waits for a slow result; use `pump` for that.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            offline.runUntil([] { return true; });
        }
    }

    QLineEdit& input() { return *ui.composer->findChild<QLineEdit*>(QStringLiteral("aiComposerInput")); }
    AIComposerButton& send() { return *ui.composer->findChild<AIComposerButton*>(QStringLiteral("aiComposerSend")); }
    SlashSuggestionStrip& strip() { return *ui.composer->findChild<SlashSuggestionStrip*>(QStringLiteral("aiSuggestionStrip")); }
    // An empty result means a hidden strip or one without chips; the tests treat both alike.
    std::vector<std::string> chipTitles() {
        std::vector<std::string> titles;
        if (!strip().isVisible()) return titles;
        for (auto* chip : strip().chips()) titles.push_back(chip->text().toStdString());
        return titles;
    }
    // Replaces the old text, then types key by key, so the composer sees each edit as it would
    // from a user.
    void type(const QString& text) {
        input().clear();
        QTest::keyClicks(&input(), text);
        settle();
    }

    // Declaration order matters: the session uses `fake`, and the views use the state and the
    // session. Destruction runs in reverse, so the views go first.
    std::shared_ptr<test::FakeAssistant> fake = std::make_shared<test::FakeAssistant>();
    test::ShellBarsState shell{{}, test::withoutNetwork};
    test::OfflineTerminalSession offline;
    test::AIWindow ui;
};

TEST_F(AIComposerViewTest, SuggestionStripFollowsTheInputAndAChipFillsTheField) {
    EXPECT_FALSE(ui.composer->isVisible());
    ui.composer->toggleAIComposer();
    settle();
    ASSERT_TRUE(ui.composer->isVisible());
    EXPECT_TRUE(input().hasFocus());
    EXPECT_FALSE(strip().isVisible());

    type(QStringLiteral("/"));
    EXPECT_EQ(chipTitles(), (std::vector<std::string>{"/explain", "/fix", "/suggest", "/security-check"}));
    test::saveTerminalScreenshot(ui.window, "ai-composer-suggestions");

    // Leading spaces and case do not affect matching: "  /F" finds "/fix" and "/find ". The latter
    // is not among the four offered for a bare "/".
    type(QStringLiteral("  /F"));
    ASSERT_EQ(chipTitles(), (std::vector<std::string>{"/fix", "/find "}));
    QTest::mouseClick(strip().chips()[1], Qt::LeftButton);
    settle();
    // The chip's trailing space comes along, ready for the search words, and choosing the chip
    // sends nothing.
    EXPECT_EQ(input().text(), QStringLiteral("/find "));
    EXPECT_TRUE(input().hasFocus());
    EXPECT_TRUE(fake->prompts.empty());
    EXPECT_EQ(chipTitles(), (std::vector<std::string>{"/find "}));

    // Once an argument follows the command, no suggestion matches any more.
    type(QStringLiteral("/find eroare"));
    EXPECT_TRUE(chipTitles().empty());
    type(QStringLiteral("ls -la"));
    EXPECT_TRUE(chipTitles().empty());
}

TEST_F(AIComposerViewTest, OnePromptAtATimeSentAsTyped) {
    QSignalSpy search(ui.composer, &AIComposerView::searchRequested);
    ui.composer->openComposer();
    // Spaces alone count as no prompt, so Return sends nothing.
    type(QStringLiteral("   "));
    QTest::keyClick(&input(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(fake->prompts.empty());

    // The gate must be closed before Return; otherwise the answer could arrive before the sending
    // state is checked.
    fake->close(offline.executor());
    type(QStringLiteral("  /FIND Eroare  "));
    QTest::keyClick(&input(), Qt::Key_Return);
    ASSERT_TRUE(pump([&] { return fake->prompts.size() == 1; }));
    // Only the outer spaces go: "  /FIND Eroare  " is sent as "/FIND Eroare", with its capitals.
    // The search signal fires for it all the same, so the command is recognised in any case.
    EXPECT_EQ(fake->prompts[0], "/FIND Eroare");
    EXPECT_EQ(search.count(), 1);
    EXPECT_TRUE(input().text().isEmpty());
    EXPECT_TRUE(ui.composer->isAISending());
    EXPECT_EQ(send().text(), QStringLiteral("..."));
    EXPECT_FALSE(send().isEnabled());

    // While the answer is on its way, Return and the card's risk check send nothing and the text stays.
    type(QStringLiteral("/explain"));
    QTest::keyClick(&input(), Qt::Key_Return);
    ui.composer->checkDraftRisk("ls");
    settle();
    EXPECT_EQ(fake->prompts.size(), 1u);
    EXPECT_EQ(input().text(), QStringLiteral("/explain"));

    fake->open();
    ASSERT_TRUE(pump([&] { return !ui.composer->isAISending(); }));
    EXPECT_EQ(send().text(), QStringLiteral("▶ AI"));
    EXPECT_TRUE(send().isEnabled());
    ASSERT_TRUE(ui.panel->exchange().has_value());
    EXPECT_EQ(ui.panel->exchange()->prompt, "/FIND Eroare");
    EXPECT_TRUE(ui.panel->isVisible());

    // No answer leaves the previous exchange.
    fake->answer.reset();
    type(QStringLiteral("/explain"));
    QTest::mouseClick(&send(), Qt::LeftButton);
    // Both parts are needed: the prompt count shows that the second request began, the sending
    // flag that it ended. The flag alone could be false before the request starts.
    ASSERT_TRUE(pump([&] { return fake->prompts.size() == 2 && !ui.composer->isAISending(); }));
    EXPECT_EQ(ui.panel->exchange()->prompt, "/FIND Eroare");
}

TEST_F(AIComposerViewTest, ClosingKeepsTheTextAndLeavesAnUnreadyTerminalAlone) {
    QSignalSpy focus(ui.composer, &AIComposerView::terminalFocusRequested);
    ui.composer->openComposer();
    type(QStringLiteral("/sugg"));
    QTest::mouseClick(ui.composer->findChild<AIComposerButton*>(QStringLiteral("aiComposerClose")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(ui.composer->isVisible());
    EXPECT_FALSE(ui.composer->isComposerOpen());
    EXPECT_EQ(input().text(), QStringLiteral("/sugg"));
    // The session is offline, so closing does not ask for focus to move to the terminal.
    EXPECT_EQ(focus.count(), 0);
    ui.composer->toggleAIComposer();
    settle();
    EXPECT_TRUE(ui.composer->isVisible());
    // Suggestions come back from the kept text on reopening: "/sugg" matches only "/suggest".
    EXPECT_EQ(chipTitles(), (std::vector<std::string>{"/suggest"}));
    QTest::keyClick(&input(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(ui.composer->isComposerOpen());
    EXPECT_EQ(input().text(), QStringLiteral("/sugg"));
}

// Switching the preference off clears both the typed text and the card, unlike closing the
// composer, which keeps the text.
TEST_F(AIComposerViewTest, TurningLocalAIOffHidesTheComposerAndDropsTheExchange) {
    ui.composer->openComposer();
    type(QStringLiteral("/fix"));
    ui.panel->showExchange(test::fakeExchange("x", "ls"));
    settle();
    ASSERT_TRUE(ui.panel->isVisible());

    shell.state->updatePreferences([](AppPreferences& preferences) { preferences.localAIEnabled = false; });
    settle();
    EXPECT_FALSE(ui.composer->isVisible());
    EXPECT_FALSE(ui.composer->isComposerOpen());
    EXPECT_TRUE(input().text().isEmpty());
    EXPECT_FALSE(ui.panel->exchange().has_value());
    EXPECT_FALSE(ui.panel->isVisible());
    EXPECT_TRUE(ui.composer->currentSuggestions().empty());
    // With local AI off, a request to open is ignored.
    ui.composer->openComposer();
    settle();
    EXPECT_FALSE(ui.composer->isVisible());

    // Switching it on again makes the composer available but does not reopen it or bring back the
    // exchange.
    shell.state->updatePreferences([](AppPreferences& preferences) { preferences.localAIEnabled = true; });
    settle();
    EXPECT_FALSE(ui.composer->isVisible());
    EXPECT_FALSE(ui.panel->isVisible());
}

}  // namespace
}  // namespace kestrix
