#pragma once

#include <cstdint>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace kestrix::test {

// A loopback port whose connections the kernel accepts and nobody ever answers.
struct SilentListener {
    SilentListener() : acceptor(context, {boost::asio::ip::make_address("127.0.0.1"), 0}) {}
    std::uint16_t port() const { return acceptor.local_endpoint().port(); }
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor acceptor;
};

}  // namespace kestrix::test
