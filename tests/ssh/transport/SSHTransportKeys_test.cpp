/*
 * Checks key derivation against known answers and then the protection objects built from those
 * keys. Most tests follow the production order: describe a selection, derive six values from
 * secret, hash and session id, and hand keys and selection to make. The refusal cases show which
 * stage rejects which names, and the last test covers the length check for GCM packets on its own.
 */
#include "SSHTestVectors.hpp"

#include "ssh/core/SSHError.hpp"
#include "ssh/transport/SSHTransportKeys.hpp"
#include "ssh/transport/SSHTransportProtection.hpp"

#include <gtest/gtest.h>

namespace kestrix {
namespace ssh_transport_keys_test {

using test::vector;

// Fills the aggregate by position, so it depends on the field order of SSHAlgorithmSelection. One
// MAC name serves both directions, while the ciphers can differ to form mixed selections.
SSHAlgorithmSelection selection(const std::string& c2s, const std::string& s2c, const std::string& mac,
                                const std::string& kex = "curve25519-sha256") {
    return {kex, "ssh-ed25519", c2s, s2c, mac, mac, "none", "none", std::nullopt, std::nullopt};
}

// Copies the secret into an ordinary buffer so that it can be compared with a fixture vector.
ByteBuffer plain(const SecretBytes& bytes) { return ByteBuffer(bytes.begin(), bytes.end()); }

TEST(SSHTransportKeysTest, DerivationMatchesTheKnownAnswers) {
    struct Case {
        std::string prefix;
        std::string secret;
        SSHAlgorithmSelection selection;
    };
    const std::vector<Case> cases = {
        {"kdf.ctr512", "kdf.K", selection("aes256-ctr", "aes256-ctr", "hmac-sha2-512")},          // mpint gains 0x00
        {"kdf.ctr512.K2", "kdf.K2", selection("aes256-ctr", "aes256-ctr", "hmac-sha2-512")},      // leading zeros dropped
        {"kdf.gcm128", "kdf.K", selection("aes128-gcm@openssh.com", "aes128-gcm@openssh.com", "hmac-sha1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        // Hash and session id come from separate vectors here, whereas the handshake test passes
        // one value for both. The suffixes A to F are the letters SSH mixes into the hash for each
        // key: IVs first, then encryption keys, then integrity keys, with client to server ahead
        // of server to client in each pair.
        const auto keys = SSHTransportKeys::derive(vector(c.secret), vector("kdf.H"), vector("kdf.SID"), c.selection);
        EXPECT_EQ(plain(keys.clientToServerIV), vector(c.prefix + ".A"));
        EXPECT_EQ(plain(keys.serverToClientIV), vector(c.prefix + ".B"));
        EXPECT_EQ(plain(keys.clientToServerEncryptionKey), vector(c.prefix + ".C"));
        EXPECT_EQ(plain(keys.serverToClientEncryptionKey), vector(c.prefix + ".D"));
        EXPECT_EQ(plain(keys.clientToServerIntegrityKey), vector(c.prefix + ".E"));
        EXPECT_EQ(plain(keys.serverToClientIntegrityKey), vector(c.prefix + ".F"));
    }
}

// Each case has one unsupported name, and the error must quote it. In the second only the
// client-to-server cipher is unknown, so a valid cipher in the other direction does not help. The
// third refuses hmac-sha1 with CTR, although the GCM case above derives keys with the same MAC
// name.
TEST(SSHTransportKeysTest, RefusesNamesOutsideTheTablesWithTheFirstFailingName) {
    struct Case {
        SSHAlgorithmSelection selection;
        std::string text;
    };
    const std::vector<Case> cases = {
        {selection("aes256-ctr", "aes256-ctr", "hmac-sha2-256", "diffie-hellman-group14-sha256"),
         "Algoritmul KEX diffie-hellman-group14-sha256 nu are KDF mapat încă"},
        {selection("aes192-ctr", "aes256-ctr", "hmac-sha2-256"), "Cipherul aes192-ctr nu este suportat pentru derivarea IV"},
        {selection("aes128-ctr", "aes128-ctr", "hmac-sha1"),
         "MAC-ul hmac-sha1 nu este suportat pentru derivarea cheii de integritate"},
    };
    const auto& k = vector("kdf.K");
    for (const auto& c : cases) {
        test::expectSSHError([&] { SSHTransportKeys::derive(k, vector("kdf.H"), vector("kdf.SID"), c.selection); },
                             SSHError::handshakeFailed(c.text));
    }
}

// Derivation accepts a different cipher family in each direction, but make needs both directions
// to be GCM or both CTR. The refusal therefore comes one step later than for unknown names.
TEST(SSHTransportKeysTest, MixedProtectionsDeriveButAreRefusedWhenMade) {
    const auto mixed = selection("aes256-gcm@openssh.com", "aes128-ctr", "hmac-sha2-256");
    const auto keys = SSHTransportKeys::derive(vector("kdf.K"), vector("kdf.H"), vector("kdf.SID"), mixed);
    test::expectSSHError([&] { SSHTransportProtection::make(keys, mixed, 0, 0); },
                         SSHError::handshakeFailed("Combinația de ciphers negociată nu este suportată încă: "
                                                   "c2s=aes256-gcm@openssh.com, s2c=aes128-ctr"));
}

TEST(SSHTransportKeysTest, MakeChoosesTheProtectionAndCopiesShareIt) {
    // AEAD_AES_128_GCM is accepted as another name for a GCM cipher, and the two directions may
    // use different key sizes.
    const auto gcm = selection("aes256-gcm@openssh.com", "AEAD_AES_128_GCM", "hmac-sha1");
    const auto gcmKeys = SSHTransportKeys::derive(vector("kdf.K"), vector("kdf.H"), vector("kdf.SID"), gcm);
    const auto protection = SSHTransportProtection::make(gcmKeys, gcm, 7, 7);
    ASSERT_NE(protection.aesGCM(), nullptr);
    // Sealing through the copy must show up in the original's counter. If copies had their own
    // state, two holders could encrypt under the same GCM nonce. The count is 1 even though make
    // was given 7, so it counts packets sealed and not sequence numbers.
    const auto copy = protection;
    copy.seal(ByteBuffer{1, 2, 3});
    EXPECT_EQ(protection.aesGCM()->outbound.protectedPacketCount(), 1u);

    const auto ctr = selection("aes128-ctr", "aes256-ctr", "hmac-sha2-512");
    const auto ctrKeys = SSHTransportKeys::derive(vector("kdf.K"), vector("kdf.H"), vector("kdf.SID"), ctr);
    // Starting the outbound number at 2^31 reaches the CTR packet limit on the first seal, without
    // sending billions of packets. The last argument is the inbound number, which stays
    // independent at 5.
    const auto numbered = SSHTransportProtection::make(ctrKeys, ctr, 2'147'483'648U, 5);
    ASSERT_NE(numbered.ctr(), nullptr);
    EXPECT_EQ(numbered.ctr()->inbound.sequenceNumber, 5u);
    test::expectSSHError([&] { numbered.seal(ByteBuffer{1}); },
                         SSHError::readFailed("Transportul SSH a depășit limita de pachete protejate pentru AES-CTR "
                                              "outbound; reconectare necesară"));
}

TEST(SSHTransportKeysTest, GCMPacketLengthBounds) {
    // The result is the packet length plus the 16-byte tag, so 5 gives 21 and 16777216 gives
    // 16777232. Both are the outermost accepted values; one step beyond either is refused below.
    EXPECT_EQ(checkAESGCMPacketLength(5), 21u);
    EXPECT_EQ(checkAESGCMPacketLength(16'777'216), 16'777'232u);
    test::expectSSHError([] { checkAESGCMPacketLength(4); },
                         SSHError::readFailed("Packet length-ul AES-GCM este invalid: 4"));
    test::expectSSHError([] { checkAESGCMPacketLength(16'777'217); },
                         SSHError::readFailed("Packet length-ul AES-GCM depășește limita acceptată: 16777217"));
}

}  // namespace ssh_transport_keys_test
}  // namespace kestrix
