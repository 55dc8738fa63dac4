/*
 * Runs the dashboard against a real SSH server that refuses the host's key and checks that the
 * refusal is shown once and not provoked again. The host comes from an SSH config file, and its
 * server key is trusted beforehand so that the login itself is what fails. The test then reads the
 * notice on the host's card after the first pass and after two refreshes. At the end the server's
 * own log tells how often the key was really offered.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include <filesystem>
#include <sstream>
#include <string>

#include "app/AppWindowTestSupport.hpp"
#include "app/Application.hpp"
#include "app/MainWindow.hpp"
#include "peers/SSHAgentPeer.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/Base64.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/dashboard/DashboardHostCard.hpp"
#include "ui/dashboard/DashboardScreen.hpp"
#include "ui/dashboard/DashboardWidgets.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/StandardShellParts.hpp"

namespace kestrix::app {
// Named: the app tests are compiled in unity batches.
namespace dashboard_login_refusal {

using window_test::localOptions;
using window_test::runUntil;
using window_test::saveSettledScreenshot;

// A host imported from ~/.ssh/config whose key the server does not know: the window's dashboard says on its
// card that the login was refused, and the user's Refresh passes send the key no second time.
TEST(DashboardLoginRefusal, TheWindowsDashboardSaysALoginWasRefusedAndRefreshesDoNotRepeatIt) {
    window_test::TestApplication qt;
    test::SSHDPeer::Options options;
    // A single host key type, so the key trusted below is the one the server presents.
    options.hostKeyTypes = {"ed25519"};
    test::SSHDPeer sshd(options);
    const auto key = test::processHome() / ".ssh" / "id_refused";
    std::filesystem::create_directories(key.parent_path());
    // The key is valid but is never given to the server, and that is what makes it refuse the
    // login.
    test::SSHAgentPeer::generateKey(key, "ed25519", "", "refused");
    const auto config = test::processHome() / ".ssh" / "config";
    test::writeFileText(config, "Host refusing\n  HostName 127.0.0.1\n  Port " + std::to_string(sshd.port()) + "\n  User " +
                                    sshd.username() + "\n  IdentityFile " + key.string() + "\n");

    Application app{localOptions()};
    AppState& state = app.state();
    ASSERT_TRUE(state.importSSHConfig(config).has_value());
    ASSERT_EQ(state.hosts().size(), 1u);
    SSHHost account;
    account.hostname = "127.0.0.1";
    account.port = sshd.port();
    account.username = sshd.username();
    // A public key line reads type, base64, comment, so two extractions take what is needed. The
    // fingerprint is computed over the decoded bytes, not over the base64 text.
    std::istringstream line(test::readFileText(sshd.hostPublicKeyPath("ed25519")));
    std::string type, base64;
    line >> type >> base64;
    const auto blob = decodeBase64(base64);
    ASSERT_TRUE(blob);
    state.sshHostKeyStore()->trust(account, SSHHostKey{type, sha256Fingerprint(*blob)});

    MainWindow window{state};
    window.setShellView(new AppShellView(state, standardShellParts(app.sharedMacroRuns())));
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.findChild<QAbstractButton*>("rail.dashboard"), Qt::LeftButton);
    ASSERT_EQ(state.route(), AppRoute::dashboard);
    // Empty until the screen has been built, is up to date and shows exactly one card, so a wait
    // on it never compares a half-built dashboard. The screen is looked up on each call because it
    // may not exist yet.
    const auto notice = [&]() -> std::string {
        auto* screen = window.findChild<DashboardScreen*>();
        if (!screen || !screen->isUpToDate() || screen->hostCards().size() != 1) return {};
        const auto* label = screen->hostCards().front()->findChild<DashboardLinesLabel*>("dashboardHostNotice");
        return label ? label->fullText().toStdString() : std::string();
    };
    const auto refused = state.localizedText("dashboard.hostNotice.loginRefused");
    // Nothing has pressed Refresh so far: opening the dashboard has to start the first pass.
    ASSERT_TRUE(runUntil([&] { return !state.dashboardRefreshRunning() && notice() == refused; })) << notice();

    for (int pass = 0; pass < 2; ++pass) {
        // The time of the last pass is taken before the click and must change; otherwise the
        // notice left by the previous pass would satisfy the wait at once.
        const auto before = state.dashboardLastRefreshAt();
        QTest::mouseClick(window.findChild<QAbstractButton*>("dashboardRefresh"), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return !state.dashboardRefreshRunning() && state.dashboardLastRefreshAt() != before; }));
        ASSERT_TRUE(runUntil([&] { return notice() == refused; })) << "pass " << pass << ": " << notice();
    }
    const auto log = sshd.logText();
    // Counts the refusals in the server's log. The dashboard has made three passes by now, the
    // first and two refreshes, and just one may have offered the key.
    std::size_t failures = 0;
    for (auto at = log.find("Failed publickey for " + sshd.username()); at != std::string::npos;
         at = log.find("Failed publickey for " + sshd.username(), at + 1)) {
        ++failures;
    }
    EXPECT_EQ(failures, 1u) << log;
    // A refused login is told on the card alone and raises no alert.
    EXPECT_TRUE(state.dashboardActiveAlerts().empty());
    saveSettledScreenshot(window, "app-dashboard-login-refused");
}

}  // namespace dashboard_login_refusal
}  // namespace kestrix::app
