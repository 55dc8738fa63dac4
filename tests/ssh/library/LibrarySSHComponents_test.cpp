/*
 * Checks the building blocks of the library SSH back end one at a time, without a server:
 * completions, event loops, step limits, preflight, handshake diagnostics, reply tracking, exec
 * output, the channel byte stream and the authentication tracker. Operations are coroutines; runOn
 * runs one on a pool and hands back its result, and errorOf turns an expected failure into a value
 * to compare. Where a wait must have begun before the next step, the test polls an io_context by
 * hand instead, which fixes the order of events.
 */
#include <algorithm>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "ssh/front/BackendUnderTest.hpp"
#include "ssh/library/LibraryChannelByteStream.hpp"
#include "ssh/library/LibraryCompletion.hpp"
#include "ssh/library/LibrarySSHChannelRequestReplyTracker.hpp"
#include "ssh/library/LibrarySSHDiagnosticProbe.hpp"
#include "ssh/library/LibrarySSHExecCollector.hpp"
#include "ssh/library/LibrarySSHHandshakeState.hpp"
#include "ssh/library/LibrarySSHRuntime.hpp"
#include "ssh/library/LibrarySSHSupport.hpp"
#include "ssh/transport/SSHBinaryPacket.hpp"
#include "ssh/transport/SSHKexInitPacket.hpp"

