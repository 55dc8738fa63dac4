/*
 * Turns a failure case and a back end into the Romanian text that `what()` returns, while the
 * exception keeps the case, the payload and the HTTP status for callers to inspect.
 */
#include "ai/AIProviderError.hpp"

namespace kestrix {

std::string_view displayName(AIProviderID provider) {
    switch (provider) {
        case AIProviderID::local: return "Local AI";
        case AIProviderID::openAI: return "OpenAI";
        case AIProviderID::anthropic: return "Anthropic / Claude";
    }
    return {};
}

namespace {

// Only `requestFailed` uses `message`: "OpenAI" with "HTTP 500" gives "OpenAI: HTTP 500".
std::string description(AIProviderError::Case errorCase, AIProviderID provider, const std::string& message) {
    const std::string name(displayName(provider));
    switch (errorCase) {
        case AIProviderError::Case::missingAPIKey: return name + " nu are API key configurat.";
        case AIProviderError::Case::providerUnavailable: return name + " nu este disponibil pentru acest task.";
        case AIProviderError::Case::invalidResponse: return name + " a raspuns intr-un format neasteptat.";
        case AIProviderError::Case::requestFailed: return name + ": " + message;
    }
    return name;
}

}  // namespace

// The base class is initialised first, so `description` reads `message` before the later move into
// `message_` empties it.
AIProviderError::AIProviderError(Case errorCase, AIProviderID provider, std::string message, long httpStatus)
    : std::runtime_error(description(errorCase, provider, message)),
      case_(errorCase),
      provider_(provider),
      message_(std::move(message)),
      httpStatus_(httpStatus) {}

}  // namespace kestrix
