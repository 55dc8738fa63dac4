/*
 * Runs alert-rule tests from the real sheet against an SSH server started for each test, and
 * checks what the sheet then shows. RuleTestPeer starts that server and builds an app state whose
 * hosts point at it; RuleTestRun drives the sheet by filling in the draft, clicking the run button
 * and telling when an outcome has landed. Outcomes arrive while the Qt loop runs, so the order is
 * prepare, press, runUntil with finished, then settle before any label is read. The tests cover
 * the states found by a script or service probe, two kinds of failure, and an outcome that comes
 * too late.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "peers/PeerProcess.hpp"
#include "peers/SSHDPeer.hpp"
#include "platform/Base64.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHost.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/alerts/AlertRulesControls.hpp"
#include "ui/alerts/AlertRulesTestSupport.hpp"
#include "ui/widgets/KestrixPill.hpp"

namespace kestrix {
namespace {

using test::ShellBarsState;
using Draft = AlertRulesModalState::Draft;
using Scope = AlertRulesModalState::MonitoringScope;
using Mode = AlertRulesModalState::CustomMonitorMode;

// Works on its own copy and keeps the id, by which the host is later compared and chosen in the
// sheet.
Host withPort(Host host, std::uint16_t port, const std::string& user) {
    host.port = port;
    host.user = user;
    return host;
}

// Hosts that sign in to the peer with its key, one on a port nobody listens on, and an RDP-only desktop.
struct RuleTestPeer {
    // Members are built in the order they are declared, not the order written here: sshd comes
    // before the hosts that take its port and user, and credentials before the fixture whose
    // callback hands it to the app state.
    RuleTestPeer()
        : peerHost(withPort(test::alertHost("app-server", "127.0.0.1"), sshd.port(), sshd.username())),
          closedHost(withPort(test::alertHost("closed-server", "127.0.0.1"), test::freeLocalPort(), sshd.username())),
          desktop(test::alertHost("desktop", "127.0.0.1", Host::Kind::rdp)),
          fixture({peerHost, closedHost, desktop}, {},
                  [this](AppStateDependencies& dependencies) { dependencies.sshCredentialStore = credentials; }) {
        // An OpenSSH public key file holds the type, the base64 blob and perhaps a comment, parted
        // by spaces. The two reads take the first two fields and leave the rest.
        std::istringstream line(test::readFileText(sshd.hostPublicKeyPath("ed25519")));
        std::string type, base64;
        line >> type >> base64;
        const auto blob = decodeBase64(base64);
        // Throws because a fatal gtest assertion cannot be used in a constructor; the test then
        // fails before it uses a half-prepared peer.
        if (!blob) throw std::runtime_error("unreadable host key");
        // The fingerprint is taken over the decoded blob, not over its base64 text. The key is
        // trusted for peerHost alone, as closedHost never gets far enough to be shown one.
        fixture.fixture.hostKeys->trust(test::credentialAccount(peerHost), SSHHostKey{type, sha256Fingerprint(*blob)});
        // closedHost gets the same sign-in preference as peerHost, so that its failure comes from
        // the port and not from a missing key. The desktop has no use for one.
        for (const auto& host : {peerHost, closedHost}) {
            credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, sshd.clientPrivateKeyPath().string(),
                                            test::credentialAccount(host));
        }
        // The state was built together with the fixture, before these preferences were saved, so
        // its connection requests are made again.
        state().rebuildSSHConnectionRequests();
    }

    AppState& state() { return fixture.state(); }

    // Offers one host key type, the one whose file the constructor reads and trusts. It has to
    // stay above the hosts, which ask it for port and user name.
    test::SSHDPeer sshd{[] {
        test::SSHDPeer::Options options;
        options.hostKeyTypes = {"ed25519"};
        return options;
    }()};
    test::TemporaryDirectory folder{"ui-alerts-rule-test"};
    // Secrets stay in memory and the preferences go to a file in the temporary folder, so a run
    // leaves the user's own settings alone. The folder is declared first because its path is
    // needed here.
    std::shared_ptr<SSHCredentialStore> credentials = std::make_shared<SSHCredentialStore>(
        std::make_shared<InMemorySecretStore>(), folder.path() / "ssh-auth-preferences.json");
    Host peerHost, closedHost, desktop;
    // Declared last, so it is destroyed first, while the server and the folder still exist.
    test::AlertRulesFixture fixture;
};

// Fills in the monitor, picks the test host, presses the run button and waits for the outcome.
struct RuleTestRun {
    test::ShownAlertRulesSheet& shown;

    // With forThatHost the rule itself is bound to the host by its id. Otherwise the rule covers
    // "ALL" hosts and the host is chosen only as the place to run the test.
    void prepare(const Host& host, Mode mode, const std::string& name, const std::string& script,
                 bool forThatHost = false) {
        auto& sheet = shown.sheet->sheetState();
        sheet.updateDraft([&](Draft& d) {
            d.hostKey = forThatHost ? host.id.uuidString() : "ALL";
            d.scope = Scope::customService;
            d.customMonitorMode = mode;
            d.customName = name;
            d.customScriptBody = script;
        });
        if (!forThatHost) sheet.setTestHostKey(host.id.uuidString());
        ShellBarsState::settle();
    }
    // The assertion leaves this method only: a disabled button marks the test as failed, but the
    // caller goes on.
    void press() {
        auto* run = shown.find("alertRules.test.run");
        ASSERT_TRUE(run->isEnabled());
        run->click();
        ShellBarsState::settle();
    }
    // Being idle is not enough, since the sheet is also idle before a press and after a change
    // that drops a running test. An outcome left from an earlier run does not count while the next
    // one is running.
    bool finished() {
        auto& sheet = shown.sheet->sheetState();
        return !sheet.isRunningTest() && (sheet.testResult() || sheet.testErrorMessage());
    }
};

// The cases share one sheet, so each later one also shows that its outcome replaces the one
// before.
TEST(AlertRulesTestPeer, RuleTestsReportTheStateFoundOnTheHost) {
    RuleTestPeer peer;
    const auto peerHost = peer.state().hosts()[0];
    ASSERT_EQ(peerHost.id, peer.peerHost.id);
    test::ShownAlertRulesSheet shown(peer.state());
    RuleTestRun run{shown};
    struct Case {
        std::string name;
        Mode mode;
        std::string monitor;
        std::string script;
        DashboardServiceState state;
    };
    // The first output line is looked at before the exit status: "echo OK" followed by "exit 3" is
    // running, although 3 is not a success status. "exit 10" prints nothing, so there the status
    // decides and gives degraded.
    const std::vector<Case> cases{
        {"first line running", Mode::bash, "db check", "echo running", DashboardServiceState::running},
        {"exit status 10", Mode::bash, "queue lag", "exit 10", DashboardServiceState::degraded},
        {"first line wins over status", Mode::bash, "api", "echo OK\nexit 3", DashboardServiceState::running},
        {"failure word", Mode::bash, "disk policy", "echo failed", DashboardServiceState::stopped},
        {"python", Mode::python, "threshold", "print('warning')", DashboardServiceState::degraded},
        // No unit answers and no process matches: the probe cannot tell.
        {"own service that is not there", Mode::service, "kestrix-missing-worker", "", DashboardServiceState::unknown},
    };
    for (const auto& c : cases) {
        run.prepare(peerHost, c.mode, c.monitor, c.script);
        run.press();
        // Checked before the wait, while the test is still out: the button has changed its text
        // and cannot start a second run.
        EXPECT_EQ(shown.find("alertRules.test.run")->text(), "Testez...") << c.name;
        EXPECT_FALSE(shown.find("alertRules.test.run")->isEnabled()) << c.name;
        ASSERT_TRUE(ShellBarsState::runUntil([&] { return run.finished(); })) << c.name;
        ShellBarsState::settle();
        const auto& sheet = shown.sheet->sheetState();
        // finished() is also true for an error, so the result is asserted before it is read, and
        // the sheet's error is printed if there is none.
        ASSERT_TRUE(sheet.testResult()) << c.name << ": " << sheet.testErrorMessage().value_or("");
        EXPECT_EQ(sheet.testResult()->state, c.state) << c.name;
        const auto word = std::string(rawValue(c.state));
        EXPECT_EQ(shown.labelText("alertRules.test.message").toStdString(), c.monitor + " este " + word) << c.name;
        // The time taken differs from run to run, so only the start and the end of the text are
        // compared.
        EXPECT_TRUE(shown.labelText("alertRules.test.details").startsWith("app-server · ")) << c.name;
        EXPECT_TRUE(shown.labelText("alertRules.test.details").endsWith(" ms")) << c.name;
        EXPECT_EQ(shown.labelText("alertRules.test.state").toStdString(), text::uppercased(word)) << c.name;
        EXPECT_TRUE(shown.find<QWidget>("alertRules.test.result")->isVisible()) << c.name;
        EXPECT_FALSE(shown.find<QWidget>("alertRules.test.error")->isVisible()) << c.name;
        EXPECT_EQ(shown.find("alertRules.test.run")->text(), "Ruleaza test") << c.name;
        if (c.state == DashboardServiceState::degraded) {
            shown.screenshot("test-degraded", shown.find<QWidget>("alertRules.test.result"));
        }
    }
}

TEST(AlertRulesTestPeer, FailedRuleTestsShowTheirError) {
    RuleTestPeer peer;
    const auto closed = peer.closedHost;
    test::ShownAlertRulesSheet shown(peer.state());
    RuleTestRun run{shown};

    // A rule for the RDP-only desktop offers that host for the test, and the probe refuses it.
    run.prepare(peer.desktop, Mode::bash, "db check", "echo running", true);
    EXPECT_EQ(shown.find<AlertMenuField>("alertRules.test.hostMenu")->options().size(), 1u);
    run.press();
    ASSERT_TRUE(ShellBarsState::runUntil([&] { return run.finished(); }));
    ShellBarsState::settle();
    // The probe's failures come as SSH errors, whose description leads with the error's kind.
    EXPECT_TRUE(shown.labelText("alertRules.test.error").endsWith("Hostul selectat nu suportă testare prin SSH"))
        << shown.labelText("alertRules.test.error").toStdString();
    EXPECT_TRUE(shown.find<QWidget>("alertRules.test.error")->isVisible());
    EXPECT_FALSE(shown.find<QWidget>("alertRules.test.result")->isVisible());
    EXPECT_TRUE(shown.find("alertRules.test.run")->isEnabled()) << "usable again after a failure";
    shown.screenshot("test-error", shown.find<QWidget>("alertRules.test.error"));

    // A host whose port is closed fails with the connection's own description.
    run.prepare(closed, Mode::bash, "db check", "echo running", true);
    EXPECT_FALSE(shown.sheet->sheetState().testErrorMessage()) << "a new host clears the last error";
    run.press();
    ASSERT_TRUE(ShellBarsState::runUntil([&] { return run.finished(); }));
    ShellBarsState::settle();
    // The wording comes from the connection, so it is not spelled out here. It must not be empty,
    // must differ from the refusal of the desktop above, and must reach the label unchanged.
    const auto error = shown.sheet->sheetState().testErrorMessage();
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->empty());
    EXPECT_EQ(error->find("Hostul selectat"), std::string::npos) << *error;
    EXPECT_EQ(shown.labelText("alertRules.test.error").toStdString(), *error);
}

// An outcome that arrives after the monitor changed is not shown for the new one.
TEST(AlertRulesTestPeer, StaleRuleTestOutcomeIsDropped) {
    RuleTestPeer peer;
    int completed = 0;
    auto environment = alertRulesEnvironment(peer.state());
    // Taken out before the member is replaced, so that the wrapper calls the real start and not
    // itself.
    auto start = environment.startRuleTest;
    // Counts the outcomes as they are delivered, then passes them on. The sheet shows nothing for
    // a dropped outcome, so this count is how the test knows that it came.
    environment.startRuleTest = [&completed, start](AlertRuleTestRequest request,
                                                   std::function<void(AlertRuleTestOutcome)> finished) {
        start(std::move(request), [&completed, finished](AlertRuleTestOutcome outcome) {
            ++completed;
            finished(std::move(outcome));
        });
    };
    test::ShownAlertRulesSheet shown(peer.state(), std::move(environment));
    RuleTestRun run{shown};
    // The sleep leaves time to change the draft while this test is still running.
    run.prepare(peer.state().hosts()[0], Mode::bash, "slow check", "sleep 1\necho running");
    run.press();
    ASSERT_TRUE(shown.sheet->sheetState().isRunningTest());
    shown.sheet->sheetState().updateDraft([](Draft& d) { d.customScriptBody = "echo stopped"; });
    ShellBarsState::settle();
    EXPECT_FALSE(shown.sheet->sheetState().isRunningTest());
    EXPECT_TRUE(shown.find("alertRules.test.run")->isEnabled()) << "the changed monitor can be tested at once";
    // Waits until the old outcome has been handed to the sheet. Checking sooner would find no
    // result merely because none had arrived.
    ASSERT_TRUE(ShellBarsState::runUntil([&] { return completed == 1; }));
    ShellBarsState::settle();
    EXPECT_FALSE(shown.sheet->sheetState().testResult());
    EXPECT_FALSE(shown.sheet->sheetState().testErrorMessage());
    EXPECT_FALSE(shown.find<QWidget>("alertRules.test.result")->isVisible());

    // The new monitor's own test lands.
    run.press();
    ASSERT_TRUE(ShellBarsState::runUntil([&] { return run.finished(); }));
    ASSERT_TRUE(shown.sheet->sheetState().testResult());
    // Stopped is what the changed script reports; running would be the outcome of the old one.
    EXPECT_EQ(shown.sheet->sheetState().testResult()->state, DashboardServiceState::stopped);
}

}  // namespace
}  // namespace kestrix
