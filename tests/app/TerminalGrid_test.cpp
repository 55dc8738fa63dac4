#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/Application.hpp"
#include "app/MainWindow.hpp"
#include "peers/SSHDPeer.hpp"
#include "peers/TemporaryAccount.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/StandardShellParts.hpp"
#include "ui/terminal/CommandHistoryPanel.hpp"
#include "ui/terminal/HostKeyTrustBar.hpp"
#include "ui/terminal/TerminalTextView.hpp"
#include "ui/terminal/MoreActionsMenu.hpp"
#include "ui/terminal/TranscriptSearchBar.hpp"
#include "ui/terminal/TerminalViewColors.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"

namespace kestrix::app {
namespace {

using Case = SSHConnectionState::Case;

// The primary selection of an X11 or Wayland desktop, which the offscreen platform does not have.
class SelectionClipboard final : public Clipboard {
public:
    std::optional<std::string> contents;
    std::optional<std::string> selection;
    std::optional<std::string> text() const override { return contents; }
    void setText(const std::string& text) override { contents = text; }
    std::optional<std::string> selectionText() const override { return selection; }
    void setSelectionText(const std::string& text) override { selection = text; }
};

// The application's window with one terminal tab connected to the test server, as a user opens it.
// The test server, taking the passwords of the accounts made for a test as well as its own key.
test::SSHDPeer::Options passwordLogins() {
    test::SSHDPeer::Options options;
    options.passwordAuthentication = true;
    return options;
}

class LiveWindow {
public:
    LiveWindow() : application_(argc_, argv_) {
        Application::Options options;
        // Any update check stays on this machine: nothing listens on port 1.
        options.updateServerBaseURL = "https://127.0.0.1:1/";
        options.backgroundServices = false;
        app_ = std::make_unique<Application>(options);
        window_ = std::make_unique<MainWindow>(app_->state());
        window_->setShellView(new AppShellView(app_->state(), standardShellParts()));
    }

    ~LiveWindow() {
        if (session) {
            session->disconnect();
            runUntil([&] { return !session->isBusy(); }, std::chrono::seconds(20));
        }
        session.reset();
        window_.reset();
        app_.reset();
    }

    AppState& state() { return app_->state(); }
    MainWindow& window() { return *window_; }

    static bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    // Opens the server's host at the window size, as the given user or the server's own, and waits for its
    // shell's prompt.
    void open(QSize size, const test::ShellAccount* account = nullptr) {
        window_->resize(size);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        state().openSSHConsole("localhost", peer.port(), account ? account->name() : peer.username(),
                               account ? SSHAuthMethod::password(account->password())
                                       : SSHAuthMethod::privateKey(peer.clientPrivateKeyPath().string()),
                               std::string("grid"), false);
        ASSERT_TRUE(runUntil([&] { return state().activeTerminalSessionModel() != nullptr; }));
        session = state().activeTerminalSessionModel();
        bool trusted = false;
        ASSERT_TRUE(runUntil([&] {
            if (!trusted && session->pendingHostKeyState() && !session->isBusy()) {
                trusted = true;
                session->trustHostKeyAndReconnect();
            }
            return session->connectionState().stateCase() == Case::connected && !session->isBusy() &&
                   session->lastObservedPromptLine().has_value();
        })) << session->transcriptText();
        view = window_->findChild<TerminalTextView*>("terminalTextView");
        ASSERT_NE(view, nullptr);
        view->setClipboard(clipboard);
        ASSERT_TRUE(runUntil([&] { return view->canvas()->hasFocus(); }));
        settleGrid();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // The shell has finished starting once it answers a first command.
        run("echo grid-$((40+2))");
        ASSERT_TRUE(runUntil([&] {
            const auto& lines = view->plainLines();
            return std::find(lines.begin(), lines.end(), "grid-42") != lines.end() && !session->isAwaitingPrompt();
        })) << describe();
    }

    // The grid that fits the view: rows and columns whose cells lie whole between the insets.
    std::pair<std::int64_t, std::int64_t> visibleGrid() const {
        const auto viewport = view->computeViewport(0, 0, 0);
        return viewport ? std::pair{viewport->columns, viewport->rows} : std::pair{std::int64_t{0}, std::int64_t{0}};
    }

    // Waits until the emulator and the session hold the size the view shows.
    void settleGrid() {
        ASSERT_TRUE(runUntil([&] {
            const auto [columns, rows] = visibleGrid();
            const auto& held = session->lastViewport();
            const auto& snapshot = view->renderSnapshot();
            return held && held->columns == columns && held->rows == rows && snapshot.columns == columns &&
                   snapshot.rows == rows;
        })) << describe();
    }

    void type(const std::string& text) { QTest::keyClicks(view->canvas(), QString::fromStdString(text)); }
    void run(const std::string& command) {
        type(command);
        QTest::keyClick(view->canvas(), Qt::Key_Return);
    }

    // The last view row the test accepts.
    std::optional<std::int64_t> findRow(const std::function<bool(const std::string&)>& accepts) const {
        const auto& lines = view->plainLines();
        for (auto row = static_cast<std::int64_t>(lines.size()) - 1; row >= 0; --row) {
            if (accepts(lines[static_cast<std::size_t>(row)])) return row;
        }
        return std::nullopt;
    }

    // The size the remote shell was given, as its own `stty size` says.
    std::optional<std::pair<std::int64_t, std::int64_t>> remoteSize(int round) {
        const auto mark = "SZ" + std::to_string(round) + " ";
        run("echo " + mark + "$(stty size) ZS");
        std::optional<std::pair<std::int64_t, std::int64_t>> size;
        runUntil([&] {
            const auto found = findRow([&](const std::string& line) {
                return line.rfind(mark, 0) == 0 && line.size() > mark.size() && std::isdigit(static_cast<unsigned char>(line[mark.size()]));
            });
            if (!found) return false;
            std::istringstream words(view->plainLines()[static_cast<std::size_t>(*found)].substr(mark.size()));
            std::int64_t rows = 0;
            std::int64_t columns = 0;
            words >> rows >> columns;
            size = std::pair{columns, rows};
            return true;
        }, std::chrono::seconds(20));
        return size;
    }

