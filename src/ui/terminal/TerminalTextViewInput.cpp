/*
 * Turns Qt key, input method, mouse, wheel and focus events into terminal input, and handles
 * selection, paste and copy for the terminal text view. The canvas widget receives the events and
 * hands them to its owner, the view, which either acts on them itself or builds a
 * TerminalInputEvent that leaves through sendInput and inputHandler. With mouse tracking on, mouse
 * events go out as reports unless Alt is held; otherwise they drive the selection. The selection
 * is kept twice, in selection_ for copying and in canvas_->selection for drawing, and both have to
 * change together. The paste paths meet in requestPaste, which builds the payload and may ask
 * before sending it.
 */
#include <algorithm>
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include "platform/RuntimeLog.hpp"
#include "terminal/TerminalPasteText.hpp"
#include "terminal/TerminalTextColumns.hpp"
#include "terminal/TextElement.hpp"
#include "ui/terminal/TerminalTextView.hpp"
#include "ui/widgets/KestrixUIText.hpp"

#include <unicode/uchar.h>

namespace kestrix {

namespace {

using K = TerminalInputEvent::Kind;

void debugLog(const std::string& message) { RuntimeLog::write(RuntimeLog::Level::debug, "Terminal", message); }

// The Command key of the design: Ctrl+Shift, for the letter shortcuts only, so Ctrl+Shift with other keys
// (Ctrl+_ on most layouts) still reaches the shell.
bool isCommandLetter(const QKeyEvent* event) {
    const auto modifiers = event->modifiers();
    return modifiers.testFlag(Qt::ControlModifier) && modifiers.testFlag(Qt::ShiftModifier) &&
           event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z;
}

// Maps the keys that have an event kind of their own. Shift with Tab is the one modifier that
// changes the result, because Qt may report that press as either Tab with Shift or Backtab. A key
// outside the table gives nullopt, which tells handleKeyDown to go on to the key's text.
std::optional<TerminalInputEvent> tableEvent(const QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return TerminalInputEvent::key(K::enter);
        case Qt::Key_Tab: return TerminalInputEvent::key(event->modifiers().testFlag(Qt::ShiftModifier) ? K::shiftTab : K::tab);
        case Qt::Key_Backtab: return TerminalInputEvent::key(K::shiftTab);
        case Qt::Key_Backspace: return TerminalInputEvent::key(K::backspace);
        case Qt::Key_Escape: return TerminalInputEvent::key(K::escape);
        case Qt::Key_Insert:
        case Qt::Key_Help: return TerminalInputEvent::key(K::insert);
        case Qt::Key_Home: return TerminalInputEvent::key(K::home);
        case Qt::Key_PageUp: return TerminalInputEvent::key(K::pageUp);
        case Qt::Key_Delete: return TerminalInputEvent::key(K::deleteForward);
        case Qt::Key_End: return TerminalInputEvent::key(K::end);
        case Qt::Key_PageDown: return TerminalInputEvent::key(K::pageDown);
        case Qt::Key_Left: return TerminalInputEvent::key(K::arrowLeft);
        case Qt::Key_Right: return TerminalInputEvent::key(K::arrowRight);
        case Qt::Key_Down: return TerminalInputEvent::key(K::arrowDown);
        case Qt::Key_Up: return TerminalInputEvent::key(K::arrowUp);
        default: break;
    }
    // Qt numbers its function keys in sequence, so the distance from F1 plus one is the number: F5
    // gives 4 + 1 = 5.
    if (event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F12) {
        return TerminalInputEvent::function(event->key() - Qt::Key_F1 + 1);
    }
    return std::nullopt;
}

// The control character Ctrl with a key composes (Ctrl+A is U+0001), for platforms that leave it out.
std::optional<char> controlCharacter(const QKeyEvent* event) {
    const auto key = event->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<char>(key - Qt::Key_A + 1);
    switch (key) {
        case Qt::Key_At:
        // A NUL is a real result and differs from nullopt. The caller stores it as a string of
        // length one, so Ctrl+Space still passes the check for empty text.
        case Qt::Key_Space: return '\0';
        case Qt::Key_BracketLeft: return '\x1b';
        case Qt::Key_Backslash: return '\x1c';
        case Qt::Key_BracketRight: return '\x1d';
        case Qt::Key_AsciiCircum: return '\x1e';
        case Qt::Key_Underscore:
        case Qt::Key_Minus: return '\x1f';
        default: return std::nullopt;
    }
}

// Decides where a double-click selection ends. Just the first scalar of the character is looked
// at, so a base letter followed by combining marks counts as its letter.
bool isWordCharacter(std::string_view character) {
    if (character.empty()) return false;
    std::size_t length = 0;
    const auto c = decodeUTF8Scalar(character, 0, length);
    // These signs hold paths, options and file names together: in ~/src/main.cpp:42 a double click
    // on "main" takes ~/src/main.cpp and stops at the colon.
    if (c == '_' || c == '-' || c == '.' || c == '/' || c == '~') return true;
    // The alphabetic property adds characters that are neither letters nor decimal digits by
    // category, such as the Roman numeral signs.
    return u_isalnum(static_cast<UChar32>(c)) != 0 || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

int mouseModifierBits(Qt::KeyboardModifiers modifiers) {
    int bits = 0;
    if (modifiers.testFlag(Qt::ShiftModifier)) bits |= TerminalMouseEvent::ModifierFlags::shift;
    if (modifiers.testFlag(Qt::AltModifier)) bits |= TerminalMouseEvent::ModifierFlags::option;
    if (modifiers.testFlag(Qt::ControlModifier)) bits |= TerminalMouseEvent::ModifierFlags::control;
    return bits;
}

}  // namespace

void TerminalTextView::sendInput(TerminalInputEvent event) {
    // What the user types goes where the shell answers: the bottom.
    const auto kind = event.kind();
    // Mouse and focus reports are left out because they are not typing: a click or a change of
    // focus must not pull the user away from the history being read.
    if (kind != K::mouse && kind != K::focusIn && kind != K::focusOut) scrollToBottom();
    if (inputHandler) inputHandler(std::move(event));
}

void TerminalTextView::clearSelection() {
    selection_.reset();
    canvas_->selection.reset();
    canvas_->update();
}

// Stores the selection for copying and drawing. Columns are boundaries between cells, with the end
// one past the last selected cell, so a column may equal the width of its row.
void TerminalTextView::setSelection(std::optional<GridSelection> selection) {
    // Clamped to the lines shown; a selection that collapses goes.
    if (selection) {
        const auto count = static_cast<std::int64_t>(plainLineCount());
        if (count == 0) {
            selection.reset();
        } else {
            for (auto* point : {&selection->anchor, &selection->extent}) {
                // The row has to be clamped first, since the column limit is taken from the
                // clamped row. With 5 lines, row 9 becomes row 4 and its column is then held
                // within 0 and the width of row 4.
                point->row = std::clamp<std::int64_t>(point->row, 0, count - 1);
                point->column = std::clamp<std::int64_t>(point->column, 0, rowCellWidth(point->row));
            }
        }
    }
    selection_ = selection;
    // An empty selection stays in selection_ but is not drawn. During a drag this keeps the
    // selection started when the pointer returns to its anchor; handleMouseUp drops it if it is
    // still empty at the end.
    canvas_->selection = selection && !selection->isEmpty() ? selection : std::nullopt;
    canvas_->update();
}

// Keys.

bool TerminalTextView::handleKeyEquivalent(QKeyEvent* event) {
    if (!isCommandLetter(event)) return false;
    switch (event->key()) {
        case Qt::Key_C:
            // With nothing selected the shortcut is not claimed, so handleKeyDown gets to decide.
            // It returns false for it as well and sends nothing to the shell.
            if (const auto text = selectedText(); text && !text->empty()) {
                copy();
                return true;
            }
            return false;
        case Qt::Key_V:
            paste();
            return true;
        case Qt::Key_A:
            selectAll();
            return true;
        default: return false;
    }
}

void TerminalTextView::copy() {
    if (const auto text = selectedText(); text && !text->empty()) clipboard().setText(*text);
}

void TerminalTextView::paste() {
    const auto text = clipboard().text();
    if (inputEnabled_ && text && !text->empty()) {
        // A running autoscroll would set the selection again on its next step, so it is stopped
        // before the selection is cleared.
        stopSelectionAutoscroll();
        clearSelection();
        requestPaste(*text);
    } else {
        QApplication::beep();
    }
}

void TerminalTextView::selectAll() { selectAllLines(); }

bool TerminalTextView::handleKeyDown(QKeyEvent* event) {
    // A modifier pressed on its own (on the way to Ctrl+Shift+C) is no input and keeps the selection.
    switch (event->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
            return false;
        default:
            break;
    }
    // Tried before the check of inputEnabled_, so copying, selecting all and scrolling to the
    // bottom also work while input is off.
    if (handleKeyEquivalent(event)) return true;
    // Shift+End scrolls back to the bottom, as in the desktop's terminals.
    if (event->key() == Qt::Key_End && event->modifiers() == Qt::ShiftModifier) {
        scrollToBottom();
        return true;
    }
    if (!inputEnabled_) return false;
    // Command letters that were not handled above end here, before the selection is cleared.
    // Without this line Ctrl+Shift+C with nothing selected would reach the Ctrl+C test below,
    // which does not look at Shift, and interrupt the running program.
    if (isCommandLetter(event)) return false;
    stopSelectionAutoscroll();
    clearSelection();
    const auto modifiers = event->modifiers();
    // Ctrl+C and Ctrl+D leave as their own event kinds rather than as the characters U+0003 and
    // U+0004, so they have to be caught before controlCharacter would turn them into text.
    if (modifiers.testFlag(Qt::ControlModifier)) {
        if (event->key() == Qt::Key_C) {
            debugLog("terminal control-c");
            sendInput(TerminalInputEvent::key(K::interrupt));
            return true;
        }
        if (event->key() == Qt::Key_D) {
            debugLog("terminal control-d");
            sendInput(TerminalInputEvent::key(K::eof));
            return true;
        }
    }
    // The table comes before the key's text because Qt gives Return, Tab, Backspace and Escape a
    // text too, and they would otherwise go out as plain text.
    if (auto mapped = tableEvent(event)) {
        // Holding Return sends one enter.
        if (mapped->kind() == K::enter && event->isAutoRepeat()) return true;
        sendInput(std::move(*mapped));
        return true;
    }
    std::string text = event->text().toStdString();
    if (modifiers.testFlag(Qt::ControlModifier)) {
        // Replaces whatever text the platform supplied, so Ctrl with a given key sends the same
        // byte everywhere. For a key that composes no control character, the platform's text
        // stands.
        if (const auto control = controlCharacter(event)) text.assign(1, *control);
    }
    // Keys without text, such as the media keys, are left to the base class. The test comes before
    // the ESC is added, or Alt with such a key would send a lone ESC.
    if (text.empty()) return false;
    // Alt sends ESC before the key, as xterm's metaSendsEscape does, so line editors read it as Meta.
    if (modifiers.testFlag(Qt::AltModifier)) text.insert(0, 1, '\x1b');
    sendInput(TerminalInputEvent::text(std::move(text)));
    return true;
}

// Takes the text an input method has finished composing, such as a dead-key accent or a word
// chosen from a candidate list. It bypasses handleKeyDown, so it has to stop autoscroll and clear
// the selection itself.
void TerminalTextView::handleInputMethod(QInputMethodEvent* event) {
    const auto committed = event->commitString();
    // While a composition is still going on, events carry preedit text and an empty commit string.
    // They send nothing and leave the selection alone.
    if (!inputEnabled_ || committed.isEmpty()) return;
    stopSelectionAutoscroll();
    clearSelection();
    sendInput(TerminalInputEvent::text(committed.toStdString()));
}

// Brings the blinking in line with the current state and then passes the focus state on to the
// terminal. Blinking needs input to be enabled, the canvas to have focus, and a cursor that exists
// and is shown. It can be called repeatedly, since unchanged state does nothing.
void TerminalTextView::updateCursorBlinking() {
    const bool isFocused = canvas_->window() != nullptr && canvas_->window()->focusWidget() == canvas_ && canvas_->isVisible();
    const bool blink = inputEnabled_ && isFocused && lastCursorVisible_ && lastCursorState_.has_value();
    if (canvas_->cursorBlinkEnabled != blink) {
        canvas_->cursorBlinkEnabled = blink;
        // Blinking may be switched off during the dark half of a blink. The cursor is made visible
        // here, or it would stay hidden with nothing left to bring it back.
        if (!canvas_->cursorBlinkVisible) {
            canvas_->cursorBlinkVisible = true;
            canvas_->update();
        }
        canvas_->restartBlinkTimer();
    }
    reportTerminalFocus(isFocused);
}

// Sends focus in or focus out when the state differs from the last one reported.
// lastReportedTerminalFocus_ is empty until something has been reported, so the first call with
// reporting on sends the current state, whether focused or not.
void TerminalTextView::reportTerminalFocus(bool isFocused) {
    if (canvas_->window() != nullptr && canvas_->isVisible() && inputEnabled_ && focusReportingEnabled_ && inputHandler) {
        if (lastReportedTerminalFocus_ != isFocused) {
            // Recorded before sending, so that a handler leading back into this method finds
            // nothing new to report.
            lastReportedTerminalFocus_ = isFocused;
            sendInput(TerminalInputEvent::key(isFocused ? K::focusIn : K::focusOut));
        }
        return;
    }
    // While reports cannot be sent, the last one is forgotten. Once they can be again, the current
    // state goes out even if it equals the one sent before.
    lastReportedTerminalFocus_.reset();
}

void TerminalTextView::focusTerminal() {
    if (!inputEnabled_) return;
    canvas_->setFocus(Qt::OtherFocusReason);
    updateCursorBlinking();
    stopSelectionAutoscroll();
    clearSelection();
}

// Mouse.

std::int64_t TerminalTextView::rowCellWidth(std::int64_t row) const {
    // An unknown row has width 0, so callers may ask before they have checked the row themselves.
    if (row < 0 || row >= static_cast<std::int64_t>(plainLineCount())) return 0;
    if (canvas_->usesSnapshotRendering) {
        // The row was checked against plainLineCount alone, so during snapshot rendering the
        // snapshot has to hold at least that many lines.
        const auto& line = renderSnapshot_.lines[static_cast<std::size_t>(row)];
        // A snapshot line without cells falls through to the width measured from the plain text.
        if (line.cellCount() > 0) return static_cast<std::int64_t>(line.cellCount());
    }
    return stringCellWidth(plainLine(row));
}

// Finds the text position under a point in canvas coordinates, history included. The 12 and 16 are
// the top and left insets. Points outside the text are moved to the nearest line or line end: with
// rows 20 high, y = 75 gives floor(63 / 20) = row 3, and y = 5 gives -1, raised to 0.
TerminalTextView::GridPoint TerminalTextView::gridPointAt(QPointF point) const {
    const auto count = static_cast<std::int64_t>(plainLineCount());
    if (count == 0) return {};
    const auto row = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor((point.y() - 12) / rowHeight_)), 0, count - 1);
    // The upper limit is the row width itself, not the last cell, so a drag past the end of the
    // line can take in its last character.
    const auto column = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor((point.x() - 16) / characterWidth_)), 0,
                                                 rowCellWidth(row));
    return {row, column};
}

