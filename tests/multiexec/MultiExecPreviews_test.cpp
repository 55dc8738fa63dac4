/*
 * Checks the text that describes multi-exec commands and host results: table rows and single calls
 * feed literal input to the preview functions and compare whole strings, so a changed label, order
 * or line break fails a test. The last test sets fields on one result object step by step, so each
 * expectation depends on the assignments before it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "multiexec/MultiExecHostResult.hpp"
#include "multiexec/MultiExecPreviews.hpp"

namespace kestrix {
namespace {

TEST(MultiExecPreviews, CommandPreviewFlattensShortensAndCountsBytes) {
    struct Row {
        const char* name;
        std::string command;
        std::optional<std::string> preview;
    };
    // Exactly 72 characters fit uncut, so the same string with one more character tests the
    // boundary.
    const std::string seventyTwo(72, 'a');
    const std::vector<Row> rows = {
        {"blank", " \n\t ", std::nullopt},
        {"plain", "  uptime  ", "Command preview: uptime\nCommand bytes: 6"},
        {"72 characters stay whole", seventyTwo, "Command preview: " + seventyTwo + "\nCommand bytes: 72"},
        {"73 characters are cut", seventyTwo + "b", "Command preview: " + seventyTwo + "...\nCommand bytes: 73"},
        {"a newline becomes a space", "echo a\necho b", "Command preview: echo a echo b\nCommand bytes: 13"},
        {"bytes are UTF-8", "echo ș", "Command preview: echo ș\nCommand bytes: 7"},
        {"a secret option previews redacted", "mysql --password=hunter2 -e 'select 1 from dual'",
         "Command preview: mysql --password=[REDACTED] ... [REDACTED]\nCommand bytes: 48"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Bytes are counted on the trimmed command before redaction or cutting: "  uptime  " gives
        // 6, and the mysql row gives 48 although its preview is shorter.
        EXPECT_EQ(multiExecCommandPreview(row.command), row.preview);
    }
}

TEST(MultiExecPreviews, RunAndHostPreviewsAddHostsExitLinesBytesAndDuration) {
    // A blank command shows [empty] and drops the byte line, but the hosts are still listed.
    EXPECT_EQ(multiExecCommandPreviewWithHosts("  ", {"A", "B"}), "Command preview: [empty]\nHosts: A, B");
    EXPECT_EQ(multiExecCommandPreviewWithHosts("id -u", {"web", "db"}), "Command preview: id -u\nCommand bytes: 5\nHosts: web, db");
    EXPECT_EQ(multiExecHostResultPreview("id -u", std::nullopt, "", "—"),
              "Command preview: id -u\nCommand bytes: 5\nExit code: n/a\nOutput lines: 0\nOutput bytes: 0\nDuration: —");
    // Empty lines are not counted as output lines, though their bytes are: "a\n\nb" has 2 lines
    // and 4 bytes.
    EXPECT_EQ(multiExecHostResultPreview("", 2, "a\n\nb", "1.25s"),
              "Command preview: [empty]\nExit code: 2\nOutput lines: 2\nOutput bytes: 4\nDuration: 1.25s");
    // CRLF adds no extra line, and U+2028 also separates lines, which gives a, b and c.
    EXPECT_NE(multiExecHostResultPreview("x", 0, "a\r\nb\u2028c", "0.00s").find("Output lines: 3"), std::string::npos);
}

TEST(MultiExecHostResult, DurationTextLinesAndStatusWords) {
    MultiExecHostResult result;
    EXPECT_EQ(result.durationText(), "—");
    result.startedAt = Date::fromUnixSeconds(1000);
    result.finishedAt = Date::fromUnixSeconds(1001.25);
    EXPECT_EQ(result.durationText(), "1.25s");
    // A finish before the start, here 999 against 1000, shows zero rather than a negative
    // duration.
    result.finishedAt = Date::fromUnixSeconds(999);
    EXPECT_EQ(result.durationText(), "0.00s");
    // Without a finish time the passed time serves as the end: 1003.07 - 1000 gives 3.07s.
    result.finishedAt.reset();
    EXPECT_EQ(result.durationText(Date::fromUnixSeconds(1003.07)), "3.07s");

    EXPECT_TRUE(result.outputLines().empty());
    result.output = "a\nb\n";
    // Unlike the preview's line count, this split keeps the empty piece after a trailing newline.
    EXPECT_EQ(result.outputLines(), (std::vector<std::string>{"a", "b", ""}));

    using Status = MultiExecHostResult::Status;
    const std::vector<std::pair<Status, std::string>> words = {
        {Status::pending, "PENDING"}, {Status::connecting, "CONNECT"}, {Status::running, "RUNNING"}, {Status::success, "OK"},
        {Status::failed, "FAIL"},     {Status::timeout, "TIMEOUT"},    {Status::cancelled, "STOP"}};
    for (const auto& [status, word] : words) EXPECT_EQ(multiExecStatusWord(status), word);
}

}  // namespace
}  // namespace kestrix
