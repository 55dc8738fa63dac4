/*
 * Maps text to a point on the unit sphere, so that texts sharing words or word fragments come out
 * close together. `vector` folds the text, splits it into words and passes each word and its
 * fragments to `addFeature`, which hashes them with `fnv1a` into signed slots. `cosineDistance`
 * embeds both texts afresh on each call; no state is kept between calls.
 */
#include "ai/SentenceEmbedding.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "ai/LocalAIEngineText.hpp"
#include "ai/OnDeviceSuggestion.hpp"

namespace kestrix {

namespace sentence_embedding {

// The seed shifts the starting value, so the word "cat" (kind 1) and the trigram "cat" (kind 2)
// hash separately.
std::uint64_t fnv1a(std::string_view text, std::uint64_t seed) {
    std::uint64_t hash = 14695981039346656037ULL ^ seed;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

// Each feature lands in one slot with a sign taken from another bit of its hash.
void addFeature(SentenceEmbedding::Vector& vector, std::string_view feature, std::uint64_t kind, float weight) {
    const auto hash = fnv1a(feature, kind);
    const auto slot = static_cast<std::size_t>(hash % SentenceEmbedding::dimensions);
    // With 1024 slots the slot comes from the low ten bits and the sign from the top one, so
    // colliding features can cancel instead of only piling up.
    vector[slot] += ((hash >> 63) != 0U ? -weight : weight);
}

constexpr float wordWeight = 1.0F;
constexpr float trigramWeight = 0.5F;

}  // namespace sentence_embedding

std::optional<SentenceEmbedding> SentenceEmbedding::forLanguage(std::string_view languageCode) {
    if (languageCode == "ro" || languageCode == "en" || languageCode == "de") return SentenceEmbedding();
    return std::nullopt;
}

SentenceEmbedding::Vector SentenceEmbedding::vector(std::string_view text) const {
    using namespace sentence_embedding;
    Vector vector{};
    const auto folded = engine_text::lowerText(engine_text::foldDiacritics(engine_text::lowerText(text)));
    for (const auto& word : splitIntoWords(folded)) {
        addFeature(vector, word, 1, wordWeight);
        // The markers tell word edges from middles: "cat" gives "<ca", "cat" and "at>", and even a
        // one-letter word gives one trigram.
        const auto padded = "<" + word + ">";
        for (std::size_t i = 0; i + 3 <= padded.size(); ++i) addFeature(vector, std::string_view(padded).substr(i, 3), 2, trigramWeight);
    }
    double norm = 0;
    for (const auto value : vector) norm += static_cast<double>(value) * value;
    if (norm > 0) {
        const auto scale = static_cast<float>(1.0 / std::sqrt(norm));
        for (auto& value : vector) value *= scale;
    }
    return vector;
}

double SentenceEmbedding::cosineDistance(std::string_view first, std::string_view second) const {
    const auto a = vector(first);
    const auto b = vector(second);
    double dot = 0;
    double normA = 0;
    double normB = 0;
    for (std::size_t i = 0; i < dimensions; ++i) {
        dot += static_cast<double>(a[i]) * b[i];
        normA += static_cast<double>(a[i]) * a[i];
        normB += static_cast<double>(b[i]) * b[i];
    }
    if (normA == 0 || normB == 0) return 1.0;
    // Rounding can push the quotient slightly past 1, which would make the distance negative
    // without the clamp.
    return std::clamp(1.0 - dot / std::sqrt(normA * normB), 0.0, 2.0);
}

}  // namespace kestrix
