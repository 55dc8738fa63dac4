/*
 * Loads unencrypted OpenSSH private keys of two kinds, Ed25519 and ECDSA P-256, and signs data
 * with them. SSHPrivateKey::load goes through a process-wide cache guarded by a mutex, and on a
 * miss readKeyFile checks the file and hands its text to the parsers, which peel off the base64,
 * the container and the private section in turn. The parsers check the key's parts against each
 * other before a key object exists. That object keeps the public blob and raw secret bytes, and
 * sign rebuilds an OpenSSL key from them on each call.
 */
#include "ssh/transport/SSHPrivateKey.hpp"

#include "platform/Paths.hpp"
#include "platform/Text.hpp"

#include "platform/Base64.hpp"

#include "ssh/core/SSHHostValidation.hpp"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

namespace kestrix {

namespace {

// The opening words are also a marker that isUnsupportedPrivateKeyError searches for, so rewording
// them here means changing the marker too.
const char* const onlyUnencrypted = "Parserul local acceptă doar chei OpenSSH ed25519 sau ecdsa-sha2-nistp256 necriptate; ";

// Uses the authenticationFailed case, which isUnsupportedPrivateKeyError requires before it looks
// at the text.
SSHError refusal(const std::string& text) { return SSHError::authenticationFailed(text); }

// Bad text throws handshakeFailed rather than a refusal, so isUnsupportedPrivateKeyError answers
// false for it.
std::string readUTF8(SSHWireReader& reader) {
    auto bytes = reader.readString();
    std::string text = textOf(bytes);
    if (!isValidUTF8(text)) throw SSHError::handshakeFailed("String SSH invalid UTF-8");
    return text;
}

// Splits at LF, VT, FF, CR (CR LF counts once), U+0085, U+2028 and U+2029, dropping empty lines.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // An end equal to start is an empty line and adds nothing. The views point into the caller's
    // text, which must outlive them.
    auto push = [&](std::size_t end) {
        if (end > start) lines.push_back(text.substr(start, end - start));
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t width = text::lineBreakLength(text.substr(i));
        if (width == 0) {
            ++i;
            continue;
        }
        push(i);
        i += width;
        start = i;
    }
    push(text.size());
    return lines;
}

// This must match the file's own public blob byte for byte: 4 + 11 for the name and 4 + 32 for the
// key, 51 bytes in all.
ByteBuffer ed25519Blob(std::span<const std::uint8_t> publicKey) {
    ByteBuffer blob;
    appendSSHString(blob, std::string_view("ssh-ed25519"));
    appendSSHString(blob, publicKey);
    return blob;
}

// The point has to stay the last field, because sign takes it back from the final 65 bytes. The
// whole blob is 4 + 19 + 4 + 8 + 4 + 65 = 104 bytes.
ByteBuffer p256Blob(std::span<const std::uint8_t> point) {
    ByteBuffer blob;
    appendSSHString(blob, std::string_view("ecdsa-sha2-nistp256"));
    appendSSHString(blob, std::string_view("nistp256"));
    appendSSHString(blob, point);
    return blob;
}

EVPPKeyPtr makeEd25519PrivateKey(std::span<const std::uint8_t> seed) {
    EVPPKeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    if (!key) throwCryptoError(CryptoError::Kind::invalidKey, "Ed25519 private key");
    return key;
}

// A P-256 key from its scalar and its claimed point; the scalar is checked to lie in 1...n-1.
EVPPKeyPtr makeP256PrivateKey(std::span<const std::uint8_t> scalar, std::span<const std::uint8_t> point) {
    // OSSL_PARAM integers are in the machine's byte order. The scalar arrives with its high byte
    // first, so it is reversed for a little-endian machine.
    SecretBytes littleEndian(scalar.rbegin(), scalar.rend());
    // The parameter constructor takes a non-const char pointer, hence the local array; the length
    // 0 passed with it makes OpenSSL measure the string. prime256v1 is OpenSSL's name for the
    // curve SSH calls nistp256.
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_PRIV_KEY, littleEndian.data(), littleEndian.size()),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(point.data()), point.size()),
        OSSL_PARAM_construct_end()};
    EVPPKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 || EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params) != 1) {
        throwCryptoError(CryptoError::Kind::invalidKey, "P-256 private key");
    }
    EVPPKeyPtr key(raw);
    EVPPKeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    // Importing the parts is not relied on to prove the scalar's range, so it is checked
    // separately. Whether the scalar and the point belong together is left to
    // p256PointMatchesScalar.
    if (!check || EVP_PKEY_private_check(check.get()) != 1) {
        throwCryptoError(CryptoError::Kind::invalidKey, "P-256 private key");
    }
    return key;
}

