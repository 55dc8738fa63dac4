/*
 * Makes up the results of RDP calls from words in the host name and password, without opening a
 * connection. connect waits for the delay it is given, then lets simulatedOutcome ask failureRule
 * and, when no rule matches, derive the figures from stableSeed. testConnection follows a shorter
 * set of rules of its own but uses the same unreachable words and the same seed function. No
 * randomness is involved and no call leaves state for the next, so equal requests that run to the
 * end give equal outcomes.
 */
#include "rdp/MockRDPTransport.hpp"

#include <array>
#include <chrono>
#include <utility>

#include "platform/Text.hpp"
#include "rdp/RDPWait.hpp"

namespace kestrix {

namespace {

constexpr std::string_view mockClientName = "mock";
constexpr std::string_view rejected = "Credentialele au fost respinse.";

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// Matches anywhere in the text, so "countdown" counts because of "down". The text must already be
// in lower case.
bool containsUnreachableWord(std::string_view text) {
    for (const auto word : {"offline", "down", "unreachable", "blocked"}) {
        if (contains(text, word)) return true;
    }
    return false;
}

// The first matching rule wins, which makes the order part of the behaviour: password rules come
// before host rules, and a host with both "timeout" and "offline" ends as a timeout. Password and
// host must arrive in lower case, as the words are compared exactly. Returns nothing when the
// connection is to succeed.
std::optional<std::pair<RDPConnectionStatus, std::string_view>> failureRule(const std::string& password,
                                                                            const std::string& host,
                                                                            RDPSecurityMode security) {
    using Status = RDPConnectionStatus;
    if (password.empty()) return std::pair{Status::authenticationFailed, std::string_view("Parola RDP lipsește pentru acest host.")};
    for (const auto word : {"wrong", "bad", "invalid", "denied", "fail"}) {
        if (contains(password, word)) return std::pair{Status::authenticationFailed, rejected};
    }
    for (const auto word : {"authfail", "denied", "badcred"}) {
        if (contains(host, word)) return std::pair{Status::authenticationFailed, rejected};
    }
    if (contains(host, "timeout")) return std::pair{Status::timeout, detail(Status::timeout)};
    if (containsUnreachableWord(host)) return std::pair{Status::hostUnreachable, detail(Status::hostUnreachable)};
    if (contains(host, "expired")) return std::pair{Status::sessionExpired, detail(Status::sessionExpired)};
    if (contains(host, "lost")) return std::pair{Status::connectionLost, detail(Status::connectionLost)};
    if (contains(host, "unavailable")) return std::pair{Status::unavailable, detail(Status::unavailable)};
    // The security mode matters to this rule alone: a "legacy" host fails under NLA and connects
    // under another mode.
    if (security == RDPSecurityMode::nla && contains(host, "legacy")) {
        return std::pair{Status::unavailable, detail(Status::unavailable)};
    }
    return std::nullopt;
}

// Takes the simulated outcome by value so that its message can be moved. Marks the result as
// simulated, on success and failure alike, so a caller can tell it from a real session.
RDPTransportConnectionOutcome outcomeOf(MockRDPTransport::SimulatedOutcome simulated) {
    RDPTransportConnectionOutcome outcome;
    outcome.status = simulated.status;
    outcome.message = std::move(simulated.message);
    outcome.latencyMilliseconds = simulated.latencyMilliseconds;
    outcome.cpuPercent = simulated.cpuPercent;
    outcome.memoryPercent = simulated.memoryPercent;
    outcome.uptimeSeconds = simulated.uptimeSeconds;
    outcome.transportMode = RDPTransportMode::simulated;
    outcome.transportClientName = std::string(mockClientName);
    return outcome;
}

}  // namespace

std::string_view qualityLabel(RDPQualityPreset quality) {
    switch (quality) {
        case RDPQualityPreset::lowBandwidth: return "Low bandwidth";
        case RDPQualityPreset::balanced: return "Balanced";
        case RDPQualityPreset::highQuality: return "High quality";
    }
    // Reached only by a value that has no case above. With no default in the switch, a compiler
    // can warn when a new enumerator is left out.
    return "Balanced";
}

std::string_view specialKeyLabel(RDPSpecialKey key) {
    switch (key) {
        case RDPSpecialKey::ctrlAltDel: return "Ctrl + Alt + Del";
        case RDPSpecialKey::ctrlEsc: return "Ctrl + Esc";
        case RDPSpecialKey::altTab: return "Alt + Tab";
        case RDPSpecialKey::winKey: return "Win";
        case RDPSpecialKey::ctrlShiftEsc: return "Ctrl + Shift + Esc";
        case RDPSpecialKey::sendClipboard: return "Send clipboard";
        case RDPSpecialKey::pasteAsText: return "Paste as text";
    }
    return "";
}

// An empty delay provider is allowed and means that connect does not wait. The test delay applies
// to testConnection only.
MockRDPTransport::MockRDPTransport(DelayProvider connectionDelayProvider, std::uint64_t testDelayNanoseconds)
    : connectionDelayProvider_(std::move(connectionDelayProvider)), testDelayNanoseconds_(testDelayNanoseconds) {}

// Starts at 0, which is also the result for empty text, and stays within 0 to 9999 through the
// remainder at each step, so the product stays small. For "ab": 97, then 97 * 31 + 98 = 3105.
// Written out by hand rather than taken from std::hash, whose values may differ between library
// implementations.
std::int64_t MockRDPTransport::stableSeed(std::string_view text) {
    std::int64_t h = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        const auto scalar = text::decodeUTF8Scalar(text, offset);
        h = (h * 31 + static_cast<std::int64_t>(scalar.value)) % 10000;
        // Advances by the bytes of the decoded scalar, not by one, so a character of several bytes
        // enters the seed once.
        offset += scalar.length;
    }
    return h;
}

