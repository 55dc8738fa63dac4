/*
 * Drives the capture, statistics, clearing and export of training examples against a real store in
 * a temporary folder. The fixture stands in for the application around it: a switch, a clock, a
 * log and a save panel that answers at once. The statistics are a cached value, so tests that
 * write the store file behind the capture's back must call reloadLocalAITrainingStats before
 * relying on them. Failures are provoked with real file system obstacles, and each must leave one
 * log row and the cached statistics unchanged.
 */
#include "state/LocalAITrainingCapture.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/AtomicFile.hpp"
#include "platform/Paths.hpp"
#include "state/ApplicationLog.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

// Builds an example whose draft decides the rest: with one it is a read-only "draft_command",
// without one it is "advice". In these tests an example counts as an adapter candidate when it has
// a draft or when its prompt starts with a slash, so example("a", "ls") and example("/b") count
// and example("b") does not.
LocalAITrainingExample example(const std::string& prompt, std::optional<std::string> draft = std::nullopt) {
    LocalAITrainingExample value;
    value.id = UUID::random();
    value.createdAt = Date::fromUnixSeconds(1740820500);
    value.prompt = prompt;
    value.normalizedPrompt = prompt;
    value.responseKind = draft ? "draft_command" : "advice";
    value.draftCommand = draft;
    if (draft) value.riskLabel = "read-only";
    value.responseSummary = "answer";
    value.context.hostCategory = "dev";
    return value;
}

class LocalAITrainingCaptureTest : public ::testing::Test {
protected:
    // The order of the members matters, since they are initialised as declared: the store needs
    // the folder's path, and the capture needs the store. The switch, clock and log come before
    // the capture because its callbacks use them.
    test::TemporaryDirectory base{"capture"};
    LocalAITrainingStore store{base.path()};
    // Read through a callback each time, so a test can switch capturing off after the fixture has
    // been built. The clock works the same way.
    bool enabled = true;
    Date clock = Date::now();
    ApplicationLog log{nullptr};
    LocalAITrainingCapture capture{store, [this] { return enabled; },
                                   [this](const AppLogEvent& event) { log.appendLog(event); }, [this] { return clock; }};
    // Counts the statsChanged signals; panels below counts how often an export asked for a file.
    int statsChanges = 0;
    int panels = 0;

    void SetUp() override {
        capture.statsChanged.connect([this] { ++statsChanges; });
    }

    fs::path file() const { return *store.fileURL(); }

    // Writes the store file directly, so large sets need no append each.
    void writeExamples(const std::vector<LocalAITrainingExample>& examples) {
        // The folder has to exist before the file is written into it. A failing ASSERT only leaves
        // this helper, not the test that called it.
        ASSERT_TRUE(paths::ensurePrivateDirectory(file().parent_path()));
        std::string text;
        for (const auto& stored : examples) text += encodeTrainingExampleLine(stored) + "\n";
        writeFileAtomically(file(), text);
    }

    // Makes a save panel that counts its call and returns the given answer, where nullopt means
    // the user cancelled.
    LocalAITrainingCapture::SavePanel answering(std::optional<fs::path> answer) {
        return [this, answer](const LocalAITrainingExportPanel&) {
            ++panels;
            return answer;
        };
    }

    // Checks the whole log, not just its first row: an extra row fails the size check. Rows about
    // training data belong to the application, so they name no host and no session.
    void expectOnlyLogRow(LogRow::Level level, const std::string& message, const std::optional<std::string>& details) {
        ASSERT_EQ(log.logs().size(), 1u);
        const LogRow& row = log.logs().front();
        EXPECT_EQ(row.source, "Local AI");
        EXPECT_EQ(row.category, LogRow::Category::app);
        EXPECT_EQ(row.level, level);
        EXPECT_EQ(row.message, message);
        EXPECT_EQ(row.details, details);
        EXPECT_EQ(row.hostID, std::nullopt);
        EXPECT_EQ(row.hostName, std::nullopt);
        EXPECT_EQ(row.sessionID, std::nullopt);
    }
};

