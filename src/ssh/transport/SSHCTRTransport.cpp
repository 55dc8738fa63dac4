/*
 * Seals outgoing SSH packets with AES-CTR and HMAC-SHA2 and opens incoming ones. Sealing lays out
 * length, padding length, payload and random padding in one buffer, takes the MAC over that
 * plaintext, then encrypts in place and leaves the tag in clear. Opening needs two steps because
 * the length is encrypted too: the first 16 bytes tell how much is still to come, and the second
 * step decrypts, checks the MAC and splits the packet. Each direction has its own running
 * keystream and sequence number, so packets must be handled once and in wire order.
 */
#include "ssh/transport/SSHCTRTransport.hpp"

#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHWireReader.hpp"
#include "ssh/transport/SSHTransportReader.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <limits>

namespace kestrix {

namespace {

const char* digestName(SSHMACAlgorithm algorithm) { return algorithm == SSHMACAlgorithm::sha256 ? "SHA256" : "SHA512"; }

// The context holds its own reference to the fetched MAC, so the local one can be dropped at once
// and the returned pointer owns the rest. Throws CryptoError instead of returning a context
// without a key.
EVPMACCtxPtr makeKeyedHMAC(SSHMACAlgorithm algorithm, std::span<const std::uint8_t> key) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac == nullptr) throwCryptoError(CryptoError::Kind::libraryFailure, "HMAC fetch");
    EVPMACCtxPtr ctx(EVP_MAC_CTX_new(mac));
    EVP_MAC_free(mac);
    char digest[8];
    // The parameter constructor takes a mutable char pointer, hence the copy. Either name is six
    // characters plus the terminator, seven bytes in an array of eight.
    std::strcpy(digest, digestName(algorithm));
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    if (!ctx || EVP_MAC_init(ctx.get(), key.data(), key.size(), params) != 1) {
        throwCryptoError(CryptoError::Kind::libraryFailure, "HMAC init");
    }
    return ctx;
}

// The sequence bytes go in ahead of the packet, so the same packet under another number gets
// another tag. Pass rekey as false only for a context that was just keyed and not yet used; a
// finished one must be restarted before it takes more data. tagLength must be the full digest
// size, as another written count throws.
void runHMAC(EVP_MAC_CTX* ctx, bool rekey, std::uint32_t sequence, std::span<const std::uint8_t> packet,
             std::uint8_t* tag, std::size_t tagLength) {
    std::uint8_t sequenceBytes[4];
    storeSSHUInt32(sequenceBytes, sequence);
    std::size_t written = 0;
    // A null key restarts the context with the key it already holds.
    if ((rekey && EVP_MAC_init(ctx, nullptr, 0, nullptr) != 1) || EVP_MAC_update(ctx, sequenceBytes, 4) != 1 ||
        EVP_MAC_update(ctx, packet.data(), packet.size()) != 1 || EVP_MAC_final(ctx, tag, &written, tagLength) != 1 ||
        written != tagLength) {
        throwCryptoError(CryptoError::Kind::libraryFailure, "HMAC");
    }
}

}  // namespace

// The key length picks the cipher: 16 bytes give AES-128, 32 give AES-256, and other lengths, 24
// included, are refused. The IV is the first counter block; it is loaded here and not reset by
// process.
SSHCTRStreamCipher::SSHCTRStreamCipher(Operation operation, std::span<const std::uint8_t> key,
                                       std::span<const std::uint8_t> iv) {
    if (iv.size() != 16) throw SSHError::handshakeFailed("IV-ul AES-CTR SSH trebuie să aibă 16 octeți");
    const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_ctr() : key.size() == 32 ? EVP_aes_256_ctr() : nullptr;
    if (cipher == nullptr) {
        throw SSHError::handshakeFailed("Nu s-a putut crea contextul AES-CTR (status " + std::to_string(-1) + ")");
    }
    cryptor_.reset(EVP_CIPHER_CTX_new());
    if (!cryptor_ || EVP_CipherInit_ex(cryptor_.get(), cipher, nullptr, key.data(), iv.data(),
                                       operation == Operation::encrypt ? 1 : 0) != 1) {
        throw SSHError::handshakeFailed("Nu s-a putut crea contextul AES-CTR (status -1)");
    }
}

ByteBuffer SSHCTRStreamCipher::process(std::span<const std::uint8_t> input) {
    if (input.empty()) return {};
    ByteBuffer output(input.size());
    process(input, output.data());
    return output;
}

