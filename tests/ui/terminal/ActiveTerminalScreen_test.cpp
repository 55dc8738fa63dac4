#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "ui/shell/ShellBarsTestState.hpp"
#include "ui/terminal/ActiveTerminalScreen.hpp"

namespace kestrix {
namespace {

using Values = ActiveTerminalScreenState::Values;

TerminalSessionViewModel::AIExchange exchange(const std::string& prompt) {
    TerminalSessionViewModel::AIExchange value;
    value.id = UUID::random();
    value.prompt = prompt;
    return value;
}

TEST(ActiveTerminalScreenState, ReactionsToTheSessionAndTheSettings) {
    struct Case {
        const char* name;
        std::function<void(Values&)> before;
        std::function<void(ActiveTerminalScreenState&)> reaction;
        std::function<void(Values&)> expected;  // applied to `before`
    };
    const auto first = exchange("df");
    const auto second = exchange("free");
    const std::vector<Case> cases{
        {"a query opens the search bar", {}, [](auto& state) { state.sessionSearchQueryChanged(" \n error\t"); },
         [](Values& values) { values.isSearchOpen = true; }},
        {"a blank query does not", {}, [](auto& state) { state.sessionSearchQueryChanged(" \n\t"); }, {}},
        {"an emptied query leaves the bar open", [](Values& values) { values.isSearchOpen = true; },
         [](auto& state) { state.sessionSearchQueryChanged(""); }, {}},
        {"a new exchange replaces the shown one", [&](Values& values) { values.aiExchange = first; },
         [&](auto& state) { state.sessionExchangeChanged(second); }, [&](Values& values) { values.aiExchange = second; }},
        {"no exchange leaves the shown one", [&](Values& values) { values.aiExchange = first; },
         [](auto& state) { state.sessionExchangeChanged(std::nullopt); }, {}},
        {"local AI off closes and forgets", [&](Values& values) {
             values.isAIComposerOpen = true;
             values.aiInputFocused = true;
             values.aiInput = "ce rulează";
             values.aiExchange = first;
             values.historyQuery = "git";
         },
         [](auto& state) { state.localAIDisabled(); },
         [](Values& values) {
             values.isAIComposerOpen = false;
             values.aiInputFocused = false;
             values.aiInput.clear();
             values.aiExchange.reset();
         }},
        {"a fresh view keeps only the two texts", [&](Values& values) {
             values.isSearchOpen = true;
             values.aiExchange = first;
             values.aiInput = "x";
             values.historyQuery = "y";
         },
         [](auto& state) { state.startAfresh(); },
         [](Values& values) {
             values.isSearchOpen = false;
             values.aiExchange.reset();
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ActiveTerminalScreenState state;
        if (testCase.before) state.change(testCase.before);
        auto expected = state.values();
        if (testCase.expected) testCase.expected(expected);
        int announced = 0;
        boost::signals2::scoped_connection counting = state.changed.connect([&] { ++announced; });
        testCase.reaction(state);
        EXPECT_EQ(state.values(), expected);
        EXPECT_EQ(announced, testCase.expected ? 1 : 0);
    }
}

TEST(ActiveTerminalScreenState, TheAIButtonTogglesOrAsksForTheSettings) {
    ActiveTerminalScreenState state;
    int settings = 0;
    state.toggleAIComposer(false, [&] { ++settings; });
    EXPECT_EQ(settings, 1);
    EXPECT_FALSE(state.values().isAIComposerOpen);
    state.toggleAIComposer(true, [&] { ++settings; });
    EXPECT_TRUE(state.values().isAIComposerOpen);
    EXPECT_TRUE(state.values().aiInputFocused);
    state.toggleAIComposer(true, [&] { ++settings; });
    EXPECT_FALSE(state.values().isAIComposerOpen);
    EXPECT_FALSE(state.values().aiInputFocused);
    EXPECT_EQ(settings, 1);
}

TEST(ActiveTerminalScreen, APanelCommandIsRefusedWhileTheSessionCannotTakeInput) {
    const auto host = test::shellHost("offline");
    test::ShellBarsState fixture({host});
    fixture.state->openHost(host, AppRoute::terminal, false);
    const auto session = fixture.state->activeTerminalSessionModel();
    ASSERT_TRUE(test::ShellBarsState::disconnectOffline(*session));
    QWidget panel;
    const auto linesBefore = session->lines().size();

    struct Case {
        SSHConnectionState::Case state;
        std::string command;
        PanelCommandOutcome outcome;
    };
    const std::vector<Case> cases{
        {SSHConnectionState::Case::disconnected, "docker ps", PanelCommandOutcome::refused},
        {SSHConnectionState::Case::connecting, "docker ps", PanelCommandOutcome::refused},
        // Connected but without a shell channel: still no input.
        {SSHConnectionState::Case::connected, "docker ps", PanelCommandOutcome::refused},
        {SSHConnectionState::Case::disconnected, " \n\t ", PanelCommandOutcome::empty},
    };
    for (const auto& testCase : cases) {
        session->setConnectionState(testCase.state);
        EXPECT_FALSE(canSendInput(*session));
        EXPECT_EQ(runPanelCommand(&panel, *session, testCase.command), testCase.outcome) << testCase.command;
    }
    test::ShellBarsState::runUntil([&] { return !session->isBusy(); }, std::chrono::seconds(20));
    EXPECT_TRUE(session->commandHistory().empty());
    EXPECT_EQ(session->lines().size(), linesBefore) << "nothing queued, no warning line";
    EXPECT_EQ(panelCommandRefusalText(*fixture.state), "Sesiunea nu poate primi comenzi acum.");
}

}  // namespace
}  // namespace kestrix
