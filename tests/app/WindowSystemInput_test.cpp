#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/AppWindowTestSupport.hpp"
#include "app/LiveTabsTestSupport.hpp"
#include "peers/XvfbDisplay.hpp"
#include "state/AppState.hpp"
#include "ui/shell/HostRowView.hpp"
#include "ui/terminal/TerminalTextView.hpp"

// The window on a real X server, driven by the X server's own input: what the offscreen platform never
// does (activation, focus changes the window system makes, its double-click events) happens here.
namespace kestrix::app {
namespace window_system_input_test {

using window_test::LiveTabs;
using window_test::runUntil;
using window_test::settle;

const char* const xdotool = "/usr/bin/xdotool";

// Sets an environment variable for the object's life, then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A private X server, with the Qt application of the window on it through the xcb platform.
struct OnXServer {
    test::XvfbDisplay display{"1600x900x24"};
    ScopedVariable displayVariable{"DISPLAY", display.name()};
    ScopedVariable platform{"QT_QPA_PLATFORM", "xcb"};
};

// Runs xdotool on the private display while the Qt loop goes on; says whether it ran to its end.
bool runXdotool(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromLatin1(xdotool), arguments);
    if (!process.waitForStarted(10000)) return false;
    const bool ended = runUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(30));
    settle();
    EXPECT_TRUE(ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << "xdotool " << arguments.join(' ').toStdString() << ": " << process.readAll().toStdString();
    return ended && process.exitCode() == 0;
}

HostRowView* visibleRow(QWidget& window, const UUID& hostID) {
    for (auto* row : window.findChildren<HostRowView*>("hostRow")) {
        if (row->isVisible() && row->values().host.id == hostID) return row;
    }
    return nullptr;
}

std::string focusName() {
    auto* focused = QApplication::focusWidget();
    if (!focused) return "nothing";
    return std::string(focused->metaObject()->className()) + " " + focused->objectName().toStdString();
}

// Three hosts each with a terminal tab. A double click of the mouse, as the X server delivers it (press,
// release, then the second press as a double-click event, and its release; a quarter second apart, as a hand
// does it), on a host's row in the sidebar brings up its tab, and what the keyboard types next reaches that
// tab's shell: with the window active before, and with the window made active by that click.
TEST(WindowSystemInput, TypingAfterADoubleClickedHostRowReachesItsShell) {
    if (!test::XvfbDisplay::available() || ::access(xdotool, X_OK) != 0) GTEST_SKIP() << "xvfb or xdotool missing";
    for (const bool activeBefore : {true, false}) {
        SCOPED_TRACE(activeBefore ? "window active before" : "window made active by the click");
        OnXServer server;
        LiveTabs window;
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        auto& state = window.state();
        std::vector<Host> hosts;
        for (const char* name : {"web", "db", "cache"}) {
            hosts.push_back(state.openSSHConsole(window.peer.host(), window.peer.port(), window.peer.username(),
                                                 SSHAuthMethod::privateKey(window.peer.clientPrivateKeyPath().string()),
                                                 std::string(name), true, std::nullopt, std::nullopt, false, std::nullopt, true));
            ASSERT_TRUE(window.connects()) << name;
        }
        ASSERT_NE(hosts[0].id, hosts[1].id);
        ASSERT_NE(hosts[1].id, hosts[2].id);
        if (activeBefore) {
            window.window().activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window.window()));
        }
        settle();

        int typed = 40;
        for (const std::size_t index : {0u, 1u, 2u, 0u}) {
            const auto& host = hosts[index];
            SCOPED_TRACE(host.name);
            auto* row = visibleRow(window.window(), host.id);
            ASSERT_NE(row, nullptr);
            const QPoint middle = row->mapToGlobal(row->rect().center());
            ASSERT_TRUE(runXdotool({"mousemove", "--sync", QString::number(middle.x()), QString::number(middle.y())}));
            ASSERT_TRUE(runXdotool({"click", "--repeat", "2", "--delay", "250", "1"}));
            ASSERT_TRUE(runUntil([&] {
                const auto& tabs = state.tabs();
                return std::any_of(tabs.begin(), tabs.end(), [&](const SessionTab& tab) {
                    return tab.id == state.activeTabID() && tab.hostID == host.id && tab.route == AppRoute::terminal;
                }) && window.terminalView() != nullptr;
            })) << "the host's tab is not in front";
            ++typed;
            const std::string expected = "typed-" + std::to_string(typed + 2);
            ASSERT_TRUE(runXdotool({"type", "--delay", "15", QString::fromStdString("echo typed-$((" + std::to_string(typed) + "+2))\n")}));
            EXPECT_TRUE(runUntil(
                [&] {
                    const auto& lines = window.terminalView()->plainLines();
                    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(expected); });
                },
                std::chrono::seconds(10)))
                << "the keys went to " << focusName();
            settle();
            if (activeBefore) window_test::saveScreenshot(window.window(), "app-x11-double-click-typed-" + host.name);
        }
    }
}

}  // namespace window_system_input_test
}  // namespace kestrix::app
