/*
 * Checks, without a network peer, how SSH messages are built and parsed and how the bookkeeping
 * around them counts. The tests before the last one call plain functions with literal input; where
 * limits matter they walk a table of cases, and expected messages are assembled field by field
 * with the appendSSH helpers. The last test instead drives coroutines on its own io_context, where
 * nothing runs until run_for is called.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/detached.hpp>

#include "ssh/core/SSHError.hpp"
#include "ssh/session/ChannelRuntime.hpp"
#include "ssh/session/SSHAsyncPrimitives.hpp"
#include "ssh/core/SSHCommandResult.hpp"
#include "ssh/session/SSHUserAuthMessages.hpp"
#include "ssh/session/SSHSession.hpp"
#include "ssh/transport/SSHBinaryPacket.hpp"

namespace kestrix {
namespace {

namespace asio = boost::asio;

TEST(CommandOutputTest, AppendsUpToTheLimitAndMarksTruncation) {
    struct Case {
        const char* name;
        std::size_t held;
        std::size_t chunk;
        std::size_t expectedSize;
        bool expectedTruncated;
    };
    // The crossing row uses literal sizes: 8,388,000 held plus 1,000 new makes 8,389,000. It
    // crosses the cap only while commandOutputLimit lies between those two numbers, so a changed
    // limit needs new numbers here.
    const std::vector<Case> cases{
        {"exactly the limit", 0, commandOutputLimit, commandOutputLimit, false},
        {"one byte over", 0, commandOutputLimit + 1, commandOutputLimit, true},
        {"chunk crossing the cap keeps the room", 8'388'000, 1'000, commandOutputLimit, true},
        {"empty chunk on a full buffer", commandOutputLimit, 0, commandOutputLimit, true},
        {"empty chunk below the cap", 10, 0, 10, false},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> buffer(c.held, 'a');
        bool truncated = false;
        const std::vector<std::uint8_t> chunk(c.chunk, 'b');
        appendCommandOutput(chunk, buffer, truncated);
        EXPECT_EQ(buffer.size(), c.expectedSize) << c.name;
        // A full buffer reports truncation even for an empty chunk, which loses nothing, while a
        // chunk that fills the buffer exactly to the limit does not set the flag.
        EXPECT_EQ(truncated, c.expectedTruncated) << c.name;
        // The last byte can come from the chunk only if the chunk has bytes and the buffer had
        // room; in the other rows it is still an 'a' from the held data.
        if (c.chunk > 0 && c.held < commandOutputLimit) {
            EXPECT_EQ(buffer.back(), 'b') << c.name;
        }
    }
}

TEST(ChannelWindowTest, TopsUpOnceHalfTheWindowIsUsed) {
    constexpr std::uint32_t initial = 1'048'576;
    struct Case {
        const char* name;
        std::uint32_t remaining;
        std::uint64_t received;
        std::uint32_t newRemaining;
        std::uint32_t adjustment;
    };
    // Half the window is 524,288. Receiving 524,287 bytes leaves 524,289, one above half, so
    // nothing is granted; one more byte leaves exactly half, and a grant of 524,288 restores the
    // full window. When 5,000 bytes arrive with 100 left, the remainder counts as zero: the grant
    // is one whole window, without the 4,900 bytes of excess.
    const std::vector<Case> cases{
        {"just above half left: no adjustment", initial, 524'287, 524'289, 0},
        {"exactly half left: top up", 524'289, 1, initial, 524'288},
        {"beyond the granted window is accepted", 100, 5'000, initial, initial},
        {"small packet on a full window", initial, 32'768, initial - 32'768, 0},
    };
    for (const auto& c : cases) {
        const auto update = consumeLocalWindow(c.remaining, initial, c.received);
        EXPECT_EQ(update.newRemaining, c.newRemaining) << c.name;
        EXPECT_EQ(update.adjustment, c.adjustment) << c.name;
    }
}

ByteBuffer bytes(std::initializer_list<int> values) {
    ByteBuffer out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST(UserAuthCodecTest, ParsesServerReplies) {
    // Braces make a buffer holding the single byte 51, SSH_MSG_USERAUTH_FAILURE; parentheses would
    // make 51 zero bytes.
    ByteBuffer failure{51};
    appendSSHString(failure, std::string_view("publickey,password"));
    failure.push_back(1);
    failure.push_back(0xEE);  // trailing bytes are ignored
    auto parsed = SSHUserAuthResponse::parse(failure);
    ASSERT_TRUE(parsed);
    // f points into parsed, so parsed must stay alive and unchanged while f is in use.
    const auto* f = std::get_if<SSHUserAuthResponse::Failure>(&parsed->value());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->failure.availableMethods, (std::vector<std::string>{"publickey", "password"}));
    EXPECT_TRUE(f->failure.partialSuccess);
    EXPECT_EQ(f->failure.methodsText(), "publickey, password");
    EXPECT_EQ(SSHUserAuthFailure{}.methodsText(), "niciuna");

    EXPECT_TRUE(std::holds_alternative<SSHUserAuthResponse::Success>(SSHUserAuthResponse::parse(bytes({52, 9, 9}))->value()));
    // A message number that is no authentication reply, or an empty payload, gives an empty
    // result; only the malformed banner below is expected to throw.
    EXPECT_FALSE(SSHUserAuthResponse::parse(bytes({2})));
    EXPECT_FALSE(SSHUserAuthResponse::parse(ByteBuffer{}));

    ByteBuffer badBanner{53};
    appendSSHString(badBanner, bytes({0xFF, 0xFE}));
    appendSSHString(badBanner, std::string_view(""));
    try {
        SSHUserAuthResponse::parse(badBanner);
        FAIL() << "a banner that is not UTF-8 must fail";
    } catch (const SSHError& error) {
        EXPECT_EQ(error, SSHError::handshakeFailed("String SSH invalid UTF-8"));
    }
}

TEST(UserAuthCodecTest, BuildsRequestsAndSignedData) {
    ByteBuffer expectedPassword{50};
    appendSSHString(expectedPassword, std::string_view("ana"));
    appendSSHString(expectedPassword, std::string_view("ssh-connection"));
    appendSSHString(expectedPassword, std::string_view("password"));
    // This boolean is false for an ordinary login; true would announce a password change with a
    // second password field.
    expectedPassword.push_back(0);
    appendSSHString(expectedPassword, std::string_view("s3cret"));
    EXPECT_EQ(makeUserAuthPasswordRequest("ana", "s3cret", "ssh-connection"), expectedPassword);

    const ByteBuffer sessionID = bytes({1, 2, 3});
    const ByteBuffer blob = bytes({7, 7});
    const ByteBuffer signedData = makePublicKeySignedData(sessionID, "ana", "ssh-ed25519", blob);
    const ByteBuffer request = makeUserAuthPublicKeyRequest("ana", "ssh-ed25519", blob, ByteBuffer{9});
    // The signature covers the session identifier and the signed request up to its signature field.
    ByteBuffer expected;
    appendSSHString(expected, sessionID);
    // The signature is the single byte 9, sent as a string: 4 length bytes plus 1 data byte, hence
    // the 5 bytes cut off the end. A longer test signature would need a larger cut.
    expected.insert(expected.end(), request.begin(), request.end() - 5);
    EXPECT_EQ(signedData, expected);

    // The key type and the signature algorithm are separate names: an ssh-rsa key signs with
    // SHA-2, and the comparison also fixes the order, SHA-512 first.
    EXPECT_EQ(signatureAlgorithmsForKeyType("ssh-rsa"), (std::vector<std::string>{"rsa-sha2-512", "rsa-sha2-256"}));
    EXPECT_TRUE(signatureAlgorithmsForKeyType("ssh-dss").empty());
}

TEST(DisconnectMessageTest, NamesReasonAndDescription) {
    SSHBinaryPacket packet;
    packet.payload = {1};
    appendSSHUInt32(packet.payload, 11);
    appendSSHString(packet.payload, std::string_view("bye now"));
    // The language tag closes the message on the wire but does not show up in the resulting error
    // text.
    appendSSHString(packet.payload, std::string_view(""));
    EXPECT_EQ(parseDisconnectMessage(packet), SSHError::disconnected("Remote disconnect (11): bye now"));
}

TEST(AsyncPrimitivesTest, MutexHandsOverInArrivalOrderAndWaitersSeeTheirError) {
    asio::io_context io;
    auto strand = asio::make_strand(io);
    AsyncMutex mutex(strand);
    AsyncWaiterList waiters(strand);
    std::vector<int> order;
    std::string waiterError;
    auto worker = [&](int id) -> asio::awaitable<void> {
        // The guard lives until the coroutine ends, across the timer wait below, so workers 1 and
        // 2 arrive while worker 0 still holds the mutex and have to queue.
        auto guard = co_await mutex.lock();
        order.push_back(id);
        asio::steady_timer timer(strand, std::chrono::milliseconds(1));
        co_await timer.async_wait(asio::use_awaitable);
    };
    for (int i = 0; i < 3; ++i) asio::co_spawn(strand, worker(i), asio::detached);
    // The waiter is spawned before the coroutine that calls failAll, and the strand starts them in
    // that order. Swapped, failAll would run before anything was waiting.
    asio::co_spawn(
        strand,
        [&]() -> asio::awaitable<void> {
            try {
                co_await waiters.wait();
            } catch (const SSHError& error) {
                waiterError = error.description();
            }
        },
        asio::detached);
    asio::co_spawn(
        strand,
        [&]() -> asio::awaitable<void> {
            waiters.failAll(std::make_exception_ptr(SSHError::disconnected("gone")));
            co_return;
        },
        asio::detached);
    // Returns as soon as no work is left; the five seconds only bound a hang, which then shows up
    // as a failed expectation below.
    io.run_for(std::chrono::seconds(5));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(waiterError, SSHError::disconnected("gone").description());
    EXPECT_TRUE(waiters.empty());
}

}  // namespace
}  // namespace kestrix
