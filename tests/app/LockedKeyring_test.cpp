#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppWindowTestSupport.hpp"
#include "app/MainWindow.hpp"
#include "model/JSONCoding.hpp"
#include "peers/SSHDPeer.hpp"
#include "peers/SecretServicePeer.hpp"
#include "peers/TemporaryAccount.hpp"
#include "peers/XvfbDisplay.hpp"
#include "platform/LibsecretSecretStore.hpp"
#include "platform/qt/QSettingsPreferencesStore.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/dashboard/DashboardHostCard.hpp"
#include "ui/dashboard/DashboardScreen.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/StandardShellParts.hpp"

namespace kestrix::app {
namespace {

using window_test::localOptions;
using window_test::runUntil;
using window_test::saveSettledScreenshot;
using window_test::settle;
using Case = SSHConnectionState::Case;

using Window = window_test::ShellWindow;

const std::pair<AppLanguage, const char*> languages[] = {
    {AppLanguage::romanian, "ro"}, {AppLanguage::english, "en"}, {AppLanguage::german, "de"}};

// Waits until the session is connected, trusting the server's key through the window's trust bar first.
bool connectedTrustingTheKey(Window& window, TerminalSessionViewModel& session) {
    const auto live = [&] { return session.connectionState().stateCase() == Case::connected; };
    if (!runUntil([&] { return live() || (!session.isBusy() && session.pendingHostKeyState()); })) return false;
    if (live()) return true;
    QAbstractButton* trust = nullptr;
    if (!runUntil([&] { return (trust = window.find<QAbstractButton>("hostKeyTrustBar.action")) != nullptr; })) return false;
    QTest::mouseClick(trust, Qt::LeftButton);
    return runUntil(live);
}

// Opens the saved host in its tab and waits for the tab's connect to fail; none when it does not.
std::shared_ptr<TerminalSessionViewModel> openedFailing(AppState& state) {
    state.openHost(state.hosts().front(), AppRoute::terminal, true);
    std::shared_ptr<TerminalSessionViewModel> session;
    if (!runUntil([&] { return (session = state.activeTerminalSessionModel()) != nullptr; })) return nullptr;
    const bool failed = runUntil([&] { return !session->isBusy() && session->connectionState().stateCase() == Case::failed; });
    EXPECT_TRUE(failed) << session->transcriptText();
    settle();
    return failed ? session : nullptr;
}

// Saves a host of the peer's account as the window will load it, its password in the login keyring.
// Returns the keyring account.
std::string saveHostWithPassword(const test::SSHDPeer& peer, const test::TemporaryAccount& account) {
    Host web;
    web.id = UUID::random();
    web.name = "web";
    web.address = peer.host();
    web.port = peer.port();
    web.user = account.name();
    web.kind = Host::Kind::ssh;
    web.supportedKinds = std::vector{Host::Kind::ssh};
    {
        QSettingsPreferencesStore preferences;
        const auto saved = arrayToJSON(std::vector{web}, DateCoding::secondsSinceReferenceDate).dump();
        preferences.setValue("app.preferences.hosts.saved", std::vector<std::uint8_t>(saved.begin(), saved.end()));
    }
    SSHHost view;
    view.hostname = web.address;
    view.port = static_cast<int>(web.port);
    view.username = web.user;
    const auto accountKey = SSHCredentialStore::accountKey(view);
    const auto folder = test::processHome() / ".kestrix";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "ssh-auth-preferences.json") << R"({")" << accountKey << R"(":{"kind":"password","updatedAt":0}})";
    LibsecretSecretStore().set(std::string(SSHCredentialStore::passwordService), accountKey, account.password());
    return accountKey;
}

// A saved host whose password is in the login keyring, and the keyring locked (as at a login that did not
// unlock it). The dashboard's probe of the host does not ask to unlock it: its card says the keyring is
// locked, and no unlock dialog is asked for. Opening the host says the same on the tab and offers the two
// ways in: unlocking the keyring (the desktop's dialog, asked for only now) or the password for this
// connect, which logs in and is not saved.
TEST(LockedKeyring, AProbeAsksNothingAndTheTabSaysLockedWithTheWaysIn) {
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create a login account";
    ::unsetenv("DISPLAY");
    test::PrivateSecretService keyring;
    ASSERT_TRUE(keyring.isRunning()) << "gnome-keyring did not start";
    test::TemporaryAccount account;
    test::SSHDPeer::Options options;
    options.passwordAuthentication = true;
    test::SSHDPeer peer(options);

    const auto accountKey = saveHostWithPassword(peer, account);
    ASSERT_TRUE(keyring.lock());
    test::UnlockRequestWatch watch(keyring.busAddress());
    ASSERT_TRUE(watch.isWatching());

    window_test::TestApplication qt;
    Application app(localOptions());
    Window window(app);
    auto& state = window.state;
    ASSERT_EQ(state.hosts().size(), 1u);
    const auto locked = state.localizedText(SSHKeyringLocked::text);

    QTest::mouseClick(window.find<QAbstractButton>("rail.dashboard"), Qt::LeftButton);
    DashboardHostCard* card = nullptr;
    const auto notice = [&] {
        const auto* label = card ? card->findChild<QLabel*>("dashboardHostNotice") : nullptr;
        // The card breaks the notice into lines.
        return label && label->isVisible() ? label->text().replace('\n', ' ').toStdString() : std::string();
    };
    ASSERT_TRUE(runUntil([&] {
        auto* screen = window.window.findChild<DashboardScreen*>();
        const auto cards = screen && screen->isVisible() ? screen->hostCards() : std::vector<DashboardHostCard*>{};
        card = cards.size() == 1 ? cards.front() : nullptr;
        return notice() == locked;
    }, std::chrono::seconds(30))) << notice();
    EXPECT_EQ(watch.unlockRequests(), 0) << "the probe asked to unlock the keyring";
    saveSettledScreenshot(window.window, "dashboard-keyring-locked");

    const auto session = openedFailing(state);
    ASSERT_NE(session, nullptr);
    for (const auto& [language, code] : languages) {
        SCOPED_TRACE(code);
        state.setAppLanguage(language);
        settle();
        // A new language builds the screen again.
        auto* strip = window.find<QLabel>("activeTerminalScreen.failureText");
        ASSERT_NE(strip, nullptr);
        auto* bar = window.find<QWidget>("keyringLockedBar");
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(strip->isVisible());
        EXPECT_NE(strip->text().toStdString().find(state.localizedText(SSHKeyringLocked::text)), std::string::npos)
            << strip->text().toStdString();
        EXPECT_TRUE(bar->isVisible()) << "no way in is offered";
        EXPECT_EQ(window.find<QAbstractButton>("keyringLockedBar.unlock")->text().toStdString(),
                  state.localizedText("Deblochează keyring-ul"));
        saveSettledScreenshot(window.window, std::string("terminal-keyring-locked-") + code);
    }
    state.setAppLanguage(AppLanguage::romanian);
    EXPECT_EQ(watch.unlockRequests(), 0) << "opening the host asked to unlock the keyring";

    // Unlocking is the user's: the click asks for the dialog (which cannot open here) and the tab says the
    // keyring stayed locked.
    QTest::mouseClick(window.find<QAbstractButton>("keyringLockedBar.unlock"), Qt::LeftButton);
    const auto stillLocked = state.localizedText("keyring.stillLocked");
    ASSERT_TRUE(runUntil([&] {
        const auto& lines = session->lines();
        return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.text == stillLocked; });
    }));
    EXPECT_GT(watch.unlockRequests(), 0);

    // The password for this connect logs in; the keyring keeps the one it had, and stays locked.
    auto* password = window.find<QLineEdit>("keyringLockedBar.password");
    ASSERT_NE(password, nullptr);
    QTest::keyClicks(password, QString::fromStdString(account.password()));
    QTest::mouseClick(window.find<QAbstractButton>("keyringLockedBar.connect"), Qt::LeftButton);
    ASSERT_TRUE(connectedTrustingTheKey(window, *session)) << session->transcriptText();
    settle();
    EXPECT_FALSE(window.find<QWidget>("keyringLockedBar")->isVisible());
    EXPECT_THROW(LibsecretSecretStore().get(std::string(SSHCredentialStore::passwordService), accountKey), SecretStoreLocked);
    window_test::endSessions(state);
}

