#include "ai/LocalAITrainingExample.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "ai/LocalAIRequestContext.hpp"
#include "ai/LocalAIResponse.hpp"
#include "ai/SensitiveTextMasking.hpp"

namespace kestrix {
namespace {

using Action = LocalAIResponse::Action;

LocalAITrainingExample captured(const std::string& prompt, std::optional<Action> action, const std::string& shown,
                                const LocalAIRequestContext& context = {}) {
    LocalAIResponse answer;
    answer.message = "ignored";
    answer.action = std::move(action);
    auto example = LocalAITrainingExample::capture(prompt, answer, shown, context);
    EXPECT_TRUE(example);
    return example.value_or(LocalAITrainingExample{});
}

TEST(LocalAITrainingExampleCapture, KindAndDraftFollowTheAction) {
    struct Case {
        std::string prompt;
        std::optional<Action> action;
        std::string kind;
        std::optional<std::string> draft;
    };
    const std::vector<Case> cases{
        {"   ", std::nullopt, "advice", std::nullopt},
        {"/ȘTERGE Cache", std::nullopt, "slash_response", std::nullopt},
        {"caută nginx", Action::find("nginx"), "find_transcript", std::nullopt},
        {"spațiu", Action::draftCommand("df -h"), "draft_command", "df -h"},
        {"gol", Action::draftCommand("   "), "draft_command", std::nullopt},
        {"copiaza", Action::copyLastCommand(), "copy_last_command", std::nullopt},
        {"output", Action::copyLastCommandOutput(), "copy_last_command_output", std::nullopt},
        {"salveaza", Action::saveTranscript(), "save_transcript", std::nullopt},
        {"stop", Action::interrupt(), "interrupt", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto example = captured(c.prompt, c.action, "text");
        EXPECT_EQ(example.responseKind, c.kind) << c.prompt;
        EXPECT_EQ(example.draftCommand, c.draft) << c.prompt;
        EXPECT_EQ(example.riskLabel.has_value(), c.draft.has_value()) << c.prompt;
    }
    EXPECT_EQ(captured("/ȘTERGE Cache", std::nullopt, "x").normalizedPrompt, "/sterge cache");
    EXPECT_EQ(captured("   ", std::nullopt, "x").prompt, "");
}

TEST(LocalAITrainingExampleCapture, StoredTextsAreMaskedAndShortened) {
    const std::string key = "-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n-----END RSA PRIVATE KEY-----";
    const auto example = captured("ce face ops pe 10.1.2.3 in /home/alice/app?",
                                  Action::draftCommand("curl https://bob:pw@example.org/ && echo " + key),
                                  "token: abc123 in /Users/carol/x and " + std::string(40, 'Q'));
    EXPECT_EQ(example.prompt, "ce face ops pe <ip> in /home/<user>/app?");
    EXPECT_EQ(example.draftCommand, "curl https://<redacted>:<redacted>@example.org/ && echo <private-key-redacted>");
    EXPECT_EQ(example.responseSummary, "token=<redacted> in /Users/<user>/x and <token>");

    // Limits count user-perceived characters (a run of letters and digits would read as a token).
    const auto letters = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += "é";
        return text;
    };
    EXPECT_EQ(captured(letters(600), std::nullopt, "").prompt, letters(600));
    EXPECT_EQ(captured(letters(601), std::nullopt, "").prompt, letters(600) + "...");
    EXPECT_EQ(captured("x", std::nullopt, letters(1300)).responseSummary, letters(1200) + "...");
}

TEST(LocalAITrainingExampleCapture, ContextIsReducedToCategories) {
    struct Case {
        std::optional<std::int64_t> exitCode;
        std::optional<std::string> error;
        bool signal;
    };
    for (const auto& c : std::vector<Case>{{0, "", false}, {2, std::nullopt, true}, {std::nullopt, "refused", true}, {0, "  ", false}}) {
        LocalAIRequestContext context;
        context.hostName = "Web-Prod-01";
        context.lastCommand = "sudo systemctl restart nginx";
        context.lastExitCode = c.exitCode;
        context.lastOutputLineCount = 7;
        context.lastError = c.error;
        const auto example = captured("x", std::nullopt, "y", context);
        EXPECT_EQ(example.context.hasErrorSignal, c.signal);
        EXPECT_EQ(example.context.hostCategory, "prod");
        EXPECT_EQ(example.context.lastCommandFamily, "services");
        EXPECT_EQ(example.context.lastExitCode, c.exitCode);
        EXPECT_EQ(example.context.lastOutputLineCount, 7);
    }

    for (const auto& [host, category] : std::vector<std::pair<std::string, std::string>>{
             {"qa-runner", "test"}, {"mydb", "database"}, {"bastion", "unknown"}, {"stage-web", "staging"}}) {
        EXPECT_EQ(LocalAITrainingExample::hostCategory(host), category) << host;
    }
    for (const auto& [command, family] : std::vector<std::pair<std::string, std::string>>{
             {"sudo", "sudo"}, {"Docker ps", "containers"}, {"cat /etc/hosts", "cat"}, {" \t\n", "unknown"},
             {"sudo sudo ls", "sudo"}, {"df -h", "disk"}, {"ss -tlpn", "network"}}) {
        EXPECT_EQ(LocalAITrainingExample::commandFamily(command), family) << command;
    }
}

TEST(LocalAITrainingExampleCapture, AdapterTags) {
    EXPECT_EQ(LocalAITrainingExample::makeAdapterTags("cat de plin e discul", "draft_command", "df -h"),
              (std::vector<std::string>{"disk", "draft_command", "safe/read-only probabil"}));
    EXPECT_EQ(LocalAITrainingExample::makeAdapterTags("grep errors", "advice", std::nullopt), std::vector<std::string>{"advice"});
    EXPECT_EQ(LocalAITrainingExample::makeAdapterTags("loguri nginx din journalctl | grep x", "advice", std::nullopt),
              (std::vector<std::string>{"advice", "grep", "logs", "nginx"}));
}

TEST(LocalAITrainingExampleCapture, NothingIsKeptWhenMaskingFails) {
    static constexpr std::array<SecretMaskingRule, 1> broken{{{"([", ""}}};
    ScopedSecretMaskingRulesForTesting failing(broken);
    LocalAIResponse answer;
    answer.action = Action::draftCommand("mysql --password=hunter2");
    EXPECT_EQ(LocalAITrainingExample::capture("parola", answer, "x", {}), std::nullopt);
}

}  // namespace
}  // namespace kestrix
