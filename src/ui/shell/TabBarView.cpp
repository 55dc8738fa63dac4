/*
 * Draws the strip of session tabs and turns clicks on it into calls on the state. The view keeps
 * one chip per tab, matched by tab id, inside a scroll area without visible bars; a refresh
 * deletes, creates, updates and reorders chips, then fits the strip and scrolls to a newly active
 * tab. Chips know nothing of the state: they show what `display` gives them and report through
 * callbacks. When the row is wider than the bar, a button with a menu of all tabs takes the right
 * edge.
 */
#include "ui/shell/TabBarView.hpp"

#include <algorithm>
#include <set>

#include <QContextMenuEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "state/AppState.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixFade.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace {

constexpr int stripHeight = 36;
constexpr int chipHeight = 28;
// The active chip reaches one lower than the others.
constexpr int chipFrameHeight = chipHeight + 1;
constexpr int dotSize = 6;
constexpr double glowRadius = 2.5;
// Leaves 2 on each side of the dot for its glow. The spacings in `TabChip` subtract the same 2, so
// the visible gaps are measured from the dot and not from its frame.
constexpr int dotFrame = dotSize + 4;
constexpr int stripButtonSize = 26;
// Room kept at the right edge for the overflow button: 8 before it, 12 after it.
constexpr int overflowRoom = 8 + stripButtonSize + 12;
// The widest a tab's title is drawn.
constexpr int tabTitleWidth = 220;


// Menu texts: "&" shows as itself.
QString menuText(const std::string& text) { return qs(text).replace('&', "&&"); }

