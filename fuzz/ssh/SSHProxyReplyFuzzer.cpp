// Proxy replies arriving in arbitrary pieces: HTTP CONNECT header and the SOCKS5 replies.
#include <cstddef>
#include <cstdint>

#include "ssh/core/SSHError.hpp"
#include "ssh/transport/NetworkProxyHandshake.hpp"

using namespace kestrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Mode 0 reads an HTTP reply, 1 the whole SOCKS5 exchange and 2 the connect reply alone. The
    // second byte sets pieces of 1 to 256 bytes.
    const auto mode = data[0] % 3;
    const std::size_t piece = std::size_t{data[1]} + 1;
    data += 2;
    size -= 2;
    ByteBuffer buffer;
    try {
        std::size_t offset = 0;
        int stage = 0;
        while (offset < size) {
            const auto n = std::min(piece, size - offset);
            buffer.insert(buffer.end(), data + offset, data + offset + n);
            offset += n;
            if (mode == 0) {
                if (parseHTTPConnectResponse(buffer)) return 0;
                // The parser runs after each piece of at most 256 bytes, so an unfinished header
                // may pass the limit by about one piece and no more.
                if (buffer.size() > maximumHTTPConnectHeaderLength + 256 + 1) __builtin_trap();  // the limit must hold
            } else if (mode == 1) {
                // The three tests are not chained with else, so one piece carrying several replies
                // can advance several stages in a single pass.
                if (stage == 0 && parseSOCKS5MethodSelection(buffer)) stage = 1;
                if (stage == 1 && parseSOCKS5AuthenticationReply(buffer)) stage = 2;
                if (stage == 2 && parseSOCKS5ConnectReply(buffer)) return 0;
            } else {
                if (parseSOCKS5ConnectReply(buffer)) return 0;
            }
        }
    } catch (const SSHError&) {
    }
    return 0;
}
