#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "model/RDPConfiguration.hpp"
#include "model/SessionTab.hpp"
#include "platform/UUID.hpp"
#include "rdp/RDPCertificateTrustStore.hpp"
#include "rdp/RDPTransporting.hpp"

namespace kestrix {

// authenticationFailed through connectionLost.
bool isRDPFailureStatus(RDPConnectionStatus status);
// The state of an RDP tab for its host's snapshot status; disconnected without a snapshot.
SessionTab::State rdpTabState(std::optional<RDPConnectionStatus> status);
struct Host;
// The snapshot in step with an edited host: names, account and RDP options from the host; the message becomes
// the status detail when there is none or the session is disconnected; status, times and figures stay.
void applyRDPHostFields(RDPSessionSnapshot& snapshot, const Host& host);
// The snapshot after a transport event: status, now, message, the latency when given, no connected-since
// time unless connected; a failure drops the figures measured by the session that failed.
void applyRDPTransportEvent(RDPSessionSnapshot& snapshot, const RDPTransportEvent& event, Date now);
// The snapshot after a connect's outcome. Connected: the connected-since time kept (now when none) and each
// figure the outcome carries; otherwise no connected-since time, the outcome's latency, and after a failure
// no figures either.
void applyRDPOutcome(RDPSessionSnapshot& snapshot, const RDPTransportConnectionOutcome& outcome, Date now);
// Forgets what a session measured: uptime, load figures and the remote system's name.
void clearRDPMeasurements(RDPSessionSnapshot& snapshot);

// How long the external client runs before a connect judges it.
inline constexpr std::uint64_t defaultRDPStartupDelayNanoseconds = 1'200'000'000;
// The given trust list, else the one in the home folder.
std::shared_ptr<RDPCertificateTrusting> rdpCertificateTrustOrDefault(std::shared_ptr<RDPCertificateTrusting> trust);
// The given transport, else the external client on the main-thread executor with the default start-up delay
// and client locator, checking certificates against `trust`; none without an executor.
std::shared_ptr<RDPTransporting> rdpTransportOrDefault(std::shared_ptr<RDPTransporting> transport,
                                                       const boost::asio::any_io_executor& mainExecutor,
                                                       std::shared_ptr<RDPCertificateTrusting> trust);

}  // namespace kestrix
