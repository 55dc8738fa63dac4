#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include "TerminalViewTestSupport.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "platform/RuntimeLog.hpp"
#include "session/AssistantRequestFlow.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "state/AIProviderSettings.hpp"
#include "ui/shell/ShellBarsTestState.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/terminal/AIComposerButton.hpp"
#include "ui/terminal/AIExchangePanel.hpp"
#include "ui/terminal/CloudConsentDialog.hpp"
#include "ui/terminal/StandardTerminalScreenParts.hpp"
#include "ui/terminal/TerminalScreen.hpp"

namespace kestrix {
namespace {

using Settle = test::ShellBarsState;
using Origin = CommandSummary::Origin;

// Lines of the debug log holding `needle`.
std::size_t loggedLines(const std::string& needle) {
    RuntimeLog::flushForTesting();
    const auto file = RuntimeLog::logFileURL();
    std::size_t found = 0;
    for (const auto& path : {file.string() + ".3", file.string() + ".2", file.string() + ".1", file.string()}) {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) found += line.find(needle) != std::string::npos ? 1 : 0;
    }
    return found;
}

// The terminal screen over a live tab on the peer, answered by the real assistant (local engine; the
// consent dialog of a cloud route is the real one, on this window).
struct AssistantScreen {
    static Host peerHost(const test::SSHDPeer& peer) {
        auto host = test::shellHost("web-peer");
        host.address = peer.host();
        host.port = peer.port();
        host.user = peer.username();
        return host;
    }

    AssistantScreen() {
        SSHHost account;
        account.hostname = host.address;
        account.port = static_cast<int>(host.port);
        account.username = host.user;
        credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peer.clientPrivateKeyPath().string(), account);
        services->confirmCloudRequest = [this](AIProviderID provider, const AICloudRedactionResult& redaction) {
            return askCloudConsent(provider, redaction, &window);
        };
        fixture.state->rebuildSSHConnectionRequests();
        window.resize(1000, 600);
        screen = new TerminalScreen(*fixture.state, standardTerminalScreenParts(), &window);
        screen->resize(window.size());
        window.show();
        window.activateWindow();
    }

    AIExchangePanel* panel() const { return screen->findChild<AIExchangePanel*>(); }

    // Types the prompt in the composer and waits until the card shows its exchange.
    void ask(const std::string& prompt) {
        screen->screenState().change([](ActiveTerminalScreenState::Values& values) { values.isAIComposerOpen = true; });
        Settle::settle();
        auto* input = screen->findChild<QLineEdit*>(QStringLiteral("aiComposerInput"));
        ASSERT_NE(input, nullptr);
        input->setText(QString::fromStdString(prompt));
        QTest::keyClick(input, Qt::Key_Return);
        ASSERT_TRUE(Settle::runUntil([&] {
            const auto* card = panel();
            return card && card->isVisible() && card->exchange() && card->exchange()->prompt == prompt;
        }, std::chrono::seconds(30)));
        Settle::settle();
    }

    test::SSHDPeer peer;
    Host host = peerHost(peer);
    test::TemporaryDirectory folder{"terminal-screen-assistant"};
    std::shared_ptr<SSHCredentialStore> credentials = std::make_shared<SSHCredentialStore>(
        std::make_shared<InMemorySecretStore>(), folder.path() / "ssh-auth-preferences.json");
    std::shared_ptr<AssistantServices> services = std::make_shared<AssistantServices>();
    test::ShellBarsState fixture{{host}, [this](AppStateDependencies& dependencies) {
                                     dependencies.sshCredentialStore = credentials;
                                     dependencies.assistant = services;
                                 }};
    QWidget window;
    TerminalScreen* screen = nullptr;
};

