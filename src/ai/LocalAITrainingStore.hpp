#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/LocalAITrainingExample.hpp"

namespace kestrix {

// Counts over the stored examples, shown by the AI settings.
struct LocalAITrainingDatasetStats {
    std::int64_t totalExamples = 0;
    // responseKind "draft_command".
    std::int64_t draftCommandExamples = 0;
    // normalizedPrompt starting with "/".
    std::int64_t slashCommandExamples = 0;
    // Examples the adapter export writes: a draft command or a slash prompt.
    std::int64_t adapterCandidateExamples = 0;
    // Distinct last command families, ascending.
    std::vector<std::string> commandFamilies;

    static LocalAITrainingDatasetStats empty() { return {}; }

    friend bool operator==(const LocalAITrainingDatasetStats&, const LocalAITrainingDatasetStats&) = default;
};

// One line of the adapter training export.
struct LocalAIAdapterTrainingRecord {
    std::string instruction;
    std::string input;
    std::string output;
    std::vector<std::string> tags;

    static LocalAIAdapterTrainingRecord fromExample(const LocalAITrainingExample& example);

    friend bool operator==(const LocalAIAdapterTrainingRecord&, const LocalAIAdapterTrainingRecord&) = default;
};

// A draft command or a slash prompt.
bool isAdapterCandidate(const LocalAITrainingExample& example);

// The compact JSON line of an example (sorted keys, absent optionals left out, no line feed).
std::string encodeTrainingExampleLine(const LocalAITrainingExample& example);
// Reads one line strictly; nothing when a required key is missing or ill-typed.
std::optional<LocalAITrainingExample> decodeTrainingExampleLine(std::string_view line);
std::string encodeAdapterTrainingRecordLine(const LocalAIAdapterTrainingRecord& record);

// The local assistant's training examples: one JSON line each in "local-ai-examples.jsonl", oldest first,
// in the "AITraining" folder of the application's data folder. Synchronous; main thread only.
class LocalAITrainingStore {
public:
    static constexpr std::size_t statisticsLimit = 10000;

    // Without a base folder the store lives under $XDG_DATA_HOME/Kestrix. Touches no file.
    explicit LocalAITrainingStore(std::optional<std::filesystem::path> baseDirectory = std::nullopt);

    // Nothing when no base folder is given and no data folder is known.
    std::optional<std::filesystem::path> directoryURL() const;
    std::optional<std::filesystem::path> fileURL() const;

    // The newest `limit` readable examples, oldest first; empty when the file is missing or unreadable.
    std::vector<LocalAITrainingExample> loadExamples(std::size_t limit) const;

    // Adds the example, dropping an older one with the same normalised prompt, and keeps the newest
    // `maxExamples`. A file that cannot be read is never replaced (the call throws); a file with lines
    // that cannot be decoded is moved aside whole before the new file is written. Throws
    // std::system_error or UnreadableFileError with the reason.
    void append(const LocalAITrainingExample& example, std::size_t maxExamples);

    // Counts over the newest 10000 readable examples; all zero when there are none. Never throws.
    LocalAITrainingDatasetStats datasetStats() const;

    // Deletes the examples file; a missing file is no error. Throws std::system_error.
    void clear();

    // Writes the adapter candidates among the newest 10000 examples, oldest first, as JSON lines joined
    // by line feeds (none after the last), mode 0600, in one atomic replace. Throws std::system_error.
    void exportAdapterDataset(const std::filesystem::path& destination) const;

private:
    std::filesystem::path requireFileURL() const;

    std::optional<std::filesystem::path> baseDirectory_;
};

}  // namespace kestrix
