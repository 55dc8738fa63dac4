/*
 * Checks the buffer that sits between a reader of terminal output and the flusher that shows it,
 * first through its plain Backlog and then through the coroutine operations around it. An append
 * that returns true asks for a flush; the flusher then drains slices and calls finishFlush, going
 * round again while that returns true. Lost bytes show up once, as a text notice ahead of the
 * surviving bytes. The expected data comes from one endless letter stream, so a slice is named by
 * its length and its offset in that stream.
 */
#include "shell/TerminalOutputAccumulator.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

namespace kestrix {
namespace terminal_output_accumulator_test {

namespace asio = boost::asio;
using Bytes = TerminalOutputAccumulator::Bytes;
using Backlog = TerminalOutputAccumulator::Backlog;

// Plain letters with a period of 251 bytes, so a slice taken from the wrong place shows.
Bytes pattern(std::size_t count, std::size_t start = 0) {
    // The value depends on start + i alone, so pattern(n, k) is what a stream begun at 0 holds
    // from byte k on. Index 250 gives 250 % 26 = 16, a 'q', and index 251 starts over at 'a'.
    // Being letters, the bytes never block a discard that looks for control bytes.
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(((start + i) % 251) % 26 + 'a');
    return bytes;
}

// The exact bytes a drain puts in front of its slice after a loss, line breaks included. The tests
// compare byte for byte, so a new wording in the accumulator has to be matched here.
Bytes notice(std::int64_t dropped) {
    const std::string text = "\r\n... [terminal output truncated: " + std::to_string(dropped) + " bytes dropped]\r\n";
    return Bytes(text.begin(), text.end());
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(TerminalOutputAccumulatorBacklog, DrainSizes) {
    struct Case {
        const char* name;
        std::size_t pending;
        std::int64_t request;
        std::size_t expectedTaken;
    };
    // A request of zero or less isn't an empty request: it falls back to 1024 bytes, so 3000
    // pending bytes leave 1976 behind.
    const std::vector<Case> cases = {
        {"nothing pending", 0, 8192, 0},
        {"zero takes up to 1024", 3000, 0, 1024},
        {"negative takes up to 1024", 3000, -5, 1024},
        {"all of a small backlog", 3000, 8192, 3000},
        {"one slice of a large backlog", 20000, 8192, 8192},
    };
    for (const auto& c : cases) {
        Backlog backlog;
        backlog.append(pattern(c.pending));
        const auto result = backlog.drain(c.request);
        EXPECT_EQ(result.bytes, pattern(c.expectedTaken)) << c.name;
        EXPECT_EQ(result.remainingByteCount, static_cast<std::int64_t>(c.pending - c.expectedTaken)) << c.name;
        EXPECT_EQ(result.reportedDroppedByteCount, 0) << c.name;
    }
}

TEST(TerminalOutputAccumulatorBacklog, OverflowKeepsNewestAndReportsLossInBandOnce) {
    Backlog backlog;
    // 300,000 bytes go 44,000 over the capacity of 256,000. The oldest ones are dropped inside the
    // append, which still asks for a flush. Status lists pending bytes, dropped bytes and the
    // flush flag in that order.
    EXPECT_TRUE(backlog.append(pattern(300'000)));
    EXPECT_EQ(backlog.status(), (TerminalOutputAccumulator::Status{256'000, 44'000, true}));

    // The notice comes on top of the 8192 requested bytes and doesn't count towards them, so
    // 256,000 - 8192 = 247,808 bytes remain.
    const auto first = backlog.drain(8192);
    EXPECT_EQ(first.bytes, concat(notice(44'000), pattern(8192, 44'000)));
    EXPECT_EQ(first.remainingByteCount, 247'808);
    EXPECT_EQ(first.reportedDroppedByteCount, 44'000);

    // The loss was reported by the first drain and must not be repeated. This slice starts at
    // 44,000 + 8192 = 52,192.
    const auto second = backlog.drain(8192);
    EXPECT_EQ(second.bytes, pattern(8192, 52'192));
    EXPECT_EQ(second.reportedDroppedByteCount, 0);
}

TEST(TerminalOutputAccumulatorBacklog, OverflowAcrossChunksDropsOnlyTheOldest) {
    Backlog backlog;
    // The chunks continue one stream. The 26th brings it to 260,000 bytes, past the capacity, so
    // from there on room is made at the old end and chunk borders must not matter.
    for (std::size_t i = 0; i < 30; ++i) backlog.append(pattern(10'000, i * 10'000));
    EXPECT_EQ(backlog.pendingByteCount(), 256'000);
    Bytes all;
    std::int64_t reported = 0;
    for (;;) {
        // Adding up the reported counts over the whole run would expose a loss that is reported
        // twice or split wrongly between slices.
        auto slice = backlog.drain(8192);
        reported += slice.reportedDroppedByteCount;
        all.insert(all.end(), slice.bytes.begin(), slice.bytes.end());
        // The exit test comes after the slice is stored; testing first would lose the last one.
        if (slice.remainingByteCount == 0) break;
    }
    EXPECT_EQ(reported, 44'000);
    EXPECT_EQ(all, concat(notice(44'000), pattern(256'000, 44'000)));
}

TEST(TerminalOutputAccumulatorBacklog, FlushProtocol) {
    Backlog backlog;
    EXPECT_FALSE(backlog.append({})) << "an empty chunk never requests a flush";
    EXPECT_FALSE(backlog.status().flushScheduled);

    EXPECT_TRUE(backlog.append(pattern(2000)));
    EXPECT_FALSE(backlog.append(pattern(10))) << "a flush is already requested";

    // 2010 bytes were pending, so 986 are left after this drain. finishFlush therefore returns
    // true and keeps the flag set: the running flusher must go on, and an append in the meantime
    // must not start a second one.
    backlog.drain(1024);
    EXPECT_TRUE(backlog.finishFlush());
    EXPECT_TRUE(backlog.status().flushScheduled);
    EXPECT_FALSE(backlog.append(pattern(10)));

    // Takes the last 996 bytes. With nothing pending, finishFlush clears the flag and returns
    // false, and only now may an append ask for a new flush.
    backlog.drain(8192);
    EXPECT_FALSE(backlog.finishFlush());
    EXPECT_FALSE(backlog.status().flushScheduled);
    EXPECT_TRUE(backlog.append(pattern(10))) << "the next append starts a new cycle";

    // Ten bytes are pending and a flush is requested at this point, so the reset has both to
    // clear.
    backlog.reset();
    EXPECT_EQ(backlog.status(), (TerminalOutputAccumulator::Status{0, 0, false}));
    EXPECT_TRUE(backlog.append(pattern(10))) << "reset forgets the flush request";
}

TEST(TerminalOutputAccumulatorBacklog, DiscardBacklog) {
    struct Case {
        const char* name;
        Bytes pending;
        std::int64_t keepingLast;
        bool onlyIfPlainText;
        TerminalOutputAccumulator::DiscardResult expected;
    };
    // The cut to 4096 bytes falls at index 5904, so this escape at 9990 lies in the part that
    // would be kept, yet it blocks the discard. For bytes already pending the whole backlog is
    // tested, unlike bytes still upstream, where only those before the cut count.
    Bytes withEscape = pattern(10'000);
    withEscape[9'990] = 0x1B;
    Bytes withTabsAndBreaks = pattern(10'000);
    withTabsAndBreaks[10] = '\t';
    withTabsAndBreaks[20] = '\r';
    withTabsAndBreaks[21] = '\n';
    Bytes withBell = pattern(10'000);
    withBell[0] = 0x07;
    // The expected pair is the discarded count and whether control bytes blocked the cut; 10,000 -
    // 4096 gives 5904. The small backlog is exactly 4096 bytes long, so there is nothing to cut
    // and its escape isn't reported as a block.
    const std::vector<Case> cases = {
        {"plain backlog is cut to the newest 4096", pattern(10'000), 4096, true, {5904, false}},
        {"tabs and line breaks are plain", withTabsAndBreaks, 4096, true, {5904, false}},
        {"an escape blocks the cut", withEscape, 4096, true, {0, true}},
        {"a BEL blocks the cut", withBell, 4096, true, {0, true}},
        {"control bytes are ignored when not asked", withEscape, 4096, false, {5904, false}},
        {"a small backlog is left alone without testing", concat(Bytes{0x1B}, pattern(4095)), 4096, true, {0, false}},
        {"keeping zero discards everything", pattern(1000), 0, true, {1000, false}},
        {"keeping a negative count discards everything", pattern(1000), -7, true, {1000, false}},
        {"nothing pending", {}, 0, true, {0, false}},
    };
    for (const auto& c : cases) {
        Backlog backlog;
        backlog.append(c.pending);
        EXPECT_EQ(backlog.discardBacklog(c.keepingLast, c.onlyIfPlainText), c.expected) << c.name;
        // A blocked discard has a count of 0, so the same formula then expects the full backlog to
        // remain.
        const auto kept = static_cast<std::int64_t>(c.pending.size()) - c.expected.discardedByteCount;
        EXPECT_EQ(backlog.status().pendingByteCount, kept) << c.name;
        EXPECT_EQ(backlog.status().droppedBytes, c.expected.discardedByteCount) << c.name;
        // 20,000 is more than the largest backlog in the table, so one drain returns the notice,
        // if one is due, and the survivors together.
        const auto slice = backlog.drain(20'000);
        const Bytes survivors(c.pending.end() - kept, c.pending.end());
        EXPECT_EQ(slice.bytes, c.expected.discardedByteCount > 0 ? concat(notice(c.expected.discardedByteCount), survivors)
                                                                 : survivors)
            << c.name;
    }
}

TEST(TerminalOutputAccumulatorBacklog, DiscardEverythingThenDrainGivesOnlyTheNotice) {
    Backlog backlog;
    backlog.append(pattern(1000));
    EXPECT_EQ(backlog.discardBacklog(0, true), (TerminalOutputAccumulator::DiscardResult{1000, false}));
    // The backlog is empty, but the loss hasn't been told yet, so this drain still returns bytes.
    // A flusher that skipped the drain at a pending count of 0 would miss the notice.
    const auto slice = backlog.drain(8192);
    EXPECT_EQ(slice.bytes, notice(1000));
    EXPECT_EQ(slice.remainingByteCount, 0);
    EXPECT_EQ(slice.reportedDroppedByteCount, 1000);
}

TEST(TerminalOutputAccumulatorBacklog, Compaction) {
    struct Case {
        const char* name;
        std::size_t bufferLength;
        std::int64_t consumed;
        std::int64_t expectedBufferLength;
        std::int64_t expectedReadOffset;
    };
    // Drained bytes stay at the front of the buffer until they are both past 65,536 and a large
    // enough share of it. 70,000 of 100,000 are cut off, leaving 30,000 at offset 0; 70,000 of
    // 150,000 are less than half and stay. A fully drained buffer is emptied whatever its size.
    const std::vector<Case> cases = {
        {"consumed prefix dominates: compacts", 100'000, 70'000, 30'000, 0},
        {"consumed prefix below half: keeps", 150'000, 70'000, 150'000, 70'000},
        {"consumed prefix below 65,536: keeps", 100'000, 60'000, 100'000, 60'000},
        {"everything consumed: empties", 60'000, 60'000, 0, 0},
    };
    for (const auto& c : cases) {
        Backlog backlog;
        backlog.append(pattern(c.bufferLength));
        std::int64_t consumed = 0;
        // Draining in steps of 10,000 lets the compaction rule run after partial reads too: the
        // first case stays uncompacted at 60,000 and is cut at 70,000. A wrong slice ends the
        // test, since later offsets would mean nothing.
        while (consumed < c.consumed) {
            const std::int64_t step = std::min<std::int64_t>(10'000, c.consumed - consumed);
            ASSERT_EQ(backlog.drain(step).bytes, pattern(static_cast<std::size_t>(step), static_cast<std::size_t>(consumed)))
                << c.name;
            consumed += step;
        }
        EXPECT_EQ(backlog.bufferLength(), c.expectedBufferLength) << c.name;
        EXPECT_EQ(backlog.readOffset(), c.expectedReadOffset) << c.name;
        // Moving the survivors to the front must change neither their order nor their content, so
        // the rest is read back in one go, with a request larger than any buffer here.
        EXPECT_EQ(backlog.drain(200'000).bytes,
                  pattern(c.bufferLength - static_cast<std::size_t>(c.consumed), static_cast<std::size_t>(c.consumed)))
            << c.name << ": the survivors are intact";
    }
}

// The actor: the reader appends from one thread while the main thread drains on another.
TEST(TerminalOutputAccumulator, ConcurrentAppendAndFlushLoseNothingAndFlushOnce) {
    // The reader and the accumulator run on the pool's two threads, while the test's own thread
    // plays the main thread by running mainThread.
    asio::thread_pool network(2);
    asio::io_context mainThread;
    TerminalOutputAccumulator accumulator(network.get_executor());

    constexpr std::size_t chunkCount = 400;
    constexpr std::size_t chunkSize = 300;
    std::atomic<int> flushRequests{0};
    std::atomic<bool> readerDone{false};

    // Has no lock: it is touched by the flush coroutines on mainThread and by this thread, which
    // runs that context. That relies on an awaited accumulator operation resuming its caller on
    // the caller's own executor.
    Bytes received;
    // One flush cycle. Bytes that arrive between the drain and finishFlush make finishFlush return
    // true, so they are picked up by another round instead of being stranded without a flusher.
    auto flush = [&]() -> asio::awaitable<void> {
        for (;;) {
            const auto slice = co_await accumulator.drain(8192);
            // The whole stream is 400 * 300 = 120,000 bytes, less than the capacity, so nothing
            // may be dropped even if the flusher falls far behind.
            EXPECT_EQ(slice.reportedDroppedByteCount, 0);
            received.insert(received.end(), slice.bytes.begin(), slice.bytes.end());
            if (!co_await accumulator.finishFlush()) co_return;
        }
    };

    auto reader = asio::co_spawn(
        network,
        [&]() -> asio::awaitable<void> {
            for (std::size_t i = 0; i < chunkCount; ++i) {
                // Only an append that returns true starts a flusher. Two flushers at work together
                // could store their slices out of order, which the final comparison would show.
                if (co_await accumulator.append(pattern(chunkSize, i * chunkSize))) {
                    ++flushRequests;
                    asio::co_spawn(mainThread, flush(), asio::detached);
                }
            }
            readerDone = true;
        },
        asio::use_future);

    // Turns lost bytes into a failed comparison after 30 seconds instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Without the guard the context could run out of work before the first flush is spawned and
    // stop, and later run_for calls would return without running anything.
    auto work = asio::make_work_guard(mainThread);
    while (received.size() < chunkCount * chunkSize && std::chrono::steady_clock::now() < deadline) {
        mainThread.run_for(std::chrono::milliseconds(10));
    }
    // Waits for the reader and rethrows what it threw.
    reader.get();
    // Dropping the guard lets run() return once the work is done. The last flush may have stored
    // its bytes but not yet called finishFlush, and it uses locals of this test, so it has to end
    // first.
    work.reset();
    mainThread.run();

    EXPECT_TRUE(readerDone);
    EXPECT_EQ(received, pattern(chunkCount * chunkSize));
    // How many cycles there are depends on timing: a fast reader may need one, a slow one many.
    EXPECT_GE(flushRequests.load(), 1);

    // A cleared flag shows that the last cycle was closed, not just that the bytes came through.
    auto status = asio::co_spawn(network, accumulator.status(), asio::use_future).get();
    EXPECT_EQ(status, (TerminalOutputAccumulator::Status{0, 0, false}));
    network.join();
}

// A writer that holds: more than the capacity is kept whole by waiting for drains, never by dropping, and the
// backlog never grows past its capacity meanwhile.
TEST(TerminalOutputAccumulator, AHoldingWriterWaitsForRoomAndDropsNothing) {
    asio::thread_pool network(2);
    asio::io_context mainThread;
    TerminalOutputAccumulator accumulator(network.get_executor());
    // Written as two appends of 350,000 bytes, each larger than the 256,000-byte capacity, so
    // neither can be taken in without a drain in between.
    constexpr std::size_t total = 700'000;
    std::atomic<int> flushRequests{0};
    std::atomic<bool> writerDone{false};
    std::atomic<std::int64_t> mostPending{0};

    Bytes received;
    bool flushRunning = false;
    std::function<void()> startFlush;
    auto flush = [&]() -> asio::awaitable<void> {
        for (;;) {
            // Samples the backlog just before a drain, so the peak is what the flusher sees, not a
            // continuous measurement. The separate load and store below are enough because this
            // coroutine is the only writer.
            const auto pending = co_await accumulator.pendingByteCount();
            mostPending = std::max(mostPending.load(), pending);
            const auto slice = co_await accumulator.drain(8192);
            EXPECT_EQ(slice.reportedDroppedByteCount, 0);
            received.insert(received.end(), slice.bytes.begin(), slice.bytes.end());
            // Leaves by break, not co_return, so that the running flag is cleared below.
            if (!co_await accumulator.finishFlush()) break;
        }
        flushRunning = false;
    };
    startFlush = [&] {
        EXPECT_FALSE(flushRunning);
        flushRunning = true;
        asio::co_spawn(mainThread, flush(), asio::detached);
    };

    auto writer = asio::co_spawn(
        network,
        [&]() -> asio::awaitable<void> {
            for (std::size_t offset = 0; offset < total; offset += 350'000) {
                // The flush request comes through a callback instead of the return value, because
                // the writer needs drains while this call is still suspended. The callback posts
                // to mainThread, where flushRunning and received are used.
                const bool kept = co_await accumulator.appendHolding(pattern(350'000, offset), [&] {
                    ++flushRequests;
                    asio::post(mainThread, startFlush);
                });
                EXPECT_TRUE(kept);
            }
            writerDone = true;
        },
        asio::use_future);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto work = asio::make_work_guard(mainThread);
    while (received.size() < total && std::chrono::steady_clock::now() < deadline) {
        mainThread.run_for(std::chrono::milliseconds(10));
    }
    writer.get();
    work.reset();
    mainThread.run();

    EXPECT_TRUE(writerDone);
    // Compared inside EXPECT_TRUE so that a mismatch prints the received size instead of the
    // bytes.
    EXPECT_TRUE(received == pattern(total)) << received.size();
    EXPECT_GE(flushRequests.load(), 1);
    EXPECT_LE(mostPending.load(), TerminalOutputAccumulator::maximumBufferedBytes);
    auto status = asio::co_spawn(network, accumulator.status(), asio::use_future).get();
    EXPECT_EQ(status, (TerminalOutputAccumulator::Status{0, 0, false}));
    network.join();
}

// What waits for room is let go by what makes room on purpose: an interrupt's discard reaches the waiting
// bytes too and keeps the stream's newest ones, a reset drops the rest with the backlog.
TEST(TerminalOutputAccumulator, ADiscardOrAResetLetsAWaitingWriterGo) {
    // One context polled by this thread makes the order of steps fixed, so the test can look at
    // the state while a writer is suspended.
    asio::io_context context;
    TerminalOutputAccumulator accumulator(context.get_executor());
    constexpr std::size_t capacity = TerminalOutputAccumulator::maximumBufferedBytes;
    // Gains one entry when an appendHolding returns, so a missing entry means that writer is still
    // waiting.
    std::vector<bool> results;
    const auto write = [&](Bytes bytes) {
        // The bytes are moved into the lambda, which co_spawn keeps for the coroutine's lifetime.
        // The callback is empty because the test drains by hand.
        asio::co_spawn(
            context,
            [&, bytes = std::move(bytes)]() mutable -> asio::awaitable<void> {
                results.push_back(co_await accumulator.appendHolding(std::move(bytes), {}));
            },
            asio::detached);
    };
    const auto run = [&](auto operation) { return asio::co_spawn(context, std::move(operation), asio::use_future); };
    // Runs what is ready; a writer waiting for room stays waiting.
    const auto settle = [&] {
        // A poll that runs out of work leaves the context stopped, hence the restart. Handlers may
        // make others ready, so it repeats until a pass runs none.
        do {
            context.restart();
        } while (context.poll() > 0);
    };

    write(pattern(capacity + 5'000));
    settle();
    EXPECT_TRUE(results.empty());  // waiting for room
    // The stream is 261,000 bytes long, 5000 of them not yet in the backlog. Keeping its last 4096
    // discards 256,904, which is the capacity plus 904.
    auto discard = run(accumulator.discardBacklog(4'096, true));
    settle();
    EXPECT_EQ(discard.get(), (TerminalOutputAccumulator::DiscardResult{static_cast<std::int64_t>(capacity) + 904, false}));
    // The discard counts as room made: the writer returns true although most of its bytes are
    // gone.
    EXPECT_EQ(results, std::vector<bool>{true});
    auto drained = run(accumulator.drain(200'000));
    settle();
    EXPECT_EQ(drained.get().bytes, concat(notice(static_cast<std::int64_t>(capacity) + 904), pattern(4'096, capacity + 904)));

    // Again more than fits; the result count staying at 1 shows this second writer suspended.
    write(pattern(capacity * 2));
    settle();
    EXPECT_EQ(results.size(), 1u);
    auto reset = run(accumulator.reset());
    settle();
    reset.get();
    // Unlike the discard, the reset makes the waiting append return false, telling the writer its
    // bytes weren't kept.
    EXPECT_EQ(results, (std::vector<bool>{true, false}));
    auto status = run(accumulator.status());
    settle();
    EXPECT_EQ(status.get(), (TerminalOutputAccumulator::Status{0, 0, false}));
}

// An interrupt's discard given the stream's end beyond the accumulator (bytes the channel and the SSH
// library still hold) keeps the newest bytes of the whole stream: what arrives below the cut is dropped on
// the way in, and a single notice naming every dropped byte comes ahead of the kept tail.
TEST(TerminalOutputAccumulator, ADiscardReachesTheBytesStillOnTheirWay) {
    asio::io_context context;
    TerminalOutputAccumulator accumulator(context.get_executor());
    using Upstream = TerminalOutputAccumulator::Upstream;
    using Discard = TerminalOutputAccumulator::DiscardResult;
    // Runs the context until it has no work left, so an operation passed here must be able to
    // finish without help from a later step.
    const auto run = [&](auto operation) {
        auto future = asio::co_spawn(context, std::move(operation), asio::use_future);
        context.restart();
        context.run();
        return future.get();
    };
    // The last argument is the chunk's position in the whole stream, which the accumulator needs
    // to tell which bytes lie below a cut.
    const auto append = [&](std::size_t count, std::size_t offset) {
        return run(accumulator.appendHolding(pattern(count, offset), {}, offset));
    };
    EXPECT_TRUE(append(10'000, 0));
    // Control bytes still upstream before the cut keep everything, as control bytes in the backlog do.
    EXPECT_EQ(run(accumulator.discardBacklog(4'096, true, Upstream{50'000, 10'000})), (Discard{0, true}));
    EXPECT_EQ(run(accumulator.pendingByteCount()), 10'000);

    // The stream ends at 50,000, so keeping 4096 puts the cut at 45,904. The result counts the
    // 10,000 pending bytes and the 35,904 that haven't arrived.
    EXPECT_EQ(run(accumulator.discardBacklog(4'096, true, Upstream{50'000, std::nullopt})), (Discard{45'904, false}));
    // Nothing left to show yet, and the notice waits for the dropped bytes still to come.
    const auto early = run(accumulator.drain(8'192));
    EXPECT_TRUE(early.bytes.empty());
    EXPECT_EQ(early.reportedDroppedByteCount, 0);
    // These bytes, 10,000 to 39,999, lie wholly below the cut. The append still returns true,
    // though nothing becomes pending.
    EXPECT_TRUE(append(30'000, 10'000));
    EXPECT_EQ(run(accumulator.pendingByteCount()), 0);
    // This chunk straddles the cut: its first 5904 bytes are dropped and 4096 kept. The next chunk
    // lies beyond the announced end and is kept whole, which makes 6096.
    EXPECT_TRUE(append(10'000, 40'000));
    EXPECT_TRUE(append(2'000, 50'000));
    const auto slice = run(accumulator.drain(8'192));
    EXPECT_EQ(slice.reportedDroppedByteCount, 45'904);
    EXPECT_EQ(slice.bytes, concat(notice(45'904), pattern(6'096, 45'904)));
    EXPECT_FALSE(run(accumulator.finishFlush()));

    // A reset forgets the cut: the next connection's stream starts at 0 and loses nothing.
    EXPECT_EQ(run(accumulator.discardBacklog(0, true, Upstream{90'000, std::nullopt})), (Discard{38'000, false}));
    // The cut now stands at 90,000. Without the reset the next append, at position 0, would fall
    // below it and vanish, and the 38,000 lost bytes would still be owed a notice.
    run(accumulator.reset());
    EXPECT_TRUE(append(3'000, 0));
    EXPECT_EQ(run(accumulator.drain(8'192)), (TerminalOutputAccumulator::DrainResult{pattern(3'000), 0, 0}));
}

// Control bytes upstream block the discard only where it would cut them: the shell's answer to an interrupt
// (an escape in its prompt) that arrived behind the flood lies in the kept tail and lets the flood go.
TEST(TerminalOutputAccumulator, UpstreamControlBytesBlockOnlyTheCutTheyFallIn) {
    struct Case {
        const char* name;
        // A position in the whole stream, not in the backlog. Byte 45,904 is the first one kept
        // and doesn't block; byte 45,903 is the last one dropped and does.
        std::optional<std::uint64_t> firstControlByte;
        TerminalOutputAccumulator::DiscardResult expected;
    };
    // 10000 bytes pending, the stream ends at 50000: the cut falls at 45904.
    const Case cases[] = {
        {"none upstream", std::nullopt, {45'904, false}},
        {"in the kept tail", 49'990, {45'904, false}},
        {"right at the cut", 45'904, {45'904, false}},
        {"just before the cut", 45'903, {0, true}},
        {"at the first byte still upstream", 10'000, {0, true}},
    };
    for (const auto& c : cases) {
        asio::io_context context;
        TerminalOutputAccumulator accumulator(context.get_executor());
        const auto run = [&](auto operation) {
            auto future = asio::co_spawn(context, std::move(operation), asio::use_future);
            context.restart();
            context.run();
            return future.get();
        };
        run(accumulator.appendHolding(pattern(10'000), {}, 0));
        const TerminalOutputAccumulator::Upstream upstream{50'000, c.firstControlByte};
        EXPECT_EQ(run(accumulator.discardBacklog(4'096, true, upstream)), c.expected) << c.name;
        // The 10,000 pending bytes all lie below the cut, so the discard takes every one of them
        // or, when blocked, none.
        EXPECT_EQ(run(accumulator.pendingByteCount()), c.expected.blockedByControlBytes ? 10'000 : 0) << c.name;
    }
}

TEST(TerminalOutputAccumulator, OperationsResumeTheCallerWithTheirResults) {
    asio::io_context context;
    TerminalOutputAccumulator accumulator(context.get_executor());
    // Set at the coroutine's end. The coroutine is detached, so an exception or a missing
    // resumption would otherwise go unnoticed.
    bool finished = false;
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            EXPECT_TRUE(co_await accumulator.append(pattern(5000)));
            EXPECT_EQ(co_await accumulator.pendingByteCount(), 5000);
            // 5000 pending less the 4096 kept gives 904, the count the notice must carry.
            const auto discarded = co_await accumulator.discardBacklog(4096, true);
            EXPECT_EQ(discarded, (TerminalOutputAccumulator::DiscardResult{904, false}));
            const auto slice = co_await accumulator.drain(8192);
            EXPECT_EQ(slice.bytes, concat(notice(904), pattern(4096, 904)));
            EXPECT_FALSE(co_await accumulator.finishFlush());
            co_await accumulator.reset();
            EXPECT_EQ(co_await accumulator.status(), (TerminalOutputAccumulator::Status{0, 0, false}));
            finished = true;
        },
        asio::detached);
    context.run();
    EXPECT_TRUE(finished);
}

}  // namespace terminal_output_accumulator_test
}  // namespace kestrix
