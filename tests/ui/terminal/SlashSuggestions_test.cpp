/*
 * Checks which slash commands are offered for a typed text, and how much room the AI views take at
 * the bottom of the terminal. The suggestions depend on whether local AI is on, which of its
 * commands are enabled and what has been typed. Both parts are plain function calls driven by
 * tables, so no widget is created.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ai/LocalAIConfiguration.hpp"
#include "ui/terminal/AIComposerView.hpp"
#include "ui/terminal/AIExchangePanel.hpp"
#include "ui/terminal/SlashSuggestions.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

// With this set nothing is filtered out for being disabled, so a case using it shows the effect of
// the typed text alone.
const std::set<LocalAICommand> everyCommand{LocalAICommand::explain,   LocalAICommand::fix,       LocalAICommand::suggest,
                                            LocalAICommand::securityCheck, LocalAICommand::optimize, LocalAICommand::summarize,
                                            LocalAICommand::snippetFromThis, LocalAICommand::macroFromThis};

std::vector<std::string> titles(const std::vector<TerminalSuggestion>& suggestions) {
    std::vector<std::string> result;
    for (const auto& suggestion : suggestions) result.push_back(suggestion.title);
    return result;
}

TEST(SlashSuggestions, CompleteSlashCommandsInCandidateOrder) {
    struct Case {
        std::string name;
        std::set<LocalAICommand> enabled;
        std::string input;
        std::vector<std::string> expected;
    };
    // At most four suggestions come back, in a fixed order. With all commands enabled, "/s" fills
    // the four places with AI commands; with only suggest and fix enabled, /save-transcript and
    // /stop move up into view. Matching is by prefix and ignores case, so "/F" finds "/fix" and
    // "/find ", while "/find error" is longer than any candidate it could begin and finds nothing.
    const std::vector<Case> cases{
        {"slash alone", everyCommand, "/", {"/explain", "/fix", "/suggest", "/security-check"}},
        {"slash s", everyCommand, "/s", {"/suggest", "/security-check", "/summarize", "/snippet-from-this"}},
        {"slash s without two commands", {LocalAICommand::suggest, LocalAICommand::fix}, "/s",
         {"/suggest", "/save-transcript", "/stop"}},
        {"capital F", everyCommand, "/F", {"/fix", "/find "}},
        {"small f after blanks", everyCommand, "   /f", {"/fix", "/find "}},
        {"fix disabled", {LocalAICommand::explain}, "/f", {"/find "}},
        {"find without its blank", everyCommand, "/find", {"/find "}},
        // Trimmed first, so the blank after the word no longer counts.
        {"find with its blank", everyCommand, "/find ", {"/find "}},
        {"find with a word", everyCommand, "/find error", {}},
        {"shell command", everyCommand, "ls -la", {}},
        {"command word without slash", everyCommand, "explain", {}},
        {"blank", everyCommand, "  \n ", {}},
        {"no local command enabled", {}, "/", {"/find ", "/copy-last", "/rerun", "/save-transcript"}},
        {"exact command", everyCommand, "/macro-from-this", {"/macro-from-this"}},
    };
    for (const auto& entry : cases) {
        const auto suggestions = terminalSuggestions(true, entry.enabled, entry.input);
        EXPECT_EQ(titles(suggestions), entry.expected) << entry.name;
        for (const auto& suggestion : suggestions) {
            // The inserted value is the title itself, including the blank at the end of "/find ",
            // after which the search word can be typed.
            EXPECT_EQ(suggestion.value, suggestion.title) << entry.name;
            EXPECT_EQ(suggestion.badge, "AI") << entry.name;
            EXPECT_EQ(suggestion.badgeColor, KestrixTheme::accentLight()) << entry.name;
        }
    }
}

TEST(SlashSuggestions, NoneWhileLocalAIIsOffAndFreshIdentifiersEachTime) {
    EXPECT_TRUE(terminalSuggestions(false, everyCommand, "/").empty());
    const auto first = terminalSuggestions(true, everyCommand, "/");
    const auto second = terminalSuggestions(true, everyCommand, "/");
    ASSERT_EQ(first.size(), second.size());
    // The same input gives the same titles but new identifiers, so an identifier must not be kept
    // from one call to compare with the next.
    EXPECT_NE(first.front().id, second.front().id);
}

TEST(SlashSuggestions, OverlayInsetCountsTheComposerAndTheCard) {
    struct Case {
        bool enabled;
        bool composerOpen;
        bool hasExchange;
        int inset;
    };
    // The parts add up: 42 for the open composer and 244 for the exchange card make 286 for both.
    // With the feature off the inset is 0, even if both flags are still set.
    const std::vector<Case> cases{
        {false, true, true, 0}, {true, false, false, 0}, {true, true, false, 42}, {true, false, true, 244}, {true, true, true, 286},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(aiOverlayBottomInset(entry.enabled, entry.composerOpen, entry.hasExchange), entry.inset)
            << entry.enabled << entry.composerOpen << entry.hasExchange;
    }
    EXPECT_EQ(AIExchangePanel::bottomInset(true), 52);
    EXPECT_EQ(AIExchangePanel::bottomInset(false), 14);
}

}  // namespace
}  // namespace kestrix
