#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/Application.hpp"
#include "app/MainWindow.hpp"
#include "peers/PeerProcess.hpp"
#include "peers/RDPPeer.hpp"
#include "peers/SecretServicePeer.hpp"
#include "rdp/RDPCertificateTrustStore.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/rdp/RDPScreen.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/StandardShellParts.hpp"

namespace kestrix::app {
namespace rdp_end_to_end {

using Status = RDPConnectionStatus;
using Clock = std::chrono::steady_clock;

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A few turns of the loop, so the screens' coalesced refreshes and the layout they ask for have run.
void settle() {
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void saveScreenshot(QWidget& widget, const char* name) {
    settle();
    const std::filesystem::path folder = KESTRIX_SCREENSHOT_DIR;
    std::filesystem::create_directories(folder);
    widget.grab().save(QString::fromStdString((folder / (std::string(name) + ".png")).string()));
}

// The running xfreerdp clients started by this process.
std::vector<int> clientProcesses() {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // Through the stream buffer: a process that ends while it is read gives an empty text, not a throw.
        const auto stat = test::readFileText(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(xfreerdp)") == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && state != "Z") found.push_back(std::stoi(name));
    }
    return found;
}

// Whether the process holds an established TCP connection to 127.0.0.1:port.
bool holdsConnectionTo(int pid, std::uint16_t port) {
    std::set<std::string> sockets;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const auto target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.rfind("socket:[", 0) == 0) sockets.insert(target.substr(8, target.size() - 9));
    }
    char remote[32];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
    std::istringstream table(test::readFileText("/proc/" + std::to_string(pid) + "/net/tcp"));
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, peer, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> peer >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (peer == remote && state == "01" && sockets.contains(inode)) return true;
    }
    return false;
}

// No route leaves this network namespace: connecting to an address off the machine fails at once, nothing is sent.
bool onlyLoopbackRoutes() {
    std::ifstream table("/proc/net/route");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        if (!line.empty()) return false;
    }
    std::ifstream table6("/proc/net/ipv6_route");
    while (std::getline(table6, line)) {
        if (line.find(" lo") == std::string::npos) return false;
    }
    return true;
}

Application::Options localOptions() {
    Application::Options options;
    options.updateServerBaseURL = "https://127.0.0.1:1/";
    options.backgroundServices = false;
    return options;
}

struct Window {
    explicit Window(AppState& state) : window(state) {
        window.setShellView(new AppShellView(state, standardShellParts()));
        window.resize(1280, 800);
        window.show();
    }

