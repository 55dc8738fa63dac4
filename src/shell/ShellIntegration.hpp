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

// The syntax family of the shell a session talks to: POSIX sh (bash, zsh, dash, mksh, busybox), fish, or
// csh (tcsh).
enum class ShellSyntax { posix, fish, csh };

// A line every one of those shells runs, printing "633;P;__kestrix_<nonce>;" and a quoted backslash pair as
// single and then double quotes leave it; a CR ends it.
std::string shellSyntaxProbeLine(std::string_view nonce);
// The syntax a probe's payload tells, when it is the probe of that nonce: fish keeps one backslash of the
// single-quoted pair, csh both of the double-quoted one.
std::optional<ShellSyntax> parseShellSyntaxProbe(std::string_view payload, std::string_view nonce);

// The command, then a printf of "633;D;N;<its status>", as one line of that shell and a CR; posix:
// "{ C; }; __kestrix_status=$?; printf '\033]633;D;%s;%s\007' 'N' "$__kestrix_status"", fish runs C in
// "begin; C; end", csh keeps $status.
std::string wrapCommandWithExitMarker(std::string_view command, std::string_view nonce,
                                      ShellSyntax syntax = ShellSyntax::posix);

// A decimal integer with an optional sign and nothing else, within the signed 64-bit range.
std::optional<std::int64_t> parseShellExitStatus(std::string_view text);

// The status of a "633;D;..." payload: with an active nonce only "<nonce>;<status>" is accepted,
// without one only a bare status, and that only from a shell running the hook (`hookInstalled`).
std::optional<std::int64_t> parseCommandDoneMarker(std::string_view payload,
                                                   const std::optional<std::string>& activeCommandMarkerNonce,
                                                   bool hookInstalled);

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

// Takes OSC 633 prompt-start and command-done markers out of decoded output, across chunk boundaries. Only
// markers the session asked for count: a bare prompt-start or status only from the hook (while no wrapped
// command runs), a wrapped command's status only with its nonce. Any other stays in the text, as an OSC the
// emulator ignores.
class ShellIntegrationMarkerExtractor {
public:
    // The unterminated OSC tail (or a lone trailing ESC) carried to the next chunk.
    std::string pendingLifecycleControlText;
    // The nonce of the hook installed in this shell; empty until then. Other command reports are dropped.
    std::string reportNonce;
    // The nonce of the syntax probe sent to this shell, and what its answer told.
    std::string probeNonce;
    std::optional<ShellSyntax> shellSyntax;

    ShellIntegrationMarkers extractShellIntegrationMarkers(std::string_view chunk,
                                                           const std::optional<std::string>& activeCommandMarkerNonce);
    void reset() {
        pendingLifecycleControlText.clear();
        reportNonce.clear();
        probeNonce.clear();
        shellSyntax.reset();
    }
};

// Debug and error lines of the hook installation.
std::string shellIntegrationDisabledLine(std::string_view hostLabel);
std::string shellIntegrationInstalledLine(std::string_view hostLabel);
std::string shellIntegrationDeclinedLine(std::string_view hostLabel);
std::string shellIntegrationInstallFailedLine(std::string_view hostLabel, std::string_view errorDescription);

}  // namespace kestrix