// Unlike gridPointAt, this gives a cell of the terminal screen for mouse reports, counted from
// zero and limited by lastRows_ and lastColumns_ instead of by the text in the row.
TerminalTextView::GridPoint TerminalTextView::mouseCellAt(QPointF point) const {
    // Reports count rows from the top of the screen, below the history the snapshot carries.
    const auto line = static_cast<std::int64_t>(std::floor((point.y() - 12) / rowHeight_));
    const auto screenTop = canvas_->usesSnapshotRendering ? renderSnapshot_.screenTopLine : 0;
    const auto row = std::clamp<std::int64_t>(line - screenTop, 0, std::max<std::int64_t>(0, lastRows_ - 1));
    const auto column = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor((point.x() - 16) / characterWidth_)), 0,
                                                 std::max<std::int64_t>(0, lastColumns_ - 1));
    return {row, column};
}

// Decides between reporting and selecting for the mouse and wheel handlers. Holding Alt keeps the
// event in the view, so text can be selected while a program tracks the mouse.
bool TerminalTextView::reportsMouse(Qt::KeyboardModifiers modifiers) const {
    return inputEnabled_ && mouseTrackingMode_ != TerminalANSIEmulator::MouseTrackingMode::disabled &&
           !modifiers.testFlag(Qt::AltModifier) && inputHandler;
}

