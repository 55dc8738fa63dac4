#include "ssh/transport/TCPEndpoints.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kestrix {

namespace asio = boost::asio;
using asio::ip::tcp;

asio::awaitable<TCPEndpoints> resolveTCPEndpoints(std::string host, int port) {
    TCPEndpoints resolved;
    boost::system::error_code notNumeric;
    const auto address = asio::ip::make_address(host, notNumeric);
    if (!notNumeric) {
        resolved.endpoints.emplace_back(address, static_cast<unsigned short>(port));
        co_return resolved;
    }
    tcp::resolver resolver(co_await asio::this_coro::executor);
    const auto results =
        co_await resolver.async_resolve(host, std::to_string(port), asio::redirect_error(asio::use_awaitable, resolved.error));
    if (!resolved.error) {
        for (const auto& entry : results) resolved.endpoints.push_back(entry.endpoint());
    }
    co_return resolved;
}

}  // namespace kestrix
