/*
 * Encrypts and decrypts whole SSH packets with AES-GCM, keeping one cipher context and one nonce
 * counter for each direction. The keys are loaded once at construction; after that each sealed or
 * opened packet takes a fresh nonce from its direction's state, so packets must be processed in
 * the exact order they travel on the wire. Sealing sends the length in clear, encrypts padding
 * length, payload and padding, and appends the tag. Opening runs the same steps backwards and
 * looks at the padding only once the tag has been verified.
 */
#include "ssh/transport/SSHAESGCMTransport.hpp"

#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHWireReader.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace kestrix {

namespace {

// The key size in bytes alone picks the cipher: 16 gives AES-128 and 32 gives AES-256. Anything
// else throws, including the 24 bytes of AES-192.
const EVP_CIPHER* gcmCipherForKey(std::size_t keyLength) {
    if (keyLength == 16) return EVP_aes_128_gcm();
    if (keyLength == 32) return EVP_aes_256_gcm();
    throw CryptoError(CryptoError::Kind::invalidKey, "AES-GCM: unsupported key size " + std::to_string(keyLength));
}

// The upper bound leaves room for the padding-length byte itself, so packetLength - paddingLength
// - 1 cannot go below zero. With a packet length of 16, padding 15 passes and means an empty
// payload, while 16 is refused.
void checkPaddingLength(std::uint8_t paddingLength, std::uint32_t packetLength) {
    if (paddingLength < 4 || paddingLength >= packetLength) throw SSHError::readFailed("Padding AES-GCM invalid");
}

}  // namespace

