#pragma once

#include "terminal/TerminalANSIEmulator.hpp"
#include "terminal/TerminalLine.hpp"
#include "terminal/TerminalPromptTracker.hpp"
#include "terminal/TerminalVTParser.hpp"
#include "terminal/TextElement.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <bit>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The screen model: the emulator state and the operations the parser's events apply to it. It never sees
// bytes; Emulator feeds it through a VTParser.
namespace kestrix::TerminalANSIEmulator {

constexpr std::int64_t kMaximumRow = 19'999;
constexpr std::int64_t kMaximumColumn = 4'095;

// Like std::clamp, but a range with low above high gives low instead of being undefined.
template <typename T>
T clampValue(T value, T low, T high) {
    return value < low ? low : (value > high ? high : value);
}
constexpr std::int64_t kMaximumScrollback = 20'000;
// Scalars a cell's text element keeps: marks that would join past this are dropped.
constexpr std::size_t kMaximumClusterScalars = 16;

struct SavedTerminalState {
    CursorPosition cursor;
    Style style;
    CursorShape cursorShape = CursorShape::block;
    bool originMode = false;
    bool autoWrapEnabled = true;

    bool operator==(const SavedTerminalState&) const = default;
};

// Styles by index; index 0 is always the default style. Lookup goes through the style packed into two words, in
// an open-addressing table. A style with a truecolour foreground, no other colour and no attribute but bold, dim
// or italic is kept in its index alone (kInlineBit set) and never enters the table: output that gives each word a
// colour of its own then adds nothing to it. Palette and named colours are few, and stay in the table.
class StyleTable {
public:
    static constexpr std::uint32_t kInlineBit = 0x40000000u;
    static constexpr std::uint32_t kInlineBold = 1u << 26;
    static constexpr std::uint32_t kInlineDim = 1u << 27;
    static constexpr std::uint32_t kInlineItalic = 1u << 28;

    StyleTable();
    std::uint32_t intern(const Style& style) {
        if (const auto code = inlineIndex(style); code != 0) return code;
        return internKept(style);
    }
    Style operator[](std::uint32_t index) const { return isInline(index) ? inlineStyle(index) : styles_[index]; }
    // A style the table keeps: `index` is not inline.
    const Style& kept(std::uint32_t index) const { return styles_[index]; }
    // A space in this style counts as used (background, underline or inverse).
    bool marksSpaceUsed(std::uint32_t index) const { return !isInline(index) && marksUsed_[index] != 0; }
    // Styles kept in the table.
    std::size_t size() const { return styles_.size(); }
    void rebuild(std::vector<Style> styles);

    static bool isInline(std::uint32_t index) { return (index & kInlineBit) != 0; }
    // The index that holds the style itself; 0 when the style does not fit in one.
    static std::uint32_t inlineIndex(const Style& style);
    static Style inlineStyle(std::uint32_t index) {
        Style style;
        style.foreground = ANSIColor::rgb((index >> 16) & 0xFF, (index >> 8) & 0xFF, index & 0xFF);
        style.bold = (index & kInlineBold) != 0;
        style.dim = (index & kInlineDim) != 0;
        style.italic = (index & kInlineItalic) != 0;
        return style;
    }
    // The inline index of a truecolour foreground, given in its packed form, with the attribute bits above.
    static constexpr std::uint32_t inlineCode(std::uint32_t packedForeground, std::uint32_t attributes) {
        return kInlineBit | (packedForeground & 0x03FFFFFFu) | attributes;
    }

private:
    struct Key {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        bool operator==(const Key&) const = default;
    };
    static Key pack(const Style& style);
    std::uint32_t internKept(const Style& style);
    void grow();

    std::vector<Style> styles_;
    std::vector<Key> keys_;
    std::vector<std::uint8_t> marksUsed_;
    struct Slot {
        Key key;
        std::uint32_t index = 0;  // index + 1, 0 when empty
    };
    std::vector<Slot> slots_;
};

class ClusterTable {
public:
    static constexpr std::uint32_t kMissing = 0xFFFFFFFFu;

