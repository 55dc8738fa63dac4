/*
 * Drives a real session screen against a test SFTP peer and checks both what the widgets show and
 * what ends up in the peer's root folder on disk. A test builds a ShownScreen, shows it, waits for
 * the first listing, then acts through widgets found by name or on the shared session directly.
 * The screen redraws through the event loop, so a change made on the session is followed by
 * Runner::settle() before the widgets are read, and by runUntil() where the server has to answer.
 * Steps within a test build on each other: selection, search text and files left by one step are
 * the starting point of the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <QFontMetrics>
#include <QLabel>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include "SFTPDeleteQuestionTestSupport.hpp"
#include "SFTPSessionScreenTestSupport.hpp"
#include "ui/sftp/SFTPErrorBanner.hpp"
#include "ui/sftp/SFTPFileList.hpp"
#include "ui/sftp/SFTPPathBar.hpp"
#include "ui/sftp/SFTPPrompts.hpp"
#include "ui/sftp/SFTPSearchBar.hpp"
#include "ui/sftp/SFTPSelectionButtons.hpp"
#include "ui/sftp/SFTPSessionBusyIndicator.hpp"
#include "ui/sftp/SFTPSessionCapsule.hpp"
#include "ui/sftp/SFTPSessionScreen.hpp"
#include "ui/sftp/SFTPSortMenu.hpp"
#include "ui/sftp/SFTPToolbar.hpp"
#include "ui/sftp/StandardSFTPSessionScreenParts.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSearchField.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {
namespace sftp_session_screen_test {

namespace fs = std::filesystem;
namespace T = KestrixTheme;
using Runner = test::ShellBarsState;

// A shown session screen of one host's shared session.
struct ShownScreen {
    // Builds the screen but leaves it hidden. Showing is what starts the connection, so a test can
    // look at the unconnected state first and then call show() itself.
    ShownScreen(test::SFTPPeerState& peer, const Host& host, SFTPSessionScreenParts parts = test::entryListParts())
        : session(peer.state().openSFTPSession(host)) {
        // EXPECT rather than ASSERT, because the return statement inside ASSERT does not compile
        // in a constructor.
        EXPECT_TRUE(session);
        screen = std::make_unique<SFTPSessionScreen>(peer.state(), host, session, host.id, std::move(parts));
        // At this width the standard parts keep full button titles; at 880 the titles shrink to
        // glyphs.
        screen->resize(1240, 460);
    }
    // The screen goes while `session` still holds its reference. The member order gives the same
    // result, since `screen` is declared after `session`.
    ~ShownScreen() { screen.reset(); }

    // Searches all descendants by object name and by type, so a widget of another type under the
    // same name gives null, just like a missing one.
    template <typename Widget = QWidget>
    Widget* find(const char* name) const {
        return screen->findChild<Widget*>(name);
    }
    // After the screen has drawn the session's latest state.
    void click(const char* name) const {
        // Settling first lets a pending redraw show or enable the button, since Qt drops clicks on
        // a disabled one. Settling again afterwards draws the effect. The ASSERT between them
        // leaves only click(), not the test that called it.
        Runner::settle();
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        Runner::settle();
    }
    QString pillText() const { return find<KestrixPill>("sftpStatusPill")->text(); }
    // isVisibleTo() asks whether the widget would be seen if the screen itself were shown, so it
    // works for a hidden screen too and still counts hidden containers in between. A name that
    // finds no widget gives false.
    bool visible(const char* name) const {
        auto* widget = find(name);
        return widget && widget->isVisibleTo(screen.get());
    }

    // Shared with the application state: a second ShownScreen for the same host gets this very
    // object.
    std::shared_ptr<SFTPSessionViewModel> session;
    std::unique_ptr<SFTPSessionScreen> screen;
};

// The id of the listed entry with that name.
std::string entryID(const SFTPSessionViewModel& session, const std::string& name) {
    for (const auto& entry : session.entries()) {
        if (entry.name == name) return entry.id();
    }
    // Marks the test as failed without stopping it, because ASSERT cannot be used in a function
    // that returns a value.
    ADD_FAILURE() << "no entry " << name;
    return {};
}

// Counts every connection logged in this application state, whichever screen caused it. An
// unchanged count is the proof that a further screen did not connect again.
std::size_t connectLogCount(const AppState& state) {
    return std::count_if(state.logs().begin(), state.logs().end(),
                         [](const LogRow& row) { return row.message == "SFTP session connected"; });
}

// The peer's root starts with three entries: the files notes.txt and motd.txt and the folder logs.
// The counts below rest on that, from the 3 listed rows down to the 1 entry left after the
// deletion.
TEST(SFTPSessionScreen, ConnectsWhenShownAndShowsTheConnectedFrame) {
    test::SFTPPeerState peer;
    auto& state = peer.state();
    auto parts = test::entryListParts();
    parts.pathBar = [](AppState&, SFTPSessionScreen& screen, QWidget* parent) -> QWidget* {
        auto* label = new QLabel(QString::fromStdString(screen.session().currentPath()), parent);
        label->setObjectName("testPathBar");
        return label;
    };
    parts.clearSelectionButton = [](AppState&, SFTPSessionScreen&, QWidget* parent) -> QWidget* {
        auto* button = new QPushButton("clear", parent);
        button->setObjectName("testClearButton");
        return button;
    };
    ShownScreen shown(peer, peer.sshHost(), std::move(parts));
    auto& session = *shown.session;

    // Nothing connects before the screen is on screen.
    Runner::settle();
    // The settle above ran the event loop, so a connection started by merely building the screen
    // would show up here.
    EXPECT_FALSE(session.isBusy());
    EXPECT_FALSE(session.isConnected());
    EXPECT_EQ(shown.pillText(), "OFF");
    // The places are filled by the given views, inside their capsules.
    ASSERT_NE(shown.find("testPathBar"), nullptr);
    EXPECT_EQ(shown.find("testPathBar")->parentWidget()->objectName(), "sftpPathCapsule");
    EXPECT_EQ(shown.find("testClearButton")->parentWidget()->objectName(), "sftpSelectionCapsule");
    // The sort menu's place holds a placeholder with these parts; the test with the standard parts
    // expects it to be gone.
    EXPECT_NE(shown.find("sftpSortMenuPlaceholder"), nullptr);

    shown.screen->show();
    ASSERT_TRUE(test::SFTPPeerState::waitForListing(session)) << session.statusText();
    Runner::settle();
    const auto host = peer.sshHost();
    EXPECT_EQ(shown.find<QLabel>("sftpToolbarTitle")->text().toStdString(), host.user + "@" + host.address);
    EXPECT_EQ(shown.pillText(), "LIVE");
    EXPECT_EQ(shown.find<KestrixPill>("sftpStatusPill")->fill(), T::greenTint);
    // Back and Forward are enabled although nothing has been visited yet. Their state follows
    // whether the session is busy, not whether there is history to walk.
    for (const char* name : {"sftpBackButton", "sftpForwardButton", "sftpUpButton", "sftpRefreshButton"}) {
        EXPECT_TRUE(shown.find(name)->isEnabled()) << name;
    }
    EXPECT_FALSE(shown.visible("sftpErrorBanner"));
    EXPECT_FALSE(shown.visible("sftpBusyIndicator"));
    EXPECT_FALSE(shown.visible("sftpTransferQueuePlaceholder"));
    // With nothing selected, the selection capsule and Delete are hidden while Select All stays.
    EXPECT_FALSE(shown.visible("sftpSelectionCapsule"));
    EXPECT_TRUE(shown.visible("sftpSelectAllPlaceholder"));
    EXPECT_FALSE(shown.visible("sftpDeleteSelectionPlaceholder"));
    // The number is that of active transfers, not of rows in the queue: the queue test reads 0
    // again after a finished upload whose queue is still on screen.
    EXPECT_EQ(shown.find<QAbstractButton>("sftpQueueButton")->text().toStdString(),
              state.localizedFormat("sftp.queueButton", {std::int64_t{0}}));
    EXPECT_EQ(shown.find<QListWidget>("testFileList")->count(), 3);
    test::saveScreenshot(*shown.screen, "sftp-connected");

    // The list's drop target reports its hover once per change.
    QSignalSpy dropChanges(shown.screen.get(), &SFTPSessionScreen::dropTargetedChanged);
    // Three calls give two signals: true is a change, the second true is not, and false is a
    // change again.
    shown.screen->setDropTargeted(true);
    shown.screen->setDropTargeted(true);
    EXPECT_TRUE(shown.screen->isDropTargeted());
    shown.screen->setDropTargeted(false);
    ASSERT_EQ(dropChanges.count(), 2);
    EXPECT_EQ(dropChanges.at(0).at(0).toBool(), true);
    EXPECT_EQ(dropChanges.at(1).at(0).toBool(), false);

    // A second screen of the connected session shows it as it is, without connecting again.
    ASSERT_EQ(connectLogCount(state), 1u);
    {
        ShownScreen second(peer, host);
        second.screen->show();
        Runner::settle();
        Runner::settle();
        // Opening a session for the same host hands out the existing one, which is why the second
        // screen can show LIVE without a new log row.
        EXPECT_EQ(second.session, shown.session);
        EXPECT_TRUE(session.isConnected());
        EXPECT_EQ(second.pillText(), "LIVE");
    }
    EXPECT_EQ(connectLogCount(state), 1u);

    // Every keystroke in the search field reaches the session, which filters by it.
    auto* field = shown.find<KestrixSearchField>("sftpSearchField");
    // The lookup key is itself a text in one language. Going through localizedText() keeps the
    // check valid for whichever language is set.
    EXPECT_EQ(field->lineEdit()->placeholderText().toStdString(), state.localizedText("Caută în listă..."));
    // Two entries are selected and both are listed, so the separate count of visible selected
    // entries stays hidden. It appears once the two numbers differ.
    session.setSelectedEntryIDs({entryID(session, "notes.txt"), entryID(session, "motd.txt")});
    Runner::settle();
    ASSERT_TRUE(shown.visible("sftpSelectionCapsule"));
    EXPECT_FALSE(shown.visible("sftpVisibleSelectionCount"));
    EXPECT_TRUE(shown.visible("sftpDeleteSelectionPlaceholder"));
    QTest::keyClicks(field->lineEdit(), "mo");
    // Checked before settling: the text reaches the session during the key press itself, while the
    // filtered list and the labels need a redraw.
    EXPECT_EQ(session.searchText(), "mo");
    Runner::settle();
    // "mo" matches motd.txt but neither notes.txt nor logs. The selection still holds 2 entries,
    // of which 1 is visible.
    EXPECT_EQ(session.visibleEntries().size(), 1u);
    EXPECT_EQ(shown.find<QLabel>("sftpSelectionCount")->text().toStdString(),
              state.localizedFormat("sftp.selectionCount", {std::int64_t{2}}));
    ASSERT_TRUE(shown.visible("sftpVisibleSelectionCount"));
    EXPECT_EQ(shown.find<QLabel>("sftpVisibleSelectionCount")->text().toStdString(),
              state.localizedFormat("sftp.visibleSelectionCount", {std::int64_t{1}}));

    // A selection wholly hidden by the search: Delete deletes nothing.
    QTest::keyClicks(field->lineEdit(), "tdx");
    Runner::settle();
    // Delete follows the selection, which still exists, while Select All goes because no row is
    // left to select.
    EXPECT_TRUE(shown.visible("sftpDeleteSelectionPlaceholder"));
    EXPECT_FALSE(shown.visible("sftpSelectAllPlaceholder"));
    shown.click("sftpDeleteButton");
    // A deletion under way would make the session busy, so being idle after the click shows that
    // no request was sent and the file checks below are not merely early.
    EXPECT_FALSE(session.isBusy());
    EXPECT_TRUE(fs::exists(peer.remoteRoot() / "notes.txt"));
    EXPECT_TRUE(fs::exists(peer.remoteRoot() / "motd.txt"));

    // A search text set elsewhere reaches the field.
    session.setSearchText("");
    Runner::settle();
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(shown.visible("sftpVisibleSelectionCount"));

    // With the selection visible, Delete first asks, naming what would go; a cancelled question deletes nothing.
    const auto question = [&] { return test::shownSFTPDeleteQuestion(*shown.screen); };
    // Both helpers look the question up again at each use, so no pointer to a closed message box
    // is kept between the steps.
    const auto answer = [&](const char* button) { test::answerSFTPDeleteQuestion(*shown.screen, button); };
    shown.click("sftpDeleteButton");
    ASSERT_NE(question(), nullptr);
    const auto asked = question()->informativeText().toStdString();
    // Two files and no folder are selected, hence the counts 2 and 0.
    EXPECT_NE(asked.find(state.localizedFormat("sftp.delete.counts", {std::int64_t{2}, std::int64_t{0}})), std::string::npos)
        << asked;
    EXPECT_NE(asked.find("notes.txt"), std::string::npos) << asked;
    EXPECT_NE(asked.find("motd.txt"), std::string::npos) << asked;
    // The folder is listed but not selected, so the question must not name it.
    EXPECT_EQ(asked.find("logs"), std::string::npos) << asked;
    test::saveScreenshot(*question(), "sftp-delete-question");
    answer("sftpDeleteQuestion.cancel");
    EXPECT_FALSE(session.isBusy());
    EXPECT_TRUE(fs::exists(peer.remoteRoot() / "notes.txt"));
    EXPECT_TRUE(fs::exists(peer.remoteRoot() / "motd.txt"));

    // Confirmed, the question deletes what it named on the server.
    shown.click("sftpDeleteButton");
    answer("sftpDeleteQuestion.confirm");
    // Waits for the new listing as well as for an idle session. Idle alone could also be true
    // before the deletion has begun.
    ASSERT_TRUE(Runner::runUntil([&] { return !session.isBusy() && session.entries().size() == 1; }));
    EXPECT_FALSE(fs::exists(peer.remoteRoot() / "notes.txt"));
    EXPECT_FALSE(fs::exists(peer.remoteRoot() / "motd.txt"));
    EXPECT_TRUE(fs::exists(peer.remoteRoot() / "logs"));

    // The navigation buttons drive the session's history.
    const auto root = peer.remoteRoot().string();
    const auto parent = peer.remoteRoot().parent_path().string();
    // The path and the idle state have to hold at the same moment, since the next click needs
    // navigation buttons that are enabled again.
    const auto settledAt = [&](const std::string& path) {
        return Runner::runUntil([&] { return !session.isBusy() && session.currentPath() == path; });
    };
    // Up goes from the root to its parent and records the step; Back returns to the root and
    // Forward to the parent. Refresh then lists the same folder, so the path must not move.
    shown.click("sftpUpButton");
    ASSERT_TRUE(settledAt(parent)) << session.currentPath();
    shown.click("sftpBackButton");
    ASSERT_TRUE(settledAt(root)) << session.currentPath();
    shown.click("sftpForwardButton");
    ASSERT_TRUE(settledAt(parent)) << session.currentPath();
    shown.click("sftpRefreshButton");
    ASSERT_TRUE(settledAt(parent)) << session.currentPath();
    EXPECT_FALSE(session.errorText());
}

// The browser's own views fill every place: the list's rows, its rename going to the frame's prompt, a drop
// highlight reported to the frame, and the path bar, sort menu and selection buttons in their places.
TEST(SFTPSessionScreen, TheStandardPartsFillThePlacesAndTalkToTheFrame) {
    test::SFTPPeerState peer;
    ShownScreen shown(peer, peer.sshHost(), standardSFTPSessionScreenParts());
    auto& session = *shown.session;
    shown.screen->resize(1240, 640);
    shown.screen->show();
    ASSERT_TRUE(test::SFTPPeerState::waitForListing(session)) << session.statusText();
    Runner::settle();
    auto* list = shown.find<SFTPFileList>("sftpFileList");
    ASSERT_NE(list, nullptr);
    // One row for each entry that passes the search; with no search text that is the whole
    // listing.
    EXPECT_EQ(list->rowPaths().size(), session.visibleEntries().size());
    ASSERT_NE(shown.screen->findChild<SFTPPathBar*>(), nullptr);
    EXPECT_EQ(shown.screen->findChild<SFTPPathBar*>()->parentWidget()->objectName(), "sftpPathCapsule");
    EXPECT_NE(shown.screen->findChild<SFTPSortMenu*>(), nullptr);
    EXPECT_NE(shown.screen->findChild<SFTPSelectAllButton*>(), nullptr);
    for (const char* placeholder : {"sftpFileListPlaceholder", "sftpPathBarPlaceholder", "sftpSortMenuPlaceholder",
                                    "sftpSelectAllPlaceholder"}) {
        EXPECT_EQ(shown.find(placeholder), nullptr) << placeholder;
    }
    test::saveScreenshot(*shown.screen, "sftp-screen-standard");
    // A path cut for lack of room gets all the room the flexible spaces around it could give up.
    auto* capsule = shown.find("sftpPathCapsule");
    auto* back = shown.find("sftpBackButton");
    // Only a path that does not fit is checked, which depends on the length of the peer's root
    // path and on the font. The gap between the capsule and the Back button may then be at most 10
    // + 2 * 8 = 26 pixels; a wider one would mean that unused space was kept from the path.
    if (capsule->width() < capsule->sizeHint().width()) {
        EXPECT_LE(back->x() - (capsule->x() + capsule->width()), 10 + 2 * 8);
    }

    // Too narrow for every title and a readable path: the buttons keep their glyphs, the titles become hover help.
    auto* refresh = shown.find<QAbstractButton>("sftpRefreshButton");
    EXPECT_EQ(refresh->text(), "⟳ Refresh");
    shown.screen->resize(880, 640);
    Runner::settle();
    EXPECT_EQ(refresh->text(), "⟳");
    EXPECT_EQ(refresh->toolTip(), "⟳ Refresh");
    EXPECT_EQ(shown.find<QAbstractButton>("sftpDeleteButton")->text(), "🗑");
    EXPECT_GE(capsule->width(), 150);
    // The queue button must still end inside the screen, so the narrow layout may not push it out
    // over the right edge.
    EXPECT_LE(shown.find("sftpQueueButton")->geometry().right(), shown.screen->width());
    test::saveScreenshot(*shown.screen, "sftp-screen-narrow");
    shown.screen->resize(1240, 640);
    Runner::settle();
    EXPECT_EQ(refresh->text(), "⟳ Refresh");
    // The tooltip stands in for a missing title only, so it has to be emptied when the title comes
    // back.
    EXPECT_TRUE(refresh->toolTip().isEmpty());

    const auto notes = std::find_if(session.entries().begin(), session.entries().end(),
                                    [](const SFTPDirectoryEntry& entry) { return entry.name == "notes.txt"; });
    ASSERT_NE(notes, session.entries().end());
    // The menu is built but not opened. Triggering its action directly runs the same handler
    // without a popup that would wait for input.
    auto* menu = list->makeContextMenu(*notes);
    const auto actions = menu->actions();
    const auto rename = std::find_if(actions.begin(), actions.end(), [&](QAction* action) {
        return action->text().toStdString() == peer.state().localizedText("Rename");
    });
    ASSERT_NE(rename, actions.end());
    (*rename)->trigger();
    Runner::settle();
    // The request travelled from the list's menu to the frame, which now holds both the prompt and
    // the entry it is about.
    EXPECT_TRUE(shown.screen->showingRenamePrompt());
    ASSERT_TRUE(shown.screen->renameTarget().has_value());
    EXPECT_EQ(shown.screen->renameTarget()->name, "notes.txt");
    // Rejecting acts as a cancel and takes the window-modal prompt away before the drag steps.
    shown.screen->renamePrompt()->reject();
    Runner::settle();

    QTemporaryDir local;
    const QString dropped = local.filePath("drop.txt");
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before it is dragged.
    std::ofstream(dropped.toStdString()) << "x";
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(dropped)});
    // A hand-made event sent straight to the list, as no real drag can be relied on in a test. It
    // refers to `files` without owning it, so the mime data must live until the event has been
    // handled. Delivery is synchronous, which is why no settle follows.
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    EXPECT_TRUE(shown.screen->isDropTargeted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(list, &leave);
    EXPECT_FALSE(shown.screen->isDropTargeted());
}

TEST(SFTPSessionScreen, PromptsCreateAndRenameEntriesOnTheServer) {
    test::SFTPPeerState peer;
    auto& state = peer.state();
    ShownScreen shown(peer, peer.sshHost());
    auto& session = *shown.session;
    shown.screen->show();
    ASSERT_TRUE(test::SFTPPeerState::waitForListing(session)) << session.statusText();

    // New folder: a window-modal alert naming the current folder; the typed name is created as typed.
    shown.click("sftpNewFolderButton");
    auto* prompt = shown.screen->newFolderPrompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(shown.screen->showingNewFolderPrompt());
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->windowModality(), Qt::WindowModal);
    EXPECT_EQ(prompt->titleLabel()->text().toStdString(), state.localizedText("Folder nou"));
    EXPECT_EQ(prompt->messageLabel()->text().toStdString(),
              state.localizedFormat("sftp.createFolder.message", {session.currentPath()}));
    EXPECT_EQ(prompt->field()->placeholderText().toStdString(), state.localizedText("Nume folder"));
    // Each key press is mirrored into the screen's newFolderName(), so the name is readable there
    // before the prompt is confirmed.
    QTest::keyClicks(prompt->field(), "reports");
    EXPECT_EQ(shown.screen->newFolderName(), "reports");
    Runner::settle();
    test::saveScreenshot(*prompt, "sftp-new-folder-prompt");
    QTest::mouseClick(prompt->confirmButton(), Qt::LeftButton);
    // The prompt is gone as soon as the click returns. `prompt` must not be used after this point
    // and is fetched anew for the next opening.
    EXPECT_EQ(shown.screen->newFolderPrompt(), nullptr);
    EXPECT_EQ(shown.screen->newFolderName(), "");
    EXPECT_FALSE(shown.screen->showingNewFolderPrompt());
    // The server creates the folder later, so the test waits for the directory itself, and for an
    // idle session before it starts the next operation.
    ASSERT_TRUE(Runner::runUntil([&] { return fs::is_directory(peer.remoteRoot() / "reports") && !session.isBusy(); }));

    // Cancelling leaves the name empty for the next opening and creates nothing.
    shown.click("sftpNewFolderButton");
    prompt = shown.screen->newFolderPrompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->field()->text(), "");
    QTest::keyClicks(prompt->field(), "scratch");
    QTest::mouseClick(prompt->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(shown.screen->newFolderName(), "");
    Runner::settle();
    // Idle after a settle means that no request was started, so the missing folder is not just one
    // that has yet to arrive.
    EXPECT_FALSE(session.isBusy());
    EXPECT_FALSE(fs::exists(peer.remoteRoot() / "scratch"));

    // Two entries selected: View and Rename do nothing.
    session.setSelectedEntryIDs({entryID(session, "notes.txt"), entryID(session, "motd.txt")});
    shown.click("sftpViewButton");
    shown.click("sftpRenameButton");
    EXPECT_EQ(shown.screen->renamePrompt(), nullptr);
    EXPECT_FALSE(session.isLoadingPreview());

    // One folder selected: View does nothing, Rename opens the prompt filled with its name.
    session.setSelectedEntryIDs({entryID(session, "logs")});
    shown.click("sftpViewButton");
    // A preview can exist as a load in the session or as a sheet on screen, so both are ruled out.
    EXPECT_FALSE(session.isLoadingPreview());
    EXPECT_EQ(shown.screen->previewSheet(), nullptr);
    shown.click("sftpRenameButton");
    auto* rename = shown.screen->renamePrompt();
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->windowModality(), Qt::WindowModal);
    EXPECT_EQ(rename->field()->text(), "logs");
    EXPECT_EQ(shown.screen->renameName(), "logs");
    ASSERT_TRUE(shown.screen->renameTarget());
    EXPECT_EQ(shown.screen->renameTarget()->name, "logs");
    EXPECT_EQ(rename->messageLabel()->text().toStdString(), state.localizedFormat("sftp.rename.message", {std::string("logs")}));
    // The field opens with the old name in it and typing appends; without clearing it the new name
    // would be "logsarchive".
    rename->field()->clear();
    QTest::keyClicks(rename->field(), "archive");
    QTest::mouseClick(rename->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(shown.screen->renamePrompt(), nullptr);
    EXPECT_EQ(shown.screen->renameName(), "");
    EXPECT_FALSE(shown.screen->renameTarget());
    ASSERT_TRUE(Runner::runUntil([&] { return fs::is_directory(peer.remoteRoot() / "archive") && !session.isBusy(); }));
    EXPECT_FALSE(fs::exists(peer.remoteRoot() / "logs"));

    // The list's context menu opens the same prompt; cancelling clears it and renames nothing.
    auto entries = session.entries();
    // `entries` is a copy, so the iterator stays valid even if the session lists the folder again
    // while the prompt is open.
    const auto notes = std::find_if(entries.begin(), entries.end(), [](const auto& entry) { return entry.name == "notes.txt"; });
    ASSERT_NE(notes, entries.end());
    shown.screen->beginRename(*notes);
    rename = shown.screen->renamePrompt();
    ASSERT_NE(rename, nullptr);
    // Typed after the existing name: "notes.txt" plus "-old" gives "notes.txt-old".
    QTest::keyClicks(rename->field(), "-old");
    EXPECT_EQ(shown.screen->renameName(), "notes.txt-old");
    QTest::mouseClick(rename->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(shown.screen->renameName(), "");
    EXPECT_FALSE(shown.screen->renameTarget());
    EXPECT_FALSE(shown.screen->showingRenamePrompt());
    Runner::settle();
    EXPECT_TRUE(fs::exists(peer.remoteRoot() / "notes.txt"));
}

// Three hosts of one peer bring out the three pill texts: SYNC while busy, OFF when not connected,
// LIVE when connected. The first two screens live in their own scopes and are gone before the next
// one is built.
TEST(SFTPSessionScreen, ErrorBannerBusyIndicatorAndPillFollowTheSession) {
    test::SFTPPeerState peer;

    // Connecting to a port that never answers: busy over an empty list, navigation off, "SYNC".
    {
        ShownScreen connecting(peer, peer.silentHost());
        connecting.screen->show();
        // This host does not answer, so the session stays busy until the test ends the attempt,
        // and the busy state can be inspected without a race.
        ASSERT_TRUE(Runner::runUntil([&] { return connecting.session->isBusy(); }));
        Runner::settle();
        EXPECT_TRUE(connecting.visible("sftpBusyIndicator"));
        EXPECT_EQ(connecting.pillText(), "SYNC");
        EXPECT_EQ(connecting.find<KestrixPill>("sftpStatusPill")->fill(), T::surfaceActive);
        EXPECT_FALSE(connecting.find("sftpBackButton")->isEnabled());
        EXPECT_FALSE(connecting.find("sftpRefreshButton")->isEnabled());
        // The file operations stay enabled.
        EXPECT_TRUE(connecting.find("sftpNewFolderButton")->isEnabled());
        EXPECT_TRUE(connecting.find("sftpQueueButton")->isEnabled());
        test::saveScreenshot(*connecting.screen, "sftp-connecting");
        // The server goes away: the attempt ends and the indicator with it.
        peer.silent.acceptor.close();
        ASSERT_TRUE(Runner::runUntil([&] { return !connecting.session->isBusy(); }));
        Runner::settle();
        EXPECT_FALSE(connecting.visible("sftpBusyIndicator"));
        EXPECT_EQ(connecting.pillText(), "OFF");
    }

    // A refused connection: a red banner over no listing and "OFF".
    {
        ShownScreen refused(peer, peer.closedHost());
        refused.screen->show();
        // The error alone is not enough: while the session is still busy the pill would read SYNC
        // instead of OFF.
        ASSERT_TRUE(Runner::runUntil([&] { return refused.session->errorText() && !refused.session->isBusy(); }));
        Runner::settle();
        ASSERT_TRUE(refused.visible("sftpErrorBanner"));
        auto* banner = refused.find<SFTPErrorBanner>("sftpErrorBanner");
        EXPECT_EQ(banner->fill(), T::redTint);
        // The banner passes the error through visibleText(), so the expected text has to go
        // through it as well.
        EXPECT_EQ(banner->fullText(), visibleText(QString::fromStdString(*refused.session->errorText())));
        EXPECT_EQ(refused.pillText(), "OFF");
        // Navigation is enabled again although nothing is connected; being busy is what turned it
        // off above.
        EXPECT_TRUE(refused.find("sftpBackButton")->isEnabled());
    }

    // A failed operation over a listing: an orange banner, dismissed with its button.
    ShownScreen shown(peer, peer.sshHost());
    auto& session = *shown.session;
    shown.screen->show();
    ASSERT_TRUE(test::SFTPPeerState::waitForListing(session)) << session.statusText();
    // A name with a slash is refused, and the error is there after a plain settle, without waiting
    // for the server. The line break is in the name so that it turns up in the error text.
    session.createFolder("nested/name\nwith a line break");
    Runner::settle();
    ASSERT_TRUE(session.errorText());
    ASSERT_TRUE(shown.visible("sftpErrorBanner"));
    auto* banner = shown.find<SFTPErrorBanner>("sftpErrorBanner");
    // Red is the fill of the refused connection above. Here the session is still connected, so the
    // banner takes the other look and the pill stays LIVE.
    EXPECT_EQ(banner->fill(), sftpErrorBannerLook(true).fill);
    EXPECT_NE(banner->fill(), T::redTint);
    // The line break in the data is shown, not obeyed.
    EXPECT_TRUE(banner->fullText().contains(QChar(0x240A)));
    EXPECT_EQ(shown.pillText(), "LIVE");
    test::saveScreenshot(*shown.screen, "sftp-error");
    QTest::mouseClick(banner->dismissButton(), Qt::LeftButton);
    // Dismissing clears the error in the session at once; the banner itself disappears with the
    // next redraw.
    EXPECT_FALSE(session.errorText());
    Runner::settle();
    EXPECT_FALSE(shown.visible("sftpErrorBanner"));

    // A long error text is cut to three lines that end in an ellipsis.
    session.createFolder("a/" + std::string(900, 'x'));
    Runner::settle();
    ASSERT_TRUE(shown.visible("sftpErrorBanner"));
    // The label's text holds its own line breaks, one for each drawn line, so splitting it gives
    // the lines as shown.
    const auto lines = banner->message()->text().split('\n');
    EXPECT_EQ(lines.size(), SFTPErrorBanner::maximumLines);
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << lines.back().toStdString();
    // Three lines are expected; the fourth line spacing is slack for margins and rounding.
    EXPECT_LE(banner->message()->height(), QFontMetrics(banner->message()->font()).lineSpacing() * 4);
    QTest::mouseClick(banner->dismissButton(), Qt::LeftButton);
    Runner::settle();
    EXPECT_FALSE(shown.visible("sftpErrorBanner"));
}

TEST(SFTPSessionScreen, QueuePlaceAndPreviewSheetFollowTheSession) {
    test::SFTPPeerState peer;
    auto& state = peer.state();
    ShownScreen shown(peer, peer.sshHost());
    auto& session = *shown.session;
    shown.screen->show();
    ASSERT_TRUE(test::SFTPPeerState::waitForListing(session)) << session.statusText();

    // The queue button toggles the queue even with no transfers; the queue's place stays hidden.
    const bool expanded = session.isTransferQueueExpanded();
    // Two clicks, there and back, compared with the state read beforehand, so the test does not
    // depend on how the queue starts and leaves it as it was.
    shown.click("sftpQueueButton");
    EXPECT_EQ(session.isTransferQueueExpanded(), !expanded);
    shown.click("sftpQueueButton");
    EXPECT_EQ(session.isTransferQueueExpanded(), expanded);
    EXPECT_FALSE(shown.visible("sftpTransferQueuePlaceholder"));

    // An upload puts the queue in its place and lands on the server.
    test::TemporaryDirectory local{"ui-sftp-local"};
    std::ofstream(local.path() / "upload.txt") << "payload\n";
    session.enqueueUploads({local.path() / "upload.txt"});
    Runner::settle();
    EXPECT_TRUE(shown.visible("sftpTransferQueuePlaceholder"));
    // Both conditions are needed: the file can exist while it is still being written, and a count
    // of 0 is also reached by a transfer that failed.
    ASSERT_TRUE(Runner::runUntil([&] { return session.activeTransferCount() == 0 && fs::exists(peer.remoteRoot() / "upload.txt"); }));
    Runner::settle();
    // The finished item stays in the queue, so its place stays visible although no transfer is
    // active.
    EXPECT_TRUE(shown.visible("sftpTransferQueuePlaceholder"));
    EXPECT_EQ(test::readFileText(peer.remoteRoot() / "upload.txt"), "payload\n");
    EXPECT_EQ(shown.find<QAbstractButton>("sftpQueueButton")->text().toStdString(),
              state.localizedFormat("sftp.queueButton", {std::int64_t{0}}));

    // View on one file presents the sheet; closing it lets go of the preview, loaded or not.
    session.setSelectedEntryIDs({entryID(session, "motd.txt")});
    shown.click("sftpViewButton");
    ASSERT_TRUE(Runner::runUntil([&] { return shown.screen->previewSheet() != nullptr; }));
    // The sheet may open while the file is still loading or after it has arrived; which one is
    // seen here depends on timing.
    EXPECT_TRUE(session.isLoadingPreview() || session.previewDocument());
    auto* sheet = shown.screen->previewSheet();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_NE(sheet->findChild<QWidget*>("sftpPreviewSheetPlaceholder"), nullptr);
    // Escape closes the sheet and drops the preview within the key press, so the checks below need
    // no settle. `sheet` is not to be used afterwards.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(session.isLoadingPreview());
    EXPECT_FALSE(session.previewDocument());
    EXPECT_EQ(shown.screen->previewSheet(), nullptr);
    // The read that was under way may end late. Its result must not bring the sheet back.
    ASSERT_TRUE(Runner::runUntil([&] { return !session.isBusy(); }));
    Runner::settle();
    EXPECT_EQ(shown.screen->previewSheet(), nullptr);

    // Opened again, the sheet closes when the session lets go of the preview itself.
    shown.click("sftpViewButton");
    // Waits for the load to finish, so that the close below acts on a complete document and not on
    // a running load.
    ASSERT_TRUE(Runner::runUntil([&] { return session.previewDocument().has_value() && !session.isLoadingPreview(); }));
    Runner::settle();
    ASSERT_NE(shown.screen->previewSheet(), nullptr);
    EXPECT_TRUE(shown.screen->isPreviewPresented());
    // Setting the value it already has must leave the loaded document alone.
    shown.screen->setPreviewPresented(true);
    EXPECT_TRUE(session.previewDocument().has_value());
    // The opposite direction to Escape: the session changes first and the screen follows with its
    // next redraw, hence the settle.
    session.closePreview();
    Runner::settle();
    EXPECT_EQ(shown.screen->previewSheet(), nullptr);
}

}  // namespace sftp_session_screen_test
}  // namespace kestrix
