#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/AIRouting.hpp"

namespace kestrix {

// The system text every cloud or command-line answer is asked with.
std::string cloudSystemInstructions(AIProviderFeature feature, LocalAIResponseLanguage language);
// The labelled, already redacted terminal context, the user's request and the answer constraints.
std::string cloudUserMessage(const AIProviderRequest& request);
// The transcript cut to the feature's line and character limits, with a marker when something was left out.
std::string trimmedTerminalContext(std::string_view transcript, AIProviderFeature feature);
// The whole prompt of a command-line tool: instructions, execution policy and user message.
std::string cliBridgePrompt(const AIProviderRequest& request);

// Reads a provider's answer into the message shown and at most one drafted command. Never fails.
namespace AICloudDraftActionParser {

struct StructuredResponse {
    std::optional<std::string> message;
    std::optional<std::string> draftCommand;
    std::optional<std::string> risk;
    std::optional<bool> needsUserEdit;
};

struct Parsed {
    std::string message;
    std::optional<LocalAIResponse::Action> action;
    friend bool operator==(const Parsed&, const Parsed&) = default;
};

Parsed parse(std::string_view answer, AIProviderFeature feature);

std::optional<std::string> extractEnvelope(std::string_view text);
std::optional<StructuredResponse> decodeStructuredResponse(std::string_view text);
std::string removeEnvelope(std::string_view text);
std::optional<std::string> makeDraftAction(std::string_view candidate);
std::optional<std::string> draftCommandFromLines(std::string_view text);
std::optional<std::string> fencedShellCommand(std::string_view text);
std::optional<std::string> singleCommand(const std::vector<std::string>& lines);
std::string removeDraftCommandLines(std::string_view text);

}  // namespace AICloudDraftActionParser

}  // namespace kestrix
