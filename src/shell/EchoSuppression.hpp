#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

// A line as the echo filter compares it: escape sequences, CR and LF removed, then trimmed.
std::string normalizedShellEchoLine(std::string_view line);

// The lines whose echo the session still expects from the shell, oldest first, with the output held
// back while they are expected. The four lists run in parallel.
struct ShellIntegrationEchoExpectations {
    std::vector<std::string> pendingShellIntegrationEchoLines;
    std::vector<bool> pendingShellIntegrationEchoPreserveLineBreaks;
    std::vector<bool> pendingShellIntegrationEchoDropBlankLineBreaks;
    // The echo is the command as the user is to see it: it goes to the screen rather than away.
    std::vector<bool> pendingShellIntegrationEchoShown;
    // What the screen shows in place of an echo that is not the command as the user gave it (a wrapped
    // command's); empty: nothing but the line break.
    std::vector<std::string> pendingShellIntegrationEchoShownInPlace;
    std::string pendingShellIntegrationEchoRawBuffer;
    // An echo the shell drew piece by piece, going up a row before each of its line breaks, as fish does: it
    // draws the line whole once more, which is swallowed too unless other output comes first.
    std::string echoDrawnAgain;

    bool isExpectingEcho() const { return !pendingShellIntegrationEchoLines.empty(); }

    // Registers one line; a line that normalises to nothing registers nothing.
    void expectShellIntegrationEcho(std::string_view line, bool preserveLineBreaks, bool dropBlankLineBreaks,
                                    bool shown = false, std::string_view shownInPlace = {});
    // Replaces every expectation by the hook script's lines and empties the raw buffer.
    void expectHookScriptEcho(std::string_view script);
    void removeFirstExpectation();
    void removeAllExpectations();
    // Expectations and raw buffer emptied, storage kept.
    void clear();

    friend bool operator==(const ShellIntegrationEchoExpectations&, const ShellIntegrationEchoExpectations&) = default;
};

struct EchoSuppressionResult {
    // Echo lines registered as shown, as received with the shell's line editing, and what the filter let
    // out before them; an echo shown in place of its line is what the shell drew ahead of it (a prompt, the
    // wipe of a half-typed line), then the text in its place and a line break. It comes ahead of `text` and
    // is no output of the command.
    std::string shownEcho;
    std::string text;  // what passes on to the terminal
    bool diverged = false;
    bool partiallyDiverged = false;
    friend bool operator==(const EchoSuppressionResult&, const EchoSuppressionResult&) = default;
};

// Swallows the shell's echo of lines the session typed itself. While an echo is expected, output passes
// only in whole lines and a trailing line that may still become the echo is held back.
EchoSuppressionResult suppressEchoedInput(std::string_view chunk, ShellIntegrationEchoExpectations& expectations);

// The debug lines the echo filter writes after a divergence (first) and a partial one (second).
std::string echoDivergedLine(std::string_view hostLabel);
std::string partialEchoDivergedLine(std::string_view hostLabel);

}  // namespace kestrix
