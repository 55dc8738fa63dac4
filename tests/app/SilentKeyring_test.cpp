#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppWindowTestSupport.hpp"
#include "app/MainWindow.hpp"
#include "model/JSONCoding.hpp"
#include "peers/SecretServicePeer.hpp"
#include "platform/qt/QSettingsPreferencesStore.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/dashboard/DashboardHostCard.hpp"
#include "ui/dashboard/DashboardScreen.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/StandardShellParts.hpp"
#include "ui/terminal/TerminalTextView.hpp"

namespace kestrix::app {
namespace {

using window_test::localOptions;
using window_test::runUntil;
using window_test::saveSettledScreenshot;
using window_test::settle;
using Clock = std::chrono::steady_clock;

// Counts the main thread's turns for a while: a timer every 20 ms notes the longest time between two of its
// ticks, and apart from them the time to its first tick.
class MainThreadWatch {
public:
    MainThreadWatch() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            // A wait that began within the span counts whole.
            if (last_ > end_) return;
            (ticks_ == 0 ? first_ : longest_) = std::max(ticks_ == 0 ? first_ : longest_, now - last_);
            last_ = now;
            ++ticks_;
        });
    }

    // Watches for `span` from now: the time the keyring is waited for, not what the window draws after it.
    void start(std::chrono::milliseconds span) {
        longest_ = {};
        ticks_ = 0;
        first_ = {};
        last_ = Clock::now();
        end_ = last_ + span;
        timer_.start(20);
    }
    void stop() { timer_.stop(); }

    // Up to the first tick: what the click that started the wait did itself (building a screen, say).
    std::chrono::milliseconds first() const { return std::chrono::duration_cast<std::chrono::milliseconds>(first_); }
    // Between the later ticks.
    std::chrono::milliseconds longest() const { return std::chrono::duration_cast<std::chrono::milliseconds>(longest_); }
    int ticks() const { return ticks_; }

private:
    QTimer timer_;
    Clock::time_point last_;
    Clock::time_point end_;
    Clock::duration first_{};
    Clock::duration longest_{};
    int ticks_ = 0;
};

std::string cardNotice(DashboardHostCard& card) {
    const auto* notice = card.findChild<QLabel*>("dashboardHostNotice");
    // The card breaks long notices into lines.
    return notice ? notice->text().replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString() : std::string();
}