    // Opens the search bar from the more-actions menu, as a user does.
    void openSearchBar(TranscriptSearchBar*& bar) {
        auto* more = window_->findChild<MoreActionsMenu*>("terminal.moreActions");
        ASSERT_NE(more, nullptr);
        bool opened = false;
        // The menu is built as it shows, and runs its own loop while it is open.
        QTimer::singleShot(0, more, [&] {
            if (auto* search = more->actionsMenu()->findChild<QAction*>("terminal.moreActions.search")) {
                search->trigger();
                opened = true;
            }
            more->actionsMenu()->close();
        });
        QTest::mouseClick(more, Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return opened; }));
        ASSERT_TRUE(runUntil([&] {
            for (auto* shown : window_->findChildren<TranscriptSearchBar*>("terminal.searchBar")) {
                if (shown->isVisible()) bar = shown;
            }
            return bar != nullptr;
        }, std::chrono::seconds(10))) << describe();
    }

    bool atBottom() const { return view->verticalScrollBar()->value() == view->verticalScrollBar()->maximum(); }

    // The row drawn at the top of the visible area, below its inset.
    std::int64_t topRow() const {
        return static_cast<std::int64_t>(std::floor((view->verticalScrollBar()->value() + 12) / view->rowHeight() + 1e-6));
    }

    std::string describe() const {
        std::string text;
        if (view) {
            const auto [columns, rows] = visibleGrid();
            const auto& snapshot = view->renderSnapshot();
            text += "view fits " + std::to_string(columns) + "x" + std::to_string(rows) + ", snapshot " +
                    std::to_string(snapshot.columns) + "x" + std::to_string(snapshot.rows) + ", top line " +
                    std::to_string(snapshot.screenTopLine) + "\n";
            const auto& lines = view->plainLines();
            for (std::size_t i = lines.size() > 60 ? lines.size() - 60 : 0; i < lines.size(); ++i) text += lines[i] + "\n";
        }
        if (session && session->lastViewport()) {
            text += "session " + std::to_string(session->lastViewport()->columns) + "x" +
                    std::to_string(session->lastViewport()->rows) + "\n";
        }
        return text;
    }

    test::SSHDPeer peer{passwordLogins()};
    std::shared_ptr<TerminalSessionViewModel> session;
    TerminalTextView* view = nullptr;
    std::shared_ptr<SelectionClipboard> clipboard = std::make_shared<SelectionClipboard>();

private:
    static inline int argc_ = 1;
    static inline char name_[] = "kestrix_app_tests";
    static inline char* argv_[] = {name_, nullptr};
    QApplication application_;
    std::unique_ptr<Application> app_;
    std::unique_ptr<MainWindow> window_;
};

void saveGridScreenshot(QWidget& widget, const std::string& name) {
    const std::filesystem::path folder = KESTRIX_SCREENSHOT_DIR;
    std::filesystem::create_directories(folder);
    widget.grab().save(QString::fromStdString((folder / (name + ".png")).string()));
}

auto startsWith(std::string prefix) {
    return [prefix = std::move(prefix)](const std::string& line) { return line.rfind(prefix, 0) == 0; };
}

auto is(std::string text) {
    return [text = std::move(text)](const std::string& line) { return line == text; };
}

// The row's text up to its last character: the row under the cursor also holds the blank the cursor is on.
auto shows(std::string text) {
    return [text = std::move(text)](const std::string& line) {
        const auto end = line.find_last_not_of(' ');
        return line.substr(0, end == std::string::npos ? 0 : end + 1) == text;
    };
}

auto contains(std::string text) {
    return [text = std::move(text)](const std::string& line) { return line.find(text) != std::string::npos; };
}

// The shell hears the rows and columns the view shows, whatever the window's size and the font's.
TEST(TerminalGrid, TheShellGetsTheSizeTheViewShows) {
    LiveWindow live;
    live.open(QSize(1280, 800));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    struct Step {
        QSize window;
        double fontSize;
    };
    const std::vector<Step> steps{{{1280, 800}, 12.5}, {{1000, 650}, 12.5}, {{1500, 950}, 12.5}, {{1280, 800}, 16}};
    int round = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.window.width()) + "x" + std::to_string(step.window.height()) + " at " +
                     std::to_string(step.fontSize));
        live.state().setTerminalFontSize(step.fontSize);
        live.window().resize(step.window);
        live.settleGrid();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const auto size = live.remoteSize(++round);
        ASSERT_TRUE(size) << live.describe();
        const auto [columns, rows] = *size;
        EXPECT_EQ(std::pair(columns, rows), live.visibleGrid()) << live.describe();
        // Measured on the view itself: the rows fill it to within less than one more row, and so do the columns.
        auto& view = *live.view;
        const double height = view.viewport()->height();
        EXPECT_LE(24 + static_cast<double>(rows) * view.rowHeight(), height);
        EXPECT_GT(24 + static_cast<double>(rows + 1) * view.rowHeight(), height);
        const double width = view.viewport()->width();
        EXPECT_LE(32 + static_cast<double>(columns) * view.characterWidth(), width);
        EXPECT_GT(32 + static_cast<double>(columns + 1) * view.characterWidth() + view.verticalScrollBar()->sizeHint().width(),
                  width);
        // A full-screen program's last row is the view's last row.
        live.run("clear; printf '\\033[%d;1HLAST%dROW' " + std::to_string(rows) + " " + std::to_string(round) + "; sleep 3");
        ASSERT_TRUE(live.runUntil([&] { return live.findRow(startsWith("LAST" + std::to_string(round) + "ROW")).has_value(); }))
            << live.describe();
        const auto last = *live.findRow(startsWith("LAST" + std::to_string(round) + "ROW"));
        EXPECT_EQ(last, view.renderSnapshot().screenTopLine + rows - 1);
        const double bottom = 12 + static_cast<double>(last + 1) * view.rowHeight() - view.verticalScrollBar()->value();
        EXPECT_LE(bottom, height) << live.describe();
        EXPECT_GT(bottom + view.rowHeight(), height - 12) << live.describe();
        if (round == 2) saveGridScreenshot(live.window(), "terminal-grid-last-row-1000x650");
        ASSERT_TRUE(live.runUntil([&] { return live.session->lastObservedPromptLine().has_value() && !live.session->isAwaitingPrompt(); }));
    }
}

