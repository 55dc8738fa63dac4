#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/AppWindowTestSupport.hpp"
#include "app/LiveTabsTestSupport.hpp"
#include "peers/SSHDPeer.hpp"
#include "peers/TemporaryAccount.hpp"
#include "platform/Text.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"

namespace kestrix::app {
namespace tab_shell_input_test {

using window_test::LiveTabs;
using window_test::runUntil;
using window_test::settle;

test::SSHDPeer::Options passwordPeer() {
    test::SSHDPeer::Options options;
    options.passwordAuthentication = true;
    return options;
}

// Opens a terminal tab for the account on the peer, logging in with its password, and returns its session.
std::shared_ptr<TerminalSessionViewModel> openTab(LiveTabs& window, const test::SSHDPeer& peer, const test::ShellAccount& account) {
    window.host = window.state().openSSHConsole(peer.host(), peer.port(), account.name(),
                                                SSHAuthMethod::password(account.password()), std::string("lab"), true);
    std::shared_ptr<TerminalSessionViewModel> session;
    runUntil([&] { return (session = window.session()) != nullptr; });
    return session;
}

// A terminal tab sends its shell only what the user types: a login script's question gets the keys typed for
// it, the shell's prompt command stays the user's, and the lines the shell writes are all shown, also those that
// name the names a prompt hook would use.
TEST(TabShellInput, ATabSendsItsShellOnlyWhatTheUserTypes) {
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create accounts";
    test::ShellAccount account("/bin/bash");
    account.write(".bash_profile", "read -r -p 'Select project [1-3]: ' project; echo \"project=[$project]\"; . ~/.bashrc\n");
    account.write(".bashrc", "PS1='\\u@peer:\\w\\$ '\nPROMPT_COMMAND='history -a'\n");
    test::SSHDPeer peer(passwordPeer());
    LiveTabs window;
    const auto session = openTab(window, peer, account);
    ASSERT_NE(session, nullptr);
    const auto rowShown = [&](const std::string& row) {
        const auto rows = session->terminalRenderSnapshot().plainTextLines();
        return std::any_of(rows.begin(), rows.end(),
                           [&](const std::string& line) { return text::trimmingWhitespaceAndNewlines(line) == row; });
    };
    const auto screenShows = [&](const std::string& needle) {
        const auto rows = session->terminalRenderSnapshot().plainTextLines();
        return std::any_of(rows.begin(), rows.end(), [&](const std::string& line) { return line.find(needle) != std::string::npos; });
    };
    ASSERT_TRUE(runUntil([&] {
        if (session->pendingHostKeyState() && !session->isBusy()) session->trustHostKeyAndReconnect();
        return screenShows("Select project [1-3]:");
    })) << session->transcriptText();
    EXPECT_EQ(session->totalBytesSent(), 0);
    ASSERT_TRUE(runUntil([&] { return window.terminalView() && window.terminalView()->canvas()->hasFocus(); }));
    window.typeAtFocus("2\r");
    ASSERT_TRUE(runUntil([&] { return rowShown("project=[2]") && session->lastObservedPromptLine().has_value(); }))
        << session->transcriptText();

    const auto run = [&](const std::string& command, const std::vector<std::string>& rows) {
        const auto before = session->totalCommandsCompleted();
        window.typeAtFocus(command + "\r");
        EXPECT_TRUE(runUntil([&] {
            return session->totalCommandsCompleted() > before &&
                   std::all_of(rows.begin(), rows.end(), [&](const std::string& row) { return rowShown(row); });
        })) << command << "\n" << session->transcriptText();
        ASSERT_FALSE(session->commandHistory().empty());
        EXPECT_EQ(session->commandHistory().front().command, command);
    };
    run("declare -p PROMPT_COMMAND", {"declare -- PROMPT_COMMAND=\"history -a\""});
    run("echo __kestrix_prompt; echo next", {"__kestrix_prompt", "next"});
    // The answer to the login's question is no command.
    EXPECT_EQ(session->commandHistory().size(), 2u);
    EXPECT_NE(session->transcriptText().find("__kestrix_prompt"), std::string::npos) << session->transcriptText();
    EXPECT_FALSE(session->shellIntegrationInstalled());
    settle();
    window_test::saveScreenshot(window.window(), "app-tab-sends-only-typed-keys");
}

// zsh keeps its history in the user's file: the first line there is the first one the user typed.
TEST(TabShellInput, ZshsHistoryHoldsTheUsersLinesAlone) {
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create accounts";
    test::ShellAccount account("/usr/bin/zsh");
    account.write(".zshrc", "PROMPT='%n@peer:%~$ '\nHISTFILE=~/.zsh_history\nHISTSIZE=100\nSAVEHIST=100\nsetopt INC_APPEND_HISTORY\n");
    test::SSHDPeer peer(passwordPeer());
    LiveTabs window;
    const auto session = openTab(window, peer, account);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(runUntil([&] {
        if (session->pendingHostKeyState() && !session->isBusy()) session->trustHostKeyAndReconnect();
        return session->lastObservedPromptLine().has_value();
    })) << session->transcriptText();
    ASSERT_TRUE(runUntil([&] { return window.terminalView() && window.terminalView()->canvas()->hasFocus(); }));
    const auto before = session->totalCommandsCompleted();
    window.typeAtFocus("echo zsh-first\r");
    ASSERT_TRUE(runUntil([&] { return session->totalCommandsCompleted() > before; })) << session->transcriptText();
    const auto file = account.home() / ".zsh_history";
    std::string first;
    ASSERT_TRUE(runUntil([&] {
        std::ifstream history(file);
        return std::getline(history, first) && !first.empty();
    })) << file;
    EXPECT_EQ(first, "echo zsh-first");
    EXPECT_EQ(session->totalBytesSent(), static_cast<std::int64_t>(std::string("echo zsh-first\r").size()));
}

// What a tab shows of its session's screen, and the lines it sends.
struct TabScreen {
    std::shared_ptr<TerminalSessionViewModel> session;