    std::uint32_t intern(std::string_view cluster);
    // The index of a cluster interned before; kMissing when there is none.
    std::uint32_t find(std::string_view cluster) const {
        const auto it = index_.find(cluster);
        return it == index_.end() ? kMissing : it->second;
    }
    // Grid columns of the cluster at `index`, worked out the first time they are asked for.
    int width(std::uint32_t index);
    const std::string& operator[](std::uint32_t index) const { return clusters_[index]; }
    std::size_t size() const { return clusters_.size(); }
    void rebuild(std::vector<std::string> clusters);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    std::vector<std::string> clusters_;
    std::vector<std::int8_t> widths_;  // -1 until known
    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> index_;
};

class Screen;

struct LocalStyleSlot {
    std::uint64_t generation = 0;
    std::uint32_t style = 0;
    std::uint32_t local = 0;
};

class ScreenBuffer {
public:
    ScreenBuffer();

    LineRing lines;
    std::int64_t nextLineID = 1;
    CursorPosition cursor;
    std::optional<CursorPosition> savedCursor;
    std::optional<SavedTerminalState> savedState;
    // Region rows count from the top of the visible screen (its last rowCount lines).
    std::int64_t scrollRegionTop = 0;
    std::int64_t scrollRegionBottom = 31;

    std::int64_t lineCount() const { return static_cast<std::int64_t>(lines.size()); }
    bool hasRow(std::int64_t row) const { return row >= 0 && row < lineCount(); }

    void ensureRow(std::int64_t row) {
        if (row >= 0 && row < lineCount()) return;
        growToRow(row);
    }
    void padLine(std::int64_t row, std::int64_t column, std::uint32_t style);
    std::vector<std::int64_t> allocateLineIDs(std::int64_t count);
    std::int64_t trimScrollback(std::int64_t maximumRows, bool force);
    std::int64_t removeTopLines(std::int64_t count);
    void removeLine(std::int64_t row);
    void removeLines(std::int64_t from, std::int64_t to, bool keepOneLine);
    void insertEmptyLines(std::int64_t at, std::int64_t count);
    Line makeEmptyLine();
    void growToRow(std::int64_t row);

    // Every change to a row's cells or wrap flag goes through here.
    Line& mutableLine(std::int64_t row) {
        markDirty(row);
        auto& line = lines[static_cast<std::size_t>(row)];
        line.stamp = 0;
        return line;
    }
    void setSoftWrapped(std::int64_t row, bool value) {
        if (!hasRow(row)) return;
        auto& line = lines[static_cast<std::size_t>(row)];
        if (line.softWrappedFromPrevious == value) return;
        mutableLine(row).softWrappedFromPrevious = value;
    }
    void touch(std::int64_t row) {
        const auto r = static_cast<std::size_t>(row < 0 ? 0 : row);
        if (r < cleanRows) cleanRows = r;
    }
    void touchAll() {
        cleanRows = 0;
        dirtyRows.clear();
    }
    // A row whose content changed in place; the rows around it keep their places.
    void markDirty(std::int64_t row) {
        const auto r = static_cast<std::size_t>(row < 0 ? 0 : row);
        if (r >= cleanRows) return;
        // Writes mostly go on in the row marked last.
        if (!dirtyRows.empty() && dirtyRows.back() == r) return;
        addDirtyRow(r);
    }
    void addDirtyRow(std::size_t r);

    // Cell storage of lines that left the top, reused for new lines so scrolling does not allocate. Lines freeze
    // in batches of one input chunk (hundreds of rows), so the pool keeps a chunk's worth.
    std::vector<std::vector<Cell>> spareCells;
    FrozenArena frozenArena;
    static constexpr std::size_t kMaximumSpareCells = 256;

    static constexpr std::size_t kMaximumDirtyRows = 16;
    // Since the last snapshot: rows at the top whose lines kept their places (apart from lines removed from
    // the top), rows among them changed in place, and lines removed from the top.
    std::size_t cleanRows = 0;
    std::vector<std::size_t> dirtyRows;
    std::size_t removedFromTop = 0;
};

class Screen : public VTEventHandler {
public:
    Screen(std::int64_t columns, std::int64_t rows, std::int64_t maximumBufferedRows);

