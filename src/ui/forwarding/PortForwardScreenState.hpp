#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QColor>

#include "model/Host.hpp"
#include "model/PortForwardRule.hpp"
#include "platform/UUID.hpp"
#include "ui/forwarding/PortForwardFilterChipsState.hpp"

namespace kestrix {

class ListOrders;


// The saved rules whose live state is `active`; starting forwards do not count.
std::int64_t portForwardActiveCount(const std::vector<PortForwardRule>& rules,
                                    const std::map<UUID, PortForwardRuntimeSnapshot>& statesByRuleID);

// The card's status strip: inactive secondary text, starting amber, active green, failed red.
QColor portForwardStatusColor(PortForwardStatus status);

// What the list area shows instead of rules; texts are keys of the string table.
struct PortForwardEmptyState {
    std::string title;
    std::string subtitle;
    std::string actionText;
    bool actionAddsHost = false;  // the New Console form, else the editor for a new rule
    friend bool operator==(const PortForwardEmptyState&, const PortForwardEmptyState&) = default;
};

// Without SSH hosts the host prompt, whatever the rules and filter; else, with no rule through the filter, the
// empty list of that filter; none when there are rules to list.
std::optional<PortForwardEmptyState> portForwardEmptyState(bool hasSSHHosts, bool hasFilteredRules,
                                                           PortForwardFilter filter);


}  // namespace kestrix
