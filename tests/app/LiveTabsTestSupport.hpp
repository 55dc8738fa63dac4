/*
 * Runs a whole application window against a private SSH server, so that tests act through widgets
 * and read the result from the shared state. A test normally calls open() first, which fills host
 * and tabIDs, then picks tabs with clickTab() and types into the focused widget. The waiting
 * helpers poll through runUntil(). A failed ASSERT leaves only the helper it is in, so a caller
 * that must stop checks HasFatalFailure() itself.
 */
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.hpp"
#include "app/AppWindowTestSupport.hpp"
#include "app/MainWindow.hpp"
#include "peers/SSHDPeer.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/StandardShellParts.hpp"
#include "ui/shell/TabBarView.hpp"
#include "ui/terminal/TerminalTextView.hpp"

namespace kestrix::app::window_test {

// The application's window beside the test server, with terminal tabs of one host on it, each connected.
class LiveTabs {
public:
    LiveTabs() : window_(app_.state()) {
        window_.setShellView(new AppShellView(state(), standardShellParts()));
        window_.resize(1500, 820);
        window_.show();
        // A constructor cannot use ASSERT, which returns from the function, so a window that is
        // not exposed is recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }

    // The body runs before any member is destroyed, so sessions end while the server, the state
    // and the window still exist.
    ~LiveTabs() { endSessions(state()); }

    AppState& state() { return app_.state(); }
    QWidget& window() { return window_; }

    // Opens the host in `count` tabs, ten unless told, the last one in front.
    void open(int count = 10) {
        host = state().openSSHConsole(peer.host(), peer.port(), peer.username(),
                                      SSHAuthMethod::privateKey(peer.clientPrivateKeyPath().string()), std::string("lab"),
                                      true);
        ASSERT_TRUE(connects()) << "first tab";
        // Starts at 1 because openSSHConsole() made the first tab: a count of 10 adds nine more.
        for (int extra = 1; extra < count; ++extra) {
            state().openAdditionalTab(host, AppRoute::terminal, true);
            ASSERT_TRUE(connects()) << "tab " << extra;
        }
        for (const auto& tab : state().tabs()) {
            // Tabs on other routes are left out, so the size check below counts terminals only.
            // IDs are appended and never cleared, so call open() once per object.
            if (tab.route == AppRoute::terminal) tabIDs.push_back(tab.id);
        }
        ASSERT_EQ(tabIDs.size(), static_cast<std::size_t>(count));
    }

    // Waits for the active tab's session to log in and show its prompt, trusting the server's key once.
    bool connects() {
        std::shared_ptr<TerminalSessionViewModel> session;
        if (!runUntil([&] { return (session = state().activeTerminalSessionModel()) != nullptr; })) return false;
        return runUntil([&] {
            // Checked on every poll, but acts only while a key is pending and the session is idle,
            // so a running connect is not interrupted.
            if (session->pendingHostKeyState() && !session->isBusy()) session->trustHostKeyAndReconnect();
            return session->connectionState().stateCase() == SSHConnectionState::Case::connected && !session->isBusy() &&
                   session->lastObservedPromptLine().has_value();
        });
    }

    // The visible widget of that name.
    template <typename W = QWidget>
    W* find(const char* name) {
        for (auto* widget : window_.findChildren<W*>(name)) {
            // A hidden match is passed over, so nullptr means either absent or not visible.
            if (widget->isVisible()) return widget;
        }
        return nullptr;
    }

    // Clicks the tab's chip in the tab strip.
    void clickTab(const UUID& tabID) {
        TabChip* chip = nullptr;
        for (auto* candidate : window_.findChildren<TabChip*>("tabBar.chip")) {
            if (candidate->isVisible() && candidate->tab().id == tabID) chip = candidate;
        }
        ASSERT_NE(chip, nullptr);
        QTest::mouseClick(chip->findChild<QAbstractButton*>("tabBar.chip.select"), Qt::LeftButton);
        // The active ID alone is not enough: callers go on to use the terminal view, so it must be
        // visible too.
        ASSERT_TRUE(runUntil([&] { return state().activeTabID() == tabID && terminalView() != nullptr; }));
        settle();
    }

    TerminalTextView* terminalView() { return find<TerminalTextView>("terminalTextView"); }

    std::shared_ptr<TerminalSessionViewModel> session() { return state().activeTerminalSessionModel(); }

    // Types as the keyboard does: into whatever holds the focus.
    static void typeAtFocus(const std::string& text) {
        auto* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClicks(focused, QString::fromStdString(text));
        settle();
    }

    int logRows(const std::string& message) {
        const auto& rows = state().logs();
        // Counts rows whose whole message is equal, not those that merely contain it.
        return static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](const auto& row) { return row.message == message; }));
    }

    test::SSHDPeer peer;
    Host host;
    std::vector<UUID> tabIDs;

private:
    static inline int argc_ = 1;
    static inline char name_[] = "kestrix_app_tests";
    static inline char* argv_[] = {name_, nullptr};
    // QApplication keeps references to argc and argv, hence the static storage. It is declared
    // before the window because widgets need it alive from construction to destruction.
    QApplication application_{argc_, argv_};
    Application app_{localOptions()};
    MainWindow window_;
};

}  // namespace kestrix::app::window_test
