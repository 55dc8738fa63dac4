#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "ai/LocalAITrainingStore.hpp"
#include "model/LogRow.hpp"
#include "platform/Date.hpp"
#include "platform/DateFormatter.hpp"

namespace kestrix {

// What the save panel of the dataset export is opened with.
struct LocalAITrainingExportPanel {
    std::string proposedFileName;
    std::filesystem::path startingFolder;
    bool canCreateFolders = true;

    friend bool operator==(const LocalAITrainingExportPanel&, const LocalAITrainingExportPanel&) = default;
};

// Readiness of the collected set for adapter training, shown by the AI settings.
struct LocalAITrainingProgress {
    int level = 0;
    std::int64_t count = 0;
    std::int64_t minimum = 0;
    std::int64_t recommended = 0;

    friend bool operator==(const LocalAITrainingProgress&, const LocalAITrainingProgress&) = default;
};

// The application state's side of the local assistant's training examples: capture when allowed, the
// published statistics, clearing and the adapter dataset export. Every outcome worth telling goes to
// the application log. Main thread only; the store calls run synchronously inside each operation.
class LocalAITrainingCapture {
public:
    static constexpr std::size_t exampleLimit = 10000;
    static constexpr std::int64_t minimumAdapterExamples = 500;
    static constexpr std::int64_t recommendedAdapterExamples = 5000;

    using LogSink = std::function<void(const AppLogEvent&)>;
    // Runs the modal save panel; nothing when the user cancels.
    using SavePanel = std::function<std::optional<std::filesystem::path>(const LocalAITrainingExportPanel&)>;

    // `captureEnabled` reads the capture preference at each example. Touches no file.
    LocalAITrainingCapture(LocalAITrainingStore store, std::function<bool()> captureEnabled, LogSink appendLog,
                           std::function<Date()> now = &Date::now);

    const LocalAITrainingStore& localAITrainingStore() const { return store_; }
    const LocalAITrainingDatasetStats& localAITrainingStats() const { return stats_; }

    // Reads the statistics from the store (start-up).
    void reloadLocalAITrainingStats();

    // Stores the example, its texts masked, when capture is on; a failure becomes a warning in the log.
    void captureLocalAITrainingExample(const LocalAITrainingExample& example);

    LocalAITrainingProgress localAITrainingProgress() const;

    void clearLocalAITrainingDataset();

    // Refuses up front when no example qualifies; otherwise asks `savePanel` for the destination and
    // writes the adapter dataset there ("jsonl" added to a name without extension).
    void exportLocalAITrainingDataset(const SavePanel& savePanel);

    // The panel an export opens now: the stamped file name in the home folder's "Desktop".
    LocalAITrainingExportPanel exportPanel() const;

    // en_US_POSIX, "yyyyMMdd-HHmmss", the machine's time zone; made once.
    static const DateFormatter& fileNameTimestampFormatter();

    // Emitted after localAITrainingStats() is replaced.
    boost::signals2::signal<void()> statsChanged;

private:
    void log(LogRow::Level level, std::string message, std::optional<std::string> details = std::nullopt);
    void setStats(LocalAITrainingDatasetStats stats);

    LocalAITrainingStore store_;
    std::function<bool()> captureEnabled_;
    LogSink appendLog_;
    std::function<Date()> now_;
    LocalAITrainingDatasetStats stats_;
};

}  // namespace kestrix
