/*
 * Drives the RDP screen the way a user would, with mouse clicks and menu picks, and reads the
 * result back from widgets found by object name. An action goes from the screen through the
 * application state to the transport; the answer comes back in the host's session snapshot, from
 * which the screen redraws itself. That redraw is queued, so checks follow a settle() or a
 * waitFor(), which the fixture's actions already include. Three transports stand behind the tests:
 * a simulated one, one that plays back a list of outcomes, and the external client against a
 * running server. Where a certificate decision is tested, the test and the state share one trust
 * store, so the test can read and change it behind the screen.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "../shell/ShellBarsTestState.hpp"
#include "../support/UITestSupport.hpp"
#include "peers/RDPPeer.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "rdp/MockRDPTransport.hpp"
#include "rdp/RDPCertificateTrustStore.hpp"
#include "rdp/RDPCredentialStore.hpp"
#include "rdp/XFreeRDPTransport.hpp"
#include "ui/rdp/RDPScreen.hpp"
#include "ui/rdp/RDPSimulatedViewer.hpp"
#include "ui/rdp/RDPWidgets.hpp"
#include "ui/widgets/KestrixCompactSelectLabel.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

using Status = RDPConnectionStatus;
using test::ShellBarsState;

Host rdpHost(const std::string& name, const std::string& address, int port, const std::string& user) {
    auto host = test::shellHost(name, Host::Kind::rdp);
    host.address = address;
    host.port = port;
    host.user = user;
    return host;
}

// A screen over a state with the given hosts and RDP transport; the password store is in memory.
// The queued work, then the screen's refresh and the layout pass it asks for.
void settle() {
    // One pass for each stage, since a stage can queue the work of the next. With fewer passes a
    // lookup could still find the widgets from before a change, or read geometry that has not been
    // laid out.
    for (int pass = 0; pass < 3; ++pass) ShellBarsState::settle();
}

// Owns the state and the screen built on it. Helpers that act on the screen settle before they
// return, so a test can check right after them, while the lookups run no events themselves.
struct ScreenFixture {
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::unique_ptr<ShellBarsState> shell;
    std::unique_ptr<RDPScreen> screen;

    // Without a transport factory the one in the dependencies stays as it is. The trust store is
    // passed on even when null. The factory receives the state's main executor, which the external
    // client needs to be created.
    ScreenFixture(const std::vector<Host>& hosts,
                  const std::function<std::shared_ptr<RDPTransporting>(boost::asio::any_io_executor)>& transport = {},
                  std::shared_ptr<RDPCertificateTrusting> trust = nullptr) {
        // The callback captures the constructor's parameters by reference, so it may run only
        // while the constructor does; it must not be kept for later.
        shell = std::make_unique<ShellBarsState>(hosts, [&](AppStateDependencies& dependencies) {
            test::withoutNetwork(dependencies);
            dependencies.rdpCertificateTrust = trust;
            dependencies.secretStore = secrets;
            // Built on the same secret store as the state's own, so both work on one set of
            // secrets, and the fixture starts without passwords from an earlier test.
            dependencies.rdpCredentialStore = std::make_shared<RDPCredentialStore>(secrets);
            if (transport) dependencies.rdpTransport = transport(dependencies.mainExecutor);
        });
        screen = std::make_unique<RDPScreen>(state());
        screen->resize(1280, 760);
        // The screen has to be shown and settled before geometry is read, because Qt lays out a
        // widget's children when it becomes visible.
        screen->show();
        settle();
    }
    // The screen was built on a reference to the state that the shell owns, so it has to go first.
    ~ScreenFixture() {
        screen.reset();
        shell.reset();
    }

    AppState& state() { return *shell->state; }
    // Returns a copy of the first host with that name, as stored at the time of the call. A copy
    // taken earlier does not follow later configuration changes, so call it again to see them. An
    // unknown name throws, which fails the test.
    Host host(const std::string& name) const {
        for (const auto& host : shell->state->hosts()) {
            if (host.name == name) return host;
        }
        throw std::runtime_error("no host " + name);
    }
    // Looks the session up by host ID. A host without an entry makes at() throw, so ask for a
    // snapshot after an action that creates one, such as Connect or Fullscreen.
    const RDPSessionSnapshot& snapshot(const Host& host) const {
        return shell->state->rdpSessionSnapshotsByHostID().at(host.id);
    }

    // Searches the whole tree below the screen by object name and type, and gives null when no
    // widget matches both. Tests use that null to show that a panel is absent. The pointer belongs
    // to the screen and is good only until the widget is rebuilt.
    template <typename Widget = QWidget>
    Widget* find(const char* name) const {
        return screen->findChild<Widget*>(name);
    }
    // A missing label yields text such as "(no rdpHostName)" instead of a null access, so the
    // failed comparison names the widget that was not there.
    QString label(const char* name) const {
        const auto* shown = find<QLabel>(name);
        return shown != nullptr ? shown->text() : QString("(no %1)").arg(name);
    }
    QString buttonTitle(const char* name) const {
        const auto* button = find<QAbstractButton>(name);
        return button != nullptr ? button->text() : QString("(no %1)").arg(name);
    }
    // Sends a press and release to the middle of the button, so the event takes the same way as a
    // user's click. The ASSERT leaves this helper but not the calling test, which goes on with the
    // failure recorded.
    void click(const char* name) {
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    // Chooses the menu item with that title, as a pick from the open menu would.
    void choose(const char* menuName, const QString& item) {
        // The menu itself carries the name of its select label plus "Items": "rdpScaleMenu" is the
        // label that shows the choice, "rdpScaleMenuItems" the QMenu behind it.
        auto* menu = find<QMenu>((std::string(menuName) + "Items").c_str());
        ASSERT_NE(menu, nullptr) << menuName;
        for (auto* action : menu->actions()) {
            if (action->text() == item) {
                action->trigger();
                settle();
                // Leaves at once, because the refresh just run may have replaced the menu whose
                // actions the loop is walking.
                return;
            }
        }
        ADD_FAILURE() << "no item " << item.toStdString() << " in " << menuName;
    }
    // Keeps the menu's order, so comparing with a list checks the order of the entries too. A
    // missing menu gives an empty list.
    QStringList menuItems(const char* menuName) const {
        QStringList items;
        if (auto* menu = find<QMenu>((std::string(menuName) + "Items").c_str())) {
            for (auto* action : menu->actions()) items << action->text();
        }
        return items;
    }
    // Runs the loop until `done` holds, then lets the screen's refresh run.
    bool waitFor(const std::function<bool()>& done) {
        // The result is taken before settling, so it tells whether the condition was met while
        // waiting. The settle afterwards can process more events, so a short-lived status may have
        // passed by the time the caller looks.
        const bool reached = ShellBarsState::runUntil(done);
        settle();
        return reached;
    }
};

// Connects answer at once; a reconnect stays under way until the test ends it.
std::shared_ptr<RDPTransporting> simulatedTransport(boost::asio::any_io_executor) {
    // The value depends on isReconnect alone: 0 for a first connect, a very large one for a
    // reconnect. A test can therefore look at the reconnecting state without racing the answer,
    // and ends the attempt with Disconnect.
    return std::make_shared<MockRDPTransport>(
        [](bool isReconnect) -> std::uint64_t { return isReconnect ? 600'000'000'000ULL : 0; }, 0);
}

TEST(RDPScreen, WithoutAnRDPHostTheEmptyStateOffersANewConsole) {
    // An empty list and a list of shell hosts must lead to the same page: what counts is that no
    // RDP host exists, not that no host does.
    for (const auto& hosts : std::vector<std::vector<Host>>{{}, {test::shellHost("web"), test::shellHost("db")}}) {
        SCOPED_TRACE(hosts.size());
        ScreenFixture f(hosts);
        EXPECT_EQ(f.screen->shownHost(), std::nullopt);
        ASSERT_NE(f.find("rdpEmptyState"), nullptr);
        EXPECT_EQ(f.find("rdpHeader"), nullptr);
        EXPECT_EQ(f.find("rdpBottomBar"), nullptr);
        EXPECT_EQ(f.label("rdpEmptyTitle"), "Niciun host RDP");
        // Checked before the click as well, so that the click is shown to be what opens the new
        // console.
        EXPECT_FALSE(f.state().viewFlags().isNewConsoleOpen);
        f.click("rdpNewConsoleButton");
        EXPECT_TRUE(f.state().viewFlags().isNewConsoleOpen);
        if (hosts.empty()) test::saveScreenshot(*f.screen, "rdp-empty");
    }
}

TEST(RDPScreen, ASelectedHostWithoutASessionShowsItsHeaderOfflinePanelAndControlBar) {
    auto desk = rdpHost("win-desk", "10.0.0.5", 3389, "ana");
    RDPConfiguration configuration;
    configuration.resolution = RDPResolutionPreset::fullHD;
    configuration.scaleMode = RDPScaleMode::fitToWindow;
    configuration.clipboardEnabled = true;
    configuration.audioRedirectEnabled = false;
    desk.rdpConfiguration = configuration;
    auto other = rdpHost("win-other", "10.0.0.6", 3390, "ion");
    // The host to be selected comes last, behind a shell host and another RDP host. Neither a
    // fallback to the first host nor one to the first RDP host could pass for the selection.
    ScreenFixture f({test::shellHost("web"), other, desk}, simulatedTransport);
    // Nothing selected: the first RDP host in stored order.
    EXPECT_EQ(f.screen->shownHost()->name, "win-other");
    f.state().setSelectedHostID(f.host("win-desk").id);
    settle();
    ASSERT_EQ(f.screen->shownHost()->name, "win-desk");

    EXPECT_EQ(f.label("rdpHostName"), "win-desk");
    auto* pill = f.find<KestrixPill>("rdpStatusPill");
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->text(), QString::fromUtf8("\xE2\x97\x8F DISCONNECTED"));
    EXPECT_EQ(pill->fill(), KestrixTheme::surfaceActive);
    // The literal is split before "1080" because a hex escape takes in every hex digit that
    // follows it; unsplit, the digits of 1080 would become part of the last escape. The same holds
    // for "2560" and "1440" further down.
    EXPECT_EQ(f.label("rdpHeaderDetails"), QString::fromUtf8("10.0.0.5:3389 \xC2\xB7 1920\xC3\x97" "1080 \xC2\xB7 Fit to window"));
    EXPECT_EQ(f.buttonTitle("rdpConnectButton"), QString::fromUtf8("\xE2\x9A\xA1 Connect"));
    EXPECT_EQ(f.buttonTitle("rdpFullscreenButton"), QString::fromUtf8("\xF0\x9F\x97\x96 Fullscreen"));
    ASSERT_NE(f.find("rdpOfflinePanel"), nullptr);
    EXPECT_EQ(f.find("rdpViewerFrame"), nullptr);
    // With no attempt made yet, the panel shows the general text of the status. After a failed
    // attempt it shows the message of the snapshot instead.
    EXPECT_EQ(f.label("rdpOfflineMessage"), QString::fromStdString(std::string(detail(Status::disconnected))));
    EXPECT_EQ(f.label("rdpOfflineBadgeText"), "Disconnected");
    EXPECT_EQ(f.buttonTitle("rdpClipboardButton"), QString::fromUtf8("\xF0\x9F\x93\x8B Clipboard ON"));
    EXPECT_EQ(f.find<KestrixSmallButton>("rdpClipboardButton")->style(), KestrixSmallButton::Style::green);
    EXPECT_EQ(f.buttonTitle("rdpAudioButton"), QString::fromUtf8("\xF0\x9F\x94\x87 Audio OFF"));
    EXPECT_EQ(f.label("rdpFooterText"), QString::fromUtf8("OS \xE2\x80\x94 \xC2\xB7 user ana"));
    EXPECT_EQ(f.menuItems("rdpSpecialKeysMenu"),
              (QStringList{"Ctrl + Alt + Del", "Ctrl + Esc", "Alt + Tab", "Win", "Ctrl + Shift + Esc", "Send clipboard",
                           "Paste as text"}));
    test::saveScreenshot(*f.screen, "rdp-selected");

    // The menus and toggles change the stored configuration, and the screen follows the copied snapshot.
    f.choose("rdpResolutionMenu", QString::fromUtf8("2560\xC3\x97" "1440"));
    f.choose("rdpScaleMenu", "Fill screen");
    f.choose("rdpQualityMenu", "High quality");
    f.click("rdpClipboardButton");
    f.click("rdpAudioButton");
    // Read from the state again, since the local desk is the copy the fixture was built from and
    // keeps its old values.
    const auto stored = *f.host("win-desk").rdpConfiguration;
    EXPECT_EQ(stored.resolution, RDPResolutionPreset::qhd);
    EXPECT_EQ(stored.scaleMode, RDPScaleMode::fillScreen);
    EXPECT_EQ(stored.quality, RDPQualityPreset::highQuality);
    EXPECT_FALSE(stored.clipboardEnabled);
    EXPECT_TRUE(stored.audioRedirectEnabled);
    EXPECT_EQ(f.find<KestrixCompactSelectLabel>("rdpResolutionMenu")->text(), QString::fromUtf8("2560\xC3\x97" "1440"));
    EXPECT_EQ(f.find<KestrixCompactSelectLabel>("rdpQualityMenu")->text(), "High quality");
    EXPECT_EQ(f.label("rdpHeaderDetails"), QString::fromUtf8("10.0.0.5:3389 \xC2\xB7 2560\xC3\x97" "1440 \xC2\xB7 Fill screen"));
    EXPECT_EQ(f.buttonTitle("rdpClipboardButton"), QString::fromUtf8("\xF0\x9F\x93\x8B Clipboard OFF"));
    EXPECT_EQ(f.buttonTitle("rdpAudioButton"), QString::fromUtf8("\xF0\x9F\x94\x8A Audio ON"));
    EXPECT_EQ(f.find<KestrixSmallButton>("rdpAudioButton")->style(), KestrixSmallButton::Style::primary);

    f.click("rdpFullscreenButton");
    // Fullscreen lives in the session snapshot, not in the stored configuration, and can be
    // switched while nothing is connected.
    EXPECT_TRUE(f.snapshot(f.host("win-desk")).isFullscreen);
    EXPECT_EQ(f.buttonTitle("rdpFullscreenButton"), QString::fromUtf8("\xF0\x9F\x97\x97 Window"));

    f.click("rdpEditHostButton");
    EXPECT_EQ(f.state().editingHostID(), f.host("win-desk").id);
    EXPECT_EQ(f.state().viewFlags().editingHostPreferredRoute, AppRoute::rdp);
}

TEST(RDPScreen, ASimulatedSessionShowsTheDesktopViewerWithItsFigures) {
    ScreenFixture f({rdpHost("lab-desk", "lab-desk.lan", 3389, "ana")}, simulatedTransport);
    const auto desk = f.host("lab-desk");
    f.state().saveRDPPassword("parola", desk, false);
    f.click("rdpConnectButton");
    ASSERT_TRUE(f.waitFor([&] { return f.snapshot(desk).status == Status::connected; }))
        << f.snapshot(desk).message.value_or("");
    // Expected figures are taken from the snapshot rather than written out, so the test holds
    // whatever values the simulated transport reports. It does require them to be present, as the
    // optionals are dereferenced.
    const auto& snapshot = f.snapshot(desk);
    EXPECT_EQ(snapshot.transportMode, RDPTransportMode::simulated);
    ASSERT_NE(f.find("rdpSimulatedViewer"), nullptr);
    EXPECT_EQ(f.find("rdpExternalClientPanel"), nullptr);
    EXPECT_EQ(f.label("rdpViewerTitle"), "Simulated viewer");
    EXPECT_EQ(f.label("rdpViewerUser"), QString::fromStdString(snapshot.remoteUser));
    EXPECT_EQ(f.label("rdpTaskbarLatency"), QString::fromStdString(std::to_string(*snapshot.latencyMilliseconds) + "ms"));
    EXPECT_EQ(f.buttonTitle("rdpConnectButton"), QString::fromUtf8("\xE2\x86\xBB Reconnect"));
    EXPECT_EQ(f.label("rdpQuickInfoTransport"), "Simulated");
    EXPECT_EQ(f.label("rdpQuickInfoLatency"), QString::fromStdString(std::to_string(*snapshot.latencyMilliseconds) + " ms"));
    auto* cpu = f.find<RDPMetricBar>("rdpCPUBar");
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(cpu->valueText(), QString::number(*snapshot.cpuPercent) + "%");
    // Guards the next check: on a track that was not laid out, with a width near 0, any percentage
    // would give a fill near 0 and pass.
    EXPECT_GT(cpu->trackWidth(), 100);
    // The fill is the track's share by percentage: 40 percent of a 200 pixel track is 80. One
    // pixel of tolerance leaves room for rounding.
    EXPECT_NEAR(cpu->filledWidth(), cpu->trackWidth() * static_cast<double>(*snapshot.cpuPercent) / 100.0, 1.0);
    // The quick info sits in the viewer's top-right corner, 16 inside and under the desktop's title bar.
    auto* viewer = f.find("rdpViewerFrame");
    auto* info = f.find("rdpQuickInfo");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->parentWidget(), viewer);
    // QRect::right() is left + width - 1, the last column inside the rectangle. In a viewer 980
    // wide the card must end at column 963, which leaves columns 964 to 979, the 16 of the margin.
    EXPECT_EQ(info->geometry().right(), viewer->width() - 1 - 16);
    EXPECT_EQ(info->y(), 16 + RDPSimulatedViewer::titleBarHeight);
    EXPECT_LE(viewer->width(), 980);
    // Only "Admin Center" is the active taskbar button.
    EXPECT_EQ(f.screen->findChildren<QWidget*>("rdpTaskbarActive").size(), 1);
    test::saveScreenshot(*f.screen, "rdp-simulated-viewer");

    // The session's message under the viewer is the transport's; it is shown in the interface language, and
    // in Romanian again after switching back. The window builds its screens anew for a language; so does the test.
    EXPECT_EQ(f.label("rdpMessageText"), QString::fromStdString(*snapshot.message));
    // Only the screen is replaced; the state and its connected session live on, which is why the
    // same message can be read in another language. The assignment destroys the old screen, so
    // widget pointers found before it dangle.
    const auto rebuilt = [&](AppLanguage language) {
        f.state().setAppLanguage(language);
        f.screen = std::make_unique<RDPScreen>(f.state());
        f.screen->resize(1280, 760);
        f.screen->show();
        settle();
    };
    rebuilt(AppLanguage::german);
    EXPECT_EQ(f.label("rdpMessageText"), QString::fromUtf8("Simulierte Sitzung · NLA · Ausgewogen · Zwischenablage an"));
    EXPECT_EQ(f.label("rdpViewerTitle"), QString::fromUtf8("Simulierter Viewer"));
    test::saveScreenshot(*f.screen, "rdp-simulated-viewer-german");
    rebuilt(AppLanguage::romanian);
    EXPECT_EQ(f.label("rdpMessageText"), QString::fromStdString(*snapshot.message));
    // Both pointers belonged to a screen that rebuilt() has destroyed, so they are looked up again
    // before their geometry is read.
    viewer = f.find("rdpViewerFrame");
    info = f.find("rdpQuickInfo");

    // A wide screen keeps the viewer at 980 and centres it; the quick info stays in its corner.
    f.screen->resize(1700, 800);
    settle();
    auto* area = f.find("rdpSessionArea");
    EXPECT_EQ(viewer->width(), 980);
    const auto viewerLeft = viewer->mapTo(area, QPoint(0, 0)).x();
    // Centred means the space on the left equals that on the right. In an area 1401 wide, 421
    // pixels are left over beside the 980 of the viewer and split into 210 and 211, hence the
    // tolerance of 1.
    EXPECT_NEAR(viewerLeft, area->width() - (viewerLeft + viewer->width()), 1);
    EXPECT_EQ(info->geometry().right(), viewer->width() - 1 - 16);

    // A toggle reaches the viewer's cards with the copied snapshot.
    f.click("rdpClipboardButton");
    auto* input = f.find("rdpInfoCardInput");
    ASSERT_NE(input, nullptr);
    QStringList lines;
    // Collects the texts of all labels in the card, so the check does not depend on which line
    // holds the clipboard state; on failure the lines are printed.
    for (auto* line : input->findChildren<QLabel*>()) lines << line->text();
    EXPECT_TRUE(lines.contains("Clipboard off")) << lines.join("|").toStdString();

    // After the session ended, a new attempt shows no figures, though the snapshot still holds the last ones.
    f.click("rdpDisconnectButton");
    ASSERT_NE(f.find("rdpOfflinePanel"), nullptr);
    f.click("rdpOfflineReconnectButton");
    // Checked without waiting, which works because the simulated transport holds a reconnect open.
    ASSERT_EQ(f.snapshot(desk).status, Status::reconnecting);
    // The old figure is still in the snapshot, so the placeholders checked below come from the
    // status and not from missing data.
    EXPECT_TRUE(f.snapshot(desk).cpuPercent.has_value());
    ASSERT_NE(f.find("rdpSimulatedViewer"), nullptr);
    EXPECT_EQ(f.label("rdpViewerTitle"), "Simulated viewer");
    EXPECT_EQ(f.find<RDPMetricBar>("rdpCPUBar")->valueText(), QString::fromUtf8("\xE2\x80\x94"));
    EXPECT_EQ(f.find<RDPMetricBar>("rdpCPUBar")->filledWidth(), 0);
    EXPECT_EQ(f.label("rdpQuickInfoUptime"), QString::fromUtf8("\xE2\x80\x94"));
    EXPECT_EQ(f.label("rdpTaskbarLatency"), QString::fromUtf8("\xE2\x80\x94"));
    f.click("rdpDisconnectButton");
}

TEST(RDPScreen, AFailedConnectShowsTheOfflinePanelWithTheReasonAndNoFigures) {
    // The transport, port, user and password match those of the session that connects above. Only
    // the host's name and address differ, so they are what leads to the unreachable outcome.
    ScreenFixture f({rdpHost("branch-offline", "branch-offline.lan", 3389, "ana")}, simulatedTransport);
    const auto host = f.host("branch-offline");
    f.state().saveRDPPassword("parola", host, false);
    f.click("rdpConnectButton");
    ASSERT_TRUE(f.waitFor([&] { return f.snapshot(host).status == Status::hostUnreachable; }));
    ASSERT_NE(f.find("rdpOfflinePanel"), nullptr);
    EXPECT_EQ(f.find("rdpQuickInfo"), nullptr);
    auto* pill = f.find<KestrixPill>("rdpStatusPill");
    EXPECT_EQ(pill->text(), QString::fromUtf8("\xE2\x97\x8F HOST UNREACHABLE"));
    EXPECT_EQ(pill->fill(), KestrixTheme::redTint);
    EXPECT_EQ(f.label("rdpOfflineBadgeText"), "Host unreachable");
    EXPECT_EQ(f.label("rdpOfflineMessage"), QString::fromStdString(*f.snapshot(host).message));
    EXPECT_EQ(f.label("rdpFooterText"), QString::fromUtf8("OS \xE2\x80\x94 \xC2\xB7 user ana"));
    test::saveScreenshot(*f.screen, "rdp-failed");

    // The offline Reconnect starts a new attempt: the session column with its progress strip.
    f.click("rdpOfflineReconnectButton");
    // The failed attempt is followed by a reconnect, not a first connect, so it stays open long
    // enough to check the progress strip.
    EXPECT_EQ(f.snapshot(host).status, Status::reconnecting);
    ASSERT_NE(f.find("rdpProgressStrip"), nullptr);
    EXPECT_EQ(f.label("rdpProgressText"), QString::fromStdString(std::string(detail(Status::reconnecting))));
    EXPECT_EQ(f.label("rdpQuickInfoUptime"), QString::fromUtf8("\xE2\x80\x94"));
    EXPECT_EQ(f.find<RDPMetricBar>("rdpCPUBar")->valueText(), QString::fromUtf8("\xE2\x80\x94"));
    // Ends the attempt that would otherwise still be open when the fixture is torn down.
    f.click("rdpDisconnectButton");
    EXPECT_EQ(f.snapshot(host).status, Status::disconnected);
}

// Each connect answers with the next outcome of the list.
class AnsweringTransport final : public RDPTransporting {
public:
    explicit AnsweringTransport(std::vector<RDPTransportConnectionOutcome> answers) : answers_(std::move(answers)) {}
    // The handler is dropped, so this transport reports no events of its own; the state learns of
    // an outcome from what connect() returns.
    void setEventHandler(RDPTransportEventHandler) override {}
    boost::asio::awaitable<RDPTransportConnectionOutcome> connect(RDPTransportConnectionRequest, bool) override {
        // Counts when the coroutine is run, not when connect() is called. One connect more than
        // the list has answers makes at() throw, so an unexpected attempt does not go unnoticed.
        co_return answers_.at(connects++);
    }
    void disconnect(const UUID&) override {}
    boost::asio::awaitable<RDPConnectionTestResult> testConnection(std::string, std::int64_t, std::string, RDPSecurityMode) override {
        co_return RDPConnectionTestResult{};
    }
    boost::asio::awaitable<RDPActionResult> captureScreenshot(UUID) override { co_return RDPActionResult{}; }
    boost::asio::awaitable<RDPActionResult> sendSpecialKey(RDPSpecialKey, UUID) override { co_return RDPActionResult{}; }
    void disconnectAll() override {}

    // Public so that a test can compare the number of attempts with the number it caused.
    std::size_t connects = 0;

private:
    std::vector<RDPTransportConnectionOutcome> answers_;
};

// Without a trusted fingerprint the outcome is that of a new certificate, which is pending; with
// one it is that of a changed certificate, which is unavailable. Address and port are fixed and
// must match the test's host, because the trust store is asked by them.
RDPTransportConnectionOutcome certificateOutcome(const std::string& fingerprint, std::optional<std::string> trusted) {
    RDPTransportConnectionOutcome outcome;
    outcome.status = trusted ? Status::unavailable : Status::certificatePending;
    outcome.message = trusted ? "Certificatul serverului RDP s-a schimbat." : "Certificatul serverului RDP nu este încă de încredere.";
    outcome.transportMode = RDPTransportMode::externalClient;
    outcome.transportClientName = "xfreerdp";
    // The move comes last, since status and message above are chosen by whether trusted holds a
    // value.
    outcome.untrustedCertificate = RDPCertificateTrustRequest{"10.0.5.10", 3389, fingerprint, std::move(trusted)};
    return outcome;
}

// The strip under the header shows a certificate decision with its fingerprints; its buttons trust and
// connect, refuse, or forget the old certificate of a changed one, and the strip goes with the decision.
TEST(RDPScreen, ACertificateDecisionIsShownAndAnsweredFromItsStrip) {
    const std::string received = "c7:3e:74:da:f8:9c:a0:33:5b:8b:ca:36:ff:13:fb:ca:eb:6c:bd:72:73:cb:10:9b:c9:d5:0f:ab:8e:6f:53:e1";
    // Differs from the received fingerprint in the first byte alone, 00 against c7, so the two
    // cannot be told apart by their ends.
    const std::string trusted = "00:3e:74:da:f8:9c:a0:33:5b:8b:ca:36:ff:13:fb:ca:eb:6c:bd:72:73:cb:10:9b:c9:d5:0f:ab:8e:6f:53:e1";
    test::TemporaryDirectory folder("rdp-screen-trust");
    auto trust = std::make_shared<RDPCertificateTrustStore>(folder.path() / "trust.json");
    std::shared_ptr<AnsweringTransport> transport;
    RDPTransportConnectionOutcome connected;
    connected.status = Status::connected;
    connected.message = "Connected";
    connected.transportMode = RDPTransportMode::externalClient;
    connected.transportClientName = "xfreerdp";
    ScreenFixture f({rdpHost("win", "10.0.5.10", 3389, "ana")},
                    [&](boost::asio::any_io_executor) {
                        // One answer per attempt, in the order of the steps below: the first
                        // Connect, the connect that follows trusting, the Connect that is refused,
                        // and the one that meets the changed certificate.
                        transport = std::make_shared<AnsweringTransport>(std::vector{
                            certificateOutcome(received, std::nullopt), connected, certificateOutcome(received, std::nullopt),
                            certificateOutcome(received, trusted)});
                        return transport;
                    },
                    trust);
    const auto host = f.host("win");
    f.state().setSelectedHostID(host.id);
    f.state().saveRDPPassword("pw", host, false);
    EXPECT_EQ(f.find("rdpCertificateTrustBar"), nullptr);

    f.click("rdpConnectButton");
    ASSERT_TRUE(f.waitFor([&] { return f.find("rdpCertificateTrustBar") != nullptr; }));
    EXPECT_EQ(f.label("rdpCertificateTrustBar.title"), "Certificat RDP necunoscut");
    EXPECT_EQ(f.label("rdpCertificateTrustBar.detail.0"), "Server: 10.0.5.10:3389");
    EXPECT_EQ(f.label("rdpCertificateTrustBar.detail.1"), QString::fromStdString("SHA-256: " + received));
    EXPECT_EQ(f.buttonTitle("rdpCertificateTrustBar.action"), QString::fromUtf8("Am încredere și conectează"));
    EXPECT_EQ(f.buttonTitle("rdpCertificateTrustBar.dismiss"), QString::fromUtf8("Refuză"));
    ASSERT_NE(f.find("rdpOfflinePanel"), nullptr) << "the session area stays below the strip";
    // The server answered: the header and the panel say a decision is awaited, not that RDP is unavailable.
    EXPECT_EQ(f.find<KestrixPill>("rdpStatusPill")->text(), QString::fromUtf8("\xE2\x97\x8F CERTIFICATE PENDING"));
    EXPECT_EQ(f.label("rdpOfflineBadgeText"), "Certificate pending");
    test::saveScreenshot(*f.screen, "rdp-certificate-new");

    f.click("rdpCertificateTrustBar.action");
    // No second click on Connect is made: trusting stores the fingerprint and starts the next
    // attempt itself.
    ASSERT_TRUE(f.waitFor([&] { return f.snapshot(host).status == Status::connected; }));
    EXPECT_EQ(f.find("rdpCertificateTrustBar"), nullptr);
    EXPECT_EQ(trust->trustedFingerprint("10.0.5.10", 3389), received);

    // The answers are fixed whatever the store holds. Forgetting matters for the check after the
    // refusal, where a fingerprint left from the first round would look as if refusing had stored
    // it.
    trust->forget("10.0.5.10", 3389);
    f.click("rdpConnectButton");
    ASSERT_TRUE(f.waitFor([&] { return f.find("rdpCertificateTrustBar") != nullptr; }));
    f.click("rdpCertificateTrustBar.dismiss");
    EXPECT_EQ(f.find("rdpCertificateTrustBar"), nullptr);
    EXPECT_EQ(f.label("rdpOfflineMessage"), QString::fromUtf8("Certificatul serverului RDP a fost refuzat; conexiunea nu a fost făcută."));
    EXPECT_EQ(f.find<KestrixPill>("rdpStatusPill")->text(), QString::fromUtf8("\xE2\x97\x8F RDP UNAVAILABLE")) << "decided";
    EXPECT_EQ(trust->trustedFingerprint("10.0.5.10", 3389), std::nullopt);

    // Puts the old fingerprint in place, so the store agrees with the changed certificate the next
    // answer reports and the strip has something to forget.
    trust->trust({"10.0.5.10", 3389, trusted});
    f.click("rdpConnectButton");
    ASSERT_TRUE(f.waitFor([&] { return f.find("rdpCertificateTrustBar") != nullptr; }));
    EXPECT_EQ(f.label("rdpCertificateTrustBar.title"), "Certificatul serverului RDP s-a schimbat");
    EXPECT_EQ(f.label("rdpCertificateTrustBar.detail.1"), QString::fromUtf8("De încredere: ") + QString::fromStdString(trusted));
    EXPECT_EQ(f.label("rdpCertificateTrustBar.detail.2"), QString::fromStdString("Primit: " + received));
    EXPECT_EQ(f.buttonTitle("rdpCertificateTrustBar.action"), QString::fromUtf8("Uită certificatul vechi"));
    test::saveScreenshot(*f.screen, "rdp-certificate-changed");
    // On the narrowest screen the window allows, the strip asks for no more width than the header does.
    const auto* bar = f.find("rdpCertificateTrustBar");
    EXPECT_LE(bar->minimumSizeHint().width(), f.find("rdpHeader")->minimumSizeHint().width());
    f.screen->resize(800, 760);
    settle();
    test::saveScreenshot(*f.screen, "rdp-certificate-changed-narrow");
    f.screen->resize(1280, 760);
    settle();
    f.click("rdpCertificateTrustBar.action");
    EXPECT_EQ(f.find("rdpCertificateTrustBar"), nullptr);
    EXPECT_EQ(trust->trustedFingerprint("10.0.5.10", 3389), std::nullopt);
    // Four answers, four attempts: the last button press removed the old certificate and left the
    // next Connect to the user.
    EXPECT_EQ(transport->connects, 4u) << "forgetting does not connect";
}

// The screen against a real RDP server, the external client drawing on the server's display.
TEST(RDPScreenAgainstServer, ConnectShowsTheExternalClientAndItsAnswersThenDisconnectEndsIt) {
    // Asked before the peer is created; the skip leaves the test body, so a machine without the
    // tools reports a skipped test and not a failure.
    if (!test::RDPPeer::available()) GTEST_SKIP() << "freerdp2-x11, freerdp2-shadow-x11, winpr-utils or xvfb missing";
    // Declared before the fixture and so destroyed after it: the server, its display and the trust
    // file outlast the state and the client that use them.
    test::RDPPeer peer;
    test::TemporaryDirectory folder("rdp-screen");
    auto trust = std::make_shared<RDPCertificateTrustStore>(folder.path() / "trust.json");
    std::shared_ptr<XFreeRDPTransport> client;
    ScreenFixture f({rdpHost("shadow", peer.host(), peer.port(), peer.username())},
                    [&](boost::asio::any_io_executor executor) {
                        XFreeRDPTransport::Options options;
                        // Makes the client open its window on the peer's X display and not on that
                        // of the user running the tests.
                        options.environmentOverrides = {"DISPLAY=" + peer.display()};
                        // The store given here is also the state's, so a certificate accepted on
                        // the strip is known to the transport at the next attempt.
                        client = XFreeRDPTransport::create(executor, 1'200'000'000,
                                                           [] { return XFreeRDPTransport::locateClient(); }, trust, options);
                        return client;
                    },
                    trust);
    const auto host = f.host("shadow");
    f.state().setSelectedHostID(host.id);
    f.state().saveRDPPassword(peer.password(), host, true);

    // The server is new: its certificate is shown for the user's decision before any client starts.
    f.click("rdpConnectButton");
    ASSERT_TRUE(f.waitFor([&] { return f.find("rdpCertificateTrustBar") != nullptr; })) << f.snapshot(host).message.value_or("");
    EXPECT_EQ(f.label("rdpCertificateTrustBar.detail.1"), QString::fromStdString("SHA-256: " + peer.certificateFingerprint()));
    EXPECT_EQ(client->clientProcessID(host.id), std::nullopt);
    f.click("rdpCertificateTrustBar.action");
    EXPECT_EQ(f.snapshot(host).status, Status::connecting);
    EXPECT_NE(f.find("rdpProgressStrip"), nullptr);
    // Waits for the end of connecting rather than for success, so a failed attempt is reported at
    // once, with its message and the server's log.
    ASSERT_TRUE(f.waitFor([&] { return f.snapshot(host).status != Status::connecting; }));
    ASSERT_EQ(f.snapshot(host).status, Status::connected) << f.snapshot(host).message.value_or("") << "\n" << peer.logText();
    ASSERT_NE(f.find("rdpExternalClientPanel"), nullptr);
    EXPECT_EQ(f.find("rdpSimulatedViewer"), nullptr);
    EXPECT_EQ(f.find<KestrixPill>("rdpStatusPill")->text(), QString::fromUtf8("\xE2\x97\x8F CONNECTED"));
    EXPECT_EQ(f.label("rdpClientTitle"), "XFREERDP");
    EXPECT_EQ(f.label("rdpClientName"), "xfreerdp");
    EXPECT_EQ(f.label("rdpTransportBadge"), "EXTERNAL CLIENT");
    EXPECT_EQ(f.label("rdpQuickInfoTransport"), "External client");
    EXPECT_EQ(f.buttonTitle("rdpConnectButton"), QString::fromUtf8("\xE2\x86\xBB Reconnect"));
    // Kept in a local because the transport no longer gives the ID after Disconnect, while the
    // test still has to watch that process end.
    const auto pid = client->clientProcessID(host.id);
    ASSERT_TRUE(pid);
    EXPECT_TRUE(std::filesystem::exists("/proc/" + std::to_string(*pid)));
    test::saveScreenshot(*f.screen, "rdp-connected-external");

    // The transport's answers reach the message strip: a special key, then a screenshot.
    for (const auto& [action, answerOf] : std::vector<std::pair<std::function<void()>, std::string>>{
             {[&] { f.choose("rdpSpecialKeysMenu", "Ctrl + Alt + Del"); }, "key"},
             {[&] { f.click("rdpScreenshotButton"); }, "screenshot"},
         }) {
        SCOPED_TRACE(answerOf);
        // The time of the last update marks the new answer, since its text might equal the message
        // already shown. Whether the action succeeded is left open; the answer just has to be
        // non-empty, on the strip and in the newest log entry.
        const auto before = f.snapshot(host).updatedAt;
        action();
        ASSERT_TRUE(f.waitFor([&] { return f.snapshot(host).updatedAt != before; }));
        const auto answer = f.snapshot(host).message.value_or("");
        EXPECT_FALSE(answer.empty());
        ASSERT_NE(f.find("rdpMessageStrip"), nullptr);
        EXPECT_EQ(f.label("rdpMessageText"), QString::fromStdString(answer));
        EXPECT_EQ(f.state().logs().front().details.value_or("").find(answer) != std::string::npos, true);
    }

    f.click("rdpDisconnectButton");
    EXPECT_EQ(client->clientProcessID(host.id), std::nullopt);
    // The transport drops the ID at once, but the process takes time to go. Its /proc entry
    // disappears when it has exited and been reaped, so a client left as a zombie would fail here
    // too.
    ASSERT_TRUE(f.waitFor([&] { return !std::filesystem::exists("/proc/" + std::to_string(*pid)); }))
        << "the client was ended";
    EXPECT_EQ(f.snapshot(host).status, Status::disconnected);
    ASSERT_NE(f.find("rdpOfflinePanel"), nullptr);
    EXPECT_EQ(f.find<KestrixPill>("rdpStatusPill")->text(), QString::fromUtf8("\xE2\x97\x8F DISCONNECTED"));
    EXPECT_EQ(f.buttonTitle("rdpConnectButton"), QString::fromUtf8("\xE2\x9A\xA1 Connect"));
    EXPECT_EQ(f.state().logs().front().message, "RDP disconnected");
}

}  // namespace
}  // namespace kestrix
