#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <string>

#include "app/AppWindowTestSupport.hpp"
#include "app/LiveTabsTestSupport.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "state/AppState.hpp"

namespace kestrix::app {
namespace quick_connect_filling_test {

using window_test::LiveTabs;
using window_test::runUntil;
using window_test::saveSettledScreenshot;
using window_test::settle;

std::string focusName() {
    auto* focused = QApplication::focusWidget();
    return focused ? focused->objectName().toStdString() : std::string("nothing");
}

// The quick-connect field of that name, shown or not.
QLineEdit* formField(QWidget& window, const char* name) {
    const auto fields = window.findChildren<QLineEdit*>(name);
    return fields.size() == 1 ? fields.front() : nullptr;
}

void typeAtFocus(const std::string& text) {
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(text));
    settle();
}

void pressTab() {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
}

// Clicks the window at a point of its own, on whatever is drawn there.
void clickWindowAt(QWidget& window, QPoint point) {
    QWidget* target = window.childAt(point);
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&window, point));
    settle();
}

// A saved host that logs in with a key. On the home screen a person types its address, Tab, its port, Tab,
// its user and goes on to the password: the form fills in from the saved host, but what is typed stays in the
// field it is typed in. Clicked where the password field showed, the password goes there, hidden, and the key
// path keeps its text; a password typed before the host keeps the form on a password; Tab from the user goes on
// to the password field shown and changes no setting, so the password typed after it goes there too.
TEST(QuickConnectFilling, TypingASavedKeyHostLeavesEachKeyInTheFieldItIsTypedIn) {
    LiveTabs window;
    window.open(1);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    window.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.window()));
    auto& state = window.state();
    const auto savedKey = window.peer.clientPrivateKeyPath().string();
    const auto preference = state.savedSSHAuthPreference(window.host);
    ASSERT_TRUE(preference && preference->kind == SSHAuthMethod::Kind::privateKey && preference->privateKeyPath == savedKey);
    const std::string password = "wrongpw";

    enum class Then { clickPassword, passwordFirst, tabOn };
    struct Case {
        const char* name;
        Then then;
    };
    for (const auto& c : {Case{"clicked-password", Then::clickPassword}, Case{"password-first", Then::passwordFirst},
                          Case{"tab-on", Then::tabOn}}) {
        SCOPED_TRACE(c.name);
        // A new home screen, with a new form.
        state.navigate(AppRoute::logs);
        settle();
        state.navigate(AppRoute::home);
        settle();
        auto* address = window.find<QLineEdit>("quickConnect.ssh.host");
        auto* passwordField = window.find<QLineEdit>("quickConnect.ssh.password");
        auto* keyPath = formField(window.window(), "quickConnect.ssh.keyPath");
        ASSERT_TRUE(address && passwordField && keyPath);
        const QString keyPathBefore = keyPath->text();
        const QPoint passwordSpot = passwordField->mapTo(&window.window(), passwordField->rect().center());
        if (c.then == Then::passwordFirst) {
            clickWindowAt(window.window(), passwordSpot);
            ASSERT_TRUE(passwordField->hasFocus()) << focusName();
            typeAtFocus(password);
        }
        if (c.then == Then::clickPassword) saveSettledScreenshot(window.window(), "app-quick-connect-filling-before");

        QTest::mouseClick(address, Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return address->hasFocus(); }));
        typeAtFocus(window.peer.host());
        pressTab();
        ASSERT_EQ(focusName(), "quickConnect.ssh.port");
        typeAtFocus(std::to_string(window.peer.port()));
        pressTab();
        ASSERT_EQ(focusName(), "quickConnect.ssh.user");
        typeAtFocus(window.peer.username());
        ASSERT_TRUE(window.find("quickConnect.remembered")) << "the saved host is the match";

        if (c.then == Then::tabOn) {
            pressTab();
            EXPECT_EQ(focusName(), "quickConnect.ssh.password");
            typeAtFocus(password);
            saveSettledScreenshot(window.window(), "app-quick-connect-filling-tab-on");
        } else if (c.then == Then::clickPassword) {
            clickWindowAt(window.window(), passwordSpot);
            typeAtFocus(password);
            saveSettledScreenshot(window.window(), "app-quick-connect-filling-after");
        } else {
            pressTab();
        }
        EXPECT_TRUE(passwordField->isVisible());
        EXPECT_EQ(passwordField->text().toStdString(), password);
        EXPECT_EQ(passwordField->echoMode(), QLineEdit::Password);
        EXPECT_EQ(keyPath->text().toStdString(), keyPathBefore.toStdString());
        EXPECT_FALSE(keyPath->isVisible());
        if (c.then != Then::passwordFirst) EXPECT_EQ(focusName(), "quickConnect.ssh.password");
    }
}

}  // namespace quick_connect_filling_test
}  // namespace kestrix::app