// A saved host whose password was kept in the keyring, and a keyring that is there to be started but never
// answers. The dashboard's probe of the host waits for the password only as long as the keyring may take,
// then shows on the host's card that the keyring is not answering; a quick connect that saves its password
// goes on with the typed one and says afterwards that the keyring kept nothing. Through both waits the main
// thread answers every 20 ms tick within 100 ms, and the clicks that start them return long before the
// keyring's answer limit.
TEST(SilentKeyring, TheDashboardAndAQuickConnectWaitForTheKeyringWithoutHoldingTheWindow) {
    test::SilentSecretService keyring;
    ASSERT_FALSE(keyring.busAddress().empty()) << "dbus-daemon did not start";

    Host web;
    web.id = UUID::random();
    web.name = "web";
    web.address = "127.0.0.1";
    web.port = 1;
    web.user = "ops";
    web.kind = Host::Kind::ssh;
    web.supportedKinds = std::vector{Host::Kind::ssh};
    {
        QSettingsPreferencesStore preferences;
        const auto saved = arrayToJSON(std::vector{web}, DateCoding::secondsSinceReferenceDate).dump();
        preferences.setValue("app.preferences.hosts.saved", std::vector<std::uint8_t>(saved.begin(), saved.end()));
    }
    const auto folder = test::processHome() / ".kestrix";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "ssh-auth-preferences.json") << R"({"ops@127.0.0.1:1":{"kind":"password","updatedAt":0}})";

    window_test::TestApplication qt;
    auto options = localOptions();
    constexpr std::chrono::milliseconds answerLimit{1500};
    options.keyringAnswerLimit = answerLimit;
    Application app(options);
    auto& state = app.state();
    ASSERT_EQ(state.hosts().size(), 1u);
    MainWindow window(state);
    window.setShellView(new AppShellView(state, standardShellParts()));
    window.resize(1280, 780);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    const auto notAnswering = state.localizedText("keyring.notAnswering");

    MainThreadWatch watch;
    watch.start(answerLimit - std::chrono::milliseconds(100));
    QTest::mouseClick(window.findChild<QAbstractButton*>("rail.dashboard"), Qt::LeftButton);
    DashboardHostCard* card = nullptr;
    ASSERT_TRUE(runUntil([&] {
        auto* screen = window.findChild<DashboardScreen*>();
        const auto cards = screen && screen->isVisible() ? screen->hostCards() : std::vector<DashboardHostCard*>{};
        card = cards.size() == 1 ? cards.front() : nullptr;
        return card && cardNotice(*card) == notAnswering;
    }, std::chrono::seconds(20))) << (card ? cardNotice(*card) : std::string("no card"));
    watch.stop();
    // The click's own work ends well before the keyring's answer limit: it did not wait for the keyring.
    EXPECT_LT(watch.first().count(), 1000);
    EXPECT_LT(watch.longest().count(), 100) << "the window stood still while the keyring was asked";
    EXPECT_GT(watch.ticks(), 20);
    saveSettledScreenshot(window, "app-silent-keyring-dashboard");

    state.navigate(AppRoute::home);
    settle();
    const auto type = [&](const char* name, const QString& text) {
        auto* field = window.findChild<QLineEdit*>(name);
        ASSERT_NE(field, nullptr) << name;
        field->selectAll();
        QTest::keyClicks(field, text);
    };
    type("quickConnect.ssh.host", "127.0.0.1");
    type("quickConnect.ssh.port", "2");
    type("quickConnect.ssh.user", "deploy");
    QTest::mouseClick(window.findChild<QAbstractButton*>("quickConnect.auth.password"), Qt::LeftButton);
    settle();
    type("quickConnect.ssh.password", "typed secret");
    watch.start(answerLimit - std::chrono::milliseconds(100));
    QTest::mouseClick(window.findChild<QAbstractButton*>("quickConnect.ssh.connect"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return state.sshCredentialSaveFailure() == notAnswering; }, std::chrono::seconds(20)));
    settle();
    watch.stop();
    // The click's own work ends well before the keyring's answer limit: it did not wait for the keyring.
    EXPECT_LT(watch.first().count(), 1000);
    EXPECT_LT(watch.longest().count(), 100) << "the window stood still while the keyring kept the password";
    EXPECT_GT(watch.ticks(), 20);
    ASSERT_EQ(state.hosts().size(), 2u);
    const auto& logs = state.logs();
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [&](const LogRow& row) {
        return row.message == "SSH credentials save failed" && row.details == notAnswering;
    }));
    for (const auto& row : logs) {
        EXPECT_EQ(row.message.find("typed secret"), std::string::npos);
        EXPECT_EQ(row.details.value_or("").find("typed secret"), std::string::npos);
    }
    // The form is gone with the route; the host's terminal tab says it.
    const auto session = state.activeTerminalSessionModel();
    ASSERT_NE(session, nullptr);
    const auto notKept = state.localizedFormat("sshCredentials.notKept", {notAnswering});
    ASSERT_TRUE(runUntil([&] {
        const auto& lines = session->lines();
        return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.text == notKept; });
    }));
    // The view breaks the long line into rows.
    const auto painted = [&] {
        std::string text;
        for (auto* view : window.findChildren<TerminalTextView*>("terminalTextView")) {
            if (!view->isVisible()) continue;
            for (const auto& row : view->plainLines()) text += row;
        }
        return text;
    };
    ASSERT_TRUE(runUntil([&] { return painted().find(notKept) != std::string::npos; }, std::chrono::seconds(10))) << painted();
    saveSettledScreenshot(window, "app-silent-keyring-quick-connect");
    window_test::endSessions(state);
}

}  // namespace
}  // namespace kestrix::app
