/*
 * Drives the application shell through state changes, clicks and keys, and checks which screen,
 * overlay or form it shows and where. Each fixture test gets its own app state and shell, mostly
 * filled with plain buttons that count how often they are built and log their presses. State
 * changes reach the widgets through the Qt event loop, so tests call settle() before they look at
 * the outcome. One test leaves the fixture out and sends keys straight to a modal overlay.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "model/JSONCoding.hpp"
#include "platform/PreferencesStore.hpp"
#include "platform/qt/QtMainThreadExecutor.hpp"
#include "state/AppState.hpp"
#include "ui/settings/SettingsScreen.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/automation/MacrosScreen.hpp"
#include "ui/automation/SnippetsScreen.hpp"
#include "ui/dashboard/DashboardScreen.hpp"
#include "ui/forwarding/PortForwardScreen.hpp"
#include "ui/multiexec/MultiExecScreen.hpp"
#include "ui/rdp/RDPScreen.hpp"
#include "ui/recordings/RecordingsScreen.hpp"
#include "ui/sftp/SFTPScreen.hpp"
#include "ui/terminal/TerminalScreen.hpp"
#include "ui/shell/ModalOverlay.hpp"
#include "ui/shell/SidebarResizer.hpp"
#include "ui/shell/TitleBarView.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

// Runs every refresh the shell scheduled.
void settle() {
    // Work done in one turn can post more work for a later one, so a single pass is not relied on.
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
}

// Plain stand-ins for the views other families build; each press is written down by name.
class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // This switch is shared by the whole process. With animations off, widgets can be checked
        // right after settle(); TearDown turns them on again for later tests.
        KestrixTheme::setAnimationsEnabled(false);
        start({});
    }
    void TearDown() override {
        // The shell was built on a reference to the state, so it has to go first.
        shell.reset();
        state.reset();
        KestrixTheme::setAnimationsEnabled(true);
    }

    // Builds the state and the shell from nothing. SetUp runs it without hosts; a test that needs
    // saved hosts calls it again, after which widget pointers taken earlier are dead. The press
    // log and the build counts are not reset.
    void start(const std::vector<Host>& hosts) {
        shell.reset();
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
        // Saved hosts enter as JSON bytes in the preferences store, which must be filled before
        // the state is made from it. With no hosts the key stays unset.
        if (!hosts.empty()) {
            const auto text = arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate).dump();
            dependencies.preferencesDefaults->setValue("app.preferences.hosts.saved",
                                                       std::vector<std::uint8_t>(text.begin(), text.end()));
        }
        dependencies.mainExecutor = context.get_executor();
        state = AppState::make(std::move(dependencies), false);
        shell = std::make_unique<AppShellView>(*state, standIns());
        // Wide enough that the drop-down (290) and the toast (320), both placed from the right
        // edge, leave the window's centre free. The overlay click test relies on that.
        shell->resize(1100, 700);
        shell->show();
        settle();
    }

    // Returns a factory that may run many times: each run adds one to made[name], and each click
    // appends the name to pressed. The name is captured by copy because the factory outlives this
    // call.
    ShellWidgetFactory button(const std::string& name, QSize size) {
        return [this, name, size](AppState&, QWidget* parent) -> QWidget* {
            ++made[name];
            auto* widget = new QPushButton(QString::fromStdString(name), parent);
            widget->setObjectName(QString::fromStdString(name));
            // An invalid size, as the palette passes, leaves the sizing to the shell.
            if (size.isValid()) widget->setFixedSize(size);
            QObject::connect(widget, &QPushButton::clicked, [this, name] { pressed.push_back(name); });
            return widget;
        };
    }

    AppShellParts standIns() {
        AppShellParts parts;
        parts.rail = button("rail", QSize(52, 300));
        // A text field rather than a button, so that typed text can show whether the sidebar was
        // kept or rebuilt.
        parts.sidebar = [](AppState&, QWidget* parent) -> QWidget* {
            auto* search = new QLineEdit(parent);
            search->setObjectName(QStringLiteral("sidebarSearch"));
            return search;
        };
        parts.tabBar = button("tabBar", QSize(200, 34));
        parts.statusBar = button("statusBar", QSize(200, 26));
        parts.commandPalette = button("palette", QSize());
        parts.notificationDropDown = button("dropDown", QSize(290, 160));
        parts.alertToast = button("toast", QSize(320, 80));
        parts.newConsoleForm = button("newConsoleForm", QSize(420, 300));
        parts.alertRulesForm = button("alertRulesForm", QSize(420, 300));
        parts.replayForm = button("replayForm", QSize(420, 300));
        // Logs is the one route given a factory; the others fall back on what the shell builds
        // itself.
        parts.screens[AppRoute::logs] = [](AppState&, QWidget* parent) -> QWidget* {
            auto* search = new QLineEdit(parent);
            search->setObjectName(QStringLiteral("logsSearch"));
            return search;
        };
        return parts;
    }

    // A click where the window's hit test puts it, as a pointer would.
    void clickInShell(QPoint point) {
        // childAt gives the topmost visible child, so a covering overlay takes the click. Sending
        // the click straight to a named widget would bypass whatever lies over it. A point on no
        // child goes to the shell.
        QWidget* target = shell->childAt(point);
        if (!target) target = shell.get();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(shell.get(), point));
    }

    // Searches all descendants and gives null when there is no match, so it also serves to check
    // that a widget is absent.
    template <typename T = QWidget>
    T* find(const char* name) const {
        return shell->findChild<T*>(QString::fromLatin1(name));
    }

    // Applies all the changes in one update, so a test can switch several flags together, and then
    // lets the shell catch up.
    void setFlags(const std::function<void(AppStateViewFlags&)>& change) {
        state->updateViewFlags(change);
        settle();
    }

    // Declared first and so destroyed last, since the state's main executor comes from it.
    QtMainThreadContext context;
    std::shared_ptr<AppState> state;
    std::unique_ptr<AppShellView> shell;
    // Names of the clicked buttons, in order.
    std::vector<std::string> pressed;
    // How often each button factory has run, by name; a second build shows that a layer was made
    // anew.
    std::map<std::string, int> made;
};

// Visits every route from a different one. A route whose screen has a class of its own needs a
// branch here; otherwise it reaches the title check at the end, which expects a routeTitle label.
TEST_F(ShellFixture, EveryRouteBuildsAFreshScreen) {
    for (const auto route : allCases<AppRoute>()) {
        SCOPED_TRACE(std::string(rawValue(route)));
        // Leave first, so coming back must build anew.
        state->navigate(route == AppRoute::settings ? AppRoute::home : AppRoute::settings);
        settle();
        // QPointer turns null when its widget is destroyed, which makes the deletion visible
        // without touching freed memory.
        const QPointer<QWidget> before = shell->routeScreen();
        state->navigate(route);
        settle();
        ASSERT_EQ(state->route(), route);
        ASSERT_TRUE(shell->routeScreen());
        EXPECT_TRUE(before.isNull()) << "the previous screen is deleted";
        EXPECT_EQ(shell->routeScreen()->objectName().toStdString(), "routeScreen-" + std::string(rawValue(route)));
        // Without a factory the routes with a screen of their own still show it.
        if (route == AppRoute::terminal) {
            EXPECT_TRUE(qobject_cast<TerminalScreen*>(shell->routeScreen()));
            continue;
        }
        if (route == AppRoute::rdp) {
            EXPECT_TRUE(qobject_cast<RDPScreen*>(shell->routeScreen()));
            continue;
        }
        if (route == AppRoute::portForward) {
            EXPECT_TRUE(qobject_cast<PortForwardScreen*>(shell->routeScreen()));
            continue;
        }
        if (route == AppRoute::recordings) {
            EXPECT_TRUE(qobject_cast<RecordingsScreen*>(shell->routeScreen()));
            continue;
        }
        if (route == AppRoute::sftp) {
            EXPECT_TRUE(qobject_cast<SFTPScreen*>(shell->routeScreen()));
            continue;
        }
        if (route == AppRoute::snippets) {
            EXPECT_TRUE(qobject_cast<SnippetsScreen*>(shell->routeScreen()));
            continue;
        }
        if (route == AppRoute::macros) {
            EXPECT_TRUE(qobject_cast<MacrosScreen*>(shell->routeScreen()));
            continue;
        }
        if (route == AppRoute::multiExec) {
            EXPECT_TRUE(qobject_cast<MultiExecScreen*>(shell->routeScreen()));
            continue;
        }
        if (route == AppRoute::settings) {
            EXPECT_TRUE(qobject_cast<SettingsScreen*>(shell->routeScreen()));
            continue;
        }
        if (route == AppRoute::dashboard) {
            EXPECT_TRUE(qobject_cast<DashboardScreen*>(shell->routeScreen()));
            continue;
        }
        if (route == AppRoute::logs) {
            // The factory named its field logsSearch, so this prefix shows that the shell renames
            // what a factory returns. The cast shows that the factory's own widget is the screen,
            // not a wrapper around it.
            EXPECT_TRUE(shell->routeScreen()->objectName().startsWith("routeScreen-"));
            EXPECT_TRUE(qobject_cast<QLineEdit*>(shell->routeScreen()));
            continue;
        }
        const auto* title = shell->routeScreen()->findChild<QLabel*>(QStringLiteral("routeTitle"));
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text().toStdString(), AppState::sessionTabTitle(route, nullptr));
        // Plain text keeps the label from interpreting a title as markup.
        EXPECT_EQ(title->textFormat(), Qt::PlainText);
    }
}

TEST_F(ShellFixture, ComingBackToAScreenStartsFromItsOwnDefaults) {
    state->navigate(AppRoute::logs);
    settle();
    auto* search = qobject_cast<QLineEdit*>(shell->routeScreen());
    ASSERT_TRUE(search);
    QTest::keyClicks(search, "sshd");
    ASSERT_EQ(search->text(), "sshd");
    // Leaving the route deletes the screen, so the first search pointer must not be used from here
    // on.
    state->navigate(AppRoute::dashboard);
    settle();
    state->navigate(AppRoute::logs);
    settle();
    auto* again = qobject_cast<QLineEdit*>(shell->routeScreen());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->text().isEmpty());
}

struct OverlayCase {
    std::string name;
    bool dropDown;
    bool palette;
    bool toast;
    bool modal;
    // What a click in the window's centre reaches.
    std::optional<std::string> pressed;
    // Whether it is open after the click; also false where the case never opened it.
    bool dropDownStaysOpen;
};

TEST_F(ShellFixture, AClickInTheCentreLandsOnTheTopOverlay) {
    // The form outranks the palette, and the palette outranks the drop-down. While one of those
    // takes the click, the drop-down's own backdrop never sees it, so the drop-down stays open.
    // With the drop-down alone, the click hits the backdrop and closes it without pressing a
    // button.
    const std::vector<OverlayCase> cases = {
        {"every overlay", true, true, true, true, "newConsoleForm", true},
        {"palette over the drop-down", true, true, true, false, "palette", true},
        {"drop-down alone closes on an outside click", true, false, false, false, std::nullopt, false},
        {"toast alone keeps the centre free", false, false, true, false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pressed.clear();
        // The centre is switched by a toggle, so it is called only when the wanted state differs.
        // State carries over between cases: the second finds the drop-down still open from the
        // first, and the fourth finds it closed by the third one's click.
        if (c.dropDown != state->notificationCenter().notifOpen()) state->notificationCenter().toggleNotifications();
        setFlags([&](AppStateViewFlags& flags) {
            flags.isCommandPaletteOpen = c.palette;
            flags.showToast = c.toast;
            flags.isNewConsoleOpen = c.modal;
        });
        clickInShell(shell->rect().center());
        settle();
        if (c.pressed) {
            EXPECT_EQ(pressed, std::vector<std::string>{*c.pressed});
        } else {
            EXPECT_TRUE(pressed.empty());
        }
        EXPECT_EQ(state->notificationCenter().notifOpen(), c.dropDownStaysOpen);
        if (c.toast) {
            ASSERT_TRUE(shell->alertToastLayer());
            const auto toast = shell->alertToastLayer()->geometry();
            // QRect::right() is the last pixel inside the rectangle, hence the extra 1. In a
            // window 1100 wide, a gap of 20 means right() is 1079, and 1100 - 1079 - 1 gives 20.
            EXPECT_EQ(shell->width() - toast.right() - 1, AppShellView::toastTrailingMargin);
            EXPECT_EQ(shell->height() - toast.bottom() - 1, AppShellView::toastBottomMargin);
        }
    }
}

// Shows, hides and shows each overlay again. Hiding must destroy the layer, and the second showing
// must run the factory again, while a route change in between must leave it alone.
TEST_F(ShellFixture, OverlaysAreMadeAnewEachTimeTheyAppear) {
    struct Case {
        // Also the key into made, so it has to match the name the button factory was given.
        std::string name;
        std::function<void(bool)> show;
        std::function<QWidget*()> layer;
    };
    const std::vector<Case> cases = {
        {"palette", [&](bool on) { setFlags([on](AppStateViewFlags& f) { f.isCommandPaletteOpen = on; }); },
         [&] { return shell->commandPaletteLayer(); }},
        {"toast", [&](bool on) { setFlags([on](AppStateViewFlags& f) { f.showToast = on; }); },
         [&] { return shell->alertToastLayer(); }},
        {"newConsoleForm", [&](bool on) { setFlags([on](AppStateViewFlags& f) { f.isNewConsoleOpen = on; }); },
         [&] { return static_cast<QWidget*>(shell->modalOverlay()); }},
        {"dropDown",
         [&](bool on) {
             if (on != state->notificationCenter().notifOpen()) state->notificationCenter().toggleNotifications();
             settle();
         },
         [&] { return shell->notificationLayer(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.show(true);
        // Held as a QPointer so the check after hiding can tell that the layer was destroyed and
        // not just hidden.
        const QPointer<QWidget> first = c.layer();
        ASSERT_TRUE(first);
        // Unrelated changes keep the shown layer as it is.
        state->navigate(AppRoute::dashboard);
        settle();
        EXPECT_EQ(c.layer(), first.data());
        c.show(false);
        EXPECT_TRUE(first.isNull());
        c.show(true);
        EXPECT_TRUE(c.layer());
        // Two builds for two showings; a third would mean that the route change had rebuilt the
        // layer.
        EXPECT_EQ(made[c.name], 2);
        c.show(false);
    }
}

TEST_F(ShellFixture, AClickInsideTheDropDownKeepsItOpenAndOneOnTheBellClosesIt) {
    state->notificationCenter().toggleNotifications();
    settle();
    auto* dropDown = find("dropDown");
    ASSERT_TRUE(dropDown);
    EXPECT_EQ(dropDown->mapTo(shell.get(), QPoint(0, 0)).y(), AppShellView::dropDownTop);
    // Maps the point just past the right edge, so no extra 1 is needed here, unlike with
    // QRect::right().
    EXPECT_EQ(shell->width() - dropDown->mapTo(shell.get(), QPoint(dropDown->width(), 0)).x(),
              AppShellView::dropDownTrailingMargin);
    QTest::mouseClick(dropDown, Qt::LeftButton);
    settle();
    EXPECT_TRUE(state->notificationCenter().notifOpen());

    // The backdrop lies over the bell: the click closes the drop-down and the bell's toggle does not run.
    auto* bell = find("titleBarBell");
    const auto onBell = bell->mapTo(shell.get(), bell->rect().center());
    auto* layer = shell->notificationLayer();
    ASSERT_TRUE(layer);
    // The hit test must give the layer itself. If the bell's toggle also ran, it would reopen what
    // the backdrop had just closed.
    EXPECT_EQ(shell->childAt(onBell), layer);
    clickInShell(onBell);
    settle();
    EXPECT_FALSE(state->notificationCenter().notifOpen());
    EXPECT_FALSE(shell->notificationLayer());
}

// With two form flags set, only the new console form is built. Clearing its flag brings up the
// replay form that was waiting behind it, so flags can be set together without forms piling up.
TEST_F(ShellFixture, TheModalLayerShowsOneFormByPriorityAndDismissesIt) {
    setFlags([](AppStateViewFlags& flags) {
        flags.isNewConsoleOpen = true;
        flags.isReplayOpen = true;
    });
    auto* overlay = shell->modalOverlay();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(find("newConsoleForm"));
    EXPECT_FALSE(find("replayForm"));

    // A click on the form does not dismiss; Escape does, clearing only its own flag.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, overlay->content()->geometry().topLeft() + QPoint(2, 2));
    settle();
    EXPECT_TRUE(state->viewFlags().isNewConsoleOpen);
    QTest::keyClick(overlay, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(state->viewFlags().isNewConsoleOpen);
    EXPECT_TRUE(state->viewFlags().isReplayOpen);
    EXPECT_FALSE(find("newConsoleForm"));
    ASSERT_TRUE(find("replayForm"));

    // The dimmed area dismisses the replay through its own operation.
    QTest::mouseClick(shell->modalOverlay(), Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_FALSE(state->viewFlags().isReplayOpen);
    EXPECT_FALSE(shell->modalOverlay());

    // This form has a second piece of state, the rule being edited. Dismissal has to clear both,
    // or the old rule's ID would stay in the flags after the form is gone.
    setFlags([](AppStateViewFlags& flags) {
        flags.isAlertRulesOpen = true;
        flags.editingDashboardAlertRuleID = UUID::random();
    });
    ASSERT_TRUE(find("alertRulesForm"));
    QTest::keyClick(shell->modalOverlay(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(state->viewFlags().isAlertRulesOpen);
    EXPECT_FALSE(state->viewFlags().editingDashboardAlertRuleID);
}

// Escape dismisses. Return, arrows and Tab are swallowed without effect, so they cannot act on
// what lies beneath, while letters and function keys are passed on.
TEST(KestrixModalOverlay, KeysStopAtTheOverlayOrGoOn) {
    int dismissals = 0;
    KestrixModalOverlay overlay([&] { ++dismissals; }, {});
    struct Case {
        int key;
        bool handled;
        // Running total after this key, not the count for it alone: the first case raises it to 1
        // and no later one may change it.
        int dismissals;
    };
    const std::vector<Case> cases = {
        {Qt::Key_Escape, true, 1}, {Qt::Key_Return, true, 1}, {Qt::Key_Up, true, 1},  {Qt::Key_Left, true, 1},
        {Qt::Key_Tab, true, 1},    {Qt::Key_A, false, 1},     {Qt::Key_F5, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        QKeyEvent event(QEvent::KeyPress, c.key, Qt::NoModifier);
        // The overlay has no parent here, so an ignored key travels no further and isAccepted()
        // gives the overlay's own answer.
        QApplication::sendEvent(&overlay, &event);
        EXPECT_EQ(event.isAccepted(), c.handled);
        EXPECT_EQ(dismissals, c.dismissals);
    }
}

TEST_F(ShellFixture, CollapsingTheSidebarKeepsItsViewAndTheHandleBringsItBack) {
    auto* search = find<QLineEdit>("sidebarSearch");
    ASSERT_TRUE(search);
    search->setText("prod");
    // A width chosen by the test, so the check after expanding shows that this value survived the
    // collapse.
    setFlags([](AppStateViewFlags& flags) { flags.sidebarWidth = 300; });
    EXPECT_EQ(shell->sidebarColumn()->width(), 300);

    setFlags([](AppStateViewFlags& flags) { flags.isSidebarCollapsed = true; });
    EXPECT_FALSE(shell->sidebarColumn()->isVisible());
    EXPECT_FALSE(shell->sidebarResizer()->isVisible());
    ASSERT_TRUE(shell->sidebarExpandHandle()->isVisible());
    const auto rail = find("rail")->geometry();
    // right() is the rail's last pixel, so the content starts directly after it. For a rail at 0
    // that is 52 wide, right() is 51 and the content begins at 52.
    EXPECT_EQ(shell->contentColumn()->x(), rail.right() + 1);
    const auto handle = shell->sidebarExpandHandle()->geometry();
    // The handle overlaps the edge by one pixel. Its vertical centre may differ by 1 because
    // integer centres round.
    EXPECT_EQ(handle.x(), shell->contentColumn()->x() - 1);
    EXPECT_NEAR(handle.center().y(), shell->contentColumn()->geometry().center().y(), 1);
    test::saveScreenshot(*shell, "shell-sidebar-collapsed");

    QTest::mouseClick(shell->sidebarExpandHandle(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(state->viewFlags().isSidebarCollapsed);
    EXPECT_TRUE(shell->sidebarColumn()->isVisible());
    EXPECT_EQ(shell->sidebarColumn()->width(), 300);
    EXPECT_FALSE(shell->sidebarExpandHandle()->isVisible());
    // The same pointer and the same text show that collapsing only hides the sidebar. Rebuilding
    // it would lose what the user had typed.
    EXPECT_EQ(search, find<QLineEdit>("sidebarSearch"));
    EXPECT_EQ(search->text(), "prod");
}

// Each offset counts from the width at the drag's start, not from the last step. Starting at 240,
// -200 gives 40 and is raised to 160; 30 then gives 270, not 190; 500 gives 740 and is cut to 400.
TEST_F(ShellFixture, TheResizerClampsAndCountsFromTheWidthAtTheDragsStart) {
    auto* resizer = shell->sidebarResizer();
    struct Step {
        std::string name;
        std::function<void()> act;
        double width;
    };
    const std::vector<Step> steps = {
        {"narrower than the minimum", [&] { resizer->dragChanged(-200); }, 160},
        {"back inside the range", [&] { resizer->dragChanged(30); }, 270},
        {"wider than the maximum", [&] { resizer->dragChanged(500); }, 400},
        {"a new drag starts from the width it finds", [&] {
             // Ending the drag makes the next one start from the current width: 400 - 50 gives
             // 350. Without this call the offset would still count from 240.
             resizer->dragEnded();
             resizer->dragChanged(-50);
         },
         350},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        settle();
        EXPECT_EQ(state->viewFlags().sidebarWidth, step.width);
        EXPECT_EQ(shell->sidebarColumn()->width(), static_cast<int>(step.width));
        // The handle follows the column's trailing edge.
        EXPECT_EQ(resizer->geometry().right(), shell->sidebarColumn()->width() - 1);
    }
    // Closes the drag that the last step left open.
    resizer->dragEnded();
}

// Follows the line through its three looks: invisible and 1 wide at rest, full accent and 4 wide
// while pressed, faint accent and 4 wide while hovered. The press alone starts the drag but must
// not change the sidebar's width.
TEST_F(ShellFixture, APressWithoutMovementIsADragInTheFullAccent) {
    auto* resizer = shell->sidebarResizer();
    const double before = state->viewFlags().sidebarWidth;
    EXPECT_EQ(resizer->lineWidth(), 1.0);
    EXPECT_EQ(resizer->lineColour().alpha(), 0);
    QTest::mousePress(resizer, Qt::LeftButton);
    EXPECT_TRUE(resizer->isDragging());
    EXPECT_EQ(resizer->lineWidth(), 4.0);
    EXPECT_EQ(resizer->lineColour(), KestrixTheme::accent());
    EXPECT_EQ(state->viewFlags().sidebarWidth, before);
    // Released over the strip: back to the faint hover line.
    QTest::mouseRelease(resizer, Qt::LeftButton);
    EXPECT_FALSE(resizer->isDragging());
    EXPECT_TRUE(resizer->isHovering());
    EXPECT_EQ(resizer->lineWidth(), 4.0);
    EXPECT_EQ(resizer->lineColour(), KestrixTheme::withAlpha(KestrixTheme::accent(), 0.35));

    const int accent = KestrixTheme::accentIndex();
    // The line has to take the new accent at once, without a rebuild. The index is shared by the
    // whole process, so it is put back afterwards.
    KestrixTheme::setAccentIndex(accent == 0 ? 1 : 0);
    EXPECT_EQ(resizer->lineColour(), KestrixTheme::withAlpha(KestrixTheme::accent(), 0.35));
    KestrixTheme::setAccentIndex(accent);
}

TEST_F(ShellFixture, TheWindowFollowsTheLanguageAndKeepsItsMinimumSize) {
    const std::vector<std::pair<AppLanguage, QString>> cases = {
        {AppLanguage::german, "de_DE"}, {AppLanguage::english, "en_US"}, {AppLanguage::romanian, "ro_RO"}};
    for (const auto& [language, name] : cases) {
        SCOPED_TRACE(name.toStdString());
        state->setAppLanguage(language);
        settle();
        EXPECT_EQ(shell->locale().name(), name);
        // The screen is fetched anew in each round and must carry the same locale as the window.
        EXPECT_EQ(shell->routeScreen()->locale().name(), name);
    }
    // Asks for less than the minimum; Qt holds a widget's size at its minimum, so the window must
    // stay at least 760 by 560.
    shell->resize(500, 400);
    EXPECT_GE(shell->width(), 760);
    EXPECT_GE(shell->height(), 560);
}

TEST_F(ShellFixture, TitleBarRouteButtonsAndBell) {
    auto* recordings = find<TitlebarButton>("titleBarRecordings");
    auto* macros = find<TitlebarButton>("titleBarMacros");
    auto* logs = find<TitlebarButton>("titleBarLogs");
    ASSERT_TRUE(recordings && macros && logs);
    struct Case {
        TitlebarButton* button;
        AppRoute route;
    };
    // Logs comes twice on purpose: pressing the button of the route already shown must stay there,
    // not toggle away from it.
    for (const auto& c : std::vector<Case>{{recordings, AppRoute::recordings}, {macros, AppRoute::macros},
                                           {logs, AppRoute::logs}, {logs, AppRoute::logs}}) {
        SCOPED_TRACE(std::string(rawValue(c.route)));
        QTest::mouseClick(c.button, Qt::LeftButton);
        settle();
        EXPECT_EQ(state->route(), c.route);
        // Exactly the pressed button is active and outlined, so each round also checks that the
        // previous one was released.
        for (auto* button : {recordings, macros, logs}) {
            EXPECT_EQ(button->isActive(), button == c.button);
            EXPECT_EQ(button->outlineColour().alpha() > 0, button == c.button);
        }
    }
    // Home has none of these three buttons, so all of them must go inactive.
    state->navigate(AppRoute::home);
    settle();
    for (auto* button : {recordings, macros, logs}) EXPECT_FALSE(button->isActive());

    // A pressed button that is not active: raised fill and lighter label, no outline.
    recordings->setDown(true);
    EXPECT_EQ(recordings->fillColour(), KestrixTheme::surfaceRaised);
    EXPECT_EQ(recordings->labelColour(), KestrixTheme::textSecondary);
    EXPECT_EQ(recordings->outlineColour().alpha(), 0);
    recordings->setDown(false);

    auto* search = find("titleBarSearch");
    // The second click must leave the palette open, so the search field opens it and does not
    // toggle it. The click goes straight to the field, whatever the palette now covers.
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(search, Qt::LeftButton);
        settle();
        EXPECT_TRUE(state->viewFlags().isCommandPaletteOpen);
    }
}

TEST_F(ShellFixture, TheBellsBadgeClearsWhenTheDropDownOpens) {
    auto warned = Host{};
    warned.id = UUID::random();
    warned.name = "web-1";
    warned.address = "127.0.0.1";
    warned.user = "ops";
    warned.alertText = "CPU 97%";
    // The host must be saved before the state is made, so everything is rebuilt here, and the bell
    // is looked up only afterwards. Its alert text gives the centre something unseen to count.
    start({warned});
    auto* bell = find<TitlebarButton>("titleBarBell");
    ASSERT_TRUE(bell);
    ASSERT_GT(state->notificationCenter().unseenNotificationCount(), 0U);
    EXPECT_TRUE(bell->isBadgeShown());
    EXPECT_FALSE(bell->isActive());
    test::saveScreenshot(*find("titleBar"), "shell-titlebar-badge");

    QTest::mouseClick(bell, Qt::LeftButton);
    settle();
    EXPECT_TRUE(state->notificationCenter().notifOpen());
    EXPECT_TRUE(bell->isActive());
    // Opening the drop-down is enough to clear the badge; no entry has to be clicked. The active
    // look lasts only while the drop-down is open.
    EXPECT_FALSE(bell->isBadgeShown());
    state->closeNotificationDropDown();
    settle();
    EXPECT_FALSE(bell->isActive());
}

TEST_F(ShellFixture, WindowScreenshots) {
    auto* version = find<QLabel>("titleBarVersion");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->textFormat(), Qt::PlainText);
    EXPECT_TRUE(version->text().startsWith("Kestrix "));
    test::saveScreenshot(*shell, "shell-home");
    // Opens the drop-down, toast and form together, so the second picture shows how the layers
    // stack.
    state->notificationCenter().toggleNotifications();
    setFlags([](AppStateViewFlags& flags) {
        flags.showToast = true;
        flags.isNewConsoleOpen = true;
    });
    test::saveScreenshot(*shell, "shell-modal");
}

}  // namespace
}  // namespace kestrix
