/*
 * Draws a terminal session as a scrolling grid of character cells. update() takes one frame of
 * input, keeps either the emulator's snapshot or wrapped fallback text, and then resizes the
 * canvas, scrolls it and reports the grid size. Painting pulls from there: the canvas asks rowAt()
 * for the rows in the dirty area, and a row is built when no cached one has the same content key.
 * Fonts set the cell size that layout, scrolling and painting all share, so applyFonts() has to
 * run before any of them. followsOutput_ carries the decision to stay at the bottom from one frame
 * to the next.
 */
#include "ui/terminal/TerminalTextView.hpp"

#include "platform/Hasher.hpp"
#include "platform/qt/QtClipboard.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

#include <QDir>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include "terminal/TerminalTextColumns.hpp"
#include "terminal/TextElement.hpp"
#include "ui/terminal/TerminalTextViewRow.hpp"
#include "ui/terminal/TerminalViewColors.hpp"

namespace kestrix {

namespace {

namespace C = TerminalViewColors;

// The scroll arithmetic uses this inset while the canvas paints with its own topInset; the two
// have to agree, or a row is scrolled to a place other than where it is drawn.
constexpr double topInsetPoints = 12;
// In pixels. With a following position of 500, a scroll value of 494 still counts as the bottom
// and 493 does not.
constexpr double scrolledToBottomTolerance = 6;

// JetBrains Mono from the Debian package, registered once when fontconfig does not list it already.
QString terminalFontFamily() {
    // Initialised on the first call and kept for the life of the process, so a font installed
    // later is not noticed. The font database needs the GUI application object to exist by then.
    static const QString family = [] {
        const QString wanted = QStringLiteral("JetBrains Mono");
        if (QFontDatabase::families().contains(wanted)) return wanted;
        const QDir folder(QStringLiteral("/usr/share/fonts/truetype/jetbrains-mono"));
        for (const auto& file : folder.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
            QFontDatabase::addApplicationFont(folder.filePath(file));
        }
        // Asked again because registering a file can fail and the folder can be missing or empty;
        // the system's fixed font then stands in.
        if (QFontDatabase::families().contains(wanted)) return wanted;
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return family;
}

using CellLook = TerminalCellLook;

// The relative luminance of an sRGB colour, from 0 for black to 1 for white. Alpha is ignored, so
// a translucent colour has to be composed over its ground first.
double relativeLuminance(const QColor& colour) {
    auto channel = [](double value) { return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The opaque colour that appears when a translucent one is painted on the terminal background. At
// an alpha of 0.34 each channel is 34% of the colour and 66% of the background, and contrast has
// to be judged on that mixture.
QColor composedOverBackground(const QColor& colour) {
    const auto alpha = colour.alphaF();
    const auto& base = C::terminalBackground;
    return QColor::fromRgbF(colour.redF() * alpha + base.redF() * (1 - alpha), colour.greenF() * alpha + base.greenF() * (1 - alpha),
                            colour.blueF() * alpha + base.blueF() * (1 - alpha));
}

// The ratio runs from 1 for equal luminance to 21 for black on white, (1 + 0.05) / (0 + 0.05). The
// order of the arguments does not matter.
double contrastRatio(const QColor& a, const QColor& b) {
    const auto la = relativeLuminance(a);
    const auto lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Dark text on the dimmed cell backgrounds (htop's black on cyan) would vanish: below a contrast of 2.5
// the text takes the light or the dark theme text colour, whichever reads better there.
QColor legibleOn(const QColor& text, const QColor& background) {
    // Both colours are composed for the measurement only; text that passes is returned as it came,
    // with its alpha.
    const auto ground = composedOverBackground(background);
    if (contrastRatio(composedOverBackground(text), ground) >= 2.5) return text;
    return contrastRatio(C::textPrimary, ground) >= contrastRatio(C::background, ground) ? C::textPrimary : C::background;
}

// Turns an emulator style into what the painter needs. The steps build on each other: inverse
// picks text and fill, hidden or dim then changes the text, a prompt replaces the text colour, and
// the contrast check comes last because it needs the final pair.
CellLook textAttributes(const TerminalANSIEmulator::SnapshotStyle& style, bool isPrompt, const QColor& accentLight) {
    CellLook look;
    const QColor fg = style.foreground ? C::ansiColor(*style.foreground, accentLight) : C::textPrimary;
    const std::optional<QColor> bg =
        style.background ? std::optional<QColor>(C::ansiColor(*style.background, accentLight)) : std::nullopt;
    QColor text;
    if (!style.inverse) {
        text = fg;
        if (bg) look.background = C::withAlpha(*bg, 0.34);
    } else {
        // An inverse cell gets a fill even when its style names no colours, since fg falls back to
        // the theme's text colour. Its text takes the cell's background colour, or the theme's
        // when there is none.
        text = bg.value_or(C::background);
        look.background = C::withAlpha(fg, 0.34);
    }
    if (style.hidden) {
        text = look.background.value_or(C::background);
    } else if (style.dim) {
        text = C::withAlpha(text, 0.7);
    }
    // Hidden text skips both this line and the contrast check below; either one could give it a
    // colour that stands out from its cell.
    if (isPrompt && !style.hidden) text = style.dim ? C::withAlpha(accentLight, 0.82) : accentLight;
    if (!style.hidden && look.background) text = legibleOn(text, *look.background);
    look.foreground = text;
    // The value is an index into fonts_ and metrics_: 0 regular, 1 bold, 2 italic, 3 bold italic.
    // applyFonts() fills the arrays in that order.
    look.font = static_cast<std::uint8_t>((style.bold ? 1 : 0) | (style.italic ? 2 : 0));
    // A double underline counts as an underline too, because drawRows() looks for the second line
    // only after it has found the first.
    look.underline = style.underline || style.doubleUnderline;
    look.doubleUnderline = style.doubleUnderline;
    if (look.underline && style.underlineColor) look.underlineColor = C::ansiColor(*style.underlineColor, accentLight);
    look.strikethrough = style.strikethrough;
    return look;
}

// Appends one character to the row's runs.
void appendCell(TerminalTextView::Row& row, std::int64_t column, int width, std::string_view character, const CellLook& look,
                const QFontMetricsF* metrics) {
    // A run of its own goes to any character that is not one ASCII byte in one cell. Its glyph may
    // come from a fallback font with another advance, so it must not shift the characters after
    // it.
    const bool single = width != 1 || character.size() != 1 || static_cast<unsigned char>(character[0]) >= 0x80;
    if (!single && !row.runs.empty()) {
        auto& last = row.runs.back();
        // Joins only a direct neighbour with the same look. For "ls" at columns 0 and 1, the "s"
        // finds 0 + 1 == 1 and the run becomes "ls" with two cells; after a skipped cell the sum
        // no longer matches and a new run starts.
        if (!last.single && last.column + last.cells == column && last.look == look) {
            last.text += QLatin1Char(character[0]);
            ++last.cells;
            return;
        }
    }
    TerminalTextView::Row::Run run;
    run.column = column;
    run.cells = width;
    run.text = QString::fromUtf8(character.data(), static_cast<qsizetype>(character.size()));
    run.look = look;
    run.single = single;
    // Measured for single characters alone, and with the metrics of the run's own font; drawRows()
    // compares it with the cell width to decide on shrinking.
    if (single && metrics != nullptr) run.advance = metrics->horizontalAdvance(run.text);
    row.runs.push_back(std::move(run));
}

// Lays out the ASCII runs once, so repaints only draw their glyphs.
void prepareRuns(TerminalTextView::Row& row, const std::array<QFont, 4>& fonts) {
    // The layout is made for an untransformed painter and the font of the run's look. Painting
    // with another font would make Qt lay the text out again. Plain format keeps shell output such
    // as "<b>" from being read as markup.
    for (auto& run : row.runs) {
        if (run.single) continue;
        run.prepared = QStaticText(run.text);
        run.prepared.setTextFormat(Qt::PlainText);
        run.prepared.prepare(QTransform(), fonts[run.look.font]);
    }
}

// A role replaces the text colour in every case but the background only when it has one, so a
// cell's own fill shows through under roles without.
void applyRole(CellLook& look, TerminalSemanticHighlighter::Role role, const QColor& accentLight) {
    const auto colours = C::roleColors(role, accentLight);
    look.foreground = colours.foreground;
    if (colours.background) look.background = colours.background;
}

// The rows a line takes in a view of `columns` cells.
std::vector<std::string> wrappedFallbackLine(const std::string& line, std::int64_t columns) {
    // Without a known width the line stays whole. At four columns "abcdef" becomes "abcd" and
    // "ef". A two-cell character that finds one cell left moves to the next row as a whole, and
    // the used > 0 test keeps a character wider than the view from leaving an empty row before it.
    if (columns <= 0) return {line};
    std::vector<std::string> pieces{std::string()};
    std::int64_t used = 0;
    for (const auto character : terminalCharacters(line)) {
        const auto width = terminalCellWidth(character);
        if (used + width > columns && used > 0) {
            pieces.emplace_back();
            used = 0;
        }
        pieces.back().append(character);
        used += width;
    }
    return pieces;
}

// Empty text counts as blank.
bool isBlankText(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

}  // namespace

// The canvas is created first because almost everything below configures it or reads it.
TerminalTextView::TerminalTextView(QWidget* parent)
    : QScrollArea(parent), canvas_(new TerminalCanvasView(this)), accentLight_(C::defaultAccentLight) {
    setFrameShape(QFrame::NoFrame);
    // The grid follows the visible width, so nothing is ever wider than the view.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // updateDocumentSize() sets the canvas size; a resizable widget would be fitted to the
    // viewport by the scroll area instead, and the history would have no height to scroll through.
    setWidgetResizable(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, C::terminalBackground);
    palette.setColor(QPalette::Base, C::terminalBackground);
    setPalette(palette);
    setAutoFillBackground(true);
    viewport()->setAutoFillBackground(true);
    setWidget(canvas_);
    setFocusProxy(canvas_);
    // Thin light knobs on the terminal's own background, no arrow buttons.
    const auto scrollBarStyle = QStringLiteral(
        "QScrollBar { background: #0A0A0F; border: none; margin: 0; }"
        "QScrollBar:vertical { width: 10px; } QScrollBar:horizontal { height: 10px; }"
        "QScrollBar::handle { background: rgba(228, 228, 240, 70); border-radius: 4px; margin: 2px; }"
        "QScrollBar::handle:vertical { min-height: 24px; } QScrollBar::handle:horizontal { min-width: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }");
    verticalScrollBar()->setStyleSheet(scrollBarStyle);
    horizontalScrollBar()->setStyleSheet(scrollBarStyle);
    // Has to come before updateDocumentSize() at the end, which multiplies by the row height found
    // here.
    applyFonts(lastFontSize_);
    // A view at the bottom stays there whatever changes the document's height; any other scroll decides anew.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // The blank band over the top inset at the bottom (see paintEvent) is drawn away once scrolled off.
        if (canvas_->usesSnapshotRendering && renderSnapshot_.screenTopLine > 0) canvas_->update();
        // setValue() emits valueChanged before it returns, so the flag is still set when
        // scrollToBottom() causes the change and the decision is not taken again halfway through
        // it.
        if (!adjustingScroll_) followsOutput_ = isScrolledToBottom();
    });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (followsOutput_) scrollToBottom();
    });
    autoscrollTimer_.setInterval(1000 / 60);
    connect(&autoscrollTimer_, &QTimer::timeout, this, [this] {
        // The timer ends itself once the drag is over or has no point left to scroll towards.
        if (!dragAnchor_ || !autoscrollPoint_) {
            stopSelectionAutoscroll();
            return;
        }
        // The point is kept in viewport coordinates and mapped anew on each tick: the canvas moves
        // under a resting pointer, so the same point falls on other rows as the view scrolls.
        const auto point = canvas_->mapFrom(viewport(), *autoscrollPoint_);
        if (!performSelectionAutoscroll(point)) stopSelectionAutoscroll();
    });
    updateDocumentSize();
}

// The canvas is a child widget and is deleted by the base class, after this class's members are
// gone. With owner_ null its paintEvent() stops before it reads any of them.
TerminalTextView::~TerminalTextView() {
    stopSelectionAutoscroll();
    canvas_->owner_ = nullptr;
}

// Built snapshot rows hold colours derived from the accent, and the key in rowAt() does not
// include it. The three caches are therefore emptied together; otherwise rows in the old accent
// would be found again.
void TerminalTextView::setAccentLight(const QColor& colour) {
    if (colour == accentLight_) return;
    accentLight_ = colour;
    snapshotLineCache_.clear();
    rowsByKey_.clear();
    snapshotLineCacheKeys_.clear();
    canvas_->update();
}

// Made on first use, unless clipboard_ already holds one by then.
Clipboard& TerminalTextView::clipboard() {
    if (!clipboard_) clipboard_ = std::make_shared<QtClipboard>();
    return *clipboard_;
}

double TerminalTextView::characterWidth() const { return characterWidth_; }
double TerminalTextView::rowHeight() const { return rowHeight_; }

// Takes the size as an argument but the extra line spacing from lastLineHeight_, which has to be
// set before the call. Rows already built keep text laid out in the old fonts, so update() also
// drops them when the style changes.
void TerminalTextView::applyFonts(double fontSize) {
    QFont regular(terminalFontFamily());
    regular.setFamilies({terminalFontFamily(), QStringLiteral("Noto Color Emoji"), QStringLiteral("Droid Sans Fallback")});
    // Qt rejects a pixel size of zero or less, hence the minimum of 1. Sizes are whole pixels:
    // 12.5 becomes 13.
    regular.setPixelSize(std::max(1, static_cast<int>(std::lround(fontSize))));
    regular.setStyleHint(QFont::Monospace);
    regular.setKerning(false);
    // No ligatures: "->" stays two cells with two glyphs.
    regular.setStyleStrategy(QFont::PreferNoShaping);
    // An empty style name of its own: the painter would otherwise take the widget font's ("Regular"), which
    // picks the regular face whatever the weight asks for, and bold would be drawn regular.
    regular.setStyleName(QString());
    fonts_[0] = regular;
    fonts_[1] = regular;
    fonts_[1].setBold(true);
    fonts_[2] = regular;
    fonts_[2].setItalic(true);
    // Copied from the bold font, so this one is bold and italic, as index 3 in CellLook::font
    // demands.
    fonts_[3] = fonts_[1];
    fonts_[3].setItalic(true);
    metrics_ = {QFontMetricsF(fonts_[0]), QFontMetricsF(fonts_[1]), QFontMetricsF(fonts_[2]), QFontMetricsF(fonts_[3])};
    const QFontMetricsF& metrics = metrics_[0];
    // Cell width and row height are divisors in the layout and in painting, so neither may fall
    // below 1. With a line spacing of 17.2 and an extra of 2, a row is 18 + 2 = 20 pixels high and
    // the baseline moves down by 1, half of the extra.
    characterWidth_ = std::max(1.0, metrics.horizontalAdvance(QStringLiteral("W")));
    rowHeight_ = std::max(1.0, std::ceil(metrics.lineSpacing()) + lastLineHeight_);
    ascent_ = metrics.ascent() + lastLineHeight_ / 2;
}

// The end of the document, unless the cursor's row would sit above the view there: a grid taller than
// the view (the AI overlays took room the shell's rows still fill) ends in blank rows under the prompt,
// so the view stops with the prompt's row at its foot instead.
int TerminalTextView::followingScrollValue() const {
    // Example with rows of 20, a viewport of 300, a canvas of 1224 and the cursor on row 30: end
    // is 924 and the row's top is 612, so it would be out of sight above the view. The result is
    // 612 + 20 + 12 - 300 = 344, which shows 344 to 644 with the prompt near the foot. The cursor
    // is read from the snapshot, so this also holds while update() keeps it hidden.
    const int end = std::max(0, canvas_->height() - viewport()->height());
    if (!canvas_->usesSnapshotRendering || !renderSnapshot_.cursor) return end;
    const double rowTop = topInsetPoints + static_cast<double>(renderSnapshot_.cursor->row) * rowHeight_;
    if (rowTop >= end) return end;
    const double foot = rowTop + rowHeight_ + topInsetPoints - viewport()->height();
    return std::clamp(static_cast<int>(std::ceil(foot)), 0, end);
}

// Measured against the following position and not the scroll bar's maximum, since the two differ
// when blank rows lie under the prompt.
bool TerminalTextView::isScrolledToBottom() const {
    return verticalScrollBar()->value() >= followingScrollValue() - scrolledToBottomTolerance;
}

void TerminalTextView::scrollToBottom() {
    // While the flag is set the valueChanged handler leaves followsOutput_ alone; it is set to
    // true explicitly once the bar has moved.
    adjustingScroll_ = true;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(followingScrollValue());
    adjustingScroll_ = false;
    followsOutput_ = true;
}

// Moves the view only when the focused match differs from the one before. Otherwise each new frame
// of output would pull a user who has scrolled away back to the match.
void TerminalTextView::scrollToFocusedMatch(const std::optional<SearchFocus>& previous) {
    const auto& anchor = lastFocusedSearchAnchor_;
    if (!anchor || (previous && *previous == *anchor)) return;
    // placeSearchMatchRows() has to run first: a row it turned down no longer shows the searched
    // text, and the view stays where it is.
    if (!searchRows_.contains(anchor->line)) return;
    const double visibleHeight = viewport()->height();
    const auto y = std::max(0.0, static_cast<double>(anchor->line) * rowHeight_ + topInsetPoints -
                                     std::max(visibleHeight * 0.33, 2 * rowHeight_));
    horizontalScrollBar()->setValue(0);
    // adjustingScroll_ is not set here, so the handler decides anew: a scroll that lands above the
    // bottom ends the following of output.
    verticalScrollBar()->setValue(static_cast<int>(std::lround(y)));
}

std::size_t TerminalTextView::plainLineCount() const {
    return canvas_->usesSnapshotRendering ? renderSnapshot_.lines.size() : fallbackPlainLines_.size();
}

// The view points into the current lines and must not be kept past the next update(). A row out of
// range gives the same empty result as an empty line.
std::string_view TerminalTextView::plainLine(std::int64_t row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= plainLineCount()) return {};
    if (canvas_->usesSnapshotRendering) return renderSnapshot_.lines[static_cast<std::size_t>(row)].plainText;
    return fallbackPlainLines_[static_cast<std::size_t>(row)];
}

std::vector<std::string> TerminalTextView::plainLines() const {
    std::vector<std::string> lines;
    lines.reserve(plainLineCount());
    for (std::size_t row = 0; row < plainLineCount(); ++row) lines.emplace_back(plainLine(static_cast<std::int64_t>(row)));
    return lines;
}

// The first row continues nothing. fallbackContinuations_ has one entry for each fallback row, so
// the range check on the line count covers it too.
bool TerminalTextView::continuesPreviousRow(std::int64_t row) const {
    if (row <= 0 || static_cast<std::size_t>(row) >= plainLineCount()) return false;
    if (canvas_->usesSnapshotRendering) return renderSnapshot_.lines[static_cast<std::size_t>(row)].isSoftWrappedFromPrevious;
    return fallbackContinuations_[static_cast<std::size_t>(row)];
}

// Applies one frame. The order matters: remember the input, set margins and fonts, replace the
// lines, drop what was derived from the old ones, and only then place matches, size the canvas and
// scroll.
void TerminalTextView::update(const RenderInput& input) {
    const auto previousVersion = lastRenderVersion_;
    // Taken before anything changes, because new margins or a new canvas height can move the
    // scroll bar and with it followsOutput_.
    const bool wasAtBottom = followsOutput_;
    std::optional<SearchFocus> anchor;
    // An anchor needs both the line and the range; with one of them missing no match is focused.
    if (input.focusedSearchLine && input.focusedSearchRange) {
        anchor = SearchFocus{*input.focusedSearchLine, input.focusedSearchRange->location, input.focusedSearchRange->length};
    }
    const bool searchUnchanged =
        input.search == lastSearch_ && input.searchCount == lastSearchCount_ && anchor == lastFocusedSearchAnchor_;
    const bool styleChanged = input.fontSize != lastFontSize_ || input.lineHeight != lastLineHeight_ ||
                              input.themeVariant != lastThemeVariant_ || input.semanticColorMode != lastSemanticColorMode_;
    const auto& snapshot = input.renderSnapshot;
    const auto newCursor = input.cursorVisible ? snapshot.cursor : std::nullopt;
    // An unchanged frame ends here. The snapshot's lines are not compared, so whoever fills the
    // input has to change renderVersion when their content changes, or the view keeps the old
    // text.
    if (input.renderVersion == lastRenderVersion_ && !styleChanged && input.cursorVisible == lastCursorVisible_ &&
        input.bottomInset == lastBottomInset_ && snapshot.columns == lastColumns_ && snapshot.rows == lastRows_ &&
        snapshot.mouseTrackingMode == mouseTrackingMode_ && snapshot.mouseSGREnabled == mouseSGREnabled_ &&
        snapshot.focusReportingEnabled == focusReportingEnabled_ && newCursor == lastCursorState_ && searchUnchanged &&
        input.fallbackText == lastFallbackText_) {
        return;
    }
    // Saved for scrollToFocusedMatch(), which needs the focus from before this frame.
    const auto previousAnchor = lastFocusedSearchAnchor_;
    // The fields are set before the work starts because applyFonts(), computeViewport() and the
    // row builders read them rather than the input.
    lastRenderVersion_ = input.renderVersion;
    lastFontSize_ = input.fontSize;
    lastLineHeight_ = input.lineHeight;
    lastSemanticColorMode_ = input.semanticColorMode;
    lastCursorVisible_ = input.cursorVisible;
    lastThemeVariant_ = input.themeVariant;
    lastBottomInset_ = input.bottomInset;
    lastFallbackText_ = input.fallbackText;
    lastColumns_ = snapshot.columns;
    lastRows_ = snapshot.rows;
    mouseTrackingMode_ = snapshot.mouseTrackingMode;
    mouseSGREnabled_ = snapshot.mouseSGREnabled;
    // Compared before the field below is overwritten. A switch of focus reporting in either
    // direction forgets the last report, which belonged to the former setting.
    if (snapshot.focusReportingEnabled != focusReportingEnabled_) lastReportedTerminalFocus_.reset();
    focusReportingEnabled_ = snapshot.focusReportingEnabled;
    lastCursorState_ = newCursor;
    lastSearch_ = input.search;
    lastSearchCount_ = input.searchCount;
    lastFocusedSearchAnchor_ = anchor;
    const int bottomMargin = static_cast<int>(std::lround(input.bottomInset));
    // Can resize the viewport and so reach updateDocumentSize() and emitViewport() while the old
    // lines are still in place; lastBottomInset_ must already hold the new value by then.
    if (viewportMargins().bottom() != bottomMargin) setViewportMargins(0, 0, 0, bottomMargin);
    QElapsedTimer clock;
    clock.start();
    if (styleChanged) applyFonts(input.fontSize);

    // The snapshot's rows are read where they are: a frame costs the rows that changed, not the history.
    const bool hasContent = std::any_of(snapshot.lines.begin(), snapshot.lines.end(), [](const TerminalANSIEmulator::SnapshotLine& line) {
        return !isBlankText(line.plainText);
    });
    // Fallback text is shown only while the snapshot has nothing but blank lines. When both are
    // blank the snapshot wins, and its cursor with it.
    if (!hasContent && !isBlankText(input.fallbackText)) {
        std::string text = input.fallbackText;
        std::string normalised;
        // Both a CR LF pair and a lone CR become one line feed: "a\r\nb\rc" turns into "a\nb\nc".
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') {
                normalised += '\n';
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            } else {
                normalised += text[i];
            }
        }
        fallbackPlainLines_.clear();
        fallbackRows_.clear();
        fallbackContinuations_.clear();
        // A line wider than the view wraps onto the rows below, as the shell's own output does.
        const auto columns = computeViewport(input.fontSize, input.lineHeight, input.bottomInset)
                                 .value_or(Viewport{lastColumns_, lastRows_})
                                 .columns;
        // Splits at each line feed. An empty line gets one space, and text that ends in a line
        // feed ends with such a row: "a\n" gives "a" and " ".
        std::size_t start = 0;
        while (true) {
            const auto end = normalised.find('\n', start);
            auto line = normalised.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (line.empty()) line = " ";
            auto pieces = wrappedFallbackLine(line, columns);
            // The three lists grow together and share one index. A line of 25 letters at 20
            // columns adds rows of 20 and 5, marked false and true as continuations. The row is
            // built before its piece is moved away.
            for (std::size_t piece = 0; piece < pieces.size(); ++piece) {
                fallbackRows_.push_back(std::make_shared<const Row>(buildFallbackRow(pieces[piece])));
                fallbackPlainLines_.push_back(std::move(pieces[piece]));
                fallbackContinuations_.push_back(piece > 0);
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // A blank snapshot takes the place of the old one, so that no cursor or screen position of
        // the former screen affects scrolling in fallback mode.
        renderSnapshot_ = Snapshot::blank(lastColumns_, lastRows_);
        snapshotLineCache_.clear();
        rowsByKey_.clear();
        snapshotLineCacheKeys_.clear();
        canvas_->usesSnapshotRendering = false;
    } else {
        renderSnapshot_ = snapshot;
        // Otherwise the caches stay, and that is what lets unchanged rows survive from frame to
        // frame.
        if (styleChanged || !canvas_->usesSnapshotRendering) {
            snapshotLineCache_.clear();
            rowsByKey_.clear();
            snapshotLineCacheKeys_.clear();
        }
        fallbackRows_.clear();
        fallbackPlainLines_.clear();
        fallbackContinuations_.clear();
        canvas_->usesSnapshotRendering = true;
    }
    // Both caches are keyed by positions in the previous lines; kept any longer, they would give a
    // row the context of whatever stood there before.
    contextCache_.clear();
    logicalLineMemo_.byStart.clear();
    const auto lineCount = static_cast<std::int64_t>(plainLineCount());
    // Rows of indexes that are gone, and rows no index uses any more once there are many, are dropped.
    snapshotLineCache_.erase(snapshotLineCache_.lower_bound(lineCount), snapshotLineCache_.end());
    // Cut at the same bound as the rows, so an index has either both a key and a row or neither.
    snapshotLineCacheKeys_.erase(snapshotLineCacheKeys_.lower_bound(lineCount), snapshotLineCacheKeys_.end());
    // With 100 indexed rows the map is rebuilt once it holds more than 456. Rows are shared, so
    // clearing the map frees only those that no index refers to.
    if (rowsByKey_.size() > 2 * snapshotLineCache_.size() + 256) {
        rowsByKey_.clear();
        for (const auto& [index, row] : snapshotLineCache_) rowsByKey_.emplace(snapshotLineCacheKeys_[index], row);
    }
    std::int64_t characters = 0;
    if (canvas_->usesSnapshotRendering) {
        // A row that stores no cells is one ASCII character per byte.
        for (const auto& line : renderSnapshot_.lines) {
            characters += static_cast<std::int64_t>(line.storedCells.empty() ? line.plainText.size() : countTextElements(line.plainText));
        }
    } else {
        for (const auto& line : fallbackPlainLines_) characters += static_cast<std::int64_t>(countTextElements(line));
    }

    setSelection(selection_);
    canvas_->setCursor(lastCursorState_);
    canvas_->columnCount = lastColumns_;
    updateCursorBlinking();
    // Rows move under the matches as output arrives.
    if (!searchUnchanged || lastSearchCount_ > 0) placeSearchMatchRows();
    // The scrolling below depends on the canvas height, so the new size has to be set first.
    updateDocumentSize();
    canvas_->update();
    // A version below zero marks the first frame, which starts at the bottom. The focused match is
    // handled afterwards, so a newly chosen match wins over following the output.
    if (previousVersion < 0 || wasAtBottom) scrollToBottom();
    scrollToFocusedMatch(previousAnchor);
    emitViewport();
    const double milliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // Posted to the event loop, so the handler runs after update() has returned and cannot
    // re-enter it; with this as context the call is dropped if the view is destroyed first. The
    // time does not include painting.
    QTimer::singleShot(0, this, [this, lineCount, characters, milliseconds] {
        if (renderMetricHandler) renderMetricHandler(lineCount, characters, milliseconds);
    });
}

// A matched line is the row of its index; a row whose text is no longer the one searched (the view shows the
// fallback text, or the rows moved since) is left without highlights.
void TerminalTextView::placeSearchMatchRows() {
    searchRows_.clear();
    searchHighlightsByRow_.clear();
    if (!lastSearch_) return;
    const auto rowCount = static_cast<std::int64_t>(plainLineCount());
    for (const auto& line : lastSearch_->matchedLines()) {
        // Stopping here instead of skipping relies on matched lines sorted by index and by first
        // hit. lastSearchCount_ limits how many hits are shown, so a line whose first hit lies
        // beyond it ends the list.
        if (line.firstHit >= lastSearchCount_ || line.index >= rowCount) break;
        const auto text = plainLine(line.index);
        // Trailing spaces of the row are left out of the comparison, so "ls   " still matches
        // "ls". In a row of spaces alone the search returns npos, npos + 1 wraps to 0, and the
        // text compared is empty.
        if (text.substr(0, std::min(text.size(), text.find_last_not_of(' ') + 1)) != line.text) continue;
        searchRows_.insert(line.index);
    }
}

// Builds a row's highlights when it is first painted and keeps them, an empty result included,
// until placeSearchMatchRows() clears the map. The returned reference is good no longer than that.
const std::vector<TerminalTextView::SearchHighlight>& TerminalTextView::searchHighlightsOn(std::int64_t row) {
    static const std::vector<SearchHighlight> none;
    if (!searchRows_.contains(row) || !lastSearch_) return none;
    if (const auto built = searchHighlightsByRow_.find(row); built != searchHighlightsByRow_.end()) return built->second;
    auto& highlights = searchHighlightsByRow_[row];
    const auto* matched = lastSearch_->line(row);
    if (matched == nullptr) return highlights;
    const auto characters = terminalCharacters(matched->text);
    const auto units = static_cast<std::int64_t>(toUTF16(matched->text).size());
    for (const auto& hit : lastSearch_->hitsOf(*matched)) {
        // Hits are given in UTF-16 units of the matched text; one that reaches outside it is
        // skipped.
        if (hit.location < 0 || hit.length < 0 || hit.location + hit.length > units) continue;
        // Character offsets of the UTF-16 bounds; a bound inside a character does not convert.
        std::optional<std::int64_t> lower;
        std::optional<std::int64_t> upper;
        // The loop goes one step past the last character so that a hit ending at the end of the
        // line finds its upper bound. In "a😀b" the characters start at units 0, 1 and 3: a hit at
        // 3 of length 1 gives characters 2 to 3, while a bound at 2 falls inside the emoji and
        // drops the hit.
        std::int64_t unit = 0;
        for (std::size_t i = 0; i <= characters.size(); ++i) {
            if (unit == hit.location) lower = static_cast<std::int64_t>(i);
            if (unit == hit.location + hit.length) upper = static_cast<std::int64_t>(i);
            if (i < characters.size()) unit += utf16Length(characters[i]);
        }
        if (!lower || !upper) continue;
        const bool focused = lastFocusedSearchAnchor_ && hit.lineIndex == lastFocusedSearchAnchor_->line &&
                             hit.location == lastFocusedSearchAnchor_->location && hit.length == lastFocusedSearchAnchor_->length;
        // Character offsets become cell columns here, so wide characters before the hit push the
        // highlight to the right place.
        highlights.push_back({prefixCellWidth(*lower, characters), prefixCellWidth(*upper, characters), focused});
    }
    return highlights;
}

std::optional<TerminalTextView::SemanticLineContext> TerminalTextView::semanticLineContext(std::int64_t row) const {
    // A row found to have no context is remembered as well. update() clears this cache and the
    // memo shared between rows whenever the lines change.
    if (const auto found = contextCache_.find(row); found != contextCache_.end()) return found->second;
    auto context = TerminalSemanticHighlighter::semanticLineContext(renderSnapshot_.lines, row, &logicalLineMemo_);
    contextCache_.emplace(row, context);
    return context;
}

// The two unnamed parameters have no effect: the cell size comes from characterWidth_ and
// rowHeight_, so applyFonts() must already have run for the size in question.
std::optional<TerminalTextView::Viewport> TerminalTextView::computeViewport(double, double, double bottomInset) const {
    const double cw = characterWidth_;
    const double rh = rowHeight_;
    // The width the vertical scroll bar leaves once history makes it show, so that its coming and going keeps
    // the grid.
    const auto* bar = verticalScrollBar();
    const double barWidth = bar->isVisibleTo(this) ? 0 : std::max(0, bar->sizeHint().width());
    const double width = viewport()->width() - barWidth;
    // The viewport's margin has already taken the bottom inset off. It is added back here because
    // the row count below subtracts the inset passed in, which would otherwise count twice.
    const double height = viewport()->height() + lastBottomInset_;
    // Too small for a single cell, as during a first layout; callers then keep the last known
    // grid.
    if (width < 32 + cw || height < 24 + rh) return std::nullopt;
    // A width of 832 and cells of 8 give (832 - 32) / 8 = 100 columns. The minimum of 20 columns,
    // like that of 8 rows below, means the grid can be larger than a very small view.
    const auto columns = std::max<std::int64_t>(20, static_cast<std::int64_t>(std::floor(std::max(width - 32, cw) / cw)));
    // Every row that fits between the insets is a row of the grid.
    const auto rows = std::max<std::int64_t>(8, static_cast<std::int64_t>(std::floor(std::max(rh, height - bottomInset - 24) / rh)));
    return Viewport{columns, rows};
}

void TerminalTextView::updateDocumentSize() {
    const double visibleHeight = viewport()->height();
    // Covers at least the grid's rows, so a short history still leaves room for the whole screen.
    auto n = std::max<std::int64_t>(static_cast<std::int64_t>(plainLineCount()), lastRows_);
    if (n == 0) n = 1;
    // Scrolled to the bottom, the screen's first row sits at the top inset and the history lies above it.
    const auto screenTop = canvas_->usesSnapshotRendering ? std::max<std::int64_t>(renderSnapshot_.screenTopLine, 0) : 0;
    n = std::max(n, screenTop + lastRows_);
    // The last term matters when the view's height is not a whole number of rows. With the screen
    // starting at row 100 of 130, rows of 20 and a view of 630, the second term gives 2624 and the
    // bottom would be at 1994, showing a strip of history. The third gives 2630, so the bottom is
    // at 2000, 12 pixels above the screen's first row.
    const auto height = std::max({visibleHeight, static_cast<double>(n) * rowHeight_ + 24,
                                  static_cast<double>(screenTop) * rowHeight_ + visibleHeight});
    canvas_->resize(viewport()->width(), static_cast<int>(std::ceil(height)));
}

void TerminalTextView::emitViewport() {
    const auto size = computeViewport(lastFontSize_, lastLineHeight_, lastBottomInset_).value_or(Viewport{lastColumns_, lastRows_});
    // Resizing by a few pixels often leaves columns and rows as they were, and the handler then
    // hears nothing.
    if (lastEmittedViewport_ == size) return;
    lastEmittedViewport_ = size;
    // Posted, so a handler that reacts by feeding in a new frame does not run in the middle of a
    // layout or an update().
    QTimer::singleShot(0, this, [this, size] {
        if (viewportHandler) viewportHandler(size.columns, size.rows);
    });
}

void TerminalTextView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    updateDocumentSize();
    emitViewport();
}

bool TerminalTextView::viewportEvent(QEvent* event) {
    // The base class goes first, and its answer is passed on unchanged. Overlap with resizeEvent()
    // does no harm, since emitViewport() leaves out a size it has already reported.
    const bool handled = QScrollArea::viewportEvent(event);
    // Scroll bars coming and going change the visible area without resizing the view.
    if (event->type() == QEvent::Resize) {
        updateDocumentSize();
        emitViewport();
    }
    return handled;
}

TerminalTextView::Row TerminalTextView::buildFallbackRow(const std::string& line) const {
    Row row;
    const auto characters = terminalCharacters(line);
    const auto ranges = TerminalSemanticHighlighter::plainLineRanges(line, lastSemanticColorMode_);
    const auto base = textAttributes({}, false, accentLight_);
    const auto& metrics = metrics_;
    // Two positions are kept because they drift apart: column counts cells for drawing, units
    // counts UTF-16 units for the semantic ranges. A two-cell character of one unit moves them by
    // 2 and 1.
    std::int64_t column = 0;
    std::int64_t units = 0;
    for (const auto character : characters) {
        auto look = base;
        for (const auto& range : ranges) {
            if (units >= range.location && units < range.location + range.length) applyRole(look, range.role, accentLight_);
        }
        const auto width = terminalCellWidth(character);
        // A character without width gets no run, but its units still count below, or the ranges
        // after it would be applied too early.
        if (width > 0) appendCell(row, column, width, character, look, &metrics[look.font]);
        column += width;
        units += utf16Length(character);
    }
    prepareRuns(row, fonts_);
    return row;
}

TerminalTextView::Row TerminalTextView::buildRow(std::int64_t index) const {
    Row row;
    if (index < 0 || index >= static_cast<std::int64_t>(renderSnapshot_.lines.size())) return row;
    const auto& line = renderSnapshot_.lines[static_cast<std::size_t>(index)];
    const auto context = semanticLineContext(index);
    std::vector<TerminalSemanticHighlighter::SemanticRange> ranges;
    if (context) ranges = TerminalSemanticHighlighter::snapshotLineRanges(line, *context, utf16Length(line.plainText), lastSemanticColorMode_);
    // A line without stored cells holds one ASCII byte per cell, so the text can be indexed by
    // column directly; columns past its end are read as spaces.
    const bool plain = line.storedCells.empty();
    const auto count = static_cast<std::int64_t>(line.cellCount());
    const auto& metrics = metrics_;
    std::int64_t units = 0;
    std::string character;
    for (std::int64_t column = 0; column < count; ++column) {
        const auto cell = line.cell(static_cast<std::size_t>(column));
        // The second half of a wide character; the cell before it has already been given a width
        // of 2.
        if (cell.isWideContinuation) continue;
        if (plain) {
            character.assign(1, static_cast<std::size_t>(column) < line.plainText.size() ? line.plainText[static_cast<std::size_t>(column)] : ' ');
        } else {
            character = line.character(static_cast<std::size_t>(column));
        }
        const int width = (column + 1 < count && line.cell(static_cast<std::size_t>(column + 1)).isWideContinuation) ? 2 : 1;
        auto look = textAttributes(line.styleAt(cell.styleIndex), cell.isPrompt, accentLight_);
        for (const auto& range : ranges) {
            if (units >= range.location && units < range.location + range.length) applyRole(look, range.role, accentLight_);
        }
        // Advanced after the range tests, which compare where the character starts. A character
        // inside several ranges takes its colour from the last one.
        units += utf16Length(character);
        if (character.empty()) continue;
        appendCell(row, column, width, character, look, &metrics[look.font]);
    }
    prepareRuns(row, fonts_);
    return row;
}

// Hands out a built row for painting. The reference stays good while rows of other indexes are
// fetched, and drawRows() relies on that; the next update() may end it.
const TerminalTextView::Row& TerminalTextView::rowAt(std::int64_t index) {
    static const Row empty;
    if (!canvas_->usesSnapshotRendering) {
        if (index < 0 || index >= static_cast<std::int64_t>(fallbackRows_.size())) return empty;
        return *fallbackRows_[static_cast<std::size_t>(index)];
    }
    if (index < 0 || index >= static_cast<std::int64_t>(renderSnapshot_.lines.size())) return empty;
    const auto& line = renderSnapshot_.lines[static_cast<std::size_t>(index)];
    const auto context = semanticLineContext(index);
    // The key has to cover whatever buildRow() reads from the line, its context and the settings.
    // A new input that changes a row's look must be added here too, or cached rows would keep the
    // old look. The accent is the exception, handled by setAccentLight().
    std::size_t key = std::hash<std::string_view>{}(line.plainText);
    hashCombine(key, line.segments.size());
    // Replaces -0.0 by 0.0, as the two compare equal but differ in their bits; the same goes for
    // the line height.
    hashCombine(key, lastFontSize_ == 0 ? 0.0 : lastFontSize_);
    hashCombine(key, lastLineHeight_ == 0 ? 0.0 : lastLineHeight_);
    hashCombine(key, lastThemeVariant_);
    hashCombine(key, static_cast<int>(lastSemanticColorMode_));
    // Presence goes in separately from content, so that a missing context, or below it a missing
    // table header, does not look like an empty one.
    hashCombine(key, context.has_value());
    if (context) {
        hashCombine(key, context->logicalText);
        hashCombine(key, context->utf16Offset);
        hashCombine(key, context->tableHeaderText.has_value());
        hashCombine(key, context->tableHeaderText.value_or(std::string()));
        hashCombine(key, context->isInsideDiffHunk);
    }
    for (std::size_t i = 0; i < line.segments.size(); ++i) {
        hashCombine(key, line.segmentText(i));
        hashCombine(key, line.segmentStyle(i).hash());
        hashCombine(key, line.segments[i].isPrompt);
    }
    // Cells of other characters carry their own look; their count and continuations go in too.
    for (const auto& cell : line.storedCells) {
        hashCombine(key, cell.code);
        hashCombine(key, cell.isWideContinuation);
    }
    const auto cachedKey = snapshotLineCacheKeys_.find(index);
    const auto cached = snapshotLineCache_.find(index);
    if (cachedKey != snapshotLineCacheKeys_.end() && cachedKey->second == key && cached != snapshotLineCache_.end()) {
        return *cached->second;
    }
    // Output that scrolls moves every row to a new index; a row already built for the same key is reused.
    std::shared_ptr<const Row> row;
    // When one line of output scrolls in, the text of row 41 moves to row 40 and is found here
    // under its old key. Runs store columns but no row number, so several indexes can share one
    // row.
    if (const auto moved = rowsByKey_.find(key); moved != rowsByKey_.end()) {
        row = moved->second;
    } else {
        ++rowBuildCount_;
        row = std::make_shared<const Row>(buildRow(index));
        rowsByKey_.emplace(key, row);
    }
    snapshotLineCacheKeys_[index] = key;
    snapshotLineCache_[index] = row;
    return *row;
}

// Canvas.

TerminalTextView::TerminalCanvasView::TerminalCanvasView(TerminalTextView* owner) : QWidget(owner), owner_(owner) {
    setObjectName(QStringLiteral("terminalCanvas"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Qt does not clear the area before painting, so paintEvent() has to fill the whole dirty
    // rectangle itself, and does so first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    // Only the interval is set here; restartBlinkTimer() decides whether the timer runs.
    blinkTimer_.setInterval(600);
    connect(&blinkTimer_, &QTimer::timeout, this, [this] {
        cursorBlinkVisible = !cursorBlinkVisible;
        update();
    });
}

void TerminalTextView::TerminalCanvasView::setCursor(std::optional<TerminalANSIEmulator::CursorState> next) {
    // A cursor that did not change keeps its blink phase. One that moved is shown at once and
    // starts a full interval, so it does not vanish while someone types.
    const bool same = cursor == next;
    cursor = next;
    if (same) return;
    if (!cursorBlinkVisible) {
        cursorBlinkVisible = true;
    }
    restartBlinkTimer();
    update();
}

void TerminalTextView::TerminalCanvasView::restartBlinkTimer() {
    // Stopping first makes a restart begin a whole interval. When blinking is not wanted, or the
    // canvas is hidden, the cursor is put back to visible below so that it does not stay in its
    // dark phase.
    blinkTimer_.stop();
    if (cursorBlinkEnabled && cursor && window() != nullptr && isVisible()) {
        blinkTimer_.start();
        return;
    }
    if (!cursorBlinkVisible) {
        cursorBlinkVisible = true;
        update();
    }
}

void TerminalTextView::TerminalCanvasView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // While the canvas was hidden the timer was refused a start, so it gets another chance here.
    restartBlinkTimer();
}

void TerminalTextView::TerminalCanvasView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRectF dirty = event->rect();
    painter.fillRect(dirty, TerminalViewColors::terminalBackground);
    if (owner_ == nullptr) return;
    // Highlights and selection go under the text and the cursor over it. Their fills and those of
    // the cells are translucent, so a match can still be seen below a coloured cell.
    drawSearchHighlights(painter, dirty);
    drawSelection(painter, dirty);
    drawRows(painter, dirty);
    drawCursor(painter);
    // At the bottom the screen starts below the top inset: no sliver of the history shows above it.
    const auto top = owner_->verticalScrollBar()->value();
    // Painted last because it has to cover rows already drawn. In a document scrolled to 2000 with
    // rows of 20, row 99 spans 1992 to 2012 and would show in the 12 pixels above row 100.
    if (usesSnapshotRendering && owner_->renderSnapshot_.screenTopLine > 0 && top > 0 &&
        top >= owner_->verticalScrollBar()->maximum()) {
        painter.fillRect(QRectF(0, top, width(), topInset), TerminalViewColors::terminalBackground);
    }
}

void TerminalTextView::TerminalCanvasView::drawSearchHighlights(QPainter& painter, const QRectF& dirty) {
    if (owner_->searchRows_.empty()) return;
    const double rh = owner_->rowHeight_;
    const double cw = owner_->characterWidth_;
    // Turns the dirty area into rows: with rows of 20 and an inset of 12, a top edge at 112 gives
    // row 5. The lower bound is rounded up, which may add a row that the painter clips away.
    const auto first = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor((dirty.top() - topInset) / rh)));
    const auto last = std::min<std::int64_t>(static_cast<std::int64_t>(owner_->plainLineCount()) - 1,
                                             static_cast<std::int64_t>(std::ceil((dirty.bottom() - topInset) / rh)));
    const auto focused = TerminalViewColors::withAlpha(owner_->accentLight_, 0.28);
    const auto other = TerminalViewColors::withAlpha(TerminalViewColors::systemYellow, 0.16);
    for (auto row = first; row <= last; ++row) {
        for (const auto& highlight : owner_->searchHighlightsOn(row)) {
            const auto span = highlight.endColumn - highlight.startColumn;
            // A hit without width still gets one cell, so it can be seen.
            const double width = span > 1 ? cw * static_cast<double>(span) : cw;
            painter.fillRect(QRectF(leftInset + static_cast<double>(highlight.startColumn) * cw,
                                    topInset + static_cast<double>(row) * rh, width, rh),
                             highlight.isFocused ? focused : other);
        }
    }
}