// Moves the keystream on by input.size() bytes, partial blocks included, so 16 bytes followed by
// 20 give the same output as 36 in one call. Empty input returns before the context check and uses
// no keystream.
void SSHCTRStreamCipher::process(std::span<const std::uint8_t> input, std::uint8_t* output) {
    if (input.empty()) return;
    if (!cryptor_) throw SSHError::readFailed("Contextul AES-CTR nu mai este disponibil");
    int written = 0;
    // EVP_CipherUpdate takes an int length, so a larger input is refused before the cast could
    // change its value. CTR holds back no partial block, so the written count must equal the input
    // size.
    if (input.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        EVP_CipherUpdate(cryptor_.get(), output, &written, input.data(), static_cast<int>(input.size())) != 1 ||
        static_cast<std::size_t>(written) != input.size()) {
        throw SSHError::readFailed("AES-CTR update a eșuat (status -1)");
    }
}

// The match is exact, and these are the two MAC names offered by
// SSHAlgorithmProposal::clientDefault. A name added there needs a branch here, as others throw.
SSHMACAlgorithm sshMACAlgorithmNamed(const std::string& name) {
    if (name == "hmac-sha2-256") return SSHMACAlgorithm::sha256;
    if (name == "hmac-sha2-512") return SSHMACAlgorithm::sha512;
    throw SSHError::handshakeFailed("MAC-ul " + name + " nu este suportat încă");
}

// This is the whole digest size, without truncation. It also decides where the tag begins in a
// received frame, and a longer tag would need a larger buffer in openRemainder.
std::size_t sshMACTagLength(SSHMACAlgorithm algorithm) { return algorithm == SSHMACAlgorithm::sha256 ? 32 : 64; }

// Keys a fresh context for a single tag, so no restart is needed.
// SSHCTRDirectionState::authenticate reuses its context instead, but both go through runHMAC and
// agree for equal inputs.
ByteBuffer sshMACAuthenticationCode(SSHMACAlgorithm algorithm, std::span<const std::uint8_t> key,
                                    std::uint32_t sequenceNumber, std::span<const std::uint8_t> packet) {
    auto ctx = makeKeyedHMAC(algorithm, key);
    ByteBuffer tag(sshMACTagLength(algorithm));
    runHMAC(ctx.get(), false, sequenceNumber, packet, tag.data(), tag.size());
    return tag;
}

// The OR keeps every differing bit, so the loop runs to the end wherever the first difference
// lies: 0x0f against 0x0e leaves 0x01, which gives false. Returning early would show through
// timing how many leading bytes of a tag matched.
bool constantTimeEquals(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) return false;
    std::uint8_t accumulator = 0;
    for (std::size_t i = 0; i < a.size(); ++i) accumulator |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return accumulator == 0;
}

// Checks the framing but no MAC, and expects the bytes without a tag. With length 28 and padding
// 17, the 32 bytes split into payload at 5 to 14 and padding at 15 to 31.
SSHBinaryPacket parseDecryptedPacket(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 5) throw SSHError::readFailed("Pachetul SSH este prea scurt pentru a fi parse-at");
    const std::uint32_t packetLength = loadSSHUInt32(bytes.data());
    // The sum is made in 64 bits because a length close to the 32-bit maximum would wrap when 4 is
    // added.
    if (std::uint64_t{packetLength} + 4 != bytes.size()) {
        throw SSHError::readFailed("Packet length-ul SSH (" + std::to_string(packetLength) +
                                   ") nu corespunde datelor primite (" + std::to_string(bytes.size()) + " bytes)");
    }
    const std::uint8_t paddingLength = bytes[4];
    // packetLength also counts the padding-length byte, so padding can be at most packetLength -
    // 1, which means an empty payload. This keeps payloadEnd at 5 or more and the ranges below in
    // order.
    if (paddingLength < 4 || paddingLength >= packetLength) {
        throw SSHError::readFailed("Padding-ul pachetului SSH este invalid");
    }
    const std::size_t payloadEnd = std::size_t{packetLength} - paddingLength + 4;
    if (payloadEnd > bytes.size()) throw SSHError::readFailed("Payload-ul pachetului SSH depășește datele disponibile");
    SSHBinaryPacket packet;
    packet.packetLength = packetLength;
    packet.paddingLength = paddingLength;
    packet.payload.assign(bytes.begin() + 5, bytes.begin() + static_cast<std::ptrdiff_t>(payloadEnd));
    packet.padding.assign(bytes.begin() + static_cast<std::ptrdiff_t>(payloadEnd), bytes.end());
    return packet;
}

// mac_ is keyed once from the argument, so changing macKey later does not change the tags. The
// sequence number comes from the caller because packets may have been counted before these keys
// came into use.
SSHCTRDirectionState::SSHCTRDirectionState(SSHCTRStreamCipher::Operation operation, SSHMACAlgorithm algorithm,
                                           std::span<const std::uint8_t> encryptionKey,
                                           std::span<const std::uint8_t> iv, std::span<const std::uint8_t> key,
                                           std::uint32_t sequence)
    : cipher(operation, encryptionKey, iv),
      macAlgorithm(algorithm),
      macKey(key.begin(), key.end()),
      sequenceNumber(sequence),
      mac_(makeKeyedHMAC(algorithm, key)) {}

