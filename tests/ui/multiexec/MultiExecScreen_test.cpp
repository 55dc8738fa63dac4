/*
 * Drives the multi-exec screen through its real widgets, which are found by object name, so
 * renaming one breaks these tests. The peer tests build a LiveScreen: it starts local sshd
 * listeners, enters them as hosts, stores their logins and shows the screen. A test then types and
 * clicks, waits with runUntil until the model or a card reaches the expected state, and reads the
 * cards' badges and bodies. Runs are asynchronous, so widgets are read after such a wait or after
 * settle(). The last two tests use no peers and check the empty screen and the layout of its
 * counters.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <unistd.h>

#include "peers/SSHDPeer.hpp"
#include "platform/Base64.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHost.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/multiexec/MultiExecScreen.hpp"
#include "ui/shell/ShellBarsTestState.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/terminal/HostKeyTrustBar.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"

namespace kestrix {
namespace {

using namespace std::chrono_literals;
using Runner = test::ShellBarsState;
using Status = MultiExecHostResult::Status;

// sshd starts dropping connections that have not logged in yet once MaxStartups is reached, so the
// limit lies well above the number of logins the tests open together.
test::SSHDPeer::Options peerOptions() {
    test::SSHDPeer::Options options;
    // With a single host key type, the ed25519 key that LiveScreen trusts is also the one the
    // server presents.
    options.hostKeyTypes = {"ed25519"};
    // Ten terminal tabs log in at once.
    options.extraConfigLines = {"MaxStartups 100"};
    return options;
}

// Three sshd listeners as catalogue hosts, two in a "prod" folder, plus a host on a refused port; the keys of
// the first two are trusted. The screen is shown at a fixed size.
struct LiveScreen {
    // The callback runs while the fixture is built and hands over the credential store; the logins
    // are saved into that same store afterwards, in the loop below.
    LiveScreen()
        : hosts(makeHosts()), fixture(hosts, [this](AppStateDependencies& dependencies) { dependencies.sshCredentialStore = credentials; }) {
        for (std::size_t index = 0; index < peers.size(); ++index) {
            // The login repeats the address, port and user that makeHosts gives the host, since
            // the key preference and the trusted key are stored for exactly that login.
            SSHHost login;
            login.hostname = "127.0.0.1";
            login.port = peers[index].port();
            login.username = peers[index].username();
            credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peers[index].clientPrivateKeyPath().string(), login);
            if (index < 2) {
                // A public key file holds the type, the base64 key and a comment. The fingerprint
                // is taken over the decoded bytes, not over the base64 text. The third peer is
                // skipped, so connecting to it raises the trust question.
                std::istringstream line(test::readFileText(peers[index].hostPublicKeyPath("ed25519")));
                std::string type, base64;
                line >> type >> base64;
                fixture.hostKeys->trust(login, SSHHostKey{type, sha256Fingerprint(*decodeBase64(base64))});
            }
        }
        // The state was built before a login was saved, so its connection requests are rebuilt
        // once the preferences are in place.
        state().rebuildSSHConnectionRequests();
        const auto folder = state().createHostFolder("prod");
        // The third peer and the refused host stay outside the folder, which gives the picker its
        // unassigned group.
        state().moveHostsToFolder({hosts[0].id, hosts[1].id}, folder.id);
        screen = std::make_unique<MultiExecScreen>(state());
        screen->resize(1280, 640);
        screen->show();
        Runner::settle();
    }

    // Runs before the members are destroyed, so the sshd peers are still up while the sessions
    // disconnect. The screen goes first, as it works on the state and its sessions.
    ~LiveScreen() {
        screen.reset();
        // A local copy of the list, so that a change of the pool during disconnecting cannot
        // disturb the loop or the wait.
        const auto pooled = state().hostScopedTerminalSessions().objects();
        for (const auto& session : pooled) session->disconnect();
        // The result is ignored: after 20 seconds teardown goes on even if a session is still
        // busy.
        Runner::runUntil([&] { return std::none_of(pooled.begin(), pooled.end(), [](const auto& session) { return session->isBusy(); }); },
                         20s);
    }

    // Called from the constructor's initializer list, so it may read peers, which is declared
    // before hosts, but must not touch fixture or screen, which do not exist yet.
    std::vector<Host> makeHosts() {
        std::vector<Host> made;
        for (std::size_t index = 0; index < peers.size(); ++index) {
            auto host = test::shellHost("node-" + std::to_string(index + 1));
            host.address = "127.0.0.1";
            host.port = peers[index].port();
            host.user = peers[index].username();
            made.push_back(host);
        }
        auto refused = test::shellHost("refused");
        refused.address = "127.0.0.1";
        // The tests count on nothing listening on port 1, so that the connection is refused at
        // once instead of running into a time-out.
        refused.port = 1;
        made.push_back(refused);
        return made;
    }

    AppState& state() { return *fixture.state; }
    // Goes through the screen, so it must not be called once the screen has been reset; state()
    // still works then.
    MultiExecViewModel& model() { return screen->model(); }
    QPushButton* runButton() { return screen->findChild<QPushButton*>("multiExec.run"); }
    // Clearing first replaces whatever the field held. The text arrives as key presses, so the
    // model learns of it through the field's own signals, as with a user.
    void typeCommand(const QString& command) {
        auto* field = screen->findChild<QLineEdit*>("multiExec.command");
        field->clear();
        QTest::keyClicks(field, command);
    }
    // A failed ASSERT leaves this helper only, not the calling test, which then goes on with the
    // old selection.
    void clickHost(const Host& host) {
        auto* row = screen->findChild<QPushButton*>(QStringLiteral("multiExec.host.") + QString::fromStdString(host.id.uuidString()));
        ASSERT_TRUE(row);
        row->click();
        Runner::settle();
    }
    // Sets the selection on the model directly, replacing the former one, and settles so that the
    // cards match it before they are read.
    void select(std::initializer_list<std::size_t> indexes) {
        std::set<UUID> chosen;
        for (const auto index : indexes) chosen.insert(hosts[index].id);
        model().setSelectedHosts(chosen);
        Runner::settle();
    }
    // A host that is not selected has no card and card() gives null for it, so badge and body may
    // be asked for selected hosts only.
    QString badge(std::size_t index) { return screen->card(hosts[index].id)->badgeText(); }
    QString body(std::size_t index) { return screen->card(hosts[index].id)->bodyText(); }

    // Declaration order matters: the peers need their ports before makeHosts reads them, and
    // credentials must exist before the fixture's callback uses it. Destruction runs the other
    // way, so the peers go last.
    std::array<test::SSHDPeer, 3> peers{test::SSHDPeer(peerOptions()), test::SSHDPeer(peerOptions()), test::SSHDPeer(peerOptions())};
    test::TemporaryDirectory folder{"ui-multiexec-live"};
    // Secrets stay in memory and the preferences go to a temporary folder, so a test leaves no
    // login behind in the user's own files.
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(std::make_shared<InMemorySecretStore>(), folder.path() / "ssh-auth-preferences.json");
    std::vector<Host> hosts;
    Runner fixture;
    std::unique_ptr<MultiExecScreen> screen;
};

// The peers run on this machine, so this is the name their hostname command prints. The last byte
// of the zeroed buffer is never offered to gethostname, so the text is terminated even if a long
// name gets cut.
std::string thisHostName() {
    std::array<char, 256> name{};
    ::gethostname(name.data(), name.size() - 1);
    return name.data();
}

TEST(MultiExecScreenPeer, PickerRunTrustAndResultsReachTheCards) {
    LiveScreen live;
    auto& screen = *live.screen;
    // The first four SSH hosts are picked, grouped by folder.
    EXPECT_EQ(live.model().selectedHosts().size(), 4U);
    EXPECT_TRUE(screen.findChild<QPushButton*>(QStringLiteral("multiExec.group.unassigned")));
    EXPECT_EQ(screen.findChild<QLabel*>("multiExec.selectedCount")->text(), "4");
    // The row was picked, so the click takes it out: four hosts become three and its card goes
    // away. The run below therefore covers just the three peers.
    live.clickHost(live.hosts[3]);
    EXPECT_EQ(live.model().selectedHosts().size(), 3U);
    EXPECT_FALSE(screen.card(live.hosts[3].id));
    EXPECT_EQ(live.badge(0), QString::fromStdString(live.state().localizedText("PENDING")));
    test::saveScreenshot(screen, "multiexec-picker");

    live.typeCommand("hostname; id -u");
    EXPECT_EQ(live.model().command(), "hostname; id -u");
    live.runButton()->click();
    ASSERT_TRUE(live.model().isRunning());
    // The untrusted host's card offers the decision.
    ASSERT_TRUE(Runner::runUntil([&] { return screen.card(live.hosts[2].id)->trustBar() != nullptr; }, 60s));
    // The outcome is not asserted. The wait lets a finished card stand beside the open question in
    // the screenshot; the statuses are checked after the run.
    Runner::runUntil([&] { return live.model().resultsByHostID().at(live.hosts[0].id).status == Status::success; }, 30s);
    Runner::settle();
    test::saveScreenshot(screen, "multiexec-trust-bar");
    auto* trust = screen.card(live.hosts[2].id)->trustBar()->findChild<KestrixSmallButton*>("hostKeyTrustBar.action");
    ASSERT_TRUE(trust);
    // The answer lets the same run go on: the run button is not clicked again, and the third host
    // still has to end as OK.
    trust->click();
    ASSERT_TRUE(Runner::runUntil([&] { return !live.model().isRunning(); }, 60s));
    Runner::runUntil([&] { return screen.card(live.hosts[2].id)->trustBar() == nullptr; }, 10s);
    Runner::settle();
    // A card's body is the command after a prompt sign, then the output without its last line
    // break. The peers' shells run as the user of this test, so id -u prints the same number as
    // getuid().
    const auto expected = QString::fromStdString("$ hostname; id -u\n" + thisHostName() + "\n" + std::to_string(::getuid()));
    for (const std::size_t index : {0U, 1U, 2U}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(live.badge(index), QString::fromStdString(live.state().localizedText("OK")));
        EXPECT_EQ(live.body(index), expected);
    }
    EXPECT_FALSE(screen.card(live.hosts[2].id)->trustBar());
    EXPECT_EQ(screen.findChild<QLabel*>("multiExec.summary")->text().toStdString(),
              live.state().localizedFormat("multiExec.summary.counts",
                                           {std::int64_t{3}, std::int64_t{0}, std::int64_t{0}, std::int64_t{0}, std::int64_t{0}}));
    test::saveScreenshot(screen, "multiexec-finished");
}

// The parts share one screen and build on each other: a later part reads what an earlier run left
// in the model and the log, so they cannot be reordered freely.
TEST(MultiExecScreenPeer, StopFailureAndTheDestructiveQuestion) {
    LiveScreen live;
    auto& screen = *live.screen;
    live.select({0, 1});
    // The echo proves that the command has started on the host, and the long sleep keeps it
    // running until Stop is clicked.
    live.typeCommand("echo waiting; sleep 30");
    live.runButton()->click();
    ASSERT_TRUE(Runner::runUntil([&] { return live.body(0).endsWith("waiting") && live.body(1).endsWith("waiting"); }, 60s));
    // One button serves for both: during a run it carries the Stop text, and a click on it ends
    // the run.
    EXPECT_EQ(live.runButton()->text().toStdString(), "■  " + live.state().localizedText("Stop"));
    EXPECT_TRUE(screen.findChild<QWidget*>("multiExec.stream")->isVisible());
    test::saveScreenshot(screen, "multiexec-running");
    live.runButton()->click();
    Runner::settle();
    // The run counts as over right after the click, long before the 30 seconds of sleep could
    // pass.
    EXPECT_FALSE(live.model().isRunning());
    EXPECT_EQ(live.badge(0), QString::fromStdString(live.state().localizedText("STOP")));

    // A refused connection fails its card.
    live.select({0, 3});
    live.typeCommand("uptime");
    // Switched off so that the failure of the refused host is not what ends the run for the other
    // one.
    live.model().setStopOnError(false);
    live.runButton()->click();
    ASSERT_TRUE(Runner::runUntil([&] { return !live.model().isRunning(); }, 60s));
    Runner::settle();
    EXPECT_EQ(live.badge(3), QString::fromStdString(live.state().localizedText("FAIL")));
    test::saveScreenshot(screen, "multiexec-failure");

    // A destructive command on two hosts asks once; declined, nothing runs.
    live.select({0, 1});
    // The path is not expected to exist, and rm -rf succeeds without a message on a missing path,
    // so the command can really run once it is accepted below.
    live.typeCommand("rm -rf /var/tmp/kestrix-multiexec-nothing-here");
    test::MessageBoxAnswer answer;
    // The answer is prepared before the click because the question opens and closes within it:
    // shown is checked directly afterwards.
    answer.answerNext(QString::fromStdString(live.state().localizedText("Anulează")));
    live.runButton()->click();
    EXPECT_TRUE(answer.shown);
    // Enter cancels: a destructive command runs only when chosen on purpose.
    EXPECT_EQ(answer.defaultButtonText.toStdString(), live.state().localizedText("Anulează"));
    EXPECT_FALSE(live.model().isRunning());
    // The model keeps the last started command after its run has ended. That it is still "uptime"
    // proves that the declined command did not start.
    EXPECT_EQ(live.model().runningCommand(), "uptime");
    test::MessageBoxAnswer accept;
    accept.requireButton = true;
    accept.answerNext(QString::fromStdString(live.state().localizedText("Rulează pe toate")));
    live.runButton()->click();
    EXPECT_TRUE(accept.shown);
    EXPECT_EQ(live.model().runningCommand(), "rm -rf /var/tmp/kestrix-multiexec-nothing-here");
    ASSERT_TRUE(Runner::runUntil([&] { return !live.model().isRunning(); }, 60s));

    // Leaving the screen during a run stops it.
    live.typeCommand("sleep 30");
    live.runButton()->click();
    // Waits until the first host is really running its command, so that the reset below meets a
    // live run and not one that is still connecting.
    ASSERT_TRUE(Runner::runUntil([&] { return live.body(0).isEmpty() == false && live.model().resultsByHostID().at(live.hosts[0].id).status == Status::running; }, 60s));
    // The stop earlier in this test may have logged the same message, so the number of rows before
    // and after is compared instead of looking for one.
    const auto stops = [&] {
        return std::count_if(live.state().logs().begin(), live.state().logs().end(),
                             [](const LogRow& row) { return row.message == "Stopped multi-exec run"; });
    };
    const auto before = stops();
    // This screen was made without a model from outside, and its run ends with it. The next test
    // passes a model in, and there the run survives.
    live.screen.reset();
    EXPECT_EQ(stops(), before + 1);
}

// The shell's model outlives its screen: with ten terminal tabs open, a run goes on while another screen is
// shown, and the screen made on return shows the same command, selection, timeout and results.
TEST(MultiExecScreenPeer, ARunGoesOnWhileTheScreenIsGoneAndItsStateComesBack) {
    LiveScreen live;
    // Ten tabs would use up the default limit of 10 and leave the run waiting, so there is room
    // for 20.
    live.state().setMaximumConcurrentConnections(20);
    for (int index = 0; index < 10; ++index) live.state().openAdditionalTab(live.hosts[0], AppRoute::terminal, false);
    // The size is checked first because all_of is true for an empty map, which would end the wait
    // before a single tab has connected.
    ASSERT_TRUE(Runner::runUntil([&] {
        const auto& sessions = live.state().terminalSessionsByTabID();
        return sessions.size() == 10 && std::ranges::all_of(sessions, [](const auto& entry) {
                   return entry.second->connectionState().stateCase() == SSHConnectionState::Case::connected;
               });
    }, 60s));
    // From here on the LiveScreen helpers that go through its screen, such as model(), select()
    // and badge(), must not be used; the test works with its own screen and model.
    live.screen.reset();
    const auto model = MultiExecViewModel::make();
    auto screen = std::make_unique<MultiExecScreen>(live.state(), model);
    screen->resize(1280, 640);
    screen->show();
    Runner::settle();
    model->setSelectedHosts({live.hosts[0].id, live.hosts[1].id});
    auto* field = screen->findChild<QLineEdit*>("multiExec.command");
    field->clear();
    // The pause between the two lines leaves time to take the screen away while the command is
    // still running.
    QTest::keyClicks(field, "echo begun; sleep 2; echo finished");
    // A time-out below the minimum shows as the value used once the field is left.
    auto* timeout = screen->findChild<QLineEdit*>("multiExec.timeoutValue");
    timeout->clear();
    QTest::keyClicks(timeout, "2");
    timeout->clearFocus();
    // clearFocus() emits this signal only if the field really had the focus, which a window that
    // is not active may not give it, so it is raised by hand.
    QMetaObject::invokeMethod(timeout, "editingFinished");
    Runner::settle();
    EXPECT_EQ(timeout->text(), "5");
    screen->findChild<QPushButton*>("multiExec.run")->click();
    // Compares the whole output, so it holds only between the first line and the second, about two
    // seconds later: the run is known to be under way.
    ASSERT_TRUE(Runner::runUntil([&] { return model->resultsByHostID().at(live.hosts[0].id).output == "begun"; }, 60s));

    screen.reset();  // another screen is shown
    ASSERT_TRUE(Runner::runUntil([&] { return !model->isRunning(); }, 60s));
    // Had destroying the screen stopped the run, the log would hold this message, as in the test
    // before.
    for (const auto& row : live.state().logs()) EXPECT_NE(row.message, "Stopped multi-exec run");
    for (const auto index : {0U, 1U}) {
        EXPECT_EQ(model->resultsByHostID().at(live.hosts[index].id).status, Status::success);
        EXPECT_EQ(model->resultsByHostID().at(live.hosts[index].id).output, "begun\nfinished");
    }

    // A new screen over the same model: the command, time-out and results checked below can come
    // from the model alone, as nothing is typed again.
    screen = std::make_unique<MultiExecScreen>(live.state(), model);
    screen->resize(1280, 640);
    screen->show();
    Runner::settle();
    EXPECT_EQ(screen->findChild<QLineEdit*>("multiExec.command")->text(), "echo begun; sleep 2; echo finished");
    EXPECT_EQ(screen->findChild<QLineEdit*>("multiExec.timeoutValue")->text(), "5");
    EXPECT_EQ(model->selectedHosts(), (std::set<UUID>{live.hosts[0].id, live.hosts[1].id}));
    EXPECT_EQ(screen->card(live.hosts[0].id)->badgeText(), QString::fromStdString(live.state().localizedText("OK")));
    EXPECT_TRUE(screen->card(live.hosts[1].id)->bodyText().contains("finished"));
    test::saveScreenshot(*screen, "multiexec-after-return");
    screen.reset();
}

// With ten terminal tabs holding every connection of the default limit, a host that waits says so in short
// on its row of the picker and at length on its card, and its elapsed time goes on counting.
TEST(MultiExecScreenPeer, AHostWaitingBehindTenTabsSaysSoOnItsRowAndItsTimeRuns) {
    LiveScreen live;
    // Guards the premise: the ten tabs fill the limit, and the texts below say 10 of 10, only as
    // long as this is the default.
    ASSERT_EQ(live.state().preferences().maximumConcurrentConnections, 10);
    for (int index = 0; index < 10; ++index) live.state().openAdditionalTab(live.hosts[0], AppRoute::terminal, false);
    ASSERT_TRUE(Runner::runUntil([&] {
        const auto& sessions = live.state().terminalSessionsByTabID();
        return sessions.size() == 10 && std::ranges::all_of(sessions, [](const auto& entry) {
                   return entry.second->connectionState().stateCase() == SSHConnectionState::Case::connected;
               });
    }, 60s));
    // The tabs belong to the first host, so the second has no open connection and has to wait for
    // a free one.
    live.select({1});
    live.typeCommand("echo through");
    live.runButton()->click();
    // Looks the label up anew on each call, since it comes and goes with the wait and a kept
    // pointer could dangle. It gives null when the row or the label is absent.
    const auto rowWait = [&]() -> QLabel* {
        auto* row = live.screen->findChild<QPushButton*>(QStringLiteral("multiExec.host.") +
                                                         QString::fromStdString(live.hosts[1].id.uuidString()));
        return row ? row->findChild<QLabel*>("multiExec.hostWait") : nullptr;
    };
    ASSERT_TRUE(Runner::runUntil([&] { return rowWait() != nullptr; }, 30s));
    EXPECT_EQ(rowWait()->text().toStdString(), live.state().localizedFormat("connectionLimit.waitingShort", {std::int64_t{10}, std::int64_t{10}}));
    EXPECT_TRUE(live.body(1).contains(QString::fromStdString(
        live.state().localizedFormat("connectionLimit.waiting", {std::int64_t{10}, std::int64_t{10}}))));
    // The shown time runs on while the host waits: a second and a half more appears.
    const auto first = live.screen->card(live.hosts[1].id)->durationText();
    // chopped(1) below drops the last character, the unit, so that the rest can be read as a
    // number. If the first reading is 0.4, a later one must reach 1.9. A text that is no number
    // reads as 0.
    const auto later = [&] { return live.screen->card(live.hosts[1].id)->durationText(); };
    EXPECT_TRUE(Runner::runUntil([&] { return later().chopped(1).toDouble() >= first.chopped(1).toDouble() + 1.5; }, 20s))
        << "the elapsed time went from " << first.toStdString() << " only to " << later().toStdString();
    test::saveScreenshot(*live.screen, "multiexec-waiting-for-connection");

    // Closing one terminal tab brings the open connections from ten to nine, which lets the
    // waiting host through. The found iterator is used unchecked, as ten terminal tabs are known
    // to be open.
    live.state().closeTab(std::ranges::find(live.state().tabs(), AppRoute::terminal, &SessionTab::route)->id);
    ASSERT_TRUE(Runner::runUntil([&] { return !live.model().isRunning(); }, 60s));
    Runner::settle();
    EXPECT_EQ(rowWait(), nullptr);
    EXPECT_EQ(live.badge(1), QString::fromStdString(live.state().localizedText("OK")));
}

TEST(MultiExecScreen, TheEmptyStateShowsWithoutSSHHosts) {
    Runner fixture({}, test::withoutNetwork);
    auto screen = std::make_unique<MultiExecScreen>(*fixture.state);
    screen->resize(1000, 560);
    screen->show();
    Runner::settle();
    EXPECT_TRUE(screen->findChild<QLabel*>("multiExec.emptyState")->isVisible());
    // The selected count is a label of its own, so this text begins with the separator.
    EXPECT_EQ(screen->findChild<QLabel*>("multiExec.totalCount")->text(), " / 0");
    EXPECT_FALSE(screen->findChild<QPushButton*>("multiExec.run")->isEnabled());
    test::saveScreenshot(*screen, "multiexec-empty");
}

// The result counters keep their whole words in every language: where the four do not fit in one row
// of the picker, they take two.
TEST(MultiExecScreen, TheResultCountersAreNeverCutInAnyLanguage) {
    for (const auto language : {AppLanguage::romanian, AppLanguage::english, AppLanguage::german}) {
        Runner fixture({}, test::withoutNetwork);
        fixture.state->setAppLanguage(language);
        auto screen = std::make_unique<MultiExecScreen>(*fixture.state);
        screen->resize(1000, 560);
        screen->show();
        Runner::settle();
        // Matches by the start of the object name with its dots escaped, so it finds the counters
        // whatever their last part is.
        const auto pills = screen->findChildren<KestrixPill*>(QRegularExpression(QStringLiteral("^multiExec\\.counter\\.")));
        ASSERT_EQ(pills.size(), 4) << rawValue(language);
        for (auto* pill : pills) {
            // The point at the pill's full width is its right edge, translated here into the
            // screen's coordinates; it must not lie beyond 230, or the pill would leave the
            // picker.
            const auto inPicker = pill->mapTo(screen.get(), QPoint(pill->width(), 0)).x();
            // The size hint is the width the whole text needs; a narrower pill would cut it.
            EXPECT_GE(pill->width(), pill->sizeHint().width()) << rawValue(language) << " " << pill->text().toStdString();
            EXPECT_LE(inPicker, 230) << rawValue(language) << " " << pill->text().toStdString();
        }
        if (language == AppLanguage::german) test::saveScreenshot(*screen, "multiexec-empty-german");
    }
}

}  // namespace
}  // namespace kestrix