// Has OpenSSL work out the public point from the scalar and compare it with the stored one. A
// failure to run the check also counts as no match, and the error queue is emptied because the
// caller writes its own message.
bool p256PointMatchesScalar(EVP_PKEY* key) {
    EVPPKeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    bool matches = check && EVP_PKEY_pairwise_check(check.get()) == 1;
    ERR_clear_error();
    return matches;
}

// The first EVP_DigestSign call gives the largest size and the second signs. A null digest is for
// Ed25519, which hashes internally.
ByteBuffer digestSign(EVP_PKEY* key, const EVP_MD* digest, std::span<const std::uint8_t> data) {
    EVPMDCtxPtr ctx(EVP_MD_CTX_new());
    std::size_t length = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, digest, nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, data.data(), data.size()) != 1) {
        throwCryptoError(CryptoError::Kind::libraryFailure, "signature");
    }
    ByteBuffer signature(length);
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, data.data(), data.size()) != 1) {
        throwCryptoError(CryptoError::Kind::libraryFailure, "signature");
    }
    // An ECDSA signature in DER varies in length from one signing to the next, so the unused tail
    // of the buffer is cut off.
    signature.resize(length);
    return signature;
}

}  // namespace

std::string_view SSHPrivateKey::algorithmName(Algorithm algorithm) {
    // Whatever is not Ed25519 is named as ECDSA, so a third algorithm needs its own case here and
    // in algorithmNamed.
    return algorithm == Algorithm::sshEd25519 ? "ssh-ed25519" : "ecdsa-sha2-nistp256";
}

std::optional<SSHPrivateKey::Algorithm> SSHPrivateKey::algorithmNamed(std::string_view name) {
    if (name == "ssh-ed25519") return Algorithm::sshEd25519;
    if (name == "ecdsa-sha2-nistp256") return Algorithm::ecdsaSha2NistP256;
    return std::nullopt;
}

namespace {

// A key file as it is on disk now: a change to any of these reads it again.
struct KeyFileSignature {
    dev_t device = 0;
    // Device and inode catch a file that was replaced under the same path, even if its size and
    // time are equal.
    ino_t inode = 0;
    off_t size = 0;
    // With the mode included, a chmod makes load read the file again and so run the permission
    // check again.
    mode_t mode = 0;
    // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005.
    long long modifiedNanoseconds = 0;
    friend bool operator==(const KeyFileSignature&, const KeyFileSignature&) = default;
};

// Follows symbolic links, so it describes the target file. A failed stat gives nullopt, and load
// then neither reads nor fills the cache.
std::optional<KeyFileSignature> keyFileSignature(const std::string& expanded) {
    struct stat status {};
    if (::stat(expanded.c_str(), &status) != 0) return std::nullopt;
    return KeyFileSignature{status.st_dev, status.st_ino, status.st_size, status.st_mode,
                            static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec};
}

// What the last read of a key file gave, the key or the refusal, for the connects right after it.
struct LoadedKey {
    KeyFileSignature signature;
    // Taken from the steady clock, so setting the system time neither extends nor shortens an
    // entry's life.
    std::chrono::steady_clock::time_point readAt;
    // In a stored entry exactly one of key and refusal is set, and load depends on that when it
    // dereferences them.
    std::optional<SSHPrivateKey> key;
    std::optional<SSHError> refusal;
};

// The mutex is created on first use, which C++ makes thread-safe, so it does not depend on the
// order in which globals are set up.
std::mutex& loadedKeysMutex() {
    static std::mutex mutex;
    return mutex;
}

// Callers must hold loadedKeysMutex for as long as they use the returned reference.
std::map<std::string, LoadedKey>& loadedKeys() {
    static std::map<std::string, LoadedKey> keys;
    return keys;
}

}  // namespace

