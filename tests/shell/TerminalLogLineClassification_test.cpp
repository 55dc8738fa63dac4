/*
 * Runs two table tests: one on the function that sorts a log line into prompt, error, warning,
 * success or plain output by the words in it, the other on the scan for control bytes. A row
 * carries its input and the expected answer, and its name is printed on a mismatch, so a new rule
 * needs one more row.
 */
#include "shell/TerminalLogLineClassification.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrix {
namespace {

using Kind = TerminalBuffer::Line::Kind;

TEST(ClassifyLogLineKind, KeywordsInPriorityOrder) {
    struct Case {
        const char* name;
        std::string text;
        Kind expected;
    };
    // Rows that hold two signals fix the ranking: "warning: compile error" has both words and must
    // come out as an error.
    const std::vector<Case> cases = {
        {"dollar and at anywhere is a prompt", "root@web-1:~$ ", Kind::prompt},
        {"prompt wins over error keywords", "error $HOME @x", Kind::prompt},
        {"dollar alone is not a prompt", "cost $5", Kind::output},
        {"denied in any letter case", "Permission DeNiEd (publickey)", Kind::error},
        {"failed", "Job failed", Kind::error},
        {"error beats warning", "warning: compile error", Kind::error},
        {"warn as a substring", "WARN: disk at 91%", Kind::warning},
        {"warning beats success", "warning: connected late", Kind::warning},
        {"disconnected counts as success", "Disconnected from host", Kind::success},
        {"active", "  Active: active (running)", Kind::success},
        {"success", "SUCCESS", Kind::success},
        {"no keyword", "total 48", Kind::output},
        {"empty text", "", Kind::output},
        {"non-ASCII upper case lowers too", "ÉCHEC: ERROR", Kind::error},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classifyLogLineKind(c.text), c.expected) << c.name;
    }
}

TEST(ContainsControlBytes, FlagsEscapeAndC0ExceptTabLineFeedCarriageReturn) {
    struct Case {
        const char* name;
        std::string bytes;
        bool expected;
    };
    // The NUL row passes an explicit length of 3, because a string built from the bare literal
    // would end at "a" and hold no control byte.
    const std::vector<Case> cases = {
        {"empty", "", false},
        {"plain text with tab, LF, CR", "a\tb\r\nc", false},
        {"escape", "ok\x1b[0m", true},
        {"BEL", "ding\x07", true},
        {"NUL", std::string("a\0b", 3), true},
        {"unit separator 0x1F", "\x1f", true},
        {"DEL does not count", "\x7f", false},
        {"high bytes do not count", "\xc3\xa9\x9b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(containsControlBytes(c.bytes), c.expected) << c.name;
        // Sends the same bytes through the span overload, so both overloads must agree.
        const std::vector<std::uint8_t> raw(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(containsControlBytes(std::span<const std::uint8_t>(raw)), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kestrix
