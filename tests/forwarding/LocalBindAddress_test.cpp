/*
 * Checks which address a forward's local side binds to, whether that address counts as exposed,
 * and what is refused. Each case puts a text into a rule and runs LocalBindAddress::resolve to its
 * end on a private io_context. Names are answered from a table that also records every question,
 * so the cases can tell a literal taken directly from a name that went through the resolver.
 */
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "forwarding/LocalBindAddress.hpp"
#include "ssh/core/SSHError.hpp"

namespace kestrix {
namespace {

namespace asio = boost::asio;

// Answers from a fixed table, so no name ever reaches a real resolver.
AddressResolver tableResolver(std::map<std::string, std::vector<std::string>> table, std::vector<std::string>& asked) {
    // `asked` is captured by reference and has to outlive the resolver. The returned coroutine
    // reads the captures from the lambda object itself, so the resolver must also stay alive until
    // the coroutine has finished; resolveNow sees to that by running it to the end before
    // returning.
    return [table = std::move(table), &asked](std::string host) -> asio::awaitable<std::vector<asio::ip::address>> {
        asked.push_back(host);
        std::vector<asio::ip::address> addresses;
        // A name missing from the table gives an empty list instead of an error, which is the
        // situation behind the "cannot be resolved" case.
        if (auto found = table.find(host); found != table.end()) {
            for (const auto& text : found->second) addresses.push_back(asio::ip::make_address(text));
        }
        co_return addresses;
    };
}

// Turns the coroutine into a plain call. The rule and the resolver live until `run` returns, and
// `run` returns once the coroutine is done, so `get` has its result at once. An exception thrown
// while resolving is rethrown by `get`.
LocalBindAddress resolveNow(const std::string& localAddress, const AddressResolver& resolver) {
    PortForwardRule rule;
    rule.localAddress = localAddress;
    rule.localPort = 8080;
    asio::io_context io;
    auto future = asio::co_spawn(io, LocalBindAddress::resolve(rule, resolver), asio::use_future);
    io.run();
    return future.get();
}

TEST(LocalBindAddressTest, LoopbackOnlyForLoopbackAddresses) {
    struct Case {
        std::string localAddress;
        std::string bound;
        bool exposed;
        bool resolvesName;
    };
    const std::vector<Case> cases{
        {"", "127.0.0.1", false, false},
        {"  LocalHost ", "127.0.0.1", false, false},
        {"127.0.0.5", "127.0.0.5", false, false},
        {"::1", "::1", false, false},
        {"[::1]", "::1", false, false},
        {"::ffff:127.0.0.1", "::ffff:127.0.0.1", false, false},
        {" 0.0.0.0 ", "0.0.0.0", true, false},
        {"::", "::", true, false},
        {"192.168.1.10", "192.168.1.10", true, false},
        {"127.lan.example", "192.168.1.5", true, true},
        {"loop.only", "127.0.0.1", false, true},
        {"mixed.example", "127.0.0.1", true, true},
    };
    // Declared before the resolver that refers to it, so it is destroyed after it.
    std::vector<std::string> asked;
    const auto resolver = tableResolver({{"127.lan.example", {"192.168.1.5"}},
                                         {"loop.only", {"127.0.0.1", "::1"}},
                                         {"mixed.example", {"127.0.0.1", "10.0.0.7"}}},
                                        asked);
    for (const auto& c : cases) {
        // Cleared for each case, so the size checked below counts this case's lookups alone.
        asked.clear();
        const auto bind = resolveNow(c.localAddress, resolver);
        EXPECT_EQ(bind.address.to_string(), c.bound) << c.localAddress;
        EXPECT_EQ(bind.exposed, c.exposed) << c.localAddress;
        EXPECT_EQ(asked.size(), c.resolvesName ? 1u : 0u) << c.localAddress;
    }
}

TEST(LocalBindAddressTest, RefusesWhatCannotBeBound) {
    struct Case {
        std::string localAddress;
        std::string description;
    };
    const std::vector<Case> cases{
        {"127.0 .0.1", "Adresa locală port forward conține spații nepermise"},
        {"nowhere.example", "Adresa locală nowhere.example nu poate fi rezolvată"},
    };
    std::vector<std::string> asked;
    // With an empty table every lookup comes back without addresses.
    const auto resolver = tableResolver({}, asked);
    for (const auto& c : cases) {
        try {
            resolveNow(c.localAddress, resolver);
            ADD_FAILURE() << c.localAddress << " was accepted";
        } catch (const SSHError& error) {
            EXPECT_EQ(error.errorCase(), SSHError::Case::socketOpenFailed) << c.localAddress;
            // The expected text is searched for within the description, so the error may wrap it
            // in words of its own.
            EXPECT_NE(error.description().find(c.description), std::string::npos) << error.description();
        }
    }
}

}  // namespace
}  // namespace kestrix