void TerminalTextView::TerminalCanvasView::drawSelection(QPainter& painter, const QRectF&) {
    if (!selection) return;
    auto start = selection->anchor;
    auto end = selection->extent;
    // A drag upwards or to the left has its extent before its anchor; the swap puts the two in
    // reading order, and works on copies, so the selection itself keeps its direction.
    if (end.row < start.row || (end.row == start.row && end.column < start.column)) std::swap(start, end);
    if (start.row == end.row && start.column > end.column) std::swap(start.column, end.column);
    const double rh = owner_->rowHeight_;
    const double cw = owner_->characterWidth_;
    const auto colour = TerminalViewColors::withAlpha(owner_->accentLight_, 0.22);
    const auto lineCount = static_cast<std::int64_t>(owner_->plainLineCount());
    for (auto row = start.row; row <= end.row && row < lineCount; ++row) {
        if (row < 0) continue;
        const auto length = owner_->rowCellWidth(row);
        // Columns a up to but not including b are filled. A drag from row 2, column 5 to row 4,
        // column 3 fills row 2 from 5 to its end, all of row 3 and columns 0 to 2 of row 4. A
        // rectangular selection uses the same columns on each row, cut at the row's length.
        std::int64_t a = 0;
        std::int64_t b = 0;
        if (selection->rectangular) {
            a = start.column;
            b = std::min(length, end.column);
        } else if (row == start.row) {
            a = start.column;
            b = row == end.row ? end.column : length;
        } else if (row == end.row) {
            b = end.column;
        } else {
            b = length;
        }
        // Reached on an empty row, or one that ends before a rectangle's left edge.
        if (b <= a) continue;
        painter.fillRect(QRectF(leftInset + static_cast<double>(a) * cw, topInset + static_cast<double>(row) * rh,
                                static_cast<double>(b - a) * cw, rh),
                         colour);
    }
}

