#include "ui/forwarding/PortForwardRuleEditorState.hpp"

#include <algorithm>

#include "platform/Text.hpp"
#include "state/AppState.hpp"
#include "state/ListOrders.hpp"

namespace kestrix::PortForwardRuleEditorState {

namespace {

bool validPort(std::optional<std::int64_t> port) { return port && *port >= 1 && *port <= 65535; }

}  // namespace

std::vector<Host> sshHosts(const std::vector<Host>& hosts, const ListOrders& orders) {
    std::vector<Host> offering;
    std::copy_if(hosts.begin(), hosts.end(), std::back_inserter(offering), [](const Host& host) { return host.offersSSH(); });
    std::stable_sort(offering.begin(), offering.end(),
                     [&](const Host& a, const Host& b) { return orders.textBefore(a.name, b.name); });
    return offering;
}

std::optional<UUID> preferredHostID(const std::optional<PortForwardRule>& rule, const std::optional<Host>& selectedHost,
                                    const std::vector<Host>& sshHosts) {
    if (rule) return rule->hostID;
    if (selectedHost && selectedHost->offersSSH()) return selectedHost->id;
    if (!sshHosts.empty()) return sshHosts.front().id;
    return std::nullopt;
}

PortForwardRuleEditorInputs inputs(const AppState& state, const std::optional<UUID>& editingRuleID) {
    PortForwardRuleEditorInputs result;
    if (editingRuleID) {
        const auto& rules = state.forwards();
        const auto found = std::find_if(rules.begin(), rules.end(), [&](const auto& rule) { return rule.id == *editingRuleID; });
        if (found != rules.end()) result.rule = *found;
    }
    result.sshHosts = sshHosts(state.hosts(), state.listOrders());
    result.preferredHostID = preferredHostID(result.rule, state.selectedHost(), result.sshHosts);
    result.existingRules = state.forwards();
    return result;
}

PortForwardRuleDraft initialDraft(const PortForwardRuleEditorInputs& inputs, const PortForwardRuleDraft& current) {
    PortForwardRuleDraft draft;
    draft.errorMessage = current.errorMessage;
    if (!inputs.rule) {
        draft.selectedHostID = inputs.preferredHostID;
        return draft;
    }
    const auto& rule = *inputs.rule;
    draft.selectedHostID = rule.hostID;
    draft.name = rule.name;
    draft.localAddress = rule.localAddress;
    draft.localPort = std::to_string(rule.localPort);
    draft.remoteAddress = rule.remoteAddress;
    draft.remotePort = std::to_string(rule.remotePort);
    draft.autoStart = rule.autoStart;
    // Consent given for an exposed address is asked again; on loopback it has no effect.
    draft.allowExternalConnections = PortForwardRule::isLoopbackAddress(rule.localAddress);
    return draft;
}

void localAddressChanged(PortForwardRuleDraft& draft) {
    if (isExposed(draft.localAddress)) draft.allowExternalConnections = false;
}

std::string normalizedLocalAddress(std::string_view localAddress) {
    return PortForwardRule::normalizedAddress(localAddress, defaultLocalAddress);
}

bool isExposed(std::string_view localAddress) { return !PortForwardRule::isLoopbackAddress(normalizedLocalAddress(localAddress)); }

std::optional<std::int64_t> parsePort(std::string_view text) { return text::integerValue(text); }

const Host* chosenHost(const std::vector<Host>& hosts, const std::optional<UUID>& hostID) {
    if (!hostID) return nullptr;
    const auto found = std::find_if(hosts.begin(), hosts.end(), [&](const Host& host) { return host.id == *hostID; });
    return found == hosts.end() ? nullptr : &*found;
}

std::string hostEndpoint(const Host& host) { return host.user + "@" + host.address + ":" + std::to_string(host.port); }

std::string_view exposureSentenceKey(std::string_view normalizedAddress) {
    return PortForwardRule::isWildcardAddress(normalizedAddress) ? "portForward.editor.exposedWildcard"
                                                                 : "portForward.editor.exposedAddress";
}

bool conflicts(const std::optional<PortForwardRule>& editedRule, const PortForwardRule& saved, std::string_view localAddress,
               std::int64_t localPort) {
    if (editedRule && saved.id == editedRule->id) return false;
    if (saved.kind != PortForwardKind::local || saved.localPort != localPort) return false;
    // A blank stored address listens on the default, like a blank typed one.
    const auto theirs = normalizedLocalAddress(saved.localAddress);
    const auto ours = normalizedLocalAddress(localAddress);
    if (text::lowercased(theirs) == text::lowercased(ours)) return true;
    return PortForwardRule::isWildcardAddress(theirs) || PortForwardRule::isWildcardAddress(ours);
}

std::optional<DraftProblem> validationProblem(const PortForwardRuleDraft& draft, const PortForwardRuleEditorInputs& inputs) {
    using Field = PortForwardRuleField;
    const auto problem = [](std::string message, std::optional<Field> field) {
        return std::optional<DraftProblem>(DraftProblem{std::move(message), field});
    };
    if (inputs.sshHosts.empty()) return problem("Nu există hosturi SSH disponibile.", std::nullopt);
    if (!draft.selectedHostID) return problem("Selectează un host SSH.", Field::host);
    if (PortForwardRule::normalizedAddress(draft.remoteAddress, "").empty()) {
        return problem("Destinația remote nu poate fi goală.", Field::remoteAddress);
    }
    if (isExposed(draft.localAddress) && !draft.allowExternalConnections) {
        return problem("Confirmă explicit bind-ul pe rețea înainte să salvezi regula.", Field::localAddress);
    }
    const auto localPort = parsePort(draft.localPort);
    if (!validPort(localPort)) return problem("Portul local trebuie să fie între 1 și 65535.", Field::localPort);
    if (!validPort(parsePort(draft.remotePort))) return problem("Portul remote trebuie să fie între 1 și 65535.", Field::remotePort);
    for (const auto& saved : inputs.existingRules) {
        if (conflicts(inputs.rule, saved, draft.localAddress, *localPort)) {
            return problem("Există deja o regulă salvată pe " + normalizedLocalAddress(draft.localAddress) + ":" +
                               std::to_string(*localPort) + ".",
                           Field::localPort);
        }
    }
    return std::nullopt;
}

std::optional<std::string> validationMessage(const PortForwardRuleDraft& draft, const PortForwardRuleEditorInputs& inputs) {
    if (auto problem = validationProblem(draft, inputs)) return std::move(problem->message);
    return std::nullopt;
}

bool save(PortForwardRuleDraft& draft, const PortForwardRuleEditorInputs& inputs,
          const std::function<bool(const PortForwardRuleSaveArguments&)>& store) {
    draft.errorMessage.reset();
    draft.errorField.reset();
    if (auto problem = validationProblem(draft, inputs)) {
        draft.errorMessage = std::move(problem->message);
        draft.errorField = problem->field;
        return false;
    }
    const auto localPort = parsePort(draft.localPort);
    const auto remotePort = parsePort(draft.remotePort);
    if (!draft.selectedHostID || !localPort || !remotePort) {
        draft.errorMessage = std::string(saveGuardMessage);
        return false;
    }
    const PortForwardRuleSaveArguments arguments{
        inputs.rule ? std::optional<UUID>(inputs.rule->id) : std::nullopt,
        *draft.selectedHostID,
        draft.name,
        draft.localAddress,
        *localPort,
        draft.remoteAddress,
        *remotePort,
        draft.autoStart,
        draft.allowExternalConnections,
    };
    if (store(arguments)) return true;
    draft.errorMessage = std::string(refusedSaveMessage);
    return false;
}

}  // namespace kestrix::PortForwardRuleEditorState
