/*
 * Drives the application's window into connections and saves that fail, and checks that the reason
 * reaches the places a user would look. The tests start local peers such as an SSH server, a
 * silent listener or a locked keyring, open a host through the state or the new console form, and
 * turn the Qt loop until the session settles. The window's widgets, the session and the log are
 * then compared with the same error. Table-driven tests build a new Application and window for
 * each row and disconnect its sessions before both go away.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Application.hpp"
#include "app/AppWindowTestSupport.hpp"
#include "app/MainWindow.hpp"
#include "peers/PeerProcess.hpp"
#include "peers/SSHAgentPeer.hpp"
#include "peers/SSHDPeer.hpp"
#include "peers/SilentListener.hpp"
#include "peers/SecretServicePeer.hpp"
#include "peers/TemporaryAccount.hpp"
#include "platform/LibsecretSecretStore.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "state/AppState.hpp"
#include "ui/home/ConnectionSheetParts.hpp"
#include "ui/home/NewConsoleModal.hpp"
#include "ui/home/SSHConnectionFields.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/NotificationDropDownView.hpp"
#include "ui/shell/StandardShellParts.hpp"
#include "ui/terminal/TerminalTextView.hpp"

namespace kestrix::app {
namespace connection_failures_test {

using Case = SSHConnectionState::Case;
using window_test::localOptions;
using window_test::runUntil;
using window_test::saveScreenshot;
using window_test::settle;

// Each line ends in a newline, so a text that is broken over two lines is not found by a search
// for it in one piece.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

using Window = window_test::ShellWindow;

// Opens the host in its tab and waits for the tab's session to fail, trusting the server's key through
// the trust bar of the window when it asks first.
std::shared_ptr<TerminalSessionViewModel> failedSession(Window& window) {
    std::shared_ptr<TerminalSessionViewModel> session;
    // The condition also stores the session. The shared pointer then keeps it alive for the
    // caller, whatever the state does with its tab.
    EXPECT_TRUE(runUntil([&] { return (session = window.state.activeTerminalSessionModel()) != nullptr; }));
    // ASSERT macros need a function that returns void, so the missing session is handed back as
    // null and the callers assert on it.
    if (!session) return nullptr;
    // Settled means idle and either waiting for an answer about the server's key or failed. A
    // session that connects meets neither, so the wait runs to its limit and the test reports it
    // with the transcript.
    const auto settled = [&] {
        return !session->isBusy() &&
               (session->pendingHostKeyState() || session->connectionState().stateCase() == Case::failed);
    };
    EXPECT_TRUE(runUntil(settled)) << session->transcriptText();
    if (session->pendingHostKeyState()) {
        // The trust bar shows on the screen's next refresh.
        QAbstractButton* action = nullptr;
        EXPECT_TRUE(runUntil([&] { return (action = window.find<QAbstractButton>("hostKeyTrustBar.action")) != nullptr; }));
        if (action) QTest::mouseClick(action, Qt::LeftButton);
        // The pending key has to be gone first: right after the click the old question may still
        // be there, and settled() alone would accept it and end the wait too early.
        EXPECT_TRUE(runUntil([&] { return !session->pendingHostKeyState() && settled(); })) << session->transcriptText();
    }
    // A wait that ran out is reported but the session is still returned, so callers check for the
    // failed state themselves before they read its error.
    return session;
}

// A connection that fails says why where the user looks: over the terminal, in the terminal's text (which
// no longer pretends a prompt), in the bell's list and in the application log.
TEST(ConnectionFailures, AFailedConnectSaysWhyInTheTerminalTheNotificationsAndTheLog) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    const bool canLogIn = test::TemporaryAccount::canCreate();
    std::unique_ptr<test::TemporaryAccount> account;
    std::unique_ptr<test::SSHDPeer> peer;
    // Without the right to create accounts both pointers stay null, and the row that uses them is
    // skipped below. The peer is declared after the account, so it is gone before the account is
    // removed.
    if (canLogIn) {
        account = std::make_unique<test::TemporaryAccount>();
        test::SSHDPeer::Options options;
        options.passwordAuthentication = true;
        peer = std::make_unique<test::SSHDPeer>(options);
    }

    // Port, user and password are functions so that they are evaluated when a row runs. Building
    // the table therefore does not touch peer or account, which may be null.
    struct Row {
        const char* name;
        std::function<std::uint16_t()> port;
        std::function<std::string()> user;
        std::function<std::string()> password;
        SSHError::Case error;
        const char* summary;
    };
    const std::vector<Row> rows = {
        {"closed-port", test::freeLocalPort, [] { return std::string("nobody"); }, [] { return std::string("pw"); },
         SSHError::Case::socketOpenFailed, "SSH socket open failed"},
        {"wrong-password", [&] { return peer->port(); }, [&] { return account->name(); },
         [&] { return account->password() + "-wrong"; }, SSHError::Case::authenticationFailed,
         "SSH authentication failed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A login account to get wrong needs root.
        if (row.error == SSHError::Case::authenticationFailed && !canLogIn) continue;
        // The window refers to the Application's state, so it is declared second and destroyed
        // first.
        Application app(localOptions());
        Window window(app);
        auto& state = window.state;
        const auto host = state.openSSHConsole("127.0.0.1", row.port(), row.user(), SSHAuthMethod::password(row.password()),
                                               std::string("lab-") + row.name, false);
        const auto session = failedSession(window);
        ASSERT_NE(session, nullptr);
        ASSERT_EQ(session->connectionState().stateCase(), Case::failed) << session->transcriptText();
        // The failed state asserted just above is what makes the error there to dereference. The
        // copy stays valid while the session goes on.
        const auto error = *session->connectionState().error();
        ASSERT_EQ(error.errorCase(), row.error) << error.description();
        settle();

        auto* strip = window.find<QLabel>("activeTerminalScreen.failureText");
        ASSERT_NE(strip, nullptr);
        EXPECT_TRUE(strip->isVisible());
        EXPECT_EQ(strip->text().toStdString(), error.description());
        auto* terminal = window.find<TerminalTextView>("terminalTextView");
        ASSERT_NE(terminal, nullptr);
        // The view follows the session's published lines on its next refresh.
        EXPECT_TRUE(runUntil([&] { return joined(terminal->plainLines()).find(error.description()) != std::string::npos; },
                             std::chrono::seconds(5)))
            << joined(terminal->plainLines());
        const auto shown = joined(terminal->plainLines());
        EXPECT_EQ(shown.find(session->fallbackPromptText()), std::string::npos) << shown;
        saveScreenshot(window.window, std::string("terminal-failed-") + row.name);

        QTest::mouseClick(window.find<QAbstractButton>("titleBarBell"), Qt::LeftButton);
        settle();
        auto* list = window.window.findChild<NotificationDropDownView*>();
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->isVisible());
        const auto rowsShown = list->rows();
        // The expected line is the host's name, a dash and the full error. A host named
        // lab-closed-port must thus give "lab-closed-port", the dash and the description, with
        // nothing before or after, since the texts are compared whole.
        const auto expected = QString::fromStdString(host.name + " \u2014 " + error.description());
        EXPECT_TRUE(std::any_of(rowsShown.begin(), rowsShown.end(),
                                [&](NotificationRow* shownRow) { return shownRow->messageText() == expected; }))
            << expected.toStdString();
        saveScreenshot(window.window, std::string("notifications-failed-") + row.name);

        const auto& logs = state.logs();
        // Both the summary and the host must match, so the same summary logged for another host
        // does not count. The summary is the short fixed text; the full reason is expected in the
        // details.
        const auto logged = std::find_if(logs.begin(), logs.end(), [&](const LogRow& log) {
            return log.message == row.summary && log.hostID == host.id;
        });
        ASSERT_NE(logged, logs.end());
        EXPECT_EQ(logged->details, error.description());
        // Sessions are ended while window and app still exist, and settle() gives the work this
        // posts a chance to run before both are destroyed at the end of the turn.
        for (const auto& [id, open] : state.terminalSessionsByTabID()) open->disconnect();
        settle();
    }
}

// What the strip over the terminal says once the screen has caught up; empty while it is hidden.
std::string failureStripText(Window& window) {
    settle();
    // The label is looked up on each call, after the loop has turned, so a screen rebuilt in
    // between does not leave an old pointer behind.
    auto* label = window.find<QLabel>("activeTerminalScreen.failureText");
    return label && label->isVisible() ? label->text().toStdString() : std::string();
}

// A key protected by a passphrase, with none given, says so and where it goes, in the window's language, on
// either back end; a wrong one keeps saying it is wrong.
TEST(ConnectionFailures, AKeyWithoutItsPassphraseSaysWhereToEnterIt) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    test::SSHDPeer peer;
    test::TemporaryDirectory keys("protected-key");
    const auto key = keys.path() / "id_ed25519";
    test::SSHAgentPeer::generateKey(key, "ed25519", "correct horse", "protected");
    // The server accepts this key, so the failure has to come from opening the private half and
    // not from a key the server does not know.
    peer.authorizeKey(test::readFileText(keys.path() / "id_ed25519.pub"));

    struct Row {
        const char* name;
        SSHTransportPreference transport;
        // No value means that no passphrase was given, which must read differently from one that
        // is given and wrong.
        std::optional<std::string> passphrase;
        std::string romanian;
        std::string english;
    };
    const std::string missingRomanian = "Cheia privată " + key.string() + " este protejată cu o passphrase, dar nu s-a dat niciuna.";
    const std::string missingEnglish = "The private key " + key.string() + " is protected by a passphrase and none was given.";
    // The same text stands in both language columns: for a wrong passphrase the strip is expected
    // to keep this wording after the language changes.
    const std::string wrong = "incorrect passphrase supplied to decrypt private key";
    const std::vector<Row> rows{
        {"own-stack-none", SSHTransportPreference::custom, std::nullopt, missingRomanian, missingEnglish},
        {"library-none", SSHTransportPreference::library, std::nullopt, missingRomanian, missingEnglish},
        {"own-stack-wrong", SSHTransportPreference::custom, "wrong horse", wrong, wrong},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Application app(localOptions());
        Window window(app);
        auto& state = window.state;
        // Set before the console is opened, because the connection starts with that call and has
        // to find the back end already chosen.
        state.setSSHTransportPreference(row.transport);
        state.openSSHConsole(peer.host(), peer.port(), peer.username(), SSHAuthMethod::privateKey(key.string(), row.passphrase),
                             std::string("vault-") + row.name, false);
        const auto session = failedSession(window);
        ASSERT_NE(session, nullptr);
        ASSERT_EQ(session->connectionState().stateCase(), Case::failed) << session->transcriptText();
        EXPECT_EQ(session->connectionState().error()->errorCase(), SSHError::Case::authenticationFailed);
        const auto strip = [&] { return failureStripText(window); };
        EXPECT_NE(strip().find(row.romanian), std::string::npos) << strip();
        saveScreenshot(window.window, std::string("terminal-key-passphrase-") + row.name + "-ro");
        // The failed session stays open while the language changes, so the strip must put the
        // failure it already shows into the new language without another connection.
        state.setAppLanguage(AppLanguage::english);
        EXPECT_NE(strip().find(row.english), std::string::npos) << strip();
        saveScreenshot(window.window, std::string("terminal-key-passphrase-") + row.name + "-en");
        // The next row checks the Romanian text first, so the language is put back in case the new
        // Application takes it from the saved preferences.
        state.setAppLanguage(AppLanguage::romanian);
        for (const auto& [id, open] : state.terminalSessionsByTabID()) open->disconnect();
        settle();
    }
}

// A proxy that is down, refusing or silent, is named with its kind, address and port and said to be the
// proxy, on either back end and in the window's language.
TEST(ConnectionFailures, AProxyThatIsDownIsNamed) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    // Lives outside the loop so that its port stays taken for the rows that need a proxy which
    // does not answer.
    test::SilentListener silent;
    struct Row {
        const char* name;
        NetworkProxyKind kind;
        const char* kindText;
        SSHTransportPreference transport;
        // Chooses both the port and the wording: true uses the silent listener and expects a
        // timeout, false uses a port with no listener and expects a refusal.
        bool answersNever;
    };
    const std::vector<Row> rows{
        {"socks5-refused-own-stack", NetworkProxyKind::socks5, "SOCKS5", SSHTransportPreference::custom, false},
        {"http-refused-library", NetworkProxyKind::httpConnect, "HTTP CONNECT", SSHTransportPreference::library, false},
        {"socks5-silent-library", NetworkProxyKind::socks5, "SOCKS5", SSHTransportPreference::library, true},
        {"http-silent-own-stack", NetworkProxyKind::httpConnect, "HTTP CONNECT", SSHTransportPreference::custom, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Application app(localOptions());
        Window window(app);
        auto& state = window.state;
        const auto proxyPort = row.answersNever ? silent.port() : test::freeLocalPort();
        state.setSSHTransportPreference(row.transport);
        // This number is part of the expected messages below ("2 secunde", "2 seconds"), so the
        // two must change together. It also keeps the silent rows short.
        state.setSSHOperationTimeoutSeconds(2);
        state.setNetworkProxyKind(row.kind);
        state.setNetworkProxyHost("127.0.0.1");
        state.setNetworkProxyPort(proxyPort);
        // Nothing is expected to listen at the target either, so a message that blamed the target
        // instead of the proxy would fail the text checks.
        state.openSSHConsole("127.0.0.1", test::freeLocalPort(), "nobody", SSHAuthMethod::password("pw"),
                             std::string("behind-") + row.name, false);
        const auto session = failedSession(window);
        ASSERT_NE(session, nullptr);
        ASSERT_EQ(session->connectionState().stateCase(), Case::failed) << session->transcriptText();
        EXPECT_EQ(session->connectionState().error()->errorCase(), SSHError::Case::socketOpenFailed);
        const auto strip = [&] { return failureStripText(window); };
        const std::string proxy = std::string(row.kindText) + " 127.0.0.1:" + std::to_string(proxyPort);
        // The refused wording is matched up to its opening bracket; the reason that follows in the
        // brackets is left open. The silent wording is matched with its number of seconds.
        EXPECT_NE(strip().find("Proxy-ul " + proxy + (row.answersNever ? " nu a răspuns în 2 secunde" : " nu răspunde (")),
                  std::string::npos)
            << strip();
        saveScreenshot(window.window, std::string("terminal-proxy-down-") + row.name + "-ro");
        state.setAppLanguage(AppLanguage::english);
        EXPECT_NE(strip().find("The proxy " + proxy + (row.answersNever ? " did not answer within 2 seconds" : " does not answer (")),
                  std::string::npos)
            << strip();
        saveScreenshot(window.window, std::string("terminal-proxy-down-") + row.name + "-en");
        state.setAppLanguage(AppLanguage::romanian);
        for (const auto& [id, open] : state.terminalSessionsByTabID()) open->disconnect();
        settle();
    }
}

// A locked keyring cannot keep the password (and is not asked to unlock): the host is saved, the sheet
// stays open and says so, the log has it, and this run still connects with the typed password.
TEST(ConnectionFailures, APasswordTheKeyringRefusesIsReportedOnTheFormAndInTheLog) {
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create a login account";
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    test::PrivateSecretService service;
    ASSERT_TRUE(service.isRunning()) << "gnome-keyring did not start";
    // The keyring is locked before the Application is built, so it is already closed when the form
    // tries to save the password.
    ASSERT_TRUE(service.lock());
    test::TemporaryAccount account;
    test::SSHDPeer::Options options;
    options.passwordAuthentication = true;
    test::SSHDPeer peer(options);

    Application app(localOptions());
    Window window(app);
    auto& state = window.state;
    QTest::mouseClick(window.find<QAbstractButton>("sidebarNewConsole"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return window.find<NewConsoleModal>("newConsoleModal") != nullptr; }));
    // An ASSERT in this lambda leaves the lambda and not the test, so a missing field is reported
    // and the typing goes on with the next one. Key clicks go through Qt's test key map, so the
    // texts have to be ASCII.
    const auto type = [&](const char* field, const QString& text) {
        auto* edit = window.find<QLineEdit>(field);
        ASSERT_NE(edit, nullptr) << field;
        // Typing then replaces what the field holds. Without it a port field showing 22 would turn
        // 2222 into 222222.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    };
    type("connectionName", "vault");
    type("sshHost", QString::fromStdString(peer.host()));
    type("sshPort", QString::number(peer.port()));
    type("sshUser", QString::fromStdString(account.name()));
    type("sshPassword", QString::fromStdString(account.password()));
    settle();
    QTest::mouseClick(window.find<QAbstractButton>("newConsolePrimary"), Qt::LeftButton);
    settle();

    ASSERT_EQ(state.hosts().size(), 1u);
    // A copy, so that the id and the later lookup do not depend on the state's list staying as it
    // is.
    const auto host = state.hosts().front();
    EXPECT_FALSE(host.tag.has_value()) << "the host itself is saved";
    ASSERT_TRUE(state.viewFlags().isNewConsoleOpen) << "the sheet stays to say what was not saved";
    auto* sheet = window.find<NewConsoleModal>("newConsoleModal");
    ASSERT_NE(sheet, nullptr);
    // The row belongs to the open sheet, so it is used up to the picture and not after the sheet
    // is cancelled.
    auto* row = sheet->sshFields()->testRow();
    // The keyring's answer comes on a later turn of the loop; the sheet waits for it.
    ASSERT_TRUE(runUntil([&] { return row->status() == NewConsoleTestStatus::failure; })) << row->message().toStdString();
    // Taken from the application's own tables, so the form and the log are held to one text in
    // whatever language is active.
    const auto locked = state.localizedText("keyring.locked.notSaved");
    EXPECT_TRUE(row->message().contains("keyring")) << row->message().toStdString();
    EXPECT_TRUE(row->message().contains(QString::fromStdString(locked))) << row->message().toStdString();
    // Brings the message into the visible part of the form for the picture. The checks on its text
    // do not depend on it.
    if (auto* scroll = sheet->findChild<QScrollArea*>("newConsoleScroll")) scroll->ensureWidgetVisible(row);
    settle();
    saveScreenshot(window.window, "newconsole-ssh-credentials-not-saved");

    const auto& logs = state.logs();
    // Finds the first entry with this summary; level, host and details are checked apart, so a
    // mismatch names the part that is wrong.
    const auto logged = std::find_if(logs.begin(), logs.end(), [](const LogRow& log) {
        return log.message == "SSH credentials save failed";
    });
    ASSERT_NE(logged, logs.end());
    EXPECT_EQ(logged->level, LogRow::Level::err);
    EXPECT_EQ(logged->hostID, host.id);
    EXPECT_EQ(logged->details.value_or(""), locked);
    const auto preference = state.savedSSHAuthPreference(host);
    EXPECT_FALSE(preference) << "no choice is recorded without its secret";

    // The typed password still serves this run.
    QTest::mouseClick(window.find<QAbstractButton>("newConsoleCancel"), Qt::LeftButton);
    settle();
    std::shared_ptr<TerminalSessionViewModel> session;
    ASSERT_TRUE(runUntil([&] { return (session = state.activeTerminalSessionModel()) != nullptr; }));
    const auto live = [&] { return session->connectionState().stateCase() == Case::connected; };
    // Two outcomes end the wait: connected at once, or idle with a question about the server's
    // key. A session that fails meets neither, so the limit passes and the transcript is printed.
    ASSERT_TRUE(runUntil([&] { return live() || (!session->isBusy() && session->pendingHostKeyState()); }))
        << session->transcriptText();
    // If the key was asked about, accepting it must lead to a live connection with the typed
    // password, as the keyring holds none.
    if (!live()) {
        QTest::mouseClick(window.find<QAbstractButton>("hostKeyTrustBar.action"), Qt::LeftButton);
        ASSERT_TRUE(runUntil(live)) << session->transcriptText();
    }
    session->disconnect();
    // Waits for the session to come to rest before the locals go. They are destroyed in reverse
    // order: window and app first, then the server, its account and the keyring.
    runUntil([&] { return !session->isBusy(); });
}

}  // namespace connection_failures_test
}  // namespace kestrix::app