    // --- state -------------------------------------------------------------------------------
    std::int64_t columnCount;
    std::int64_t rowCount;
    std::int64_t maximumBufferedRows;
    ScreenBuffer primaryScreen;
    ScreenBuffer alternateScreen;
    bool usingAlternateScreen = false;
    Style currentStyle;
    bool cursorHidden = false;
    CursorShape cursorShape = CursorShape::block;
    bool applicationCursorKeysEnabled = false;
    MouseTrackingMode mouseTrackingMode = MouseTrackingMode::disabled;
    bool mouseSGREnabled = false;
    bool focusReportingEnabled = false;
    bool originMode = false;
    bool autoWrapEnabled = true;
    bool bracketedPasteEnabled = false;

    // --- parser events -------------------------------------------------------------------------
    void printASCII(std::string_view run) override;
    void print(std::u32string_view run) override;
    void execute(char control) override;
    void escapeDispatch(std::string_view intermediates, char final) override;
    void controlSequence(const ControlSequence& sequence) override;
    void selectGraphicRendition(std::string_view parameters) override;
    void operatingSystemCommand(std::string_view payload) override;
    void deviceControlString(const DeviceControlString& string) override;
    // Around each chunk of input: the end writes the held character and trims the scrollback.
    void beginInput();
    void finishInput();

    // --- entry points ------------------------------------------------------------------------
    Snapshot makeSnapshot(bool showsCursor);
    void resize(std::int64_t columns, std::int64_t rows);
    void setMaximumBufferedRows(std::int64_t limit);
    // Takes the prompt anchor at the cursor when one is requested; true when it was taken.
    bool capturePendingPromptAnchor();
    // The next line feed on the main screen takes the line after the prompt on the cursor's row first: the
    // line a shell accepted at a return. A capture still waiting when the next is armed ends empty.
    void armSubmittedLineCapture();
    // The prompt the session learned, for reading the line after it.
    void setLearnedPrompt(LearnedPrompt prompt) { prompt_.setLearnedPrompt(std::move(prompt)); }
    // The captures taken or ended since the last call, in the order they were armed.
    std::vector<std::optional<std::string>> takeSubmittedLineCaptures();
    // Off: every snapshot rebuilds every row (tests compare both ways).
    void setSnapshotReuseEnabled(bool enabled) { snapshotReuseEnabled_ = enabled; }

    // --- prompt detection --------------------------------------------------------------------
    const PromptTracker& promptTracker() const { return prompt_; }
    PromptTracker& promptTracker() { return prompt_; }
    std::optional<std::int64_t> promptPrefixLength(const std::vector<Cell>& cells, std::int64_t limit) const;
    std::optional<CursorPosition> promptAnchorAtCursor() const;
    std::optional<std::string> editableInputText() const;
    std::optional<EditableRegion> editableRegion() const;
    std::optional<std::string> cursorLineText() const;

    // --- inspection ----------------------------------------------------------------------------
    ScreenBuffer& currentScreen() { return usingAlternateScreen ? alternateScreen : primaryScreen; }
    const ScreenBuffer& currentScreen() const { return usingAlternateScreen ? alternateScreen : primaryScreen; }
    std::string cellCharacter(const Cell& cell) const;
    Style cellStyle(const Cell& cell) const { return styles_[cell.style()]; }
    std::string rowText(std::int64_t row) const;
    std::int64_t usedLength(const Line& line) const;
    // A line's cells without thawing it: a frozen line is decoded into a buffer the next call reuses.
    const std::vector<Cell>& readCells(const Line& line) const;
    // The used length of cells[0, end).
    std::int64_t usedPrefix(const Cell* cells, std::int64_t end) const;
    // First row of the visible screen: the last rowCount lines of a grown primary screen.
    std::int64_t screenTop() const { return screenTopOf(currentScreen()); }
    std::vector<SoftWrapReflowMapping> reflowSoftWrappedLines(ScreenBuffer& screen, std::int64_t width);
    static CursorPosition mapPoint(std::int64_t row, std::int64_t column,
                                                  const std::vector<SoftWrapReflowMapping>& mappings);
    static std::vector<std::vector<Cell>> splitCells(const std::vector<Cell>& cells, std::int64_t width);
    std::size_t styleTableSize() const { return styles_.size(); }
    std::size_t clusterTableSize() const { return clusters_.size(); }

private:
    friend class ScreenTestAccess;