// A rectangle with rounded top corners and square bottom ones.
QPainterPath topRoundedRect(const QRectF& rect, double radius) {
    // Runs clockwise from the bottom left corner. Qt counts angles anticlockwise from three
    // o'clock, so the negative sweeps turn each arc clockwise: the first from 180 to 90 degrees,
    // the second from 90 to 0.
    QPainterPath path;
    path.moveTo(rect.bottomLeft());
    path.lineTo(rect.left(), rect.top() + radius);
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * radius, 2 * radius), 180, -90);
    path.lineTo(rect.right() - radius, rect.top());
    path.arcTo(QRectF(rect.right() - 2 * radius, rect.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(rect.bottomRight());
    path.closeSubpath();
    return path;
}

// The ✕ of a chip: a 14 × 14 square whose ground and glyph brighten under the pointer.
class TabCloseButton final : public QAbstractButton {
public:
    explicit TabCloseButton(QWidget* parent) : QAbstractButton(parent), hover_(new KestrixFade(*this, 120)) {
        setObjectName("tabBar.chip.close");
        setText("✕");
        setFixedSize(15, 14);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double level = hover_->level();
        // One of leading padding, then the square, moved up by half a point.
        const QRectF square(1, -0.5, 14, 14);
        // Without hover there is no ground of its own, and the chip's shows through. Glyph and
        // ground follow the same level, so they brighten together.
        if (level > 0) {
            QPainterPath path;
            path.addRoundedRect(square, 3, 3);
            painter.fillPath(path, fadedColour(KestrixTheme::surfaceActive, level));
        }
        painter.setFont(KestrixTheme::sans(8, QFont::Bold));
        painter.setPen(mixedColour(KestrixTheme::textMuted, KestrixTheme::textSecondary, level));
        painter.drawText(square, Qt::AlignCenter, text());
    }
    void enterEvent(QEnterEvent* event) override {
        QAbstractButton::enterEvent(event);
        hover_->setOn(true);
    }
    void leaveEvent(QEvent* event) override {
        QAbstractButton::leaveEvent(event);
        hover_->setOn(false);
    }

private:
    KestrixFade* hover_;
};

// Dot and title; the whole rectangle selects the tab.
class TabSelectButton final : public QAbstractButton {
public:
    explicit TabSelectButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName("tabBar.chip.select");
        setFocusPolicy(Qt::TabFocus);
    }
    // The size is that of the dot and title in the layout, so it changes with the title;
    // `TabChip::display` announces that with `updateGeometry`.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        // Only the keyboard focus frame is drawn here. Dot and title are child widgets that paint
        // themselves, and the ground belongs to the chip.
        if (!hasFocus()) return;
        QPainter painter(this);
        painter.setPen(QPen(KestrixTheme::withAlpha(KestrixTheme::accentLight(), 0.5), 1));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// The add and overflow buttons: a glyph (a drawn chevron when none is given) in a 26 × 26 outlined square;
// accent ground and outline while pressed.
class TabAddButton final : public QAbstractButton {
public:
    explicit TabAddButton(const QString& glyph, QWidget* parent) : QAbstractButton(parent), pressed_(new KestrixFade(*this, 150)) {
        setObjectName("tabBar.add");
        setText(glyph);
        setFixedSize(stripButtonSize, stripButtonSize);
        setFocusPolicy(Qt::TabFocus);
        connect(this, &QAbstractButton::pressed, this, [this] { pressed_->setOn(true); });
        connect(this, &QAbstractButton::released, this, [this] { pressed_->setOn(false); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards, so the outline, 1 wide, fills whole pixels and is not cut at the
        // widget's edge.
        const QRectF square = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(square, 6, 6);
        // Focus shows the outline in full accent at once, while the ground follows the press
        // alone. A focused button at rest therefore has an accent outline and no fill.
        const double level = hasFocus() ? 1.0 : pressed_->level();
        if (pressed_->level() > 0) painter.fillPath(path, fadedColour(KestrixTheme::withAlpha(KestrixTheme::accent(), 0.11), pressed_->level()));
        painter.setPen(QPen(mixedColour(KestrixTheme::border, KestrixTheme::accent(), level), 1));
        painter.drawPath(path);
        // The glyph's own colour takes precedence over the pressed foreground.
        if (text().isEmpty()) {
            // A downward chevron: the overflow button, whose menu opens below it.
            painter.setPen(QPen(KestrixTheme::textMuted, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF centre = QRectF(rect()).center();
            painter.drawPolyline(QPolygonF{centre + QPointF(-4, -2), centre + QPointF(0, 2), centre + QPointF(4, -2)});
            return;
        }
        painter.setFont(KestrixTheme::sans(15, QFont::Bold));
        painter.setPen(KestrixTheme::textMuted);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    KestrixFade* pressed_;
};

// A tab's state dot for its overflow menu item.
QIcon stateDotIcon(const QColor& colour) {
    // The dot is 6 across in a transparent 12 × 12 picture, so it keeps the size it has on the
    // chip, with 3 free on each side.
    QPixmap picture(12, 12);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(6, 6), dotSize / 2.0, dotSize / 2.0);
    return QIcon(picture);
}

}  // namespace

// A dashboard tab is red whatever its state; for other routes the state decides.
QColor tabStateColour(const SessionTab& tab) {
    if (tab.route == AppRoute::dashboard) return KestrixTheme::red;
    switch (tab.state) {
        case SessionTab::State::connected: return KestrixTheme::green;
        case SessionTab::State::connecting: return KestrixTheme::amber;
        case SessionTab::State::disconnected: return KestrixTheme::red;
    }
    return KestrixTheme::red;
}

// Holds no colour itself but asks the chip at each paint, so the chip must call `update` on it
// when its tab changes.
class TabChip::Dot final : public QWidget {
public:
    explicit Dot(TabChip& chip, QWidget* parent) : QWidget(parent), chip_(chip) {
        setObjectName("tabBar.chip.dot");
        setFixedSize(dotFrame, dotFrame);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QPointF centre(width() / 2.0, height() / 2.0);
        if (chip_.dotGlows()) {
            // The outer radius is 3 + 2.5 = 5.5, so the stop at 0.5 lies 2.75 from the centre,
            // just inside the dot's own radius of 3. The glow thus begins to fade under the dot's
            // edge and reaches nothing at 5.5. The dot is painted afterwards, on top.
            QRadialGradient glow(centre, dotSize / 2.0 + glowRadius);
            glow.setColorAt(0.5, KestrixTheme::withAlpha(KestrixTheme::green, 0.5));
            glow.setColorAt(1, KestrixTheme::withAlpha(KestrixTheme::green, 0));
            painter.setBrush(glow);
            painter.drawEllipse(centre, dotSize / 2.0 + glowRadius, dotSize / 2.0 + glowRadius);
        }
        painter.setBrush(chip_.dotColour());
        painter.drawEllipse(centre, dotSize / 2.0, dotSize / 2.0);
    }

private:
    TabChip& chip_;
};

// Either button checks its callback before calling it, so an empty one makes the click do nothing.
// The chip is not ready to show until `display` has given it a tab.
TabChip::TabChip(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    setObjectName("tabBar.chip");
    setFixedHeight(chipFrameHeight);
    setAttribute(Qt::WA_Hover);
    hover_ = new KestrixFade(*this, 150);

    auto* select = new TabSelectButton(this);
    select_ = select;
    auto* selectLayout = new QHBoxLayout(select);
    selectLayout->setContentsMargins(0, 0, 0, 0);
    // 7 between the dot and the title, less the dot frame's room for the glow.
    selectLayout->setSpacing(7 - (dotFrame - dotSize) / 2);
    dot_ = new Dot(*this, select);
    title_ = new QLabel(select);
    title_->setObjectName("tabBar.chip.title");
    title_->setTextFormat(Qt::PlainText);
    title_->setForegroundRole(QPalette::WindowText);
    // Like the dot, the title lets the mouse through, so a press on it reaches the select button
    // underneath.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    title_->setContentsMargins(0, 0, 1, 0);
    selectLayout->addWidget(dot_);
    selectLayout->addWidget(title_);
    connect(select_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onSelect) actions_.onSelect();
    });

    close_ = new TabCloseButton(this);
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onClose) actions_.onClose();
    });

    auto* layout = new QHBoxLayout(this);
    // Comes to 7 - 2 + 2 = 7; the close button adds 1 of padding before its square.
    layout->setSpacing(7 - (dotFrame - dotSize) / 2 + 2);
    layout->addWidget(select_);
    layout->addWidget(close_);
}

