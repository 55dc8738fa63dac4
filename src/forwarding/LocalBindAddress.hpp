#pragma once

#include <functional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include "model/PortForwardRule.hpp"

namespace kestrix {

// Gives every address a host name stands for.
using AddressResolver = std::function<boost::asio::awaitable<std::vector<boost::asio::ip::address>>(std::string host)>;

// The system resolver, on the awaiting coroutine's executor.
AddressResolver systemAddressResolver();

// Where a rule's listener binds and whether that reaches beyond this machine.
struct LocalBindAddress {
    std::string text;                   // normalised and validated form of the rule's local address
    boost::asio::ip::address address;   // the address bound
    bool exposed = true;

    // An IP literal in 127.0.0.0/8, ::1 or an IPv4-mapped 127.x address.
    static bool isLoopback(const boost::asio::ip::address& address);
    // Normalises the rule's local address ("127.0.0.1" for blank or localhost), validates it, takes an IP
    // literal as it is and resolves any other name; a name is exposed unless every address it gives is
    // loopback. Throws SSHError.
    static boost::asio::awaitable<LocalBindAddress> resolve(const PortForwardRule& rule, const AddressResolver& resolver);
};

}  // namespace kestrix