    template <typename Widget = QWidget>
    Widget* find(const char* name) const {
        for (auto* widget : window.findChildren<Widget*>(name)) {
            if (widget->isVisible()) return widget;
        }
        return nullptr;
    }
    QString label(const char* name) const {
        const auto* shown = find<QLabel>(name);
        return shown ? shown->text() : QString();
    }
    void click(const char* name) {
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    void type(const char* field, const QString& text) {
        auto* edit = find<QLineEdit>(field);
        ASSERT_NE(edit, nullptr) << field;
        edit->selectAll();
        // Typed as the keyboard's text would arrive; the key map of the test library knows only ASCII.
        edit->insert(text);
    }

    MainWindow window;
};

// A new user adds the test server's desktop through the connection sheet, trusts its certificate from the RDP
// screen, and the external client connects to it; the screen's controls answer, a disconnect ends the client,
// the next connect asks nothing, and a server whose certificate is another one is refused. Then a wrong
// password, a closed port and an address that no route reaches each end in their error.
TEST(RDPEndToEnd, ANewDesktopIsTrustedConnectedAndEachFailureIsShown) {
    if (!test::RDPPeer::available()) GTEST_SKIP() << "freerdp2-x11, freerdp2-shadow-x11, winpr-utils or xvfb missing";
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    test::RDPPeer peer;
    // The password the sheet saves goes to a keyring of this test's own.
    test::PrivateSecretService keyring;
    // The window stays offscreen; the client the application starts draws on the server's display.
    ::setenv("DISPLAY", peer.display().c_str(), 1);

    Application app(localOptions());
    auto& state = app.state();
    Window w(state);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));

    w.click("sidebarNewConsole");
    ASSERT_TRUE(runUntil([&] { return w.find("newConsoleModal") != nullptr; }));
    w.click("rdpCard");
    w.type("rdpConnectionName", "shadow");
    w.type("rdpHost", QString::fromStdString(peer.host()));
    w.type("rdpPort", QString::number(peer.port()));
    w.type("rdpUser", QString::fromStdString(peer.username()));
    w.type("rdpPassword", QString::fromStdString(peer.password()));
    settle();
    // The sheet's test probes the server's port for real.
    w.click("rdpTestButton");
    const auto probed = QString::fromUtf8("TCP reachable și backend-ul xfreerdp este disponibil. NLA probe pe ") +
                        QString::fromStdString(peer.host() + ":" + std::to_string(peer.port()));
    ASSERT_TRUE(runUntil([&] { return w.label("rdpTestMessage").startsWith(probed); }, std::chrono::seconds(10)))
        << w.label("rdpTestMessage").toStdString();
    w.click("newConsolePrimary");
    ASSERT_TRUE(runUntil([&] { return state.hosts().size() == 1 && !state.viewFlags().isNewConsoleOpen; }));
    const auto host = state.hosts().front();
    const auto status = [&] { return state.rdpSessionSnapshotsByHostID().at(host.id).status; };
    const auto message = [&] { return state.rdpSessionSnapshotsByHostID().at(host.id).message.value_or(""); };
    EXPECT_EQ(state.route(), AppRoute::rdp);

    // The server is new: the screen shows its certificate and nothing runs until the user trusts it.
    ASSERT_TRUE(runUntil([&] { return w.find("rdpCertificateTrustBar") != nullptr; })) << message();
    EXPECT_EQ(w.label("rdpCertificateTrustBar.detail.1"), QString::fromStdString("SHA-256: " + peer.certificateFingerprint()));
    EXPECT_TRUE(clientProcesses().empty());
    // The server answered: the screen says the certificate waits for the user, not that RDP is unavailable.
    EXPECT_EQ(status(), Status::certificatePending);
    EXPECT_EQ(w.label("rdpStatusPill"), QString::fromUtf8("● CERTIFICATE PENDING"));
    EXPECT_EQ(w.label("rdpOfflineBadgeText"), "Certificate pending");
    saveScreenshot(w.window, "app-rdp-trust-prompt");
    w.click("rdpCertificateTrustBar.action");
    ASSERT_TRUE(runUntil([&] { return status() != Status::connecting; })) << message();
    ASSERT_EQ(status(), Status::connected) << message() << "\n" << peer.logText();
    EXPECT_EQ(RDPCertificateTrustStore().trustedFingerprint(peer.host(), peer.port()), peer.certificateFingerprint());
    auto clients = clientProcesses();
    ASSERT_EQ(clients.size(), 1u);
    const int client = clients.front();
    EXPECT_TRUE(runUntil([&] { return holdsConnectionTo(client, peer.port()); }, std::chrono::seconds(10)))
        << "the client's connection reaches the server";
    ASSERT_NE(w.find("rdpExternalClientPanel"), nullptr);
    saveScreenshot(w.window, "app-rdp-connected");

    // The screenshot button and a special key reach the transport, whose answers the screen shows.
    for (const auto& [what, action] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"screenshot", [&] { w.click("rdpScreenshotButton"); }},
             {"special key", [&] {
                  auto* menu = w.window.findChild<QMenu*>("rdpSpecialKeysMenuItems");
                  ASSERT_NE(menu, nullptr);
                  menu->actions().front()->trigger();
              }},
         }) {
        SCOPED_TRACE(what);
        const auto before = message();
        action();
        ASSERT_TRUE(runUntil([&] { return message() != before; }));
        settle();
        EXPECT_EQ(w.label("rdpMessageText").toStdString(), message());
        EXPECT_NE(state.logs().front().details.value_or("").find(message()), std::string::npos);
    }
    EXPECT_EQ(status(), Status::connected);

    // The screen's full-screen button takes the main window into full screen and back.
    EXPECT_FALSE(w.window.isFullScreen());
    w.click("rdpFullscreenButton");
    EXPECT_TRUE(w.window.isFullScreen());
    EXPECT_TRUE(state.rdpSessionSnapshotsByHostID().at(host.id).isFullscreen);
    w.click("rdpFullscreenButton");
    EXPECT_FALSE(w.window.isFullScreen());

    w.click("rdpDisconnectButton");
    EXPECT_EQ(status(), Status::disconnected);
    ASSERT_TRUE(runUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(client)) || clientProcesses().empty(); },
                         std::chrono::seconds(15)))
        << "the client was ended";

    // Trusted now: the next connect goes straight to the client.
    bool asked = false;
    w.click("rdpConnectButton");
    ASSERT_TRUE(runUntil([&] {
        asked = asked || w.find("rdpCertificateTrustBar") != nullptr;
        return status() != Status::connecting;
    })) << message();
    EXPECT_FALSE(asked);
    EXPECT_EQ(status(), Status::connected) << message();
    w.click("rdpDisconnectButton");
    ASSERT_TRUE(runUntil([&] { return clientProcesses().empty(); }, std::chrono::seconds(15)));

    // The server now shows another certificate than the trusted one: refused, nothing started.
    auto other = peer.certificateFingerprint();
    other.replace(0, 2, other.substr(0, 2) == "00" ? "01" : "00");
    RDPCertificateTrustStore().trust({peer.host(), peer.port(), other});
    w.click("rdpConnectButton");
    ASSERT_TRUE(runUntil([&] { return status() != Status::connecting; })) << message();
    EXPECT_EQ(status(), Status::unavailable);
    EXPECT_NE(message().find("s-a schimbat"), std::string::npos) << message();
    // The screen follows the state on its next refresh.
    ASSERT_TRUE(runUntil([&] { return w.find("rdpCertificateTrustBar") != nullptr; }, std::chrono::seconds(5)));
    EXPECT_EQ(w.label("rdpCertificateTrustBar.title"), QString::fromUtf8("Certificatul serverului RDP s-a schimbat"));
    EXPECT_TRUE(clientProcesses().empty());
    saveScreenshot(w.window, "app-rdp-certificate-changed");
    RDPCertificateTrustStore().trust({peer.host(), peer.port(), peer.certificateFingerprint()});

    // Each failure ends in its error on the screen and in the log within the probe's and the start-up's limits.
    // Each names what the user has to act on; a client that ran leaves its exit code in the log.
    const auto closedPort = test::freeLocalPort();
    struct Failure {
        const char* name;
        std::string address;
        std::int64_t port;
        std::string password;
        std::chrono::milliseconds limit;
        Status expected;
        const char* pill;
        bool clientRan;
        RDPSecurityMode mode = RDPSecurityMode::nla;
    };
    std::vector<Failure> failures{
        {"wrong-password", peer.host(), peer.port(), "not the password", std::chrono::seconds(8), Status::authenticationFailed,
         "● AUTHENTICATION FAILED", true},
        {"closed-port", "127.0.0.1", closedPort, "pw", std::chrono::seconds(4), Status::connectionRefused,
         "● CONNECTION REFUSED", false},
        {"security-mode", peer.host(), peer.port(), peer.password(), std::chrono::seconds(8), Status::unavailable,
         "● RDP UNAVAILABLE", true, RDPSecurityMode::tls},
    };
    if (onlyLoopbackRoutes()) {
        failures.push_back({"unreachable", "192.0.2.10", 3389, "pw", std::chrono::seconds(4), Status::hostUnreachable,
                            "● HOST UNREACHABLE", false});
    } else {
        ADD_FAILURE() << "this test needs a namespace without routes off the machine to try an unreachable address";
    }
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        auto configuration = RDPConfiguration::defaults();
        configuration.securityMode = failure.mode;
        const auto opened = state.openRDPConsole(failure.address, failure.port, peer.username(), std::string(failure.name),
                                                 configuration, true);
        state.saveRDPPassword(failure.password, opened, false);
        settle();
        ASSERT_EQ(w.window.findChild<RDPScreen*>()->shownHost()->id, opened.id);
        const auto failed = [&] {
            const auto now = state.rdpSessionSnapshotsByHostID().at(opened.id).status;
            return isRDPFailureStatus(now);
        };
        const auto started = Clock::now();
        w.click("rdpConnectButton");
        ASSERT_TRUE(runUntil(failed, failure.limit)) << state.rdpSessionSnapshotsByHostID().at(opened.id).message.value_or("");
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        const auto& snapshot = state.rdpSessionSnapshotsByHostID().at(opened.id);
        EXPECT_EQ(snapshot.status, failure.expected) << snapshot.message.value_or("");
        settle();
        ASSERT_NE(w.find("rdpOfflinePanel"), nullptr);
        EXPECT_EQ(w.label("rdpStatusPill"), QString::fromUtf8(failure.pill));
        EXPECT_EQ(w.label("rdpOfflineMessage").toStdString(), snapshot.message.value_or(""));
        EXPECT_FALSE(snapshot.message.value_or("").empty());
        EXPECT_EQ(snapshot.message.value_or("").find("exit code"), std::string::npos) << "the screen names the failure";
        EXPECT_EQ(state.logs().front().level, LogRow::Level::warn);
        const auto details = state.logs().front().details.value_or("");
        EXPECT_EQ(details.rfind(snapshot.message.value_or(""), 0), 0u) << details;
        EXPECT_EQ(details.find("(xfreerdp exit code ") != std::string::npos, failure.clientRan) << details;
        EXPECT_TRUE(runUntil([] { return clientProcesses().empty(); }, std::chrono::seconds(5)));
        saveScreenshot(w.window, (std::string("app-rdp-failure-") + failure.name).c_str());
        std::cout << failure.name << ": " << title(snapshot.status) << " after " << took.count() << " ms: "
                  << snapshot.message.value_or("") << "\n";
    }
}

}  // namespace rdp_end_to_end
}  // namespace kestrix::app