TEST_F(LocalAITrainingCaptureTest, CaptureOffStoresAndLogsNothing) {
    enabled = false;
    capture.captureLocalAITrainingExample(example("df", "df -h"));
    // With the switch off not even an empty file may appear.
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(capture.localAITrainingStats(), LocalAITrainingDatasetStats::empty());
    EXPECT_EQ(statsChanges, 0);
    EXPECT_TRUE(log.logs().empty());
}

TEST_F(LocalAITrainingCaptureTest, CaptureOnStoresTheMaskedExampleAndRefreshesTheStatistics) {
    // The same password sits in the prompt, the normalized prompt and the draft, because example()
    // copies the prompt into both prompt fields. The summary carries a token in another form.
    auto secret = example("run sshpass -p hunter2 ssh web", "sshpass -p hunter2 ssh web uptime");
    secret.responseSummary = "use token=abc123 here";
    capture.captureLocalAITrainingExample(secret);
    capture.captureLocalAITrainingExample(example("/explain"));

    const auto stored = store.loadExamples(10);
    // Has to stop the test if an example is missing, since the lines below index into the list.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].id, secret.id);
    EXPECT_EQ(stored[0].prompt, "run sshpass -p [REDACTED] ssh web");
    EXPECT_EQ(stored[0].normalizedPrompt, "run sshpass -p [REDACTED] ssh web");
    EXPECT_EQ(stored[0].draftCommand, "sshpass -p [REDACTED] ssh web uptime");
    EXPECT_EQ(stored[0].responseSummary, "use token=[REDACTED] here");
    // Searches the raw file, so the password would also be found in a field that is not compared
    // above.
    EXPECT_EQ(test::readFileText(file()).find("hunter2"), std::string::npos);

    EXPECT_EQ(capture.localAITrainingStats(), store.datasetStats());
    // The first example counts for its draft, the second for its slash.
    EXPECT_EQ(capture.localAITrainingStats().adapterCandidateExamples, 2);
    // One signal for each stored example.
    EXPECT_EQ(statsChanges, 2);
    EXPECT_TRUE(log.logs().empty());
}

TEST_F(LocalAITrainingCaptureTest, FailedCaptureLogsAWarningAndKeepsTheStatistics) {
    writeExamples({example("a", "ls")});
    capture.reloadLocalAITrainingStats();
    const auto before = capture.localAITrainingStats();
    // The store's folder is replaced by a file, so nothing can be written below it.
    fs::remove_all(file().parent_path());
    writeFileAtomically(file().parent_path(), "not a folder");

    capture.captureLocalAITrainingExample(example("b", "pwd"));

    ASSERT_EQ(log.logs().size(), 1u);
    ASSERT_TRUE(log.logs().front().details.has_value());
    // The details must name the path that failed. Their exact wording is left open: the row check
    // below gets the row's own details as the expected value.
    EXPECT_NE(log.logs().front().details->find("AITraining"), std::string::npos) << *log.logs().front().details;
    expectOnlyLogRow(LogRow::Level::warn, "Local AI training example was not saved", log.logs().front().details);
    EXPECT_EQ(capture.localAITrainingStats(), before);
    // The obstacle must survive the failed write, neither replaced nor removed.
    EXPECT_EQ(test::readFileText(file().parent_path()), "not a folder");
}

TEST_F(LocalAITrainingCaptureTest, ProgressLevelFollowsTheAdapterCandidates) {
    struct Case {
        int candidates;
        int others;
        int level;
    };
    // The steps lie at 1, 500 and 5000 candidates, and the cases sit on both sides of them: 499 is
    // still level 1 and 500 is level 2, 4999 is still level 2 and 5000 is level 3. Forty examples
    // that are not candidates leave the level at 0.
    for (const Case c : {Case{0, 0, 0}, Case{0, 40, 0}, Case{1, 3, 1}, Case{499, 0, 1}, Case{500, 0, 2}, Case{4999, 0, 2},
                         Case{5000, 2, 3}}) {
        std::vector<LocalAITrainingExample> examples;
        for (int index = 0; index < c.candidates; ++index) examples.push_back(example("/p" + std::to_string(index)));
        for (int index = 0; index < c.others; ++index) examples.push_back(example("q" + std::to_string(index)));
        writeExamples(examples);
        capture.reloadLocalAITrainingStats();
        EXPECT_EQ(capture.localAITrainingProgress(), (LocalAITrainingProgress{c.level, c.candidates, 500, 5000}))
            << c.candidates << " candidates, " << c.others << " others";
    }
}