// The rows of the view from `first` joined along their soft wraps.
std::string joinedFrom(const TerminalTextView& view, std::int64_t first) {
    const auto& snapshot = view.renderSnapshot();
    std::string text = std::string(snapshot.lines[static_cast<std::size_t>(first)].plainText);
    for (auto row = first + 1; row < static_cast<std::int64_t>(snapshot.lines.size()) &&
                               snapshot.lines[static_cast<std::size_t>(row)].isSoftWrappedFromPrevious;
         ++row) {
        text += std::string(snapshot.lines[static_cast<std::size_t>(row)].plainText);
    }
    return text;
}

// A command longer than the width wraps under its prompt while it is typed and stays so in the history.
TEST(TerminalGrid, ACommandLongerThanTheWidthWraps) {
    LiveWindow live;
    live.open(QSize(1000, 650));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto columns = live.visibleGrid().first;
    // Letter blocks of ten, so every row of the wrapped command starts with a different letter.
    std::string word;
    for (int block = 0; static_cast<std::int64_t>(word.size()) < columns * 2 + 15; ++block) {
        word += std::string(10, static_cast<char>('A' + block % 26));
    }
    const auto command = "echo " + word;
    const auto prompt = *live.session->lastObservedPromptLine();
    const auto check = [&](const char* when) {
        const auto found = live.findRow(contains("echo AAAAAAAAAA"));
        ASSERT_TRUE(found) << when << "\n" << live.describe();
        const auto row = *found;
        const auto text = joinedFrom(*live.view, row);
        EXPECT_NE(text.find(command), std::string::npos) << when << "\n" << live.describe();
        EXPECT_EQ(text.rfind(prompt.substr(0, prompt.find_last_not_of(' ') + 1), 0), 0u) << when << "\n" << live.describe();
        // Every row of it fits the grid.
        for (auto r = row; r < row + 3; ++r) {
            EXPECT_LE(static_cast<std::int64_t>(live.view->renderSnapshot().lines[static_cast<std::size_t>(r)].cellCount()), columns)
                << when;
        }
    };
    live.type(command);
    ASSERT_TRUE(live.runUntil([&] {
        const auto found = live.findRow(contains("echo AAAAAAAAAA"));
        return found && joinedFrom(*live.view, *found).find(command) != std::string::npos;
    }, std::chrono::seconds(20))) << live.describe();
    check("while typed");
    saveGridScreenshot(live.window(), "terminal-grid-long-command-typed");
    QTest::keyClick(live.view->canvas(), Qt::Key_Return);
    ASSERT_TRUE(live.runUntil([&] { return live.findRow(startsWith(word.substr(0, 20))).has_value(); })) << live.describe();
    check("after it ran");
    saveGridScreenshot(live.window(), "terminal-grid-long-command-ran");
}

// Narrowing the window wraps lines written at the wider size again, with no sideways scrolling.
TEST(TerminalGrid, NarrowingRewrapsLongLines) {
    LiveWindow live;
    live.open(QSize(1500, 800));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto wide = live.visibleGrid().first;
    const auto length = wide - 5;
    live.run("printf 'W%0" + std::to_string(length - 2) + "dW\\n' 0");
        ASSERT_TRUE(live.runUntil([&] { return live.findRow(is("W" + std::string(static_cast<std::size_t>(length - 2), '0') + "W")).has_value(); })) << live.describe();
    live.window().resize(QSize(900, 800));
    live.settleGrid();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto narrow = live.visibleGrid().first;
    ASSERT_LT(narrow, length);
    ASSERT_TRUE(live.runUntil([&] { return live.findRow(startsWith("W000")).has_value(); })) << live.describe();
    const auto row = *live.findRow(startsWith("W000"));
    EXPECT_EQ(joinedFrom(*live.view, row), "W" + std::string(static_cast<std::size_t>(length - 2), '0') + "W");
    for (const auto& snapshotLine : live.view->renderSnapshot().lines) {
        EXPECT_LE(static_cast<std::int64_t>(snapshotLine.cellCount()), narrow) << snapshotLine.plainText;
    }
    EXPECT_FALSE(live.view->horizontalScrollBar()->isVisible());
    EXPECT_EQ(live.view->canvas()->width(), live.view->viewport()->width());
    saveGridScreenshot(live.window(), "terminal-grid-narrowed");
}

