#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/AppWindowTestSupport.hpp"
#include "app/LiveTabsTestSupport.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/terminal/TerminalTextView.hpp"

namespace kestrix::app {
namespace lost_connection_test {

using Case = SSHConnectionState::Case;
using window_test::LiveTabs;
using window_test::runUntil;
using window_test::settle;

std::optional<std::size_t> rowOf(const std::vector<std::string>& lines, const std::string& text) {
    const auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(text); });
    if (found == lines.end()) return std::nullopt;
    return static_cast<std::size_t>(found - lines.begin());
}

// The server goes down under a tab: what the shell showed, on screen and in the scroll back, stays readable
// through the automatic reconnect attempts and after the user reconnects to the server once it is back, the
// new shell writing below it; meanwhile the header says the tab is disconnected and how to reconnect.
TEST(LostConnection, TheScreenStaysReadableThroughTheReconnect) {
    struct Walk {
        SSHTransportPreference transport;
        AppLanguage language;
    };
    for (const auto walk : {Walk{SSHTransportPreference::custom, AppLanguage::romanian},
                            Walk{SSHTransportPreference::library, AppLanguage::english}}) {
        const std::string name = std::string(toString(walk.transport)) + "-" + std::string(rawValue(walk.language));
        SCOPED_TRACE(name);
        LiveTabs window;
        // Each login shell numbers itself and fills more than a screen, so the first lines are in the scroll back;
        // nothing is typed, so the server's going down is no answer to a command.
        std::ofstream(window.peer.directory() / "home" / ".profile")
            << "n=$(( $(cat \"$HOME/logins\" 2>/dev/null || echo 0) + 1 )); echo $n > \"$HOME/logins\"\n"
            << "seq -f \"login$n-%03g\" 1 90\n";
        window.state().setAppLanguage(walk.language);
        window.state().updatePreferences([&](AppPreferences& preferences) { preferences.sshTransportPreference = walk.transport; });
        window.open(1);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const auto session = window.session();
        auto* view = window.terminalView();
        ASSERT_TRUE(runUntil([&] { return view->canvas()->hasFocus(); }));
        const auto readable = [&] {
            const auto lines = view->plainLines();
            return rowOf(lines, "login1-001") && rowOf(lines, "login1-090");
        };
        ASSERT_TRUE(runUntil(readable)) << session->transcriptText();

        // Each connect run writes its line first.
        const auto format = window.state().localizedText("Conectare la %@\u2026");
        const auto connectLine = "\n" + format.substr(0, format.find("%@"));
        const auto connectLines = [&] {
            const auto text = session->transcriptText();
            std::size_t count = 0;
            for (auto at = text.find(connectLine); at != std::string::npos; at = text.find(connectLine, at + 1)) ++count;
            return count;
        };
        const auto connectsBefore = connectLines();
        window.peer.stop();
        bool lostSight = false;
        ASSERT_TRUE(runUntil([&] {
            lostSight = lostSight || !readable();
            const bool attempted = connectLines() > connectsBefore;
            return attempted && session->connectionState().stateCase() == Case::failed && !session->isBusy() &&
                   !session->isAutomaticReconnectPending();
        }, std::chrono::seconds(30))) << session->transcriptText();
        EXPECT_FALSE(lostSight) << "the shell's screen was replaced while reconnecting";
        EXPECT_TRUE(readable());
        // The header redraws on the next turn of the event loop.
        QLabel* activity = nullptr;
        ASSERT_TRUE(runUntil([&] { return (activity = window.find<QLabel>("sessionHeaderBar.activity")) != nullptr; }))
            << "the header says the tab is disconnected";
        EXPECT_EQ(activity->text().toStdString(), window.state().localizedText("Deconectat · ⚡ Connect reconectează"));
        ASSERT_NE(window.find<QAbstractButton>("sessionHeaderBar.connect"), nullptr);
        settle();
        window_test::saveScreenshot(window.window(), "app-lost-connection-kept-" + name);

        window.peer.restart();
        QTest::mouseClick(window.find<QAbstractButton>("sessionHeaderBar.connect"), Qt::LeftButton);
        ASSERT_TRUE(window.connects()) << session->transcriptText();
        ASSERT_TRUE(runUntil([&] { return view->canvas()->hasFocus(); }));
        QTest::keyClicks(view->canvas(), "echo after-$((2+3))");
        QTest::keyClick(view->canvas(), Qt::Key_Return);
        ASSERT_TRUE(runUntil([&] { return rowOf(view->plainLines(), "after-5").has_value(); })) << session->transcriptText();
        const auto lines = view->plainLines();
        EXPECT_TRUE(readable());
        ASSERT_TRUE(rowOf(lines, "login2-090"));
        EXPECT_LT(*rowOf(lines, "login1-090"), *rowOf(lines, "login2-001")) << "the new shell writes below the kept screen";
        EXPECT_LT(*rowOf(lines, "login2-090"), *rowOf(lines, "after-5"));
        EXPECT_EQ(window.find<QLabel>("sessionHeaderBar.activity"), nullptr);
        settle();
        window_test::saveScreenshot(window.window(), "app-lost-connection-reconnected-" + name);
    }
}