TEST_F(LocalAITrainingCaptureTest, ClearLogsSuccessEvenWithoutAFile) {
    capture.clearLocalAITrainingDataset();
    expectOnlyLogRow(LogRow::Level::ok, "Local AI training dataset cleared", std::nullopt);
    EXPECT_EQ(capture.localAITrainingStats(), LocalAITrainingDatasetStats::empty());

    // The second round clears a dataset that does exist. The log is not checked again, since it
    // now holds more than the single row the helper allows.
    writeExamples({example("a", "ls")});
    capture.reloadLocalAITrainingStats();
    capture.clearLocalAITrainingDataset();
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(capture.localAITrainingStats(), LocalAITrainingDatasetStats::empty());
}

TEST_F(LocalAITrainingCaptureTest, FailedClearLogsAnErrorAndKeepsTheStatistics) {
    writeExamples({example("a", "ls")});
    capture.reloadLocalAITrainingStats();
    const auto before = capture.localAITrainingStats();
    fs::remove(file());
    // A folder with something in it takes the place of the file, so a plain file removal fails.
    fs::create_directories(file() / "inside");

    capture.clearLocalAITrainingDataset();

    ASSERT_FALSE(log.logs().empty());
    ASSERT_TRUE(log.logs().front().details.has_value());
    expectOnlyLogRow(LogRow::Level::err, "Local AI training clear failed", log.logs().front().details);
    EXPECT_EQ(capture.localAITrainingStats(), before);
    // Makes sure the comparison above was not between two empty statistics.
    EXPECT_EQ(before.totalExamples, 1);
}

TEST_F(LocalAITrainingCaptureTest, ExportWithoutCandidatesIsRefusedWithoutAPanel) {
    writeExamples({example("plain"), example("other")});
    capture.reloadLocalAITrainingStats();
    capture.exportLocalAITrainingDataset(answering(base.path() / "out.jsonl"));
    // The refusal has to come before the panel, so the user is not asked for a file that will
    // never be written.
    EXPECT_EQ(panels, 0);
    expectOnlyLogRow(LogRow::Level::warn, "No Local AI adapter examples to export", std::nullopt);
    EXPECT_FALSE(fs::exists(base.path() / "out.jsonl"));
}

TEST_F(LocalAITrainingCaptureTest, CancelledPanelLeavesNoTrace) {
    writeExamples({example("a", "ls")});
    capture.reloadLocalAITrainingStats();
    // Loading the statistics may already have sent signals, so only the change from here on is
    // measured.
    const int changesBefore = statsChanges;
    capture.exportLocalAITrainingDataset(answering(std::nullopt));
    EXPECT_EQ(panels, 1);
    EXPECT_TRUE(log.logs().empty());
    EXPECT_EQ(statsChanges, changesBefore);
}

