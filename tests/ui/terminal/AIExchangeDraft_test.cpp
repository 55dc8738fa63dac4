/*
 * Checks the plain functions that turn an exchange into the card's draft row and header texts,
 * with no widget or session involved. A draft comes from the assistant's drafted command or,
 * failing that, from the command named in a "/security-check" prompt.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/terminal/AIExchangeDraft.hpp"

namespace kestrix {
namespace {

using AIExchange = TerminalSessionViewModel::AIExchange;
using Action = LocalAIResponse::Action;

// The fixed host and provider names are what the source line test expects to read back.
AIExchange exchangeOf(std::string prompt, std::optional<Action> action) {
    AIExchange exchange;
    exchange.prompt = std::move(prompt);
    exchange.response = "answer";
    exchange.action = std::move(action);
    exchange.providerName = "Local";
    exchange.displayHostName = "web";
    return exchange;
}

TEST(AIExchangeDraft, TakesTheDraftedCommandOrTheOneNamedForASecurityCheck) {
    struct Case {
        std::string name;
        AIExchange exchange;
        std::optional<AIExchangeDraft> expected;
    };
    // Builds the expected draft. `caution` follows from the label: "risky" and "destructive" set
    // it, and only the read-only label leaves it off.
    const auto draft = [](std::string command, AIExchangeDraft::Mode mode, std::string checked, std::string label) {
        const bool caution = label != "safe/read-only probabil";
        return AIExchangeDraft{std::move(command), mode, std::move(checked), {std::move(label), caution}};
    };
    // The cases fix three rules. A drafted command takes precedence over one in the prompt. The
    // shown command keeps its spaces while the rated one loses them: "  sudo ls  " is rated as
    // "sudo ls". The security check is matched in any case but must end at a word boundary and
    // name a command, so "/security-checkx ls" gives no draft.
    const std::vector<Case> cases{
        {"no draft and another prompt", exchangeOf("/explain", std::nullopt), std::nullopt},
        {"other action", exchangeOf("/find x", Action::find("x")), std::nullopt},
        {"safe draft", exchangeOf("cum vad discul?", Action::draftCommand("df -h")),
         draft("df -h", AIExchangeDraft::Mode::draft, "df -h", "safe/read-only probabil")},
        {"draft shown untrimmed, rated trimmed", exchangeOf("?", Action::draftCommand("  sudo ls  ")),
         draft("  sudo ls  ", AIExchangeDraft::Mode::draft, "sudo ls", "risky")},
        {"destructive draft", exchangeOf("?", Action::draftCommand("rm -rf /tmp/x")),
         draft("rm -rf /tmp/x", AIExchangeDraft::Mode::draft, "rm -rf /tmp/x", "destructive")},
        {"draft wins over the prompt", exchangeOf("/security-check ls", Action::draftCommand("uptime")),
         draft("uptime", AIExchangeDraft::Mode::draft, "uptime", "safe/read-only probabil")},
        {"checked in capitals", exchangeOf("/SECURITY-CHECK chmod 777 /srv", std::nullopt),
         draft("chmod 777 /srv", AIExchangeDraft::Mode::checked, "chmod 777 /srv", "risky")},
        {"security check followed by a letter", exchangeOf("/security-checkx ls", std::nullopt), std::nullopt},
        {"security check alone", exchangeOf("/security-check", std::nullopt), std::nullopt},
    };
    for (const auto& entry : cases) EXPECT_EQ(aiExchangeDraft(entry.exchange), entry.expected) << entry.name;
}

TEST(AIExchangeDraft, HeaderTexts) {
    struct Case {
        std::string prompt;
        std::string kind;
    };
    // A prompt starting with a slash, once trimmed, is its own label in capitals, letters beyond
    // ASCII included: "ș" becomes "Ș". Other text gives "ASK", blank text "CONTEXT".
    const std::vector<Case> cases{
        {"   ", "CONTEXT"}, {"", "CONTEXT"}, {"/fix", "/FIX"}, {" /find eroare ", "/FIND EROARE"}, {"de ce a eșuat?", "ASK"},
        {"/ce-și-cum", "/CE-ȘI-CUM"},
    };
    for (const auto& entry : cases) EXPECT_EQ(aiExchangeKindLabel(entry.prompt), entry.kind) << entry.prompt;

    auto exchange = exchangeOf("/fix", std::nullopt);
    EXPECT_EQ(aiExchangeSourceLine(exchange), "web · Local");
    // The model is optional; when set, it is appended as the last part.
    exchange.model = "gpt-x";
    EXPECT_EQ(aiExchangeSourceLine(exchange), "web · Local · gpt-x");
}

}  // namespace
}  // namespace kestrix
