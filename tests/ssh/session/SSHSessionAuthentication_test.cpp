#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

#include "SessionTestSupport.hpp"
#include "peers/SSHAgentPeer.hpp"
#include "peers/TemporaryAccount.hpp"
#include "ssh/core/SSHAgentClient.hpp"

namespace kestrix {
namespace {

using namespace kestrix::test;

std::string fingerprintOf(const std::filesystem::path& publicKey) {
    std::string output;
    if (runToolWithEnvironment("/usr/bin/ssh-keygen", {"-l", "-E", "sha256", "-f", publicKey.string()}, {}, output) != 0) {
        throw std::runtime_error("ssh-keygen -l failed: " + output);
    }
    const auto start = output.find("SHA256:");
    return output.substr(start, output.find(' ', start) - start);
}

std::size_t folderEntriesStartingWith(const std::filesystem::path& folder, const std::string& prefix) {
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().starts_with(prefix)) ++count;
    }
    return count;
}

TEST(SSHSessionAuthenticationTest, KeyFilesOfEveryTypeAuthenticate) {
    SSHDPeer peer;
    TemporaryDirectory keys("keys");
    // A temporary folder of this process alone, so other test processes' agents do not count below (a short
    // name: an agent socket path has at most 107 bytes).
    const auto temporary = processHome() / "t";
    std::filesystem::create_directory(temporary);
    setenv("TMPDIR", temporary.c_str(), 1);
    // The user's own agent must not receive keys the session loads for itself.
    SSHAgentPeer userAgent;
    setenv("SSH_AUTH_SOCK", userAgent.socketPath().c_str(), 1);

    struct Case {
        std::string type;
        std::optional<int> bits;
        std::string expectedMethod;
    };
    const std::vector<Case> cases{
        {"ed25519", std::nullopt, "private key (id_ed25519, ssh-ed25519)"},
        {"ecdsa", 256, "private key (id_ecdsa, ecdsa-sha2-nistp256)"},
        // The local parser refuses RSA files; they go through an agent of the session's own.
        {"rsa", 3072, "ssh-agent (kestrix-test, rsa-sha2-512)"},
    };
    for (const auto& c : cases) {
        const auto keyPath = keys.path() / ("id_" + c.type);
        SSHAgentPeer::generateKey(keyPath, c.type, "", "kestrix-test", c.bits);
        peer.authorizeKey(readFileText(keyPath.string() + ".pub"));

        SessionHarness harness(requestFor(peer, SSHAuthMethod::privateKey(keyPath.string())));
        harness.connectTrusting();
        EXPECT_EQ(harness.session().currentState(), SSHConnectionState(SSHConnectionState::Case::connected)) << c.type;
        EXPECT_EQ(harness.session().authenticatedAuthMethod(), c.expectedMethod) << c.type;
        EXPECT_TRUE(requestAgentIdentities(userAgent.socketPath()).empty()) << c.type;
        const auto result = harness.run(harness.session().execute("echo ok"));
        EXPECT_EQ(textOf(result.standardOutput), "ok\n") << c.type;
    }
    EXPECT_EQ(folderEntriesStartingWith(temporary, "kestrix-session-agent"), 0u)
        << "the session's own agent is stopped and its folder removed";
}

TEST(SSHSessionAuthenticationTest, AgentIdentitiesAreTriedInOrder) {
    SSHDPeer peer;
    TemporaryDirectory keys("keys");
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, bool>> identities;  // key type, authorized
        std::string expectedMethod;
    };
    const std::vector<Case> cases{
        {"RSA identity signs with rsa-sha2-512", {{"rsa", true}}, "ssh-agent (rsa-0, rsa-sha2-512)"},
        {"refused identity is followed by the next", {{"ed25519", false}, {"ecdsa", true}},
         "ssh-agent (ecdsa-1, ecdsa-sha2-nistp256)"},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SSHAgentPeer agent;
        setenv("SSH_AUTH_SOCK", agent.socketPath().c_str(), 1);
        int index = 0;
        for (const auto& [type, authorized] : c.identities) {
            const auto keyPath = keys.path() / ("agent_" + std::to_string(serial++));
            SSHAgentPeer::generateKey(keyPath, type, "", type + "-" + std::to_string(index++));
            agent.addKey(keyPath);
            if (authorized) peer.authorizeKey(readFileText(keyPath.string() + ".pub"));
        }
        SessionHarness harness(requestFor(peer, SSHAuthMethod::agent()));
        harness.connectTrusting();
        EXPECT_EQ(harness.session().authenticatedAuthMethod(), c.expectedMethod) << c.name;
    }
}

