/*
 * Runs the history drawer and the information panel against a real SSH server and a real session.
 * LiveSession saves the server as a host, signs in by key and opens the session; a test then
 * trusts the new host key, runs commands, and only afterwards clicks and types in the panel under
 * test. What the panel shows is compared with the session's own history, counters and snapshot,
 * and what it does is read from the view flags and the route. The session works asynchronously, so
 * each step that depends on the server polls until the session reports it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextEdit>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "peers/SSHDPeer.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "shell/CommandTracking.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ui/shell/ShellBarsTestState.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/terminal/CommandHistoryPanel.hpp"
#include "ui/terminal/CommandHistoryPanelState.hpp"
#include "ui/terminal/SessionDiagnosticsPanel.hpp"
#include "ui/terminal/SessionInfoPanel.hpp"
#include "ui/terminal/SessionInfoPanelButton.hpp"
#include "ui/widgets/KestrixSearchField.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {
namespace {

using Case = SSHConnectionState::Case;
using Runner = test::ShellBarsState;

// A command line that names a password. The tests run it to prove that "hunter2" reaches neither
// the history rows nor the diagnostics.
const std::string secretCommand = "sshpass -p hunter2 true";

// A state whose saved host is the peer's account, signing in with the peer's key; its tab session is real.
struct LiveSession {
    // The order of steps matters. The fixture is built with the credential store already in its
    // dependencies, then the key preference is saved under the account of the fixture's own host,
    // then the connection requests are rebuilt so that they can take up that preference. Only
    // after that is the host opened, and the session is fetched last because it exists from then
    // on.
    explicit LiveSession(const test::SSHDPeer& peer)
        : fixture({peerHost(peer)}, [this](AppStateDependencies& dependencies) { dependencies.sshCredentialStore = credentials; }) {
        SSHHost account;
        account.hostname = host().address;
        account.port = static_cast<int>(host().port);
        account.username = host().user;
        credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peer.clientPrivateKeyPath().string(), account);
        fixture.state->rebuildSSHConnectionRequests();
        fixture.state->openHost(host(), AppRoute::terminal, false);
        session = fixture.state->activeTerminalSessionModel();
    }

    // Static because the constructor calls it while initialising the fixture, before the fixture's
    // host list can be read.
    static Host peerHost(const test::SSHDPeer& peer) {
        auto host = test::shellHost("db-primary");
        host.address = peer.host();
        host.port = peer.port();
        host.user = peer.username();
        return host;
    }

    const Host& host() const { return fixture.state->hosts().front(); }
    AppState& state() { return *fixture.state; }

    bool waitForPendingKey() {
        // Both conditions are needed: a key that waits for a decision, and a session that has
        // finished its attempt, so that the reconnect which follows starts from rest.
        return Runner::runUntil([&] { return session->pendingHostKeyState() && !session->isBusy(); });
    }

    bool trustAndWaitForPrompt() {
        // Trusting the key starts a new connection, so success shows as a prompt and not as the
        // return of this call.
        session->trustHostKeyAndReconnect();
        return waitForPrompt();
    }

    bool waitForPrompt() {
        return Runner::runUntil([&] {
            // A connected state alone is not enough to type: the session must also accept input
            // and have no work in progress.
            if (session->connectionState().stateCase() != Case::connected || !session->isReadyForInput() ||
                session->isBusy()) {
                return false;
            }
            // A prompt of the user@host shape, or the bare one of a plain shell.
            if (session->lastObservedPromptLine()) return true;
            // Trailing blanks are skipped before the last character is tested, so output ending in
            // "$ " counts as a prompt. With empty or all-blank output the search gives npos and
            // the wait goes on.
            const auto& output = session->recentOutputBuffer();
            const auto end = output.find_last_not_of(' ');
            return end != std::string::npos && (output[end] == '$' || output[end] == '#');
        });
    }

    // Sends the command as typed and waits until the session has seen it finish.
    bool run(const std::string& command) {
        // The count is taken before sending. Taken afterwards, it could already include a fast
        // command, and the wait for a higher count would then run out.
        const auto before = session->totalCommandsCompleted();
        session->sendCommand(command, CommandSummary::Origin::typed);
        return Runner::runUntil([&] { return session->totalCommandsCompleted() > before && !session->isAwaitingPrompt(); });
    }

    bool disconnect() {
        session->disconnect();
        // The state can be compared at once, but the session may still be busy closing, so both
        // are awaited before a test looks at the panel.
        return Runner::runUntil([&] {
            return session->connectionState().stateCase() == Case::disconnected && !session->isBusy();
        });
    }

    // The members are initialised in this order, and later ones use earlier ones: the credential
    // store needs the secrets and the folder, and the fixture takes the credential store while it
    // is built. Destruction runs backwards, so the session and the fixture go before the store and
    // its folder.
    test::TemporaryDirectory folder{"ui-terminal-panels"};
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(secrets, folder.path() / "ssh-auth-preferences.json");
    test::ShellBarsState fixture;
    std::shared_ptr<TerminalSessionViewModel> session;
};

// Text for failure messages: what the session displayed, what it received, the prompt it
// recognised and how many commands it counted.
std::string describe(const TerminalSessionViewModel& session) {
    return session.transcriptText() + "\n--- output\n" + session.recentOutputBuffer() + "\n--- prompt " +
           session.lastObservedPromptLine().value_or("none") + "\n--- completed " + std::to_string(session.totalCommandsCompleted());
}

// A missing label gives a text with its name, so a comparison fails with a readable message
// instead of reading through a null pointer.
QString labelText(QWidget& root, const QString& name) {
    const auto* label = root.findChild<QLabel*>(name);
    return label ? label->text() : QString("<missing %1>").arg(name);
}

// A missing label gives an invalid colour, which does not equal the theme colours it is compared
// with.
QColor labelColour(QWidget& root, const QString& name) {
    const auto* label = root.findChild<QLabel*>(name);
    return label ? label->palette().color(QPalette::WindowText) : QColor();
}

TEST(SessionPanelsPeer, HistoryListsTheSessionsCommandsFiltersCopiesAndRunsOneAgain) {
    test::SSHDPeer peer;
    LiveSession live(peer);
    ASSERT_TRUE(live.waitForPendingKey()) << describe(*live.session);
    ASSERT_TRUE(live.trustAndWaitForPrompt()) << describe(*live.session);
    // One command that prints a line, one that fails with an exit code and one whose text holds a
    // backslash, so the rows cover different badges and characters.
    for (const auto* command : {"echo kestrix-one", "ls /kestrix-missing-folder", "printf 'two\\n'"}) {
        ASSERT_TRUE(live.run(command)) << command << "\n" << describe(*live.session);
    }
    // This command runs and is counted as completed like the others; only the history leaves it
    // out.
    ASSERT_TRUE(live.run(secretCommand)) << describe(*live.session);
    live.state().updateViewFlags([](AppStateViewFlags& flags) { flags.isHistoryPanelOpen = true; });

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new CommandHistoryPanel(live.state(), live.session, &window);
    layout->addWidget(panel);
    window.resize(760, panel->sizeHint().height());
    window.show();
    Runner::settle();

    // The rows are the session's history, newest first; the command naming a password is not among them.
    const auto& history = live.session->commandHistory();
    // Four commands ran and three are listed. The check is fatal because the code below indexes
    // into the history.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history.front().command, "printf 'two\\n'");
    auto rows = panel->rowWidgets();
    ASSERT_EQ(rows.size(), history.size());
    // Row n must show entry n, so the loop checks the order of the rows as well as their texts.
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& entry = history[index];
        EXPECT_EQ(labelText(*rows[index], "commandHistory.row.command"), visibleText(QString::fromStdString(entry.command)));
        EXPECT_EQ(labelText(*rows[index], "commandHistory.row.badge").toStdString(), historyBadge(entry.status).text);
        // Visibility is asked relative to the row, so the answer depends on the label's own
        // setting and not on whether the window is on screen.
        EXPECT_EQ(rows[index]->findChild<QLabel*>("commandHistory.row.exit")->isVisibleTo(rows[index]), entry.exitCode.has_value());
        EXPECT_EQ(labelText(*rows[index], "commandHistory.row.duration").toStdString(), historyDurationText(entry).value_or(""));
        // Romanian is the application's language: "acum 3 sec." or, within the second, "acum".
        const auto started = labelText(*rows[index], "commandHistory.row.started");
        EXPECT_TRUE(started.contains(" sec.") || started == QStringLiteral("acum"))
            << labelText(*rows[index], "commandHistory.row.started").toStdString();
        for (auto* label : rows[index]->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains("hunter2"));
    }
    test::saveScreenshot(window, "terminal-history");

    // Fixed texts and start times follow the interface language.
    live.state().setAppLanguage(AppLanguage::german);
    Runner::settle();
    EXPECT_EQ(labelText(*panel, "commandHistory.title"), "BEFEHLSVERLAUF");
    const auto startedDe = labelText(*panel->rowWidgets().front(), "commandHistory.row.started");
    EXPECT_TRUE(startedDe.contains(" Sek.") || startedDe == QStringLiteral("jetzt"))
        << labelText(*panel->rowWidgets().front(), "commandHistory.row.started").toStdString();
    live.state().setAppLanguage(AppLanguage::romanian);
    Runner::settle();
    EXPECT_EQ(labelText(*panel, "commandHistory.title"), "COMMAND HISTORY");

    auto* search = panel->findChild<KestrixSearchField*>("commandHistory.search");
    auto* clear = panel->findChild<QAbstractButton*>("commandHistory.clear");
    auto* empty = panel->findChild<QWidget*>("commandHistory.empty");
    ASSERT_TRUE(search && clear && empty);
    // The spy is attached before typing. It records the text as typed, while the filter works on a
    // trimmed text and ignores case: "  KESTRIX-ONE " finds "echo kestrix-one", yet the signal
    // still carries the blanks and capitals.
    QSignalSpy queries(panel, &CommandHistoryPanel::historyQueryChanged);
    QTest::keyClicks(search->lineEdit(), "  KESTRIX-ONE ");
    Runner::settle();
    ASSERT_EQ(panel->rowWidgets().size(), 1u);
    EXPECT_EQ(labelText(*panel->rowWidgets().front(), "commandHistory.row.command"), "echo kestrix-one");
    EXPECT_EQ(queries.last().at(0).toString(), "  KESTRIX-ONE ");
    panel->setHistoryQuery("no-such-command");
    Runner::settle();
    EXPECT_TRUE(panel->rowWidgets().empty());
    EXPECT_TRUE(empty->isVisible());
    // The clear button depends on the history having entries, not on the filter finding any, so it
    // stays while the empty notice shows.
    EXPECT_TRUE(clear->isVisible());
    panel->setHistoryQuery("");
    Runner::settle();
    ASSERT_EQ(panel->rowWidgets().size(), 3u);
    EXPECT_FALSE(empty->isVisible());

    // Copy leaves the drawer open; the row's own widget is kept across refreshes.
    rows = panel->rowWidgets();
    // Newest first, index 1 is the failed ls command, between printf at 0 and echo at 2.
    QTest::mouseClick(rows[1]->findChild<QAbstractButton*>("commandHistory.row.copy"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), history[1].command);
    EXPECT_TRUE(live.state().viewFlags().isHistoryPanelOpen);

    // A click on a row only selects it: nothing is sent and the drawer stays open.
    QSignalSpy focus(panel, &CommandHistoryPanel::terminalFocusRequested);
    // A copy, because the history variable refers to the session's live list: once a command is
    // added, index 1 holds a different entry.
    const auto rerun = history[1].command;
    const auto started = live.session->totalCommandsStarted();
    QTest::mouseClick(rows[1], Qt::LeftButton, {}, QPoint(40, rows[1]->height() / 2));
    Runner::settle();
    EXPECT_TRUE(live.state().viewFlags().isHistoryPanelOpen);
    EXPECT_EQ(live.session->totalCommandsStarted(), started);
    EXPECT_EQ(panel->selectedHistoryEntryID(), history[1].id);
    EXPECT_TRUE(rows[1]->property("selected").toBool());
    EXPECT_FALSE(rows[0]->property("selected").toBool());
    EXPECT_EQ(focus.count(), 0);
    test::saveScreenshot(window, "terminal-history-selected");

    // Enter on the selected row runs its command again with the origin history and closes the drawer.
    QTest::keyClick(rows[1], Qt::Key_Return);
    // The drawer closes and focus is handed back during the key press itself. The command's result
    // needs the server and is awaited below.
    EXPECT_FALSE(live.state().viewFlags().isHistoryPanelOpen);
    EXPECT_EQ(focus.count(), 1);
    // Text alone would not identify the new entry, since the same command already stands in the
    // list. The origin tells them apart, and a status other than running shows that it has ended.
    ASSERT_TRUE(Runner::runUntil([&] {
        const auto& now = live.session->commandHistory();
        return !now.empty() && now.front().origin == CommandSummary::Origin::history && now.front().command == rerun &&
               now.front().status != CommandSummary::Status::running;
    })) << describe(*live.session);
    EXPECT_EQ(live.session->totalCommandsStarted(), started + 1);
    Runner::settle();
    // The new run is an entry of its own, so three rows become four and the old row moves from
    // index 1 to index 2. Comparing pointers shows that it was moved and not rebuilt.
    EXPECT_EQ(panel->rowWidgets().size(), 4u);
    EXPECT_EQ(panel->rowWidgets()[2], rows[1]) << "the row of an entry keeps its widget";

    // A destructive command asks before it runs again: cancelled, nothing is sent; "Run acum" sends it.
    test::TemporaryDirectory scratch{"ui-terminal-history-rm"};
    const auto victim = scratch.path() / "victim";
    std::filesystem::create_directories(victim);
    // The first run only puts the command into the history. The folder is then created again, so
    // that a confirmed second run has something to delete and a cancelled one has something to
    // leave alone.
    ASSERT_TRUE(live.run("rm -rf " + victim.string())) << describe(*live.session);
    ASSERT_FALSE(std::filesystem::exists(victim));
    std::filesystem::create_directories(victim);
    live.state().updateViewFlags([](AppStateViewFlags& flags) { flags.isHistoryPanelOpen = true; });
    Runner::settle();
    ASSERT_EQ(labelText(*panel->rowWidgets().front(), "commandHistory.row.command").toStdString(), "rm -rf " + victim.string());
    // Cancelling comes first because it must change nothing: the same row is still in front and
    // the folder still exists when the second round confirms.
    for (const auto& choice : {std::pair{QStringLiteral("Anulează"), false}, {QStringLiteral("Run acum"), true}}) {
        const QString answer = choice.first;
        const bool removed = choice.second;
        const auto before = live.session->totalCommandsStarted();
        bool asked = false;
        QString question;
        // The question is a modal box, so the click below does not return until someone answers.
        // This function does that from a timer inside the box's event loop, and tries again every
        // 5 ms until the box is visible. It is a std::function so that it can pass itself to the
        // timer.
        std::function<void()> answerQuestion = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) {
                QTimer::singleShot(5, answerQuestion);
                return;
            }
            asked = true;
            question = box->text() + "\n" + box->informativeText();
            // The picture has to be taken before the button is clicked, because the click closes
            // the box.
            if (removed) test::saveScreenshot(*box, "terminal-history-confirm-destructive");
            for (auto* button : box->buttons()) {
                if (button->text() == answer) button->click();
            }
        };
        // Queued before the click; afterwards would be too late, as the click would be waiting for
        // the answer.
        QTimer::singleShot(0, answerQuestion);
        QTest::mouseClick(panel->rowWidgets().front()->findChild<QAbstractButton*>("commandHistory.row.run"), Qt::LeftButton);
        Runner::settle();
        EXPECT_TRUE(asked) << answer.toStdString();
        // The box must quote the full command with its path, so the user can see what would be
        // deleted.
        EXPECT_TRUE(question.contains(QString::fromStdString("$ rm -rf " + victim.string()))) << question.toStdString();
        if (!removed) {
            EXPECT_EQ(live.session->totalCommandsStarted(), before);
            EXPECT_TRUE(live.state().viewFlags().isHistoryPanelOpen);
            continue;
        }
        EXPECT_FALSE(live.state().viewFlags().isHistoryPanelOpen);
        // The vanished folder proves that the command ran, and the end of the wait for a prompt
        // leaves the session free for the next step.
        EXPECT_TRUE(Runner::runUntil([&] { return !std::filesystem::exists(victim) && !live.session->isAwaitingPrompt(); }))
            << describe(*live.session);
    }
    // Only the named folder is gone; the one that contains it is untouched.
    EXPECT_TRUE(std::filesystem::exists(scratch.path()));

    // Disconnected, the run button sends nothing, keeps the drawer open and says why.
    live.state().updateViewFlags([](AppStateViewFlags& flags) { flags.isHistoryPanelOpen = true; });
    ASSERT_TRUE(live.disconnect());
    Runner::settle();
    const auto beforeRefusal = live.session->totalCommandsStarted();
    const auto safeRows = panel->rowWidgets();
    // The front row is now the rm command, which would ask its question first. The earlier ls
    // command has no such step, so its click leads straight to the refusal.
    const auto safeRow = std::find_if(safeRows.begin(), safeRows.end(), [&](QWidget* row) {
        return labelText(*row, "commandHistory.row.command").toStdString() == rerun;
    });
    ASSERT_NE(safeRow, safeRows.end());
    QTest::mouseClick((*safeRow)->findChild<QAbstractButton*>("commandHistory.row.run"), Qt::LeftButton);
    Runner::settle();
    EXPECT_EQ(panel->refusalText(), "Sesiunea nu poate primi comenzi acum.");
    EXPECT_TRUE(live.state().viewFlags().isHistoryPanelOpen);
    EXPECT_EQ(live.session->totalCommandsStarted(), beforeRefusal);
    // One focus request came from Enter and one from the confirmed deletion. The cancelled and the
    // refused attempt added none.
    EXPECT_EQ(focus.count(), 2);
    test::saveScreenshot(window, "terminal-history-refused");

    // Clear empties the history and the search text; the button goes with the entries.
    panel->setHistoryQuery("printf");
    QTest::mouseClick(clear, Qt::LeftButton);
    Runner::settle();
    EXPECT_TRUE(live.session->commandHistory().empty());
    EXPECT_TRUE(panel->historyQuery().isEmpty());
    EXPECT_FALSE(clear->isVisible());
    EXPECT_TRUE(empty->isVisible());
    test::saveScreenshot(window, "terminal-history-empty");

    QTest::mouseClick(panel->findChild<QAbstractButton*>("commandHistory.close"), Qt::LeftButton);
    EXPECT_FALSE(live.state().viewFlags().isHistoryPanelOpen);
}

TEST(SessionPanelsPeer, InformationPanelAndDiagnosticsFollowTheLiveSession) {
    test::SSHDPeer peer;
    LiveSession live(peer);
    // The key is deliberately not trusted yet, so the panel is first built for a session that
    // waits for a decision.
    ASSERT_TRUE(live.waitForPendingKey()) << describe(*live.session);
    live.state().updateViewFlags([](AppStateViewFlags& flags) { flags.isRightPanelOpen = true; });

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new SessionInfoPanel(live.state(), live.session, &window);
    layout->addWidget(panel);
    // The narrow width matters further down, where the host key has to overflow two lines and the
    // algorithms have to wrap over at least three.
    window.resize(240, 1700);
    window.show();
    Runner::settle();
    // The test holds on to this one button throughout, so its changing text shows that the panel
    // updates the widget in place.
    auto* connection = panel->findChild<PanelButton*>("sessionInfo.action.connection");
    ASSERT_TRUE(connection);

    // Waiting for a decision on a new key.
    EXPECT_EQ(labelText(*panel, "sessionInfo.tile.HOSTKEY.value"), "TRUST");
    EXPECT_EQ(labelColour(*panel, "sessionInfo.tile.HOSTKEY.value"), KestrixTheme::amber);
    // The SSH tile is amber as well, because a session waiting for a key decision is not
    // connected.
    EXPECT_EQ(labelColour(*panel, "sessionInfo.tile.SSH.value"), KestrixTheme::amber);
    EXPECT_EQ(connection->text(), "⚡ Connect");
    EXPECT_EQ(labelText(*panel, "sessionInfo.address").toStdString(),
              peer.username() + "@" + peer.host() + ":" + std::to_string(peer.port()));
    test::saveScreenshot(window, "terminal-info-hostkey");

    ASSERT_TRUE(live.trustAndWaitForPrompt()) << describe(*live.session);
    ASSERT_TRUE(live.run("echo kestrix-info")) << describe(*live.session);
    // Run last, so that the command with the password is the one the diagnostics have to show.
    ASSERT_TRUE(live.run(secretCommand)) << describe(*live.session);
    Runner::settle();
    struct Tile {
        const char* name;
        const char* value;
        QColor colour;
    };
    // Green is not tied to "on" in general: with a live connection and a trusted key two tiles are
    // calm, while a recording that is off stays amber.
    for (const auto& tile : {Tile{"SSH", "LIVE", KestrixTheme::greenLight}, Tile{"HOSTKEY", "OK", KestrixTheme::greenLight},
                             Tile{"REC", "OFF", KestrixTheme::amber}}) {
        const auto name = QString("sessionInfo.tile.%1.value").arg(tile.name);
        EXPECT_EQ(labelText(*panel, name), tile.value) << tile.name;
        EXPECT_EQ(labelColour(*panel, name), tile.colour) << tile.name;
    }
    EXPECT_EQ(connection->text(), "⏻ Disconnect");
    EXPECT_EQ(connection->look().rest.text, KestrixTheme::rgb(0xF87171));

    // The diagnostics show the masked preview of the last command, never its password.
    auto& diagnostics = *panel->diagnostics();
    const auto& snapshot = live.session->debugSnapshot();
    EXPECT_EQ(diagnostics.valueText("State"), "live");
    // Equality alone would still hold if the preview function let the password through, so the
    // next two checks look at the shown text itself: the program name is kept and the password is
    // gone.
    EXPECT_EQ(diagnostics.valueText("Last Cmd").toStdString(), trackedCommandPreview(secretCommand));
    EXPECT_TRUE(diagnostics.valueText("Last Cmd").contains("sshpass"));
    EXPECT_FALSE(diagnostics.valueText("Last Cmd").contains("hunter2"));
    EXPECT_EQ(diagnostics.valueText("Cmds").toStdString(),
              std::to_string(snapshot.commandsCompleted) + " / " + std::to_string(snapshot.commandsStarted));
    // At least the echo and the sshpass command have completed by now.
    EXPECT_GE(snapshot.commandsCompleted, 2);
    EXPECT_TRUE(diagnostics.valueText("Remote").contains("OpenSSH")) << diagnostics.valueText("Remote").toStdString();
    EXPECT_EQ(diagnostics.valueText("Shell").toStdString(), snapshot.shellState);
    EXPECT_TRUE(diagnostics.valueText("Rx / Tx").contains(" / "));
    EXPECT_NE(diagnostics.valueText("Algos"), "—");
    // These values are capped at two lines; a shorter one may use fewer.
    for (const auto* limited : {"Host Key", "Session ID", "Remote"}) EXPECT_LE(diagnostics.shownLineCount(limited), 2) << limited;
    // The host key needs more than two lines at this width; it is cut after the second.
    const auto* hostKey = diagnostics.findChild<QTextEdit*>("sessionDiagnostics.value.Host Key");
    ASSERT_TRUE(hostKey);
    // Proves that the cap has an effect here: laid out on one line, the text is wider than two
    // full lines. Without this, a key that just fitted would pass the next check too.
    EXPECT_GT(QFontMetricsF(hostKey->font()).horizontalAdvance(hostKey->toPlainText()), 2.0 * hostKey->viewport()->width());
    EXPECT_EQ(diagnostics.shownLineCount("Host Key"), 2);
    // Less than three line heights, so no third line can be showing below the counted two.
    EXPECT_LT(hostKey->height(), 3 * QFontMetricsF(hostKey->font()).lineSpacing());
    EXPECT_GE(diagnostics.shownLineCount("Algos"), 3) << "the algorithms wrap over every line they need";
    test::saveScreenshot(window, "terminal-info-live");
    test::saveScreenshot(*diagnostics.parentWidget(), "terminal-diagnostics");

    live.state().setAppLanguage(AppLanguage::german);
    Runner::settle();
    EXPECT_EQ(labelText(*panel, "sessionInfo.title"), "SERVER-INFO");
    EXPECT_EQ(labelText(diagnostics, "sessionDiagnostics.title"), "SSH-DEBUG");
    EXPECT_EQ(connection->text(), "⏻ Trennen");
    EXPECT_EQ(panel->findChild<QAbstractButton*>("sessionInfo.action.recordings")->text(), "⏺ Aufzeichnungen");
    live.state().setAppLanguage(AppLanguage::romanian);
    Runner::settle();

    // Only the view flag is set, which is enough for the tile to change from OFF to ON.
    live.state().updateViewFlags([](AppStateViewFlags& flags) { flags.isRecordingOn = true; });
    Runner::settle();
    EXPECT_EQ(labelText(*panel, "sessionInfo.tile.REC.value"), "ON");
    EXPECT_EQ(labelColour(*panel, "sessionInfo.tile.REC.value"), KestrixTheme::greenLight);

    QTest::mouseClick(panel->findChild<QAbstractButton*>("sessionInfo.action.sftp"), Qt::LeftButton);
    EXPECT_EQ(live.state().route(), AppRoute::sftp);
    QTest::mouseClick(panel->findChild<QAbstractButton*>("sessionInfo.action.recordings"), Qt::LeftButton);
    EXPECT_EQ(live.state().route(), AppRoute::recordings);

    // Disconnect, then Connect again from the same button.
    QTest::mouseClick(connection, Qt::LeftButton);
    // The click only starts the disconnect, so the end is awaited before the texts are read.
    ASSERT_TRUE(Runner::runUntil([&] {
        return live.session->connectionState().stateCase() == Case::disconnected && !live.session->isBusy();
    }));
    Runner::settle();
    EXPECT_EQ(labelText(*panel, "sessionInfo.tile.SSH.value"), "OFF");
    EXPECT_EQ(connection->text(), "⚡ Connect");
    EXPECT_EQ(diagnostics.valueText("State"), "off");
    QTest::mouseClick(connection, Qt::LeftButton);
    // No key decision this time: the key trusted earlier is accepted, and the session goes
    // straight through to a prompt.
    ASSERT_TRUE(live.waitForPrompt()) << describe(*live.session);
    Runner::settle();
    EXPECT_EQ(labelText(*panel, "sessionInfo.tile.SSH.value"), "LIVE");
    EXPECT_EQ(connection->text(), "⏻ Disconnect");

    QTest::mouseClick(panel->findChild<QAbstractButton*>("sessionInfo.close"), Qt::LeftButton);
    EXPECT_FALSE(live.state().viewFlags().isRightPanelOpen);
    // Closing the panel hides it and leaves the connection alone.
    EXPECT_EQ(live.session->connectionState().stateCase(), Case::connected);
}

}  // namespace
}  // namespace kestrix
