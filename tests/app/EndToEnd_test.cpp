#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QFileDialog>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/Application.hpp"
#include "app/AppWindowTestSupport.hpp"
#include "app/MainWindow.hpp"
#include "peers/SSHDPeer.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/dashboard/DashboardHostCard.hpp"
#include "ui/dashboard/DashboardScreen.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/HostRowView.hpp"
#include "ui/shell/StandardShellParts.hpp"
#include "ui/shell/TabBarView.hpp"
#include "automation/MacroRunEngine.hpp"
#include "ui/automation/MacrosScreen.hpp"
#include "ui/automation/SnippetsScreen.hpp"
#include "ui/sftp/SFTPFileList.hpp"
#include "ui/terminal/HostKeyTrustBar.hpp"
#include "ui/terminal/TerminalTextView.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix::app {
namespace {

using Case = SSHConnectionState::Case;
using window_test::endSessions;
using window_test::localOptions;
using window_test::runUntil;
using window_test::saveScreenshot;

std::vector<HostRowView*> hostRows(QWidget& window) {
    std::vector<HostRowView*> rows;
    for (auto* row : window.findChildren<HostRowView*>("hostRow")) {
        if (row->isVisible()) rows.push_back(row);
    }
    return rows;
}

// A user's first start adds a host of the test server through the connection sheet and one more into a folder;
// the next start shows them, opening one and trusting its key connects its terminal tab, a typed command's
// answer is painted, and its file browser lists a folder and downloads a file from it.
TEST(EndToEnd, TheNextStartShowsTheSavedHostsAndOpensOneToALiveTerminal) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    // The server's SFTP sessions start in a small tree of their own.
    QTemporaryDir remote;
    std::filesystem::create_directories(std::filesystem::path(remote.path().toStdString()) / "logs");
    std::ofstream(std::filesystem::path(remote.path().toStdString()) / "logs" / "app.log") << "kestrix-sftp\n";
    test::SSHDPeer::Options peerOptions;
    peerOptions.sftpSubsystem = "internal-sftp -d " + std::filesystem::canonical(remote.path().toStdString()).string();
    test::SSHDPeer peer(peerOptions);
    const auto key = SSHAuthMethod::privateKey(peer.clientPrivateKeyPath().string());

