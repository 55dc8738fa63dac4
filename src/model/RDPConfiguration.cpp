/*
 * Supplies the status texts, the shared default settings and the session snapshot built from a
 * host, together with JSON for the configuration and hashes for both structs. A placeholder starts
 * from the struct's defaults, then takes names, account and options through takeHostFields, and
 * ends with the text for the disconnected status. Hosts without settings of their own go through
 * the same path with the shared defaults. Snapshots have no JSON conversion here, only the
 * configuration does.
 */
#include "model/RDPConfiguration.hpp"

#include <nlohmann/json.hpp>

#include "model/Host.hpp"
#include "platform/Hasher.hpp"

namespace kestrix {

// The returned views point at string literals, so they stay valid for the whole run of the
// program. The switch has no default branch, which lets a compiler warn when a new status lacks a
// text.
std::string_view title(RDPConnectionStatus status) {
    switch (status) {
    case RDPConnectionStatus::connected: return "Connected";
    case RDPConnectionStatus::connecting: return "Connecting";
    case RDPConnectionStatus::reconnecting: return "Reconnecting";
    case RDPConnectionStatus::disconnected: return "Disconnected";
    case RDPConnectionStatus::authenticationFailed: return "Authentication failed";
    case RDPConnectionStatus::hostUnreachable: return "Host unreachable";
    case RDPConnectionStatus::connectionRefused: return "Connection refused";
    case RDPConnectionStatus::timeout: return "Connection timeout";
    case RDPConnectionStatus::unavailable: return "RDP unavailable";
    case RDPConnectionStatus::certificatePending: return "Certificate pending";
    case RDPConnectionStatus::sessionExpired: return "Session expired";
    case RDPConnectionStatus::connectionLost: return "Connection lost";
    }
    // Reached only for a value that matches no enumerator; the caller then gets an empty view.
    return {};
}

// Longer than the title and able to separate similar cases: an unreachable host gives no answer on
// the port, a refusing one answers but rejects the connection, and a timeout concerns the initial
// handshake.
std::string_view detail(RDPConnectionStatus status) {
    switch (status) {
    case RDPConnectionStatus::connected: return "Sesiunea remote este activă.";
    case RDPConnectionStatus::connecting: return "Se negociază sesiunea RDP.";
    case RDPConnectionStatus::reconnecting: return "Se încearcă refacerea sesiunii remote.";
    case RDPConnectionStatus::disconnected: return "Sesiunea remote este oprită.";
    case RDPConnectionStatus::authenticationFailed: return "Credentialele au fost respinse.";
    case RDPConnectionStatus::hostUnreachable: return "Hostul nu răspunde pe portul configurat.";
    case RDPConnectionStatus::connectionRefused: return "Hostul răspunde, dar refuză conexiunea pe portul configurat.";
    case RDPConnectionStatus::timeout: return "Handshake-ul inițial a expirat.";
    case RDPConnectionStatus::unavailable: return "Serviciul RDP nu este disponibil cu politica curentă.";
    case RDPConnectionStatus::certificatePending: return "Serverul a răspuns; certificatul lui așteaptă decizia ta.";
    case RDPConnectionStatus::sessionExpired: return "Sesiunea a expirat și trebuie reconectată.";
    case RDPConnectionStatus::connectionLost: return "Conexiunea a fost întreruptă în timpul sesiunii.";
    }
    return {};
}

// Created on first use from the member initialisers in the struct, so changing an initialiser
// there also changes what hosts without a configuration get.
const RDPConfiguration& RDPConfiguration::defaults() {
    static const RDPConfiguration configuration{};
    return configuration;
}

// Overwrites only what comes from the host, so it can be called again on a live snapshot after the
// host was edited without losing the status, the measurements or the message.
void RDPSessionSnapshot::takeHostFields(const Host& host) {
    // Without settings of its own, a host gets an empty domain, full HD, fit to window, balanced
    // quality and NLA.
    const auto& configuration = host.rdpConfiguration ? *host.rdpConfiguration : RDPConfiguration::defaults();
    hostname = host.name;
    ipAddress = host.address;
    // The escaped literal is a single backslash: domain CORP and user anna give CORP\anna. With an
    // empty domain the user name stands alone, without a leading separator.
    remoteUser = configuration.domain.empty() ? host.user : configuration.domain + "\\" + host.user;
    resolution = configuration.resolution;
    scaleMode = configuration.scaleMode;
    quality = configuration.quality;
    securityMode = configuration.securityMode;
    clipboardEnabled = configuration.clipboardEnabled;
    audioRedirectEnabled = configuration.audioRedirectEnabled;
}

// Connection time, latency, uptime, load figures and client name are not assigned, so they stay
// absent, and the operating system stays empty.
RDPSessionSnapshot RDPSessionSnapshot::placeholder(const Host& host) {
    RDPSessionSnapshot snapshot;
    snapshot.status = RDPConnectionStatus::disconnected;
    snapshot.updatedAt = Date::now();
    snapshot.takeHostFields(host);
    snapshot.isFullscreen = false;
    snapshot.transportMode = RDPTransportMode::unknown;
    // Copied into a string because the message member owns its text while detail returns a view.
    snapshot.message = std::string(detail(RDPConnectionStatus::disconnected));
    return snapshot;
}

namespace {

// One table serves both directions, so a setting added here is written and read alike. A setting
// missing from it would not reach the JSON, even though equality and the hash may know it.
const auto& rdpConfigurationFields() {
    static const auto fields = std::tuple{
        jsonField("domain", &RDPConfiguration::domain),
        jsonField("resolution", &RDPConfiguration::resolution),
        jsonField("scaleMode", &RDPConfiguration::scaleMode),
        jsonField("quality", &RDPConfiguration::quality),
        jsonField("securityMode", &RDPConfiguration::securityMode),
        jsonField("clipboardEnabled", &RDPConfiguration::clipboardEnabled),
        jsonField("audioRedirectEnabled", &RDPConfiguration::audioRedirectEnabled),
    };
    return fields;
}

}  // namespace

nlohmann::json toJSON(const RDPConfiguration& configuration, DateCoding dates) { return writeJSONFields(configuration, dates, rdpConfigurationFields()); }

template <>
RDPConfiguration fromJSON<RDPConfiguration>(const nlohmann::json& json, DateCoding dates) {
    return readJSONFields<RDPConfiguration>(json, dates, "RDPConfiguration", rdpConfigurationFields());
}

// Enums enter through their raw values, flags and the domain directly. The list matches the
// members that equality compares.
std::size_t hashValue(const RDPConfiguration& configuration) {
    return Hasher()
        .combine(configuration.domain)
        .combine(rawValue(configuration.resolution))
        .combine(rawValue(configuration.scaleMode))
        .combine(rawValue(configuration.quality))
        .combine(rawValue(configuration.securityMode))
        .combine(configuration.clipboardEnabled)
        .combine(configuration.audioRedirectEnabled)
        .value();
}

// Covers every member, including the update time and the figures, so two snapshots of the same
// host taken at different moments will usually hash differently. Use the hash to notice a changed
// snapshot, not to identify a host.
std::size_t hashValue(const RDPSessionSnapshot& snapshot) {
    return Hasher()
        .combine(rawValue(snapshot.status))
        .combine(snapshot.connectedAt)
        .combine(snapshot.updatedAt)
        .combine(snapshot.latencyMilliseconds)
        .combine(snapshot.operatingSystem)
        .combine(snapshot.uptimeSeconds)
        .combine(snapshot.cpuPercent)
        .combine(snapshot.memoryPercent)
        .combine(snapshot.hostname)
        .combine(snapshot.ipAddress)
        .combine(snapshot.remoteUser)
        .combine(rawValue(snapshot.resolution))
        .combine(rawValue(snapshot.scaleMode))
        .combine(rawValue(snapshot.quality))
        .combine(rawValue(snapshot.securityMode))
        .combine(snapshot.clipboardEnabled)
        .combine(snapshot.audioRedirectEnabled)
        .combine(snapshot.isFullscreen)
        .combine(rawValue(snapshot.transportMode))
        .combine(snapshot.transportClientName)
        .combine(snapshot.message)
        .value();
}

}  // namespace kestrix
