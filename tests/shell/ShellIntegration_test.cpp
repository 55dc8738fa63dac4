/*
 * Checks the protocol between a shell and the terminal: the hook script and command wrapper sent
 * to the shell, and the OSC 633 markers that come back in its output. An extractor takes
 * recognised markers out of the text and returns statuses, prompt starts and reported commands,
 * carrying an unfinished sequence over to the next chunk. Nonces decide which markers count, so
 * output that merely looks like a marker cannot end a command. The later tests feed the same
 * scripts to real shells where these are installed and read the result with the same extractor.
 */
#include "shell/ShellIntegration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "shell/EchoSuppression.hpp"
#include "support/TestEnvironment.hpp"
#include "ShellTestText.hpp"

namespace kestrix {
namespace {

// Fixed, so that expected scripts and markers can be written out in full. It has the form
// makeCommandMarkerNonce produces: 32 lower-case hex digits.
const std::string kNonce = "0123456789abcdef0123456789abcdef";

// What printf's %b makes of the hook's argument: \\\\, \\n and \\0047 back to a backslash, a line break and a quote.
std::string decodedHookBody(std::string_view argument) {
    std::string body;
    for (std::size_t at = 0; at < argument.size(); ++at) {
        if (argument[at] != '\\') {
            body.push_back(argument[at]);
        } else if (argument.substr(at, 2) == "\\\\") {
            body.push_back('\\');
            // The loop's own step skips the first character of an escape, so only the rest is
            // added here: 1 for a two-character escape, 4 for the five of \0047. Taking both
            // backslashes at once also keeps a following n as a plain letter instead of turning it
            // into a line break.
            at += 1;
        } else if (argument.substr(at, 2) == "\\n") {
            body.push_back('\n');
            at += 1;
        } else if (argument.substr(at, 5) == "\\0047") {
            body.push_back('\'');
            at += 4;
        } else {
            // The failure is recorded and the loop goes on, so one run lists every unexpected
            // escape. The backslash itself is left out of the body.
            ADD_FAILURE() << "unexpected escape at " << at << ": " << argument.substr(at, 8);
        }
    }
    return body;
}

TEST(ShellIntegration, HookScriptIsOneLineEvaluatingSpacedLinesEndedByReturn) {
    const std::string script = shellIntegrationHookScript(kNonce);
    // Only bash and zsh evaluate the hook; any other shell says it declines, with the nonce.
    const std::string head = " if [ -n \"${BASH_VERSION:-}${ZSH_VERSION:-}\" ]; then eval \"$(printf '%b' '";
    const std::string tail = "')\"; else printf '\\033]633;N;%s\\007' " + kNonce + "; fi\r";
    // Must hold before the argument is cut out below: on a shorter script the unsigned subtraction
    // of the head and tail sizes would wrap around.
    ASSERT_TRUE(script.starts_with(head) && script.ends_with(tail)) << script.substr(0, 40);
    const std::string_view argument = std::string_view(script).substr(head.size(), script.size() - head.size() - tail.size());
    // A bare quote would end the shell word early and leave the rest of the hook to be read as
    // commands. Quotes in the body therefore travel as \0047 and line breaks as \n.
    ASSERT_EQ(argument.find('\''), std::string_view::npos) << "the argument is one single-quoted word";
    ASSERT_EQ(argument.find('\n'), std::string_view::npos) << "the hook is one line";
    // Its echo names the hook's functions, so the line filter keeps it off the screen whatever comes before it.
    EXPECT_NE(argument.find("__kestrix_prompt"), std::string_view::npos);
    // The expected echo is the script without its leading space and its final CR, hence a start of
    // 1 and a length two shorter.
    EXPECT_EQ(shellIntegrationHookScriptEchoLines(script), std::vector<std::string>{script.substr(1, script.size() - 2)});

    const std::string body = decodedHookBody(argument);
    ASSERT_TRUE(body.ends_with(" unset __kestrix_hc; fi"));
    // The prompt function saves $? before it does anything else, because the report and each
    // printf after it would overwrite that value. The prompt-start marker then goes out ahead of
    // the status marker.
    EXPECT_NE(body.find("\n __kestrix_prompt(){ __kestrix_status=$?; __kestrix_report; printf '\\033]633;A\\007'; "
                        "printf '\\033]633;D;%s\\007' \"$__kestrix_status\"; }\n if [ -n \"${BASH_VERSION:-}\" ]; then\n"
                        "  case \";${PROMPT_COMMAND:-};\" in\n"),
              std::string::npos);
    // History expansion would change a "!" before the shell reads the line; "!=" is left alone.
    for (auto at = body.find('!'); at != std::string::npos; at = body.find('!', at + 1)) {
        // The message shows up to 20 characters before the "!"; the check on at keeps that start
        // from going below zero.
        EXPECT_EQ(body.substr(at, 2), "!=") << body.substr(at > 20 ? at - 20 : 0, 40);
    }
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= body.size();) {
        // For the last line find returns npos, which min turns into the body's end. The next start
        // is then one past the size and ends the loop.
        const auto end = std::min(body.find('\n', start), body.size());
        lines.push_back(body.substr(start, end - start));
        start = end + 1;
    }
    // The checks below index up to lines[19], so a wrong number of lines has to stop the test
    // here.
    ASSERT_EQ(lines.size(), 20u);
    // Every line starts with a space, as lines the shell keeps out of its history do.
    for (const auto& line : lines) EXPECT_EQ(line.front(), ' ') << line;
    EXPECT_TRUE(lines[0].starts_with(" if [ -n \"${ZSH_VERSION:-}\" ]; then __kestrix_hf=${HISTFILE:-}"));
    // The report's nonce lives in a shell variable no child gets; each report prints it.
    EXPECT_TRUE(lines[2].starts_with(" __kestrix_rn=" + kNonce + "; typeset +x __kestrix_rn; __kestrix_report(){ "))
        << lines[2];
    // A report carries the nonce, then the status, then the command. The command stands last
    // because it may contain semicolons itself.
    EXPECT_TRUE(lines[2].ends_with("printf '\\033]633;E;%s;%s;%s\\007' \"$__kestrix_rn\" \"$__kestrix_status\" \"$__kestrix_c\"; }"))
        << lines[2];
    EXPECT_TRUE(lines[3].starts_with(" __kestrix_preexec(){ "));
    // PROMPT_COMMAND is compared with a semicolon added at both ends, so __kestrix_prompt is found
    // as a whole entry even when it is the sole one. On a match the branch does nothing, which
    // keeps a second install from adding it again.
    EXPECT_EQ(lines[7], "    *\";__kestrix_prompt;\"*) ;;");
    // Where add-zsh-hook is unavailable or fails, the function is appended to zsh's preexec array
    // directly.
    EXPECT_EQ(lines[17], "  add-zsh-hook preexec __kestrix_preexec >/dev/null 2>&1 || preexec_functions+=(__kestrix_preexec)");
    EXPECT_EQ(lines[18], " fi");
    EXPECT_TRUE(lines[19].starts_with(" if [ -n \"${ZSH_VERSION:-}\" ]; then [ \"$__kestrix_his\" = off ]"));
}

TEST(ShellIntegration, ReportedCommandMarkerNeedsTheSessionsNonce) {
    const std::string other(32, 'f');
    // The full payload is 633;E;nonce;status;command. The rows below add the status and command to
    // this prefix, or break one part of it.
    const std::string reported = "633;E;" + kNonce + ";";
    struct Case {
        std::string payload;
        std::string reportNonce;
        std::optional<ShellReportedCommand> expected;
    };
    // The status ends at the first semicolon after the nonce and the rest is the command as it
    // stands: "1;a; b;c" gives status 1 and "a; b;c". An empty command is valid, but a missing
    // semicolon after the status is not.
    const std::vector<Case> cases{
        {reported + "0;echo Zleft", kNonce, ShellReportedCommand{0, "echo Zleft"}},
        {reported + "127;nosuchcmd", kNonce, ShellReportedCommand{127, "nosuchcmd"}},
        {reported + "1;a; b;c", kNonce, ShellReportedCommand{1, "a; b;c"}},
        {reported + "0;printf 'x\ny'", kNonce, ShellReportedCommand{0, "printf 'x\ny'"}},
        {reported + "0;", kNonce, ShellReportedCommand{0, ""}},
        // Another nonce, none, or a nonce that only begins like this one.
        {"633;E;" + other + ";1;rm -rf ~", kNonce, std::nullopt},
        {"633;E;1;rm -rf ~", kNonce, std::nullopt},
        {"633;E;" + kNonce.substr(0, 31) + ";1;ls", kNonce, std::nullopt},
        {"633;E;" + kNonce + "0;1;ls", kNonce, std::nullopt},
        // No hook installed: no nonce is right, not even an empty one.
        {reported + "0;ls", "", std::nullopt},
        {"633;E;;0;ls", "", std::nullopt},
        // Malformed.
        {reported + "x;ls", kNonce, std::nullopt},
        {reported + "0", kNonce, std::nullopt},
        {"633;E;" + kNonce, kNonce, std::nullopt},
        {"633;E", kNonce, std::nullopt},
        {"633;D;" + kNonce + ";0;ls", kNonce, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseReportedCommandMarker(c.payload, c.reportNonce), c.expected) << c.payload << " / " << c.reportNonce;
        // In the output, only the right report is taken; every other one is dropped, never shown.
        ShellIntegrationMarkerExtractor extractor;
        // A non-empty reportNonce is what tells the extractor that the hook was sent to this
        // shell.
        extractor.reportNonce = c.reportNonce;
        const auto markers = extractor.extractShellIntegrationMarkers("a" + ESC + "]" + c.payload + BEL + "b", std::nullopt);
        const bool isReport = c.payload.starts_with("633;E");
        // Anything starting with 633;E leaves the text, even when its nonce is wrong and no report
        // results. The 633;D row is no report and stays visible, as no command nonce is active to
        // match it.
        EXPECT_EQ(markers.text, isReport ? "ab" : "a" + ESC + "]" + c.payload + BEL + "b") << c.payload;
        EXPECT_EQ(markers.reportedCommands,
                  c.expected ? std::vector<ShellReportedCommand>{*c.expected} : std::vector<ShellReportedCommand>{})
            << c.payload;
    }

    // Split across chunks, and two prompts in one chunk, the reports come out whole and in order.
    ShellIntegrationMarkerExtractor extractor;
    extractor.reportNonce = kNonce;
    // The text before the sequence is released at once, while the sequence from its ESC onward is
    // held. The next chunk adds "lse", so the command comes out as "false".
    const auto first = extractor.extractShellIntegrationMarkers("out\r\n" + ESC + "]" + reported + "1;fa", std::nullopt);
    EXPECT_EQ(first.text, "out\r\n");
    EXPECT_TRUE(first.reportedCommands.empty());
    const auto second = extractor.extractShellIntegrationMarkers(
        "lse" + BEL + ESC + "]633;A" + BEL + ESC + "]633;D;1" + BEL + "$ " + ESC + "]" + reported + "0;date" + BEL + "$ ",
        std::nullopt);
    EXPECT_EQ(second.text, "$ $ ");
    EXPECT_EQ(second.reportedCommands, (std::vector<ShellReportedCommand>{{1, "false"}, {0, "date"}}));
    // The single status comes from the bare 633;D marker. The statuses 1 and 0 inside the two
    // reports are delivered with their commands and not repeated here.
    EXPECT_EQ(second.exitStatuses, std::vector<std::int64_t>{1});
    EXPECT_TRUE(second.promptStarted);
}

TEST(ShellIntegration, ShellDecliningTheHookIsBelievedOnlyWithTheNonce) {
    struct Case {
        std::string payload;
        std::string reportNonce;
        bool declined;
    };
    // The nonce must match in full: the right one with an extra 0 fails, and with no nonce set
    // even an empty one in the marker is refused.
    const std::vector<Case> cases{
        {"633;N;" + kNonce, kNonce, true},
        {"633;N;" + std::string(32, 'f'), kNonce, false},
        {"633;N;", kNonce, false},
        {"633;N;" + kNonce + "0", kNonce, false},
        {"633;N;" + kNonce, "", false},
        {"633;N;", "", false},
    };
    for (const auto& c : cases) {
        ShellIntegrationMarkerExtractor extractor;
        extractor.reportNonce = c.reportNonce;
        const std::string marker = ESC + "]" + c.payload + BEL;
        const auto markers = extractor.extractShellIntegrationMarkers("$ " + marker + "x", std::nullopt);
        EXPECT_EQ(markers.hookDeclined, c.declined) << c.payload << " / " << c.reportNonce;
        // A refused decline marker stays in the text as ordinary output, unlike a refused command
        // report, which is dropped.
        EXPECT_EQ(markers.text, c.declined ? "$ x" : "$ " + marker + "x") << c.payload;
        // The position is an offset into the cleaned text: the marker stood behind "$ ", so it is
        // 2. Without a decline it is 0, which is also a possible position, so hookDeclined has to
        // be read first.
        EXPECT_EQ(markers.hookDeclinedAt, c.declined ? 2u : 0u) << c.payload;
    }
}

TEST(ShellIntegration, NonceIsThirtyTwoLowerCaseHexDigitsAndFresh) {
    const std::string first = makeCommandMarkerNonce();
    ASSERT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Two calls in a row must differ, since the nonce is what tells one command's marker from
    // another's.
    EXPECT_NE(first, makeCommandMarkerNonce());
}

TEST(ShellIntegration, WrapperSavesTheCommandsStatusBeforePrintf) {
    // Braces group the command without starting a subshell, so a cd inside it still changes the
    // session's directory. The nonce and status are passed as printf arguments to the two %s, and
    // the CR submits the line.
    EXPECT_EQ(wrapCommandWithExitMarker("false", kNonce),
              "{ false; }; __kestrix_status=$?; printf '\\033]633;D;%s;%s\\007' '" + kNonce +
                  "' \"$__kestrix_status\"\r");
}

TEST(ShellIntegration, ExitStatusGrammar) {
    // One sign and then digits, nothing else: a leading space, a second sign or a trailing letter
    // gives no status. Both ends of the 64-bit range are accepted, and one above the maximum is
    // refused instead of wrapping.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases{
        {"0", 0}, {"127", 127}, {"+3", 3}, {"-1", -1},
        {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
        {"", std::nullopt}, {"3a", std::nullopt}, {" 3", std::nullopt}, {"+", std::nullopt},
        {"+-3", std::nullopt}, {"9223372036854775808", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseShellExitStatus(text), expected) << "'" << text << "'";
    }
}

TEST(ShellIntegration, DoneMarkerAcceptsOnlyTheActiveNonce) {
    const std::optional<std::string> none;
    const std::optional<std::string> active = kNonce;
    // A bare status counts when the hook runs (third argument) and no command nonce is active.
    // While a nonce is active, a bare marker is refused, as it would end the wrapped command too
    // early.
    EXPECT_EQ(parseCommandDoneMarker("633;D;0", none, true), 0);
    EXPECT_EQ(parseCommandDoneMarker("633;D;0", active, true), std::nullopt);
    EXPECT_EQ(parseCommandDoneMarker("633;D;" + kNonce + ";127", active, true), 127);
    // The nonce form is accepted with or without the hook, because the wrapper prints it and not
    // the hook.
    EXPECT_EQ(parseCommandDoneMarker("633;D;" + kNonce + ";127", active, false), 127);
    EXPECT_EQ(parseCommandDoneMarker("633;D;" + kNonce + ";127", none, true), std::nullopt);
    EXPECT_EQ(parseCommandDoneMarker("633;D;ffffffffffffffffffffffffffffffff;1", active, true), std::nullopt);
    // The right nonce does not make up for a missing status.
    EXPECT_EQ(parseCommandDoneMarker("633;D;" + kNonce + ";", active, true), std::nullopt);
    EXPECT_EQ(parseCommandDoneMarker("633;A", none, true), std::nullopt);
    // Without the hook a bare status is only output.
    EXPECT_EQ(parseCommandDoneMarker("633;D;0", none, false), std::nullopt);
    EXPECT_EQ(parseCommandDoneMarker("633;D;7", none, false), std::nullopt);
}

// One row of the extraction table. Rows that leave out the last field are read as a shell with the
// hook running, which is the usual case here.
struct ExtractionCase {
    std::string name;
    std::vector<std::string> chunks;
    // The nonce of the wrapped command that is running, or nothing when none is.
    std::optional<std::string> nonce;
    std::string text;  // all chunks' texts joined
    std::vector<std::int64_t> statuses;
    bool promptStarted = false;
    std::size_t promptChunk = 0;  // the chunk on which the prompt start shows
    bool hook = true;             // the shell runs the prompt hook
};

TEST(ShellIntegration, MarkerExtractionAcrossChunks) {
    // With the ESC behind it this makes 8,192 bytes, so the ESC is the last byte of a full batch
    // and its sequence starts in the next one.
    const std::string filler(8191, 'x');
    // In the row split after "633;", the first chunk yields "out" and holds the rest; the second
    // completes the marker, so the prompt start shows on chunk 1. A sequence ends at BEL or at ESC
    // followed by a backslash, while an ESC before another character belongs to the payload.
    const std::vector<ExtractionCase> cases{
        {"plain text passes", {"hello\r\n"}, std::nullopt, "hello\r\n", {}, false, 0},
        {"prompt start in one chunk", {"a" + ESC + "]633;A" + BEL + "b"}, std::nullopt, "ab", {}, true, 0},
        {"prompt start split after 633;", {"out" + ESC + "]633;", "A" + BEL + "$ "}, std::nullopt, "out$ ", {}, true, 1},
        {"lone ESC ending an 8192-byte batch", {filler + ESC, "]633;A" + BEL + "$ "}, std::nullopt, filler + "$ ", {},
         true, 1},
        {"lone ESC followed by ordinary text", {"a" + ESC, "[0mb"}, std::nullopt, "a" + ESC + "[0mb", {}, false, 0},
        {"bare done marker without nonce", {ESC + "]633;D;0" + BEL}, std::nullopt, "", {0}, false, 0},
        {"bare done marker while a nonce is active", {ESC + "]633;D;0" + BEL}, kNonce, ESC + "]633;D;0" + BEL, {},
         false, 0},
        {"nonce marker", {"x" + ESC + "]633;D;" + kNonce + ";127" + BEL}, kNonce, "x", {127}, false, 0},
        {"other nonce stays in the text", {ESC + "]633;D;" + std::string(32, 'f') + ";1" + BEL}, kNonce,
         ESC + "]633;D;" + std::string(32, 'f') + ";1" + BEL, {}, false, 0},
        {"two markers in order", {ESC + "]633;D;2" + BEL + "m" + ESC + "]633;D;-1" + ESC + "\\"}, std::nullopt, "m",
         {2, -1}, false, 0},
        {"window title passes with terminator", {ESC + "]0;title" + BEL + "t"}, std::nullopt, ESC + "]0;title" + BEL + "t",
         {}, false, 0},
        {"other 633 payload passes", {ESC + "]633;P;Cwd=/" + ESC + "\\"}, std::nullopt, ESC + "]633;P;Cwd=/" + ESC + "\\",
         {}, false, 0},
        {"ESC inside a payload belongs to it", {ESC + "]0;a" + ESC + "b" + BEL}, std::nullopt,
         ESC + "]0;a" + ESC + "b" + BEL, {}, false, 0},
        // Without the hook, markers in the output are output: nothing starts a prompt or ends a command.
        {"prompt start without the hook", {"a" + ESC + "]633;A" + BEL + "b"}, std::nullopt, "a" + ESC + "]633;A" + BEL + "b",
         {}, false, 0, false},
        {"bare done marker without the hook", {ESC + "]633;D;1" + BEL}, std::nullopt, ESC + "]633;D;1" + BEL, {}, false, 0,
         false},
        {"nonce marker without the hook", {"x" + ESC + "]633;D;" + kNonce + ";3" + BEL}, kNonce, "x", {3}, false, 0, false},
        // While a wrapped command runs, only its nonce counts: a bare prompt start does not end it.
        {"prompt start while a nonce is active", {ESC + "]633;A" + BEL}, kNonce, ESC + "]633;A" + BEL, {}, false, 0},
        {"prompt start while a nonce is active, no hook", {ESC + "]633;A" + BEL}, kNonce, ESC + "]633;A" + BEL, {}, false,
         0, false},
    };
    for (const ExtractionCase& c : cases) {
        ShellIntegrationMarkerExtractor extractor;
        // Any non-empty value turns the hook on. This one appears in no row, so it cannot match a
        // marker by accident.
        if (c.hook) extractor.reportNonce = std::string(32, 'e');
        std::string text;
        std::vector<std::int64_t> statuses;
        std::optional<std::size_t> promptChunk;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            const ShellIntegrationMarkers markers = extractor.extractShellIntegrationMarkers(c.chunks[i], c.nonce);
            text += markers.text;
            statuses.insert(statuses.end(), markers.exitStatuses.begin(), markers.exitStatuses.end());
            // Keeps the first chunk that shows a prompt start; later ones do not move it.
            if (markers.promptStarted && !promptChunk) promptChunk = i;
        }
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(statuses, c.statuses) << c.name;
        EXPECT_EQ(promptChunk.has_value(), c.promptStarted) << c.name;
        // The expectation above records a failure without stopping, so promptChunk may still be
        // empty here and must not be read unchecked.
        if (c.promptStarted && promptChunk) {
            EXPECT_EQ(*promptChunk, c.promptChunk) << c.name;
        }
        // Each row ends with its sequences complete, so anything still held would be text that
        // never reaches the screen.
        EXPECT_TRUE(extractor.pendingLifecycleControlText.empty()) << c.name;
    }
}