void SSHPrivateKey::forgetLoadedKeys() {
    const std::lock_guard lock(loadedKeysMutex());
    loadedKeys().clear();
}

// A non-empty passphrase is refused before the file is touched, while an empty one counts as none.
// A fresh cache entry for an unchanged file answers with its key or repeats its refusal; otherwise
// the file is read without holding the lock, so a slow read does not block loads of other keys.
SSHPrivateKey SSHPrivateKey::load(const std::string& path, const std::optional<std::string>& passphrase) {
    if (passphrase && !passphrase->empty()) {
        throw refusal(std::string(onlyUnencrypted) + "cheile cu passphrase se încarcă prin ssh-agent.");
    }
    const std::string expanded = paths::expandingTilde(path);
    // The connects of one dashboard pass, each of which loads the key more than once, read the file once.
    const auto signature = keyFileSignature(expanded);
    // Taken before the read, so an entry's age includes the time the read took.
    const auto now = std::chrono::steady_clock::now();
    if (signature) {
        const std::lock_guard lock(loadedKeysMutex());
        auto& keys = loadedKeys();
        // Clears expired entries for all paths, not just this one, so key material for paths no
        // longer asked for goes at the next load that gets this far.
        std::erase_if(keys, [&](const auto& entry) { return now - entry.second.readAt >= loadedKeyLifetime; });
        if (const auto found = keys.find(expanded); found != keys.end() && found->second.signature == *signature) {
            if (found->second.refusal) throw *found->second.refusal;
            // Returns a copy, since the entry stays for later callers.
            return *found->second.key;
        }
    }
    LoadedKey loaded;
    try {
        // SSHError refusals are kept and can be cached. The std::system_error and
        // std::runtime_error thrown by readKeyFile pass straight out, so the next load tries the
        // file again.
        loaded.key = readKeyFile(expanded);
    } catch (const SSHError& refused) {
        loaded.refusal = refused;
    }
    // The file is examined a second time after the read. If it changed or vanished meanwhile, the
    // content might not belong to the first signature, so the result is still returned but not
    // stored.
    if (signature && signature == keyFileSignature(expanded)) {
        loaded.signature = *signature;
        loaded.readAt = now;
        const std::lock_guard lock(loadedKeysMutex());
        // Stores a copy, because the lines below still throw the refusal or move the key out.
        loadedKeys().insert_or_assign(expanded, loaded);
    }
    if (loaded.refusal) throw *loaded.refusal;
    return std::move(*loaded.key);
}

// The checks run from cheap to costly, and the permissions are tested before any content is read.
SSHPrivateKey SSHPrivateKey::readKeyFile(const std::string& expanded) {
    std::error_code error;
    // With the error_code form a failed lookup does not throw but gives false, so it is reported
    // as a missing file too.
    if (!std::filesystem::exists(expanded, error)) throw refusal("Fișierul cheii private nu există: " + expanded);
    checkFilePermissions(expanded);
    std::ifstream file(expanded, std::ios::binary);
    if (!file) throw std::system_error(errno, std::generic_category(), "open " + expanded);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throw std::system_error(errno, std::generic_category(), "read " + expanded);
    if (!isValidUTF8(text)) throw std::runtime_error("The private key file is not UTF-8 text: " + expanded);
    // Other key formats lack this marker and are sent to the agent instead of failing later as bad
    // base64.
    if (text.find("BEGIN OPENSSH PRIVATE KEY") == std::string::npos) {
        secureWipe(text.data(), text.size());
        throw refusal(std::string(onlyUnencrypted) +
                      "pentru RSA, alte curbe ECDSA sau chei criptate folosește ssh-agent.");
    }
    // The text holds the private key, so it is wiped both when parsing succeeds and when it
    // throws.
    try {
        auto key = parsePEM(text);
        secureWipe(text.data(), text.size());
        return key;
    } catch (...) {
        secureWipe(text.data(), text.size());
        throw;
    }
}

