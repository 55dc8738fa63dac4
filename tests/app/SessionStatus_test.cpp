#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <chrono>
#include <string>

#include "app/AppWindowTestSupport.hpp"
#include "app/LiveTabsTestSupport.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/shell/TabBarView.hpp"
#include "ui/widgets/KestrixPill.hpp"

namespace kestrix::app {
namespace session_status_test {

using Case = SSHConnectionState::Case;
using window_test::LiveTabs;
using window_test::runUntil;
using window_test::settle;

// A split pane whose connect waits for a free connection says so, as a tab in the same state does, in each
// interface language; once a connection is free it connects and the words go.
TEST(SessionStatus, ASplitPaneWaitingForAFreeConnectionSaysSo) {
    LiveTabs window;
    window.open(1);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto tab = window.tabIDs.front();
    // The tab holds the only connection there is.
    window.state().setMaximumConcurrentConnections(1);
    window.state().navigate(AppRoute::split);
    window.state().assignSplitHost(window.host.id, 0);
    const auto waitText = [&] {
        return window.state().localizedFormat("connectionLimit.waiting", {std::int64_t{1}, std::int64_t{1}});
    };
    for (const auto language : {AppLanguage::romanian, AppLanguage::english}) {
        SCOPED_TRACE(std::string(rawValue(language)));
        window.state().setAppLanguage(language);
        QLabel* wait = nullptr;
        EXPECT_TRUE(runUntil([&] {
            wait = window.find<QLabel>("splitPane.wait");
            return wait && wait->text().toStdString() == waitText();
        }, std::chrono::seconds(20))) << (wait ? wait->text().toStdString() : "no wait shown");
        settle();
        window_test::saveScreenshot(window.window(), "app-split-pane-waiting-" + std::string(rawValue(language)));
    }

    // Closing the tab frees its connection: the pane connects and no longer speaks of waiting.
    window.state().closeTab(tab);
    ASSERT_TRUE(runUntil([&] {
        auto* pill = window.find<KestrixPill>("splitPane.status");
        return pill && pill->text().contains(QStringLiteral("LIVE")) && window.find<QLabel>("splitPane.wait") == nullptr;
    }, std::chrono::seconds(30)));
}

// A quick connect to a host with a connected tab, on credentials the server refuses, fails on a tab of its
// own: that tab's dot and pills are its own (not connected, nothing recorded), while the connected tab records.
TEST(SessionStatus, AFailedTabsDotAndPillsFollowItsOwnState) {
    LiveTabs window;
    window.open(1);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto live = window.tabIDs.front();
    const auto liveSession = window.session();
    window.state().updateViewFlags([](AppStateViewFlags& flags) { flags.isRecordingOn = true; });
    auto* canvas = window.terminalView()->canvas();
    ASSERT_TRUE(runUntil([&] { return canvas->hasFocus(); }));
    QTest::keyClicks(canvas, "echo rec-$((1+1))");
    QTest::keyClick(canvas, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return window.find("sessionHeaderBar.recording") != nullptr; }))
        << "the connected tab records";

    window.state().openSSHConsole(window.peer.host(), window.peer.port(), window.peer.username(),
                                  SSHAuthMethod::password("not-the-password"), std::nullopt, false);
    ASSERT_TRUE(runUntil([&] { return window.state().activeTabID() != live; }));
    const auto failedTab = *window.state().activeTabID();
    const auto failed = window.session();
    ASSERT_NE(failed, liveSession) << "the other credentials are tried on a tab of their own";
    ASSERT_TRUE(runUntil([&] {
        return failed->connectionState().stateCase() == Case::failed && !failed->isBusy();
    }, std::chrono::seconds(30))) << failed->transcriptText();
    const auto chipOf = [&](const UUID& tabID) -> TabChip* {
        for (auto* chip : window.window().findChildren<TabChip*>("tabBar.chip")) {
            if (chip->isVisible() && chip->tab().id == tabID) return chip;
        }
        return nullptr;
    };
    // A later quick connect to the host, on the key it logs in with, touches the host's tabs again.
    window.state().openSSHConsole(window.peer.host(), window.peer.port(), window.peer.username(),
                                  SSHAuthMethod::privateKey(window.peer.clientPrivateKeyPath().string()), std::nullopt, false);
    settle();
    window.clickTab(failedTab);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    for (const auto language : {AppLanguage::romanian, AppLanguage::english}) {
        SCOPED_TRACE(std::string(rawValue(language)));
        window.state().setAppLanguage(language);
        ASSERT_TRUE(runUntil([&] { return window.find<KestrixPill>("sessionHeaderBar.pill") != nullptr && chipOf(failedTab); }));
        settle();
        EXPECT_EQ(window.find<KestrixPill>("sessionHeaderBar.pill")->text().toStdString(), "● FAILED");
        EXPECT_EQ(window.find("sessionHeaderBar.recording"), nullptr) << "nothing records the failed tab";
        EXPECT_EQ(chipOf(failedTab)->tab().state, SessionTab::State::disconnected);
        EXPECT_NE(chipOf(failedTab)->dotColour(), chipOf(live)->dotColour());
        EXPECT_EQ(chipOf(live)->tab().state, SessionTab::State::connected);
        window_test::saveScreenshot(window.window(), "app-failed-tab-own-state-" + std::string(rawValue(language)));
    }
    window.clickTab(live);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_NE(window.find("sessionHeaderBar.recording"), nullptr);
}

}  // namespace session_status_test
}  // namespace kestrix::app
