#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrix {

// A drafted command may reach the shell's input line only as one line of printable text: valid UTF-8, not
// empty, at most 800 characters, no line break or other control character. Checks the text as given.
bool isSafeAIDraft(std::string_view command);

// The command named by a "/security-check <command>" prompt (the slash word in any case, then white space),
// trimmed and passed through the draft check; none for any other prompt or a refused command.
std::optional<std::string> securityCheckTarget(std::string_view prompt);

}  // namespace kestrix
