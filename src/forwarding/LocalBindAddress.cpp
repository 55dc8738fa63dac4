#include "forwarding/LocalBindAddress.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHostValidation.hpp"

namespace kestrix {

namespace asio = boost::asio;

AddressResolver systemAddressResolver() {
    return [](std::string host) -> asio::awaitable<std::vector<asio::ip::address>> {
        asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
        const auto results = co_await resolver.async_resolve(host, "", asio::use_awaitable);
        std::vector<asio::ip::address> addresses;
        for (const auto& entry : results) addresses.push_back(entry.endpoint().address());
        co_return addresses;
    };
}

bool LocalBindAddress::isLoopback(const asio::ip::address& address) {
    if (address.is_v4()) return address.to_v4().to_bytes()[0] == 127;
    const auto v6 = address.to_v6();
    if (v6.is_loopback()) return true;
    return v6.is_v4_mapped() && asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_bytes()[0] == 127;
}

asio::awaitable<LocalBindAddress> LocalBindAddress::resolve(const PortForwardRule& rule, const AddressResolver& resolver) {
    LocalBindAddress bind;
    bind.text = validateHostField(PortForwardRule::normalizedAddress(rule.localAddress, "127.0.0.1"), "Adresa locală port forward");
    std::string bare = bind.text;
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    boost::system::error_code literalError;
    const auto literal = asio::ip::make_address(bare, literalError);
    if (!literalError) {
        bind.address = literal;
        bind.exposed = !isLoopback(literal);
        co_return bind;
    }
    std::vector<asio::ip::address> addresses;
    try {
        addresses = co_await resolver(bare);
    } catch (const boost::system::system_error& error) {
        throw SSHError::socketOpenFailed("Adresa locală " + bind.text + " nu poate fi rezolvată: " + error.code().message());
    }
    if (addresses.empty()) throw SSHError::socketOpenFailed("Adresa locală " + bind.text + " nu poate fi rezolvată");
    bind.address = addresses.front();
    bind.exposed = false;
    for (const auto& address : addresses) {
        if (!isLoopback(address)) bind.exposed = true;
    }
    co_return bind;
}

}  // namespace kestrix