void TerminalTextView::sendMouse(TerminalMouseEvent::Kind kind, TerminalMouseEvent::Button button, QPointF point,
                                 Qt::KeyboardModifiers modifiers) {
    TerminalMouseEvent report;
    report.kind = kind;
    report.button = button;
    const auto cell = mouseCellAt(point);
    report.column = cell.column;
    report.row = cell.row;
    report.modifiers.rawValue = mouseModifierBits(modifiers);
    report.usesSGREncoding = mouseSGREnabled_;
    sendInput(TerminalInputEvent::mouse(report));
}

bool TerminalTextView::handleMouseDown(QMouseEvent* event, TerminalMouseEvent::Button button, int clickCount) {
    canvas_->setFocus(Qt::MouseFocusReason);
    // Runs before the press is sent, so a program that asked for both reports learns of the focus
    // first. If setFocus has already led here through focusInEvent, the second call finds the same
    // state and reports nothing again.
    updateCursorBlinking();
    const auto point = event->position();
    if (reportsMouse(event->modifiers())) {
        sendMouse(TerminalMouseEvent::Kind::press, button, point, event->modifiers());
        // Move events do not say which button started the drag, so it is kept here for the drag
        // and release reports.
        lastMouseButton_ = button;
        dragAnchor_.reset();
        dragStartPoint_.reset();
        dragUsesRectangularSelection_ = false;
        stopSelectionAutoscroll();
        clearSelection();
        return true;
    }
    // Reached just when the press is not reported. It returns before the anchor is set, so a
    // middle press neither starts a drag nor clears the selection it may be pasting.
    if (button == TerminalMouseEvent::Button::middle) {
        pastePrimarySelection();
        return true;
    }
    const auto p = gridPointAt(point);
    if (clickCount >= 3) {
        selectLine(p.row);
        // Without an anchor handleMouseDragged does nothing, so a small movement before the
        // release cannot replace the selected line. The word branch below relies on the same.
        dragAnchor_.reset();
        dragStartPoint_.reset();
        stopSelectionAutoscroll();
    } else if (clickCount == 2) {
        selectWord(p.row, p.column);
        dragAnchor_.reset();
        dragStartPoint_.reset();
        dragUsesRectangularSelection_ = false;
        stopSelectionAutoscroll();
    } else {
        stopSelectionAutoscroll();
        // Both positions are needed: the pixel point measures how far the pointer has moved, the
        // grid point is where the selection begins.
        dragStartPoint_ = point;
        dragAnchor_ = p;
        dragUsesRectangularSelection_ = event->modifiers().testFlag(Qt::AltModifier);
        clearSelection();
    }
    return false;
}