// Restarts the stored key for every packet, the first included. The sequence number is not
// advanced here; seal and openRemainder do that themselves.
void SSHCTRDirectionState::authenticate(std::uint32_t sequence, std::span<const std::uint8_t> packet, std::uint8_t* tag) {
    runHMAC(mac_.get(), true, sequence, packet, tag, sshMACTagLength(macAlgorithm));
}

// Takes the client's side: it encrypts with the client-to-server keys and decrypts with the
// server-to-client keys.
SSHCTRTransportProtection::SSHCTRTransportProtection(const SSHTransportKeys& keys, SSHMACAlgorithm outboundMAC,
                                                     SSHMACAlgorithm inboundMAC, std::uint32_t outboundSequenceNumber,
                                                     std::uint32_t inboundSequenceNumber)
    : outbound(SSHCTRStreamCipher::Operation::encrypt, outboundMAC, keys.clientToServerEncryptionKey,
               keys.clientToServerIV, keys.clientToServerIntegrityKey, outboundSequenceNumber),
      inbound(SSHCTRStreamCipher::Operation::decrypt, inboundMAC, keys.serverToClientEncryptionKey,
              keys.serverToClientIV, keys.serverToClientIntegrityKey, inboundSequenceNumber) {}

ByteBuffer SSHCTRTransportProtection::seal(std::span<const std::uint8_t> payload) {
    ByteBuffer out;
    seal(payload, out);
    return out;
}

// Replaces the old content of out and can reuse its capacity. payload must not point into out,
// since the resize and header writes come before the copy.
void SSHCTRTransportProtection::seal(std::span<const std::uint8_t> payload, ByteBuffer& out) {
    checkProtectedSequenceLimit(outbound.sequenceNumber, "AES-CTR outbound");
    // Length field, padding length, payload and padding must together fill whole 16-byte blocks,
    // with at least 4 bytes of padding. A 10-byte payload gives 16 - 15 = 1, raised to 17;
    // packetLength is then 28, the encrypted part 32 bytes, and out 64 bytes with a SHA-256 tag.
    // Padding stays within 4 to 19, so it fits its single byte.
    std::size_t padding = 16 - ((payload.size() + 5) % 16);
    if (padding < 4) padding += 16;
    const std::size_t packetLength = payload.size() + 1 + padding;
    if (packetLength > std::numeric_limits<std::uint32_t>::max()) {
        throw SSHError::writeFailed("Pachetul SSH depășește lungimea maximă");
    }
    const std::size_t tagLength = sshMACTagLength(outbound.macAlgorithm);
    const std::size_t wireLength = 4 + packetLength;
    out.resize(wireLength + tagLength);
    std::uint8_t* p = out.data();
    storeSSHUInt32(p, static_cast<std::uint32_t>(packetLength));
    p[4] = static_cast<std::uint8_t>(padding);
    if (!payload.empty()) std::memcpy(p + 5, payload.data(), payload.size());
    fillRandom(std::span(p + 5 + payload.size(), padding));
    // The tag must be computed before the in-place encryption destroys the plaintext it covers.
    // The cipher span ends at wireLength, so the tag uses no keystream.
    outbound.authenticate(outbound.sequenceNumber, std::span(p, wireLength), p + wireLength);
    outbound.cipher.process(std::span<const std::uint8_t>(p, wireLength), p);
    ++outbound.sequenceNumber;
}

// Decrypts the block into firstBlock_ and keeps the length for openRemainder, which must be the
// next step for this direction. The length is not authenticated yet, so it is bounded before it is
// used as a count. A length of 28 with SHA-256 returns 28 - 12 + 32 = 48.
std::size_t SSHCTRTransportProtection::openFirstBlock(std::span<const std::uint8_t> firstBlock) {
    checkProtectedSequenceLimit(inbound.sequenceNumber, "AES-CTR inbound");
    if (firstBlock.size() != 16) throw SSHError::readFailed("Primul bloc AES-CTR are lungime invalidă");
    inbound.cipher.process(firstBlock, firstBlock_);
    const std::uint32_t packetLength = loadSSHUInt32(firstBlock_);
    if (packetLength < 5) {
        throw SSHError::readFailed("Packet length-ul AES-CTR este invalid: " + std::to_string(packetLength));
    }
    if (packetLength > maximumSSHPacketLength) {
        throw SSHError::readFailed("Packet length-ul AES-CTR depășește limita acceptată: " + std::to_string(packetLength));
    }
    // The first block already holds the 4 length bytes and 12 bytes of the packet, so a smaller
    // length would make the unsigned subtraction below wrap. An empty payload sealed by this class
    // has a length of exactly 12.
    if (packetLength < 12) throw SSHError::readFailed("Lungimea pachetului AES-CTR este inconsistentă");
    pendingPacketLength_ = packetLength;
    return packetLength - 12 + sshMACTagLength(inbound.macAlgorithm);
}

