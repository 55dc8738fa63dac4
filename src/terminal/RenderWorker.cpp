/*
 * Runs a terminal emulator behind a strand, so that callers on any thread can feed and resize it
 * without locks. Each operation wraps its work in a lambda, which onStrand() spawns on the strand
 * and awaits; the lambda changes the emulator and takes the snapshot in one turn, so no other
 * operation falls between. The lambdas hold a bare `this`, so the worker must outlive each
 * operation under way.
 */
#include "terminal/RenderWorker.hpp"

#include "terminal/TerminalEmulator.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <functional>

namespace kestrix::TerminalANSIEmulator {

namespace asio = boost::asio;

// A request for 10 columns, 5 rows and 100 lines gives 20, 8 and 500. The emulator is made in the
// body because `emulator_` is declared before the sizes it needs.
RenderWorker::RenderWorker(asio::any_io_executor executor, std::int64_t columns, std::int64_t rows,
                           std::int64_t maximumScrollbackLines)
    : strand_(asio::make_strand(std::move(executor))),
      columns_(std::max<std::int64_t>(columns, 20)),
      rows_(std::max<std::int64_t>(rows, 8)),
      maximumBufferedRows_(std::max<std::int64_t>(std::clamp<std::int64_t>(maximumScrollbackLines, 500, 20'000), rows_)) {
    emulator_ = std::make_unique<Emulator>(columns_, rows_, maximumBufferedRows_);
}

// Defined here, where Emulator is a complete type, as the unique_ptr needs to delete it.
RenderWorker::~RenderWorker() = default;

namespace {

// A plain coroutine function: its argument lives in the coroutine frame for the whole call.
template <typename Result>
asio::awaitable<Result> invoke(std::function<Result()> body) {
    co_return body();
}

}  // namespace

// The body passes through std::function, so its captures must be copyable. An exception from it is
// rethrown to the awaiting caller.
template <typename Result, typename Body>
asio::awaitable<Result> RenderWorker::onStrand(Body body) {
    co_return co_await asio::co_spawn(strand_, invoke<Result>(std::function<Result()>(std::move(body))),
                                      asio::use_awaitable);
}

// A size left out keeps its current value. The emulator is replaced, so the old screen and history
// are gone.
asio::awaitable<Snapshot> RenderWorker::reset(std::optional<std::int64_t> columns, std::optional<std::int64_t> rows,
                                              bool showsCursor) {
    return onStrand<Snapshot>([this, columns, rows, showsCursor] {
        columns_ = std::max<std::int64_t>(columns.value_or(columns_), 20);
        rows_ = std::max<std::int64_t>(rows.value_or(rows_), 8);
        maximumBufferedRows_ = std::max(maximumBufferedRows_, rows_);
        emulator_ = std::make_unique<Emulator>(columns_, rows_, maximumBufferedRows_);
        return emulator_->makeSnapshot(showsCursor);
    });
}

asio::awaitable<Snapshot> RenderWorker::setMaximumBufferedRows(std::int64_t limit, bool showsCursor) {
    return onStrand<Snapshot>([this, limit, showsCursor] {
        // The recorded limit never drops below the screen: 5 with 24 rows is kept as 24.
        maximumBufferedRows_ = std::max(limit, rows_);
        emulator_->setMaximumBufferedRows(limit);
        return emulator_->makeSnapshot(showsCursor);
    });
}

asio::awaitable<Snapshot> RenderWorker::resize(std::int64_t columns, std::int64_t rows) {
    return onStrand<Snapshot>([this, columns, rows] {
        columns_ = std::max<std::int64_t>(columns, 20);
        rows_ = std::max<std::int64_t>(rows, 8);
        emulator_->resize(columns, rows);
        return emulator_->makeSnapshot(true);
    });
}

asio::awaitable<RenderWorkerResult> RenderWorker::consume(std::string text, bool showsCursor,
                                                         std::vector<std::size_t> captureOffsets, LearnedPrompt learnedPrompt) {
    return onStrand<RenderWorkerResult>([this, text = std::move(text), showsCursor, offsets = std::move(captureOffsets),
                                         learned = std::move(learnedPrompt)]() mutable {
        RenderWorkerResult result;
        // Set before any text is fed, since the captures below rely on it.
        emulator_->setLearnedPrompt(std::move(learned));
        const auto start = std::chrono::steady_clock::now();
        std::size_t from = 0;
        for (const auto offset : offsets) {
            // The lower bound keeps `at - from` from wrapping round when offsets repeat or run
            // backwards. For 10 bytes and offsets 4, 4, 20: bytes 0 to 4 are fed, two captures
            // armed, bytes 4 to 10 fed, then a third armed at the end.
            const auto at = std::clamp(offset, from, text.size());
            if (at > from) emulator_->consume(std::string_view(text).substr(from, at - from));
            emulator_->armSubmittedLineCapture();
            from = at;
        }
        if (from < text.size()) emulator_->consume(std::string_view(text).substr(from));
        result.submittedLines = emulator_->takeSubmittedLineCaptures();
        // Empty text still arms its captures and gives a snapshot, but leaves the count and time
        // at 0.
        if (text.empty()) {
            result.snapshot = emulator_->makeSnapshot(showsCursor);
            return result;
        }
        result.snapshot = emulator_->makeSnapshot(showsCursor);
        result.consumedCharacters = static_cast<std::int64_t>(countTextElements(text));
        const auto end = std::chrono::steady_clock::now();
        // Covers parsing, the snapshot and the counting, but not the wait for the strand.
        result.elapsedMilliseconds = std::chrono::duration<double, std::milli>(end - start).count();
        return result;
    });
}

asio::awaitable<Snapshot> RenderWorker::capturePromptAnchor() {
    return onStrand<Snapshot>([this] {
        emulator_->capturePendingPromptAnchor();
        return emulator_->makeSnapshot(true);
    });
}

}  // namespace kestrix::TerminalANSIEmulator
