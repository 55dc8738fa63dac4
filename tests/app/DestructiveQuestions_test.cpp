/*
 * Opens three delete questions in the running window, presses Enter on each and checks that
 * nothing was deleted. A snippet and a host folder are asked about from their menus, and a remote
 * file from the file browser of a tab connected to a real SSH server. For each question a helper
 * is set up first, then the deletion is triggered, and the test waits until the box has been
 * answered. Both the focused and the clicked button must be the cancelling one, and the item is
 * then looked up again. The third part depends on a live session, so the server's host key has to
 * be accepted on the way.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Application.hpp"
#include "app/AppWindowTestSupport.hpp"
#include "app/MainWindow.hpp"
#include "peers/SSHDPeer.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/automation/SnippetsScreen.hpp"
#include "ui/sftp/SFTPFileList.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/HostListView.hpp"
#include "ui/shell/SidebarView.hpp"
#include "ui/shell/StandardShellParts.hpp"
#include "ui/terminal/HostKeyTrustBar.hpp"

namespace kestrix::app {
// Named: the app tests are compiled in unity batches.
namespace destructive_questions {

using Case = SSHConnectionState::Case;
using window_test::localOptions;
using window_test::runUntil;
using window_test::saveScreenshot;

using EnterOnNextQuestion = window_test::NextMessageBox;

// Every question whose answer destroys something keeps it on Enter: a snippet, a folder of hosts and a file on
// the server, each asked in the window as the user meets it.
TEST(DestructiveQuestions, EnterOnEachQuestionKeepsWhatItWouldDestroy) {
    // QApplication keeps references to argc and argv, so they are locals that outlive it.
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QTemporaryDir remote;
    // Resolved to its real path, because a temporary folder may lie behind a symbolic link.
    const std::filesystem::path remoteFolder = std::filesystem::canonical(remote.path().toStdString());
    std::ofstream(remoteFolder / "keep.txt") << "kept\n";
    test::SSHDPeer::Options peerOptions;
    // The -d option sets the folder in which the SFTP session starts, so the file browser opens
    // where keep.txt is.
    peerOptions.sftpSubsystem = "internal-sftp -d " + remoteFolder.string();
    test::SSHDPeer peer(peerOptions);

    Application app(localOptions());
    auto& state = app.state();
    MainWindow window(state);
    window.setShellView(new AppShellView(state, standardShellParts(app.sharedMacroRuns())));
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // A snippet, from its card's menu.
    ASSERT_FALSE(state.snippets().empty());
    const auto snippetCount = state.snippets().size();
    state.navigate(AppRoute::snippets);
    SnippetsScreen* snippets = nullptr;
    // The screen is looked up again on each turn, since navigation may not have built it yet, and
    // the pointer is kept for the steps below.
    ASSERT_TRUE(runUntil([&] { return (snippets = window.findChild<SnippetsScreen*>()) && !snippets->cards().empty(); }));
    {
        auto* remove = snippets->cards().front()->overflowMenu()->actions().back();
        // The action is picked by its position, so its text is checked before it is triggered; a
        // reordered menu fails here instead of running another action.
        ASSERT_EQ(remove->text(), "Delete");
        // Has to exist before the trigger, so that it is already waiting when the question opens.
        EnterOnNextQuestion enter("question-delete-snippet");
        remove->trigger();
        ASSERT_TRUE(runUntil([&] { return enter.answered; }));
        // Checks the focus as well as the click: Enter has to land on the cancelling button
        // because the question opens with it focused.
        EXPECT_EQ(enter.focusedButtonText, "Anulează");
        EXPECT_EQ(enter.clickedButtonText, "Anulează");
    }
    // Lets work still queued by the answer run first, so a late deletion would show in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(state.snippets().size(), snippetCount);

    // A folder of hosts, from its header's menu in the sidebar.
    const auto folder = state.createHostFolder("Lab");
    state.navigate(AppRoute::home);
    SidebarView* sidebar = nullptr;
    FolderHeaderView* header = nullptr;
    ASSERT_TRUE(runUntil([&] {
        sidebar = window.findChild<SidebarView*>();
        header = sidebar ? sidebar->hostList()->folderHeader(folder.id) : nullptr;
        return header != nullptr;
    }));
    {
        EnterOnNextQuestion enter("question-delete-folder");
        header->makeContextMenu()->findChild<QAction*>("folderDelete")->trigger();
        ASSERT_TRUE(runUntil([&] { return enter.answered; }));
        EXPECT_EQ(enter.focusedButtonText, "Anulează");
        EXPECT_EQ(enter.clickedButtonText, "Anulează");
    }
    // The question must be closed before the folder is looked up, so the check comes after its
    // answer has been dealt with.
    ASSERT_TRUE(runUntil([&] { return sidebar->openDeleteConfirmation() == nullptr; }));
    EXPECT_TRUE(state.hostFolder(folder.id));

    // A file on the server, from the file browser of a live tab.
    state.openSSHConsole(peer.host(), peer.port(), peer.username(),
                         SSHAuthMethod::privateKey(peer.clientPrivateKeyPath().string()), std::string("web"), true);
    ASSERT_TRUE(runUntil([&] { return state.activeTerminalSessionModel() != nullptr; }));
    const auto session = state.activeTerminalSessionModel();
    // Gives the accept button of a trust bar that is visible, or null while there is none, so it
    // serves both as a condition to wait on and as the target of the click.
    const auto trustAction = [&]() -> QWidget* {
        for (auto* bar : window.findChildren<HostKeyTrustBar*>()) {
            if (bar->isVisible()) return bar->findChild<QWidget*>("hostKeyTrustBar.action");
        }
        return nullptr;
    };
    // The server's key is unknown to this application, so the connection stops and asks. The click
    // waits until the session is idle and the button can be seen.
    ASSERT_TRUE(runUntil([&] { return session->pendingHostKeyState() && !session->isBusy() && trustAction(); }))
        << session->transcriptText();
    QTest::mouseClick(trustAction(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return session->connectionState().stateCase() == Case::connected && !session->isBusy(); }))
        << session->transcriptText();
    QTest::mouseClick(window.findChild<QAbstractButton*>("rail.sftp"), Qt::LeftButton);
    SFTPFileList* files = nullptr;
    // Finds a row by the last part of the path stored in the item, so "/a/b/keep.txt" matches
    // "keep.txt". A path without a slash is compared whole, as npos + 1 is 0. `files` must be set
    // before the call.
    const auto rowOf = [&](const std::string& file) -> std::optional<QRect> {
        auto* view = files->listView();
        for (int index = 0; index < view->count(); ++index) {
            const auto path = view->item(index)->data(Qt::UserRole + 1).toString().toStdString();
            if (path.substr(path.find_last_of('/') + 1) == file) return view->visualItemRect(view->item(index));
        }
        return std::nullopt;
    };
    ASSERT_TRUE(runUntil([&] {
        files = window.findChild<SFTPFileList*>("sftpFileList");
        // The order matters: rowOf uses `files`, so the null check has to come first.
        return files && files->isVisible() && rowOf("keep.txt");
    }));
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // list itself. It selects the file that the delete button acts on.
    QTest::mouseClick(files->listView()->viewport(), Qt::LeftButton, {}, rowOf("keep.txt")->center());
    {
        EnterOnNextQuestion enter("question-delete-sftp");
        QTest::mouseClick(window.findChild<QAbstractButton*>("sftpDeleteButton"), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return enter.answered; }));
        EXPECT_EQ(enter.focusedButtonText, "Anulează");
        EXPECT_EQ(enter.clickedButtonText, "Anulează");
    }
    ASSERT_TRUE(runUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
    // Looks at the server's folder itself, then at the list, because either alone could still show
    // the file after a deletion.
    EXPECT_TRUE(std::filesystem::exists(remoteFolder / "keep.txt"));
    EXPECT_TRUE(rowOf("keep.txt").has_value());

    // Ends the session while the server and the application still exist. The result of the wait is
    // ignored, so a slow disconnect does not fail the test.
    session->disconnect();
    runUntil([&] { return !session->isBusy(); });
}

}  // namespace destructive_questions
}  // namespace kestrix::app