void TerminalTextView::handleMouseDragged(QMouseEvent* event) {
    const auto point = event->position();
    if (reportsMouse(event->modifiers())) {
        using Mode = TerminalANSIEmulator::MouseTrackingMode;
        if (mouseTrackingMode_ == Mode::drag || mouseTrackingMode_ == Mode::any) {
            sendMouse(TerminalMouseEvent::Kind::drag, lastMouseButton_, point, event->modifiers());
        }
        return;
    }
    if (!dragAnchor_) return;
    // Movement under 4 pixels is taken for an unsteady click. The test applies until a selection
    // exists; after that the selection follows the pointer even back to the start.
    if (!selection_ && dragStartPoint_ && std::hypot(point.x() - dragStartPoint_->x(), point.y() - dragStartPoint_->y()) < 4) {
        return;
    }
    setSelection(GridSelection{*dragAnchor_, gridPointAt(point), dragUsesRectangularSelection_});
    // The point is kept in viewport coordinates because the canvas moves under a resting pointer
    // during scrolling, while the viewport does not.
    autoscrollPoint_ = canvas_->mapTo(viewport(), point);
    // The point itself is in canvas coordinates, as autoscrollVelocity expects. The timer runs
    // just while the pointer is near or beyond an edge.
    const auto velocity = autoscrollVelocity(point);
    if (velocity.x() != 0 || velocity.y() != 0) {
        startSelectionAutoscroll();
    } else {
        stopSelectionAutoscroll();
    }
}

