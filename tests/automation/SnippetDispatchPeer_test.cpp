#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "MacroPeerFixture.hpp"
#include "automation/SnippetDispatch.hpp"
#include "terminal/TerminalInputEvent.hpp"

namespace kestrix {
namespace {

using test::MacroPeer;

Snippet snippetOf(const std::string& command) {
    Snippet snippet;
    snippet.id = UUID::random();
    snippet.title = "Peer snippet";
    snippet.command = command;
    snippet.supportedHostKinds = {Snippet::HostKind::linux};
    return snippet;
}

struct DispatchPeer : MacroPeer {
    SnippetDispatchResult dispatch(const std::string& command, const UUID& tabID, bool execute) {
        return test::runToEnd(runtime, *state, dispatchSnippet(state, snippetOf(command), tabID, execute)).value();
    }

    std::shared_ptr<TerminalSessionViewModel> tabSession(const UUID& tabID) {
        for (const auto& tab : state->tabs()) {
            if (tab.id == tabID && tab.terminalSessionID) return state->terminalSessionsByTabID().at(*tab.terminalSessionID);
        }
        return nullptr;
    }

    // Opens a terminal tab on the host and waits until its session is live, trusting the key once.
    UUID openLiveTab(bool additional) {
        if (additional) {
            state->openAdditionalTab(host(), AppRoute::terminal, false);
        } else {
            state->openHost(host(), AppRoute::terminal, false);
        }
        const auto tabID = *state->activeTabID();
        auto session = tabSession(tabID);
        if (!session) {
            ADD_FAILURE() << "no session";
            return tabID;
        }
        // The shell turns bracketed pastes on with its first prompt.
        const auto live = [&] { return session->isReadyForInput() && !session->isBusy() && session->bracketedPasteEnabled(); };
        runtime.runUntil([&] { return live() || (session->pendingHostKeyState() && !session->isBusy()); });
        if (session->pendingHostKeyState()) session->trustHostKeyAndReconnect();
        if (!runtime.runUntil(live)) ADD_FAILURE() << session->transcriptText();
        return tabID;
    }

    void closeTabs() {
        for (const auto& [id, session] : state->terminalSessionsByTabID()) session->disconnect();
        runtime.runUntil([&] {
            for (const auto& [id, session] : state->terminalSessionsByTabID()) {
                if (session->isBusy() || session->isReadyForInput()) return false;
            }
            return true;
        });
        runtime.runReady();
    }
};

TEST(SnippetDispatchPeer, ASnippetRunsInTheChosenTabAndTheDefaultOneWaitingForAConnectingSession) {
    DispatchPeer fixture;
    auto& state = *fixture.state;
    const auto marker = fixture.folder.path();
    const auto first = fixture.openLiveTab(false);

    auto result = fixture.dispatch("touch " + (marker / "to-tab").string(), first, true);
    EXPECT_EQ(result, (SnippetDispatchResult{true, "Snippet rulat doar pe peer-host."}));
    EXPECT_TRUE(fixture.runtime.runUntil([&] { return std::filesystem::exists(marker / "to-tab"); }));

    // A second tab whose session is still connecting: the dispatch waits for it, then runs.
    state.openAdditionalTab(fixture.host(), AppRoute::terminal, false);
    const auto second = *state.activeTabID();
    const auto target = defaultSnippetExecutionTarget(state);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->id, second);
    EXPECT_EQ(target->title, "peer-host · sesiunea 2");
    ASSERT_FALSE(isSessionReady(*fixture.tabSession(second)));
    result = fixture.dispatch("touch " + (marker / "to-default").string(), target->id, true);
    EXPECT_TRUE(result.delivered) << result.message;
    EXPECT_TRUE(fixture.runtime.runUntil([&] { return std::filesystem::exists(marker / "to-default"); }));
    EXPECT_EQ(fixture.tabSession(first)->totalCommandsStarted(), 1);

    const auto rows = test::logRowsOf(state, "Snippets");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].message, "Snippet executed");
    EXPECT_EQ(rows[0].hostName, "peer-host");
    EXPECT_EQ(rows[0].details, "Peer snippet\nCommand preview: touch " + (marker / "to-tab").string());
    fixture.closeTabs();
}

TEST(SnippetDispatchPeer, AMultiLineInsertIsBracketedAndRefusedWhereTheShellCannotTakeIt) {
    DispatchPeer fixture;
    const auto tab = fixture.openLiveTab(false);
    const auto session = fixture.tabSession(tab);
    const auto one = fixture.folder.path() / "one";
    const auto two = fixture.folder.path() / "two";
    ASSERT_TRUE(fixture.runtime.runUntil([&] { return session->bracketedPasteEnabled(); })) << session->transcriptText();

    const auto inserted = fixture.dispatch("touch " + one.string() + "\ntouch " + two.string(), tab, false);
    EXPECT_EQ(inserted, (SnippetDispatchResult{true, "Snippet-ul a fost pus în input doar pentru peer-host."}));
    // Pasted as one bracketed block, nothing runs before the user confirms.
    fixture.runtime.runUntil([] { return false; }, std::chrono::seconds(2));
    EXPECT_FALSE(std::filesystem::exists(one));
    EXPECT_FALSE(std::filesystem::exists(two));
    session->sendTerminalInput(TerminalInputEvent::text("\r"));
    EXPECT_TRUE(fixture.runtime.runUntil([&] { return std::filesystem::exists(one) && std::filesystem::exists(two); }))
        << session->transcriptText();

    // With bracketed pastes off in the shell, a multi-line insert is refused and a single line still goes in.
    session->sendCommand("bind 'set enable-bracketed-paste off'", CommandSummary::Origin::typed);
    ASSERT_TRUE(fixture.runtime.runUntil([&] { return !session->bracketedPasteEnabled() && !session->isAwaitingPrompt(); }))
        << session->transcriptText();
    fixture.runtime.runUntil([] { return false; }, std::chrono::seconds(1));
    ASSERT_FALSE(session->bracketedPasteEnabled());
    const auto refused = fixture.dispatch("touch " + one.string() + "-again\ntouch " + two.string() + "-again", tab, false);
    EXPECT_EQ(refused, (SnippetDispatchResult{false, multiLineInsertRefusedText("peer-host")}));
    fixture.runtime.runUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_FALSE(std::filesystem::exists(one.string() + "-again"));
    EXPECT_TRUE(fixture.dispatch("echo single", tab, false).delivered);
    fixture.closeTabs();
}

TEST(SnippetDispatchPeer, ASessionWaitingForAHostKeyDecisionIsNotReady) {
    DispatchPeer fixture;
    auto& state = *fixture.state;
    state.openHost(fixture.host(), AppRoute::terminal, false);
    const auto tab = *state.activeTabID();
    const auto session = fixture.tabSession(tab);
    ASSERT_TRUE(fixture.runtime.runUntil([&] { return session->pendingHostKeyState() && !session->isBusy(); }));
    EXPECT_EQ(fixture.dispatch("true", tab, true),
              (SnippetDispatchResult{false, "Sesiunea peer-host nu este pregătită pentru execuție."}));
    EXPECT_EQ(test::logRowsOf(state, "Snippets").back().message, "Snippet dispatch timed out");
    fixture.closeTabs();
}

}  // namespace
}  // namespace kestrix