// A prompt the detection does not know still gets its cursor, where the shell puts it.
TEST(TerminalGrid, TheCursorIsDrawnAtAnUnknownPrompt) {
    LiveWindow live;
    live.open(QSize(1000, 650));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    live.run("PS1='##$ '");
    const auto canvasCursorAt = [&](std::int64_t column) {
        const auto row = live.findRow(startsWith("##$"));
        const auto& cursor = live.view->canvas()->cursor;
        return row && cursor && cursor->row == *row && cursor->column == column;
    };
    ASSERT_TRUE(live.runUntil([&] { return canvasCursorAt(4); }, std::chrono::seconds(20))) << live.describe();
    live.type("echo typed");
    ASSERT_TRUE(live.runUntil([&] { return live.findRow(shows("##$ echo typed")).has_value() && canvasCursorAt(14); },
                              std::chrono::seconds(20)))
        << live.describe();
    saveGridScreenshot(live.window(), "terminal-grid-unknown-prompt-typed");
    QTest::keyClick(live.view->canvas(), Qt::Key_Return);
    ASSERT_TRUE(live.runUntil([&] {
        const auto output = live.findRow(is("typed"));
        const auto prompt = live.findRow(shows("##$"));
        return output && prompt && *prompt > *output && canvasCursorAt(4);
    }, std::chrono::seconds(20))) << live.describe();
    saveGridScreenshot(live.window(), "terminal-grid-unknown-prompt");
}

// A view at the bottom stays there through a flood of output; typing and Shift+End bring it back.
TEST(TerminalGrid, TheViewFollowsAFloodAndComesBackToTheBottom) {
    LiveWindow live;
    live.open(QSize(1280, 800));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    live.run("seq 1 100000");
    ASSERT_TRUE(live.runUntil([&] {
        const auto found = live.findRow(is("100000"));
        return found && !live.session->isAwaitingPrompt();
    }, std::chrono::seconds(90))) << live.describe();
    ASSERT_TRUE(live.runUntil([&] { return *live.findRow(is("100000")) + 1 == live.view->renderSnapshot().cursor->row; }));
    EXPECT_TRUE(live.atBottom()) << live.describe();
    EXPECT_EQ(live.topRow(), live.view->renderSnapshot().screenTopLine);
    saveGridScreenshot(live.window(), "terminal-grid-after-flood");

    auto& bar = *live.view->verticalScrollBar();
    bar.setValue(bar.maximum() / 3);
    live.run("echo still-here");
    ASSERT_TRUE(live.runUntil([&] { return live.findRow(is("still-here")).has_value(); })) << live.describe();
    EXPECT_TRUE(live.atBottom());
    bar.setValue(bar.maximum() / 3);
    QTest::keyClick(live.view->canvas(), Qt::Key_End, Qt::ShiftModifier);
    EXPECT_TRUE(live.atBottom());
}

// A line of a million characters without a line feed shows whole: every character on its rows, the last one
// painted on the row above what follows it.
TEST(TerminalGrid, AMillionCharacterLineShowsInFull) {
    LiveWindow live;
    live.open(QSize(1280, 800));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    constexpr std::size_t length = 1'000'000;
    live.run("head -c " + std::to_string(length) + " /dev/zero | tr '\\0' a; echo; echo long-line-$((40+2))");
    ASSERT_TRUE(live.runUntil([&] { return live.findRow(is("long-line-42")) && !live.session->isAwaitingPrompt(); },
                              std::chrono::seconds(240)))
        << live.describe();
    const auto& lines = live.view->plainLines();
    const auto marker = *live.findRow(is("long-line-42"));
    const auto columns = static_cast<std::size_t>(live.view->renderSnapshot().columns);
    EXPECT_EQ(lines[static_cast<std::size_t>(marker - 1)], std::string(length % columns, 'a'));
    std::size_t shown = 0;
    for (auto row = marker - 1; row >= 0 && lines[static_cast<std::size_t>(row)].find_first_not_of('a') == std::string::npos; --row) {
        shown += lines[static_cast<std::size_t>(row)].size();
    }
    EXPECT_EQ(shown, length);
    saveGridScreenshot(live.window(), "terminal-grid-million-character-line");
}

// After history, a clear (Ctrl+L here) leaves the view on the prompt and blank rows; the history is above.
TEST(TerminalGrid, AClearShowsTheClearedScreenWithTheHistoryAbove) {
    LiveWindow live;
    live.open(QSize(1280, 800));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    live.run("seq 1 300");
    ASSERT_TRUE(live.runUntil([&] { return live.findRow(is("300")).has_value() && !live.session->isAwaitingPrompt(); }))
        << live.describe();
    QTest::keyClick(live.view->canvas(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(live.runUntil([&] {
        const auto& snapshot = live.view->renderSnapshot();
        return snapshot.cursor && snapshot.cursor->row == snapshot.screenTopLine;
    })) << live.describe();
    LiveWindow::runUntil([] { return false; }, std::chrono::seconds(1));
    const auto& snapshot = live.view->renderSnapshot();
    const auto& lines = live.view->plainLines();
    ASSERT_GT(snapshot.screenTopLine, 0);
    EXPECT_TRUE(live.atBottom());
    EXPECT_EQ(live.topRow(), snapshot.screenTopLine) << live.describe();
    const auto prompt = *live.session->lastObservedPromptLine();
    EXPECT_EQ(lines[static_cast<std::size_t>(snapshot.screenTopLine)].rfind(prompt.substr(0, 6), 0), 0u) << live.describe();
    // What is on view is the prompt and blanks.
    const auto visible = live.view->visibleText().value_or("");
    EXPECT_EQ(visible.rfind(prompt.substr(0, 6), 0), 0u) << visible;
    const auto afterPrompt = visible.substr(std::min(visible.find('\n'), visible.size()));
    EXPECT_EQ(afterPrompt.find_first_not_of(" \n"), std::string::npos) << visible;
    saveGridScreenshot(live.window(), "terminal-grid-cleared");
    live.view->verticalScrollBar()->setValue(0);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "1"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "100"), lines.end());
}

