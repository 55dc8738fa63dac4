/*
 * Connects a terminal view to a shell on a local SSH server and checks what is drawn and what
 * pasted text becomes on the remote side. LiveTerminal joins a peer session to a view in a window:
 * keys go in through the canvas, and results are read from the view's rows, its pixels or the raw
 * output. Session and Qt loop share the test thread, so neither advances unless pump() runs, and a
 * test must wait through it after each action. open() has to succeed before the view or its
 * helpers are used.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QApplication>
#include <QImage>
#include <QTest>

#include "peers/SSHDPeer.hpp"
#include "session/TerminalSessionFixture.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/terminal/TerminalViewColors.hpp"
#include "ui/terminal/TerminalViewRepresentable.hpp"
#include "TerminalViewTestSupport.hpp"

namespace kestrix {
namespace {

// A live session shown in a terminal view; the test thread runs both the session and the Qt loop.
class LiveTerminal : public test::TerminalPeerSession {
public:
    explicit LiveTerminal(const test::SSHDPeer& peer) : TerminalPeerSession(peer, SSHTransportPreference::library) {}

    // The view goes before the window that is its parent, and both before the session is shut
    // down. Left to the members' own destruction, they would go only after shutDown() had run.
    ~LiveTerminal() {
        binding.reset();
        window.reset();
        shutDown();
    }

    // A failed ASSERT leaves only this function, so each test checks HasFatalFailure() after the
    // call.
    void open() {
        connectTrusting();
        if (::testing::Test::HasFatalFailure()) return;
        window = std::make_unique<QWidget>();
        window->resize(1180, 720);
        binding = std::make_unique<TerminalSessionViewBinding>(session, window.get());
        view().resize(window->size());
        // Pastes then read a clipboard the test fills, and the system's own clipboard plays no
        // part.
        view().setClipboard(clipboard);
        window->show();
        // The remote terminal takes the size the view computed.
        ASSERT_TRUE(pump([&] {
            const auto& viewport = session->lastViewport();
            return viewport && view().renderSnapshot().columns == viewport->columns && view().inputEnabled();
        })) << describe();
        view().focusTerminal();
    }

    // Valid only after open(), which creates the binding.
    TerminalTextView& view() { return *binding->view(); }

    // Runs the session's work and the Qt loop until the condition holds.
    bool pump(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
        // Qt events are processed before each check, so the condition sees the view after pending
        // repaints and input.
        return runUntil([&] {
            QApplication::processEvents();
            return condition();
        }, limit);
    }

    // Looks within single rows, so text wrapped over two rows isn't found.
    bool viewShows(const std::string& needle) {
        for (const auto& line : view().plainLines()) {
            if (line.find(needle) != std::string::npos) return true;
        }
        return false;
    }

    // Types the command on the canvas and presses Return.
    void typeCommand(const std::string& command) {
        QTest::keyClicks(view().canvas(), QString::fromStdString(command));
        QTest::keyClick(view().canvas(), Qt::Key_Return);
    }

    // The canvas row and column of the first occurrence of the text on screen.
    std::optional<std::pair<std::int64_t, std::int64_t>> find(const std::string& needle) {
        const auto& lines = view().plainLines();
        // Rows are searched from the bottom up, so recent output wins over the same text higher
        // up. The test before the decrement ends the loop after row 0 without wrapping, and skips
        // it for an empty view. The column is a byte offset, which equals the cell column when the
        // row holds only ASCII before the match.
        for (std::size_t row = lines.size(); row-- > 0;) {
            const auto at = lines[row].find(needle);
            if (at != std::string::npos) return std::pair{static_cast<std::int64_t>(row), static_cast<std::int64_t>(at)};
        }
        return std::nullopt;
    }

    // Whether a pixel of the cell range, as the view draws it, is close to the colour.
    bool cellsShowColour(std::int64_t row, std::int64_t column, std::int64_t count, const QColor& colour) {
        return test::cellsShowColour(view(), row, column, count, colour);
    }

    std::string describe() {
        std::string text = "--- view\n";
        for (const auto& line : view().plainLines()) text += line + "\n";
        // Keeps at most the last 4000 bytes: output of 4500 starts at 500, shorter output at 0.
        return text + "--- output\n" + output().substr(output().size() > 4000 ? output().size() - 4000 : 0);
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<TerminalSessionViewBinding> binding;
    std::shared_ptr<test::TestClipboard> clipboard = std::make_shared<test::TestClipboard>();
};

class TerminalTextViewPeerTest : public ::testing::Test {
protected:
    // Google Test makes a new fixture object for each test, so each one gets its own server.
    test::SSHDPeer peer;
};

TEST_F(TerminalTextViewPeerTest, ListingAndFullScreenProgramDrawCorrectly) {
    test::TemporaryDirectory folder("listing");
    std::filesystem::create_directory(folder.path() / "folder");
    std::ofstream(folder.path() / "notes.txt") << "text\n";
    std::ofstream(folder.path() / "run.sh") << "#!/bin/sh\n";
    // The execute bit is what makes ls colour the script differently from a plain file.
    std::filesystem::permissions(folder.path() / "run.sh", std::filesystem::perms::owner_all);
    // The target is relative to the link's own folder, so the link resolves and ls lists it as
    // "link -> notes.txt".
    std::filesystem::create_symlink("notes.txt", folder.path() / "link");

    LiveTerminal terminal(peer);
    terminal.open();
    ASSERT_FALSE(HasFatalFailure());
    terminal.typeCommand("cd " + folder.path().string() + " && ls --color=always -l");
    ASSERT_TRUE(terminal.pump([&] { return terminal.viewShows("link -> notes.txt"); })) << terminal.describe();
    // The rows are looked up again here, because the dereferences below need both results to be
    // present.
    ASSERT_TRUE(terminal.pump([&] { return terminal.find("run.sh").has_value() && terminal.find("folder").has_value(); }));
    const auto folderCell = *terminal.find("folder");
    const auto scriptCell = *terminal.find("run.sh");
    const auto linkCell = *terminal.find("link ->");
    EXPECT_TRUE(terminal.cellsShowColour(folderCell.first, folderCell.second, 6, TerminalViewColors::blue));
    EXPECT_TRUE(terminal.cellsShowColour(scriptCell.first, scriptCell.second, 6, TerminalViewColors::greenLight));
    // The search text includes the arrow to hit the listing row, but only the 4 cells of the name
    // are checked.
    EXPECT_TRUE(terminal.cellsShowColour(linkCell.first, linkCell.second, 4, TerminalViewColors::cyan));
    // A counter-check: it would fail if the colour test accepted any colour at all.
    EXPECT_FALSE(terminal.cellsShowColour(folderCell.first, folderCell.second, 6, TerminalViewColors::red));
    test::saveTerminalScreenshot(terminal.view(), "ls-color");

    terminal.typeCommand("htop");
    ASSERT_TRUE(terminal.pump([&] { return terminal.viewShows("F10") && terminal.viewShows("Quit") && terminal.viewShows("Mem"); }))
        << terminal.describe();
    // The function-key bar lies on the screen's last row and fills it.
    const auto bar = *terminal.find("F10");
    const auto& snapshot = terminal.view().renderSnapshot();
    EXPECT_EQ(bar.first, snapshot.screenTopLine + snapshot.rows - 1);
    EXPECT_EQ(snapshot.columns, terminal.session->lastViewport()->columns);
    test::saveTerminalScreenshot(terminal.view(), "htop");
    // Leaving htop brings back the normal screen, so the earlier listing must show again.
    QTest::keyClick(terminal.view().canvas(), Qt::Key_Q);
    ASSERT_TRUE(terminal.pump([&] { return terminal.viewShows("link -> notes.txt"); })) << terminal.describe();
}

TEST_F(TerminalTextViewPeerTest, BracketedPasteReachesTheRemoteProgramMarked) {
    LiveTerminal terminal(peer);
    terminal.open();
    ASSERT_FALSE(HasFatalFailure());
    // The marker is split in the typed line, so only the command's own output shows it whole.
    terminal.typeCommand("printf '\\033[?2004h'; printf 'CAT''READY\\n'; cat -v");
    ASSERT_TRUE(terminal.pump([&] { return terminal.output().find("CATREADY") != std::string::npos; })) << terminal.describe();
    ASSERT_TRUE(terminal.pump([&] { return terminal.session->bracketedPasteEnabled(); })) << terminal.describe();
    terminal.clipboard->contents = "first line\nsecond line";
    test::MessageBoxAnswer answer;
    // The answer is prepared before the key press, because the confirmation for several lines
    // opens while that key press is being handled.
    answer.answerNext(QStringLiteral("Lipește"));
    QTest::keyClick(terminal.view().canvas(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(answer.shown);
    EXPECT_EQ(answer.informativeText, QStringLiteral("Clipboardul conține 2 linii. Trimite doar dacă ai verificat conținutul."));
    // The terminal hands cat whole lines, and the second pasted line has no newline of its own, so
    // Return completes it.
    QTest::keyClick(terminal.view().canvas(), Qt::Key_Return);
    // cat -v prints the markers the line discipline passed through.
    ASSERT_TRUE(terminal.pump([&] {
        // One marker directly before the first line and one directly after the last show that the
        // paste was wrapped as a whole and not line by line.
        return terminal.output().find("^[[200~first line") != std::string::npos &&
               terminal.output().find("second line^[[201~") != std::string::npos;
    })) << terminal.describe();
    EXPECT_TRUE(terminal.pump([&] { return terminal.viewShows("^[[200~first line") && terminal.viewShows("second line^[[201~"); }))
        << terminal.describe();
    QTest::keyClick(terminal.view().canvas(), Qt::Key_C, Qt::ControlModifier);
}

TEST_F(TerminalTextViewPeerTest, LargePasteArrivesWhole) {
    LiveTerminal terminal(peer);
    terminal.open();
    ASSERT_FALSE(HasFatalFailure());
    // 100 KB of short lines: the terminal's line discipline takes lines of up to 4095 bytes.
    std::string text;
    for (int i = 0; text.size() < 102'400; ++i) {
        auto line = "line " + std::to_string(i) + " abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\n";
        text += line;
    }
    // The loop stops at 102400 bytes or more, so this only ever shortens the text. The newline
    // added next makes exactly the 102400 bytes head waits for and completes the last line, which
    // the terminal would otherwise hold back.
    text.resize(102'399);
    text += '\n';
    // Echo is turned off before the marker is printed, so once the marker arrives the paste won't
    // come back as output.
    terminal.typeCommand("stty -echo; printf 'HEAD''READY\\n'; head -c 102400 | sha256sum; stty echo");
    ASSERT_TRUE(terminal.pump([&] { return terminal.output().find("HEADREADY") != std::string::npos; })) << terminal.describe();
    // The shell turned bracketed paste off before it ran the command, so head reads the bare text.
    ASSERT_TRUE(terminal.pump([&] { return !terminal.session->bracketedPasteEnabled(); })) << terminal.describe();
    terminal.clipboard->contents = text;
    test::MessageBoxAnswer answer;
    answer.answerNext(QStringLiteral("Lipește"));
    QTest::keyClick(terminal.view().canvas(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(answer.shown);
    const auto expected = test::sha256Hex(text);
    // A lost byte would leave head waiting and a changed one would give another hash, so finding
    // this hash shows the text arrived intact. The limit is twice the usual 30 seconds because of
    // the amount sent.
    ASSERT_TRUE(terminal.pump([&] { return terminal.output().find(expected) != std::string::npos; }, std::chrono::seconds(60)))
        << terminal.describe();
}

}  // namespace
}  // namespace kestrix
