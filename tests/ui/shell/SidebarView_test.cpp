/*
 * Drives a real sidebar widget, offscreen of any network, through mouse, keyboard, drag and text
 * input, and checks both what the widgets show and what the application state then holds. A test
 * seeds hosts into a temporary settings file, which a newly built state loads and a sidebar
 * displays. Input goes to the widgets or straight to the state; the Qt event loop is then pumped
 * so that posted refreshes and layouts run before the next check. Rebuilding state and sidebar
 * over the same file shows which changes were stored. Expected captions are literal, partly
 * Romanian, so a change of wording or default language breaks these tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "model/JSONCoding.hpp"
#include "platform/qt/QSettingsPreferencesStore.hpp"
#include "platform/qt/QtMainThreadExecutor.hpp"
#include "state/AppState.hpp"
#include "ui/shell/FolderPrompt.hpp"
#include "ui/shell/HostListView.hpp"
#include "ui/shell/HostRowView.hpp"
#include "ui/shell/SidebarView.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixSearchField.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace sidebar_view_test {

// Builds a host whose fields follow from the name: host("web01") gets address web01.lan, port 22
// and user admin, while an rdp host gets port 3389. The id is random on each call, so a test that
// needs the id later must keep the returned value.
Host host(const std::string& name, Host::Kind kind = Host::Kind::ssh) {
    Host value;
    value.id = UUID::random();
    value.name = name;
    value.address = name + ".lan";
    value.port = kind == Host::Kind::ssh ? 22 : 3389;
    value.user = "admin";
    value.kind = kind;
    return value;
}

// A sidebar over a state that stores in a temporary settings file and runs on the Qt loop.
class SidebarViewTest : public testing::Test {
protected:
    // Animations are a static theme setting, so this runs before any sidebar exists. With them
    // off, hover levels can be checked straight after an event, without waiting for a transition
    // to end.
    void SetUp() override {
        KestrixTheme::setAnimationsEnabled(false);
        settingsFile = std::filesystem::path(folder.path().toStdString()) / "Kestrix.conf";
    }
    // The sidebar was built on a reference to the state, so it has to go first; the other order
    // would leave it referring to a destroyed state.
    void TearDown() override {
        sidebar.reset();
        state.reset();
    }

    // The hosts must be in the file before restart() builds the state, since the state gets them
    // from there. They are stored as the bytes of a JSON array, so an empty vector is written as
    // [] and not left out.
    void start(const std::vector<Host>& hosts) {
        QSettingsPreferencesStore seed(settingsFile);
        const auto text = arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate).dump();
        seed.setValue("app.preferences.hosts.saved", std::vector<std::uint8_t>(text.begin(), text.end()));
        restart();
    }
    // A new state and sidebar over the same settings file.
    void restart() {
        // Same order as in TearDown(): the widget goes before the state it refers to. Pointers to
        // rows, headers or prompts taken before this call dangle afterwards; ids copied out stay
        // usable.
        sidebar.reset();
        state.reset();
        AppStateDependencies dependencies;
        // A second store object over the same path, so what a new state knows can only have come
        // through the settings file.
        dependencies.preferencesDefaults = std::make_shared<QSettingsPreferencesStore>(settingsFile);
        dependencies.mainExecutor = context.get_executor();
        dependencies.localizationTablesFolder =
            std::filesystem::path(KESTRIX_TEST_DATA_DIR) / "../../../share/kestrix/localization";
        state = AppState::make(std::move(dependencies), false);
        sidebar = std::make_unique<SidebarView>(*state);
        // The fixed size bounds how many rows fit the view, which the row count limits and the
        // name cutting checks depend on. The show() call matters too: isVisible() is false for any
        // child of a window that is not shown.
        sidebar->resize(260, 640);
        sidebar->show();
        settle();
    }
    // Runs the refresh and the layout passes it posts.
    void settle() {
        // One pass is not enough, because an event handled in it can post further work, such as a
        // layout after a refresh. Three passes cover such a chain without waiting on a timer.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    // Lists the rows in the order of the list. The /rdp suffix tells apart the two rows of a host
    // that offers both kinds: gateway gives "gateway" and "gateway/rdp".
    std::vector<std::string> rowNames() const {
        std::vector<std::string> out;
        for (auto* row : sidebar->hostList()->visibleRows()) {
            out.push_back(row->values().host.name + (row->values().route == AppRoute::rdp ? "/rdp" : ""));
        }
        return out;
    }
    template <typename W>
    W* child(const char* name) const {
        // The lookup matches both the object name and the type W, so a widget that keeps its name
        // but changes to an unrelated class is reported as missing too.
        auto* widget = sidebar->findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Replaces the whole query rather than appending to it, so type("") clears the search.
    void type(const QString& text) { sidebar->searchField()->lineEdit()->setText(text); }
    // The prompt opens from the event loop, so pending events run before it is looked up. The
    // result is null if none is open, which callers check before use.
    FolderPrompt* prompt() {
        settle();
        return sidebar->openPrompt();
    }
    // Plays a whole drag onto a header: enter, highlight check, then drop. The enter event must be
    // accepted whatever the text is, so a text that names no host is turned down only at the drop.
    // A failed ASSERT here leaves this helper, not the calling test.
    void drop(FolderHeaderView* header, const QString& text) {
        // Both events keep only a pointer to this object, so it has to outlive the two sendEvent()
        // calls.
        QMimeData mime;
        mime.setText(text);
        QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header, &enter);
        ASSERT_TRUE(enter.isAccepted());
        // The highlight is checked between enter and drop, as it exists only during the drag. It
        // must show in the sidebar's prompt state and in the header's values alike.
        EXPECT_EQ(sidebar->prompts().dropTargetFolderID, header->values().folder.id);
        EXPECT_TRUE(header->values().dropTarget);
        QDropEvent dropped(QPointF(10, 10), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header, &dropped);
        settle();
    }

    // Members are destroyed in reverse order, so the declaration order matters: the temporary
    // folder outlives everything that may write to it, and the context outlives the state that
    // holds its executor.
    QTemporaryDir folder;
    std::filesystem::path settingsFile;
    QtMainThreadContext context;
    std::shared_ptr<AppState> state;
    std::unique_ptr<SidebarView> sidebar;
};

// Only rows near the view are shown; scrolling and widening the search show the ones that come into view,
// in their places, so no part of the list is left blank.
TEST_F(SidebarViewTest, OnlyRowsNearTheViewAreShownAndScrollingBringsTheOthers) {
    std::vector<Host> hosts;
    // Starting at 1000 gives each name four digits, node1000 to node1299, so no name is contained
    // in another and a search for a full name finds one host.
    for (int i = 0; i < 300; ++i) hosts.push_back(host("node" + std::to_string(1000 + i)));
    start(hosts);
    auto* list = sidebar->hostList();
    // These pointers are used again after scrolling and searching, so the test also relies on the
    // list keeping its row widgets instead of making new ones.
    const auto rows = list->visibleRows();
    ASSERT_EQ(rows.size(), 300u);
    // Collects the indexes of the rows that are really shown. Despite its name, visibleRows() also
    // returns rows that are hidden because they lie far from the view.
    const auto shown = [&] {
        std::vector<int> out;
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            if (rows[i]->isVisible()) out.push_back(i);
        }
        return out;
    };
    // Each shown row covers the viewport part it stands in; neighbours never overlap.
    const auto coversView = [&] {
        const auto on = shown();
        const QRect view(QPoint(0, 0), list->viewport()->size());
        int covered = 0;
        for (const int i : on) {
            const QRect place(rows[i]->mapTo(list->viewport(), QPoint(0, 0)), rows[i]->size());
            EXPECT_GT(place.height(), 0);
            if (i > 0 && rows[i - 1]->isVisible()) {
                // The previous row's point (0, height) is the first y below it, so rows may touch
                // or leave a gap but not overlap. Coordinates are taken in the viewport because
                // they then include the scroll offset.
                EXPECT_GE(place.top(), rows[i - 1]->mapTo(list->viewport(), QPoint(0, rows[i - 1]->height())).y());
            }
            // Only the part inside the viewport counts: a row 40 high whose top is at -10 adds 30,
            // and a row kept shown just outside the view adds 0.
            covered += (place & view).height();
        }
        // Half the height is asked for, not all of it, so headings and gaps between rows do not
        // fail the check while a blank view does.
        EXPECT_GT(covered, view.height() / 2);
    };

    auto on = shown();
    ASSERT_FALSE(on.empty());
    EXPECT_EQ(on.front(), 0);
    EXPECT_LT(on.size(), 100u) << "rows far below the view stay hidden";
    coversView();

    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    settle();
    on = shown();
    ASSERT_FALSE(on.empty());
    EXPECT_EQ(on.back(), 299);
    EXPECT_FALSE(rows[0]->isVisible());
    coversView();

    // Narrowing to a few rows and widening again brings back the rows of the view it lands on.
    type("node1299");
    settle();
    ASSERT_EQ(list->visibleRows().size(), 1u);
    EXPECT_TRUE(list->visibleRows()[0]->isVisible());
    type("");
    settle();
    list->verticalScrollBar()->setValue(0);
    settle();
    EXPECT_TRUE(rows[0]->isVisible());
    coversView();
}

// A long list in open folders makes row widgets only for the rows near the view; scrolling makes the rows
// it reaches, each in its place with its own host, and a search narrowing to a far row makes only that one.
TEST_F(SidebarViewTest, RowsAreMadeOnlyWhenTheyComeNearTheView) {
    std::vector<Host> hosts;
    for (int i = 0; i < 200; ++i) hosts.push_back(host("node" + std::to_string(1000 + i)));
    start(hosts);
    std::vector<UUID> ids;
    for (const auto& value : hosts) ids.push_back(value.id);
    for (int f = 0; f < 4; ++f) {
        const auto target = state->createHostFolder("Group " + std::to_string(f));
        // Each folder takes a slice of 50 ids in list order: for f = 1 that is ids 50 to 99,
        // node1050 to node1099. List order therefore stays equal to name order across the folders,
        // which the comparison of names further down needs.
        state->moveHostsToFolder({ids.begin() + f * 50, ids.begin() + (f + 1) * 50}, target.id);
        // The folders must be open, or their rows would be missing because they are collapsed and
        // the count of made rows would prove nothing.
        state->setHostFolderExpanded(target.id, true);
    }
    settle();
    auto* list = sidebar->hostList();
    const int madeAtStart = list->rowsMade();
    EXPECT_GT(madeAtStart, 0);
    EXPECT_LT(madeAtStart, 100) << "rows far below the view are not made";

    type("node1177");
    settle();
    // Exactly one more: node1177 sits in the last folder, far below the view, so its row did not
    // exist yet, and none of the other 199 may be made on the way.
    EXPECT_EQ(list->rowsMade(), madeAtStart + 1);
    type("");
    settle();

    // Rows that come into view are made there: the shown rows tile the view in list order.
    for (const bool bottom : {false, true}) {
        auto* bar = list->verticalScrollBar();
        // Halfway first, then the end, so rows are made both in the middle of the list and at its
        // last position.
        bar->setValue(bottom ? bar->maximum() : bar->maximum() / 2);
        settle();
        std::vector<HostRowView*> shown;
        // Searches the widget tree for rows that already exist. Asking visibleRows() here would
        // hand back a row for each of the 200 hosts and spoil the count checked at the end.
        for (auto* row : list->findChildren<HostRowView*>()) {
            if (row->isVisible()) shown.push_back(row);
        }
        ASSERT_FALSE(shown.empty());
        // The order of findChildren() follows the widget tree, in which a row made late can come
        // after one that stands below it, so the rows are sorted by their place on screen.
        std::sort(shown.begin(), shown.end(), [&](HostRowView* a, HostRowView* b) {
            return a->mapTo(list->viewport(), QPoint(0, 0)).y() < b->mapTo(list->viewport(), QPoint(0, 0)).y();
        });
        const QRect view(QPoint(0, 0), list->viewport()->size());
        int covered = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const QRect place(shown[i]->mapTo(list->viewport(), QPoint(0, 0)), shown[i]->size());
            // A row that was made but not yet laid out would have little or no height, so this
            // catches a missing layout pass after scrolling.
            EXPECT_GT(place.height(), 20);
            covered += (place & view).height();
            if (i > 0) {
                // Strictly rising names show that each row carries the host of its own place; a
                // row repeated or filled with a neighbour's host would fail.
                EXPECT_LT(shown[i - 1]->values().host.name, shown[i]->values().host.name);
                EXPECT_GE(place.top(), shown[i - 1]->mapTo(list->viewport(), QPoint(0, shown[i - 1]->height())).y());
            }
        }
        EXPECT_GT(covered, view.height() / 2);
        if (bottom) {
            EXPECT_EQ(shown.back()->values().host.name, "node1199");
        }
    }
    // Has to come before the visibleRows() call below, which returns all 200 rows, including those
    // scrolling never reached.
    EXPECT_LT(list->rowsMade(), 200);
    EXPECT_EQ(list->visibleRows().size(), 200u);
    test::saveScreenshot(*sidebar, "shell-sidebar-many-hosts-scrolled");
}

// Covers the grouping by kind, the matching of the query and the reuse of row widgets while the
// query changes.
TEST_F(SidebarViewTest, SearchNarrowsTheListAndKeepsTheRowsItStillShows) {
    const auto both = [] {
        auto value = host("gateway");
        value.supportedKinds = std::vector{Host::Kind::ssh, Host::Kind::rdp};
        return value;
    }();
    // Five hosts give six rows, since gateway supports both kinds and stands in both sections. SSH
    // rows come first, then RDP rows, each in the order in which the hosts were saved.
    start({host("web01"), host("web02"), host("db"), host("desk", Host::Kind::rdp), both});
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"web01", "web02", "db", "gateway", "desk/rdp", "gateway/rdp"}));
    test::saveScreenshot(*sidebar, "shell-sidebar-no-folders");

    // Read after rowNames() has asked for all six rows, so they all exist by now and any later
    // rise would mean a row was made twice.
    const int made = sidebar->hostList()->rowsMade();
    // The query is trimmed and compared without regard to case, so " WEB " finds web01 and web02.
    // The rows are read without settle(), so the filter must already apply when asked.
    type(" WEB ");
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"web01", "web02"}));
    type("nothing");
    EXPECT_TRUE(rowNames().empty());
    type("");
    EXPECT_EQ(rowNames().size(), 6u);
    EXPECT_EQ(sidebar->hostList()->rowsMade(), made);

    // Collapsing keeps the search.
    type("db");
    QTest::mouseClick(child<QAbstractButton>("sidebarCollapse"), Qt::LeftButton);
    EXPECT_TRUE(state->viewFlags().isSidebarCollapsed);
    EXPECT_EQ(sidebar->prompts().query, "db");
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"db"}));
}

// Goes through the naming rules of new folders: surrounding blanks are cut, an empty name becomes
// "Folder", and the next empty one becomes "Folder 2" because the first is taken.
TEST_F(SidebarViewTest, HeaderPromptCreatesFoldersThatSurviveARestart) {
    start({host("web01")});
    QTest::mouseClick(child<QAbstractButton>("sidebarNewFolder"), Qt::LeftButton);
    auto* first = prompt();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->field()->text(), "");
    EXPECT_EQ(first->field()->placeholderText(), "Nume folder");
    first->field()->setText("  Prod  ");
    test::saveScreenshot(*first, "shell-sidebar-prompt");
    QTest::mouseClick(first->confirmButton(), Qt::LeftButton);
    settle();

    QTest::mouseClick(child<QAbstractButton>("sidebarNewFolder"), Qt::LeftButton);
    auto* second = prompt();
    ASSERT_NE(second, nullptr);
    QTest::mouseClick(second->confirmButton(), Qt::LeftButton);
    settle();
    QTest::mouseClick(child<QAbstractButton>("sidebarNewFolder"), Qt::LeftButton);
    auto* third = prompt();
    ASSERT_NE(third, nullptr);
    QTest::mouseClick(third->confirmButton(), Qt::LeftButton);
    settle();
    // Cancelled: nothing made.
    QTest::mouseClick(child<QAbstractButton>("sidebarNewFolder"), Qt::LeftButton);
    auto* cancelled = prompt();
    ASSERT_NE(cancelled, nullptr);
    cancelled->field()->setText("Never");
    QTest::mouseClick(cancelled->cancelButton(), Qt::LeftButton);
    settle();

    std::vector<std::string> names;
    for (const auto& f : state->hostFolders()) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Prod", "Folder", "Folder 2"}));
    // The draft must be cleared after a cancel too, or "Never" would turn up in the next prompt.
    EXPECT_EQ(sidebar->prompts().folderDraftName, "");

    // The id is copied out because restart() destroys the state that owns the folder. Finding the
    // header by it afterwards shows that ids are stored along with the names.
    const auto prodID = state->hostFolders()[0].id;
    restart();
    names.clear();
    for (const auto& f : state->hostFolders()) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Prod", "Folder", "Folder 2"}));
    auto* header = sidebar->hostList()->folderHeader(prodID);
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->values().expanded);
    EXPECT_EQ(header->countLabel()->text(), "0");
    EXPECT_TRUE(sidebar->findChild<QLabel*>("folderEmpty")->isVisible());
}

// Only the full drag text of a known host moves anything; the folder starts closed so that its
// opening can be put down to the drop.
TEST_F(SidebarViewTest, DroppingAHostIdentifierMovesItAndOpensItsFolder) {
    const auto web = host("web01");
    start({web, host("db")});
    const auto target = state->createHostFolder("Servers");
    state->setHostFolderExpanded(target.id, false);
    settle();
    auto* header = sidebar->hostList()->folderHeader(target.id);
    ASSERT_NE(header, nullptr);

    // Three texts that must change nothing: a host's name instead of its id, a well-formed id that
    // belongs to no host, and an empty text. The folder has to stay closed as well.
    for (const auto& text : {QString("web01"), QString::fromStdString(UUID::random().uuidString()), QString("")}) {
        SCOPED_TRACE(text.toStdString());
        drop(header, text);
        EXPECT_EQ(state->hostByID(web.id)->folderID, std::nullopt);
        EXPECT_FALSE(state->expandedHostFolderIDs().contains(target.id));
    }

    drop(header, hostDragText(web));
    EXPECT_FALSE(header->values().dropTarget);
    EXPECT_EQ(state->hostByID(web.id)->folderID, target.id);
    EXPECT_TRUE(state->expandedHostFolderIDs().contains(target.id));
    EXPECT_EQ(sidebar->prompts().dropTargetFolderID, std::nullopt);
    // Here web01 leads because rows in folders are listed before the loose ones.
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"web01", "db"}));
    EXPECT_EQ(sidebar->hostList()->folderHeader(target.id)->countLabel()->text(), "1 SSH");

    // A click on the header closes the folder, and that is stored too.
    QTest::mouseClick(sidebar->hostList()->folderHeader(target.id), Qt::LeftButton);
    settle();
    EXPECT_FALSE(state->expandedHostFolderIDs().contains(target.id));
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"db"}));

    restart();
    EXPECT_EQ(state->hostByID(web.id)->folderID, target.id);
    EXPECT_FALSE(state->expandedHostFolderIDs().contains(target.id));
}

// Leaving without a drop is the other way a drag can end, so the highlight must be cleared in the
// header and in the prompt state here too.
TEST_F(SidebarViewTest, DragLeavingAHeaderDropsItsHighlight) {
    start({host("web01")});
    const auto target = state->createHostFolder("Servers");
    settle();
    auto* header = sidebar->hostList()->folderHeader(target.id);
    ASSERT_NE(header, nullptr);
    QMimeData mime;
    mime.setText("anything");
    QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header, &enter);
    EXPECT_TRUE(header->values().dropTarget);
    QDragLeaveEvent leave;
    QApplication::sendEvent(header, &leave);
    EXPECT_FALSE(header->values().dropTarget);
    EXPECT_EQ(sidebar->prompts().dropTargetFolderID, std::nullopt);
}

TEST_F(SidebarViewTest, FolderMenuRenamesStartsMultiExecWithTheShownHostsAndDeletes) {
    const auto web = host("web01");
    const auto db = host("db");
    start({web, db});
    const auto servers = state->createHostFolder("Servers");
    state->moveHostsToFolder({web.id, db.id}, servers.id);
    settle();

    // Both hosts are in the folder but the query hides db, so the multi-exec selection below must
    // hold web01 alone. The query is cleared afterwards so that later steps see the whole folder.
    type("web");
    auto* header = sidebar->hostList()->folderHeader(servers.id);
    ASSERT_NE(header, nullptr);
    auto menu = header->makeContextMenu();
    auto* multiExec = menu->findChild<QAction*>("folderMultiExec");
    ASSERT_NE(multiExec, nullptr);
    EXPECT_TRUE(multiExec->isEnabled());
    multiExec->trigger();
    EXPECT_EQ(state->pendingMultiExecHostIDs(), (std::set<UUID>{web.id}));
    EXPECT_EQ(state->route(), AppRoute::multiExec);
    type("");

    header->makeContextMenu()->findChild<QAction*>("folderRename")->trigger();
    auto* rename = prompt();
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->field()->text(), "Servers");
    // A name with an ampersand and tags shows whether any label would treat it as markup. It must
    // come back unchanged from the state, the header and the delete question.
    rename->field()->setText("R&D <b>x</b>");
    QTest::mouseClick(rename->confirmButton(), Qt::LeftButton);
    settle();
    // The header pointer from before the rename is still used below, so a refresh has to update
    // this widget in place rather than replace it.
    EXPECT_EQ(state->hostFolder(servers.id)->name, "R&D <b>x</b>");
    EXPECT_EQ(header->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(header->nameLabel()->text(), "R&D <b>x</b>");

    header->makeContextMenu()->findChild<QAction*>("folderDelete")->trigger();
    settle();
    auto* confirmation = sidebar->openDeleteConfirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), "Ștergi R&D <b>x</b>?");
    QTest::mouseClick(confirmation->findChild<QAbstractButton*>("folderDeleteCancel"), Qt::LeftButton);
    settle();
    // Cancelling must keep the folder; this is an ASSERT because the second deletion needs it to
    // exist.
    ASSERT_TRUE(state->hostFolder(servers.id));

    header->makeContextMenu()->findChild<QAction*>("folderDelete")->trigger();
    settle();
    ASSERT_NE(sidebar->openDeleteConfirmation(), nullptr);
    QTest::mouseClick(sidebar->openDeleteConfirmation()->findChild<QAbstractButton*>("folderDeleteConfirm"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(state->hostFolder(servers.id));
    // Deleting a folder does not delete its hosts: both remain and are listed again as loose rows.
    EXPECT_EQ(state->hosts().size(), 2u);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"web01", "db"}));
}

// Walks one pair of hosts through the row menu, mouse and keyboard. Rows are fetched again after
// steps that regroup the list, as positions may then have changed.
TEST_F(SidebarViewTest, RowsShowDataVerbatimAndTheirMenuMovesOpensAndDeletes) {
    auto odd = host("<b>x</b>");
    odd.tag = "r&d";
    const auto db = host("db");
    start({odd, db});
    const auto lab = state->createHostFolder("R&D");
    settle();

    auto rows = sidebar->hostList()->visibleRows();
    ASSERT_EQ(rows.size(), 2u);
    auto* row = rows[0];
    EXPECT_EQ(row->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row->nameLabel()->text(), "<b>x</b>");
    EXPECT_EQ(row->addressLabel()->text(), "<b>x</b>.lan:22");
    // The tag is shown in upper case, so r&d reads R&D.
    EXPECT_EQ(row->badgeLabel()->text(), "R&D");

    auto menu = row->makeContextMenu();
    auto* noFolder = menu->findChild<QAction*>("hostRowNoFolder");
    ASSERT_NE(noFolder, nullptr);
    // The host is in no folder yet, so the entry for taking it out of one is disabled.
    EXPECT_FALSE(noFolder->isEnabled());
    auto* into = menu->findChild<QAction*>("hostRowFolder");
    ASSERT_NE(into, nullptr);
    // In a menu, Qt takes a single & as the mark of a shortcut letter, so R&D has to be passed as
    // R&&D to be shown as it is.
    EXPECT_EQ(into->text(), "R&&D");
    into->trigger();
    settle();
    EXPECT_EQ(state->hostByID(odd.id)->folderID, lab.id);

    // The row menu's "Folder nou…" makes a folder holding the host, listed last and open.
    rows = sidebar->hostList()->visibleRows();
    ASSERT_EQ(rows.size(), 2u);
    // Row 1 is db: the first host went into a folder and still leads the list.
    rows[1]->makeContextMenu()->findChild<QAction*>("hostRowNewFolder")->trigger();
    auto* forHost = prompt();
    ASSERT_NE(forHost, nullptr);
    EXPECT_EQ(forHost->windowTitle(), "Folder nou pentru host");
    forHost->field()->setText("Databases");
    QTest::mouseClick(forHost->confirmButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(state->hostFolders().size(), 2u);
    EXPECT_EQ(state->hostFolders()[1].name, "Databases");
    EXPECT_EQ(state->hostByID(db.id)->folderID, state->hostFolders()[1].id);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"<b>x</b>", "db"}));

    // A click opens the host in the row's route and marks the row active.
    rows = sidebar->hostList()->visibleRows();
    QTest::mouseClick(rows[1], Qt::LeftButton);
    settle();
    EXPECT_EQ(state->selectedHostID(), db.id);
    EXPECT_EQ(state->route(), AppRoute::terminal);
    EXPECT_TRUE(sidebar->hostList()->visibleRows()[1]->values().isActive);

    // From the keyboard too.
    QTest::keyClick(sidebar->hostList()->visibleRows()[0], Qt::Key_Return);
    settle();
    EXPECT_EQ(state->selectedHostID(), odd.id);

    sidebar->hostList()->visibleRows()[1]->makeContextMenu()->findChild<QAction*>("hostRowRemove")->trigger();
    settle();
    EXPECT_FALSE(state->hostByID(db.id));
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"<b>x</b>"}));
}

// A host is put into editing first, so the check for no edited host shows that the button clears
// it and not merely that it was never set.
TEST_F(SidebarViewTest, FooterOpensMultiExecAndAnEmptyNewConsole) {
    const auto web = host("web01");
    start({web});
    state->editHostInNewConsole(web.id, AppRoute::terminal);
    QTest::mouseClick(child<QPushButton>("sidebarNewConsole"), Qt::LeftButton);
    EXPECT_TRUE(state->viewFlags().isNewConsoleOpen);
    EXPECT_EQ(state->editingHostID(), std::nullopt);
    QTest::mouseClick(child<QPushButton>("sidebarMultiExec"), Qt::LeftButton);
    EXPECT_EQ(state->route(), AppRoute::multiExec);

    // Sets the edited host again, because the first click already cleared it; otherwise the
    // section button's own clearing would go untested.
    state->editHostInNewConsole(web.id, AppRoute::terminal);
    const auto sectionButtons = sidebar->findChildren<QAbstractButton*>("kindSectionNewConsole");
    ASSERT_EQ(sectionButtons.size(), 2);
    QTest::mouseClick(sectionButtons[1], Qt::LeftButton);
    EXPECT_TRUE(state->viewFlags().isNewConsoleOpen);
    EXPECT_EQ(state->editingHostID(), std::nullopt);
}

// Checks the hover level right after each event, then how names too long for the column are
// fitted: the font shrinks first, and what still does not fit is cut.
TEST_F(SidebarViewTest, RowHoverAppliesAtOnceWithoutAnimationsAndLongNamesShrinkBeforeTheyAreCut) {
    auto long_ = host("an-extremely-long-host-name-that-cannot-fit-in-the-sidebar-column");
    long_.tag = "production-eu";
    start({long_});
    auto* row = sidebar->hostList()->visibleRows().at(0);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->isHovering());
    EXPECT_EQ(row->hoverLevel(), 1.0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_EQ(row->hoverLevel(), 0.0);

    EXPECT_LT(row->nameLabel()->font().pixelSize(), KestrixTheme::sans(12, QFont::Bold).pixelSize());
    // U+2026 is the ellipsis character, a single character and not three dots.
    EXPECT_TRUE(row->nameLabel()->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(row->nameLabel()->toolTip(), QString::fromStdString(long_.name)) << "the cut name is whole in the tool tip";
    // A folder's name likewise; a short one has no tool tip.
    const auto lab = state->createHostFolder("Lab");
    const auto far = state->createHostFolder("Produktionsserver der Rechenzentren Frankfurt und Amsterdam");
    settle();
    const auto* farName = sidebar->hostList()->folderHeader(far.id)->findChild<QLabel*>("folderName");
    EXPECT_TRUE(farName->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(farName->toolTip(), QString::fromStdString(far.name));
    EXPECT_TRUE(sidebar->hostList()->folderHeader(lab.id)->findChild<QLabel*>("folderName")->toolTip().isEmpty());
    EXPECT_EQ(row->badgeLabel()->text(), "PRODUCTION-EU");
    // The badge keeps at least its preferred width, so a long name gives way and the tag is not
    // squeezed.
    EXPECT_GE(row->badgeLabel()->width(), row->badgeLabel()->sizeHint().width());
}

// Saves pictures of the main looks of the sidebar, with health, alert, tag, open and closed
// folders all present, and checks a few facts so that each picture shows the state its name
// promises.
TEST_F(SidebarViewTest, Screenshots) {
    auto prod = host("api-prod-eu-west-1");
    prod.tag = "prod";
    auto staging = host("staging");
    staging.tag = "uat";
    auto build = host("build");
    build.health = Host::Health::crit;
    build.alertText = "Disk 97%";
    auto desk = host("desk-01", Host::Kind::rdp);
    auto dev = host("dev-box");
    dev.tag = "dev";
    dev.health = Host::Health::offline;
    const auto bastion = host("bastion");
    start({prod, staging, build, desk, dev, bastion});
    const auto servers = state->createHostFolder("Servers");
    const auto archive = state->createHostFolder("Archive");
    state->moveHostsToFolder({prod.id, staging.id, desk.id}, servers.id);
    state->moveHostsToFolder({build.id}, archive.id);
    // With Archive closed, build has no row, which leaves the picture with one open and one closed
    // folder.
    state->setHostFolderExpanded(archive.id, false);
    settle();
    test::saveScreenshot(*sidebar, "shell-sidebar-folders");
    state->openHost(*state->hostByID(bastion.id), AppRoute::terminal, false);
    settle();
    // The last row is bastion: the rows in Servers come first, desk-01 among them, and of the
    // loose hosts dev-box stands before it.
    auto* active = sidebar->hostList()->visibleRows().back();
    EXPECT_TRUE(active->values().isActive);
    QEvent enter(QEvent::Enter);
    // Hover goes to the first row while the last is active, so one picture shows both looks on
    // separate rows.
    QApplication::sendEvent(sidebar->hostList()->visibleRows().at(0), &enter);
    test::saveScreenshot(*sidebar, "shell-sidebar-active-and-hover");
    type("prod");
    settle();
    test::saveScreenshot(*sidebar, "shell-sidebar-search");
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"api-prod-eu-west-1"}));
}

}  // namespace sidebar_view_test
}  // namespace kestrix

namespace kestrix {
namespace sidebar_view_test {

// Badge colours depend on the theme, so a refresh after an accent change has to work them out
// again even though the host itself is unchanged.
TEST_F(SidebarViewTest, AnAccentChangeRecoloursTheBadgesInAccentColours) {
    auto edge = host("edge");
    edge.tag = "edge";
    start({edge});
    const int before = KestrixTheme::accentIndex();
    // Picks an index that differs from the current one: 0 becomes 1, anything else becomes 0. The
    // accent is static theme state shared with other tests, which is why the old index is put back
    // at the end.
    KestrixTheme::setAccentIndex(before == 0 ? 1 : 0);
    sidebar->hostList()->refresh();
    const auto* row = sidebar->hostList()->visibleRows().at(0);
    ASSERT_TRUE(row->badge());
    EXPECT_EQ(row->badge()->foreground, KestrixTheme::accentLight());
    KestrixTheme::setAccentIndex(before);
}

}  // namespace sidebar_view_test
}  // namespace kestrix

namespace kestrix {
namespace sidebar_view_test {

// An empty list is a valid start: no rows and no folder headers, yet both section titles and the
// footer buttons stay in view, so a first host can still be added.
TEST_F(SidebarViewTest, WithNothingSavedOnlyTheTwoSectionHeadersStand) {
    start({});
    EXPECT_TRUE(sidebar->hostList()->visibleRows().empty());
    EXPECT_EQ(sidebar->findChildren<FolderHeaderView*>().size(), 0);
    QStringList captions;
    for (auto* label : sidebar->findChildren<QLabel*>("kindSectionTitle")) {
        EXPECT_TRUE(label->isVisible());
        captions << label->text();
    }
    EXPECT_EQ(captions, (QStringList{"LINUX · SSH", "WINDOWS · RDP"}));
    EXPECT_TRUE(child<QPushButton>("sidebarMultiExec")->isVisible());
    EXPECT_TRUE(child<QPushButton>("sidebarNewConsole")->isVisible());
}

}  // namespace sidebar_view_test
}  // namespace kestrix