SSHAESGCMTransportProtection::CipherDirectionState::CipherDirectionState(std::span<const std::uint8_t> iv,
                                                                        std::span<const std::uint8_t> key,
                                                                        bool encrypt) {
    // The 12 bytes split into 4 that stay fixed for the life of the key and 8 that are the
    // starting value of the packet counter.
    if (iv.size() != 12) throw SSHError::handshakeFailed("IV-ul AES-GCM SSH trebuie să aibă 12 octeți");
    std::memcpy(fixedIV_.data(), iv.data(), 4);
    invocationCounter_ = loadSSHUInt64(iv.data() + 4);
    const EVP_CIPHER* cipher = gcmCipherForKey(key.size());
    context_.reset(EVP_CIPHER_CTX_new());
    // Only the key is set here, with no IV. The per-packet init calls pass a null cipher and key
    // plus a nonce, which keeps this key schedule and restarts GCM for the next packet.
    if (!context_ || EVP_CipherInit_ex(context_.get(), cipher, nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1) {
        throwCryptoError(CryptoError::Kind::libraryFailure, "AES-GCM context");
    }
}

// Builds the nonce from the fixed 4 bytes and the counter in big-endian order, then advances.
// Repeating a nonce under one key breaks GCM, so the counter stops at its maximum instead of
// wrapping to zero. Both checks come before the increments.
SSHAESGCMTransportProtection::Nonce SSHAESGCMTransportProtection::CipherDirectionState::nextNonce() {
    checkProtectedPacketLimit(protectedPacketCount_, "AES-GCM");
    if (invocationCounter_ == std::numeric_limits<std::uint64_t>::max()) {
        throw SSHError::readFailed("Contorul nonce AES-GCM SSH a atins limita maximă");
    }
    Nonce nonce;
    std::memcpy(nonce.data(), fixedIV_.data(), 4);
    for (int i = 0; i < 8; ++i) nonce[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(invocationCounter_ >> (56 - 8 * i));
    ++invocationCounter_;
    ++protectedPacketCount_;
    return nonce;
}

// This end acts as the client: the client-to-server keys encrypt and the server-to-client keys
// decrypt.
SSHAESGCMTransportProtection::SSHAESGCMTransportProtection(const SSHTransportKeys& keys)
    : outbound(keys.clientToServerIV, keys.clientToServerEncryptionKey, true),
      inbound(keys.serverToClientIV, keys.serverToClientEncryptionKey, false) {}

// Pads the length byte plus payload to a multiple of 16. The 4 clear length bytes are not counted,
// since they are not encrypted. A remainder of 13 or more would leave under 4 bytes of padding, so
// a block is added: 12 payload bytes give remainder 13, padding 3 + 16 = 19 and a packet length of
// 32. Results run from 4 to 19.
std::uint8_t SSHAESGCMTransportProtection::paddingLengthFor(std::size_t payloadSize) {
    const std::size_t remainder = (payloadSize + 1) % 16;
    std::size_t padding = 16 - remainder;
    if (remainder >= 13) padding += 16;
    return static_cast<std::uint8_t>(padding);
}

// Lays out in one buffer the same plaintext that seal encrypts piece by piece. A 5-byte payload
// gets 10 bytes of padding and a packet length of 16.
std::pair<std::uint32_t, ByteBuffer> SSHAESGCMTransportProtection::framePlaintext(std::span<const std::uint8_t> payload) {
    const std::uint8_t padding = paddingLengthFor(payload.size());
    const auto packetLength = static_cast<std::uint32_t>(payload.size() + 1 + padding);
    ByteBuffer plaintext(packetLength);
    plaintext[0] = padding;
    if (!payload.empty()) std::memcpy(plaintext.data() + 1, payload.data(), payload.size());
    fillRandom(std::span(plaintext).subspan(1 + payload.size()));
    return {packetLength, std::move(plaintext)};
}

ByteBuffer SSHAESGCMTransportProtection::seal(std::span<const std::uint8_t> payload) {
    ByteBuffer out;
    seal(payload, out);
    return out;
}

// Hands out pool bytes once each. When the remainder is too short it is dropped and the whole pool
// refilled; the offset starts at the pool size, so the first call fills it. A request must not be
// larger than the pool; seal asks for at most 19 bytes.
void SSHAESGCMTransportProtection::fillPadding(std::span<std::uint8_t> out) {
    if (paddingPoolOffset_ + out.size() > paddingPool_.size()) {
        fillRandom(paddingPool_);
        paddingPoolOffset_ = 0;
    }
    std::memcpy(out.data(), paddingPool_.data() + paddingPoolOffset_, out.size());
    paddingPoolOffset_ += out.size();
}

void SSHAESGCMTransportProtection::seal(std::span<const std::uint8_t> payload, ByteBuffer& out) {
    const std::uint8_t padding = paddingLengthFor(payload.size());
    const std::size_t packetLength = payload.size() + 1 + padding;
    // Checked before a nonce is taken, so an oversized payload does not advance the counter.
    if (packetLength > std::numeric_limits<std::uint32_t>::max()) {
        throw SSHError::writeFailed("Pachetul SSH depășește lungimea maximă");
    }
    const Nonce nonce = outbound.nextNonce();
    std::uint8_t randomPadding[32];
    fillPadding(std::span(randomPadding, padding));
    // Holds the 4 length bytes, the ciphertext and the 16-byte tag. For a 20-byte payload the
    // padding is 11 and the packet length 32, which makes 52 bytes.
    out.resize(4 + packetLength + 16);
    std::uint8_t* p = out.data();
    storeSSHUInt32(p, static_cast<std::uint32_t>(packetLength));

    // The plaintext is padding length, payload, padding. Its first block is assembled on the stack and the
    // payload is then encrypted straight from the caller's buffer, block aligned.
    std::uint8_t head[16];
    head[0] = padding;
    const std::size_t headPayload = std::min<std::size_t>(15, payload.size());
    if (headPayload > 0) std::memcpy(head + 1, payload.data(), headPayload);
    // A payload under 15 bytes leaves room in the first block, which padding fills. The head thus
    // comes to 16 bytes for every payload size: 12 payload bytes take 3 of their 19 padding bytes
    // here and leave 16 for the last update.
    const std::size_t headPadding = std::min<std::size_t>(15 - headPayload, padding);
    std::memcpy(head + 1 + headPayload, randomPadding, headPadding);
    const std::size_t headLength = 1 + headPayload + headPadding;

    EVP_CIPHER_CTX* ctx = outbound.context();
    int written = 0;
    std::size_t offset = 4 + headLength;
    // The call with a null output feeds the length as additional data, which GCM requires before
    // any plaintext. The length stays readable, but the tag covers it.
    bool ok = EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) == 1 &&
              EVP_EncryptUpdate(ctx, nullptr, &written, p, 4) == 1 &&
              EVP_EncryptUpdate(ctx, p + 4, &written, head, static_cast<int>(headLength)) == 1;
    if (ok && payload.size() > headPayload) {
        const std::size_t rest = payload.size() - headPayload;
        ok = EVP_EncryptUpdate(ctx, p + offset, &written, payload.data() + headPayload, static_cast<int>(rest)) == 1;
        offset += rest;
    }
    if (ok && padding > headPadding) {
        ok = EVP_EncryptUpdate(ctx, p + offset, &written, randomPadding + headPadding,
                               static_cast<int>(padding - headPadding)) == 1;
    }
    // The tag can be read only after the final call, which itself writes no bytes in GCM mode.
    if (!ok || EVP_EncryptFinal_ex(ctx, p + 4 + packetLength, &written) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, p + 4 + packetLength) != 1) {
        throwCryptoError(CryptoError::Kind::libraryFailure, "AES-GCM seal");
    }
}

SSHBinaryPacket SSHAESGCMTransportProtection::open(std::span<const std::uint8_t> header,
                                                   std::span<const std::uint8_t> body) {
    SSHBinaryPacket packet;
    open(header, body, packet);
    return packet;
}

