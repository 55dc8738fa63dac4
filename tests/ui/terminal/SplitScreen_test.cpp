#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "SplitScreenTestSupport.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/terminal/BroadcastBar.hpp"
#include "ui/terminal/SplitTerminalPaneView.hpp"
#include "ui/terminal/TerminalTextView.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"

namespace kestrix {
namespace split_screen_test {

template <typename T>
T* child(QWidget& parent, const char* name) {
    auto* found = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QString labelText(QWidget& parent, const char* name) {
    auto* label = child<QLabel>(parent, name);
    return label ? label->text() : QString();
}

void choose(SplitTerminalPane& pane, const QString& hostName) {
    for (auto* action : pane.pickerMenu()->actions()) {
        if (action->text().startsWith(hostName + " •")) {
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no picker entry for " << hostName.toStdString();
}

// The bodies a pane shows; one at a time.
int shownBodies(SplitTerminalPane& pane) {
    int shown = 0;
    for (const auto* name : {"splitPane.placeholder", "splitPane.rdp", "splitPane.terminal"}) {
        for (auto* body : pane.findChildren<QWidget*>(QString::fromLatin1(name))) shown += body->isVisible() ? 1 : 0;
    }
    return shown;
}

// Hosts that refuse at once: their split sessions exist but never connect.
struct SplitScreenTest : ::testing::Test {
    Host alpha = test::shellHost("alpha");
    Host desk = [] {
        auto host = test::shellHost("desk", Host::Kind::rdp);
        host.address = "10.1.2.3";
        host.port = 3389;
        return host;
    }();
    Host beta = test::shellHost("beta");
    test::SplitScreenWindow split{{alpha, desk, beta}};

    BroadcastBar& bar() { return *split.screen->commandBar(); }
    void run(const QString& command) {
        bar().field()->setText(command);
        QTest::keyClick(bar().field(), Qt::Key_Return);
        split.settle();
    }
    std::optional<QString> notice() {
        auto* label = child<QLabel>(bar(), "splitScreen.notice");
        return label && !label->isHidden() ? std::optional<QString>(label->text()) : std::nullopt;
    }
};

TEST_F(SplitScreenTest, TheHeaderSwitchesBroadcastAndThePaneCount) {
    split.open();
    auto& screen = *split.screen;
    auto* broadcast = child<KestrixSmallButton>(screen, "splitScreen.broadcast");
    ASSERT_TRUE(broadcast);
    EXPECT_EQ(split.screen->panes().size(), 2u);
    EXPECT_EQ(broadcast->text(), "📡 Broadcast OFF");
    EXPECT_EQ(broadcast->style(), KestrixSmallButton::Style::defaultStyle);
    EXPECT_EQ(labelText(bar(), "splitScreen.modeIcon"), "▣");
    EXPECT_EQ(labelText(bar(), "splitScreen.modeLabel"), "Panou activ");
    EXPECT_EQ(bar().field()->placeholderText(), "Rulează comanda în panoul activ…");
    test::saveScreenshot(*split.window, "split-empty");

    QTest::mouseClick(broadcast, Qt::LeftButton);
    split.settle();
    EXPECT_TRUE(split.state().viewFlags().splitBroadcastEnabled);
    EXPECT_EQ(broadcast->text(), "📡 Broadcast ON");
    EXPECT_EQ(broadcast->style(), KestrixSmallButton::Style::amber);
    EXPECT_EQ(labelText(bar(), "splitScreen.modeIcon"), "📡");
    EXPECT_EQ(labelText(bar(), "splitScreen.modeLabel"), "Broadcast");
    EXPECT_EQ(bar().field()->placeholderText(), "Rulează comanda în toate panourile SSH…");

    QTest::mouseClick(child<KestrixSmallButton>(screen, "splitScreen.threePanes"), Qt::LeftButton);
    split.settle();
    EXPECT_EQ(split.screen->panes().size(), 3u);
    QTest::mouseClick(child<KestrixSmallButton>(screen, "splitScreen.twoPanes"), Qt::LeftButton);
    split.settle();
    EXPECT_EQ(split.screen->panes().size(), 2u);
    QTest::mouseClick(child<KestrixSmallButton>(screen, "splitScreen.newConsole"), Qt::LeftButton);
    EXPECT_TRUE(split.state().viewFlags().isNewConsoleOpen);
}

TEST_F(SplitScreenTest, APickedHostMovesBetweenPanesAndAnRDPCardShowsItsRealState) {
    split.open();
    choose(*split.pane(0), "desk");
    split.settle();
    auto& pane0 = *split.pane(0);
    ASSERT_EQ(pane0.body(), SplitTerminalPane::Body::rdp);
    EXPECT_EQ(shownBodies(pane0), 1);
    EXPECT_EQ(labelText(pane0, "splitPane.hostName"), "desk");
    EXPECT_EQ(labelText(pane0, "splitPane.kindBadge"), "● RDP");
    EXPECT_EQ(labelText(pane0, "splitPane.rdpAddress"), "desk · 10.1.2.3:3389");

    struct Step {
        std::optional<RDPConnectionStatus> reported;
        QString text;
        QColor colour;
    };
    const std::vector<Step> steps{
        {std::nullopt, "● Disconnected · RDP", KestrixTheme::textSecondary},
        {RDPConnectionStatus::connecting, "● Connecting · RDP", KestrixTheme::amber},
        {RDPConnectionStatus::connected, "● Connected · RDP", KestrixTheme::greenLight},
        {RDPConnectionStatus::hostUnreachable, "● Failed · RDP", KestrixTheme::red},
    };
    for (const auto& step : steps) {
        if (step.reported) split.fixture.reportRDP(desk, *step.reported);
        split.settle();
        auto* status = pane0.rdpStatusLabel();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->text(), step.text);
        EXPECT_EQ(status->palette().color(QPalette::WindowText), step.colour) << step.text.toStdString();
    }
    test::saveScreenshot(*split.window, "split-rdp-failed");

    // The host chosen in pane 1 leaves pane 0.
    choose(*split.pane(1), "desk");
    split.settle();
    EXPECT_EQ(split.pane(0)->body(), SplitTerminalPane::Body::placeholder);
    EXPECT_EQ(shownBodies(*split.pane(0)), 1);
    EXPECT_EQ(labelText(*split.pane(0), "splitPane.hostName"), "Alege server");
    EXPECT_EQ(split.pane(1)->body(), SplitTerminalPane::Body::rdp);
}

// An SSH pane offers SSH hosts only; an empty or RDP pane offers every host.
TEST_F(SplitScreenTest, AnSSHPanesPickerListsOnlySSHHosts) {
    split.open();
    const auto listed = [](SplitTerminalPane& pane) {
        QStringList titles;
        for (auto* action : pane.pickerMenu()->actions()) titles << action->text();
        return titles;
    };
    const QStringList every{"alpha • SSH", "desk • RDP", "beta • SSH"};
    EXPECT_EQ(listed(*split.pane(0)), every);
    choose(*split.pane(0), "alpha");
    choose(*split.pane(1), "desk");
    split.settle();
    ASSERT_TRUE(split.runUntil([&] { return split.pane(0)->body() == SplitTerminalPane::Body::terminal; }));
    EXPECT_EQ(listed(*split.pane(0)), (QStringList{"alpha • SSH", "beta • SSH"}));
    EXPECT_EQ(split.pane(1)->body(), SplitTerminalPane::Body::rdp);
    EXPECT_EQ(listed(*split.pane(1)), every);
    split.pane(0)->pickerMenu()->popup(split.pane(0)->mapToGlobal(QPoint(8, 26)));
    split.settle();
    test::saveScreenshot(*split.pane(0)->pickerMenu(), "split-ssh-pane-picker");
    split.pane(0)->pickerMenu()->hide();
}

TEST_F(SplitScreenTest, HostNamesShowVerbatimInThePickerAndTheStrip) {
    auto odd = test::shellHost("a&b\nc");
    odd.user = "";
    test::SplitScreenWindow oddSplit{{odd}};
    oddSplit.state().assignSplitHost(odd.id, 0);
    oddSplit.open();
    ASSERT_TRUE(oddSplit.runUntil([&] { return oddSplit.pane(0)->terminalView() != nullptr; }));
    auto& pane = *oddSplit.pane(0);
    EXPECT_EQ(labelText(pane, "splitPane.hostName"), QString("a&b␊c"));
    EXPECT_EQ(child<QLabel>(pane, "splitPane.hostName")->textFormat(), Qt::PlainText);
    EXPECT_EQ(pane.pickerMenu()->actions().front()->text(), QString("a&&b␊c • SSH"));
    EXPECT_EQ(labelText(pane, "splitPane.userHost"), QString("@a&b␊c"));
}

TEST_F(SplitScreenTest, ACommandNoPaneCanTakeStaysInTheFieldWithAReason) {
    split.state().assignSplitHost(desk.id, 0);
    split.state().assignSplitHost(alpha.id, 1);
    split.open();

    // The active pane 0 shows an RDP host.
    run("uptime");
    EXPECT_EQ(bar().command(), "uptime");
    EXPECT_EQ(notice(), QString("Panoul activ este RDP: comanda nu a fost trimisă"));
    QTest::keyClick(bar().field(), Qt::Key_Backspace);
    EXPECT_EQ(notice(), std::nullopt);

    // The pane of an SSH host that refuses the connection takes no command.
    ASSERT_TRUE(split.runUntil([&] { return split.pane(1)->terminalView() != nullptr; }));
    QTest::mouseClick(split.pane(1)->terminalView()->terminal()->canvas(), Qt::LeftButton);
    split.settle();
    EXPECT_EQ(split.screen->focusedPaneIndex(), 1);
    run("uptime");
    EXPECT_EQ(bar().command(), "uptime");
    EXPECT_EQ(notice(), QString("Sesiunea panoului nu este conectată: comanda nu a fost trimisă"));
    test::saveScreenshot(*split.window, "split-refused");

    split.state().updateViewFlags([](AppStateViewFlags& flags) { flags.splitBroadcastEnabled = true; });
    split.settle();
    run("uptime");
    EXPECT_EQ(notice(), QString("Niciun panou SSH conectat: comanda nu a fost trimisă"));

    run("   ");
    EXPECT_EQ(bar().command(), "   ");
    EXPECT_EQ(notice(), std::nullopt);
    EXPECT_TRUE(split.state().history().empty());
    EXPECT_EQ(split.pane(1)->terminalView()->statusPill()->text(), "SYNC");
}

TEST_F(SplitScreenTest, TheActivePaneKeepsItsHostWhenPanesCloseOrHide) {
    split.state().updateViewFlags([](AppStateViewFlags& flags) { flags.splitLayout = 3; });
    split.state().assignSplitHost(alpha.id, 0);
    split.state().assignSplitHost(desk.id, 1);
    split.state().assignSplitHost(beta.id, 2);
    split.open();
    ASSERT_TRUE(split.runUntil([&] { return split.pane(2)->terminalView() != nullptr; }));
    // Clicks on an RDP card activate nothing.
    QTest::mouseClick(split.pane(1), Qt::LeftButton, {}, split.pane(1)->rect().center());
    split.settle();
    EXPECT_EQ(split.screen->focusedPaneIndex(), 0);
    QTest::mouseClick(split.pane(2)->terminalView()->terminal()->canvas(), Qt::LeftButton);
    split.settle();
    ASSERT_EQ(split.screen->focusedPaneIndex(), 2);
    EXPECT_TRUE(split.pane(2)->terminalView()->isFocused());
    EXPECT_FALSE(split.pane(0)->terminalView()->isFocused());

    // Three panes to two: the last pane becomes active and beta's session stays pooled while hidden.
    const auto betaSession = split.session(2);
    ASSERT_TRUE(betaSession);
    QTest::mouseClick(child<KestrixSmallButton>(*split.screen, "splitScreen.twoPanes"), Qt::LeftButton);
    split.settle();
    EXPECT_EQ(split.screen->focusedPaneIndex(), 1);
    EXPECT_EQ(split.session(2), betaSession);
    QTest::mouseClick(child<KestrixSmallButton>(*split.screen, "splitScreen.threePanes"), Qt::LeftButton);
    ASSERT_TRUE(split.runUntil([&] { return split.pane(2)->terminalView() != nullptr; }));
    EXPECT_EQ(split.pane(2)->terminalView()->session(), betaSession);

    QTest::mouseClick(split.pane(2)->terminalView()->terminal()->canvas(), Qt::LeftButton);
    split.settle();
    // Closing pane 0 moves beta to pane 1, and the active pane with it.
    QTest::mouseClick(child<QToolButton>(*split.pane(0), "splitPane.close"), Qt::LeftButton);
    split.settle();
    EXPECT_EQ(split.state().viewFlags().splitLayout, 2);
    ASSERT_EQ(split.screen->panes().size(), 2u);
    EXPECT_EQ(split.screen->focusedPaneIndex(), 1);
    EXPECT_EQ(labelText(*split.pane(1), "splitPane.hostName"), "beta");
    ASSERT_TRUE(split.pane(1)->terminalView());
    EXPECT_TRUE(split.pane(1)->terminalView()->isFocused());
    EXPECT_FALSE(split.session(0)) << "alpha's split session was released";

    // Closing the active pane leaves none active; Run then goes to the first pane that has a host.
    QTest::mouseClick(child<QToolButton>(*split.pane(1), "splitPane.close"), Qt::LeftButton);
    split.settle();
    EXPECT_EQ(split.screen->focusedPaneIndex(), std::nullopt);
    EXPECT_EQ(split.state().viewFlags().splitLayout, 1);
    run("uptime");
    EXPECT_EQ(notice(), QString("Panoul activ este RDP: comanda nu a fost trimisă"));
}

}  // namespace split_screen_test
}  // namespace kestrix