// Input typed and erased is not in the transcript the search goes through.
TEST(TerminalGrid, SearchFindsNoErasedInput) {
    LiveWindow live;
    live.open(QSize(1280, 800));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    live.type("x x x");
    ASSERT_TRUE(live.runUntil([&] { return live.findRow(contains("x x x")).has_value(); })) << live.describe();
    for (int i = 0; i < 5; ++i) QTest::keyClick(live.view->canvas(), Qt::Key_Backspace);
    ASSERT_TRUE(live.runUntil([&] { return !live.findRow(contains("x x")).has_value(); })) << live.describe();
    live.run("echo searched-for");
    ASSERT_TRUE(live.runUntil([&] { return live.findRow(is("searched-for")).has_value(); })) << live.describe();
    live.session->setTerminalSearchQuery("searched-for");
    ASSERT_TRUE(live.runUntil([&] { return live.session->terminalSearchMatchCount() >= 2; }))
        << live.session->transcriptText();
    live.session->setTerminalSearchQuery("x x x");
    EXPECT_EQ(live.session->terminalSearchMatchCount(), 0) << live.session->transcriptText();
}

// A search for the character that fills a full scroll back of 100-column lines: typing in the search field goes on
// while the search reads the rows, each key replaces the search under way, and the bar ends on the count of
// the last query with its first hit shown; clearing empties it.
TEST(TerminalGrid, SearchingACommonCharacterLeavesTheFieldTypeable) {
    LiveWindow live;
    live.open(QSize(1280, 800));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    live.run("seq -f '%0100g' 20000");
    ASSERT_TRUE(live.runUntil([&] {
        return live.findRow(is(std::string(95, '0') + "20000")).has_value() && !live.session->isAwaitingPrompt();
    }, std::chrono::seconds(90))) << live.describe();
    TranscriptSearchBar* bar = nullptr;
    live.openSearchBar(bar);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto* field = bar->queryField();
    QTest::keyClick(field, Qt::Key_0);
    EXPECT_TRUE(live.session->isSearchingTranscript()) << "the key waited for the whole search";
    QTest::keyClick(field, Qt::Key_0);
    QTest::keyClick(field, Qt::Key_0);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QString("00"));
    EXPECT_EQ(live.session->terminalSearchQuery(), "00");
    QTest::keyClick(field, Qt::Key_Backspace);
    ASSERT_TRUE(live.runUntil([&] { return !live.session->isSearchingTranscript(); })) << live.describe();
    std::int64_t zeros = 0;
    for (const auto& row : live.session->terminalRenderSnapshot().plainTextLines()) zeros += std::count(row.begin(), row.end(), '0');
    ASSERT_GT(zeros, 500'000);
    EXPECT_EQ(live.session->terminalSearchMatchCount(), zeros);
    ASSERT_TRUE(live.runUntil([&] { return bar->counterLabel()->text() == QString("1 / %1").arg(zeros); }))
        << bar->counterLabel()->text().toStdString();
    EXPECT_EQ(field->text(), QString("0"));
    ASSERT_TRUE(bar->matchRow()->isVisible());
    EXPECT_TRUE(bar->excerptLabel()->text().startsWith("000")) << bar->excerptLabel()->text().toStdString();
    saveGridScreenshot(live.window(), "terminal-grid-search-common-character");
    bar->nextButton()->click();
    ASSERT_TRUE(live.runUntil([&] { return bar->counterLabel()->text() == QString("2 / %1").arg(zeros); }))
        << bar->counterLabel()->text().toStdString();
    bar->clearButton()->click();
    ASSERT_TRUE(live.runUntil([&] { return field->text().isEmpty(); }));
    EXPECT_EQ(live.session->terminalSearchMatchCount(), 0);
    EXPECT_FALSE(live.session->terminalSearch());
}

// A scroll back of 500 rows that overflowed: the search for "0" counts the hits of every row it holds, and
// stepping back to the first hit, on the oldest row, scrolls the view up to it and draws it as the focused hit.
TEST(TerminalGrid, SteppingToTheOldestHitScrollsToItsRow) {
    LiveWindow live;
    live.state().setTerminalScrollbackLines(500);
    live.open(QSize(1280, 800));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    live.run("seq 100001 102000");
    ASSERT_TRUE(live.runUntil([&] { return live.findRow(is("102000")).has_value() && !live.session->isAwaitingPrompt(); }))
        << live.describe();
    const auto rows = live.view->plainLines();
    ASSERT_LE(rows.size(), 500u);
    ASSERT_NE(rows.front(), "100001");
    TranscriptSearchBar* bar = nullptr;
    live.openSearchBar(bar);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    QTest::keyClick(bar->queryField(), Qt::Key_0);
    ASSERT_TRUE(live.runUntil([&] { return !live.session->isSearchingTranscript(); })) << live.describe();
    std::int64_t zeros = 0;
    std::optional<std::int64_t> oldestRow;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const auto count = std::count(rows[row].begin(), rows[row].end(), '0');
        if (count > 0 && !oldestRow) oldestRow = static_cast<std::int64_t>(row);
        zeros += count;
    }
    ASSERT_TRUE(oldestRow);
    EXPECT_EQ(live.session->terminalSearchMatchCount(), zeros);
    bar->nextButton()->click();
    bar->nextButton()->click();
    ASSERT_TRUE(live.runUntil([&] { return live.session->selectedSearchMatchIndex() == 2; }));
    bar->previousButton()->click();
    bar->previousButton()->click();
    ASSERT_TRUE(live.runUntil([&] { return bar->counterLabel()->text() == QString("1 / %1").arg(zeros); }))
        << bar->counterLabel()->text().toStdString();
    const auto hit = live.session->selectedSearchMatch();
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->lineIndex, *oldestRow);
    EXPECT_EQ(hit->line, rows[static_cast<std::size_t>(*oldestRow)].substr(0, hit->line.size()));
    EXPECT_EQ(bar->lineLabel()->text().toStdString(), searchLineText(live.state(), *oldestRow));
    const auto rowTop = 12 + static_cast<double>(hit->lineIndex) * live.view->rowHeight();
    ASSERT_TRUE(live.runUntil([&] {
        const auto top = live.view->verticalScrollBar()->value();
        return rowTop >= top && rowTop + live.view->rowHeight() <= top + live.view->viewport()->height();
    })) << "scrolled to " << live.view->verticalScrollBar()->value() << ", the hit's row is at " << rowTop;
    // The top edge of the hit's cell carries the focused highlight, no glyph ink.
    const QImage image = live.view->canvas()->grab().toImage();
    const auto cell = image.pixelColor(static_cast<int>(16 + (static_cast<double>(hit->location) + 0.5) * live.view->characterWidth()),
                                       static_cast<int>(rowTop + 1));
    const auto& accent = TerminalViewColors::defaultAccentLight;
    const auto& background = TerminalViewColors::terminalBackground;
    const auto blend = [](int a, int b) { return static_cast<int>(std::lround(a * 0.28 + b * 0.72)); };
    const QColor focused(blend(accent.red(), background.red()), blend(accent.green(), background.green()),
                         blend(accent.blue(), background.blue()));
    EXPECT_LE(std::abs(cell.red() - focused.red()) + std::abs(cell.green() - focused.green()) + std::abs(cell.blue() - focused.blue()), 8)
        << cell.name().toStdString() << " where " << focused.name().toStdString() << " was due";
    saveGridScreenshot(live.window(), "terminal-grid-search-oldest-hit");
}

