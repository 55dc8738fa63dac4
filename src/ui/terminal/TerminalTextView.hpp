#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetricsF>
#include <QPointF>
#include <QScrollArea>
#include <QTimer>

#include "session/TerminalSessionViewModel.hpp"
#include "shell/TerminalSemanticHighlighter.hpp"
#include "terminal/TerminalANSIEmulator.hpp"
#include "terminal/TerminalInputEvent.hpp"
#include "platform/Clipboard.hpp"

class QMenu;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class QInputMethodEvent;

namespace kestrix {

// One terminal session on screen: a scroll area whose canvas paints the emulator's snapshot rows (or a
// fallback text), the selection, search highlights and the cursor, and turns keys, mouse actions, copies
// and pastes into terminal input or clipboard text.
class TerminalTextView : public QScrollArea {
    Q_OBJECT

public:
    using Snapshot = TerminalANSIEmulator::Snapshot;
    using SemanticColorMode = TerminalSemanticHighlighter::Mode;
    using SemanticLineContext = TerminalSemanticHighlighter::SemanticLineContext;
    using SearchMatch = TerminalSessionViewModel::SearchMatch;

    struct GridPoint {
        std::int64_t row = 0;
        std::int64_t column = 0;
        friend bool operator==(const GridPoint&, const GridPoint&) = default;
    };

    struct GridSelection {
        GridPoint anchor;
        GridPoint extent;
        bool rectangular = false;
        bool isEmpty() const { return anchor == extent; }
        friend bool operator==(const GridSelection&, const GridSelection&) = default;
    };

    struct SearchHighlight {
        std::int64_t startColumn = 0;
        std::int64_t endColumn = 0;
        bool isFocused = false;
        friend bool operator==(const SearchHighlight&, const SearchHighlight&) = default;
    };

    struct SearchFocus {
        std::int64_t line = 0;
        std::int64_t location = 0;
        std::int64_t length = 0;
        friend bool operator==(const SearchFocus&, const SearchFocus&) = default;
    };

    struct SearchRange {
        std::int64_t location = 0;
        std::int64_t length = 0;
        friend bool operator==(const SearchRange&, const SearchRange&) = default;
    };

    // Everything one update shows.
    struct RenderInput {
        Snapshot renderSnapshot = Snapshot::blank(120, 32);
        std::int64_t renderVersion = 0;
        std::string fallbackText;
        SemanticColorMode semanticColorMode = SemanticColorMode::rich;
        bool cursorVisible = true;
        double fontSize = 12.5;
        double lineHeight = 0;
        double bottomInset = 0;
        int themeVariant = 0;
        // The search of the rows and how many hits it had found; a hit's line index is its row. The view reads the
        // hits of the rows it draws.
        std::shared_ptr<const TranscriptSearch> search;
        std::int64_t searchCount = 0;
        std::optional<std::int64_t> focusedSearchLine;
        std::optional<SearchRange> focusedSearchRange;
    };

    struct Viewport {
        std::int64_t columns = 0;
        std::int64_t rows = 0;
        friend bool operator==(const Viewport&, const Viewport&) = default;
    };

    class TerminalCanvasView;
    // A drawn row, built from a snapshot row or a fallback line.
    struct Row;

    explicit TerminalTextView(QWidget* parent = nullptr);
    ~TerminalTextView() override;

    // Handlers; the viewport and metric handlers are called on a later turn of the event loop.
    std::function<void(TerminalInputEvent)> inputHandler;
    std::function<void(std::int64_t columns, std::int64_t rows)> viewportHandler;
    std::function<void(std::int64_t lines, std::int64_t characters, double milliseconds)> renderMetricHandler;
    // Answers the paste confirmation; the default shows the modal warning.
    std::function<bool(const TerminalPastePayload&)> pasteConfirmation;

    bool inputEnabled() const { return inputEnabled_; }
    void setInputEnabled(bool enabled) { inputEnabled_ = enabled; }
    void setClipboard(std::shared_ptr<Clipboard> clipboard) { clipboard_ = std::move(clipboard); }
    void setAccentLight(const QColor& colour);

