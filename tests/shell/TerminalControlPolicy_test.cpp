/*
 * Exercises the scan that finds OSC sequences in terminal output, counts them by kind and returns
 * audit lines for some of them, as a TerminalControlPolicy directs. TerminalControlAuditor keeps
 * its counters and an unfinished sequence between calls, so a sequence cut across chunks is
 * audited once its terminator arrives. oscPayload and storePartialControlSequence are also called
 * directly, for how a payload ends and how far an unfinished one may grow.
 */
#include "shell/TerminalControlPolicy.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ShellTestText.hpp"

namespace kestrix {
namespace {

// ESC is an inline variable defined earlier in this translation unit by the included header, so it
// is initialized before ST is built from it.
const std::string ST = ESC + "\\";

TEST(TerminalControlPolicy, DefaultsAndRawValues) {
    const TerminalControlPolicy policy;
    EXPECT_EQ(policy.clipboard, TerminalControlPolicy::OSCAction::block);
    EXPECT_EQ(policy.hyperlinks, TerminalControlPolicy::OSCAction::auditOnly);
    EXPECT_EQ(policy.otherOSC, TerminalControlPolicy::OSCAction::auditOnly);
    EXPECT_EQ(rawValue(TerminalControlPolicy::OSCAction::auditOnly), "auditOnly");
    EXPECT_EQ(fromRawValue<TerminalControlPolicy::OSCAction>("block"), TerminalControlPolicy::OSCAction::block);
    EXPECT_EQ(fromRawValue<TerminalControlPolicy::OSCAction>("Block"), std::nullopt);
}

TEST(TerminalControlPolicy, OSCPayloadTerminators) {
    // The number is the offset just past the terminator: here the payload fills 3 to 11, BEL is at
    // 12 and z at 13.
    EXPECT_EQ(oscPayload("a" + ESC + "]52;c;eA==" + BEL + "z", 1), (OSCPayload{"52;c;eA==", 13}));
    EXPECT_EQ(oscPayload(ESC + "]8;;u" + ST + "z", 0), (OSCPayload{"8;;u", 8}));
    // An ESC ends the payload only when a backslash follows; with b after it, it stays in the
    // payload and the search goes on to BEL.
    EXPECT_EQ(oscPayload(ESC + "]0;a" + ESC + "b" + BEL, 0), (OSCPayload{"0;a" + ESC + "b", 8}));
    EXPECT_EQ(oscPayload(ESC + "]0;abc", 0), std::nullopt);
    EXPECT_EQ(oscPayload(ESC + "]0;abc" + ESC, 0), std::nullopt);
}

TEST(TerminalControlPolicy, PartialSequenceKeepsHeadAndTailCharacters) {
    std::string field;
    storePartialControlSequence(ESC + "]short", field);
    EXPECT_EQ(field, ESC + "]short");

    std::string accented;
    for (int i = 0; i < 20'000; ++i) accented += "é";
    storePartialControlSequence(ESC + "]" + accented, field);
    std::string expectedTail;
    for (int i = 0; i < 16'382; ++i) expectedTail += "é";
    // 20,002 characters shrink to 16,384, counted as characters although é is two bytes. The
    // opening ESC ] must stay, or the held text could no longer be recognised as an OSC sequence.
    EXPECT_EQ(field, ESC + "]" + expectedTail);
}

struct AuditCase {
    std::string name;
    std::vector<std::string> chunks;
    TerminalControlPolicy policy;
    TerminalControlAuditCounters expected;
    std::vector<std::string> lines;
};

TEST(TerminalControlPolicy, AuditCountsPerPolicy) {
    const std::string label = "ana@10.0.0.5:22";
    const std::string clipboard = ESC + "]52;c;aGVsbG8=" + BEL;
    TerminalControlPolicy hyperlinksBlocked;
    hyperlinksBlocked.hyperlinks = TerminalControlPolicy::OSCAction::block;
    TerminalControlPolicy clipboardAudited;
    clipboardAudited.clipboard = TerminalControlPolicy::OSCAction::auditOnly;
    // The counters stand in the order clipboard, hyperlink, other. payloadChars leaves out ESC ]
    // and the terminator, so 52;c;aGVsbG8= counts 5 + 8 = 13. Auditing the clipboard instead of
    // blocking it writes a line but leaves the counter at 0, and blocked hyperlinks give neither a
    // line nor a count.
    const std::vector<AuditCase> cases{
        {"plain text", {"ls\r\n"}, {}, {}, {}},
        {"clipboard write blocked", {"x" + clipboard + "y"}, {}, {1, 0, 0},
         {"blocked OSC 52 clipboard control host=" + label + " payloadChars=13 count=1"}},
        {"clipboard split after 52;c;", {ESC + "]52;c;", "aGVsbG8=" + BEL}, {}, {1, 0, 0},
         {"blocked OSC 52 clipboard control host=" + label + " payloadChars=13 count=1"}},
        {"clipboard split after its ESC", {"x" + ESC, "]52;c;aGVsbG8=" + BEL}, {}, {1, 0, 0},
         {"blocked OSC 52 clipboard control host=" + label + " payloadChars=13 count=1"}},
        {"string terminator", {ESC + "]52;c;aGVsbG8=" + ST}, {}, {1, 0, 0},
         {"blocked OSC 52 clipboard control host=" + label + " payloadChars=13 count=1"}},
        {"clipboard only audited", {clipboard}, clipboardAudited, {0, 0, 0},
         {"audited OSC 52 clipboard control host=" + label + " payloadChars=13"}},
        {"hyperlink open and close", {ESC + "]8;;https://x.test" + BEL + "link" + ESC + "]8;;" + BEL}, {}, {0, 2, 0},
         {"ignored OSC 8 hyperlink control host=" + label + " payloadChars=17 count=1",
          "ignored OSC 8 hyperlink control host=" + label + " payloadChars=3 count=2"}},
        {"hyperlinks blocked are not counted", {ESC + "]8;;u" + BEL}, hyperlinksBlocked, {0, 0, 0}, {}},
        {"spaced and zero-padded numbers are clipboard", {ESC + "] 52 ;c;x" + BEL + ESC + "]052;c;x" + BEL}, {},
         {2, 0, 0},
         {"blocked OSC 52 clipboard control host=" + label + " payloadChars=7 count=1",
          "blocked OSC 52 clipboard control host=" + label + " payloadChars=7 count=2"}},
        {"non-numbers are other", {ESC + "]5x;c;x" + BEL + ESC + "];c" + BEL}, {}, {0, 0, 2}, {}},
        {"window title is other without a line", {ESC + "]0;title" + BEL}, {}, {0, 0, 1}, {}},
        {"unterminated payload audited once when it ends", {ESC + "]" + std::string(20'000, 'q'), "r" + BEL}, {},
         {0, 0, 1}, {}},
    };
    for (const AuditCase& c : cases) {
        TerminalControlAuditor auditor;
        auditor.policy = c.policy;
        std::vector<std::string> lines;
        for (const std::string& chunk : c.chunks) {
            auto written = auditor.scanTerminalControlSequences(chunk, label);
            lines.insert(lines.end(), written.begin(), written.end());
        }
        EXPECT_EQ(auditor.counters, c.expected) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
        // Every sequence in the table gets its terminator, so nothing may be left waiting to be
        // joined to later output.
        EXPECT_TRUE(auditor.pendingTerminalControlAuditText.empty()) << c.name;
    }
}

TEST(TerminalControlPolicy, HeldSequenceIsBoundedWhileWaiting) {
    TerminalControlAuditor auditor;
    auditor.scanTerminalControlSequences(ESC + "]52;c;" + std::string(20'000, 'A'), "h");
    EXPECT_EQ(auditor.pendingTerminalControlAuditText.size(), 16'384u);
    EXPECT_EQ(auditor.counters, TerminalControlAuditCounters{});
    // A lone ESC after other text is kept for the next chunk only.
    TerminalControlAuditor lone;
    lone.scanTerminalControlSequences("abc" + ESC, "h");
    EXPECT_EQ(lone.pendingTerminalControlAuditText, ESC);
    lone.scanTerminalControlSequences("[0m plain", "h");
    EXPECT_TRUE(lone.pendingTerminalControlAuditText.empty());
}

// The counters do not depend on where the output is cut.
TEST(TerminalControlPolicy, AuditDoesNotDependOnChunkBoundaries) {
    const std::string stream = "x" + ESC + "]52;c;aGk=" + BEL + "y" + ESC + "]8;;https://a.test" + ST + "link" + ESC +
                               "]8;;" + BEL + ESC + "]0;t" + BEL + ESC + "[0m" + ESC + "]52;p;Zm9v" + ST + "z";
    TerminalControlAuditor whole;
    whole.scanTerminalControlSequences(stream, "h");
    // Two clipboard writes, a hyperlink opened and closed, and one title; ESC [0m is no OSC
    // sequence. A wrong result stops the test here, because the rounds below compare against these
    // counters.
    ASSERT_EQ(whole.counters, (TerminalControlAuditCounters{2, 2, 1}));
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        TerminalControlAuditor auditor;
        for (std::size_t offset = 0; offset < stream.size();) {
            const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 9)(random);
            // Chunks of 1 to 9 bytes can cut between ESC and ], inside a number or between the two
            // bytes of ST. substr shortens the last piece, so offset may pass the end, which just
            // stops the loop.
            auditor.scanTerminalControlSequences(std::string_view(stream).substr(offset, length), "h");
            offset += length;
        }
        EXPECT_EQ(auditor.counters, whole.counters) << "round " << round;
    }
}

}  // namespace
}  // namespace kestrix
