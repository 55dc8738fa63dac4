#include <gtest/gtest.h>

#include <vector>

#include <boost/asio/io_context.hpp>

#include "peers/AsyncTestSupport.hpp"
#include "ssh/transport/TCPEndpoints.hpp"

namespace kestrix {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

TEST(TCPEndpointsTest, NumericAddressesAreTakenAsTheyAreAndNamesAreResolved) {
    struct Case {
        const char* host;
        int port;
        std::vector<tcp::endpoint> expected;  // empty: any loopback endpoints with the port
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", 2222, {tcp::endpoint(asio::ip::make_address("127.0.0.1"), 2222)}},
        {"::1", 22, {tcp::endpoint(asio::ip::make_address("::1"), 22)}},
        {"10.1.2.3", 65535, {tcp::endpoint(asio::ip::make_address("10.1.2.3"), 65535)}},
        {"localhost", 8022, {}},
    };
    asio::io_context io;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.host);
        const auto resolved = test::runCoroutine(io, resolveTCPEndpoints(test.host, test.port));
        EXPECT_FALSE(resolved.error) << resolved.error.message();
        if (!test.expected.empty()) {
            EXPECT_EQ(resolved.endpoints, test.expected);
            continue;
        }
        ASSERT_FALSE(resolved.endpoints.empty());
        for (const auto& endpoint : resolved.endpoints) {
            EXPECT_TRUE(endpoint.address().is_loopback()) << endpoint;
            EXPECT_EQ(endpoint.port(), test.port);
        }
    }
}

}  // namespace
}  // namespace kestrix