void TerminalTextView::handleMouseUp(QMouseEvent* event) {
    if (reportsMouse(event->modifiers())) {
        sendMouse(TerminalMouseEvent::Kind::release, lastMouseButton_, event->position(), event->modifiers());
    } else if (selection_ && selection_->isEmpty()) {
        stopSelectionAutoscroll();
        clearSelection();
    } else if (selection_ && event->button() == Qt::LeftButton) {
        // Also serves double and triple clicks: selectWord and selectLine leave publishing to this
        // release.
        publishPrimarySelection();
    }
    dragAnchor_.reset();
    dragStartPoint_.reset();
    dragUsesRectangularSelection_ = false;
    stopSelectionAutoscroll();
}

bool TerminalTextView::handleScrollWheel(QWheelEvent* event) {
    if (!reportsMouse(event->modifiers())) return false;
    const auto kind = event->angleDelta().y() >= 0 ? TerminalMouseEvent::Kind::wheelUp : TerminalMouseEvent::Kind::wheelDown;
    sendMouse(kind, TerminalMouseEvent::Button::left, event->position(), event->modifiers());
    return true;
}

// Selects the row from column 0 to its full width. On a blank row the selection is empty, so it is
// not drawn and the next release clears it.
void TerminalTextView::selectLine(std::int64_t row) {
    if (row < 0 || row >= static_cast<std::int64_t>(plainLineCount())) {
        stopSelectionAutoscroll();
        clearSelection();
        return;
    }
    setSelection(GridSelection{{row, 0}, {row, rowCellWidth(row)}, false});
}

// Selects the run of word characters around a column, or a single character if the one there is
// not part of a word. Positions are found as character indexes and turned back into cell columns,
// because a wide character takes two cells.
void TerminalTextView::selectWord(std::int64_t row, std::int64_t column) {
    const auto width = rowCellWidth(row);
    if (row < 0 || row >= static_cast<std::int64_t>(plainLineCount()) || plainLine(row).empty() ||
        width <= 0) {
        stopSelectionAutoscroll();
        clearSelection();
        return;
    }
    const auto characters = terminalCharacters(plainLine(row));
    // gridPointAt can return a column equal to the width, which is no cell. With width 10, a click
    // beyond the text gives column 10 and is moved to 9, the last character.
    const auto index = characterIndexAtColumn(std::clamp<std::int64_t>(column, 0, width - 1), characters);
    if (!index) return;
    std::size_t start = *index;
    std::size_t end = *index + 1;
    // In "cat src/main.cpp" a click on the "m" widens in both directions to "src/main.cpp", giving
    // columns 4 to 16.
    if (isWordCharacter(characters[*index])) {
        while (start > 0 && isWordCharacter(characters[start - 1])) --start;
        while (end < characters.size() && isWordCharacter(characters[end])) ++end;
    }
    const auto from = prefixCellWidth(static_cast<std::int64_t>(start), characters);
    const auto to = isWordCharacter(characters[*index]) ? prefixCellWidth(static_cast<std::int64_t>(end), characters)
                                                        : from + terminalCellWidth(characters[*index]);
    selection_ = GridSelection{{row, from}, {row, to}, false};
    // A character of zero width would give an empty range, which is not handed to the canvas for
    // drawing.
    canvas_->selection = from == to ? std::nullopt : selection_;
    canvas_->update();
}

void TerminalTextView::selectAllLines() {
    if (plainLineCount() == 0) return;
    const auto last = static_cast<std::int64_t>(plainLineCount()) - 1;
    setSelection(GridSelection{{0, 0}, {last, rowCellWidth(last)}, false});
    // No mouse release follows a select all, so the primary selection is published here.
    // setSelection has to run first, because the text is read from selection_.
    publishPrimarySelection();
}

void TerminalTextView::publishPrimarySelection() {
    if (const auto text = selectedText(); text && !text->empty()) clipboard().setSelectionText(*text);
}

// Returns the distance to scroll in one step on each axis, zero away from the edges. The point is
// in canvas coordinates, so the viewport rectangle is mapped into them before comparing.
QPointF TerminalTextView::autoscrollVelocity(QPointF point) const {
    const QRectF visible(canvas_->mapFrom(viewport(), QPointF(0, 0)), QSizeF(viewport()->size()));
    auto axis = [](double coordinate, double minimum, double maximum, double step) {
        constexpr double margin = 36;
        // Speed grows with depth into the 36 pixel margin, between one and six steps. With a step
        // of 20, a point 10 pixels inside the edge gives 26 * 0.35 = 9.1, raised to 20; one 100
        // pixels outside gives 136 * 0.35 = 47.6; the limit is 120.
        if (coordinate < minimum + margin) return -std::min(6 * step, std::max(step, (minimum + margin - coordinate) * 0.35));
        if (coordinate > maximum - margin) return std::min(6 * step, std::max(step, (coordinate - (maximum - margin)) * 0.35));
        return 0.0;
    };
    return {axis(point.x(), visible.left(), visible.right(), std::max(1.0, characterWidth_)),
            axis(point.y(), visible.top(), visible.bottom(), std::max(1.0, rowHeight_))};
}

void TerminalTextView::startSelectionAutoscroll() {
    if (!autoscrollTimer_.isActive()) autoscrollTimer_.start();
}

void TerminalTextView::stopSelectionAutoscroll() {
    autoscrollTimer_.stop();
    autoscrollPoint_.reset();
}

