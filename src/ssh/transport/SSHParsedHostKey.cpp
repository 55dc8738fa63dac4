/*
 * Decodes a server's host key blob and checks the server's signature with it.
 * SSHParsedHostKey::parse turns the blob into one of three key kinds, and verifyHostKeySignature
 * picks the matching branch, builds an OpenSSL key and verifies the signature over the exchange
 * hash. OpenSSL reads RSA keys and ECDSA signatures as DER while SSH sends them as length-prefixed
 * fields, so the derEncode functions at the end translate between the two. Refusals are thrown, so
 * a normal return from verifyHostKeySignature means the signature matched.
 */
#include "ssh/transport/SSHParsedHostKey.hpp"

#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHostValidation.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "ssh/transport/SSHWireReader.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace kestrix {

namespace {

// Writes one DER element: tag, length, content. Tag 0x02 with the single byte 05 gives 02 01 05.
std::vector<std::uint8_t> tagged(std::uint8_t tag, std::span<const std::uint8_t> content) {
    std::vector<std::uint8_t> out{tag};
    auto length = derEncodeLength(content.size());
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// Takes the oldest queued OpenSSL error, which is usually nearest the cause, and drops the rest so
// they do not surface in a later message. An empty queue gives a fixed word instead.
std::string libraryReason() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "necunoscut";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// True when the signature verifies; false for a wrong signature or one the library cannot read.
bool digestVerify(EVP_PKEY* key, const EVP_MD* digest, std::span<const std::uint8_t> signature,
                  std::span<const std::uint8_t> message) {
    EVPMDCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx) throwCryptoError(CryptoError::Kind::libraryFailure, "EVP_MD_CTX_new");
    // The digest is null for Ed25519, which does its own hashing. That scheme also needs the
    // one-shot EVP_DigestVerify below, as it has no update form.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, digest, nullptr, key) != 1) {
        throwCryptoError(CryptoError::Kind::invalidKey, "EVP_DigestVerifyInit");
    }
    // The result is 1 for a match, 0 for a mismatch and possibly negative for a malformed
    // signature. Comparing with 1 matters: a plain truth test would accept a negative result.
    int rc = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size());
    ERR_clear_error();
    return rc == 1;
}

EVPPKeyPtr makeECDSAP256PublicKey(std::span<const std::uint8_t> point) {
    try {
        return makeValidatedP256PublicKey(point);
    } catch (const CryptoError& error) {
        throw SSHError::hostKeyVerificationFailed(std::string("Cheia publică ECDSA nu a putut fi creată: ") + error.what());
    }
}

// Builds the public key structure d2i_PUBKEY expects: a sequence holding the algorithm and a bit
// string, with the sequence of modulus and exponent inside that bit string. The modulus comes
// first here, while the SSH blob carries the exponent first.
EVPPKeyPtr makeRSAPublicKey(const SSHParsedHostKey::RSA& rsa) {
    auto n = derEncodeInteger(rsa.modulus);
    auto e = derEncodeInteger(rsa.exponent);
    std::vector<std::uint8_t> pkcs1 = n;
    pkcs1.insert(pkcs1.end(), e.begin(), e.end());
    static const std::uint8_t rsaEncryption[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
    // The table holds only the identifier's 9 content bytes; this call puts 06 09 in front of
    // them.
    auto algorithm = derEncodeObjectIdentifier(rsaEncryption);
    // 05 00 is a DER NULL, the parameter field that goes with this algorithm identifier.
    algorithm.push_back(0x05);
    algorithm.push_back(0x00);
    auto bits = derEncodeBitString(derEncodeSequence(pkcs1));
    std::vector<std::uint8_t> content = derEncodeSequence(algorithm);
    content.insert(content.end(), bits.begin(), bits.end());
    auto spki = derEncodeSequence(content);
    // d2i_PUBKEY moves the pointer it is given, so it gets a separate cursor.
    const unsigned char* cursor = spki.data();
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &cursor, static_cast<long>(spki.size()));
    if (key == nullptr) {
        throw SSHError::hostKeyVerificationFailed("Cheia publică RSA nu a putut fi creată: " + libraryReason());
    }
    return EVPPKeyPtr(key);
}

}  // namespace

// Works from the byte count: 256 bytes give 2048 and pass, 255 give 2040 and throw.
int checkRSAHostKeySize(std::span<const std::uint8_t> modulus) {
    int estimate = static_cast<int>(modulus.size()) * 8;
    if (modulus.size() >= 256) return estimate;
    throw SSHError::hostKeyVerificationFailed(
        "Cheia RSA a host-ului are ~" + std::to_string(estimate) +
        " biți, sub minimul de 2048. Serverul ar trebui să ofere ed25519/ecdsa sau o cheie RSA ≥2048 biți.");
}