// The tab's unlock, answered in the desktop's dialog with the keyring's password: the tab connects again,
// with the password the keyring kept.
TEST(LockedKeyring, UnlockingFromTheTabConnectsWithTheKeptPassword) {
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create a login account";
    if (!test::XvfbDisplay::available()) GTEST_SKIP() << "needs Xvfb for the unlock dialog";
    test::XvfbDisplay display;
    // The bus starts the dialog on this display; the window stays off screen.
    ::setenv("DISPLAY", display.name().c_str(), 1);
    test::PrivateSecretService keyring;
    ::unsetenv("DISPLAY");
    ASSERT_TRUE(keyring.isRunning()) << "gnome-keyring did not start";
    test::TemporaryAccount account;
    test::SSHDPeer::Options options;
    options.passwordAuthentication = true;
    test::SSHDPeer peer(options);
    saveHostWithPassword(peer, account);
    ASSERT_TRUE(keyring.lock());

    window_test::TestApplication qt;
    Application app(localOptions());
    Window window(app);
    auto& state = window.state;
    const auto session = openedFailing(state);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(window.find<QWidget>("keyringLockedBar")->isVisible());
    QTest::mouseClick(window.find<QAbstractButton>("keyringLockedBar.unlock"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !keyring.unlockDialogs().empty(); }, std::chrono::seconds(30)));
    settle();
    EXPECT_FALSE(window.find<QAbstractButton>("keyringLockedBar.unlock")->isEnabled()) << "the button does not say it waits";
    EXPECT_EQ(window.find<QAbstractButton>("keyringLockedBar.unlock")->text().toStdString(),
              state.localizedText("Se așteaptă deblocarea…"));
    saveSettledScreenshot(window.window, "terminal-keyring-unlock-waiting-ro");
    ASSERT_TRUE(keyring.typePasswordIntoUnlockDialog());
    ASSERT_TRUE(connectedTrustingTheKey(window, *session)) << session->transcriptText();
    settle();
    EXPECT_FALSE(window.find<QWidget>("keyringLockedBar")->isVisible());
    window_test::endSessions(state);
}

