/*
 * Checks the logic behind the port forwarding screen by calling its functions directly, with no
 * widget involved: filter names, chip and status colours, the SSH host list, the active count and
 * the empty state. Small builders make hosts and rules with random ids, so a test tells them apart
 * by name or by the id it keeps. Where a table drives a test, a row pairs the input with its
 * expected result and is named in the failure text.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "state/ListOrders.hpp"
#include "ui/forwarding/PortForwardFilterChipsState.hpp"
#include "ui/forwarding/PortForwardRuleEditorState.hpp"
#include "ui/forwarding/PortForwardScreenState.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace port_forward_screen_state_test {

namespace T = KestrixTheme;
using Status = PortForwardStatus;
using Filter = PortForwardFilter;

// With `also` left out, supportedKinds stays unset, which is not the same as an empty list.
Host host(std::string name, Host::Kind kind = Host::Kind::ssh, std::optional<std::vector<Host::Kind>> also = std::nullopt) {
    Host made;
    made.id = UUID::random();
    made.name = std::move(name);
    made.kind = kind;
    made.supportedKinds = std::move(also);
    return made;
}

// Sets just the two ids. The active count looks states up by rule id, so the other fields can keep
// their defaults.
PortForwardRule rule(const UUID& hostID) {
    PortForwardRule made;
    made.id = UUID::random();
    made.hostID = hostID;
    return made;
}

std::vector<std::string> names(const std::vector<Host>& hosts) {
    std::vector<std::string> result;
    for (const auto& listed : hosts) result.push_back(listed.name);
    return result;
}

TEST(PortForwardScreenState, FiltersParseNarrowToTheirStatusAndLabelTheirChips) {
    struct Case {
        std::string raw;
        Filter filter;
        std::optional<Status> status;
        std::string chip;
    };
    const std::vector<Case> cases{
        {"all", Filter::all, std::nullopt, "All"},
        {"active", Filter::active, Status::active, "Active"},
        {"inactive", Filter::inactive, Status::inactive, "Stopped"},
        {"failed", Filter::failed, Status::failed, "Failed"},
    };
    // Fatal, because the loop indexes allCases by position. A filter added to the enum without a
    // row here also stops at this line.
    ASSERT_EQ(allCases<Filter>().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // The order of allCases is checked too, not just its contents.
        EXPECT_EQ(allCases<Filter>()[i], c.filter) << c.raw;
        EXPECT_EQ(fromRawValue<Filter>(c.raw), c.filter);
        EXPECT_EQ(rawValue(c.filter), c.raw);
        // No status means the filter does not narrow at all. No filter maps to Status::starting,
        // which is why "starting" is refused as a raw value below.
        EXPECT_EQ(portForwardFilterStatus(c.filter), c.status) << c.raw;
        EXPECT_EQ(portForwardFilterChipLabel(c.filter), c.chip) << c.raw;
    }
    // Parsing is exact: case and spaces count, and a chip's label such as "All" is not a raw
    // value.
    for (const auto* unknown : {"starting", "All", "", " active"}) EXPECT_FALSE(fromRawValue<Filter>(unknown)) << unknown;
}

TEST(PortForwardScreenState, ChipLookAndStatusColours) {
    const PortForwardFilterChipLook selected{T::accentLight(), T::withAlpha(T::accent(), 0.11),
                                             T::withAlpha(T::accent(), 0.30)};
    EXPECT_EQ(portForwardFilterChipLook(true), selected);
    const auto plain = portForwardFilterChipLook(false);
    EXPECT_EQ(plain.text, T::textMuted);
    // Just the alpha is compared, since a fully transparent fill shows no colour.
    EXPECT_EQ(plain.fill.alpha(), 0);
    EXPECT_EQ(plain.outline, T::border);

    EXPECT_EQ(portForwardStatusColor(Status::inactive), T::textSecondary);
    EXPECT_EQ(portForwardStatusColor(Status::starting), T::amber);
    EXPECT_EQ(portForwardStatusColor(Status::active), T::green);
    EXPECT_EQ(portForwardStatusColor(Status::failed), T::red);
}

TEST(PortForwardScreenState, SSHHostsAreThoseOfferingSSHByNameIgnoringCase) {
    // The language decides where ţ goes: after t and before z. Plain byte order would put "ţarc"
    // after "zeta" and "Beta" before "alpha".
    const ListOrders orders("ro");
    const std::vector<Host> hosts{
        host("zeta"),
        host("desk", Host::Kind::rdp),
        host("Beta"),
        host("ţarc"),
        host("both", Host::Kind::rdp, std::vector<Host::Kind>{Host::Kind::ssh}),
        host("alpha"),
        host("tarc"),
    };
    // "both" is an RDP host by kind but lists SSH among its supported kinds, so it stays; "desk"
    // has no such list and drops out.
    EXPECT_EQ(names(PortForwardRuleEditorState::sshHosts(hosts, orders)), (std::vector<std::string>{"alpha", "Beta", "both", "tarc", "ţarc", "zeta"}));
    EXPECT_TRUE(PortForwardRuleEditorState::sshHosts({host("rdp only", Host::Kind::rdp)}, orders).empty());
}

TEST(PortForwardScreenState, ActiveCountCountsOnlyActiveForwardsOfSavedRules) {
    const auto hostID = UUID::random();
    const std::vector<PortForwardRule> rules{rule(hostID), rule(hostID), rule(hostID), rule(hostID), rule(hostID)};
    std::map<UUID, PortForwardRuntimeSnapshot> states;
    // A rule without a snapshot counts as not active.
    EXPECT_EQ(portForwardActiveCount(rules, states), 0);
    // The second value plays no part in the count: 3 here and 0 for rules[3], and both are
    // counted. rules[4] gets no snapshot.
    states[rules[0].id] = {Status::active, 3, std::nullopt, std::nullopt};
    states[rules[1].id] = {Status::starting, 0, std::nullopt, std::nullopt};
    states[rules[2].id] = {Status::failed, 1, "refused", std::nullopt};
    states[rules[3].id] = {Status::active, 0, std::nullopt, std::nullopt};
    // A state left behind by a rule that is gone does not count.
    states[UUID::random()] = {Status::active, 1, std::nullopt, std::nullopt};
    // Three snapshots are active, but one belongs to no rule in the list, which leaves rules[0]
    // and rules[3].
    EXPECT_EQ(portForwardActiveCount(rules, states), 2);
}

TEST(PortForwardScreenState, EmptyStateAsksForAHostFirstThenExplainsTheEmptyFilter) {
    struct Case {
        bool hasSSHHosts;
        bool hasRules;
        Filter filter;
        std::optional<std::string> title;
        bool addsHost;
    };
    // The rows fix the precedence. A missing SSH host wins over everything, then existing rules
    // mean no empty state, and then the filter picks the title. hasRules has to stand for the
    // rules left after filtering, as {true, true, failed} expects no empty state.
    const std::vector<Case> cases{
        {false, true, Filter::all, "Nu există hosturi SSH configurate", true},
        {false, false, Filter::failed, "Nu există hosturi SSH configurate", true},
        {false, true, Filter::active, "Nu există hosturi SSH configurate", true},
        {true, false, Filter::all, "Nu există reguli de forwarding", false},
        {true, false, Filter::active, "Nu există reguli pentru filtrul selectat", false},
        {true, false, Filter::inactive, "Nu există reguli pentru filtrul selectat", false},
        {true, false, Filter::failed, "Nu există reguli pentru filtrul selectat", false},
        {true, true, Filter::all, std::nullopt, false},
        {true, true, Filter::failed, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto empty = portForwardEmptyState(c.hasSSHHosts, c.hasRules, c.filter);
        // Names the row by its two flags and its filter, for example "10failed".
        const auto label = std::to_string(c.hasSSHHosts) + std::to_string(c.hasRules) + std::string(rawValue(c.filter));
        // Fatal on a mismatch, because the checks below dereference both optionals.
        ASSERT_EQ(empty.has_value(), c.title.has_value()) << label;
        if (!empty) continue;
        EXPECT_EQ(empty->title, *c.title) << label;
        EXPECT_EQ(empty->actionAddsHost, c.addsHost) << label;
        EXPECT_EQ(empty->actionText, c.addsHost ? "Adaugă host SSH" : "Adaugă regulă nouă") << label;
    }
    // The subtitle follows the same branches as the title: no rules at all, nothing under the
    // filter, no SSH host.
    EXPECT_EQ(portForwardEmptyState(true, false, Filter::all)->subtitle,
              "Creează o regulă Local Forward pentru PostgreSQL, Redis sau panouri interne.");
    EXPECT_EQ(portForwardEmptyState(true, false, Filter::failed)->subtitle, "Schimbă filtrul sau adaugă o regulă nouă.");
    EXPECT_EQ(portForwardEmptyState(false, false, Filter::all)->subtitle,
              "Adaugă mai întâi un host SSH. Regulile de forwarding se leagă direct de hosturile existente.");
}

}  // namespace port_forward_screen_state_test
}  // namespace kestrix
