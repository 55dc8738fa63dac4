// The OpenSSH private-key reader: armour and base64, then the container and private section.
#include "ssh/core/SSHError.hpp"
#include "ssh/transport/SSHPrivateKey.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrix;
    try {
        (void)SSHPrivateKey::parsePEM(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const SSHError&) {
    } catch (const CryptoError&) {
    }
    try {
        // Raw bytes go straight to the container reader, so inputs reach it without valid armour
        // or base64. A key that parses must also sign, here with the same bytes as the message, or
        // refuse with one of the two expected errors.
        const auto key = SSHPrivateKey::parseOpenSSHContainer(std::span(data, size));
        (void)key.sign(std::span(data, size));
    } catch (const SSHError&) {
    } catch (const CryptoError&) {
    }
    return 0;
}