    // printing
    // Runs this short are written one cell at a time; longer ones are written in one loop.
    static constexpr std::int64_t kShortAppend = 8;
    // Writes as printAsciiRun would on `line`, the cursor's row, when `run` (1 … kShortAppend characters) fits on
    // it from the cursor, with the region's rows all there and the row's cells not frozen; without the checks
    // for wrapping.
    [[gnu::noinline]] void writeShortRun(Line& line, std::string_view run);
    // The common case of a short run, without a call on the way: appended where the row's cells end and have
    // room, or written over cells that cut no wide pair, in an interned style; the row is marked changed last.
    // False, with nothing changed, in any other case; `shortLine` is then the line when writeShortRun can take
    // the run.
    [[gnu::always_inline]] bool writeShortRunInPlace(std::string_view run, Line*& shortLine);
    [[gnu::noinline]] void appendFollowingRun(std::string_view run);
    // Any run that does not follow the last one at the end of its row.
    [[gnu::noinline, gnu::flatten]] void printASCIIChecked(std::string_view run);
    // Any run that is not short, or comes while a character is held or the prompt is redrawn.
    [[gnu::noinline]] void printASCIIAnyhow(std::string_view run);
    void dropAppendTarget() { appendCells_ = nullptr; }
    void printAsciiRun(std::string_view run);
    void holdScalar(char32_t scalar);
    void flushHeld() {
        if (holding_) writeHeld();
    }
    void writeHeld();
    // CSI Ps b: prints the last printed character Ps more times.
    void repeatLastCharacter(std::int64_t count);
    bool isSingleTextElement(std::string_view text);
    bool printScalarInPlace(char32_t scalar, int width);
    // Columns left after the cursor when its row ends at the cursor and printScalarInPlace would apply; -1
    // otherwise.
    std::int64_t inPlaceRoom();
    // Printable ASCII and plain ideographs appended at the cursor as printScalarInPlace would one by one;
    // `width` is their columns, which inPlaceRoom has found room for.
    void writeInPlace(char32_t first, std::u32string_view rest, std::int64_t width);
    void printElement(std::string_view element, std::uint32_t scalarCode, int width);
    void printCharacter(std::string_view element, std::uint32_t code, int width);
    void appendCombiningMark(std::string_view element);
    void clearWidePair(ScreenBuffer& screen, std::int64_t row, std::int64_t column, std::uint32_t style);
    static void clearWidePairCells(std::vector<Cell>& cells, std::size_t column, Cell blank);
    void horizontalTab();
    void index();
    void nextLine();
    void lineFeedWithBookkeeping();
    void lineFeed(ScreenBuffer& screen, bool isPrimary);
    bool completePendingWrapOn(ScreenBuffer& screen, bool isPrimary);
    void completePendingWrap();
    void moveCursorBackward(std::int64_t count);
    void trimUnforced();
    void trimForced();
    void moveDownOrScroll(ScreenBuffer& screen, bool isPrimary, bool markInsertedWrapped, bool& moved);
    // Equal bytes are an equal style. Unequal bytes may still be one (a cleared colour keeps its old value),
    // which interning finds; it then makes the bytes equal.
    std::uint32_t currentStyleIndex() {
        if (std::memcmp(&currentStyle, &currentStyleInterned_, sizeof(Style)) == 0) return currentStyleIndex_;
        return internCurrentStyle();
    }
    std::uint32_t internCurrentStyle();
    std::uint32_t characterCode(std::string_view element);

