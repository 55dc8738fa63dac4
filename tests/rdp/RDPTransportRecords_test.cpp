/*
 * Checks equality and hashing of the records that an RDP transport takes and reports, and the
 * reading of its mode from text. Each record test builds one base value and a table of single
 * changes; checkVariations copies the base for each row, applies the change and holds both the
 * comparison and the hash against the expectation. The tables are written by hand, so a field
 * added to a record needs its own row here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rdp/RDPTransporting.hpp"

namespace kestrix {
namespace {

using Status = RDPConnectionStatus;

// The result of the parse is dereferenced unchecked, which holds only while the literals are well
// formed.
const UUID hostA = *UUID::parse("B0000000-0000-4000-8000-000000000001");
const UUID hostB = *UUID::parse("B0000000-0000-4000-8000-000000000002");

TEST(RDPTransportMode, ReadsOnlyTheFourExactRawValues) {
    EXPECT_EQ(fromRawValue<RDPTransportMode>("externalClient"), RDPTransportMode::externalClient);
    EXPECT_EQ(fromRawValue<RDPTransportMode>("embedded"), RDPTransportMode::embedded);
    // A shortened name, another capital, the empty text and a trailing blank all give no value,
    // not a default mode.
    for (const auto* text : {"external", "Simulated", "", "unknown "}) {
        EXPECT_EQ(fromRawValue<RDPTransportMode>(text), std::nullopt) << text;
    }
    // The hash is that of the raw text, so it does not depend on the order of the enumerators.
    EXPECT_EQ(hashValue(RDPTransportMode::simulated), std::hash<std::string_view>{}("simulated"));
}

// Each case changes one field of a base record; `equal` says whether the records must still be equal.
template <typename Record>
struct Variation {
    const char* name;
    // Gets a fresh copy of the base, so rows do not build on each other.
    std::function<void(Record&)> change;
    bool equal;
};

// Demanding different hashes for unequal records is stricter than hashing requires, since
// collisions are allowed. Here it is what reveals a field that equality covers but the hash leaves
// out, and the row's name tells which one.
template <typename Record>
void checkVariations(const Record& base, const std::vector<Variation<Record>>& variations) {
    for (const auto& variation : variations) {
        Record changed = base;
        variation.change(changed);
        EXPECT_EQ(changed == base, variation.equal) << variation.name;
        if (variation.equal) {
            EXPECT_EQ(hashValue(changed), hashValue(base)) << variation.name;
        } else {
            EXPECT_NE(hashValue(changed), hashValue(base)) << variation.name;
        }
    }
}

TEST(RDPTransportRecords, RequestEqualityAndHashCoverEveryField) {
    RDPTransportConnectionRequest base{hostA, "Desk", "10.0.0.5", 3389, "ana", "secret", RDPConfiguration{}};
    using R = RDPTransportConnectionRequest;
    checkVariations<R>(base, {
        {"nothing", [](R&) {}, true},
        {"host id", [](R& r) { r.hostID = hostB; }, false},
        {"host name", [](R& r) { r.hostName = "Desk 2"; }, false},
        {"address", [](R& r) { r.hostname = "10.0.0.6"; }, false},
        {"port", [](R& r) { r.port = 3390; }, false},
        {"user", [](R& r) { r.username = "Ana"; }, false},
        {"password absent against empty", [](R& r) { r.password = std::nullopt; }, false},
        {"empty password", [](R& r) { r.password = ""; }, false},
        {"audio flag", [](R& r) { r.configuration.audioRedirectEnabled = true; }, false},
        {"domain", [](R& r) { r.configuration.domain = "corp"; }, false},
    });
    // The table compares both cases with the password "secret" only. This pair compares them with
    // each other, where treating "no password" as an empty text would make them equal.
    RDPTransportConnectionRequest absent = base;
    absent.password = std::nullopt;
    RDPTransportConnectionRequest empty = base;
    empty.password = "";
    EXPECT_NE(absent, empty);
    EXPECT_NE(hashValue(absent), hashValue(empty));
}

TEST(RDPTransportRecords, OutcomeEqualityAndHashCoverEveryField) {
    // Latency, memory and client name start with a value so that a row can take it away or change
    // it; the certificate and the diagnostics are left unset so that a row can add them.
    RDPTransportConnectionOutcome base;
    base.status = Status::connected;
    base.message = "ok";
    base.latencyMilliseconds = 12;
    base.cpuPercent = 30;
    base.memoryPercent = 40;
    base.uptimeSeconds = 0.0;
    base.transportMode = RDPTransportMode::simulated;
    base.transportClientName = "mock";
    using O = RDPTransportConnectionOutcome;
    // In floating point -0.0 equals 0.0 although the bits differ. A hash over the raw bits would
    // therefore give two hashes for equal records, which breaks hashed containers.
    checkVariations<O>(base, {
        {"uptime -0.0 against 0.0", [](O& o) { o.uptimeSeconds = -0.0; }, true},
        {"status", [](O& o) { o.status = Status::timeout; }, false},
        {"message", [](O& o) { o.message = "ok."; }, false},
        {"latency absent", [](O& o) { o.latencyMilliseconds = std::nullopt; }, false},
        {"cpu", [](O& o) { o.cpuPercent = 31; }, false},
        {"memory absent", [](O& o) { o.memoryPercent = std::nullopt; }, false},
        {"uptime", [](O& o) { o.uptimeSeconds = 1.0; }, false},
        {"mode", [](O& o) { o.transportMode = RDPTransportMode::externalClient; }, false},
        {"client name empty against mock", [](O& o) { o.transportClientName = ""; }, false},
        {"certificate to trust", [](O& o) { o.untrustedCertificate = RDPCertificateTrustRequest{"h", 3389, "aa"}; }, false},
        {"client diagnostics", [](O& o) { o.clientDiagnostics = "xfreerdp exit code 147"; }, false},
    });
    O absentName = base;
    absentName.transportClientName = std::nullopt;
    O emptyName = base;
    emptyName.transportClientName = "";
    EXPECT_NE(absentName, emptyName);
}

TEST(RDPTransportRecords, EventEqualityAndHashCoverEveryField) {
    RDPTransportEvent base{hostA, Status::connectionLost, "gone", std::nullopt};
    using E = RDPTransportEvent;
    // The base has no latency, so the row with 0 shows that a measured zero is not taken for a
    // missing one.
    checkVariations<E>(base, {
        {"nothing", [](E&) {}, true},
        {"host", [](E& e) { e.hostID = hostB; }, false},
        {"status", [](E& e) { e.status = Status::disconnected; }, false},
        {"message", [](E& e) { e.message = "Gone"; }, false},
        {"latency 0 against none", [](E& e) { e.latencyMilliseconds = 0; }, false},
        {"client diagnostics", [](E& e) { e.clientDiagnostics = "xfreerdp exit code 131"; }, false},
    });
}

}  // namespace
}  // namespace kestrix