// Selecting fills the primary selection; a middle click pastes it into the shell through the paste checks.
TEST(TerminalGrid, SelectionAndMiddleClickPaste) {
    LiveWindow live;
    live.open(QSize(1280, 800));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    live.run("echo primary-$((6*7))");
    ASSERT_TRUE(live.runUntil([&] { return live.findRow(is("primary-42")).has_value(); })) << live.describe();
    const auto row = *live.findRow(is("primary-42"));
    auto* canvas = live.view->canvas();
    const auto cell = [&](double column) {
        return QPointF(16 + column * live.view->characterWidth(), 12 + (static_cast<double>(row) + 0.5) * live.view->rowHeight());
    };
    // A drag over the word, as the mouse does it.
    const auto send = [&](QEvent::Type type, QPointF point, Qt::MouseButtons buttons) {
        QMouseEvent event(type, point, canvas->mapToGlobal(point), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
    };
    send(QEvent::MouseButtonPress, cell(0.2), Qt::LeftButton);
    send(QEvent::MouseMove, cell(5.5), Qt::LeftButton);
    send(QEvent::MouseMove, cell(10.2), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, cell(10.2), Qt::NoButton);
    ASSERT_EQ(live.clipboard->selection, "primary-42") << live.describe();
    EXPECT_EQ(live.clipboard->contents, std::nullopt);
    saveGridScreenshot(live.window(), "terminal-grid-primary-selected");
    live.type("echo pasted:");
    QTest::mouseClick(canvas, Qt::MiddleButton, {}, cell(20).toPoint());
    QTest::keyClick(canvas, Qt::Key_Return);
    ASSERT_TRUE(live.runUntil([&] { return live.findRow(is("pasted:primary-42")).has_value(); })) << live.describe();
}

// A screen the shell cleared stays blank while the next command runs: the session's earlier lines are not
// put in its place.
TEST(TerminalGrid, AClearedScreenStaysBlankWhileTheCommandRuns) {
    LiveWindow live;
    live.open(QSize(1000, 650));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    live.run("clear; sleep 4; echo after-clear");
    ASSERT_TRUE(live.runUntil([&] { return !live.findRow(contains("grid-42")).has_value(); }, std::chrono::seconds(3)))
        << live.describe();
    // Checked on every event for two seconds, while the shell sleeps.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(live.findRow(contains("grid-42")) || live.findRow(contains("Canal shell"))) << live.describe();
    }
    ASSERT_TRUE(live.runUntil([&] { return live.findRow(is("after-clear")).has_value(); })) << live.describe();
    EXPECT_FALSE(live.findRow(contains("grid-42"))) << live.describe();
}

// A tab whose shell ended keeps the screen the shell left, here one it cleared as it ended; a reconnect starts on
// a fresh screen that shows the session's own lines until the new shell writes. Neither puts the earlier commands'
// line transcript in the screen's place.
TEST(TerminalGrid, AnEndedSessionKeepsItsScreenAndAReconnectStartsAFreshOne) {
    LiveWindow live;
    live.open(QSize(1000, 650));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    live.run("printf '\\033[H\\033[2J'; exec true");
    const auto transcriptShown = [&] {
        return live.findRow(contains("grid-42")).has_value() || live.findRow(contains("printf")).has_value();
    };
    ASSERT_TRUE(live.runUntil([&] {
        return live.session->connectionState().stateCase() == Case::disconnected && !live.session->isBusy();
    })) << live.describe();
    // The view draws the cleared screen once it has taken the last output, and keeps it.
    ASSERT_TRUE(live.runUntil([&] { return !transcriptShown(); }, std::chrono::seconds(10))) << live.describe();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(transcriptShown()) << live.describe();
    }
    saveGridScreenshot(live.window(), "terminal-grid-ended-after-clear");

    live.session->connect(true);
    bool connectLineShown = false;
    ASSERT_TRUE(live.runUntil([&] {
        if (transcriptShown()) return true;
        connectLineShown = connectLineShown || live.findRow(startsWith("Conectare la")).has_value();
        return live.session->connectionState().stateCase() == Case::connected && !live.session->isBusy() &&
               live.session->lastObservedPromptLine().has_value() && !live.session->isAwaitingPrompt();
    })) << live.describe();
    ASSERT_FALSE(transcriptShown()) << live.describe();
    live.run("echo fresh-$((3*3))");
    ASSERT_TRUE(live.runUntil([&] { return live.findRow(is("fresh-9")).has_value(); })) << live.describe();
    EXPECT_FALSE(transcriptShown()) << live.describe();
    EXPECT_FALSE(live.findRow(startsWith("Conectare la"))) << "the new shell's screen replaced the connect lines\n"
                                                            << live.describe();
    EXPECT_TRUE(connectLineShown) << "the fresh screen shows the session's connect line until the shell writes";
}


