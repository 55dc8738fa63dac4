#include "ssh/core/SSHShellChannel.hpp"

#include <chrono>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace kestrix {
namespace {

namespace asio = boost::asio;
using State = SSHShellChannel::State;

class RecordingBackend : public SSHShellChannelBackend {
public:
    asio::awaitable<void> write(ByteBuffer data) override {
        if (writeFailure) std::rethrow_exception(writeFailure);
        written.push_back(std::string(data.begin(), data.end()));
        co_return;
    }
    asio::awaitable<void> resize(int columns, int rows) override {
        if (resizeFailure) std::rethrow_exception(resizeFailure);
        sizes.emplace_back(columns, rows);
        co_return;
    }
    asio::awaitable<void> close() override {
        ++closeCalls;
        co_return;
    }
    void outputTaken(std::size_t byteCount) override { taken.push_back(byteCount); }
    std::size_t takenTotal() const {
        std::size_t total = 0;
        for (auto count : taken) total += count;
        return total;
    }

    std::exception_ptr writeFailure;
    std::exception_ptr resizeFailure;
    std::vector<std::string> written;
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::size_t> taken;
    int closeCalls = 0;
};

ByteBuffer bytes(const std::string& text) { return ByteBuffer(text.begin(), text.end()); }
ByteBuffer filled(std::size_t size, char value) { return ByteBuffer(size, static_cast<std::uint8_t>(value)); }

class ShellChannelTest : public testing::Test {
protected:
    template <typename T>
    T run(asio::awaitable<T> operation) {
        auto future = asio::co_spawn(io, std::move(operation), asio::use_future);
        drain([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return future.get();
    }

    // Runs the loop until the condition holds; bounded so a fault cannot hang the test.
    template <typename Condition>
    void drain(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            io.restart();
            io.run_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(condition());
    }
    void settle() {
        io.restart();
        io.poll();
        io.restart();
        io.poll();
    }

    std::shared_ptr<SSHShellChannel> openChannel() {
        auto channel = SSHShellChannel::create(io.get_executor(), backend);
        run(channel->setStateHandler([this](const State& state) { states.push_back(state); }));
        channel->markOpen();
        EXPECT_EQ(run(channel->state()), State::open());
        return channel;
    }

    // An event handler that records every event (data as its text, "[dropped N]", "[closed]"); the first
    // event waits until release() when holdFirst.
    SSHShellChannel::EventHandler recorder(bool holdFirst = false) {
        return [this, holdFirst](SSHShellChannel::Event event) -> asio::awaitable<void> {
            if (const auto* data = std::get_if<SSHShellChannel::Data>(&event)) {
                delivered.emplace_back(data->bytes.begin(), data->bytes.end());
            } else if (const auto* dropped = std::get_if<SSHShellChannel::Dropped>(&event)) {
                delivered.push_back("[dropped " + std::to_string(dropped->byteCount) + "]");
            } else {
                delivered.push_back("[closed]");
            }
            if (holdFirst && delivered.size() == 1) {
                boost::system::error_code ignored;
                co_await gate.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
            }
        };
    }
    void release() { gate.cancel(); }

    asio::io_context io;
    asio::steady_timer gate{io, std::chrono::hours(1)};
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    std::vector<State> states;
    std::vector<std::string> delivered;
};

TEST_F(ShellChannelTest, DeliversPiecesInArrivalOrderAcrossCompactions) {
    auto channel = openChannel();
    // The data-only handler.
    run(channel->setOutputHandler([this](ByteBuffer chunk) -> asio::awaitable<void> {
        delivered.emplace_back(chunk.begin(), chunk.end());
        co_return;
    }));
    std::string expected;
    // Pieces of about 1 KB: a chunk takes some 65 of them, so the queue compacts with pieces still in it.
    for (int index = 0; index < 300; ++index) {
        auto piece = "line " + std::to_string(index) + " ";
        piece.resize(1000, static_cast<char>('a' + index % 26));
        piece += "\r\n";
        expected += piece;
        channel->deliverOutput(bytes(piece));
    }
    const auto joined = [&] {
        std::string text;
        for (const auto& chunk : delivered) text += chunk;
        return text;
    };
    drain([&] { return joined().size() == expected.size(); });
    EXPECT_EQ(joined(), expected);
    // Pieces that were queued together arrive together, none larger than the chunk limit.
    EXPECT_LT(delivered.size(), 300u);
    for (const auto& chunk : delivered) EXPECT_LE(chunk.size(), SSHShellChannel::deliveryChunkLimit);
}

TEST_F(ShellChannelTest, OutputBeforeTheHandlerIsKeptUntilItIsInstalled) {
    auto channel = openChannel();
    channel->deliverOutput(bytes("Welcome banner\r\n"));
    channel->deliverOutput(bytes("user@host:~$ "));
    settle();
    run(channel->setEventHandler(recorder()));
    drain([&] { return !delivered.empty(); });
    settle();
    EXPECT_EQ(delivered, (std::vector<std::string>{"Welcome banner\r\nuser@host:~$ "}));
}

// A back end that keeps to its flow control never reaches the cap; one that ignores it loses the oldest output
// there, counted as taken so the back end's own accounting still adds up.
TEST_F(ShellChannelTest, KeepsAtMostTheCapAndReportsWhatWasDropped) {
    constexpr std::size_t cap = SSHShellChannel::outputCap;
    const auto droppedText = [](std::size_t count) { return "[dropped " + std::to_string(count) + "]"; };
    struct Case {
        const char* name;
        bool handlerFirst;  // the handler is installed and busy with an earlier chunk
        std::vector<std::size_t> pieces;
        std::vector<std::string> expectedAfterBusy;
    };
    const std::vector<Case> cases = {
        {"three pieces of 3/5 of the cap while busy", true, {cap / 5 * 3, cap / 5 * 3, cap / 5 * 3},
         {droppedText(cap / 5 * 6), std::string(cap / 5 * 3, 'c')}},
        {"exactly the cap is kept", true, {cap / 2, cap / 2}, {std::string(cap / 2, 'a'), std::string(cap / 2, 'b')}},
        {"one piece over the cap is dropped whole", false, {cap + 1}, {droppedText(cap + 1)}},
        {"before the handler, the cap still holds", false, {cap / 5 * 4, cap / 5 * 2},
         {droppedText(cap / 5 * 4), std::string(cap / 5 * 2, 'b')}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        delivered.clear();
        backend->taken.clear();
        gate.expires_after(std::chrono::hours(1));
        auto channel = openChannel();
        const bool installLater = std::string(testCase.name).starts_with("before");
        if (!installLater) run(channel->setEventHandler(recorder(testCase.handlerFirst)));
        if (testCase.handlerFirst) {
            channel->deliverOutput(bytes("earlier"));
            drain([&] { return delivered.size() == 1; });
        }
        char fill = 'a';
        for (auto size : testCase.pieces) channel->deliverOutput(filled(size, fill++));
        settle();
        if (installLater) run(channel->setEventHandler(recorder()));
        release();
        const auto expectedCount = testCase.expectedAfterBusy.size() + (testCase.handlerFirst ? 1 : 0);
        drain([&] { return delivered.size() == expectedCount; });
        settle();
        std::vector<std::string> afterBusy(delivered.begin() + (testCase.handlerFirst ? 1 : 0), delivered.end());
        EXPECT_TRUE(afterBusy == testCase.expectedAfterBusy);
        std::size_t total = testCase.handlerFirst ? 7 : 0;
        for (auto size : testCase.pieces) total += size;
        EXPECT_EQ(backend->takenTotal(), total);
    }
}

// Output counts as taken when its handler is done with it, not when it is handed over: a handler that waits
// holds the back end, which lets the server send more only as the terminal catches up.
TEST_F(ShellChannelTest, OutputIsTakenOnlyOnceTheHandlerIsDoneWithIt) {
    auto channel = openChannel();
    run(channel->setEventHandler(recorder(true)));
    channel->deliverOutput(bytes("earlier"));
    channel->deliverOutput(bytes("later"));
    drain([&] { return delivered.size() == 1; });
    settle();
    EXPECT_TRUE(backend->taken.empty());
    release();
    drain([&] { return delivered.size() == 2 && backend->taken.size() == 2; });
    EXPECT_EQ(backend->taken, (std::vector<std::size_t>{7, 5}));
    EXPECT_EQ(delivered, (std::vector<std::string>{"earlier", "later"}));
}

TEST_F(ShellChannelTest, OutputForANonOpenChannelIsDropped) {
    auto channel = SSHShellChannel::create(io.get_executor(), backend);
    run(channel->setEventHandler(recorder()));
    channel->deliverOutput(bytes("too early"));
    channel->markOpen();
    channel->deliverOutput(bytes("on time"));
    drain([&] { return delivered.size() == 1; });
    run(channel->close());
    channel->deliverOutput(bytes("too late"));
    settle();
    EXPECT_EQ(delivered, std::vector<std::string>{"on time"});
}

TEST_F(ShellChannelTest, WritesAndResizesNeedAnOpenChannel) {
    auto channel = SSHShellChannel::create(io.get_executor(), backend);
    EXPECT_THROW(
        {
            try {
                run(channel->write(bytes("ls\r")));
            } catch (const SSHError& error) {
                EXPECT_EQ(error, SSHError::writeFailed("Canalul shell nu este deschis"));
                throw;
            }
        },
        SSHError);
    EXPECT_THROW(
        {
            try {
                run(channel->resize(80, 24));
            } catch (const SSHError& error) {
                EXPECT_EQ(error, SSHError::ptyRequestFailed("Canalul shell nu este deschis"));
                throw;
            }
        },
        SSHError);
    channel->markOpen();
    run(channel->send("echo ă\r"));
    run(channel->resize(100, 30));
    EXPECT_EQ(backend->written, std::vector<std::string>{"echo ă\r"});
    EXPECT_EQ(backend->sizes, (std::vector<std::pair<int, int>>{{100, 30}}));
    EXPECT_THROW(run(channel->send(std::string("\xff\xfe"))), SSHError);
}

TEST_F(ShellChannelTest, AFailingHandlerFailsTheChannel) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        bool resize;
        SSHError expected;
    };
    const std::vector<Case> cases = {
        {"write with an SSH error", std::make_exception_ptr(SSHError::disconnected("EOF")), false, SSHError::disconnected("EOF")},
        {"write with another error", std::make_exception_ptr(std::runtime_error("broken pipe")), false,
         SSHError::writeFailed("broken pipe")},
        {"resize with another error", std::make_exception_ptr(std::runtime_error("refused")), true,
         SSHError::ptyRequestFailed("refused")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        states.clear();
        backend = std::make_shared<RecordingBackend>();
        (testCase.resize ? backend->resizeFailure : backend->writeFailure) = testCase.failure;
        auto channel = openChannel();
        try {
            if (testCase.resize) {
                run(channel->resize(80, 24));
            } else {
                run(channel->write(bytes("x")));
            }
            ADD_FAILURE() << "no error";
        } catch (const SSHError& error) {
            EXPECT_EQ(error, testCase.expected);
        }
        EXPECT_EQ(states.back(), State::failed(testCase.expected));
        try {
            run(channel->write(bytes("again")));
            ADD_FAILURE() << "a failed channel accepted a write";
        } catch (const SSHError& error) {
            EXPECT_EQ(error, SSHError::writeFailed("Canalul shell nu este deschis"));
        }
        // Closing a failed channel still closes the remote side.
        run(channel->close());
        EXPECT_EQ(backend->closeCalls, 1);
        EXPECT_EQ(run(channel->state()), State::closed());
    }
}

TEST_F(ShellChannelTest, ClosedIsFinal) {
    auto channel = openChannel();
    run(channel->close());
    EXPECT_EQ(states, (std::vector<State>{State::open(), State::closing(), State::closed()}));
    run(channel->close());
    channel->markClosed();
    channel->finish(State::failed(SSHError::readFailed()));
    channel->markOpen();
    settle();
    EXPECT_EQ(backend->closeCalls, 1);
    EXPECT_EQ(states.size(), 3u);
    EXPECT_EQ(run(channel->state()), State::closed());
}

TEST_F(ShellChannelTest, FinishDiscardsQueuedOutput) {
    auto channel = openChannel();
    run(channel->setEventHandler(recorder(true)));
    channel->deliverOutput(bytes("first"));
    drain([&] { return delivered.size() == 1; });
    channel->deliverOutput(bytes("queued"));
    channel->finish(State::failed(SSHError::readFailed("reset")));
    settle();
    release();
    settle();
    EXPECT_EQ(delivered, std::vector<std::string>{"first"});
    EXPECT_EQ(states.back(), State::failed(SSHError::readFailed("reset")));
}

TEST_F(ShellChannelTest, ARemoteCloseDeliversTheQueuedOutputFirst) {
    auto channel = openChannel();
    run(channel->setEventHandler(recorder(true)));
    channel->deliverOutput(bytes("first"));
    drain([&] { return delivered.size() == 1; });
    channel->deliverOutput(bytes("This account is currently not available.\r\n"));
    channel->markClosed();
    settle();
    EXPECT_EQ(states.back().kind(), State::Kind::open);  // still delivering
    release();
    drain([&] { return states.back().kind() == State::Kind::closed; });
    EXPECT_EQ(delivered, (std::vector<std::string>{"first", "This account is currently not available.\r\n", "[closed]"}));
    channel->deliverOutput(bytes("late"));
    settle();
    EXPECT_EQ(delivered.size(), 3u);
}

TEST_F(ShellChannelTest, ARemoteCloseIsAnEventAfterTheLastData) {
    struct Case {
        const char* name;
        bool handler;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"nothing queued", true, {"[closed]"}},
        {"without a handler the close is at once", false, {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        delivered.clear();
        auto channel = openChannel();
        if (testCase.handler) run(channel->setEventHandler(recorder()));
        channel->markClosed();
        drain([&] { return states.back().kind() == State::Kind::closed; });
        settle();
        EXPECT_EQ(delivered, testCase.expected);
    }
}

TEST_F(ShellChannelTest, AShellThatEndsBeforeItsConsumerArrivesKeepsItsLastWords) {
    // A refused login shell prints its reason and closes before the consumer has set its handlers.
    auto channel = openChannel();
    channel->deliverOutput(bytes("This account is currently not available.\r\n"));
    channel->markClosed();
    settle();
    EXPECT_EQ(states.back().kind(), State::Kind::open);
    run(channel->setEventHandler(recorder()));
    drain([&] { return !states.empty() && states.back().kind() == State::Kind::closed; });
    EXPECT_EQ(delivered, (std::vector<std::string>{"This account is currently not available.\r\n", "[closed]"}));
}

TEST_F(ShellChannelTest, AStateHandlerSetAfterTheEndIsToldOfIt) {
    auto channel = SSHShellChannel::create(io.get_executor(), backend);
    channel->markOpen();
    channel->markClosed();
    settle();
    run(channel->setStateHandler([this](const State& state) { states.push_back(state); }));
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states.front().kind(), State::Kind::closed);
}

}  // namespace
}  // namespace kestrix
