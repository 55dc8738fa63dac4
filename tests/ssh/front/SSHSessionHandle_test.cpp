/*
 * Checks how a request is matched to an SSH back end, before a connect and again after a failure,
 * and what a handle answers when its session has had no request. The choice tests are tables: each
 * row builds a request with requestWith, hands it to a static function of SSHSessionHandle and
 * compares the result with the row. Real key files feed the rows whose outcome hangs on a file's
 * content, and no test calls connect. User-visible texts are compared whole, so a changed word in
 * the handle or the key loader shows up here.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peers/PeerProcess.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/front/SSHSessionHandle.hpp"
#include "ssh/library/LibrarySSHRuntime.hpp"
#include "ssh/library/LibrarySSHSession.hpp"
#include "ssh/transport/NetworkConnectionLimiter.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace ssh_session_handle_test {

using test::TemporaryDirectory;

// Kept apart from the back-end names because chooseBackend puts "from -> to: " before it, while
// unsupportedPrivateKeyReason returns it bare. Each row adds the ending for its own refusal.
const std::string loaderPrefix =
    "Autentificarea SSH a eșuat: Parserul local acceptă doar chei OpenSSH ed25519 sau ecdsa-sha2-nistp256 necriptate; ";
const std::string proxyJumpNote = "Library SSH -> Kestrix custom: ProxyJump folosește transportul custom pentru jump hosts.";
const std::string agentNote =
    "Library SSH -> Kestrix custom: ssh-agent folosește transportul custom deoarece Library SSH cere o cheie privată locală, "
    "nu un signer extern.";

// Key files made once per test: a plain ed25519 key the library takes, and an encrypted one it cannot.
class KeyFiles {
public:
    // The two keys differ only in the passphrase given with -N, where an empty one leaves the key
    // unencrypted. ssh-keygen asks before it overwrites a file, so the two names must stay
    // different.
    KeyFiles() {
        test::runTool("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", plain().string()});
        test::runTool("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "secret", "-f", encrypted().string()});
    }
    std::filesystem::path plain() const { return folder_.path() / "id_plain"; }
    std::filesystem::path encrypted() const { return folder_.path() / "id_encrypted"; }
    // The constructor never makes this file, so the path stands for a key that is gone.
    std::filesystem::path missing() const { return folder_.path() / "id_missing"; }

private:
    // Member initialisation comes before the constructor body, which already needs this folder to
    // work out its paths.
    TemporaryDirectory folder_{"keys"};
};

// An omitted proxyJump stays nullopt, whereas "" gives a set but empty value. The tables rely on
// that difference, so the two must not be merged here.
SSHConnectionRequest requestWith(SSHTransportPreference preference, SSHAuthMethod auth,
                                 std::optional<std::string> proxyJump = std::nullopt) {
    SSHConnectionRequest request;
    request.host.hostname = "127.0.0.1";
    request.host.port = 22;
    request.host.username = "user";
    request.host.proxyJump = std::move(proxyJump);
    request.authMethod = std::move(auth);
    request.transportPreference = preference;
    return request;
}

TEST(SSHSessionHandleTest, ChooseBackendFollowsPreferenceProxyJumpAgentAndKeyLoader) {
    // The requests hold path strings only, so the owner of the files has to stay alive until the
    // loop below has ended.
    const KeyFiles keys;
    using P = SSHTransportPreference;
    using B = SSHTransportBackend;
    struct Case {
        std::string name;
        SSHConnectionRequest request;
        B backend;
        std::optional<std::string> note;
    };
    // The rows fix an order of precedence. An explicit custom preference wins without a note, as
    // nothing was overridden; then ProxyJump, then the agent, then the key loader's verdict. With
    // automatic, agent and "jump" together, the note is therefore the ProxyJump one. Empty values
    // differ by field: an empty ProxyJump counts as set, an empty passphrase as none. A missing
    // key file stays on the library without a note.
    const std::vector<Case> cases{
        {"custom with agent", requestWith(P::custom, SSHAuthMethod::agent()), B::custom, std::nullopt},
        {"custom with ProxyJump", requestWith(P::custom, SSHAuthMethod::password("p"), "jump"), B::custom, std::nullopt},
        {"library with ProxyJump", requestWith(P::library, SSHAuthMethod::password("p"), "jump"), B::custom, proxyJumpNote},
        {"automatic with empty ProxyJump", requestWith(P::automatic, SSHAuthMethod::password("p"), ""), B::custom,
         proxyJumpNote},
        {"ProxyJump wins over agent", requestWith(P::automatic, SSHAuthMethod::agent(), "jump"), B::custom, proxyJumpNote},
        {"automatic with agent", requestWith(P::automatic, SSHAuthMethod::agent()), B::custom, agentNote},
        {"library with agent", requestWith(P::library, SSHAuthMethod::agent()), B::custom, agentNote},
        {"encrypted OpenSSH key",
         requestWith(P::automatic, SSHAuthMethod::privateKey(keys.encrypted().string())), B::custom,
         "Library SSH -> Kestrix custom: " + loaderPrefix + "cheia OpenSSH criptată trebuie încărcată prin ssh-agent."},
        {"any passphrase, even for a plain key",
         requestWith(P::library, SSHAuthMethod::privateKey(keys.plain().string(), "pw")), B::custom,
         "Library SSH -> Kestrix custom: " + loaderPrefix + "cheile cu passphrase se încarcă prin ssh-agent."},
        {"empty passphrase", requestWith(P::library, SSHAuthMethod::privateKey(keys.plain().string(), "")), B::library,
         std::nullopt},
        {"missing key file", requestWith(P::automatic, SSHAuthMethod::privateKey(keys.missing().string())), B::library,
         std::nullopt},
        {"plain key", requestWith(P::automatic, SSHAuthMethod::privateKey(keys.plain().string())), B::library, std::nullopt},
        {"password", requestWith(P::library, SSHAuthMethod::password("p")), B::library, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto choice = SSHSessionHandle::chooseBackend(c.request);
        EXPECT_EQ(choice.backend, c.backend);
        // Both sides are optionals, so an empty note would not pass for an absent one.
        EXPECT_EQ(choice.note, c.note);
    }
}

TEST(SSHSessionHandleTest, UnsupportedPrivateKeyReasonOnlyForKeysTheLoaderRefusesAsUnsupported) {
    const KeyFiles keys;
    // Group or other access is a refusal of another kind: the library back end reports it itself.
    const auto loose = keys.plain().parent_path() / "id_loose";
    // A copy is loosened rather than the key itself, because the "plain key" row needs the
    // original with its strict mode.
    std::filesystem::copy_file(keys.plain(), loose);
    // With add, the owner's bits stay: 0600 from ssh-keygen becomes 0640. Replacing the mode would
    // leave the owner unable to read the file, which is another failure than the one meant here.
    std::filesystem::permissions(loose, std::filesystem::perms::group_read, std::filesystem::perm_options::add);
    struct Case {
        std::string name;
        SSHAuthMethod auth;
        std::optional<std::string> reason;
    };
    // An empty reason does not mean that the key is usable. It covers a good key, a method without
    // a key file, and keys that fail for a cause other than their format.
    const std::vector<Case> cases{
        {"encrypted OpenSSH key", SSHAuthMethod::privateKey(keys.encrypted().string()),
         loaderPrefix + "cheia OpenSSH criptată trebuie încărcată prin ssh-agent."},
        {"missing file", SSHAuthMethod::privateKey(keys.missing().string()), std::nullopt},
        {"readable by the group", SSHAuthMethod::privateKey(loose.string()), std::nullopt},
        {"plain key", SSHAuthMethod::privateKey(keys.plain().string()), std::nullopt},
        {"password", SSHAuthMethod::password("p"), std::nullopt},
        {"agent", SSHAuthMethod::agent(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SSHSessionHandle::unsupportedPrivateKeyReason(requestWith(SSHTransportPreference::automatic, c.auth)),
                  c.reason);
    }
}

TEST(SSHSessionHandleTest, FallbackBackendRetriesOnlyLibraryFailuresTheOwnStackCanCarry) {
    using P = SSHTransportPreference;
    using B = SSHTransportBackend;
    // This error and the next have the same error case and differ only in their text, so the rows
    // using them show that the text decides.
    const auto unsupported = SSHError::authenticationFailed("Formatul cheii private nu este recunoscut");
    const auto rejected = SSHError::authenticationFailed("Autentificarea cu cheia a fost respinsă");
    const auto socket = SSHError::socketOpenFailed("refuzat");
    const auto key = SSHAuthMethod::privateKey("/k");
    struct Case {
        std::string name;
        SSHError error;
        SSHConnectionRequest request;
        B failed;
        std::optional<B> fallback;
    };
    // For a key, both the error case and a marker in the text must fit: the marker inside a
    // handshakeFailed error gives no fallback, while one in the middle of an authenticationFailed
    // text does. ProxyJump and agent requests fall back even on a plain socket error. A failed
    // custom back end, or a custom preference, ends the matter.
    const std::vector<Case> cases{
        {"unsupported key on the library", unsupported, requestWith(P::automatic, key), B::library, B::custom},
        {"each marker counts", SSHError::authenticationFailed("x Cheile OpenSSH criptate y"),
         requestWith(P::library, key), B::library, B::custom},
        {"unsupported marker in another case", SSHError::handshakeFailed("Formatul cheii private"),
         requestWith(P::automatic, key), B::library, std::nullopt},
        {"rejected key", rejected, requestWith(P::automatic, key), B::library, std::nullopt},
        {"same error with a password", unsupported, requestWith(P::automatic, SSHAuthMethod::password("p")), B::library,
         std::nullopt},
        {"own stack is never retried", unsupported, requestWith(P::automatic, key), B::custom, std::nullopt},
        {"preference custom", unsupported, requestWith(P::custom, key), B::library, std::nullopt},
        {"ProxyJump host", socket, requestWith(P::automatic, SSHAuthMethod::password("p"), "jump"), B::library, B::custom},
        {"agent", socket, requestWith(P::library, SSHAuthMethod::agent()), B::library, B::custom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SSHSessionHandle::fallbackBackend(c.error, c.request, c.failed), c.fallback);
    }
}

TEST(SSHSessionHandleTest, FallbackDescriptionJoinsTheDisplayNames) {
    EXPECT_EQ(SSHSessionHandle::fallbackDescription(SSHTransportBackend::library, SSHTransportBackend::custom, "why"),
              "Library SSH -> Kestrix custom: why");
    // An empty reason keeps the separator, so the text ends in a colon and a space.
    EXPECT_EQ(SSHSessionHandle::fallbackDescription(SSHTransportBackend::custom, SSHTransportBackend::library, ""),
              "Kestrix custom -> Library SSH: ");
}

TEST(SSHSessionHandleTest, HandleWithoutRequestKnowsNoHostKeyAndTrustsNone) {
    const TemporaryDirectory folder("handle");
    auto store = std::make_shared<SSHHostKeyStore>(folder.path() / "known_hosts.json");
    // Declared before the handle and so destroyed after it, since the session inside the handle is
    // built on this runtime.
    LibrarySSHRuntime runtime(1);
    SSHSessionHandle handle(std::make_shared<LibrarySSHSession>(store, runtime, std::make_shared<NetworkConnectionLimiter>()));
    EXPECT_EQ(handle.transportBackend(), SSHTransportBackend::library);
    EXPECT_FALSE(handle.transportFallbackDescription().has_value());
    EXPECT_FALSE(handle.receivedHostKey().has_value());
    // The host to look a key up under comes from the request. Without one the answer has to be
    // unknown, neither a match nor a changed key.
    EXPECT_EQ(handle.verifyHostKey(SSHHostKey{"ssh-ed25519", "SHA256:abc"}), SSHHostKeyVerificationResult::unknown());
    EXPECT_EQ(handle.connectionState(), SSHConnectionState(SSHConnectionState::Case::idle));
}

}  // namespace ssh_session_handle_test
}  // namespace kestrix