void SSHPrivateKey::checkFilePermissions(const std::string& expandedPath) {
    struct stat status {};
    if (::stat(expandedPath.c_str(), &status) != 0) {
        throw std::system_error(errno, std::generic_category(), "stat " + expandedPath);
    }
    // Drops the file type bits and keeps the permissions. For 0644 the test below gives 044 and
    // refuses; 0600 and 0400 give 0 and pass.
    const unsigned mode = status.st_mode & 07777;
    if ((mode & 077) != 0) {
        std::ostringstream octal;
        octal << std::oct << mode;
        throw refusal("Fișierul cheii private " + expandedPath + " are permisiuni prea permisive (0" + octal.str() +
                      ") și este accesibil altor utilizatori. Rulează `chmod 600 " + expandedPath + "`.");
    }
}

// Skips the BEGIN and END lines, joins the rest and decodes it. Each intermediate buffer is wiped
// as soon as the next stage has its copy.
SSHPrivateKey SSHPrivateKey::parsePEM(std::string_view text) {
    std::string base64;
    for (auto line : splitLines(text)) {
        if (line.starts_with("-----BEGIN") || line.starts_with("-----END")) continue;
        base64 += line;
    }
    auto decoded = decodeBase64(base64);
    secureWipe(base64.data(), base64.size());
    if (!decoded) throw refusal("Conținutul base64 al cheii OpenSSH este invalid");
    SecretBytes bytes(decoded->begin(), decoded->end());
    secureWipe(decoded->data(), decoded->size());
    return parseOpenSSHContainer(bytes);
}

SSHPrivateKey SSHPrivateKey::parseOpenSSHContainer(std::span<const std::uint8_t> bytes) {
    static const char magic[] = "openssh-key-v1";  // with its terminating zero: 15 bytes
    // The size test must come first, since std::equal reads 15 bytes without checking that they
    // exist.
    if (bytes.size() < 15 || !std::equal(magic, magic + 15, bytes.begin())) {
        throw refusal("Header-ul openssh-key-v1 lipsește sau este invalid");
    }
    SSHWireReader reader(bytes.subspan(15));
    const std::string cipher = readUTF8(reader);
    const std::string kdf = readUTF8(reader);
    // The key derivation options are not needed, but they must be read to bring the reader to the
    // key count.
    reader.readString();
    const std::uint32_t count = reader.readUInt32();
    // Tested before the private section is read, because an encrypted section could not be parsed
    // as plain fields.
    if (cipher != "none" || kdf != "none") {
        throw refusal(std::string(onlyUnencrypted) + "cheia OpenSSH criptată trebuie încărcată prin ssh-agent.");
    }
    if (count != 1) {
        throw refusal("Fișierul OpenSSH conține " + std::to_string(count) + " chei; este suportată o singură cheie");
    }
    const ByteBuffer publicBlob = reader.readString();
    ByteBuffer privateBytes = reader.readString();
    SecretBytes section(privateBytes.begin(), privateBytes.end());
    // The reader hands out a plain buffer, so its bytes are moved to a SecretBytes copy and the
    // original is wiped.
    secureWipe(privateBytes.data(), privateBytes.size());
    return parsePrivateSection(section, publicBlob);
}

SSHPrivateKey SSHPrivateKey::parsePrivateSection(std::span<const std::uint8_t> section,
                                                 std::span<const std::uint8_t> publicKeyBlob) {
    SSHWireReader reader(section);
    // The format stores the same number twice. In an unencrypted key a difference points to
    // damaged data.
    const std::uint32_t check1 = reader.readUInt32();
    const std::uint32_t check2 = reader.readUInt32();
    if (check1 != check2) throw refusal("Checkint OpenSSH invalid; cheia pare coruptă");
    // The reader now stands just after the type, where the two key parsers take over.
    const std::string type = readUTF8(reader);
    if (type == "ssh-ed25519") return parseEd25519Key(reader, publicKeyBlob);
    if (type == "ecdsa-sha2-nistp256") return parseECDSAP256Key(reader, publicKeyBlob);
    throw refusal(std::string(onlyUnencrypted) + "algoritmul " + type + " trebuie încărcat prin ssh-agent.");
}

