#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

// The values the masking rules hide in a command line (a password after `sshpass -p`, the value of a
// TOKEN= assignment), so that their other appearances in the transcript can be hidden too.
std::vector<std::string> maskedSecretValues(std::string_view command);

// Transcript text with credentials masked by the eight masking rules and every known secret value
// replaced. Text naming no credential-like word and no known value is returned as it is.
std::string maskTranscriptSecrets(std::string_view text, std::span<const std::string> knownSecretValues = {});

}  // namespace kestrix