// vim on the server with line numbers, syntax colours and the cursor line, after a search and a visual line
// selection moved down two lines: the window underlines the cursor line's number and nothing else, as xterm does;
// vim's key-modifier query on the way leaves the pen alone.
class TerminalGridVim : public ::testing::TestWithParam<SSHTransportPreference> {};

TEST_P(TerminalGridVim, TheCursorLineUnderlineStaysOnTheCursorLine) {
    LiveWindow live;
    live.state().setSSHTransportPreference(GetParam());
    live.open(QSize(1280, 800));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto file = live.peer.directory() / "sshd_config.copy";
    std::filesystem::copy_file("/etc/ssh/sshd_config", file, std::filesystem::copy_options::overwrite_existing);
    live.run("vim -i NONE -c 'syntax on' -c 'set number cursorline hlsearch' " + file.string());
    const auto ruler = [&](const std::string& position) {
        return live.findRow([&](const std::string& row) {
            return row.find(position) != std::string::npos && row.find("Top") != std::string::npos;
        });
    };
    ASSERT_TRUE(live.runUntil([&] { return ruler("1,0-1").has_value(); }, std::chrono::seconds(20))) << live.describe();
    live.type("/Port");
    QTest::keyClick(live.view->canvas(), Qt::Key_Return);
    ASSERT_TRUE(live.runUntil([&] { return ruler("14,2").has_value(); }, std::chrono::seconds(20))) << live.describe();
    live.type("V");
    live.type("j");
    ASSERT_TRUE(live.runUntil([&] { return ruler("15,2").has_value(); }, std::chrono::seconds(20))) << live.describe();
    live.type("j");
    ASSERT_TRUE(live.runUntil([&] { return ruler("16,2").has_value() && live.findRow(startsWith("-- VISUAL LINE --")); },
                              std::chrono::seconds(20)))
        << live.describe();
    const auto& snapshot = live.view->renderSnapshot();
    std::vector<std::string> underlined;
    for (std::size_t row = 0; row < snapshot.lines.size(); ++row) {
        const auto& line = snapshot.lines[row];
        for (std::size_t column = 0; column < line.cellCount(); ++column) {
            if (!line.style(column).underline) continue;
            underlined.push_back(std::string(line.plainText).substr(0, 4));
            break;
        }
    }
    EXPECT_EQ(underlined, std::vector<std::string>{" 16 "}) << live.describe();
    saveGridScreenshot(live.window(), "terminal-grid-vim-cursor-line");
    QTest::keyClick(live.view->canvas(), Qt::Key_Escape);
    live.run(":q!");
    ASSERT_TRUE(live.runUntil([&] { return !ruler("16,2"); }, std::chrono::seconds(20)))
        << live.describe();
}

INSTANTIATE_TEST_SUITE_P(BackEnds, TerminalGridVim,
                         ::testing::Values(SSHTransportPreference::custom, SSHTransportPreference::library),
                         [](const auto& info) { return info.param == SSHTransportPreference::custom ? "Custom" : "Library"; });

// The walk of a new user in the window, on each common login shell: lines edited with the cursor keys, failing
// commands and lines typed ahead while a command runs are each listed once, as the shell ran them, finished
// without a status claimed, since the tab sends its shell nothing to report one; a click on a row only selects
// it. Ctrl+Shift+R switches recording on and off, and the recorded commands leave out the key that ended the
// program before them.
class TerminalGridShells : public ::testing::TestWithParam<const char*> {};