void TerminalTextView::TerminalCanvasView::drawRows(QPainter& painter, const QRectF& dirty) {
    const double rh = owner_->rowHeight_;
    const double cw = owner_->characterWidth_;
    const auto count = usesSnapshotRendering ? static_cast<std::int64_t>(owner_->renderSnapshot_.lines.size())
                                             : static_cast<std::int64_t>(owner_->fallbackRows_.size());
    const auto first = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor((dirty.top() - topInset) / rh)));
    const auto last = std::min<std::int64_t>(count - 1, static_cast<std::int64_t>(std::ceil((dirty.bottom() - topInset) / rh)));
    // Also keeps the size passed to reserve() from going negative when there are no rows.
    if (first > last) return;
    std::vector<const Row*> rows;
    rows.reserve(static_cast<std::size_t>(last - first + 1));
    // Fetched once up front because the rows are walked twice, for the fills and for the text.
    for (auto r = first; r <= last; ++r) rows.push_back(&owner_->rowAt(r));
    // Backgrounds of all rows first, so no row's fill covers the descenders of the row above.
    for (auto r = first; r <= last; ++r) {
        const double y = topInset + static_cast<double>(r) * rh;
        for (const auto& run : rows[static_cast<std::size_t>(r - first)]->runs) {
            if (!run.look.background) continue;
            painter.fillRect(QRectF(leftInset + static_cast<double>(run.column) * cw, y, static_cast<double>(run.cells) * cw, rh),
                             *run.look.background);
        }
    }
    // Matches no font index, so the first run sets the font; after that it is set only where it
    // changes.
    int currentFont = -1;
    for (auto r = first; r <= last; ++r) {
        const double y = topInset + static_cast<double>(r) * rh;
        const double baseline = y + owner_->ascent_;
        for (const auto& run : rows[static_cast<std::size_t>(r - first)]->runs) {
            if (run.look.font != currentFont) {
                currentFont = run.look.font;
                painter.setFont(owner_->fonts_[run.look.font]);
            }
            const double x = leftInset + static_cast<double>(run.column) * cw;
            const double width = static_cast<double>(run.cells) * cw;
            painter.setPen(run.look.foreground);
            // Half a pixel of excess is let through as rounding. A two-cell character in 16 pixels
            // with an advance of 20 is drawn at a scale of 0.8.
            if (run.single && run.advance > width + 0.5) {
                // A fallback glyph wider than its cells is shrunk into them, centred on the row.
                const double scale = width / run.advance;
                painter.save();
                // With the origin at the middle of the row, scaling pulls the glyph towards that
                // middle, and the baseline is given relative to it.
                painter.translate(x, y + rh / 2);
                painter.scale(scale, scale);
                painter.drawText(QPointF(0, owner_->ascent_ - rh / 2), run.text);
                painter.restore();
            } else if (!run.single) {
                // Static text is placed by its top edge and drawText() by its baseline. Half of
                // the extra line height is added here because ascent_ already contains it, which
                // puts both kinds of run on one baseline.
                painter.drawStaticText(QPointF(x, y + owner_->lastLineHeight_ / 2), run.prepared);
            } else {
                painter.drawText(QPointF(x, baseline), run.text);
            }
            if (run.look.underline) {
                const auto colour = run.look.underlineColor.value_or(run.look.foreground);
                painter.fillRect(QRectF(x, baseline + 1.5, width, 1), colour);
                if (run.look.doubleUnderline) painter.fillRect(QRectF(x, baseline + 3.5, width, 1), colour);
            }
            if (run.look.strikethrough) painter.fillRect(QRectF(x, y + rh / 2, width, 1), run.look.foreground);
        }
    }
}

