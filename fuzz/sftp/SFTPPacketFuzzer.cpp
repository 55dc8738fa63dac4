// Feeds arbitrary server bytes through the inbound framing and the response decoder.
#include <cstddef>
#include <cstdint>

#include "sftp/SFTPError.hpp"
#include "sftp/SFTPPacket.hpp"
#include "ssh/core/SSHError.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks how the stream is cut into reads, so split frames are covered too.
    const std::size_t step = 1 + data[0] % 64;
    kestrix::SFTPInboundBuffer buffer;
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    while (!rest.empty()) {
        const auto piece = rest.first(std::min(step, rest.size()));
        rest = rest.subspan(piece.size());
        buffer.append(piece);
        for (;;) {
            std::optional<kestrix::ByteBuffer> body;
            try {
                body = kestrix::extractSFTPPacket(buffer);
            } catch (const kestrix::SFTPError&) {
                return 0;  // broken framing ends the session
            }
            if (!body) break;
            try {
                const auto response = kestrix::decodeSFTPResponse(*body);
                (void)response.requestID();
            } catch (const kestrix::SFTPError&) {
            } catch (const kestrix::SSHError&) {
            }
        }
    }
    return 0;
}
