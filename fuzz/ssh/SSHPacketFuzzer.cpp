// Server byte stream: identification lines, unencrypted packets and the payload decoders behind them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "ssh/core/SSHChannelPayloads.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/transport/SSHBinaryPacket.hpp"
#include "ssh/transport/SSHProtocolBanner.hpp"

using namespace kestrix;

namespace {

// Each decoder has its own try block, so a refusal by one still lets the others see the same
// payload.
void decodePayload(const ByteBuffer& payload) {
    // These reads share one reader and run in sequence, so the first refusal ends the block.
    try {
        SSHWireReader reader(payload);
        reader.readByte();
        reader.readNameList();
        reader.readMPInt();
        reader.readText();
        // The length comes from the payload itself. Widened to long long, even 4294967295 stays
        // positive.
        reader.readData(static_cast<long long>(reader.readUInt32()));
    } catch (const SSHError&) {
    }
    try {
        SSHInboundChannelRequest::parse(payload);
    } catch (const SSHError&) {
    }
    try {
        SSHInboundGlobalRequest::parse(payload);
    } catch (const SSHError&) {
    }
    try {
        parseChannelOpenFailure(payload);
    } catch (const SSHError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> stream(data, size);
    // Lines first, as the reader does before the identification line.
    for (int lines = 0; lines < 32; ++lines) {
        std::size_t lf = 0;
        while (lf < stream.size() && stream[lf] != '\n') ++lf;
        // Without a line feed the remaining bytes stay in the stream and are tried as packets.
        if (lf == stream.size()) break;
        const std::string line(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(lf));
        stream = stream.subspan(lf + 1);
        // The line has already been taken off the stream, so packets are tried even when the
        // banner is refused.
        if (line.rfind("SSH-", 0) == 0) {
            try {
                SSHProtocolBanner::parse(line);
            } catch (const SSHError&) {
            }
            break;
        }
    }
    // Then packets until the stream runs out or one is refused.
    while (stream.size() >= 5) {
        try {
            // The five bytes asked for above cover the 4-byte length field and the padding length
            // byte.
            const auto total = SSHBinaryPacket::plainPacketTotalLength(stream);
            // A packet cut off at the end of the input stops the loop without being decoded.
            if (stream.size() < total) break;
            const auto packet = SSHBinaryPacket::decodePlain(stream.first(total));
            (void)packet.messageDescription();
            decodePayload(packet.payload);
            // With 40 bytes left and a total of 16, the next round starts on the remaining 24.
            stream = stream.subspan(total);
        } catch (const SSHError&) {
            // A refused packet gives no reliable start for the next one.
            break;
        }
    }
    return 0;
}
