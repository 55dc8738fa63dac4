/*
 * Checks which host the SFTP route works on and which session key it gets. Each table row arranges
 * tabs and selection on a fresh app state, and the loop compares sftpTargetHost and
 * sftpRouteTarget with the row. The two can differ: an RDP-only host is still the target host but
 * gives no route target.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "state/AppState.hpp"
#include "ui/sftp/SFTPScreenRoute.hpp"
#include "ui/shell/ShellAppTestSupport.hpp"
#include "ui/shell/ShellBarsTestState.hpp"

namespace kestrix {
namespace {

using test::shellHost;

TEST(SFTPScreenRoute, TheActiveTabsHostDecidesAndTheSelectedHostIsTheFallback) {
    const auto alpha = shellHost("alpha");
    const auto beta = shellHost("beta");
    const auto desk = shellHost("desk", Host::Kind::rdp);
    struct Case {
        const char* name;
        std::function<void(AppState&)> arrange;
        std::optional<UUID> host;
        // Whether the active tab brings an SFTP session key of its own; compared only in rows that
        // have a route target.
        bool tabKey;
        bool routeTarget;
    };
    const std::vector<Case> cases = {
        {"nothing selected", [](AppState&) {}, std::nullopt, false, false},
        {"only a selected host", [&](AppState& s) { s.setSelectedHostID(beta.id); }, beta.id, false, true},
        {"a terminal tab of alpha while beta is selected",
         [&](AppState& s) {
             s.openHost(alpha, AppRoute::terminal, false);
             s.setSelectedHostID(beta.id);
         },
         alpha.id, true, true},
        {"an SFTP tab of alpha", [&](AppState& s) { s.openHost(alpha, AppRoute::sftp, false); }, alpha.id, true, true},
        {"the active tab's host was deleted",
         [&](AppState& s) {
             s.openHost(alpha, AppRoute::terminal, false);
             s.setSelectedHostID(beta.id);
             // Deleting alpha takes its open tab out of the choice, so beta is used under its own
             // id.
             s.deleteHost(alpha);
         },
         beta.id, false, true},
        {"a selected RDP-only host", [&](AppState& s) { s.setSelectedHostID(desk.id); }, desk.id, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so tabs and selections of one case cannot reach the next.
        test::ShellAppState app({alpha, beta, desk});
        auto& state = *app.state;
        c.arrange(state);

        const auto host = sftpTargetHost(state);
        EXPECT_EQ(host ? std::optional(host->id) : std::nullopt, c.host);
        const auto target = sftpRouteTarget(state);
        ASSERT_EQ(target.has_value(), c.routeTarget);
        if (!target) continue;
        // Every row with routeTarget set also names a host, so the dereference holds.
        EXPECT_EQ(target->host.id, *c.host);
        const auto* active = [&]() -> const SessionTab* {
            for (const auto& tab : state.tabs()) {
                if (tab.id == state.activeTabID()) return &tab;
            }
            return nullptr;
        }();
        // The key is the active tab's SFTP session key, whatever its route; without one, the host's id.
        const auto key = active ? active->sftpSessionID : std::nullopt;
        EXPECT_EQ(key.has_value(), c.tabKey);
        EXPECT_EQ(target->sessionKey, key);
        EXPECT_EQ(target->screenSessionID(), key.value_or(*c.host));
    }
}

}  // namespace
}  // namespace kestrix
