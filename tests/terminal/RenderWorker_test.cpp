/*
 * Tests the render worker's size limits, character counts, reset and scrollback, prompt anchor,
 * line capture and use from several threads. Apart from the last test, the worker's coroutines go
 * through run() one at a time, on an io_context that works only during that call. The worker keeps
 * its screen and any unfinished sequence between calls, so the order of calls within a test
 * matters.
 */
#include "terminal/RenderWorker.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <optional>
#include <string>
#include <vector>

namespace kestrix::TerminalANSIEmulator {
namespace {

namespace asio = boost::asio;

// co_spawn only queues the operation; io.run() then carries it out on this thread until no work is
// left. The future is ready by then, and get() returns the value or rethrows what the operation
// threw.
template <typename T>
T run(asio::io_context& io, asio::awaitable<T> operation) {
    auto future = asio::co_spawn(io, std::move(operation), asio::use_future);
    // A context that ran out of work stays stopped. Without the restart, the second run() on the
    // same io would return at once and get() would wait forever.
    io.restart();
    io.run();
    return future.get();
}

TEST(RenderWorker, CreationClampsItsSizes) {
    asio::io_context io;
    RenderWorker worker(io.get_executor(), 10, 3, 100);
    EXPECT_EQ(worker.columns(), 20);
    EXPECT_EQ(worker.rows(), 8);
    EXPECT_EQ(worker.maximumBufferedRows(), 500);
    RenderWorker large(io.get_executor(), 80, 24, 50'000);
    EXPECT_EQ(large.maximumBufferedRows(), 20'000);
}

TEST(RenderWorker, ConsumeReportsCharactersAndTime) {
    asio::io_context io;
    RenderWorker worker(io.get_executor(), 80, 24, 1000);
    auto empty = run(io, worker.consume("", true));
    EXPECT_EQ(empty.consumedCharacters, 0);
    EXPECT_EQ(empty.elapsedMilliseconds, 0);
    // Three bytes count as two characters, because the return and line feed together add one.
    auto result = run(io, worker.consume("a\r\n", true));
    EXPECT_EQ(result.consumedCharacters, 2);
    EXPECT_GE(result.elapsedMilliseconds, 0);
    EXPECT_EQ(result.snapshot.plainTextLines(), (std::vector<std::string>{"a", " "}));
    // The colour sequence ESC[31m is split over two calls. The second counts only its own three
    // characters, and a pending count of 0 shows that the kept start was joined to them.
    run(io, worker.consume("x\x1b[3", true));
    auto completed = run(io, worker.consume("1my", true));
    EXPECT_EQ(completed.consumedCharacters, 3);
    EXPECT_EQ(completed.snapshot.pendingControlSequenceCharacterCount, 0);
}

TEST(RenderWorker, ResetResizeAndScrollback) {
    asio::io_context io;
    RenderWorker worker(io.get_executor(), 80, 24, 1000);
    run(io, worker.resize(100, 30));
    run(io, worker.consume("text", true));
    // With no sizes given, reset keeps the 100 by 30 set by the resize above and drops only the
    // text.
    auto fresh = run(io, worker.reset(std::nullopt, std::nullopt, true));
    EXPECT_EQ(fresh.columns, 100);
    EXPECT_EQ(fresh.rows, 30);
    EXPECT_EQ(fresh.plainTextLines(), std::vector<std::string>{" "});

    // A limit of 3 is raised to the 30 rows of the screen, not to the 500 that the constructor
    // gave for 100.
    auto limited = run(io, worker.setMaximumBufferedRows(3, true));
    EXPECT_EQ(worker.maximumBufferedRows(), 30);
    EXPECT_EQ(limited.rows, 30);

    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += std::to_string(i) + "\r\n";
    run(io, worker.setMaximumBufferedRows(2000, true));
    run(io, worker.consume(lines, true));
    // The 1000 numbered lines and the empty row after the last line feed make 1001 rows. Keeping
    // the newest 600 drops 401 of them, 0 to 400, so the first one left reads "401".
    auto cut = run(io, worker.setMaximumBufferedRows(600, true));
    EXPECT_EQ(cut.lines.size(), 600u);
    EXPECT_EQ(cut.lines[0].plainText, "401");
}

TEST(RenderWorker, CapturePromptAnchor) {
    asio::io_context io;
    RenderWorker worker(io.get_executor(), 80, 24, 1000);
    run(io, worker.consume("\x1b[?2004h", true));
    auto result = run(io, worker.consume("bob@host:~$ ls", true));
    EXPECT_EQ(result.snapshot.currentEditableInput, "ls");
    auto again = run(io, worker.capturePromptAnchor());
    // The prompt "bob@host:~$ " is 12 characters long, so the input starts at column 12 of row 0.
    EXPECT_EQ(again.currentEditableRegion->anchor, (SnapshotPoint{0, 12}));
}

// A capture armed at a return takes, at the line feed that follows, the whole line after the prompt as the
// screen shows it, with the line editor's changes in it.
TEST(RenderWorker, ACaptureTakesTheLineAfterThePromptAtTheNextLineFeed) {
    using Lines = std::vector<std::optional<std::string>>;
    // One consume() call. An offset equal to the length of text arms the capture after its last
    // byte: {7} on the seven bytes of "u@h:~$ " waits for a line feed in the next step.
    struct Step {
        std::string text;
        std::vector<std::size_t> armedAt;  // byte offsets into `text`
    };
    // The submitting returns are at bytes 10 and 27. The one at byte 15 ends the command's output,
    // so it is not armed.
    const std::string two = "u@h:~$ one\r\none\r\nu@h:~$ two\r\n";
    const struct {
        const char* name;
        std::vector<Step> steps;
        // One entry for each armed capture, in order. It is nullopt when the line has no prompt,
        // or when another capture is armed while this one still waits. Line feeds on the alternate
        // screen, between ?1049h and ?1049l, do not complete a capture, so that case expects just
        // "vi".
        Lines expected;
        // At 20 columns, the 12 characters up to the end of "echo " and 40 more fill rows of 20,
        // 20 and 12. The fish cases move the cursor as far as column 26 and so need a wider
        // screen.
        std::int64_t columns = 20;
    } cases[] = {
        {"a line edited with the cursor keys", {{"u@h:~$ echo left\b\b\b\bZleft\b\b\b\b", {}}, {"\r\n", {0}}},
         {"echo Zleft"}},
        {"a line edited after Home and End, as bash redraws it, a key at a time",
         {{"u@h:~$ ", {}}, {"echo left", {}}, {"\r\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C", {}}, {"\x1b[1@X", {}}, {"\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C", {}}, {"Z", {}}, {"\r\n", {0}}},
         {"Xecho leftZ"}},
        {"a line edited after Home and End, as bash redraws it with backspaces",
         {{"u@h:~$ ", {}}, {"echo left", {}}, {"\b\b\b\b\b\b\b\b\b", {}}, {"\x1b[1@X", {}}, {"echo left", {}},
          {"Z", {}}, {"\r\n", {0}}},
         {"Xecho leftZ"}},
        {"fish's prompt, a line edited after Home and End as fish redraws it",
         {{"walkfish@vm ~> ", {}}, {"echo \r\x1b[20Cleft\r\x1b[24C\x1b[9D\x1b[34mecho\x1b[30m\x1b(B\x1b[m \x1b[36mleft\r\x1b[24C\x1b[30m\x1b(B\x1b[m\r\x1b[15CX\x1b[34mecho\x1b[30m\x1b(B\x1b[m \x1b[36mleft\r\x1b[16C\x1b[30m\x1b(B\x1b[m\x08\x1b[91mXecho\x1b[30m\x1b(B\x1b[m \x1b[36mleft\r\x1b[16C\x1b[30m\x1b(B\x1b[m\r\x1b[25C\x1b[36mZ\r\x1b[26C\x1b[30m\x1b(B\x1b[m", {}}, {"\r\n", {0}}},
         {"Xecho leftZ"}, 80},
        {"fish's prompt after a failed command", {{"walkfish@vm ~ [127]> ", {}}, {"ls", {}}, {"\r\n", {0}}}, {"ls"}, 80},
        {"a word erased by the terminal", {{"u@peer:$ echo aaa bbb\b \b\b \b\b \bccc", {}}, {"\r\n", {0}}},
         {"echo aaa ccc"}},
        {"the cursor left inside the line", {{"u@h:~$ echo abc\b\b", {}}, {"\r\n", {0}}}, {"echo abc"}},
        {"a prompt drawn twice", {{"u@peer:$ u@peer:$ echo x", {}}, {"\r\n", {0}}}, {"echo x"}},
        {"a prompt drawn again inside the line", {{"u@peer:$ echo dau@peer:$ sh", {}}, {"\r\n", {0}}}, {"echo dash"}},
        {"a prompt drawn again after the line", {{"u@peer:$ echo x u@peer:$ ", {}}, {"\r\n", {0}}}, {"echo x"}},
        {"a command that starts with the prompt's sign", {{"$ $HOME/run", {}}, {"\r\n", {0}}}, {"$HOME/run"}},
        {"a line wrapped over three rows", {{"u@h:~$ echo " + std::string(40, 'w'), {}}, {"\r\n", {0}}},
         {"echo " + std::string(40, 'w')}},
        {"a line without a prompt", {{"plain output", {}}, {"\r\n", {0}}}, {std::nullopt}},
        {"the echo arriving after the return", {{"u@h:~$ ", {7}}, {"echo late\r\nlate\r\nu@h:~$ ", {}}}, {"echo late"}},
        {"two returns in one slice", {{two, {two.find("\r\n"), two.rfind("\r\n")}}}, {"one", "two"}},
        {"a capture still waiting when the next is armed", {{"u@h:~$ ", {7, 7}}, {"three\r\n", {}}}, {std::nullopt, "three"}},
        {"a full-screen program's line feeds", {{"u@h:~$ vi\x1b[?1049hfile\r\n~\r\n\x1b[?1049l", {9}}, {"\r\n", {}}},
         {"vi"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        RenderWorker worker(io.get_executor(), c.columns, 8, 1000);
        Lines captured;
        for (const auto& step : c.steps) {
            const auto result = run(io, worker.consume(step.text, true, step.armedAt));
            // Lines are gathered over all steps, since a capture may be armed in one step and
            // completed in a later one.
            captured.insert(captured.end(), result.submittedLines.begin(), result.submittedLines.end());
        }
        EXPECT_EQ(captured, c.expected);
    }
}

// Calls from many threads are serialised by the worker's strand.
TEST(RenderWorker, SerialisesConcurrentCallers) {
    asio::thread_pool pool(4);
    RenderWorker worker(pool.get_executor(), 80, 24, 1000);
    std::vector<std::future<RenderWorkerResult>> futures;
    for (int i = 0; i < 200; ++i) {
        futures.push_back(asio::co_spawn(pool, worker.consume("x", true), asio::use_future));
    }
    // All 200 calls must be finished before the line feed is sent, or some "x" could land after
    // it.
    for (auto& f : futures) f.get();
    auto last = asio::co_spawn(pool, worker.consume("\r\n", true), asio::use_future).get();
    // Joining here ends the pool's threads before worker, which is declared after pool, is
    // destroyed.
    pool.join();
    // At 80 columns, 200 characters wrap into rows of 80, 80 and 40, so a lost or doubled call
    // would change the sum.
    EXPECT_EQ(last.snapshot.lines[0].plainText.size() + last.snapshot.lines[1].plainText.size() +
                  last.snapshot.lines[2].plainText.size(),
              200u);
}

}  // namespace
}  // namespace kestrix::TerminalANSIEmulator