MockRDPTransport::SimulatedOutcome MockRDPTransport::simulatedOutcome(const RDPTransportConnectionRequest& request) {
    // A missing password becomes an empty one and so fails by the first rule. The changed copy
    // serves only for matching words.
    const auto password = text::lowercased(text::trimmingWhitespaceAndNewlines(request.password.value_or("")));
    // Joins the display name and the network name, so a word in either one triggers a rule.
    const auto host = text::lowercased(request.hostName + " " + request.hostname);
    SimulatedOutcome outcome;
    if (const auto failure = failureRule(password, host, request.configuration.securityMode)) {
        outcome.status = failure->first;
        outcome.message = std::string(failure->second);
        // A failure leaves the latency empty and the other figures at 0.
        return outcome;
    }
    // The display name is left out, so renaming a host keeps its figures, while another port or
    // user name can change them.
    const auto seed = stableSeed(request.hostname + ":" + std::to_string(request.port) + ":" + request.username);
    outcome.status = RDPConnectionStatus::connected;
    // Ranges: latency 14 to 41 ms, CPU 16 to 51, memory 38 to 79, uptime 3 days to 17 days 23
    // hours in whole hours. Seed 3105 gives 25 + 14 = 39 ms, 9 + 16 = 25 percent CPU, 27 + 38 = 65
    // percent memory and 225 * 3600 + 259200 = 1069200 seconds.
    outcome.latencyMilliseconds = seed % 28 + 14;
    outcome.cpuPercent = seed % 36 + 16;
    outcome.memoryPercent = (seed / 3) % 42 + 38;
    outcome.uptimeSeconds = static_cast<double>((seed % 360) * 3600 + 259200);
    const auto& configuration = request.configuration;
    outcome.message = std::string("Simulated session · ") + std::string(securityLabel(configuration.securityMode)) + " · " +
                      std::string(qualityLabel(configuration.quality)) + " · " +
                      (configuration.clipboardEnabled ? "clipboard on" : "clipboard off");
    return outcome;
}

