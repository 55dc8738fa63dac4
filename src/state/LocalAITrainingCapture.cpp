#include "state/LocalAITrainingCapture.hpp"

#include <exception>
#include <utility>

#include "ai/SensitiveTextMasking.hpp"
#include "platform/Paths.hpp"

namespace kestrix {

namespace {

// The example with its texts masked; none when masking failed, so nothing unmasked reaches the disk.
std::optional<LocalAITrainingExample> masked(LocalAITrainingExample example) {
    for (std::string* text : {&example.prompt, &example.normalizedPrompt, &example.responseSummary}) {
        auto result = maskSecrets(*text);
        if (!result) return std::nullopt;
        *text = std::move(*result);
    }
    if (example.draftCommand) {
        auto result = maskSecrets(*example.draftCommand);
        if (!result) return std::nullopt;
        example.draftCommand = std::move(*result);
    }
    return example;
}

}  // namespace

LocalAITrainingCapture::LocalAITrainingCapture(LocalAITrainingStore store, std::function<bool()> captureEnabled,
                                               LogSink appendLog, std::function<Date()> now)
    : store_(std::move(store)),
      captureEnabled_(std::move(captureEnabled)),
      appendLog_(std::move(appendLog)),
      now_(std::move(now)) {}

const DateFormatter& LocalAITrainingCapture::fileNameTimestampFormatter() {
    static const DateFormatter formatter("yyyyMMdd-HHmmss", DateFormatter::Zone::current);
    return formatter;
}

void LocalAITrainingCapture::log(LogRow::Level level, std::string message, std::optional<std::string> details) {
    if (!appendLog_) return;
    AppLogEvent event;
    event.source = "Local AI";
    event.level = level;
    event.category = LogRow::Category::app;
    event.message = std::move(message);
    event.details = std::move(details);
    appendLog_(event);
}

void LocalAITrainingCapture::setStats(LocalAITrainingDatasetStats stats) {
    stats_ = std::move(stats);
    statsChanged();
}

void LocalAITrainingCapture::reloadLocalAITrainingStats() { setStats(store_.datasetStats()); }

void LocalAITrainingCapture::captureLocalAITrainingExample(const LocalAITrainingExample& example) {
    if (!captureEnabled_ || !captureEnabled_()) return;
    // The session masks what it hands over; masking again here keeps a missed secret off the disk.
    const auto safe = masked(example);
    if (!safe) {
        log(LogRow::Level::warn, "Local AI training example was not saved",
            "secret masking failed: " + secretMaskingFailure().value_or("the masking engine failed"));
        return;
    }
    try {
        store_.append(*safe, exampleLimit);
    } catch (const std::exception& error) {
        log(LogRow::Level::warn, "Local AI training example was not saved", error.what());
        return;
    }
    setStats(store_.datasetStats());
}

LocalAITrainingProgress LocalAITrainingCapture::localAITrainingProgress() const {
    const std::int64_t count = stats_.adapterCandidateExamples;
    int level = 3;
    if (count <= 0) {
        level = 0;
    } else if (count < minimumAdapterExamples) {
        level = 1;
    } else if (count < recommendedAdapterExamples) {
        level = 2;
    }
    return {level, count, minimumAdapterExamples, recommendedAdapterExamples};
}

void LocalAITrainingCapture::clearLocalAITrainingDataset() {
    try {
        store_.clear();
    } catch (const std::exception& error) {
        log(LogRow::Level::err, "Local AI training clear failed", error.what());
        return;
    }
    setStats(store_.datasetStats());
    log(LogRow::Level::ok, "Local AI training dataset cleared");
}

LocalAITrainingExportPanel LocalAITrainingCapture::exportPanel() const {
    LocalAITrainingExportPanel panel;
    panel.proposedFileName = "kestrix-ai-adapter-training-" + fileNameTimestampFormatter().string(now_()) + ".jsonl";
    panel.startingFolder = paths::homeDirectory().value_or(std::filesystem::path("/")) / "Desktop";
    return panel;
}

void LocalAITrainingCapture::exportLocalAITrainingDataset(const SavePanel& savePanel) {
    if (stats_.adapterCandidateExamples <= 0) {
        log(LogRow::Level::warn, "No Local AI adapter examples to export");
        return;
    }
    const auto chosen = savePanel ? savePanel(exportPanel()) : std::nullopt;
    if (!chosen || chosen->empty()) return;
    auto destination = *chosen;
    if (!destination.has_extension()) destination += ".jsonl";
    try {
        store_.exportAdapterDataset(destination);
    } catch (const std::exception& error) {
        log(LogRow::Level::err, "Local AI adapter dataset export failed", error.what());
        return;
    }
    setStats(store_.datasetStats());
    log(LogRow::Level::ok, "Exported Local AI adapter dataset", destination.string());
}

}  // namespace kestrix