    // control sequences
    void saveCursor();
    void restoreCursor();
    void fullReset();
    void setScrollRegion(std::int64_t top, std::int64_t bottom);
    void cursorForward(std::int64_t n);
    void cursorUp(std::int64_t n);
    void cursorDown(std::int64_t n);
    void setCursorPosition(std::int64_t row, std::int64_t column);
    void setCursorRow(std::int64_t row);
    void clampCursor() {
        auto& screen = currentScreen();
        auto& cursor = screen.cursor;
        // The alternate screen's rows end at the screen's last row.
        const auto rows = usingAlternateScreen ? std::min(screen.lineCount(), rowCount) : screen.lineCount();
        // Most often the cursor is on a row there is and in a column of the screen: nothing to do.
        if (cursor.row >= 0 && cursor.row < rows && cursor.row <= kMaximumRow && cursor.column >= 0 &&
            cursor.column < columnCount && cursor.column <= kMaximumColumn) {
            return;
        }
        cursor.row = std::clamp<std::int64_t>(cursor.row, 0, lastRow());
        cursor.column = std::clamp<std::int64_t>(cursor.column, 0, maxColumn());
        screen.ensureRow(cursor.row);
    }
    std::int64_t maxColumn() const { return std::clamp<std::int64_t>(columnCount - 1, 0, kMaximumColumn); }
    std::int64_t lastRow() const {
        if (usingAlternateScreen) return std::clamp<std::int64_t>(rowCount - 1, 0, kMaximumRow);
        return std::clamp<std::int64_t>(std::max(primaryScreen.lineCount() - 1, rowCount - 1), 0, kMaximumRow);
    }
    std::int64_t regionTopRow(const ScreenBuffer& screen) const { return screenTopOf(screen) + screen.scrollRegionTop; }
    std::int64_t regionBottomRow(const ScreenBuffer& screen) const {
        return screenTopOf(screen) + screen.scrollRegionBottom;
    }
    std::int64_t screenTopOf(const ScreenBuffer& screen) const {
        if (&screen == &alternateScreen) return 0;
        return std::max<std::int64_t>(screen.lineCount() - rowCount, 0);
    }

    // attributes and modes
    void applySelectGraphicRendition(std::string_view parameters);
    // A list that is not a reset, when the lookup without a call found no kept transition: applies it, keeps it
    // when it may come again, and interns the style.
    [[gnu::noinline]] void applySelectGraphicRenditionLearning(std::string_view parameters);
    // A foreground list ("38;2;r;g;b" or "38;5;n", maybe after "1;") over a style it can be worked out from
    // without the list's values: applies it and returns true; false leaves everything as it was.
    bool applyForegroundList(std::string_view parameters);
    // The kept style of each palette foreground over the default style, plain then bold; 0 when not known yet.
    std::array<std::uint32_t, 512> paletteForegrounds_{};
    // The first of the kRenditionWays entries where a transition from `from` by `text` is kept.
    static std::size_t renditionSet(const std::uint64_t (&text)[3], std::uint32_t from);
    // The transition from `from` by `text` among a set's kRenditionWays entries; none when it is not kept.
    struct RenditionTransition;
    [[gnu::always_inline]] static inline const RenditionTransition* findRendition(const RenditionTransition* ways,
                                                                                 const std::uint64_t (&text)[3], std::uint32_t from);
    // Makes the style at `index` of the table the current one.
    void useStyleIndex(std::uint32_t index);
    [[gnu::noinline]] void useInlineStyle(std::uint32_t index);
    // Inline styles decoded lately, by a hash of their index; 0 is no inline index.
    struct InlineStyleSlot {
        std::uint32_t index = 0;
        Style style;
    };
    std::array<InlineStyleSlot, 16> inlineStyles_{};
    void applySelectGraphicRenditionUncached(std::string_view parameters);
    void applyGraphicRenditionCodes(const std::int64_t* codes, std::size_t size);
    void applyGraphicRenditionCode(std::int64_t code);
    void applyColonGraphicRendition(std::string_view piece);
    void setPrivateModes(const std::vector<std::int64_t>& values, bool enabled);
    void switchAlternateScreen(bool enabled);
    void clearAlternateScreen();