// Can be called repeatedly on the same chip, and sets again whatever depends on the tab or on
// being active. The copy in `tab_` serves the dot and the context menu later, when the caller's
// tab may be gone.
void TabChip::display(const SessionTab& tab, const QString& title, bool active) {
    tab_ = tab;
    active_ = active;
    fullTitle_ = visibleText(title);
    // The font comes before the cut: the active tab's heavier face is wider, so the same title may
    // need cutting sooner.
    title_->setFont(KestrixTheme::sans(11, active ? QFont::DemiBold : QFont::Medium));
    // A long name is cut so the other tabs stay in sight; the whole one shows on hover.
    const auto shown = elidedDataText(fullTitle_, title_->font(), tabTitleWidth);
    title_->setText(shown);
    select_->setToolTip(shown == fullTitle_ ? QString() : fullTitle_);
    auto palette = title_->palette();
    const auto colour = active ? KestrixTheme::textPrimary : KestrixTheme::textMuted;
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    title_->setPalette(palette);
    // The content follows the drawn chip, which sits one lower when active.
    layout()->setContentsMargins(10, active ? 1 : 0, 10, active ? 0 : 1);
    // Acts only when the chip turns active or inactive, so repeated refreshes do not rebuild the
    // shadow. The widget owns its effect, and setting null deletes it.
    if (active && !graphicsEffect()) {
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(KestrixTheme::rgb(0x000000, 0.22));
        shadow->setBlurRadius(8);
        shadow->setOffset(0, -1);
        setGraphicsEffect(shadow);
    } else if (!active && graphicsEffect()) {
        setGraphicsEffect(nullptr);
    }
    // Both are needed: the select button's width may have changed with the title, and the chip's
    // with it, so the row has to lay itself out again.
    select_->updateGeometry();
    updateGeometry();
    update();
    dot_->update();
}

