/*
 * Draws the command palette over its parent and turns typing, keys and clicks into calls on the
 * model. Typed text goes to the model and rebuilds the rows at once, while state changes queue one
 * rebuild for the next turn of the event loop. Rows are kept by entry id and reused between
 * rebuilds; moving the selection only recolours them and scrolls. Running an entry or closing may
 * destroy the view in the middle of a call, so the code after such a call either checks a guarded
 * pointer or touches no member.
 */
#include "ui/shell/CommandPaletteView.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "state/AppState.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

constexpr int paletteWidth = 600;
// This limits the list alone; header and footer add their own heights to the panel.
constexpr int listMaximumHeight = 380;


// The widget's own palette is copied and written back, so its other colours stay. Both roles are
// set because labels draw with WindowText and input fields with Text.
void setForeground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// A key label in a small rounded cap.
class KeyCap final : public QLabel {
public:
    KeyCap(const QString& text, int verticalPadding, QWidget* parent) : QLabel(text, parent) {
        setTextFormat(Qt::PlainText);
        setFont(T::mono(9, QFont::Bold));
        setForeground(this, T::textMuted);
        setContentsMargins(6, verticalPadding, 6, verticalPadding);
        setAlignment(Qt::AlignCenter);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    // The inner block ends the first painter before QLabel opens its own, as a widget can have
    // only one active painter at a time. The cap is drawn first so that the text lies on top.
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(T::borderStrong, 1));
            painter.setBrush(T::surfaceActive);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
        QLabel::paintEvent(event);
    }
};

// One line of text, shortened with an ellipsis when its room is narrower than the text.
class ElidedLabel final : public QLabel {
public:
    ElidedLabel(const QFont& font, const QColor& colour, QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setFont(font);
        setForeground(this, colour);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // The layout is told of the new size wish, and the text is cut to the present width meanwhile;
    // a later resize cuts it again.
    void setFullText(const QString& text) {
        full_ = text;
        updateGeometry();
        elide();
    }
    const QString& fullText() const { return full_; }

    // Measured from the full text, not the shortened one. Otherwise a label once cut would ask for
    // the cut width and never grow back when room returns.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(full_) + 1, metrics.height()};
    }
    // Two ellipses wide, so a layout can squeeze the label far below its text without hiding it
    // altogether.
    QSize minimumSizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(QStringLiteral("……")), QFontMetrics(font()).height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Cut to the width, the whole text then in the tool tip.
    void elide() {
        // The width is raised to at least 1 for a label that has no size yet. When nothing was
        // cut, the tool tip is emptied, which also removes one left from a narrower state.
        const auto shown = QFontMetrics(font()).elidedText(full_, Qt::ElideRight, std::max(width(), 1));
        setText(shown);
        setToolTip(shown == full_ ? QString() : full_);
    }

    QString full_;
};

