/*
 * Checks that exported logs are masked, written in the format the file name asks for and readable
 * by their owner alone. The sample rows carry a secret in the host name, the message and the
 * details; the cases look for those secrets in the file and compare the masked rows with the
 * originals. Writing is tested directly through writeLogExport, and the way through the save panel
 * through exportLogs with a scripted picker. In both, the state's own log shows the outcome.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "backup/LogExport.hpp"
#include "support/TestEnvironment.hpp"
#include "BackupTestSupport.hpp"

namespace kestrix {
namespace {

// The first row hides a different secret in each of three text fields, so a leak names its field.
// The second has no secret and no host name, which lets it show that masking leaves other rows
// alone.
std::vector<LogRow> sampleRows() {
    LogRow first;
    first.id = UUID::random();
    first.timestamp = Date::fromUnixSeconds(1'765'000'000);
    first.hostName = "db token=tok-host-1";
    first.source = "SSH";
    first.level = LogRow::Level::warn;
    first.message = "curl -H 'Authorization: Bearer tok-message-2' failed";
    first.category = LogRow::Category::ssh;
    // The blanks and the line break around the text are deliberate: the text export is expected to
    // trim them.
    first.details = "  password=pw-details-3 \n";
    LogRow second;
    second.id = UUID::random();
    second.timestamp = Date::fromUnixSeconds(1'765'000'100);
    second.source = "App";
    second.level = LogRow::Level::ok;
    second.message = "Started";
    // Blanks alone count as no details in the text export, so this row must add no empty block
    // after its line.
    second.details = "   ";
    return {first, second};
}

struct ExportCase {
    std::string name;
    std::string fileName;
    std::string writtenName;
    bool asText;
};

TEST(LogExport, WritesMaskedRowsAsTextOrJSONByTheChosenName) {
    const std::vector<ExportCase> cases = {
        {"no extension gets json", "logs", "logs.json", false},
        {"txt in capitals gives text", "logs.TXT", "logs.TXT", true},
        {"log extension gives json", "logs.log", "logs.log", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder and state, so files and log entries of one case cannot
        // satisfy the next.
        test::TemporaryDirectory home{"log-export"};
        test::BackupStateParts parts;
        auto state = test::makeBackupState(parts, home.path() / "Backups");
        const auto rows = sampleRows();

        const auto written = writeLogExport(*state, rows, home.path() / c.fileName);
        ASSERT_TRUE(written);
        // The returned path carries the final name: `logs` comes back as `logs.json`, while a name
        // that already has an extension is kept, capitals included.
        EXPECT_EQ(written->filename(), c.writtenName);
        const auto text = test::readFileText(*written);
        for (const char* secret : {"tok-host-1", "tok-message-2", "pw-details-3"}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        }
        struct stat info {};
        ASSERT_EQ(::stat(written->c_str(), &info), 0);
        // The low nine bits are the permissions: 0600 is read and write for the owner and nothing
        // for group and others.
        EXPECT_EQ(info.st_mode & 0777, 0600);
        if (c.asText) {
            const auto masked = redactedLogRows(rows);
            // Rows are separated by an empty line. The first row's details follow its line trimmed
            // and masked; the second row's blank details leave no trace, and the text ends without
            // a line break.
            EXPECT_EQ(text, masked[0].exportLine() + "\n\npassword=[REDACTED]\n\n" + masked[1].exportLine());
        } else {
            const auto json = nlohmann::json::parse(text);
            ASSERT_EQ(json.size(), 2u);
            EXPECT_EQ(json[0]["timestamp"], "2025-12-06T05:46:40Z");
            EXPECT_EQ(json[0]["level"], "warn");
            EXPECT_EQ(json[1]["message"], "Started");
        }
        EXPECT_EQ(state->logs().front().message, "Exported 2 logs");
        EXPECT_EQ(state->logs().front().details, written->string());
    }
}

TEST(LogExport, MaskingKeepsCountOrderAndUntouchedFields) {
    const auto rows = sampleRows();
    const auto masked = redactedLogRows(rows);
    ASSERT_EQ(masked.size(), rows.size());
    EXPECT_EQ(masked[0].hostName, "db token=[REDACTED]");
    EXPECT_EQ(masked[0].message, "curl -H 'Authorization: Bearer [REDACTED]' failed");
    EXPECT_EQ(masked[0].id, rows[0].id);
    EXPECT_EQ(masked[0].timestamp, rows[0].timestamp);
    // Whole-row equality: the blank details stay as they were too, since trimming belongs to the
    // text export and not to the masking.
    EXPECT_EQ(masked[1], rows[1]);
    EXPECT_FALSE(masked[1].hostName);
}

TEST(LogExport, PanelProposesATimestampedNameAndFailuresAreLogged) {
    test::TemporaryDirectory home{"log-export"};
    test::BackupStateParts parts;
    auto state = test::makeBackupState(parts, home.path() / "Backups");
    exportLogs(*state, {});
    EXPECT_TRUE(parts.picker->requests.empty()) << "no rows: no panel";

    exportLogs(*state, sampleRows());
    ASSERT_EQ(parts.picker->requests.size(), 1u);
    const auto& name = *parts.picker->requests[0].selectedName;
    EXPECT_EQ(name.rfind("kestrix-logs-", 0), 0u);
    // The reference name gives the expected length, 13 + 15 + 5 = 33 characters, so the check
    // holds whatever the clock says.
    EXPECT_EQ(name.size(), std::string("kestrix-logs-20250101-120000.json").size());
    EXPECT_TRUE(state->logs().empty()) << "a cancelled panel leaves no trace";

    // The parent folder does not exist, so opening the file fails after the panel has already been
    // answered.
    parts.picker->saveAnswer = home.path() / "missing-folder" / "logs.json";
    exportLogs(*state, sampleRows());
    ASSERT_FALSE(state->logs().empty());
    EXPECT_EQ(state->logs().front().message, "Log export failed");
    EXPECT_EQ(state->logs().front().level, LogRow::Level::err);
}

}  // namespace
}  // namespace kestrix
