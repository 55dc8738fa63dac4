#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/LocalAIConfiguration.hpp"
#include "ai/SentenceEmbedding.hpp"

namespace kestrix {

// The typical questions of one answer language and the command each stands for, in table order.
const std::vector<std::pair<std::string_view, std::string_view>>& semanticPhraseTable(LocalAIResponseLanguage language);
std::string_view embeddingLanguageCode(LocalAIResponseLanguage language);

// The command of the smallest distance (the earliest among equals) when it lies within [0, bound].
std::optional<std::string> bestSemanticMatch(const std::vector<std::pair<std::string, double>>& distances, double bound);

using SentenceEmbeddingSource = std::function<std::optional<SentenceEmbedding>(std::string_view languageCode)>;

// The command of the typical question closest in meaning to the request, or nothing when none is close enough.
std::optional<std::string> semanticCommandSuggestion(std::string_view request, LocalAIResponseLanguage language,
                                                     const SentenceEmbeddingSource& source = SentenceEmbedding::forLanguage);

}  // namespace kestrix
