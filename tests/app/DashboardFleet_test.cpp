#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <string>

#include "app/AppWindowTestSupport.hpp"
#include "app/Application.hpp"
#include "app/MainWindow.hpp"
#include "peers/SSHAgentPeer.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/dashboard/DashboardHostCard.hpp"
#include "ui/dashboard/DashboardScreen.hpp"
#include "ui/dashboard/DashboardToastCard.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/StandardShellParts.hpp"

namespace kestrix::app {
// Named: the app tests are compiled in unity batches.
namespace dashboard_fleet {

using window_test::localOptions;
using window_test::runUntil;
using window_test::saveSettledScreenshot;

constexpr int hostCount = 300;

// The window over a fresh HOME whose ~/.ssh/config lists 300 hosts on the loopback with a key, imported as the
// user would; nothing listens on their port, so every probe fails at once and every host has its incidents.
class FleetWindow {
public:
    FleetWindow() {
        const auto config = test::processHome() / ".ssh" / "config";
        const auto key = test::processHome() / ".ssh" / "id_fleet";
        std::filesystem::create_directories(key.parent_path());
        test::SSHAgentPeer::generateKey(key, "ed25519", "", "fleet");
        std::string text;
        for (int index = 0; index < hostCount; ++index) {
            text += "Host node-" + std::to_string(1000 + index) + "\n  HostName 127.0.0.1\n  Port 1\n  User ops" +
                    std::to_string(index) + "\n  IdentityFile " + key.string() + "\n";
        }
        test::writeFileText(config, text);
        const auto imported = state.importSSHConfig(config);
        if (!imported || state.hosts().size() != hostCount) {
            throw std::runtime_error("import: " + std::to_string(state.hosts().size()) + " hosts, " +
                                     std::to_string(imported ? imported->imported : -1) + " imported");
        }
        window.setShellView(new AppShellView(state, standardShellParts(app.sharedMacroRuns())));
        window.resize(1280, 800);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) throw std::runtime_error("the window was not shown");
        QObject::connect(&ticker, &QTimer::timeout, [this] { ++ticks; });
        ticker.start(10);
    }

    DashboardScreen* dashboard() const { return window.findChild<DashboardScreen*>(); }
    bool paletteOpen() const { return state.viewFlags().isCommandPaletteOpen; }

    // A click on the title bar's search pill, queued as input is: handled on a later turn of the loop.
    void postSearchClick() {
        auto* search = window.findChild<QAbstractButton*>("titleBarSearch");
        const QPointF centre = QRectF(search->rect()).center();
        const QPointF global = search->mapToGlobal(centre);
        QCoreApplication::postEvent(search, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                                            Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(search, new QMouseEvent(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                                                            Qt::NoButton, Qt::NoModifier));
    }

    // Runs the loop until the screen shows a finished pass whole; counts the timer's ticks that came while
    // the screen was still building.
    bool untilShown(int& ticksWhileBuilding) {
        int last = ticks;
        return runUntil([&] {
            auto* screen = dashboard();
            if (!screen->isUpToDate()) ticksWhileBuilding += ticks - last;
            last = ticks;
            return !state.dashboardRefreshRunning() && state.dashboardLastRefreshAt() && screen->isUpToDate() &&
                   screen->hostCards().size() == hostCount;
        }, std::chrono::seconds(240));
    }

    window_test::TestApplication qt;
    Application app{localOptions()};
    AppState& state = app.state();
    MainWindow window{state};
    QTimer ticker;
    int ticks = 0;
};

// The dashboard of 300 hosts keeps the window answering: while it builds its cards and rows, a timer's ticks
// keep coming and a click queued on the title bar opens the command palette before the building is over; so
// for every later pass. Many incidents and toasts at once leave the tiles uncovered.
TEST(DashboardFleet, ThreeHundredHostsKeepTheWindowAnsweringWhileTheirPassesArrive) {
    FleetWindow fleet;
    QTest::mouseClick(fleet.window.findChild<QAbstractButton*>("rail.dashboard"), Qt::LeftButton);
    ASSERT_EQ(fleet.state.route(), AppRoute::dashboard);
    ASSERT_TRUE(runUntil([&] { return fleet.dashboard() && fleet.dashboard()->isVisible(); }));
    auto* screen = fleet.dashboard();

    // The first pass: the click is handled while cards are still waiting to be built.
    fleet.postSearchClick();
    ASSERT_TRUE(runUntil([&] { return fleet.paletteOpen(); }));
    EXPECT_FALSE(screen->isUpToDate()) << "the click waited for the whole dashboard";
    fleet.state.updateViewFlags([](AppStateViewFlags& flags) { flags.isCommandPaletteOpen = false; });
    int ticksWhileBuilding = 0;
    ASSERT_TRUE(fleet.untilShown(ticksWhileBuilding));
    EXPECT_GT(ticksWhileBuilding, 0);

    // Later passes, each from the header's Refresh button.
    for (int pass = 0; pass < 2; ++pass) {
        const auto before = fleet.state.dashboardLastRefreshAt();
        QTest::mouseClick(fleet.window.findChild<QAbstractButton*>("dashboardRefresh"), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return fleet.state.dashboardLastRefreshAt() != before; }, std::chrono::seconds(240)));
        const int ticks = fleet.ticks;
        fleet.postSearchClick();
        ASSERT_TRUE(runUntil([&] { return fleet.paletteOpen(); }));
        fleet.state.updateViewFlags([](AppStateViewFlags& flags) { flags.isCommandPaletteOpen = false; });
        int building = 0;
        ASSERT_TRUE(fleet.untilShown(building));
        EXPECT_GT(fleet.ticks, ticks) << "pass " << pass;
    }

    EXPECT_EQ(screen->incidentRows().size(), fleet.state.dashboardActiveAlerts().size());
    EXPECT_GE(screen->incidentRows().size(), static_cast<std::size_t>(hostCount));
    // The newest toasts and the count of the rest lie under the tiles.
    const auto& toasts = fleet.state.dashboardToastAlerts();
    ASSERT_GT(toasts.size(), DashboardToastCard::mostShown);
    EXPECT_TRUE(screen->toastSummary()->isVisible());
    auto* tiles = screen->findChild<QWidget*>("dashboardTiles");
    const int tilesBottom = tiles->mapTo(screen, QPoint(0, tiles->height())).y();
    for (auto* card : screen->toastCards()) {
        EXPECT_TRUE(card->isVisible());
        EXPECT_GT(card->geometry().top(), tilesBottom);
    }
    saveSettledScreenshot(fleet.window, "app-dashboard-300-hosts");

    // Down among the host cards, the stack goes back up under the header.
    auto* cards = screen->findChild<QWidget*>("dashboardHostCards");
    screen->scrollArea()->verticalScrollBar()->setValue(cards->mapTo(screen->scrollArea()->widget(), QPoint(0, 0)).y());
    saveSettledScreenshot(fleet.window, "app-dashboard-300-hosts-cards");
    EXPECT_EQ(screen->toastCards().front()->geometry().top(), DashboardToastCard::topOffset);
}

}  // namespace dashboard_fleet
}  // namespace kestrix::app
