/*
 * Drives the network settings page with simulated clicks and key presses, then compares what the
 * page shows with the settings file, the application state and a secret store held in memory. The
 * fixture puts that secret store behind the proxy credential store, so a test can look up a
 * password by proxy identity or make writes fail. Each step that changes something is followed by
 * a settle before the results are read. The proxy kind has to be chosen before the other proxy
 * fields accept input.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "SettingsTestState.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "ssh/transport/NetworkProxyCredentialStore.hpp"
#include "ui/settings/SettingsBuildingBlocks.hpp"
#include "ui/widgets/KestrixToggle.hpp"

namespace kestrix {
namespace {

using test::SettingsFixture;

// The constructor's lambda captures this and reads secrets, so the object must stay where it was
// built, and secrets must be declared before f, because members are initialised in declaration
// order.
struct NetworkFixture {
    NetworkFixture()
        : secrets(std::make_shared<test::RefusableSecretStore>()),
          f([this](AppStateDependencies& dependencies) {
              dependencies.networkProxyCredentialStore = std::make_shared<NetworkProxyCredentialStore>(*secrets);
          }) {
        f.open(SettingsPage::network);
    }
    // Reads the inner store directly under the account built from kind, host, port and user.
    // Changing one of the four asks for a different entry, and a missing entry gives nullopt. The
    // defaults match the proxies used in the identity test.
    std::optional<std::string> secret(const std::string& host, const std::string& user, int port = 3128,
                                      NetworkProxyKind kind = NetworkProxyKind::socks5) {
        return secrets->inner.get(NetworkProxyCredentialStore::serviceName,
                                  NetworkProxyCredentialIdentity{kind, host, port, user}.account());
    }
    // Selecting everything first makes the typed keys replace the old text instead of extending
    // it. With finish false no Return is sent, which leaves the entry uncommitted. An empty text
    // would press no key and leave the old content in place.
    void typeText(const std::string& field, const QString& text, bool finish = true) {
        auto* edit = f.find<QLineEdit>(field);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        if (finish) QTest::keyClick(edit, Qt::Key_Return);
        f.settle();
    }
    // Asks whether the row would show if the screen were shown, so the answer doesn't depend on a
    // visible window.
    bool rowShown(const std::string& name) { return f.find<QWidget>(name)->isVisibleTo(f.screen.get()); }

    std::shared_ptr<test::RefusableSecretStore> secrets;
    SettingsFixture f;
};

TEST(SettingsNetworkPage, WithoutAProxyItsFieldsAreDimmedAndTheLoginRowsHidden) {
    NetworkFixture n;
    n.f.shoot("network");
    EXPECT_FALSE(n.f.find<QLineEdit>("settings.proxyHost")->isEnabled());
    EXPECT_FALSE(n.f.find<QLineEdit>("settings.proxyPort")->isEnabled());
    EXPECT_FALSE(n.f.find<KestrixToggle>("settings.proxyAuthentication")->isEnabled());
    EXPECT_FALSE(n.rowShown("settings.proxyUserRow"));
    EXPECT_FALSE(n.rowShown("settings.proxyPasswordRow"));
    EXPECT_EQ(n.f.find<QLabel>("settings.dnsResolver")->text(), "Sistem Linux");
}

TEST(SettingsNetworkPage, ProxySettingsAreStoredAndThePasswordKeepsItsBlanksInTheSecretStoreOnly) {
    NetworkFixture n;
    // Without a proxy the host, port and login switch are disabled and would ignore the input that
    // follows, so the kind comes first and the switch second.
    ASSERT_TRUE(n.f.find<SettingsMenuPicker>("settings.proxyKind")->choose("SOCKS5"));
    n.f.settle();
    QTest::mouseClick(n.f.find<KestrixToggle>("settings.proxyAuthentication"), Qt::LeftButton);
    n.f.settle();
    EXPECT_TRUE(n.rowShown("settings.proxyUserRow"));
    EXPECT_TRUE(n.rowShown("settings.proxyPasswordRow"));
    // The outer blanks are dropped and the case is kept in the settings file (Proxy.LAN), while
    // the password is found under the lower-case host proxy.lan.
    n.typeText("settings.proxyHost", "  Proxy.LAN ");
    // The highest port the field accepts, so the upper limit itself is covered.
    n.typeText("settings.proxyPort", "65535");
    n.typeText("settings.proxyUser", "alice");
    // Nothing is stored while the password is being typed.
    n.typeText("settings.proxyPassword", " pass word ", false);
    EXPECT_EQ(n.secret("proxy.lan", "alice", 65535), std::nullopt);
    EXPECT_EQ(n.f.state->networkProxyPassword(), "");
    // Return commits the password, and its leading and trailing blanks survive, unlike those of
    // the host.
    QTest::keyClick(n.f.find<QLineEdit>("settings.proxyPassword"), Qt::Key_Return);
    n.f.settle();
    EXPECT_EQ(n.secret("proxy.lan", "alice", 65535), " pass word ");
    // The lowest value of the range 1–100.
    n.typeText("settings.maximumConnections", "1");
    QTest::mouseClick(n.f.find<KestrixToggle>("settings.tcpNoDelay"), Qt::LeftButton);
    n.f.settle();
    n.f.shoot("network-socks5");

    EXPECT_EQ(n.f.storedText("network.proxy.kind"), "socks5");
    EXPECT_EQ(n.f.storedText("network.proxy.host"), "Proxy.LAN");
    EXPECT_DOUBLE_EQ(n.f.storedNumber("network.proxy.port"), 65535);
    EXPECT_TRUE(n.f.storedBool("network.proxy.authenticationEnabled"));
    EXPECT_EQ(n.f.storedText("network.proxy.username"), "alice");
    EXPECT_DOUBLE_EQ(n.f.storedNumber("network.maximumConcurrentConnections"), 1);
    EXPECT_FALSE(n.f.storedBool("network.tcpNoDelayEnabled"));
    // Asks the file itself, so the key carries its full app.preferences prefix.
    const auto file = n.f.file();
    EXPECT_FALSE(file->contains("app.preferences.network.proxy.password"));

    // After the restart the widgets are looked up again. The password field comes back empty
    // although the secret is stored, and its row is still shown because the login switch was
    // stored as on.
    n.f.restart();
    n.f.open(SettingsPage::network);
    EXPECT_EQ(n.f.find<QLineEdit>("settings.proxyHost")->text(), "Proxy.LAN");
    EXPECT_EQ(n.f.find<QLineEdit>("settings.proxyPort")->text(), "65535");
    EXPECT_EQ(n.f.find<QLineEdit>("settings.proxyPassword")->text(), "");
    EXPECT_TRUE(n.rowShown("settings.proxyPasswordRow"));
    EXPECT_FALSE(n.f.find<KestrixToggle>("settings.tcpNoDelay")->isChecked());
}

// A proxy port or connection limit outside its range is never stored as another number: the value stays and
// the row says so.
TEST(SettingsNetworkPage, APortOutsideItsRangeIsKeptAndTheRowSaysSo) {
    NetworkFixture n;
    ASSERT_TRUE(n.f.find<SettingsMenuPicker>("settings.proxyKind")->choose("SOCKS5"));
    n.f.settle();
    struct Case {
        const char* field;
        const char* typed;
        const char* key;
        double kept;
        const char* note;
    };
    // All cases share one fixture, so each also relies on the previous entry having been refused:
    // after 99999 the port must still be 3128 when 0 is typed.
    const Case cases[] = {
        {"settings.proxyPort", "99999", "network.proxy.port", 3128, "99999 e în afara intervalului 1–65535: se păstrează 3128"},
        {"settings.proxyPort", "0", "network.proxy.port", 3128, "0 e în afara intervalului 1–65535: se păstrează 3128"},
        {"settings.proxyPort", "-5", "network.proxy.port", 3128, "-5 e în afara intervalului 1–65535: se păstrează 3128"},
        {"settings.maximumConnections", "0", "network.maximumConcurrentConnections", 10,
         "0 e în afara intervalului 1–100: se păstrează 10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.typed);
        n.typeText(c.field, c.typed);
        EXPECT_DOUBLE_EQ(n.f.storedNumber(c.key), c.kept);
        // Climbs from the edit field through its parents to the enclosing SettingsRow, which holds
        // the note. The pointer ends up null if there is none, so the assertion has to come before
        // the cast.
        auto* row = n.f.find<QLineEdit>(c.field)->parentWidget();
        while (row && !qobject_cast<SettingsRow*>(row)) row = row->parentWidget();
        ASSERT_TRUE(row);
        EXPECT_EQ(static_cast<SettingsRow*>(row)->note(), QString::fromUtf8(c.note));
        if (std::string_view(c.typed) == "99999") n.f.shoot("network-proxy-port-kept");
    }
    EXPECT_EQ(n.f.state->preferences().networkProxyPort, 3128);
    // The field itself also returns to the kept number instead of leaving the refused text
    // standing.
    EXPECT_EQ(n.f.find<QLineEdit>("settings.proxyPort")->text(), "3128");
}

TEST(SettingsNetworkPage, ChangingTheProxyIdentityTakesTheStoredPasswordAlong) {
    NetworkFixture n;
    auto& state = *n.f.state;
    // Sets the starting point through the state instead of the page. The password comes last
    // because it is filed under the identity made of the values set before it.
    state.setNetworkProxyKind(NetworkProxyKind::socks5);
    state.setNetworkProxyAuthenticationEnabled(true);
    state.setNetworkProxyHost("proxy.lan");
    state.setNetworkProxyUsername("alice");
    state.setNetworkProxyPassword("s3cret");
    n.f.settle();
    // A new host means a new account: the password must appear under proxy2.lan and vanish under
    // proxy.lan, so no orphaned copy stays behind.
    n.typeText("settings.proxyHost", "proxy2.lan");
    EXPECT_EQ(n.secret("proxy2.lan", "alice"), "s3cret");
    EXPECT_EQ(n.secret("proxy.lan", "alice"), std::nullopt);
    ASSERT_TRUE(n.f.find<SettingsMenuPicker>("settings.proxyKind")->choose("HTTP CONNECT"));
    n.f.settle();
    // The kind belongs to the identity too, so the same host, port and user now lead to a
    // different entry, and the socks5 one checked next is gone.
    EXPECT_EQ(n.secret("proxy2.lan", "alice", 3128, NetworkProxyKind::httpConnect), "s3cret");
    EXPECT_EQ(n.secret("proxy2.lan", "alice"), std::nullopt);
    ASSERT_TRUE(n.f.find<SettingsMenuPicker>("settings.proxyKind")->choose("Fără proxy"));
    n.f.settle();
    // Choosing no proxy leaves no identity to file the password under, so the whole store must be
    // empty, not just the last account.
    EXPECT_EQ(n.secrets->inner.count(), 0u);
    EXPECT_FALSE(n.rowShown("settings.proxyUserRow"));
}

TEST(SettingsNetworkPage, ASecretStoreThatRefusesTheWriteIsReported) {
    NetworkFixture n;
    auto& state = *n.f.state;
    state.setNetworkProxyKind(NetworkProxyKind::httpConnect);
    state.setNetworkProxyAuthenticationEnabled(true);
    state.setNetworkProxyHost("proxy.lan");
    state.setNetworkProxyUsername("alice");
    // Refusal starts only after the identity is set, so the failure checked below comes from
    // saving the password.
    n.secrets->refusing = true;
    n.f.settle();
    n.typeText("settings.proxyPassword", "s3cret");
    auto* failure = n.f.find<QLabel>("settings.proxyCredentialFailure");
    EXPECT_TRUE(failure->isVisibleTo(n.f.screen.get()));
    EXPECT_TRUE(failure->text().contains("keyring is locked"));
    // The newest log entry is at the front.
    EXPECT_EQ(state.logs().front().message, "Proxy password save failed");
    n.f.shoot("network-secret-failure");
    n.secrets->refusing = false;
    n.typeText("settings.proxyPassword", "s3cret2");
    // The same label is checked again: a save that succeeds must take the old failure message
    // away.
    EXPECT_FALSE(failure->isVisibleTo(n.f.screen.get()));
}

}  // namespace
}  // namespace kestrix