    {
        // The first start: "web" is added through the connection sheet of the window, "db" into a folder.
        Application first(localOptions());
        auto& state = first.state();
        MainWindow window(state);
        window.setShellView(new AppShellView(state, standardShellParts()));
        window.resize(1180, 760);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(window.findChild<QAbstractButton*>("sidebarNewConsole"), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return window.findChild<QWidget*>("newConsoleModal") != nullptr; }));
        const auto type = [&](const char* field, const QString& text) {
            auto* edit = window.findChild<QLineEdit*>(field);
            ASSERT_NE(edit, nullptr) << field;
            edit->selectAll();
            QTest::keyClicks(edit, text);
        };
        type("connectionName", "web");
        type("sshHost", QString::fromStdString(peer.host()));
        type("sshPort", QString::number(peer.port()));
        type("sshUser", QString::fromStdString(peer.username()));
        QTest::mouseClick(window.findChild<QAbstractButton*>("authKey"), Qt::LeftButton);
        QCoreApplication::processEvents();
        type("sshKeyPath", QString::fromStdString(peer.clientPrivateKeyPath().string()));
        // The key rows just shown are laid out on the next turns of the loop.
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
        saveScreenshot(window, "app-end-to-end-sheet");
        QTest::mouseClick(window.findChild<QAbstractButton*>("newConsolePrimary"), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return state.hosts().size() == 1 && !state.viewFlags().isNewConsoleOpen; }));
        EXPECT_EQ(state.hosts().front().name, "web");
        EXPECT_FALSE(state.hosts().front().tag.has_value()) << "saved in the host list";

        const auto folder = state.createHostFolder("Lab");
        state.openSSHConsole("localhost", peer.port(), peer.username(), key, std::string("db"), true, std::nullopt,
                             folder.id, true);
        ASSERT_EQ(state.hosts().size(), 2u);
        endSessions(state);
    }

    Application app(localOptions());
    auto& state = app.state();
    ASSERT_EQ(state.hosts().size(), 2u);
    ASSERT_EQ(state.hostFolders().size(), 1u);
    EXPECT_EQ(state.hostFolders().front().name, "Lab");
    MainWindow window(state);
    auto* shell = new AppShellView(state, standardShellParts(app.sharedMacroRuns()));
    window.setShellView(shell);
    window.resize(1180, 720);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Both rows are on view, the folder's one under its open folder.
    ASSERT_TRUE(runUntil([&] { return hostRows(window).size() == 2; }));
    auto rows = hostRows(window);
    const auto web = std::find_if(rows.begin(), rows.end(), [](HostRowView* row) { return row->values().host.name == "web"; });
    const auto db = std::find_if(rows.begin(), rows.end(), [](HostRowView* row) { return row->values().host.name == "db"; });
    ASSERT_NE(db, rows.end());
    EXPECT_EQ((*db)->values().host.folderID, state.hostFolders().front().id);
    ASSERT_NE(web, rows.end());
    saveScreenshot(window, "app-end-to-end-hosts");

    QTest::mouseClick(*web, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return state.activeTerminalSessionModel() != nullptr; }));
    EXPECT_EQ(state.route(), AppRoute::terminal);
    const auto session = state.activeTerminalSessionModel();
    // The server's key is new to this HOME: the user trusts it from the bar, and the tab connects.
    const auto trustAction = [&]() -> QWidget* {
        for (auto* bar : window.findChildren<HostKeyTrustBar*>()) {
            if (bar->isVisible()) return bar->findChild<QWidget*>("hostKeyTrustBar.action");
        }
        return nullptr;
    };
    ASSERT_TRUE(runUntil([&] { return session->pendingHostKeyState() && !session->isBusy() && trustAction(); }))
        << session->transcriptText();
    saveScreenshot(window, "app-end-to-end-trust");
    QTest::mouseClick(trustAction(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return session->connectionState().stateCase() == Case::connected && !session->isBusy(); }))
        << session->transcriptText();

    // Typed into the terminal, answered on its painted grid.
    auto* terminal = window.findChild<TerminalTextView*>("terminalTextView");
    ASSERT_NE(terminal, nullptr);
    ASSERT_TRUE(runUntil([&] { return session->lastObservedPromptLine().has_value() && terminal->canvas()->hasFocus(); }))
        << session->transcriptText();
    QTest::keyClicks(terminal->canvas(), QStringLiteral("echo end-to-$((6*7))"));
    QTest::keyClick(terminal->canvas(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] {
        const auto& lines = terminal->plainLines();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("end-to-42", 0) == 0; });
    })) << session->transcriptText();

    auto* tabBar = window.findChild<TabBarView*>();
    ASSERT_NE(tabBar, nullptr);
    const auto chips = tabBar->chips();
    const auto chip = std::find_if(chips.begin(), chips.end(), [](TabChip* c) { return c->isActive(); });
    ASSERT_NE(chip, chips.end());
    ASSERT_TRUE(runUntil([&] { return (*chip)->dotColour() == KestrixTheme::green; }));
    ASSERT_TRUE(runUntil([&] {
        const auto* value = window.findChild<QLabel*>("statusBar.item.value");
        return value && value->text() == "connected";
    }));
    saveScreenshot(window, "app-end-to-end-connected");

    // The rail's SFTP button shows the tab's file browser; the user opens "logs" and downloads its file.
    QTest::mouseClick(window.findChild<QAbstractButton*>("rail.sftp"), Qt::LeftButton);
    SFTPFileList* files = nullptr;
    const auto rowOf = [&](const std::string& name) -> std::optional<QRect> {
        auto* view = files->listView();
        for (int index = 0; index < view->count(); ++index) {
            const auto path = view->item(index)->data(Qt::UserRole + 1).toString().toStdString();
            if (path.substr(path.find_last_of('/') + 1) == name) return view->visualItemRect(view->item(index));
        }
        return std::nullopt;
    };
    ASSERT_TRUE(runUntil([&] {
        files = window.findChild<SFTPFileList*>("sftpFileList");
        return files && files->isVisible() && rowOf("logs");
    }));
    EXPECT_EQ(state.route(), AppRoute::sftp);
    auto* viewport = files->listView()->viewport();
    const QPoint logs = rowOf("logs")->center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, logs);
    QMouseEvent second(QEvent::MouseButtonDblClick, logs, viewport->mapToGlobal(logs), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(viewport, &second);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, logs);
    ASSERT_TRUE(runUntil([&] { return rowOf("app.log").has_value() && !rowOf("logs"); }));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowOf("app.log")->center());

    // The download asks for a folder in the desktop's file dialog.
    QTemporaryDir downloads;
    bool answered = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        answered = true;
        answer.stop();
        dialog->setDirectory(downloads.path());
        static_cast<QDialog*>(dialog)->accept();
    });
    answer.start(10);
    QTest::mouseClick(window.findChild<QAbstractButton*>("sftpDownloadButton"), Qt::LeftButton);
    EXPECT_TRUE(answered);
    const auto downloaded = std::filesystem::path(downloads.path().toStdString()) / "app.log";
    ASSERT_TRUE(runUntil([&] {
        std::ifstream file(downloaded);
        std::stringstream text;
        text << file.rdbuf();
        return text.str() == "kestrix-sftp\n";
    }));
    saveScreenshot(window, "app-end-to-end-sftp");

    // The rail's snippets and macros buttons show their screens; the built-in health check runs from its card
    // on the active terminal tab's host, each step ending with its own state.
    QTest::mouseClick(window.findChild<QAbstractButton*>("rail.snippets"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return qobject_cast<SnippetsScreen*>(shell->routeScreen()) != nullptr; }));
    QTest::mouseClick(window.findChild<QAbstractButton*>("rail.macros"), Qt::LeftButton);
    MacrosScreen* macros = nullptr;
    ASSERT_TRUE(runUntil([&] {
        macros = qobject_cast<MacrosScreen*>(shell->routeScreen());
        return macros && macros->cards().size() == state.macros().size();
    }));
    const auto health = state.macros().front();
    ASSERT_EQ(health.name, "Health Check");
    ASSERT_TRUE(macros->card(health.id)->runButton()->isEnabled());
    QTest::mouseClick(macros->card(health.id)->runButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return app.macroRuns().hasLiveRun(health.id); }));
    ASSERT_TRUE(runUntil([&] { return !app.macroRuns().hasLiveRun(health.id); }, std::chrono::seconds(120)));
    const auto ran = state.macros().front();
    ASSERT_TRUE(ran.lastRun);
    EXPECT_NE(ran.lastRun->status, Macro::RunStatus::running);
    EXPECT_EQ(ran.lastRun->hostName, "web");
    EXPECT_EQ(ran.steps.front().state, Macro::Step::StepState::success) << ran.steps.front().shortOutput.value_or("");
    macros->toggleExpanded(health.id);
    ASSERT_TRUE(runUntil([&] { return macros->card(health.id) && macros->card(health.id)->stepRows().size() == ran.steps.size(); }));
    // The expanded card is laid out on the next turns of the loop.
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    saveScreenshot(window, "app-end-to-end-macros");

    // The rail's dashboard button shows the dashboard, whose pass probes the saved hosts over connections of
    // their own: the host that answered in the terminal answers the probe too.
    QTest::mouseClick(window.findChild<QAbstractButton*>("rail.dashboard"), Qt::LeftButton);
    EXPECT_EQ(state.route(), AppRoute::dashboard);
    ASSERT_TRUE(runUntil([&] {
        auto* screen = window.findChild<DashboardScreen*>();
        if (!screen || !screen->isVisible()) return false;
        const auto cards = screen->hostCards();
        if (cards.size() != state.hosts().size()) return false;
        return std::any_of(cards.begin(), cards.end(), [](DashboardHostCard* card) {
            const auto pills = card->findChildren<QLabel*>("dashboardHostPill");
            return pills.size() == 3 && pills[0]->text() == "SSH OK" && pills[1]->text() == "Probe FRESH";
        });
    }));
    // The rows of the pass's incidents are laid out on the next turns of the loop.
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    saveScreenshot(window, "app-end-to-end-dashboard");

    endSessions(state);
    if (const auto pooled = state.hostScopedTerminalSessions().object(ran.lastRun->hostID.value_or(UUID::random()),
                                                                      HostScopedSessionPurpose::macro)) {
        pooled->disconnect();
        runUntil([&] { return !pooled->isBusy(); });
    }
}

}  // namespace
}  // namespace kestrix::app