// Scrolls one step and extends the selection to match. False means there is nothing more to do: no
// drag, no pointer near an edge, or the end of the scroll range reached.
bool TerminalTextView::performSelectionAutoscroll(QPointF point) {
    if (!dragAnchor_) return false;
    const auto velocity = autoscrollVelocity(point);
    if (velocity.x() == 0 && velocity.y() == 0) return false;
    auto* horizontal = horizontalScrollBar();
    auto* vertical = verticalScrollBar();
    const int oldX = horizontal->value();
    const int oldY = vertical->value();
    const int newX = std::clamp(oldX + static_cast<int>(std::lround(velocity.x())), 0, std::max(0, canvas_->width() - viewport()->width()));
    const int newY = std::clamp(oldY + static_cast<int>(std::lround(velocity.y())), 0, std::max(0, canvas_->height() - viewport()->height()));
    if (newX == oldX && newY == oldY) return false;
    horizontal->setValue(newX);
    vertical->setValue(newY);
    // The pointer rests while the canvas moves, so its canvas position shifts by the distance
    // scrolled. The bars are read back because a scroll bar may limit the value it was given.
    const QPointF shifted = point + QPointF(horizontal->value() - oldX, vertical->value() - oldY);
    setSelection(GridSelection{*dragAnchor_, gridPointAt(shifted), dragUsesRectangularSelection_});
    return true;
}

// Paste.

void TerminalTextView::pasteFromClipboard() {
    const auto text = clipboard().text();
    if (!inputEnabled_ || !text || text->empty()) {
        QApplication::beep();
        return;
    }
    stopSelectionAutoscroll();
    clearSelection();
    requestPaste(*text);
}

// Differs from a clipboard paste in two ways: it stays silent when there is nothing to paste, and
// it keeps the selection, which may be the very text being pasted.
void TerminalTextView::pastePrimarySelection() {
    const auto text = clipboard().selectionText();
    if (!inputEnabled_ || !text || text->empty()) return;
    stopSelectionAutoscroll();
    requestPaste(*text);
}

// Asks whether the payload may be sent. A pasteConfirmation callback, when set, replaces the
// dialog and its answer is final.
bool TerminalTextView::confirmPaste(const TerminalPastePayload& payload) {
    if (pasteConfirmation) return pasteConfirmation(payload);
    const auto size = QLocale().formattedDataSize(payload.utf8ByteCount, 1, QLocale::DataSizeSIFormat).toStdString();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kestrix"), uiText("Confirmă paste în terminal"),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("terminalPasteConfirmation"));
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(QString::fromStdString(terminalPasteConfirmationText(
        payload, size, [](std::string_view key) { return uiText(key).toStdString(); })));
    auto* paste = box.addButton(uiText("Lipește"), QMessageBox::AcceptRole);
    box.addButton(uiText("Anulează"), QMessageBox::RejectRole);
    box.setDefaultButton(paste);
    box.exec();
    // Closing the dialog in another way than with the paste button counts as a refusal.
    return box.clickedButton() == paste;
}

void TerminalTextView::requestPaste(const std::string& text) {
    auto payload = makeTerminalPastePayload(text);
    // Text made up entirely of characters the payload leaves out ends up empty, and is turned down
    // before a question is asked about it.
    if (payload.sanitizedUTF8.empty()) {
        QApplication::beep();
        return;
    }
    if (terminalPasteNeedsConfirmation(payload) && !confirmPaste(payload)) return;
    // Just the counts are logged, not the pasted text. The line has to stay before the send, which
    // moves the payload away.
    debugLog("terminal paste requested (" + std::to_string(payload.unicodeScalarCount) + " scalars, " +
             std::to_string(payload.utf8ByteCount) + " bytes, removedControls=" +
             std::to_string(payload.removedControlCharacterCount) + ")");
    sendInput(TerminalInputEvent::paste(std::move(payload)));
}

// Copy.

std::optional<std::string> TerminalTextView::snapshotRowText(std::int64_t row, std::int64_t a, std::int64_t b) const {
    if (!canvas_->usesSnapshotRendering || row < 0 || row >= static_cast<std::int64_t>(renderSnapshot_.lines.size())) {
        return std::nullopt;
    }
    const auto& line = renderSnapshot_.lines[static_cast<std::size_t>(row)];
    const auto g = static_cast<std::int64_t>(line.cellCount());
    if (g == 0) return std::nullopt;
    auto s = std::min(g, std::max<std::int64_t>(a, 0));
    auto e = b > std::max<std::int64_t>(a, 0) ? std::min(g, b) : s;
    // A range that cuts a wide character takes all of it. With a wide character in cells 1 and 2,
    // the range 2 to 3 moves its start back to 1, and the range 0 to 2 moves its end to 3.
    if (s < g && s > 0 && line.cell(static_cast<std::size_t>(s)).isWideContinuation) --s;
    if (e < g && line.cell(static_cast<std::size_t>(e)).isWideContinuation) ++e;
    if (s >= e) return std::string();
    std::string out;
    for (auto column = s; column < e; ++column) {
        // The second cell of a wide character adds nothing, as its first cell already gave the
        // text.
        if (line.cell(static_cast<std::size_t>(column)).isWideContinuation) continue;
        out += line.character(static_cast<std::size_t>(column));
    }
    return out;
}

