/*
 * Drives the split screen against real SSH servers, one for each pane, to show which shells
 * receive a command and how the panes display the result. Commands go in through the command bar
 * or the application state and leave their traces in files that the test reads back, so the proof
 * of delivery does not depend on what a terminal draws. The fixture serves the tests with three
 * panes; the test with narrow panes builds its own servers and login accounts. Host indices and
 * pane indices agree only until a pane is closed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "SplitScreenTestSupport.hpp"
#include "peers/SSHDPeer.hpp"
#include "peers/TemporaryAccount.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "platform/Text.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/terminal/BroadcastBar.hpp"
#include "ui/terminal/SplitTerminalPaneView.hpp"
#include "ui/terminal/TerminalTextView.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"

namespace kestrix {
namespace {

// Three hosts on three sshd peers, shown in the three panes of a split screen. Each command the test runs
// appends a word to a file named after the server port that received it, so the file says which host ran it.
class SplitScreenPeerTest : public ::testing::Test {
protected:
    // The hosts come first because the window is built from them and the credentials are stored
    // under their accounts. The connection requests are rebuilt last, when a key preference has
    // been saved for each host.
    SplitScreenPeerTest() {
        for (std::size_t index = 0; index < peers.size(); ++index) {
            auto host = test::shellHost(names[index]);
            host.address = peers[index].host();
            host.port = peers[index].port();
            host.user = peers[index].username();
            hosts.push_back(host);
        }
        split = std::make_unique<test::SplitScreenWindow>(hosts, [this](AppStateDependencies& dependencies) {
            dependencies.sshCredentialStore = credentials;
        });
        for (std::size_t index = 0; index < peers.size(); ++index) {
            credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, peers[index].clientPrivateKeyPath().string(),
                                            test::credentialAccount(hosts[index]));
        }
        split->state().rebuildSSHConnectionRequests();
    }

    // Opens three panes and waits until every pane's session takes input, trusting each new host key.
    void connectAll() {
        // The layout is set to three panes before hosts are assigned to the positions 0 to 2, and
        // the window opens only when all have a host.
        split->state().updateViewFlags([](AppStateViewFlags& flags) { flags.splitLayout = 3; });
        for (std::size_t index = 0; index < hosts.size(); ++index) {
            split->state().assignSplitHost(hosts[index].id, static_cast<int>(index));
        }
        split->open(1400, 560);
        // The condition below is polled many times, so this set remembers the sessions whose key
        // was already trusted.
        std::set<TerminalSessionViewModel*> trusted;
        const auto ready = [&] {
            bool all = true;
            for (std::size_t index = 0; index < hosts.size(); ++index) {
                auto* view = split->pane(index)->terminalView();
                // A pane without a terminal view has no session to ask yet, so this round ends and
                // the next one looks again.
                if (!view) return false;
                const auto& session = view->session();
                // The insertion stands last on purpose: a session enters the set only when its key
                // is pending and it is not busy, so a round that comes too early does not use up
                // its one turn.
                if (session->pendingHostKeyState() && !session->isBusy() && trusted.insert(session.get()).second) {
                    session->trustHostKeyAndReconnect();
                }
                // The result is collected instead of returning at the first pane that is not
                // ready, so the keys of later panes are trusted in the same round.
                all = all && session->isReadyForInput() && !session->isAwaitingPrompt() &&
                      view->statusPill()->text() == "LIVE";
            }
            return all;
        };
        ASSERT_TRUE(split->runUntil(ready)) << describe();
    }

    // Takes the index of a host, not of a pane. A host that has received nothing has no file, and
    // the result is then an empty string.
    std::string marks(std::size_t hostIndex) const {
        std::ifstream file(folder.path() / ("got-" + std::to_string(peers[hostIndex].port())));
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Runs the word's command from the bar and waits until the hosts expected to receive it have it.
    void runWord(const std::string& word, const std::vector<std::size_t>& receivers) {
        auto& bar = *split->screen->commandBar();
        // Each remote shell expands the variable for itself. SSH_CONNECTION ends with the server's
        // port, and "##* " removes everything up to the last blank, so a value ending in "50000
        // server 2201" becomes "2201". The same text therefore writes to a different file on each
        // server.
        bar.field()->setText(QString::fromStdString("echo " + word + " >> " + folder.path().string() +
                                                    "/got-${SSH_CONNECTION##* }"));
        QTest::mouseClick(bar.findChild<KestrixSmallButton*>("splitScreen.run"), Qt::LeftButton);
        // The bar empties itself on sending, before any server has answered.
        EXPECT_EQ(bar.command(), "") << word;
        ASSERT_TRUE(split->runUntil([&] {
            for (const auto index : receivers) {
                // The line break is part of the search, so a word counts only once its whole line
                // has been written. Hosts outside the list are not checked here; the tests compare
                // the full files for that.
                if (marks(index).find(word + "\n") == std::string::npos) return false;
            }
            return true;
        })) << word << "\n" << describe();
    }

    void clickTerminal(std::size_t pane) {
        // A click on the drawing surface makes this pane the active one, which is where the bar
        // sends while broadcast is off.
        QTest::mouseClick(split->pane(pane)->terminalView()->terminal()->canvas(), Qt::LeftButton);
        split->settle();
    }

    // Failure text with the transcript and file of each host and the state of each pane. Sessions,
    // panes and views are tested before use, because this may run while they are still missing or
    // after a pane was closed.
    std::string describe() {
        std::string text;
        for (std::size_t index = 0; index < hosts.size(); ++index) {
            if (const auto session = split->session(index)) {
                text += hosts[index].name + ": " + session->transcriptText() + "\n";
            }
            text += "marks " + hosts[index].name + ": " + marks(index) + "\n";
            if (index < split->screen->panes().size()) {
                if (auto* view = split->pane(index)->terminalView()) {
                    const auto& viewport = view->session()->lastViewport();
                    text += "pane " + std::to_string(index) + ": " + view->statusPill()->text().toStdString() + ", " +
                            std::to_string(view->terminal()->renderSnapshot().columns) + " columns drawn, viewport " +
                            (viewport ? std::to_string(viewport->columns) : std::string("none")) + "\n";
                }
            }
        }
        return text;
    }

    // The servers, the folder and the credential store are declared before the window, so the
    // window is destroyed first, while what it uses still exists.
    std::array<test::SSHDPeer, 3> peers;
    std::array<std::string, 3> names{"alpha", "beta", "gamma"};
    std::vector<Host> hosts;
    test::TemporaryDirectory folder{"ui-split-peers"};
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<SSHCredentialStore> credentials =
        std::make_shared<SSHCredentialStore>(secrets, folder.path() / "ssh-auth-preferences.json");
    std::unique_ptr<test::SplitScreenWindow> split;
};

TEST_F(SplitScreenPeerTest, BroadcastReachesEveryPaneAndOffReachesOnlyTheActiveOneAlsoAfterPanesClose) {
    connectAll();
    // A fatal failure inside the helper leaves only the helper, so the test has to ask for it and
    // stop here itself.
    ASSERT_FALSE(HasFatalFailure());

    split->state().updateViewFlags([](AppStateViewFlags& flags) { flags.splitBroadcastEnabled = true; });
    split->settle();
    runWord("b1", {0, 1, 2});

    // Broadcast off: only the clicked pane runs it; the broadcast after it shows the others skipped it.
    split->state().updateViewFlags([](AppStateViewFlags& flags) { flags.splitBroadcastEnabled = false; });
    clickTerminal(1);
    ASSERT_EQ(split->screen->focusedPaneIndex(), 1);
    // Keyboard focus may arrive later than the change of active pane, so it is awaited separately.
    ASSERT_TRUE(split->runUntil([&] { return split->pane(1)->terminalView()->terminal()->canvas()->hasFocus(); }));
    runWord("f1", {1});
    split->state().updateViewFlags([](AppStateViewFlags& flags) { flags.splitBroadcastEnabled = true; });
    runWord("b2", {0, 1, 2});
    // Every terminal has drawn its remote shell at the size of its pane, and is back at the prompt.
    ASSERT_TRUE(split->runUntil([&] {
        // Three things must hold in a pane at once: the login text is drawn, the drawn width
        // equals the width given to the session, and the pill is back at LIVE. Otherwise the
        // picture could show a pane halfway through a change.
        for (std::size_t pane = 0; pane < 3; ++pane) {
            auto* view = split->pane(pane)->terminalView();
            const auto& lines = view->terminal()->plainLines();
            const auto& viewport = view->session()->lastViewport();
            const bool drawn = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                return line.find("Last login") != std::string::npos;
            });
            if (!drawn || !viewport || view->terminal()->renderSnapshot().columns != viewport->columns ||
                view->statusPill()->text() != "LIVE") {
                return false;
            }
        }
        return true;
    })) << describe();
    test::saveScreenshot(*split->window, "split-three-panes-connected");
    // The files are compared whole. Had the command sent without broadcast reached alpha or gamma,
    // "f1" would stand between "b1" and "b2" there, because each shell runs its commands in order.
    EXPECT_EQ(marks(0), "b1\nb2\n");
    EXPECT_EQ(marks(1), "b1\nf1\nb2\n");
    EXPECT_EQ(marks(2), "b1\nb2\n");
    ASSERT_FALSE(split->state().history().empty());
    // The newest entry comes first, so a broadcast records gamma, the host of the last pane, in
    // front.
    EXPECT_EQ(split->state().history().front().hostName, "gamma");

    // Closing pane 0 moves beta, the active host, to pane 0; the next command still goes to beta.
    QTest::mouseClick(split->pane(0)->findChild<QToolButton*>("splitPane.close"), Qt::LeftButton);
    split->settle();
    split->state().updateViewFlags([](AppStateViewFlags& flags) { flags.splitBroadcastEnabled = false; });
    split->settle();
    ASSERT_EQ(split->screen->focusedPaneIndex(), 0);
    // The list names hosts, not panes: beta is still host 1 although it now sits in pane 0.
    runWord("f2", {1});
    split->state().updateViewFlags([](AppStateViewFlags& flags) { flags.splitBroadcastEnabled = true; });
    runWord("b3", {1, 2});
    EXPECT_EQ(marks(1), "b1\nf1\nb2\nf2\nb3\n");
    EXPECT_EQ(marks(2), "b1\nb2\nb3\n");
    EXPECT_EQ(marks(0), "b1\nb2\n") << "the closed pane's host got no more";
}

// A command sent while the pane's shell runs another waits for it: the markers the running one prints end
// nothing, the next line is no input of its `read`, and it runs once the first has ended.
TEST_F(SplitScreenPeerTest, ACommandSentWhileAnotherRunsWaitsForItsEnd) {
    connectAll();
    ASSERT_FALSE(HasFatalFailure());
    // The path is built here and not by the shell, because these commands go to the first host
    // alone.
    const auto file = (folder.path() / ("got-" + std::to_string(peers[0].port()))).string();
    auto& state = split->state();
    // Between "a" and "b" the command prints a prompt marker, and then a marker for a finished
    // command. After that it stops in read until a line arrives. The terminal swallows the
    // markers, so the row shows as "ab".
    state.broadcastSplitCommand("printf 'a\\033]633;A\\007b\\n'; printf '\\033]633;D;0\\007'; read line; echo got-$line >> " + file,
                                false, hosts[0].id);
    // Sent at once, while the first command is still running or about to.
    state.broadcastSplitCommand("echo second >> " + file, false, hosts[0].id);
    const auto session = split->session(0);
    const auto shows = [&](const std::string& row) {
        const auto rows = session->terminalRenderSnapshot().plainTextLines();
        return std::any_of(rows.begin(), rows.end(),
                           [&](const std::string& line) { return text::trimmingWhitespaceAndNewlines(line) == row; });
    };
    // The row "ab" shows that the markers have been printed and that the shell has reached, or is
    // about to reach, the read.
    ASSERT_TRUE(split->runUntil([&] { return shows("ab"); })) << describe();
    // The session still waits although a finish marker went by, and the file is empty because
    // neither command has come as far as its echo.
    EXPECT_TRUE(session->isAwaitingPrompt()) << describe();
    EXPECT_EQ(marks(0), "");
    // Terminal input is not held back like a command: it goes to the running program and answers
    // its read.
    session->sendTerminalInput(TerminalInputEvent::text("typed"));
    session->sendTerminalInput(TerminalInputEvent::key(TerminalInputEvent::Kind::enter));
    // The exact content settles both points. Had the second command been taken as input, the first
    // line would be "got-echo second" and so on instead of "got-typed".
    ASSERT_TRUE(split->runUntil([&] { return marks(0) == "got-typed\nsecond\n"; })) << describe();
    ASSERT_TRUE(split->runUntil([&] { return !session->isAwaitingPrompt(); })) << describe();
    EXPECT_EQ(session->lastCompletedCommand()->command, "echo second >> " + file);
    // Broadcast was off and the first host was named, so beta received nothing.
    EXPECT_EQ(marks(1), "");
}

// Each of three panes gives its shell the grid it shows, and wraps a long line inside it with no sideways scroll.
TEST_F(SplitScreenPeerTest, EachPaneGivesItsShellTheSizeItShows) {
    connectAll();
    ASSERT_FALSE(HasFatalFailure());
    split->state().updateViewFlags([](AppStateViewFlags& flags) { flags.splitBroadcastEnabled = true; });
    split->settle();
    // The grid the pane shows at this moment, as rows and columns. A pane that cannot compute one
    // gives 0 by 0, which does not match a real size.
    const auto gridOf = [&](std::size_t pane) {
        auto* view = split->pane(pane)->terminalView()->terminal();
        const auto viewport = view->computeViewport(0, 0, 0);
        return viewport ? std::pair{viewport->rows, viewport->columns} : std::pair{std::int64_t{0}, std::int64_t{0}};
    };
    // The sessions settle on their panes' sizes first.
    ASSERT_TRUE(split->runUntil([&] {
        // A session can still hold the size from before the last layout change. Running the
        // command too early would record that size, so all three must agree with their panes
        // first.
        for (std::size_t pane = 0; pane < 3; ++pane) {
            const auto& held = split->pane(pane)->terminalView()->session()->lastViewport();
            const auto [rows, columns] = gridOf(pane);
            if (!held || held->rows != rows || held->columns != columns) return false;
        }
        return true;
    })) << describe();
    auto& bar = *split->screen->commandBar();
    const auto sizeFile = [&](std::size_t index) { return folder.path() / ("size-" + std::to_string(peers[index].port())); };
    // stty size prints rows and columns as the remote shell knows them. The printf pads a 0 to 198
    // digits between two letters, which makes a line of 200 characters, long enough to need
    // wrapping in a pane.
    bar.field()->setText(QString::fromStdString("stty size > " + folder.path().string() + "/size-${SSH_CONNECTION##* }; printf 'L%0198dL\\n' 0"));
    QTest::mouseClick(bar.findChild<KestrixSmallButton*>("splitScreen.run"), Qt::LeftButton);
    // The shell creates the file before stty writes to it, so the wait is for a first line with
    // content and not just for the file.
    ASSERT_TRUE(split->runUntil([&] {
        for (std::size_t index = 0; index < 3; ++index) {
            std::ifstream file(sizeFile(index));
            std::string line;
            if (!std::getline(file, line) || line.empty()) return false;
        }
        return true;
    })) << describe();
    for (std::size_t pane = 0; pane < 3; ++pane) {
        auto* paneView = split->pane(pane)->terminalView();
        // The host belonging to a pane is found through its session, so the test does not rely on
        // panes and hosts being in the same order.
        std::size_t index = 0;
        while (index < hosts.size() && split->session(index) != paneView->session()) ++index;
        ASSERT_LT(index, hosts.size());
        std::ifstream file(sizeFile(index));
        std::int64_t rows = 0;
        std::int64_t columns = 0;
        file >> rows >> columns;
        EXPECT_EQ(std::pair(rows, columns), gridOf(pane)) << "pane " << pane << "\n" << describe();
        auto* view = paneView->terminal();
        // The printed line begins with "L000" at the start of a row. The echoed command contains
        // "L%0198d" instead, so it cannot be mistaken for the output.
        ASSERT_TRUE(split->runUntil([&] {
            const auto& lines = view->plainLines();
            return std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("L000", 0) == 0; });
        })) << describe();
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible()) << pane;
        // The surface is exactly as wide as the visible area, so nothing lies off to the side even
        // if the scroll bar were merely hidden.
        EXPECT_EQ(view->canvas()->width(), view->viewport()->width()) << pane;
        for (const auto& line : view->renderSnapshot().lines) {
            // Holds for each drawn row, and so also for the wrapped pieces of the long line.
            EXPECT_LE(static_cast<std::int64_t>(line.cellCount()), columns) << pane << ": " << std::string_view(line.plainText);
        }
    }
    test::saveScreenshot(*split->window, "split-three-panes-grid");
}

// Panes so narrow that bash and zsh wrap their echo of the command the bar sends: each pane keeps its prompt
// whole with the command as typed after it, and shows the output on a row of its own under it. "$((6*7))"
// tells the output from the echo. Each pane has a server of its own, so each asks about its own new key.
TEST(SplitScreenNarrowPanes, BroadcastOutputLandsUnderEachPanesPromptInBashAndZsh) {
    // The test adds login accounts to the system and writes to their home folders. Where that is
    // not possible, or a shell is missing, it is skipped and does not fail.
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "creating a login account needs root";
    if (!std::filesystem::exists("/usr/bin/zsh")) GTEST_SKIP() << "zsh missing";
    test::SSHDPeer::Options options;
    // The temporary accounts sign in with passwords, which the servers have to allow.
    options.passwordAuthentication = true;
    std::array<test::SSHDPeer, 2> peers{test::SSHDPeer(options), test::SSHDPeer(options)};
    test::TemporaryAccount bashAccount("/bin/bash");
    test::TemporaryAccount zshAccount("/usr/bin/zsh");
    // Fixed prompts make the rows predictable. In the home folder bash shows the account name
    // followed by "@vm:~$", and in zsh "%%" stands for one percent sign. The files must be written
    // before the first login, because a shell reads them when it starts.
    std::ofstream("/home/" + bashAccount.name() + "/.bashrc") << "PS1='\\u@vm:\\w\\$ '\n";
    std::ofstream("/home/" + zshAccount.name() + "/.zshrc") << "PS1='vm%% '\n";
    struct Pane {
        std::string shell;
        std::string user;
        std::string password;
        std::string promptStart;
    };
    const std::vector<Pane> panes{{"bash", bashAccount.name(), bashAccount.password(), bashAccount.name() + "@vm:~$"},
                                  {"zsh", zshAccount.name(), zshAccount.password(), "vm%"}};
    std::vector<Host> hosts;
    for (std::size_t index = 0; index < panes.size(); ++index) {
        auto host = test::shellHost(panes[index].shell);
        host.address = peers[index].host();
        host.port = peers[index].port();
        host.user = panes[index].user;
        hosts.push_back(host);
    }
    test::TemporaryDirectory folder{"ui-split-narrow"};
    const auto credentials = std::make_shared<SSHCredentialStore>(std::make_shared<InMemorySecretStore>(),
                                                                  folder.path() / "ssh-auth-preferences.json");
    test::SplitScreenWindow split(hosts, [&](AppStateDependencies& dependencies) {
        dependencies.sshCredentialStore = credentials;
    });
    // Saved before the connection requests are rebuilt below, so that these can find the
    // passwords.
    for (std::size_t index = 0; index < hosts.size(); ++index) {
        credentials->saveCredentials(SSHAuthMethod::password(panes[index].password), test::credentialAccount(hosts[index]));
    }
    split.state().rebuildSSHConnectionRequests();
    split.state().updateViewFlags([](AppStateViewFlags& flags) {
        flags.splitLayout = 2;
        flags.splitBroadcastEnabled = true;
    });
    for (std::size_t index = 0; index < hosts.size(); ++index) {
        split.state().assignSplitHost(hosts[index].id, static_cast<int>(index));
    }
    split.open(620, 420);
    const auto lines = [&](std::size_t index) { return split.pane(index)->terminalView()->terminal()->plainLines(); };
    const auto describe = [&] {
        std::string text;
        for (std::size_t index = 0; index < hosts.size(); ++index) {
            text += panes[index].shell + ":\n";
            for (const auto& line : lines(index)) text += "  |" + line + "|\n";
        }
        return text;
    };
    ASSERT_TRUE(split.runUntil([&] {
        bool all = true;
        for (std::size_t index = 0; index < hosts.size(); ++index) {
            auto* view = split.pane(index)->terminalView();
            if (!view) return false;
            const auto& session = view->session();
            // Each pane asks about its server's new key once.
            if (session->pendingHostKeyState() && !session->isBusy()) session->trustHostKeyAndReconnect();
            // Being ready for input is not enough here: the configured prompt must also be drawn,
            // as later checks look for it by its first characters.
            const auto shown = view->terminal()->plainLines();
            all = all && session->isReadyForInput() && !session->isAwaitingPrompt() &&
                  std::any_of(shown.begin(), shown.end(), [&](const std::string& line) {
                      return line.starts_with(panes[index].promptStart);
                  });
        }
        return all;
    })) << describe() << peers[0].logText() << peers[1].logText();
    // Guards the premise of the test: in a wide pane the shell's echo would fit on one row and the
    // wrapping would not be tried at all.
    const auto columns = split.pane(0)->terminalView()->terminal()->renderSnapshot().columns;
    ASSERT_LT(columns, 100) << "the wrapped command must not fit on the pane's row";

    auto& bar = *split.screen->commandBar();
    bar.field()->setText("echo BAR-$((6*7))");
    QTest::mouseClick(bar.findChild<KestrixSmallButton*>("splitScreen.run"), Qt::LeftButton);
    // Each pane is back at a prompt under the output.
    ASSERT_TRUE(split.runUntil([&] {
        for (std::size_t index = 0; index < hosts.size(); ++index) {
            const auto shown = lines(index);
            const auto output = std::find_if(shown.begin(), shown.end(), [](const std::string& line) {
                return line.find("BAR-42") != std::string::npos;
            });
            // The output can be drawn before the session has noticed the end of the command, so
            // both are required.
            if (output == shown.end() || split.session(index)->isAwaitingPrompt()) return false;
            // Searches only below the output, since the prompt above it is always there. If the
            // output is still the last row, the range is empty and the wait continues.
            if (std::none_of(output + 1, shown.end(), [&](const std::string& line) {
                    return line.starts_with(panes[index].promptStart);
                })) {
                return false;
            }
        }
        return true;
    })) << describe();
    for (std::size_t index = 0; index < hosts.size(); ++index) {
        SCOPED_TRACE(panes[index].shell);
        const auto shown = lines(index);
        const auto output = std::find_if(shown.begin(), shown.end(), [](const std::string& line) {
            return line.find("BAR-42") != std::string::npos;
        });
        ASSERT_NE(output, shown.end());
        // Compared as a whole row, so a piece of prompt or echoed command left beside the output
        // would fail.
        EXPECT_EQ(text::trimmingWhitespaceAndNewlines(*output), "BAR-42") << "the output is a row of its own\n" << describe();
        // The next checks look at the row above, which does not exist if the output is in the
        // first row.
        ASSERT_NE(output, shown.begin());
        EXPECT_TRUE((output - 1)->starts_with(panes[index].promptStart))
            << "the prompt above it is whole: " << *(output - 1) << "\n" << describe();
        // The full row has to match, for example "vm% echo BAR-$((6*7))" in the zsh pane. Anything
        // left over from the wrapped echo, or any extra text that was sent along, would show up
        // here.
        EXPECT_EQ(text::trimmingWhitespaceAndNewlines(*(output - 1)), panes[index].promptStart + " echo BAR-$((6*7))")
            << "the prompt shows the command as typed\n" << describe();
    }
    test::saveScreenshot(*split.window, "split-narrow-panes-broadcast");
}

}  // namespace
}  // namespace kestrix