// Reads the type name first, since it decides which fields follow. The ECDSA point is only checked
// for being present here; whether it makes a usable key is settled later in
// makeECDSAP256PublicKey.
SSHParsedHostKey SSHParsedHostKey::parse(std::span<const std::uint8_t> blob) {
    SSHWireReader reader(blob);
    auto typeBytes = reader.readString();
    if (typeBytes.empty() || !isValidUTF8(textOf(typeBytes))) {
        throw SSHError::hostKeyVerificationFailed("Algoritmul host key nu poate fi decodat");
    }
    std::string type = textOf(typeBytes);
    KeyMaterial material;
    if (type == "ssh-ed25519") {
        auto key = reader.readString();
        if (key.size() != 32) throw SSHError::hostKeyVerificationFailed("Cheia publică Ed25519 are lungime invalidă");
        material = Ed25519{std::move(key)};
    } else if (type == "ecdsa-sha2-nistp256") {
        auto curve = reader.readString();
        if (!isValidUTF8(textOf(curve))) throw SSHError::handshakeFailed("String SSH invalid UTF-8");
        if (textOf(curve) != "nistp256") {
            throw SSHError::hostKeyVerificationFailed("Curba ECDSA " + textOf(curve) + " nu este suportată");
        }
        auto point = reader.readString();
        if (point.empty()) throw SSHError::hostKeyVerificationFailed("Cheia publică ECDSA P-256 este goală");
        material = ECDSAP256{std::move(point)};
    } else if (type == "ssh-rsa") {
        // The exponent precedes the modulus on the wire, and the RSA struct holds them the other
        // way round, so the two reads must keep this order.
        auto e = reader.readMPInt();
        auto n = reader.readMPInt();
        if (n.empty() || e.empty()) throw SSHError::hostKeyVerificationFailed("Cheia publică RSA este incompletă");
        checkRSAHostKeySize(n);
        material = RSA{std::move(n), std::move(e)};
    } else {
        throw SSHError::hostKeyVerificationFailed("Algoritmul host key " + type + " nu este suportat încă");
    }
    // Each accepted branch must have used up the whole blob. Bytes left over mean it is not the
    // plain encoding of the key, and it is refused.
    if (!reader.atEnd()) throw SSHError::hostKeyVerificationFailed("Blob-ul host key conține date suplimentare");
    // The blob is copied whole, so the result does not depend on the caller's buffer staying
    // alive.
    return {type, std::vector<std::uint8_t>(blob.begin(), blob.end()), std::move(material)};
}

void verifyHostKeySignature(std::span<const std::uint8_t> signatureBlob, std::span<const std::uint8_t> exchangeHash,
                            const std::string& negotiatedAlgorithm, const SSHParsedHostKey& hostKey) {
    SSHWireReader reader(signatureBlob);
    auto nameBytes = reader.readString();
    if (nameBytes.empty() || !isValidUTF8(textOf(nameBytes))) {
        throw SSHError::hostKeyVerificationFailed("Algoritmul semnăturii host key nu poate fi decodat");
    }
    std::string signatureAlgorithm = textOf(nameBytes);
    auto signature = reader.readString();
    if (!reader.atEnd()) {
        throw SSHError::hostKeyVerificationFailed("Blob-ul semnăturii host key conține date suplimentare");
    }
    // Repeats the pairing rule of checkHostKeyType, so it also holds for a caller that did not run
    // that check. The two lists must change together.
    bool compatible = hostKey.algorithm == negotiatedAlgorithm ||
                      (hostKey.algorithm == "ssh-rsa" &&
                       (negotiatedAlgorithm == "rsa-sha2-256" || negotiatedAlgorithm == "rsa-sha2-512"));
    if (!compatible) {
        throw SSHError::hostKeyVerificationFailed("Host key " + hostKey.algorithm +
                                                  " nu este compatibilă cu algoritmul negociat " + negotiatedAlgorithm);
    }

    if (const auto* ed = std::get_if<SSHParsedHostKey::Ed25519>(&hostKey.keyMaterial)) {
        if (signatureAlgorithm != "ssh-ed25519") {
            throw SSHError::hostKeyVerificationFailed("Semnătura host key folosește " + signatureAlgorithm +
                                                      ", dar cheia este ssh-ed25519");
        }
        // Ed25519 keys are used in raw form, so no DER is needed on this branch.
        EVPPKeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, ed->rawPublicKey.data(),
                                                   ed->rawPublicKey.size()));
        if (!key) throwCryptoError(CryptoError::Kind::invalidKey, "Ed25519 public key");
        if (!digestVerify(key.get(), nullptr, signature, exchangeHash)) {
            throw SSHError::hostKeyVerificationFailed("Semnătura Ed25519 a host key-ului este invalidă");
        }
    } else if (const auto* ec = std::get_if<SSHParsedHostKey::ECDSAP256>(&hostKey.keyMaterial)) {
        if (signatureAlgorithm != "ecdsa-sha2-nistp256") {
            throw SSHError::hostKeyVerificationFailed("Semnătura host key folosește " + signatureAlgorithm +
                                                      ", dar cheia este ECDSA P-256");
        }
        auto key = makeECDSAP256PublicKey(ec->x963PublicKey);
        // OpenSSL takes an ECDSA signature as DER, while SSH sends two mpints. The exchange hash
        // is passed as the message, so SHA-256 is applied to it once more.
        auto der = ecdsaSignatureToDER(signature);
        if (!digestVerify(key.get(), EVP_sha256(), der, exchangeHash)) {
            throw SSHError::hostKeyVerificationFailed("Semnătura ECDSA a host key-ului este invalidă");
        }
    } else {
        // This is the one alternative left after the two tests above; std::get would throw if a
        // further key kind were added without its own branch.
        const auto& rsa = std::get<SSHParsedHostKey::RSA>(hostKey.keyMaterial);
        // The plain name ssh-rsa is refused as a signature algorithm, although it remains the name
        // of the key type.
        if (signatureAlgorithm != "rsa-sha2-256" && signatureAlgorithm != "rsa-sha2-512") {
            throw SSHError::hostKeyVerificationFailed("Semnătura RSA folosește algoritmul nesuportat " +
                                                      signatureAlgorithm);
        }
        auto key = makeRSAPublicKey(rsa);
        const EVP_MD* digest = signatureAlgorithm == "rsa-sha2-512" ? EVP_sha512() : EVP_sha256();
        if (!digestVerify(key.get(), digest, signature, exchangeHash)) {
            throw SSHError::hostKeyVerificationFailed("Semnătura RSA a host key-ului este invalidă");
        }
    }
}

