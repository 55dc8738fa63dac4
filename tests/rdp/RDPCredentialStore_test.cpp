/*
 * Checks how RDP passwords and trusted server certificates are kept between sessions. The password
 * tests put a credential store on top of an in-memory secret store and look at both sides: what
 * the credential store answers, and what lies under the service and account name below it. The
 * certificate tests work on a JSON file in a temporary folder and partly read it through a second
 * store on the same path, so they see what reached the disk and not what one object remembers. In
 * both halves a failed operation has to leave the earlier data as it was.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/AtomicFile.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "rdp/RDPCertificateTrustStore.hpp"
#include "rdp/RDPCredentialStore.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

// Half of the key a password is filed under; the other half is the identity's account name. The
// direct lookups below find nothing if the credential store files under another text.
constexpr const char* service = "com.ostren.quaybox.Kestrix.rdp.password";

// An in-memory store whose writes can be refused, as a locked keyring refuses them.
class RefusingSecretStore final : public SecretStore {
public:
    std::optional<std::string> get(const std::string& s, const std::string& a) override { return items.get(s, a); }
    void set(const std::string& s, const std::string& a, const std::string& secret) override {
        // Thrown before the inner store is touched, so a refused write leaves the earlier item in
        // place.
        if (refuseWrites) throw SecretStoreError("the keyring is locked");
        items.set(s, a, secret);
    }
    void remove(const std::string& s, const std::string& a) override { items.remove(s, a); }

    // Public so that a test can plant, read or delete an item without the credential store taking
    // part.
    InMemorySecretStore items;
    bool refuseWrites = false;
};

TEST(RDPCredentialIdentity, AccountNames) {
    struct Row {
        RDPCredentialIdentity identity;
        std::string account;
    };
    // The form is user@host:port, with the domain and a backslash in front unless the domain is
    // empty. A single space is not empty, so it is kept as a domain.
    const std::vector<Row> rows{
        {{"win.lan", 3389, "ana", ""}, "ana@win.lan:3389"},
        {{"win.lan", 13389, "ana", "corp"}, "corp\\ana@win.lan:13389"},
        {{"win.lan", 3389, "ana", " "}, " \\ana@win.lan:3389"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.identity.accountName(), row.account);
    const RDPCredentialIdentity a{"h", 1, "u", ""};
    RDPCredentialIdentity b = a;
    b.domain = "d";
    EXPECT_NE(a, b);
    // Unequal values may share a hash in general; this pair must not, which shows that the domain
    // takes part in it.
    EXPECT_NE(hashValue(a), hashValue(b));
}

TEST(RDPCredentialStore, SetTrimsCachesAndBlankDeletes) {
    auto secrets = std::make_shared<RefusingSecretStore>();
    RDPCredentialStore store(secrets);
    const RDPCredentialIdentity identity{"win.lan", 3389, "ana", ""};
    store.setPassword("  pa ss\n", identity);
    EXPECT_EQ(secrets->items.get(service, "ana@win.lan:3389"), "pa ss");
    // Served from the cache even after another program removed the item.
    secrets->items.remove(service, "ana@win.lan:3389");
    EXPECT_EQ(store.password(identity), "pa ss");
    // Only whitespace trims to nothing. That has to clear the cached copy as well as the item, or
    // the next read would still answer "pa ss".
    store.setPassword(" \n ", identity);
    EXPECT_EQ(store.password(identity), std::nullopt);
    EXPECT_EQ(secrets->items.count(), 0u);
}

TEST(RDPCredentialStore, AMissingAccountIsAskedForEveryTime) {
    auto secrets = std::make_shared<RefusingSecretStore>();
    RDPCredentialStore store(secrets);
    const RDPCredentialIdentity identity{"win.lan", 3389, "ana", ""};
    EXPECT_EQ(store.password(identity), std::nullopt);
    // Written past the credential store, so the answer changes only if the earlier miss was not
    // cached.
    secrets->items.set(service, identity.accountName(), "later");
    EXPECT_EQ(store.password(identity), "later");
}

TEST(RDPCredentialStore, ARefusedWriteKeepsTheStoredPasswordAndReportsIt) {
    auto secrets = std::make_shared<RefusingSecretStore>();
    const RDPCredentialIdentity identity{"win.lan", 3389, "ana", ""};
    secrets->items.set(service, identity.accountName(), "old");
    RDPCredentialStore store(secrets);
    secrets->refuseWrites = true;
    EXPECT_THROW(store.setPassword("new", identity), SecretStoreError);
    EXPECT_EQ(secrets->items.get(service, identity.accountName()), "old");
    // The cache may not take the new value before the write has succeeded, or this would answer
    // "new" while the keyring holds "old".
    EXPECT_EQ(store.password(identity), "old");
}

const std::string fingerprintA =
    "c7:3e:74:da:f8:9c:a0:33:5b:8b:ca:36:ff:13:fb:ca:eb:6c:bd:72:73:cb:10:9b:c9:d5:0f:ab:8e:6f:53:e1";
const std::string fingerprintB =
    "00:3e:74:da:f8:9c:a0:33:5b:8b:ca:36:ff:13:fb:ca:eb:6c:bd:72:73:cb:10:9b:c9:d5:0f:ab:8e:6f:53:e1";

TEST(RDPCertificateTrustStore, TrustIsKeptPerHostAndPortAndReplaced) {
    test::TemporaryDirectory folder("trust");
    const auto file = folder.path() / "known" / "rdp.json";
    RDPCertificateTrustStore store(file);
    // Neither the file nor its folder "known" has been made yet: that reads as an empty list, and
    // the first trust has to create both.
    EXPECT_EQ(store.trustedFingerprint("Win.Lan", 3389), std::nullopt);
    // Host names are trimmed and compared without regard to case, so " Win.Lan " is found again as
    // "win.lan".
    store.trust({" Win.Lan ", 3389, fingerprintA});
    EXPECT_EQ(RDPCertificateTrustStore(file).trustedFingerprint("win.lan", 3389), fingerprintA);
    EXPECT_EQ(store.trustedFingerprint("win.lan", 3390), std::nullopt);
    store.trust({"win.lan", 3389, fingerprintB});
    EXPECT_EQ(store.trustedFingerprint("win.lan", 3389), fingerprintB);

    // Forgetting one host and port leaves the others.
    store.trust({"win.lan", 3390, fingerprintA});
    store.forget(" WIN.lan", 3389);
    EXPECT_EQ(RDPCertificateTrustStore(file).trustedFingerprint("win.lan", 3389), std::nullopt);
    EXPECT_EQ(store.trustedFingerprint("win.lan", 3390), fingerprintA);
    store.forget("win.lan", 3389);
    EXPECT_EQ(store.trustedFingerprint("win.lan", 3390), fingerprintA);
}

TEST(RDPCertificateTrustStore, RefusesWhatCouldBendTheClientsCertificateOption) {
    test::TemporaryDirectory folder("trust");
    const auto file = folder.path() / "rdp.json";
    RDPCertificateTrustStore store(file);
    // The fingerprint becomes part of the client's /cert: option, where a comma starts a further
    // setting. Refused are a text with a comma, 31 byte pairs in place of 32, and a capital hex
    // digit.
    for (const auto& bad : {std::string("aa,ignore"), fingerprintA.substr(3), std::string(fingerprintA).replace(0, 1, "C")}) {
        EXPECT_THROW(store.trust({"h", 1, bad}), std::invalid_argument) << bad;
    }
    // A file that cannot be read is refused and left as it is.
    const std::string tampered = R"({"h:1": "aa:bb,ignore"})";
    writeFileAtomically(file, tampered);
    EXPECT_THROW(store.trustedFingerprint("h", 1), UnreadableFileError);
    // Another host is refused too, because saving it would mean rewriting a list whose present
    // contents could not be read.
    EXPECT_THROW(store.trust({"h", 2, fingerprintA}), UnreadableFileError);
    EXPECT_EQ(test::readFileText(file), tampered);
}

}  // namespace
}  // namespace kestrix
