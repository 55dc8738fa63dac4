/*
 * Checks the text shown for a command before it runs and after it ends. Each test feeds literal
 * input to one free function and compares the returned text, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "automation/CommandPreview.hpp"

namespace kestrix {
namespace {

TEST(CommandPreview, PreviewIsOneMaskedLineCutAfter96Characters) {
    const std::string ninetySix(96, 'a');
    struct Row {
        std::string name;
        std::string command;
        std::optional<std::string> preview;
    };
    // The cut counts characters: 95 x's and two ă are 97 characters in 99 bytes, so one ă stays
    // before the dots. Where a secret was masked, a closing [REDACTED] marks the rest as withheld.
    const std::vector<Row> rows = {
        {"blank", " \n\t ", std::nullopt},
        {"trimmed", "  df -h \n", "df -h"},
        {"96 characters stay whole", ninetySix, ninetySix},
        {"97 characters are cut", ninetySix + "b", ninetySix + "..."},
        {"a here-document becomes one line", "cat <<EOF\nline\nEOF", "cat <<EOF line EOF"},
        {"CR LF becomes two spaces", "echo a\r\necho b", "echo a  echo b"},
        {"characters are counted, not bytes", std::string(95, 'x') + "ăă", std::string(95, 'x') + "ă..."},
        {"a secret keeps only a marked stub", "mysql --password hunter2 -e 'select 1' --host db.internal",
         "mysql --password [REDACTED] ... [REDACTED]"},
        {"a secret variable assignment", "export API_TOKEN=abc123", "export API_TOKEN=[REDACTED] [REDACTED]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto preview = commandPreviewText(row.command);
        EXPECT_EQ(preview, row.preview);
        // The blank row yields no preview, and there is nothing to search in it.
        if (preview) {
            EXPECT_EQ(preview->find("hunter2"), std::string::npos);
            EXPECT_EQ(preview->find("abc123"), std::string::npos);
        }
    }
}

TEST(CommandPreview, DetailsMaskTheSummaryAndAddThePreviewLineOnlyForACommand) {
    // A blank command adds no preview line, while an empty summary still leaves its line break in
    // front of one.
    EXPECT_EQ(commandPreviewDetails("Check disk", "df -h"), "Check disk\nCommand preview: df -h");
    EXPECT_EQ(commandPreviewDetails("Check disk", "   "), "Check disk");
    EXPECT_EQ(commandPreviewDetails("", "uptime"), "\nCommand preview: uptime");
    const auto masked = commandPreviewDetails("deploy token=s3cr3t", "ls");
    EXPECT_EQ(masked.find("s3cr3t"), std::string::npos);
    EXPECT_NE(masked.find("token=[REDACTED]"), std::string::npos);
}

TEST(CommandPreview, ResultSummaryCountsNonEmptyLinesAndUTF8BytesOfTheTrimmedOutput) {
    struct Row {
        std::int64_t exitCode;
        std::string output;
        std::string summary;
    };
    // Bytes are counted after trimming, with inner breaks included: "a\n\nb\n" becomes "a\n\nb", 4
    // bytes and two non-empty lines. In the last row U+2028 ends a line too and takes 3 of the 10
    // bytes.
    const std::vector<Row> rows = {
        {0, "", "Exit 0"},
        {0, " \n\t\n", "Exit 0"},
        {-2, "", "Exit -2"},
        {1, "a\n\nb\n", "Exit 1\nOutput lines: 2\nOutput bytes: 4"},
        {0, "ă", "Exit 0\nOutput lines: 1\nOutput bytes: 2"},
        {0, "a\r\nb\rc\u2028d", "Exit 0\nOutput lines: 4\nOutput bytes: 10"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.output);
        EXPECT_EQ(commandResultSummary(row.exitCode, row.output), row.summary);
    }
}

}  // namespace
}  // namespace kestrix