void TabChip::setMenuTexts(const QString& duplicate, const QString& close) {
    duplicateText_ = duplicate;
    closeText_ = close;
}

QString TabChip::titleText() const { return fullTitle_; }

QString TabChip::shownTitleText() const { return title_->text(); }

// The caller owns the menu, though the chip is its Qt parent; destroying it first takes it off the
// parent, so it is not deleted twice. Duplicating is offered only for a tab that belongs to a
// host.
std::unique_ptr<QMenu> TabChip::makeContextMenu() {
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName("tabBar.chip.menu");
    if (tab_.hostID) {
        menu->addAction(duplicateText_, this, [this] {
            if (actions_.onDuplicate) actions_.onDuplicate();
        });
        menu->addSeparator();
    }
    menu->addAction(closeText_, this, [this] {
        if (actions_.onClose) actions_.onClose();
    });
    return menu;
}

void TabChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The chip's widget is 29 high and the shape 28: an inactive one covers 0 to 28, an active one
    // 1 to 29, down to the lower edge.
    const QRectF shape(0, active_ ? 1 : 0, width(), chipHeight);
    const auto path = topRoundedRect(shape, 7);
    if (active_) {
        painter.fillPath(path, KestrixTheme::background);
        // The outline inside the shape.
        painter.setPen(QPen(KestrixTheme::border, 1));
        // Top and sides move in by 0.5, the bottom moves out. The shape's bottom at 29 becomes
        // 29.5, so that line covers 29 to 30, past the widget's height, and is clipped: the active
        // tab has no line beneath it.
        painter.drawPath(topRoundedRect(shape.adjusted(0.5, 0.5, -0.5, 0.5), 6.5));
    } else if (hover_->level() > 0) {
        painter.fillPath(path, fadedColour(KestrixTheme::surfaceRaised, hover_->level()));
    }
}

void TabChip::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hover_->setOn(true);
}

void TabChip::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hover_->setOn(false);
}

bool TabChip::isHovering() const { return hover_->isOn(); }

void TabChip::contextMenuEvent(QContextMenuEvent* event) {
    auto menu = makeContextMenu();
    menu->exec(event->globalPos());
}

TabBarView::TabBarView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("tabBar");
    setFixedHeight(stripHeight);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("tabBar.scroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row is stretched to the viewport when its content is narrower; the stretch at its end
    // then takes up the spare width, keeping the chips at the left.
    scroll_->setWidgetResizable(true);
    // The bar paints the ground; a style sheet here would override the titles' palettes.
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);

    // Created without a parent; the scroll area takes ownership in `setWidget` below.
    row_ = new QWidget;
    row_->setObjectName("tabBar.row");
    row_->setAutoFillBackground(false);
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(12, 0, 12, 0);
    rowLayout_->setSpacing(2);
    rowLayout_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    add_ = new TabAddButton(qs(state_.localizedText("＋")), row_);
    connect(add_, &QAbstractButton::clicked, this, [this] { state_.openNewConsole(); });
    // The holder gives the add button its own margins. It stands behind the chips and before the
    // stretch, so chips inserted at their tab index always land ahead of it.
    auto* addHolder = new QWidget(row_);
    addHolder->setObjectName("tabBar.addHolder");
    auto* addLayout = new QHBoxLayout(addHolder);
    addLayout->setContentsMargins(4, 0, 0, 1);
    addLayout->addWidget(add_);
    rowLayout_->addWidget(addHolder, 0, Qt::AlignBottom);
    rowLayout_->addStretch(1);
    scroll_->setWidget(row_);

    // The wheel scrolls the strip sideways: there is no vertical direction to scroll.
    scroll_->viewport()->installEventFilter(this);

    overflow_ = new TabAddButton(QString(), this);
    overflow_->setObjectName("tabBar.overflow");
    overflow_->hide();
    connect(overflow_, &QAbstractButton::clicked, this, [this] { showOverflowMenu(); });

    // A widget and not a painted line, because the scroll area lies over whatever the bar paints
    // itself. It lets the mouse through to the chips.
    hairline_ = new QWidget(this);
    hairline_->setObjectName("tabBar.hairline");
    hairline_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hairline_->setAutoFillBackground(true);
    auto palette = hairline_->palette();
    palette.setColor(QPalette::Window, KestrixTheme::borderSubtle);
    hairline_->setPalette(palette);

    stateChanged_ = state_.changed.connect([this](AppStateField field) {
        // Other fields are ignored, so they cost the strip no rebuild. Titles and menu texts are
        // translated anew at each refresh.
        if (field == AppStateField::navigation || field == AppStateField::preferences) scheduleRefresh();
    });
    refresh();
}