// Lengths below 128 take one byte. Longer ones start with 0x80 plus the number of length bytes,
// then the length with its high byte first: 127 gives 7F, 128 gives 81 80, 300 gives 82 01 2C.
std::vector<std::uint8_t> derEncodeLength(std::size_t length) {
    if (length < 128) return {static_cast<std::uint8_t>(length)};
    std::vector<std::uint8_t> bytes;
    for (std::size_t value = length; value != 0; value >>= 8) bytes.insert(bytes.begin(), static_cast<std::uint8_t>(value));
    bytes.insert(bytes.begin(), static_cast<std::uint8_t>(0x80 + bytes.size()));
    return bytes;
}

// DER integers are signed and must be as short as possible, so leading zeros go and one zero
// returns if the top bit is set. The bytes 00 00 05 give 02 01 05, a lone 80 gives 02 02 00 80,
// and empty input gives zero, 02 01 00.
std::vector<std::uint8_t> derEncodeInteger(std::span<const std::uint8_t> magnitude) {
    std::size_t start = 0;
    while (start < magnitude.size() && magnitude[start] == 0) ++start;
    const auto rest = magnitude.subspan(start);
    const bool signByte = rest.empty() || (rest[0] & 0x80) != 0;
    std::vector<std::uint8_t> content;
    content.reserve(rest.size() + 1);
    if (signByte) content.push_back(0);
    content.insert(content.end(), rest.begin(), rest.end());
    return tagged(0x02, content);
}

std::vector<std::uint8_t> derEncodeSequence(std::span<const std::uint8_t> content) { return tagged(0x30, content); }

std::vector<std::uint8_t> derEncodeObjectIdentifier(std::span<const std::uint8_t> encodedIdentifier) {
    return tagged(0x06, encodedIdentifier);
}

std::vector<std::uint8_t> derEncodeBitString(std::span<const std::uint8_t> content) {
    // The first content byte of a bit string counts the unused bits at its end; whole bytes leave
    // none.
    std::vector<std::uint8_t> body{0x00};
    body.insert(body.end(), content.begin(), content.end());
    return tagged(0x03, body);
}

// With r = 1 and s = 0x80 the integers are 02 01 01 and 02 02 00 80, 7 bytes together, so the
// result is 30 07 followed by them. The values are not range-checked here.
std::vector<std::uint8_t> ecdsaSignatureToDER(std::span<const std::uint8_t> signature) {
    SSHWireReader reader(signature);
    auto r = reader.readMPInt();
    auto s = reader.readMPInt();
    if (!reader.atEnd()) throw SSHError::hostKeyVerificationFailed("Semnătura ECDSA conține date suplimentare");
    auto content = derEncodeInteger(r);
    auto sInteger = derEncodeInteger(s);
    content.insert(content.end(), sInteger.begin(), sInteger.end());
    return derEncodeSequence(content);
}

}  // namespace kestrix
