/*
 * Maps a free-form request to one of a fixed set of shell commands by sentence-embedding distance.
 * semanticCommandSuggestion trims the request, obtains the embedding for the answer language,
 * measures the request against each phrase of that language's table and lets bestSemanticMatch
 * choose. The returned command comes from the table alone; no request text flows into it. The
 * tables are constant function statics, built on first use and shared by later calls.
 */
#include "ai/SemanticSuggestion.hpp"

#include "ai/LocalAIEngineText.hpp"

namespace kestrix {

namespace semantic_suggestion {

using Table = std::vector<std::pair<std::string_view, std::string_view>>;

// Largest cosine distance still accepted, inclusive: 0.45 matches and 0.46 does not. A higher
// value lets looser phrasings through.
constexpr double distanceBound = 0.45;

}  // namespace semantic_suggestion

const std::vector<std::pair<std::string_view, std::string_view>>& semanticPhraseTable(LocalAIResponseLanguage language) {
    using semantic_suggestion::Table;
    // The views refer to string literals, which live as long as the program, so the table can be
    // returned by reference. The three tables list the same ten commands in the same order, with
    // phrases in plain ASCII without diacritics.
    static const Table romanian{
        {"arata containerele docker care ruleaza", "docker ps"},
        {"listeaza podurile podman", "podman pod ps"},
        {"cata memorie este disponibila", "free -m"},
        {"cat spatiu liber este pe disc", "df -h"},
        {"cat ocupa directorul curent", "du -sh *"},
        {"ce servicii au esuat", "systemctl --failed --no-pager"},
        {"ce porturi si conexiuni de retea sunt deschise", "ss -tulpn"},
        {"arata podurile kubernetes", "kubectl get pods"},
        {"ce procese consuma cel mai mult cpu", "ps aux --sort=-%cpu | head"},
        {"arata ultimele loguri de sistem", "journalctl -n 100 --no-pager"},
    };
    static const Table english{
        {"show running docker containers", "docker ps"},
        {"list podman pods", "podman pod ps"},
        {"how much memory is available", "free -m"},
        {"how much free disk space is there", "df -h"},
        {"what is using space in this directory", "du -sh *"},
        {"which services have failed", "systemctl --failed --no-pager"},
        {"which network ports and connections are open", "ss -tulpn"},
        {"show kubernetes pods", "kubectl get pods"},
        {"which processes use the most cpu", "ps aux --sort=-%cpu | head"},
        {"show the latest system logs", "journalctl -n 100 --no-pager"},
    };
    static const Table german{
        {"zeige laufende docker container", "docker ps"},
        {"liste podman pods auf", "podman pod ps"},
        {"wie viel arbeitsspeicher ist verfuegbar", "free -m"},
        {"wie viel freier speicherplatz ist vorhanden", "df -h"},
        {"was belegt platz in diesem verzeichnis", "du -sh *"},
        {"welche dienste sind fehlgeschlagen", "systemctl --failed --no-pager"},
        {"welche netzwerkports und verbindungen sind offen", "ss -tulpn"},
        {"zeige kubernetes pods", "kubectl get pods"},
        {"welche prozesse verbrauchen am meisten cpu", "ps aux --sort=-%cpu | head"},
        {"zeige die neuesten systemprotokolle", "journalctl -n 100 --no-pager"},
    };
    switch (language) {
        case LocalAIResponseLanguage::romanian: return romanian;
        case LocalAIResponseLanguage::english: return english;
        case LocalAIResponseLanguage::german: return german;
    }
    // Serves a value outside the enumeration. It must agree with the "ro" fallback of
    // embeddingLanguageCode, so that phrases and embedding stay in one language.
    return romanian;
}

std::string_view embeddingLanguageCode(LocalAIResponseLanguage language) {
    switch (language) {
        case LocalAIResponseLanguage::romanian: return "ro";
        case LocalAIResponseLanguage::english: return "en";
        case LocalAIResponseLanguage::german: return "de";
    }
    return "ro";
}

std::optional<std::string> bestSemanticMatch(const std::vector<std::pair<std::string, double>>& distances, double bound) {
    if (distances.empty()) return std::nullopt;
    const auto* best = &distances.front();
    for (const auto& pair : distances) {
        // The strict comparison keeps the earlier pair on a tie, so table order decides.
        if (pair.second < best->second) best = &pair;
    }
    // Distances 0.50, 0.31 and 0.31 give the second pair's command; 0.50 alone gives nothing under
    // a bound of 0.45.
    if (best->second >= 0 && best->second <= bound) return best->first;
    return std::nullopt;
}

std::optional<std::string> semanticCommandSuggestion(std::string_view request, LocalAIResponseLanguage language,
                                                     const SentenceEmbeddingSource& source) {
    const auto trimmed = engine_text::trimmedText(request);
    // Very short requests end here, before the source is asked for an embedding.
    if (engine_text::characterCount(trimmed) < 3) return std::nullopt;
    // Calling an empty std::function throws std::bad_function_call, so an unset source is treated
    // as having no embedding.
    const auto embedding = source ? source(embeddingLanguageCode(language)) : std::nullopt;
    if (!embedding) return std::nullopt;
    std::vector<std::pair<std::string, double>> distances;
    for (const auto& [phrase, command] : semanticPhraseTable(language)) {
        distances.emplace_back(std::string(command), embedding->cosineDistance(trimmed, phrase));
    }
    return bestSemanticMatch(distances, semantic_suggestion::distanceBound);
}

}  // namespace kestrix