TabBarView::~TabBarView() = default;

// A refresh may delete the very chip whose click changed the state, so the signal's handler leaves
// it to the scheduler and does not call `refresh` directly.
void TabBarView::scheduleRefresh() {
    refresher_.schedule();
}

// The order matters: chips of closed tabs go, the others are updated and placed, the strip is
// measured with them, and only then is the active one scrolled into view. A tab that stays open
// keeps its chip, and with it its hover state.
void TabBarView::refresh() {
    const auto& tabs = state_.tabs();
    std::set<UUID> listed;
    for (const auto& tab : tabs) listed.insert(tab.id);
    for (auto it = chipsByID_.begin(); it != chipsByID_.end();) {
        if (listed.contains(it->first)) {
            ++it;
            continue;
        }
        delete it->second;
        it = chipsByID_.erase(it);
    }
    const auto& activeID = state_.activeTabID();
    for (std::size_t index = 0; index < tabs.size(); ++index) {
        const auto& tab = tabs[index];
        auto& chip = chipsByID_[tab.id];
        if (!chip) {
            // The callbacks capture the id by value. The reference to the tab points into the
            // state's list, which may have changed by the time of a click.
            const auto id = tab.id;
            chip = new TabChip({[this, id] { state_.selectTab(id); }, [this, id] { state_.duplicateTab(id); },
                                [this, id] { state_.closeTab(id); }},
                               row_);
            chip->setVisible(true);
        }
        chip->display(tab, qs(state_.localizedText(tab.title)), activeID && *activeID == tab.id);
        chip->setMenuTexts(menuText(state_.localizedText("Duplică tab")), menuText(state_.localizedText("Închide")));
        // Puts the chip at its tab's index, so a reordered list reorders the row without new
        // chips.
        rowLayout_->removeWidget(chip);
        rowLayout_->insertWidget(static_cast<int>(index), chip, 0, Qt::AlignBottom);
    }
    layOutStrip();
    // However a tab became active (a new tab, a shortcut, the palette, a closed neighbour), its chip shows.
    if (activeID && activeID != revealedTabID_ && chipsByID_.contains(*activeID)) {
        // Remembered so that a tab is revealed once on becoming active. Later refreshes, for a
        // changed title for example, leave the strip where the user has scrolled it.
        revealedTabID_ = activeID;
        reveal(*activeID);
    }
}

void TabBarView::layOutStrip() {
    // Compared with the bar's whole width, not with the scroll area's, which shrinks when the
    // button shows; otherwise the button's presence would influence its own condition.
    const bool overflows = rowLayout_->sizeHint().width() > width();
    overflow_->setVisible(overflows);
    // The button's room is 8 + 26 + 12 = 46. In a bar 800 wide with a row of 900, the scroll area
    // gets 754 and the button stands at 762 to 788. The lower bound of 0 covers a bar narrower
    // than 46.
    scroll_->setGeometry(0, 0, overflows ? std::max(0, width() - overflowRoom) : width(), height());
    // Bottom-aligned with the add button: 1 above the strip's lower edge.
    overflow_->move(width() - 12 - stripButtonSize, height() - 1 - stripButtonSize);
    hairline_->setGeometry(0, height() - 1, width(), 1);
    // Kept above the scroll area and the overflow button, whose areas reach under it or close to
    // it.
    hairline_->raise();
}

