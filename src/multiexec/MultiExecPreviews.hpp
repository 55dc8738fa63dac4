#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

// Detail texts of multi-exec's log entries. Every command is masked first; one that still names a secret
// shows only as a short, marked stub.

// "Command preview: …\nCommand bytes: N" (at most 72 text elements, then "..."); none for a blank command.
std::optional<std::string> multiExecCommandPreview(std::string_view command);
// The preview ("Command preview: [empty]" for a blank command), then "\nHosts: " and the names joined by ", ".
std::string multiExecCommandPreviewWithHosts(std::string_view command, const std::vector<std::string>& hostNames);
// The preview, then the exit code ("n/a" without one), the output's non-empty line count and UTF-8 bytes, and
// the duration text as given.
std::string multiExecHostResultPreview(std::string_view command, std::optional<int> exitCode, std::string_view output,
                                       std::string_view durationText);

}  // namespace kestrix