TEST(TerminalScreenAssistant, LocalAnswersDraftsConsentAndErrorsOnTheCard) {
    ::setenv("KESTRIX_DEBUG_LOGGING", "1", 1);
    AssistantScreen live;
    auto& state = *live.fixture.state;
    state.updatePreferences([](AppPreferences& preferences) { preferences.localAIEnabled = true; });
    state.openHost(live.host, AppRoute::terminal, false);
    const auto session = state.activeTerminalSessionModel();
    ASSERT_TRUE(Settle::runUntil([&] { return session->pendingHostKeyState() && !session->isBusy(); })) << session->transcriptText();
    session->trustHostKeyAndReconnect();
    ASSERT_TRUE(Settle::runUntil([&] { return session->shellPromptIsActive(); })) << session->transcriptText();

    // A question the local engine answers: the card shows it.
    session->sendCommand("echo nginx-ok-$((6*7))", Origin::scripted);
    ASSERT_TRUE(Settle::runUntil([&] { return session->transcriptText().find("nginx-ok-42") != std::string::npos; }));
    live.ask("/find nginx-ok");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(live.panel()->exchange()->providerName, "Local AI");
    EXPECT_EQ(live.panel()->exchange()->response.rfind(" rezultate in transcript pentru `nginx-ok`."),
              live.panel()->exchange()->response.size() - std::string(" rezultate in transcript pentru `nginx-ok`.").size());
    test::saveTerminalScreenshot(live.window, "ai-answer");

    // A drafted command lands on the prompt line and does not run.
    ASSERT_TRUE(Settle::runUntil([&] { return session->shellPromptIsActive(); }));
    live.ask("/disk");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(live.panel()->draft());
    const auto draft = live.panel()->draft()->checkedCommand;
    test::saveTerminalScreenshot(live.window, "ai-draft");
    const auto completed = session->totalCommandsCompleted();
    QTest::mouseClick(live.panel()->findChild<AIComposerButton*>(QStringLiteral("aiExchangeInsert")), Qt::LeftButton);
    ASSERT_TRUE(Settle::runUntil([&] { return session->terminalRenderSnapshot().currentEditableInput == draft; }))
        << session->terminalRenderSnapshot().currentEditableInput.value_or("<none>");
    EXPECT_EQ(session->totalCommandsCompleted(), completed) << "the draft waits for Enter";

    // With vim owning the terminal, Insert sends nothing.
    ASSERT_TRUE(Settle::runUntil([&] { return loggedLines("drafted AI command for ") == 1; }));
    session->sendTerminalInput(TerminalInputEvent::key(TerminalInputEvent::Kind::interrupt));
    ASSERT_TRUE(Settle::runUntil([&] { return session->shellPromptIsActive(); }));
    session->sendCommand("vim -u NONE -N", Origin::scripted);
    ASSERT_TRUE(Settle::runUntil([&] { return session->terminalRenderSnapshot().alternateScreenActive; }))
        << session->transcriptText();
    const std::string refused = "AI draft command not inserted without an active shell prompt for ";
    QTest::mouseClick(live.panel()->findChild<AIComposerButton*>(QStringLiteral("aiExchangeInsert")), Qt::LeftButton);
    ASSERT_TRUE(Settle::runUntil([&] { return loggedLines(refused) == 1; }));
    session->sendTerminalInput(TerminalInputEvent::text("\x1b:q!\r"));
    ASSERT_TRUE(Settle::runUntil([&] { return session->shellPromptIsActive(); })) << session->transcriptText();
    EXPECT_EQ(loggedLines("drafted AI command for "), 1u);
    EXPECT_EQ(session->totalCommandsCompleted(), completed + 1) << "only vim ran";

    // A cloud route asks first; cancelling keeps the context home and the card says so.
    state.aiProviderSettings().setAIProviderMode(AIProviderMode::cloudOnly);
    state.aiProviderSettings().setAIProviderEnabled(AIProviderID::openAI, true);
    state.aiProviderSettings().setAIProviderAPIKeyConfigured(AIProviderID::openAI, true);
    live.screen->screenState().change([](ActiveTerminalScreenState::Values& values) { values.isAIComposerOpen = true; });
    Settle::settle();
    auto* input = live.screen->findChild<QLineEdit*>(QStringLiteral("aiComposerInput"));
    input->setText(QStringLiteral("write a backup script"));
    QTest::keyClick(input, Qt::Key_Return);
    QMessageBox* consent = nullptr;
    ASSERT_TRUE(Settle::runUntil([&] {
        consent = live.window.findChild<QMessageBox*>(QStringLiteral("cloudConsentDialog"));
        return consent && consent->isVisible();
    }));
    const auto preview = consent->findChild<QWidget*>(QStringLiteral("cloudConsentPreview"));
    ASSERT_NE(preview, nullptr);
    test::saveTerminalScreenshot(*consent, "ai-consent");
    consent->findChild<QAbstractButton*>(QStringLiteral("cloudConsentCancel"))->click();
    ASSERT_TRUE(Settle::runUntil([&] {
        const auto* card = live.panel();
        return card && card->exchange() && card->exchange()->prompt == "write a backup script";
    }));
    EXPECT_EQ(live.panel()->exchange()->response, "Anulat. Contextul nu a fost trimis catre OpenAI.");

    // A cloud route without a usable provider: the card shows why.
    state.aiProviderSettings().setAIProviderEnabled(AIProviderID::openAI, false);
    live.ask("/explain");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(live.panel()->exchange()->response,
              "Cloud Only este activ, dar providerul pentru Explain logs nu are API key sau este dezactivat.");
    test::saveTerminalScreenshot(live.window, "ai-error");
}

}  // namespace
}  // namespace kestrix
