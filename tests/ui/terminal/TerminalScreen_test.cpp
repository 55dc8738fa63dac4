/*
 * Runs the terminal screen in real windows and checks what a user would see and where the keyboard
 * goes. The first two tests work on application state alone, changing tabs, flags and preferences
 * and then letting the Qt loop settle before looking at child widgets found by object name. The
 * others go through TrustScreen, which starts two local SSH servers and sends typed keys and
 * clicks through the widgets to a real shell. Results arrive asynchronously there, so each step
 * waits for a visible condition before the next one acts. The wait for the prompt after trusting
 * the key matters most, since typing relies on a shell that is ready and a canvas that has the
 * focus.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "peers/SSHDPeer.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "shell/CommandInterrupt.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ui/shell/ShellBarsTestState.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/terminal/HostKeyTrustBar.hpp"
#include "ui/terminal/MoreActionsMenu.hpp"
#include "ui/terminal/StandardTerminalScreenParts.hpp"
#include "ui/terminal/StreamingDetails.hpp"
#include "ui/terminal/TerminalScreen.hpp"
#include "ui/terminal/TerminalTextView.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"

namespace kestrix {
namespace terminal_screen_test {

using Case = SSHConnectionState::Case;
using Settle = test::ShellBarsState;

// Searches the whole subtree and gives null when no descendant has both this name and type;
// details() relies on that null to end its loop.
template <typename T = QWidget>
T* child(const QWidget& root, const std::string& name) {
    return root.findChild<T*>(QString::fromStdString(name));
}

// The steps run in order on one state, so the deleted host is tried while the tab of the kept host
// is still there.
TEST(TerminalScreen, EmptyStateWithoutATabHostOrSession) {
    const auto kept = test::shellHost("kept");
    const auto gone = test::shellHost("gone");
    test::ShellBarsState fixture({kept, gone}, test::withoutNetwork);
    auto& state = *fixture.state;
    QWidget window;
    window.resize(900, 560);
    // The window owns the screen through Qt parenting and is declared after the fixture, so the
    // screen is destroyed while the state it refers to still exists.
    auto* screen = new TerminalScreen(state, {}, &window);
    screen->resize(window.size());
    window.show();
    Settle::settle();

    struct Step {
        const char* name;
        std::function<void()> action;
    };
    const std::vector<Step> steps{
        {"no active tab", [] {}},
        // Without a network runtime the state makes no session for the tab.
        {"a tab without a session", [&] { state.openHost(kept, AppRoute::terminal, false); }},
        {"a tab whose host was deleted", [&] {
             state.openHost(gone, AppRoute::terminal, false);
             state.deleteHost(gone);
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.action();
        // The screen is checked only after the Qt loop has run, so updates queued by the action
        // are included.
        Settle::settle();
        EXPECT_EQ(screen->sessionView(), nullptr);
        ASSERT_TRUE(child(*screen, "terminalScreen.empty")->isVisible());
    }
    EXPECT_EQ(child<QLabel>(*screen, "terminalScreen.empty.title")->text(), "Niciun host SSH selectat");
    test::saveScreenshot(window, "terminal-empty");
    // The click is delivered synchronously, so the flag can be read right away without settling.
    QTest::mouseClick(child(*screen, "terminalScreen.empty.newConsole"), Qt::LeftButton);
    EXPECT_TRUE(state.viewFlags().isNewConsoleOpen);
}

// Each part's factory makes a labelled widget, so the test sees which slot shows.
TerminalScreenParts labelledParts() {
    // Builds a factory that ignores the state and session it receives. The captured pointer stays
    // valid because the names are string literals, and the label belongs to the parent it is
    // given.
    const auto part = [](const char* name) {
        return [name](AppState&, std::shared_ptr<TerminalSessionViewModel>, QWidget* parent) -> QWidget* {
            auto* label = new QLabel(QString::fromLatin1(name), parent);
            label->setObjectName(QString::fromLatin1(name));
            return label;
        };
    };
    TerminalScreenParts parts;
    parts.searchBar = part("part.search");
    parts.aiExchangeCard = part("part.card");
    parts.aiComposer = part("part.composer");
    parts.historyPanel = part("part.history");
    parts.infoPanel = part("part.info");
    parts.moreActionsMenu = part("part.more");
    return parts;
}

// Uses label widgets in place of the real parts, so a failure here points at the screen's own slot
// logic and not at a part's content.
TEST(TerminalScreen, SlotsFollowTheViewStateAndCarryOverToAnotherTab) {
    const auto first = test::shellHost("first");
    const auto second = test::shellHost("second");
    test::ShellBarsState fixture({first, second});
    auto& state = *fixture.state;
    // Local AI has to be on from the start: the composer is expected to open below, and the last
    // step checks what switching it off does.
    state.updatePreferences([](AppPreferences& preferences) { preferences.localAIEnabled = true; });
    QWidget window;
    window.resize(900, 560);
    auto* screen = new TerminalScreen(state, labelledParts(), &window);
    screen->resize(window.size());
    window.show();
    state.openHost(first, AppRoute::terminal, false);
    Settle::settle();
    ASSERT_NE(screen->sessionView(), nullptr);
    // isVisibleTo asks whether the part would show if the screen did, so the answer depends only
    // on hiding done at or below the screen.
    const auto shown = [&](const char* name) { return child(*screen, name)->isVisibleTo(screen); };
    EXPECT_TRUE(shown("part.more"));
    for (const auto* name : {"part.search", "part.card", "part.composer", "part.history", "part.info"}) {
        EXPECT_FALSE(shown(name)) << name;
    }

    // A query set from elsewhere opens the search bar; the panels follow the application's flags.
    screen->currentSession()->setTerminalSearchQuery("  error ");
    state.updateViewFlags([](AppStateViewFlags& flags) {
        flags.isRightPanelOpen = true;
        flags.isHistoryPanelOpen = true;
    });
    // These values belong to the view and not to the session, which is why they are set through
    // screenState() and are expected to outlive the change of tab.
    screen->screenState().change([](ActiveTerminalScreenState::Values& values) {
        values.isAIComposerOpen = true;
        values.aiInput = "cât spațiu";
        values.historyQuery = "git";
    });
    Settle::settle();
    for (const auto* name : {"part.search", "part.composer", "part.history", "part.info"}) EXPECT_TRUE(shown(name)) << name;
    EXPECT_EQ(child(*screen, "activeTerminalScreen.infoSlot")->width(), 240);
    test::saveScreenshot(window, "terminal-slots-open");

    // Another tab: another session, the view's state carried over.
    const auto firstSession = screen->currentSession();
    state.openHost(second, AppRoute::terminal, false);
    Settle::settle();
    // Without a new session the checks below would prove nothing about carrying state over, so the
    // test stops here if the session is the same.
    ASSERT_NE(screen->currentSession(), firstSession);
    EXPECT_TRUE(shown("part.search"));
    EXPECT_TRUE(shown("part.composer"));
    EXPECT_EQ(screen->screenState().values().aiInput, "cât spațiu");

    // Local AI turned off: composer closed and its text emptied; the history filter stays.
    state.updatePreferences([](AppPreferences& preferences) { preferences.localAIEnabled = false; });
    Settle::settle();
    EXPECT_FALSE(shown("part.composer"));
    EXPECT_EQ(screen->screenState().values().aiInput, "");
    EXPECT_EQ(screen->screenState().values().historyQuery, "git");
}

// Reads the file byte for byte, without newline translation, so two results can be compared to
// show that nothing was rewritten. A file that can't be opened gives an empty string.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The fingerprint `ssh-keygen -lf` prints for a public key file.
std::string keygenFingerprint(const std::filesystem::path& publicKey) {
    // The single quotes keep a path with spaces together as one shell argument.
    const auto command = "ssh-keygen -lf '" + publicKey.string() + "'";
    // The deleter closes the pipe on every return path, and unique_ptr skips it when popen gave
    // null.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {};
    char buffer[512] = {};
    // No output, as when ssh-keygen fails, also gives an empty string; the caller asserts that the
    // result isn't empty before relying on the comparison.
    if (!std::fgets(buffer, sizeof buffer, pipe.get())) return {};
    std::istringstream words(buffer);
    std::string bits, fingerprint;
    // The line starts with the key length and then the fingerprint: from "256 SHA256:abc name
    // (ED25519)" the second word, "SHA256:abc", is kept.
    words >> bits >> fingerprint;
    return fingerprint;
}

// Two sshd peers with ed25519 host keys; the second stands for the first restarted with a new key.
struct TrustScreen {
    // With a single host key type, the key the server presents is the one whose public file the
    // test reads. The method is static because the member initialisers below call it while the
    // object is still being built.
    static test::SSHDPeer::Options ed25519Only() {
        test::SSHDPeer::Options options;
        options.hostKeyTypes = {"ed25519"};
        return options;
    }
    // Takes address, port and user from the running peer, so the peer must be constructed before
    // its host.
    static Host peerHost(const test::SSHDPeer& peer, const std::string& name) {
        auto host = test::shellHost(name);
        host.address = peer.host();
        host.port = peer.port();
        host.user = peer.username();
        return host;
    }

    // The hosts and the state already exist when this body runs; it adds the login data, then
    // builds the window. With no parts given the screen has no search bar or actions menu of the
    // standard set, so tests that need those pass standardTerminalScreenParts().
    explicit TrustScreen(TerminalScreenParts parts = {}) {
        // Both hosts are given the first peer's client key. The second is used only up to its host
        // key question, so no test here logs in to it.
        for (const auto& host : {first, restarted}) {
            credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peer.clientPrivateKeyPath().string(),
                                            test::credentialAccount(host));
        }
        // The state was built before the key paths were saved, so the connection requests are made
        // again to pick them up.
        fixture.state->rebuildSSHConnectionRequests();
        window.resize(1000, 600);
        screen = new TerminalScreen(*fixture.state, std::move(parts), &window);
        screen->resize(window.size());
        window.show();
        // Keyboard focus exists only in an active window, so the tests also wait for activation
        // before they check focus or type.
        window.activateWindow();
    }

    KestrixPill* pill() const { return child<KestrixPill>(*screen, "sessionHeaderBar.pill"); }
    // The bar shown; a replaced one may linger hidden until the loop deletes it.
    HostKeyTrustBar* trustBar() const {
        for (auto* bar : screen->findChildren<HostKeyTrustBar*>()) {
            if (bar->isVisible()) return bar;
        }
        return nullptr;
    }
    // Looked up on each call and not cached, since opening another host can put a different view
    // on the screen.
    TerminalTextView* view() const { return child<TerminalTextView>(*screen, "terminalTextView"); }
    // Whether a row of the view, without its trailing blanks, satisfies `matches`.
    template <typename Matches>
    bool viewShowsLineWhere(Matches matches) const {
        const auto& lines = view()->plainLines();
        // A row of blanks makes find_last_not_of return npos, and npos + 1 wraps to 0, so it
        // compares as empty text. For "hi   " the last non-blank is at index 1 and the first 2
        // characters are kept.
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& shown) {
            return matches(std::string_view(shown).substr(0, shown.find_last_not_of(' ') + 1));
        });
    }
    // Comparing the whole row tells a command's output from its echo: the row "hi" matches, while
    // a prompt row ending in "echo hi" doesn't.
    bool viewShowsLine(const std::string& line) const {
        return viewShowsLineWhere([&](std::string_view shown) { return shown == line; });
    }
    // Needs a visible trust bar. Labels are numbered from 0 without gaps, so the first missing
    // number ends the list.
    std::vector<QString> details() const {
        std::vector<QString> texts;
        for (int index = 0;; ++index) {
            auto* label = child<QLabel>(*trustBar(), "hostKeyTrustBar.detail." + std::to_string(index));
            if (!label) return texts;
            texts.push_back(label->text());
        }
    }
    // Opens a tab and waits until the host key question is pending, the session is idle and the
    // bar is visible. A timeout is recorded but the session is still returned, so callers check
    // trustBar() before using it.
    std::shared_ptr<TerminalSessionViewModel> open(const Host& host) {
        fixture.state->openHost(host, AppRoute::terminal, false);
        auto session = fixture.state->activeTerminalSessionModel();
        EXPECT_TRUE(Settle::runUntil([&] { return session->pendingHostKeyState() && !session->isBusy() && trustBar(); }))
            << session->transcriptText();
        Settle::settle();
        return session;
    }

    // Opens the first host, trusts its key from the bar and waits for the prompt with the keyboard on the terminal.
    std::shared_ptr<TerminalSessionViewModel> openTrusted() {
        // Failures are recorded with ADD_FAILURE and reported as null, because the ASSERT macros
        // can't be used in a function that returns a value. Callers assert on the result.
        auto session = open(first);
        if (!trustBar()) {
            ADD_FAILURE() << "no trust bar: " << session->transcriptText();
            return nullptr;
        }
        QTest::mouseClick(child(*trustBar(), "hostKeyTrustBar.action"), Qt::LeftButton);
        // Both conditions are needed before typing: the focus puts keys on the canvas, and the
        // observed prompt shows that the shell reads them.
        if (!Settle::runUntil([&] { return view()->canvas()->hasFocus() && session->lastObservedPromptLine().has_value(); })) {
            ADD_FAILURE() << session->transcriptText();
            return nullptr;
        }
        return session;
    }

    // The order of the members matters. The peers come before the hosts that read their ports, the
    // folder and credentials before the fixture whose callback uses them, and the window last, so
    // that it and its screen go before the state.
    test::SSHDPeer peer{ed25519Only()};
    test::SSHDPeer peerWithNewKey{ed25519Only()};
    Host first = peerHost(peer, "peer");
    Host restarted = peerHost(peerWithNewKey, "peer restarted");
    test::TemporaryDirectory folder{"terminal-screen-trust"};
    std::shared_ptr<SSHCredentialStore> credentials = std::make_shared<SSHCredentialStore>(
        std::make_shared<InMemorySecretStore>(), folder.path() / "ssh-auth-preferences.json");
    test::ShellBarsState fixture{{first, restarted}, [this](AppStateDependencies& dependencies) {
                                     dependencies.sshCredentialStore = credentials;
                                 }};
    QWidget window;
    TerminalScreen* screen = nullptr;
};

// Opening the transcript search gives its field the keyboard, so the first letters search instead of reaching
// the shell; Escape in the field gives the keyboard back to the terminal and leaves the bar open.
TEST(TerminalScreen, TheSearchFieldTakesTheKeyboardWhenItOpensAndEscapeGivesItBack) {
    TrustScreen trust(standardTerminalScreenParts());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&trust.window));
    const auto session = trust.openTrusted();
    ASSERT_NE(session, nullptr);

    // Found by type, since the menu comes from the standard parts and not from this test.
    auto* more = trust.screen->findChild<MoreActionsMenu*>();
    ASSERT_NE(more, nullptr);
    // The menu is filled by hand and the action triggered directly, so no popup opens that could
    // hold the keyboard while the focus is checked.
    more->rebuildMenu();
    auto* search = more->actionsMenu()->findChild<QAction*>("terminal.moreActions.search");
    ASSERT_NE(search, nullptr);
    search->trigger();
    auto* field = child<QLineEdit>(*trust.screen, "terminal.searchBar.query");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(Settle::runUntil([&] { return field->isVisible() && field->hasFocus(); }));
    // Keys go to whichever widget has the focus, as from a real keyboard, so letters that go
    // astray would show up in the checks below.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("root"));
    EXPECT_EQ(field->text(), QStringLiteral("root"));
    EXPECT_EQ(session->terminalSearchQuery(), "root");
    Settle::settle();
    test::saveScreenshot(trust.window, "terminal-search-field-focused");

    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_TRUE(Settle::runUntil([&] { return trust.view()->canvas()->hasFocus(); }));
    EXPECT_TRUE(field->isVisible());
    // The echoed command contains the sum and only its result contains 5, so the row "back-5"
    // proves that the shell ran the line.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("echo back-$((2+3))"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(Settle::runUntil([&] { return trust.viewShowsLine("back-5"); })) << session->transcriptText();
    // The shell never saw the query's letters.
    EXPECT_EQ(session->transcriptText().find("rootecho"), std::string::npos);
    // The field is unchanged, so none of the command's letters went into it either.
    EXPECT_EQ(field->text(), QStringLiteral("root"));
}

// Stop sends one Ctrl+C; a command that ignores it and keeps printing stays running in the header, whose
// details say output still arrives, until its shell takes input again.
TEST(TerminalScreen, StopOnACommandThatKeepsPrintingLeavesItRunningUntilItEnds) {
    TrustScreen trust(standardTerminalScreenParts());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&trust.window));
    const auto session = trust.openTrusted();
    ASSERT_NE(session, nullptr);

    // An empty trap makes bash ignore the interrupt, and the sleeps it starts inherit that. 150
    // rounds of 0.02 seconds keep output coming for at least 3 seconds, and the outer shell prints
    // the LOOP line only once bash has ended.
    QTest::keyClicks(trust.view()->canvas(), QStringLiteral(
        "bash -c 'trap \"\" INT; for i in $(seq 150); do echo tick-$i; sleep 0.02; done'; echo LOOP-$((40+2))"));
    QTest::keyClick(trust.view()->canvas(), Qt::Key_Return);
    // Stopping at the fifth line leaves about 145 rounds, nearly 3 seconds, in which the status
    // can be seen.
    ASSERT_TRUE(Settle::runUntil([&] { return trust.viewShowsLine("tick-5"); })) << session->transcriptText();
    ASSERT_EQ(trust.pill()->text(), "● STREAM");
    QTest::mouseClick(child(*trust.screen, "sessionHeaderBar.stop"), Qt::LeftButton);
    auto* details = child<StreamingDetailsView>(*trust.screen, "sessionHeaderBar.streamingDetails");
    ASSERT_NE(details, nullptr);
    // Built from the application's own localized text, so the check follows the interface
    // language. The separator shows that the status is appended to other details.
    const auto arriving = QString::fromStdString(
        " · " + trust.fixture.state->localizedText(CommandInterrupt::outputArrivingStatusText));
    ASSERT_TRUE(Settle::runUntil([&] { return details->fullText().endsWith(arriving); }))
        << details->fullText().toStdString();
    EXPECT_EQ(trust.pill()->text(), "● STREAM");
    Settle::settle();
    // text() is what the label shows and fullText() what it was given; they differ when the header
    // is too narrow for the whole line.
    EXPECT_EQ(details->text(), details->fullText()) << "the details are cut";
    test::saveScreenshot(trust.window, "terminal-stop-output-arriving");

    ASSERT_TRUE(Settle::runUntil([&] { return trust.pill()->text() == "● LIVE"; })) << session->transcriptText();
    // Running to its end: the loop printed every line and the shell went on after it.
    const auto transcript = session->transcriptText();
    // The typed command holds "tick-$i" and "LOOP-$((40+2))", so neither of these two strings can
    // come from its echo.
    EXPECT_NE(transcript.find("tick-150"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("LOOP-42"), std::string::npos) << transcript;
}

// Follows one key from unknown to trusted, uses the live shell it leads to, and then offers that
// trusted key's account a different key.
TEST(TerminalScreen, TrustingAnUnknownKeyGoesLiveAndAChangedKeyIsNeverTrustedFromTheBar) {
    TrustScreen trust;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&trust.window));

    const auto session = trust.open(trust.first);
    ASSERT_NE(session->pendingHostKeyState()->asUnknown(), nullptr);
    // A copy is taken because the pending question goes away once the key is trusted, while the
    // key is needed again for the checks and for the second host.
    const auto shownKey = session->pendingHostKeyState()->asUnknown()->key;
    ASSERT_NE(trust.trustBar(), nullptr);
    EXPECT_EQ(trust.details().size(), 2u);
    EXPECT_EQ(child<KestrixSmallButton>(*trust.trustBar(), "hostKeyTrustBar.action")->style(), KestrixSmallButton::Style::amber);
    EXPECT_EQ(trust.pill()->text(), "● SYNC");
    // While the question is open the terminal must not hold the keyboard, or typed text would go
    // to a shell that isn't there yet.
    EXPECT_FALSE(trust.view()->canvas()->hasFocus());
    test::saveScreenshot(trust.window, "terminal-trust-unknown");

    QTest::mouseClick(child(*trust.trustBar(), "hostKeyTrustBar.copy"), Qt::LeftButton);
    // ssh-keygen computes the fingerprint from the server's own key file, so the copied text is
    // checked against a source outside the application.
    const auto expected = keygenFingerprint(trust.peer.hostPublicKeyPath("ed25519"));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected);

    QTest::mouseClick(child(*trust.trustBar(), "hostKeyTrustBar.action"), Qt::LeftButton);
    // All three must hold at the same moment: connected, question gone, and keyboard handed to the
    // terminal.
    ASSERT_TRUE(Settle::runUntil([&] {
        return trust.pill()->text() == "● LIVE" && trust.trustBar() == nullptr && trust.view()->canvas()->hasFocus();
    })) << session->transcriptText();
    EXPECT_EQ(shownKey.fingerprint, expected);
    // Asks the store itself, so the decision is shown to be recorded and not just reflected in the
    // header.
    EXPECT_NE(trust.fixture.hostKeys->verify(test::credentialAccount(trust.first), shownKey).asTrusted(), nullptr);

    ASSERT_TRUE(Settle::runUntil([&] { return session->lastObservedPromptLine().has_value(); })) << session->transcriptText();
    QTest::keyClicks(trust.view()->canvas(), QStringLiteral("echo hi"));
    QTest::keyClick(trust.view()->canvas(), Qt::Key_Return);
    ASSERT_TRUE(Settle::runUntil([&] { return trust.viewShowsLine("hi"); })) << session->transcriptText();
    test::saveScreenshot(trust.window, "terminal-connected");

    // A panel's command goes to the live shell, trimmed.
    EXPECT_EQ(runPanelCommand(trust.screen, *session, "  echo panel-$((40+2))\n"), PanelCommandOutcome::sent);
    ASSERT_TRUE(Settle::runUntil([&] { return trust.viewShowsLine("panel-42"); })) << session->transcriptText();

    // A running command streams and Stop interrupts it.
    QTest::keyClicks(trust.view()->canvas(), QStringLiteral("cat"));
    QTest::keyClick(trust.view()->canvas(), Qt::Key_Return);
    ASSERT_TRUE(Settle::runUntil([&] {
        return trust.pill()->text() == "● STREAM" && child(*trust.screen, "sessionHeaderBar.stop")->isVisible();
    })) << session->transcriptText();
    EXPECT_TRUE(child(*trust.screen, "sessionHeaderBar.disconnect")->isVisible());
    // The state shows as soon as the line is sent; the shot waits for its echo on the prompt row.
    ASSERT_TRUE(Settle::runUntil([&] {
        // The prompt of the test shell ends in "#", so the row has to end in "# cat" once the echo
        // has arrived.
        return trust.viewShowsLineWhere([](std::string_view shown) { return shown.ends_with("# cat"); });
    })) << session->transcriptText();
    test::saveScreenshot(trust.window, "terminal-streaming");
    QTest::mouseClick(child(*trust.screen, "sessionHeaderBar.stop"), Qt::LeftButton);
    ASSERT_TRUE(Settle::runUntil([&] {
        return trust.pill()->text() == "● LIVE" && !child(*trust.screen, "sessionHeaderBar.stop")->isVisible();
    })) << session->transcriptText();
    // What is typed after Stop reaches the shell: the keyboard is the terminal's, not Disconnect's.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // The Stop button is hidden by now, and hiding a focused button makes Qt move the focus on, so
    // the target is checked explicitly.
    EXPECT_EQ(QApplication::focusWidget(), trust.view()->canvas()) << QApplication::focusWidget()->objectName().toStdString();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("echo after stop-$((1+1))"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(Settle::runUntil([&] { return trust.viewShowsLine("after stop-2"); })) << session->transcriptText();
    EXPECT_EQ(session->connectionState().stateCase(), SSHConnectionState::Case::connected);

    // The restarted server presents a new key where the old one is trusted.
    trust.fixture.hostKeys->trust(test::credentialAccount(trust.restarted), shownKey);
    // Read after the entry above is stored and before the connection starts, so any later
    // difference comes from handling the changed key.
    const auto trustFile = fileText(trust.fixture.hostKeys->fileURL());
    const auto changedSession = trust.open(trust.restarted);
    ASSERT_NE(changedSession->pendingHostKeyState()->asChanged(), nullptr);
    ASSERT_NE(trust.trustBar(), nullptr);
    // A changed key shows one detail more than the two of an unknown key.
    EXPECT_EQ(trust.details().size(), 3u);
    EXPECT_EQ(child<KestrixSmallButton>(*trust.trustBar(), "hostKeyTrustBar.action")->style(), KestrixSmallButton::Style::danger);
    test::saveScreenshot(trust.window, "terminal-trust-changed");

    // On a changed key the same button leads to the settings. The question stays pending and the
    // stored keys stay identical to the byte.
    QTest::mouseClick(child(*trust.trustBar(), "hostKeyTrustBar.action"), Qt::LeftButton);
    Settle::runUntil([&] { return !changedSession->isBusy(); });
    EXPECT_EQ(trust.fixture.state->route(), AppRoute::settings);
    EXPECT_NE(changedSession->pendingHostKeyState()->asChanged(), nullptr);
    EXPECT_EQ(fileText(trust.fixture.hostKeys->fileURL()), trustFile);
}

}  // namespace terminal_screen_test
}  // namespace kestrix
