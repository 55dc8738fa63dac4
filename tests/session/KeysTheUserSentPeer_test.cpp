#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "TerminalSessionFixture.hpp"
#include "peers/SSHDPeer.hpp"
#include "peers/TemporaryAccount.hpp"
#include "platform/Text.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "shell/CommandInterrupt.hpp"

// What reaches the server is what the user sent: the programs here log on the server what they receive.
namespace kestrix {
namespace keys_the_user_sent_peer_test {

using K = TerminalInputEvent::Kind;
using Origin = TerminalSessionViewModel::CommandSummary::Origin;

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Logs "INT" per SIGINT; once the first came it shuts down for at least 2.4 s, writes "late" after 2 s of it,
// then "done". Before the signal and during the shutdown it prints a line every 20 ms when told to.
constexpr auto trappingProgram = R"(log=$1; before=$2; after=$3
: > "$log"
trap 'echo INT >> "$log"' INT
echo READY-$((6*7))
while ! grep -q INT "$log"; do
  [ "$before" = print ] && echo "working $RANDOM"
  sleep 0.02
done
for i in $(seq 120); do
  [ "$after" = print ] && echo "stopping $i"
  sleep 0.02
  [ "$i" = 100 ] && echo late >> "$log"
done
echo done >> "$log"
)";

// Raw mode, no echo: writes the first `count` bytes it reads to the log as they come.
constexpr auto rawReader = R"(log=$1; count=$2
: > "$log"
stty raw -echo
echo READY-$((6*7))
dd bs=1 count="$count" of="$log" 2>/dev/null
stty sane
echo DONE-$((6*7))
)";

class KeysTheUserSentPeerTest : public ::testing::TestWithParam<SSHTransportPreference> {
protected:
    void SetUp() override {
        if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create accounts";
        account = std::make_unique<test::ShellAccount>("/bin/bash");
        account->write("trap.sh", trappingProgram);
        account->write("raw.sh", rawReader);
        test::SSHDPeer::Options options;
        options.passwordAuthentication = true;
        peer = std::make_unique<test::SSHDPeer>(options);
        fixture = std::make_unique<test::TerminalPeerSession>(*peer, GetParam(),
                                                              test::PeerLogin{account->name(), account->password(), nullptr});
        fixture->connect();
        ASSERT_TRUE(fixture->runUntil([&] { return fixture->session->lastObservedPromptLine().has_value(); }))
            << fixture->output();
    }

    TerminalSessionViewModel& session() { return *fixture->session; }
    std::filesystem::path logPath(const std::string& name) const { return account->home() / name; }

    // Starts a program as a typed command and waits until it is ready.
    void start(const std::string& command) {
        const auto mark = fixture->output().size();
        session().sendCommand(command, Origin::typed);
        ASSERT_TRUE(fixture->waitForOutput("READY-42", mark)) << fixture->output().substr(mark);
        ASSERT_TRUE(session().isAwaitingPrompt());
    }

    // The shell's prompt is back and the session took it.
    void waitForPrompt(std::size_t mark) {
        ASSERT_TRUE(fixture->runUntil([&] {
            return !session().isAwaitingPrompt() && fixture->output().find(account->name() + "@", mark) != std::string::npos;
        })) << fixture->output().substr(mark);
    }

    std::unique_ptr<test::ShellAccount> account;
    std::unique_ptr<test::SSHDPeer> peer;
    std::unique_ptr<test::TerminalPeerSession> fixture;
};