std::optional<std::string> TerminalTextView::selectedText() const {
    if (!selection_ || selection_->isEmpty()) return std::nullopt;
    auto start = selection_->anchor;
    auto end = selection_->extent;
    // A drag upwards or to the left has its extent before its anchor, while the loop below needs
    // the earlier end first.
    if (start.row > end.row || (start.row == end.row && start.column > end.column)) std::swap(start, end);
    const bool rectangular = selection_->rectangular;
    std::string out;
    for (auto row = start.row; row <= end.row && row < static_cast<std::int64_t>(plainLineCount()); ++row) {
        if (row < 0) continue;
        std::int64_t from = 0;
        std::int64_t to = 0;
        if (rectangular) {
            from = start.column;
            to = std::min(end.column, rowCellWidth(row));
        } else {
            from = row == start.row ? start.column : 0;
            to = row == end.row ? end.column : rowCellWidth(row);
        }
        // A row that continues the one before it is joined without a line break, so a long wrapped
        // command is copied as one line. A rectangular selection keeps its rows apart.
        if (!out.empty() && (rectangular || !continuesPreviousRow(row))) out += '\n';
        if (to <= from) continue;
        if (auto text = snapshotRowText(row, from, to)) {
            out += *text;
        } else {
            // Without snapshot cells the columns have to be turned into character indexes of the
            // plain line first.
            const auto characters = terminalCharacters(plainLine(row));
            const auto a = characterStartIndex(from, characters);
            const auto b = characterEndIndex(to, characters);
            for (auto i = a; i < b; ++i) out += characters[i];
        }
    }
    return out;
}

std::string TerminalTextView::wholeRowText(std::int64_t row) const {
    if (auto text = snapshotRowText(row, 0, rowCellWidth(row))) return *text;
    return std::string(plainLine(row));
}

// Joins whole rows with the same line break rule as selectedText. If first lies after last, the
// result is an empty string, which copyText answers with a beep.
std::optional<std::string> TerminalTextView::joinedRows(std::int64_t first, std::int64_t last) const {
    std::string out;
    for (auto row = first; row <= last; ++row) {
        if (!out.empty() && !continuesPreviousRow(row)) out += '\n';
        out += wholeRowText(row);
    }
    return out;
}

std::optional<std::string> TerminalTextView::visibleText() const {
    if (plainLineCount() == 0) return std::nullopt;
    const double top = verticalScrollBar()->value();
    const double bottom = top + viewport()->height();
    // Subtracting the top inset can give -1 at the very top, so the row is raised to 0. With rows
    // 20 high and the bar at 100, floor(88 / 20) makes row 4 the first.
    auto first = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor((top - 12) / rowHeight_)));
    // At the bottom the history row behind the top inset is not drawn.
    if (canvas_->usesSnapshotRendering && top > 0 && top >= verticalScrollBar()->maximum()) {
        first = std::max(first, renderSnapshot_.screenTopLine);
    }
    const auto last = std::min<std::int64_t>(static_cast<std::int64_t>(plainLineCount()) - 1,
                                             static_cast<std::int64_t>(std::ceil((bottom - 12) / rowHeight_)));
    return joinedRows(first, last);
}

std::optional<std::string> TerminalTextView::allText() const {
    if (plainLineCount() == 0) return std::nullopt;
    return joinedRows(0, static_cast<std::int64_t>(plainLineCount()) - 1);
}

void TerminalTextView::copySelection() {
    const auto text = selectedText();
    if (!text || text->empty()) {
        QApplication::beep();
        return;
    }
    debugLog("terminal copy (" + std::to_string(countTextElements(*text)) + " chars)");
    clipboard().setText(*text);
}

// Shared by the menu entries that copy without a selection. The label goes into the log together
// with the number of text elements, and the text itself stays out.
void TerminalTextView::copyText(const std::optional<std::string>& text, const std::string& label) {
    if (!text || text->empty()) {
        QApplication::beep();
        return;
    }
    debugLog(label + " (" + std::to_string(countTextElements(*text)) + " chars)");
    clipboard().setText(*text);
}

// Builds the menu for a point on the canvas. Nothing is returned while a program tracks the mouse,
// unless Alt is held, so a right click can belong to that program. The caller owns the menu and
// deletes it by letting the pointer go.
std::unique_ptr<QMenu> TerminalTextView::contextMenu(QPointF point, Qt::KeyboardModifiers modifiers) {
    if (mouseTrackingMode_ != TerminalANSIEmulator::MouseTrackingMode::disabled && !modifiers.testFlag(Qt::AltModifier)) {
        return nullptr;
    }
    const auto p = gridPointAt(point);
    const bool rowExists = p.row >= 0 && p.row < static_cast<std::int64_t>(plainLineCount());
    // With no selection, the word under the pointer becomes one, so Copy has something to act on.
    // This has to come before selectedText is read below to enable the entry.
    if (!selection_ && rowExists) selectWord(p.row, p.column);
    auto menu = std::make_unique<QMenu>(QStringLiteral("Terminal"), this);
    menu->setObjectName(QStringLiteral("terminalContextMenu"));
    const auto selected = selectedText();
    auto* copy = menu->addAction(uiText("Copy"), this, [this] { copySelection(); });
    copy->setEnabled(selected && !selected->empty());
    auto* copyLine = menu->addAction(uiText("Copy Line"));
    copyLine->setEnabled(rowExists);
    if (rowExists) {
        const auto line = wholeRowText(p.row);
        // The line is captured as it reads when the menu is built, so output arriving while the
        // menu is open does not change what Copy Line copies.
        connect(copyLine, &QAction::triggered, this, [this, line] { clipboard().setText(line); });
    }
    auto* visible = menu->addAction(uiText("Copy Visible"), this, [this] { copyText(visibleText(), "copy visible terminal"); });
    visible->setEnabled(plainLineCount() > 0);
    auto* all = menu->addAction(uiText("Copy All"), this, [this] {
        if (plainLineCount() == 0) {
            QApplication::beep();
            return;
        }
        copyText(allText(), "copy all terminal");
    });
    all->setEnabled(plainLineCount() > 0);
    auto* paste = menu->addAction(uiText("Paste"), this, [this] { pasteFromClipboard(); });
    paste->setEnabled(inputEnabled_);
    menu->addSeparator();
    menu->addAction(uiText("Select All"), this, [this] { selectAllLines(); });
    return menu;
}

