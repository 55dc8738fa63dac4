#include "state/NotificationCenter.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kestrix {
namespace notification_center_test {

NotificationTexts fakeTexts() {
    NotificationTexts texts;
    texts.localizedText = [](std::string_view key) { return "<" + std::string(key) + ">"; };
    texts.localizedFormat = [](std::string_view key, std::string_view argument) {
        return std::string(key) + "(" + std::string(argument) + ")";
    };
    texts.relativeTimeText = [](const Date& date) { return "at " + std::to_string(static_cast<long>(date.unixSeconds())); };
    return texts;
}

Host host(std::string name, std::optional<std::string> alertText = std::nullopt, Host::Health health = Host::Health::online) {
    Host value;
    value.id = UUID::random();
    value.name = std::move(name);
    value.alertText = std::move(alertText);
    value.health = health;
    return value;
}

DashboardAlertItem alert(std::string id, double unixSeconds, DashboardAlertItem::Severity severity = DashboardAlertItem::Severity::warning) {
    DashboardAlertItem value;
    value.id = std::move(id);
    value.hostID = UUID::random();
    value.hostName = "web";
    value.message = "CPU 97%";
    value.severity = severity;
    value.timestamp = Date::fromUnixSeconds(unixSeconds);
    return value;
}

std::vector<std::string> idsOf(const std::vector<AppNotificationItem>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items) ids.push_back(item.id);
    return ids;
}

class NotificationCenterTest : public ::testing::Test {
protected:
    std::optional<AppNotificationItem> update;
    std::vector<DashboardAlertItem> alerts;
    std::vector<Host> hosts;
    std::set<UUID> sshConnected;
    std::set<UUID> rdpConnected;
    std::map<UUID, AppRoute> consoleRoutes;
    std::map<UUID, std::string> failures;
    std::vector<AppNotificationItem> saveFailures;
    NotificationCenter center{NotificationSources{
        [this] { return update; },
        [this] { return alerts; },
        [this] { return hosts; },
        [this](const Host& h) {
            return hostWarningNotificationItem(
                h, consoleRoutes.contains(h.id) ? consoleRoutes.at(h.id) : AppRoute::terminal, fakeTexts());
        },
        [this](const Host& h) {
            return activeConnectionNotificationItem(h, sshConnected.contains(h.id), rdpConnected.contains(h.id),
                                                    fakeTexts());
        },
        fakeTexts(),
        [this](const Host& h) -> std::optional<AppNotificationItem> {
            if (!failures.contains(h.id)) return std::nullopt;
            return failedConnectionNotificationItem(h, failures.at(h.id), fakeTexts());
        },
        [this] { return saveFailures; },
        {},
        {},
    }};
};

TEST(NotificationItemMakers, UpdateItemCarriesChannelVersionAndBuild) {
    const auto texts = fakeTexts();
    const auto plain = updateNotificationItem({"stable", "2.4.0", std::nullopt, std::nullopt}, texts);
    EXPECT_EQ(plain, (AppNotificationItem{"app-update:stable:2.4.0:0", "\u2B06\uFE0F", "notification.updateAvailable(v2.4.0)",
                                          "<notification.now>", AppRoute::settings, std::nullopt}));

    const auto built = updateNotificationItem({"beta", "2.5.0", "17", Date::fromUnixSeconds(1000)}, texts);
    EXPECT_EQ(built.id, "app-update:beta:2.5.0:17");
    EXPECT_EQ(built.message, "notification.updateAvailable(v2.5.0 (17))");
    EXPECT_EQ(built.time, "at 1000");

    const auto blankBuild = updateNotificationItem({"stable", "2.4.0", " ", std::nullopt}, texts);
    EXPECT_EQ(blankBuild.message, "notification.updateAvailable(v2.4.0)");
}

TEST(NotificationItemMakers, DashboardAlertItemShowsSeverityHostAndTime) {
    const std::vector<std::pair<DashboardAlertItem::Severity, std::string>> icons{
        {DashboardAlertItem::Severity::warning, "\u26A0\uFE0F"},
        {DashboardAlertItem::Severity::critical, "\U0001F534"},
        {DashboardAlertItem::Severity::offline, "\u26AB"},
        {DashboardAlertItem::Severity::stale, "\U0001F552"},
    };
    for (const auto& [severity, icon] : icons) {
        const auto source = alert("cpu-1", 500, severity);
        EXPECT_EQ(dashboardAlertNotificationItem(source, fakeTexts()),
                  (AppNotificationItem{"dashboard:cpu-1", icon, "web \u2014 CPU 97%", "at 500", AppRoute::dashboard, source.hostID}));
    }
}

