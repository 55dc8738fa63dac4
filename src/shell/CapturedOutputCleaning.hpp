#pragma once

#include <string>
#include <string_view>

namespace kestrix {

// "\r\n" and lone "\r" become "\n".
std::string normalizingLineEnds(std::string_view text);

// Whether the echo of the shell-integration hook (its BASH_VERSION block and its two printf lines) is
// removed before the lines are cleaned; the hook is echoed only when a session's first command follows it.
enum class HookEcho { removed, kept };

// Whether the capture begins where the command was sent, so that its first line is the command's echo, shown
// after the prompt or, where the shell drew its prompt by moving the cursor, alone.
enum class CaptureStart { anywhere, atTheCommand };

// The lines of the captured terminal text that the command printed: the hook's echo (unless kept), escape
// sequences and their remains, the echoed command and its exit-status wrapper, prompts and
// shell-integration lines removed; each kept line trimmed, blank lines dropped, joined with "\n".
std::string cleanCapturedOutput(std::string_view captured, std::string_view command, HookEcho hookEcho = HookEcho::removed,
                                CaptureStart start = CaptureStart::anywhere);

}  // namespace kestrix