boost::asio::awaitable<RDPTransportConnectionOutcome> MockRDPTransport::connect(RDPTransportConnectionRequest request,
                                                                                bool isReconnect) {
    // Calling an empty std::function would throw, hence the check.
    const auto delay = connectionDelayProvider_ ? connectionDelayProvider_(isReconnect) : 0;
    // A cancelled wait ends as disconnected, whatever words the request holds, because the rules
    // are applied only after the wait.
    if (!co_await waitUnlessCancelled(std::chrono::nanoseconds(delay))) {
        RDPTransportConnectionOutcome cancelled;
        cancelled.status = RDPConnectionStatus::disconnected;
        cancelled.message = "Conectarea simulată a fost anulată.";
        cancelled.transportMode = RDPTransportMode::simulated;
        cancelled.transportClientName = std::string(mockClientName);
        co_return cancelled;
    }
    co_return outcomeOf(simulatedOutcome(request));
}

boost::asio::awaitable<RDPConnectionTestResult> MockRDPTransport::testConnection(std::string hostname, std::int64_t port,
                                                                                 std::string username,
                                                                                 RDPSecurityMode securityMode) {
    const std::string host(text::trimmingWhitespaceAndNewlines(hostname));
    const std::string user(text::trimmingWhitespaceAndNewlines(username));
    // Blank input is answered before the wait, so it costs no delay.
    if (host.empty() || user.empty()) co_return RDPConnectionTestResult{false, "Completează hostul și username-ul înainte de test.", std::nullopt};
    if (!co_await waitUnlessCancelled(std::chrono::nanoseconds(testDelayNanoseconds_))) {
        co_return RDPConnectionTestResult{false, "Testul a fost întrerupt.", std::nullopt};
    }
    const auto lower = text::lowercased(host);
    const auto portText = std::to_string(port);
    const std::string label(securityLabel(securityMode));
    // Unreachable words are tested before "timeout" here, the reverse of failureRule:
    // "timeout-offline" is unreachable in a test but times out in connect. Password rules have no
    // place here, as a test gets no password.
    if (containsUnreachableWord(lower)) {
        co_return RDPConnectionTestResult{false, "Host unreachable sau portul " + portText + " este blocat.", std::nullopt};
    }
    if (contains(lower, "timeout")) {
        co_return RDPConnectionTestResult{false, "Handshake-ul inițial pe " + label + " a expirat.", std::nullopt};
    }
    if (securityMode == RDPSecurityMode::nla && contains(lower, "legacy")) {
        co_return RDPConnectionTestResult{false, "Hostul răspunde, dar nu acceptă NLA pe sesiunea de test.", std::nullopt};
    }
    // The seed has no user name in it, so this latency can differ from the one connect reports,
    // though the range is the same. For host "a" and port 1 the seed of "a:1" is 5064, which gives
    // 24 + 14 = 38 ms.
    const auto latency = stableSeed(host + ":" + portText) % 28 + 14;
    co_return RDPConnectionTestResult{true,
                                      "Fallback simulat · handshake " + label + " disponibil pe " + host + ":" + portText +
                                          " · " + std::to_string(latency) + "ms",
                                      latency};
}

boost::asio::awaitable<RDPActionResult> MockRDPTransport::captureScreenshot(UUID) {
    co_return RDPActionResult{false, "Captura este disponibilă doar când rulează un client RDP real. Fallback-ul curent este simulat."};
}

boost::asio::awaitable<RDPActionResult> MockRDPTransport::sendSpecialKey(RDPSpecialKey key, UUID) {
    co_return RDPActionResult{false, "Acțiunea " + std::string(specialKeyLabel(key)) +
                                         " este disponibilă doar cu un transport RDP real. Fallback-ul curent este simulat."};
}

}  // namespace kestrix
