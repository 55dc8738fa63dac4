#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.hpp"
#include "app/AppWindowTestSupport.hpp"
#include "app/LiveTabsTestSupport.hpp"
#include "app/MainWindow.hpp"
#include "peers/SSHDPeer.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/HostRowView.hpp"
#include "ui/shell/StandardShellParts.hpp"
#include "ui/shell/TabBarView.hpp"
#include "ui/terminal/TerminalTextView.hpp"

namespace kestrix::app {
namespace typing_target_test {

using window_test::LiveTabs;
using window_test::runUntil;
using window_test::settle;

// The AI composer stays as the user left it, open with its text and holding the keyboard, through switches to
// other tabs and to another screen, so what is typed goes into it and never to a shell; once closed, the
// terminal of the tab shown takes the keys.
TEST(TypingTarget, TheAIComposerStaysAsLeftAcrossTabAndScreenSwitches) {
    for (const auto language : {AppLanguage::romanian, AppLanguage::english}) {
        SCOPED_TRACE(std::string(rawValue(language)));
        LiveTabs window;
        window.state().setAppLanguage(language);
        window.open();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const auto asked = window.tabIDs[2];
        const auto other = window.tabIDs[6];
        window.clickTab(asked);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const auto askedSession = window.session();
        QTest::mouseClick(window.find<QAbstractButton>("sessionHeaderBar.ai"), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return window.find<QLineEdit>("aiComposerInput") != nullptr; }));
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == window.find<QLineEdit>("aiComposerInput"); }));
        window.typeAtFocus("rm -rf /tmp/kx");

        const auto expectComposerAsLeft = [&](const std::string& text) {
            auto* input = window.find<QLineEdit>("aiComposerInput");
            ASSERT_NE(input, nullptr) << "the composer is shown";
            EXPECT_EQ(input->text().toStdString(), text);
            EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() == input; }, std::chrono::seconds(5)))
                << "the keyboard is in the composer";
        };
        // Another tab shows the composer as it was, and it keeps the keys.
        window.clickTab(other);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const auto otherSession = window.session();
        expectComposerAsLeft("rm -rf /tmp/kx");
        window.typeAtFocus("-a");
        window.clickTab(asked);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        expectComposerAsLeft("rm -rf /tmp/kx-a");
        window.typeAtFocus("-b");
        expectComposerAsLeft("rm -rf /tmp/kx-a-b");
        settle();
        window_test::saveScreenshot(window.window(), std::string("app-typing-composer-kept-") + std::string(rawValue(language)));

        // Another screen and back.
        QTest::mouseClick(window.find<QAbstractButton>("rail.logs"), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return window.state().route() == AppRoute::logs; }));
        settle();
        window.clickTab(asked);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        expectComposerAsLeft("rm -rf /tmp/kx-a-b");

        // Nothing meant for the assistant reached a shell.
        for (const auto& session : {askedSession, otherSession}) {
            EXPECT_EQ(session->transcriptText().find("/tmp/kx"), std::string::npos) << session->transcriptText();
        }

        // Closed by the user, it stays closed and the terminal of the tab shown has the keys.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(runUntil([&] { return window.find("aiComposer") == nullptr; }));
        window.clickTab(other);
        window.clickTab(asked);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_EQ(window.find("aiComposer"), nullptr);
        ASSERT_TRUE(runUntil([&] { return window.terminalView()->canvas()->hasFocus(); }, std::chrono::seconds(5)));
        window.typeAtFocus("echo asked-$((6*7))\r");
        EXPECT_TRUE(runUntil([&] { return askedSession->transcriptText().find("asked-42") != std::string::npos; }))
            << askedSession->transcriptText();
    }
}

