/*
 * Builds the network page of the settings: the proxy group, a line for a failure with the proxy
 * credentials, and the connectivity group. Each control gets a function that reads a value from
 * the state and one that writes it back, and the page's refreshers carry changes to the widgets.
 * The proxy kind steers the other proxy controls: without a proxy, the address and the
 * authentication switch are disabled. The authentication switch in turn decides whether the user
 * and password rows are shown.
 */
#include <algorithm>

#include <QGraphicsOpacityEffect>
#include <QLabel>

#include "ui/settings/SettingsPageKit.hpp"
#include "ui/settings/SettingsPages.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

// Gives the lookup key for a proxy kind; the callers here pass it through the screen's text lookup
// before showing it. A value outside the enumerators reads as no proxy.
std::string_view proxyKindLabel(NetworkProxyKind kind) {
    switch (kind) {
        case NetworkProxyKind::none: return "Fără proxy";
        case NetworkProxyKind::httpConnect: return "HTTP CONNECT";
        case NetworkProxyKind::socks5: return "SOCKS5";
    }
    return "Fără proxy";
}

namespace {

// Brings a number into a range that fits an int before the cast, so 5,000,000,000 becomes
// 1,000,000 instead of some unrelated int. The limits are wider than the valid ports on purpose of
// the cast alone: 70,000 passes unchanged, and so does 0.
int clampedPort(long long value) { return static_cast<int>(std::clamp<long long>(value, -1, 1'000'000)); }

QWidget* proxyGroup(SettingsScreen& screen, SettingsPageView* page) {
    auto& state = screen.state();
    // Reads the kind anew on each call. The lambdas below take a copy of it, since they run after
    // this function has returned, and the state it refers to has to outlive the page.
    const auto proxyOff = [&state] { return state.preferences().networkProxyKind == NetworkProxyKind::none; };
    auto* kind = menuPicker(
        page, 142, [&screen, &state] { return screen.text(proxyKindLabel(state.preferences().networkProxyKind)); },
        [&screen, &state] {
            std::vector<SettingsMenuPicker::Item> items;
            for (const auto value : {NetworkProxyKind::none, NetworkProxyKind::httpConnect, NetworkProxyKind::socks5}) {
                items.push_back({screen.text(proxyKindLabel(value)), [&state, value] { state.setNetworkProxyKind(value); },
                                 QStringLiteral("settings.proxyKind.") + qs(toString(value))});
            }
            return items;
        },
        "settings.proxyKind");

    auto* host = new SettingsTextField([&state] { return state.preferences().networkProxyHost; },
                                       [&state](const std::string& text) { state.setNetworkProxyHost(text); },
                                       QStringLiteral("proxy.host"), 190);
    host->setObjectName(QStringLiteral("settings.proxyHost"));
    // The range 1 to 65535 is given to the field, while the clamp in the setter only guards the
    // narrowing to int. The last argument enables the chip while a proxy kind is chosen.
    auto* port = integerChip(
        page, [&state] { return state.preferences().networkProxyPort; },
        [&state](long long value) { state.setNetworkProxyPort(clampedPort(value)); }, SettingsNumberRange{1, 65535}, QString(),
        76, "settings.proxyPort",
        [proxyOff] { return !proxyOff(); });
    auto* address = hbox({host, port}, 6);

    auto* authentication = toggle(
        page, [&state] { return state.preferences().networkProxyAuthenticationEnabled; },
        [&state](bool on) { state.setNetworkProxyAuthenticationEnabled(on); }, "settings.proxyAuthentication",
        [proxyOff] { return !proxyOff(); });
    // The effect belongs to the switch once it is set, so the refresher may use the pointer for as
    // long as the switch exists.
    auto* authenticationOpacity = new QGraphicsOpacityEffect(authentication);
    authentication->setGraphicsEffect(authenticationOpacity);

    auto* user = new SettingsTextField([&state] { return state.preferences().networkProxyUsername; },
                                       [&state](const std::string& text) { state.setNetworkProxyUsername(text); },
                                       QStringLiteral("proxy-user"), 190);
    user->setObjectName(QStringLiteral("settings.proxyUser"));
    auto* password = new SettingsTextField([&state] { return state.networkProxyPassword(); },
                                           [&state](const std::string& text) { state.setNetworkProxyPassword(text); },
                                           QStringLiteral("parolă"), 190);
    password->setObjectName(QStringLiteral("settings.proxyPassword"));
    password->setEchoMode(QLineEdit::Password);

    // Created as the last row; the refresher below corrects this as soon as the authentication
    // rows are shown.
    auto* authenticationRow = settingsRow(screen, "🔒", "Autentificare proxy", "User/parolă salvate în keyring-ul desktopului pentru proxy",
                                          true, authentication);
    auto* userRow = settingsRow(screen, "👤", "User proxy", "Username pentru HTTP CONNECT sau SOCKS5", false, user);
    userRow->setObjectName(QStringLiteral("settings.proxyUserRow"));
    auto* passwordRow = settingsRow(screen, "🔑", "Parolă proxy", "Secretul nu este scris în UserDefaults", true, password);
    passwordRow->setObjectName(QStringLiteral("settings.proxyPasswordRow"));
    // One refresher handles everything that depends on both the kind and the authentication flag.
    // The port and the switch itself are not enabled here, because their own refreshers do that
    // through the functions passed to them.
    page->addRefresher([&state, proxyOff, host, user, password, authenticationOpacity, authenticationRow, userRow, passwordRow] {
        const bool off = proxyOff();
        host->setFieldEnabled(!off);
        host->refresh();
        // Only the look changes here: 0.45 dims the switch while no proxy is chosen.
        authenticationOpacity->setOpacity(off ? 0.45 : 1.0);
        const bool withAuthentication = state.preferences().networkProxyAuthenticationEnabled;
        // Keeps exactly one last row in the group. With authentication on, the password row ends
        // the group and this row needs its divider; with it off, the two rows below are hidden and
        // this one becomes the last.
        authenticationRow->setLast(!withAuthentication);
        // Visibility follows the authentication flag alone, so choosing no proxy leaves these two
        // rows as they are.
        userRow->setVisible(withAuthentication);
        passwordRow->setVisible(withAuthentication);
        user->refresh();
        password->refresh();
    });
    return settingsGroup(
        screen, "Proxy",
        {settingsRow(screen, "🔀", "Tip proxy", "Aplicat la conexiunile SSH, SFTP și port-forward noi", false, kind),
         settingsRow(screen, "🌍", "Adresă proxy", "Host și port pentru proxy-ul selectat", false, address),
         authenticationRow, userRow, passwordRow});
}

QWidget* connectivityGroup(SettingsScreen& screen, SettingsPageView* page) {
    auto& state = screen.state();
    // Stored through storeConnectionPreference with a pointer to the member, unlike the other
    // controls on this page, which call a setter of the state.
    auto* noDelay = toggle(
        page, [&state] { return state.preferences().tcpNoDelayEnabled; },
        [&state](bool on) { storeConnectionPreference(state, &AppPreferences::tcpNoDelayEnabled, on); },
        "settings.tcpNoDelay");
    // The accepted range is 1 to 100. The port clamp is reused here only to narrow the number to
    // an int.
    auto* connections = integerChip(
        page, [&state] { return state.preferences().maximumConcurrentConnections; },
        [&state](long long value) { state.setMaximumConcurrentConnections(clampedPort(value)); }, SettingsNumberRange{1, 100},
        QString(), 76,
        "settings.maximumConnections");
    return settingsGroup(
        screen, "DNS & Conectivitate",
        {settingsRow(screen, "📡", "DNS resolver", "Rezoluția DNS rămâne în resolver-ul sistemului", false,
                     valueChip(screen.text("Sistem Linux"), "settings.dnsResolver")),
         settingsRow(screen, "⚡", "TCP no-delay", "Reduce latența SSH", false, noDelay),
         settingsRow(screen, "🔢", "Max conexiuni simultane", "Limita conexiunilor active în paralel", true, connections)});
}

}  // namespace

SettingsPageView* makeNetworkPage(SettingsScreen& screen) {
    auto& state = screen.state();
    auto* page = makePageFrame(screen, SettingsPage::network);
    page->addSection(proxyGroup(screen, page));
    // Without a failure the text is empty, yet an empty label would still take up a place on the
    // page, so a second refresher hides it. Text and visibility read the same optional and
    // therefore agree in whichever order the two run.
    auto* failure = boundLabel(
        page, [&state] { return qs(state.networkProxyCredentialFailure().value_or("")); },
        KestrixTheme::sans(11, QFont::Medium), KestrixTheme::red, "settings.proxyCredentialFailure");
    failure->setWordWrap(true);
    page->addRefresher([failure, &state] { failure->setVisible(state.networkProxyCredentialFailure().has_value()); });
    page->addSection(failure);
    page->addSection(connectivityGroup(screen, page));
    return page;
}

}  // namespace kestrix