TEST(SSHSessionAuthenticationTest, AgentWithoutSocketNamesTheMissingVariable) {
    SSHDPeer peer;
    unsetenv("SSH_AUTH_SOCK");
    SessionHarness harness(requestFor(peer, SSHAuthMethod::agent()));
    try {
        harness.connectTrusting();
        FAIL() << "agent authentication without an agent must fail";
    } catch (const SSHError& error) {
        EXPECT_EQ(error, SSHError::authenticationFailed("SSH_AUTH_SOCK nu este disponibil. Pornește ssh-agent și reîncearcă."));
    }
    EXPECT_EQ(harness.session().currentState().stateCase(), SSHConnectionState::Case::failed);
}

TEST(SSHSessionAuthenticationTest, PasswordOfALocalAccount) {
    if (!TemporaryAccount::canCreate()) GTEST_SKIP() << "creating a local test account with a password needs root";
    TemporaryAccount account;
    SSHDPeer::Options options;
    options.passwordAuthentication = true;
    SSHDPeer peer(options);
    SessionHarness harness(requestFor(peer.host(), peer.port(), account.name(), SSHAuthMethod::password(account.password())));
    harness.connectTrusting();
    EXPECT_EQ(harness.session().authenticatedAuthMethod(), "password");
    const auto result = harness.run(harness.session().execute("id -un"));
    EXPECT_EQ(textOf(result.standardOutput), account.name() + "\n");
}

TEST(SSHSessionAuthenticationTest, WrongPasswordIsRefusedWithTheServersMethods) {
    SSHDPeer::Options options;
    options.passwordAuthentication = true;
    SSHDPeer peer(options);
    SessionHarness harness(requestFor(peer, SSHAuthMethod::password("definitely-not-the-password")));
    try {
        harness.connectTrusting();
        FAIL() << "a wrong password must be refused";
    } catch (const SSHError& error) {
        EXPECT_EQ(error, SSHError::authenticationFailed(
                             "Autentificarea cu parolă a fost respinsă. Metode disponibile: publickey, password"));
    }
    EXPECT_FALSE(harness.session().authenticatedAuthMethod());
}

TEST(SSHSessionAuthenticationTest, UnknownAndChangedHostKeysStopTheConnect) {
    SSHDPeer::Options options;
    options.hostKeyTypes = {"ed25519"};
    SSHDPeer peer(options);
    const std::string fingerprint = fingerprintOf(peer.hostPublicKeyPath("ed25519"));
    SessionHarness harness(keyRequestFor(peer));

    const SSHError unknown = harness.errorOf(harness.session().connect());
    EXPECT_EQ(unknown, SSHError::hostKeyVerificationFailed("Host key necunoscută pentru 127.0.0.1: " + fingerprint));
    EXPECT_EQ(harness.session().currentState(), SSHConnectionState::failed(unknown));
    ASSERT_TRUE(harness.session().receivedHostKey());
    EXPECT_EQ(harness.session().receivedHostKey()->fingerprint, fingerprint);

    const std::string stale = "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    harness.store().trust(harness.session().request()->host, SSHHostKey{"ssh-ed25519", stale});
    const SSHError changed = harness.errorOf(harness.session().connect());
    EXPECT_EQ(changed, SSHError::hostKeyVerificationFailed("Host key schimbată pentru 127.0.0.1. Stored=" + stale +
                                                           " Received=" + fingerprint));

    harness.run(harness.session().trustHostKey(*harness.session().receivedHostKey()));
    harness.run(harness.session().connect());
    EXPECT_EQ(harness.session().currentState(), SSHConnectionState(SSHConnectionState::Case::connected));
}

}  // namespace
}  // namespace kestrix
