/*
 * Derives what a forwarding view displays from saved rules and their runtime snapshots: a count, a
 * status colour and the texts of an empty list. The functions keep no state and take everything as
 * arguments, so a caller may run them in any order after a change.
 */
#include "ui/forwarding/PortForwardScreenState.hpp"

#include <algorithm>

#include "state/ListOrders.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

// Walks the rules, not the snapshots: a snapshot whose rule is gone adds nothing, and a rule
// without a snapshot counts as not active. With rules A, B, C and snapshots A active, B starting,
// D active, the result is 1.
std::int64_t portForwardActiveCount(const std::vector<PortForwardRule>& rules,
                                    const std::map<UUID, PortForwardRuntimeSnapshot>& statesByRuleID) {
    return std::count_if(rules.begin(), rules.end(), [&](const PortForwardRule& rule) {
        const auto found = statesByRuleID.find(rule.id);
        return found != statesByRuleID.end() && found->second.status == PortForwardStatus::active;
    });
}

QColor portForwardStatusColor(PortForwardStatus status) {
    switch (status) {
    case PortForwardStatus::inactive: return KestrixTheme::textSecondary;
    case PortForwardStatus::starting: return KestrixTheme::amber;
    case PortForwardStatus::active: return KestrixTheme::green;
    case PortForwardStatus::failed: return KestrixTheme::red;
    }
    // Reached only by a value outside the four enumerators; leaving out `default` lets compilers
    // warn when an enumerator is added.
    return KestrixTheme::textSecondary;
}

std::optional<PortForwardEmptyState> portForwardEmptyState(bool hasSSHHosts, bool hasFilteredRules,
                                                           PortForwardFilter filter) {
    if (!hasSSHHosts) {
        return PortForwardEmptyState{
            "Nu există hosturi SSH configurate",
            "Adaugă mai întâi un host SSH. Regulile de forwarding se leagă direct de hosturile existente.",
            "Adaugă host SSH", true};
    }
    if (hasFilteredRules) return std::nullopt;
    // The list is empty here. Under `all` that means no rule exists, while another filter may be
    // hiding some, so only the second text suggests changing it.
    if (filter == PortForwardFilter::all) {
        return PortForwardEmptyState{"Nu există reguli de forwarding",
                                     "Creează o regulă Local Forward pentru PostgreSQL, Redis sau panouri interne.",
                                     "Adaugă regulă nouă", false};
    }
    return PortForwardEmptyState{"Nu există reguli pentru filtrul selectat", "Schimbă filtrul sau adaugă o regulă nouă.",
                                 "Adaugă regulă nouă", false};
}

}  // namespace kestrix
