#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ai/SemanticSuggestion.hpp"

namespace kestrix {
namespace {

using Language = LocalAIResponseLanguage;

TEST(SemanticSuggestionTest, EveryPhraseResolvesToItsOwnCommand) {
    for (const auto language : {Language::romanian, Language::english, Language::german}) {
        const auto& table = semanticPhraseTable(language);
        ASSERT_EQ(table.size(), 10U);
        for (const auto& [phrase, command] : table) {
            EXPECT_EQ(semanticCommandSuggestion(phrase, language), std::string(command)) << phrase;
        }
    }
    EXPECT_EQ(semanticCommandSuggestion("show running docker containers", Language::english), "docker ps");
}

TEST(SemanticSuggestionTest, RewordedRequestsFindTheirQuestionAndUnrelatedTextFindsNone) {
    struct Row {
        std::string request;
        Language language;
        std::optional<std::string> command;
    };
    const std::vector<Row> rows{
        {"  Show me the running Docker containers\n", Language::english, "docker ps"},
        {"how much memory is free", Language::english, "free -m"},
        {"which services failed?", Language::english, "systemctl --failed --no-pager"},
        {"Arată containerele Docker care rulează", Language::romanian, "docker ps"},
        {"câtă memorie e disponibilă", Language::romanian, "free -m"},
        {"arata podurile din kubernetes", Language::romanian, "kubectl get pods"},
        {"zeige kubernetes pods an", Language::german, "kubectl get pods"},
        {"what is the weather tomorrow", Language::english, std::nullopt},
        {"scrie-mi o poezie despre mare", Language::romanian, std::nullopt},
        {"ich habe hunger", Language::german, std::nullopt},
        {"xyz", Language::english, std::nullopt},
        {" ab ", Language::english, std::nullopt},
        {"df", Language::english, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(semanticCommandSuggestion(row.request, row.language), row.command) << row.request;
    }
}

TEST(SemanticSuggestionTest, EmbeddingIsNotConsultedForShortRequestsAndMissingLanguagesGiveNone) {
    int asked = 0;
    const SentenceEmbeddingSource counting = [&](std::string_view code) {
        ++asked;
        return SentenceEmbedding::forLanguage(code);
    };
    EXPECT_EQ(semanticCommandSuggestion(" \n df \t", Language::english, counting), std::nullopt);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(semanticCommandSuggestion("show kubernetes pods", Language::english, counting), "kubectl get pods");
    EXPECT_EQ(asked, 1);

    const SentenceEmbeddingSource none = [](std::string_view) { return std::optional<SentenceEmbedding>{}; };
    EXPECT_EQ(semanticCommandSuggestion("show kubernetes pods", Language::english, none), std::nullopt);
    EXPECT_FALSE(SentenceEmbedding::forLanguage("fr").has_value());
}

TEST(SemanticSuggestionTest, BestMatchKeepsTheEarliestOfEqualDistancesWithinTheBound) {
    using Pairs = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(bestSemanticMatch({}, 0.45), std::nullopt);
    EXPECT_EQ(bestSemanticMatch(Pairs{{"a", 0.3}, {"b", 0.2}, {"c", 0.2}}, 0.45), "b");
    EXPECT_EQ(bestSemanticMatch(Pairs{{"a", 0.45}, {"b", 0.5}}, 0.45), "a");
    EXPECT_EQ(bestSemanticMatch(Pairs{{"a", 0.4500001}}, 0.45), std::nullopt);
    EXPECT_EQ(bestSemanticMatch(Pairs{{"a", -0.1}}, 0.45), std::nullopt);
}

TEST(SemanticSuggestionTest, EmbeddingDistancesAreCosineDistances) {
    const auto embedding = SentenceEmbedding::forLanguage("en").value();
    EXPECT_NEAR(embedding.cosineDistance("Docker PS", "docker ps"), 0.0, 1e-6);
    EXPECT_NEAR(embedding.cosineDistance("memorie", "memorie"), 0.0, 1e-6);
    EXPECT_DOUBLE_EQ(embedding.cosineDistance("...", "docker ps"), 1.0);
    const auto near = embedding.cosineDistance("list podman pods", "list the podman pods");
    const auto far = embedding.cosineDistance("list podman pods", "what is the weather tomorrow");
    EXPECT_LT(near, far);
    EXPECT_GE(far, 0.0);
    EXPECT_LE(far, 2.0);
    double norm = 0;
    for (const auto value : embedding.vector("show kubernetes pods")) norm += static_cast<double>(value) * value;
    EXPECT_NEAR(norm, 1.0, 1e-5);
}

}  // namespace
}  // namespace kestrix