void TerminalTextView::TerminalCanvasView::drawCursor(QPainter& painter) {
    if (!cursor || !cursorBlinkVisible) return;
    const double rh = owner_->rowHeight_;
    const double cw = owner_->characterWidth_;
    // A cursor column at or past the grid's width is drawn in the last cell: with 80 columns, 80
    // becomes 79. A grid of one column or none uses column 0, which also keeps the clamp's upper
    // bound from falling below its lower.
    const auto column = columnCount <= 1 ? 0 : std::clamp<std::int64_t>(cursor->column, 0, columnCount - 1);
    const QRectF cell(leftInset + static_cast<double>(column) * cw, topInset + static_cast<double>(cursor->row) * rh, cw, rh);
    const auto& accent = owner_->accentLight_;
    using Shape = TerminalANSIEmulator::CursorState::Shape;
    switch (cursor->shape) {
        case Shape::block: {
            // The cursor is painted over the text, so the block is translucent to keep its
            // character readable.
            painter.fillRect(cell, TerminalViewColors::withAlpha(accent, 0.3));
            painter.setPen(QPen(TerminalViewColors::withAlpha(accent, 0.7), 1));
            painter.setBrush(Qt::NoBrush);
            // Moved in by half a pixel, so the one-pixel outline stays inside the cell.
            painter.drawRect(cell.adjusted(0.5, 0.5, -0.5, -0.5));
            break;
        }
        case Shape::underline:
            painter.fillRect(QRectF(cell.left(), cell.bottom() - 2, cell.width(), 2), accent);
            break;
        case Shape::bar:
            // At least 2 pixels wide: a cell of 8 would give 1.44, while one of 20 gives 3.6.
            painter.fillRect(QRectF(cell.left(), cell.top(), std::max(cw * 0.18, 2.0), cell.height()), accent);
            break;
    }
}

}  // namespace kestrix
