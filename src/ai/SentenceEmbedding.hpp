#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kestrix {

// A deterministic sentence embedding: hashed word and character-trigram features of the lower-cased,
// diacritic-folded text, L2-normalised. Distances are cosine distances (0 for the same text, at most 2).
class SentenceEmbedding {
public:
    static constexpr std::size_t dimensions = 1024;
    using Vector = std::array<float, dimensions>;

    // Nothing for a language code the layer does not offer.
    static std::optional<SentenceEmbedding> forLanguage(std::string_view languageCode);

    Vector vector(std::string_view text) const;
    // 1 - cosine similarity; 1 when either text has no features.
    double cosineDistance(std::string_view first, std::string_view second) const;

private:
    SentenceEmbedding() = default;
};

}  // namespace kestrix