// Lists every tab in row order, not just those out of sight, with the active one in bold. It takes
// the uncut title, so names shortened on the chips can be told apart here. The caller owns the
// menu.
std::unique_ptr<QMenu> TabBarView::makeOverflowMenu() {
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName("tabBar.overflowMenu");
    const auto& activeID = state_.activeTabID();
    for (auto* chip : chips()) {
        const auto id = chip->tab().id;
        auto* item = menu->addAction(stateDotIcon(chip->dotColour()), menuDataText(chip->titleText().toStdString(), menu->font()), this,
                                     [this, id] { selectAndReveal(id); });
        if (activeID && *activeID == id) {
            auto font = item->font();
            font.setBold(true);
            item->setFont(font);
        }
    }
    return menu;
}

void TabBarView::showOverflowMenu() {
    auto menu = makeOverflowMenu();
    // The point is the button's lower right corner less the menu's width, so the menu opens below
    // with its right edge on the button's and extends to the left.
    menu->exec(overflow_->mapToGlobal(QPoint(overflow_->width(), overflow_->height())) - QPoint(menu->sizeHint().width(), 0));
}

// Refreshes at once, without waiting for the scheduled pass, so the chips match the selection
// before scrolling. The explicit reveal is needed because `refresh` skips a tab it has already
// revealed: choosing the active tab after scrolling it away must still bring it back.
void TabBarView::selectAndReveal(const UUID& tabID) {
    state_.selectTab(tabID);
    refresh();
    reveal(tabID);
}

void TabBarView::reveal(const UUID& tabID) {
    const auto chip = chipsByID_.find(tabID);
    // An id without a chip is ignored.
    if (chip == chipsByID_.end()) return;
    // The row takes the chips' width now, not at the scroll area's next layout pass, so a chip just added
    // lies inside the range the strip can scroll to.
    row_->resize(std::max(rowLayout_->sizeHint().width(), scroll_->viewport()->width()), row_->height());
    // Gives the chips their positions now; `ensureWidgetVisible` goes by the chip's present
    // geometry, which for a new chip is not set yet. The 12 keeps some of the neighbouring space
    // in view.
    row_->layout()->activate();
    scroll_->ensureWidgetVisible(chip->second, 12, 0);
}

bool TabBarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // Pixel deltas from a touchpad are used as they are; a wheel reports angles only, and
        // these are halved. One notch down is commonly -120, so the step is -60 and the
        // subtraction below moves the strip 60 to the right. The scroll bar clamps the value at
        // either end.
        const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() / 2 : wheel->pixelDelta();
        // A sideways gesture moves the strip its own way; a plain wheel turns down to move it right.
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        auto* bar = scroll_->horizontalScrollBar();
        bar->setValue(bar->value() - step);
        // Consumes the event, so the scroll area does not handle the same wheel turn a second
        // time.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Reads the row's layout and not the map, which is sorted by id, so the result is in visible
// order. The cast leaves out the add button's holder and the stretch, which has no widget.
std::vector<TabChip*> TabBarView::chips() const {
    std::vector<TabChip*> chips;
    for (int index = 0; index < rowLayout_->count(); ++index) {
        if (auto* chip = qobject_cast<TabChip*>(rowLayout_->itemAt(index)->widget())) chips.push_back(chip);
    }
    return chips;
}

void TabBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), KestrixTheme::surface);
}

void TabBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width can make the row overflow or fit again, so the button and the scroll area are
    // set anew. The scroll position is not aimed at the active tab here.
    layOutStrip();
}

}  // namespace kestrix