    // editing
    void eraseInDisplay(std::int64_t mode);
    void eraseInLine(std::int64_t mode);
    void eraseCharacters(std::int64_t n);
    void deleteCharacters(std::int64_t n);
    void insertBlankCharacters(std::int64_t n);
    void insertLines(std::int64_t n);
    void deleteLines(std::int64_t n);
    void scrollUp(std::int64_t n);
    void scrollDown(std::int64_t n);
    void reverseIndex();
    void repairWidePairs(ScreenBuffer& screen, std::int64_t row, std::uint32_t fillStyle);
    void trimLine(ScreenBuffer& screen, std::int64_t row);
    // The same when the cells from unusedFrom on are known to be unused.
    void trimLine(ScreenBuffer& screen, std::int64_t row, std::int64_t unusedFrom);
    void blankCells(ScreenBuffer& screen, std::int64_t row, std::int64_t from, std::int64_t to, std::uint32_t style);

    // line-editor redraw
    void completeReadlineRedraw(bool allowAtAnchor);
    bool eraseInLineRedrawCheck(std::optional<CursorPosition> anchor, std::optional<std::int64_t> endRow,
                                std::uint32_t eraseStyle);

    // reflow
    void clampAfterResize(ScreenBuffer& screen);
    void dropBlankRowsUnderCursor(std::int64_t top);
    void keepCursorsOnScreen(ScreenBuffer& screen);
    void fitAlternateScreen(std::int64_t limit);

    // snapshot
    std::optional<std::int64_t> pendingWrapCursorRow(bool showsCursor) const;
    std::int64_t snapshotLineCount() const;
    std::optional<std::int64_t> snapshotRowPromptLength(std::int64_t row, const Line* line, std::int64_t usedLen,
                                                        bool softWrapped) const;
    std::shared_ptr<const SnapshotLine> buildSnapshotLine(std::int64_t id, const Line* line, std::int64_t length,
                                                          bool isVirtual, std::optional<std::int64_t> prompt,
                                                          bool softWrapped, std::uint32_t blankStyle) const;
    void finishSnapshotLine(SnapshotLine& line) const;
    void compactTablesIfNeeded();

    // history storage
    void freezeLine(ScreenBuffer& screen, Line& line);
    // Freezes the lines just above row `from` (and above the screen) that changed since they were last frozen.
    void freezeHistory(std::int64_t from);
    // Freezes history lines that were thawed since: a few each call, or all of them.
    void sweepHistory(bool all);
    static constexpr std::int64_t kUnfrozenHistoryRows = 256;

    PromptTracker prompt_;
    bool submittedLineCaptureArmed_ = false;
    std::vector<std::optional<std::string>> submittedLineCaptures_;
    StyleTable styles_;
    ClusterTable clusters_;
    std::uint32_t currentStyleIndex_ = 0;
    Style currentStyleInterned_;
    // Graphic rendition lists seen before: the style index a short parameter text leads to from a style index.
    // Programs repeat a few lists, so most take one lookup instead of reading the codes and interning the
    // result. Programs also repeat them in the same order, so each entry names the one found after it last time:
    // that one is tried before the set is hashed, and fetched from memory while the text in between is read.
    // Cleared when the style table is rebuilt.
    struct RenditionTransition {
        static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
        // The parameters, zero padded (they hold no zero byte): kRenditionTextLimit bytes, which leave two bytes
        // of the last word for the index of the entry found next.
        std::uint64_t text[3] = {0, 0, 0};
        std::uint32_t from = kEmpty;
        std::uint32_t to = 0;