SSHPrivateKey SSHPrivateKey::parseEd25519Key(SSHWireReader& reader, std::span<const std::uint8_t> publicKeyBlob) {
    const ByteBuffer publicKey = reader.readString();
    ByteBuffer privateBytes = reader.readString();
    SecretBytes privateKey(privateBytes.begin(), privateBytes.end());
    secureWipe(privateBytes.data(), privateBytes.size());
    // The key's comment is read and dropped; only then is the remainder pure padding.
    readUTF8(reader);
    checkPadding(reader.readRemaining());
    if (publicKey.size() != 32) throw refusal("Cheia publică ed25519 din OpenSSH are lungime invalidă");
    if (privateKey.size() != 64) throw refusal("Cheia privată ed25519 din OpenSSH are lungime invalidă");
    // The private field is the 32-byte seed followed by the 32-byte public key. The length tests
    // above make this comparison stay inside both buffers.
    if (!std::equal(privateKey.begin() + 32, privateKey.end(), publicKey.begin())) {
        throw refusal("Cheia privată OpenSSH nu corespunde cheii publice embedded");
    }
    ByteBuffer blob = ed25519Blob(publicKey);
    // The four-iterator form also compares lengths, so a longer or shorter blob fails instead of
    // being read past its end.
    if (!std::equal(blob.begin(), blob.end(), publicKeyBlob.begin(), publicKeyBlob.end())) {
        throw refusal("Public key blob-ul OpenSSH nu corespunde cheii publice declarate");
    }
    SecretBytes seed(privateKey.begin(), privateKey.begin() + 32);
    auto key = makeEd25519PrivateKey(seed);
    // The comparisons so far only show that stored copies agree. Deriving the public key from the
    // seed shows that the seed really belongs to it.
    std::uint8_t derived[32];
    std::size_t length = sizeof derived;
    if (EVP_PKEY_get_raw_public_key(key.get(), derived, &length) != 1 || length != 32 ||
        !std::equal(derived, derived + 32, publicKey.begin())) {
        ERR_clear_error();
        throw refusal("Cheia ed25519 nu a putut fi validată criptografic");
    }
    return {Algorithm::sshEd25519, std::move(blob), std::move(seed)};
}

SSHPrivateKey SSHPrivateKey::parseECDSAP256Key(SSHWireReader& reader, std::span<const std::uint8_t> publicKeyBlob) {
    const std::string curve = readUTF8(reader);
    if (curve != "nistp256") throw refusal("Curba ECDSA " + curve + " nu este suportată pentru chei private locale");
    const ByteBuffer point = reader.readString();
    ByteBuffer rawScalar = reader.readMPInt();
    SecretBytes scalarMagnitude(rawScalar.begin(), rawScalar.end());
    secureWipe(rawScalar.data(), rawScalar.size());
    // An mpint drops leading zeros and may add a sign byte, so its length varies; later steps get
    // a fixed 32 bytes.
    SecretBytes scalar = normalizeP256Scalar(scalarMagnitude);
    readUTF8(reader);
    checkPadding(reader.readRemaining());
    // 0x04 marks an uncompressed point, the one form accepted here, with 64 coordinate bytes after
    // it.
    if (point.size() != 65 || point[0] != 0x04) {
        throw refusal("Cheia publică ECDSA P-256 din OpenSSH are format X9.63 invalid");
    }
    ByteBuffer blob = p256Blob(point);
    if (!std::equal(blob.begin(), blob.end(), publicKeyBlob.begin(), publicKeyBlob.end())) {
        throw refusal("Public key blob-ul ECDSA OpenSSH nu corespunde cheii publice declarate");
    }
    // A scalar outside the curve's range throws CryptoError here, while a scalar that does not fit
    // the point becomes a refusal on the next line.
    auto key = makeP256PrivateKey(scalar, point);
    if (!p256PointMatchesScalar(key.get())) throw refusal("Cheia ECDSA P-256 nu a putut fi validată criptografic");
    return {Algorithm::ecdsaSha2NistP256, std::move(blob), std::move(scalar)};
}

