#include "ai/LocalAIEngine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/LocalAIResponse.hpp"

namespace kestrix {
namespace {

TEST(LocalAIEngineTest, RecognisesExactlyItsOwnCommands) {
    struct Case {
        std::string text;
        bool isCommand;
    };
    const std::vector<Case> cases{
        {"/explain", true},
        {"/fix", true},
        {"/suggest", true},
        {"/security-check", true},
        {"/optimize", true},
        {"/summarize", true},
        {"/snippet-from-this", true},
        {"/macro-from-this", true},
        {"/copy-last", true},
        {"/copy-output", true},
        {"/rerun", true},
        {"/save-transcript", true},
        {"/stop", true},
        {"/find", true},
        {"/find nginx error", true},
        {"  /FIX \n", true},
        {"\t/Save-Transcript\r\n", true},
        {"/find \n", true},
        {"/fix now", true},
        {"/security-check rm -rf /tmp/x", true},
        {"/disk", true},
        {"  /Ports 8080 ", true},
        {"/docker-logs\tweb", true},
        {"/compose-logs", true},
        {"/diskx", false},
        {"/fixme", false},
        {"/copy-last-command", false},
        {"/findx", false},
        {"/", false},
        {"", false},
        {"   ", false},
        {"explain", false},
        {"ls /explain", false},
        {"/usr/bin/ls", false},
        {"sudo /stop", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.text + "]");
        EXPECT_EQ(LocalAIEngine::actionCommand(c.text), c.isCommand);
    }
}

TEST(LocalAIEngineTest, SlashCommandNeedsTheWholeWord) {
    EXPECT_EQ(LocalAIEngine::slashCommand("/fix now"), LocalAICommand::fix);
    EXPECT_EQ(LocalAIEngine::slashCommand("/macro-from-this"), LocalAICommand::macroFromThis);
    EXPECT_EQ(LocalAIEngine::slashCommand("/fixme"), std::nullopt);
}

TEST(LocalAIEngineTest, ActionsCompareByCaseAndText) {
    using Action = LocalAIResponse::Action;
    EXPECT_NE(Action::find("a"), Action::find("b"));
    EXPECT_EQ(Action::find("a"), Action::find("a"));
    EXPECT_NE(Action::find("ls"), Action::draftCommand("ls"));
    EXPECT_EQ(Action::copyLastCommand(), Action::copyLastCommand());
    EXPECT_NE(Action::copyLastCommand(), Action::copyLastCommandOutput());
}

}  // namespace
}  // namespace kestrix
