/*
 * Checks how a Host works out its connection kinds and capabilities, how a folder name is
 * normalised, and which JSON documents decode into hosts and folders. The tests on kinds and
 * capabilities build a host in memory, alter a few fields and compare the derived list. The JSON
 * tests start from a minimal valid document, edit it row by row, and then write full values out
 * and read them back. No test leaves state behind for another, so they can run in any order.
 */
#include "model/Host.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "model/ModelTestSupport.hpp"

namespace kestrix {
namespace {

using Kind = Host::Kind;
using Cap = Host::Capability;

// Leaves kind, port, health and the optional fields at their defaults. The tests depend on the
// default kind being SSH. Each call draws a new id, so two hosts built with the same name still
// differ.
Host sshHostNamed(std::string name, std::string address = "10.0.0.1") {
    Host host;
    host.id = UUID::random();
    host.name = std::move(name);
    host.address = std::move(address);
    host.user = "root";
    return host;
}

// Holds the required keys only, so a test can add an optional key or remove a required one. The id
// is in lower case, which lets AbsentOptionalsStayAbsent see that writing turns it to upper case.
nlohmann::json validHostJSON() {
    return {{"id", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"}, {"name", "web"}, {"address", "10.0.0.1"}, {"port", 22},
            {"user", "root"}, {"kind", "ssh"}, {"health", "online"}};
}

// The primary moves to the front only if the list already holds it, and it is never added: {rdp}
// with primary ssh stays {rdp}. The rest follow in a fixed order, ssh before rdp, whatever the
// input order, and repeats collapse. So {ssh, rdp, ssh} with primary rdp gives {rdp, ssh}.
TEST(HostKinds, NormalizedKinds) {
    struct Case {
        std::vector<Kind> kinds;
        std::optional<Kind> primary;
        std::vector<Kind> expected;
    };
    const std::vector<Case> cases = {
        {{}, Kind::ssh, {}},
        {{Kind::rdp, Kind::ssh}, std::nullopt, {Kind::ssh, Kind::rdp}},
        {{Kind::rdp}, Kind::ssh, {Kind::rdp}},
        {{Kind::ssh, Kind::rdp, Kind::ssh}, Kind::rdp, {Kind::rdp, Kind::ssh}},
    };
    for (const auto& c : cases) EXPECT_EQ(Host::normalizedKinds(c.kinds, c.primary), c.expected);
}

TEST(HostKinds, EffectiveKindsPutThePrimaryFirst) {
    auto host = sshHostNamed("a");
    // With no supported list, the host's own kind is the whole answer.
    EXPECT_EQ(host.effectiveKinds(), std::vector<Kind>{Kind::ssh});
    // An empty list counts the same as an absent one; it doesn't mean a host without kinds.
    host.supportedKinds = std::vector<Kind>{};
    EXPECT_EQ(host.effectiveKinds(), std::vector<Kind>{Kind::ssh});

    host.kind = Kind::rdp;
    // The repeated ssh must collapse, and rdp must come first because it is now the primary,
    // although the list starts with ssh.
    host.supportedKinds = std::vector<Kind>{Kind::ssh, Kind::rdp, Kind::ssh};
    EXPECT_EQ(host.effectiveKinds(), (std::vector<Kind>{Kind::rdp, Kind::ssh}));
    EXPECT_TRUE(host.offersSSH());

    // Once the list is gone only the primary, rdp, is left, so SSH is no longer offered.
    host.supportedKinds.reset();
    EXPECT_FALSE(host.offersSSH());
}

// Ties offers() to effectiveKinds() so the two can't drift apart. Two primaries, five lists
// (absent, empty, ssh, rdp, and one with a repeat) and two questions make 20 checks. The expected
// answer is computed from effectiveKinds(), so a change to its rules alone doesn't break this test
// as long as offers() follows.
TEST(HostKinds, OffersAnswersAsTheEffectiveKinds) {
    using Supported = std::optional<std::vector<Kind>>;
    for (const auto primary : {Kind::ssh, Kind::rdp}) {
        for (const Supported& supported : {Supported{}, Supported{std::vector<Kind>{}}, Supported{{Kind::ssh}},
                                           Supported{{Kind::rdp}}, Supported{{Kind::rdp, Kind::ssh, Kind::rdp}}}) {
            auto host = sshHostNamed("a");
            host.kind = primary;
            host.supportedKinds = supported;
            const auto kinds = host.effectiveKinds();
            for (const auto asked : {Kind::ssh, Kind::rdp}) {
                EXPECT_EQ(host.offers(asked), std::find(kinds.begin(), kinds.end(), asked) != kinds.end());
            }
        }
    }
}

// Stored capabilities win if there are any; otherwise an SSH host gets linux plus whatever the
// keywords in its name, tag or alert text suggest. Matching ignores case and accepts a keyword
// inside a longer word.
TEST(HostCapabilities, EffectiveCapabilities) {
    struct Case {
        std::string name;
        Host host;
        std::vector<Cap> expected;
    };
    // The name alone would suggest kubernetes, but the stored list replaces the guess completely,
    // and linux isn't added to it either.
    auto storedDocker = sshHostNamed("kube-master");
    storedDocker.capabilities = std::vector<Cap>{Cap::docker};
    // The name contains "docker", yet a host that only offers remote desktop gets no capabilities,
    // not even linux.
    auto rdpOnly = sshHostNamed("docker-desktop");
    rdpOnly.kind = Kind::rdp;
    auto tagged = sshHostNamed("db");
    tagged.tag = "Containerd node";
    auto alerted = sshHostNamed("ci");
    alerted.alertText = "uses Podman";
    // An empty stored list doesn't count as a choice, so the keywords still apply: "helm" inside
    // the name yields kubernetes.
    auto emptyStored = sshHostNamed("HELMsman");
    emptyStored.capabilities = std::vector<Cap>{};
    // Stored values are put in order and lose their repeats, so {kubernetes, linux, kubernetes}
    // comes back as {linux, kubernetes}.
    auto duplicates = sshHostNamed("x");
    duplicates.capabilities = std::vector<Cap>{Cap::kubernetes, Cap::linux, Cap::kubernetes};

    const std::vector<Case> cases = {
        {"name with KUBE in capitals", sshHostNamed("Prod-KUBE-1"), {Cap::linux, Cap::kubernetes}},
        {"tag mentions containerd", tagged, {Cap::linux, Cap::docker}},
        {"alert text mentions podman", alerted, {Cap::linux, Cap::podman}},
        {"no keyword", sshHostNamed("web", "10.1.1.1"), {Cap::linux}},
        {"keyword inside a longer word", emptyStored, {Cap::linux, Cap::kubernetes}},
        {"stored capabilities win", storedDocker, {Cap::docker}},
        {"stored list normalised", duplicates, {Cap::linux, Cap::kubernetes}},
        {"remote desktop only", rdpOnly, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.host.effectiveCapabilities(), c.expected) << c.name;
}

// Trimming covers Unicode blanks such as the no-break space and the line separator as well as
// ASCII ones, and keeps the space inside "Web servers". A name with nothing left after trimming
// becomes "Folder".
TEST(HostFolderName, Normalized) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" \n\t ", "Folder"}, {"", "Folder"}, {"  Prod  ", "Prod"}, {"\u00A0Web servers\u2028", "Web servers"}};
    for (const auto& [name, expected] : cases) EXPECT_EQ(HostFolder::normalizedName(name), expected) << name;
}

// The flag in each row says whether the edited document must still decode. Unknown keys and null
// optionals are tolerated, while a null or missing required key fails the whole host. Enumeration
// texts are matched by exact case: kinds are lower case, capabilities upper case. A port must be a
// whole number from 1 to 65535, so 22.0 passes and 22.5 doesn't.
TEST(HostJSON, Reading) {
    test::checkReading<Host>(validHostJSON(),
                             {
                                 {"upper-case id", test::setting("id", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8"), true},
                                 {"extra key", test::setting("colour", "red"), true},
                                 {"null optional", test::setting("tag", nullptr), true},
                                 {"port as 22.0", test::setting("port", 22.0), true},
                                 {"all optionals", [](nlohmann::json& j) {
                                      // The repeat is accepted on reading; only
                                      // effectiveCapabilities() removes it.
                                      j["capabilities"] = {"K8S", "LINUX", "K8S"};
                                      j["supportedKinds"] = {"rdp"};
                                      j["folderID"] = "6ba7b811-9dad-11d1-80b4-00c04fd430c8";
                                      j["rdpConfiguration"] = toJSON(RDPConfiguration{}, DateCoding::secondsSinceReferenceDate);
                                  }, true},
                                 {"missing health", test::removing("health"), false},
                                 {"missing name", test::removing("name"), false},
                                 {"kind upper case", test::setting("kind", "SSH"), false},
                                 {"capability lower case", test::setting("capabilities", {"linux"}), false},
                                 {"capability not a string", test::setting("capabilities", {1}), false},
                                 {"port as text", test::setting("port", "22"), false},
                                 {"port fractional", test::setting("port", 22.5), false},
                                 {"port 65535", test::setting("port", 65535), true},
                                 {"port 1e10", test::setting("port", 1e10), false},
                                 {"port 70000.9", test::setting("port", 70000.9), false},
                                 {"port 70000", test::setting("port", 70000), false},
                                 {"port -5", test::setting("port", -5), false},
                                 {"port 0", test::setting("port", 0), false},
                                 {"null required", test::setting("user", nullptr), false},
                                 {"malformed id", test::setting("id", "6ba7b810-9dad-11d1-80b4-00c04fd430c"), false},
                                 {"malformed folderID", test::setting("folderID", "nope"), false},
                                 {"bad rdp configuration", test::setting("rdpConfiguration", {{"domain", ""}}), false},
                                 {"supported kinds not an array", test::setting("supportedKinds", "ssh"), false},
                             },
                             DateCoding::secondsSinceReferenceDate);
}

TEST(HostJSON, AbsentOptionalsStayAbsent) {
    const auto host = fromJSON<Host>(validHostJSON(), DateCoding::secondsSinceReferenceDate);
    EXPECT_FALSE(host.capabilities);
    EXPECT_FALSE(host.supportedKinds);
    EXPECT_FALSE(host.folderID);
    EXPECT_EQ(host.id.uuidString(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    const auto written = toJSON(host, DateCoding::secondsSinceReferenceDate);
    auto expected = validHostJSON();
    // The id's case is the only permitted difference. Comparing whole documents also proves that
    // absent optionals aren't written, not even as null.
    expected["id"] = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";
    EXPECT_EQ(written, expected);
}

// Many of these values would change if reading or writing tidied them: the blanks in the domain
// and proxyJump, the empty alert text, the repeated capability, and a supported list without the
// primary kind. Equality therefore demands that they are kept exactly as set.
TEST(HostJSON, RoundTrip) {
    auto host = sshHostNamed("web");
    host.port = 2200;
    host.health = Host::Health::warn;
    host.tag = "PROD";
    host.alertText = "";
    host.capabilities = std::vector<Cap>{Cap::kubernetes, Cap::linux, Cap::kubernetes};
    host.rdpConfiguration = RDPConfiguration{" CORP ", RDPResolutionPreset::automatic, RDPScaleMode::fillScreen,
                                             RDPQualityPreset::highQuality, RDPSecurityMode::tls, false, true};
    host.supportedKinds = std::vector<Kind>{Kind::rdp};
    host.proxyJump = " a , b ";
    host.folderID = UUID::random();
    for (auto dates : {DateCoding::secondsSinceReferenceDate, DateCoding::iso8601}) {
        EXPECT_EQ(test::roundTrip(host, dates), host);
        // An absent list must not come back as an empty one. effectiveKinds() treats the two
        // alike, so it would not reveal the change.
        EXPECT_EQ(test::roundTrip(sshHostNamed("bare"), dates).supportedKinds, std::nullopt);
    }
    // Equal hosts must have equal hashes, or lookups in hashed containers would miss them.
    EXPECT_EQ(hashValue(test::roundTrip(host, DateCoding::iso8601)), hashValue(host));
}

TEST(HostFolderJSON, ReadingAndRoundTrip) {
    const nlohmann::json valid = {{"id", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"}, {"name", "Prod"}, {"createdAt", 7.5e8},
                                  {"sortIndex", 3}};
    // In a document that stores dates as numbers, a date given as text is an error and isn't
    // converted.
    test::checkReading<HostFolder>(valid,
                                   {
                                       {"missing createdAt", test::removing("createdAt"), false},
                                       {"date as text in a number document", test::setting("createdAt", "2025-01-01T00:00:00Z"), false},
                                       {"sortIndex as text", test::setting("sortIndex", "3"), false},
                                       {"missing name", test::removing("name"), false},
                                   },
                                   DateCoding::secondsSinceReferenceDate);
    // The quarter second is exact in binary, so it can be compared for equality after the trip
    // through JSON. The negative index shows that sortIndex is signed.
    const HostFolder folder{UUID::random(), "Prod", Date{760000000.25}, -2};
    EXPECT_EQ(test::roundTrip(folder, DateCoding::secondsSinceReferenceDate), folder);
    // ISO text carries whole seconds only, so this date needs to be whole for the comparison to
    // hold.
    const HostFolder wholeSeconds{UUID::random(), "Prod", Date{760000000}, 7};
    EXPECT_EQ(test::roundTrip(wholeSeconds, DateCoding::iso8601), wholeSeconds);
}

}  // namespace
}  // namespace kestrix
