/*
 * Checks the card that portForwardRuleCard builds from a stored rule, a live snapshot, an optional
 * host, a language and a time. Small builders supply the rule, snapshot and host with fixed
 * values, and the fixture passes them on with its own localization tables and clock, so expected
 * texts can be written out in full. The first two tests are tables that vary one input, the
 * listening address or the live state, and hold the rest still. The other two compare pills with
 * their colours, and the host, title and language texts. No forward is started here; a status is
 * simply put into a snapshot.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "state/Localization.hpp"
#include "ui/forwarding/PortForwardRuleRowState.hpp"
#include "ui/shell/ShellBarsTestState.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace port_forward_rule_row_state_test {

namespace T = KestrixTheme;
using Status = PortForwardStatus;
using Style = KestrixSmallButton::Style;

PortForwardRule rule(std::string localAddress, std::int64_t localPort = 15432, std::string name = "Postgres") {
    PortForwardRule made;
    made.id = UUID::random();
    made.name = std::move(name);
    made.hostID = UUID::random();
    made.localAddress = std::move(localAddress);
    made.localPort = localPort;
    made.remoteAddress = "10.0.0.5";
    made.remotePort = 5432;
    return made;
}

// The defaults describe a forward with no connections, no message and no start time, so a table
// row spells out only what it is about.
PortForwardRuntimeSnapshot snapshot(Status status, std::int64_t connections = 0,
                                    std::optional<std::string> message = std::nullopt,
                                    std::optional<Date> startedAt = std::nullopt) {
    return {status, connections, std::move(message), startedAt};
}

Host gateway() {
    Host host;
    host.id = UUID::random();
    host.name = "db-gateway";
    host.user = "ops";
    host.address = "bastion.example.org";
    host.port = 2222;
    return host;
}

// Keeps the order of the card's pills and drops their colours, for tests that only ask whether a
// text is present.
std::vector<std::string> pillTexts(const PortForwardRuleCard& card) {
    std::vector<std::string> texts;
    for (const auto& pill : card.pills) texts.push_back(pill.text);
    return texts;
}

class PortForwardRuleCardTest : public ::testing::Test {
protected:
    // Leaving out the host means the gateway host, while passing std::nullopt means the rule's
    // host is gone. The two must not be confused when a language is given, since the host comes
    // before it.
    PortForwardRuleCard card(const PortForwardRule& shown, const PortForwardRuntimeSnapshot& live,
                             const std::optional<Host>& host = gateway(), AppLanguage language = AppLanguage::english) {
        return portForwardRuleCard(shown, live, host, localization, language, now);
    }

    Localization localization{test::shippedLocalizationTables()};
    // A fixed time makes relative texts exact: a start 120 seconds before it always reads as 2
    // minutes, whenever the test runs.
    Date now = Date::fromUnixSeconds(1'800'000'000);
};

// Where the forward listens decides the pill, the warning and what a client is told to connect to; the route
// line always shows the address as stored.
TEST_F(PortForwardRuleCardTest, ListeningAddressDecidesExposureWarningAndEndpoint) {
    struct Case {
        std::string address;
        bool exposed;
        std::optional<std::string> warning;
        std::string statusText;
        std::string route;
    };
    // Letter case and blanks do not make an address exposed, yet both are kept as typed in the
    // shown texts. The localhost.evil.example row guards against matching only the start of the
    // name. In the "::" row two adjacent literals join to ":::15432", the address followed by the
    // colon and the port.
    const std::vector<Case> cases{
        {"127.0.0.1", false, std::nullopt, "Local: 127.0.0.1:15432", "127.0.0.1:15432"},
        {"localhost", false, std::nullopt, "Local: localhost:15432", "localhost:15432"},
        {"LocalHost", false, std::nullopt, "Local: LocalHost:15432", "LocalHost:15432"},
        {"::1", false, std::nullopt, "Local: ::1:15432", "::1:15432"},
        // A blank address is the loopback default, as the editor and the save take it.
        {"", false, std::nullopt, "Local: :15432", ":15432"},
        {"   ", false, std::nullopt, "Local:    :15432", "   :15432"},
        {"0.0.0.0", true, "Listens on every interface: any device on the network can connect to this forward.",
         "Local: 127.0.0.1:15432", "0.0.0.0:15432"},
        {"::", true, "Listens on every interface: any device on the network can connect to this forward.",
         "Local: 127.0.0.1:15432", "::"":15432"},
        {"192.168.1.10", true, "Listens on 192.168.1.10, reachable from the network.", "Local: 192.168.1.10:15432",
         "192.168.1.10:15432"},
        {"localhost.evil.example", true, "Listens on localhost.evil.example, reachable from the network.",
         "Local: localhost.evil.example:15432", "localhost.evil.example:15432"},
    };
    for (const auto& c : cases) {
        const auto made = card(rule(c.address), snapshot(Status::inactive));
        const auto pills = pillTexts(made);
        const bool hasPill = std::find(pills.begin(), pills.end(), "NETWORK EXPOSED") != pills.end();
        // The address is printed in quotes so that the empty and the all-blank rows can be told
        // apart in a failure message.
        EXPECT_EQ(hasPill, c.exposed) << "'" << c.address << "'";
        // The free function is asked as well as the card, so the pill and the rule for exposure
        // cannot drift apart.
        EXPECT_EQ(portForwardRuleExposed(rule(c.address)), c.exposed) << "'" << c.address << "'";
        EXPECT_EQ(made.exposureWarning, c.warning) << "'" << c.address << "'";
        EXPECT_EQ(made.statusText, c.statusText) << "'" << c.address << "'";
        EXPECT_EQ(made.localEndpoint, c.route) << "'" << c.address << "'";
        EXPECT_EQ(made.remoteEndpoint, "10.0.0.5:5432");
    }
}

TEST_F(PortForwardRuleCardTest, LiveStateDecidesStatusLineStartedTextFailureAndToggle) {
    // Three hours, 10800 seconds, before the fixture's clock, which the active rows expect as
    // "Started 3 hr. ago".
    const Date started = now.addingSeconds(-3 * 3600);
    struct Case {
        PortForwardRuntimeSnapshot live;
        std::string statusText;
        std::optional<std::string> startedText;
        std::optional<std::string> failure;
        bool stops;
        std::string toggleTitle;
        Style toggleStyle;
    };
    // Counts 0, 1 and 7 cover both plural forms around the singular. The failed row with 2
    // connections and a start time shows neither, only its message and the local address. An empty
    // message counts as no message, so a failure box never appears without text.
    const std::vector<Case> cases{
        {snapshot(Status::inactive), "Local: 127.0.0.1:15432", std::nullopt, std::nullopt, false, "Start", Style::primary},
        // An inactive or failed forward never shows when it started, even with the time still set.
        {snapshot(Status::inactive, 0, std::nullopt, started), "Local: 127.0.0.1:15432", std::nullopt, std::nullopt, false,
         "Start", Style::primary},
        {snapshot(Status::starting, 0, std::nullopt, started), "Local: 127.0.0.1:15432", std::nullopt, std::nullopt, true,
         "Stop", Style::danger},
        {snapshot(Status::active, 1, std::nullopt, started), "1 active connection", "Started 3 hr. ago", std::nullopt, true,
         "Stop", Style::danger},
        {snapshot(Status::active, 0, std::nullopt, started), "0 active connections", "Started 3 hr. ago", std::nullopt, true,
         "Stop", Style::danger},
        {snapshot(Status::active, 7), "7 active connections", std::nullopt, std::nullopt, true, "Stop", Style::danger},
        {snapshot(Status::failed, 2, "Connection refused", started), "Local: 127.0.0.1:15432", std::nullopt,
         "Connection refused", false, "Start", Style::primary},
        {snapshot(Status::failed, 0, ""), "Local: 127.0.0.1:15432", std::nullopt, std::nullopt, false, "Start",
         Style::primary},
        {snapshot(Status::failed), "Local: 127.0.0.1:15432", std::nullopt, std::nullopt, false, "Start", Style::primary},
        // A message left over from an earlier failure is not shown once the forward runs again.
        {snapshot(Status::active, 1, "old failure"), "1 active connection", std::nullopt, std::nullopt, true, "Stop",
         Style::danger},
    };
    for (const auto& c : cases) {
        const auto made = card(rule("127.0.0.1"), c.live);
        // Names the row by status and connection count, because the loop gives no other hint which
        // one failed.
        const auto label = std::string(rawValue(c.live.status)) + "/" + std::to_string(c.live.activeConnections);
        EXPECT_EQ(made.statusText, c.statusText) << label;
        EXPECT_EQ(made.startedText, c.startedText) << label;
        EXPECT_EQ(made.failureMessage, c.failure) << label;
        // A starting forward can already be stopped, so stops, the title and the style change
        // together at starting and not only at active.
        EXPECT_EQ(made.stops, c.stops) << label;
        EXPECT_EQ(made.toggleTitle, c.toggleTitle) << label;
        EXPECT_EQ(made.toggleStyle, c.toggleStyle) << label;
    }
}

TEST_F(PortForwardRuleCardTest, PillsFollowKindStatusAutoStartAndExposureWithTheirTones) {
    auto shown = rule("0.0.0.0");
    shown.kind = PortForwardKind::dynamic;
    shown.autoStart = true;
    // Exposure, auto start and a dynamic kind are combined in one rule so that all four pills
    // appear at once. Comparing whole vectors checks their order, number and colours together.
    const auto pills = card(shown, snapshot(Status::starting)).pills;
    const std::vector<PortForwardPill> expected{
        {"Dynamic SOCKS", T::accentLight(), T::withAlpha(T::accent(), 0.11), T::withAlpha(T::accent(), 0.30)},
        {"STARTING", T::amber, T::amberTint, T::withAlpha(T::amber, 0.30)},
        {"AUTO START", T::amber, T::amberTint, T::withAlpha(T::amber, 0.30)},
        {"NETWORK EXPOSED", T::red, T::redTint, T::withAlpha(T::red, 0.30)},
    };
    EXPECT_EQ(pills, expected);

    struct StatusCase {
        Status status;
        PortForwardPill pill;
    };
    const std::vector<StatusCase> statuses{
        {Status::inactive, {"INACTIVE", T::textSecondary, T::surfaceRaised, T::withAlpha(T::textSecondary, 0.30)}},
        {Status::starting, {"STARTING", T::amber, T::amberTint, T::withAlpha(T::amber, 0.30)}},
        {Status::active, {"ACTIVE", T::green, T::greenTint, T::withAlpha(T::green, 0.30)}},
        {Status::failed, {"FAILED", T::red, T::redTint, T::withAlpha(T::red, 0.30)}},
    };
    // Two kinds with four statuses give eight cards; the status pill must be the same for both
    // kinds.
    for (const auto kind : {PortForwardKind::local, PortForwardKind::remote}) {
        auto plain = rule("127.0.0.1");
        plain.kind = kind;
        for (const auto& c : statuses) {
            const auto made = card(plain, snapshot(c.status)).pills;
            // A loopback rule without auto start has just the kind and status pills. The check is
            // an ASSERT because the next lines index both, which would read past the end of a
            // shorter vector.
            ASSERT_EQ(made.size(), 2u) << rawValue(c.status);
            EXPECT_EQ(made[0].text, kind == PortForwardKind::local ? "Local Forward" : "Remote Forward");
            EXPECT_EQ(made[1], c.pill);
        }
    }
}

TEST_F(PortForwardRuleCardTest, HostLinesTitleAndLanguage) {
    const auto withHost = card(rule("127.0.0.1"), snapshot(Status::inactive));
    EXPECT_EQ(withHost.title, "Postgres");
    EXPECT_EQ(withHost.hostName, "db-gateway");
    EXPECT_EQ(withHost.loginLine, "ops@bastion.example.org:2222");
    EXPECT_EQ(withHost.arrow, "→");

    // A rule whose host is gone keeps everything but the host lines.
    const auto orphan = card(rule("127.0.0.1"), snapshot(Status::inactive), std::nullopt, AppLanguage::romanian);
    // The two host lines have their own translated fallbacks, while the endpoints come from the
    // rule and need no host.
    EXPECT_EQ(orphan.hostName, "Host necunoscut");
    EXPECT_EQ(orphan.loginLine, "Host indisponibil");
    EXPECT_EQ(orphan.localEndpoint, "127.0.0.1:15432");

    // A blank name shows the remote end.
    EXPECT_EQ(card(rule("127.0.0.1", 1, " \t"), snapshot(Status::inactive)).title, "10.0.0.5:5432");

    // Combines a missing host, a plural count and a start time in a third language, so every text
    // on the card that has to be translated here goes through the German tables.
    const auto german = card(rule("127.0.0.1"), snapshot(Status::active, 2, std::nullopt, now.addingSeconds(-120)),
                             std::nullopt, AppLanguage::german);
    EXPECT_EQ(german.hostName, "Unbekannter Host");
    EXPECT_EQ(german.statusText, "2 aktive Verbindungen");
    EXPECT_EQ(german.startedText, "Gestartet vor 2 Min.");
    EXPECT_EQ(german.toggleTitle, "Stopp");
}

}  // namespace port_forward_rule_row_state_test
}  // namespace kestrix