// Relies on the block and length left by openFirstBlock. out is not touched until the MAC and
// padding checks have passed.
void SSHCTRTransportProtection::openRemainder(std::span<const std::uint8_t> remainder, SSHBinaryPacket& out) {
    const std::size_t tagLength = sshMACTagLength(inbound.macAlgorithm);
    const std::size_t restLength = std::size_t{pendingPacketLength_} - 12;
    if (remainder.size() != restLength + tagLength) {
        throw SSHError::readFailed("Lungimea pachetului AES-CTR este inconsistentă");
    }
    // The first block is put back in front because the MAC covers the packet from its length field
    // on, as one contiguous range.
    plaintext_.resize(16 + restLength);
    std::memcpy(plaintext_.data(), firstBlock_, 16);
    inbound.cipher.process(remainder.first(restLength), plaintext_.data() + 16);
    // Sized for the SHA-512 tag; with SHA-256 only the first 32 bytes are written and compared.
    std::uint8_t expected[64];
    inbound.authenticate(inbound.sequenceNumber, plaintext_, expected);
    if (!constantTimeEquals(std::span<const std::uint8_t>(expected, tagLength), remainder.subspan(restLength))) {
        throw SSHError::readFailed("Verificarea HMAC pentru pachetul AES-CTR a eșuat");
    }
    // The packet counts as received once its MAC matches, even if the padding check below then
    // throws.
    ++inbound.sequenceNumber;
    const std::uint8_t paddingLength = plaintext_[4];
    const std::uint32_t packetLength = pendingPacketLength_;
    if (paddingLength < 4 || paddingLength >= packetLength) {
        throw SSHError::readFailed("Padding-ul pachetului SSH este invalid");
    }
    const std::size_t payloadEnd = std::size_t{packetLength} - paddingLength + 4;
    out.packetLength = packetLength;
    out.paddingLength = paddingLength;
    out.payload.assign(plaintext_.begin() + 5, plaintext_.begin() + static_cast<std::ptrdiff_t>(payloadEnd));
    out.padding.assign(plaintext_.begin() + static_cast<std::ptrdiff_t>(payloadEnd), plaintext_.end());
}

namespace {

// The first block gives the length; the rest and the MAC are checked and opened straight from the reader's buffer.
class CTRFrameOpener final : public SSHTransportReader::FrameOpener {
public:
    explicit CTRFrameOpener(SSHCTRTransportProtection& protection) : protection_(protection) {}
    std::size_t remainingLength(std::span<const std::uint8_t> head) override { return protection_.openFirstBlock(head); }
    void open(std::span<const std::uint8_t> remainder) override { protection_.openRemainder(remainder, packet); }

    SSHBinaryPacket packet;

private:
    SSHCTRTransportProtection& protection_;
};

}  // namespace

boost::asio::awaitable<SSHBinaryPacket> SSHCTRTransportProtection::verifyAndOpen(
    std::shared_ptr<SSHTransportReader> reader, std::shared_ptr<SocketConnection> connection) {
    checkProtectedSequenceLimit(inbound.sequenceNumber, "AES-CTR inbound");
    // The opener lives in the coroutine frame, so it outlasts the suspended read that uses it.
    // This object must outlive the coroutine too, and two reads must not overlap, as they would
    // share firstBlock_ and pendingPacketLength_.
    CTRFrameOpener opener(*this);
    auto reading = reader->readFrame(16, opener, std::move(connection));
    co_await std::move(reading);
    co_return std::move(opener.packet);
}

SSHBinaryPacket SSHCTRTransportProtection::open(std::span<const std::uint8_t> wire) {
    SSHBinaryPacket packet;
    open(wire, packet);
    return packet;
}

// A frame that is too short for its length is noticed after the first block was decrypted, so the
// keystream has moved and the same bytes cannot be opened again. Bytes after the frame are
// ignored.
void SSHCTRTransportProtection::open(std::span<const std::uint8_t> wire, SSHBinaryPacket& out) {
    if (wire.size() < 16) throw SSHError::readFailed("Transportul SSH a returnat un pachet incomplet");
    const std::size_t rest = openFirstBlock(wire.first(16));
    if (wire.size() - 16 < rest) throw SSHError::readFailed("Transportul SSH a returnat un pachet incomplet");
    openRemainder(wire.subspan(16, rest), out);
}

}  // namespace kestrix
