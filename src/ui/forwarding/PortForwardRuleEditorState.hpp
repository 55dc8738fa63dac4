#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Host.hpp"
#include "model/PortForwardRule.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

class AppState;
class ListOrders;

// What the rule editor is given: re-read from the state whenever it changes.
struct PortForwardRuleEditorInputs {
    // The saved rule being edited; none for a new rule.
    std::optional<PortForwardRule> rule;
    // The hosts that offer SSH, by name.
    std::vector<Host> sshHosts;
    // The host proposed for a new rule.
    std::optional<UUID> preferredHostID;
    // Every saved rule, in stored order.
    std::vector<PortForwardRule> existingRules;
};

// The editor field a refused save is about.
enum class PortForwardRuleField { host, localAddress, localPort, remoteAddress, remotePort };

// The editor's values, as typed: nothing is trimmed or parsed before a save.
struct PortForwardRuleDraft {
    std::optional<UUID> selectedHostID;
    std::string name;
    std::string localAddress = "127.0.0.1";
    std::string localPort;
    std::string remoteAddress;
    std::string remotePort;
    bool autoStart = false;
    bool allowExternalConnections = false;
    std::optional<std::string> errorMessage;
    std::optional<PortForwardRuleField> errorField;

    friend bool operator==(const PortForwardRuleDraft&, const PortForwardRuleDraft&) = default;
};

// The values a save hands to the store, in its order.
struct PortForwardRuleSaveArguments {
    std::optional<UUID> editingRuleID;
    UUID hostID;
    std::string name;
    std::string localAddress;
    std::int64_t localPort = 0;
    std::string remoteAddress;
    std::int64_t remotePort = 0;
    bool autoStart = false;
    bool allowExternalConnections = false;

    friend bool operator==(const PortForwardRuleSaveArguments&, const PortForwardRuleSaveArguments&) = default;
};

namespace PortForwardRuleEditorState {

inline constexpr std::string_view defaultLocalAddress = "127.0.0.1";
inline constexpr std::string_view saveGuardMessage = "Porturile trebuie să fie numere valide.";
inline constexpr std::string_view refusedSaveMessage = "Regula nu a putut fi salvată. Verifică porturile și conflictele locale.";

// The hosts offering SSH, stably sorted by name in the state's text order.
std::vector<Host> sshHosts(const std::vector<Host>& hosts, const ListOrders& orders);
// The edited rule's host, else the selected host when it offers SSH, else the first SSH host.
std::optional<UUID> preferredHostID(const std::optional<PortForwardRule>& rule, const std::optional<Host>& selectedHost,
                                    const std::vector<Host>& sshHosts);
// The inputs for the rule with `editingRuleID` (a new rule when none or no saved rule has it).
PortForwardRuleEditorInputs inputs(const AppState& state, const std::optional<UUID>& editingRuleID);

// The values when the editor comes on screen; `errorMessage` is kept from `current`.
PortForwardRuleDraft initialDraft(const PortForwardRuleEditorInputs& inputs, const PortForwardRuleDraft& current = {});
// After an edit of the local address: an exposed address withdraws the consent.
void localAddressChanged(PortForwardRuleDraft& draft);

// A blank address counts as 127.0.0.1 and "localhost" as 127.0.0.1.
std::string normalizedLocalAddress(std::string_view localAddress);
bool isExposed(std::string_view localAddress);
// Exactly as typed: an optional sign and decimal digits within 64 bits, nothing else.
std::optional<std::int64_t> parsePort(std::string_view text);

// The first host of the list with the id; none when there is no id or no such host.
const Host* chosenHost(const std::vector<Host>& hosts, const std::optional<UUID>& hostID);
// user@address:port of a host.
std::string hostEndpoint(const Host& host);

// The localisation key of the exposure sentence for a normalised exposed address.
std::string_view exposureSentenceKey(std::string_view normalizedAddress);

// Whether a saved rule already listens where the editor's address and port would.
bool conflicts(const std::optional<PortForwardRule>& editedRule, const PortForwardRule& saved, std::string_view localAddress,
               std::int64_t localPort);
// The first failing check: its message and the field it is about (none for one about no field).
struct DraftProblem {
    std::string message;
    std::optional<PortForwardRuleField> field;
};
std::optional<DraftProblem> validationProblem(const PortForwardRuleDraft& draft, const PortForwardRuleEditorInputs& inputs);
// The message of the first failing check, or none.
std::optional<std::string> validationMessage(const PortForwardRuleDraft& draft, const PortForwardRuleEditorInputs& inputs);

// Runs the checks and, when they pass, `store`; sets or clears `errorMessage` and `errorField`. True when the
// rule was stored.
bool save(PortForwardRuleDraft& draft, const PortForwardRuleEditorInputs& inputs,
          const std::function<bool(const PortForwardRuleSaveArguments&)>& store);

}  // namespace PortForwardRuleEditorState

}  // namespace kestrix