// A section's title: small, upper case and spaced.
QLabel* sectionTitle(QWidget* parent) {
    QFont font = T::sans(9, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    // The label starts empty; refresh() fills it and does the upper-casing, so a change of
    // language reaches it.
    auto* label = plainTextLabel(QString(), font, T::textMuted, parent);
    label->setContentsMargins(10, 6, 10, 2);
    return label;
}

// The rounded surface holding header, list and footer; it keeps clicks from reaching the backdrop.
class Panel final : public QWidget {
public:
    explicit Panel(QWidget* parent) : QWidget(parent) {}
    // Both are set near the end of the view's constructor. While one is null, its dividing line is
    // left out.
    QWidget* header = nullptr;
    QWidget* footer = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts a line one pixel wide on pixel centres, so the outline stays
        // sharp and inside the widget.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(T::surfaceRaised);
        painter.drawRoundedRect(shape, 14, 14);
        // Smoothing is off for the straight dividers to keep them crisp. They run from 1 to width
        // - 2, e.g. 1 to 598 at a width of 600, which leaves the edge columns to the outline.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(T::borderSubtle, 1));
        if (header) painter.drawLine(1, header->geometry().bottom(), width() - 2, header->geometry().bottom());
        if (footer) painter.drawLine(1, footer->geometry().top(), width() - 2, footer->geometry().top());
        painter.setRenderHint(QPainter::Antialiasing);
        // The outline comes last, so neither the fill nor the dividers cover it.
        painter.setPen(QPen(T::borderStrong, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(shape, 14, 14);
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

}  // namespace

namespace command_palette_detail {

// One entry: icon, title, then hint and key cap at the right; runs the entry on a click.
class Row final : public QWidget {
public:
    explicit Row(std::function<void()> clicked, QWidget* parent) : QWidget(parent), clicked_(std::move(clicked)) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 8, 10, 8);
        layout->setSpacing(10);
        icon_ = plainTextLabel(QString(), T::sans(14, QFont::Normal), T::textPrimary, this);
        icon_->setObjectName(QStringLiteral("commandPaletteIcon"));
        icon_->setFixedWidth(20);
        icon_->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon_);
        title_ = new ElidedLabel(T::sans(13, QFont::DemiBold), T::textPrimary, this);
        title_->setObjectName(QStringLiteral("commandPaletteTitle"));
        // The title takes the spare width, which pushes hint and key cap to the right edge.
        layout->addWidget(title_, 1);
        hint_ = new ElidedLabel(T::sans(10, QFont::Normal), T::textMuted, this);
        hint_->setObjectName(QStringLiteral("commandPaletteHint"));
        layout->addWidget(hint_);
        keyHint_ = new KeyCap(QString(), 3, this);
        keyHint_->setObjectName(QStringLiteral("commandPaletteKeyHint"));
        layout->addWidget(keyHint_);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void display(const CommandPaletteItem& item, bool selected) {
        icon_->setText(qs(item.icon));
        title_->setFullText(visibleText(qs(item.title)));
        // A reused row may still hold the texts of an earlier reading, so absent ones are emptied
        // as well as hidden. A hidden widget takes no room in the layout.
        hint_->setFullText(item.hint ? visibleText(qs(*item.hint)) : QString());
        hint_->setVisible(item.hint.has_value());
        keyHint_->setText(item.keyHint ? qs(*item.keyHint) : QString());
        keyHint_->setVisible(item.keyHint.has_value());
        setSelected(selected);
    }

    void setSelected(bool selected) {
        // The first call always goes through: a new row is already unselected, and without
        // initialised_ its "selected" property would not be set until it was first selected.
        if (selected == selected_ && initialised_) return;
        initialised_ = true;
        selected_ = selected;
        setProperty("selected", selected);
        setForeground(title_, selected ? T::accentLight() : T::textPrimary);
        update();
    }
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override {
        // An unselected row paints no background, so the panel's surface shows through.
        if (!selected_) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(T::withAlpha(T::accent(), 0.11));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    void mousePressEvent(QMouseEvent* event) override {
        pressed_ = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        // Qt sends the release to the widget that was pressed, even when the pointer has left it.
        // The test of the position lets a user cancel by dragging off the row.
        const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        pressed_ = false;
        // The entry may close the palette; nothing of this row is touched after it.
        if (click && clicked_) clicked_();
    }

private:
    std::function<void()> clicked_;
    QLabel* icon_ = nullptr;
    ElidedLabel* title_ = nullptr;
    ElidedLabel* hint_ = nullptr;
    KeyCap* keyHint_ = nullptr;
    bool selected_ = false;
    bool initialised_ = false;
    bool pressed_ = false;
};

}  // namespace command_palette_detail

using command_palette_detail::Row;

CommandPaletteView::CommandPaletteView(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), model_(state) {
    setObjectName(QStringLiteral("commandPalette"));
    // The view paints a half-transparent layer itself; this keeps Qt from filling the area first,
    // so the window below stays visible.
    setAttribute(Qt::WA_NoSystemBackground);

    auto* panel = new Panel(this);
    panel_ = panel;
    panel_->setObjectName(QStringLiteral("commandPalettePanel"));
    panel_->setFixedWidth(paletteWidth);
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(panel_);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 14, 14, 14);
    headerRow->setSpacing(10);
    headerRow->addWidget(plainTextLabel(QStringLiteral("🔍"), T::sans(13, QFont::Normal), T::textMuted, header));
    search_ = new QLineEdit(header);
    search_->setObjectName(QStringLiteral("commandPaletteSearch"));
    search_->setFrame(false);
    search_->setFont(T::sans(15, QFont::Medium));
    search_->setPlaceholderText(qs(state_.localizedText("Caută host, comandă, acțiune...")));
    {
        QPalette palette = search_->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, T::textPrimary);
        palette.setColor(QPalette::PlaceholderText, T::textMuted);
        search_->setPalette(palette);
    }
    // The filter sees the keys before the field does, so the arrows and Return steer the list
    // while the typing focus stays here.
    search_->installEventFilter(this);
    headerRow->addWidget(search_, 1);
    headerRow->addWidget(new KeyCap(qs(state_.localizedText("ESC")), 3, header));
    column->addWidget(header);

    list_ = new QScrollArea(panel_);
    list_->setObjectName(QStringLiteral("commandPaletteList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(list_);
    rowsLayout_ = new QVBoxLayout(content);
    rowsLayout_->setContentsMargins(8, 8, 8, 8);
    rowsLayout_->setSpacing(6);
    hostsTitle_ = sectionTitle(content);
    hostsTitle_->setObjectName(QStringLiteral("commandPaletteHostsTitle"));
    actionsTitle_ = sectionTitle(content);
    actionsTitle_->setObjectName(QStringLiteral("commandPaletteActionsTitle"));
    noResultsBox_ = new QWidget(content);
    auto* noResultsPadding = new QVBoxLayout(noResultsBox_);
    noResultsPadding->setContentsMargins(10, 16, 10, 16);
    noResults_ = plainTextLabel(QString(), T::sans(12, QFont::Normal), T::textMuted, noResultsBox_);
    noResults_->setObjectName(QStringLiteral("commandPaletteNoResults"));
    noResults_->setWordWrap(true);
    noResultsPadding->addWidget(noResults_);
    list_->setWidget(content);
    // The scroll area fills its widget by default; the panel's surface shows through instead.
    content->setAutoFillBackground(false);
    column->addWidget(list_);

    auto* footer = new QWidget(panel_);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(14, 10, 14, 10);
    footerRow->setSpacing(14);
    // The first pair names its type; the plain braces after it are converted to that type.
    for (const auto& [key, label] : {std::pair{"↑↓", "navighează"}, {"↵", "selectează"}, {"ESC", "închide"}}) {
        auto* hint = new QHBoxLayout;
        hint->setSpacing(6);
        hint->addWidget(new KeyCap(QString::fromUtf8(key), 2, footer));
        hint->addWidget(plainTextLabel(qs(state_.localizedText(label)), T::sans(10, QFont::Normal), T::textMuted, footer));
        footerRow->addLayout(hint);
    }
    footerRow->addStretch(1);
    column->addWidget(footer);
    panel->header = header;
    panel->footer = footer;

    auto* centre = new QVBoxLayout(this);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(panel_, 0, Qt::AlignCenter);

    // The query is set before the rebuild, which reads it. The list then returns to the top, where
    // the newly selected first entry stands.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_.setQuery(text.toStdString());
        refresh();
        list_->verticalScrollBar()->setValue(0);
    });
    // The connection is scoped to the view, so its destruction cuts it and the handler cannot run
    // on a dead object. Other fields do not rebuild the rows.
    stateChanged_ = state_.changed.connect([this](AppStateField field) {
        if (field == AppStateField::hosts || field == AppStateField::navigation || field == AppStateField::preferences) {
            scheduleRefresh();
        }
    });

    // With a parent, the palette covers it now and follows its size through the event filter.
    // Without one, its geometry is left to the caller.
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    // Comes last, because the rebuild uses the titles, the row layout and the panel made above.
    refresh();
}

