#include "ai/LocalAITrainingStore.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "platform/AtomicFile.hpp"
#include "platform/Paths.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

LocalAITrainingExample example(std::string prompt, std::optional<std::string> draft = std::nullopt) {
    LocalAITrainingExample value;
    value.id = UUID::random();
    value.createdAt = Date::fromUnixSeconds(1740820500);  // 2025-03-01T09:15:00Z
    value.prompt = prompt;
    value.normalizedPrompt = prompt;
    value.responseKind = draft ? "draft_command" : "advice";
    value.draftCommand = draft;
    if (draft) value.riskLabel = "read-only";
    value.responseSummary = "answer to " + prompt;
    value.context.hostCategory = "prod";
    value.context.lastOutputLineCount = 3;
    value.adapterTags = {"disk", "linux"};
    return value;
}

class LocalAITrainingStoreTest : public ::testing::Test {
protected:
    test::TemporaryDirectory base{"training"};
    LocalAITrainingStore store{base.path()};
    fs::path file() const { return *store.fileURL(); }
};

TEST_F(LocalAITrainingStoreTest, DefaultStoreLivesInThePrivateDataFolder) {
    LocalAITrainingStore defaultStore;
    const auto folder = *paths::dataHome() / "Kestrix" / "AITraining";
    EXPECT_EQ(defaultStore.fileURL(), folder / "local-ai-examples.jsonl");
    EXPECT_FALSE(fs::exists(folder)) << "making the store touches no file";

    defaultStore.append(example("df -h"), 10000);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "local-ai-examples.jsonl"), 0600u);
    EXPECT_EQ(defaultStore.loadExamples(10).size(), 1u);
}

TEST_F(LocalAITrainingStoreTest, RoundTripKeepsEveryFieldAndWritesOneCompactLineEach) {
    auto full = example("/disk", "df -h");
    full.context.lastCommandFamily = "disk";
    full.context.lastExitCode = -1;
    full.context.hasErrorSignal = true;
    full.prompt = "Cât spațiu \"liber\" e pe /?";
    const auto bare = example("explain uptime");

    store.append(full, 10000);
    store.append(bare, 10000);
    EXPECT_EQ(store.loadExamples(10), (std::vector{full, bare}));

    const auto text = test::readFileText(file());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], R"({"adapterTags":["disk","linux"],"context":{"hasErrorSignal":false,"hostCategory":"prod",)"
                        R"("lastOutputLineCount":3},"createdAt":"2025-03-01T09:15:00Z","id":")" +
                            bare.id.uuidString() +
                            R"(","normalizedPrompt":"explain uptime","prompt":"explain uptime","responseKind":"advice",)"
                            R"("responseSummary":"answer to explain uptime","schemaVersion":1})");
}

TEST_F(LocalAITrainingStoreTest, AppendReplacesTheSamePromptAndKeepsTheNewest) {
    const auto prompts = [&] {
        std::vector<std::string> result;
        for (const auto& stored : store.loadExamples(100)) result.push_back(stored.prompt);
        return result;
    };
    store.append(example("a"), 3);
    store.append(example("b"), 3);
    store.append(example("c"), 3);
    const auto again = example("b", "ls");
    store.append(again, 3);
    EXPECT_EQ(prompts(), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(store.loadExamples(100).back(), again);

    store.append(example("d"), 3);
    EXPECT_EQ(prompts(), (std::vector<std::string>{"c", "b", "d"}));
    EXPECT_EQ(store.loadExamples(2).size(), 2u);
    EXPECT_TRUE(store.loadExamples(0).empty());
}

TEST_F(LocalAITrainingStoreTest, ReadingSkipsLinesItCannotDecode) {
    const auto first = example("first");
    const auto second = example("second");
    auto missingKey = encodeTrainingExampleLine(example("no kind"));
    missingKey.replace(missingKey.find("\"responseKind\""), 14, "\"kind\"");
    auto fractionalDate = encodeTrainingExampleLine(example("fraction"));
    fractionalDate.replace(fractionalDate.find("09:15:00Z"), 9, "09:15:00.5Z");
    fs::create_directories(file().parent_path());
    writeFileAtomically(file(), encodeTrainingExampleLine(first) + "\n{not json\n\n" + missingKey + "\n" + fractionalDate +
                                    "\n" + encodeTrainingExampleLine(second) + "\n");

    EXPECT_EQ(store.loadExamples(10), (std::vector{first, second}));
}

TEST_F(LocalAITrainingStoreTest, DamagedFileIsKeptAsideBeforeTheNextWrite) {
    const auto kept = example("kept");
    const std::string damaged = encodeTrainingExampleLine(kept) + "\n\x01garbage line\n";
    ASSERT_TRUE(paths::ensurePrivateDirectory(file().parent_path()));
    writeFileAtomically(file(), damaged);

    const auto added = example("added");
    store.append(added, 10000);

    EXPECT_EQ(store.loadExamples(10), (std::vector{kept, added}));
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(file().parent_path())) {
        if (entry.path() != file()) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].filename().string().starts_with("local-ai-examples.jsonl.damaged-")) << aside[0];
    EXPECT_EQ(test::readFileText(aside[0]), damaged);
}

