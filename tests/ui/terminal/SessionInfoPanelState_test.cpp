/*
 * Checks the values the session information panel shows, from plain inputs and with no window,
 * server or event loop. A connection state, an optional pending host key and two flags go in;
 * status tiles, an address line, quick actions and routes come out and are compared whole. The
 * tests share one helper that builds a connection state, and are otherwise independent of each
 * other.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/terminal/SessionInfoPanelState.hpp"

namespace kestrix {
namespace {

using Case = SSHConnectionState::Case;
using Pending = TerminalSessionViewModel::PendingHostKeyState;

// The failed case carries an error, so it needs its own factory; the other cases are built from
// the bare enumerator. This lets the tables name a state by its Case alone.
SSHConnectionState stateOf(Case which) {
    return which == Case::failed ? SSHConnectionState::failed(SSHError::socketOpenFailed("refused")) : SSHConnectionState(which);
}

TEST(SessionInfoPanelState, SSHTileWordAndAttentionFollowTheConnectionGroup) {
    struct Row {
        Case state;
        bool awaiting;
        std::string word;
        bool attention;
    };
    // The awaiting flag changes the word but not the attention mark: connected and awaiting gives
    // STRM without attention, authenticating and awaiting gives STRM with it.
    const std::vector<Row> rows{
        {Case::connected, false, "LIVE", false},     {Case::connected, true, "STRM", false},
        {Case::idle, false, "OFF", true},            {Case::disconnected, false, "OFF", true},
        {Case::failed, false, "FAIL", true},         {Case::connecting, false, "SYNC", true},
        {Case::socketConnected, false, "SYNC", true}, {Case::handshaking, false, "SYNC", true},
        {Case::verifyingHost, false, "SYNC", true},  {Case::authenticating, false, "SYNC", true},
        {Case::openingShell, false, "SYNC", true},   {Case::authenticating, true, "STRM", true},
    };
    for (const auto& row : rows) {
        const auto tiles = sessionStatusTiles(row.awaiting, stateOf(row.state), std::nullopt, true);
        EXPECT_EQ(tiles[0], (StatusTile{"SSH", row.word, row.attention})) << static_cast<int>(row.state) << row.awaiting;
    }
}

TEST(SessionInfoPanelState, HostKeyAndRecordingTiles) {
    const SSHConnectionState connected(Case::connected);
    const Pending unknown{Pending::Unknown{}};
    const Pending changed{Pending::Changed{}};
    struct Row {
        std::optional<Pending> pending;
        bool recording;
        StatusTile hostKey;
        StatusTile rec;
    };
    // The two tiles treat "off" differently: no pending key is the calm OK, while a recording that
    // is off is what asks for attention.
    const std::vector<Row> rows{
        {std::nullopt, false, {"HOSTKEY", "OK", false}, {"REC", "OFF", true}},
        {unknown, true, {"HOSTKEY", "TRUST", true}, {"REC", "ON", false}},
        {changed, true, {"HOSTKEY", "CHG", true}, {"REC", "ON", false}},
    };
    for (const auto& row : rows) {
        const auto tiles = sessionStatusTiles(false, connected, row.pending, row.recording);
        EXPECT_EQ(tiles[1], row.hostKey);
        EXPECT_EQ(tiles[2], row.rec);
    }
}

TEST(SessionInfoPanelState, AddressLineKeepsThePortWithoutGrouping) {
    Host host;
    host.user = "deploy";
    host.address = "db.internal";
    // Five digits, so a locale-style thousands separator would show up in the result.
    host.port = 22222;
    EXPECT_EQ(serverAddressLine(host), "deploy@db.internal:22222");
}

TEST(SessionInfoPanelState, FourthActionIsDisconnectOnlyWhileConnected) {
    using Kind = QuickAction::Kind;
    const std::vector<QuickAction> common{
        {Kind::sftp, "📁 SFTP Browse"}, {Kind::portForward, "🔀 Port Forward"}, {Kind::recordings, "⏺ Recordings"}};
    for (const auto which : {Case::idle, Case::authenticating, Case::connected, Case::disconnected, Case::failed}) {
        auto expected = common;
        expected.push_back(which == Case::connected ? QuickAction{Kind::connection, "⏻ Disconnect", true}
                                                    : QuickAction{Kind::connection, "⚡ Connect"});
        EXPECT_EQ(quickActions(stateOf(which)), expected) << static_cast<int>(which);
    }
    EXPECT_EQ(quickActionRoute(Kind::sftp), AppRoute::sftp);
    EXPECT_EQ(quickActionRoute(Kind::portForward), AppRoute::portForward);
    EXPECT_EQ(quickActionRoute(Kind::recordings), AppRoute::recordings);
    // The connection action works on the session and opens no screen, so it has no route.
    EXPECT_EQ(quickActionRoute(Kind::connection), std::nullopt);
}

}  // namespace
}  // namespace kestrix
