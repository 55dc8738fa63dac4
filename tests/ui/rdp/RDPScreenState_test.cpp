/*
 * Checks the functions that turn an RDP session snapshot into what the RDP screen shows, without
 * opening a window or a connection. Small helpers build hosts, tabs and snapshots with fixed ids,
 * and most tests run a table of inputs and expected results through one function or a related
 * group, so a new case is usually a new row. A snapshot's status decides its colours, buttons and
 * viewer area, while measured figures also need the time stamp of a live connection. The last test
 * reads the shipped translation tables from disk and so also notices a missing translation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rdp/MockRDPTransport.hpp"
#include "state/Localization.hpp"
#include "ui/rdp/RDPScreenState.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

namespace S = RDPScreenState;
using Status = RDPConnectionStatus;
using Style = KestrixSmallButton::Style;

// The UTF-8 bytes of an em dash, which stands for a figure that is not known.
const std::string dash = "\xE2\x80\x94";

// The id must be a well-formed UUID, as the parsed value is used unchecked, and kinds must not be
// empty, as its first entry becomes the host's main kind.
Host host(const char* id, const char* name, std::vector<Host::Kind> kinds) {
    Host made;
    made.id = *UUID::parse(id);
    made.name = name;
    made.address = std::string(name) + ".lan";
    made.port = 3389;
    made.user = "ana";
    made.kind = kinds.front();
    made.supportedKinds = kinds;
    return made;
}

const Host sshOnly = host("C0000000-0000-4000-8000-000000000001", "web", {Host::Kind::ssh});
const Host deskA = host("C0000000-0000-4000-8000-000000000002", "desk-a", {Host::Kind::rdp});
const Host deskB = host("C0000000-0000-4000-8000-000000000003", "desk-b", {Host::Kind::rdp});
// Its main kind is SSH and RDP is merely among the supported ones. It still counts as an RDP host
// below, so the choice has to look at supportedKinds and not at kind.
const Host gateway = host("C0000000-0000-4000-8000-000000000004", "gateway", {Host::Kind::ssh, Host::Kind::rdp});

SessionTab tab(const char* id, std::optional<UUID> hostID) {
    SessionTab made;
    made.id = *UUID::parse(id);
    made.hostID = hostID;
    return made;
}

// Everything but the status keeps its default, and some tests count on that: the viewer cards
// below expect the default resolution and scale, and an unset transport reads "Pending".
RDPSessionSnapshot snapshot(Status status) {
    RDPSessionSnapshot made;
    made.status = status;
    return made;
}

// A live session with every figure measured.
RDPSessionSnapshot measured(Status status) {
    auto made = snapshot(status);
    // This stamp marks the session as live; without it the figures below are hidden even in an
    // active status.
    made.connectedAt = Date::now();
    made.latencyMilliseconds = 42;
    made.operatingSystem = "Windows Server 2022";
    // One day of 86,400 seconds, one hour, one minute and one second, which is shown as "1d 1h".
    made.uptimeSeconds = 90'061;
    made.cpuPercent = 57;
    // Above 100 on purpose: the bar must stop at full while its text still says 140%.
    made.memoryPercent = 140;
    made.hostname = "DESK-A";
    made.ipAddress = "10.0.0.5";
    made.remoteUser = "ana";
    made.transportMode = RDPTransportMode::externalClient;
    return made;
}

TEST(RDPScreenState, TheHostIsTheSelectedThenTheActiveTabsThenTheFirstRDPHost) {
    const std::vector<Host> hosts = {sshOnly, deskA, deskB, gateway};
    // Searches the full host list for every row, including rows whose own list is shorter. The
    // host id of goneTab is not in it, which gives the case of a tab that outlived its host.
    const auto byID = [&](const UUID& id) -> std::optional<Host> {
        for (const auto& h : hosts) {
            if (h.id == id) return h;
        }
        return std::nullopt;
    };
    const auto gatewayTab = tab("D0000000-0000-4000-8000-000000000001", gateway.id);
    const auto sshTab = tab("D0000000-0000-4000-8000-000000000002", sshOnly.id);
    const auto hostlessTab = tab("D0000000-0000-4000-8000-000000000003", std::nullopt);
    const auto goneTab = tab("D0000000-0000-4000-8000-000000000004", *UUID::parse("E0000000-0000-4000-8000-000000000009"));
    const std::vector<SessionTab> tabs = {gatewayTab, sshTab, hostlessTab, goneTab};
    struct Row {
        const char* name;
        std::optional<Host> selected;
        std::optional<UUID> activeTab;
        std::vector<Host> hosts;
        std::optional<UUID> expected;
    };
    // Three sources are tried in turn, and one that yields no RDP host is passed over. With the
    // SSH host selected and the gateway's tab active, the gateway is shown; with the SSH host's
    // tab active and nothing selected, desk-a follows as the first RDP host in the list. That
    // order is the stored one, not the order of names: desk-b wins where it comes before desk-a.
    const std::vector<Row> rows = {
        {"selected RDP host", deskB, gatewayTab.id, hosts, deskB.id},
        {"selected SSH host gives way to the active tab's host", sshOnly, gatewayTab.id, hosts, gateway.id},
        {"the active tab's SSH host gives way to the first RDP host", std::nullopt, sshTab.id, hosts, deskA.id},
        {"a tab without a host", std::nullopt, hostlessTab.id, hosts, deskA.id},
        {"a tab whose host is gone", std::nullopt, goneTab.id, hosts, deskA.id},
        {"an active tab id without a tab", std::nullopt, *UUID::parse("F0000000-0000-4000-8000-000000000001"), hosts,
         deskA.id},
        {"nothing chosen: first in stored order", std::nullopt, std::nullopt, {sshOnly, deskB, deskA}, deskB.id},
        {"only SSH hosts", sshOnly, sshTab.id, {sshOnly}, std::nullopt},
        {"no hosts", std::nullopt, std::nullopt, {}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto shown = S::resolveHost(row.selected, row.activeTab, tabs, row.hosts, byID);
        // Compares ids as optionals, so a row that expects no host goes through the same check as
        // the others.
        EXPECT_EQ(shown ? std::optional(shown->id) : std::nullopt, row.expected);
    }
}

TEST(RDPScreenState, AHostWithoutASnapshotShowsItsDisconnectedPlaceholder) {
    auto connected = snapshot(Status::connected);
    connected.hostname = "kept";
    const std::map<UUID, RDPSessionSnapshot> snapshots = {{deskA.id, connected}};
    // A stored snapshot is returned as it is: the hostname "kept" would be lost if the host's own
    // data were filled in over it.
    EXPECT_EQ(S::snapshotFor(deskA, snapshots), connected);
    // Without a stored snapshot, the user, name and address come from the host itself, so the
    // screen has something to show before the first connection.
    const auto placeholder = S::snapshotFor(deskB, snapshots);
    EXPECT_EQ(placeholder.status, Status::disconnected);
    EXPECT_EQ(placeholder.remoteUser, "ana");
    EXPECT_EQ(placeholder.hostname, "desk-b");
    EXPECT_EQ(placeholder.ipAddress, "desk-b.lan");
    // Checks that the value is absent; a measured load of 0 percent would be a present value and
    // fail here.
    EXPECT_FALSE(placeholder.cpuPercent);
    EXPECT_EQ(S::connectTitle(placeholder.status), "\xE2\x9A\xA1 Connect");
    EXPECT_EQ(S::pillText(placeholder.status), "\xE2\x97\x8F DISCONNECTED");
    EXPECT_EQ(S::sessionArea(placeholder), S::SessionArea::offline);
}

TEST(RDPScreenState, StatusesGroupIntoPillsButtonsAndSessionAreas) {
    using namespace KestrixTheme;
    // The local name hides the theme's colour of the same name already inside its own initializer,
    // so the theme's green has to be written with its namespace.
    const S::BadgeColors green{greenLight, greenTint, withAlpha(KestrixTheme::green, 0.25)};
    const S::BadgeColors amberColours{amber, amberTint, withAlpha(amber, 0.25)};
    const S::BadgeColors redColours{rgb(0xF87171), redTint, withAlpha(red, 0.25)};
    const S::BadgeColors grey{textMuted, surfaceActive, border};
    struct Row {
        Status status;
        S::StatusGroup group;
        const char* pill;
        S::BadgeColors colours;
        S::ConnectAction action;
        S::Strip strip;
    };
    const auto connect = S::ConnectAction::connect;
    // Three rules are easy to miss. Only a connected session offers to reconnect, while one that
    // is still connecting keeps the Connect action although its group is active. A pending
    // certificate belongs to the failed group but has amber colours like the connecting states.
    // The progress strip belongs to connecting and reconnecting alone.
    const std::vector<Row> rows = {
        {Status::connected, S::StatusGroup::active, "CONNECTED", green, S::ConnectAction::reconnect, S::Strip::none},
        {Status::connecting, S::StatusGroup::active, "CONNECTING", amberColours, connect, S::Strip::progress},
        {Status::reconnecting, S::StatusGroup::active, "RECONNECTING", amberColours, connect, S::Strip::progress},
        {Status::disconnected, S::StatusGroup::stopped, "DISCONNECTED", grey, connect, S::Strip::none},
        {Status::authenticationFailed, S::StatusGroup::failed, "AUTHENTICATION FAILED", redColours, connect, S::Strip::none},
        {Status::hostUnreachable, S::StatusGroup::failed, "HOST UNREACHABLE", redColours, connect, S::Strip::none},
        {Status::connectionRefused, S::StatusGroup::failed, "CONNECTION REFUSED", redColours, connect, S::Strip::none},
        {Status::certificatePending, S::StatusGroup::failed, "CERTIFICATE PENDING", amberColours, connect, S::Strip::none},
        {Status::timeout, S::StatusGroup::failed, "CONNECTION TIMEOUT", redColours, connect, S::Strip::none},
        {Status::unavailable, S::StatusGroup::failed, "RDP UNAVAILABLE", redColours, connect, S::Strip::none},
        {Status::sessionExpired, S::StatusGroup::failed, "SESSION EXPIRED", redColours, connect, S::Strip::none},
        {Status::connectionLost, S::StatusGroup::failed, "CONNECTION LOST", redColours, connect, S::Strip::none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(title(row.status)));
        EXPECT_EQ(S::statusGroup(row.status), row.group);
        EXPECT_EQ(S::pillText(row.status), std::string("\xE2\x97\x8F ") + row.pill);
        EXPECT_EQ(S::badgeColors(row.status), row.colours);
        EXPECT_EQ(S::connectAction(row.status), row.action);
        EXPECT_EQ(S::connectTitle(row.status),
                  row.action == connect ? "\xE2\x9A\xA1 Connect" : "\xE2\x86\xBB Reconnect");
        auto shown = snapshot(row.status);
        // The message is set for each status, so the rows also prove that it opens no message
        // strip outside a connected session.
        shown.message = std::string("x");
        // A connected session shows its message; other statuses have their own strip or none.
        EXPECT_EQ(S::strip(shown), row.status == Status::connected ? S::Strip::message : row.strip);
        // Every status meets every transport mode, 12 times 4 cases, so a mode that wrongly
        // overrides the status is found.
        for (const auto mode : {RDPTransportMode::unknown, RDPTransportMode::simulated, RDPTransportMode::externalClient,
                                RDPTransportMode::embedded}) {
            shown.transportMode = mode;
            // The status group decides first: a session that is not active shows the offline area,
            // whatever its transport. Among active ones, the external client has its own viewer,
            // and the other three modes share one area, the embedded and the unknown transport
            // included.
            const auto expected = row.group != S::StatusGroup::active          ? S::SessionArea::offline
                                  : mode == RDPTransportMode::externalClient ? S::SessionArea::externalClientViewer
                                                                             : S::SessionArea::simulatedViewer;
            EXPECT_EQ(S::sessionArea(shown), expected) << rawValue(mode);
        }
    }
}

TEST(RDPScreenState, AConnectedSessionShowsTheMessageStripOnlyForAMessageWithText) {
    struct Row {
        std::optional<std::string> message;
        S::Strip strip;
    };
    // The text is not trimmed: one space is enough for the strip, while an empty string counts
    // like no message.
    for (const auto& row : std::vector<Row>{{std::nullopt, S::Strip::none}, {"", S::Strip::none}, {" ", S::Strip::message},
                                            {"Screenshot saved", S::Strip::message}}) {
        auto shown = snapshot(Status::connected);
        shown.message = row.message;
        EXPECT_EQ(S::strip(shown), row.strip) << row.message.value_or("(none)");
    }
}

TEST(RDPScreenState, TheOfflineSentenceIsTheMessageEvenEmptyElseTheDetail) {
    auto shown = snapshot(Status::hostUnreachable);
    // Without a message the general sentence for the status steps in.
    EXPECT_EQ(S::offlineMessage(shown), std::string(detail(Status::hostUnreachable)));
    shown.message = "x";
    EXPECT_EQ(S::offlineMessage(shown), "x");
    // An empty message is still a message here and replaces the general sentence, so the offline
    // text is empty. The strip of a connected session treats the same value as no message.
    shown.message = "";
    EXPECT_EQ(S::offlineMessage(shown), "");
    // The line is made from the host and not from the snapshot, so it can be shown before a
    // session exists.
    EXPECT_EQ(S::offlineAddressLine(deskA), "desk-a.lan \xC2\xB7 Port 3389");
}

// Parts are cut off, not rounded: 3,599 seconds are 59 minutes, and 86,399 are still 23h 59m. From
// 86,400 on the text changes to days and hours and drops the minutes. A finite negative time
// counts as zero, but infinity of either sign and NaN are unknown.
TEST(RDPScreenState, UptimeTextInDaysAndHoursOrHoursAndMinutesAndUnknownWithoutAWholeNumber) {
    struct Row {
        std::optional<double> seconds;
        std::string text;
    };
    // The last two values sit on both sides of the range of a 64-bit integer. 9223372036854775808
    // is 2 to the power 63 and no longer fits, so it is unknown; converting such a double would be
    // undefined behaviour. The next smaller double fits: 106751991167300 days leave 54,784
    // seconds, which is 15 whole hours.
    const std::vector<Row> rows = {
        {0.0, "0h 0m"},
        {59.0, "0h 0m"},
        {3'599.0, "0h 59m"},
        {86'399.0, "23h 59m"},
        {86'400.0, "1d 0h"},
        {90'061.0, "1d 1h"},
        {2.9, "0h 0m"},
        {0.5, "0h 0m"},
        {-3'600.0, "0h 0m"},
        {-std::numeric_limits<double>::infinity(), dash},
        {std::nullopt, dash},
        {std::numeric_limits<double>::quiet_NaN(), dash},
        {std::numeric_limits<double>::infinity(), dash},
        {1e300, dash},
        {9223372036854775808.0, dash},
        {9223372036854774784.0, "106751991167300d 15h"},
    };
    for (const auto& row : rows) {
        // Names the input in a failure message, since several rows expect the same text.
        SCOPED_TRACE(row.seconds ? std::to_string(*row.seconds) : "none");
        EXPECT_EQ(S::uptimeText(row.seconds), row.text);
    }
}

TEST(RDPScreenState, MetricBarsClampTheFillButShowTheValueUnchanged) {
    struct Row {
        std::optional<std::int64_t> value;
        double fraction;
        std::string text;
    };
    // The fraction is the value divided by 100 and held between 0 and 1, while the text repeats
    // the value: 140 fills the bar and reads "140%", and -3 leaves it empty and reads "-3%". A
    // missing value also leaves it empty, but with a dash, so it can be told from a real 0%.
    const std::vector<Row> rows = {
        {0, 0.0, "0%"}, {57, 0.57, "57%"}, {100, 1.0, "100%"}, {140, 1.0, "140%"}, {-3, 0.0, "-3%"}, {std::nullopt, 0.0, dash},
    };
    for (const auto& row : rows) {
        const auto bar = S::metricBar(row.value);
        // 0.57 has no exact binary form, so the comparison allows for the last few bits.
        EXPECT_DOUBLE_EQ(bar.fraction, row.fraction) << row.text;
        EXPECT_EQ(bar.text, row.text);
    }
}

TEST(RDPScreenState, FiguresShowOnlyForALiveSessionNeverTheLastOnesOfAnEndedOrFailedOne) {
    struct Row {
        const char* name;
        Status status;
        bool wasConnected;
        bool shown;
    };
    // Neither sign of a live session is enough alone. Reconnecting without the stamp hides the
    // figures, and so does a failed status with the stamp still set; reconnecting with it shows
    // them.
    const std::vector<Row> rows = {
        {"connected", Status::connected, true, true},
        {"reconnecting a live session", Status::reconnecting, true, true},
        {"connecting again after an end", Status::connecting, false, false},
        {"reconnecting after an end", Status::reconnecting, false, false},
        {"ended", Status::disconnected, false, false},
        {"failed", Status::connectionLost, false, false},
        {"failed while still stamped", Status::authenticationFailed, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto shown = measured(row.status);
        // Only the stamp is removed and the measured values stay in the snapshot, so a dash below
        // can come from the rule alone and not from missing data.
        if (!row.wasConnected) shown.connectedAt.reset();
        EXPECT_EQ(S::showsFigures(shown), row.shown);
        // Hides the table of the same name for the rest of the loop body. The loop itself is not
        // affected, as its range was bound before.
        const auto rows = S::quickInfoRows(shown);
        // Asserted rather than expected, because the lines below index up to the seventh row.
        ASSERT_EQ(rows.size(), 7u);
        const std::vector<std::string> labels = {"OS", "Uptime", "Host", "IP", "User", "Latency", "Transport"};
        for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(rows[i].labelKey, labels[i]);
        // Names come from the host and always show; measured figures only for the live session.
        EXPECT_EQ(rows[0].value, row.shown ? "Windows Server 2022" : dash);
        EXPECT_EQ(rows[1].value, row.shown ? "1d 1h" : dash);
        EXPECT_EQ(rows[2].value, "DESK-A");
        EXPECT_EQ(rows[3].value, "10.0.0.5");
        EXPECT_EQ(rows[4].value, "ana");
        EXPECT_EQ(rows[5].value, row.shown ? "42 ms" : dash);
        // The transport is known without a measurement, so it is shown for ended sessions too,
        // like the names.
        EXPECT_EQ(rows[6].value, "External client");
        // A hidden figure gives the same bar as a missing one: nothing filled and a dash, not the
        // last value seen.
        EXPECT_EQ(S::cpuBar(shown), row.shown ? (S::MetricBar{0.57, "57%"}) : (S::MetricBar{0, dash}));
        EXPECT_EQ(S::memoryBar(shown), row.shown ? (S::MetricBar{1.0, "140%"}) : (S::MetricBar{0, dash}));
        EXPECT_EQ(S::footerOperatingSystem(shown), row.shown ? "Windows Server 2022" : dash);
        // Gives a number and not a text, so a hidden latency is an absent value here and cannot be
        // mistaken for 0 ms.
        EXPECT_EQ(S::taskbarLatency(shown), row.shown ? std::optional<std::int64_t>(42) : std::nullopt);
        EXPECT_EQ(S::externalClientTiles(shown)[2].value, row.shown ? "42 ms" : dash);
    }
}

TEST(RDPScreenState, ALiveSessionWithoutAFigureShowsItAsUnknown) {
    auto shown = snapshot(Status::connected);
    // With a connected status and the stamp set the session counts as live, so the dashes below
    // come from the missing figures and not from hiding.
    shown.connectedAt = Date::now();
    const auto rows = S::quickInfoRows(shown);
    EXPECT_EQ(rows[0].value, dash);
    EXPECT_EQ(rows[1].value, dash);
    EXPECT_EQ(rows[5].value, dash);
    // The transport was never set and has a word of its own for that, not a dash.
    EXPECT_EQ(rows[6].value, "Pending");
    EXPECT_EQ(S::cpuBar(shown).text, dash);
    EXPECT_EQ(S::footerOperatingSystem(shown), dash);
}

TEST(RDPScreenState, TransportAndSpecialKeyLabelsInDeclarationOrder) {
    EXPECT_EQ(S::transportLabel(RDPTransportMode::unknown), "Pending");
    EXPECT_EQ(S::transportLabel(RDPTransportMode::simulated), "Simulated");
    EXPECT_EQ(S::transportLabel(RDPTransportMode::externalClient), "External client");
    EXPECT_EQ(S::transportLabel(RDPTransportMode::embedded), "Embedded");
    std::vector<std::string> keys;
    // Walks the declared list itself, so the comparison fixes its length and order as well as the
    // labels; a new key has to be entered here too.
    for (const auto key : S::specialKeys) keys.push_back(S::specialKeyLabel(key));
    EXPECT_EQ(keys, (std::vector<std::string>{"Ctrl + Alt + Del", "Ctrl + Esc", "Alt + Tab", "Win", "Ctrl + Shift + Esc",
                                              "Send clipboard", "Paste as text"}));
    std::vector<std::string> resolutions;
    for (const auto preset : S::resolutionPresets) resolutions.push_back(S::resolutionLabel(preset));
    // The literals are split after the multiplication sign because a hex escape takes in all hex
    // digits that follow: written in one piece, the 7 of 720 would become part of the escape.
    EXPECT_EQ(resolutions, (std::vector<std::string>{"Automat\xC4\x83", "1280\xC3\x97" "720", "1920\xC3\x97" "1080",
                                                     "2560\xC3\x97" "1440"}));
    // The same check for the scale modes: a reordered list fails although each label is right.
    std::vector<std::string> scales;
    for (const auto mode : S::scaleModes) scales.push_back(S::scaleLabel(mode));
    EXPECT_EQ(scales, (std::vector<std::string>{"Actual size", "Fit to window", "Fill screen"}));
    std::vector<std::string> qualities;
    for (const auto preset : S::qualityPresets) qualities.push_back(S::qualityLabel(preset));
    EXPECT_EQ(qualities, (std::vector<std::string>{"Low bandwidth", "Balanced", "High quality"}));
}

TEST(RDPScreenState, ToggleButtonsAndFullscreenTitleFollowTheirFlags) {
    // The two switches differ when on, green for the clipboard and primary for audio, and share
    // the default style when off. The clipboard keeps one icon and changes its word, while audio
    // changes its icon as well.
    EXPECT_EQ(S::clipboardButton(true), (S::ToggleButton{"\xF0\x9F\x93\x8B Clipboard ON", Style::green}));
    EXPECT_EQ(S::clipboardButton(false), (S::ToggleButton{"\xF0\x9F\x93\x8B Clipboard OFF", Style::defaultStyle}));
    EXPECT_EQ(S::audioButton(true), (S::ToggleButton{"\xF0\x9F\x94\x8A Audio ON", Style::primary}));
    EXPECT_EQ(S::audioButton(false), (S::ToggleButton{"\xF0\x9F\x94\x87 Audio OFF", Style::defaultStyle}));
    // The title names what a click will do, not the present state: in fullscreen it offers the
    // window.
    EXPECT_EQ(S::fullscreenTitle(true), "\xF0\x9F\x97\x97 Window");
    EXPECT_EQ(S::fullscreenTitle(false), "\xF0\x9F\x97\x96 Fullscreen");
}

TEST(RDPScreenState, ExternalClientPanelNamesTheClientOrXfreerdp) {
    // Starts from a live session with figures, as the latency tile at the end would otherwise show
    // a dash instead of 42 ms.
    auto shown = measured(Status::connected);
    shown.securityMode = RDPSecurityMode::tls;
    shown.quality = RDPQualityPreset::highQuality;
    shown.resolution = RDPResolutionPreset::hd720;
    shown.scaleMode = RDPScaleMode::fillScreen;
    shown.clipboardEnabled = true;
    shown.audioRedirectEnabled = false;
    // No client name is set yet, so both texts fall back to xfreerdp. The title is the name in
    // capitals, which the second pair confirms with a name of its own.
    EXPECT_EQ(S::clientTitle(shown), "XFREERDP");
    EXPECT_EQ(S::clientName(shown), "xfreerdp");
    shown.transportClientName = "wlfreerdp3";
    EXPECT_EQ(S::clientTitle(shown), "WLFREERDP3");
    EXPECT_EQ(S::clientName(shown), "wlfreerdp3");
    // The cards mix fixed words with values from the snapshot: the security mode and quality set
    // above go to the session card, the resolution and scale to the client card.
    const std::vector<S::InfoCard> cards = {
        {"Session", {"Connected", "TLS", "High quality"}},
        {"Client", {"wlfreerdp3", "1280\xC3\x97" "720", "Fill screen"}},
        {"Actions", {"Reconnect in-app", "Disconnect tracked", "Special keys limited"}},
    };
    EXPECT_EQ(S::externalClientCards(shown), cards);
    const std::vector<S::ValueTile> tiles = {{"Clipboard", "ON"}, {"Audio", "OFF"}, {"Latency", "42 ms"}};
    EXPECT_EQ(S::externalClientTiles(shown), tiles);
}

TEST(RDPScreenState, SimulatedViewerTitleAndCardsFollowTheSnapshot) {
    EXPECT_EQ(S::viewerTitleKey(RDPTransportMode::simulated), "Simulated viewer");
    EXPECT_EQ(S::viewerTitleKey(RDPTransportMode::embedded), "Remote viewer");
    // An unknown transport is not called simulated: it takes the neutral title it shares with the
    // embedded one.
    EXPECT_EQ(S::viewerTitleKey(RDPTransportMode::unknown), "Remote viewer");
    struct Row {
        bool clipboard;
        bool audio;
        const char* inputLine;
        const char* displayLine;
    };
    for (const auto& row : std::vector<Row>{{true, true, "Clipboard text", "Audio redirect"},
                                            {false, false, "Clipboard off", "Audio muted"}}) {
        // A session that is still connecting is enough, as the cards are built from its settings
        // and need no measured figure.
        auto shown = snapshot(Status::connecting);
        shown.clipboardEnabled = row.clipboard;
        shown.audioRedirectEnabled = row.audio;
        shown.quality = RDPQualityPreset::lowBandwidth;
        shown.securityMode = RDPSecurityMode::fallback;
        // The clipboard flag changes the last line of the input card, and the audio flag that of
        // the display card. Resolution and scale are not set here, so 1920 by 1080 and "Fit to
        // window" are the snapshot's defaults.
        const std::vector<S::InfoCard> cards = {
            {"Session", {"Connecting", "Fallback", "Low bandwidth"}},
            {"Input", {"Keyboard ready", "Mouse ready", row.inputLine}},
            {"Display", {"1920\xC3\x97" "1080", "Fit to window", row.displayLine}},
        };
        EXPECT_EQ(S::simulatedViewerCards(shown), cards);
    }
}

// The transports' messages are Romanian sentences, some composed around values: each is shown in the
// interface language from the shipped tables, its values kept, and stays as written in Romanian.
TEST(RDPScreenState, SessionMessagesAreShownInTheInterfaceLanguage) {
    // Reads the real tables relative to the test data folder and not a copy made for the test, so
    // an entry that is missing or reworded there fails a row below.
    const Localization shipped(std::filesystem::path(KESTRIX_TEST_DATA_DIR) / "../../../share/kestrix/localization");
    // The message function knows no language: it gets one callback for a fixed sentence and one
    // for a sentence with values, and both are bound here to the language of the row.
    const auto shown = [&](AppLanguage language, const std::string& message) {
        return S::localizedMessage(
            message, [&](const std::string& key) { return shipped.localizedText(language, key); },
            [&](const std::string& key, const std::vector<std::string>& values) {
                return shipped.localizedFormat(language, key, std::vector<LocalizedArgument>(values.begin(), values.end()));
            });
    };
    RDPTransportConnectionRequest request;
    request.hostName = "lab";
    request.hostname = "lab.lan";
    request.port = 3389;
    request.username = "ana";
    request.password = "parola";
    request.configuration.securityMode = RDPSecurityMode::nla;
    request.configuration.quality = RDPQualityPreset::balanced;
    request.configuration.clipboardEnabled = true;
    // Taken from the simulated transport itself and not typed out, so a change to its wording that
    // the translation no longer recognises is noticed.
    const auto simulated = MockRDPTransport::simulatedOutcome(request).message;
    const std::string missingClient = "Clientul xfreerdp nu este instalat local. Instalează FreeRDP pentru transport RDP real.";
    // Three messages joined by spaces, as one text. Each part has to be found and translated on
    // its own, down to the security mode, quality and clipboard words inside the last.
    const auto fallback = missingClient + " Fallback activ. " + simulated;
    // The fingerprint is a value within the sentence: the English row expects the words around it
    // to change and AB:CD:EF to stay.
    const std::string untrusted =
        "Certificatul serverului RDP nu este încă de încredere. Amprenta SHA-256: AB:CD:EF. Confirmă amprenta pentru a te conecta.";
    const std::string specialKey =
        "Acțiunea Ctrl + Alt + Del este disponibilă doar cu un transport RDP real. Fallback-ul curent este simulat.";
    struct Row {
        AppLanguage language;
        std::string message;
        std::string expected;
    };
    // The Romanian rows expect their input back unchanged. "Pornirea xfreerdp a eșuat" is
    // translated when a colon and a reason follow, with the system's reason kept as it is; without
    // them it does not match the form and stays Romanian even for German. An empty message stays
    // empty.
    const std::vector<Row> rows{
        {AppLanguage::english, "Parola RDP lipsește pentru acest host.", "The RDP password for this host is missing."},
        {AppLanguage::german, std::string(detail(Status::certificatePending)),
         "Der Server hat geantwortet; sein Zertifikat wartet auf deine Entscheidung."},
        {AppLanguage::german, simulated, "Simulierte Sitzung · NLA · Ausgewogen · Zwischenablage an"},
        {AppLanguage::english, fallback,
         "The xfreerdp client is not installed locally. Install FreeRDP for a real RDP transport. Fallback active. "
         "Simulated session · NLA · Balanced · clipboard on"},
        {AppLanguage::german, fallback,
         "Der xfreerdp-Client ist lokal nicht installiert. Installiere FreeRDP für einen echten RDP-Transport. Ersatz aktiv. "
         "Simulierte Sitzung · NLA · Ausgewogen · Zwischenablage an"},
        {AppLanguage::romanian, fallback, fallback},
        {AppLanguage::english, untrusted,
         "The RDP server's certificate is not trusted yet. SHA-256 fingerprint: AB:CD:EF. Confirm the fingerprint to connect."},
        {AppLanguage::romanian, untrusted, untrusted},
        {AppLanguage::german, "Pornirea xfreerdp a eșuat: No such file or directory",
         "xfreerdp konnte nicht gestartet werden: No such file or directory"},
        {AppLanguage::english, specialKey,
         "The Ctrl + Alt + Del action is only available with a real RDP transport. The current fallback is simulated."},
        // Only a whole form counts; other texts are shown as they are.
        {AppLanguage::german, "Pornirea xfreerdp a eșuat", "Pornirea xfreerdp a eșuat"},
        {AppLanguage::english, "server said: no", "server said: no"},
        {AppLanguage::english, "", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(shown(row.language, row.message), row.expected) << rawValue(row.language) << ": " << row.message;
    }
}

}  // namespace
}  // namespace kestrix
