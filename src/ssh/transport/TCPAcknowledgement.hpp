#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace kestrix {

// Acknowledges what the socket has received at once instead of after the delayed-ACK timer. A server
// that leaves Nagle on holds its next small packets (a channel confirmation, the first data) until our
// ACK comes, which otherwise costs up to 40 ms whenever we have nothing to send back. Call after reads.
void acknowledgeReceivedPromptly(boost::asio::ip::tcp::socket& socket);

}  // namespace kestrix