        static constexpr unsigned kNextShift = std::endian::native == std::endian::little ? 48 : 0;
        static constexpr std::uint64_t kTextMask = ~(std::uint64_t{0xFFFF} << kNextShift);
        std::size_t next() const { return static_cast<std::size_t>((text[2] >> kNextShift) & 0xFFFF); }
        void setNext(std::size_t slot) { text[2] = (text[2] & kTextMask) | (std::uint64_t{slot} << kNextShift); }
        bool matches(const std::uint64_t (&key)[3], std::uint32_t source) const {
            return from == source && text[0] == key[0] && text[1] == key[1] && (text[2] & kTextMask) == key[2];
        }
    };
    static constexpr unsigned kRenditionTransitionBits = 12;
    static constexpr std::size_t kRenditionTransitions = std::size_t{1} << kRenditionTransitionBits;
    static_assert(kRenditionTransitions <= 0x10000);
    static constexpr std::size_t kRenditionWays = 4;
    static constexpr std::size_t kRenditionTextLimit = sizeof(RenditionTransition::text) - 2;
    std::vector<RenditionTransition> renditionTransitions_;
    // The entry found last, and the one found after it last time.
    std::size_t lastRendition_ = 0;
    std::size_t expectedRendition_ = 0;
    // Links the entry at `slot` after the last one found, makes it the last, and fetches the entry it was followed
    // by last time.
    void followRendition(std::size_t slot) {
        auto* table = renditionTransitions_.data();
        table[lastRendition_].setNext(slot);
        lastRendition_ = slot;
        expectedRendition_ = table[slot].next();
        __builtin_prefetch(&table[expectedRendition_]);
    }
    // Truecolour lists seen lately, a bit per hash, forgotten every kTruecolourEpoch lists.
    static constexpr std::uint32_t kTruecolourEpoch = 2048;
    std::array<std::uint64_t, 64> truecolourSeen_{};
    std::uint32_t truecolourSightings_ = 0;
    // True when no list with the same hash was seen in this epoch; marks it seen.
    bool firstTruecolourSighting(const std::uint64_t (&text)[3]);
    std::vector<std::int64_t> valueScratch_;
    std::string markedParameters_;
    bool readingInput_ = false;
    // While a chunk of input is read, a short run appended where the cursor's row ended leaves that row as the
    // target of the next run: until any other event, the cells there are the cursor's, the row is already marked
    // changed, their room is known, and the style is interned (renditions intern the style they make).
    // `appendRoom_` counts the cells left before the capacity or the row's end.
    std::vector<Cell>* appendCells_ = nullptr;
    std::size_t appendRoom_ = 0;
    ScreenBuffer* appendScreen_ = nullptr;
    // The last printed character, held until the next one shows whether it continues the same text
    // element: a scalar, or the element's UTF-8 once it has more than one.
    char32_t heldScalar_ = 0;
    char32_t heldLast_ = 0;
    GraphemeState heldGrapheme_;
    bool holding_ = false;
    std::string heldCluster_;
    std::size_t heldScalars_ = 0;  // scalars in heldCluster_
    // The last text element printed, for REP: one scalar, or when that is 0 a cluster (empty for none).
    char32_t lastPrintedScalar_ = 0;
    std::string lastPrinted_;
    std::string elementScratch_;
    TextElementWalker walker_;
    std::size_t styleCompactionThreshold_ = 1u << 16;
    std::size_t clusterCompactionThreshold_ = 1u << 16;

    // The last snapshot, for sharing its unchanged rows.
    bool snapshotReuseEnabled_ = true;
    SnapshotLines lastSnapshotLines_;
    bool lastSnapshotAlternate_ = false;
    std::uint64_t nextStamp_ = 1;
    std::int64_t lastSpecialRows_[4] = {-1, -1, -1, -1};

    mutable std::vector<Cell> readScratch_;
    // The local index of each parser style a snapshot line build met: for a kept style, the build's generation
    // and the index, by its index; for an inline style, in an open-addressing table. Entries count only when they
    // carry that build's generation.
    mutable std::vector<std::uint64_t> keptStyleSlots_;
    mutable std::vector<LocalStyleSlot> localStyleSlots_;
    mutable std::vector<SnapshotSegment> segmentScratch_;
    mutable std::vector<std::uint32_t> styleScratch_;
    mutable std::string textScratch_;
    mutable std::vector<SnapshotCell> cellScratch_;
    mutable std::vector<std::uint32_t> clusterScratch_;
    mutable std::uint64_t localStyleGeneration_ = 0;
    std::size_t freezeSweep_ = 0;
};

}  // namespace kestrix::TerminalANSIEmulator