    // Rendering.
    using QScrollArea::update;
    void update(const RenderInput& input);
    std::optional<SemanticLineContext> semanticLineContext(std::int64_t row) const;
    std::optional<Viewport> computeViewport(double fontSize, double lineHeight, double bottomInset) const;
    void updateDocumentSize();
    void emitViewport();
    double characterWidth() const;
    double rowHeight() const;
    bool isScrolledToBottom() const;
    // The plain text of every row shown (snapshot or fallback), copied; plainLine reads one without a copy.
    std::vector<std::string> plainLines() const;
    std::size_t plainLineCount() const;
    std::string_view plainLine(std::int64_t row) const;
    const Snapshot& renderSnapshot() const { return renderSnapshot_; }
    TerminalCanvasView* canvas() const { return canvas_; }
    // Row builds since the view was made; the row cache keeps this low.
    std::int64_t rowBuildCount() const { return rowBuildCount_; }

    // Keys and focus.
    bool handleKeyDown(QKeyEvent* event);
    bool handleKeyEquivalent(QKeyEvent* event);
    void handleInputMethod(QInputMethodEvent* event);
    void updateCursorBlinking();
    void focusTerminal();

    // Mouse and selection.
    bool handleMouseDown(QMouseEvent* event, TerminalMouseEvent::Button button, int clickCount);
    void handleMouseDragged(QMouseEvent* event);
    void handleMouseUp(QMouseEvent* event);
    bool handleScrollWheel(QWheelEvent* event);
    GridPoint gridPointAt(QPointF point) const;
    GridPoint mouseCellAt(QPointF point) const;
    std::int64_t rowCellWidth(std::int64_t row) const;
    // Whether the row continues the line above it, wrapped at the right margin.
    bool continuesPreviousRow(std::int64_t row) const;
    void selectWord(std::int64_t row, std::int64_t column);
    void selectLine(std::int64_t row);
    void selectAllLines();
    void setSelection(std::optional<GridSelection> selection);
    const std::optional<GridSelection>& selection() const { return selection_; }
    void stopSelectionAutoscroll();
    bool isAutoscrolling() const { return autoscrollTimer_.isActive(); }
    bool performSelectionAutoscroll(QPointF point);

    // Paste, copy and the context menu.
    void pasteFromClipboard();
    // A middle click pastes the primary selection, through the same checks as any paste.
    void pastePrimarySelection();
    // Puts the selected text on the primary selection.
    void publishPrimarySelection();
    void requestPaste(const std::string& text);
    std::optional<std::string> snapshotRowText(std::int64_t row, std::int64_t startColumn, std::int64_t endColumn) const;
    std::optional<std::string> selectedText() const;
    std::optional<std::string> visibleText() const;
    std::optional<std::string> allText() const;
    void copySelection();
    void copyText(const std::optional<std::string>& text, const std::string& label);
    // The menu a right click at the canvas point shows; none while the mouse is reported.
    std::unique_ptr<QMenu> contextMenu(QPointF point, Qt::KeyboardModifiers modifiers);

public slots:
    // The Edit menu's commands, reached through the focus chain; they do what Ctrl+Shift+C, V and A do.
    void copy();
    void paste();
    void selectAll();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class TerminalCanvasView;

    const Row& rowAt(std::int64_t row);
    Row buildRow(std::int64_t row) const;
    Row buildFallbackRow(const std::string& line) const;
    void applyFonts(double fontSize);
    void scrollToBottom();
    // Where a view that follows the output scrolls to: the end, or the prompt's row at the view's foot.
    int followingScrollValue() const;
    void scrollToFocusedMatch(const std::optional<SearchFocus>& previous);
    void placeSearchMatchRows();
    // The highlights of the hits on a row, built when the row is first drawn after an update.
    const std::vector<SearchHighlight>& searchHighlightsOn(std::int64_t row);
    void clearSelection();
    void sendInput(TerminalInputEvent event);
    void sendMouse(TerminalMouseEvent::Kind kind, TerminalMouseEvent::Button button, QPointF point,
                   Qt::KeyboardModifiers modifiers);
    bool reportsMouse(Qt::KeyboardModifiers modifiers) const;
    void reportTerminalFocus(bool isFocused);
    QPointF autoscrollVelocity(QPointF point) const;
    void startSelectionAutoscroll();
    std::string wholeRowText(std::int64_t row) const;
    std::optional<std::string> joinedRows(std::int64_t first, std::int64_t last) const;
    bool confirmPaste(const TerminalPastePayload& payload);
    Clipboard& clipboard();

