/*
 * Drives the macro screen through its widgets, by clicks and typed text, and compares what the
 * cards and dialogs show with the stored macros and the run engine. The offline tests work on
 * three sample hosts without a network, while the live ones start a local sshd and run real shell
 * commands on it. Each fixture empties the macro list and builds the engine over the same state
 * that the screen gets, so edits and runs reach the cards through that state. Changes show up once
 * the event loop has run, which is why tests settle or poll, then fetch the card again by id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "automation/MacroRunEngine.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/Base64.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHost.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/automation/MacrosScreen.hpp"
#include "ui/shell/ShellBarsTestState.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

using Runner = test::ShellBarsState;
using StepState = Macro::Step::StepState;

// Builds a step with a fresh random id and a timeout of 20, which differs from the 15 a step added
// in the editor starts with. Without a pattern, expectedPattern stays empty.
Macro::Step step(std::string title, std::string command, std::optional<std::string> pattern = std::nullopt) {
    Macro::Step made;
    made.id = UUID::random();
    made.title = std::move(title);
    made.command = std::move(command);
    made.expectedPattern = std::move(pattern);
    made.timeout = 20;
    return made;
}

// Builds a macro bound to one host by id, so the selected host or open tab plays no part in where
// it runs. The description holds markup characters on purpose. Fields not set here keep their
// defaults, and the run test depends on that: its third step is skipped after the second one
// fails.
Macro macroOn(const Host& host, std::string name, std::vector<Macro::Step> steps, bool confirm = false) {
    Macro made;
    made.id = UUID::random();
    made.name = std::move(name);
    made.description = "Checks the <web> tier & more";
    made.icon = "🩺";
    made.targetType = Macro::TargetType::singleHost;
    made.targetHostIDs = {host.id};
    made.steps = std::move(steps);
    made.requiresConfirmation = confirm;
    return made;
}

// The screen on a window of its own; animations off.
struct ShownMacros {
    // Turning animations off is a static setting that outlives this object. Settling after show
    // lets the first layout finish before a test looks for widgets.
    ShownMacros(AppState& state, std::shared_ptr<MacroRunEngine> engine) {
        KestrixTheme::setAnimationsEnabled(false);
        screen = std::make_unique<MacrosScreen>(state, std::move(engine));
        screen->resize(1000, 760);
        screen->show();
        Runner::settle();
    }

    // Runs pending events first, so the lookup sees the cards as they are after the latest change
    // of state. Call it again after each change rather than keeping the pointer, and expect null
    // when no card has this id.
    MacroCard* card(const UUID& id) const {
        Runner::settle();
        return screen->card(id);
    }

    // Tests declare this object after their fixture, so the window is destroyed before the state
    // and the engine it works on.
    std::unique_ptr<MacrosScreen> screen;
};

// The hosts go in as zeta, desk, Alpha, out of name order and with an RDP one in the middle. A
// choice by name therefore gives a different result from a choice by position.
struct OfflineMacros {
    OfflineMacros() : fixture({zeta, desk, alpha}, [](AppStateDependencies& dependencies) { test::withoutNetwork(dependencies); }) {
        // Empties the list whatever the state began with, so the empty view appears and
        // macros()[0] is the test's own macro.
        state().updateMacros([](std::vector<Macro>& all) { all.clear(); });
        engine = MacroRunEngine::make(fixture.state);
    }
    AppState& state() { return *fixture.state; }

    // The three hosts must be declared before the fixture: members are initialised in declaration
    // order, and the fixture's initialiser copies them into its list.
    Host zeta = test::shellHost("zeta");
    Host desk = test::shellHost("desk", Host::Kind::rdp);
    Host alpha = test::shellHost("Alpha");
    Runner fixture;
    std::shared_ptr<MacroRunEngine> engine;
};

// Follows one macro from the empty screen through the editor to its saved card. The steps build on
// each other: the host, chips and commands set in the middle are what the checks after saving look
// for.
TEST(MacrosScreen, ANewMacroIsDraftedSavedFirstAndShownExpanded) {
    OfflineMacros offline;
    ShownMacros shown(offline.state(), offline.engine);
    auto& screen = *shown.screen;
    EXPECT_FALSE(screen.emptyState()->isHidden());
    EXPECT_TRUE(screen.cards().empty());
    test::saveScreenshot(screen, "macros-empty");

    screen.findChild<QAbstractButton*>("macroEmptyCreate")->click();
    auto* editor = screen.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->title()->text(), "Macro nou");
    // Nothing selected and no terminal tab: the first SSH host by name, never the RDP-only one.
    EXPECT_EQ(editor->draft().targetHostID, offline.alpha.id);
    EXPECT_EQ(editor->targetTypeMenu()->text(), "Host activ");
    EXPECT_EQ(editor->hostNote()->text(), "Macro-ul va rula pe sesiunea SSH activă la momentul execuției.");
    // Saving stays off until the macro has a name and its step has a command; the next lines fill
    // these in one at a time to show that the name alone is not enough.
    EXPECT_FALSE(editor->saveButton()->isEnabled());

    // The angle brackets come back at the end, where the card must show the name as plain text and
    // not read it as markup.
    QTest::keyClicks(editor->nameField(), "Nightly <check>");
    ASSERT_EQ(editor->stepFields().size(), 1u);
    // A lone step has no delete button, so the editor cannot be brought down to zero steps this
    // way. Both cards get one as soon as a second step exists.
    EXPECT_EQ(editor->stepFields()[0].remove, nullptr);
    EXPECT_EQ(editor->stepFields()[0].title->text(), "Pasul 1");
    QTest::keyClicks(editor->stepFields()[0].name, "Uptime");
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->stepFields()[0].command->setPlainText("uptime");
    EXPECT_TRUE(editor->saveButton()->isEnabled());

    // Steps: "+ Pas" adds a card with 15 s and a delete button on both; deleting the second of three
    // moves the third up.
    editor->addStepButton()->click();
    Runner::settle();
    ASSERT_EQ(editor->stepFields().size(), 2u);
    EXPECT_EQ(editor->stepFields()[1].timeout->text(), "15");
    EXPECT_NE(editor->stepFields()[0].remove, nullptr);
    EXPECT_NE(editor->stepFields()[1].remove, nullptr);
    QTest::keyClicks(editor->stepFields()[1].name, "Second");
    editor->addStepButton()->click();
    Runner::settle();
    // This third step has the name and command that must survive when the second is deleted. Its
    // name moves with it, while its title follows the position and turns into "Pasul 2".
    QTest::keyClicks(editor->stepFields()[2].name, "Restart");
    editor->stepFields()[2].command->setPlainText("systemctl restart nginx");
    editor->stepFields()[1].remove->click();
    Runner::settle();
    ASSERT_EQ(editor->stepFields().size(), 2u);
    EXPECT_EQ(editor->stepFields()[1].name->text(), "Restart");
    EXPECT_EQ(editor->stepFields()[1].title->text(), "Pasul 2");

    // Target: a single host shows the menu on the chosen host; the choice survives the way back.
    editor->setTargetType(Macro::TargetType::singleHost);
    ASSERT_NE(editor->hostMenu(), nullptr);
    EXPECT_EQ(editor->hostMenu()->text(), "Alpha");
    QStringList items;
    // The menu lists Alpha before zeta although the fixture holds them the other way round, and it
    // leaves out desk, which has no SSH. Index 1 below is therefore zeta.
    for (const auto* action : editor->hostMenu()->menu()->actions()) items << action->text();
    EXPECT_EQ(items, (QStringList{"Alpha · ops@127.0.7.1", "zeta · ops@127.0.7.1"}));
    editor->hostMenu()->menu()->actions()[1]->trigger();
    Runner::settle();
    EXPECT_EQ(editor->hostMenu()->text(), "zeta");
    editor->setTargetType(Macro::TargetType::currentHost);
    // The menu exists only while a single host is the target, so this null check also proves that
    // the choice of zeta is kept in the draft and not in the widget.
    EXPECT_EQ(editor->hostMenu(), nullptr);
    editor->setTargetType(Macro::TargetType::singleHost);
    EXPECT_EQ(editor->hostMenu()->text(), "zeta");
    // The chips flip only their own field.
    editor->optionChip("Run as sudo")->click();
    EXPECT_TRUE(editor->draft().runAsSudo);
    // A new draft starts with stopOnError on and requiresConfirmation off; both must be untouched
    // by the sudo chip.
    EXPECT_TRUE(editor->draft().stopOnError);
    EXPECT_FALSE(editor->draft().requiresConfirmation);
    editor->stepFields()[0].continueOnFailure->click();
    EXPECT_TRUE(editor->draft().steps[0].continueOnFailure);
    EXPECT_FALSE(editor->draft().steps[1].continueOnFailure);
    Runner::settle();
    test::saveScreenshot(screen, "macros-editing");

    editor->saveButton()->click();
    Runner::settle();
    EXPECT_EQ(screen.editor(), nullptr);
    ASSERT_EQ(offline.state().macros().size(), 1u);
    // Takes a copy, so the checks below keep comparing with the macro as it was saved.
    const auto saved = offline.state().macros()[0];
    EXPECT_EQ(saved.name, "Nightly <check>");
    EXPECT_EQ(saved.targetHostIDs, std::vector<UUID>{offline.zeta.id});
    EXPECT_TRUE(saved.runAsSudo);
    // The draft still had this off just before saving, as checked above. Saving switched it on
    // because of the step that restarts nginx.
    EXPECT_TRUE(saved.requiresConfirmation) << "a restart is risky";
    ASSERT_EQ(saved.steps.size(), 2u);
    EXPECT_TRUE(screen.emptyState()->isHidden());
    auto* card = shown.card(saved.id);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(screen.expandedMacros().contains(saved.id));
    EXPECT_EQ(card->findChild<QLabel*>("macroName")->text(), "Nightly <check>");
    EXPECT_EQ(card->findChild<QLabel*>("macroName")->textFormat(), Qt::PlainText);
    EXPECT_EQ(card->stepRows().size(), 2u);
    EXPECT_EQ(card->statusPill()->text(), "NEVER RUN");
    EXPECT_EQ(card->caption(), nullptr);
    // The card's target text ends with the port, here 1, which the entries of the host menu leave
    // out.
    EXPECT_EQ(card->findChild<QLabel*>("macroTargetText")->text(), "ops@127.0.7.1:1");
}

// Runs the same round for each way out: open the editor, change the name, cancel, then compare the
// whole list with the stored macro. The change matters, because without it a cancel that saved by
// mistake would go unnoticed.
TEST(MacrosScreen, EveryWayOfCancellingTheEditorLeavesTheListAsItWas) {
    OfflineMacros offline;
    const auto stored = macroOn(offline.zeta, "Stored", {step("Check", "uptime")});
    offline.state().updateMacros([&](std::vector<Macro>& all) { all = {stored}; });
    ShownMacros shown(offline.state(), offline.engine);
    auto& screen = *shown.screen;
    // Each lambda asks the screen for its editor when it is called, not when the table is built.
    // No editor is open at that point, and each round opens another one.
    const struct {
        const char* name;
        std::function<void()> cancel;
    } ways[] = {
        {"Escape", [&] {
             // The key goes straight to the name field, so the result does not depend on which
             // window has the focus. It also shows that Escape works while the user is typing.
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(screen.editor()->nameField(), &escape);
         }},
        {"backdrop", [&] { QTest::mouseClick(screen.editorOverlay(), Qt::LeftButton, {}, QPoint(4, 4)); }},
        {"close button", [&] { screen.editor()->closeButton()->click(); }},
        {"Anulează", [&] { screen.editor()->cancelButton()->click(); }},
    };
    for (const auto& way : ways) {
        shown.card(stored.id)->editButton()->click();
        ASSERT_NE(screen.editor(), nullptr) << way.name;
        EXPECT_EQ(screen.editor()->title()->text(), "Editează macro");
        // From the second round on, this also proves that the " changed" typed before the last
        // cancel was dropped.
        EXPECT_EQ(screen.editor()->nameField()->text(), "Stored") << "a new opening starts from the stored macro";
        QTest::keyClicks(screen.editor()->nameField(), " changed");
        way.cancel();
        Runner::settle();
        EXPECT_EQ(screen.editor(), nullptr) << way.name;
        EXPECT_FALSE(screen.editorPresentation()) << way.name;
        EXPECT_EQ(offline.state().macros(), std::vector<Macro>{stored}) << way.name;
    }
    // A click inside the panel is no click on the backdrop.
    shown.card(stored.id)->editButton()->click();
    // The point is relative to the editor panel itself. The editor stays open after this click,
    // and the next check goes on with it.
    QTest::mouseClick(screen.editor(), Qt::LeftButton, {}, QPoint(200, 40));
    EXPECT_NE(screen.editor(), nullptr);
    // A name of spaces keeps saving off, whatever the click.
    screen.editor()->nameField()->selectAll();
    // With the old name selected, typing replaces it, so the field holds three spaces and nothing
    // of "Stored".
    QTest::keyClicks(screen.editor()->nameField(), "   ");
    EXPECT_FALSE(screen.editor()->saveButton()->isEnabled());
    // Qt ignores click() on a disabled button, so the editor must still be open and the list
    // unchanged.
    screen.editor()->saveButton()->click();
    EXPECT_NE(screen.editor(), nullptr);
    EXPECT_EQ(offline.state().macros(), std::vector<Macro>{stored});
}

// Walks down the order of preference: a selected SSH host, then the host of the active terminal
// tab, then the first SSH host by name. An RDP-only selection counts as no selection.
TEST(MacrosScreen, ANewMacroTargetsTheSelectedSSHHostThenTheActiveTerminalTabsHost) {
    OfflineMacros offline;
    auto& state = offline.state();
    EXPECT_EQ(defaultMacroTargetHostID(state), offline.alpha.id);
    state.setSelectedHostID(offline.desk.id);
    EXPECT_EQ(defaultMacroTargetHostID(state), offline.alpha.id) << "an RDP-only host is skipped";
    state.openHost(offline.zeta, AppRoute::terminal, false);
    // Selects desk again after the tab was opened, so the selection cannot supply the answer and
    // zeta can only come from the tab.
    state.setSelectedHostID(offline.desk.id);
    EXPECT_EQ(defaultMacroTargetHostID(state), offline.zeta.id);
    // The zeta tab is still open here, so getting Alpha shows that a selected SSH host wins over
    // the active tab.
    state.setSelectedHostID(offline.alpha.id);
    EXPECT_EQ(defaultMacroTargetHostID(state), offline.alpha.id);
    // Opening the tab may have left a session behind; it is ended here, before the fixture is
    // destroyed.
    if (const auto session = state.activeTerminalSessionModel()) Runner::disconnectOffline(*session);
}

TEST(MacrosScreen, AMacroWhoseHostIsGoneCannotStart) {
    OfflineMacros offline;
    auto orphan = macroOn(offline.zeta, "Orphan", {step("Check", "uptime")});
    // A fresh random id matches none of the fixture's hosts, which gives the same picture as a
    // macro whose host was deleted.
    orphan.targetHostIDs = {UUID::random()};
    offline.state().updateMacros([&](std::vector<Macro>& all) { all = {orphan}; });
    ShownMacros shown(offline.state(), offline.engine);
    auto* card = shown.card(orphan.id);
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->runButton()->isEnabled());
    EXPECT_EQ(card->targetPill()->palette().color(QPalette::WindowText), KestrixTheme::rgb(0xF87171));
    card->expandButton()->click();
    Runner::settle();
    card = shown.card(orphan.id);
    EXPECT_EQ(card->expandButton()->text(), "▴");
    // The expected text comes from the engine, so the card has to give the same reason that the
    // engine gives for refusing the run.
    EXPECT_EQ(card->findChild<QLabel*>("macroTargetText")->text(),
              QString::fromStdString(offline.engine->macroRunBlockedReason(orphan)));
    // A click on the name toggles the same expansion.
    QTest::mouseClick(card->findChild<QWidget*>("macroCardToggle"), Qt::LeftButton, {}, QPoint(60, 10));
    Runner::settle();
    EXPECT_FALSE(shown.screen->expandedMacros().contains(orphan.id));
}

// An sshd the host logs in to with the client key, its host key trusted, and a macro engine over the state.
struct LiveMacros {
    // The initialisers read sshd and credentials through this, so both must be declared above host
    // and fixture. The body then completes the login: trust the host key, name the client key,
    // rebuild the requests, and only then build the engine.
    LiveMacros()
        : host([this] {
              auto made = test::shellHost("peer-host");
              made.address = "127.0.0.1";
              made.port = sshd.port();
              made.user = sshd.username();
              return made;
          }()),
          fixture({host}, [this](AppStateDependencies& dependencies) { dependencies.sshCredentialStore = credentials; }) {
        std::istringstream line(test::readFileText(sshd.hostPublicKeyPath("ed25519")));
        std::string type, base64;
        // A public key file holds the type, the base64 key and perhaps a comment, separated by
        // spaces. The two reads take the first two fields and leave the rest.
        line >> type >> base64;
        // The same login is used for the trusted key and for the saved key choice. Its address,
        // port and user must equal those of the host, or the connection would not find them.
        SSHHost login;
        login.hostname = host.address;
        login.port = static_cast<int>(host.port);
        login.username = host.user;
        // The fingerprint is taken over the decoded key bytes, not over the base64 text.
        fixture.hostKeys->trust(login, SSHHostKey{type, sha256Fingerprint(*decodeBase64(base64))});
        credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, sshd.clientPrivateKeyPath().string(), login);
        // The state was built before the key choice was saved, so its connection requests have to
        // be made again to pick that choice up.
        state().rebuildSSHConnectionRequests();
        state().updateMacros([](std::vector<Macro>& all) { all.clear(); });
        engine = MacroRunEngine::make(fixture.state);
    }

    // Ten terminal tabs on the host, each connected: together they hold every connection the limit allows.
    bool openTenConnectedTabs() {
        for (int index = 0; index < 10; ++index) state().openAdditionalTab(host, AppRoute::terminal, false);
        // The count is checked as well because all_of is true for an empty list and would also
        // accept fewer than ten sessions. Returns false if the tabs are not all connected within
        // 60 seconds, so callers must assert the result.
        return Runner::runUntil([&] {
            const auto& sessions = state().terminalSessionsByTabID();
            return sessions.size() == 10 && std::ranges::all_of(sessions, [](const auto& entry) {
                       return entry.second->connectionState().stateCase() == SSHConnectionState::Case::connected;
                   });
        }, std::chrono::seconds(60));
    }

    // Runs before the members are destroyed, while the server and the event loop's state still
    // exist. It ends the macro's own session and waits up to 20 seconds for it to go idle; if no
    // macro has run, there is no session and nothing to do.
    ~LiveMacros() {
        if (const auto session = state().hostScopedTerminalSessions().object(host.id, HostScopedSessionPurpose::macro)) {
            session->disconnect();
            Runner::runUntil([&] { return !session->isBusy(); }, std::chrono::seconds(20));
        }
    }

    AppState& state() { return *fixture.state; }
    // Gives access to the stored macro, so look it up again after each change of the list. An
    // unknown id throws, which fails the test at once.
    const Macro& macro(const UUID& id) {
        for (const auto& each : state().macros()) {
            if (each.id == id) return each;
        }
        throw std::runtime_error("no such macro");
    }

    // Stands first because the host below takes its port and user name from the running server.
    // Only an ed25519 host key is made, and that is the file the constructor reads and trusts.
    test::SSHDPeer sshd{[] {
        test::SSHDPeer::Options options;
        options.hostKeyTypes = {"ed25519"};
        // Ten terminal tabs log in at once.
        options.extraConfigLines = {"MaxStartups 100"};
        return options;
    }()};
    test::TemporaryDirectory folder{"ui-macros-live"};
    // The preferences file lies in the temporary folder, so folder must be declared earlier.
    // Secrets stay in memory.
    std::shared_ptr<SSHCredentialStore> credentials = std::make_shared<SSHCredentialStore>(
        std::make_shared<InMemorySecretStore>(), folder.path() / "ssh-auth-preferences.json");
    Host host;
    Runner fixture;
    std::shared_ptr<MacroRunEngine> engine;
};

QStringList stepPills(MacroCard* card) {
    QStringList pills;
    for (auto* row : card->stepRows()) pills << row->statePill()->text();
    return pills;
}

TEST(MacrosScreenPeer, ARunShowsEachStepLiveAndStopsAtTheFailedStep) {
    LiveMacros live;
    // The file does not exist yet. The first step loops until it appears, which lets the test
    // decide when that step ends and look at the card while it runs.
    const auto marker = live.folder.path() / "release";
    // The first step prints a greeting, waits for the marker and then prints the text its pattern
    // expects. In the second, sh -c keeps exit 3 inside a child shell, so the command fails with
    // status 3 without ending the shell that started it. The third must never run.
    auto checks = macroOn(live.host, "Checks", {step("Greet", "echo hello-from-peer; while [ ! -e " + marker.string() +
                                                                  " ]; do sleep 0.2; done; echo released",
                                                              "released"),
                                                 step("Broken", "sh -c 'echo broken-output; exit 3'"), step("Never", "echo never")});
    live.state().updateMacros([&](std::vector<Macro>& all) { all = {checks}; });
    ShownMacros shown(live.state(), live.engine);
    auto& screen = *shown.screen;
    screen.toggleExpanded(checks.id);
    auto* card = shown.card(checks.id);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->runButton()->text(), "▶ Run");
    EXPECT_EQ(stepPills(card), (QStringList{"Pending", "Pending", "Pending"}));
    card->runButton()->click();

    // The first step is running and its output so far is on the card, before the step ends.
    ASSERT_TRUE(Runner::runUntil([&] {
        // Fetches the card again in each round and checks every level, because the card, its rows
        // or the output label may not be there yet.
        auto* now = shown.card(checks.id);
        return now && !now->stepRows().empty() && now->stepRows()[0]->output() &&
               now->stepRows()[0]->output()->text().contains("hello-from-peer");
    }, std::chrono::seconds(40))) << live.macro(checks.id).steps[0].shortOutput.value_or("");
    card = shown.card(checks.id);
    EXPECT_EQ(stepPills(card)[0], "Running");
    EXPECT_EQ(card->statusPill()->text(), "RUNNING");
    EXPECT_EQ(card->runButton()->text(), "■ Stop");
    EXPECT_FALSE(card->editButton()->isEnabled());
    EXPECT_EQ(card->caption()->text(), "Ruleaza pe peer-host");
    test::saveScreenshot(screen, "macros-running");

    // An empty file is enough, since the loop only tests that it exists. The step notices it at
    // its next look, about 0.2 seconds later.
    test::writeFileText(marker, "");
    // Waits for the engine to let go of the run and not for a step state, so the pills, the status
    // and the buttons below are all final.
    ASSERT_TRUE(Runner::runUntil([&] { return !live.engine->hasLiveRun(checks.id); }, std::chrono::seconds(40)));
    card = shown.card(checks.id);
    EXPECT_EQ(stepPills(card), (QStringList{"Success", "Failed", "Skipped"}));
    EXPECT_EQ(card->statusPill()->text(), "FAILED");
    EXPECT_EQ(card->runButton()->text(), "▶ Run");
    EXPECT_TRUE(card->editButton()->isEnabled());
    ASSERT_NE(card->stepRows()[1]->output(), nullptr);
    EXPECT_TRUE(card->stepRows()[1]->output()->text().contains("broken-output"));
    EXPECT_EQ(card->stepRows()[1]->output()->palette().color(QPalette::WindowText), KestrixTheme::rgb(0xF87171));
    EXPECT_NE(card->stepRows()[0]->duration(), nullptr);
    ASSERT_NE(card->caption(), nullptr);
    // When it ended, then how long it took.
    const auto& run = *live.macro(checks.id).lastRun;
    ASSERT_TRUE(run.finishedAt && run.duration);
    EXPECT_TRUE(card->caption()->toolTip().endsWith(QString::fromStdString(" · " + macroDurationText(*run.duration))))
        << card->caption()->toolTip().toStdString();
    test::saveScreenshot(screen, "macros-failed");
}

// With ten terminal tabs holding every connection, the collapsed card of a waiting macro says in short that it
// waits, under its host; the line goes once the macro has its connection.
TEST(MacrosScreenPeer, ACollapsedCardSaysThatItsMacroWaitsForAConnection) {
    LiveMacros live;
    ASSERT_TRUE(live.openTenConnectedTabs());
    const auto marker = live.folder.path() / "release";
    // The single step holds on after it has connected. That leaves time to see that the waiting
    // line is gone while the run is still alive.
    auto waits = macroOn(live.host, "Waits", {step("Hold", "while [ ! -e " + marker.string() + " ]; do sleep 0.2; done; echo held")});
    live.state().updateMacros([&](std::vector<Macro>& all) { all = {waits}; });
    ShownMacros shown(live.state(), live.engine);
    shown.card(waits.id)->runButton()->click();
    // Both numbers are ten, because the ten tabs fill the limit exactly. The expected text is
    // built in the state's current language.
    const auto waiting = QString::fromStdString(
        live.state().localizedFormat("connectionLimit.waitingShort", {std::int64_t{10}, std::int64_t{10}}));
    ASSERT_TRUE(Runner::runUntil([&] {
        auto* card = shown.card(waits.id);
        return card && card->connectionWait() && card->connectionWait()->text() == waiting;
    }, std::chrono::seconds(30)));
    auto* card = shown.card(waits.id);
    EXPECT_FALSE(shown.screen->expandedMacros().contains(waits.id));
    EXPECT_EQ(card->caption()->text(), "Ruleaza pe peer-host");
    EXPECT_EQ(card->statusPill()->text(), "RUNNING");
    test::saveScreenshot(*shown.screen, "macros-waiting-for-connection");

    // Closing one of the ten terminal tabs frees the connection that the macro is waiting for.
    live.state().closeTab(std::ranges::find(live.state().tabs(), AppRoute::terminal, &SessionTab::route)->id);
    ASSERT_TRUE(Runner::runUntil([&] {
        auto* now = shown.card(waits.id);
        // The missing line alone would not do, since it also goes away when a run ends. The marker
        // has not been written yet, so a live run here means that the macro got its connection.
        return now && !now->connectionWait() && live.engine->hasLiveRun(waits.id);
    }, std::chrono::seconds(30)));
    test::writeFileText(marker, "");
    ASSERT_TRUE(Runner::runUntil([&] { return !live.engine->hasLiveRun(waits.id); }, std::chrono::seconds(30)));
    EXPECT_EQ(live.macro(waits.id).lastRun->status, Macro::RunStatus::success);
}

// The expanded card of a macro that waits for a free connection says so in the language of the moment,
// also when the language changes while it waits.
TEST(MacrosScreenPeer, AnExpandedCardSaysInTheCurrentLanguageThatItsMacroWaits) {
    LiveMacros live;
    // The language table below ends with a return to Romanian, so the test is only valid if it
    // also starts there.
    ASSERT_EQ(live.state().preferences().appLanguage, AppLanguage::romanian);
    ASSERT_TRUE(live.openTenConnectedTabs());
    auto waits = macroOn(live.host, "Waits", {step("Echo", "echo through")});
    live.state().updateMacros([&](std::vector<Macro>& all) { all = {waits}; });
    ShownMacros shown(live.state(), live.engine);
    shown.card(waits.id)->expandButton()->click();
    shown.card(waits.id)->runButton()->click();
    // Formats the text in the language set at the moment of the call, so it must be called after
    // the switch to get the new wording.
    const auto waitLine = [&](std::string_view key) {
        return live.state().localizedFormat(key, {std::int64_t{10}, std::int64_t{10}});
    };
    // Gives an empty string when the card or its output label is missing, so polling goes on
    // instead of failing on a null pointer.
    const auto shownLine = [&] {
        auto* card = shown.card(waits.id);
        auto* output = card ? card->findChild<QLabel*>("macroLastOutput") : nullptr;
        return output ? output->text().toStdString() : std::string();
    };
    const auto shownChip = [&] {
        auto* card = shown.card(waits.id);
        return card && card->connectionWait() ? card->connectionWait()->text().toStdString() : std::string();
    };
    ASSERT_TRUE(Runner::runUntil([&] { return shownLine() == waitLine("connectionLimit.waiting"); }, std::chrono::seconds(30)))
        << shownLine();
    ASSERT_TRUE(shown.screen->expandedMacros().contains(waits.id));
    test::saveScreenshot(*shown.screen, "macros-waiting-expanded-ro");

    const struct {
        AppLanguage language;
        const char* screenshot;
    } switches[] = {
        {AppLanguage::english, "macros-waiting-expanded-en"},
        {AppLanguage::german, "macros-waiting-expanded-de"},
        {AppLanguage::romanian, "macros-waiting-expanded-ro-again"},
    };
    std::vector<std::string> seen{waitLine("connectionLimit.waiting")};
    for (const auto& row : switches) {
        live.state().setAppLanguage(row.language);
        const auto expected = waitLine("connectionLimit.waiting");
        // English and German must each differ from the texts seen before; otherwise a card that
        // kept its old text would pass. Romanian is left out of this check because it repeats the
        // first text on purpose.
        if (row.language != AppLanguage::romanian) {
            EXPECT_EQ(std::ranges::count(seen, expected), 0) << row.screenshot;
            seen.push_back(expected);
        }
        // The result is ignored on purpose: if the wait runs out, the comparison below fails and
        // prints both texts.
        Runner::runUntil([&] { return shownLine() == expected; }, std::chrono::seconds(5));
        EXPECT_EQ(shownLine(), expected) << row.screenshot;
        EXPECT_EQ(shownChip(), waitLine("connectionLimit.waitingShort")) << row.screenshot;
        EXPECT_TRUE(live.engine->hasLiveRun(waits.id)) << row.screenshot;
        test::saveScreenshot(*shown.screen, row.screenshot);
    }

    live.state().closeTab(std::ranges::find(live.state().tabs(), AppRoute::terminal, &SessionTab::route)->id);
    ASSERT_TRUE(Runner::runUntil([&] { return !live.engine->hasLiveRun(waits.id); }, std::chrono::seconds(30)));
    EXPECT_EQ(live.macro(waits.id).lastRun->status, Macro::RunStatus::success);
    EXPECT_NE(shownLine(), waitLine("connectionLimit.waiting"));
}

TEST(MacrosScreenPeer, AMacroThatAsksFirstRunsOnlyAfterRuleazaAndStopNeedsNoQuestion) {
    LiveMacros live;
    // The long sleep keeps the step running until Stop is clicked, and the last argument makes the
    // macro ask before it runs.
    auto asks = macroOn(live.host, "Asks", {step("Wait", "sleep 30")}, true);
    live.state().updateMacros([&](std::vector<Macro>& all) { all = {asks}; });
    ShownMacros shown(live.state(), live.engine);
    auto& screen = *shown.screen;

    shown.card(asks.id)->runButton()->click();
    ASSERT_NE(screen.confirmationDialog(), nullptr);
    EXPECT_TRUE(screen.macroPendingConfirmation());
    EXPECT_EQ(screen.confirmationDialog()->text(), "Rulezi macro-ul „Asks”?");
    EXPECT_EQ(screen.confirmationDialog()->informativeText(),
              "Macro-ul va rula pe peer-host. Pașii cu risc pot modifica serverul.");
    // Finds a button by its visible text in the dialog that is open now. It returns null if none
    // matches, so callers check before clicking, and it must not be called without a dialog.
    const auto button = [&](const QString& text) -> QAbstractButton* {
        for (auto* each : screen.confirmationDialog()->buttons()) {
            if (each->text() == text) return each;
        }
        return nullptr;
    };
    ASSERT_NE(button("Anulează"), nullptr);
    button("Anulează")->click();
    Runner::settle();
    EXPECT_FALSE(screen.macroPendingConfirmation());
    EXPECT_FALSE(live.engine->hasLiveRun(asks.id));
    // A cancelled question must leave no trace, not even a stopped run in the history.
    EXPECT_FALSE(live.macro(asks.id).lastRun);

    shown.card(asks.id)->runButton()->click();
    ASSERT_NE(button("Ruleaza"), nullptr);
    button("Ruleaza")->click();
    Runner::settle();
    EXPECT_FALSE(screen.macroPendingConfirmation());
    // Waits for the step itself and not only for the run, so Stop is tried on a command that is
    // really under way.
    ASSERT_TRUE(Runner::runUntil([&] { return live.macro(asks.id).isRunning() && live.macro(asks.id).steps[0].state == StepState::running; },
                                 std::chrono::seconds(40)));
    // The same button starts and stops a run. The card has to catch up first, so that the click
    // below means Stop.
    Runner::settle();
    shown.card(asks.id)->runButton()->click();  // "■ Stop", no question
    EXPECT_FALSE(screen.macroPendingConfirmation());
    ASSERT_TRUE(Runner::runUntil([&] { return !live.engine->hasLiveRun(asks.id); }, std::chrono::seconds(30)));
    EXPECT_EQ(shown.card(asks.id)->statusPill()->text(), "STOPPED");
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

// Shows the button alone in a row of 300 by 80. With no margins it must fill the 300, while its
// height stays 34 although the row offers 80.
TEST(ModalCancelButton, TakesTheRowsWidthAtAFixedHeightAndIsRaisedOnlyWhilePressed) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new ModalCancelButton(QStringLiteral("Anulează"), &row);
    layout->addWidget(button);
    row.setFixedSize(300, 80);
    row.show();
    Runner::settle();
    EXPECT_EQ(button->width(), 300);
    EXPECT_EQ(button->height(), 34);
    // Samples one pixel of the background: 17 is half of the height of 34, and 6 lies close to the
    // left edge, away from the label.
    const auto centreColour = [&] { return button->grab().toImage().pixelColor(6, 17); };
    const QColor idle = centreColour();
    // Press and release are sent separately, so the colour can be read while the button is held
    // down.
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ(centreColour(), KestrixTheme::surfaceRaised);
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_EQ(centreColour(), idle);
    // If the idle colour were the raised one, the checks above would pass without any visible
    // change.
    EXPECT_NE(idle, KestrixTheme::surfaceRaised);
}

}  // namespace
}  // namespace kestrix
