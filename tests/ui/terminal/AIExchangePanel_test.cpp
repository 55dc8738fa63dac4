/*
 * Checks what the exchange card shows for a given answer and what its buttons do while the session
 * is offline. Most tests hand an exchange straight to `showExchange` and read the labels back; the
 * last one goes through the composer and the fake assistant. A test clipboard replaces the real
 * one, so copies can be read and counted. `settle` and `pump` run Qt's events and the session's
 * together, since either can cause work in the other.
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
#include <QToolButton>

#include "AIComposerTestSupport.hpp"
#include "TerminalViewTestSupport.hpp"
#include "session/TerminalSessionFixture.hpp"
#include "ui/terminal/AIComposerButton.hpp"

namespace kestrix {
namespace {

class AIExchangePanelTest : public ::testing::Test {
protected:
    // The assistant is set while `offline` is built, which needs `fake` to be declared first. The
    // clipboard can be replaced only once the card exists, so that happens in the body.
    AIExchangePanelTest()
        : offline([this](TerminalSessionViewModel::Configuration& configuration) {
              configuration.assistantBody = test::fakeAssistantBody(fake);
          }),
          ui(*shell.state, offline.session) {
        ui.panel->setClipboard(clipboard);
        settle();
    }

    // Releases an answer still held at the gate, for instance after a failed assertion, and lets
    // it finish before the members are destroyed.
    ~AIExchangePanelTest() override {
        fake->open();
        settle();
    }

    // Gives both loops a few turns without waiting for any result.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            offline.runUntil([] { return true; });
        }
    }
    // For results that take an unknown time, such as an answer from the assistant; false means the
    // time ran out.
    bool pump(const std::function<bool()>& condition) {
        return offline.runUntil([&] {
            QApplication::processEvents();
            return condition();
        }, std::chrono::seconds(20));
    }

    // The name must belong to an existing label, since the result of the search is used unchecked.
    QString labelText(const char* name) { return ui.panel->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    // The command is read from the label's tooltip and not from its text.
    QString commandShown() { return ui.panel->findChild<QLabel*>(QStringLiteral("aiExchangeCommand"))->toolTip(); }
    AIComposerButton* button(const char* name) { return ui.panel->findChild<AIComposerButton*>(QString::fromLatin1(name)); }

    // The views are declared last and so destroyed first, while the state and the session they use
    // still exist.
    std::shared_ptr<test::FakeAssistant> fake = std::make_shared<test::FakeAssistant>();
    std::shared_ptr<test::TestClipboard> clipboard = std::make_shared<test::TestClipboard>();
    test::ShellBarsState shell{{}, test::withoutNetwork};
    test::OfflineTerminalSession offline;
    test::AIWindow ui;
};

TEST_F(AIExchangePanelTest, DraftRowShowsTheRatingAndTheActionsOfItsMode) {
    struct Case {
        std::string name;
        std::string prompt;
        std::optional<std::string> draft;
        QString mode;
        QString command;
        QString risk;
        QString insert;
        // Whether the risk check is offered: yes for a command the assistant drafted, no for one
        // that was itself the subject of a check.
        bool checkRisk;
    };
    const std::vector<Case> cases{
        {"safe draft", "cât disc am?", "df -h", "Draft", "df -h", "safe/read-only probabil", "Insert", true},
        {"risky draft", "/suggest", "sudo systemctl restart nginx", "Draft", "sudo systemctl restart nginx", "risky",
         "Review Insert", true},
        {"destructive draft", "/fix", "rm -rf /tmp/x", "Draft", "rm -rf /tmp/x", "destructive", "Review Insert", true},
        {"checked from the prompt", "/Security-Check ls > out.txt", std::nullopt, "Checked", "ls > out.txt", "risky",
         "Review Insert", false},
        // Shown as plain text: backquotes and markup stay as they are, controls become visible.
        {"markup and controls", "?", "echo `id` **x** <b>\x1b[31m", "Draft", QStringLiteral("echo `id` **x** <b>␛[31m"),
         "risky", "Review Insert", true},
    };
    for (const auto& entry : cases) {
        auto exchange = test::fakeExchange("Răspuns", entry.draft);
        // The prompt has to be set by hand, as no assistant call fills it in. For the case without
        // a draft it is the source of the command: "/Security-Check ls > out.txt" gives "ls >
        // out.txt".
        exchange.prompt = entry.prompt;
        ui.panel->showExchange(exchange);
        settle();
        EXPECT_EQ(labelText("aiExchangeMode"), entry.mode) << entry.name;
        EXPECT_EQ(commandShown(), entry.command) << entry.name;
        EXPECT_EQ(labelText("aiExchangeRisk"), entry.risk) << entry.name;
        EXPECT_EQ(button("aiExchangeInsert")->text(), entry.insert) << entry.name;
        EXPECT_EQ(button("aiExchangeCheckRisk")->isVisible(), entry.checkRisk) << entry.name;
        if (entry.name == "destructive draft") test::saveTerminalScreenshot(ui.window, "ai-card-draft");
    }

    auto answerOnly = test::fakeExchange("Doar text", std::nullopt);
    // No space follows the command word, so this is not a security check. With no drafted command
    // either, the mode label and the insert button stay hidden.
    answerOnly.prompt = "/security-checkls";
    ui.panel->showExchange(answerOnly);
    settle();
    EXPECT_FALSE(ui.panel->findChild<QLabel*>(QStringLiteral("aiExchangeMode"))->isVisible());
    EXPECT_FALSE(button("aiExchangeInsert")->isVisible());
}

TEST_F(AIExchangePanelTest, HeaderNamesTheKindAndSourceAndCloseDismisses) {
    // Connected before the first exchange, so the count below covers the whole test.
    QSignalSpy changed(ui.panel, &AIExchangePanel::exchangeChanged);
    auto exchange = test::fakeExchange("linia 1\n\tlinia 2 \x1b[31mroșu\r", std::nullopt);
    exchange.prompt = " /fix ";
    exchange.model = "llama";
    ui.panel->showExchange(exchange);
    settle();
    EXPECT_EQ(labelText("aiExchangeKind"), QStringLiteral("AI - /FIX"));
    EXPECT_EQ(labelText("aiExchangeSource"), QStringLiteral("peer · Local AI · llama"));
    // Line breaks and tabs of the answer stay; other controls are shown, not applied.
    EXPECT_EQ(ui.panel->answerText(), QStringLiteral("linia 1\n\tlinia 2 ␛[31mroșu␍"));
    exchange.prompt = "de ce?";
    exchange.model.reset();
    // A line break is kept in the answer text, but in the one-line source it is shown as a symbol.
    exchange.displayHostName = "web\nprod";
    ui.panel->showExchange(exchange);
    settle();
    EXPECT_EQ(labelText("aiExchangeKind"), QStringLiteral("AI - ASK"));
    EXPECT_EQ(labelText("aiExchangeSource"), QStringLiteral("web␊prod · Local AI"));

    QTest::mouseClick(ui.panel->findChild<QToolButton*>(QStringLiteral("aiExchangeClose")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(ui.panel->isVisible());
    EXPECT_FALSE(ui.panel->exchange().has_value());
    // Three changes give two signals: the first exchange appears, the second merely replaces it,
    // and closing removes it. The last signal therefore carries false.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).toBool(), false);
}

TEST_F(AIExchangePanelTest, CopyTakesTheCommandAsShownAndInsertIsRefusedVisiblyOffline) {
    QSignalSpy focus(ui.panel, &AIExchangePanel::terminalFocusRequested);
    ui.panel->showExchange(test::fakeExchange("r", "  sudo ls  "));
    settle();
    QTest::mouseClick(button("aiExchangeCopy"), Qt::LeftButton);
    // The copy keeps the outer spaces, although the rating works on the trimmed command.
    EXPECT_EQ(clipboard->contents, "  sudo ls  ");
    EXPECT_EQ(clipboard->writes, 1);

    // The session is not connected: no dialog, a reason on the card, nothing queued.
    QTest::mouseClick(button("aiExchangeInsert"), Qt::LeftButton);
    // Gives a dialog the chance to appear, so that the check for none means something.
    settle();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(ui.panel->refusalText(), QStringLiteral("Sesiunea nu primește input acum; draftul nu a fost inserat."));
    EXPECT_EQ(focus.count(), 0);
    // A new exchange clears the reason.
    ui.panel->showExchange(test::fakeExchange("r", "ls"));
    settle();
    EXPECT_TRUE(ui.panel->refusalText().isEmpty());
}

TEST_F(AIExchangePanelTest, CheckRiskAsksTheAssistantThroughTheComposer) {
    // The answer carries no draft, so after the check the card can take the command only from the
    // prompt.
    fake->answer = test::fakeExchange("Verificat", std::nullopt);
    ui.composer->openComposer();
    // Unsent text in the field, to show that starting a risk check clears it.
    ui.composer->findChild<QLineEdit*>(QStringLiteral("aiComposerInput"))->setText(QStringLiteral("draft în lucru"));
    ui.panel->showExchange(test::fakeExchange("r", " rm -rf build "));
    settle();
    // Holds the check open, so that the second click falls while it is still running.
    fake->close(offline.executor());
    QTest::mouseClick(button("aiExchangeCheckRisk"), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return fake->prompts.size() == 1; }));
    // The draft is appended unchanged after "/security-check ", so its own leading space makes two
    // and its trailing one stays. A typed prompt, by contrast, is trimmed.
    EXPECT_EQ(fake->prompts[0], "/security-check  rm -rf build ");
    EXPECT_TRUE(ui.composer->findChild<QLineEdit*>(QStringLiteral("aiComposerInput"))->text().isEmpty());
    // A second click while the check runs does nothing; the card keeps the previous exchange.
    QTest::mouseClick(button("aiExchangeCheckRisk"), Qt::LeftButton);
    settle();
    EXPECT_EQ(fake->prompts.size(), 1u);
    // The mode is still that of the drafted command, because the answer to the check has not
    // replaced it yet.
    EXPECT_EQ(ui.panel->draft()->mode, AIExchangeDraft::Mode::draft);

    fake->open();
    ASSERT_TRUE(pump([&] { return !ui.composer->isAISending(); }));
    ASSERT_TRUE(ui.panel->draft().has_value());
    EXPECT_EQ(ui.panel->draft()->mode, AIExchangeDraft::Mode::checked);
    // Taken from the prompt, where the spaces around the command are dropped: the two in front and
    // the one behind do not reach the draft.
    EXPECT_EQ(ui.panel->draft()->command, "rm -rf build");
    EXPECT_EQ(labelText("aiExchangeRisk"), QStringLiteral("destructive"));
    // A command that has just been checked does not offer the check again.
    EXPECT_FALSE(button("aiExchangeCheckRisk")->isVisible());
}

}  // namespace
}  // namespace kestrix