TEST_F(LocalAITrainingCaptureTest, ExportAddsTheExtensionOnlyToANameWithoutOne) {
    writeExamples({example("a", "ls"), example("b")});
    capture.reloadLocalAITrainingStats();
    struct Case {
        std::string chosen;
        std::string written;
    };
    // Any extension the user typed is respected, and only a bare name gets one: "dataset" becomes
    // "dataset.jsonl", while "dataset.txt" stays as it is.
    for (const auto& c : {Case{"dataset", "dataset.jsonl"}, Case{"dataset.txt", "dataset.txt"},
                          Case{"archive.tar.gz", "archive.tar.gz"}}) {
        capture.exportLocalAITrainingDataset(answering(base.path() / c.chosen));
        const auto written = base.path() / c.written;
        ASSERT_TRUE(fs::exists(written)) << c.chosen;
        // The file must hold this one record and nothing of example "b", which is no candidate.
        // The expected record comes from a fresh example with another random id, so the id must
        // not show in the export.
        EXPECT_EQ(test::readFileText(written), encodeAdapterTrainingRecordLine(LocalAIAdapterTrainingRecord::fromExample(example("a", "ls"))))
            << c.chosen;
        // The newest row is at the front: in the second round it must already name dataset.txt,
        // not the file of the first round.
        const LogRow& row = log.logs().front();
        EXPECT_EQ(row.level, LogRow::Level::ok) << c.chosen;
        EXPECT_EQ(row.message, "Exported Local AI adapter dataset") << c.chosen;
        EXPECT_EQ(row.details, written.string()) << c.chosen;
    }
    EXPECT_FALSE(fs::exists(base.path() / "dataset.txt.jsonl"));
}

TEST_F(LocalAITrainingCaptureTest, SuccessfulExportRefreshesTheStatistics) {
    writeExamples({example("a", "ls")});
    capture.reloadLocalAITrainingStats();
    // Changes the file without a reload, so the cached count is still 1. Only a refresh during the
    // export can bring it to 2.
    writeExamples({example("a", "ls"), example("/b")});
    capture.exportLocalAITrainingDataset(answering(base.path() / "out.jsonl"));
    EXPECT_EQ(capture.localAITrainingStats().adapterCandidateExamples, 2);
}

TEST_F(LocalAITrainingCaptureTest, FailedExportLogsAnErrorAndKeepsTheStatistics) {
    writeExamples({example("a", "ls")});
    capture.reloadLocalAITrainingStats();
    const auto before = capture.localAITrainingStats();
    // The file now has two candidates and the cache knows of one, so a refresh after the failed
    // export would show in the last comparison.
    writeExamples({example("a", "ls"), example("/b")});
    writeFileAtomically(base.path() / "blocked", "a file, not a folder");

    // The parent of the chosen path is a regular file, which makes the system answer "Not a
    // directory".
    capture.exportLocalAITrainingDataset(answering(base.path() / "blocked" / "out"));

    ASSERT_FALSE(log.logs().empty());
    ASSERT_TRUE(log.logs().front().details.has_value());
    EXPECT_NE(log.logs().front().details->find("Not a directory"), std::string::npos) << *log.logs().front().details;
    expectOnlyLogRow(LogRow::Level::err, "Local AI adapter dataset export failed", log.logs().front().details);
    EXPECT_EQ(capture.localAITrainingStats(), before);
}

TEST_F(LocalAITrainingCaptureTest, PanelProposesALocalTimeStampedNameOnTheDesktop) {
    // Fills in local time for mktime, which counts years from 1900 and months from 0, so 2 is
    // March. The -1 below lets it work out daylight saving itself. The expected stamp therefore
    // holds in whatever zone the test runs.
    std::tm lastSecond{};
    lastSecond.tm_year = 2026 - 1900;
    lastSecond.tm_mon = 2;
    lastSecond.tm_mday = 31;
    lastSecond.tm_hour = 23;
    lastSecond.tm_min = 59;
    lastSecond.tm_sec = 59;
    lastSecond.tm_isdst = -1;
    clock = Date::fromUnixSeconds(static_cast<double>(std::mktime(&lastSecond)));

    writeExamples({example("a", "ls")});
    capture.reloadLocalAITrainingStats();
    std::optional<LocalAITrainingExportPanel> shown;
    // Keeps a copy of what the panel was offered and then cancels, so nothing is written to the
    // real desktop.
    capture.exportLocalAITrainingDataset([&](const LocalAITrainingExportPanel& panel) {
        shown = panel;
        return std::optional<fs::path>();
    });

    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->proposedFileName, "kestrix-ai-adapter-training-20260331-235959.jsonl");
    EXPECT_EQ(shown->startingFolder, *paths::homeDirectory() / "Desktop");
    EXPECT_TRUE(shown->canCreateFolders);
}

}  // namespace
}  // namespace kestrix
