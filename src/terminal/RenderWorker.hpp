#pragma once

#include "terminal/TerminalANSIEmulator.hpp"
#include "terminal/TerminalPromptTracker.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrix::TerminalANSIEmulator {

class Emulator;

struct RenderWorkerResult {
    Snapshot snapshot;
    std::int64_t consumedCharacters = 0;
    double elapsedMilliseconds = 0;
    // The lines captured at the line feeds after the armed offsets, in the order they were armed (see
    // Screen::armSubmittedLineCapture); none for a capture ended by the next.
    std::vector<std::optional<std::string>> submittedLines;

    bool operator==(const RenderWorkerResult&) const = default;
};

// The only owner of a session's emulator. Every operation runs on the worker's strand, one at a time, and
// hands back a snapshot by value.
class RenderWorker {
public:
    RenderWorker(boost::asio::any_io_executor executor, std::int64_t columns, std::int64_t rows,
                 std::int64_t maximumScrollbackLines);
    ~RenderWorker();
    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    boost::asio::awaitable<Snapshot> reset(std::optional<std::int64_t> columns, std::optional<std::int64_t> rows,
                                           bool showsCursor);
    boost::asio::awaitable<Snapshot> setMaximumBufferedRows(std::int64_t limit, bool showsCursor);
    boost::asio::awaitable<Snapshot> resize(std::int64_t columns, std::int64_t rows);
    // Each of `captureOffsets` (ascending byte offsets into `text`) arms a capture of the submitted line there.
    // `learnedPrompt` is the session's prompt of a shape no pattern knows, for those captures.
    boost::asio::awaitable<RenderWorkerResult> consume(std::string text, bool showsCursor,
                                                       std::vector<std::size_t> captureOffsets = {},
                                                       LearnedPrompt learnedPrompt = {});
    boost::asio::awaitable<Snapshot> capturePromptAnchor();

    std::int64_t columns() const { return columns_; }
    std::int64_t rows() const { return rows_; }
    std::int64_t maximumBufferedRows() const { return maximumBufferedRows_; }

private:
    template <typename Result, typename Body>
    boost::asio::awaitable<Result> onStrand(Body body);

    boost::asio::strand<boost::asio::any_io_executor> strand_;
    std::unique_ptr<Emulator> emulator_;
    std::int64_t columns_;
    std::int64_t rows_;
    std::int64_t maximumBufferedRows_;
};

}  // namespace kestrix::TerminalANSIEmulator