CommandPaletteView::~CommandPaletteView() = default;

QWidget* CommandPaletteView::row(const std::string& id) const {
    const auto found = rows_.find(id);
    return found == rows_.end() ? nullptr : found->second;
}

// Several changes in one turn lead to a single rebuild. The delay also matters for clicks: an
// entry's action can change the state while its row is still handling the release, and a rebuild
// at that moment could delete the row.
void CommandPaletteView::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a change arriving during it can queue another. The
        // timer is bound to the view and is dropped if the view goes first.
        refreshPending_ = false;
        refresh();
    });
}

// Lays out the entries from scratch. Emptying the layout deletes only its items; the widgets stay
// children of the content and are placed again, hidden or deleted below.
void CommandPaletteView::refresh() {
    const auto sections = model_.visibleSections();
    hostsTitle_->setText(qs(state_.localizedText("Conexiuni rapide")).toUpper());
    actionsTitle_->setText(qs(state_.localizedText("Acțiuni rapide")).toUpper());

    while (rowsLayout_->count() > 0) delete rowsLayout_->takeAt(0);
    std::map<std::string, Row*> kept;
    const auto place = [&](const CommandPaletteItem& item) {
        // A row found by id moves from rows_ to kept. What remains in rows_ at the end belongs to
        // entries no longer shown.
        auto found = rows_.find(item.id);
        Row* row = nullptr;
        if (found != rows_.end()) {
            row = found->second;
            rows_.erase(found);
        } else {
            // The row remembers only its id, so a click finds the entry as it is then, not as it
            // was when the row was made.
            row = new Row([this, id = item.id] { activateRow(id); }, rowsLayout_->parentWidget());
            row->setObjectName(QStringLiteral("commandPaletteRow"));
            row->setProperty("itemID", qs(item.id));
        }
        row->display(item, model_.isSelected(item));
        // A child added to a parent already on screen stays hidden until it is shown explicitly.
        row->setVisible(true);
        rowsLayout_->addWidget(row);
        kept.emplace(item.id, row);
    };

    // An unused title is only left out of the layout, not deleted, so it must be hidden or it
    // would stay where it last stood.
    hostsTitle_->setVisible(!sections.hosts.empty());
    if (!sections.hosts.empty()) rowsLayout_->addWidget(hostsTitle_);
    for (const auto& item : sections.hosts) place(item);
    actionsTitle_->setVisible(!sections.actions.empty());
    if (!sections.actions.empty()) rowsLayout_->addWidget(actionsTitle_);
    for (const auto& item : sections.actions) place(item);
    const bool empty = sections.hosts.empty() && sections.actions.empty();
    noResultsBox_->setVisible(empty);
    if (empty) {
        noResults_->setText(visibleText(qs(model_.noResultsText())));
        rowsLayout_->addWidget(noResultsBox_);
    }
    rowsLayout_->addStretch(1);
    // Deleted at once, so this must not run from within a row's own event; state changes come
    // through the queue for that reason.
    for (auto& [id, row] : rows_) delete row;
    rows_ = std::move(kept);

    // Applied now, so that the measuring below works on the new rows.
    rowsLayout_->activate();
    // The wrapped no-results text is as tall as the list's width makes it.
    const int width = list_->viewport()->width();
    const int contentHeight =
        rowsLayout_->hasHeightForWidth() ? rowsLayout_->totalHeightForWidth(width) : rowsLayout_->sizeHint().height();
    // Content 250 high gives a list of 250 without scrolling; content 900 high gives 380, and the
    // rest scrolls.
    list_->setFixedHeight(std::min(contentHeight, listMaximumHeight));
    // The panel fits its new height and stays centred at once, not a few loop turns later.
    panel_->layout()->activate();
    layout()->activate();
}

