/*
 * Checks the status bar at two levels: `statusBarItem` as a plain mapping from a host's RDP state,
 * SSH state and alert to a text and a level, and a shown `StatusBarView` whose labels are read
 * back with `shownItems` and `summaryText`. The tests build a `ShellBarsState`, report connection
 * states into it and, where a widget is involved, call `settle()` before reading any label. The
 * widgets are found by object name, so a renamed "statusBar.item" or "statusBar.summary" in the
 * view breaks the lookups here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QLabel>
#include <QLayout>

#include "ShellBarsTestState.hpp"
#include "ui/shell/StatusBarView.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

using Case = SSHConnectionState::Case;
using Level = StatusBarLevel;

// One chip as it is drawn. `colour` is the text colour of the value label, the visible trace of
// the item's level.
struct ShownItem {
    QString name;
    QString value;
    QColor colour;
};

// Reads the chips from left to right. `findChildren` follows the object tree and not the screen,
// so the chips are sorted by x to make index 0 the leftmost one.
std::vector<ShownItem> shownItems(StatusBarView& bar) {
    // The sort relies on real positions: until the layout has run, newly added chips could still
    // share the same x.
    bar.layout()->activate();
    std::vector<ShownItem> items;
    auto chips = bar.findChildren<QWidget*>("statusBar.item");
    std::sort(chips.begin(), chips.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    for (auto* chip : chips) {
        const auto* name = chip->findChild<QLabel*>("statusBar.item.name");
        const auto* value = chip->findChild<QLabel*>("statusBar.item.value");
        // QLabel guesses the format by default and would draw a name such as "<b>x</b>" in bold;
        // plain text keeps it as typed.
        EXPECT_EQ(name->textFormat(), Qt::PlainText);
        EXPECT_EQ(value->textFormat(), Qt::PlainText);
        items.push_back({name->text(), value->text(), value->palette().color(QPalette::WindowText)});
    }
    return items;
}

QString summaryText(const StatusBarView& bar) { return bar.findChild<QLabel*>("statusBar.summary")->text(); }

// Takes the mapping without a widget. Where RDP has something to say it decides, then SSH, and an
// alert counts when neither connection gives a text.
TEST(StatusBarView, EachHostsItemFollowsItsRdpThenSshStateThenItsAlert) {
    struct Row {
        const char* name;
        Host host;
        std::optional<RDPConnectionStatus> rdp;
        std::optional<SSHConnectionState> ssh;
        // Empty means that the host must yield no item at all; `level` is then not compared, so
        // such rows leave it at its default.
        std::optional<std::string> value;
        Level level = Level::ok;
    };
    // Takes the host by value and returns the changed copy, so a row can be written as one
    // expression.
    const auto withAlert = [](Host host, Host::Health health, std::optional<std::string> alert) {
        host.health = health;
        host.alertText = std::move(alert);
        return host;
    };
    // Supports both kinds, so it can hold an RDP and an SSH state at once. Its row expects the
    // disconnected RDP side to give way to the failed SSH side: "failed", crit.
    auto dual = test::shellHost("dual", Host::Kind::rdp);
    dual.supportedKinds = std::vector{Host::Kind::rdp, Host::Kind::ssh};
    // Steps on the way to a connection share one text: `verifyingHost` and `openingShell` both
    // read "connecting". Alert texts are lower-cased, "Disk FULL" to "disk full". An alert needs
    // both a text and warn or crit health: crit without a text gives nothing, and so does "Gone"
    // on an offline host.
    std::vector<Row> rows = {
        {"rdp connected", test::shellHost("r1", Host::Kind::rdp), RDPConnectionStatus::connected, {}, "rdp connected", Level::ok},
        {"rdp reconnecting", test::shellHost("r2", Host::Kind::rdp), RDPConnectionStatus::reconnecting, {}, "rdp connecting", Level::warn},
        {"rdp unreachable", test::shellHost("r3", Host::Kind::rdp), RDPConnectionStatus::hostUnreachable, {}, "host unreachable", Level::crit},
        {"rdp expired", test::shellHost("r4", Host::Kind::rdp), RDPConnectionStatus::sessionExpired, {}, "session expired", Level::crit},
        {"rdp disconnected falls to ssh", dual, RDPConnectionStatus::disconnected, SSHConnectionState::failed(SSHError::timeout()),
         "failed", Level::crit},
        {"ssh connected", test::shellHost("s1"), {}, SSHConnectionState(Case::connected), "connected", Level::ok},
        {"ssh verifying host", test::shellHost("s2"), {}, SSHConnectionState(Case::verifyingHost), "connecting", Level::warn},
        {"ssh opening shell", test::shellHost("s3"), {}, SSHConnectionState(Case::openingShell), "connecting", Level::warn},
        {"ssh auth failure", test::shellHost("s4"), {}, SSHConnectionState::failed(SSHError::authenticationFailed("denied")),
         "failed", Level::crit},
        {"ssh disconnected with crit alert", withAlert(test::shellHost("s5"), Host::Health::crit, "Disk FULL"), {},
         SSHConnectionState(Case::disconnected), "disk full", Level::crit},
        {"warn alert", withAlert(test::shellHost("a1"), Host::Health::warn, "Load HIGH"), {}, {}, "load high", Level::warn},
        {"crit without alert", withAlert(test::shellHost("a2"), Host::Health::crit, std::nullopt), {}, {}, std::nullopt},
        {"offline with alert", withAlert(test::shellHost("a3"), Host::Health::offline, "Gone"), {}, {}, std::nullopt},
        {"online with alert", withAlert(test::shellHost("a4"), Host::Health::online, "Fine"), {}, {}, std::nullopt},
    };
    std::vector<Host> hosts;
    for (const auto& row : rows) hosts.push_back(row.host);
    // All rows share one state, so a lookup that mixed up hosts would show as a wrong text in some
    // row.
    test::ShellBarsState fixture(hosts);
    for (const auto& row : rows) {
        // A row without a state reports nothing, which is a different input from reporting
        // `disconnected`, as the "s5" row does.
        if (row.rdp) fixture.reportRDP(row.host, *row.rdp);
        if (row.ssh) fixture.reportSSH(row.host, *row.ssh);
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto item = statusBarItem(*fixture.state, *fixture.state->hostByID(row.host.id));
        // Guards the dereferences below: past this check and the `continue`, both the item and the
        // expected value exist.
        ASSERT_EQ(item.has_value(), row.value.has_value());
        if (!item) continue;
        EXPECT_EQ(item->hostID, row.host.id);
        EXPECT_EQ(item->name, row.host.name);
        EXPECT_EQ(item->value, *row.value);
        EXPECT_EQ(item->level, row.level);
    }
}

// Five of the six hosts qualify: one through its connecting SSH session, four through a crit
// alert. "quiet" stands first in the catalogue with neither, so it must be passed over without
// using up one of the three places, while the summary still counts it.
TEST(StatusBarView, ShowsTheFirstThreeQualifyingHostsInCatalogueOrderAndCountsAllHosts) {
    // Two qualifying hosts share a name; each keeps its own element. The first name is markup and must
    // show as typed.
    auto markup = test::shellHost("<b>x</b> R&D");
    auto quiet = test::shellHost("quiet");
    auto twinA = test::shellHost("twin");
    auto twinB = test::shellHost("twin");
    auto fifth = test::shellHost("fifth");
    auto sixth = test::shellHost("sixth");
    for (auto* host : {&twinA, &twinB, &fifth, &sixth}) {
        host->health = Host::Health::crit;
        host->alertText = "Down";
    }
    test::ShellBarsState fixture({quiet, markup, twinA, twinB, fifth, sixth});
    // Reported before the bar exists, so the first contents have to be read from the state and
    // cannot come from a later change.
    fixture.reportSSH(markup, SSHConnectionState(Case::connecting));
    StatusBarView bar(*fixture.state);
    bar.resize(900, 24);
    bar.show();
    test::ShellBarsState::settle();

    const auto items = shownItems(bar);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].name, "<b>x</b> R&D");
    EXPECT_EQ(items[0].value, "connecting");
    EXPECT_EQ(items[0].colour, KestrixTheme::amber);
    EXPECT_EQ(items[1].name, "twin");
    EXPECT_EQ(items[2].name, "twin");
    EXPECT_EQ(items[2].value, "down");
    EXPECT_EQ(items[2].colour, KestrixTheme::red);
    // The label for the empty case is still a child while items are shown, so its visibility is
    // tested and not its presence.
    EXPECT_FALSE(bar.findChild<QLabel*>("statusBar.empty")->isVisible());
    const auto version = QString::fromStdString(fixture.state->appVersionDisplayText());
    // "hosturi" is Romanian although no language is set in this test, so the text depends on the
    // language the fixture starts with.
    EXPECT_EQ(summaryText(bar), "Kestrix " + version + " · 6 hosturi");
    test::saveScreenshot(bar, "shell-statusbar-items");

    // Changes of the state reach the bar: with the first twin gone the fifth host moves up, and the markup
    // host's connection completes.
    fixture.state->deleteHost(twinA);
    fixture.reportSSH(markup, SSHConnectionState(Case::connected));
    test::ShellBarsState::settle();
    const auto after = shownItems(bar);
    // Markup, second twin, fifth and sixth now qualify, in that order, and the sixth falls outside
    // the limit of three. A connected session still counts as an item, so the markup host keeps
    // its first place.
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].value, "connected");
    EXPECT_EQ(after[0].colour, KestrixTheme::greenLight);
    EXPECT_EQ(after[1].name, "twin");
    EXPECT_EQ(after[2].name, "fifth");
    EXPECT_EQ(summaryText(bar), "Kestrix " + version + " · 5 hosturi");
}

// The German window writes each state as German writes it: nouns and RDP capitalised, as the bar shows them.
TEST(StatusBarView, GermanStatesAreCasedAsGermanWritesThem) {
    const struct {
        RDPConnectionStatus status;
        QString german;
    } rows[] = {
        {RDPConnectionStatus::authenticationFailed, "Anmeldung fehlgeschlagen"},
        {RDPConnectionStatus::hostUnreachable, "Host nicht erreichbar"},
        {RDPConnectionStatus::connectionRefused, "Verbindung abgelehnt"},
        {RDPConnectionStatus::timeout, "Zeitüberschreitung der Verbindung"},
        {RDPConnectionStatus::unavailable, "RDP nicht verfügbar"},
        {RDPConnectionStatus::certificatePending, "Zertifikat ausstehend"},
        {RDPConnectionStatus::sessionExpired, "Sitzung abgelaufen"},
        {RDPConnectionStatus::connectionLost, "Verbindung verloren"},
        {RDPConnectionStatus::connected, "RDP verbunden"},
        {RDPConnectionStatus::connecting, "RDP verbindet"},
    };
    // A new state and a new bar for each status, so nothing reported for an earlier row can colour
    // a later one.
    for (const auto& row : rows) {
        const auto desk = test::shellHost("desk", Host::Kind::rdp);
        test::ShellBarsState fixture({desk});
        // Set before the report and before the bar is built, so the first texts the bar shows are
        // already German.
        fixture.state->setAppLanguage(AppLanguage::german);
        fixture.reportRDP(desk, row.status);
        StatusBarView bar(*fixture.state);
        bar.resize(600, 24);
        bar.show();
        test::ShellBarsState::settle();
        const auto items = shownItems(bar);
        ASSERT_EQ(items.size(), 1u) << row.german.toStdString();
        // The comparison is case-sensitive, so lower-casing the text, as is done for alerts in the
        // first test, would fail here on "Anmeldung".
        EXPECT_EQ(items[0].value, row.german);
        if (row.status == RDPConnectionStatus::authenticationFailed) test::saveScreenshot(bar, "shell-statusbar-authFailed-de");
    }
}

// One bar lives through all three languages, so from the second row on the labels of an existing
// bar must change their language, the count in the summary included.
TEST(StatusBarView, AnEmptyCatalogueSaysNoActiveHostInEachLanguage) {
    struct Row {
        AppLanguage language;
        QString empty;
        QString summary;
    };
    test::ShellBarsState fixture({});
    // Read from the state, so a new version number does not break the expected summaries.
    const auto version = QString::fromStdString(fixture.state->appVersionDisplayText());
    const std::vector<Row> rows = {
        {AppLanguage::romanian, "Niciun host activ", "Kestrix " + version + " · 0 hosturi"},
        {AppLanguage::english, "No active host", "Kestrix " + version + " · 0 hosts"},
        {AppLanguage::german, "Kein aktiver Host", "Kestrix " + version + " · 0 Hosts"},
    };
    StatusBarView bar(*fixture.state);
    bar.resize(600, 24);
    bar.show();
    for (const auto& row : rows) {
        fixture.state->setAppLanguage(row.language);
        test::ShellBarsState::settle();
        const auto* empty = bar.findChild<QLabel*>("statusBar.empty");
        EXPECT_TRUE(empty->isVisible());
        EXPECT_EQ(empty->text(), row.empty);
        EXPECT_EQ(summaryText(bar), row.summary);
        // No chip may stand beside the message; an empty list also confirms that a language switch
        // adds none.
        EXPECT_TRUE(shownItems(bar).empty());
        if (row.language == AppLanguage::romanian) test::saveScreenshot(bar, "shell-statusbar-empty");
    }
}

}  // namespace
}  // namespace kestrix