TEST(ShellIntegration, UnterminatedSequenceCarryIsBounded) {
    ShellIntegrationMarkerExtractor extractor;
    // The sequence is 20,000 characters long: ESC, ] and 19,998 times p. The front 16,384 are
    // kept, so the introducer survives and a later terminator is still recognised.
    const auto markers = extractor.extractShellIntegrationMarkers("ok" + ESC + "]" + std::string(19'998, 'p'), std::nullopt);
    EXPECT_EQ(markers.text, "ok");
    ASSERT_EQ(extractor.pendingLifecycleControlText.size(), 16'384u);
    EXPECT_TRUE(extractor.pendingLifecycleControlText.starts_with(ESC + "]p"));
    // The terminator arrives: the shortened sequence reaches the text, nothing is carried.
    const auto finished = extractor.extractShellIntegrationMarkers(BEL + "z", std::nullopt);
    // The kept 16,384 characters plus the BEL that ends the sequence and the z behind it.
    EXPECT_EQ(finished.text.size(), 16'384u + 2);
    EXPECT_TRUE(extractor.pendingLifecycleControlText.empty());
}

TEST(ShellIntegration, EchoRegistrationNormalisesAndSkipsBlanks) {
    ShellIntegrationEchoExpectations expectations;
    expectations.pendingShellIntegrationEchoRawBuffer = "stale";
    // Once the escape sequences, spaces and line end are gone, nothing is left to wait for, so no
    // entry is made and the held output stays. Clearing it here would lose output that belongs to
    // something else.
    expectations.expectShellIntegrationEcho("  " + ESC + "[1m" + ESC + "[0m \r\n", true, false);
    EXPECT_FALSE(expectations.isExpectingEcho());
    EXPECT_EQ(expectations.pendingShellIntegrationEchoRawBuffer, "stale");

    // The colour sequence and the line end are removed, so the expected line is the bare command
    // text.
    expectations.expectShellIntegrationEcho(ESC + "[32mls -la\r", true, false);
    expectations.expectShellIntegrationEcho("pwd\r\n", false, true, true);
    EXPECT_EQ(expectations.pendingShellIntegrationEchoLines, (std::vector<std::string>{"ls -la", "pwd"}));
    // The flags sit in lists parallel to the lines: the entry at one index in each list describes
    // the same echo. Code that adds or removes a line has to change all of them together.
    EXPECT_EQ(expectations.pendingShellIntegrationEchoPreserveLineBreaks, (std::vector<bool>{true, false}));
    EXPECT_EQ(expectations.pendingShellIntegrationEchoDropBlankLineBreaks, (std::vector<bool>{false, true}));
    EXPECT_EQ(expectations.pendingShellIntegrationEchoShown, (std::vector<bool>{false, true}));
    // The first registration after an empty list drops output held for an earlier echo.
    EXPECT_TRUE(expectations.pendingShellIntegrationEchoRawBuffer.empty());

    const std::string script = shellIntegrationHookScript(kNonce);
    const auto hookLines = shellIntegrationHookScriptEchoLines(script);
    expectations.expectHookScriptEcho(script);
    // The earlier "ls -la" and "pwd" are gone: registering the hook's echo replaces what was
    // expected before and does not add to it.
    EXPECT_EQ(expectations.pendingShellIntegrationEchoLines, hookLines);
    EXPECT_EQ(expectations.pendingShellIntegrationEchoPreserveLineBreaks, std::vector<bool>(hookLines.size(), false));
    EXPECT_EQ(expectations.pendingShellIntegrationEchoDropBlankLineBreaks, std::vector<bool>(hookLines.size(), false));
    EXPECT_EQ(expectations.pendingShellIntegrationEchoShown, std::vector<bool>(hookLines.size(), false));
}

// Wherever the stream is cut, the markers found and the text passed on are the same as in one piece.
TEST(ShellIntegration, ExtractionDoesNotDependOnChunkBoundaries) {
    // With kNonce active, only the status 2 is taken out. Both prompt starts, the bare status 7
    // and the window title remain in the text, and the final ESC is held, as the next chunk might
    // continue it.
    const std::string stream = "a" + ESC + "]633;A" + BEL + "ls\r\n" + ESC + "[1mX" + ESC + "[0m" + ESC + "]633;D;" +
                               kNonce + ";2" + ESC + "\\" + ESC + "]0;title" + BEL + ESC + "]633;D;7" + BEL + "é€" +
                               ESC + "]633;A" + BEL + "$ " + ESC;
    ShellIntegrationMarkerExtractor whole;
    whole.reportNonce = std::string(32, 'e');
    const auto expected = whole.extractShellIntegrationMarkers(stream, kNonce);
    ASSERT_EQ(expected.exitStatuses, std::vector<std::int64_t>{2});

    // The seed is fixed, so a failing round number leads back to the same cuts on the same
    // standard library.
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        ShellIntegrationMarkerExtractor extractor;
        extractor.reportNonce = whole.reportNonce;
        ShellIntegrationMarkers joined;
        std::size_t offset = 0;
        while (offset < stream.size()) {
            // Pieces of 1 to 12 bytes are shorter than the nonce, so its marker is always cut, and
            // a cut may also fall inside é or €. On the last piece substr stops at the stream's
            // end even when length reaches past it.
            const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 12)(random);
            const auto part = extractor.extractShellIntegrationMarkers(std::string_view(stream).substr(offset, length), kNonce);
            joined.text += part.text;
            joined.exitStatuses.insert(joined.exitStatuses.end(), part.exitStatuses.begin(), part.exitStatuses.end());
            // A prompt start in any piece counts for the whole, so the flags are combined with or.
            // Taking the last piece's value would forget earlier ones.
            joined.promptStarted = joined.promptStarted || part.promptStarted;
            offset += length;
        }
        // Both keep the trailing lone ESC back for the next chunk.
        EXPECT_EQ(joined, expected) << "round " << round;
        EXPECT_EQ(extractor.pendingLifecycleControlText, whole.pendingLifecycleControlText) << "round " << round;
    }
}

// What a local shell command line writes to its standard output.
std::string commandOutput(const std::string& command) {
    std::string output;
    // When the pipe cannot be opened the result is empty. The command's own exit status is not
    // passed on, so callers judge by the text alone.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
        pclose(pipe);
    }
    return output;
}

// The hook and the wrapper run in a real local bash or zsh. The shell reads its input from a file, so
// the CR that submits a line at a terminal becomes LF here, as the terminal's input translation does.
class ShellIntegrationInShell : public ::testing::TestWithParam<std::string> {
protected:
    std::string run(const std::string& input) {
        const std::filesystem::path shell = "/usr/bin/" + GetParam();
        // An empty result keeps this from running a missing program; the tests check for the shell
        // themselves first, so that they show as skipped.
        if (!std::filesystem::exists(shell)) return {};
        std::string translated = input;
        for (char& c : translated) {
            if (c == '\r') c = '\n';
        }
        const std::filesystem::path file = directory.path() / "input.txt";
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the shell opens it. The added exit ends the session.
        std::ofstream(file) << translated << "exit\n";
        // The flags keep the user's startup files out, which could set prompts or hooks of their
        // own. With -i the shell is interactive although its input is a file, so it shows prompts
        // and runs the prompt hook.
        const std::string flags = GetParam() == "bash" ? " --norc --noprofile -i" : " -f -i";
        // These shells write their prompts to standard error, so dropping it leaves the commands'
        // output and the printed markers.
        const std::string command = shell.string() + flags + " < '" + file.string() + "' 2>/dev/null";
        return commandOutput(command);
    }

    // GoogleTest makes a new fixture object for each test, so tests do not share an input file.
    test::TemporaryDirectory directory{"shell"};
};

TEST_P(ShellIntegrationInShell, WrappedCommandReportsItsStatusWithTheNonce) {
    if (!std::filesystem::exists("/usr/bin/" + GetParam())) GTEST_SKIP() << GetParam() << " is not installed";
    const std::string nonce = makeCommandMarkerNonce();
    // The hook and the wrapped command use different nonces, so the two kinds of marker can be
    // told apart in the same output.
    const std::string output = run(shellIntegrationHookScript(kNonce) + wrapCommandWithExitMarker("false", nonce));

    ShellIntegrationMarkerExtractor withNonce;
    const auto wrapped = withNonce.extractShellIntegrationMarkers(output, nonce);
    // The hook's bare status markers are in this output as well. With the command's nonce active
    // they are passed over and only the wrapper's 1 remains.
    EXPECT_EQ(wrapped.exitStatuses, std::vector<std::int64_t>{1});

    // The same output is read again as if no wrapped command were running, which makes the hook's
    // bare markers count.
    ShellIntegrationMarkerExtractor bare;
    bare.reportNonce = kNonce;
    const auto hook = bare.extractShellIntegrationMarkers(output, std::nullopt);
    EXPECT_TRUE(hook.promptStarted);
    ASSERT_GE(hook.exitStatuses.size(), 2u);
    // The first prompt after the hook's line reports 0, so installing the hook leaves no failure
    // status behind.
    EXPECT_EQ(hook.exitStatuses.front(), 0);
    EXPECT_EQ(hook.text.find("633;A"), std::string::npos);
}

TEST_P(ShellIntegrationInShell, PromptHookReportsTheLastStatusAndInstallsOnce) {
    if (!std::filesystem::exists("/usr/bin/" + GetParam())) GTEST_SKIP() << GetParam() << " is not installed";
    const std::string hooks = GetParam() == "bash" ? "echo \"HOOKS=$PROMPT_COMMAND\"\n"
                                                   : "echo \"HOOKS=${precmd_functions[*]}\"\n";
    // The script is sent twice to show that the second install changes nothing. (exit 3) runs in a
    // subshell, so it sets the status to 3 without ending the session.
    const std::string output =
        run(shellIntegrationHookScript(kNonce) + shellIntegrationHookScript(kNonce) + "(exit 3)\n" + hooks);
    ShellIntegrationMarkerExtractor extractor;
    extractor.reportNonce = kNonce;
    const auto markers = extractor.extractShellIntegrationMarkers(output, std::nullopt);
    EXPECT_NE(std::find(markers.exitStatuses.begin(), markers.exitStatuses.end(), 3), markers.exitStatuses.end());
    // The line feed directly behind the name matters: a second entry would stand between them and
    // the search would fail.
    const std::string expected = GetParam() == "bash" ? "HOOKS=__kestrix_prompt\n" : "HOOKS=__kestrix_precmd_wrapper\n";
    EXPECT_NE(markers.text.find(expected), std::string::npos) << markers.text;
}

TEST_P(ShellIntegrationInShell, ReportsCarryTheNonceThatNoChildSees) {
    if (!std::filesystem::exists("/usr/bin/" + GetParam())) GTEST_SKIP() << GetParam() << " is not installed";
    // Under allexport every variable set is exported, unless taken back.
    const std::string output = run("set -a\n" + shellIntegrationHookScript(kNonce) + "(exit 3)\nenv\n");
    ShellIntegrationMarkerExtractor extractor;
    extractor.reportNonce = kNonce;
    const auto markers = extractor.extractShellIntegrationMarkers(output, std::nullopt);
    // The report holds the command as it was typed, parentheses included, with the status it left.
    EXPECT_NE(std::find(markers.reportedCommands.begin(), markers.reportedCommands.end(), ShellReportedCommand{3, "(exit 3)"}),
              markers.reportedCommands.end())
        << output;
    // Shows that env really ran and printed its variables. Without this, the missing nonce below
    // would prove nothing.
    EXPECT_NE(markers.text.find("PWD="), std::string::npos) << markers.text;
    EXPECT_EQ(markers.text.find(kNonce), std::string::npos) << markers.text;
    // Looks at the raw output, because the extractor drops reports with a wrong nonce and would
    // hide one that has its status where the nonce belongs.
    EXPECT_EQ(output.find("]633;E;0;"), std::string::npos) << "every report carries the nonce";
}

// A POSIX shell that is neither parses the hook's line, runs none of it and says so.
TEST(ShellIntegrationInDash, HookLineOnlyPrintsTheDeclinedMarker) {
    if (!std::filesystem::exists("/bin/dash")) GTEST_SKIP() << "dash is not installed";
    test::TemporaryDirectory directory{"dash"};
    std::string input = shellIntegrationHookScript(kNonce);
    // The script's last character is the CR that submits it; input read from a file needs a line
    // feed there.
    input.back() = '\n';
    std::ofstream(directory.path() / "input.txt") << input << "echo after-$((6*7))\n";
    // Standard error is merged in, so a syntax error from the hook's line would appear in the text
    // compared below.
    const std::string output = commandOutput("/bin/dash < '" + (directory.path() / "input.txt").string() + "' 2>&1");
    ShellIntegrationMarkerExtractor extractor;
    extractor.reportNonce = kNonce;
    const auto markers = extractor.extractShellIntegrationMarkers(output, std::nullopt);
    EXPECT_TRUE(markers.hookDeclined) << output;
    // No error and nothing of the hook; the next line runs.
    EXPECT_EQ(markers.text, "after-42\n");
}

// Runs each test of the fixture twice; GetParam() gives the shell's name, which is also its file
// name under /usr/bin.
INSTANTIATE_TEST_SUITE_P(Shells, ShellIntegrationInShell, ::testing::Values("bash", "zsh"));

struct SyntaxShell {
    const char* name;
    std::string command;  // runs the shell reading its input from a file
    // Used both as the answer expected from the probe and to choose the form in which the commands
    // are wrapped.
    ShellSyntax syntax;
};

// Each shell answers the probe with its syntax, and a command wrapped for that syntax runs in that shell (a `cd`
// and a failing command included) and reports its own status with the nonce, with no error of the shell's.
TEST(ShellIntegrationSyntax, EveryShellTellsItsSyntaxAndRunsItsWrappedCommands) {
    const std::vector<SyntaxShell> shells{
        {"bash", "/bin/bash --norc --noprofile", ShellSyntax::posix}, {"zsh", "/usr/bin/zsh -f", ShellSyntax::posix},
        {"dash", "/bin/dash", ShellSyntax::posix},       {"mksh", "/usr/bin/mksh", ShellSyntax::posix},
        {"busybox", "/bin/busybox sh", ShellSyntax::posix}, {"fish", "/usr/bin/fish --no-config", ShellSyntax::fish},
        {"tcsh", "/usr/bin/tcsh -f", ShellSyntax::csh},
    };
    for (const auto& shell : shells) {
        SCOPED_TRACE(shell.name);
        // The program is the part before the first space. For a command without arguments find
        // returns npos, and substr then takes it whole.
        const std::string program = shell.command.substr(0, shell.command.find(' '));
        // A shell that is not installed is passed over with continue, as GTEST_SKIP would leave
        // the test before the remaining shells had their turn.
        if (!std::filesystem::exists(program)) continue;
        test::TemporaryDirectory directory{"syntax"};
        const std::string probeNonce = makeCommandMarkerNonce();
        // The commands share one session, so after the first they run in the root directory. They
        // cover success, failure, a pipeline whose last part sets the status, and a test that
        // fails without printing anything.
        const std::vector<std::pair<std::string, std::int64_t>> commands{
            {"cd / && pwd", 0}, {"false", 1}, {"echo a; echo b | grep -c b", 0}, {"test -d /nowhere", 1}};
        std::vector<std::string> nonces;
        std::string input = shellSyntaxProbeLine(probeNonce);
        for (const auto& [command, status] : commands) {
            // Each command has its own nonce, so its status can be picked from the shared output
            // whatever the others reported.
            nonces.push_back(makeCommandMarkerNonce());
            input += wrapCommandWithExitMarker(command, nonces.back(), shell.syntax);
        }
        for (char& c : input) {
            if (c == '\r') c = '\n';
        }
        std::ofstream(directory.path() / "input.txt") << input << "exit\n";
        const std::string output =
            commandOutput(shell.command + " < '" + (directory.path() / "input.txt").string() + "' 2>&1");
        ShellIntegrationMarkerExtractor probe;
        // The probe's answer is accepted only with this nonce. It is kept in the extractor's
        // shellSyntax and is not part of the returned markers.
        probe.probeNonce = probeNonce;
        probe.extractShellIntegrationMarkers(output, std::nullopt);
        EXPECT_EQ(probe.shellSyntax, shell.syntax) << output;
        for (std::size_t index = 0; index < commands.size(); ++index) {
            ShellIntegrationMarkerExtractor extractor;
            // Every round reads the complete output with a new extractor and one nonce, so exactly
            // one status must come out: none means the wrapper did not run, two that it reported
            // twice.
            const auto markers = extractor.extractShellIntegrationMarkers(output, nonces[index]);
            EXPECT_EQ(markers.exitStatuses, std::vector<std::int64_t>{commands[index].second})
                << commands[index].first << "\n" << output;
        }
        // The root directory printed by pwd, and below it the a from echo followed by grep's count
        // of 1, show that the commands' own output came through as well.
        EXPECT_NE(output.find("/\n"), std::string::npos) << output;
        EXPECT_NE(output.find("a\n1\n"), std::string::npos) << output;
        // The first letter is left off some words so that one entry matches both spellings: "rror"
        // finds Error and error.
        for (const auto* junk : {"rror", "nsupported", "not found", "nexpected", "Undefined", "Missing"}) {
            EXPECT_EQ(output.find(junk), std::string::npos) << junk << "\n" << output;
        }
    }
}

TEST(ShellIntegrationSyntax, OnlyTheProbesOwnAnswerCounts) {
    const std::string nonce = makeCommandMarkerNonce();
    const std::string prefix = "633;P;__kestrix_" + nonce + ";";
    // The answer holds two strings, and the backslashes left in each tell the syntax: two and one
    // mean posix, one and one fish, two and two csh. Raw string literals keep the backslashes here
    // exactly as the shell would print them.
    EXPECT_EQ(parseShellSyntaxProbe(prefix + R"(a\\b;a\b)", nonce), ShellSyntax::posix);
    EXPECT_EQ(parseShellSyntaxProbe(prefix + R"(a\b;a\b)", nonce), ShellSyntax::fish);
    EXPECT_EQ(parseShellSyntaxProbe(prefix + R"(a\\b;a\\b)", nonce), ShellSyntax::csh);
    // An answer with the right nonce but none of the three patterns gives no syntax instead of a
    // default.
    EXPECT_EQ(parseShellSyntaxProbe(prefix + "a;b", nonce), std::nullopt);
    EXPECT_EQ(parseShellSyntaxProbe("633;P;__kestrix_" + std::string(32, 'f') + R"(;a\b;a\b)", nonce), std::nullopt);
    // Without a nonce to compare with, no answer is accepted, not even a well-formed one.
    EXPECT_EQ(parseShellSyntaxProbe(prefix + R"(a\b;a\b)", ""), std::nullopt);
}

}  // namespace
}  // namespace kestrix