    bool shows(const std::string& needle) const {
        const auto rows = session->terminalRenderSnapshot().plainTextLines();
        return std::any_of(rows.begin(), rows.end(), [&](const std::string& line) { return line.find(needle) != std::string::npos; });
    }
    bool showsRow(const std::string& row) const {
        const auto rows = session->terminalRenderSnapshot().plainTextLines();
        return std::any_of(rows.begin(), rows.end(),
                           [&](const std::string& line) { return text::trimmingWhitespaceAndNewlines(line) == row; });
    }
    std::string describe() const {
        std::string text = "--- screen\n";
        for (const auto& line : session->terminalRenderSnapshot().plainTextLines()) text += line + "\n";
        return text + "--- transcript\n" + session->transcriptText();
    }
    // Nothing has come from the shell for `quiet`, longer than a start-up hook would wait.
    bool quietFor(std::chrono::milliseconds quiet) const {
        const auto& last = session->lastOutputAt();
        return last && Date::now().timeIntervalSince(*last) * 1000 >= static_cast<double>(quiet.count());
    }
};

// Opens a tab on the peer, waits for `needle` on its screen, then until the session has been quiet for longer than
// a start-up hook waited; nothing is typed meanwhile.
void openUntilQuiet(LiveTabs& window, TabScreen& screen, const test::SSHDPeer& peer, const std::string& user,
                    const SSHAuthMethod& method, const std::string& needle) {
    window.host = window.state().openSSHConsole(peer.host(), peer.port(), user, method, std::string("lab"), true);
    ASSERT_TRUE(runUntil([&] { return (screen.session = window.session()) != nullptr; }));
    auto& session = *screen.session;
    ASSERT_TRUE(runUntil([&] {
        if (session.pendingHostKeyState() && !session.isBusy()) session.trustHostKeyAndReconnect();
        return screen.shows(needle);
    })) << screen.describe();
    ASSERT_TRUE(runUntil([&] { return screen.quietFor(std::chrono::milliseconds(2500)); })) << screen.describe();
}

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A device's command line, forced by the server in place of a shell: it reads every line it gets as a command
// of its own, so the tab sends it nothing until the user types.
TEST(TabShellInput, ADevicesCommandLineReadsOnlyWhatTheUserTypes) {
    test::SSHDPeer::Options options;
    options.extraConfigLines = {"ForceCommand /bin/sh \"$HOME/device.sh\""};
    test::SSHDPeer peer(options);
    const auto home = peer.directory() / "home";
    const auto input = home / "device-input";
    std::ofstream(home / "device.sh")
        << "log=\"$HOME/device-input\"\n"
        << ": > \"$log\"\n"
        << "while printf 'device> ' && IFS= read -r line; do\n"
        << "  printf '%s\\n' \"$line\" >> \"$log\"\n"
        << "  case \"$line\" in\n"
        << "    'show version') echo 'Device OS 4.2.1, uptime 12 days' ;;\n"
        << "    exit) exit 0 ;;\n"
        << "    *) echo '% Invalid input' ;;\n"
        << "  esac\n"
        << "done\n";
    LiveTabs window;
    TabScreen screen;
    openUntilQuiet(window, screen, peer, peer.username(), SSHAuthMethod::privateKey(peer.clientPrivateKeyPath().string()),
                   "device> ");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto& session = *screen.session;
    EXPECT_EQ(session.totalBytesSent(), 0);
    EXPECT_EQ(fileText(input), "");
    EXPECT_FALSE(screen.shows("% Invalid input")) << screen.describe();

    ASSERT_TRUE(runUntil([&] { return window.terminalView() && window.terminalView()->canvas()->hasFocus(); }));
    window.typeAtFocus("show version\r");
    ASSERT_TRUE(runUntil([&] { return screen.showsRow("Device OS 4.2.1, uptime 12 days"); })) << screen.describe();
    EXPECT_EQ(fileText(input), "show version\n");
    EXPECT_FALSE(screen.shows("% Invalid input")) << screen.describe();
    EXPECT_FALSE(session.shellIntegrationInstalled());
    settle();
    window_test::saveScreenshot(window.window(), "app-tab-device-command-line");
}

// zsh on an account with no start-up files of its own asks first how to set itself up, a key at a time: the tab
// leaves its menu waiting for the user's key, and after `q` the shell runs what is typed.
TEST(TabShellInput, ZshsFirstRunMenuWaitsForTheUsersKey) {
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create accounts";
    test::TemporaryAccount account("/usr/bin/zsh");
    test::SSHDPeer::Options options;
    options.passwordAuthentication = true;
    test::SSHDPeer peer(options);
    LiveTabs window;
    TabScreen screen;
    openUntilQuiet(window, screen, peer, account.name(), SSHAuthMethod::password(account.password()),
                   "(q)  Quit and do nothing.");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto& session = *screen.session;
    EXPECT_EQ(session.totalBytesSent(), 0);
    EXPECT_TRUE(screen.shows("--- Type one of the keys in parentheses ---")) << session.transcriptText();
    EXPECT_FALSE(screen.shows("Aborting")) << session.transcriptText();
    settle();
    window_test::saveScreenshot(window.window(), "app-tab-zsh-first-run-menu");

    ASSERT_TRUE(runUntil([&] { return window.terminalView() && window.terminalView()->canvas()->hasFocus(); }));
    window.typeAtFocus("q");
    // zsh's own prompt, `host% `, under the menu.
    const auto promptShown = [&] {
        const auto rows = session.terminalRenderSnapshot().plainTextLines();
        return std::any_of(rows.begin(), rows.end(), [](const std::string& line) {
            const auto row = text::trimmingWhitespaceAndNewlines(line);
            return row.size() > 1 && row.back() == '%' && row.find(' ') == std::string::npos;
        });
    };
    ASSERT_TRUE(runUntil(promptShown)) << screen.describe();
    const auto before = session.totalCommandsCompleted();
    window.typeAtFocus("echo zsh-$((6*7))\r");
    ASSERT_TRUE(runUntil([&] { return session.totalCommandsCompleted() > before && screen.showsRow("zsh-42"); }))
        << screen.describe() << [&] {
               std::string rows = "--- history\n";
               for (const auto& entry : session.commandHistory()) {
                   rows += (entry.finishedAt ? "done: " : "running: ") + entry.command + "\n";
               }
               return rows + "prompt: " + session.lastObservedPromptLine().value_or("none") + "\n";
           }();
    ASSERT_FALSE(session.commandHistory().empty());
    EXPECT_EQ(session.commandHistory().front().command, "echo zsh-$((6*7))");
    EXPECT_EQ(session.totalBytesSent(), static_cast<std::int64_t>(std::string("qecho zsh-$((6*7))\r").size()));
}

}  // namespace tab_shell_input_test
}  // namespace kestrix::app
