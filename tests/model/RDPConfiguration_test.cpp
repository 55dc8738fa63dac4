/*
 * Checks the fixed texts and raw values of the RDP enumerations, the disconnected placeholder
 * snapshot, and the JSON form of the RDP settings. The snapshot tests build a Host with rdpHost,
 * pass it to RDPSessionSnapshot::placeholder, and compare the result with the host's own fields,
 * first without and then with an rdpConfiguration. The JSON tests start from a default or edited
 * RDPConfiguration and go through the shared reading and round-trip helpers.
 */
#include "model/RDPConfiguration.hpp"

#include <gtest/gtest.h>

#include "model/Host.hpp"
#include "model/ModelTestSupport.hpp"

namespace kestrix {
namespace {

// rdpConfiguration is left unset here, so placeholder falls back to its defaults unless a test
// assigns one.
Host rdpHost(std::string name, std::string address, std::string user = "admin") {
    Host host;
    host.id = UUID::random();
    host.name = std::move(name);
    host.address = std::move(address);
    host.user = std::move(user);
    host.kind = Host::Kind::rdp;
    return host;
}

TEST(RDPStatusTexts, TitlesAndDetails) {
    EXPECT_EQ(title(RDPConnectionStatus::unavailable), "RDP unavailable");
    EXPECT_EQ(title(RDPConnectionStatus::timeout), "Connection timeout");
    EXPECT_EQ(title(RDPConnectionStatus::authenticationFailed), "Authentication failed");
    EXPECT_EQ(detail(RDPConnectionStatus::timeout), "Handshake-ul ini\u021Bial a expirat.");  // comma-below t
    EXPECT_EQ(detail(RDPConnectionStatus::sessionExpired), "Sesiunea a expirat \u0219i trebuie reconectat\u0103.");
    // The loop walks allCases, so a status added there without a title or detail fails here.
    for (auto status : allCases<RDPConnectionStatus>()) {
        EXPECT_FALSE(title(status).empty());
        EXPECT_FALSE(detail(status).empty());
        // Romanian uses s and t with a comma below. The cedilla letters look nearly the same but
        // are different code points, so a search for their bytes is what tells them apart.
        EXPECT_EQ(detail(status).find("\u015F"), std::string_view::npos);  // no cedilla forms
        EXPECT_EQ(detail(status).find("\u0163"), std::string_view::npos);
    }
}

TEST(RDPEnumerations, RawValues) {
    // The stored text is "auto" although the enumerator is automatic, so saved text can't be
    // derived from enumerator names. Lookup is exact: "FullHD" finds nothing because the stored
    // form is "fullHD".
    EXPECT_EQ(rawValue(RDPResolutionPreset::automatic), "auto");
    EXPECT_EQ(fromRawValue<RDPResolutionPreset>("auto"), RDPResolutionPreset::automatic);
    EXPECT_EQ(fromRawValue<RDPResolutionPreset>("FullHD"), std::nullopt);
    EXPECT_EQ(rawValue(RDPTransportMode::externalClient), "externalClient");
    EXPECT_EQ(allCases<RDPSpecialKey>().size(), 7u);
    EXPECT_EQ(allCases<RDPSpecialKey>().back(), RDPSpecialKey::pasteAsText);
}

TEST(RDPSnapshot, PlaceholderShowsNoSampleFigures) {
    // Two hosts with different names must give the same empty figures, so these can't depend on
    // what the host is called.
    for (const auto& host : {rdpHost("Dev Jump", "10.0.0.5"), rdpHost("prod", "10.0.0.9")}) {
        const auto snapshot = RDPSessionSnapshot::placeholder(host);
        EXPECT_EQ(snapshot.status, RDPConnectionStatus::disconnected);
        EXPECT_EQ(snapshot.operatingSystem, "");
        // Unknown figures are nullopt rather than zero, which keeps a missing reading apart from a
        // real reading of 0.
        EXPECT_EQ(snapshot.uptimeSeconds, std::nullopt);
        EXPECT_EQ(snapshot.cpuPercent, std::nullopt);
        EXPECT_EQ(snapshot.memoryPercent, std::nullopt);
        EXPECT_EQ(snapshot.latencyMilliseconds, std::nullopt);
        EXPECT_EQ(snapshot.connectedAt, std::nullopt);
        EXPECT_EQ(snapshot.hostname, host.name);
        EXPECT_EQ(snapshot.ipAddress, host.address);
        EXPECT_EQ(snapshot.transportMode, RDPTransportMode::unknown);
        EXPECT_EQ(snapshot.transportClientName, std::nullopt);
        EXPECT_EQ(snapshot.message, "Sesiunea remote este oprit\u0103.");
        EXPECT_FALSE(snapshot.isFullscreen);
    }
}

TEST(RDPSnapshot, PlaceholderTakesTheConfigurationOrTheDefaults) {
    auto host = rdpHost("win", "10.0.0.7", "admin");
    auto snapshot = RDPSessionSnapshot::placeholder(host);
    // With no rdpConfiguration there is no domain, so the remote user is the bare user name.
    EXPECT_EQ(snapshot.remoteUser, "admin");
    EXPECT_EQ(snapshot.resolution, RDPResolutionPreset::fullHD);
    EXPECT_EQ(snapshot.scaleMode, RDPScaleMode::fitToWindow);
    EXPECT_EQ(snapshot.quality, RDPQualityPreset::balanced);
    EXPECT_EQ(snapshot.securityMode, RDPSecurityMode::nla);
    EXPECT_TRUE(snapshot.clipboardEnabled);
    EXPECT_FALSE(snapshot.audioRedirectEnabled);

    // Aggregate initialisation goes by position, so the order must match the members of
    // RDPConfiguration; the last two flags are clipboard and audio. Each value differs from the
    // default checked above, so a field that placeholder failed to copy would be noticed.
    host.rdpConfiguration = RDPConfiguration{"CORP", RDPResolutionPreset::qhd, RDPScaleMode::actualSize,
                                             RDPQualityPreset::lowBandwidth, RDPSecurityMode::fallback, false, true};
    snapshot = RDPSessionSnapshot::placeholder(host);
    // The domain goes before the user with one backslash between them; the second one is just the
    // C++ escape.
    EXPECT_EQ(snapshot.remoteUser, "CORP\\admin");
    EXPECT_EQ(snapshot.resolution, RDPResolutionPreset::qhd);
    EXPECT_EQ(snapshot.scaleMode, RDPScaleMode::actualSize);
    EXPECT_EQ(snapshot.quality, RDPQualityPreset::lowBandwidth);
    EXPECT_EQ(snapshot.securityMode, RDPSecurityMode::fallback);
    EXPECT_FALSE(snapshot.clipboardEnabled);
    EXPECT_TRUE(snapshot.audioRedirectEnabled);
}

TEST(RDPConfigurationJSON, Reading) {
    const auto valid = toJSON(RDPConfiguration{}, DateCoding::secondsSinceReferenceDate);
    EXPECT_EQ(valid.size(), 7u);
    // valid is const, so this lookup can't add a missing key and requires that the key exists.
    EXPECT_EQ(valid["resolution"], "fullHD");
    // Unknown keys are ignored, while a missing flag, a null domain or the text "true" in place of
    // a flag fails the read.
    test::checkReading<RDPConfiguration>(valid,
                                         {
                                             {"extra key", test::setting("gateway", "x"), true},
                                             {"missing audio flag", test::removing("audioRedirectEnabled"), false},
                                             {"capitalised resolution", test::setting("resolution", "FullHD"), false},
                                             {"null domain", test::setting("domain", nullptr), false},
                                             {"flag as text", test::setting("clipboardEnabled", "true"), false},
                                         },
                                         DateCoding::secondsSinceReferenceDate);
}

// No trimming happens while writing or reading, so " CORP " comes back with both blanks. The
// automatic preset passes through its differing stored text "auto" on the way.
TEST(RDPConfigurationJSON, DomainKeepsItsBlanks) {
    RDPConfiguration configuration;
    configuration.domain = " CORP ";
    configuration.resolution = RDPResolutionPreset::automatic;
    const auto back = test::roundTrip(configuration, DateCoding::iso8601);
    EXPECT_EQ(back, configuration);
    EXPECT_EQ(back.domain, " CORP ");
}

}  // namespace
}  // namespace kestrix
