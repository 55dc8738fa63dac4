#include "ai/OnDeviceSuggestion.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace kestrix {
namespace {

// A stand-in for the platform model: records what it was asked and answers a fixed content.
class FakeModel final : public OnDeviceLanguageModel {
public:
    Availability state = Availability::available;
    std::string answer;
    bool fails = false;
    int calls = 0;
    std::string instructions, prompt, schema;

    Availability availability() const override { return state; }
    std::string generate(std::string_view i, std::string_view p, std::string_view s) override {
        ++calls;
        instructions = i;
        prompt = p;
        schema = s;
        if (fails) throw std::runtime_error("generation failed");
        return answer;
    }
};

LocalAIRequestContext context() {
    LocalAIRequestContext c;
    c.prompt = "  cat spatiu am? ";
    c.hostName = "web-1";
    return c;
}

TEST(OnDeviceSuggestionTest, UnavailableReasons) {
    FakeModel model;
    EXPECT_EQ(onDeviceModelUnavailableReason(model), std::nullopt);
    using A = OnDeviceLanguageModel::Availability;
    const std::vector<std::pair<A, std::string>> cases{
        {A::deviceNotEligible, "Acest calculator nu oferă un model de limbaj on-device"},
        {A::appleIntelligenceNotEnabled, "Modelul on-device nu este activat în setările sistemului"},
        {A::modelNotReady, "Modelul on-device se pregătește (descărcare în curs)"},
        {A::unavailable, "indisponibil"},
    };
    for (const auto& [state, text] : cases) {
        model.state = state;
        EXPECT_EQ(onDeviceModelUnavailableReason(model), text);
        EXPECT_EQ(onDeviceSuggestion(model, context(), LocalAIResponseLanguage::romanian, {}), std::nullopt);
    }
    EXPECT_EQ(model.calls, 0);

    UnavailableOnDeviceLanguageModel platform;
    EXPECT_EQ(onDeviceModelUnavailableReason(platform), "Acest calculator nu oferă un model de limbaj on-device");
    EXPECT_EQ(onDeviceSuggestion(platform, context(), LocalAIResponseLanguage::romanian, {}), std::nullopt);
}

TEST(OnDeviceSuggestionTest, RequestCarriesInstructionsPromptAndSchema) {
    FakeModel model;
    model.answer = OnDeviceTerminalSuggestion{"df -h\nrm -rf /", "Arata spatiul."}.generatedContent();
    auto c = context();
    c.lastCommand = "ls";
    c.lastExitCode = 0;
    c.lastError = "  \n";
    c.transcriptTail = "\n" + std::string(3000, 'a') + std::string(2000, 'b') + "\n";
    const auto response = onDeviceSuggestion(model, c, LocalAIResponseLanguage::german, {"a → b", "c → d", "e → f", "g → h"});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->message, "On-device · safe/read-only probabil\n\nArata spatiul.\n\n```\ndf -h\n```");
    EXPECT_EQ(response->action, LocalAIResponse::Action::draftCommand("df -h"));
    EXPECT_FALSE(response->isFallback);

    EXPECT_TRUE(model.instructions.starts_with(
        "Ești un asistent de terminal pentru un client SSH. Răspunde în limba: German.\n"
        "Cererea curentă a utilizatorului este sursa principală de adevăr. Contextul terminalului este\n"));
    EXPECT_TRUE(model.instructions.ends_with("`command` gol și pune sfatul în `explanation`. Fii concis."));
    EXPECT_EQ(model.prompt,
              "Cerere utilizator:\n  cat spatiu am? \n\nHost:\nweb-1\n\n"
              "Exemple anterioare (prompt → comandă), doar pentru stil:\na → b\nc → d\ne → f\n\n"
              "Ultima comandă:\nls\n\nUltimul exit code:\n0\n\nTranscript recent:\n" +
                  std::string(2000, 'b'));
    const auto schema = nlohmann::ordered_json::parse(model.schema);
    EXPECT_EQ(schema["properties"].begin().key(), "command");
    EXPECT_EQ(schema["properties"]["explanation"]["description"], "Explicație scurtă (1-2 propoziții) pentru utilizator.");
}

TEST(OnDeviceSuggestionTest, AnswersWithoutACommandOrThatFail) {
    FakeModel model;
    model.answer = R"({"command": "  \n ", "explanation": "  "})";
    auto response = onDeviceSuggestion(model, context(), LocalAIResponseLanguage::romanian, {});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->message, "Nu am o sugestie locală pentru asta.");
    EXPECT_FALSE(response->action);

    model.answer = R"({"command": "", "explanation": " Nu e nevoie de comanda. "})";
    EXPECT_EQ(onDeviceSuggestion(model, context(), LocalAIResponseLanguage::romanian, {})->message, "Nu e nevoie de comanda.");

    model.answer = R"({"command": "ls"})";
    EXPECT_EQ(onDeviceSuggestion(model, context(), LocalAIResponseLanguage::romanian, {}), std::nullopt);
    model.answer = "not json";
    EXPECT_EQ(onDeviceSuggestion(model, context(), LocalAIResponseLanguage::romanian, {}), std::nullopt);
    model.fails = true;
    EXPECT_EQ(onDeviceSuggestion(model, context(), LocalAIResponseLanguage::romanian, {}), std::nullopt);

    const auto risky = makeOnDeviceResponse("\n\n  rm -rf build  \ncd /", "");
    EXPECT_EQ(risky.message, "On-device · destructive\n\n```\nrm -rf build\n```");
    EXPECT_EQ(risky.action, LocalAIResponse::Action::draftCommand("rm -rf build"));
}

TEST(OnDeviceSuggestionTest, WordsAndSimilarExamples) {
    EXPECT_TRUE(splitIntoWords(" -/ ").empty());
    EXPECT_EQ(splitIntoWords("ls-la"), (std::vector<std::string>{"ls", "la"}));
    EXPECT_EQ(splitIntoWords("ștergere_log2"), (std::vector<std::string>{"ștergere", "log2"}));
    EXPECT_EQ(splitIntoWords("df -h /var/log"), (std::vector<std::string>{"df", "h", "var", "log"}));
    EXPECT_EQ(similarityWordSet("Disk disk df ps h"), (std::set<std::string>{"disk"}));

    const auto example = [](std::string prompt, std::string normalized, std::optional<std::string> draft) {
        LocalAITrainingExample e;
        e.prompt = std::move(prompt);
        e.normalizedPrompt = std::move(normalized);
        e.draftCommand = std::move(draft);
        return e;
    };
    const std::vector<LocalAITrainingExample> stored{
        example("Spatiu disc", "spatiu disc", "df -h"),
        example("memorie", "memorie", "free -h"),
        example("disc plin var", "disc plin var", "du -xhd1 /var"),
        example("disc fara draft", "disc fara draft", std::nullopt),
        example("disc gol", "disc gol", ""),
        example("b disc", "b disc", "ls"),
    };
    EXPECT_EQ(similarTrainingExamples(stored, "cat spatiu pe disc /var", 3),
              (std::vector<std::string>{"disc plin var → du -xhd1 /var", "Spatiu disc → df -h", "b disc → ls"}));
    EXPECT_TRUE(similarTrainingExamples(stored, "retea", 3).empty());
}

}  // namespace
}  // namespace kestrix