// A double click on the row of a host whose tab is in the back brings that tab up with the keyboard in its
// terminal, also after the double-click event, and writes one log row; keys on the row of the tab in front
// open nothing again.
TEST(TypingTarget, OpeningAHostsTabGivesItTheKeyboardAndLogsOnce) {
    LiveTabs window;
    window.open();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    window.clickTab(window.tabIDs[6]);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::string opened = "Opened terminal host";
    const int before = window.logRows(opened);

    HostRowView* row = nullptr;
    for (auto* candidate : window.window().findChildren<HostRowView*>("hostRow")) {
        if (candidate->isVisible() && candidate->values().host.id == window.host.id) row = candidate;
    }
    ASSERT_NE(row, nullptr);
    const QPoint middle = row->rect().center();
    const auto focusName = [] {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : std::string("nothing");
    };
    // As the window system delivers a double click: press, release, then the second press as a double-click
    // event, and its release; the loop runs in between as it does while the hand moves.
    QTest::mousePress(row, Qt::LeftButton, {}, middle);
    QTest::mouseRelease(row, Qt::LeftButton, {}, middle);
    ASSERT_TRUE(runUntil([&] { return window.state().activeTabID() == window.tabIDs[0]; }));
    ASSERT_TRUE(runUntil([&] { return window.terminalView() && window.terminalView()->canvas()->hasFocus(); },
                         std::chrono::seconds(10)))
        << "after the first click focus is on " << focusName();
    QTest::mouseDClick(row, Qt::LeftButton, {}, middle);
    settle();
    QTest::mouseRelease(row, Qt::LeftButton, {}, middle);
    settle();
    EXPECT_TRUE(runUntil([&] { return window.terminalView()->canvas()->hasFocus(); }, std::chrono::seconds(10)))
        << "after the double click focus is on " << focusName();
    EXPECT_EQ(window.logRows(opened), before + 1);

    const auto session = window.session();
    window.typeAtFocus("echo typed-$((40+2))\r");
    EXPECT_TRUE(runUntil([&] { return session->transcriptText().find("typed-42") != std::string::npos; }))
        << session->transcriptText();
    EXPECT_TRUE(runUntil([&] {
        const auto& lines = window.terminalView()->plainLines();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("typed-42"); });
    }));
    settle();
    window_test::saveScreenshot(window.window(), "app-typing-host-opened");

    // From the keyboard: the row reached with Tab opens the tab in front once more, which only moves the keys.
    for (const auto key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Space}) {
        row->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(row->hasFocus());
        QTest::keyClick(row, key);
        EXPECT_TRUE(runUntil([&] { return window.terminalView()->canvas()->hasFocus(); }, std::chrono::seconds(10)));
    }
    EXPECT_EQ(window.logRows(opened), before + 1);
    EXPECT_EQ(window.state().activeTabID(), window.tabIDs[0]);
}

// The shell's line editor reads Alt with a key as Meta: Alt+B and Alt+F move by words, Alt+. brings back the
// last argument.
TEST(TypingTarget, AltKeysReachTheLineEditorAsMeta) {
    LiveTabs window;
    window.open(1);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto* canvas = window.terminalView()->canvas();
    ASSERT_TRUE(runUntil([&] { return canvas->hasFocus(); }));
    const auto session = window.session();
    const auto shows = [&](const std::string& text) {
        return runUntil([&] { return session->transcriptText().find(text) != std::string::npos; }, std::chrono::seconds(20));
    };
    QTest::keyClicks(canvas, "echo alpha beta gamma");
    QTest::keyClick(canvas, 'b', Qt::AltModifier);
    QTest::keyClick(canvas, 'b', Qt::AltModifier);
    QTest::keyClicks(canvas, "W-");
    QTest::keyClick(canvas, 'f', Qt::AltModifier);
    QTest::keyClicks(canvas, "-X");
    QTest::keyClick(canvas, Qt::Key_Return);
    EXPECT_TRUE(shows("\nalpha W-beta-X gamma")) << session->transcriptText();

    QTest::keyClicks(canvas, "echo ");
    QTest::keyClick(canvas, '.', Qt::AltModifier);
    QTest::keyClicks(canvas, "-again");
    QTest::keyClick(canvas, Qt::Key_Return);
    EXPECT_TRUE(shows("\ngamma-again")) << session->transcriptText();
}

}  // namespace typing_target_test
}  // namespace kestrix::app
