/*
 * Pins down how port forwarding addresses are cleaned up and classified, how a rule labels itself
 * and its local endpoint, and which JSON a rule accepts. The address tests feed tables of text to
 * the static helpers of PortForwardRule. The later rule tests start from the sample built by
 * rule() and change fields on their own copy, so no state passes between tests. For JSON, the
 * sample is written once, and checkReading then alters that valid object one case at a time.
 */
#include "model/PortForwardRule.hpp"

#include <gtest/gtest.h>

#include "model/ModelTestSupport.hpp"

namespace kestrix {
namespace {

TEST(PortForwardAddress, Normalized) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {" localhost ", "", "127.0.0.1"}, {"LocalHost", "", "127.0.0.1"}, {"", "127.0.0.1", "127.0.0.1"},
        {"   ", "x", "x"},                {" DB.Example ", "", "DB.Example"},
    };
    for (const auto& [address, fallback, expected] : cases) {
        EXPECT_EQ(PortForwardRule::normalizedAddress(address, fallback), expected) << address;
    }
}

// An IPv4 loopback needs four numeric parts starting with 127, so a host name that merely begins
// with those digits is refused. Square brackets are accepted around IPv6 text, mapped IPv4
// included, but not around plain IPv4.
TEST(PortForwardAddress, Loopback) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"127.0.0.1", true},
        {"127.255.0.9", true},
        {" localhost ", true},
        {"LOCALHOST", true},
        {"::1", true},
        {"[::1]", true},
        {"0:0:0:0:0:0:0:1", true},
        {"::ffff:127.0.0.1", true},
        {"[::ffff:127.1.2.3]", true},
        {"127.example.net", false},
        {"127.0.0.1.evil.com", false},
        {"127.", false},
        {"128.0.0.1", false},
        {"0.0.0.0", false},
        {"::", false},
        {"::ffff:10.0.0.1", false},
        {"[127.0.0.1]", false},
        {"", false},
        {"  ", false},
    };
    for (const auto& [address, loopback] : cases) EXPECT_EQ(PortForwardRule::isLoopbackAddress(address), loopback) << address;
}

// The short form "0" counts as a wildcard, yet "00" does not, and a trailing port makes the text
// no match. Blank text is not a wildcard either.
TEST(PortForwardAddress, Wildcard) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"0.0.0.0", true}, {" :: ", true},           {"[::]", true},        {"0", true},
        {"::0", true},     {"0:0:0:0:0:0:0:0", true}, {"[0::0]", true},      {"0.0.0.0:80", false},
        {"", false},       {"00", false},             {"0.example.com", false}, {"127.0.0.1", false},
    };
    for (const auto& [address, wildcard] : cases) EXPECT_EQ(PortForwardRule::isWildcardAddress(address), wildcard) << address;
}

// The blanks around the remote address let the display name test see that the address is not
// trimmed there. createdAt is a whole second, so the ISO 8601 round trip has no fraction to carry.
PortForwardRule rule() {
    PortForwardRule r;
    r.id = UUID::random();
    r.hostID = UUID::random();
    r.localAddress = "127.0.0.1";
    r.localPort = 8080;
    r.remoteAddress = " db.internal ";
    r.remotePort = 5432;
    r.createdAt = Date{762520509};
    return r;
}

// A name that is blank after trimming falls back to remote address, colon and port, copied as
// stored: even -1 is printed, because no range check takes place here.
TEST(PortForwardRuleDerived, DisplayNameAndLocalEndpoint) {
    auto r = rule();
    r.name = "  ";
    EXPECT_EQ(r.displayName(), " db.internal :5432");
    r.remotePort = -1;
    EXPECT_EQ(r.displayName(), " db.internal :-1");
    r.name = " Postgres ";
    EXPECT_EQ(r.displayName(), "Postgres");

    const std::vector<std::pair<std::string, std::string>> endpoints = {
        {"0.0.0.0", "127.0.0.1:443"}, {"::", "127.0.0.1:443"}, {"[::]", "127.0.0.1:443"},
        {"localhost", "localhost:443"}, {"", ":443"},            {" 10.0.0.2 ", " 10.0.0.2 :443"},
    };
    r.localPort = 443;
    for (const auto& [address, endpoint] : endpoints) {
        r.localAddress = address;
        EXPECT_EQ(r.localEndpoint(), endpoint) << address;
    }
}

TEST(PortForwardSnapshot, SharedDefault) {
    const auto& a = PortForwardRuntimeSnapshot::inactiveDefault();
    EXPECT_EQ(a.status, PortForwardStatus::inactive);
    EXPECT_EQ(a.activeConnections, 0);
    EXPECT_EQ(a, PortForwardRuntimeSnapshot{});
    // This is a copy, so the shared default behind the reference stays unchanged.
    auto started = a;
    started.startedAt = Date{1};
    EXPECT_NE(started, a);
}

TEST(PortForwardRuleJSON, ReadingAndRoundTrip) {
    const auto valid = toJSON(rule(), DateCoding::secondsSinceReferenceDate);
    // Adding or dropping a written field changes this count.
    EXPECT_EQ(valid.size(), 10u);
    // A port must be a whole number within range: 22.0 passes because its fraction is zero, 1e10
    // is whole but too large, and 65535 passes where 65536 fails.
    test::checkReading<PortForwardRule>(valid,
                                        {
                                            {"port 22.0", test::setting("localPort", 22.0), true},
                                            {"kind capitalised", test::setting("kind", "Local"), false},
                                            {"null name", test::setting("name", nullptr), false},
                                            {"missing autoStart", test::removing("autoStart"), false},
                                            {"fractional port", test::setting("remotePort", 80.5), false},
                                            {"remote port 1e10", test::setting("remotePort", 1e10), false},
                                            {"local port 70000.9", test::setting("localPort", 70000.9), false},
                                            {"local port -5", test::setting("localPort", -5), false},
                                            {"remote port 65536", test::setting("remotePort", 65536), false},
                                            {"remote port 65535", test::setting("remotePort", 65535), true},
                                            {"hostID malformed", test::setting("hostID", 3), false},
                                        },
                                        DateCoding::secondsSinceReferenceDate);
    auto r = rule();
    r.kind = PortForwardKind::dynamic;
    r.autoStart = true;
    EXPECT_EQ(test::roundTrip(r, DateCoding::iso8601), r);
    EXPECT_EQ(test::roundTrip(r, DateCoding::secondsSinceReferenceDate), r);
}

}  // namespace
}  // namespace kestrix