// Brings the highlight of the existing rows in line with the model without rebuilding them. Keys
// ask for scrolling; clicks do not, so the list stays still under the pointer.
void CommandPaletteView::showSelection(bool scroll) {
    const auto sections = model_.visibleSections();
    auto items = sections.hosts;
    items.insert(items.end(), sections.actions.begin(), sections.actions.end());
    Row* selected = nullptr;
    std::size_t index = 0;
    for (const auto& item : items) {
        const auto found = rows_.find(item.id);
        if (found == rows_.end()) continue;
        const bool isSelected = index == model_.selection();
        found->second->setSelected(isSelected);
        if (isSelected) selected = found->second;
        ++index;
    }
    if (!scroll || !selected) return;
    // Pending layout work is done first, since scrolling relies on the rows' final positions.
    list_->widget()->layout()->activate();
    // The first entry of a section brings its title along.
    const auto hostCount = sections.hosts.size();
    const auto selection = model_.selection();
    // Index 0 scrolls to the very top, which shows the title and margin above it. With 4 hosts,
    // index 4 is the first action, so the title of the actions is brought in first.
    if (selection == 0) {
        list_->verticalScrollBar()->setValue(0);
    } else if (selection == hostCount) {
        list_->ensureWidgetVisible(actionsTitle_, 0, 0);
    }
    // Done last, so that the row itself wins if title and row do not both fit.
    list_->ensureWidgetVisible(selected, 0, 0);
}

