/*
 * Computes hashes of the transport's value types by feeding their fields through Hasher, and gives
 * security modes their display label. The hashes have to agree with the defaulted equality of
 * these types: two objects that compare equal must hash equal, so a field that joins a struct may
 * be added here but must not be hashed more finely than == compares it. Enums go in as their raw
 * text.
 */
#include "rdp/RDPTransporting.hpp"

#include "platform/Hasher.hpp"

namespace kestrix {

namespace {

// -0.0 hashes as 0.0, so equal uptimes hash equally.
std::optional<double> normalisedZero(std::optional<double> value) {
    if (value && *value == 0.0) return 0.0;
    return value;
}

}  // namespace

std::size_t hashValue(RDPTransportMode mode) { return std::hash<std::string_view>{}(rawValue(mode)); }

std::size_t hashValue(const RDPTransportConnectionRequest& request) {
    return Hasher()
        .combine(request.hostID)
        .combine(request.hostName)
        .combine(request.hostname)
        .combine(request.port)
        .combine(request.username)
        .combine(request.password)
        .combine(request.configuration)
        .value();
}

std::size_t hashValue(const RDPCertificateTrustRequest& request) {
    // The optional old fingerprint takes part, so a first contact and a replaced certificate on
    // the same host and port feed different input.
    return Hasher().combine(request.hostname).combine(request.port).combine(request.fingerprint).combine(request.trustedFingerprint).value();
}

std::size_t hashValue(const RDPTransportConnectionOutcome& outcome) {
    return Hasher()
        .combine(rawValue(outcome.status))
        .combine(outcome.message)
        .combine(outcome.latencyMilliseconds)
        .combine(outcome.cpuPercent)
        .combine(outcome.memoryPercent)
        .combine(normalisedZero(outcome.uptimeSeconds))
        .combine(rawValue(outcome.transportMode))
        .combine(outcome.transportClientName)
        .combine(outcome.untrustedCertificate)
        .combine(outcome.clientDiagnostics)
        .value();
}

std::size_t hashValue(const RDPTransportEvent& event) {
    return Hasher()
        .combine(event.hostID)
        .combine(rawValue(event.status))
        .combine(event.message)
        .combine(event.latencyMilliseconds)
        .combine(event.clientDiagnostics)
        .value();
}

std::string_view securityLabel(RDPSecurityMode mode) {
    switch (mode) {
        case RDPSecurityMode::nla: return "NLA";
        case RDPSecurityMode::tls: return "TLS";
        case RDPSecurityMode::fallback: return "Fallback";
    }
    // Reached only by a value outside the enumerators, for instance one cast from an integer;
    // without it the function would end without a result.
    return "NLA";
}

}  // namespace kestrix
