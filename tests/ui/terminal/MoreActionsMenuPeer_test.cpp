#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "peers/SSHDPeer.hpp"
#include "session/TerminalSessionFixture.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/shell/ShellAppTestSupport.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/terminal/MoreActionsMenu.hpp"
#include "ui/terminal/StreamingDetails.hpp"
#include "ui/terminal/TerminalTextView.hpp"
#include "ui/terminal/TerminalViewRepresentable.hpp"
#include "ui/terminal/TranscriptSearchBar.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"

namespace kestrix {
namespace more_actions_menu_peer_test {

using Status = TerminalSessionViewModel::CommandSummary::Status;

// An sshd whose login shell finds a `docker` stand-in first on its PATH; the stand-in writes its arguments,
// each in brackets, one call a line, and prints three rows.
class DockerStandInPeer {
public:
    DockerStandInPeer() {
        const auto bin = peer.directory() / "bin";
        std::filesystem::create_directories(bin);
        std::ofstream script(bin / "docker");
        script << "#!/bin/sh\n"
               << "for argument in \"$@\"; do printf '[%s]' \"$argument\"; done >> '" << argumentsLog().string() << "'\n"
               << "printf '\\n' >> '" << argumentsLog().string() << "'\n"
               << "printf 'standin-row one\\nstandin-row two\\nstandin-row three\\n'\n";
        script.close();
        std::filesystem::permissions(bin / "docker", std::filesystem::perms::owner_all);
        std::ofstream(peer.directory() / "home" / ".bash_profile") << "PATH='" << bin.string() << "':$PATH\nexport PATH\n";
    }

    std::filesystem::path argumentsLog() const { return peer.directory() / "docker-arguments.log"; }
    std::string loggedArguments() const {
        std::ifstream file(argumentsLog());
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    test::SSHDPeer peer;
};

// A live session shown as the terminal screen shows it: the details line and the menu button above the
// terminal view, the search bar below it. The test thread runs the session and the Qt loop.
class LiveScreen : public test::TerminalPeerSession {
public:
    LiveScreen(const test::SSHDPeer& peer, bool exitMarkers)
        : TerminalPeerSession(peer, SSHTransportPreference::library, {}, [exitMarkers](Configuration& configuration) {
              configuration.commandExitMarkersEnabled = exitMarkers;
          }) {}

    ~LiveScreen() {
        binding.reset();
        window.reset();
        shutDown();
    }

    void open() {
        connectTrusting();
        if (::testing::Test::HasFatalFailure()) return;
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        header = new QWidget(window.get());
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(12, 6, 12, 6);
        details = new StreamingDetailsView(*app.state, session, header);
        row->addWidget(details, 1);
        row->addStretch(0);
        menu = new MoreActionsMenu(*app.state, session, header);
        row->addWidget(menu);
        column->addWidget(header);
        auto* terminalArea = new QWidget(window.get());
        column->addWidget(terminalArea, 1);
        binding = std::make_unique<TerminalSessionViewBinding>(session, terminalArea);
        auto* area = new QVBoxLayout(terminalArea);
        area->setContentsMargins(0, 0, 0, 0);
        area->addWidget(&view());
        search = new TranscriptSearchBar(*app.state, session, window.get());
        search->setVisible(false);
        column->addWidget(search);
        menu->setScreenHooks({[this] { return search->isVisible(); }, [this](bool open) { search->setVisible(open); },
                              [this] { historyQueryCleared = true; }, [this] { view().focusTerminal(); }});
        window->resize(980, 560);
        window->show();
        ASSERT_TRUE(pump([&] { return view().inputEnabled(); }));
    }

    TerminalTextView& view() { return *binding->view(); }

    bool viewShows(const std::string& needle) {
        const auto& lines = view().plainLines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(needle) != std::string::npos; });
    }

    bool pump(const std::function<bool()>& condition) {
        return runUntil([&] {
            QApplication::processEvents();
            return condition();
        });
    }