// Canvas events.

bool TerminalTextView::TerminalCanvasView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Every key the shell needs stays here; only the letter shortcuts with Ctrl+Shift other than the
        // view's own copy, paste and select all are left to the application.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool ownCommand = key->key() == Qt::Key_C || key->key() == Qt::Key_V || key->key() == Qt::Key_A;
        if (!isCommandLetter(key) || ownCommand) {
            // Accepting the override makes Qt deliver the key as an ordinary key press instead of
            // matching it against shortcuts. That is how Ctrl+C reaches handleKeyDown even if the
            // application uses the same keys for an action.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void TerminalTextView::TerminalCanvasView::keyPressEvent(QKeyEvent* event) {
    if (owner_ != nullptr && owner_->handleKeyDown(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TerminalTextView::TerminalCanvasView::inputMethodEvent(QInputMethodEvent* event) {
    if (owner_ != nullptr) owner_->handleInputMethod(event);
    event->accept();
}

QVariant TerminalTextView::TerminalCanvasView::inputMethodQuery(Qt::InputMethodQuery query) const {
    // Tells the input method where the cursor cell is on the canvas, so its candidate window can
    // open beside it. Without a cursor the base class answers.
    if (query == Qt::ImCursorRectangle && owner_ != nullptr && cursor) {
        return QRectF(leftInset + static_cast<double>(cursor->column) * owner_->characterWidth_,
                      topInset + static_cast<double>(cursor->row) * owner_->rowHeight_, owner_->characterWidth_,
                      owner_->rowHeight_);
    }
    return QWidget::inputMethodQuery(query);
}

void TerminalTextView::TerminalCanvasView::mousePressEvent(QMouseEvent* event) {
    if (owner_ == nullptr) return;
    const auto now = event->timestamp();
    const auto point = event->position();
    const bool close = std::hypot(point.x() - lastPressPoint_.x(), point.y() - lastPressPoint_.y()) < 4;
    // Counts presses that follow each other closely in time and place, each compared with the one
    // just before it. With an interval of 400 ms, presses at 1000, 1300 and 1550 count 1, 2 and 3,
    // selecting first a word and then the line; further ones still select the line.
    clickCount_ = (clickCount_ > 0 && close && now - lastPressTime_ <= static_cast<std::uint64_t>(QApplication::doubleClickInterval()))
                      ? clickCount_ + 1
                      : 1;
    lastPressTime_ = now;
    lastPressPoint_ = point;
    auto button = TerminalMouseEvent::Button::left;
    if (event->button() == Qt::RightButton) button = TerminalMouseEvent::Button::right;
    if (event->button() == Qt::MiddleButton) button = TerminalMouseEvent::Button::middle;
    owner_->handleMouseDown(event, button, clickCount_);
    event->accept();
}

void TerminalTextView::TerminalCanvasView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The press that came with it has been counted already.
    event->accept();
}

void TerminalTextView::TerminalCanvasView::mouseMoveEvent(QMouseEvent* event) {
    if (owner_ != nullptr && event->buttons() != Qt::NoButton) owner_->handleMouseDragged(event);
}

void TerminalTextView::TerminalCanvasView::mouseReleaseEvent(QMouseEvent* event) {
    if (owner_ != nullptr) owner_->handleMouseUp(event);
}

void TerminalTextView::TerminalCanvasView::wheelEvent(QWheelEvent* event) {
    if (owner_ != nullptr && owner_->handleScrollWheel(event)) {
        event->accept();
        return;
    }
    // An ignored wheel event goes on to the parent widget, which leaves the normal scrolling to
    // the scroll area.
    event->ignore();
}

void TerminalTextView::TerminalCanvasView::contextMenuEvent(QContextMenuEvent* event) {
    if (owner_ == nullptr) return;
    // The menu is shown modally, and its unique_ptr lives until exec returns, so it is deleted
    // after the chosen action has run.
    if (auto menu = owner_->contextMenu(event->pos(), event->modifiers())) menu->exec(event->globalPos());
}

void TerminalTextView::TerminalCanvasView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (owner_ != nullptr) owner_->updateCursorBlinking();
}

void TerminalTextView::TerminalCanvasView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (owner_ != nullptr) owner_->updateCursorBlinking();
}

}  // namespace kestrix
