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

using Case = SSHConnectionState::Case;
using window_test::endSessions;
using window_test::localOptions;
using window_test::runUntil;
using window_test::settle;

// The window with ten terminal tabs of one host on the test server, each connected.
class TenTabs {
public:
    TenTabs() : window_(app_.state()) {
        window_.setShellView(new AppShellView(state(), standardShellParts()));
        window_.resize(1500, 820);
        window_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }

    ~TenTabs() { endSessions(state()); }

    AppState& state() { return app_.state(); }
    QWidget& window() { return window_; }

    void open() {
        host = state().openSSHConsole(peer.host(), peer.port(), peer.username(),
                                      SSHAuthMethod::privateKey(peer.clientPrivateKeyPath().string()), std::string("tenTabs"),
                                      true);
        ASSERT_TRUE(connects()) << "first tab";
        for (int extra = 1; extra < 10; ++extra) {
            state().openAdditionalTab(host, AppRoute::terminal, true);
            ASSERT_TRUE(connects()) << "tab " << extra;
        }
        for (const auto& tab : state().tabs()) {
            if (tab.route == AppRoute::terminal) tabIDs.push_back(tab.id);
        }
        ASSERT_EQ(tabIDs.size(), 10u);
    }

    // Waits for the active tab's session to log in and show its prompt, trusting the server's key once.
    bool connects() {
        std::shared_ptr<TerminalSessionViewModel> session;
        if (!runUntil([&] { return (session = state().activeTerminalSessionModel()) != nullptr; })) return false;
        return runUntil([&] {
            if (session->pendingHostKeyState() && !session->isBusy()) session->trustHostKeyAndReconnect();
            return session->connectionState().stateCase() == Case::connected && !session->isBusy() &&
                   session->lastObservedPromptLine().has_value();
        });
    }

    // The visible widget of that name.
    template <typename W = QWidget>
    W* find(const char* name) {
        for (auto* widget : window_.findChildren<W*>(name)) {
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
        return static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](const auto& row) { return row.message == message; }));
    }

    test::SSHDPeer peer;
    Host host;
    std::vector<UUID> tabIDs;

private:
    static inline int argc_ = 1;
    static inline char name_[] = "kestrix_app_tests";
    static inline char* argv_[] = {name_, nullptr};
    QApplication application_{argc_, argv_};
    Application app_{localOptions()};
    MainWindow window_;
};

void saveScreenshot(QWidget& widget, const std::string& name) {
    settle();
    window_test::saveScreenshot(widget, name);
}

// A tab's AI composer stays as the user left it, open with its text, through switches to other tabs and to
// another screen; what is typed on return goes into it, never to the shell, and a tab whose composer is
// closed takes the keys into its terminal.
TEST(TypingTarget, ATabsAIComposerStaysAsLeftAcrossTabAndScreenSwitches) {
    for (const auto language : {AppLanguage::romanian, AppLanguage::english}) {
        SCOPED_TRACE(std::string(rawValue(language)));
        TenTabs window;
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

        // Another tab has its own composer, closed; its terminal takes the keys.
        window.clickTab(other);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_EQ(window.find("aiComposer"), nullptr);
        ASSERT_TRUE(runUntil([&] { return window.terminalView()->canvas()->hasFocus(); }));
        window.typeAtFocus("echo other-$((6*7))\r");
        const auto otherSession = window.session();
        EXPECT_TRUE(runUntil([&] { return otherSession->transcriptText().find("other-42") != std::string::npos; }))
            << otherSession->transcriptText();

        const auto expectComposerAsLeft = [&](const std::string& text) {
            auto* input = window.find<QLineEdit>("aiComposerInput");
            ASSERT_NE(input, nullptr) << "the composer is shown";
            EXPECT_EQ(input->text().toStdString(), text);
            EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() == input; }, std::chrono::seconds(5)))
                << "the keyboard is in the composer";
        };
        window.clickTab(asked);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        expectComposerAsLeft("rm -rf /tmp/kx");
        window.typeAtFocus("-typed");
        expectComposerAsLeft("rm -rf /tmp/kx-typed");
        saveScreenshot(window.window(), std::string("app-typing-composer-kept-") + std::string(rawValue(language)));

        // Another screen and back.
        QTest::mouseClick(window.find<QAbstractButton>("rail.logs"), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return window.state().route() == AppRoute::logs; }));
        settle();
        window.clickTab(asked);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        expectComposerAsLeft("rm -rf /tmp/kx-typed");

        // Nothing meant for the assistant reached the shell.
        EXPECT_EQ(askedSession->transcriptText().find("kx-typed"), std::string::npos) << askedSession->transcriptText();
        EXPECT_EQ(askedSession->transcriptText().find("/tmp/kx"), std::string::npos) << askedSession->transcriptText();

        // Closed by the user, it stays closed and the terminal has the keys when the tab comes back.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(runUntil([&] { return window.find("aiComposer") == nullptr; }));
        window.clickTab(other);
        window.clickTab(asked);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_EQ(window.find("aiComposer"), nullptr);
        EXPECT_TRUE(runUntil([&] { return window.terminalView()->canvas()->hasFocus(); }, std::chrono::seconds(5)));
    }
}

}  // namespace typing_target_test
}  // namespace kestrix::app