    TerminalCanvasView* canvas_;
    Snapshot renderSnapshot_ = Snapshot::blank(120, 32);
    std::int64_t lastRenderVersion_ = -1;
    double lastFontSize_ = 12.5;
    double lastLineHeight_ = 0;
    SemanticColorMode lastSemanticColorMode_ = SemanticColorMode::rich;
    bool lastCursorVisible_ = false;
    double lastBottomInset_ = 0;
    // A session line added while nothing else changes still shows.
    std::string lastFallbackText_;
    std::int64_t lastColumns_ = 120;
    std::int64_t lastRows_ = 32;
    int lastThemeVariant_ = -1;
    TerminalANSIEmulator::MouseTrackingMode mouseTrackingMode_ = TerminalANSIEmulator::MouseTrackingMode::disabled;
    bool mouseSGREnabled_ = false;
    bool focusReportingEnabled_ = false;
    std::optional<bool> lastReportedTerminalFocus_;
    std::optional<Viewport> lastEmittedViewport_;
    std::optional<TerminalANSIEmulator::CursorState> lastCursorState_;
    std::shared_ptr<const TranscriptSearch> lastSearch_;
    std::int64_t lastSearchCount_ = 0;
    std::optional<SearchFocus> lastFocusedSearchAnchor_;
    std::unordered_map<std::int64_t, std::vector<SearchHighlight>> searchHighlightsByRow_;
    std::unordered_set<std::int64_t> searchRows_;
    // The fallback text's lines, and which of them continue the line above; snapshot rows are read from the
    // snapshot.
    std::vector<std::string> fallbackPlainLines_;
    std::vector<bool> fallbackContinuations_;
    std::vector<std::shared_ptr<const Row>> fallbackRows_;
    std::map<std::int64_t, std::shared_ptr<const Row>> snapshotLineCache_;
    std::map<std::int64_t, std::size_t> snapshotLineCacheKeys_;
    std::unordered_map<std::size_t, std::shared_ptr<const Row>> rowsByKey_;
    mutable std::map<std::int64_t, std::optional<SemanticLineContext>> contextCache_;
    mutable TerminalSemanticHighlighter::LogicalLineMemo logicalLineMemo_;
    std::int64_t rowBuildCount_ = 0;
    bool inputEnabled_ = false;
    // Whether the view keeps to the bottom as output comes; cleared when the user scrolls away from it.
    bool followsOutput_ = true;
    bool adjustingScroll_ = false;
    QColor accentLight_;

    std::optional<GridSelection> selection_;
    std::optional<GridPoint> dragAnchor_;
    std::optional<QPointF> dragStartPoint_;
    bool dragUsesRectangularSelection_ = false;
    std::optional<QPointF> autoscrollPoint_;  // the last drag position, in viewport coordinates
    QTimer autoscrollTimer_;
    TerminalMouseEvent::Button lastMouseButton_ = TerminalMouseEvent::Button::left;

    std::array<QFont, 4> fonts_;  // regular, bold, italic, bold-italic
    std::array<QFontMetricsF, 4> metrics_{QFontMetricsF(QFont()), QFontMetricsF(QFont()), QFontMetricsF(QFont()),
                                          QFontMetricsF(QFont())};
    double characterWidth_ = 8;
    double rowHeight_ = 18;
    double ascent_ = 14;
    std::shared_ptr<Clipboard> clipboard_;
};

// The document view: draws the rows and takes keyboard focus.
class TerminalTextView::TerminalCanvasView : public QWidget {
    Q_OBJECT

public:
    explicit TerminalCanvasView(TerminalTextView* owner);

    bool usesSnapshotRendering = false;
    double topInset = 12;
    double leftInset = 16;
    std::int64_t columnCount = 120;
    std::optional<GridSelection> selection;
    std::optional<TerminalANSIEmulator::CursorState> cursor;
    bool cursorBlinkEnabled = false;
    bool cursorBlinkVisible = true;

    void setCursor(std::optional<TerminalANSIEmulator::CursorState> cursor);
    void restartBlinkTimer();
    bool isBlinking() const { return blinkTimer_.isActive(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    void drawSearchHighlights(QPainter& painter, const QRectF& dirty);
    void drawSelection(QPainter& painter, const QRectF& dirty);
    void drawRows(QPainter& painter, const QRectF& dirty);
    void drawCursor(QPainter& painter);

    friend class TerminalTextView;
    // Cleared by the owner before it goes, so late events during its destruction are ignored.
    TerminalTextView* owner_;
    QTimer blinkTimer_;
    // Multi-click counting: presses close in time and place count up.
    int clickCount_ = 0;
    std::uint64_t lastPressTime_ = 0;
    QPointF lastPressPoint_;
};

}  // namespace kestrix