// Strips leading zeros, then pads on the left to 32 bytes: a 33-byte value with one leading zero
// becomes 32, and a 31-byte value gains one zero. Input that is empty or all zeros is refused.
SecretBytes SSHPrivateKey::normalizeP256Scalar(std::span<const std::uint8_t> scalar) {
    std::size_t start = 0;
    while (start < scalar.size() && scalar[start] == 0) ++start;
    const std::size_t length = scalar.size() - start;
    if (length == 0) throw refusal("Scalarul privat ECDSA P-256 este gol");
    if (length > 32) throw refusal("Scalarul privat ECDSA P-256 are lungime invalidă");
    SecretBytes normalized(32 - length, 0);
    normalized.insert(normalized.end(), scalar.begin() + static_cast<std::ptrdiff_t>(start), scalar.end());
    return normalized;
}

void SSHPrivateKey::checkPadding(std::span<const std::uint8_t> padding) {
    for (std::size_t k = 0; k < padding.size(); ++k) {
        // Padding counts up from 1, so three bytes must be 1, 2, 3. No padding passes, and the
        // count would wrap to 0 at the 256th byte.
        if (padding[k] != static_cast<std::uint8_t>((k + 1) % 256)) throw refusal("Padding-ul OpenSSH este invalid");
    }
}

// An Ed25519 signature is returned as OpenSSL gives it, while an ECDSA one is converted from DER
// to two mpints, the reverse of ecdsaSignatureToDER. The algorithm name is not part of the result.
ByteBuffer SSHPrivateKey::sign(std::span<const std::uint8_t> data) const {
    if (algorithm == Algorithm::sshEd25519) {
        auto key = makeEd25519PrivateKey(privateKeyMaterial);
        return digestSign(key.get(), nullptr, data);
    }
    // The point is the last 65 bytes of the public-key blob.
    if (publicKeyBlob.size() < 65) throw CryptoError(CryptoError::Kind::invalidKey, "P-256 public key blob");
    auto key = makeP256PrivateKey(privateKeyMaterial, std::span(publicKeyBlob).last(65));
    ByteBuffer der = digestSign(key.get(), EVP_sha256(), data);
    const unsigned char* cursor = der.data();
    ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size()));
    if (signature == nullptr) throwCryptoError(CryptoError::Kind::libraryFailure, "ECDSA signature");
    std::uint8_t r[32];
    std::uint8_t s[32];
    // BN_bn2binpad fills exactly 32 bytes, with zeros on the left, and returns -1 if the number is
    // too large.
    const bool fits = BN_bn2binpad(ECDSA_SIG_get0_r(signature), r, 32) == 32 &&
                      BN_bn2binpad(ECDSA_SIG_get0_s(signature), s, 32) == 32;
    // Freed before the throw below, so the structure is released on both paths; r and s are
    // already copied out.
    ECDSA_SIG_free(signature);
    if (!fits) throw SSHError::authenticationFailed("Semnătura ECDSA P-256 are lungime invalidă");
    ByteBuffer out;
    // Writing mpints changes the fixed width again: leading zeros go, and a value with its top bit
    // set gains a zero byte.
    appendSSHMPInt(out, r);
    appendSSHMPInt(out, s);
    return out;
}

// Recognises the error by phrases in its text, so the wording of refusals matters to callers.
// Other authentication failures, such as loose file permissions, give false, and so does an error
// without detail.
bool isUnsupportedPrivateKeyError(const SSHError& error) {
    if (error.errorCase() != SSHError::Case::authenticationFailed || !error.detail()) return false;
    const auto& detail = *error.detail();
    for (const char* marker : {"Parserul local acceptă doar chei OpenSSH", "Cheile OpenSSH criptate",
                               "nu este suportat încă", "Formatul cheii private"}) {
        if (detail.find(marker) != std::string::npos) return true;
    }
    return false;
}

}  // namespace kestrix
