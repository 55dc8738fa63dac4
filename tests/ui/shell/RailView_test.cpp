/*
 * Drives a RailView over a ShellBarsState built without a network, then reads the result back from
 * its buttons. A click goes from a tile to the state's route, and the rail moves its highlight
 * from that route on the Qt loop, so the tests call settle() between changing a route and checking
 * the highlight. Layout is checked through widget geometry, and colour by sampling a pixel of the
 * painted rail. The accent index lives in KestrixTheme rather than in the state, so the test that
 * changes it also puts it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QImage>
#include <QTest>

#include "ShellBarsTestState.hpp"
#include "ui/shell/RailView.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

// Collects every selected tile rather than the first, so comparing with a one-element vector
// catches both a missing highlight and a second tile left highlighted.
std::vector<AppRoute> selectedRoutes(const RailView& rail) {
    std::vector<AppRoute> routes;
    for (auto* button : rail.buttons()) {
        if (button->isSelected()) routes.push_back(button->route());
    }
    return routes;
}

// Blends each channel as top * alpha + ground * (1 - alpha) and rounds it. With alpha 0.11, a
// channel of 255 over 0 gives 28.05, so 28.
QColor over(const QColor& top, double alpha, const QColor& ground) {
    const auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a * alpha + b * (1 - alpha))); };
    return QColor(mix(top.red(), ground.red()), mix(top.green(), ground.green()), mix(top.blue(), ground.blue()));
}

// Allows a difference of 2 per channel, because the painter's blending may round differently from
// over().
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

// A point of the selected tile's ground, clear of the icon.
QColor tileGround(RailView& rail, RailItemButton& button) {
    // The rail is rendered at the moment of the call, so the caller must settle the loop first or
    // it samples the old colours.
    const auto image = rail.grab().toImage();
    return image.pixelColor(button.x() + button.width() / 2, button.y() + 3);
}

TEST(RailView, ThirteenRoutesInOrderWithTheMultiExecDotAndTheSettingsAtTheBottom) {
    test::ShellBarsState fixture({}, test::withoutNetwork);
    RailView rail(*fixture.state);
    // 300 taller than the rail needs.
    rail.resize(52, rail.minimumSizeHint().height() + 300);
    rail.show();
    test::ShellBarsState::settle();

    const std::vector<std::pair<AppRoute, QString>> expected = {
        {AppRoute::home, "🏠"},       {AppRoute::terminal, "⌨"},  {AppRoute::sftp, "📁"},     {AppRoute::portForward, "🔀"},
        {AppRoute::rdp, "🖥"},        {AppRoute::split, "⊞"},     {AppRoute::multiExec, "⚡"}, {AppRoute::dashboard, "📊"},
        {AppRoute::macros, "🔧"},     {AppRoute::recordings, "⏺"}, {AppRoute::snippets, "📌"}, {AppRoute::logs, "📋"},
        {AppRoute::settings, "⚙"},
    };
    // Stops the test on a size mismatch, because the loop below indexes buttons() by the positions
    // of the expected list.
    ASSERT_EQ(rail.buttons().size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        auto* button = rail.buttons()[index];
        EXPECT_EQ(button->route(), expected[index].first);
        EXPECT_EQ(button->text(), expected[index].second);
        EXPECT_EQ(button->hasDot(), expected[index].first == AppRoute::multiExec);
        if (index > 0) {
            EXPECT_GT(button->y(), rail.buttons()[index - 1]->y());
        }
    }
    EXPECT_EQ(rail.width(), 52);
    // Settings sits on the bottom padding, far below logs in a tall window.
    auto* settings = rail.buttons().back();
    auto* logs = rail.buttons()[11];
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: in a rail 700 high,
    // 10 of padding puts the tile's last row at 689.
    EXPECT_EQ(settings->geometry().bottom(), rail.height() - 10 - 1);
    // The 300 added to the minimum height must all end up between logs, at index 11, and settings,
    // the last tile.
    EXPECT_GE(settings->y() - logs->geometry().bottom(), 300);
    EXPECT_EQ(rail.findChildren<QWidget*>("rail.separator").size(), 2);
    test::saveScreenshot(rail, "shell-rail-home");
}

TEST(RailView, AClickNavigatesAndTheHighlightFollowsTheRouteWhereverItChanges) {
    test::ShellBarsState fixture({}, test::withoutNetwork);
    auto& state = *fixture.state;
    RailView rail(state);
    rail.resize(52, 800);
    rail.show();
    test::ShellBarsState::settle();
    EXPECT_EQ(selectedRoutes(rail), std::vector{state.route()});

    for (const auto& item : railItems) {
        SCOPED_TRACE(std::string(rawValue(item.route)));
        // The result is dereferenced without an end check, so every entry of railItems needs a
        // button with its route.
        auto* button = *std::find_if(rail.buttons().begin(), rail.buttons().end(),
                                     [&](RailItemButton* candidate) { return candidate->route() == item.route; });
        QTest::mouseClick(button, Qt::LeftButton);
        // The route is read before the loop runs, so the click must change it directly; the
        // highlight is checked after settle(), since the views refresh from queued work.
        EXPECT_EQ(state.route(), item.route);
        test::ShellBarsState::settle();
        EXPECT_EQ(selectedRoutes(rail), std::vector{item.route});
        // The multi-exec dot shows whatever is selected.
        EXPECT_TRUE(rail.buttons()[6]->hasDot());
    }

    // A route chosen elsewhere moves the highlight.
    state.navigate(AppRoute::dashboard);
    test::ShellBarsState::settle();
    EXPECT_EQ(selectedRoutes(rail), std::vector{AppRoute::dashboard});
    state.navigate(AppRoute::home);
    test::ShellBarsState::settle();
    EXPECT_EQ(selectedRoutes(rail), std::vector{AppRoute::home});
}

TEST(RailView, TheDashboardTileFlashesTheToastOnlyWhenToastsAreOn) {
    test::ShellBarsState fixture({}, test::withoutNetwork);
    auto& state = *fixture.state;
    RailView rail(state);
    rail.show();
    auto* dashboard = *std::find_if(rail.buttons().begin(), rail.buttons().end(),
                                    [](RailItemButton* candidate) { return candidate->route() == AppRoute::dashboard; });
    // The pass with toasts off comes first, so a showToast left set by the other pass can't be
    // mistaken for a new toast.
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        state.setDashboardToastNotificationsEnabled(enabled);
        // The first pass ends on the dashboard; going home makes the second click a real change of
        // route again.
        state.navigate(AppRoute::home);
        QTest::mouseClick(dashboard, Qt::LeftButton);
        EXPECT_EQ(state.route(), AppRoute::dashboard);
        EXPECT_EQ(state.viewFlags().showToast, enabled);
    }
    state.dismissDashboardToast();
}

TEST(RailView, TheSelectedTileTakesTheAccentChosenInTheSettings) {
    // The index is shared by everything that uses the theme, so it is kept here and restored at
    // the end for later tests.
    const auto accentBefore = KestrixTheme::accentIndex();
    test::ShellBarsState fixture({}, [](AppStateDependencies& dependencies) {
        test::withoutNetwork(dependencies);
        // Carries the accent chosen in the state to the theme the rail is compared with. The
        // fixture takes a single adjusting function, so this one calls withoutNetwork itself.
        dependencies.hooks.setThemeAccentIndex = [](int index) { KestrixTheme::setAccentIndex(index); };
    });
    auto& state = *fixture.state;
    state.setAppearanceAccentChoice(0);
    RailView rail(state);
    rail.resize(52, 700);
    rail.show();
    state.navigate(AppRoute::settings);
    test::ShellBarsState::settle();
    auto* settings = rail.buttons().back();
    ASSERT_TRUE(settings->isSelected());
    // The selected tile's ground is the accent at 0.11 over the surface colour.
    EXPECT_TRUE(near(tileGround(rail, *settings), over(KestrixTheme::accentPalettes()[0].accent, 0.11, KestrixTheme::surface)));

    state.setAppearanceAccentChoice(3);
    test::ShellBarsState::settle();
    // Were the two accents equal, the next check would pass even if the rail had kept the old
    // colour.
    ASSERT_NE(KestrixTheme::accentPalettes()[3].accent, KestrixTheme::accentPalettes()[0].accent);
    EXPECT_TRUE(near(tileGround(rail, *settings), over(KestrixTheme::accentPalettes()[3].accent, 0.11, KestrixTheme::surface)));
    // An unselected tile stays clear.
    EXPECT_TRUE(near(tileGround(rail, *rail.buttons().front()), KestrixTheme::surface));
    test::saveScreenshot(rail, "shell-rail-settings");
    KestrixTheme::setAccentIndex(accentBefore);
}

}  // namespace
}  // namespace kestrix
