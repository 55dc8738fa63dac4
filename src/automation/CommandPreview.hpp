#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrix {

// Log details of commands: every command is masked before it is shown, and one that still names a secret
// shows only as a short, marked stub.

// One masked line of at most 96 text elements (then "..."); none for a blank command.
std::optional<std::string> commandPreviewText(std::string_view command);
// The masked summary, then "Command preview: …" when the command is not blank.
std::string commandPreviewDetails(std::string_view summary, std::string_view command);
// "Exit N", then the non-empty line count and the UTF-8 byte count of the trimmed output when there is any.
std::string commandResultSummary(std::int64_t exitCode, std::string_view output);

// The first `count` text elements of the text; `cut` tells whether anything was left out.
std::string prefixOfTextElements(std::string_view text, std::size_t count, bool& cut);

}  // namespace kestrix
