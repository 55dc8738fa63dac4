/*
 * Drives the terminal's "more actions" menu over a session that never connects, from the pure
 * model and the Docker preset list up to real clicks on the button. The fixture owns the app
 * state, the session and a small window, and stands in for the screen by keeping the search flag
 * and history filter that the button reaches through hooks. A test opens the menu with a click,
 * reads or triggers the items it finds by object name, and then checks the app state, the session
 * or the hook values. Opening rebuilds the menu, so an item has to be looked up again after each
 * opening.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "session/TerminalSessionFixture.hpp"
#include "ui/shell/ShellAppTestSupport.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/terminal/DockerPresets.hpp"
#include "ui/terminal/MoreActionsMenu.hpp"

namespace kestrix {
namespace {

// The visible items of a menu as (object name, text); a separator is ("-", "").
std::vector<std::pair<std::string, std::string>> itemsOf(const QMenu& menu) {
    // Hidden actions are skipped, so an item missing from the result may still exist in the menu.
    // Texts are compared as UTF-8, which keeps the Romanian letters intact.
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto* action : menu.actions()) {
        if (!action->isVisible()) continue;
        if (action->isSeparator()) {
            items.emplace_back("-", "");
        } else {
            items.emplace_back(action->objectName().toStdString(), action->text().toStdString());
        }
    }
    return items;
}

// Returns the first match or null. The search covers nested children too, so an item inside a
// submenu can be found by its name.
QAction* itemNamed(const QMenu& menu, const QString& name) {
    for (auto* action : menu.findChildren<QAction*>(name)) return action;
    return nullptr;
}

// A label names what a click would do, not what is showing: with the right panel open the
// information item reads "Ascunde" (hide), with it closed "Arată" (show). The four cases cover
// each pairing of the two flags, which shows that neither label depends on the other panel.
TEST(MoreActionsMenuModel, TogglesNameTheOtherStateAndAnOfflineSessionOffersNoDockerOrHistoryClearing) {
    test::OfflineTerminalSession offline;
    struct Case {
        bool rightPanel;
        bool historyPanel;
        const char* information;
        const char* history;
    };
    const std::vector<Case> cases{
        {false, false, "Arată informațiile", "Arată istoricul"},
        {true, false, "Ascunde informațiile", "Arată istoricul"},
        {false, true, "Arată informațiile", "Ascunde istoricul"},
        {true, true, "Ascunde informațiile", "Ascunde istoricul"},
    };
    for (const auto& c : cases) {
        AppStateViewFlags flags;
        flags.isRightPanelOpen = c.rightPanel;
        flags.isHistoryPanelOpen = c.historyPanel;
        // A null session has to give the same model as an offline one: both capabilities off, and
        // labels that still follow the flags.
        for (const auto* session : {offline.session.get(), static_cast<TerminalSessionViewModel*>(nullptr)}) {
            EXPECT_EQ(moreActionsMenuModel(flags, session), (MoreActionsMenuModel{c.information, c.history, false, false}));
        }
    }
}

// The order matters as much as the content, because the menu lists the presets by index and the
// fixture test below compares them position by position.
TEST(DockerPresets, SixFixedCommandsInMenuOrder) {
    const auto& presets = dockerCommandPresets();
    // A fatal check, since indexes 0 and 5 are read right after it.
    ASSERT_EQ(presets.size(), 6u);
    // The doubled backslash puts a literal backslash and "t" into the command, so the tab escape
    // is left for docker's format template instead of a real tab being typed into the shell.
    EXPECT_EQ(presets[0].command, "docker ps --format 'table {{.Names}}\\t{{.Image}}\\t{{.Status}}\\t{{.Ports}}'");
    EXPECT_EQ(presets[5], (DockerCommandPreset{"disk", "Disk usage", "docker system df"}));
    std::vector<std::string> ids;
    for (const auto& preset : presets) ids.push_back(preset.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"containers-running", "containers-all", "compose", "images", "stats", "disk"}));
}

// The menu button over an offline session, with the screen's search and history-filter state kept here.
class MoreActionsMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The window is the button's parent and deletes it, so the raw pointer needs no cleanup.
        // The window is declared after the app state and the session and is therefore destroyed
        // before them, while what the button refers to still exists.
        button = new MoreActionsMenu(*app.state, offline.session, &window);
        // The hooks are, in order: read the search state, set it, clear the history filter, and a
        // fourth one left empty. They work on the fixture's own members, so a test sees what the
        // menu did by reading searchOpen and historyQuery.
        button->setScreenHooks({[this] { return searchOpen; }, [this](bool open) { searchOpen = open; },
                                [this] { historyQuery.clear(); }, {}});
        window.resize(200, 60);
        window.show();
    }

    // Opens the menu as a click would (its loop runs until the menu closes) and closes it once it shows, so its
    // items are those of this moment.
    QMenu& open(const std::string& screenshot = {}) {
        // The timer must be queued before the click: the click does not return while the menu's
        // own event loop runs, and this callback, run by that loop, is what closes the menu.
        // Queued after the click, it would never be reached. The screenshot name is captured by
        // value.
        QTimer::singleShot(0, button, [this, screenshot] {
            if (!screenshot.empty()) test::saveScreenshot(*button->actionsMenu(), screenshot);
            button->actionsMenu()->close();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
        return *button->actionsMenu();
    }

    // Triggers the action after the menu has closed again, on the items built by that opening. The
    // fatal check leaves just this helper when the name is unknown; the calling test goes on with
    // its next line.
    void trigger(const QString& name) {
        auto& menu = open();
        auto* action = itemNamed(menu, name);
        ASSERT_NE(action, nullptr) << name.toStdString();
        action->trigger();
        QApplication::processEvents();
    }

    test::ShellAppState app;
    test::OfflineTerminalSession offline;
    QWidget window;
    MoreActionsMenu* button = nullptr;
    bool searchOpen = false;
    std::string historyQuery = "docker";
};

// An offline session treats the items in two ways: clearing the history is left out altogether,
// while the Docker commands stay listed but disabled, with a tool tip that gives the reason.
TEST_F(MoreActionsMenuTest, ADisconnectedSessionShowsEveryItemButHistoryClearingAndDisablesTheDockerItems) {
    EXPECT_EQ(button->toolTip(), QString("Mai multe acțiuni"));
    EXPECT_EQ(button->size(), QSize(24, 22));
    auto& menu = open("terminal-more-actions-menu-offline");
    const std::vector<std::pair<std::string, std::string>> expected{
        {"terminal.moreActions.information", "Arată informațiile"},
        {"terminal.moreActions.split", "Split terminal"},
        {"terminal.moreActions.history", "Arată istoricul"},
        {"terminal.moreActions.search", "Caută în terminal"},
        {"terminal.moreActions.dockerMenu", "Comenzi Docker"},
        {"-", ""},
        {"terminal.moreActions.clearOutput", "Curăță output-ul"},
        {"-", ""},
        {"terminal.moreActions.multiExec", "Multi-Exec"},
        {"terminal.moreActions.newConsole", "Consolă nouă"},
    };
    EXPECT_EQ(itemsOf(menu), expected);

    // The submenu and the item that opens it have different object names: "docker" is the QMenu,
    // "dockerMenu" the action seen in the list above.
    auto* docker = menu.findChild<QMenu*>("terminal.moreActions.docker");
    ASSERT_NE(docker, nullptr);
    const auto& presets = dockerCommandPresets();
    // Equal sizes keep the index below valid for both lists.
    ASSERT_EQ(docker->actions().size(), static_cast<qsizetype>(presets.size()));
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const auto* item = docker->actions()[static_cast<qsizetype>(i)];
        EXPECT_EQ(item->text().toStdString(), presets[i].title);
        EXPECT_FALSE(item->isEnabled()) << presets[i].id;
        EXPECT_EQ(item->toolTip(), QString("Sesiunea nu poate primi comenzi acum."));
    }
    // A preset chosen after the session stopped taking input (the menu was built before) sends nothing.
    bool focused = false;
    // Only the fourth callback is filled in, to record whether focus was requested. Events are
    // processed before the checks, so a command or focus request that was merely queued would show
    // up as well.
    EXPECT_FALSE(runDockerPreset(*offline.session, presets.back(), {{}, {}, {}, [&] { focused = true; }}));
    QApplication::processEvents();
    EXPECT_TRUE(offline.session->commandHistory().empty());
    EXPECT_FALSE(focused);
}

// Walks the information panel through a full cycle, closed to open to closed, and opens the menu
// anew after each step, because the label is decided when the menu is built.
TEST_F(MoreActionsMenuTest, TogglesFlipThePanelsAndTheNextOpeningNamesTheOtherState) {
    trigger("terminal.moreActions.information");
    EXPECT_TRUE(app.state->viewFlags().isRightPanelOpen);
    EXPECT_EQ(itemNamed(open(), "terminal.moreActions.information")->text(), QString("Ascunde informațiile"));
    trigger("terminal.moreActions.information");
    EXPECT_FALSE(app.state->viewFlags().isRightPanelOpen);
    EXPECT_EQ(itemNamed(open(), "terminal.moreActions.information")->text(), QString("Arată informațiile"));

    trigger("terminal.moreActions.history");
    EXPECT_TRUE(app.state->viewFlags().isHistoryPanelOpen);
    EXPECT_EQ(itemNamed(open(), "terminal.moreActions.history")->text(), QString("Ascunde istoricul"));

    trigger("terminal.moreActions.search");
    EXPECT_TRUE(searchOpen);
    // Each opening rebuilds the menu; earlier Docker submenus do not linger.
    EXPECT_EQ(open().findChildren<QMenu*>().size(), 1);
}

// The three jumps run one after another on the same app state without a reset. The first two
// change the route, while the new console is a view flag.
TEST_F(MoreActionsMenuTest, JumpsGoToSplitMultiExecAndTheNewConsoleForm) {
    trigger("terminal.moreActions.split");
    EXPECT_EQ(app.state->route(), AppRoute::split);
    trigger("terminal.moreActions.multiExec");
    EXPECT_EQ(app.state->route(), AppRoute::multiExec);
    trigger("terminal.moreActions.newConsole");
    EXPECT_TRUE(app.state->viewFlags().isNewConsoleOpen);
}

// The search hook and the session's query have to move together: an open search is closed and its
// query emptied, whereas a query kept while the search is closed survives the clearing.
TEST_F(MoreActionsMenuTest, ClearingOutputOfADisconnectedSessionEmptiesItAndClosesOnlyAnOpenSearch) {
    // The loop variable hides the fixture's open() within this test; trigger() still calls the
    // method. The first round leaves the buffer empty, so the second has to add its line again.
    for (const bool open : {true, false}) {
        offline.session->appendSessionLine("needle line", TerminalBuffer::Line::Kind::output);
        offline.session->setTerminalSearchQuery("needle");
        // Confirms that the query really matches before clearing; otherwise the checks below could
        // pass without a search ever having been active.
        ASSERT_GT(offline.session->terminalSearchMatchCount(), 0);
        searchOpen = open;
        trigger("terminal.moreActions.clearOutput");
        EXPECT_TRUE(offline.session->terminalBuffer().lines.empty()) << open;
        EXPECT_FALSE(searchOpen);
        EXPECT_EQ(offline.session->terminalSearchQuery(), open ? "" : "needle") << open;
    }
    // The history and its filter stay.
    EXPECT_EQ(historyQuery, "docker");
}

}  // namespace
}  // namespace kestrix