bool CommandPaletteView::handleKey(int qtKey) {
    const auto press = mappedKeyPress(qtKey);
    if (!press) return false;
    using Key = KestrixKeyPress::Key;
    // Other keys are turned down before they reach the model, which leaves them for typing or the
    // base class.
    if (press->key != Key::escape && press->key != Key::up && press->key != Key::down && press->key != Key::enter) {
        return false;
    }
    const bool moves = press->key == Key::up || press->key == Key::down;
    // Return and Escape may end the view inside the next call. The guarded pointer then becomes
    // null, and only the local values are still used.
    QPointer<CommandPaletteView> self(this);
    model_.handleKeyPress(*press);
    if (self && moves) showSelection(true);
    return true;
}

// The entry is looked up afresh by id, and a click on one that has vanished since the last rebuild
// does nothing.
void CommandPaletteView::activateRow(const std::string& id) {
    const auto items = model_.visibleItems();
    const auto found = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.id == id; });
    if (found == items.end()) return;
    QPointer<CommandPaletteView> self(this);
    // The entry lives in the local list, so it outlasts the view if its action closes the palette.
    // The id may belong to the clicked row and is not read after this call.
    model_.activate(*found);
    if (self) showSelection(false);
}

void CommandPaletteView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Black at 65 per cent: 0.65 * 255 + 0.5 is 166.25, cut to an alpha of 166.
    painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(0.65 * 255 + 0.5)));
}

void CommandPaletteView::mousePressEvent(QMouseEvent* event) {
    // Rows and panel accept their own presses, so the flag is set only for a left press that began
    // beside the panel.
    backdropPressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void CommandPaletteView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const QPoint point = event->position().toPoint();
    // Press and release must both be on the backdrop. Dragging out of the panel, for example to
    // select text in the search field, does not close the palette.
    const bool click = backdropPressed_ && event->button() == Qt::LeftButton && rect().contains(point) &&
                       !panel_->geometry().contains(point);
    // Reset before closing, because the view may be gone once close() returns.
    backdropPressed_ = false;
    if (click) model_.close();
}

// Serves key presses that reach the palette itself, e.g. when the search field does not have the
// focus. After a handled key only the event is touched, not the view.
void CommandPaletteView::keyPressEvent(QKeyEvent* event) {
    if (handleKey(event->key())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CommandPaletteView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Focus can be taken only once the palette is on screen, one turn after it appears.
    QTimer::singleShot(0, this, [this] {
        // The palette may have been hidden again within that turn, in which case the focus stays
        // where it is.
        if (isVisible()) search_->setFocus(Qt::OtherFocusReason);
    });
}

bool CommandPaletteView::eventFilter(QObject* watched, QEvent* event) {
    // The parent already has its new size when this event arrives. Returning false lets the parent
    // handle its resize as usual.
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        return false;
    }
    if (watched == search_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        const auto press = mappedKeyPress(keyEvent->key());
        using Key = KestrixKeyPress::Key;
        const bool ours = press && (press->key == Key::escape || press->key == Key::up || press->key == Key::down ||
                                    press->key == Key::enter);
        // Letters, digits and editing keys go on to the search field untouched.
        if (!ours) return false;
        // Claimed before any window shortcut, then handled as a key press.
        keyEvent->accept();
        // Accepting the override makes Qt deliver the key as an ordinary press instead of firing a
        // shortcut. The work waits for that press; acting here as well would move the selection
        // twice.
        if (event->type() == QEvent::ShortcutOverride) return true;
        // The view may be destroyed by this call, so the result is returned without reading any
        // member.
        handleKey(keyEvent->key());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestrix
