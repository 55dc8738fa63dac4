#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <QLabel>
#include <QListWidget>

#include "SFTPSessionScreenTestSupport.hpp"
#include "ui/sftp/SFTPScreen.hpp"
#include "ui/sftp/SFTPSessionScreen.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixPill.hpp"

namespace kestrix {
namespace {

using Runner = test::ShellBarsState;

QStringList listedNames(QWidget& screen) {
    QStringList names;
    if (auto* list = screen.findChild<QListWidget*>("testFileList")) {
        for (int row = 0; row < list->count(); ++row) names << list->item(row)->text();
    }
    names.sort();
    return names;
}

std::size_t connectLogCount(const AppState& state) {
    return std::count_if(state.logs().begin(), state.logs().end(),
                         [](const LogRow& row) { return row.message == "SFTP session connected"; });
}

TEST(SFTPScreen, ChoosesTheHostFromTheTabOrTheSelectionAndKeepsEachSession) {
    test::SFTPPeerState peer;
    auto& state = peer.state();
    SFTPScreen screen(state, test::entryListParts());
    screen.resize(1180, 520);
    screen.show();
    Runner::settle();

    // Nothing selected: the empty state, and no session is made.
    EXPECT_EQ(screen.sessionScreen(), nullptr);
    ASSERT_TRUE(screen.emptyState()->isVisible());
    EXPECT_EQ(screen.findChild<QLabel*>("sftpEmptyTitle")->text(),
              QString::fromStdString(state.localizedText("Nu există o conexiune SSH selectată pentru SFTP")));
    test::saveScreenshot(screen, "sftp-empty");

    // An RDP-only host stays on the empty state.
    state.setSelectedHostID(peer.rdpHost().id);
    Runner::settle();
    EXPECT_EQ(screen.sessionScreen(), nullptr);
    EXPECT_TRUE(screen.emptyState()->isVisible());
    EXPECT_TRUE(state.sftpSessionsBySessionID().empty());

    // The selected SSH host: its shared session, keyed by the host, connects as the screen appears.
    const auto host = peer.sshHost();
    state.setSelectedHostID(host.id);
    ASSERT_TRUE(Runner::runUntil([&] { return screen.sessionScreen() != nullptr; }));
    auto* shared = screen.sessionScreen();
    EXPECT_FALSE(screen.emptyState()->isVisible());
    EXPECT_EQ(shared->screenSessionID(), host.id);
    EXPECT_EQ(shared->sessionPointer(), state.sftpSessionsBySessionID().at(host.id));
    ASSERT_TRUE(test::SFTPPeerState::waitForListing(shared->session())) << shared->session().statusText();
    ASSERT_TRUE(Runner::runUntil([&] { return listedNames(*shared).size() == 3; }));
    EXPECT_EQ(listedNames(*shared), (QStringList{"logs", "motd.txt", "notes.txt"}));
    const auto sharedPath = shared->session().currentPath();
    EXPECT_EQ(sharedPath, peer.remoteRoot().string());

    // Unrelated changes choose again but keep the screen and its session.
    state.appendLog(AppLogEvent{});
    Runner::settle();
    Runner::settle();
    EXPECT_EQ(screen.sessionScreen(), shared);

    // An SFTP tab of the same host has a session of its own, connected for the new screen.
    state.openAdditionalTab(host, AppRoute::sftp, false);
    ASSERT_TRUE(Runner::runUntil([&] { return screen.sessionScreen() != nullptr && screen.sessionScreen() != shared; }));
    auto* tabScreen = screen.sessionScreen();
    const auto tabKey = tabScreen->screenSessionID();
    EXPECT_NE(tabKey, host.id);
    EXPECT_NE(tabScreen->sessionPointer(), state.sftpSessionsBySessionID().at(host.id));
    ASSERT_TRUE(test::SFTPPeerState::waitForListing(tabScreen->session())) << tabScreen->session().statusText();
    tabScreen->session().setSelectedEntryIDs({tabScreen->session().entries().front().id()});
    EXPECT_EQ(connectLogCount(state), 2u);

    // Back on a tab without an SFTP key (the home tab, the host still selected): the host's shared session
    // as it was left, with no new connection.
    state.selectTab(state.routeTab(AppRoute::home).id);
    ASSERT_TRUE(Runner::runUntil([&] { return screen.sessionScreen() != nullptr && screen.sessionScreen()->screenSessionID() == host.id; }));
    auto* again = screen.sessionScreen();
    Runner::settle();
    EXPECT_TRUE(again->session().isConnected());
    EXPECT_EQ(again->session().currentPath(), sharedPath);
    EXPECT_TRUE(again->session().selectedEntryIDs().empty());
    EXPECT_EQ(connectLogCount(state), 2u);
    // The tab's session kept its own selection.
    EXPECT_EQ(state.sftpSessionsBySessionID().at(tabKey)->selectedEntryIDs().size(), 1u);
}

}  // namespace
}  // namespace kestrix
