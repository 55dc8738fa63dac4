/*
 * Follows AI drafts from the card into the shell of a live SSH peer and proves that inserting a
 * command does not run it. `LiveAISession` connects to the peer, with the fake supplying the
 * answers, and builds the views once the connection is up. The test then goes through a risky, a
 * safe and a destructive draft in one session, so each step builds on what the earlier ones left
 * at the prompt. Real files show whether the destructive command ever ran.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "AIComposerTestSupport.hpp"
#include "TerminalViewTestSupport.hpp"
#include "peers/SSHDPeer.hpp"
#include "session/TerminalSessionFixture.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/terminal/AIComposerButton.hpp"

namespace kestrix {
namespace {

using K = TerminalInputEvent::Kind;

// A live session whose assistant is the fake, with the composer and the card over it.
class LiveAISession : public test::TerminalPeerSession {
public:
    // The extra configuration step replaces only the assistant; the terminal input and output go
    // to the real peer.
    LiveAISession(const test::SSHDPeer& peer, std::shared_ptr<test::FakeAssistant> fake)
        : TerminalPeerSession(peer, SSHTransportPreference::library, {},
                              [fake](Configuration& configuration) { configuration.assistantBody = test::fakeAssistantBody(fake); }) {}

    // The views work on the session, so they are destroyed before it is shut down.
    ~LiveAISession() {
        ui.reset();
        shutDown();
    }

    // A fatal assertion leaves only the function it is in, so the failure has to be checked here
    // before the views are built, and again by the caller.
    void open(AppState& state) {
        connectTrusting();
        if (::testing::Test::HasFatalFailure()) return;
        ui = std::make_unique<test::AIWindow>(state, session);
    }

    bool pump(const std::function<bool()>& condition) {
        return runUntil([&] {
            QApplication::processEvents();
            return condition();
        }, std::chrono::seconds(30));
    }

    // Asks the composer and waits for the card to show the answer's draft.
    void ask(const std::string& prompt) {
        ui->composer->openComposer();
        auto* input = ui->composer->findChild<QLineEdit*>(QStringLiteral("aiComposerInput"));
        input->setText(QString::fromStdString(prompt));
        QTest::keyClick(input, Qt::Key_Return);
        // The prompt is compared because the card keeps the previous exchange until the new answer
        // arrives. Successive calls therefore need different prompts, or the wait could end on the
        // old answer.
        ASSERT_TRUE(pump([&] { return !ui->composer->isAISending() && ui->panel->exchange() && ui->panel->exchange()->prompt == prompt; }));
    }

    void clickInsert() {
        QTest::mouseClick(ui->panel->findChild<AIComposerButton*>(QStringLiteral("aiExchangeInsert")), Qt::LeftButton);
    }

    std::unique_ptr<test::AIWindow> ui;
};

// The peer belongs to the fixture and so outlives the session created inside the test body.
class AIExchangePanelPeerTest : public ::testing::Test {
protected:
    test::SSHDPeer peer;
};

TEST_F(AIExchangePanelPeerTest, DestructiveDraftIsConfirmedThenWaitsAtThePromptUnrun) {
    test::TemporaryDirectory folder("ai-draft");
    const auto target = folder.path() / "x";
    std::filesystem::create_directory(target);
    // The marker file would vanish with its directory if the `rm -rf` draft were executed.
    std::ofstream(target / "keep") << "keep\n";
    const auto destructive = "rm -rf " + target.string();
    const auto risky = "touch " + (folder.path() / "y").string();
    const auto safe = "ls " + folder.path().string();

    auto fake = std::make_shared<test::FakeAssistant>();
    test::ShellBarsState shell{{}, test::withoutNetwork};
    LiveAISession live(peer, fake);
    live.open(*shell.state);
    ASSERT_FALSE(HasFatalFailure());
    QSignalSpy focus(live.ui->panel, &AIExchangePanel::terminalFocusRequested);

    // Risky: a warning, and cancelling types nothing.
    fake->answer = test::fakeExchange("Creează fișierul.", risky);
    live.ask("/suggest creează y");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(live.ui->panel->draft()->risk.label, "risky");
    test::ConfirmationAnswer cancel;
    // Prepared before the click, so the answer is already scheduled when the box appears.
    cancel.answerNext(QStringLiteral("Anulează"));
    live.clickInsert();
    // Waits for the box to close as well, so that it cannot be mistaken for a dialog of the next
    // step.
    ASSERT_TRUE(live.pump([&] { return cancel.shown && QApplication::activeModalWidget() == nullptr; }));
    EXPECT_EQ(cancel.icon, QMessageBox::Warning);
    // Focus moves to the terminal only after an insertion, so the count stays at zero here and
    // rises by one with each accepted draft below.
    EXPECT_EQ(focus.count(), 0);

    // Safe: typed at once, no dialog.
    fake->answer = test::fakeExchange("Listează.", safe);
    live.ask("ce e în folder?");
    ASSERT_FALSE(HasFatalFailure());
    live.clickInsert();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(live.pump([&] { return live.screenShows(safe); })) << live.output();
    EXPECT_EQ(focus.count(), 1);
    // The cancelled draft would have gone first through the same input queue.
    EXPECT_EQ(live.output().find(risky), std::string::npos);

    // Destructive: a critical, window-modal confirmation naming the host and the command.
    fake->answer = test::fakeExchange("Șterge directorul.", destructive);
    live.ask("/fix șterge x");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(live.ui->panel->draft()->risk.label, "destructive");
    QApplication::processEvents();
    test::saveTerminalScreenshot(live.ui->window, "ai-card-destructive");
    test::ConfirmationAnswer accept;
    accept.answerNext(QStringLiteral("Inserează draftul"));
    live.clickInsert();
    // The command on screen is the peer's echo, which proves that the text reached the shell's
    // line editor.
    ASSERT_TRUE(live.pump([&] { return accept.shown && live.screenShows(destructive); })) << live.output();
    EXPECT_EQ(accept.icon, QMessageBox::Critical);
    EXPECT_EQ(accept.modality, Qt::WindowModal);
    EXPECT_EQ(accept.text, QStringLiteral("Confirmă inserarea draftului AI"));
    EXPECT_EQ(accept.informativeText.toStdString(),
              "Comanda este marcată destructive. Insert doar o pune în prompt, dar Enter o poate executa pe peer.\n\n" +
                  destructive + "\n\nVerifică hostul, path-ul și targetul înainte de Enter.");
    EXPECT_EQ(focus.count(), 2);
    // The draft stands at the prompt, but no Enter was sent, so the file is still there.
    EXPECT_TRUE(std::filesystem::exists(target / "keep"));

    // The line editor holds exactly the draft: run behind printf, each of its words comes back bracketed.
    live.session->sendTerminalInput(TerminalInputEvent::text("\x01"));
    live.session->sendTerminalInput(TerminalInputEvent::text("printf '[%s]' "));
    live.session->sendTerminalInput(TerminalInputEvent::key(K::enter));
    ASSERT_TRUE(live.waitForOutput("[rm][-rf][" + target.string() + "]")) << live.output();
    // Enter has now been pressed, yet `rm` was only an argument, so the file remains.
    EXPECT_TRUE(std::filesystem::exists(target / "keep"));
}

}  // namespace
}  // namespace kestrix
