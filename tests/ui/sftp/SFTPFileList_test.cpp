/*
 * Drives the SFTP file list and the controls around it with synthesized mouse, context menu and
 * drag events, against a folder the fixture connects to before each test. ListScreen puts the
 * widgets in one window, and they share one session view model, so a test acts on one widget or on
 * the session and checks the effect on another. Widgets follow the session through queued
 * refreshes: settle has to run between a session change and a check of what is shown, while remote
 * work is awaited with runUntil. Deletes and uploads are checked on disk under remote.root() as
 * well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include "SFTPDeleteQuestionTestSupport.hpp"
#include "SFTPFileListTestSupport.hpp"
#include "ui/sftp/SFTPFileList.hpp"
#include "ui/sftp/SFTPPathBar.hpp"
#include "ui/sftp/SFTPSelectionButtons.hpp"
#include "ui/sftp/SFTPSortMenu.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

namespace fs = std::filesystem;
using Runner = test::ShellBarsState;
using Names = std::vector<std::string>;

// "/srv/docs" gives "docs". Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so
// a bare name comes back whole.
std::string lastComponent(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Keeps the order of the rows, so comparing the result checks the sorting as well as the contents.
Names rowNames(const SFTPFileList& list) {
    Names names;
    for (const auto& path : list.rowPaths()) names.push_back(lastComponent(path));
    return names;
}

// Finds the row by the path stored in the item under Qt::UserRole + 1, not by its label, so a name
// that is shown cut is still found. The role has to match the one the list writes. Null when no
// row has the name.
QWidget* rowWidget(const SFTPFileList& list, const std::string& name) {
    auto* view = list.listView();
    for (int index = 0; index < view->count(); ++index) {
        if (lastComponent(view->item(index)->data(Qt::UserRole + 1).toString().toStdString()) == name) {
            return view->itemWidget(view->item(index));
        }
    }
    return nullptr;
}

// The rectangle is in viewport coordinates, which is why the tests send their clicks to the
// viewport and not to the list. Take it again after the rows change, since a row may have moved.
QRect rowRect(const SFTPFileList& list, const std::string& name) {
    auto* view = list.listView();
    for (int index = 0; index < view->count(); ++index) {
        if (view->itemWidget(view->item(index)) == rowWidget(list, name)) return view->visualItemRect(view->item(index));
    }
    return {};
}

// A missing row or label reads as an empty string, so a failed lookup ends in a failed comparison
// instead of a null access.
QString labelText(QWidget* row, const char* objectName) {
    const auto* label = row == nullptr ? nullptr : row->findChild<QLabel*>(objectName);
    return label == nullptr ? QString() : label->text();
}

// A set, because the order in which entries were selected does not matter to the tests. Ids are
// cut to their last component to match the bare names the tests use.
std::set<std::string> selectedNames(const SFTPSessionViewModel& session) {
    std::set<std::string> names;
    for (const auto& path : session.selectedEntryIDs()) names.insert(lastComponent(path));
    return names;
}

// The refreshes queued now and the layout passes they ask for, before a picture is taken.
void settleForPicture() {
    Runner::settle();
    // A null receiver means the posted layout requests of all objects are delivered. It has to
    // follow settle, since the refreshes run there are what ask for new layouts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Looks at the menu's own actions only, not into submenus, and by object name, so the lookup does
// not depend on the shown language. Null when there is none.
QAction* action(QMenu& menu, const char* objectName) {
    for (auto* candidate : menu.actions()) {
        if (candidate->objectName() == QLatin1String(objectName)) return candidate;
    }
    return nullptr;
}

// The list with the frame's parts around it, as a screen would place them.
struct ListScreen {
    // The callbacks capture this. That stays valid because the QWidget member makes the struct
    // impossible to copy or move.
    explicit ListScreen(test::BrowsedRemoteFolder& remote)
        : list(new SFTPFileList(
              remote.state(), *remote.session, [this](const SFTPDirectoryEntry& entry) { renamed.push_back(entry); },
              [this](bool targeted) { dropReports.push_back(targeted); }, &window)),
          clear(new SFTPClearSelectionButton(remote.state(), *remote.session, &window)),
          selectAll(new SFTPSelectAllButton(remote.state(), *remote.session, &window)),
          deleteSelection(new SFTPDeleteSelectionButton(remote.state(), *remote.session, &window)),
          sort(new SFTPSortMenu(remote.state(), *remote.session, &window)),
          path(new SFTPPathBar(remote.state(), *remote.session, &window)) {
        window.setAutoFillBackground(true);
        window.setPalette(KestrixTheme::darkPalette());
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* bar = new QHBoxLayout;
        bar->setContentsMargins(12, 10, 12, 10);
        bar->setSpacing(10);
        // The stretch of 1 gives the path bar all width the buttons leave over, so the path is cut
        // only when the rest of the row needs the room.
        bar->addWidget(path, 1);
        bar->addWidget(clear);
        bar->addWidget(selectAll);
        bar->addWidget(deleteSelection);
        bar->addWidget(sort);
        column->addLayout(bar);
        column->addWidget(list, 1);
        // The test holds the same object, so what Copy Path writes can be read back from its
        // contents.
        list->setClipboard(clipboard);
        window.resize(720, 460);
        // A child widget reports isVisible() as false until its window is shown, so all the button
        // visibility checks depend on this call.
        window.show();
        Runner::settle();
    }

    // Declared first, because members are built in declaration order and the widgets below need it
    // as their parent. It also owns them, so the raw pointers are not deleted here.
    QWidget window;
    // Entries handed to the rename callback, in order. The list only reports the wish to rename;
    // nothing in this struct renames a file.
    std::vector<SFTPDirectoryEntry> renamed;
    // One value per call of the drop callback: true when a drag starts to target the list, false
    // when it leaves or drops. Comparing the whole vector also catches doubled reports.
    std::vector<bool> dropReports;
    std::shared_ptr<test::TestClipboard> clipboard = std::make_shared<test::TestClipboard>();
    SFTPFileList* list;
    SFTPClearSelectionButton* clear;
    SFTPSelectAllButton* selectAll;
    SFTPDeleteSelectionButton* deleteSelection;
    SFTPSortMenu* sort;
    SFTPPathBar* path;
};

class SFTPFileListTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can take the
    // connection for granted.
    void SetUp() override { ASSERT_TRUE(remote.connect()); }

    SFTPSessionViewModel& session() { return *remote.session; }

    test::BrowsedRemoteFolder remote;
};

TEST_F(SFTPFileListTest, RowsShowEachKindAndFollowTheSortMenuAndTheSearch) {
    ListScreen screen(remote);
    const auto& list = *screen.list;
    // Folders come first, then names without regard to case: by character code "Beta.log" would
    // stand before "alpha.txt", since 'B' is 66 and 'a' is 97.
    EXPECT_EQ(rowNames(list), (Names{"docs", "alpha.txt", "Beta.log", "link", "zeta.bin"}));

    // A folder: accent name, the badge, no size although the server sent one.
    auto* docs = rowWidget(list, "docs");
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(labelText(docs, "sftpFileRowIcon"), "📁");
    EXPECT_EQ(docs->findChild<QLabel*>("sftpFileRowName")->palette().color(QPalette::WindowText), KestrixTheme::accentLight());
    EXPECT_EQ(labelText(docs, "sftpFileRowFolderBadge"), "folder");
    EXPECT_TRUE(remote.entry("docs").attributes.size);
    EXPECT_EQ(docs->findChild<QLabel*>("sftpFileRowSize"), nullptr);
    EXPECT_TRUE(labelText(docs, "sftpFileRowPermissions").startsWith('d'));
    // Files: plain name, size and date, no badge; the link keeps its own icon.
    auto* beta = rowWidget(list, "Beta.log");
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(labelText(beta, "sftpFileRowIcon"), "📄");
    EXPECT_EQ(beta->findChild<QLabel*>("sftpFileRowName")->palette().color(QPalette::WindowText), KestrixTheme::textPrimary);
    EXPECT_EQ(labelText(beta, "sftpFileRowSize"), "3 MB");
    EXPECT_TRUE(labelText(beta, "sftpFileRowDate").contains("2024"));
    EXPECT_EQ(beta->findChild<QLabel*>("sftpFileRowFolderBadge"), nullptr);
    EXPECT_EQ(labelText(rowWidget(list, "link"), "sftpFileRowIcon"), "🔗");
    EXPECT_TRUE(labelText(rowWidget(list, "link"), "sftpFileRowPermissions").startsWith('l'));
    EXPECT_EQ(screen.path->pathLabel()->path().toStdString(), remote.root().string());
    EXPECT_EQ(screen.path->caption()->text(), "Path");
    // A path too long for its place is cut in the middle; the whole of it is the hover help.
    auto* pathLabel = screen.path->pathLabel();
    EXPECT_EQ(pathLabel->shownText(), pathLabel->path());
    EXPECT_TRUE(pathLabel->toolTip().contains(QString::fromStdString(remote.root().string())));
    // Resized by hand, past the layout, to force the cut whatever the length of the remote root.
    // The updateGeometry call below makes the layout give the label its proper width back before
    // the picture is taken.
    pathLabel->resize(140, pathLabel->height());
    const auto cut = pathLabel->shownText();
    EXPECT_TRUE(cut.contains(QChar(0x2026))) << cut.toStdString();
    // Holds only while the remote root lies under /tmp. Together with the check of the last three
    // characters it shows that both ends of the path survive the cut.
    EXPECT_TRUE(cut.startsWith("/tmp"));
    EXPECT_TRUE(cut.endsWith(pathLabel->path().right(3)));
    pathLabel->updateGeometry();
    settleForPicture();
    test::saveScreenshot(screen.window, "sftp-file-list");

    // Folders stay on top in every mode; only the chosen mode carries the check.
    struct Case {
        // The object name of the menu action, which stays the same while the title is translated.
        const char* mode;
        QString title;
        Names names;
    };
    // The cases run on one screen, each starting from the order the one before it left.
    // Neighbouring cases expect different orders, so an action that did nothing would fail, and
    // the last one brings back the order the list opened with.
    const std::vector<Case> cases = {
        {"sizeLargest", "Mărime desc", {"docs", "Beta.log", "alpha.txt", "zeta.bin", "link"}},
        {"sizeSmallest", "Mărime asc", {"docs", "link", "zeta.bin", "alpha.txt", "Beta.log"}},
        {"dateOldest", "Cele mai vechi", {"docs", "zeta.bin", "alpha.txt", "Beta.log", "link"}},
        {"nameDescending", "Nume Z-A", {"docs", "zeta.bin", "link", "Beta.log", "alpha.txt"}},
        {"nameAscending", "Nume A-Z", {"docs", "alpha.txt", "Beta.log", "link", "zeta.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto* choice = action(*screen.sort->menu(), c.mode);
        ASSERT_NE(choice, nullptr);
        choice->trigger();
        Runner::settle();
        EXPECT_EQ(rowNames(list), c.names);
        EXPECT_EQ(screen.sort->currentTitle(), c.title);
        const auto actions = screen.sort->menu()->actions();
        // One more than the cases above trigger, so a mode added to or dropped from the menu is
        // noticed here.
        ASSERT_EQ(actions.size(), 6);
        for (auto* item : actions) {
            // The check mark is the action's icon. Comparing the two conditions on every action
            // proves both that the chosen mode has it and that the other five do not.
            EXPECT_EQ(!item->icon().isNull(), item->objectName() == QLatin1String(c.mode)) << item->objectName().toStdString();
        }
    }

    action(*screen.sort->menu(), "sizeLargest")->trigger();
    Runner::settle();
    // popup() returns at once, where exec() would block the test until the menu closed.
    screen.sort->menu()->popup(screen.sort->mapToGlobal(QPoint(0, screen.sort->height())));
    settleForPicture();
    test::saveScreenshot(*screen.sort->menu(), "sftp-sort-menu");
    screen.sort->menu()->close();

    // A search that matches nothing: the empty row and no select-all button.
    session().setSearchText("no-such-entry");
    Runner::settle();
    // The placeholder for an empty result is not an entry: rowPaths() stays empty while it is
    // shown.
    EXPECT_TRUE(list.rowPaths().empty());
    EXPECT_TRUE(list.showsEmptyFolderRow());
    const auto* empty = list.findChild<QLabel*>("sftpEmptyFolderRow");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), "Folder gol");
    EXPECT_FALSE(screen.selectAll->isVisible());
    session().setSearchText(".log");
    Runner::settle();
    EXPECT_EQ(rowNames(list), Names{"Beta.log"});
    EXPECT_FALSE(list.showsEmptyFolderRow());
    EXPECT_TRUE(screen.selectAll->isVisible());
}

TEST_F(SFTPFileListTest, SelectionButtonsNameTheSelectionAndDeleteOnlyVisibleEntries) {
    ListScreen screen(remote);
    auto& list = *screen.list;
    EXPECT_TRUE(screen.selectAll->isVisible());
    EXPECT_EQ(screen.selectAll->text(), "Select All");
    EXPECT_EQ(screen.selectAll->look().text, KestrixTheme::accentLight());
    EXPECT_FALSE(screen.deleteSelection->isVisible());

    // Clicks and modifier clicks on rows go straight into the session.
    auto* viewport = list.listView()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowRect(list, "alpha.txt").center());
    // Checked without a settle in between, so the click has to reach the session at once. The
    // buttons follow only with the queued refresh, hence the settle before they are checked.
    EXPECT_EQ(selectedNames(session()), (std::set<std::string>{"alpha.txt"}));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, rowRect(list, "zeta.bin").center());
    EXPECT_EQ(selectedNames(session()), (std::set<std::string>{"alpha.txt", "zeta.bin"}));
    Runner::settle();
    EXPECT_TRUE(screen.deleteSelection->isVisible());
    EXPECT_EQ(screen.deleteSelection->text(), "Delete Selected");

    QTest::mouseClick(screen.selectAll, Qt::LeftButton);
    Runner::settle();
    EXPECT_EQ(selectedNames(session()), (std::set<std::string>{"docs", "alpha.txt", "Beta.log", "link", "zeta.bin"}));
    // The session and the view each hold a selection. This checks that the one made through the
    // button was carried over to the rows.
    EXPECT_EQ(list.listView()->selectedItems().size(), 5);
    EXPECT_EQ(screen.selectAll->text(), "Deselect All");
    EXPECT_EQ(screen.selectAll->look().text, KestrixTheme::textMuted);
    // "Delete All" needs every entry selected and shown. Two of the five gave "Delete Selected"
    // above.
    EXPECT_EQ(screen.deleteSelection->text(), "Delete All");
    settleForPicture();
    test::saveScreenshot(screen.window, "sftp-file-list-selection");

    // With selected entries hidden by the search the delete button says so, and deletes only what shows.
    session().setSearchText(".txt");
    Runner::settle();
    EXPECT_EQ(rowNames(list), Names{"alpha.txt"});
    // The only row shown, alpha.txt, is selected, which is enough for "Deselect All". The four
    // selected entries the search hides keep the delete button from saying "Delete All".
    EXPECT_EQ(screen.selectAll->text(), "Deselect All");
    EXPECT_EQ(screen.deleteSelection->text(), "Delete Selected");
    QTest::mouseClick(screen.deleteSelection, Qt::LeftButton);
    // The delete asks first; confirmed, it removes what it named.
    ASSERT_TRUE(Runner::runUntil([&] { return test::shownSFTPDeleteQuestion(screen.window) != nullptr; }));
    test::answerSFTPDeleteQuestion(screen.window, "sftpDeleteQuestion.confirm");
    ASSERT_TRUE(remote.settleSession(session()));
    ASSERT_TRUE(Runner::runUntil([&] { return !fs::exists(remote.root() / "alpha.txt"); }));
    for (const auto* kept : {"docs", "Beta.log", "link", "zeta.bin"}) {
        // symlink_status looks at the link itself. Plain exists() on the path would follow "link"
        // and report on its target instead.
        EXPECT_TRUE(fs::exists(fs::symlink_status(remote.root() / kept))) << kept;
    }

    // "Select All" drops hidden selected entries; "Deselect All" clears hidden ones too.
    session().setSearchText("");
    session().setSelectedEntryIDs({"docs", "zeta.bin"});
    session().setSearchText(".log");
    Runner::settle();
    // The selected docs and zeta.bin are hidden by the search and the one row shown is not
    // selected, so the button still offers to select. The click then leaves Beta.log alone in the
    // selection.
    EXPECT_EQ(screen.selectAll->text(), "Select All");
    QTest::mouseClick(screen.selectAll, Qt::LeftButton);
    EXPECT_EQ(selectedNames(session()), (std::set<std::string>{"Beta.log"}));
    session().setSelectedEntryIDs({"docs", "Beta.log"});
    Runner::settle();
    // Beta.log is the only row shown and is selected, so the button now offers to deselect. The
    // click has to empty the selection, the hidden docs included.
    EXPECT_EQ(screen.selectAll->text(), "Deselect All");
    QTest::mouseClick(screen.selectAll, Qt::LeftButton);
    EXPECT_TRUE(session().selectedEntryIDs().empty());

    // A plain click chooses exactly its row; a Ctrl click keeps the selected entries the search hides.
    session().setSelectedEntryIDs({"docs", "link"});
    // Of the four entries left after the delete, only "link" and "zeta.bin" contain an "i", so the
    // selected docs is hidden and the selected link is shown.
    session().setSearchText("i");
    Runner::settle();
    EXPECT_EQ(rowNames(list), (Names{"link", "zeta.bin"}));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowRect(list, "zeta.bin").center());
    EXPECT_EQ(selectedNames(session()), (std::set<std::string>{"zeta.bin"}));
    session().setSelectedEntryIDs({"docs", "zeta.bin"});
    session().setSearchText(".bin");
    Runner::settle();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, rowRect(list, "zeta.bin").center());
    // The Ctrl click toggles zeta.bin off, and docs, which has no row to click, stays selected.
    EXPECT_EQ(selectedNames(session()), (std::set<std::string>{"docs"}));

    // A selection the search hides keeps the delete button and the clear button empties it.
    session().setSelectedEntryIDs({"docs"});
    session().setSearchText("no-such-entry");
    Runner::settle();
    // The two buttons follow different things: select-all needs rows to act on, while the delete
    // button stays as long as anything is selected, shown or not.
    EXPECT_FALSE(screen.selectAll->isVisible());
    EXPECT_TRUE(screen.deleteSelection->isVisible());
    EXPECT_EQ(screen.clear->text(), "Clear");
    QTest::mouseClick(screen.clear, Qt::LeftButton);
    Runner::settle();
    EXPECT_TRUE(session().selectedEntryIDs().empty());
    EXPECT_FALSE(screen.deleteSelection->isVisible());
}

// The steps build on each other: Beta.log and then zeta.bin are deleted for good, so later steps
// may use only the entries that are left.
TEST_F(SFTPFileListTest, ContextMenuActsOnTheClickedRowOrTheSelection) {
    ListScreen screen(remote);
    auto& list = *screen.list;
    session().setSelectedEntryIDs({"zeta.bin"});
    Runner::settle();

    // A secondary click opens the row's menu and leaves the selection alone.
    const auto point = rowRect(list, "docs").center();
    QTest::mouseClick(list.listView()->viewport(), Qt::RightButton, {}, point);
    // The synthesized click delivers only mouse events, so the context menu event that the
    // platform would add is sent by hand, with the same point in viewport and in global
    // coordinates.
    QContextMenuEvent request(QContextMenuEvent::Mouse, point, list.listView()->viewport()->mapToGlobal(point));
    QApplication::sendEvent(list.listView()->viewport(), &request);
    Runner::settle();
    EXPECT_EQ(selectedNames(session()), (std::set<std::string>{"zeta.bin"}));
    QMenu* shown = nullptr;
    // The list may hold more than one menu of this name as a child, so the visible one is picked.
    for (auto* menu : list.findChildren<QMenu*>("sftpFileContextMenu")) {
        if (menu->isVisible()) shown = menu;
    }
    ASSERT_NE(shown, nullptr);
    QStringList folderItems;
    for (auto* item : shown->actions()) folderItems << (item->isSeparator() ? QStringLiteral("—") : item->text());
    // "Delete Selected" is offered because zeta.bin is selected, although the menu belongs to
    // docs, which is not.
    EXPECT_EQ(folderItems, (QStringList{"Select All", "Delete Selected", "—", "Open", "Rename", "Copy Path", "Delete"}));
    settleForPicture();
    test::saveScreenshot(*shown, "sftp-context-menu");
    shown->close();
    Runner::settle();

    // The menu is built but not popped up. Triggering its actions directly is enough to run what
    // they do.
    auto* fileMenu = list.makeContextMenu(remote.entry("Beta.log"));
    ASSERT_NE(action(*fileMenu, "sftpMenuViewEdit"), nullptr);
    ASSERT_NE(action(*fileMenu, "sftpMenuDownload"), nullptr);

    // Copy Path replaces the clipboard with the full remote path.
    screen.clipboard->contents = "earlier";
    action(*fileMenu, "sftpMenuCopyPath")->trigger();
    EXPECT_EQ(screen.clipboard->contents, remote.remotePath("Beta.log"));

    action(*fileMenu, "sftpMenuRename")->trigger();
    ASSERT_EQ(screen.renamed.size(), 1u);
    EXPECT_EQ(screen.renamed.front(), remote.entry("Beta.log"));

    // "Delete" on an unselected row asks about that entry only, and deletes it once confirmed.
    const auto question = [&] { return test::shownSFTPDeleteQuestion(list); };
    const auto answer = [&](const char* button) { test::answerSFTPDeleteQuestion(list, button); };
    action(*fileMenu, "sftpMenuDelete")->trigger();
    Runner::settle();
    ASSERT_NE(question(), nullptr);
    // Only the part before the first blank line is compared: the count line and the names. The
    // counts are files, then folders, so Beta.log alone gives 1 and 0.
    EXPECT_EQ(question()->informativeText().toStdString().substr(0, question()->informativeText().toStdString().find("\n\n")),
              remote.state().localizedFormat("sftp.delete.counts", {std::int64_t{1}, std::int64_t{0}}) + "\nBeta.log");
    EXPECT_TRUE(fs::exists(remote.root() / "Beta.log"));
    answer("sftpDeleteQuestion.confirm");
    // Deleting through the row's own action must not touch the selection, which still holds the
    // entry from the start of the test.
    EXPECT_EQ(selectedNames(session()), (std::set<std::string>{"zeta.bin"}));
    ASSERT_TRUE(Runner::runUntil([&] { return !fs::exists(remote.root() / "Beta.log") && !session().isBusy(); }));
    EXPECT_TRUE(fs::exists(remote.root() / "zeta.bin"));

    // "Delete Selected" in the same menu asks about the selection instead of the row, folders counted apart.
    session().setSelectedEntryIDs({"zeta.bin", "docs"});
    Runner::settle();
    auto* alphaMenu = list.makeContextMenu(remote.entry("alpha.txt"));
    ASSERT_NE(action(*alphaMenu, "sftpMenuDeleteSelection"), nullptr);
    action(*alphaMenu, "sftpMenuDeleteSelection")->trigger();
    // With a folder among them the question comes once the folder has been looked into.
    ASSERT_TRUE(Runner::runUntil([&] { return question() != nullptr; }));
    const auto asked = question()->informativeText().toStdString();
    // zeta.bin is the one file and docs the one folder.
    EXPECT_NE(asked.find(remote.state().localizedFormat("sftp.delete.counts", {std::int64_t{1}, std::int64_t{1}})),
              std::string::npos)
        << asked;
    // docs holds guide.md: the question says it will stay.
    EXPECT_NE(asked.find(remote.state().localizedText("Nu sunt goale și vor rămâne:") + "\ndocs"), std::string::npos) << asked;
    // The menu was made for alpha.txt, but the action works on the selection, so that name must
    // not appear.
    EXPECT_EQ(asked.find("alpha.txt"), std::string::npos) << asked;
    answer("sftpDeleteQuestion.cancel");
    EXPECT_FALSE(session().isBusy());
    EXPECT_TRUE(fs::exists(remote.root() / "zeta.bin"));
    EXPECT_TRUE(fs::exists(remote.root() / "docs"));

    session().setSelectedEntryIDs({"zeta.bin"});
    Runner::settle();
    action(*list.makeContextMenu(remote.entry("alpha.txt")), "sftpMenuDeleteSelection")->trigger();
    // With only a file selected no folder has to be looked into, so a settle is enough for the
    // question to appear and runUntil is not needed.
    Runner::settle();
    answer("sftpDeleteQuestion.confirm");
    ASSERT_TRUE(Runner::runUntil([&] { return !fs::exists(remote.root() / "zeta.bin") && !session().isBusy(); }));
    EXPECT_TRUE(fs::exists(remote.root() / "alpha.txt"));
    EXPECT_TRUE(fs::exists(remote.root() / "docs"));
}

// A double click as the platform delivers it: press, release, then the second press as a double click.
void doubleClick(QWidget* widget, QPoint point) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, point);
    // The left button is also passed as held, as it is during a real second press. The release
    // below ends that press, so the view is not left with a button down.
    QMouseEvent second(QEvent::MouseButtonDblClick, point, widget->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(widget, &second);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, point);
}

TEST_F(SFTPFileListTest, DoubleClickOpensFoldersAndPreviewsFilesAndLinks) {
    ListScreen screen(remote);
    auto& list = *screen.list;
    doubleClick(list.listView()->viewport(), rowRect(list, "link").center());
    // Both conditions are needed, since the document and the loading mark are separate values and
    // either may change first. On failure the message prints the session's status and error.
    ASSERT_TRUE(Runner::runUntil([&] { return session().previewDocument().has_value() && !session().isLoadingPreview(); }))
        << session().statusText() << " / " << session().errorText().value_or("-") << " / " << session().isLoadingPreview();
    EXPECT_EQ(session().previewDocument()->entry.name, "link");
    session().closePreview();

    // 17 + 120 + 1 + 9 characters make 147: too wide for the row, yet below the 255 byte limit
    // that common file systems set for a name. A line break is legal in a file name on Unix.
    const std::string longName = "quarterly-report-" + std::string(120, 'x') + "\nfinal.txt";
    std::ofstream(remote.root() / "docs" / longName) << "numbers\n";
    doubleClick(list.listView()->viewport(), rowRect(list, "docs").center());
    ASSERT_TRUE(Runner::runUntil([&] { return session().currentPath() == remote.remotePath("docs") && !session().isBusy(); }));
    settleForPicture();
    EXPECT_EQ(rowNames(list), (Names{"guide.md", longName}));
    EXPECT_EQ(screen.path->pathLabel()->path().toStdString(), remote.remotePath("docs"));

    // A long name is cut to the row on one line, its line break shown as a symbol.
    const auto* name = rowWidget(list, longName)->findChild<QLabel*>("sftpFileRowName");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->text().startsWith("quarterly-report-xxx"));
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026)));
    EXPECT_FALSE(name->text().contains('\n'));
    // Measured with the label's own font, so the check holds whatever font the machine supplies.
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width());

    // An empty folder shows its row once listed.
    fs::remove(remote.root() / "docs" / "guide.md");
    fs::remove(remote.root() / "docs" / longName);
    session().refresh();
    ASSERT_TRUE(Runner::runUntil([&] { return session().entries().empty() && !session().isBusy(); }));
    Runner::settle();
    EXPECT_TRUE(list.showsEmptyFolderRow());
}

TEST_F(SFTPFileListTest, DroppedLocalFilesUploadAndEverythingElseIsRefusedWithAMessage) {
    ListScreen screen(remote);
    auto& list = *screen.list;
    test::TemporaryDirectory local{"ui-sftp-drop"};
    std::ofstream(local.path() / "one.txt") << "first file\n";
    std::ofstream(local.path() / "two.txt") << "second file\n";
    QMimeData files;
    // The web address stands between the two local files, so the test also shows that a refused
    // item does not stop the one after it.
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString((local.path() / "one.txt").string())),
                   QUrl("https://example.com/page.html"),
                   QUrl::fromLocalFile(QString::fromStdString((local.path() / "two.txt").string()))});
    // In the list's own coordinates, because the drag events are sent to the list itself.
    const QPoint inside(200, 120);

    QDragEnterEvent enter(inside, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(screen.dropReports, std::vector<bool>{true});
    EXPECT_TRUE(list.dropHighlight()->isTargeted());
    settleForPicture();
    test::saveScreenshot(screen.window, "sftp-drop-target");

    test::MessageBoxAnswer answer;
    answer.requireButton = true;
    // Set up before the drop, so that the message box finds its answer waiting when it opens.
    answer.answerNext("OK");
    QDropEvent drop(QPointF(inside), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The drop ends the targeting with a single false; no leave event is sent for it.
    EXPECT_EQ(screen.dropReports, (std::vector<bool>{true, false}));
    EXPECT_FALSE(list.dropHighlight()->isTargeted());
    EXPECT_TRUE(session().isTransferQueueExpanded());

    // A file may exist before its contents are complete, so the wait also covers the running
    // transfers, and the message box, before anything is read.
    ASSERT_TRUE(Runner::runUntil([&] {
        return answer.shown && session().activeTransferCount() == 0 && fs::exists(remote.root() / "one.txt") &&
               fs::exists(remote.root() / "two.txt");
    })) << session().statusText();
    EXPECT_EQ(test::readFileText(remote.root() / "one.txt"), "first file\n");
    EXPECT_EQ(test::readFileText(remote.root() / "two.txt"), "second file\n");
    // The refused address adds no entry to the queue, not even a failed one.
    EXPECT_EQ(session().transferItems().size(), 2u);
    EXPECT_TRUE(answer.text.contains("https://example.com/page.html"));
    EXPECT_TRUE(answer.text.startsWith("Doar fișierele și folderele locale pot fi încărcate."));
    EXPECT_FALSE(answer.text.contains("one.txt"));
    EXPECT_EQ(answer.icon, QMessageBox::Warning);
    EXPECT_EQ(answer.modality, Qt::WindowModal);

    // Dragging out takes the outline away; a drag without URLs is not taken at all.
    QDragEnterEvent again(inside, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &again);
    QDragLeaveEvent leave;
    QApplication::sendEvent(&list, &leave);
    EXPECT_EQ(screen.dropReports, (std::vector<bool>{true, false, true, false}));
    QMimeData text;
    // Looks like a local path but is plain text without URLs, so it must not be taken for a file.
    text.setText("/etc/passwd");
    QDragEnterEvent textEnter(inside, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &textEnter);
    EXPECT_FALSE(textEnter.isAccepted());
    // Sent although the drag was refused, to show that the drop handler checks the data itself and
    // does not rely on the enter event.
    QDropEvent textDrop(QPointF(inside), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &textDrop);
    EXPECT_FALSE(textDrop.isAccepted());
    // Still the four reports from before: a refused drag does not light the outline, so there is
    // nothing to take back either.
    EXPECT_EQ(screen.dropReports.size(), 4u);
    EXPECT_EQ(session().transferItems().size(), 2u);
}

}  // namespace
}  // namespace kestrix