// One Ctrl+C is one SIGINT, however long the program takes to end after it and whether or not it prints; while
// it prints, the command runs and the chip says output still arrives.
TEST_P(KeysTheUserSentPeerTest, OneCtrlCIsOneInterruptAndTheCommandRunsWhileItPrints) {
    struct Case {
        const char* before;
        const char* after;
    };
    const std::vector<Case> cases{{"quiet", "quiet"}, {"print", "print"}, {"quiet", "print"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " before, " + c.after + " after");
        const auto log = logPath(std::string("int-") + c.before + "-" + c.after + ".log");
        const auto mark = fixture->output().size();
        start("bash ~/trap.sh " + log.string() + " " + c.before + " " + c.after);
        session().sendTerminalInput(TerminalInputEvent::key(K::interrupt));
        const bool prints = std::string(c.after) == "print";
        ASSERT_TRUE(fixture->runUntil([&] { return fileText(log).find("late") != std::string::npos; }))
            << fileText(log) << fixture->output().substr(mark);
        // Two seconds after the press the program still prints: its command has not ended.
        if (prints) {
            EXPECT_TRUE(session().isAwaitingPrompt());
            EXPECT_EQ(session().interruptStatusText(), CommandInterrupt::outputArrivingStatusText);
        }
        ASSERT_TRUE(fixture->runUntil([&] { return fileText(log).find("done") != std::string::npos; })) << fileText(log);
        EXPECT_EQ(fileText(log), "INT\nlate\ndone\n");
        waitForPrompt(mark);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// A raw reader gets one 0x03 per Ctrl+C, and a snippet sent to it delivers its text and return, the keys
// typed before it untouched.
TEST_P(KeysTheUserSentPeerTest, ARawReaderGetsOnlyTheKeysAndTheSnippetSent) {
    const auto interruptLog = logPath("raw-interrupt.log");
    auto mark = fixture->output().size();
    start("bash ~/raw.sh " + interruptLog.string() + " 2");
    session().sendTerminalInput(TerminalInputEvent::key(K::interrupt));
    // Quiet after the press, the command is released locally, long after any second 0x03 would have come.
    ASSERT_TRUE(fixture->runUntil([&] { return !session().isAwaitingPrompt(); })) << fixture->output().substr(mark);
    session().sendTerminalInput(TerminalInputEvent::text("q"));
    ASSERT_TRUE(fixture->waitForOutput("DONE-42", mark)) << fixture->output().substr(mark);
    EXPECT_EQ(test::hexBytes(fileText(interruptLog)), "03 71");
    waitForPrompt(mark);
    if (::testing::Test::HasFatalFailure()) return;

    const auto snippetLog = logPath("raw-snippet.log");
    const std::string typed = "ab";
    const std::string snippet = "echo hi";
    mark = fixture->output().size();
    start("bash ~/raw.sh " + snippetLog.string() + " " + std::to_string(typed.size() + snippet.size() + 1));
    session().sendTerminalInput(TerminalInputEvent::text(typed));
    ASSERT_TRUE(fixture->runUntil([&] { return fileText(snippetLog) == typed; })) << test::hexBytes(fileText(snippetLog));
    session().sendCommand(snippet, Origin::scripted);
    ASSERT_TRUE(fixture->waitForOutput("DONE-42", mark)) << fixture->output().substr(mark);
    EXPECT_EQ(test::hexBytes(fileText(snippetLog)), test::hexBytes(typed + snippet + "\r"));
    // The line was the reader's input, not a command of the shell's.
    const auto& history = session().commandHistory();
    EXPECT_TRUE(std::none_of(history.begin(), history.end(), [&](const auto& entry) { return entry.command == snippet; }));
}

// At a shell prompt holding typed text the snippet still takes the line's place.
TEST_P(KeysTheUserSentPeerTest, ASnippetAtAPromptWithTypedTextReplacesIt) {
    const auto mark = fixture->output().size();
    session().sendTerminalInput(TerminalInputEvent::text("echo typed-$((1+1))"));
    ASSERT_TRUE(fixture->runUntil([&] { return fixture->screenShows("echo typed-$((1+1))"); })) << fixture->output().substr(mark);
    session().sendCommand("echo SNIPPET-$((2+2))", Origin::scripted);
    ASSERT_TRUE(fixture->waitForOutput("SNIPPET-4", mark)) << fixture->output().substr(mark);
    waitForPrompt(mark);
    EXPECT_TRUE(fixture->runUntil([&] {
        const auto rows = session().terminalRenderSnapshot().plainTextLines();
        return std::any_of(rows.begin(), rows.end(),
                           [](const std::string& row) { return text::trimmingWhitespaceAndNewlines(row) == "SNIPPET-4"; });
    })) << fixture->output().substr(mark);
    EXPECT_EQ(fixture->output().find("typed-2", mark), std::string::npos) << fixture->output().substr(mark);
    const auto& history = session().commandHistory();
    EXPECT_TRUE(std::any_of(history.begin(), history.end(), [](const auto& entry) { return entry.command == "echo SNIPPET-$((2+2))"; }));
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, KeysTheUserSentPeerTest,
                         ::testing::Values(SSHTransportPreference::custom, SSHTransportPreference::library),
                         [](const auto& info) { return info.param == SSHTransportPreference::custom ? "Custom" : "Library"; });

}  // namespace keys_the_user_sent_peer_test
}  // namespace kestrix