TEST_F(LocalAITrainingStoreTest, FileThatCannotBeReadIsNeverReplaced) {
    fs::create_directories(file().parent_path());
    const auto target = base.path() / "elsewhere.jsonl";
    writeFileAtomically(target, "precious\n");
    fs::create_symlink(target, file());

    EXPECT_THROW(store.append(example("x"), 10000), UnreadableFileError);
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(test::readFileText(target), "precious\n");
    EXPECT_TRUE(store.loadExamples(10).empty());
    EXPECT_EQ(store.datasetStats(), LocalAITrainingDatasetStats::empty());
}

TEST_F(LocalAITrainingStoreTest, AppendFailsWhenTheFolderCannotBeMade) {
    writeFileAtomically(base.path() / "Kestrix", "a file where the folder should be");
    EXPECT_THROW(store.append(example("x"), 10000), std::system_error);
}

TEST_F(LocalAITrainingStoreTest, StatisticsCountKindsCandidatesAndFamilies) {
    EXPECT_EQ(store.datasetStats(), LocalAITrainingDatasetStats::empty());

    auto draftKindWithoutCommand = example("kind only");
    draftKindWithoutCommand.responseKind = "draft_command";
    draftKindWithoutCommand.context.lastCommandFamily = "disk";
    auto slashWithDraft = example("/ports", "ss -ltn");
    slashWithDraft.context.lastCommandFamily = "containers";
    auto slashAdvice = example("/explain");
    slashAdvice.context.lastCommandFamily = "disk";
    for (const auto& stored : {draftKindWithoutCommand, slashWithDraft, slashAdvice, example("plain"), example("x", "uptime")}) {
        store.append(stored, 10000);
    }

    LocalAITrainingDatasetStats expected;
    expected.totalExamples = 5;
    expected.draftCommandExamples = 3;
    expected.slashCommandExamples = 2;
    expected.adapterCandidateExamples = 3;
    expected.commandFamilies = {"containers", "disk"};
    EXPECT_EQ(store.datasetStats(), expected);
}

TEST_F(LocalAITrainingStoreTest, ExportWritesTheCandidatesAsJSONLines) {
    auto drafted = example("cât disc", "df -h");
    drafted.prompt = "Cât disc?";
    drafted.context.lastCommandFamily = "disk";
    drafted.context.lastExitCode = 1;
    drafted.context.hasErrorSignal = true;
    auto slashAdvice = example("/explain");
    slashAdvice.adapterTags = {};
    store.append(drafted, 10000);
    store.append(example("not a candidate"), 10000);
    store.append(slashAdvice, 10000);

    const auto destination = base.path() / "out.jsonl";
    store.exportAdapterDataset(destination);

    EXPECT_EQ(test::readFileText(destination),
              R"({"input":"prompt=Cât disc?\nhost_category=prod\nlast_command_family=disk\nexit_code=1\nhas_error=true",)"
              R"("instruction":"Mapează cererea Kestrix la o comandă Linux read-only sau cu risc explicit.",)"
              R"("output":"df -h","tags":["disk","linux"]})"
              "\n"
              R"({"input":"prompt=/explain\nhost_category=prod\nlast_command_family=none\nexit_code=unknown\nhas_error=false",)"
              R"("instruction":"Răspunde contextual pentru asistentul local Kestrix.",)"
              R"("output":"answer to /explain","tags":[]})");
    EXPECT_EQ(modeOf(destination), 0600u);
}

TEST_F(LocalAITrainingStoreTest, ExportToAPlaceThatCannotBeWrittenThrowsAndLeavesTheTarget) {
    store.append(example("x", "uptime"), 10000);
    writeFileAtomically(base.path() / "not-a-folder", "file");
    EXPECT_THROW(store.exportAdapterDataset(base.path() / "not-a-folder" / "out.jsonl"), std::system_error);

    const auto existing = base.path() / "existing.jsonl";
    fs::create_directory(existing);
    EXPECT_THROW(store.exportAdapterDataset(existing), std::system_error);
    EXPECT_TRUE(fs::is_directory(existing));
}

TEST_F(LocalAITrainingStoreTest, StatisticsAndExportLookOnlyAtTheNewestTenThousand) {
    ASSERT_TRUE(paths::ensurePrivateDirectory(file().parent_path()));
    std::string text;
    // Three candidates first, then enough plain examples to push them out of the newest 10000.
    for (int index = 0; index < 3; ++index) text += encodeTrainingExampleLine(example("/old" + std::to_string(index))) + "\n";
    for (int index = 0; index < 10000; ++index) text += encodeTrainingExampleLine(example("q" + std::to_string(index))) + "\n";
    writeFileAtomically(file(), text);

    const auto stats = store.datasetStats();
    EXPECT_EQ(stats.totalExamples, 10000);
    EXPECT_EQ(stats.slashCommandExamples, 0);
    EXPECT_EQ(stats.adapterCandidateExamples, 0);
    const auto destination = base.path() / "out.jsonl";
    store.exportAdapterDataset(destination);
    EXPECT_EQ(test::readFileText(destination), "");
}

TEST_F(LocalAITrainingStoreTest, ClearDeletesTheFileAndAMissingFileIsNoError) {
    EXPECT_NO_THROW(store.clear());
    store.append(example("x"), 10000);
    store.clear();
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(fs::is_directory(file().parent_path()));
    EXPECT_TRUE(store.loadExamples(10).empty());
    store.append(example("y"), 10000);
    EXPECT_EQ(linesOf(test::readFileText(file())).size(), 1u);
}

}  // namespace
}  // namespace kestrix
