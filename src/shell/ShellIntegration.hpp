#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

// The bash/zsh prompt hook, sent as one line that evaluates its 20 lines, then CR; its command reports carry
// `reportNonce`. Another shell evaluates nothing and prints "633;N;<reportNonce>".
std::string shellIntegrationHookScript(std::string_view reportNonce);
// The script's lines as the session expects their echo: split at LF, trimmed, blanks dropped.
std::vector<std::string> shellIntegrationHookScriptEchoLines(std::string_view script);

// A fresh nonce, for a command or a shell's hook: 32 lower-case hexadecimal digits.
std::string makeCommandMarkerNonce();

// "{ C; }; __kestrix_status=$?; printf '\033]633;D;%s;%s\007' 'N' "$__kestrix_status"" and a CR.
std::string wrapCommandWithExitMarker(std::string_view command, std::string_view nonce);

// A decimal integer with an optional sign and nothing else, within the signed 64-bit range.
std::optional<std::int64_t> parseShellExitStatus(std::string_view text);

// The status of a "633;D;..." payload: with an active nonce only "<nonce>;<status>" is accepted,
// without one only a bare status.
std::optional<std::int64_t> parseCommandDoneMarker(std::string_view payload,
                                                   const std::optional<std::string>& activeCommandMarkerNonce);

// A command the shell reports it ran: its line as the shell read it and its exit status.
struct ShellReportedCommand {
    std::int64_t exitStatus = 0;
    std::string command;
    friend bool operator==(const ShellReportedCommand&, const ShellReportedCommand&) = default;
};

// A "633;E" payload, whatever follows it.
bool isReportedCommandMarker(std::string_view payload);
// A "633;E;<nonce>;<status>;<command line>" payload, printed by the hook at a prompt for the command just run;
// only with `reportNonce`, never with an empty one.
std::optional<ShellReportedCommand> parseReportedCommandMarker(std::string_view payload, std::string_view reportNonce);

struct ShellIntegrationMarkers {
    std::string text;  // the chunk without the recognised markers
    std::vector<std::int64_t> exitStatuses;
    bool promptStarted = false;
    std::vector<ShellReportedCommand> reportedCommands;  // in order of appearance
    bool hookDeclined = false;  // the shell is not one the hook runs in
    std::size_t hookDeclinedAt = 0;  // where in `text` it said so
    friend bool operator==(const ShellIntegrationMarkers&, const ShellIntegrationMarkers&) = default;
};

// Takes OSC 633 prompt-start and command-done markers out of decoded output, across chunk boundaries.
class ShellIntegrationMarkerExtractor {
public:
    // The unterminated OSC tail (or a lone trailing ESC) carried to the next chunk.
    std::string pendingLifecycleControlText;
    // The nonce of the hook installed in this shell; empty until then. Other command reports are dropped.
    std::string reportNonce;

    ShellIntegrationMarkers extractShellIntegrationMarkers(std::string_view chunk,
                                                           const std::optional<std::string>& activeCommandMarkerNonce);
    void reset() {
        pendingLifecycleControlText.clear();
        reportNonce.clear();
    }
};

// Debug and error lines of the hook installation.
std::string shellIntegrationDisabledLine(std::string_view hostLabel);
std::string shellIntegrationInstalledLine(std::string_view hostLabel);
std::string shellIntegrationDeclinedLine(std::string_view hostLabel);
std::string shellIntegrationInstallFailedLine(std::string_view hostLabel, std::string_view errorDescription);

}  // namespace kestrix
