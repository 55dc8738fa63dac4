/*
 * Checks the plain values that describe a connection: errors, states, requests, proxies and the
 * SSH view of a saved host. Most tests build a value, change one thing and compare, so equality
 * has to notice each difference that matters, down to the proxy password. The JSON tests write a
 * value, read it back and then damage a copy, to show that missing or invalid fields throw and are
 * not replaced by defaults. Secrets get tests of their own: they can be removed from a request,
 * and a proxy's password stays out of its JSON.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_set>
#include <vector>

#include "model/Host.hpp"
#include "ssh/core/SSHConnectionRequest.hpp"
#include "ssh/core/SSHConnectionState.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHost.hpp"

namespace kestrix {
namespace {

TEST(SSHErrorTest, DescriptionAndEquality) {
    EXPECT_EQ(SSHError::timeout().description(), "Operațiunea SSH a depășit timpul de așteptare");
    EXPECT_EQ(SSHError::timeout("").description(), "Operațiunea SSH a depășit timpul de așteptare");
    // Both show the same text, yet an absent detail and an empty one are different values.
    EXPECT_NE(SSHError::timeout(), SSHError::timeout(""));
    EXPECT_EQ(SSHError::authenticationFailed("cheie respinsă").description(), "Autentificarea SSH a eșuat: cheie respinsă");
    EXPECT_STREQ(SSHError::disconnected().what(), "Conexiunea SSH s-a întrerupt");
    EXPECT_NE(SSHError::readFailed("x"), SSHError::writeFailed("x"));
    EXPECT_EQ(SSHError::unknown("x"), SSHError::unknown("x"));
}

TEST(SSHConnectionStateTest, FailedComparesErrors) {
    EXPECT_EQ(SSHConnectionState::failed(SSHError::timeout("a")), SSHConnectionState::failed(SSHError::timeout("a")));
    EXPECT_NE(SSHConnectionState::failed(SSHError::timeout("a")), SSHConnectionState::failed(SSHError::timeout("b")));
    EXPECT_NE(SSHConnectionState(SSHConnectionState::Case::idle), SSHConnectionState(SSHConnectionState::Case::connected));
}

// The proxy carries a password whatever the method is, so even the agent case has a secret to
// lose.
SSHConnectionRequest requestWithSecrets(SSHAuthMethod method) {
    SSHConnectionRequest request;
    request.host.hostname = "srv";
    request.authMethod = std::move(method);
    request.networkProxy = {NetworkProxyKind::socks5, "proxy", 1080, true, "u", "proxy-secret"};
    return request;
}

TEST(SSHConnectionRequestTest, RemovingSecretsDropsEverySecretAndIsIdempotent) {
    struct Case {
        const char* name;
        SSHAuthMethod method;
        SSHAuthMethod expected;
    };
    // A password login stays one, with empty text. A key login keeps its path and loses the
    // passphrase. An agent login has nothing to remove.
    const std::vector<Case> cases{
        {"password", SSHAuthMethod::password("hunter2"), SSHAuthMethod::password("")},
        {"key", SSHAuthMethod::privateKey("~/.ssh/id", "pass"), SSHAuthMethod::privateKey("~/.ssh/id")},
        {"agent", SSHAuthMethod::agent(), SSHAuthMethod::agent()},
    };
    for (const auto& c : cases) {
        const auto request = requestWithSecrets(c.method);
        const auto clean = request.removingSecrets();
        EXPECT_EQ(clean.authMethod, c.expected) << c.name;
        EXPECT_FALSE(clean.networkProxy.password.has_value()) << c.name;
        EXPECT_EQ(clean.host, request.host) << c.name;
        EXPECT_EQ(clean.networkProxy.username, "u") << c.name;
        EXPECT_EQ(clean.removingSecrets(), clean) << c.name;
    }
}

TEST(SSHConnectionRequestTest, ProxyPasswordTakesPartInEqualityAndHashing) {
    auto a = requestWithSecrets(SSHAuthMethod::agent());
    auto b = a;
    b.networkProxy.password.reset();
    EXPECT_NE(a, b);
    // The second a must fall together with the first, while b, which lacks only the proxy
    // password, stays apart: two elements.
    std::unordered_set<SSHConnectionRequest> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
}

TEST(SSHTransportEnumsTest, RawValuesRoundTripAndUnknownGivesNothing) {
    for (auto preference : allSSHTransportPreferences) EXPECT_EQ(sshTransportPreferenceFromString(toString(preference)), preference);
    // Upper and lower case matter, and neither an unknown nor an empty text falls back to a
    // default.
    EXPECT_FALSE(sshTransportPreferenceFromString("Automatic"));
    EXPECT_FALSE(sshTransportPreferenceFromString(""));
    EXPECT_EQ(displayName(SSHTransportBackend::library), "Library SSH");
    EXPECT_EQ(displayName(SSHTransportBackend::custom), "Kestrix custom");
    EXPECT_EQ(sshTransportBackendFromString("custom"), SSHTransportBackend::custom);
    EXPECT_EQ(authMethodKindFromString("privateKey"), SSHAuthMethod::Kind::privateKey);
    EXPECT_FALSE(authMethodKindFromString("key"));
}

TEST(SSHHostTest, JsonLeavesOutAbsentOptionalsAndRoundTrips) {
    SSHHost host;
    host.id = *UUID::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    host.displayName = "Web";
    host.hostname = "web.example";
    host.port = 2222;
    host.username = "ops";
    const nlohmann::json json = host;
    EXPECT_FALSE(json.contains("environmentTag"));
    EXPECT_FALSE(json.contains("proxyJump"));
    EXPECT_EQ(json.at("id"), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    EXPECT_EQ(json.at("preferredAuthKind"), "privateKey");
    EXPECT_EQ(json.get<SSHHost>(), host);

    host.environmentTag = "prod";
    host.proxyJump = "a,b";
    const nlohmann::json full = host;
    EXPECT_EQ(full.get<SSHHost>(), host);

    // Each damaged copy starts again from valid JSON, so the one change made to it is what causes
    // the exception.
    auto broken = full;
    broken["preferredAuthKind"] = "kerberos";
    EXPECT_THROW(broken.get<SSHHost>(), nlohmann::json::exception);
    broken = full;
    broken.erase("port");
    EXPECT_THROW(broken.get<SSHHost>(), nlohmann::json::exception);

    // A port must be a whole number from 1 to 65535: 22.0 counts as 22, while 22.5, the text "22"
    // and 0 are refused. 1e10 does not fit a 32-bit int and 70000.9 is too large as well as
    // fractional; both must throw and not be cut down to some other port.
    const std::vector<std::pair<nlohmann::json, std::optional<int>>> ports = {
        {22, 22}, {22.0, 22}, {65535, 65535}, {1e10, std::nullopt}, {70000.9, std::nullopt}, {70000, std::nullopt},
        {-5, std::nullopt}, {0, std::nullopt}, {"22", std::nullopt}, {22.5, std::nullopt},
    };
    for (const auto& [port, expected] : ports) {
        auto candidate = full;
        candidate["port"] = port;
        if (expected) {
            EXPECT_EQ(candidate.get<SSHHost>().port, *expected) << port;
        } else {
            EXPECT_THROW(candidate.get<SSHHost>(), nlohmann::json::exception) << port;
        }
    }
}

// Sets only what a test needs to tell hosts apart; the remaining fields keep their defaults, and a
// test fills in those it checks.
Host savedHost(std::string name, std::string address) {
    Host host;
    host.id = UUID::random();
    host.name = std::move(name);
    host.address = std::move(address);
    host.user = "root";
    return host;
}

TEST(HostSSHView, CopiesFieldsAndCleansProxyJump) {
    auto host = savedHost("web", "web.example.net");
    host.port = 2222;
    host.tag = "PROD";
    host.health = Host::Health::crit;
    host.proxyJump = " jump1 ,, jump2 \n";
    const auto view = sshHost(host);
    // Ends the test when there is no view, since the lines that follow dereference it.
    ASSERT_TRUE(view);
    EXPECT_EQ(view->id, host.id);
    EXPECT_EQ(view->displayName, "web");
    EXPECT_EQ(view->hostname, "web.example.net");
    EXPECT_EQ(view->port, 2222);
    EXPECT_EQ(view->username, "root");
    EXPECT_EQ(view->preferredAuthKind, SSHAuthMethod::Kind::privateKey);
    EXPECT_EQ(view->environmentTag, "PROD");
    // The list is split at commas, its entries are trimmed and empty ones dropped.
    EXPECT_EQ(view->proxyJump, "jump1,jump2");

    host.proxyJump = " , ,";
    // When only commas and blanks are given, nothing remains and the field is absent, not an empty
    // string.
    EXPECT_EQ(sshHost(host)->proxyJump, std::nullopt);

    // Only a host that offers SSH has a view.
    host.kind = Host::Kind::rdp;
    // With a list of supported kinds, an rdp host that also lists ssh has a view. Without the list
    // its kind alone counts, and rdp gives none.
    host.supportedKinds = std::vector<Host::Kind>{Host::Kind::ssh, Host::Kind::rdp};
    EXPECT_TRUE(sshHost(host).has_value());
    host.supportedKinds.reset();
    EXPECT_FALSE(sshHost(host).has_value());
}

// A proxy counts as configured when its kind is not none and its host is more than blanks. Port 0
// does not prevent it.
TEST(NetworkProxyConfigurationTest, IsConfigured) {
    EXPECT_FALSE((NetworkProxyConfiguration{NetworkProxyKind::none, "h", 1, false, "", std::nullopt}.isConfigured()));
    EXPECT_FALSE((NetworkProxyConfiguration{NetworkProxyKind::socks5, "   ", 1, false, "", std::nullopt}.isConfigured()));
    EXPECT_TRUE((NetworkProxyConfiguration{NetworkProxyKind::httpConnect, "h", 0, false, "", std::nullopt}.isConfigured()));
}

TEST(NetworkProxyConfigurationTest, JsonNeverCarriesThePassword) {
    NetworkProxyConfiguration configuration{NetworkProxyKind::httpConnect, "proxy", 3128, true, "alice", "s3cret"};
    const nlohmann::json json = configuration;
    EXPECT_FALSE(json.contains("password"));
    // Searches the whole text, so a password written under some other key would be found too.
    EXPECT_EQ(json.dump().find("s3cret"), std::string::npos);
    auto decoded = json.get<NetworkProxyConfiguration>();
    EXPECT_FALSE(decoded.password.has_value());
    // Once the password is put back the two are equal, so nothing else was lost on the way.
    decoded.password = "s3cret";
    EXPECT_EQ(decoded, configuration);

    auto legacy = json;
    // A password found in stored JSON is ignored when read and is not an error.
    legacy["password"] = "old";
    EXPECT_FALSE(legacy.get<NetworkProxyConfiguration>().password.has_value());

    auto missingPort = json;
    missingPort.erase("port");
    EXPECT_THROW(missingPort.get<NetworkProxyConfiguration>(), nlohmann::json::exception);
    auto unknownKind = json;
    unknownKind["kind"] = "socks4";
    EXPECT_THROW(unknownKind.get<NetworkProxyConfiguration>(), nlohmann::json::exception);

    // As with a host's port, fractions and numbers out of range throw, but here 0 is accepted.
    const std::vector<std::pair<nlohmann::json, std::optional<int>>> ports = {
        {3128, 3128}, {0, 0}, {65535, 65535}, {1e10, std::nullopt}, {70000.9, std::nullopt}, {-5, std::nullopt}, {8080.5, std::nullopt},
    };
    for (const auto& [port, expected] : ports) {
        auto candidate = json;
        candidate["port"] = port;
        if (expected) {
            EXPECT_EQ(candidate.get<NetworkProxyConfiguration>().port, *expected) << port;
        } else {
            EXPECT_THROW(candidate.get<NetworkProxyConfiguration>(), nlohmann::json::exception) << port;
        }
    }
}

}  // namespace
}  // namespace kestrix
