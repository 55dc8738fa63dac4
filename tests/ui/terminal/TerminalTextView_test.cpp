/*
 * Drives the terminal view as a user and a session would, then checks the events it sends towards
 * the shell, the clipboard, the scroll position and the drawn pixels. The usual path runs from
 * test bytes through the emulator into a snapshot, which the harness shows; a simulated gesture
 * then reaches the canvas and the recorded events are compared, often as bytes from
 * terminalSessionKeyBytes. The pixel checks repeat the view's layout: insets of 16 pixels at the
 * sides and 12 above and below, plus its own character width and row height. Changing that layout
 * means changing the arithmetic here too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "shell/DockerPsFixture.hpp"
#include "terminal/TerminalSessionKeyBytes.hpp"
#include "terminal/TerminalTextColumns.hpp"
#include "ui/terminal/TerminalViewColors.hpp"
#include "ui/terminal/TerminalViewRepresentable.hpp"
#include "TerminalViewTestSupport.hpp"

namespace kestrix {
namespace {

using K = TerminalInputEvent::Kind;
using test::ViewHarness;

// Two sizes leave room for a computed grid; 180 pixels of width force the column minimum and 150
// pixels of height the row minimum, each while the other direction is still computed.
TEST(TerminalTextView, ViewportFitsTheVisibleAreaWithItsMinimum) {
    struct Case {
        QSize size;
        bool usesMinimumColumns;
        bool usesMinimumRows;
    };
    const std::vector<Case> cases{
        {{900, 560}, false, false},
        {{1400, 900}, false, false},
        {{180, 560}, true, false},
        {{900, 150}, false, true},
    };
    for (const auto& c : cases) {
        ViewHarness harness(c.size);
        std::optional<std::pair<std::int64_t, std::int64_t>> emitted;
        // Set before the first show, because that show is what makes the view report its grid.
        harness.view.viewportHandler = [&](std::int64_t columns, std::int64_t rows) { emitted = std::pair{columns, rows}; };
        harness.show(test::screenAfter(80, 24, "$ "));
        ASSERT_TRUE(emitted) << c.size.width() << "x" << c.size.height();
        const double cw = harness.view.characterWidth();
        const double rh = harness.view.rowHeight();
        // The width left once history brings the vertical scroll bar.
        const auto* bar = harness.view.verticalScrollBar();
        // A hidden bar is counted as if it were there, so the column count stays the same when
        // history makes it appear and the shell needs no resize at that moment.
        const double width = harness.view.viewport()->width() - (bar->isVisible() ? 0 : bar->sizeHint().width());
        const double height = harness.view.viewport()->height();
        const auto [columns, rows] = *emitted;
        if (c.usesMinimumColumns) {
            EXPECT_EQ(columns, 20);
        } else {
            // The widest grid that fits between the two 16-pixel insets.
            EXPECT_LE(32 + static_cast<double>(columns) * cw, width);
            // Together with the check above this pins the count to one value. With a width of 884
            // and cells of 8 pixels, 106 columns need 880 and fit, while 107 need 888 and do not.
            EXPECT_GT(32 + static_cast<double>(columns + 1) * cw, width);
        }
        if (c.usesMinimumRows) {
            EXPECT_EQ(rows, 8);
        } else {
            // Every row that fits between the 12-pixel insets belongs to the grid.
            EXPECT_LE(24 + static_cast<double>(rows) * rh, height);
            // The same pair of bounds as for columns: these rows fit and one more would not, so no
            // usable row is left blank.
            EXPECT_GT(24 + static_cast<double>(rows + 1) * rh, height);
        }
    }
}

// The whole table runs twice, with application cursor keys off and on. In this table only the
// arrows, Home and End differ between the two; the other keys must give the same bytes in both
// modes.
TEST(TerminalTextView, KeysBecomeTheShellsBytes) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::string normal;
        std::string application;
    };
    // Ctrl with a letter gives the letter's code with only its low five bits kept: K is 0x4B and
    // becomes 0x0B. Ctrl on Tab or Left and Shift on F5 leave the key's plain sequence unchanged.
    const std::vector<Case> cases{
        {"letter", Qt::Key_A, {}, "a", "a"},
        {"return", Qt::Key_Return, {}, "\r", "\r"},
        {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r"},
        {"tab", Qt::Key_Tab, {}, "\t", "\t"},
        {"shift tab", Qt::Key_Backtab, Qt::ShiftModifier, "\x1b[Z", "\x1b[Z"},
        {"control tab is tab", Qt::Key_Tab, Qt::ControlModifier, "\t", "\t"},
        {"backspace", Qt::Key_Backspace, {}, "\x7f", "\x7f"},
        {"escape", Qt::Key_Escape, {}, "\x1b", "\x1b"},
        {"up", Qt::Key_Up, {}, "\x1b[A", "\x1bOA"},
        {"down", Qt::Key_Down, {}, "\x1b[B", "\x1bOB"},
        {"right", Qt::Key_Right, {}, "\x1b[C", "\x1bOC"},
        {"control left is left", Qt::Key_Left, Qt::ControlModifier, "\x1b[D", "\x1bOD"},
        {"home", Qt::Key_Home, {}, "\x1b[H", "\x1bOH"},
        {"end", Qt::Key_End, {}, "\x1b[F", "\x1bOF"},
        {"page up", Qt::Key_PageUp, {}, "\x1b[5~", "\x1b[5~"},
        {"delete", Qt::Key_Delete, {}, "\x1b[3~", "\x1b[3~"},
        {"insert", Qt::Key_Insert, {}, "\x1b[2~", "\x1b[2~"},
        {"f1", Qt::Key_F1, {}, "\x1bOP", "\x1bOP"},
        {"shift f5", Qt::Key_F5, Qt::ShiftModifier, "\x1b[15~", "\x1b[15~"},
        {"f12", Qt::Key_F12, {}, "\x1b[24~", "\x1b[24~"},
        {"control a", Qt::Key_A, Qt::ControlModifier, "\x01", "\x01"},
        {"control k", Qt::Key_K, Qt::ControlModifier, "\x0b", "\x0b"},
        {"control e", Qt::Key_E, Qt::ControlModifier, "\x05", "\x05"},
        {"control c interrupts", Qt::Key_C, Qt::ControlModifier, "\x03", "\x03"},
        {"control d ends input", Qt::Key_D, Qt::ControlModifier, "\x04", "\x04"},
    };
    for (const bool application : {false, true}) {
        ViewHarness harness;
        // ESC [ ? 1 h switches on application cursor keys. The mode is set through the emulator's
        // output rather than on the view, so the test also covers its way through the snapshot.
        harness.show(test::screenAfter(80, 24, application ? "\x1b[?1h$ " : "$ "));
        for (const auto& c : cases) {
            harness.events.clear();
            QTest::keyClick(harness.view.canvas(), static_cast<Qt::Key>(c.key), c.modifiers);
            // The click is a press and a release; a count of one shows that the release sends
            // nothing. The assertion also guards the access to the first event below.
            ASSERT_EQ(harness.events.size(), 1u) << c.name;
            const auto& event = harness.events[0];
            std::string bytes;
            // Ctrl+C and Ctrl+D arrive as kinds of their own, not as text, so their bytes are
            // filled in here to let them share the table with the other keys.
            if (event.kind() == K::interrupt) {
                bytes = "\x03";
            } else if (event.kind() == K::eof) {
                bytes = "\x04";
            } else {
                // The mode is read from the snapshot the view holds, which is how an arrow key
                // ends up as ESC [ A or ESC O A.
                bytes = terminalSessionKeyBytes(event, harness.view.renderSnapshot().applicationCursorKeysEnabled).bytes;
            }
            EXPECT_EQ(bytes, application ? c.application : c.normal) << c.name << (application ? " (application)" : "");
        }
    }
}

// Alt puts ESC before what the key types, with or without Shift and Ctrl, so readline and zsh read Meta.
TEST(TerminalTextView, AltSendsEscapeBeforeTheKey) {
    struct Case {
        char character;
        Qt::KeyboardModifiers modifiers;
        std::string bytes;
    };
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const Qt::KeyboardModifiers altShift = Qt::AltModifier | Qt::ShiftModifier;
    // Some literals are split because a hex escape takes in every hex digit that follows: written
    // in one piece, the b, B, f, F, 7 or 0 would become part of the escape. The dot and the other
    // signs are no hex digits and need no split. Alt with Ctrl+B is ESC followed by 0x02, and the
    // last two cases show that without Alt no ESC is added.
    const std::vector<Case> cases{
        {'b', alt, "\x1b" "b"},      {'f', alt, "\x1b" "f"},      {'.', alt, "\x1b."},
        {'B', altShift, "\x1b" "B"}, {'F', altShift, "\x1b" "F"}, {'>', altShift, "\x1b>"},
        {'<', altShift, "\x1b<"},    {'7', alt, "\x1b" "7"},      {'0', alt, "\x1b" "0"},
        {'_', altShift, "\x1b_"},    {'?', altShift, "\x1b?"},    {'#', altShift, "\x1b#"},
        {'b', alt | Qt::ControlModifier, "\x1b\x02"},
        {'b', {}, "b"},               {'.', {}, "."},
    };
    ViewHarness harness;
    harness.show(test::screenAfter(80, 24, "$ "));
    for (const auto& c : cases) {
        harness.events.clear();
        QTest::keyClick(harness.view.canvas(), c.character, c.modifiers);
        ASSERT_EQ(harness.events.size(), 1u) << c.character;
        // Application cursor keys are passed as off; no case here is a cursor key, so the mode has
        // no part in the result.
        EXPECT_EQ(terminalSessionKeyBytes(harness.events[0], false).bytes, c.bytes)
            << c.character << " with modifiers " << c.modifiers.toInt();
    }
}

// In Qt a matching shortcut takes the key press before the focused widget sees it, unless the
// widget claims the key through a ShortcutOverride event. The terminal has to claim its control
// keys, or Ctrl+C would run a menu command instead of interrupting the program.
TEST(TerminalTextView, ShellKeysWinOverApplicationShortcuts) {
    ViewHarness harness;
    harness.show(test::screenAfter(80, 24, "$ "));
    int triggered = 0;
    for (const auto& shortcut : {QKeySequence(Qt::CTRL | Qt::Key_K), QKeySequence(Qt::CTRL | Qt::Key_C),
                                 QKeySequence(Qt::CTRL | Qt::Key_A), QKeySequence(Qt::CTRL | Qt::Key_D)}) {
        // The view is the parent and so owns the action; nothing here deletes it.
        auto* action = new QAction(&harness.view);
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(action, &QAction::triggered, [&] { ++triggered; });
        harness.view.addAction(action);
    }
    harness.view.activateWindow();
    harness.view.canvas()->setFocus();
    // Window shortcuts fire only in the active window. Without this wait a count of zero would
    // prove nothing, because the actions could not have fired anyway.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.view));
    // The keys go to whichever widget has the focus, not to the canvas by name, so the test also
    // needs the canvas to have really taken the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(triggered, 0);
    // The events stand in the order of the clicks: K, C, A, D. K and A arrive as text holding a
    // control character, C and D as the interrupt and end-of-input kinds.
    ASSERT_EQ(harness.events.size(), 4u);
    EXPECT_EQ(harness.events[0], TerminalInputEvent::text("\x0b"));
    EXPECT_EQ(harness.events[1].kind(), K::interrupt);
    EXPECT_EQ(harness.events[2], TerminalInputEvent::text("\x01"));
    EXPECT_EQ(harness.events[3].kind(), K::eof);
}

TEST(TerminalTextView, ComposedTextArrivesAsText) {
    ViewHarness harness;
    harness.show(test::screenAfter(80, 24, "$ "));
    // A preedit is text the input method is still composing. Sending it would give the shell
    // letters that the commit then replaces or repeats.
    QInputMethodEvent preedit(QStringLiteral("n"), {});
    QApplication::sendEvent(harness.view.canvas(), &preedit);
    EXPECT_TRUE(harness.events.empty());
    QInputMethodEvent commit;
    // The commit holds one two-byte and one three-byte character in UTF-8; both must come through
    // whole and in a single event.
    commit.setCommitString(QStringLiteral("ñ漢"));
    QApplication::sendEvent(harness.view.canvas(), &commit);
    ASSERT_EQ(harness.events.size(), 1u);
    EXPECT_EQ(harness.events[0], TerminalInputEvent::text("ñ漢"));
}

// Each case clicks the same cell, row 2 and column 5 counted from zero, which the reports name as
// 6;3: column first and counted from one.
TEST(TerminalTextView, MouseReportsInSGRAndLegacyModes) {
    struct Case {
        const char* name;
        const char* modes;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> expected;
    };
    // The legacy form sends each number as one character with 32 added: button 0 is a space,
    // column 6 is code 38 and row 3 is code 35.
    const std::string legacyPress = std::string("\x1b[M") + char(32 + 0) + char(32 + 6) + char(32 + 3);
    // A legacy release carries button code 3, which says that a button went up but not which one.
    const std::string legacyRelease = std::string("\x1b[M") + char(32 + 3) + char(32 + 6) + char(32 + 3);
    // Modifiers are added to the button code, Shift as 4 and Control as 16. A left press with both
    // is 0 + 4 + 16 = 20 and its release is 3 + 20 = 23. In the SGR form the final letter tells
    // the two apart, M for a press and m for a release. With Alt held, or without a tracking mode,
    // the expected list is empty.
    const std::vector<Case> cases{
        {"sgr left click", "\x1b[?1000h\x1b[?1006h", Qt::LeftButton, {}, {"\x1b[<0;6;3M", "\x1b[<3;6;3m"}},
        {"sgr middle click", "\x1b[?1000h\x1b[?1006h", Qt::MiddleButton, {}, {"\x1b[<1;6;3M", "\x1b[<3;6;3m"}},
        {"sgr right click", "\x1b[?1000h\x1b[?1006h", Qt::RightButton, {}, {"\x1b[<2;6;3M", "\x1b[<3;6;3m"}},
        {"sgr shift control click", "\x1b[?1000h\x1b[?1006h", Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier,
         {"\x1b[<20;6;3M", "\x1b[<23;6;3m"}},
        {"legacy click", "\x1b[?1000h", Qt::LeftButton, {}, {legacyPress, legacyRelease}},
        {"alt selects locally", "\x1b[?1000h\x1b[?1006h", Qt::LeftButton, Qt::AltModifier, {}},
        {"no tracking", "", Qt::LeftButton, {}, {}},
    };
    for (const auto& c : cases) {
        // A fresh view for each case, so that a tracking mode switched on by one case cannot reach
        // the next.
        ViewHarness harness;
        harness.show(test::screenAfter(80, 24, std::string(c.modes) + "$ "));
        harness.click(harness.cellCenter(2, 5), c.button, c.modifiers);
        std::vector<std::string> sent;
        for (const auto& event : harness.events) {
            // Only mouse events are compared, so whatever else a click may cause does not disturb
            // the lists, and an empty list means that no mouse report was sent.
            if (event.kind() == K::mouse) sent.push_back(terminalSessionKeyBytes(event, false).bytes);
        }
        EXPECT_EQ(sent, c.expected) << c.name;
    }
}

// Mode 1000 reports presses and releases, mode 1002 also movement while a button is down. The
// wheel is reported in both.
TEST(TerminalTextView, DragsAndWheelFollowTheTrackingMode) {
    struct Case {
        const char* name;
        const char* modes;
        std::vector<TerminalMouseEvent::Kind> kinds;
    };
    using MK = TerminalMouseEvent::Kind;
    const std::vector<Case> cases{
        {"button mode reports no drags", "\x1b[?1000h\x1b[?1006h", {MK::press, MK::release, MK::wheelUp, MK::wheelDown}},
        {"drag mode reports drags", "\x1b[?1002h\x1b[?1006h", {MK::press, MK::drag, MK::release, MK::wheelUp, MK::wheelDown}},
    };
    for (const auto& c : cases) {
        ViewHarness harness;
        harness.show(test::screenAfter(80, 24, std::string(c.modes) + "$ "));
        harness.drag(harness.cellCenter(1, 1), harness.cellCenter(3, 9), {}, Qt::RightButton);
        for (const int delta : {120, -120}) {
            const auto point = harness.cellCenter(1, 1);
            // An angle delta of 120 is one notch of a common wheel, and a positive one turns away
            // from the user, hence wheelUp before wheelDown. The pixel delta is left empty, so the
            // view has to work from the angle alone.
            QWheelEvent wheel(point, harness.view.canvas()->mapToGlobal(point), {}, QPoint(0, delta), Qt::NoButton, {},
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(harness.view.canvas(), &wheel);
        }
        std::vector<MK> kinds;
        for (const auto& event : harness.events) {
            ASSERT_EQ(event.kind(), K::mouse);
            kinds.push_back(event.mouseEvent().kind);
            if (event.mouseEvent().kind == MK::drag) {
                // A drag must name the button that is held. Using the right one shows that the
                // left is not simply assumed.
                EXPECT_EQ(event.mouseEvent().button, TerminalMouseEvent::Button::right);
            }
        }
        EXPECT_EQ(kinds, c.kinds) << c.name;
    }
}

// Cells are given as row and column from zero. On row 1 the letters a and b take cells 0 and 1,
// the first wide character 2 and 3, the second 4 and 5, and c and d cells 6 and 7.
TEST(TerminalTextView, WordLineAndRectangleSelectionsCopyWhatTheyShow) {
    ViewHarness harness;
    // The screen is 40 columns wide and the last line has 46 characters, so it wraps: row 3 ends
    // with abcd and row 4 holds efghij.
    harness.show(test::screenAfter(40, 10,
                                   "cd /usr/local/bin now\n"
                                   "ab\u6F22\u5B57cd  \u2603x\n"
                                   "12345678\n"
                                   "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij\n"));
    auto& view = harness.view;
    struct Case {
        const char* name;
        std::function<void()> gesture;
        std::string copied;
    };
    // A drag to the right ends before the cell where it is released. From row 3, cell 30 (U) to
    // row 4, cell 3 (h), it copies U to g and joins the rows, since a soft wrap is no line break.
    // A rectangle from cell 1 to cell 3 covers cells 1 and 2 of its rows; cell 2 holds the left
    // half of a wide character, which is copied whole. The drag from cell 3 to cell 5 cuts two
    // wide characters and copies both.
    const std::vector<Case> cases{
        {"double click selects a whole path", [&] { harness.click(harness.cellCenter(0, 8), Qt::LeftButton, {}, 2); },
         "/usr/local/bin"},
        {"double click on a space selects that cell", [&] { harness.click(harness.cellCenter(0, 2), Qt::LeftButton, {}, 2); }, " "},
        {"double click on a wide letter takes the word", [&] { harness.click(harness.cellCenter(1, 3), Qt::LeftButton, {}, 2); },
         "ab\u6F22\u5B57cd"},
        {"triple click selects the line", [&] { harness.click(harness.cellCenter(2, 3), Qt::LeftButton, {}, 3); }, "12345678"},
        {"drag cutting a wide character copies it whole", [&] { harness.drag(harness.cellCenter(1, 3), harness.cellCenter(1, 5)); },
         "\u6F22\u5B57"},
        {"rectangle over wide characters", [&] { harness.drag(harness.cellCenter(1, 1), harness.cellCenter(2, 3), Qt::AltModifier); },
         "b\u6F22\n23"},
        {"drag across a soft wrap joins the rows", [&] { harness.drag(harness.cellCenter(3, 30), harness.cellCenter(4, 3)); },
         "UVWXYZabcdefg"},
        {"rectangle across a soft wrap keeps the break", [&] {
             harness.drag(harness.cellCenter(3, 0), harness.cellCenter(4, 3), Qt::AltModifier);
         }, "012\nefg"},
    };
    for (const auto& c : cases) {
        // Both stores are emptied first, or a gesture that copies nothing could pass on what an
        // earlier case left behind.
        harness.clipboard->selection.reset();
        harness.clipboard->contents.reset();
        c.gesture();
        ASSERT_TRUE(view.selectedText().has_value()) << c.name;
        EXPECT_EQ(*view.selectedText(), c.copied) << c.name;
        // Selecting fills the primary selection, without touching the clipboard.
        EXPECT_EQ(harness.clipboard->selection, c.copied) << c.name;
        // Text appears on the clipboard only with the explicit copy below; a mere selection must
        // not overwrite what the user copied earlier.
        EXPECT_EQ(harness.clipboard->contents, std::nullopt) << c.name;
        QTest::keyClick(view.canvas(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(harness.clipboard->contents, c.copied) << c.name;
        // Ctrl+Shift+C has to stay apart from Ctrl+C: copying must not interrupt the running
        // program.
        EXPECT_TRUE(harness.events.empty()) << c.name;
    }
    harness.drag(harness.cellCenter(0, 3), harness.cellCenter(3, 10));
    // Rows ended by a real line break are joined with one, and the blank cells that fill a row up
    // to 40 columns are left out. The spaces inside row 1 stay.
    EXPECT_EQ(view.selectedText(), "/usr/local/bin now\nab\u6F22\u5B57cd  \u2603x\n12345678\n0123456789");
    test::saveTerminalScreenshot(view, "selection");
}

TEST(TerminalTextView, ClicksWithoutMovementLeaveNoSelection) {
    ViewHarness harness;
    harness.show(test::screenAfter(40, 10, "hello world\n"));
    harness.click(harness.cellCenter(0, 2));
    // A single click only sets a starting point. If it left a selection, each click into the
    // terminal would replace the primary selection.
    EXPECT_FALSE(harness.view.selection().has_value());
    // Two points of movement stay below the threshold.
    harness.drag(harness.cellCenter(0, 2), harness.cellCenter(0, 2) + QPointF(2, 0));
    EXPECT_FALSE(harness.view.selection().has_value());
    harness.click(harness.cellCenter(0, 0), Qt::LeftButton, {}, 2);
    // The double click makes a selection on purpose, so that the steps below have something to
    // replace and to clear.
    ASSERT_TRUE(harness.view.selection().has_value());
    // Ctrl+Shift+A selects everything, a typed key clears the selection and reaches the shell.
    QTest::keyClick(harness.view.canvas(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    // Only the first 11 characters are compared, because the selection runs on over the rows
    // below. A missing selection becomes an empty string and fails the comparison instead of
    // throwing.
    EXPECT_EQ(harness.view.selectedText().value_or("").substr(0, 11), "hello world");
    QTest::keyClick(harness.view.canvas(), Qt::Key_X);
    EXPECT_FALSE(harness.view.selection().has_value());
    // The events were never cleared in this test, so a count of one also shows that the clicks,
    // the drags and Ctrl+Shift+A sent nothing to the shell.
    ASSERT_EQ(harness.events.size(), 1u);
    EXPECT_EQ(harness.events[0], TerminalInputEvent::text("x"));
}

TEST(TerminalTextView, DraggingBelowTheViewScrollsAndExtends) {
    // A low view with 80 lines of text leaves a long way to scroll from the top to the end.
    ViewHarness harness(QSize(600, 300));
    std::string text;
    for (int i = 0; i < 80; ++i) text += "line " + std::to_string(i) + "\n";
    harness.show(test::screenAfter(40, 20, text));
    auto& view = harness.view;
    view.verticalScrollBar()->setValue(0);
    const auto start = harness.cellCenter(1, 0);
    harness.mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // The pointer stays 40 pixels below the visible area while the view scrolls under it.
    auto below = [&] { return view.canvas()->mapFrom(view.viewport(), QPointF(start.x(), view.viewport()->height() + 40.0)); };
    // A move event has no button of its own; the held button stands in the last but one argument.
    // Without it the move would not count as part of a drag.
    QMouseEvent move(QEvent::MouseMove, below(), view.canvas()->mapToGlobal(below()), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(view.canvas(), &move);
    EXPECT_TRUE(view.isAutoscrolling());
    const auto before = view.verticalScrollBar()->value();
    // The steps are taken by direct calls and no events are processed in between, so the scroll
    // value read before and after belongs to exactly one step.
    ASSERT_TRUE(view.performSelectionAutoscroll(below()));
    const auto step = view.verticalScrollBar()->value() - before;
    // The scroll bar holds whole pixels while a row may have a fractional height, hence the
    // rounding outwards. With rows of 17.5 pixels a step may lie between 17 and 105, that is,
    // between one row and six.
    EXPECT_GE(step, std::floor(view.rowHeight()));
    EXPECT_LE(step, std::ceil(6 * view.rowHeight()));
    EXPECT_GT(view.selection()->extent.row, 1);
    // The call returns false once there is nothing left to scroll, which ends the loop. The point
    // is worked out anew each time, because the canvas moves under the viewport and the same place
    // on the screen has other canvas coordinates after each step.
    while (view.performSelectionAutoscroll(below())) {
    }
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    // At the end the selection must reach the last line and stop there, although the pointer lies
    // below it.
    EXPECT_EQ(view.selection()->extent.row, static_cast<std::int64_t>(view.plainLines().size()) - 1);
    harness.mouse(QEvent::MouseButtonRelease, below(), Qt::LeftButton);
    EXPECT_FALSE(view.isAutoscrolling());
}

// Text with a line break or with control characters is pasted only after a question, since a break
// could run a command at once. What is sent is the cleaned text.
TEST(TerminalTextView, PasteChecksAndConfirmation) {
    struct Case {
        const char* name;
        std::string clipboard;
        const char* answer;  // nullptr when no confirmation is expected
        std::optional<std::string> sent;
        QString informative;
    };
    // The line count is the number of breaks plus one, so a single line with its break counts as
    // 2. The colour sequence before red is removed as a whole and reported as 1. Text made only of
    // control characters leaves nothing to paste, so neither a question nor an event follows.
    const std::vector<Case> cases{
        {"one clean line goes at once", "echo hi", nullptr, "echo hi", {}},
        {"a line break asks", "ls\n", "Lipește", "ls\n",
         QStringLiteral("Clipboardul conține 2 linii. Trimite doar dacă ai verificat conținutul.")},
        {"declined sends nothing", "a\nb\nc", "Anulează", std::nullopt,
         QStringLiteral("Clipboardul conține 3 linii. Trimite doar dacă ai verificat conținutul.")},
        {"escape sequences are removed and reported", "\x1b[31mred", "Lipește", "red",
         QStringLiteral("Clipboardul conține 1 caractere de control eliminate. Trimite doar dacă ai verificat conținutul.")},
        {"only controls sends nothing", "\x07", nullptr, std::nullopt, {}},
    };
    // The clipboard pastes with Ctrl+Shift+V, the primary selection with a middle click; both are checked alike.
    for (const bool middleClick : {false, true})
    for (const auto& c : cases) {
        ViewHarness harness;
        harness.show(test::screenAfter(80, 24, "$ "));
        test::MessageBoxAnswer answer;
        // The answer is arranged before the gesture, because the question comes up while the
        // gesture is being handled.
        if (c.answer != nullptr) answer.answerNext(QString::fromUtf8(c.answer));
        if (middleClick) {
            harness.clipboard->selection = c.clipboard;
            // The other store holds a decoy, so a paste that reads the wrong one is caught by its
            // text.
            harness.clipboard->contents = "not this";
            harness.click(harness.cellCenter(3, 3), Qt::MiddleButton);
            // The middle click pastes and must not also begin a selection where it lands.
            EXPECT_FALSE(harness.view.selection().has_value()) << c.name;
        } else {
            harness.clipboard->contents = c.clipboard;
            harness.clipboard->selection = "not this";
            QTest::keyClick(harness.view.canvas(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        }
        // This works both ways: a missing question fails, and so does one that nobody expected.
        EXPECT_EQ(answer.shown, c.answer != nullptr) << c.name;
        if (c.answer != nullptr) {
            EXPECT_EQ(answer.text, QStringLiteral("Confirmă paste în terminal")) << c.name;
            EXPECT_EQ(answer.informativeText, c.informative) << c.name;
        }
        if (c.sent) {
            // However many lines the text has, it goes out as one paste event and not as single
            // keys.
            ASSERT_EQ(harness.events.size(), 1u) << c.name;
            ASSERT_EQ(harness.events[0].kind(), K::paste) << c.name;
            EXPECT_EQ(harness.events[0].pastePayload().sanitizedUTF8, *c.sent) << c.name;
        } else {
            EXPECT_TRUE(harness.events.empty()) << c.name;
        }
    }
}

TEST(TerminalTextView, ContextMenuOffersTheWordUnderThePointer) {
    ViewHarness harness;
    harness.show(test::screenAfter(40, 10, "\nabc def\n"));
    // The menu is returned without being opened, so the test can read and trigger its actions. The
    // pointer is on cell 5, inside def, which covers cells 4 to 6.
    auto menu = harness.view.contextMenu(harness.cellCenter(1, 5), {});
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (auto* action : menu->actions()) titles << action->text();
    // The empty title is the separator, which counts as an action. The fixed places used below, 0,
    // 1 and 3, depend on this order.
    EXPECT_EQ(titles, (QStringList{"Copy", "Copy Line", "Copy Visible", "Copy All", "Paste", "", "Select All"}));
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    // Nothing was selected before, so asking for the menu selects the word under the pointer. That
    // is why Copy is enabled.
    EXPECT_EQ(harness.view.selectedText(), "def");
    menu->actions()[1]->trigger();
    // Copy Line takes the whole row under the pointer, not just the selected word.
    EXPECT_EQ(harness.clipboard->contents, "abc def");
    // The blank first row is one space on the emulator's screen; the rows are joined by line breaks.
    menu->actions()[3]->trigger();
    EXPECT_EQ(harness.clipboard->contents.value_or("").substr(0, 10), " \nabc def\n");

    ViewHarness tracking;
    // The h ends the sequence that turns tracking on; the text on the screen is just abc.
    tracking.show(test::screenAfter(40, 10, "\x1b[?1000habc\n"));
    // While a program tracks the mouse the right click belongs to it, so no menu is made. Alt
    // keeps the click local, as it does for selecting.
    EXPECT_EQ(tracking.view.contextMenu(tracking.cellCenter(0, 1), {}), nullptr);
    EXPECT_NE(tracking.view.contextMenu(tracking.cellCenter(0, 1), Qt::AltModifier), nullptr);
}

// Two counters tell the cases apart: rows built shows the drawing work, and the metric handler
// shows whether an update was handled at all.
TEST(TerminalTextView, UnchangedUpdatesReuseRowsAndScrollStaysPut) {
    ViewHarness harness;
    const auto snapshot = test::screenAfter(80, 24, "\x1b[31mred\x1b[0m plain\nsecond\n");
    int metrics = 0;
    harness.view.renderMetricHandler = [&](std::int64_t, std::int64_t, double) { ++metrics; };
    harness.show(snapshot);
    harness.view.canvas()->repaint();
    // Read only after a repaint, since the rows must have been drawn once before their reuse can
    // be measured.
    const auto built = harness.view.rowBuildCount();
    EXPECT_GT(built, 0);
    EXPECT_EQ(metrics, 1);
    // The same version again does nothing; a new version rebuilds only changed rows.
    TerminalTextView::RenderInput input;
    // This goes straight to update with the version shown last. The harness's show would give the
    // snapshot a new version and so test something else.
    input.renderSnapshot = snapshot;
    input.renderVersion = harness.version;
    harness.view.update(input);
    QApplication::processEvents();
    harness.view.canvas()->repaint();
    EXPECT_EQ(harness.view.rowBuildCount(), built);
    EXPECT_EQ(metrics, 1);
    // Same content under a new version: the update is handled and the metrics rise to 2, but every
    // row is found again and none is built.
    harness.show(snapshot);
    harness.view.canvas()->repaint();
    EXPECT_EQ(harness.view.rowBuildCount(), built);
    EXPECT_EQ(metrics, 2);
    harness.show(snapshot, [](TerminalTextView::RenderInput& changed) {
        changed.semanticColorMode = TerminalSemanticHighlighter::Mode::minimal;
    });
    harness.view.canvas()->repaint();
    // The colour mode affects how any row looks, so no cached row may be kept and the first count
    // is spent once more.
    EXPECT_EQ(harness.view.rowBuildCount(), 2 * built);
}

TEST(TerminalTextView, FocusReportsOnceForEachChange) {
    ViewHarness harness;
    harness.show(test::screenAfter(80, 24, "\x1b[?1004h$ "));
    harness.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.view));
    // Start without the focus and with no events recorded, since activating the window may already
    // have reported a change.
    harness.view.canvas()->clearFocus();
    harness.events.clear();
    harness.view.focusTerminal();
    // The second call finds the focus already there and must not report it again, or the program
    // would see two focus-in reports in a row.
    harness.view.focusTerminal();
    harness.view.canvas()->clearFocus();
    std::vector<K> kinds;
    for (const auto& event : harness.events) kinds.push_back(event.kind());
    EXPECT_EQ(kinds, (std::vector<K>{K::focusIn, K::focusOut}));
}

// Gives the cell column where needle begins, by measuring the text before it in cells. In a line
// starting with disk, a wide character and full, that is 5 + 2 + 1 = 8. The needle must be in the
// line; otherwise the width of the whole line comes back.
std::int64_t columnOf(const std::string& line, const std::string& needle) {
    return stringCellWidth(line.substr(0, line.find(needle)));
}

TEST(TerminalTextView, DockerPsIsColouredByMeaning) {
    ViewHarness harness(QSize(1240, 300));
    // Row 0 is the prompt with the command, row 1 the table's header, and the containers begin on
    // row 2.
    harness.show(test::screenAfter(150, 8, "$ docker ps\n" + test::dockerPsFixture + "$ "));
    auto& view = harness.view;
    const auto& lines = view.plainLines();
    // The cases read rows up to 5, so at least six must be there before any is indexed.
    ASSERT_GE(lines.size(), 6u);
    struct Case {
        std::int64_t row;
        const char* text;
        QColor colour;
    };
    const std::vector<Case> cases{
        {1, "CONTAINER ID", TerminalViewColors::defaultAccentLight},
        {2, "4f9c2a1b7d3e", TerminalViewColors::amber},
        {2, "nginx:latest", TerminalViewColors::cyan},
        {2, "Up 2 hours", TerminalViewColors::greenLight},
        {2, "0.0.0.0:8080", TerminalViewColors::blue},
        {3, "Up 3 hours (unhealthy)", TerminalViewColors::lightRed},
        {4, "Restarting", TerminalViewColors::lightAmber},
        {5, "Exited", TerminalViewColors::lightRed},
    };
    for (const auto& c : cases) {
        const auto& line = lines[static_cast<std::size_t>(c.row)];
        // Checked first, because columnOf would answer with the end of the line for a missing text
        // and the colour check would look at blank cells.
        ASSERT_NE(line.find(c.text), std::string::npos) << c.text;
        // The byte length serves as the number of cells, which holds because the texts are plain
        // ASCII.
        EXPECT_TRUE(test::cellsShowColour(view, c.row, columnOf(line, c.text), static_cast<std::int64_t>(std::string(c.text).size()), c.colour))
            << c.text;
    }
    // The prompt line is not a table row.
    EXPECT_FALSE(test::cellsShowColour(view, 0, 2, 9, TerminalViewColors::defaultAccentLight));
    test::saveTerminalScreenshot(view, "docker-ps");
}

TEST(TerminalTextView, SearchMatchesAreHighlightedAndTheFocusedOneScrolledTo) {
    // Wide enough that no horizontal scroll bar comes and goes while the first update scrolls.
    ViewHarness harness(QSize(1000, 320));
    std::string text;
    for (int i = 0; i < 60; ++i) text += (i % 7 == 3 ? "disk \u6F22 full " : "ordinary line ") + std::to_string(i) + "\n";
    const auto snapshot = test::screenAfter(60, 20, text);
    const auto lines = snapshot.plainTextLines();
    // The query is in capitals and the text in small letters, so the hits also show that case is
    // ignored.
    auto search = std::make_shared<TranscriptSearch>("FULL");
    for (std::size_t row = 0; row < lines.size(); ++row) search->searchLine(static_cast<std::int64_t>(row), lines[row]);
    ASSERT_GE(search->count(), 3);
    std::vector<TranscriptSearch::Hit> matches;
    for (std::int64_t i = 0; i < search->count(); ++i) matches.push_back(*search->hit(i));
    // The second hit is focused, so the test fails if the view just goes to the first. The third
    // serves below as a hit without focus.
    const auto focused = matches[1];
    // "full" starts after the wide character: UTF-16 unit 7.
    EXPECT_EQ(focused.location, 7);
    harness.show(snapshot, [&](TerminalTextView::RenderInput& input) {
        input.search = search;
        input.searchCount = search->count();
        input.focusedSearchLine = focused.lineIndex;
        input.focusedSearchRange = TerminalTextView::SearchRange{focused.location, focused.length};
    });
    auto& view = harness.view;
    // The hit's row is put a third of the way down the view, but at least two rows below its top,
    // and the position never goes below zero. Row 10 with rows of 20 pixels in a view 300 high
    // gives 200 + 12 - 99 = 113.
    const auto expectedTop = std::max(0.0, static_cast<double>(focused.lineIndex) * view.rowHeight() + 12 -
                                               std::max(view.viewport()->height() * 0.33, 2 * view.rowHeight()));
    EXPECT_NEAR(view.verticalScrollBar()->value(), expectedTop, 1.0);
    // "full" starts after the wide character: byte 9, cell column 8.
    const auto column = columnOf(lines[static_cast<std::size_t>(focused.lineIndex)], "full");
    EXPECT_EQ(column, 8);
    // The grab paints the whole canvas and not only the visible part, so the pixel positions below
    // count from its top and need no scroll offset.
    const QImage image = view.canvas()->grab().toImage();
    // Lays a translucent colour over the background, channel by channel. A channel of 200 over 20
    // at 0.28 gives 56 + 14.4, rounded to 70.
    auto blend = [](const QColor& colour, double alpha) {
        const auto& bg = TerminalViewColors::terminalBackground;
        return QColor(static_cast<int>(std::lround(colour.red() * alpha + bg.red() * (1 - alpha))),
                      static_cast<int>(std::lround(colour.green() * alpha + bg.green() * (1 - alpha))),
                      static_cast<int>(std::lround(colour.blue() * alpha + bg.blue() * (1 - alpha))));
    };
    // Allows a total difference of 8 over the three channels, since the painter may round
    // otherwise than blend does.
    auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 8;
    };
    // The top edge of a cell carries no glyph ink, only the highlight.
    auto topOfCell = [&](std::int64_t row, std::int64_t cell) {
        // Samples the middle of the cell's width, one pixel below the row's top edge, with the
        // insets of 16 and 12 added.
        return image.pixelColor(static_cast<int>(16 + (static_cast<double>(cell) + 0.5) * view.characterWidth()),
                                static_cast<int>(12 + static_cast<double>(row) * view.rowHeight() + 1));
    };
    EXPECT_TRUE(near(topOfCell(focused.lineIndex, column), blend(TerminalViewColors::defaultAccentLight, 0.28)))
        << topOfCell(focused.lineIndex, column).name().toStdString();
    // The word covers cells 8 to 11, so 3 further on is its last cell. Hits without the focus use
    // another colour and a weaker one.
    EXPECT_TRUE(near(topOfCell(matches[2].lineIndex, column + 3), blend(TerminalViewColors::systemYellow, 0.16)))
        << topOfCell(matches[2].lineIndex, column + 3).name().toStdString();
    // Cell 13 holds a digit of the line's number. It must show plain background, or the highlight
    // would run past the word.
    EXPECT_TRUE(near(topOfCell(matches[2].lineIndex, column + 5), TerminalViewColors::terminalBackground));
    test::saveTerminalScreenshot(view, "search");
}

// A hit lies on the row of its line index, among rows of the same text; a row whose text is not the one searched
// (the rows moved under a search not yet brought up to date) is not highlighted.
TEST(TerminalTextView, AHitIsDrawnOnItsOwnRowAmongEqualRows) {
    // The commands contain nginx-ok but not nginx-ok-42, so only the answers to commands 4, 14, 24
    // and 34 are hits. They are the rows 9, 29, 49 and 69 and all read the same, so only the line
    // index can tell them apart.
    ViewHarness harness(QSize(1000, 320));
    std::string text;
    for (int i = 0; i < 40; ++i) text += "$ grep -c nginx-ok log" + std::to_string(i) + "\n" + (i % 10 == 4 ? "nginx-ok-42" : "count " + std::to_string(i)) + "\n";
    const auto snapshot = test::screenAfter(60, 20, text);
    const auto rows = snapshot.plainTextLines();
    auto search = std::make_shared<TranscriptSearch>("nginx-ok-42");
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // The row of the third hit held other text when it was searched.
        const bool moved = rows[row].rfind("nginx-ok-42", 0) == 0 && search->count() == 2;
        // The search gets the rows without their trailing blanks. On a row of blanks only,
        // find_last_not_of gives npos, which plus one is 0, so an empty string is searched and the
        // line index still counts on. The third hit is searched with two characters more in front,
        // so its recorded place is 2 while the row drawn has the text at 0.
        search->searchLine(static_cast<std::int64_t>(row), moved ? std::string("x nginx-ok-42") : rows[row].substr(0, rows[row].find_last_not_of(' ') + 1));
    }
    ASSERT_EQ(search->count(), 4);
    // The hits count from zero: this is the second, on row 29, and the one below is the third, the
    // row with other text.
    const auto focused = *search->hit(1);
    const auto stale = *search->hit(2);
    harness.show(snapshot, [&](TerminalTextView::RenderInput& input) {
        input.search = search;
        input.searchCount = search->count();
        input.focusedSearchLine = focused.lineIndex;
        input.focusedSearchRange = TerminalTextView::SearchRange{focused.location, focused.length};
    });
    auto& view = harness.view;
    const auto expectedTop = std::max(0.0, static_cast<double>(focused.lineIndex) * view.rowHeight() + 12 -
                                               std::max(view.viewport()->height() * 0.33, 2 * view.rowHeight()));
    EXPECT_NEAR(view.verticalScrollBar()->value(), expectedTop, 1.0);
    const QImage image = view.canvas()->grab().toImage();
    const auto topOfCell = [&](std::int64_t row, std::int64_t cell) {
        return image.pixelColor(static_cast<int>(16 + (static_cast<double>(cell) + 0.5) * view.characterWidth()),
                                static_cast<int>(12 + static_cast<double>(row) * view.rowHeight() + 1));
    };
    // No glyph reaches the top edge of a cell, so any colour other than the background there is a
    // highlight. The focused hit and an ordinary one must both have it.
    EXPECT_NE(topOfCell(focused.lineIndex, 2), TerminalViewColors::terminalBackground);
    EXPECT_NE(topOfCell(search->hit(0)->lineIndex, 2), TerminalViewColors::terminalBackground);
    // Cells 2 and 4 lie inside the match as it was searched and also inside the text as it is
    // drawn, so a highlight at either place would be seen.
    EXPECT_EQ(topOfCell(stale.lineIndex, 2), TerminalViewColors::terminalBackground);
    EXPECT_EQ(topOfCell(stale.lineIndex, 4), TerminalViewColors::terminalBackground);
}

// vim with line numbers and the cursor line, after a search and a visual line selection moved two lines down
// (the bytes vim wrote, see tests/terminal/fixtures): only the cursor line's number is underlined; the command
// line and the number of line 1, where the cursor was, are drawn without.
TEST(TerminalTextView, VimsCursorLineUnderlineIsDrawnOnTheCursorLineOnly) {
    std::ifstream in(std::filesystem::path(KESTRIX_TEST_DATA_DIR) / "../../terminal/fixtures/vimcursorline.bin", std::ios::binary);
    // The extra parentheses around the first iterator keep this a variable; without them the line
    // would declare a function. Reading through stream buffer iterators keeps every byte, blanks
    // and line ends included.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened also reads as empty, so it fails here and not later with a
    // confusing picture.
    ASSERT_FALSE(bytes.empty());
    ViewHarness harness(QSize(1100, 700));
    TerminalANSIEmulator::Emulator emulator(120, 32, 1000);
    // Frame by frame, as the session publishes them, so rows drawn before are redrawn from the row cache.
    for (std::size_t start = 0; start < bytes.size(); start += 397) {
        // Pieces of 397 bytes pay no heed to where a sequence ends, so the emulator has to carry
        // half a sequence over to the next piece. The last piece is simply shorter.
        emulator.consume(std::string_view(bytes).substr(start, 397));
        harness.show(emulator.makeSnapshot(true));
        // The grab makes the canvas paint this frame. Without it only the final state would be
        // drawn, and stale rows from the cache could not show up.
        harness.view.canvas()->grab();
    }
    auto& view = harness.view;
    const auto rows = view.plainLines();
    // Gives the first row that begins with the prefix, or -1 when there is none. Searching
    // backwards from position 0 compares only the start of the row.
    const auto find = [&](const std::string& prefix) {
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const std::string& row) { return row.rfind(prefix, 0) == 0; });
        return found == rows.end() ? std::int64_t{-1} : static_cast<std::int64_t>(found - rows.begin());
    };
    const auto commandLine = find("-- VISUAL LINE --");
    const auto firstLine = find("  1");
    const auto cursorLine = find(" 16 #ListenAddress");
    // All rows are found before any pixel is read; a -1 would point above the canvas. On failure
    // the screen's text is printed.
    ASSERT_TRUE(commandLine >= 0 && firstLine >= 0 && cursorLine >= 0) << testing::PrintToString(rows);
    const QImage image = view.canvas()->grab().toImage();
    // Cells [first, last) of a row hold no ink at all, or some, in any row of their pixels.
    const auto inked = [&](std::int64_t row, std::int64_t first, std::int64_t last) {
        // Both edges are rounded inwards, so a pixel line shared with a neighbouring row is not
        // counted. With rows of 17.5 pixels, row 1 runs from 29.5 to 47 and is read from 30 to 46.
        const int top = static_cast<int>(std::ceil(12 + static_cast<double>(row) * view.rowHeight()));
        const int bottom = static_cast<int>(std::floor(12 + static_cast<double>(row + 1) * view.rowHeight()));
        for (int y = top; y < bottom; ++y) {
            for (auto x = static_cast<int>(16 + static_cast<double>(first) * view.characterWidth());
                 x < static_cast<int>(16 + static_cast<double>(last) * view.characterWidth()); ++x) {
                if (image.pixelColor(x, y) != TerminalViewColors::terminalBackground) return true;
            }
        }
        return false;
    };
    // The mode text is 17 characters long and ends in cell 16, so from cell 18 on any ink would be
    // a leftover underline.
    EXPECT_FALSE(inked(commandLine, 18, 90)) << "the command line after its mode";
    // The number 1 stands in cell 2; the two cells before it are blank and can only be inked by an
    // underline.
    EXPECT_FALSE(inked(firstLine, 0, 2)) << "the number of line 1";
    EXPECT_FALSE(inked(firstLine, 4, 119)) << "line 1";
    // This is the opposite check: the blank in cell 0 must have ink, or the test would also pass
    // with no underline drawn at all.
    EXPECT_TRUE(inked(cursorLine, 0, 1)) << "the blank before the cursor line's number";
    test::saveTerminalScreenshot(view, "vim-cursor-line");
}

TEST(TerminalTextView, BlankSnapshotShowsTheFallbackText) {
    ViewHarness harness;
    harness.show(TerminalANSIEmulator::Snapshot::blank(80, 24), [](TerminalTextView::RenderInput& input) {
        input.fallbackText = "Conectare...\r\n\r\nroot@host:~$ ";
    });
    // Each CR LF ends one line, and the empty line between them is kept as a single space, as
    // blank rows are elsewhere. The last line has no break and still counts.
    EXPECT_EQ(harness.view.plainLines(), (std::vector<std::string>{"Conectare...", " ", "root@host:~$ "}));
    EXPECT_FALSE(harness.view.canvas()->usesSnapshotRendering);
    // As soon as the snapshot has text of its own the fallback is ignored, even if it is still
    // passed in.
    harness.show(test::screenAfter(80, 24, "$ ls"), [](TerminalTextView::RenderInput& input) { input.fallbackText = "ignored"; });
    EXPECT_TRUE(harness.view.canvas()->usesSnapshotRendering);
    EXPECT_EQ(harness.view.plainLines().front().rfind("$ ls", 0), 0u);
}

// The session's own lines before the shell draws anything wrap at the view's width instead of running off it.
TEST(TerminalTextView, FallbackLinesWiderThanTheViewWrap) {
    ViewHarness harness(QSize(520, 400));
    const std::string fingerprint = "Host key necunoscută: SHA256:1mqfJ55lgJfc1S2i47vuwcoF7oe7IL+EMvQcn3o8rAU. "
                                    "Confirmă trust-ul doar după verificare independentă.";
    // Characters two cells wide make the wrap count cells and not characters: a row may end one
    // cell early but never with half a character.
    const std::string wide = "漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字";
    harness.show(TerminalANSIEmulator::Snapshot::blank(80, 24), [&](TerminalTextView::RenderInput& input) {
        input.fallbackText = "Conectare...\r\n" + fingerprint + "\r\n" + wide;
    });
    const auto viewport = harness.view.computeViewport(12.5, 0, 0);
    ASSERT_TRUE(viewport);
    const auto& lines = harness.view.plainLines();
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "Conectare...");
    std::string joined;
    // The first line is short and stays as it is. The remaining rows, joined without a separator,
    // must give back both long lines exactly, so wrapping may neither drop a space nor add a
    // break.
    for (std::size_t row = 1; row < lines.size(); ++row) {
        EXPECT_LE(stringCellWidth(lines[row]), viewport->columns) << lines[row];
        joined += lines[row];
    }
    EXPECT_EQ(joined, fingerprint + wide);
}

// The representable holds the wanted state, and updateView brings an existing view in line with
// it. The coordinator stays the same between the calls, so a focus request already met can be told
// from a new one.
TEST(TerminalTextView, BridgeRoutesInputAndFocusRequests) {
    TerminalViewRepresentable representable;
    representable.renderSnapshot = test::screenAfter(80, 24, "$ ");
    representable.renderVersion = 1;
    representable.inputEnabled = true;
    representable.focusRequestID = UUID::random();
    std::vector<std::string> first;
    std::vector<std::string> second;
    representable.onInputEvent = [&](TerminalInputEvent event) { first.push_back(event.textValue()); };
    auto coordinator = representable.makeCoordinator();
    // Made without a parent, so the unique_ptr is the only owner.
    std::unique_ptr<TerminalTextView> view(representable.makeView(nullptr));
    view->resize(700, 400);
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // Lets pending events run before the focus is checked; the same wait follows each update below
    // that might move the focus.
    ViewHarness::settle();
    EXPECT_TRUE(view->canvas()->hasFocus());
    QTest::keyClick(view->canvas(), Qt::Key_A);
    // The new handler reaches the view through updateView. The letter b must arrive only there,
    // which shows that the old handler was replaced and not kept beside it.
    representable.onInputEvent = [&](TerminalInputEvent event) { second.push_back(event.textValue()); };
    representable.updateView(*view, coordinator);
    QTest::keyClick(view->canvas(), Qt::Key_B);
    EXPECT_EQ(first, std::vector<std::string>{"a"});
    EXPECT_EQ(second, std::vector<std::string>{"b"});

    // Same request: no focus; a new one takes focus and clears the selection; none while input is off.
    view->canvas()->clearFocus();
    // Gives the view a selection, so that it can be seen whether an update leaves it alone or
    // clears it.
    view->selectAllLines();
    representable.updateView(*view, coordinator);
    ViewHarness::settle();
    EXPECT_FALSE(view->canvas()->hasFocus());
    EXPECT_TRUE(view->selection().has_value());
    representable.focusRequestID = UUID::random();
    representable.updateView(*view, coordinator);
    ViewHarness::settle();
    EXPECT_TRUE(view->canvas()->hasFocus());
    EXPECT_FALSE(view->selection().has_value());
    view->canvas()->clearFocus();
    representable.inputEnabled = false;
    // The request is new, so input being off is the only reason left for the focus to stay away.
    representable.focusRequestID = UUID::random();
    representable.updateView(*view, coordinator);
    ViewHarness::settle();
    EXPECT_FALSE(view->canvas()->hasFocus());
}

TEST(TerminalTextView, HeldReturnSendsOneEnterAndDisabledInputSendsNothing) {
    ViewHarness harness;
    harness.show(test::screenAfter(40, 10, "hello world\n$ "));
    // One real press and two automatic repeats. Return must not repeat, or a key held too long
    // would run further commands or answer the next prompt.
    for (const bool repeat : {false, true, true}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), repeat);
        QApplication::sendEvent(harness.view.canvas(), &press);
    }
    ASSERT_EQ(harness.events.size(), 1u);
    EXPECT_EQ(harness.events[0].kind(), K::enter);

    harness.events.clear();
    // With input off nothing may reach the shell, but selecting, copying and selecting all go on
    // working, as the steps below show.
    harness.view.setInputEnabled(false);
    harness.click(harness.cellCenter(0, 1), Qt::LeftButton, {}, 2);
    QTest::keyClick(harness.view.canvas(), Qt::Key_X);
    EXPECT_TRUE(harness.events.empty());
    EXPECT_EQ(harness.view.selectedText(), "hello");
    QTest::keyClick(harness.view.canvas(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(harness.clipboard->contents, "hello");
    // A single line without control characters would be pasted without a question, so only the
    // disabled input can hold it back.
    harness.clipboard->contents = "pasted";
    QTest::keyClick(harness.view.canvas(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(harness.events.empty());
    QTest::keyClick(harness.view.canvas(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(harness.view.selection()->anchor, (TerminalTextView::GridPoint{0, 0}));
}

TEST(TerminalTextView, ScrollingOutputBuildsOnlyTheNewRows) {
    ViewHarness harness(QSize(900, 700));
    TerminalANSIEmulator::Emulator emulator(80, 24, 500);
    // The colours go round through codes 31 to 36, so the reused rows carry styles and not only
    // text.
    for (int i = 0; i < 40; ++i) emulator.consume("\x1b[3" + std::to_string(1 + i % 6) + "mline " + std::to_string(i) + "\x1b[0m\r\n");
    harness.show(emulator.makeSnapshot(true));
    harness.view.canvas()->repaint();
    const auto before = harness.view.rowBuildCount();
    emulator.consume("one more line\r\n");
    // A new snapshot of the whole screen, of which only the end differs. Rows have to be
    // recognised by their content, since the snapshot does not say what changed.
    harness.show(emulator.makeSnapshot(true));
    harness.view.canvas()->repaint();
    // Every row moved up by one index; only the new line and the new blank cursor row are built.
    EXPECT_LE(harness.view.rowBuildCount() - before, 3);
    // At least one build must happen; a count of zero would mean that the new line was never
    // drawn.
    EXPECT_GE(harness.view.rowBuildCount() - before, 1);
}

// A view with an emulator of the size the view reports, as a session keeps it.
struct SizedTerminal {
    // The order matters: the handler is set first, the first show makes the view report its grid,
    // and only then can the emulator be built with that size. The handler keeps a pointer to this
    // object, so it must stay where it was made. Later reports change grid but not the emulator.
    explicit SizedTerminal(QSize size) : harness(size) {
        harness.view.viewportHandler = [this](std::int64_t columns, std::int64_t rows) { grid = {columns, rows}; };
        harness.show(TerminalANSIEmulator::Snapshot::blank(80, 24));
        emulator = std::make_unique<TerminalANSIEmulator::Emulator>(grid.first, grid.second, 2000);
    }

    // Shows the full state after each piece of output, as one published frame.
    void feed(const std::string& bytes) {
        emulator->consume(bytes);
        harness.show(emulator->makeSnapshot(true));
    }

    // The row of the snapshot drawn at the top of the visible area, below its inset.
    std::int64_t topRow() const {
        // With rows of 18 pixels and the bar at 900, this gives 912 / 18 = 50.67 and so row 50.
        // The small addend keeps a quotient that rounding left just under a whole number from
        // falling to the row before.
        const auto y = harness.view.verticalScrollBar()->value() + 12;
        return static_cast<std::int64_t>(std::floor(y / harness.view.rowHeight() + 1e-6));
    }

    bool atBottom() const {
        // Also true while everything fits, since value and maximum are then both zero.
        return harness.view.verticalScrollBar()->value() == harness.view.verticalScrollBar()->maximum();
    }

    ViewHarness harness;
    // Columns first, then rows, as last reported by the view.
    std::pair<std::int64_t, std::int64_t> grid{0, 0};
    std::unique_ptr<TerminalANSIEmulator::Emulator> emulator;
};

TEST(TerminalTextView, AtTheBottomTheViewShowsExactlyTheScreenRows) {
    struct Case {
        const char* name;
        std::string after;  // what follows 150 lines of history
        std::string topText;
    };
    const std::vector<Case> cases{
        {"a cleared screen starts with the prompt", "\x1b[H\x1b[2J$ ", "$ "},
        {"a full screen starts below the history", "", "line 151"},
        {"a screen cleared and partly written", "\x1b[H\x1b[2Jfirst\r\nsecond\r\n$ ", "first"},
    };
    for (const auto& c : cases) {
        SizedTerminal terminal(QSize(900, 560));
        const auto rows = terminal.grid.second;
        std::string history;
        for (int i = 1; i <= 150 + (c.after.empty() ? rows - 1 : 0); ++i) history += "line " + std::to_string(i) + "\r\n";
        terminal.feed(history + c.after);
        auto& view = terminal.harness.view;
        const auto& snapshot = view.renderSnapshot();
        // Without history the top would be 0 and the checks below would hold without any
        // scrolling.
        ASSERT_GT(snapshot.screenTopLine, 0) << c.name;
        EXPECT_TRUE(terminal.atBottom()) << c.name;
        EXPECT_EQ(terminal.topRow(), snapshot.screenTopLine) << c.name;
        EXPECT_EQ(view.plainLines()[static_cast<std::size_t>(snapshot.screenTopLine)].rfind(c.topText, 0), 0u) << c.name;
        // The screen's last row is whole on view, and no further row would fit.
        const double bottom = 12 + static_cast<double>(snapshot.screenTopLine + rows) * view.rowHeight() -
                              view.verticalScrollBar()->value();
        EXPECT_LE(bottom, view.viewport()->height()) << c.name;
        // The slack below the last row must be less than a row beyond the inset; otherwise the
        // grid would be too small for the view.
        EXPECT_GT(bottom + view.rowHeight(), view.viewport()->height() - 12) << c.name;
        // The history stays above, a scroll away.
        view.verticalScrollBar()->setValue(0);
        EXPECT_EQ(view.plainLines().front(), "line 1") << c.name;
        // Picks the first case by words in its name, so renaming it would lose the picture. The
        // view was just scrolled to the top and has to go back down first.
        if (std::string(c.name).find("cleared screen") != std::string::npos) {
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
            test::saveTerminalScreenshot(view, "cleared-with-history");
        }
    }
}

TEST(TerminalTextView, AViewAtTheBottomFollowsAFloodAndTypingBringsItBack) {
    SizedTerminal terminal(QSize(1000, 560));
    auto& view = terminal.harness.view;
    // Chunks as a flood arrives: the scroll bar comes once history grows, and every update ends at the bottom.
    for (int chunk = 0; chunk < 60; ++chunk) {
        std::string text;
        // Numbers run on over the chunks, 37 to each, from 0 to 2219, so no two lines are alike.
        for (int i = 0; i < 37; ++i) text += std::to_string(chunk * 37 + i) + "\r\n";
        terminal.feed(text);
        ASSERT_TRUE(terminal.atBottom()) << "chunk " << chunk;
    }
    // The vertical bar takes width from the view; that must not bring out a horizontal bar, which
    // would in turn take height from the rows.
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
    EXPECT_EQ(terminal.topRow(), view.renderSnapshot().screenTopLine);

    // Scrolled up by the user, the view stays where it is while output comes.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    const auto kept = view.verticalScrollBar()->value();
    terminal.feed("more\r\n");
    EXPECT_EQ(view.verticalScrollBar()->value(), kept);

    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool reachesShell;
    };
    const std::vector<Case> cases{
        {"a typed letter", Qt::Key_X, Qt::NoModifier, true},
        {"Shift+End", Qt::Key_End, Qt::ShiftModifier, false},
        {"Return", Qt::Key_Return, Qt::NoModifier, true},
    };
    for (const auto& c : cases) {
        // Each case starts far above the bottom and without events, so the return to the bottom is
        // owed to this key alone. Shift+End only moves the view; the letter and Return are also
        // sent.
        view.verticalScrollBar()->setValue(10);
        terminal.harness.events.clear();
        QTest::keyClick(view.canvas(), c.key, c.modifiers);
        EXPECT_TRUE(terminal.atBottom()) << c.name;
        EXPECT_EQ(!terminal.harness.events.empty(), c.reachesShell) << c.name;
        terminal.feed("answer\r\n");
        // Back at the bottom the view must follow again, so output after the key keeps it there.
        EXPECT_TRUE(terminal.atBottom()) << c.name;
    }
}

TEST(TerminalTextView, LinesWiderThanTheViewNeverScrollSideways) {
    ViewHarness harness(QSize(600, 400));
    // A snapshot still wider than the view, before the session's resize has reached the emulator.
    harness.show(test::screenAfter(160, 24, std::string(150, 'w') + "\n$ "));
    EXPECT_FALSE(harness.view.horizontalScrollBar()->isVisible());
    // The canvas takes the viewport's width and not that of the snapshot, so there is nothing to
    // scroll to sideways.
    EXPECT_EQ(harness.view.canvas()->width(), harness.view.viewport()->width());
}

// Bold text is drawn with the bold face: the same characters leave more ink than in the regular one.
TEST(TerminalTextView, BoldTextIsDrawnWithTheBoldFace) {
    // The second text has accented letters, so the bold face is also checked outside ASCII.
    const std::vector<std::string> texts{"BOLD text 0123", "\u00C9t\u00E9 d\u00E9j\u00E0"};
    ViewHarness harness(QSize(900, 300));
    std::string bytes;
    // Each text is written twice, first bold and then regular, so text i has its bold row at 2 * i
    // and the regular one right below.
    for (const auto& text : texts) bytes += "\x1b[1m" + text + "\x1b[0m\n" + text + "\n";
    harness.show(test::screenAfter(60, 8, bytes));
    auto& view = harness.view;
    const QImage image = view.canvas()->grab().toImage();
    const auto& ground = TerminalViewColors::terminalBackground;
    // Adds up how far each pixel of the first cells of a row is from the background. Thicker
    // strokes cover more pixels and give a larger sum.
    auto ink = [&](std::int64_t row, std::size_t cells) {
        const int top = static_cast<int>(12 + static_cast<double>(row) * view.rowHeight());
        const int bottom = static_cast<int>(12 + static_cast<double>(row + 1) * view.rowHeight());
        const int right = static_cast<int>(16 + static_cast<double>(cells) * view.characterWidth());
        double total = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 16; x < right; ++x) {
                const auto colour = image.pixelColor(x, y);
                total += std::abs(colour.red() - ground.red()) + std::abs(colour.green() - ground.green()) +
                         std::abs(colour.blue() - ground.blue());
            }
        }
        return total;
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        const auto row = static_cast<std::int64_t>(2 * i);
        // Counted in cells and not in bytes: the accented text has 12 bytes but takes 8 cells.
        const auto cells = static_cast<std::size_t>(stringCellWidth(texts[i]));
        const auto regular = ink(row + 1, cells);
        // If the regular row were empty, any ink in the bold one would pass the comparison below.
        ASSERT_GT(regular, 0);
        // A margin of 15 percent keeps small differences in smoothing from passing as bold.
        EXPECT_GT(ink(row, cells), regular * 1.15) << "bold " << ink(row, cells) << ", regular " << regular;
    }
    test::saveTerminalScreenshot(view, "bold");
}

// Indices 16 to 231 are the colour cube from black to white, and 232 to 255 the grey ramp of 8 +
// 10 * (index - 232), which ends at 8 + 230 = 238.
TEST(TerminalTextView, IndexedColoursFollowTheCubeAndGreyRamp) {
    using TerminalViewColors::indexedColor;
    const QColor accent = TerminalViewColors::defaultAccentLight;
    EXPECT_EQ(indexedColor(16, accent), QColor(0, 0, 0));
    EXPECT_EQ(indexedColor(231, accent), QColor(255, 255, 255));
    EXPECT_EQ(indexedColor(232, accent), QColor(8, 8, 8));
    EXPECT_EQ(indexedColor(255, accent), QColor(238, 238, 238));
    // An index above 255 gives the last grey, and a negative one gives textFaint, so bad numbers
    // in a sequence still yield a colour.
    EXPECT_EQ(indexedColor(300, accent), QColor(238, 238, 238));
    EXPECT_EQ(indexedColor(-4, accent), TerminalViewColors::textFaint);
    // Index 10 shares its colour with index 2, while 12 takes the accent passed in and so follows
    // the user's theme.
    EXPECT_EQ(indexedColor(10, accent), indexedColor(2, accent));
    EXPECT_EQ(indexedColor(12, accent), accent);
}

}  // namespace
}  // namespace kestrix
