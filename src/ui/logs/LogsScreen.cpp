/*
 * Builds the log screen: a toolbar of filters, a painted table of rows and a detail pane for the
 * selected row. Each filter control copies filter_, changes one part and hands the whole to
 * setFilter(), which reconciles the selection when needed and calls refresh(). State changes to
 * logs, preferences or hosts reach the same refresh() through a scheduled call. refresh() takes
 * one list from visibleLogs() and feeds the table, the empty page, the buttons and the detail pane
 * from it, so these agree with each other. The table holds copies of the rows but reads selection
 * and hover from the screen. The widgets must all be built before the first refresh(), since it
 * writes to them without checks.
 */
#include "ui/logs/LogsScreen.hpp"

#include <algorithm>
#include <utility>

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "backup/LogExport.hpp"
#include "platform/Clipboard.hpp"
#include "platform/RawValue.hpp"
#include "ui/widgets/KestrixCompactSelectLabel.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixRuledStrip.hpp"
#include "ui/widgets/KestrixSearchField.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

// The column widths are shared by makeColumnHeader() and Table::paintEvent(), so captions and
// cells line up. With these values time starts at x = 16, source at 16 + 78 + 6 = 100, level at
// 100 + 182 + 6 = 288 and message at 288 + 84 + 6 = 378.
constexpr int timeWidth = 78;
constexpr int sourceWidth = 182;
// Both users of this width add 12 for the badge's padding, which makes the column 84 wide. Change
// that 12 in the header and in the painting together.
constexpr int levelWidth = 72;
constexpr int cellSpacing = 6;
// A row and the gap below it make a stride of 30 + 4 = 34. Height, hit testing, row rectangles and
// painting all work from that sum.
constexpr int rowHeight = 30;
constexpr int rowSpacing = 4;
constexpr int listPaddingX = 6;
constexpr int listPaddingY = 8;
constexpr int detailWidth = 330;
// Used for measuring in updateToolbarArrangement(); the field itself may be laid out anywhere from
// 122 to 250 wide.
constexpr int idealSearchWidth = 190;

// The holder is 5 wide with margins of 2 on both sides, which leaves exactly 1 for the line. The
// margins come on top of the toolbar's own spacing.
QWidget* verticalDivider(QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setFixedSize(5, 16);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(2, 0, 2, 0);
    auto* line = new KestrixRuledStrip(T::borderSubtle, {}, holder);
    line->setFixedSize(1, 16);
    layout->addWidget(line);
    return holder;
}

// Upper-casing happens after translation, so callers pass text in its normal case. The spacing is
// set on a copy of the font, which has to be put back on the label to take effect.
QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = plainTextLabel(text.toUpper(), T::sans(9, QFont::Bold), T::textMuted, parent);
    auto font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    label->setFont(font);
    return label;
}

}  // namespace

// A level chip: plain text on its level's colours while active.
class LogsScreen::Chip : public QAbstractButton {
public:
    // A chip without a level stands for all levels. The fixed size policy makes sizeHint() the
    // real size, so the toolbar cannot squeeze or stretch a chip.
    Chip(std::optional<LogRow::Level> level, const QString& caption, QWidget* parent) : QAbstractButton(parent), level_(level) {
        setText(caption);
        setFont(T::sans(10, QFont::Bold));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    std::optional<LogRow::Level> level() const { return level_; }
    // refresh() calls this on every chip each time; the early return limits repainting to the
    // chips whose state really changes.
    void setActive(bool active) {
        if (active == active_) return;
        active_ = active;
        update();
    }
    bool active() const { return active_; }
    // The 22 leaves 11 on each side of the caption: text 40 wide gives a chip 62 wide.
    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(text()) + 22, 30}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto colours = logChipColors(level_, active_);
        // A pen of width 1 is centred on its path. Moving the path in by half a pixel keeps the
        // outline on whole pixels inside the widget instead of cutting it at the edge.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(colours.outline, 1));
        painter.setBrush(colours.fill);
        painter.drawRoundedRect(shape, 8, 8);
        painter.setPen(colours.text);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    std::optional<LogRow::Level> level_;
    bool active_ = false;
};

// The rows of the visible log, painted; only the rows in view are drawn.
class LogsScreen::Table : public QWidget {
public:
    Table(LogsScreen& screen, QWidget* parent) : QWidget(parent), screen_(screen) {
        setObjectName("logs.table");
        // Without tracking, Qt sends move events only while a button is held, and rows would not
        // light up under a free pointer.
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
    }

