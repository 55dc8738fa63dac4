#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "ai/AIProviderConfiguration.hpp"

namespace kestrix {

// "Local AI", "OpenAI", "Anthropic / Claude".
std::string_view displayName(AIProviderID provider);

// What an AI back end raises; `what()` is the text shown to the user.
class AIProviderError : public std::runtime_error {
public:
    enum class Case { missingAPIKey, providerUnavailable, invalidResponse, requestFailed };

    static AIProviderError missingAPIKey(AIProviderID provider) { return {Case::missingAPIKey, provider, {}}; }
    static AIProviderError providerUnavailable(AIProviderID provider) { return {Case::providerUnavailable, provider, {}}; }
    static AIProviderError invalidResponse(AIProviderID provider) { return {Case::invalidResponse, provider, {}}; }
    // `httpStatus`: the status of the reply that carried the failure; 0 when there was no reply.
    static AIProviderError requestFailed(AIProviderID provider, std::string message, long httpStatus = 0) {
        return {Case::requestFailed, provider, std::move(message), httpStatus};
    }

    Case errorCase() const { return case_; }
    AIProviderID provider() const { return provider_; }
    // The payload of `requestFailed`; empty for the other cases.
    const std::string& message() const { return message_; }
    long httpStatus() const { return httpStatus_; }

private:
    AIProviderError(Case errorCase, AIProviderID provider, std::string message, long httpStatus = 0);

    Case case_;
    AIProviderID provider_;
    std::string message_;
    long httpStatus_ = 0;
};

}  // namespace kestrix
