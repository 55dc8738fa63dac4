/*
 * Checks the path shell output takes from raw bytes to transcript text, and the rules that decide
 * which diagnostics are logged. Bytes go through a bounded backlog, UTF-8 decoding, a
 * control-sequence audit, marker extraction, echo suppression and the line filter; the last test
 * runs these in that order over one large burst. The decoder and extractor live on between chunks,
 * because a character or sequence may be cut where a chunk ends.
 */
#include "shell/ShellIntegrationOutput.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/EchoSuppression.hpp"
#include "shell/OutputFloodDiagnosticGate.hpp"
#include "shell/OutputLineFilter.hpp"
#include "shell/PromptDetection.hpp"
#include "shell/ShellIntegration.hpp"
#include "shell/ShellOutputDecoder.hpp"
#include "shell/TerminalControlPolicy.hpp"
#include "shell/TerminalOutputAccumulator.hpp"

namespace kestrix {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(ShellIntegrationOutput, DecodingAcrossChunksTable) {
    struct Case {
        std::string name;
        std::vector<std::string> chunks;
        std::vector<std::string> decoded;
        std::size_t heldAtEnd;
    };
    const std::string euro = "\xE2\x82\xAC";
    const std::string emoji = "\xF0\x9F\x98\x80";
    const std::string replacement = "\xEF\xBF\xBD";
    // A hex escape takes in every hex digit that follows it, so \xAC and b are separate literals;
    // written together they would form one escape. In the first row the decoder returns a and
    // holds E2 82, then joins them with AC and returns the euro sign and b.
    const std::vector<Case> cases{
        {"character split after two bytes", {"a\xE2\x82", "\xAC" "b"}, {"a", euro + "b"}, 0},
        {"only the first two bytes", {"\xE2\x82"}, {""}, 2},
        {"four-byte character split 1 and 3", {"\xF0", "\x9F\x98\x80"}, {"", emoji}, 0},
        {"lone continuation byte", {"x\x80"}, {"x" + replacement}, 0},
        {"overlong lead bytes", {"\xC0", "\xC1"}, {replacement, replacement}, 0},
        {"bytes beyond Unicode", {"\xF5\xFF"}, {replacement + replacement}, 0},
        {"complete character at the end", {"z" + euro}, {"z" + euro}, 0},
        {"cut sequence inside the text is one replacement", {"\xE2\x82x"}, {replacement + "x"}, 0},
        {"ill-formed bytes among long ASCII runs",
         {"abcdefghijk\xFFlmnopqrstuvwxyz" + euro + "\xE2\x82zz01234567\x80", "89abcdefghij" + emoji},
         {"abcdefghijk" + replacement + "lmnopqrstuvwxyz" + euro + replacement + "zz01234567" + replacement,
          "89abcdefghij" + emoji},
         0},
    };
    for (const Case& c : cases) {
        // One decoder serves all chunks of a row, since the bytes it holds back are what mends a
        // split character. A new one for the next row keeps leftovers such as E2 82 out of it.
        ShellOutputDecoder decoder;
        std::vector<std::string> decoded;
        for (const std::string& chunk : c.chunks) decoded.push_back(decoder.decodeOutputChunk(bytes(chunk)));
        EXPECT_EQ(decoded, c.decoded) << c.name;
        EXPECT_EQ(decoder.pendingUTF8Data.size(), c.heldAtEnd) << c.name;
    }
    ShellOutputDecoder closing;
    closing.decodeOutputChunk(bytes("ok\xE2\x82"));
    EXPECT_EQ(closing.flushPendingUTF8Bytes(), replacement);
    EXPECT_TRUE(closing.pendingUTF8Data.empty());
}

TEST(ShellIntegrationOutput, IncompleteSuffixLengthTable) {
    // The result is how many trailing bytes could still grow into a character: F0 9F 98 gives 3,
    // and once 80 completes it, 0. C0 and F5 start no valid UTF-8 character and a run of
    // continuation bytes has no lead byte, so there is nothing to wait for.
    const std::vector<std::pair<std::string, std::size_t>> cases{
        {"", 0}, {"a", 0}, {"\xC3", 1}, {"\xE2\x82", 2}, {"\xF0\x9F\x98", 3}, {"\xF0\x9F\x98\x80", 0},
        {"\x80\x80\x80\x80", 0}, {"\xC0", 0}, {"\xF5", 0}, {"\xC3\xA9", 0},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(incompleteUTF8SuffixLength(bytes(input)), expected) << input.size();
    }
}

TEST(ShellIntegrationOutput, ControlBytesAndTheirSpelling) {
    EXPECT_TRUE(containsTerminalControlBytes(bytes("a\x1b[0m")));
    EXPECT_TRUE(containsTerminalControlBytes(bytes("\x07")));
    // Tab, CR, LF and DEL do not count as control bytes here, though the spelling function below
    // escapes all four.
    EXPECT_FALSE(containsTerminalControlBytes(bytes("tab\there\r\n\x7f")));
    EXPECT_EQ(escapedControlBytes(bytes("\t\n\r\x1b[1mA\x01\x7f\xc3")), "\\t\\n\\r\\e[1mA\\x01\\x7F\\xC3");
    // Of 300 characters 240 stay, and the ellipsis marks the cut.
    const std::string cut = escapedControlBytes(bytes(std::string(300, 'x')));
    EXPECT_EQ(cut, std::string(240, 'x') + "…");
}

TEST(ShellIntegrationOutput, ControlOutputLogGateTable) {
    struct Case {
        std::string name;
        std::string raw;
        bool echoExpected;
        bool expected;
    };
    // The two rows with the red word fail differ in echoExpected alone, so the last one shows that
    // an expected echo keeps otherwise loggable output out of the log.
    const std::vector<Case> cases{
        {"bracketed paste switch only", "\x1b[?2004h", false, false},
        {"bracketed paste off with CR", "\x1b[?2004l\r", false, false},
        {"window title", "\x1b]0;ana@web1: ~\x07", false, false},
        {"prompt-start marker", "\x1b]633;A\x07", false, false},
        {"command-done marker", "\x1b]633;D;0\x07", false, false},
        {"hook script echo", "\x1b[?2004l\r__kestrix_prompt(){ x; }", false, false},
        {"colour and a short word", "\x1b[01;31mfail\x1b[0m\r\n", false, true},
        {"colour inside a long line", "\x1b[1mthe quick brown fox jumps over the lazy dog again\x1b[0m", false, false},
        {"only control sequences", "\x1b[H\x1b[2J\x1b[3J", false, true},
        {"echo expected", "\x1b[01;31mfail\x1b[0m", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shouldLogControlOutput(escapedControlBytes(bytes(c.raw)), c.echoExpected), c.expected) << c.name;
    }
}

TEST(ShellIntegrationOutput, FloodDiagnosticsAtMostEveryTwoSeconds) {
    OutputFloodDiagnosticGate gate;
    const Date start = Date::fromUnixSeconds(1'700'000'000);
    EXPECT_FALSE(gate.shouldLogOutputFlood(false, 100'000, 8'192, start));
    // Both sizes are one below their limits, 16,384 and 8,192. Reaching either one is enough, as
    // the accepted calls below show.
    EXPECT_FALSE(gate.shouldLogOutputFlood(true, 16'383, 8'191, start));
    EXPECT_TRUE(gate.shouldLogOutputFlood(true, 0, 8'192, start));
    // The accepted call at 0 s opens a two-second pause. The refusal at 1.9 s does not restart it,
    // so 2.0 s passes; reset forgets the last time, so 2.1 s passes too.
    EXPECT_FALSE(gate.shouldLogOutputFlood(true, 20'000, 8'192, start.addingSeconds(1.9)));
    EXPECT_TRUE(gate.shouldLogOutputFlood(true, 16'384, 10, start.addingSeconds(2.0)));
    gate.reset();
    EXPECT_TRUE(gate.shouldLogOutputFlood(true, 16'384, 10, start.addingSeconds(2.1)));
}

TEST(ShellIntegrationOutput, BatchAndChunkLogGates) {
    EXPECT_FALSE(shouldLogOutputBatch(0, 3.0, 8'192));
    EXPECT_TRUE(shouldLogOutputBatch(1, 0, 0));
    EXPECT_TRUE(shouldLogOutputBatch(0, 50.0, 0));
    EXPECT_TRUE(shouldLogOutputBatch(0, 0, 8'193));
    EXPECT_FALSE(shouldLogProcessedChunk(63'999, 49.9));
    EXPECT_TRUE(shouldLogProcessedChunk(64'000, 0));
    EXPECT_EQ(outputBatchLine("a@h:22", 8'192, 10, 44'000, 1.234),
              "shell output batch host=a@h:22 bytes=8192 remainingBytes=10 droppedBytes=44000 elapsedMs=1.23");
}

TEST(ShellIntegrationOutput, InterruptBacklogTrimKeepsControlSequencesWhole) {
    // Of 5,096 plain characters the last 4,096 stay, so every a goes. The coloured text is over
    // that size as well, but a cut could split its escape sequence, so it keeps its 5 + 5,000
    // characters.
    std::string plain = std::string(1'000, 'a') + std::string(4'096, 'b');
    EXPECT_TRUE(trimPlainRenderBacklogAfterInterrupt(plain));
    EXPECT_EQ(plain, std::string(4'096, 'b'));
    std::string coloured = "\x1b[31m" + std::string(5'000, 'r');
    EXPECT_FALSE(trimPlainRenderBacklogAfterInterrupt(coloured));
    EXPECT_EQ(coloured.size(), 5'005u);

    TerminalBacklogCheckReport report{"interrupt", 5'000, 5'000, 4'096, 0, false, 0, 0, 0, false, 0, false};
    EXPECT_EQ(terminalBacklogLine("a@h:22", report).rfind("terminal backlog trimmed reason=interrupt host=a@h:22 "
                                                          "renderCharsInitial=5000 renderCharsBeforeTrim=5000 ",
                                                          0),
              0u);
    TerminalBacklogCheckReport quiet{"interrupt", 10, 10, 10, 0, false, 0, 0, 0, false, 0, true};
    EXPECT_EQ(terminalBacklogLine("a@h:22", quiet),
              "terminal backlog checked reason=interrupt host=a@h:22 renderChars=10 accumulatorBuffered=0 "
              "accumulatorDroppedTotal=0 flushScheduled=true");
}

// A burst larger than the backlog, drained in 8,192-byte batches through the decoding, audit, marker,
// echo and line-filter steps: the last number survives and the loss is reported once, exactly.
TEST(ShellIntegrationOutput, FloodThroughThePipelinePieces) {
    // The text is 1,688,895 digits and 600,000 line-end bytes, 2,288,895 in all. With 256,000
    // kept, 2,032,895 must be reported as dropped.
    std::string seq;
    for (int i = 1; i <= 300'000; ++i) seq += std::to_string(i) + "\r\n";
    TerminalOutputAccumulator::Backlog backlog;
    for (std::size_t offset = 0; offset < seq.size(); offset += 32'768) {
        backlog.append(bytes(std::string_view(seq).substr(offset, 32'768)));
    }
    const std::int64_t expectedDropped = static_cast<std::int64_t>(seq.size()) - 256'000;

    ShellOutputDecoder decoder;
    TerminalControlAuditor auditor;
    ShellIntegrationMarkerExtractor extractor;
    ShellIntegrationEchoExpectations echo;
    OutputLineFilter filter;
    std::string transcript;
    std::int64_t droppedReported = 0;
    int batches = 0;
    while (true) {
        const auto batch = backlog.drain(ShellOutputLimits::batchBytes);
        if (batch.bytes.empty()) break;
        ++batches;
        // Summed over the batches, so a loss reported twice would give too high a total.
        droppedReported += batch.reportedDroppedByteCount;
        // Decoding comes first because a batch may end inside a character and the later steps take
        // text. Echo suppression then works on what marker extraction leaves, and the line filter
        // on what suppression leaves.
        const std::string decoded = decoder.decodeOutputChunk(batch.bytes);
        auditor.scanTerminalControlSequences(decoded, "a@h:22");
        const auto markers = extractor.extractShellIntegrationMarkers(decoded, std::nullopt);
        const auto visible = suppressEchoedInput(markers.text, echo);
        transcript += filter.sanitizedTranscriptText(visible.text, false);
    }
    EXPECT_EQ(droppedReported, expectedDropped);
    // 256,000 / 8,192 is 31.25, which integer division makes 31, so this is a lower bound and not
    // the exact number.
    EXPECT_GE(batches, 256'000 / 8'192);
    const std::string notice = "\r\n... [terminal output truncated: " + std::to_string(expectedDropped) +
                               " bytes dropped]\r\n";
    EXPECT_TRUE(transcript.starts_with(notice));
    EXPECT_EQ(transcript.find("truncated", notice.size()), std::string::npos);
    EXPECT_TRUE(transcript.ends_with("\r\n299999\r\n300000\r\n"));
    EXPECT_EQ(transcript.size(), notice.size() + 256'000);
}

}  // namespace
}  // namespace kestrix
