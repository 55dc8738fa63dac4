#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "ai/LocalAIHostProfile.hpp"
#include "ai/LocalAIIntent.hpp"

namespace kestrix {

// Keys are the field names, enumerations their raw values; an empty optional is left out and may be
// missing when decoding. Decoding gives nothing for a missing required field, a wrong type or an unknown raw value.
nlohmann::json toJSON(const LocalAIIntentSlots& slots);
nlohmann::json toJSON(const LocalAIIntentMatch& match);
nlohmann::json toJSON(const LocalAIHostProfile& profile);

std::optional<LocalAIIntentSlots> intentSlotsFromJSON(const nlohmann::json& json);
std::optional<LocalAIIntentMatch> intentMatchFromJSON(const nlohmann::json& json);
std::optional<LocalAIHostProfile> hostProfileFromJSON(const nlohmann::json& json);

}  // namespace kestrix
