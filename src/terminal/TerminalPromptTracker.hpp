#pragma once

#include "terminal/TerminalANSIEmulator.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrix::TerminalANSIEmulator {

struct CursorPosition {
    std::int64_t row = 0;
    std::int64_t column = 0;

    bool operator==(const CursorPosition&) const = default;
};

struct SoftWrapReflowMapping {
    std::int64_t oldStartRow = 0;
    std::vector<std::int64_t> oldRowLengths;
    std::int64_t newStartRow = 0;
    std::vector<std::int64_t> newRowLengths;

    bool operator==(const SoftWrapReflowMapping&) const = default;
};

class Screen;
struct Cell;

// A prompt of a shape no pattern knows, learned by the session: a row beginning with `stem` and, from the stem's
// last character on, reaching `sign` (a folder may lie between, as in "vm:/tmp>"). An empty stem: none.
struct LearnedPrompt {
    std::string stem;
    char sign = 0;
    bool operator==(const LearnedPrompt&) const = default;
};

// Where a point of a reflowed screen went.
CursorPosition mapReflowedPoint(std::int64_t row, std::int64_t column,
                                const std::vector<SoftWrapReflowMapping>& mappings);

// Where the shell's prompt ends and how a line editor is redrawing the input after it, worked out from what
// the screen reports and from reading its rows: the anchor after the prompt, a requested capture of it, and a
// redraw in progress. The screen asks it where input starts and whether a space or backspace only
// redisplays what is there.
class PromptTracker {
public:
    // --- views ----------------------------------------------------------------------------------
    const std::optional<CursorPosition>& anchor() const { return anchor_; }
    bool captureRequested() const { return captureRequested_; }
    const std::optional<CursorPosition>& redrawAnchor() const { return redrawAnchor_; }
    const std::optional<std::int64_t>& redrawEndRow() const { return redrawEndRow_; }
    bool redrawAwaitsCarriageReturn() const { return redrawAwaitsCarriageReturn_; }
    bool redrawSawVerticalMoveAfterReturn() const { return redrawSawVerticalMove_; }
    bool rightRedisplayPending() const { return rightRedisplay_; }
    std::int64_t ignoredBackspaces() const { return ignoredBackspaces_; }
    bool lastWasCarriageReturn() const { return lastWasCarriageReturn_; }
    // A redraw the screen must follow character by character.
    bool busy() const { return redrawAnchor_.has_value() || rightRedisplay_; }

    // --- prompt matching, reading the screen ------------------------------------------------------
    // Columns taken by a prompt at the start of `cells`, looking at no more than `limit` of them.
    std::optional<std::int64_t> promptPrefixLength(const Screen& screen, const std::vector<Cell>& cells,
                                                   std::int64_t limit) const;
    std::optional<CursorPosition> anchorAtCursor(const Screen& screen) const;
    std::optional<std::string> editableInputText(const Screen& screen) const;
    std::optional<EditableRegion> editableRegion(const Screen& screen) const;
    // The whole line after the prompt on the cursor's line, its soft-wrapped rows included; a copy of the
    // prompt drawn again at its start is left out. None on a line without a prompt.
    std::optional<std::string> submittedLineText(const Screen& screen) const;

    // --- what the screen reports -------------------------------------------------------------------
    void reset();
    void setAnchor(std::optional<CursorPosition> anchor);
    void setLearnedPrompt(LearnedPrompt prompt) { learnedPrompt_ = std::move(prompt); }
    void requestCapture();
    // A printed character; true when it is a space that only redisplays the input and prints nothing.
    bool printed(bool isSpace);
    // A backspace; true when it steps back over a swallowed space and moves nothing.
    bool backspace();
    void tab();
    // A line feed; `bare` when no carriage return came before it on the normal screen.
    void lineFeed(bool bare);
    // `onWrappedRow`: the cursor's row continues the one above by a soft wrap.
    void carriageReturn(CursorPosition cursor, bool onWrappedRow = false);
    // The cursor went to the start of a line some other way (next line).
    void returnedToLineStart(CursorPosition cursor);
    void otherControl();
    void escapeOrSequence() { lastWasCarriageReturn_ = false; }
    void index();
    void cursorMovedUp(std::int64_t oldRow);
    void cursorForward(std::int64_t parameter);
    void cursorBackward();
    // Rows left the top of the screen; positions above it are forgotten.
    void linesRemoved(std::int64_t removed);
    void reflowed(const std::vector<SoftWrapReflowMapping>& mappings);
    // Positions above row `top`, the screen's first, move down to it.
    void keepOnScreen(std::int64_t top);
    // The line editor finished a redraw: input starts again at `anchor` when there is one.
    void redrawCompleted(std::optional<CursorPosition> anchor);
    // An erase to the end of the line cleared the rows of a redraw.
    void redrawErased();
    void clearRedraw();

private:
    std::optional<std::int64_t> learnedPromptLength(const std::vector<Cell>& cells, std::size_t examined) const;
    std::string collectText(const Screen& screen, std::int64_t fromRow, std::int64_t fromColumn, std::int64_t toRow,
                            std::int64_t toColumn) const;

    std::optional<CursorPosition> anchor_;
    LearnedPrompt learnedPrompt_;
    bool captureRequested_ = false;
    std::optional<CursorPosition> redrawAnchor_;
    std::optional<std::int64_t> redrawEndRow_;
    bool redrawAwaitsCarriageReturn_ = false;
    bool redrawSawVerticalMove_ = false;
    bool rightRedisplay_ = false;
    std::int64_t ignoredBackspaces_ = 0;
    bool lastWasCarriageReturn_ = false;
};

}  // namespace kestrix::TerminalANSIEmulator
