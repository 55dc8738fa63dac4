/*
 * Works out what the split screen shows and sends, without touching a widget. A command takes two
 * steps: receivers() turns the visible slots into hosts with a readiness, and planRun() turns
 * those and the field's text into a plan that the caller carries out. Host lookups by ID share one
 * catalogue search, so an ID that has left the catalogue yields no host. The other functions map
 * focus, connection state or a host to a new value or display text, and nothing is remembered
 * between calls.
 */
#include "ui/terminal/SplitScreenState.hpp"

#include <algorithm>
#include <iterator>

#include "platform/Text.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/terminal/ActiveTerminalScreen.hpp"

namespace kestrix::split {

namespace {

std::string kindName(Host::Kind kind) { return kind == Host::Kind::rdp ? "RDP" : "SSH"; }

// The result points into the catalogue's own list, so use it before that list can change;
// paneHost() hands out a copy instead.
const Host* catalogueHost(const AppState& state, const UUID& id) {
    const auto& hosts = state.hosts();
    const auto found = std::find_if(hosts.begin(), hosts.end(), [&](const Host& host) { return host.id == id; });
    return found == hosts.end() ? nullptr : &*found;
}

}  // namespace

std::optional<Host> paneHost(const AppState& state, int index) {
    const auto& hostSlots = state.splitHostIDs();
    // Layout and slot count are separate limits: with a layout of 2 and three slots, index 2 has
    // no host even when its slot is filled. The negative test also has to precede the cast to an
    // unsigned type.
    if (index < 0 || index >= state.viewFlags().splitLayout || static_cast<std::size_t>(index) >= hostSlots.size()) {
        return std::nullopt;
    }
    const auto& id = hostSlots[static_cast<std::size_t>(index)];
    if (!id) return std::nullopt;
    const auto* host = catalogueHost(state, *id);
    return host ? std::optional<Host>(*host) : std::nullopt;
}

std::optional<int> focusAfterClosing(std::optional<int> focused, int closed, int layout) {
    if (!focused || *focused == closed) return std::nullopt;
    // With three panes and pane 2 focused, closing pane 0 gives 1; with pane 0 focused, closing
    // pane 1 leaves 0.
    if (layout < 2 || *focused < closed) return focused;
    return *focused - 1;
}

std::optional<int> focusAfterLayoutChange(std::optional<int> focused, int layout) {
    if (!focused || *focused < layout) return focused;
    if (layout < 1) return std::nullopt;
    return layout - 1;
}

std::vector<Receiver> receivers(AppState& state, bool broadcast, const std::optional<UUID>& activeHostID) {
    auto ids = state.visibleSplitHostIDs();
    if (!broadcast) ids = AppState::splitCommandTargets(activeHostID, ids);
    std::vector<Receiver> result;
    for (const auto& id : ids) {
        const auto* host = catalogueHost(state, id);
        // A stale ID is dropped without a trace, so the list can be empty although slots are
        // filled; planRun() then answers with noticeNoHost.
        if (!host) continue;
        Receiver receiver{id, host->name, Receiver::Readiness::noSSH};
        if (host->offersSSH()) {
            const auto session = state.hostScopedTerminalSession(*host, HostScopedSessionPurpose::split, false);
            // A null session counts as not ready, just like one that cannot take input.
            receiver.readiness = session && canSendInput(*session) ? Receiver::Readiness::ready
                                                                   : Receiver::Readiness::notReady;
        }
        result.push_back(std::move(receiver));
    }
    return result;
}

RunPlan planRun(std::string_view field, bool broadcast, const std::vector<Receiver>& receivers) {
    RunPlan plan;
    plan.command = std::string(text::trimmingWhitespaceAndNewlines(field));
    // A blank field gives an empty plan: nothing to send, no notice, and the field is kept.
    if (plan.command.empty()) return plan;
    // Each refusal happens while sendTo is still empty, so a refused plan keeps its command but
    // reaches no host.
    const auto refuse = [&](std::string_view key) {
        plan.noticeKey = std::string(key);
        return plan;
    };
    if (receivers.empty()) return refuse(noticeNoHost);
    std::string skipped;
    bool anySSH = false;
    for (const auto& receiver : receivers) {
        if (receiver.readiness == Receiver::Readiness::noSSH) continue;
        anySSH = true;
        if (receiver.readiness == Receiver::Readiness::ready) {
            plan.sendTo.push_back(receiver.hostID);
        } else {
            skipped += (skipped.empty() ? "" : ", ") + receiver.name;
        }
    }
    if (!broadcast) {
        if (!anySSH) return refuse(noticeActiveRDP);
        if (plan.sendTo.empty()) return refuse(noticeNotReady);
    }
    if (!anySSH) return refuse(noticeNoSSH);
    if (plan.sendTo.empty()) return refuse(noticeNoneReady);
    // One ready host is enough to clear the field. With web ready and db and cache not, sendTo
    // holds web and the notice argument is "db, cache"; RDP hosts are not named there.
    plan.clearsField = true;
    if (!skipped.empty()) {
        plan.noticeKey = std::string(noticeSkipped);
        plan.noticeArgument = skipped;
    }
    return plan;
}

PaneStatus paneStatus(bool ready, bool awaitingPrompt) {
    // Waiting for a prompt outranks readiness, so a session that is both shows STREAM.
    if (awaitingPrompt) return {PaneStatus::Look::stream, "STREAM"};
    if (ready) return {PaneStatus::Look::live, "LIVE"};
    return {PaneStatus::Look::sync, "SYNC"};
}

RDPCardStatus rdpCardStatus(RDPConnectionStatus status) {
    using Tone = RDPCardStatus::Tone;
    switch (status) {
        case RDPConnectionStatus::connected: return {"● Connected · RDP", Tone::live};
        case RDPConnectionStatus::connecting:
        case RDPConnectionStatus::reconnecting: return {"● Connecting · RDP", Tone::settingUp};
        case RDPConnectionStatus::disconnected: return {"● Disconnected · RDP", Tone::off};
        case RDPConnectionStatus::authenticationFailed:
        case RDPConnectionStatus::hostUnreachable:
        case RDPConnectionStatus::connectionRefused:
        case RDPConnectionStatus::timeout:
        case RDPConnectionStatus::unavailable:
        case RDPConnectionStatus::certificatePending:
        case RDPConnectionStatus::sessionExpired:
        case RDPConnectionStatus::connectionLost: return {"● Failed · RDP", Tone::failed};
    }
    // Reached only by a value outside the enumerators; without a default label, compiler warnings
    // can still point out a status the switch lacks.
    return {"● Disconnected · RDP", Tone::off};
}

std::string rdpCardAddress(const Host& host) {
    return host.name + " · " + host.address + ":" + std::to_string(host.port);
}

std::string kindBadge(const std::optional<Host>& host) { return "● " + kindName(host ? host->kind : Host::Kind::ssh); }

std::string pickerTitle(const Host& host) { return host.name + " • " + kindName(host.kind); }

std::vector<Host> pickerHosts(const std::vector<Host>& hosts, const std::optional<Host>& paneHost) {
    // A pane with an SSH host cannot be switched to an RDP host from its own picker until the pane
    // is emptied.
    if (!paneHost || paneHost->kind != Host::Kind::ssh) return hosts;
    std::vector<Host> listed;
    std::copy_if(hosts.begin(), hosts.end(), std::back_inserter(listed),
                 [](const Host& host) { return host.kind == Host::Kind::ssh; });
    return listed;
}

std::string strip(const Host& host) { return host.user + "@" + host.name; }

}  // namespace split
