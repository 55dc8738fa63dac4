/*
 * Works out what the multi-exec screen shows: host groups, badge texts, colour roles, button
 * titles and counters. The functions are free and keep no state between calls, so a caller asks
 * again after the model has changed. Statuses are mapped twice, in statusLook() for result cards
 * and in statusDotTone() for the host list, and a new status needs a case in both. Texts that
 * depend on the language go through AppState's lookup, while statusLook() returns keys for the
 * caller to look up.
 */
#include "ui/multiexec/MultiExecScreenState.hpp"

#include <algorithm>
#include <set>
#include <variant>

#include "platform/Text.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"

namespace kestrix::multi_exec_screen {

using Status = MultiExecHostResult::Status;

// Scans all hosts once per folder, so hosts keep their incoming order inside a group. With folders
// F1 and F2 and hosts A in F1, B in none and C in a folder not in the list, the result is F1 with
// A, then the unassigned group with B and C; F2 is dropped as empty.
std::vector<MultiExecHostGroup> hostGroups(const std::vector<Host>& sshHosts, const std::vector<HostFolder>& folders) {
    std::vector<MultiExecHostGroup> groups;
    std::set<UUID> folderIDs;
    for (const auto& folder : folders) {
        folderIDs.insert(folder.id);
        // The prefix keeps folder ids apart from the fixed id "unassigned" of the last group.
        MultiExecHostGroup group{"folder-" + folder.id.uuidString(), folder.name, {}, true};
        for (const auto& host : sshHosts) {
            if (host.folderID == folder.id) group.hosts.push_back(host);
        }
        if (!group.hosts.empty()) groups.push_back(std::move(group));
    }
    MultiExecHostGroup rest{"unassigned", std::string(unassignedGroupTitle), {}, false};
    for (const auto& host : sshHosts) {
        // The empty case is tested first because the id is dereferenced after it. A host whose
        // folder is not in the list lands here too, or it would vanish from the picker.
        if (!host.folderID || !folderIDs.contains(*host.folderID)) rest.hosts.push_back(host);
    }
    if (!rest.hosts.empty()) groups.push_back(std::move(rest));
    return groups;
}

// The tone alone does not identify a status: connecting, running and timeout share amber, pending
// and cancelled share muted. The badge text tells them apart.
MultiExecStatusLook statusLook(Status status) {
    switch (status) {
    case Status::pending: return {"PENDING", MultiExecTone::muted, "În așteptare…"};
    case Status::connecting: return {"CONNECT", MultiExecTone::amber, "Conectare SSH…"};
    case Status::running: return {"RUNNING", MultiExecTone::amber, "Rulează comanda…"};
    case Status::success: return {"OK", MultiExecTone::green, "Comanda s-a terminat fără output."};
    case Status::failed: return {"FAIL", MultiExecTone::red, "Comanda a eșuat."};
    case Status::timeout: return {"TIMEOUT", MultiExecTone::amber, "Timeout."};
    case Status::cancelled: return {"STOP", MultiExecTone::muted, "Anulată."};
    }
    // Reached for a value outside the enum. The switch has no default label, so a compiler can
    // warn when a new status has no case.
    return {"PENDING", MultiExecTone::muted, "În așteptare…"};
}

// A wait record counts only while the status is connecting; one still present after the status has
// moved on gives no text. A null result is accepted.
std::optional<std::string> hostRowWaitText(const AppState& state, const MultiExecHostResult* result) {
    if (!result || result->status != Status::connecting || !result->connectionWait) return std::nullopt;
    return state.localizedFormat("connectionLimit.waitingShort", {static_cast<std::int64_t>(result->connectionWait->inUse),
                                                                  static_cast<std::int64_t>(result->connectionWait->limit)});
}

// A result outranks the host's health: an online host whose command failed is red, not green.
// Pending is faint here but muted on the card's badge.
MultiExecTone statusDotTone(const Host& host, const MultiExecHostResult* result) {
    if (result) {
        switch (result->status) {
        case Status::pending: return MultiExecTone::faint;
        case Status::connecting:
        case Status::running:
        case Status::timeout: return MultiExecTone::amber;
        case Status::success: return MultiExecTone::green;
        case Status::failed: return MultiExecTone::red;
        case Status::cancelled: return MultiExecTone::muted;
        }
    }
    switch (host.health) {
    case Host::Health::online: return MultiExecTone::green;
    case Host::Health::offline: return MultiExecTone::faint;
    case Host::Health::warn: return MultiExecTone::amber;
    case Host::Health::crit: return MultiExecTone::red;
    }
    return MultiExecTone::green;
}

std::optional<std::string> groupCheckboxGlyph(bool isOn, bool isFull) {
    if (!isOn) return std::nullopt;
    return isFull ? "✓" : "-";
}

// Uses whole-number division, and the minimum takes over below 1080: a 1440 screen gives 480, a
// 1000 one gives 333 and so 360.
int cardWidth(std::optional<int> screenWidth) {
    if (!screenWidth) return 480;
    return std::max(*screenWidth / 3, 360);
}

std::string summaryText(const AppState& state, const MultiExecSummary& summary) {
    return std::visit(
        [&](const auto& value) -> std::string {
            using Value = std::decay_t<decltype(value)>;
            // The type of the held alternative picks the text; decay_t strips the const and
            // reference that would make every comparison fail. The last branch takes each
            // alternative not named above it, so a newly added one shows the idle text until it
            // gets its own branch.
            if constexpr (std::is_same_v<Value, MultiExecSummary::Running>) {
                return state.localizedFormat("multiExec.summary.running", {value.command, value.hostCount});
            } else if constexpr (std::is_same_v<Value, MultiExecSummary::Exported>) {
                return state.localizedFormat("multiExec.summary.exported", {value.fileName});
            } else if constexpr (std::is_same_v<Value, MultiExecSummary::ExportFailed>) {
                return state.localizedFormat("multiExec.summary.exportFailed", {value.error});
            } else if constexpr (std::is_same_v<Value, MultiExecSummary::Counts>) {
                // The order of the five counts has to match the placeholders of the localized
                // format.
                return state.localizedFormat("multiExec.summary.counts",
                                             {value.success, value.failed, value.timeout, value.cancelled, value.running});
            } else if constexpr (std::is_same_v<Value, MultiExecSummary::QueuedFromSnippets>) {
                return state.localizedText("multiExec.summary.queuedFromSnippets");
            } else {
                return state.localizedText("multiExec.summary.idle");
            }
        },
        summary.value);
}

std::string runButtonTitle(const AppState& state, const MultiExecViewModel& model) {
    if (model.isRunning()) return state.localizedText("Stop");
    return state.localizedFormat("multiExec.runButton", {static_cast<std::int64_t>(model.selectedHosts().size())});
}

// The command is trimmed for the test alone, so one made of spaces and newlines counts as blank.
bool runButtonEnabled(const MultiExecViewModel& model) {
    return !model.selectedHosts().empty() && !text::trimmingWhitespaceAndNewlines(model.command()).empty();
}

std::string selectionCountText(const MultiExecViewModel& model) { return std::to_string(model.selectedHosts().size()); }

std::string counterText(const MultiExecViewModel& model, const std::vector<Host>& hosts) {
    return std::to_string(model.selectedCount(hosts)) + "/" + std::to_string(hosts.size());
}

// Returns a copy in both cases. The placeholder takes the host's id as its own, so repeated calls
// for a host without a result give the same id.
MultiExecHostResult shownResult(const MultiExecViewModel& model, const Host& host) {
    if (const auto found = model.resultsByHostID().find(host.id); found != model.resultsByHostID().end()) return found->second;
    MultiExecHostResult placeholder;
    placeholder.id = host.id;
    placeholder.hostID = host.id;
    placeholder.hostName = host.name;
    return placeholder;
}

std::shared_ptr<TerminalSessionViewModel> pooledSession(AppState& state, const MultiExecViewModel& model, const Host& host) {
    const auto hosts = model.sshHosts();
    // The pool is asked only about hosts the model lists as SSH hosts now; for any other host the
    // answer is null, even if the pool still holds a session under its id.
    if (std::none_of(hosts.begin(), hosts.end(), [&](const Host& known) { return known.id == host.id; })) return nullptr;
    return state.hostScopedTerminalSessions().object(host.id, HostScopedSessionPurpose::multiExec);
}

}  // namespace kestrix::multi_exec_screen