TEST(NotificationItemMakers, HostWarningNeedsAnAlertTextAndTakesItsIconFromHealth) {
    const auto texts = fakeTexts();
    for (const auto health : {Host::Health::online, Host::Health::offline, Host::Health::warn, Host::Health::crit}) {
        const auto empty = host("db", std::string(), health);
        EXPECT_FALSE(hostWarningNotificationItem(empty, AppRoute::terminal, texts).has_value());
        EXPECT_FALSE(hostWarningNotificationItem(host("db", std::nullopt, health), AppRoute::terminal, texts).has_value());

        const auto warned = host("db", "disk 91%", health);
        const auto item = hostWarningNotificationItem(warned, AppRoute::rdp, texts);
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(*item, (AppNotificationItem{"host-warning:" + warned.id.uuidString() + ":disk 91%",
                                              health == Host::Health::crit ? "\U0001F534" : "\u26A0\uFE0F",
                                              "db \u2014 disk 91%", "<notification.recent>", AppRoute::rdp, warned.id}));
    }
}

TEST(NotificationItemMakers, ConnectionItemFollowsTheKindTheHostOffers) {
    auto sshOnly = host("ssh-only");
    auto sshWithRDP = host("both");
    sshWithRDP.supportedKinds = std::vector{Host::Kind::ssh, Host::Kind::rdp};
    auto rdpOnly = host("desk");
    rdpOnly.kind = Host::Kind::rdp;
    struct Case {
        std::string name;
        const Host& subject;
        bool ssh;
        bool rdp;
        std::optional<std::string> idSuffix;
    };
    const std::vector<Case> cases{
        {"ssh host connected", sshOnly, true, false, ":ssh"},
        {"ssh host not connected", sshOnly, false, true, std::nullopt},
        {"host offering rdp counts only rdp", sshWithRDP, true, false, std::nullopt},
        {"host offering rdp with a session", sshWithRDP, false, true, ":rdp"},
        {"rdp host connected", rdpOnly, false, true, ":rdp"},
    };
    for (const auto& c : cases) {
        const auto item = activeConnectionNotificationItem(c.subject, c.ssh, c.rdp, fakeTexts());
        ASSERT_EQ(item.has_value(), c.idSuffix.has_value()) << c.name;
        if (!item) continue;
        const bool rdp = *c.idSuffix == ":rdp";
        EXPECT_EQ(*item, (AppNotificationItem{"host-connected:" + c.subject.id.uuidString() + *c.idSuffix,
                                              rdp ? "\U0001F5A5" : "\u2705",
                                              (rdp ? "notification.rdpActive(" : "notification.connectionActive(") + c.subject.name + ")",
                                              "<notification.now>", rdp ? AppRoute::rdp : AppRoute::terminal, c.subject.id}))
            << c.name;
    }
}

TEST_F(NotificationCenterTest, ListsSourcesInOrderAndCutsAtEight) {
    update = updateNotificationItem({"stable", "2.4.0", std::nullopt, std::nullopt}, fakeTexts());
    alerts = {alert("old", 100), alert("new", 300), alert("mid", 200)};
    hosts = {host("a", "warn a"), host("b"), host("c", "warn c")};
    consoleRoutes[hosts[2].id] = AppRoute::rdp;
    sshConnected = {hosts[1].id, hosts[0].id};

    const auto items = center.notificationItems();
    EXPECT_EQ(idsOf(items), (std::vector<std::string>{
                                "app-update:stable:2.4.0:0", "dashboard:new", "dashboard:mid", "dashboard:old",
                                "host-warning:" + hosts[0].id.uuidString() + ":warn a",
                                "host-warning:" + hosts[2].id.uuidString() + ":warn c",
                                "host-connected:" + hosts[0].id.uuidString() + ":ssh",
                                "host-connected:" + hosts[1].id.uuidString() + ":ssh",
                            }));
    EXPECT_EQ(items[5].route, AppRoute::rdp);
    EXPECT_EQ(alerts.front().id, "old") << "the stored alerts keep their order";

    sshConnected.insert(hosts[2].id);
    EXPECT_EQ(center.notificationItems().size(), NotificationCenter::itemLimit);
    EXPECT_EQ(center.notificationItems().back().id, "host-connected:" + hosts[1].id.uuidString() + ":ssh");
}