// A password typed in quick connect while the keyring is locked: the connect logs in with it, and the tab
// says that it was not saved because the keyring is locked, in the window's language. No unlock dialog
// is asked for.
TEST(LockedKeyring, AQuickConnectPasswordTheLockedKeyringCannotKeepIsSaidOnTheTab) {
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create a login account";
    ::unsetenv("DISPLAY");
    test::PrivateSecretService keyring;
    ASSERT_TRUE(keyring.isRunning()) << "gnome-keyring did not start";
    ASSERT_TRUE(keyring.lock());
    test::UnlockRequestWatch watch(keyring.busAddress());
    ASSERT_TRUE(watch.isWatching());
    test::TemporaryAccount account;
    test::SSHDPeer::Options options;
    options.passwordAuthentication = true;
    test::SSHDPeer peer(options);

    window_test::TestApplication qt;
    Application app(localOptions());
    Window window(app);
    auto& state = window.state;
    const auto type = [&](const char* name, const QString& text) {
        auto* field = window.find<QLineEdit>(name);
        ASSERT_NE(field, nullptr) << name;
        field->selectAll();
        QTest::keyClicks(field, text);
    };
    for (const auto& [language, code] : languages) {
        SCOPED_TRACE(code);
        state.setAppLanguage(language);
        state.navigate(AppRoute::home);
        settle();
        type("quickConnect.ssh.host", QString::fromStdString(peer.host()));
        type("quickConnect.ssh.port", QString::number(peer.port()));
        type("quickConnect.ssh.user", QString::fromStdString(account.name()));
        QTest::mouseClick(window.find<QAbstractButton>("quickConnect.auth.password"), Qt::LeftButton);
        settle();
        type("quickConnect.ssh.password", QString::fromStdString(account.password()));
        QTest::mouseClick(window.find<QAbstractButton>("quickConnect.ssh.connect"), Qt::LeftButton);

        const auto reason = state.localizedText("keyring.locked.notSaved");
        ASSERT_TRUE(runUntil([&] { return state.sshCredentialSaveFailure() == reason; }, std::chrono::seconds(30)))
            << state.sshCredentialSaveFailure().value_or("saved");
        std::shared_ptr<TerminalSessionViewModel> session;
        ASSERT_TRUE(runUntil([&] { return (session = state.activeTerminalSessionModel()) != nullptr; }));
        ASSERT_TRUE(connectedTrustingTheKey(window, *session)) << session->transcriptText();
        const auto notKept = state.localizedFormat("sshCredentials.notKept", {reason});
        ASSERT_TRUE(runUntil([&] { return session->transcriptText().find(notKept) != std::string::npos; },
                             std::chrono::seconds(10)))
            << session->transcriptText();
        // The terminal's screen may go with the shell's: the tab says it above it too, until closed.
        settle();
        auto* notice = window.find<QLabel>("activeTerminalScreen.credentialsNotKeptText");
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->text().toStdString(), notKept);
        saveSettledScreenshot(window.window, std::string("quick-connect-keyring-locked-not-saved-") + code);
        QTest::mouseClick(window.find<QAbstractButton>("activeTerminalScreen.credentialsNotKeptClose"), Qt::LeftButton);
        settle();
        EXPECT_FALSE(window.find<QLabel>("activeTerminalScreen.credentialsNotKeptText")->isVisible());
        session->disconnect();
        ASSERT_TRUE(runUntil([&] { return !session->isBusy(); }));
    }
    EXPECT_EQ(watch.unlockRequests(), 0) << "the save asked to unlock the keyring";
    window_test::endSessions(state);
}

}  // namespace
}  // namespace kestrix::app