TEST_P(TerminalGridShells, TheHistoryListsWhatTheShellRanAndTheRecordingKeepsTheCommandsAsRun) {
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create accounts";
    const std::string shell = GetParam();
    const bool lineEditor = shell != "/bin/sh";
    test::ShellAccount account(shell);
    LiveWindow live;
    live.open(QSize(1100, 760), &account);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto& state = live.state();
    auto* canvas = live.view->canvas();
    const auto completed = [&](std::int64_t count) {
        return live.runUntil([&] { return live.session->totalCommandsCompleted() >= count && !live.session->isAwaitingPrompt(); });
    };
    const auto pause = [&] { live.runUntil([] { return false; }, std::chrono::seconds(1)); };

    // Recording on from the keyboard: the header shows it.
    QTest::keyClick(canvas, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(state.viewFlags().isRecordingOn);
    auto* recordingMark = live.window().findChild<QWidget*>("sessionHeaderBar.recording");
    ASSERT_NE(recordingMark, nullptr);
    EXPECT_TRUE(live.runUntil([&] { return recordingMark->isVisible(); }, std::chrono::seconds(5)));

    auto done = live.session->totalCommandsCompleted();
    live.type("echo left");
    // dash leaves the line to the terminal, which erases a word but moves no cursor.
    if (lineEditor) {
        for (int press = 0; press < 4; ++press) QTest::keyClick(canvas, Qt::Key_Left);
        live.type("Z");
    } else {
        live.type(" Zleft");
        QTest::keyClick(canvas, Qt::Key_W, Qt::ControlModifier);
        QTest::keyClick(canvas, Qt::Key_W, Qt::ControlModifier);
        live.type("Zleft");
    }
    QTest::keyClick(canvas, Qt::Key_Return);
    ASSERT_TRUE(completed(++done)) << live.describe();
    for (const auto* command : {"false", "ls /kestrix-nonexistent"}) {
        live.run(command);
        ASSERT_TRUE(completed(++done)) << live.describe();
    }
    // Typed ahead while `sleep 2` runs.
    live.run("sleep 2");
    ASSERT_TRUE(live.runUntil([&] { return live.session->isAwaitingPrompt(); })) << live.describe();
    live.run("date");
    live.run("whoami");
    done += 3;
    ASSERT_TRUE(completed(done)) << live.describe();
    // `top` ended with its own key, then the next command.
    live.run("top");
    ASSERT_TRUE(live.runUntil([&] { return live.findRow(contains("load average")).has_value(); })) << live.describe();
    live.type("q");
    ASSERT_TRUE(completed(++done)) << live.describe();
    live.run("seq 1 3");
    ASSERT_TRUE(completed(++done)) << live.describe();

    QTest::keyClick(canvas, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    CommandHistoryPanel* panel = nullptr;
    ASSERT_TRUE(live.runUntil([&] {
        panel = live.window().findChild<CommandHistoryPanel*>("commandHistory");
        return panel != nullptr && panel->isVisible() && panel->rowWidgets().size() >= 8;
    })) << live.describe();
    pause();
    struct Row {
        std::string command;
        QString badge;
        QString exit;
    };
    const std::vector<Row> expected{
        {"seq 1 3", "DONE", ""},  {"top", "DONE", ""},     {"whoami", "DONE", ""},
        {"date", "DONE", ""},     {"sleep 2", "DONE", ""}, {"ls /kestrix-nonexistent", "DONE", ""},
        {"false", "DONE", ""},    {"echo Zleft", "DONE", ""},
    };
    const auto rows = panel->rowWidgets();
    ASSERT_GE(rows.size(), expected.size());
    const auto label = [](QWidget* row, const char* name) { return row->findChild<QLabel*>(name)->text(); };
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(label(rows[index], "commandHistory.row.command").toStdString(), expected[index].command) << index;
        EXPECT_EQ(label(rows[index], "commandHistory.row.badge"), expected[index].badge) << expected[index].command;
        EXPECT_EQ(label(rows[index], "commandHistory.row.exit"), expected[index].exit) << expected[index].command;
        EXPECT_FALSE(rows[index]->findChild<QLabel*>("commandHistory.row.exit")->isVisible()) << expected[index].command;
    }
    // The newest row ended with its prompt, and the header is idle again.
    EXPECT_TRUE(live.session->commandHistory().front().finishedAt.has_value());
    // A click on a row to look at it runs nothing.
    const auto started = live.session->totalCommandsStarted();
    QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(120, rows[0]->height() / 2));
    pause();
    EXPECT_EQ(live.session->totalCommandsStarted(), started);
    EXPECT_TRUE(state.viewFlags().isHistoryPanelOpen);
    const auto name = std::filesystem::path(shell).filename().string();
    saveGridScreenshot(live.window(), "terminal-history-as-run-" + name);
    state.setAppLanguage(AppLanguage::english);
    pause();
    saveGridScreenshot(live.window(), "terminal-history-as-run-english-" + name);
    state.setAppLanguage(AppLanguage::romanian);
    pause();

    // Recording off from the keyboard stores the recording; its commands are the lines the shell ran. The window
    // built its screens anew for each language.
    live.view = live.window().findChild<TerminalTextView*>("terminalTextView");
    ASSERT_NE(live.view, nullptr);
    canvas = live.view->canvas();
    recordingMark = live.window().findChild<QWidget*>("sessionHeaderBar.recording");
    ASSERT_NE(recordingMark, nullptr);
    ASSERT_TRUE(recordingMark->isVisible());
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_FALSE(state.viewFlags().isRecordingOn);
    EXPECT_TRUE(live.runUntil([&] { return !recordingMark->isVisible(); }, std::chrono::seconds(5)));
    ASSERT_FALSE(state.recordings().empty());
    const auto recording = state.recordings().front();
    EXPECT_NE(recording.searchText.find("seq 1 3"), std::string::npos) << recording.searchText;
    EXPECT_EQ(recording.searchText.find("qseq"), std::string::npos) << recording.searchText;
    EXPECT_NE(recording.searchText.find("echo zleft"), std::string::npos) << recording.searchText;
    state.navigate(AppRoute::recordings);
    pause();
    saveGridScreenshot(live.window(), "recordings-after-walk-" + name);
    state.openReplay(recording);
    QStringList moments;
    ASSERT_TRUE(live.runUntil([&] {
        moments.clear();
        for (auto* moment : live.window().findChildren<QAbstractButton*>("replay.moment")) moments << moment->text();
        return moments.size() >= 8;
    })) << moments.join(" | ").toStdString();
    EXPECT_TRUE(moments.contains("seq 1 3")) << moments.join(" | ").toStdString();
    EXPECT_FALSE(moments.join("\n").contains("qseq")) << moments.join(" | ").toStdString();
    pause();
    saveGridScreenshot(live.window(), "replay-after-walk-" + name);
}

INSTANTIATE_TEST_SUITE_P(Shells, TerminalGridShells, ::testing::Values("/bin/bash", "/usr/bin/zsh", "/bin/sh"),
                         [](const auto& info) {
                             const std::string name = std::filesystem::path(info.param).filename().string();
                             return name == "sh" ? std::string("dash") : name;
                         });

}  // namespace
}  // namespace kestrix::app