void SSHAESGCMTransportProtection::open(std::span<const std::uint8_t> header, std::span<const std::uint8_t> body,
                                        SSHBinaryPacket& out) {
    if (header.size() != 4) throw SSHError::readFailed("Header-ul AES-GCM SSH trebuie să aibă 4 octeți");
    if (body.size() < 16) throw SSHError::readFailed("Pachetul AES-GCM SSH nu conține tag-ul complet");
    const std::uint32_t packetLength = loadSSHUInt32(header.data());
    checkAESGCMPacketLength(packetLength);
    const std::size_t cipherLength = body.size() - 16;
    // The nonce is used up even if the packet then fails authentication.
    const Nonce nonce = inbound.nextNonce();

    // The first block is decrypted on its own so that the rest lands, block aligned, straight in the
    // payload buffer (the padding-length byte is not part of the payload).
    EVP_CIPHER_CTX* ctx = inbound.context();
    std::uint8_t head[16] = {};
    const std::size_t headLength = std::min<std::size_t>(16, cipherLength);
    // A payload buffer passed in is reused: resizing clears only what it grows by.
    auto& buffer = out.payload;
    // One byte less than the ciphertext, because the padding-length byte stays in head. The buffer
    // holds payload and padding together until the end of the method.
    buffer.resize(cipherLength > 0 ? cipherLength - 1 : 0);
    int written = 0;
    int finalWritten = 0;
    bool ok = EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &written, header.data(), 4) == 1;
    if (ok && headLength > 0) {
        ok = EVP_DecryptUpdate(ctx, head, &written, body.data(), static_cast<int>(headLength)) == 1;
        if (headLength > 1) std::memcpy(buffer.data(), head + 1, headLength - 1);
    }
    if (ok && cipherLength > headLength) {
        // The first block gave 15 bytes to the buffer, so the rest continues at index 15.
        ok = EVP_DecryptUpdate(ctx, buffer.data() + headLength - 1, &written, body.data() + headLength,
                               static_cast<int>(cipherLength - headLength)) == 1;
    }
    const std::uint8_t firstByte = head[0];
    if (!ok || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t*>(body.data() + cipherLength)) != 1) {
        throwCryptoError(CryptoError::Kind::libraryFailure, "AES-GCM open");
    }
    std::uint8_t finalBlock[16];
    // This call compares the tag set above. Until it succeeds the decrypted bytes are
    // unauthenticated, so on failure the buffer is emptied before throwing.
    if (EVP_DecryptFinal_ex(ctx, finalBlock, &finalWritten) != 1) {
        buffer.clear();
        throwCryptoError(CryptoError::Kind::authenticationFailure, "AES-GCM authentication failed");
    }
    if (cipherLength != packetLength) throw SSHError::readFailed("Packet length-ul AES-GCM nu corespunde plaintext-ului");
    checkPaddingLength(firstByte, packetLength);
    // With packet length 32 and padding 19 the payload is 12 bytes: of the 31 in the buffer, the
    // first 12 stay and the other 19 are copied to the padding before the resize cuts them off.
    const std::size_t payloadLength = packetLength - firstByte - 1;
    out.packetLength = packetLength;
    out.paddingLength = firstByte;
    out.padding.assign(buffer.begin() + static_cast<std::ptrdiff_t>(payloadLength), buffer.end());
    buffer.resize(payloadLength);
}

// Counterpart of framePlaintext for a plaintext held in one piece. The empty check guards the read
// of the first byte.
SSHBinaryPacket SSHAESGCMTransportProtection::makePacket(std::uint32_t packetLength,
                                                         std::span<const std::uint8_t> plaintext) {
    if (plaintext.size() != packetLength) throw SSHError::readFailed("Packet length-ul AES-GCM nu corespunde plaintext-ului");
    if (plaintext.empty()) throw SSHError::readFailed("Plaintext-ul AES-GCM este gol");
    const std::uint8_t paddingLength = plaintext[0];
    checkPaddingLength(paddingLength, packetLength);
    // An index into the plaintext, so it counts the leading padding-length byte: 32 - 19 = 13, and
    // the payload is bytes 1 to 12.
    const std::size_t payloadEnd = packetLength - paddingLength;
    SSHBinaryPacket packet;
    packet.packetLength = packetLength;
    packet.paddingLength = paddingLength;
    packet.payload.assign(plaintext.begin() + 1, plaintext.begin() + static_cast<std::ptrdiff_t>(payloadEnd));
    packet.padding.assign(plaintext.begin() + static_cast<std::ptrdiff_t>(payloadEnd), plaintext.end());
    return packet;
}

}  // namespace kestrix
