#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace kestrix {

struct TCPEndpoints {
    boost::system::error_code error;
    std::vector<boost::asio::ip::tcp::endpoint> endpoints;
};

// The endpoints to connect to for `host` and `port`. A numeric address is used as it is, without a trip
// through the resolver's worker thread; a name is resolved, and a failed resolve returns its error.
boost::asio::awaitable<TCPEndpoints> resolveTCPEndpoints(std::string host, int port);

}  // namespace kestrix