    // Takes the rows over and fixes the height to match, which is what gives the scroll area its
    // range. Three rows need 8 * 2 + 3 * 34 = 118; no rows leave the 16 of padding. Pointers
    // obtained from rowAt() are invalid after this call.
    void setRows(std::vector<LogRow> rows) {
        rows_ = std::move(rows);
        setFixedHeight(listPaddingY * 2 + static_cast<int>(rows_.size()) * (rowHeight + rowSpacing));
        update();
    }
    const std::vector<LogRow>& rows() const { return rows_; }

    // The row under the point, if any (the gaps between rows belong to none).
    const LogRow* rowAt(const QPoint& point) const {
        // The padding is taken off first, and a negative rest is refused before the division,
        // which would otherwise round it up to row 0. For y = 50 the rest is 42: 42 / 34 is row 1
        // and the remainder 8 lies inside it. For y = 40 the rest is 32, which is past the 30 of
        // row 0 and so falls in the gap.
        const int y = point.y() - listPaddingY;
        if (y < 0 || point.x() < listPaddingX || point.x() > width() - listPaddingX) return nullptr;
        const auto index = static_cast<std::size_t>(y / (rowHeight + rowSpacing));
        if (index >= rows_.size() || y % (rowHeight + rowSpacing) >= rowHeight) return nullptr;
        return &rows_[index];
    }
    // The counterpart of rowAt(): row 2 starts at 8 + 2 * 34 = 76. Both must keep the same stride,
    // or clicks land on another row than the one drawn.
    QRect rowRect(std::size_t index) const {
        return {listPaddingX, listPaddingY + static_cast<int>(index) * (rowHeight + rowSpacing), width() - 2 * listPaddingX,
                rowHeight};
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(event->rect(), T::background);
        const int stride = rowHeight + rowSpacing;
        // Turns the exposed strip into a range of rows. A strip from 100 to 199 gives 92 / 34 = 2
        // and 191 / 34 = 5, so rows 2 to 5 are drawn. Inside the top padding the division
        // truncates to 0, and with no rows the last index is -1, so the loop does not run.
        const int first = std::max(0, (event->rect().top() - listPaddingY) / stride);
        const int last = std::min(static_cast<int>(rows_.size()) - 1, (event->rect().bottom() - listPaddingY) / stride);
        const QFont timeFont = T::codeMono(10, QFont::Normal);
        const QFont messageFont = T::codeMono(11, QFont::Normal);
        const QFont badgeFont = T::sans(9, QFont::Bold);
        for (int index = first; index <= last; ++index) {
            const auto& row = rows_[static_cast<std::size_t>(index)];
            const QRectF shape = QRectF(rowRect(static_cast<std::size_t>(index))).adjusted(0.5, 0.5, -0.5, -0.5);
            // Selection and hover are looked up by id at paint time, not stored in the rows. They
            // therefore survive setRows(), but a change to either needs a repaint of the table.
            const bool selected = screen_.selectedLogID() == row.id;
            const bool hovered = screen_.hoveredLogID() == row.id;
            painter.setPen(QPen(logRowBorder(row.level, selected, hovered), 1));
            painter.setBrush(logRowBackground(row.level, selected, hovered));
            painter.drawRoundedRect(shape, 8, 8);

            const int top = static_cast<int>(shape.top());
            // 7 above and 7 below leave a text line of 30 - 14 = 16, centred in the row.
            const int textTop = top + 7;
            const int lineHeight = rowHeight - 14;
            // Row padding 6 plus this inset of 10 gives the 16 that the column header uses as its
            // left margin.
            int x = static_cast<int>(shape.left()) + 10;
            painter.setFont(timeFont);
            painter.setPen(T::textMuted);
            painter.drawText(QRect(x, textTop, timeWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, qs(logTimeOfDay(row)));
            x += timeWidth + cellSpacing;
            painter.setPen(T::textSecondary);
            const QFontMetrics timeMetrics(timeFont);
            // The source is drawn in the time font, which the painter still holds here, so the
            // same metrics decide where to cut it. Without the cut a long name would be clipped
            // without an ellipsis.
            painter.drawText(QRect(x, textTop, sourceWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             timeMetrics.elidedText(visibleUTF8Text(row.sourceLabel()), Qt::ElideRight, sourceWidth));
            x += sourceWidth + cellSpacing;

            const auto look = logLevelLook(row.level);
            // The badge is as wide as the header's level column, 72 + 12 = 84, and stands 6 in
            // from the row's top and bottom.
            const QRectF badge(x, top + 6, levelWidth + 12, rowHeight - 12);
            painter.setPen(Qt::NoPen);
            painter.setBrush(look.tint);
            painter.drawRoundedRect(badge, 6, 6);
            painter.setPen(look.foreground);
            painter.setFont(T::sans(10, QFont::DemiBold));
            // Measured after the glyph's font is set on the painter, so that the label starts 5
            // past the glyph however wide the level's glyph is.
            const int glyphWidth = QFontMetrics(painter.font()).horizontalAdvance(qs(look.glyph));
            painter.drawText(QRectF(badge.left() + 6, badge.top(), glyphWidth, badge.height()), Qt::AlignVCenter | Qt::AlignLeft,
                             qs(look.glyph));
            painter.setFont(badgeFont);
            painter.drawText(QRectF(badge.left() + 6 + glyphWidth + 5, badge.top(), levelWidth, badge.height()),
                             Qt::AlignVCenter | Qt::AlignLeft, qs(look.label));
            x += levelWidth + 12 + cellSpacing;

            // The message gets whatever is left up to 10 before the row's right edge, so its cut
            // point moves with the width of the window.
            const int messageWidth = static_cast<int>(shape.right()) - 10 - x;
            painter.setFont(messageFont);
            painter.setPen(T::textSecondary);
            painter.drawText(QRect(x, textTop, messageWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetrics(messageFont).elidedText(visibleUTF8Text(row.message), Qt::ElideRight, messageWidth));
        }
    }

    // A press on a gap or on the padding finds no row and leaves the selection as it is.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        if (const auto* row = rowAt(event->position().toPoint())) screen_.selectRow(row->id);
    }
    // Qt delivers the first press of a double click as an ordinary press, so the row is already
    // selected when this runs.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        if (const auto* row = rowAt(event->position().toPoint())) {
            // rowAt() points into rows_, which setRows() replaces. The copy stays valid even if
            // opening the host leads to a refresh.
            const auto copy = *row;
            screen_.openHost(copy);
        }
    }
    // Runs for every movement over the table; setHovered() drops repeats of the same id, so moving
    // within a row costs no repaint.
    void mouseMoveEvent(QMouseEvent* event) override {
        const auto* row = rowAt(event->position().toPoint());
        if (row) {
            screen_.setHovered(row->id);
        } else if (screen_.hoveredLogID()) {
            // In a gap the hovered row is passed both as the current one and as the one being
            // left.
            screen_.setHovered(hoverAfterLeaving(screen_.hoveredLogID(), *screen_.hoveredLogID()));
        }
    }
    // No move event arrives once the pointer is outside, so the highlight has to be dropped here
    // or the last row would keep it.
    void leaveEvent(QEvent*) override {
        if (screen_.hoveredLogID()) screen_.setHovered(std::nullopt);
    }
    // Opens the menu for the row under the pointer without selecting that row. popup() returns at
    // once, so the menu lives on after this method and is deleted when it closes.
    void contextMenuEvent(QContextMenuEvent* event) override {
        const auto* row = rowAt(event->pos());
        if (!row) return;
        auto* menu = screen_.makeRowMenu(*row, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

private:
    LogsScreen& screen_;
    std::vector<LogRow> rows_;
};

// Builds the widgets from top to bottom, then connects to the state, then fills everything with
// one refresh(). listStack_ must exist before makeEmptyState(), which uses it as parent.
LogsScreen::LogsScreen(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), refresh_(this, [this] { refresh(); }) {
    setObjectName("logs");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeToolbar());

    auto* main = new QHBoxLayout;
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    left->addWidget(makeColumnHeader());
    listStack_ = new QStackedWidget(this);
    scroll_ = new QScrollArea(listStack_);
    scroll_->setObjectName("logs.list");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that is always shown keeps the viewport's width constant, so messages are not
    // cut at a new place when the list grows past the view.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto colours = scroll_->viewport()->palette();
    colours.setColor(QPalette::Window, T::background);
    scroll_->viewport()->setPalette(colours);
    scroll_->viewport()->setAutoFillBackground(true);
    auto* holder = new QWidget(scroll_);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->setSpacing(0);
    table_ = new Table(*this, holder);
    holderLayout->addWidget(table_);
    // The scroll area stretches the holder to at least its own height; this stretch takes the
    // surplus and keeps a short table at the top.
    holderLayout->addStretch(1);
    holder->setPalette(colours);
    holder->setAutoFillBackground(true);
    scroll_->setWidget(holder);
    // The order of these two calls sets the page numbers refresh() relies on: 0 is the list, 1 the
    // empty state.
    listStack_->addWidget(scroll_);
    listStack_->addWidget(makeEmptyState());
    left->addWidget(listStack_, 1);
    main->addLayout(left, 1);
    auto* divider = new KestrixRuledStrip(T::borderSubtle, {}, this);
    divider->setFixedWidth(1);
    main->addWidget(divider);
    main->addWidget(makeDetailPane());
    layout->addLayout(main, 1);

    // Hosts matter to a log screen because the offer to open a host depends on the state still
    // knowing it. Changes to other fields are ignored.
    stateConnection_ = state_.changed.connect([this](AppStateField field) {
        if (field == AppStateField::logs || field == AppStateField::preferences || field == AppStateField::hosts) {
            refresh_.schedule();
        }
    });
    // The screen appears with the newest visible row selected.
    lastSignature_ = logFilterSignature(filter_);
    // With the ids and the filter signature recorded beforehand, the refresh() below finds the id
    // list unchanged, and the selection is reconciled once, by the direct call.
    for (const auto& row : state_.logs()) lastLogIDs_.push_back(row.id);
    reconcileSelection();
    refresh();
}

// The literals passed here are lookup keys, even where they read like finished captions. Editing
// one changes which entry is looked up.
QString LogsScreen::text(std::string_view key) const { return qs(state_.localizedText(key)); }

// Fills two rows: the first with filters and buttons, the second empty and hidden until
// updateToolbarArrangement() moves the buttons into it.
QWidget* LogsScreen::makeToolbar() {
    auto* bar = new KestrixRuledStrip(T::surface, Qt::BottomEdge, this);
    bar->setObjectName("logs.toolbar");
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(6);
    firstRow_ = new QHBoxLayout;
    firstRow_->setSpacing(6);
    const auto addChip = [&](std::optional<LogRow::Level> level) {
        auto* chip = new Chip(level, text(logLevelChipCaption(level)), bar);
        chip->setObjectName(QStringLiteral("logs.chip.") + (level ? qs(rawValue(*level)) : QStringLiteral("all")));
        // Starting from a copy of filter_ keeps the host, source and search text when the level
        // changes. Clicking the active chip yields an equal filter, which setFilter() ignores.
        connect(chip, &QAbstractButton::clicked, this, [this, level] {
            auto next = filter_;
            next.level = level;
            setFilter(std::move(next));
        });
        chips_.push_back(chip);
        firstRow_->addWidget(chip);
    };
    addChip(std::nullopt);
    for (const auto level : logLevelChips) addChip(level);
    firstRow_->addWidget(verticalDivider(bar));
    filterMenuLabel_ = new KestrixCompactSelectLabel(text("Host / Sursă"), 128, 172, 30, bar);
    filterMenuLabel_->setObjectName("logs.filterMenu");
    connect(filterMenuLabel_, &QAbstractButton::clicked, this, [this] { showFilterMenu(); });
    firstRow_->addWidget(filterMenuLabel_);
    firstRow_->addWidget(verticalDivider(bar));
    KestrixSearchField::Look look;
    look.placeholder = text("Search…");
    look.font = T::codeMono(11, QFont::Medium);
    look.foreground = T::textSecondary;
    look.height = 30;
    look.cornerRadius = 8;
    look.horizontalPadding = 10;
    look.verticalPadding = 2;
    search_ = new KestrixSearchField(look, bar);
    search_->setObjectName("logs.search");
    search_->setMinimumWidth(122);
    search_->setMaximumWidth(250);
    search_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(search_, &KestrixSearchField::textChanged, this, [this](const QString& typed) {
        auto next = filter_;
        next.search = typed.toStdString();
        setFilter(std::move(next));
    });
    firstRow_->addWidget(search_, 1);
    // The search field stops growing at 250; this stretch takes up the rest of the width and keeps
    // the buttons at the right edge.
    firstRow_->addStretch(1);

    // Export and Clear share one parent widget so that they change rows as a unit and are measured
    // by a single size hint.
    buttons_ = new QWidget(bar);
    auto* buttonsLayout = new QHBoxLayout(buttons_);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->setSpacing(8);
    export_ = new KestrixSmallButton(text("📤 Export"), KestrixSmallButton::Style::defaultStyle,
                                     [this] { exportVisibleLogs(); }, buttons_);
    export_->setObjectName("logs.export");
    buttonsLayout->addWidget(export_);
    clear_ = new KestrixSmallButton(text("🗑 Clear"), KestrixSmallButton::Style::danger, [this] { clearVisibleLogs(); },
                                    buttons_);
    clear_->setObjectName("logs.clear");
    buttonsLayout->addWidget(clear_);
    firstRow_->addWidget(buttons_);
    column->addLayout(firstRow_);

    secondRowHolder_ = new QWidget(bar);
    secondRow_ = new QHBoxLayout(secondRowHolder_);
    secondRow_->setContentsMargins(0, 0, 0, 0);
    // Keeps the buttons at the right edge in the second row too.
    secondRow_->addStretch(1);
    secondRowHolder_->hide();
    column->addWidget(secondRowHolder_);
    return bar;
}

QWidget* LogsScreen::makeColumnHeader() {
    auto* header = new KestrixRuledStrip(T::surface, Qt::BottomEdge, this);
    header->setObjectName("logs.columns");
    auto* layout = new QHBoxLayout(header);
    // The side margin of 16 equals the list padding of 6 plus the inset of 10 inside a painted
    // row.
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(cellSpacing);
    // A width of 0 marks the column that takes the remaining space, as the message does in the
    // rows.
    const auto add = [&](const char* caption, int width) {
        auto* label = captionLabel(text(caption), header);
        if (width > 0) label->setFixedWidth(width);
        layout->addWidget(label, width > 0 ? 0 : 1);
    };
    add("logs.column.time", timeWidth);
    add("SOURCE / HOST", sourceWidth);
    add("LEVEL", levelWidth + 12);
    add("MESSAGE", 0);
    return header;
}

// The labels start blank; refresh() fills them whenever no row is visible, because the wording
// depends on whether the log itself is empty.
QWidget* LogsScreen::makeEmptyState() {
    auto* empty = new QWidget(listStack_);
    empty->setObjectName("logs.empty");
    auto colours = empty->palette();
    colours.setColor(QPalette::Window, T::background);
    empty->setPalette(colours);
    empty->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(empty);
    layout->setSpacing(10);
    layout->addStretch(1);
    emptyGlyph_ = plainTextLabel({}, T::sans(26, QFont::Light), T::textMuted, empty);
    layout->addWidget(emptyGlyph_, 0, Qt::AlignHCenter);
    emptyTitle_ = plainTextLabel({}, T::sans(13, QFont::DemiBold), T::textSecondary, empty);
    emptyTitle_->setObjectName("logs.empty.title");
    layout->addWidget(emptyTitle_, 0, Qt::AlignHCenter);
    emptyText_ = plainTextLabel({}, T::sans(11, QFont::Normal), T::textMuted, empty);
    emptyText_->setObjectName("logs.empty.text");
    emptyText_->setWordWrap(true);
    emptyText_->setAlignment(Qt::AlignHCenter);
    // A fixed width lets refresh() work out the height of the wrapped text with heightForWidth()
    // before any layout has run.
    emptyText_->setFixedWidth(360);
    layout->addWidget(emptyText_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return empty;
}

// Page 0 is the placeholder and page 1 the details; refreshDetail() switches by these numbers. The
// pane is built once, and later rows just replace the label texts.
QWidget* LogsScreen::makeDetailPane() {
    detailStack_ = new QStackedWidget(this);
    detailStack_->setObjectName("logs.detail");
    detailStack_->setFixedWidth(detailWidth);
    auto colours = detailStack_->palette();
    colours.setColor(QPalette::Window, T::surface);
    detailStack_->setPalette(colours);
    detailStack_->setAutoFillBackground(true);

    auto* placeholder = new QWidget(detailStack_);
    placeholder->setObjectName("logs.detail.placeholder");
    auto* placeholderLayout = new QVBoxLayout(placeholder);
    placeholderLayout->setSpacing(10);
    placeholderLayout->addStretch(1);
    placeholderLayout->addWidget(plainTextLabel(QStringLiteral("☰"), T::sans(24, QFont::Light), T::textMuted, placeholder), 0,
                                 Qt::AlignHCenter);
    placeholderLayout->addWidget(
        plainTextLabel(text("Selectează un log"), T::sans(13, QFont::DemiBold), T::textSecondary, placeholder), 0,
        Qt::AlignHCenter);
    auto* hint = plainTextLabel(text("Detaliile complete, hostul, sursa și mesajul extins apar aici."),
                                T::sans(11, QFont::Normal), T::textMuted, placeholder);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setFixedWidth(250);
    hint->setFixedHeight(hint->heightForWidth(250));
    placeholderLayout->addWidget(hint, 0, Qt::AlignHCenter);
    placeholderLayout->addStretch(1);
    detailStack_->addWidget(placeholder);

    auto* scroll = new QScrollArea(detailStack_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setPalette(colours);
    scroll->viewport()->setAutoFillBackground(true);
    auto* content = new QWidget(scroll);
    content->setPalette(colours);
    content->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    detailGlyph_ = plainTextLabel({}, T::sans(16, QFont::DemiBold), T::textPrimary, content);
    header->addWidget(detailGlyph_, 0, Qt::AlignTop);
    auto* headerColumn = new QVBoxLayout;
    headerColumn->setSpacing(6);
    // A log line is read as written: no contextual alternates turn `!=` or `->` into one sign.
    auto messageFont = T::sans(14, QFont::Bold);
    messageFont.setStyleStrategy(QFont::PreferNoShaping);
    detailMessage_ = plainTextLabel({}, messageFont, T::textPrimary, content);
    detailMessage_->setObjectName("logs.detail.message");
    detailMessage_->setWordWrap(true);
    headerColumn->addWidget(detailMessage_);
    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    levelPill_ = new KestrixPill({}, T::textSecondary, T::surfaceRaised, Qt::transparent, content);
    levelPill_->setObjectName("logs.detail.levelPill");
    pills->addWidget(levelPill_);
    categoryPill_ = new KestrixPill({}, T::accentLight(), T::withAlpha(T::accent(), 0.11), Qt::transparent, content);
    categoryPill_->setObjectName("logs.detail.categoryPill");
    pills->addWidget(categoryPill_);
    pills->addStretch(1);
    headerColumn->addLayout(pills);
    header->addLayout(headerColumn, 1);
    column->addLayout(header);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // The three buttons read shownRow_ when clicked, not when built, so they act on whichever row
    // the pane shows at that moment. With no row shown they do nothing.
    auto* copyLine = new KestrixSmallButton(text("📋 Copy line"), KestrixSmallButton::Style::defaultStyle, [this] {
        if (shownRow_) copyRow(*shownRow_, false);
    }, content);
    copyLine->setObjectName("logs.detail.copyLine");
    actions->addWidget(copyLine);
    auto* copyFull = new KestrixSmallButton(text("📋 Copy full"), KestrixSmallButton::Style::defaultStyle, [this] {
        if (shownRow_) copyRow(*shownRow_, true);
    }, content);
    copyFull->setObjectName("logs.detail.copyFull");
    actions->addWidget(copyFull);
    openHostButton_ = new KestrixSmallButton(text("↗ Open host"), KestrixSmallButton::Style::primary, [this] {
        if (shownRow_) openHost(*shownRow_);
    }, content);
    openHostButton_->setObjectName("logs.detail.openHost");
    actions->addWidget(openHostButton_);
    actions->addStretch(1);
    column->addLayout(actions);

    // Adds a caption with a value label below it, stores the label in the member passed by
    // reference and returns the holder. Hiding the holder hides caption and value together, which
    // is why the session's holder is kept.
    const auto field = [&](const char* caption, QLabel*& value, const char* name) {
        auto* holder = new QWidget(content);
        auto* fieldLayout = new QVBoxLayout(holder);
        fieldLayout->setContentsMargins(0, 0, 0, 0);
        fieldLayout->setSpacing(4);
        fieldLayout->addWidget(captionLabel(text(caption), holder));
        value = plainTextLabel({}, T::codeMono(11, QFont::Normal), T::textSecondary, holder);
        value->setObjectName(name);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        fieldLayout->addWidget(value);
        column->addWidget(holder);
        return holder;
    };
    field("Timestamp", timestampValue_, "logs.detail.timestamp");
    field("Host", hostValue_, "logs.detail.host");
    field("Source", sourceValue_, "logs.detail.source");
    field("Category", categoryValue_, "logs.detail.category");
    sessionField_ = field("Session", sessionValue_, "logs.detail.session");

    detailsBlock_ = new QWidget(content);
    auto* detailsLayout = new QVBoxLayout(detailsBlock_);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    detailsLayout->setSpacing(8);
    detailsLayout->addWidget(captionLabel(text("DETAILS"), detailsBlock_));
    detailsValue_ = plainTextLabel({}, T::codeMono(11, QFont::Normal), T::textSecondary, detailsBlock_);
    detailsValue_->setObjectName("logs.detail.details");
    detailsValue_->setWordWrap(true);
    detailsValue_->setContentsMargins(10, 10, 10, 10);
    detailsValue_->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 10px; }")
                                     .arg(colour(T::background), colour(T::border)));
    detailsLayout->addWidget(detailsValue_);
    column->addWidget(detailsBlock_);
    column->addStretch(1);
    scroll->setWidget(content);
    detailStack_->addWidget(scroll);
    return detailStack_;
}

// Every filter change goes through here. An equal filter returns at once; otherwise the screen is
// always refreshed, while the selection is reconciled here only if the filter's signature differs.
void LogsScreen::setFilter(LogsFilter filter) {
    if (filter == filter_) return;
    filter_ = std::move(filter);
    // filter_ is already assigned at this point, so if setText() reports the change back through
    // textChanged, the nested call finds an equal filter and stops. The comparison also leaves the
    // field alone while the user types in it.
    if (search_->text().toStdString() != filter_.search) search_->setText(qs(filter_.search));
    const auto signature = logFilterSignature(filter_);
    if (signature != lastSignature_) {
        lastSignature_ = signature;
        reconcileSelection();
    }
    refresh();
}

// The id may be a reference into the table's rows, which refresh() replaces. It is copied into
// selectedLogID_ first and must not be read after refresh().
void LogsScreen::selectRow(const UUID& id) {
    if (selectedLogID_ == id) return;
    selectedLogID_ = id;
    refresh();
}

// Hover affects nothing but the painting of rows, so a repaint of the table is enough and the
// costlier refresh() is avoided.
void LogsScreen::setHovered(const std::optional<UUID>& id) {
    if (hoveredLogID_ == id) return;
    hoveredLogID_ = id;
    table_->update();
}

// Does nothing when the state has no clipboard.
void LogsScreen::copyRow(const LogRow& row, bool full) {
    if (const auto& clipboard = state_.clipboard()) clipboard->setText(logCopyText(row, full));
}

// A double click can arrive for any row, so a row without a host id, or whose host the state no
// longer knows, is quietly ignored here.
void LogsScreen::openHost(const LogRow& row) {
    if (!row.hostID) return;
    const auto host = state_.hostByID(row.hostID);
    if (!host) return;
    state_.openHost(*host, state_.preferredConsoleRoute(*host), false);
}

// Asks for the visible rows anew at the click, so the export reflects the present log even if a
// scheduled refresh has not run yet.
void LogsScreen::exportVisibleLogs() {
    const auto rows = visibleLogs();
    if (!rows.empty()) exportLogs(state_, rows);
}

// Removes by id just the rows visible now; entries the filter hides stay in the log.
void LogsScreen::clearVisibleLogs() {
    const auto ids = logIDs(visibleLogs());
    if (!ids.empty()) state_.applicationLog().removeLogs(ids);
}

// The actions capture the row by value, because the table may replace its rows while the menu is
// open. Opening the host is offered if the state knows it now, and openHost() checks again when
// the action is chosen.
QMenu* LogsScreen::makeRowMenu(const LogRow& row, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName("logs.rowMenu");
    menu->addAction(text("Copy line"), this, [this, row] { copyRow(row, false); });
    menu->addAction(text("Copy full message"), this, [this, row] { copyRow(row, true); });
    if (state_.hostByID(row.hostID)) menu->addAction(text("Open host"), this, [this, row] { openHost(row); });
    return menu;
}

// exec() blocks until the menu closes, so the menu can live on the stack. An empty host name or
// source means no restriction, and choosing one leaves the other as it was.
void LogsScreen::showFilterMenu() {
    QMenu menu(this);
    menu.setObjectName("logs.filterMenu.menu");
    // Names come from the log: "&" is shown as itself.
    const auto escaped = [&menu](const std::string& name) { return menuDataText(name, menu.font()); };
    menu.addSection(text("Host"));
    menu.addAction(text("Toate hosturile"), this, [this] {
        auto next = filter_;
        next.hostName.clear();
        setFilter(std::move(next));
    });
    // The choices come from the whole log, not from the visible rows, so an active filter does not
    // take the other hosts out of the menu.
    for (const auto& name : logHostChoices(state_.logs())) {
        // The escaped name is for display; the filter receives the name as it stands in the log.
        menu.addAction(escaped(name), this, [this, name] {
            auto next = filter_;
            next.hostName = name;
            setFilter(std::move(next));
        });
    }
    menu.addSection(text("Sursă"));
    menu.addAction(text("Toate sursele"), this, [this] {
        auto next = filter_;
        next.source.clear();
        setFilter(std::move(next));
    });
    for (const auto& source : logSourceChoices(state_.logs())) {
        menu.addAction(escaped(source), this, [this, source] {
            auto next = filter_;
            next.source = source;
            setFilter(std::move(next));
        });
    }
    menu.exec(filterMenuLabel_->mapToGlobal(QPoint(0, filterMenuLabel_->height())));
}

// The previous selection is handed in along with the visible rows, so callers must update filter_
// or the log before calling this.
void LogsScreen::reconcileSelection() { selectedLogID_ = reconciledLogSelection(visibleLogs(), selectedLogID_); }

// Brings the whole screen in line with the state and the filter. The selection is settled first,
// because the table and the detail pane both depend on it.
void LogsScreen::refresh() {
    std::vector<UUID> ids;
    ids.reserve(state_.logs().size());
    for (const auto& row : state_.logs()) ids.push_back(row.id);
    // Comparing the ids in order notices added, removed and reordered entries. An entry that keeps
    // its id but changes its content does not touch the selection, yet its new content is still
    // shown below.
    if (ids != lastLogIDs_) {
        lastLogIDs_ = std::move(ids);
        reconcileSelection();
    }
    const auto visible = visibleLogs();
    // Two empty levels compare equal, so the chip for all levels lights up when the filter has
    // none.
    for (auto* chip : chips_) chip->setActive(chip->level() == filter_.level);
    filterMenuLabel_->setText(filter_.hostName.empty() && filter_.source.empty() ? text("Host / Sursă")
                                                                                  : visibleUTF8Text(logFilterMenuTitle(filter_)));
    filterMenuLabel_->updateGeometry();
    export_->setEnabled(!visible.empty());
    clear_->setEnabled(!visible.empty());

    if (visible.empty()) {
        // Tells an empty log apart from a filter that matches nothing, so that each can have its
        // own text.
        const auto empty = logsEmptyState(state_.logs().empty());
        emptyGlyph_->setText(qs(empty.glyph));
        emptyTitle_->setText(text(empty.title));
        emptyText_->setText(text(empty.text));
        emptyText_->setFixedHeight(emptyText_->heightForWidth(emptyText_->width()));
        listStack_->setCurrentIndex(1);
    } else {
        listStack_->setCurrentIndex(0);
    }
    // Also runs with an empty list, so the hidden table does not hold on to old rows.
    table_->setRows(visible);
    // The row is looked up among the visible ones; if none is found, the pane goes back to its
    // placeholder.
    refreshDetail(selectedLogRow(visible, selectedLogID_));
    // Comes last because the filter label may have a new text and with it a new width.
    updateToolbarArrangement();
}

void LogsScreen::refreshDetail(const std::optional<LogRow>& row) {
    // Stored before the early return, so that an empty pane also clears the row its buttons would
    // act on.
    shownRow_ = row;
    if (!row) {
        detailStack_->setCurrentIndex(0);
        return;
    }
    const auto look = logLevelLook(row->level);
    detailGlyph_->setText(qs(look.glyph));
    auto palette = detailGlyph_->palette();
    palette.setColor(QPalette::WindowText, look.foreground);
    detailGlyph_->setPalette(palette);
    detailMessage_->setText(visibleUTF8Text(row->message));
    levelPill_->setText(text(look.label));
    levelPill_->setColors(look.foreground, look.tint, Qt::transparent);
    categoryPill_->setText(text(displayTitle(row->category)));
    // The accent is read again at each refresh instead of being kept from construction.
    categoryPill_->setColors(T::accentLight(), T::withAlpha(T::accent(), 0.11), Qt::transparent);
    openHostButton_->setVisible(state_.hostByID(row->hostID).has_value());
    timestampValue_->setText(qs(logTimestampText(*row)));
    hostValue_->setText(visibleUTF8Text(logHostField(*row)));
    sourceValue_->setText(visibleText(text(row->source)));
    categoryValue_->setText(text(displayTitle(row->category)));
    sessionField_->setVisible(row->sessionID.has_value());
    if (row->sessionID) sessionValue_->setText(qs(row->sessionID->uuidString()));
    // Details that are present but empty count as none, which avoids an empty framed box.
    const bool hasDetails = row->details && !row->details->empty();
    detailsBlock_->setVisible(hasDetails);
    if (hasDetails) detailsValue_->setText(visibleUTF8Text(*row->details));
    detailStack_->setCurrentIndex(1);
}

// Decides whether the buttons fit beside the filters. If the filters need 700 and the buttons 180,
// a width of 880 keeps one row and 879 moves the buttons down. The buttons are left out of the
// loop and added once, so the sum is the same in both arrangements and the toolbar does not flip
// back and forth at one width.
void LogsScreen::updateToolbarArrangement() {
    int needed = 20;  // the toolbar's own padding
    for (int index = 0; index < firstRow_->count(); ++index) {
        auto* widget = firstRow_->itemAt(index)->widget();
        // Stretches have no widget and need no room of their own.
        if (!widget || widget == buttons_) continue;
        // The search field counts at its ideal width: squeezed below it the buttons move down instead.
        needed += (widget == search_ ? idealSearchWidth : widget->sizeHint().width()) + firstRow_->spacing();
    }
    const bool compact = width() > 0 && needed + buttons_->sizeHint().width() > width();
    // Resizing calls this at every step; the widgets are moved only when the arrangement changes.
    if (compact == compact_ && buttons_->parentWidget()) return;
    compact_ = compact;
    if (compact_) {
        firstRow_->removeWidget(buttons_);
        secondRow_->addWidget(buttons_);
        secondRowHolder_->show();
    } else {
        secondRow_->removeWidget(buttons_);
        // Appending puts the buttons after the stretch again, back at the right edge.
        firstRow_->addWidget(buttons_);
        secondRowHolder_->hide();
    }
}

void LogsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateToolbarArrangement();
}

// Fills the area behind the child widgets with the theme's background colour.
void LogsScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), T::background);
}

}  // namespace kestrix
