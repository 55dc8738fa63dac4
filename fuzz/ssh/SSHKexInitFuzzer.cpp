// KEXINIT and KEX_ECDH_REPLY readers, and negotiation against the client proposal.
#include "ssh/core/SSHError.hpp"
#include "ssh/transport/SSHAlgorithmSelection.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrix;
    SSHBinaryPacket packet;
    packet.payload.assign(data, data + size);
    try {
        const auto server = SSHKexInitPacket::parse(packet);
        // Encoding the parsed record must read back to the same record.
        SSHBinaryPacket again;
        again.payload = server.encode();
        if (!(SSHKexInitPacket::parse(again) == server)) __builtin_trap();
        (void)SSHAlgorithmSelection::negotiate(SSHAlgorithmProposal::clientDefault(), server).summary();
    } catch (const SSHError&) {
    }
    if (size > 0) packet.payload[0] = 31;
    try {
        (void)SSHKexEcdhReply::parse(packet);
    } catch (const SSHError&) {
    }
    return 0;
}