// A login that the server ends as soon as it opens, as a forced command does: the tab opens it again only
// within the reconnect budget, then says so and leaves reconnecting to the user; Disconnect stops a reconnect
// on its way.
TEST(LostConnection, ASessionTheServerEndsAtOnceIsNotOpenedAgainAndAgain) {
    LiveTabs window;
    std::ofstream(window.peer.directory() / "home" / ".profile")
        << "n=$(( $(cat \"$HOME/logins\" 2>/dev/null || echo 0) + 1 )); echo $n > \"$HOME/logins\"\n"
        << "echo forced-only; exit 0\n";
    const auto logins = [&] {
        int count = 0;
        std::ifstream(window.peer.directory() / "home" / "logins") >> count;
        return count;
    };
    window.state().setAppLanguage(AppLanguage::english);
    const auto ended = window.state().localizedText(
        "Serverul a încheiat sesiunea imediat după deschidere; nu mai reconectez automat. ⚡ Connect deschide o sesiune nouă.");
    ASSERT_EQ(ended.find("Serverul"), std::string::npos) << "the line is in the window's language";
    const auto count = [](const std::string& text, const std::string& needle) {
        std::size_t found = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++found;
        return found;
    };
    const auto host = window.state().openSSHConsole(window.peer.host(), window.peer.port(), window.peer.username(),
                                                    SSHAuthMethod::privateKey(window.peer.clientPrivateKeyPath().string()),
                                                    std::string("lab"), true);
    std::shared_ptr<TerminalSessionViewModel> session;
    ASSERT_TRUE(runUntil([&] { return (session = window.session()) != nullptr; }));
    const auto isSettled = [&] {
        return !session->isBusy() && !session->isAutomaticallyReconnecting() &&
               session->connectionState().stateCase() != Case::connected;
    };
    bool offeredDisconnect = false;
    ASSERT_TRUE(runUntil([&] {
        if (session->pendingHostKeyState() && !session->isBusy()) session->trustHostKeyAndReconnect();
        // While a reconnect waits, the header offers to stop it.
        if (session->isAutomaticReconnectPending() && window.find<QAbstractButton>("sessionHeaderBar.disconnect")) {
            if (!offeredDisconnect) window_test::saveScreenshot(window.window(), "app-ended-at-once-reconnecting-en");
            offeredDisconnect = true;
        }
        return count(session->transcriptText(), ended) == 1 && isSettled();
    }, std::chrono::seconds(30))) << logins() << " logins\n" << session->transcriptText();
    EXPECT_TRUE(offeredDisconnect);
    // The first login and one for each of the two attempts.
    EXPECT_EQ(logins(), 3) << session->transcriptText();
    QLabel* activity = nullptr;
    ASSERT_TRUE(runUntil([&] { return (activity = window.find<QLabel>("sessionHeaderBar.activity")) != nullptr; }));
    EXPECT_EQ(activity->text().toStdString(), "The server ended the session · ⚡ Connect reconnects");
    ASSERT_NE(window.find<QAbstractButton>("sessionHeaderBar.connect"), nullptr);
    EXPECT_TRUE(rowOf(window.terminalView()->plainLines(), "forced-only").has_value()) << "what the server wrote stays";
    settle();
    window_test::saveScreenshot(window.window(), "app-ended-at-once-stopped-en");

    // Connecting again is the user's choice and opens one session.
    QTest::mouseClick(window.find<QAbstractButton>("sessionHeaderBar.connect"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return count(session->transcriptText(), ended) == 2 && isSettled(); }, std::chrono::seconds(30)))
        << session->transcriptText();
    EXPECT_EQ(logins(), 4);

    // Another tab starts with the whole budget; Disconnect during its first reconnect stops the loop.
    window.state().openAdditionalTab(host, AppRoute::terminal, true);
    ASSERT_TRUE(runUntil([&] { return window.session() != session; }));
    session = window.session();
    QAbstractButton* disconnect = nullptr;
    ASSERT_TRUE(runUntil([&] {
        disconnect = window.find<QAbstractButton>("sessionHeaderBar.disconnect");
        return session->isAutomaticReconnectPending() && disconnect != nullptr;
    }, std::chrono::seconds(30))) << session->transcriptText();
    QTest::mouseClick(disconnect, Qt::LeftButton);
    ASSERT_TRUE(runUntil(isSettled)) << session->transcriptText();
    const auto stoppedAt = logins();
    EXPECT_FALSE(runUntil([&] { return logins() > stoppedAt || session->isAutomaticallyReconnecting(); }, std::chrono::seconds(4)))
        << session->transcriptText();
    EXPECT_TRUE(runUntil([&] { return window.find<QAbstractButton>("sessionHeaderBar.connect") != nullptr; }));
}

}  // namespace lost_connection_test
}  // namespace kestrix::app