namespace kestrix::test {
namespace {

namespace asio = boost::asio;

// Only an SSHError is caught; another exception type passes through and fails the test. If the
// operation succeeds, the failure is recorded and an "unknown" error returned, so the caller still
// has a value to compare and goes on.
template <typename T>
SSHError errorOf(asio::thread_pool& pool, asio::awaitable<T> operation) {
    try {
        runOn(pool, std::move(operation), std::chrono::seconds(10));
    } catch (const SSHError& error) {
        return error;
    }
    ADD_FAILURE() << "operation did not fail with an SSHError";
    return SSHError::unknown("no error");
}

// An io_context whose services can be shut down as its owner does at the end of the program.
class ShutDownContext : public asio::io_context {
public:
    // execution_context keeps shutdown() protected, hence the derived class. It destroys the
    // handlers still held by the services without running them, which is how a wait gets
    // abandoned.
    void shutDown() { shutdown(); }
};

// At the end of the program the loop a reader waits on may be shut down, abandoning its wait, while a
// connection thread still completes it: completing then changes nothing, and a live waiter still gets
// its result.
TEST(LibraryCompletionTest, CompletingAfterTheWaitersLoopWasShutDownDoesNothing) {
    struct Case {
        const char* name;
        bool succeeds;
        bool shutDownFirst;
    };
    const std::vector<Case> cases = {
        {"success after the shutdown", true, true},
        {"failure after the shutdown", false, true},
        {"success to a live waiter", true, false},
        {"failure to a live waiter", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShutDownContext io;
        auto completion = LibraryCompletion<int>::make(io.get_executor());
        std::optional<int> received;
        bool failed = false;
        asio::co_spawn(
            io,
            [completion, &received, &failed]() -> asio::awaitable<void> {
                try {
                    received = co_await completion->wait();
                } catch (const SSHError&) {
                    failed = true;
                }
            },
            asio::detached);
        // Runs the coroutine up to its wait and returns without blocking, so the shutdown below
        // meets a wait that has really begun.
        io.poll();
        if (c.shutDownFirst) io.shutDown();
        // Completed from another thread, as a connection's loop does.
        std::thread([&] {
            if (c.succeeds) {
                // True even after the shutdown: the return value says that this call settled the
                // completion, not that a waiter received it.
                EXPECT_TRUE(completion->succeed(7));
            } else {
                EXPECT_TRUE(completion->fail(SSHError::disconnected("gone")));
            }
            // The first outcome stands, be it a value or an error, so 8 can never replace 7.
            EXPECT_FALSE(completion->succeed(8));
        }).join();
        // A poll that runs out of work leaves the context stopped, and a stopped context runs
        // nothing until restarted. The thread has been joined by now, so one poll finds whatever
        // it posted.
        io.restart();
        io.poll();
        // Only "success to a live waiter" receives 7 and only "failure to a live waiter" sets
        // failed. After a shutdown both keep their initial values, because the coroutine never
        // resumes.
        EXPECT_EQ(received, c.shutDownFirst || !c.succeeds ? std::nullopt : std::optional<int>(7));
        EXPECT_EQ(failed, !c.shutDownFirst && !c.succeeds);
    }
}

TEST(LibrarySSHRuntimeTest, ThreadCountFollowsTheProcessorCount) {
    // Half the processors, rounded down, but at least 1 and at most 4: 1 gives 0 and is raised to
    // 1, 7 gives 3, and 16 gives 8 and is cut to 4.
    const std::vector<std::pair<int, int>> cases{{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {16, 4}};
    for (const auto& [processors, threads] : cases) EXPECT_EQ(LibrarySSHRuntime::threadCount(processors), threads) << processors;
}

TEST(LibrarySSHRuntimeTest, ConnectionsTakeSingleThreadedLoopsInTurn) {
    LibrarySSHRuntime runtime(2);
    auto& first = runtime.connectionLoop();
    auto& second = runtime.connectionLoop();
    EXPECT_NE(&first, &second);
    // With two loops the third call wraps round to the first.
    EXPECT_EQ(&runtime.connectionLoop(), &first);
    EXPECT_NE(&first, &runtime.eventLoopGroup());
    EXPECT_NE(&second, &runtime.eventLoopGroup());
    // A connection's handlers never run on two threads, so its hand-offs wake no other thread.
    for (auto* loop : {&first, &second}) {
        std::mutex lock;
        std::set<std::thread::id> threads;
        std::promise<void> done;
        // One handler could not tell one thread from several. A row of 64 gives a loop run by more
        // threads the chance to show a second id, and the last handler to run fulfils the promise.
        constexpr int handlers = 64;
        int ran = 0;
        for (int i = 0; i < handlers; ++i) {
            asio::post(*loop, [&] {
                std::lock_guard guard(lock);
                threads.insert(std::this_thread::get_id());
                if (++ran == handlers) done.set_value();
            });
        }
        done.get_future().get();
        EXPECT_EQ(threads.size(), 1u);
        // Posted work must run on the loop's own thread, not on the thread that posted it.
        EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    }
}

TEST(LibrarySSHSupportTest, StepLimitsAndTimeoutTexts) {
    SSHConnectionRequest request;
    request.operationTimeout = 0.2;
    // The request asks for 0.2 seconds, which is raised to the floor of 1. Without a request the
    // limit is 15.
    EXPECT_EQ(libraryStepLimit(request), 1.0);
    EXPECT_EQ(libraryStepLimit(std::nullopt), 15.0);
    EXPECT_EQ(libraryStepTimeoutText(1.0, "library-connect"), "Operațiunea „library-connect” a depășit 1 secunde");
    // Seconds are cut, not rounded: 15.9 reads as 15, and 2.5 below as 2.
    EXPECT_EQ(libraryStepTimeoutText(15.9, "pty-request"), "Operațiunea „pty-request” a depășit 15 secunde");
    EXPECT_EQ(libraryStepTimeoutText(2.5, "pty-request"), "Operațiunea „pty-request” a depășit 2 secunde");

    asio::thread_pool pool(1);
    // The step would sleep for an hour, so only the limit can end it. The caller must see the
    // limit's own text, not the aborted timer left behind by the cancelled step.
    const SSHError timedOut = errorOf(pool, withLibraryStepTimeout(1.0, "shell-request", []() -> asio::awaitable<void> {
        asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await never.async_wait(asio::use_awaitable);
    }));
    EXPECT_EQ(timedOut, SSHError::timeout("Operațiunea „shell-request” a depășit 1 secunde"));
    // A step that fails before its limit keeps its own error, and the 30-second limit must not
    // delay it.
    const SSHError failedFirst = errorOf(pool, withLibraryStepTimeout(30.0, "exec-request", []() -> asio::awaitable<void> {
        throw SSHError::channelOpenFailed("refused");
        // Never reached, but it makes the lambda a coroutine. Without it the throw would happen
        // while the lambda is being called, before there is an awaitable to wait on.
        co_return;
    }));
    EXPECT_EQ(failedFirst, SSHError::channelOpenFailed("refused"));
    pool.join();
}

TEST(LibrarySSHSupportTest, PreflightRefusesWhatTheLibraryDoesNotCarry) {
    auto base = [] {
        SSHConnectionRequest request;
        request.host.hostname = "example.test";
        request.host.port = 22;
        request.host.username = "me";
        return request;
    };
    struct Case {
        std::string name;
        SSHConnectionRequest request;
        // Searched for anywhere in the error's description, not just at its start. nullopt means
        // that the preflight must let the request pass.
        std::optional<std::string> detailPrefix;
    };
    std::vector<Case> cases;
    cases.push_back({"plain request passes", base(), std::nullopt});
    auto jump = base();
    // Two refusals apply to this request, so the text shows which check comes first. It also shows
    // that an empty but set ProxyJump is refused like a named one.
    jump.host.proxyJump = "";
    jump.authMethod = SSHAuthMethod::agent();
    cases.push_back({"empty ProxyJump wins over agent", jump, "ProxyJump rămâne pe transportul SSH custom"});
    auto agent = base();
    agent.authMethod = SSHAuthMethod::agent();
    cases.push_back({"agent", agent, "ssh-agent rămâne pe transportul SSH custom"});
    auto proxyPort = base();
    // Port 0 is invalid and a ProxyJump is set as well; the port's text has to win.
    proxyPort.networkProxy = NetworkProxyConfiguration{NetworkProxyKind::socks5, "proxy.test", 0, false, "", std::nullopt};
    proxyPort.host.proxyJump = "jump";
    cases.push_back({"proxy port checked first", proxyPort, "Port proxy"});
    auto unconfigured = base();
    // The same port 0 as above, but with kind none the proxy is not in use and its fields do not
    // matter.
    unconfigured.networkProxy = NetworkProxyConfiguration{NetworkProxyKind::none, "", 0, false, "", std::nullopt};
    cases.push_back({"unconfigured proxy is not validated", unconfigured, std::nullopt});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            preflightLibraryRequest(c.request);
            EXPECT_FALSE(c.detailPrefix.has_value());
        } catch (const SSHError& error) {
            // ASSERT rather than EXPECT, because the next line dereferences the optional.
            ASSERT_TRUE(c.detailPrefix.has_value()) << error.description();
            EXPECT_NE(error.description().find(*c.detailPrefix), std::string::npos) << error.description();
        }
    }
}

TEST(LibrarySSHSupportTest, ErrorMappingNamesTheStep) {
    const SSHError own = SSHError::readFailed("x");
    // An error that is already an SSHError passes unchanged and without the step's name. A
    // cancelled operation becomes disconnected, and other exceptions become unknown with their
    // what() text after the step.
    EXPECT_EQ(mapLibraryChannelError(std::make_exception_ptr(own), "exec"), own);
    EXPECT_EQ(mapLibraryChannelError(std::make_exception_ptr(boost::system::system_error(asio::error::operation_aborted)), "exec"),
              SSHError::disconnected("Operațiunea Library SSH exec a fost anulată"));
    EXPECT_EQ(mapLibraryChannelError(std::make_exception_ptr(std::runtime_error("boom")), "connect"),
              SSHError::unknown("Library SSH connect: boom"));
}

// The same ciphers go into both directions, so two packets made here differ in their proposal by
// that list. The other lists come from makeClient, even where the packet plays the server's part.
ByteBuffer kexInitPacket(std::vector<std::string> ciphers = {"aes128-ctr"}) {
    SSHKexInitPacket packet = SSHKexInitPacket::makeClient();
    packet.encryptionAlgorithmsClientToServer = ciphers;
    packet.encryptionAlgorithmsServerToClient = ciphers;
    return SSHBinaryPacket::frame(packet.encode(), 8);
}

TEST(LibrarySSHDiagnosticsParserTest, CapturesBannerAndKexInitAcrossLinesAndReads) {
    struct Case {
        std::string name;
        std::string prefix;
        // Also says whether the server's KEXINIT is expected, since it is stored only when the
        // banner was found.
        bool expectBanner;
    };
    std::vector<Case> cases{
        {"two text lines first", "hello\r\nworld\n", true},
        {"LF only banner", "", true},
        {"line that looks like a banner but is not", "SSH-\r\n", true},
        {"31 ordinary lines", "", true},
        {"32 ordinary lines", "", false},
    };
    for (int i = 0; i < 31; ++i) cases[3].prefix += "line\n";
    for (int i = 0; i < 32; ++i) cases[4].prefix += "line\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LibrarySSHHandshakeDiagnostics diagnostics;
        LibrarySSHInitialTransportDiagnosticsParser parser(LibrarySSHTransportFlow::serverToClient);
        ByteBuffer stream = bytesOf(c.prefix + "SSH-2.0-OpenSSH_9.2 Debian\r\n");
        const ByteBuffer kex = kexInitPacket();
        // The packet follows the banner directly, so a single read holds text lines and binary
        // data, and the parser must change over in the middle of it.
        stream.insert(stream.end(), kex.begin(), kex.end());
        // Byte by byte for one case, in one read for the others.
        if (c.name == "LF only banner") {
            for (std::uint8_t b : stream) parser.consume(std::span<const std::uint8_t>(&b, 1), diagnostics);
        } else {
            parser.consume(stream, diagnostics);
        }
        EXPECT_EQ(diagnostics.remoteBanner().has_value(), c.expectBanner);
        EXPECT_EQ(diagnostics.serverKexInit().has_value(), c.expectBanner);
        if (c.expectBanner) {
            EXPECT_EQ(diagnostics.remoteBanner()->rawLine, "SSH-2.0-OpenSSH_9.2 Debian");
        }
        // True for the row with 32 lines too, although no KEXINIT was stored there: the flag tells
        // that the parser has finished, not that it found a packet.
        EXPECT_TRUE(parser.didCaptureKexInit());
    }
}

TEST(LibrarySSHDiagnosticsParserTest, SelectionNeedsBothProposalsAndACommonCipher) {
    LibrarySSHHandshakeDiagnostics diagnostics;
    // The deleter does nothing because diagnostics lives on the stack. It is declared before the
    // probe and so outlives it.
    LibrarySSHDiagnosticProbe probe(std::shared_ptr<LibrarySSHHandshakeDiagnostics>(&diagnostics, [](auto*) {}));
    ByteBuffer server = bytesOf("SSH-2.0-server\r\n");
    const ByteBuffer serverKex = kexInitPacket({"aes256-gcm@openssh.com"});
    server.insert(server.end(), serverKex.begin(), serverKex.end());
    // What is read counts as the server's side and what is written as the client's. After this
    // call only one proposal is known, so nothing can be selected yet.
    probe.read(server);
    EXPECT_TRUE(diagnostics.serverKexInit().has_value());
    EXPECT_FALSE(diagnostics.selectedAlgorithms().has_value());
    ByteBuffer client = bytesOf("SSH-2.0-client\r\n");
    const ByteBuffer clientKex = kexInitPacket({"aes128-ctr"});
    client.insert(client.end(), clientKex.begin(), clientKex.end());
    probe.write(client);
    EXPECT_EQ(diagnostics.localBanner()->softwareVersion, "client");
    EXPECT_TRUE(diagnostics.clientKexInit().has_value());
    EXPECT_FALSE(diagnostics.selectedAlgorithms().has_value());
}

TEST(LibrarySSHReplyTrackerTest, RepliesMatchRequestsInOrder) {
    asio::thread_pool pool(1);
    LibrarySSHChannelRequestReplyTracker tracker;
    // Each request brings the error that a refusal will give it. Replies carry no id and go to the
    // oldest open request: the rejection hits the first, the success (a null exception) the
    // second. Both arrive before anyone waits, so the tracker must keep the outcomes.
    const UUID first = tracker.registerRequest(SSHError::ptyRequestFailed("refused pty"));
    const UUID second = tracker.registerRequest(SSHError::shellStartFailed("refused shell"));
    tracker.rejectNext();
    tracker.resolveNext(nullptr);
    EXPECT_EQ(errorOf(pool, tracker.wait(first)), SSHError::ptyRequestFailed("refused pty"));
    runOn(pool, tracker.wait(second));

    tracker.resolveNext(nullptr);  // no pending request: dropped
    const UUID third = tracker.registerRequest(SSHError::channelOpenFailed("x"));
    // A cancelled request leaves the queue, so the rejection below goes to the fourth and the
    // third keeps its timeout. Had the stray success above been saved up, it would have settled
    // the third before this cancel.
    tracker.cancel(third, std::make_exception_ptr(SSHError::timeout("t")));
    const UUID fourth = tracker.registerRequest(SSHError::channelOpenFailed("fourth refused"));
    tracker.rejectNext();
    EXPECT_EQ(errorOf(pool, tracker.wait(third)), SSHError::timeout("t"));
    EXPECT_EQ(errorOf(pool, tracker.wait(fourth)), SSHError::channelOpenFailed("fourth refused"));

    const UUID waiting = tracker.registerRequest(SSHError::channelOpenFailed("a"));
    // Nobody waits for this one until after failAll, so the error has to be kept for a later wait
    // as well.
    const UUID later = tracker.registerRequest(SSHError::channelOpenFailed("b"));
    auto pending = asio::co_spawn(pool, tracker.wait(waiting), asio::use_future);
    // Whether or not the first wait has begun, both requests end with the closed-channel error.
    tracker.failAll(std::make_exception_ptr(SSHError::disconnected("Canalul SSH s-a închis înainte de confirmarea cererii")));
    EXPECT_THROW(pending.get(), SSHError);
    EXPECT_EQ(errorOf(pool, tracker.wait(later)), SSHError::disconnected("Canalul SSH s-a închis înainte de confirmarea cererii"));
    pool.join();
}

TEST(LibrarySSHExecCollectorTest, CapsOutputAndReportsHowTheChannelEnded) {
    asio::thread_pool pool(1);
    {
        LibrarySSHExecCollector collector;
        const ByteBuffer chunk(1'000'000, 'x');
        // Ten million bytes in all, more than commandOutputLimit, so the output is cut to that
        // size and marked as truncated.
        for (int i = 0; i < 10; ++i) collector.append(chunk, false);
        // Comes after standard output is full and must still arrive whole: a full standard output
        // must not cost the error text.
        collector.append(bytesOf("warn"), true);
        collector.setExitStatus(3);
        collector.finish();
        // The channel has already finished, so this late failure must not replace the result.
        collector.fail(SSHError::disconnected("late"));
        const auto result = runOn(pool, collector.result());
        EXPECT_EQ(result.standardOutput.size(), commandOutputLimit);
        EXPECT_TRUE(result.truncated);
        EXPECT_EQ(std::string(result.standardError.begin(), result.standardError.end()), "warn");
        EXPECT_EQ(result.exitStatus, 3);
    }
    {
        // A channel that failed before anyone asked is a failure, not the output so far.
        LibrarySSHExecCollector collector;
        collector.append(bytesOf("partial"), false);
        collector.fail(SSHError::readFailed("channel broke"));
        EXPECT_EQ(errorOf(pool, collector.result()), SSHError::readFailed("channel broke"));
    }
    pool.join();
}

TEST(LibraryChannelByteStreamTest, QueuedBlocksOutliveTheClose) {
    asio::thread_pool pool(1);
    LibraryChannelByteStream stream;
    stream.append(bytesOf("one"));
    // An empty block adds nothing to the queue's content and must not part the blocks around it.
    stream.append({});
    stream.append(bytesOf("two"));
    stream.markClosed();
    // After the close new bytes are refused, while those queued before it can still be read. The
    // closed error comes only once the queue is empty.
    stream.append(bytesOf("dropped"));
    EXPECT_EQ(runOn(pool, stream.read()), bytesOf("onetwo")) << "queued blocks go out joined, in order";
    EXPECT_EQ(errorOf(pool, stream.read()), SSHError::disconnected("Canalul Library SSH s-a închis"));
    // A failure reported after the close takes the place of the closed error for later reads.
    stream.fail(SSHError::readFailed("later"));
    EXPECT_EQ(errorOf(pool, stream.read()), SSHError::readFailed("later"));
    pool.join();
}

TEST(LibraryChannelByteStreamTest, ReadsJoinQueuedBlocksInOrderUpToTheReadBound) {
    asio::thread_pool pool(1);
    LibraryChannelByteStream stream;
    // Small blocks wait for the connection's delivery; a waiting read gets them joined, and a read that
    // begins after the delivery finds them queued.
    asio::io_context reader;
    // This reader runs only when the test polls it, so the read is certain to be waiting before
    // the first byte is appended. On the pool that order would be left to chance.
    auto waiting = asio::co_spawn(reader, stream.read(), asio::use_future);
    reader.poll();  // the read is now waiting
    stream.append(bytesOf("a"));
    stream.append(bytesOf("b"));
    // Wakes the waiting read once for both blocks, which is why it gets "ab" and not "a" alone.
    stream.deliver();
    reader.run();
    EXPECT_EQ(waiting.get(), bytesOf("ab"));

    // Just over half the bound: two blocks make the bound plus 2 (for an even bound), so the first
    // read must stop after one. The second block and the three bytes of "end" fit together in the
    // next read.
    const ByteBuffer block(LibraryChannelByteStream::maximumReadBytes / 2 + 1, 'x');
    stream.append(block);
    stream.append(block);
    stream.append(bytesOf("end"));
    EXPECT_EQ(runOn(pool, stream.read()), block) << "two such blocks exceed one read";
    ByteBuffer rest = block;
    rest.insert(rest.end(), {'e', 'n', 'd'});
    EXPECT_EQ(runOn(pool, stream.read()), rest);
    stream.fail(SSHError::readFailed("broken"));
    EXPECT_EQ(errorOf(pool, stream.read()), SSHError::readFailed("broken"));
    pool.join();
}

TEST(LibraryChannelByteStreamTest, PacketsArriveIntactAndInOrderInReadsOfBoundedSize) {
    struct Case {
        const char* name;
        std::vector<std::size_t> packets;
        std::size_t readEvery;  // packets between reads; 0 reads once all are queued
        bool givesBlocksBack = false;  // the reader recycles each block it read; later packets must reuse some
    };
    const std::vector<Case> cases{
        {"bulk packets", std::vector<std::size_t>(40, 32768), 0},
        {"packets that straddle the read bound", std::vector<std::size_t>(12, 100'000), 0},
        {"small and bulk mixed", {10, 32768, 5, 9000, 1, 8191, 8192, 65536, 3, 200'000, 7, 70'000}, 0},
        {"reads between packets", std::vector<std::size_t>(30, 32768), 3},
        {"a read after every packet", {40'000, 8192, 3, 50'000, 16'384, 1}, 1},
        {"a packet larger than a read", {300'000, 10, 32768}, 0},
        {"blocks given back between reads", std::vector<std::size_t>(30, 32768), 3, true},
        {"mixed blocks given back after every read", {40'000, 8192, 3, 50'000, 16'384, 1, 300'000, 9000, 70'000, 5}, 1, true},
        {"blocks given back while others are queued", std::vector<std::size_t>(64, 32768), 20, true},
    };
    asio::thread_pool pool(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryChannelByteStream stream;
        ByteBuffer sent;
        ByteBuffer received;
        // A single packet larger than a read goes whole, and alone.
        const auto readBound = std::max(LibraryChannelByteStream::maximumReadBytes, *std::max_element(c.packets.begin(), c.packets.end()));
        // Addresses only, compared and never dereferenced, as the blocks behind them belong to the
        // stream again after recycle.
        std::set<const std::uint8_t*> givenBack;
        std::size_t refilled = 0;
        const auto readQueued = [&] {
            // Stops once everything sent has been received, because a read on an empty open stream
            // would wait for bytes that never come.
            while (received.size() < sent.size()) {
                auto bytes = runOn(pool, stream.read());
                ASSERT_FALSE(bytes.empty());
                EXPECT_LE(bytes.size(), readBound);
                received.insert(received.end(), bytes.begin(), bytes.end());
                if (!c.givesBlocksBack) continue;
                // Blocks of a whole read's room are the ones kept, so no other allocation takes their place.
                refilled += givenBack.count(bytes.data());
                // Noted before the move below, which takes the block away from bytes. The count
                // above comes first, so a block is not taken for a reused one on the read that
                // first shows it.
                if (bytes.capacity() >= LibraryChannelByteStream::maximumReadBytes) givenBack.insert(bytes.data());
                stream.recycle(std::move(bytes));
            }
        };
        for (std::size_t i = 0; i < c.packets.size(); ++i) {
            ByteBuffer packet(c.packets[i]);
            // The value follows from the byte's place in the whole stream, as sent grows only
            // afterwards: places 0, 1, 2 and 3 give 0, 4, 8 and 13. Packets of equal size thus
            // differ in content, and a swap shows.
            for (auto& byte : packet) byte = static_cast<std::uint8_t>((sent.size() + (&byte - packet.data())) * 31 / 7);
            sent.insert(sent.end(), packet.begin(), packet.end());
            stream.append(packet);
            // With readEvery 20 and 64 packets, reads come after packets 20, 40 and 60, and the
            // call after the loop takes the last 4.
            if (c.readEvery != 0 && (i + 1) % c.readEvery == 0) readQueued();
        }
        readQueued();
        // Not EXPECT_EQ, which would print both buffers on a mismatch, up to two megabytes each.
        EXPECT_TRUE(received == sent) << "the bytes changed or lost their order";
        if (c.givesBlocksBack) {
            EXPECT_GT(refilled, 0U) << "no block given back was filled again";
        }
    }
    pool.join();
}

TEST(LibraryChannelByteStreamTest, AReadCancelledWhileWaitingLeavesTheBytesForTheNextRead) {
    LibraryChannelByteStream stream;
    asio::io_context reader;
    asio::cancellation_signal cancel;
    // The slot ties this one read to the signal. It must be bound before the read starts, or the
    // emit below would reach nothing.
    auto cancelled = asio::co_spawn(reader, stream.read(), asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
    reader.poll();  // the read is now waiting
    cancel.emit(asio::cancellation_type::terminal);
    reader.restart();
    reader.poll();
    // Checked without waiting, so a read that ignored the cancellation fails here instead of
    // blocking in get().
    ASSERT_EQ(cancelled.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_ANY_THROW(cancelled.get());

    stream.append(bytesOf("kept"));
    // Were the cancelled read still registered as the waiter, this delivery would go to it and the
    // next read would find nothing.
    stream.deliver();
    auto next = asio::co_spawn(reader, stream.read(), asio::use_future);
    reader.restart();
    // Bounded, so lost bytes fail the assertion below instead of hanging the test.
    reader.run_for(std::chrono::seconds(10));
    ASSERT_EQ(next.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the bytes went to the cancelled read";
    EXPECT_EQ(next.get(), bytesOf("kept"));
}

TEST(LibrarySSHAuthenticationTrackerTest, SuccessIsFinalAndResetReleasesTheWaiter) {
    asio::thread_pool pool(1);
    LibrarySSHAuthenticationTracker tracker;
    tracker.resolve(std::make_exception_ptr(SSHError::authenticationFailed("no")));
    EXPECT_EQ(errorOf(pool, tracker.waitForAuthentication()), SSHError::authenticationFailed("no"));
    // A failure is not final: this success replaces the "no" from above. The reverse does not
    // hold, so the disconnect that follows changes nothing and the wait returns normally.
    tracker.resolveSuccess();
    tracker.resolve(std::make_exception_ptr(SSHError::disconnected("closed after login")));
    runOn(pool, tracker.waitForAuthentication());

    // Has to clear the success too. Otherwise the wait below would return at once and run into the
    // ADD_FAILURE.
    tracker.reset();
    auto waiting = asio::co_spawn(pool, tracker.waitForAuthentication(), asio::use_future);
    // The reset may land before or after the wait begins; both must end the wait.
    while (waiting.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) tracker.reset();
    try {
        waiting.get();
        ADD_FAILURE() << "the wait should have failed";
    } catch (const SSHError& error) {
        EXPECT_EQ(error, SSHError::disconnected("Autentificarea Library SSH a fost resetata"));
    }
    pool.join();
}

}  // namespace
}  // namespace kestrix::test