    // Opens the menu, lets `act` choose from it while it shows, and returns once it has closed.
    void withMenu(const std::function<void(QMenu&)>& act) {
        QTimer::singleShot(0, menu, [this, act] {
            act(*menu->actionsMenu());
            menu->actionsMenu()->close();
        });
        QTest::mouseClick(menu, Qt::LeftButton);
        QApplication::processEvents();
    }
    QAction* item(QMenu& from, const char* name) { return from.findChild<QAction*>(name); }

    // The history holds `count` commands and the newest, listed first, has ended.
    bool historyEnded(std::size_t count) {
        const auto& history = session->commandHistory();
        return history.size() == count && history.front().status != Status::running;
    }

    test::ShellAppState app;
    std::unique_ptr<QWidget> window;
    QWidget* header = nullptr;
    StreamingDetailsView* details = nullptr;
    MoreActionsMenu* menu = nullptr;
    TranscriptSearchBar* search = nullptr;
    std::unique_ptr<TerminalSessionViewBinding> binding;
    bool historyQueryCleared = false;
};

TEST(MoreActionsMenuPeer, DiskUsageSendsExactlyItsCommandAndSearchWrapsAroundItsOutput) {
    DockerStandInPeer remote;
    LiveScreen screen(remote.peer, false);
    screen.open();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    screen.search->setVisible(true);
    screen.search->queryField()->setFocus();
    ASSERT_EQ(screen.window->focusWidget(), screen.search->queryField());

    bool enabled = false;
    screen.withMenu([&](QMenu& menu) {
        auto* disk = screen.item(menu, "terminal.moreActions.docker.disk");
        ASSERT_NE(disk, nullptr);
        enabled = disk->isEnabled();
        disk->trigger();
    });
    EXPECT_TRUE(enabled);
    ASSERT_TRUE(screen.pump([&] { return screen.historyEnded(1) && screen.transcript().find("standin-row three") != std::string::npos; }))
        << screen.transcript();
    EXPECT_EQ(remote.loggedArguments(), "[system][df]\n");
    EXPECT_TRUE(screen.pump([&] { return screen.viewShows("standin-row three"); }));
    const auto& entry = screen.session->commandHistory().front();
    EXPECT_EQ(entry.command, "docker system df");
    EXPECT_EQ(entry.origin, TerminalSessionViewModel::CommandSummary::Origin::history);
    EXPECT_TRUE(screen.pump([&] { return screen.window->focusWidget() == screen.view().canvas(); }));

    // The three rows of the stand-in, stepped through past both ends.
    QTest::keyClicks(screen.search->queryField(), "standin-row");
    ASSERT_TRUE(screen.pump([&] { return screen.session->terminalSearchMatchCount() == 3; }))
        << screen.session->terminalSearchMatchCount();
    QApplication::processEvents();
    EXPECT_EQ(screen.search->counterLabel()->text(), QString("1 / 3"));
    EXPECT_TRUE(screen.search->excerptLabel()->text().contains("standin-row one"));
    test::saveScreenshot(*screen.window, "terminal-search-live");
    for (const char* expected : {"2 / 3", "3 / 3", "1 / 3"}) {
        screen.search->nextButton()->click();
        QApplication::processEvents();
        EXPECT_EQ(screen.search->counterLabel()->text().toStdString(), expected);
    }
    screen.search->previousButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(screen.search->counterLabel()->text().toStdString(), "3 / 3");
    EXPECT_TRUE(screen.search->excerptLabel()->text().contains("standin-row three"));

    // With a history, both clearing items show; clearing both closes the search and empties everything.
    screen.withMenu([&](QMenu& menu) {
        test::saveScreenshot(menu, "terminal-more-actions-menu");
        EXPECT_NE(screen.item(menu, "terminal.moreActions.clearHistory"), nullptr);
        auto* all = screen.item(menu, "terminal.moreActions.clearAll");
        ASSERT_NE(all, nullptr);
        EXPECT_EQ(all->text(), QString("Curăță output + istoric"));
        all->trigger();
    });
    EXPECT_FALSE(screen.search->isVisible());
    EXPECT_EQ(screen.session->terminalSearchQuery(), "");
    EXPECT_EQ(screen.session->terminalSearchMatchCount(), 0);
    EXPECT_TRUE(screen.session->commandHistory().empty());
    EXPECT_TRUE(screen.historyQueryCleared);
    screen.withMenu([&](QMenu& menu) {
        EXPECT_EQ(screen.item(menu, "terminal.moreActions.clearHistory"), nullptr);
        EXPECT_EQ(screen.item(menu, "terminal.moreActions.clearAll"), nullptr);
    });
}

TEST(MoreActionsMenuPeer, ClearingOutputAtAPromptKeepsOnlyThePromptLine) {
    test::SSHDPeer peer;
    LiveScreen screen(peer, false);
    screen.open();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    screen.session->sendCommand("echo first-output; echo second-output", TerminalSessionViewModel::CommandSummary::Origin::typed);
    ASSERT_TRUE(screen.pump([&] { return screen.historyEnded(1); })) << screen.transcript();
    ASSERT_TRUE(screen.pump([&] { return screen.transcript().find("second-output") != std::string::npos; }));

    screen.withMenu([&](QMenu& menu) { screen.item(menu, "terminal.moreActions.clearOutput")->trigger(); });
    ASSERT_TRUE(screen.pump([&] { return screen.session->terminalBuffer().lines.size() == 1; })) << screen.transcript();
    const auto& prompt = screen.session->terminalBuffer().lines.front().text;
    EXPECT_EQ(prompt, *screen.session->lastObservedPromptLine());
    EXPECT_EQ(screen.transcript().find("second-output"), std::string::npos);
}

TEST(MoreActionsMenuPeer, StopEndsARunningCommandAsInterruptedAndAFailingCommandKeepsItsExitCode) {
    test::SSHDPeer peer;
    // Exit markers on, as in the host-scoped sessions, and scripted commands, so each command ends by its own
    // exit status rather than by the shape of the prompt.
    LiveScreen screen(peer, true);
    screen.open();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    screen.session->sendCommand("sleep 3", TerminalSessionViewModel::CommandSummary::Origin::scripted);
    ASSERT_TRUE(screen.pump([&] { return screen.details->isVisible(); }));
    EXPECT_TRUE(screen.details->fullText().startsWith("0s · 0 linii · 0 B") ||
                screen.details->fullText().startsWith("1s · 0 linii · 0 B"))
        << screen.details->fullText().toStdString();
    test::saveScreenshot(*screen.header, "terminal-streaming-details");

    // The header's Stop.
    screen.session->sendTerminalInput(TerminalInputEvent::key(TerminalInputEvent::Kind::interrupt));
    ASSERT_TRUE(screen.pump([&] { return screen.session->interruptStatusText().has_value() || screen.historyEnded(1); }));
    if (const auto status = screen.session->interruptStatusText()) {
        ASSERT_TRUE(screen.pump([&] { return screen.details->fullText().endsWith(QString::fromStdString(" · " + *status)); }))
            << screen.details->fullText().toStdString();
        test::saveScreenshot(*screen.header, "terminal-streaming-details-stop");
    }
    ASSERT_TRUE(screen.pump([&] { return screen.historyEnded(1); })) << screen.transcript();
    EXPECT_EQ(screen.session->commandHistory().front().status, Status::interrupted) << screen.transcript();
    ASSERT_TRUE(screen.pump([&] { return !screen.details->isVisible(); }));

    screen.session->sendCommand("false", TerminalSessionViewModel::CommandSummary::Origin::scripted);
    ASSERT_TRUE(screen.pump([&] { return screen.historyEnded(2); })) << screen.transcript();
    EXPECT_EQ(screen.session->commandHistory().front().status, Status::failed);
    EXPECT_EQ(screen.session->commandHistory().front().exitCode, std::optional<std::int64_t>(1));
}

}  // namespace more_actions_menu_peer_test
}  // namespace kestrix
