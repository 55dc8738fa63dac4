#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "ui/shell/ShellBarsTestState.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/terminal/HostKeyTrustBar.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"

namespace kestrix {
namespace {

using Pending = TerminalSessionViewModel::PendingHostKeyState;
using Style = HostKeyTrustBar::Presentation::ActionStyle;

const SSHHostKey received{"ssh-ed25519", "SHA256:bmV3IGtleSBvZiB0aGUgc2VydmVyIGZvciB0ZXN0cw\n"};
const SSHHostKey stored{"ecdsa-sha2-nistp256", "SHA256:b2xkIGtleSB0aGF0IHdhcyB0cnVzdGVkIGJlZm9yZQ"};

Pending unknownKey() { return Pending{Pending::Unknown{received}}; }

Pending changedKey(const Date& now) {
    SSHHostKeyRecord record{stored, now.addingSeconds(-3 * 86400), now.addingSeconds(-60)};
    return Pending{Pending::Changed{record, received}};
}

TEST(HostKeyTrustBar, PresentationOfBothCasesWithTrimmedFingerprints) {
    test::ShellBarsState fixture({}, test::withoutNetwork);
    auto& state = *fixture.state;
    state.setAppLanguage(AppLanguage::english);
    const auto now = Date::now();

    const auto unknown = HostKeyTrustBar::presentation(state, unknownKey(), now);
    EXPECT_EQ(unknown.title, "Unknown host key");
    EXPECT_EQ(unknown.detailLines, (std::vector<std::string>{"Algorithm: ssh-ed25519",
                                                             "Fingerprint: SHA256:bmV3IGtleSBvZiB0aGUgc2VydmVyIGZvciB0ZXN0cw"}));
    EXPECT_EQ(unknown.actionTitle, "Trust & Reconnect");
    EXPECT_EQ(unknown.actionStyle, Style::amber);

    const auto changed = HostKeyTrustBar::presentation(state, changedKey(now), now);
    EXPECT_EQ(changed.title, "Host key changed");
    ASSERT_EQ(changed.detailLines.size(), 3u);
    EXPECT_EQ(changed.detailLines[0], "Trusted: " + stored.algorithm + " " + stored.fingerprint);
    EXPECT_EQ(changed.detailLines[1], "Received: ssh-ed25519 SHA256:bmV3IGtleSBvZiB0aGUgc2VydmVyIGZvciB0ZXN0cw");
    EXPECT_EQ(changed.detailLines[2], "Trusted 3 days ago · last validated 1 min. ago");
    EXPECT_EQ(changed.actionTitle, "Review trusted hosts");
    EXPECT_EQ(changed.actionStyle, Style::danger);

    // The dates follow the interface language on the next build.
    state.setAppLanguage(AppLanguage::german);
    const auto german = HostKeyTrustBar::presentation(state, changedKey(now), now);
    EXPECT_NE(german.detailLines[2], changed.detailLines[2]);
    EXPECT_NE(german.detailLines[2].find("vor 3 Tagen"), std::string::npos) << german.detailLines[2];
}

TEST(HostKeyTrustBar, AMissingTranslationShowsItsKey) {
    test::TemporaryDirectory tables("no-tables");
    test::ShellBarsState fixture({}, [&](AppStateDependencies& dependencies) {
        dependencies.network = nullptr;
        dependencies.localizationTablesFolder = tables.path();
    });
    const auto changed = HostKeyTrustBar::presentation(*fixture.state, changedKey(Date::now()), Date::now());
    EXPECT_EQ(changed.title, "sshTrust.changed.title");
    EXPECT_EQ(changed.actionTitle, "sshTrust.action.reviewTrustedHosts");
}

// A bar over the session of a host's terminal tab, which never reaches a server.
struct BarFixture {
    explicit BarFixture(Pending pending) {
        fixture.state->setAppLanguage(AppLanguage::english);
        fixture.state->openHost(host, AppRoute::terminal, false);
        session = fixture.state->activeTerminalSessionModel();
        test::ShellBarsState::disconnectOffline(*session);
        bar = new HostKeyTrustBar(*fixture.state, session, std::move(pending), &window);
        window.resize(820, bar->sizeHint().height());
        bar->resize(window.size());
        window.show();
        test::ShellBarsState::settle();
    }

    template <typename T = QWidget>
    T* find(const char* name) const { return bar->findChild<T*>(QString::fromLatin1(name)); }
    std::vector<QString> details() const {
        std::vector<QString> texts;
        for (int index = 0;; ++index) {
            const auto name = "hostKeyTrustBar.detail." + std::to_string(index);
            auto* label = find<QLabel>(name.c_str());
            if (!label) return texts;
            texts.push_back(label->text());
        }
    }

    Host host = test::shellHost("edge");
    test::ShellBarsState fixture{{host}};
    std::shared_ptr<TerminalSessionViewModel> session;
    QWidget window;
    HostKeyTrustBar* bar = nullptr;
};

TEST(HostKeyTrustBar, CopiesTheReceivedFingerprintAsHeldInBothCases) {
    for (const auto& pending : {unknownKey(), changedKey(Date::now())}) {
        BarFixture fixture(pending);
        QApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::mouseClick(fixture.find("hostKeyTrustBar.copy"), Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), received.fingerprint);
        EXPECT_EQ(fixture.find("hostKeyTrustBar.copy")->toolTip(), "Copy the received fingerprint");
    }
}

TEST(HostKeyTrustBar, TheActionTrustsOnlyThePendingKeyAndAChangedKeyGoesToTheSettings) {
    {
        BarFixture fixture(unknownKey());
        EXPECT_EQ(fixture.details().size(), 2u);
        EXPECT_EQ(fixture.find<KestrixSmallButton>("hostKeyTrustBar.action")->style(), KestrixSmallButton::Style::amber);
        test::saveScreenshot(fixture.window, "terminal-trust-unknown-bar");
        // The session has no such key pending: nothing is trusted, nothing starts.
        EXPECT_FALSE(fixture.bar->runAction());
        EXPECT_FALSE(fixture.session->isBusy());
        EXPECT_TRUE(fixture.fixture.hostKeys->records().empty());
    }
    {
        BarFixture fixture(changedKey(Date::now()));
        const auto details = fixture.details();
        ASSERT_EQ(details.size(), 3u);
        EXPECT_EQ(details[2], "Trusted 3 days ago · last validated 1 min. ago");
        EXPECT_EQ(fixture.find<KestrixSmallButton>("hostKeyTrustBar.action")->style(), KestrixSmallButton::Style::danger);
        test::saveScreenshot(fixture.window, "terminal-trust-changed-bar");
        QTest::mouseClick(fixture.find("hostKeyTrustBar.action"), Qt::LeftButton);
        EXPECT_EQ(fixture.fixture.state->route(), AppRoute::settings);
        EXPECT_TRUE(fixture.fixture.hostKeys->records().empty());
    }
}

}  // namespace
}  // namespace kestrix
