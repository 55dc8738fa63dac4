#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.hpp"
#include "app/AppWindowTestSupport.hpp"
#include "app/MainWindow.hpp"
#include "peers/SSHDPeer.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/StandardShellParts.hpp"
#include "ui/terminal/TerminalTextView.hpp"

namespace kestrix::app {
namespace jump_hosts_test {

using Case = SSHConnectionState::Case;
using window_test::endSessions;
using window_test::localOptions;
using window_test::runUntil;
using window_test::saveSettledScreenshot;
using window_test::settle;

// The application's window beside a jump host and a server behind it, both logging in with their own key.
struct JumpScreen {
    JumpScreen() : app(localOptions()), state(app.state()), window(state) {
        window.setShellView(new AppShellView(state, standardShellParts()));
        window.resize(1180, 760);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Opens a saved host that logs in with the peer's client key, through `jump` when given.
    Host open(test::SSHDPeer& peer, const std::string& name, const std::optional<std::string>& jump = std::nullopt) {
        return state.openSSHConsole(peer.host(), peer.port(), peer.username(),
                                    SSHAuthMethod::privateKey(peer.clientPrivateKeyPath().string()), name, true,
                                    std::nullopt, std::nullopt, false, jump);
    }

    // The active tab's session once it is connected or has failed, its server's key trusted from the bar
    // when it asks.
    std::shared_ptr<TerminalSessionViewModel> settledSession() {
        std::shared_ptr<TerminalSessionViewModel> session;
        if (!runUntil([&] { return (session = state.activeTerminalSessionModel()) != nullptr; })) return nullptr;
        const auto settled = [&] {
            const auto now = session->connectionState().stateCase();
            return !session->isBusy() && (session->pendingHostKeyState() || now == Case::connected || now == Case::failed);
        };
        EXPECT_TRUE(runUntil(settled)) << session->transcriptText();
        if (session->pendingHostKeyState()) {
            QAbstractButton* action = nullptr;
            EXPECT_TRUE(runUntil([&] { return (action = window.findChild<QAbstractButton*>("hostKeyTrustBar.action")) != nullptr; }));
            if (action) QTest::mouseClick(action, Qt::LeftButton);
            EXPECT_TRUE(runUntil([&] { return !session->pendingHostKeyState() && settled(); })) << session->transcriptText();
        }
        return session;
    }

    std::string failureText() {
        settle();
        auto* strip = window.findChild<QLabel*>("activeTerminalScreen.failureText");
        return strip && strip->isVisible() ? strip->text().toStdString() : std::string();
    }

    window_test::TestApplication qt;
    Application app;
    AppState& state;
    MainWindow window;
};

std::string hopOf(test::SSHDPeer& peer, const std::string& user) {
    return user + "@" + peer.host() + ":" + std::to_string(peer.port());
}

// A jump host saved here with its key, whose host key the user trusted in this window: the server behind it
// logs in through it, though OpenSSH's own known_hosts has never heard of it.
// TMPDIR pointed at a folder of its own while it lives.
class PrivateTemporaryFolder {
public:
    PrivateTemporaryFolder() {
        if (const char* value = std::getenv("TMPDIR")) previous_ = value;
        ::setenv("TMPDIR", folder_.path().c_str(), 1);
    }
    ~PrivateTemporaryFolder() {
        if (previous_) {
            ::setenv("TMPDIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

private:
    test::TemporaryDirectory folder_{"tmpdir"};
    std::optional<std::string> previous_;
};

TEST(JumpHosts, AJumpHostTrustedHereCarriesTheConnection) {
    // The hop's folders are counted where only this test makes them, not beside other tests' hops.
    PrivateTemporaryFolder temporary;
    JumpScreen screen;
    test::SSHDPeer jump;
    test::SSHDPeer server;
    screen.open(jump, "bastion");
    auto session = screen.settledSession();
    ASSERT_TRUE(session);
    ASSERT_EQ(session->connectionState().stateCase(), Case::connected) << session->transcriptText();

    screen.open(server, "inner", hopOf(jump, jump.username()));
    session = screen.settledSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->request().host.proxyJump, hopOf(jump, jump.username()));
    EXPECT_EQ(session->connectionState().stateCase(), Case::connected)
        << screen.failureText() << "\n" << session->transcriptText() << "\n" << jump.logText();
    saveSettledScreenshot(screen.window, "app-jump-host-trusted-here-connected");
    // The hop's files live while it runs: its known hosts hold the jump host's own key, and go with it.
    const auto hopFolders = [] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
            if (entry.path().filename().string().starts_with("kestrix-proxyjump-")) found.push_back(entry.path());
        }
        return found;
    };
    const auto folders = hopFolders();
    ASSERT_EQ(folders.size(), 1u);
    const auto jumpKey = test::readFileText(jump.hostPublicKeyPath("ed25519"));
    const auto keyText = jumpKey.substr(0, jumpKey.find(' ', jumpKey.find(' ') + 1));
    EXPECT_NE(test::readFileText(folders.front() / "known_hosts").find(keyText), std::string::npos);
    endSessions(screen.state);
    EXPECT_TRUE(hopFolders().empty());
}

// A jump host that cannot carry the connection ends it with the jump host named and what to do, in the
// window's language: one whose key nobody trusted, and one that refuses the login (no key of its own here).
TEST(JumpHosts, AJumpHostThatCannotBeUsedSaysWhichAndWhatToDo) {
    JumpScreen screen;
    test::SSHDPeer trustedJump;
    test::SSHDPeer unknownJump;
    test::SSHDPeer server;
    screen.open(trustedJump, "bastion");
    const auto first = screen.settledSession();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->connectionState().stateCase(), Case::connected) << first->transcriptText();