// A failed connection is listed with its reason after the warnings and before the live connections; a new
// reason is a new notice even after the old one was cleared.
TEST_F(NotificationCenterTest, AFailedConnectionIsListedWithItsReason) {
    hosts = {host("a", "warn a"), host("b"), host("c")};
    sshConnected = {hosts[2].id};
    failures[hosts[1].id] = "Autentificarea SSH a eșuat";
    const auto items = center.notificationItems();
    const auto failedID = "host-failed:" + hosts[1].id.uuidString() + ":ssh:Autentificarea SSH a eșuat";
    EXPECT_EQ(idsOf(items), (std::vector<std::string>{"host-warning:" + hosts[0].id.uuidString() + ":warn a", failedID,
                                                      "host-connected:" + hosts[2].id.uuidString() + ":ssh"}));
    EXPECT_EQ(items[1], (AppNotificationItem{failedID, "\u274C", "b \u2014 Autentificarea SSH a eșuat",
                                             "<notification.now>", AppRoute::terminal, hosts[1].id}));

    center.clearNotifications();
    EXPECT_TRUE(center.notificationItems().empty());
    failures[hosts[1].id] = "Nu s-a putut deschide conexiunea socket";
    ASSERT_EQ(center.notificationItems().size(), 1u);
    EXPECT_EQ(center.unseenNotificationCount(), 1u);
    EXPECT_EQ(center.notificationItems().front().message, "b \u2014 Nu s-a putut deschide conexiunea socket");
}

TEST_F(NotificationCenterTest, TenAlertsListTheEightNewest) {
    for (int index = 0; index < 10; ++index) alerts.push_back(alert("a" + std::to_string(index), 1000 + (index * 7 % 10)));
    std::vector<std::string> expected;
    for (int offset = 9; offset >= 2; --offset) {
        for (int index = 0; index < 10; ++index) {
            if (index * 7 % 10 == offset) expected.push_back("dashboard:a" + std::to_string(index));
        }
    }
    EXPECT_EQ(idsOf(center.notificationItems()), expected);
}

TEST_F(NotificationCenterTest, ClearedItemsStayHiddenAndLeaveRoomForOthers) {
    update = updateNotificationItem({"beta", "3.0", "4", std::nullopt}, fakeTexts());
    alerts = {alert("x", 10), alert("y", 20)};
    center.clearNotifications();
    EXPECT_TRUE(center.notificationItems().empty());

    for (int index = 0; index < 9; ++index) hosts.push_back(host("h" + std::to_string(index), "warn"));
    update = updateNotificationItem({"beta", "3.0", "5", std::nullopt}, fakeTexts());

    const auto items = center.notificationItems();
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0].id, "app-update:beta:3.0:5");
    for (std::size_t index = 1; index < items.size(); ++index) {
        EXPECT_EQ(items[index].id, "host-warning:" + hosts[index - 1].id.uuidString() + ":warn");
    }

    center.clearNotifications();
    EXPECT_EQ(idsOf(center.notificationItems()),
              (std::vector<std::string>{"host-warning:" + hosts[7].id.uuidString() + ":warn",
                                        "host-warning:" + hosts[8].id.uuidString() + ":warn"}));
    EXPECT_EQ(center.unseenNotificationCount(), 2u);
}

TEST_F(NotificationCenterTest, ANewAlertForAClearedHostIsListedAndUnseen) {
    alerts = {alert("cpu-1", 10)};
    center.clearNotifications();
    EXPECT_EQ(center.unseenNotificationCount(), 0u);
    auto next = alert("cpu-2", 20);
    next.hostID = alerts[0].hostID;
    alerts.push_back(next);
    EXPECT_EQ(idsOf(center.notificationItems()), (std::vector<std::string>{"dashboard:cpu-2"}));
    EXPECT_EQ(center.unseenNotificationCount(), 1u);
}

TEST_F(NotificationCenterTest, OpeningMarksTheListedItemsSeenAndClosingMarksNothing) {
    std::vector<NotificationCenter::Property> changes;
    center.changed.connect([&](NotificationCenter::Property property) { changes.push_back(property); });
    alerts = {alert("a", 10), alert("b", 20)};
    EXPECT_EQ(center.unseenNotificationCount(), 2u);

    center.toggleNotifications();
    EXPECT_TRUE(center.notifOpen());
    EXPECT_EQ(center.unseenNotificationCount(), 0u);
    EXPECT_EQ(center.seenNotificationIDs(), (std::set<std::string>{"dashboard:a", "dashboard:b"}));
    EXPECT_EQ(changes, (std::vector{NotificationCenter::Property::seenNotificationIDs, NotificationCenter::Property::notifOpen}));

    alerts.push_back(alert("c", 30));
    EXPECT_EQ(center.unseenNotificationCount(), 1u);
    center.toggleNotifications();
    EXPECT_FALSE(center.notifOpen());
    EXPECT_EQ(center.unseenNotificationCount(), 1u);
    EXPECT_TRUE(center.clearedNotificationIDs().empty());

    center.clearNotifications();
    EXPECT_EQ(center.clearedNotificationIDs(), (std::set<std::string>{"dashboard:a", "dashboard:b", "dashboard:c"}));
    EXPECT_EQ(center.unseenNotificationCount(), 0u);
}

}  // namespace notification_center_test
}  // namespace kestrix
