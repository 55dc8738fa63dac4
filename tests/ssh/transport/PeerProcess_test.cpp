#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "peers/PeerProcess.hpp"

namespace kestrix::test {
namespace {

namespace asio = boost::asio;

std::unique_ptr<PeerProcess> microsocksOn(std::uint16_t port) {
    return std::make_unique<PeerProcess>("/usr/bin/microsocks", std::vector<std::string>{"-i", "127.0.0.1", "-p", std::to_string(port)},
                                         processHome() / ("microsocks-" + std::to_string(port) + ".log"));
}

// The port a peer was told to use can be taken by another process first; only the peer's own listener
// counts as the peer being up.
TEST(PeerProcessTest, APeerHoldsOnlyTheListenerItOpened) {
    std::uint16_t port = 0;
    auto peer = startListeningPeer(port, microsocksOn, [] { return std::string("microsocks did not start"); });
    asio::io_context io;
    asio::ip::tcp::acceptor ours(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));

    const struct {
        const char* name;
        std::uint16_t port;
        bool held;
    } cases[] = {
        {"the peer's own port", port, true},
        {"a port this test process listens on", ours.local_endpoint().port(), false},
        {"a port nobody listens on", freeLocalPort(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(peer->holdsListenerOn(c.port), c.held);
    }
    peer->stop();
    EXPECT_FALSE(peer->holdsListenerOn(port));
}

TEST(PeerProcessTest, AnotherProcessAnsweringOnThePickedPortIsNotTakenForThePeer) {
    asio::io_context io;
    std::vector<std::unique_ptr<asio::ip::tcp::acceptor>> squatters;
    int starts = 0;
    // Each attempt finds its port taken by someone else, and the peer never listens itself.
    const auto start = [&](std::uint16_t port) {
        ++starts;
        squatters.push_back(std::make_unique<asio::ip::tcp::acceptor>(
            io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port)));
        EXPECT_TRUE(waitForLocalPort(port));
        return std::make_unique<PeerProcess>("/bin/sleep", std::vector<std::string>{"30"}, processHome() / "sleep.log");
    };
    std::uint16_t port = 0;
    EXPECT_THROW(startListeningPeer(port, start, [] { return std::string("never listened"); }, std::chrono::milliseconds(100)),
                 std::runtime_error);
    EXPECT_GT(starts, 1);
}

}  // namespace
}  // namespace kestrix::test
