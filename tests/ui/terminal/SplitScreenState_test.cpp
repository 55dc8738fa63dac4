#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/shell/ShellAppTestSupport.hpp"
#include "ui/shell/ShellBarsTestState.hpp"
#include "ui/terminal/SplitScreenState.hpp"

namespace kestrix {
namespace {

using Readiness = split::Receiver::Readiness;

TEST(SplitScreenState, TheActivePaneFollowsItsHostWhenAPaneCloses) {
    struct Case {
        const char* name;
        std::optional<int> focused;
        int closed;
        int layout;
        std::optional<int> expected;
    };
    const std::vector<Case> cases{
        {"a pane right of the closed one moves left with its host", 2, 0, 3, 1},
        {"the middle pane moves left too", 1, 0, 3, 0},
        {"a pane left of the closed one stays", 0, 2, 3, 0},
        {"closing the active pane leaves none", 1, 1, 3, std::nullopt},
        {"no active pane stays none", std::nullopt, 0, 2, std::nullopt},
        {"a one-pane row only empties its pane", 0, 0, 1, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(split::focusAfterClosing(c.focused, c.closed, c.layout), c.expected) << c.name;
}

TEST(SplitScreenState, AnActivePanePastTheEndGivesWayToTheLastOne) {
    struct Case {
        std::optional<int> focused;
        int layout;
        std::optional<int> expected;
    };
    const std::vector<Case> cases{{2, 2, 1}, {1, 2, 1}, {2, 3, 2}, {std::nullopt, 2, std::nullopt}, {0, 0, std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(split::focusAfterLayoutChange(c.focused, c.layout), c.expected) << c.focused.value_or(-1) << " " << c.layout;
    }
}

TEST(SplitScreenState, ARunSendsOnlyToReadyPanesAndKeepsTheTextWhenNoneCanTakeIt) {
    const auto alpha = UUID::random();
    const auto beta = UUID::random();
    const auto desk = UUID::random();
    const split::Receiver readyAlpha{alpha, "alpha", Readiness::ready};
    const split::Receiver readyBeta{beta, "beta", Readiness::ready};
    const split::Receiver waitingBeta{beta, "beta", Readiness::notReady};
    const split::Receiver rdp{desk, "desk", Readiness::noSSH};
    const auto sent = [](std::vector<UUID> to, std::optional<std::string> notice = std::nullopt,
                         std::optional<std::string> argument = std::nullopt) {
        return split::RunPlan{"uptime", std::move(to), true, std::move(notice), std::move(argument)};
    };
    const auto kept = [](std::string_view notice) {
        return split::RunPlan{"uptime", {}, false, std::string(notice), std::nullopt};
    };
    struct Case {
        const char* name;
        std::string field;
        bool broadcast;
        std::vector<split::Receiver> receivers;
        split::RunPlan expected;
    };
    const std::vector<Case> cases{
        {"only spaces: nothing sent, no notice, text stays", "  \n ", false, {readyAlpha}, split::RunPlan{}},
        {"the trimmed command goes to the ready pane", "  uptime\n", false, {readyAlpha}, sent({alpha})},
        {"broadcast reaches every ready SSH pane, RDP skipped", "uptime", true, {readyAlpha, rdp, readyBeta},
         sent({alpha, beta})},
        {"broadcast names the panes it could not reach", "uptime", true, {readyAlpha, waitingBeta},
         sent({alpha}, std::string(split::noticeSkipped), "beta")},
        {"no pane with a host", "uptime", false, {}, kept(split::noticeNoHost)},
        {"an active RDP pane keeps the text", "uptime", false, {rdp}, kept(split::noticeActiveRDP)},
        {"an active pane that is not connected keeps the text", "uptime", false, {waitingBeta}, kept(split::noticeNotReady)},
        {"broadcast over RDP panes only", "uptime", true, {rdp}, kept(split::noticeNoSSH)},
        {"broadcast with no SSH pane connected", "uptime", true, {waitingBeta, rdp}, kept(split::noticeNoneReady)},
    };
    for (const auto& c : cases) EXPECT_EQ(split::planRun(c.field, c.broadcast, c.receivers), c.expected) << c.name;
}

TEST(SplitScreenState, TheRDPCardNamesTheConnectionGroup) {
    using Tone = split::RDPCardStatus::Tone;
    const std::vector<std::pair<RDPConnectionStatus, split::RDPCardStatus>> cases{
        {RDPConnectionStatus::connected, {"● Connected · RDP", Tone::live}},
        {RDPConnectionStatus::connecting, {"● Connecting · RDP", Tone::settingUp}},
        {RDPConnectionStatus::reconnecting, {"● Connecting · RDP", Tone::settingUp}},
        {RDPConnectionStatus::disconnected, {"● Disconnected · RDP", Tone::off}},
        {RDPConnectionStatus::authenticationFailed, {"● Failed · RDP", Tone::failed}},
        {RDPConnectionStatus::hostUnreachable, {"● Failed · RDP", Tone::failed}},
        {RDPConnectionStatus::timeout, {"● Failed · RDP", Tone::failed}},
        {RDPConnectionStatus::unavailable, {"● Failed · RDP", Tone::failed}},
        {RDPConnectionStatus::sessionExpired, {"● Failed · RDP", Tone::failed}},
        {RDPConnectionStatus::connectionLost, {"● Failed · RDP", Tone::failed}},
    };
    for (const auto& [status, expected] : cases) EXPECT_EQ(split::rdpCardStatus(status), expected) << title(status);
}

TEST(SplitScreenState, ARunningCommandStreamsBeforeTheSessionCountsAsLive) {
    using Look = split::PaneStatus::Look;
    EXPECT_EQ(split::paneStatus(true, true), (split::PaneStatus{Look::stream, "STREAM"}));
    EXPECT_EQ(split::paneStatus(false, true), (split::PaneStatus{Look::stream, "STREAM"}));
    EXPECT_EQ(split::paneStatus(true, false), (split::PaneStatus{Look::live, "LIVE"}));
    EXPECT_EQ(split::paneStatus(false, false), (split::PaneStatus{Look::sync, "SYNC"}));
}

TEST(SplitScreenState, PaneTextsShowTheHostAsItIs) {
    auto host = test::shellHost("db&1");
    host.user = "";
    host.address = "10.0.0.5";
    host.port = 33890;
    host.kind = Host::Kind::rdp;
    EXPECT_EQ(split::strip(host), "@db&1");
    EXPECT_EQ(split::pickerTitle(host), "db&1 • RDP");
    EXPECT_EQ(split::kindBadge(host), "● RDP");
    EXPECT_EQ(split::kindBadge(std::nullopt), "● SSH");
    EXPECT_EQ(split::rdpCardAddress(host), "db&1 · 10.0.0.5:33890");
}

// A state without a network: SSH hosts get no session, so they count as not connected.
TEST(SplitScreenState, ReceiversFollowTheSlotsTheLayoutAndTheActiveHost) {
    const auto alpha = test::shellHost("alpha");
    const auto beta = test::shellHost("beta");
    const auto desk = test::shellHost("desk", Host::Kind::rdp);
    test::ShellAppState app({alpha, beta, desk});
    auto& state = *app.state;
    state.assignSplitHost(alpha.id, 0);
    state.assignSplitHost(desk.id, 1);
    state.assignSplitHost(beta.id, 2);

    const split::Receiver a{alpha.id, "alpha", Readiness::notReady};
    const split::Receiver d{desk.id, "desk", Readiness::noSSH};
    const split::Receiver b{beta.id, "beta", Readiness::notReady};
    EXPECT_EQ(split::receivers(state, true, std::nullopt), (std::vector<split::Receiver>{a, d}));
    EXPECT_EQ(split::receivers(state, false, desk.id), (std::vector<split::Receiver>{d}));
    EXPECT_EQ(split::receivers(state, false, std::nullopt), (std::vector<split::Receiver>{a}));
    // The host of a hidden pane is no receiver.
    EXPECT_EQ(split::receivers(state, false, beta.id), (std::vector<split::Receiver>{a}));
    EXPECT_FALSE(split::paneHost(state, 2));
    state.updateViewFlags([](AppStateViewFlags& flags) { flags.splitLayout = 3; });
    EXPECT_EQ(split::receivers(state, true, std::nullopt), (std::vector<split::Receiver>{a, d, b}));
    EXPECT_EQ(split::paneHost(state, 2), beta);
}

}  // namespace
}  // namespace kestrix
