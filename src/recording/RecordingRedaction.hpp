#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/CapturedOutputCleaning.hpp"

namespace kestrix {

// What a command that names a secret is stored and shown as: no part of it is kept, since the masking rules
// cannot know every way a secret is passed.
inline constexpr std::string_view secretCommandMarker = "[REDACTED]";

// The command as a recording keeps it: line ends normalised and trimmed, then the masking rules; a command
// that names a secret becomes secretCommandMarker when `maskSensitiveInput` is on. Empty when blank.
// `containsSecret` tells whether the command named a secret.
std::string recordedCommandText(std::string_view command, bool maskSensitiveInput, bool& containsSecret);

// Non-empty lines and UTF-8 bytes of the trimmed text; nothing when the text is absent or blank.
std::optional<std::pair<std::int64_t, std::int64_t>> outputLineAndByteCounts(std::optional<std::string_view> text);

// "Macro: …", "Step: …", "Command preview: …" (masked) and the output counts, one per line.
std::string macroStepLogDetails(std::string_view macroName, std::string_view stepName, std::string_view command,
                                std::optional<std::string_view> output);
// "Macro: …" and the output counts.
std::string macroRunLogDetails(std::string_view macroName, std::optional<std::string_view> output);

}  // namespace kestrix