    struct Row {
        const char* name;
        std::string hop;
        const char* romanian;
        const char* english;
    };
    const std::vector<Row> rows{
        {"untrusted", hopOf(unknownJump, unknownJump.username()), "nu are o host key de încredere aici",
         "has no host key trusted here"},
        {"refused", hopOf(trustedJump, "nobody"), "a refuzat autentificarea", "refused the login"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        screen.state.setAppLanguage(AppLanguage::romanian);
        screen.open(server, std::string("inner-") + row.name, row.hop);
        const auto session = screen.settledSession();
        ASSERT_TRUE(session);
        ASSERT_EQ(session->connectionState().stateCase(), Case::failed) << session->transcriptText();
        auto shown = screen.failureText();
        EXPECT_NE(shown.find("Jump host-ul " + row.hop + " " + row.romanian), std::string::npos) << shown;
        saveSettledScreenshot(screen.window, std::string("app-jump-host-") + row.name + "-ro");
        screen.state.setAppLanguage(AppLanguage::english);
        shown = screen.failureText();
        EXPECT_NE(shown.find("The jump host " + row.hop + " " + row.english), std::string::npos) << shown;
        saveSettledScreenshot(screen.window, std::string("app-jump-host-") + row.name + "-en");
    }
    // Opened again in English, the lines the terminal writes now hold the hint whole: its "password: save" is
    // prose, not a secret.
    screen.open(server, "inner-english", hopOf(trustedJump, "nobody"));
    const auto english = screen.settledSession();
    ASSERT_TRUE(english);
    const auto terminalShows = [&](const std::string& wanted) {
        for (auto* view : screen.window.findChildren<TerminalTextView*>()) {
            if (view->isVisible() && view->visibleText().value_or("").find(wanted) != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(runUntil([&] { return terminalShows("A jump host takes only a key, not a password: save it as a host"); },
                         std::chrono::seconds(20)))
        << english->transcriptText();
    EXPECT_FALSE(terminalShows("[REDACTED]"));
    saveSettledScreenshot(screen.window, "app-jump-host-refused-terminal-en");
    screen.state.setAppLanguage(AppLanguage::romanian);
    endSessions(screen.state);
}

// A loopback port nothing listens on.
int closedPort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(socket);
    return bound ? ntohs(address.sin_port) : 0;
}

// A jump host that logs in but cannot reach the server behind it ends the connection with ssh's own words,
// around them the window's language only.
TEST(JumpHosts, AJumpHostThatCannotReachTheServerSaysItInTheWindowsLanguage) {
    JumpScreen screen;
    // The failure stays on view, not followed by a reconnection.
    screen.state.updatePreferences([](AppPreferences& preferences) { preferences.sshAutoReconnectEnabled = false; });
    test::SSHDPeer jump;
    screen.open(jump, "bastion");
    const auto first = screen.settledSession();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->connectionState().stateCase(), Case::connected) << first->transcriptText();
    const auto port = closedPort();
    ASSERT_NE(port, 0);
    screen.state.openSSHConsole("127.0.0.1", port, jump.username(), SSHAuthMethod::privateKey(jump.clientPrivateKeyPath().string()),
                                std::string("beyond"), true, std::nullopt, std::nullopt, false, hopOf(jump, jump.username()));
    const auto session = screen.settledSession();
    ASSERT_TRUE(session);
    ASSERT_EQ(session->connectionState().stateCase(), Case::failed) << session->transcriptText();
    const struct {
        AppLanguage language;
        const char* closed;
        const char* other;
    } languages[] = {
        {AppLanguage::english, "ProxyJump closed the SSH transport", "ProxyJump a închis"},
        {AppLanguage::german, "ProxyJump hat den SSH-Transport geschlossen", "ProxyJump a închis"},
        {AppLanguage::romanian, "ProxyJump a închis transportul SSH", "ProxyJump closed"},
    };
    for (const auto& each : languages) {
        SCOPED_TRACE(rawValue(each.language));
        screen.state.setAppLanguage(each.language);
        const auto shown = screen.failureText();
        EXPECT_NE(shown.find(each.closed), std::string::npos) << shown;
        EXPECT_EQ(shown.find(each.other), std::string::npos) << shown;
        saveSettledScreenshot(screen.window, std::string("app-jump-host-unreachable-server-") + rawValue(each.language).data());
    }
    endSessions(screen.state);
}

}  // namespace jump_hosts_test
}  // namespace kestrix::app
