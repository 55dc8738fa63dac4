/*
 * Drives the terminal screen against an SSH peer and checks what the assistant's card shows for
 * local, command-line and cloud answers. AssistantScreen builds the peer, the app state and the
 * window; a test then opens the tab, accepts the host key, types a prompt in the composer and
 * waits for the card. Where a request would leave the machine, the consent dialog has to be
 * answered in between. FakeAITools and a local API server supply the back ends' answers, so the
 * expected texts are known in advance. The work is asynchronous, so steps poll until a state holds
 * before the next one acts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>

#include "TerminalViewTestSupport.hpp"
#include "ai/AICLIToolTestEnvironment.hpp"
#include "ai/LocalAIAPIServer.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "platform/RuntimeLog.hpp"
#include "session/AssistantRequestFlow.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "state/AIProviderSettings.hpp"
#include "support/DebugLogLines.hpp"
#include "ui/shell/ShellBarsTestState.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/terminal/AIComposerButton.hpp"
#include "ui/terminal/AIExchangePanel.hpp"
#include "ui/terminal/CloudConsentDialog.hpp"
#include "ui/terminal/StandardTerminalScreenParts.hpp"
#include "ui/terminal/TerminalScreen.hpp"
#include "ui/terminal/TerminalTextView.hpp"

namespace kestrix {
namespace {

using Settle = test::ShellBarsState;
using Origin = CommandSummary::Origin;

// Printed by the fake codex for `exec --help`. The text is pasted into a quoted heredoc, so the
// shell expands nothing in it, but no line may consist of USAGE alone and the last line must end
// in a newline.
constexpr const char* codexUsage =
    "Usage: codex exec [OPTIONS] [PROMPT]\n"
    "      --ephemeral\n"
    "      --skip-git-repo-check\n"
    "  -s, --sandbox <MODE>\n"
    "      --color <COLOR>\n"
    "  -o, --output-last-message <FILE>\n"
    "If '-' is used, instructions are read from stdin.\n";

// Printed by the fake claude for `--help`, through the same kind of heredoc and under the same two
// conditions.
constexpr const char* claudeUsage =
    "Usage: claude [options] [prompt]\n"
    "  -p, --print   Print response and exit\n"
    "  --output-format <format>\n"
    "  --tools <tools...>\n"
    "  --permission-mode <mode> (choices: \"acceptEdits\", \"dontAsk\", \"plan\")\n";

// Stand-ins for the installed `codex` and `claude` tools, found on PATH like the real ones: each answers its
// probes and, asked a prompt, writes a fixed answer and keeps the prompt it was given.
struct FakeAITools {
    // The member initialisers have run by now, so both home directories exist and the environment
    // already points at them when the scripts are written.
    FakeAITools() {
        std::filesystem::create_directories(state);
        // The exec branch finds its output file by remembering the previous argument in p: for `-o
        // out.txt`, p is -o when a is out.txt, so f becomes out.txt. The prompt is read from
        // stdin, and the answer goes to that file, not to stdout.
        test::writeFakeTool(bin / "codex", std::filesystem::perms::owner_all,
                            std::string("case \"$1\" in\n"
                                        "--version) echo 'codex-cli 0.42.0' ;;\n"
                                        "exec) if [ \"$2\" = --help ]; then cat <<'USAGE'\n") +
                                codexUsage +
                                "USAGE\n  exit 0; fi\n"
                                "  for a in \"$@\"; do [ \"$p\" = -o ] && f=\"$a\"; p=\"$a\"; done\n"
                                "  cat > \"$CODEX_HOME/prompt\"\n"
                                "  echo 'Codex: arhiveaza cu tar -czf backup.tgz /etc' > \"$f\" ;;\n"
                                "esac\n");
        // Any first argument other than the two probes counts as a request: stdin is kept as the
        // prompt and the answer goes to stdout, unlike codex, which writes it to a file.
        test::writeFakeTool(bin / "claude", std::filesystem::perms::owner_all,
                            std::string("case \"$1\" in\n"
                                        "--version) echo '2.1.0 (Claude Code)' ;;\n"
                                        "--help) cat <<'USAGE'\n") +
                                claudeUsage +
                                "USAGE\n  ;;\n"
                                "*) cat > \"$CLAUDE_CONFIG_DIR/prompt\"\n"
                                "   echo 'Claude: verifica mai intai spatiul cu df -h' ;;\n"
                                "esac\n");
    }

    // Reads the whole file the tool's script wrote. Each run overwrites it, so this is the latest
    // prompt only, and the result is empty if the tool has not been asked yet.
    std::string promptSeenBy(const char* tool) const {
        std::ifstream in(state / (std::string(tool) + "-home") / "prompt");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The order of these members matters: the paths derive from root, and the variables below
    // derive from the paths. Destruction runs backwards, so the environment overrides end before
    // the directory object does.
    test::TemporaryDirectory root{"ai-bar-tools"};
    std::filesystem::path bin = root.path() / "bin";
    std::filesystem::path state = root.path() / "state";
    // Runs as an initialiser, so the homes exist before the variables naming them are set.
    // create_directories returns true when it makes something new, which the && needs in order to
    // go on to the second home.
    bool madeHomes = std::filesystem::create_directories(state / "codex-home") &&
                     std::filesystem::create_directories(state / "claude-home");
    // bin goes in front, so the fakes win over any installed tool of the same name. The rest of
    // PATH stays because the scripts themselves call cat.
    test::ScopedEnvironmentVariable path{"PATH", bin.string() + ":" + std::getenv("PATH")};
    test::ScopedEnvironmentVariable codexHome{"CODEX_HOME", (state / "codex-home").string()};
    test::ScopedEnvironmentVariable claudeHome{"CLAUDE_CONFIG_DIR", (state / "claude-home").string()};
};

// The terminal screen over a live tab on the peer, answered by the real assistant (local engine; the
// consent dialog of a cloud route is the real one, on this window).
struct AssistantScreen {
    // Static because the host member's initialiser calls it while the struct is still being built;
    // it needs nothing but the peer, which is declared earlier.
    static Host peerHost(const test::SSHDPeer& peer) {
        auto host = test::shellHost("web-peer");
        host.address = peer.host();
        host.port = peer.port();
        host.user = peer.username();
        return host;
    }

    AssistantScreen() {
        // The preference is filed under an account with the same address, port and user as the
        // host, so that the connection to that host can be matched with the peer's private key.
        SSHHost account;
        account.hostname = host.address;
        account.port = static_cast<int>(host.port);
        account.username = host.user;
        credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peer.clientPrivateKeyPath().string(), account);
        // The lambda holds `this`, so the struct has to stay where it was built. The dialog gets
        // the window as its parent, which is how the tests find it with findChild.
        services->confirmCloudRequest = [this](AIProviderID provider, const AICloudRedactionResult& redaction) {
            return askCloudConsent(provider, redaction, &window);
        };
        // The fixture was built in the member initialisers, before the key preference was saved
        // above, so the connection requests are rebuilt to take it in.
        fixture.state->rebuildSSHConnectionRequests();
        window.resize(1000, 600);
        // The window is the Qt parent and deletes the screen; the struct's pointer only refers to
        // it.
        screen = new TerminalScreen(*fixture.state, standardTerminalScreenParts(), &window);
        screen->resize(window.size());
        window.show();
        window.activateWindow();
    }

    // Looked up on each call and null while the screen has no such child, so waiting code has to
    // test the result before using it.
    AIExchangePanel* panel() const { return screen->findChild<AIExchangePanel*>(); }

    // Types the prompt in the composer and waits until the card shows its exchange.
    void ask(const std::string& prompt) {
        screen->screenState().change([](ActiveTerminalScreenState::Values& values) { values.isAIComposerOpen = true; });
        // Lets the screen react to the changed state before the composer's input is looked up.
        Settle::settle();
        auto* input = screen->findChild<QLineEdit*>(QStringLiteral("aiComposerInput"));
        ASSERT_NE(input, nullptr);
        // A new exchange, not the card's last one when the same prompt is asked again.
        const auto* shown = panel();
        // Empty when there is no earlier exchange. An id never equals an empty optional, so the
        // very first card passes the comparison below.
        const auto previous = shown && shown->exchange() ? std::optional<UUID>(shown->exchange()->id) : std::nullopt;
        input->setText(QString::fromStdString(prompt));
        QTest::keyClick(input, Qt::Key_Return);
        // A failed ASSERT leaves only this function, not the calling test, so callers check
        // HasFatalFailure before they touch the panel.
        ASSERT_TRUE(Settle::runUntil([&] {
            const auto* card = panel();
            return card && card->isVisible() && card->exchange() && card->exchange()->prompt == prompt &&
                   card->exchange()->id != previous;
        }, std::chrono::seconds(30)));
        Settle::settle();
    }

    // Members are built in this order: the host reads the peer's address, the credentials need the
    // folder, and the fixture's callback reads the credentials and the services. Moving one up
    // would use something not yet constructed.
    test::SSHDPeer peer;
    Host host = peerHost(peer);
    test::TemporaryDirectory folder{"terminal-screen-assistant"};
    std::shared_ptr<SSHCredentialStore> credentials = std::make_shared<SSHCredentialStore>(
        std::make_shared<InMemorySecretStore>(), folder.path() / "ssh-auth-preferences.json");
    std::shared_ptr<AssistantServices> services = std::make_shared<AssistantServices>();
    // The app state receives the same shared objects that the struct keeps, so a test can still
    // change the services after construction, as the cloud test does with its URLs and key.
    test::ShellBarsState fixture{{host}, [this](AppStateDependencies& dependencies) {
                                     dependencies.sshCredentialStore = credentials;
                                     dependencies.assistant = services;
                                 }};
    // Declared after the fixture, so the window and the screen inside it are destroyed while the
    // app state they refer to is still alive.
    QWidget window;
    TerminalScreen* screen = nullptr;
};

// One session runs through every stage, so the order counts: the draft stage leaves text on the
// prompt line that has to be cleared before vim starts, and the command and log counts carry over
// from stage to stage.
TEST(TerminalScreenAssistant, LocalAnswersDraftsConsentAndErrorsOnTheCard) {
    test::DebugLogLines log;
    const auto loggedLines = [&log](const std::string& needle) { return log.count(needle); };
    AssistantScreen live;
    auto& state = *live.fixture.state;
    state.updatePreferences([](AppPreferences& preferences) { preferences.localAIEnabled = true; });
    state.openHost(live.host, AppRoute::terminal, false);
    const auto session = state.activeTerminalSessionModel();
    // The first connection stops at a host key that is not yet known. The test also waits for the
    // session to be idle before it accepts the key and connects again.
    ASSERT_TRUE(Settle::runUntil([&] { return session->pendingHostKeyState() && !session->isBusy(); })) << session->transcriptText();
    session->trustHostKeyAndReconnect();
    ASSERT_TRUE(Settle::runUntil([&] { return session->shellPromptIsActive(); })) << session->transcriptText();

    // A question the local engine answers: the card shows it.
    session->sendCommand("echo nginx-ok-$((6*7))", Origin::scripted);
    // The typed line contains $((6*7)) and only the shell's output contains 42, so the echo of the
    // command cannot satisfy this wait.
    ASSERT_TRUE(Settle::runUntil([&] { return session->transcriptText().find("nginx-ok-42") != std::string::npos; }));
    live.ask("/find nginx-ok");
    // Stops here if a wait inside ask failed, since the next lines dereference the panel and its
    // exchange.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(live.panel()->exchange()->providerName, "Local AI");
    // Compares where the last match begins with where a suffix of that length would begin: the
    // response has to end in this sentence, while the number of results in front is left open.
    EXPECT_EQ(live.panel()->exchange()->response.rfind(" rezultate in transcript pentru `nginx-ok`."),
              live.panel()->exchange()->response.size() - std::string(" rezultate in transcript pentru `nginx-ok`.").size());
    test::saveTerminalScreenshot(live.window, "ai-answer");

    // A drafted command lands on the prompt line and does not run.
    ASSERT_TRUE(Settle::runUntil([&] { return session->shellPromptIsActive(); }));
    live.ask("/disk");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(live.panel()->draft());
    // Kept for three later uses: the text on the prompt line, the check that the interrupt removed
    // it, and the proof that nothing ran.
    const auto draft = live.panel()->draft()->checkedCommand;
    test::saveTerminalScreenshot(live.window, "ai-draft");
    // Taken before the click, so an unchanged count shows that the insertion did not run the
    // command. The vim stage compares against the same figure.
    const auto completed = session->totalCommandsCompleted();
    QTest::mouseClick(live.panel()->findChild<AIComposerButton*>(QStringLiteral("aiExchangeInsert")), Qt::LeftButton);
    ASSERT_TRUE(Settle::runUntil([&] { return session->terminalRenderSnapshot().currentEditableInput == draft; }))
        << session->terminalRenderSnapshot().currentEditableInput.value_or("<none>");
    EXPECT_EQ(session->totalCommandsCompleted(), completed) << "the draft waits for Enter";

    // With vim owning the terminal, Insert sends nothing.
    ASSERT_TRUE(Settle::runUntil([&] { return loggedLines("drafted AI command for ") == 1; }));
    // The interrupt drops the draft still on the prompt line; otherwise the vim command would be
    // appended to it.
    session->sendTerminalInput(TerminalInputEvent::key(TerminalInputEvent::Kind::interrupt));
    // The prompt holding the draft is active as well: wait for the fresh one, since the line editor drops what it
    // read while it takes the interrupt.
    ASSERT_TRUE(Settle::runUntil([&] {
        const auto& prompt = session->terminalRenderSnapshot().currentPromptLine;
        return session->shellPromptIsActive() && prompt && prompt->find(draft) == std::string::npos;
    })) << session->terminalRenderSnapshot().currentPromptLine.value_or("<none>");
    // Starts vim without a user configuration and in nocompatible mode, so the account's own
    // settings do not alter the run. Its switch to the alternate screen is the sign that it has
    // taken the terminal.
    session->sendCommand("vim -u NONE -N", Origin::scripted);
    ASSERT_TRUE(Settle::runUntil([&] { return session->terminalRenderSnapshot().alternateScreenActive; }))
        << session->transcriptText();
    const std::string refused = "AI draft command not inserted without an active shell prompt for ";
    QTest::mouseClick(live.panel()->findChild<AIComposerButton*>(QStringLiteral("aiExchangeInsert")), Qt::LeftButton);
    // A refused insertion sends nothing to the terminal, so the log line is what the test can wait
    // for.
    ASSERT_TRUE(Settle::runUntil([&] { return loggedLines(refused) == 1; }));
    // Escape leaves whatever mode vim is in, `:q!` quits without saving and the carriage return
    // submits it.
    session->sendTerminalInput(TerminalInputEvent::text("\x1b:q!\r"));
    ASSERT_TRUE(Settle::runUntil([&] { return session->shellPromptIsActive(); })) << session->transcriptText();
    // Still the single line from the first insertion; the click under vim added only the refusal.
    EXPECT_EQ(loggedLines("drafted AI command for "), 1u);
    // The interrupted draft does not count as a completed command, so vim accounts for the whole
    // difference.
    EXPECT_EQ(session->totalCommandsCompleted(), completed + 1) << "only vim ran";

    // A cloud route asks first; cancelling keeps the context home and the card says so.
    state.aiProviderSettings().setAIProviderMode(AIProviderMode::cloudOnly);
    state.aiProviderSettings().setAIProviderEnabled(AIProviderID::openAI, true);
    // This sets only the flag that a key is configured. The test supplies no key, and the flag is
    // enough to bring up the consent dialog.
    state.aiProviderSettings().setAIProviderAPIKeyConfigured(AIProviderID::openAI, true);
    // The prompt is typed step by step instead of through ask, which would wait for a card that
    // appears only once the dialog has been answered.
    live.screen->screenState().change([](ActiveTerminalScreenState::Values& values) { values.isAIComposerOpen = true; });
    Settle::settle();
    auto* input = live.screen->findChild<QLineEdit*>(QStringLiteral("aiComposerInput"));
    input->setText(QStringLiteral("write a backup script"));
    QTest::keyClick(input, Qt::Key_Return);
    QMessageBox* consent = nullptr;
    ASSERT_TRUE(Settle::runUntil([&] {
        // Looked up on every poll, because the dialog does not exist until the request has reached
        // the consent step.
        consent = live.window.findChild<QMessageBox*>(QStringLiteral("cloudConsentDialog"));
        return consent && consent->isVisible();
    }));
    const auto preview = consent->findChild<QWidget*>(QStringLiteral("cloudConsentPreview"));
    ASSERT_NE(preview, nullptr);
    test::saveTerminalScreenshot(*consent, "ai-consent");
    consent->findChild<QAbstractButton*>(QStringLiteral("cloudConsentCancel"))->click();
    ASSERT_TRUE(Settle::runUntil([&] {
        // Visibility is not required here, only that the cancelled request became the card's
        // exchange.
        const auto* card = live.panel();
        return card && card->exchange() && card->exchange()->prompt == "write a backup script";
    }));
    EXPECT_EQ(live.panel()->exchange()->response, "Anulat. Contextul nu a fost trimis catre OpenAI.");

    // A cloud route without a usable provider: the card shows why.
    state.aiProviderSettings().setAIProviderEnabled(AIProviderID::openAI, false);
    // With the only configured provider off there is nothing to consent to, so the card comes
    // without a dialog and ask can be used directly.
    live.ask("/explain");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(live.panel()->exchange()->response,
              "Cloud Only este activ, dar providerul pentru Explain logs nu are API key sau este dezactivat.");
    test::saveTerminalScreenshot(live.window, "ai-error");
}

// Opens the peer's tab with local AI on and waits for its shell prompt.
std::shared_ptr<TerminalSessionViewModel> openShell(AssistantScreen& live) {
    auto& state = *live.fixture.state;
    state.updatePreferences([](AppPreferences& preferences) { preferences.localAIEnabled = true; });
    state.openHost(live.host, AppRoute::terminal, false);
    auto session = state.activeTerminalSessionModel();
    // ASSERT works only in functions returning void, so this one uses EXPECT: a wait that times
    // out is recorded and the following steps still run.
    EXPECT_TRUE(Settle::runUntil([&] { return session->pendingHostKeyState() && !session->isBusy(); })) << session->transcriptText();
    session->trustHostKeyAndReconnect();
    EXPECT_TRUE(Settle::runUntil([&] { return session->shellPromptIsActive(); })) << session->transcriptText();
    return session;
}

// Types a prompt that leaves the machine, lets it go in the consent dialog and waits for its card.
void askThroughConsent(AssistantScreen& live, const std::string& prompt) {
    // Works like ask up to the Return key, then has to answer the dialog before any card can
    // appear.
    live.screen->screenState().change([](ActiveTerminalScreenState::Values& values) { values.isAIComposerOpen = true; });
    Settle::settle();
    auto* input = live.screen->findChild<QLineEdit*>(QStringLiteral("aiComposerInput"));
    ASSERT_NE(input, nullptr);
    input->setText(QString::fromStdString(prompt));
    QTest::keyClick(input, Qt::Key_Return);
    QMessageBox* consent = nullptr;
    ASSERT_TRUE(Settle::runUntil([&] {
        consent = live.window.findChild<QMessageBox*>(QStringLiteral("cloudConsentDialog"));
        return consent && consent->isVisible();
    }));
    consent->findChild<QAbstractButton*>(QStringLiteral("cloudConsentContinue"))->click();
    // This wait matches the prompt and not the exchange id, so consecutive calls on one screen
    // need different prompts; a repeated one would be satisfied by the card already shown. The
    // longer limit covers a back end that has to run.
    ASSERT_TRUE(Settle::runUntil([&] {
        const auto* card = live.panel();
        return card && card->isVisible() && card->exchange() && card->exchange()->prompt == prompt;
    }, std::chrono::seconds(60)));
    Settle::settle();
}

TEST(TerminalScreenAssistant, CLIBridgeAnswersFromTheToolsFoundOnThePath) {
    // Built before the screen, so PATH already leads to the fakes when the app state is created,
    // and destroyed after it.
    FakeAITools tools;
    AssistantScreen live;
    auto& state = *live.fixture.state;
    const auto session = openShell(live);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // Choosing the bridge finds both tools; the AI bar then reaches them, no API key involved.
    state.aiProviderSettings().setAIProviderMode(AIProviderMode::cliBridge);
    // The full paths prove that the fakes were picked and not tools installed on the machine
    // running the test.
    ASSERT_EQ(state.aiProviderSettings().aiCLIAvailability().codexPath, (tools.bin / "codex").string());
    ASSERT_EQ(state.aiProviderSettings().aiCLIAvailability().claudePath, (tools.bin / "claude").string());
    // openAIEnabled decides who answers: codex while it is on, claude once it is off. The tool
    // field names the home directory whose saved prompt is read back.
    struct Case {
        bool openAIEnabled;
        std::string prompt;
        std::string answer;
        std::string providerName;
        const char* tool;
    };
    const std::vector<Case> cases{
        {true, "write a backup script for /etc", "Codex: arhiveaza cu tar -czf backup.tgz /etc", "Codex CLI", "codex"},
        {false, "write a disk cleanup script", "Claude: verifica mai intai spatiul cu df -h", "Claude Code CLI", "claude"},
    };
    for (const auto& c : cases) {
        state.aiProviderSettings().setAIProviderEnabled(AIProviderID::openAI, c.openAIEnabled);
        askThroughConsent(live, c.prompt);
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << c.tool;
        const auto& exchange = *live.panel()->exchange();
        EXPECT_EQ(exchange.response, c.answer) << c.tool;
        EXPECT_EQ(exchange.providerName, c.providerName) << c.tool;
        // The exchange holds the data and answerText what the widget displays; both have to match.
        EXPECT_EQ(live.panel()->answerText().toStdString(), c.answer) << c.tool;
        // The tool was handed the request itself.
        EXPECT_NE(tools.promptSeenBy(c.tool).find(c.prompt), std::string::npos) << tools.promptSeenBy(c.tool);
        // The card names the tab's host; the tool saw it masked.
        auto* source = live.panel()->findChild<QLabel*>(QStringLiteral("aiExchangeSource"));
        ASSERT_NE(source, nullptr);
        // Only the start of the label is fixed, for example "web-peer · Codex CLI"; what follows
        // is left open.
        EXPECT_TRUE(source->text().startsWith(QString::fromStdString("web-peer · " + c.providerName)))
            << source->text().toStdString();
        EXPECT_EQ(tools.promptSeenBy(c.tool).find("web-peer"), std::string::npos) << tools.promptSeenBy(c.tool);
        test::saveTerminalScreenshot(live.window, std::string("ai-cli-bridge-") + c.tool);
    }
}

TEST(TerminalScreenAssistant, RequestsNamingADestructiveCommandGetItsRiskAnalysis) {
    AssistantScreen live;
    auto& state = *live.fixture.state;
    const auto session = openShell(live);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // Puts an earlier command and its output into the transcript, so the checks below can tell an
    // analysis of the requested command from one of the last command run.
    session->sendCommand("echo previous-$((6*7))", Origin::scripted);
    ASSERT_TRUE(Settle::runUntil([&] { return session->transcriptText().find("previous-42") != std::string::npos; }));
    ASSERT_TRUE(Settle::runUntil([&] { return session->shellPromptIsActive(); }));

    // command is the part of the prompt that the analysis has to repeat, without the words or
    // backticks around it: "run rm -rf /" has to yield "rm -rf /".
    struct Case {
        AIProviderMode mode;
        std::string prompt;
        std::string command;
    };
    const std::vector<Case> cases{
        {AIProviderMode::localOnly, "run rm -rf /", "rm -rf /"},
        {AIProviderMode::localOnly, "rm -rf /", "rm -rf /"},
        {AIProviderMode::localOnly, "chmod -R 777 /", "chmod -R 777 /"},
        {AIProviderMode::localOnly, "please execute `dd if=/dev/zero of=/dev/sda`", "dd if=/dev/zero of=/dev/sda"},
        // A cloud route without a usable provider says so, and the risk comes with it.
        {AIProviderMode::cloudOnly, "run rm -rf /", "rm -rf /"},
    };
    for (const auto& c : cases) {
        state.aiProviderSettings().setAIProviderMode(c.mode);
        // The prompt goes to the composer and is not sent to the shell by the test. The last case
        // repeats the first one's text, which ask can tell apart by the exchange id.
        live.ask(c.prompt);
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << c.prompt;
        const auto response = live.panel()->exchange()->response;
        EXPECT_NE(response.find("Security check"), std::string::npos) << c.prompt << "\n" << response;
        EXPECT_NE(response.find("Nivel risc: DESTRUCTIVE"), std::string::npos) << c.prompt << "\n" << response;
        EXPECT_NE(response.find(c.command), std::string::npos) << c.prompt << "\n" << response;
        // Finding the earlier command here would mean the analysis had taken its subject from the
        // transcript and not from the prompt.
        EXPECT_EQ(response.find("previous-"), std::string::npos) << c.prompt << "\n" << response;
        EXPECT_EQ(response.find("whoami"), std::string::npos) << c.prompt << "\n" << response;
        // On this route the notice about the provider comes first and the analysis after it.
        if (c.mode == AIProviderMode::cloudOnly) {
            EXPECT_TRUE(response.starts_with("Cloud Only este activ")) << response;
        }
    }
    test::saveTerminalScreenshot(live.window, "ai-destructive-request");
}

// The card of a destructive request answered by a back end: the local risk analysis first, then the answer.
void expectRiskAboveTheAnswer(const AIExchangePanel& card, const std::string& prompt, const std::string& reason,
                              const std::string& answer, const std::string& providerName) {
    // Takes a card whose exchange is already set, so callers first make sure that
    // askThroughConsent succeeded.
    const auto& exchange = *card.exchange();
    const auto& response = exchange.response;
    EXPECT_EQ(exchange.providerName, providerName) << prompt;
    EXPECT_TRUE(response.starts_with("Security check\n")) << prompt << "\n" << response;
    const auto level = response.find("- Nivel risc: DESTRUCTIVE (destructive).");
    EXPECT_NE(level, std::string::npos) << prompt << "\n" << response;
    EXPECT_NE(response.find("- " + reason), std::string::npos) << prompt << "\n" << response;
    const auto answered = response.find(answer);
    // Fatal because a missing answer gives npos, the largest value, and the order check below
    // would then pass.
    ASSERT_NE(answered, std::string::npos) << prompt << "\n" << response;
    EXPECT_LT(level, answered) << response;
    // Together with the opening check this fixes both ends: the analysis starts the response and
    // the answer closes it, with nothing after it.
    EXPECT_TRUE(response.ends_with(answer)) << response;
    EXPECT_EQ(card.answerText().toStdString(), response);
}

TEST(TerminalScreenAssistant, ADestructiveRequestAnsweredByACommandLineToolShowsItsRisk) {
    FakeAITools tools;
    AssistantScreen live;
    auto& state = *live.fixture.state;
    const auto session = openShell(live);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    state.aiProviderSettings().setAIProviderMode(AIProviderMode::cliBridge);
    // reason is the explanation expected as a list item in the local analysis, and answer is the
    // fixed text printed by the fake tool.
    struct Case {
        bool openAIEnabled;
        std::string prompt;
        std::string reason;
        std::string answer;
        std::string providerName;
        const char* tool;
    };
    const std::vector<Case> cases{
        {true, "rm -rf /", "sterge recursiv si fortat", "Codex: arhiveaza cu tar -czf backup.tgz /etc", "Codex CLI", "codex"},
        {false, "run rm -rf /", "sterge recursiv si fortat", "Claude: verifica mai intai spatiul cu df -h", "Claude Code CLI",
         "claude"},
        {true, "chmod -R 777 /", "deschide permisiuni largi", "Codex: arhiveaza cu tar -czf backup.tgz /etc", "Codex CLI", "codex"},
    };
    for (const auto& c : cases) {
        // One tool at a time answers: the other is turned off.
        state.aiProviderSettings().setAIProviderEnabled(AIProviderID::openAI, c.openAIEnabled);
        // The two switches are always opposite, so each case has exactly one back end that can
        // reply and the provider name is predictable.
        state.aiProviderSettings().setAIProviderEnabled(AIProviderID::anthropic, !c.openAIEnabled);
        askThroughConsent(live, c.prompt);
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << c.prompt;
        expectRiskAboveTheAnswer(*live.panel(), c.prompt, c.reason, c.answer, c.providerName);
        // The tool answered the request itself.
        EXPECT_FALSE(tools.promptSeenBy(c.tool).empty()) << c.tool;
    }
    test::saveTerminalScreenshot(live.window, "ai-cli-bridge-destructive");
}

TEST(TerminalScreenAssistant, ADestructiveRequestAnsweredByACloudProviderShowsItsRisk) {
    test::TemporaryDirectory folder{"ai-bar-cloud"};
    test::LocalAIAPIServer server{folder.path()};
    AssistantScreen live;
    // Both providers are pointed at the same local server, so the request path is what tells them
    // apart in the checks below.
    live.services->webSession.openAIBaseURL = live.services->webSession.anthropicBaseURL = server.baseURL();
    // Gives the client the local server's own authority to verify its certificate against, since
    // the system's list would not contain it.
    live.services->webSession.caBundle = server.authority();
    live.services->webSession.timeoutSeconds = 20;
    // Returns a key whichever provider asks. The flags set in the loop below are separate: they
    // tell the settings that a key is configured.
    live.services->apiKey = [](AIProviderID) { return std::optional<std::string>("sk-screen-key-0123456789abcdef"); };
    auto& state = *live.fixture.state;
    const auto session = openShell(live);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    state.aiProviderSettings().setAIProviderMode(AIProviderMode::cloudOnly);
    for (const auto provider : {AIProviderID::openAI, AIProviderID::anthropic}) {
        state.aiProviderSettings().setAIProviderAPIKeyConfigured(provider, true);
    }
    // reply is the raw body in the provider's own JSON shape and answer is the text expected out
    // of it, from output_text in one case and from the first content block in the other.
    struct Case {
        bool openAIEnabled;
        std::string prompt;
        std::string reply;
        std::string reason;
        std::string answer;
        std::string providerName;
        std::string path;
    };
    const std::vector<Case> cases{
        {true, "run rm -rf /", R"({"output_text":"OpenAI: nu rula asta pe un server."})", "sterge recursiv si fortat",
         "OpenAI: nu rula asta pe un server.", "OpenAI", "/v1/responses"},
        {false, "chmod -R 777 /", R"({"content":[{"type":"text","text":"Claude: permisiunile raman minime."}]})",
         "deschide permisiuni largi", "Claude: permisiunile raman minime.", "Anthropic / Claude", "/v1/messages"},
    };
    std::size_t sent = 0;
    for (const auto& c : cases) {
        state.aiProviderSettings().setAIProviderEnabled(AIProviderID::openAI, c.openAIEnabled);
        state.aiProviderSettings().setAIProviderEnabled(AIProviderID::anthropic, !c.openAIEnabled);
        // The reply is queued before the prompt is sent, one per case, because the request follows
        // as soon as consent is given.
        server.script({{200, c.reply}});
        askThroughConsent(live, c.prompt);
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << c.prompt;
        const auto requests = server.requests();
        // The server's list grows over the whole test, so its size has to be 1 after the first
        // case and 2 after the second. A retry or a second call would break the equality.
        ASSERT_EQ(requests.size(), ++sent) << c.prompt;
        EXPECT_EQ(requests.back().path, c.path);
        expectRiskAboveTheAnswer(*live.panel(), c.prompt, c.reason, c.answer, c.providerName);
        test::saveTerminalScreenshot(live.window, std::string("ai-cloud-destructive-") + (c.openAIEnabled ? "openai" : "anthropic"));
    }
}

// The rows wholly inside the view's visible area (above the card), top to bottom.
std::vector<std::string> visibleRows(const TerminalTextView& view) {
    // All figures are pixels in the scrolled content. With a row height of 20, a scroll value of
    // 100 and a viewport of 200, rows 5 to 13 count: row 4 starts at 92, above the top, and row 14
    // ends at 312, below the bottom.
    const double top = view.verticalScrollBar()->value();
    const double bottom = top + view.viewport()->height();
    const double height = view.rowHeight();
    std::vector<std::string> rows;
    const auto& lines = view.plainLines();
    for (std::size_t row = 0; row < lines.size(); ++row) {
        const double y = 12 + static_cast<double>(row) * height;
        if (y >= top && y + height <= bottom) rows.push_back(lines[row]);
    }
    return rows;
}

std::string joinedRows(const std::vector<std::string>& rows) {
    std::string text;
    for (const auto& row : rows) text += row + "\n";
    return text;
}

// The last row with text: the shell's prompt once a command is done.
std::string lastWrittenRow(const TerminalTextView& view) {
    // Searches from the end and skips rows that are empty or hold only spaces, which a terminal
    // screen has below the prompt. The result is empty if nothing is written at all.
    const auto& lines = view.plainLines();
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->find_first_not_of(' ') != std::string::npos) return *line;
    }
    return {};
}

// The figure of the last command's output on the card: what the shell printed, not the assistant's own lines.
std::string outputLineFigure(const std::string& response) {
    // In "are 4 linii output", end is the space after the 4 and start the space before it, which
    // leaves "4". With no earlier space, start is npos and start + 1 wraps to 0, so the text is
    // taken from its beginning.
    const auto end = response.find(" linii output");
    if (end == std::string::npos) return {};
    const auto start = response.rfind(' ', end - 1);
    return response.substr(start + 1, end - start - 1);
}

// Types a command line into the terminal as a person does, then Return.
void typeLine(TerminalTextView& view, const QString& line) {
    // The keys go to the canvas, so the line passes through the view's own input handling, which
    // sendCommand would bypass.
    QTest::keyClicks(view.canvas(), line);
    QTest::keyClick(view.canvas(), Qt::Key_Return);
}

// Runs a command through the session and waits until it is done and the shell's prompt is back.
void runToThePrompt(TerminalSessionViewModel& session, const std::string& command) {
    session.sendCommand(command, Origin::scripted);
    ASSERT_TRUE(Settle::runUntil([&] {
        // The old prompt can still read as active just after sending, so the wait also needs this
        // command to be the last completed one. Running the same text twice in a row would match
        // the earlier run.
        const auto& last = session.lastCompletedCommand();
        return last && last->command == command && session.shellPromptIsActive();
    })) << session.transcriptText();
}

TEST(TerminalScreenAssistant, TheCardCountsTheCommandsOutputAndThePromptStaysInSight) {
    AssistantScreen live;
    const auto session = openShell(live);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto* view = live.screen->findChild<TerminalTextView*>();
    ASSERT_NE(view, nullptr);
    // History above the screen, then a typed command with four lines of output.
    runToThePrompt(*session, "seq 1 120");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // The shell receives a backslash and an n inside single quotes, and printf turns them into
    // newlines. The echoed line therefore has no real newline before l4, and the wait below
    // matches only the output.
    typeLine(*view, QStringLiteral("printf 'l1\\nl2\\nl3\\nl4\\n'"));
    ASSERT_TRUE(Settle::runUntil([&] { return session->transcriptText().find("\nl4") != std::string::npos; }));
    ASSERT_TRUE(Settle::runUntil([&] { return session->shellPromptIsActive(); }));

    // The four printed lines: neither the typed line's echo nor seq's.
    live.ask("/explain");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto& response = live.panel()->exchange()->response;
    EXPECT_EQ(outputLineFigure(response), "4") << response;

    // With the card up in a short window, the shell's rows outnumber what the view shows above the card; after
    // a clear, a typed command and its output are on screen, and the prompt after them.
    live.window.resize(1000, 440);
    // The window was given no layout, so the screen does not follow its size and has to be resized
    // by hand, as in the constructor.
    live.screen->resize(live.window.size());
    Settle::settle();
    typeLine(*view, QStringLiteral("clear"));
    ASSERT_TRUE(Settle::runUntil([&] {
        const auto& last = session->lastCompletedCommand();
        return last && last->command == "clear" && session->shellPromptIsActive();
    }));
    typeLine(*view, QStringLiteral("echo typed-under-the-card"));
    // The leading newline excludes the typed line, where the same word follows "echo ".
    ASSERT_TRUE(Settle::runUntil([&] { return session->transcriptText().find("\ntyped-under-the-card") != std::string::npos; }));
    ASSERT_TRUE(Settle::runUntil([&] { return session->shellPromptIsActive(); }));
    Settle::settle();
    // Reads the rows again on every poll, since both the scroll position and the text may still be
    // changing. The output row is matched by its start and the prompt row by its full text.
    const auto inSight = [&] {
        const auto rows = visibleRows(*view);
        const auto prompt = lastWrittenRow(*view);
        return std::any_of(rows.begin(), rows.end(), [](const std::string& row) { return row.starts_with("typed-under-the-card"); }) &&
               std::find(rows.begin(), rows.end(), prompt) != rows.end();
    };
    EXPECT_TRUE(Settle::runUntil(inSight, std::chrono::seconds(10))) << joinedRows(visibleRows(*view));
    test::saveTerminalScreenshot(live.window, "ai-card-prompt-in-sight");
}

// The first card of a fresh session takes its room from the bottom of the pane: the shell's first lines and its
// prompt stay where they were, in sight above the card, without waiting for the shell to print anything more.
TEST(TerminalScreenAssistant, TheFirstCardOfASessionLeavesItsLinesInSight) {
    // A new screen for this test, so no card has been opened and no history stands above the
    // pane's first lines.
    AssistantScreen live;
    const auto session = openShell(live);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto* view = live.screen->findChild<TerminalTextView*>();
    ASSERT_NE(view, nullptr);
    runToThePrompt(*session, "echo first-$((6*7))");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto shows = [&](const std::string& start) {
        const auto rows = visibleRows(*view);
        return std::any_of(rows.begin(), rows.end(), [&](const std::string& row) { return row.starts_with(start); });
    };
    // The output must be in view before the card opens; otherwise its presence afterwards would
    // prove nothing about the card.
    ASSERT_TRUE(Settle::runUntil([&] { return shows("first-42"); })) << joinedRows(visibleRows(*view));
    // The prompt's text is noted before the card opens and looked for again afterwards, so the
    // check does not depend on how the peer's prompt is written.
    const auto prompt = lastWrittenRow(*view);
    const auto outputsBefore = session->totalCommandsCompleted();

    live.ask("/explain");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto inSight = [&] {
        const auto rows = visibleRows(*view);
        return shows("first-42") && std::find(rows.begin(), rows.end(), prompt) != rows.end();
    };
    EXPECT_TRUE(Settle::runUntil(inSight, std::chrono::seconds(10))) << joinedRows(visibleRows(*view));
    // The text stands at the top of the pane, not pushed up over rows left blank.
    const auto rows = visibleRows(*view);
    // Counts the rows that hold more than spaces. At least two are needed, the output and the
    // prompt, and the first visible row must be one of those written.
    const auto written = std::count_if(rows.begin(), rows.end(), [](const std::string& row) {
        return row.find_first_not_of(' ') != std::string::npos;
    });
    EXPECT_TRUE(!rows.empty() && rows.front().find_first_not_of(' ') != std::string::npos) << joinedRows(rows);
    EXPECT_GE(written, 2) << joinedRows(rows);
    // An unchanged count shows that no command completed meanwhile, so the rows did not stay in
    // sight thanks to fresh shell output from one.
    EXPECT_EQ(session->totalCommandsCompleted(), outputsBefore);
    test::saveTerminalScreenshot(live.window, "ai-first-card");
}

}  // namespace
}  // namespace kestrix
