/*
 * Shows the host list and keeps its widgets in step with the app state and the search text.
 * refresh() takes a listing, updates a section per folder and the two connection sections, then
 * hides or drops the rows it did not place. Rows live in a map and are reused: one counter, moved
 * by state changes, tells when a row's values are stale; another, moved by each refresh, tells
 * which rows are in use. A state change only moves its counter, so refresh() must still be called
 * to show it. Folder headers act through callbacks that refresh() supplies.
 */
#include "ui/shell/HostListView.hpp"

#include <unordered_set>

#include <set>

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/Hasher.hpp"
#include "state/AppState.hpp"
#include "ui/shell/HostRowColumn.hpp"
#include "ui/shell/HostRowView.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {
namespace {

namespace T = KestrixTheme;

// Labels draw with WindowText and buttons with ButtonText, so both roles are set. The other roles
// keep the widget's current colours.
void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// The count pill: mono 10 on a raised fill of radius 5.
class CountLabel final : public QLabel {
public:
    explicit CountLabel(QWidget* parent) : QLabel(parent) {
        setObjectName("folderCount");
        setTextFormat(Qt::PlainText);
        setFont(T::mono(10, QFont::Normal));
        setContentsMargins(6, 2, 6, 2);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setTextColour(this, T::textMuted);
        // Presses on the pill pass through to the header below it, so a click there toggles the
        // folder too.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // The inner block ends the painter before QLabel starts its own, since a widget can have only
    // one active painter at a time. The fill is drawn first so that the text lands on top of it.
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 5, 5);
            painter.fillPath(shape, T::surfaceRaised);
        }
        QLabel::paintEvent(event);
    }
};

// "Fără hosturi" on a faint fill of radius 8.
class EmptyFolderLabel final : public QLabel {
public:
    EmptyFolderLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setObjectName("folderEmpty");
        setTextFormat(Qt::PlainText);
        setFont(T::sans(11, QFont::Normal));
        setContentsMargins(12, 8, 12, 8);
        setTextColour(this, T::textMuted);
    }

protected:
    // Fill first, then text, with the painter closed in between, as in CountLabel.
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 8, 8);
            painter.fillPath(shape, T::withAlpha(T::background, 0.55));
        }
        QLabel::paintEvent(event);
    }
};

// Clears the margins that the style would otherwise add, so nested columns line up; callers that
// need margins set them afterwards.
QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

void paintFolderGlyph(QPainter& painter, const QRectF& box, const QColor& colour, bool filled, bool plus) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = box.width();
    const double h = box.height() * 0.78;
    const QRectF body(box.left(), box.center().y() - h / 2 + h * 0.12, w, h * 0.88);
    QPainterPath path;
    path.moveTo(body.left(), body.top());
    path.lineTo(body.left() + w * 0.38, body.top());
    path.lineTo(body.left() + w * 0.48, body.top() + h * 0.14);
    path.lineTo(body.right(), body.top() + h * 0.14);
    path.lineTo(body.right(), body.bottom());
    path.lineTo(body.left(), body.bottom());
    path.closeSubpath();
    if (filled) {
        painter.fillPath(path, colour);
    } else {
        painter.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    if (plus) {
        // The plus sits slightly below the body's centre because the edge to the right of the tab
        // is lower than the tab itself.
        const QPointF c(body.center().x(), body.center().y() + h * 0.06);
        const double r = h * 0.24;
        painter.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
    }
    painter.restore();
}

// Uses only the centre of the box; the size is fixed by r. Expanded gives a downward point, from
// (-2.6, -1.3) through (0, 1.3) to (2.6, -1.3) around the centre; collapsed swaps the axes, so the
// point faces right.
void paintChevron(QPainter& painter, const QRectF& box, const QColor& colour, bool expanded) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = box.center();
    const double r = 2.6;
    QPolygonF line;
    if (expanded) {
        line << QPointF(c.x() - r, c.y() - r / 2) << QPointF(c.x(), c.y() + r / 2) << QPointF(c.x() + r, c.y() - r / 2);
    } else {
        line << QPointF(c.x() - r / 2, c.y() - r) << QPointF(c.x() + r / 2, c.y()) << QPointF(c.x() - r / 2, c.y() + r);
    }
    painter.drawPolyline(line);
    painter.restore();
}

// The size is both fixed on the widget and kept for sizeHint(), so layouts get the same answer
// either way.
SidebarGlyphButton::SidebarGlyphButton(QSize size, std::optional<QColor> fill, Painter painter, QWidget* parent)
    : QAbstractButton(parent), size_(size), fill_(std::move(fill)), painter_(std::move(painter)) {
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
}

void SidebarGlyphButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill_) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(shape, *fill_);
    }
    // Runs after the fill, so the glyph lies on top. It draws with this painter and must leave it
    // active; an empty function leaves just the fill.
    if (painter_) painter_(painter, QRectF(rect()));
}

// Ends with apply(), which needs both labels to exist.
FolderHeaderView::FolderHeaderView(Values values, Actions actions, Localized localized, QWidget* parent)
    : QAbstractButton(parent), values_(std::move(values)), actions_(std::move(actions)), localized_(std::move(localized)) {
    setObjectName("folderHeader");
    setAcceptDrops(true);
    auto* layout = new QHBoxLayout(this);
    // Chevron (10) and folder icon (14) are painted in the leading 31 points.
    layout->setContentsMargins(8 + 10 + 7 + 14 + 7, 7, 8, 7);
    layout->setSpacing(7);
    name_ = new QLabel(this);
    name_->setObjectName("folderName");
    name_->setTextFormat(Qt::PlainText);
    name_->setFont(T::sans(11, QFont::Bold));
    // With the width ignored, a long name cannot widen the sidebar; the label takes what is left
    // beside the pill and apply() shortens the text to fit.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextColour(name_, T::textPrimary);
    layout->addWidget(name_, 1);
    count_ = new CountLabel(this);
    layout->addWidget(count_, 0, Qt::AlignVCenter);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Read from actions_ at click time, so a click uses the callback from the latest
        // setActions().
        if (actions_.onToggle) actions_.onToggle();
    });
    apply();
}

// Equal values return early without a repaint, so a change outside Values, such as the accent
// colour, needs its own update().
void FolderHeaderView::setValues(Values values) {
    if (values == values_) return;
    values_ = std::move(values);
    apply();
}

// Shortens the name to the label's current width, so it must run again after each change of values
// or size. The tooltip carries the full name only when something was cut. A width below zero is
// taken as zero.
void FolderHeaderView::apply() {
    const QString name = visibleText(QString::fromStdString(values_.folder.name));
    const auto shown = QFontMetrics(name_->font()).elidedText(name, Qt::ElideRight, std::max(0, name_->width()));
    name_->setText(shown);
    name_->setToolTip(shown == name ? QString() : name);
    count_->setText(QString::fromStdString(values_.summary));
    update();
}

void FolderHeaderView::resizeEvent(QResizeEvent* event) {
    // The base call comes first; apply() then measures the label again for the new width.
    QAbstractButton::resizeEvent(event);
    apply();
}

QSize FolderHeaderView::sizeHint() const {
    // The 14 is the top and bottom margin of 7 each. With the taller label at 15 this gives 29,
    // which is raised to the minimum of 30; at 20 it gives 34.
    const int height = std::max(name_->sizeHint().height(), count_->sizeHint().height()) + 14;
    return {120, std::max(height, 30)};
}

void FolderHeaderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so the outline, one unit wide and centred on the path, stays inside
    // the widget and on whole pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    QColor fill = Qt::transparent;
    QColor outline = T::borderSubtle;
    // A drop target outranks the expanded look, so an open folder under a drag still shows the
    // accent fill. The glyphs below depend on expanded alone.
    if (values_.dropTarget) {
        fill = T::withAlpha(T::accent(), 0.14);
        outline = T::accentLight();
    } else if (values_.expanded) {
        fill = T::surfaceRaised;
        outline = T::border;
    }
    painter.fillPath(shape, fill);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
    const double middle = box.center().y();
    paintChevron(painter, QRectF(8, middle - 5, 10, 10), T::textMuted, values_.expanded);
    // The offset of 25 is 8 + 10 + 7, just past the chevron and its gap.
    paintFolderGlyph(painter, QRectF(8 + 10 + 7, middle - 6, 14, 12), values_.expanded ? T::accentLight() : T::textMuted,
                     values_.expanded, false);
}

void FolderHeaderView::dragEnterEvent(QDragEnterEvent* event) {
    // Without acceptance here Qt delivers no drop to this header, so drags that carry no text also
    // never light it up.
    if (!event->mimeData()->hasText()) return;
    event->acceptProposedAction();
    if (actions_.onDropTargetChanged) actions_.onDropTargetChanged(true);
}

void FolderHeaderView::dragLeaveEvent(QDragLeaveEvent* event) {
    QAbstractButton::dragLeaveEvent(event);
    if (actions_.onDropTargetChanged) actions_.onDropTargetChanged(false);
}

void FolderHeaderView::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasText()) {
        // Clears the highlight even when the drop is turned down.
        if (actions_.onDropTargetChanged) actions_.onDropTargetChanged(false);
        return;
    }
    event->acceptProposedAction();
    const QString text = event->mimeData()->text();
    // The list may rebuild this header while the move is announced, so the callbacks are copied first.
    const auto onDrop = actions_.onDropText;
    const auto onTarget = actions_.onDropTargetChanged;
    if (onDrop) onDrop(text);
    // Qt sends no leave event after a drop, so the highlight has to be cleared here. It goes last
    // because it triggers another refresh.
    if (onTarget) onTarget(false);
}

// Builds a menu without a parent, owned by the caller. Labels and the enabled state are taken now,
// so a menu already open does not follow later changes of the header.
std::unique_ptr<QMenu> FolderHeaderView::makeContextMenu() {
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName("folderMenu");
    // Called without a check, unlike the actions, so localized_ must hold a function.
    const auto text = [this](std::string_view key) { return QString::fromStdString(localized_(key)); };
    const auto call = [](const std::function<void()>& f) {
        // Holds a copy of the callback, so the entry keeps working after setActions() replaces the
        // header's own. An empty callback makes an entry that does nothing.
        return [f] {
            if (f) f();
        };
    };
    menu->addAction(text("Redenumește…"), call(actions_.onRename))->setObjectName("folderRename");
    auto* multiExec = menu->addAction(text("Multi-Exec pe folder"), call(actions_.onMultiExec));
    multiExec->setObjectName("folderMultiExec");
    multiExec->setEnabled(values_.multiExecEnabled);
    menu->addSeparator();
    menu->addAction(text("Șterge folderul"), call(actions_.onDelete))->setObjectName("folderDelete");
    return menu;
}

void FolderHeaderView::contextMenuEvent(QContextMenuEvent* event) {
    // popup() returns at once, so a menu still held by the unique_ptr would be destroyed before it
    // could be used. Ownership is released and the menu deletes itself on closing.
    auto* menu = makeContextMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// The header, column and label are children of widget, so deleting widget ends them all; these
// pointers own nothing.
struct HostListView::FolderSection {
    QWidget* widget = nullptr;
    FolderHeaderView* header = nullptr;
    HostRowColumn* rows = nullptr;
    QLabel* empty = nullptr;
};

HostListView::HostListView(AppState& state, SidebarPrompts& prompts, std::function<void()> promptOpened, QWidget* parent)
    : QScrollArea(parent), state_(state), prompts_(prompts), promptOpened_(std::move(promptOpened)) {
    setObjectName("hostList");
    // Reached with Tab; a click or a double click on a row leaves the keyboard where the row's host puts it.
    setFocusPolicy(Qt::TabFocus);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget();
    content_->setObjectName("hostListContent");
    auto* layout = column(content_, 14);
    layout->setContentsMargins(8, 2, 8, 12);

    folderBlock_ = new QWidget(content_);
    folderBlockLayout_ = column(folderBlock_, 7);
    layout->addWidget(folderBlock_);
    // kindSection also sets sshRows_, and the next call rdpRows_; refresh() uses both, so these
    // calls must come before it.
    layout->addWidget(kindSection("Linux · SSH", sshRows_, AppRoute::terminal));
    layout->addWidget(kindSection("Windows · RDP", rdpRows_, AppRoute::rdp));
    // Takes up spare height, so short lists stay at the top.
    layout->addStretch(1);
    setWidget(content_);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, T::surface);
    viewport()->setPalette(palette);
    // setWidget() turns this fill on, so it is turned off only afterwards; the viewport's surface
    // colour then shows through.
    content_->setAutoFillBackground(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { showRowsInView(); });
    // Only counts the change. The next refresh() compares this number with the one stored in each
    // row.
    stateConnection_ = state_.changed.connect([this](AppStateField) { ++stateGeneration_; });
    refresh();
}

// Needed whenever the visible area moves or changes size, as rows are made only when near it.
// Folders hidden by the search are included, but refresh() has left them without rows.
void HostListView::showRowsInView() {
    sshRows_->showRowsInView();
    rdpRows_->showRowsInView();
    for (auto& [id, section] : folders_) section->rows->showRowsInView();
}

void HostListView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    showRowsInView();
}

// Defined here, where FolderSection is complete; the header only declares it, and the map's
// unique_ptr needs the full type to delete it.
HostListView::~HostListView() = default;

// Builds a titled section and hands its row column back through rows. The title serves as the
// lookup key for the translation, so it is put in capitals only after the lookup.
QWidget* HostListView::kindSection(const char* title, HostRowColumn*& rows, AppRoute route) {
    auto* section = new QWidget(content_);
    auto* layout = column(section, 5);
    auto* header = new QWidget(section);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(4, 6, 4, 0);
    auto* caption = new QLabel(QString::fromStdString(state_.localizedText(title)).toUpper(), header);
    caption->setObjectName("kindSectionTitle");
    caption->setTextFormat(Qt::PlainText);
    QFont font = T::sans(10, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.35);
    caption->setFont(font);
    setTextColour(caption, T::textMuted);
    line->addWidget(caption);
    line->addStretch(1);
    auto* add = new SidebarGlyphButton(QSize(16, 16), std::nullopt, [](QPainter& painter, const QRectF& box) {
        painter.setFont(T::sans(13, QFont::Bold));
        painter.setPen(T::textMuted);
        painter.drawText(box, Qt::AlignCenter, "+");
    }, header);
    add->setObjectName("kindSectionNewConsole");
    connect(add, &QAbstractButton::clicked, this, [this, route] { state_.openNewConsole(route); });
    line->addWidget(add);
    layout->addWidget(header);
    rows = new HostRowColumn(5, 0, section);
    layout->addWidget(rows);
    return section;
}

HostRowValues HostListView::rowValues(const Host& host, AppRoute route) const {
    return HostRowValues{host, state_.hostFolders(), route, isActiveHostRow(state_, host, route),
                         hostRowStatus(state_, host, route)};
}

// The actions hold the host's id, not the host, so they stay right after the host is edited or
// moved. Those wrapped in withHost do nothing once the host is gone; the others pass the id on to
// the state.
HostRowActions HostListView::rowActions(const Host& host, AppRoute route) {
    AppState* state = &state_;
    const auto id = host.id;
    // Each action looks its host up again, so a row kept from an earlier listing acts on the current one.
    const auto withHost = [state, id](auto action) {
        return [state, id, action] {
            if (const auto current = state->hostByID(id)) action(*current);
        };
    };
    HostRowActions actions;
    actions.onOpen = withHost([state, route](const Host& h) { state->openHost(h, route, true); });
    actions.onEdit = [state, id, route] { state->editHostInNewConsole(id, route); };
    actions.onOpenNewTab = withHost([state, route](const Host& h) { state->openAdditionalTab(h, route, true); });
    actions.onMoveToFolder = [state, id](std::optional<UUID> folderID) { state->moveHostsToFolder({id}, folderID); };
    actions.onCreateFolderForHost = [this, id] {
        // The prompt state is filled in before promptOpened_ runs, so the callback finds it ready.
        prompts_.beginFolderForHost(id);
        if (promptOpened_) promptOpened_();
    };
    actions.onRemove = withHost([state](const Host& h) { state->deleteHost(h); });
    return actions;
}

// Mixes the same three fields that the key's equality compares, so one host has separate entries
// for each route and for each folder or section.
std::size_t HostListView::RowKeyHash::operator()(const RowKey& key) const noexcept {
    std::size_t seed = std::hash<UUID>{}(key.hostID);
    hashCombine(seed, static_cast<int>(key.route));
    hashCombine(seed, key.folderID);
    return seed;
}

// Finds or makes the row for a key and marks it as placed. Columns can call this between refreshes
// too; the row then counts for the latest refresh, and the next one finds it already made.
HostRowView* HostListView::row(const Host& host, AppRoute route, const std::optional<UUID>& folderID) {
    auto [found, made] = rows_.try_emplace(RowKey{host.id, route, folderID});
    auto& entry = found->second;
    if (made) {
        // Actions are set only on creation; since they work by id, setValues() is enough for later
        // changes. The route and folder are part of the key and cannot change for an existing row.
        entry.view = new HostRowView(rowValues(host, route), rowActions(host, route),
                                     [this](std::string_view k) { return state_.localizedText(k); });
        ++rowsMade_;
        entry.generation = stateGeneration_;
    } else if (entry.generation != stateGeneration_) {
        // A refresh for the search alone leaves every row's values as they were.
        entry.view->setValues(rowValues(host, route));
        entry.generation = stateGeneration_;
    }
    // Without this mark, the sweep at the end of refresh() would hide the row.
    entry.placedBy = refreshes_;
    return entry.view;
}

// Makes the section on first use with an empty header; refresh() fills in values and actions right
// after. The reference points to a heap object, so it stays valid while other folders are added.
HostListView::FolderSection& HostListView::folderSection(const HostFolderGroup& group) {
    auto& slot = folders_[group.folder.id];
    if (!slot) {
        slot = std::make_unique<FolderSection>();
        slot->widget = new QWidget(folderBlock_);
        auto* layout = column(slot->widget, 5);
        slot->header = new FolderHeaderView({}, {}, [this](std::string_view k) { return state_.localizedText(k); },
                                            slot->widget);
        layout->addWidget(slot->header);
        slot->rows = new HostRowColumn(5, 8, slot->widget);
        layout->addWidget(slot->rows);
        slot->empty = new EmptyFolderLabel(QString::fromStdString(state_.localizedText("Fără hosturi")), slot->widget);
        layout->addWidget(slot->empty);
    }
    return *slot;
}

// Puts the widgets in the given order, touching the layout only if the order or the set differs.
// Typing in the search often leaves it unchanged, and then nothing is moved.
void HostListView::relayout(QVBoxLayout* layout, const std::vector<QWidget*>& widgets) {
    // The count is compared first, which also keeps widgets[i] in range in the loop.
    bool same = layout->count() == static_cast<int>(widgets.size());
    for (int i = 0; same && i < layout->count(); ++i) same = layout->itemAt(i)->widget() == widgets[i];
    // Showing a row lays out its whole box again; with the layout off the box is laid out once, after.
    layout->setEnabled(false);
    if (!same) {
        while (auto* item = layout->takeAt(0)) delete item;
        for (auto* widget : widgets) layout->addWidget(widget);
    }
    for (auto* widget : widgets) {
        // isHidden() tells whether the widget itself is hidden; isVisible() would also be false
        // while the window is not yet shown.
        if (widget->isHidden()) widget->show();
    }
    layout->setEnabled(true);
    layout->activate();
}

void HostListView::refresh() {
    const auto& hosts = state_.hosts();
    const auto listing = sidebarListing(hosts, state_.hostFolders(), prompts_.query);
    // Must move before rows are placed, so that marks from earlier refreshes no longer match.
    ++refreshes_;
    listed_.clear();
    // The accent is not part of the row or header values, so unchanged ones would keep the old
    // colour without this.
    if (const int accent = T::accentIndex(); accent != accentIndex_) {
        accentIndex_ = accent;
        for (auto& [key, entry] : rows_) entry.view->restyle();
        for (auto& [id, section] : folders_) section->header->update();
    }

    // Rows already made take the listing's values now; the others are made when they come near the view.
    const auto placeRows = [&](HostRowColumn* column, const std::vector<const Host*>& list,
                               std::optional<AppRoute> route, const std::optional<UUID>& folderID) {
        std::vector<HostRowView*> views;
        // Runs parallel to views, with unused slots for rows already made. For a made host A and a
        // new host B, views is [A, null] and pending is [blank, B], so make(1) yields B. Hosts are
        // copied because make can run after the listing and its pointers are gone.
        std::vector<std::pair<Host, AppRoute>> pending(list.size());
        views.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto* host = list[i];
            const auto rowRoute = route.value_or(state_.preferredConsoleRoute(*host));
            if (rows_.contains(RowKey{host->id, rowRoute, folderID})) {
                views.push_back(row(*host, rowRoute, folderID));
            } else {
                views.push_back(nullptr);
                pending[i] = {*host, rowRoute};
            }
        }
        auto make = [this, pending = std::move(pending), folderID](std::size_t index) {
            const auto& [host, rowRoute] = pending.at(index);
            // The host as it is now when the state changed since the listing.
            const auto current = state_.hostByID(host.id);
            return row(current ? *current : host, rowRoute, folderID);
        };
        column->setRows(std::move(views), std::move(make));
        // Empty columns stay out, so visibleRows() does not visit collapsed folders or sections
        // that are about to be removed.
        if (!list.empty()) listed_.push_back(column);
    };

    std::set<UUID> shownFolders;
    std::vector<QWidget*> sections;
    for (const auto& group : listing.groups) {
        const auto id = group.folder.id;
        auto& section = folderSection(group);
        const bool expanded = state_.expandedHostFolderIDs().contains(id);
        const bool anySSH =
            std::any_of(group.hosts.begin(), group.hosts.end(), [](const Host* host) { return host->offers(Host::Kind::ssh); });
        section.header->setValues({group.folder, expanded, prompts_.dropTargetFolderID == id, kindSummary(group.hosts),
                                   anySSH});
        FolderHeaderView::Actions actions;
        AppState* state = &state_;
        const auto folder = group.folder;
        // The target state is fixed at refresh time: for a folder listed as open, the click asks
        // for closed, however often it comes before the next refresh.
        actions.onToggle = [state, id, expanded] { state->setHostFolderExpanded(id, !expanded); };
        actions.onDropTargetChanged = [this, id](bool on) {
            if (on) {
                // A single id is shared by all headers, so at most one is highlighted; refresh()
                // carries it into their values.
                prompts_.dropTargetFolderID = id;
            } else {
                prompts_.dropTargetFolderID.reset();
            }
            refresh();
        };
        actions.onDropText = [this, id](const QString& text) {
            prompts_.dropOnFolder(state_, id, text.toStdString());
        };
        actions.onRename = [this, folder] {
            prompts_.beginRename(folder);
            if (promptOpened_) promptOpened_();
        };
        // The hosts the folder shows when the button is pressed.
        actions.onMultiExec = [this, folder] {
            const auto group = folderGroup(folder, state_.hosts(), sidebarSearchKey(prompts_.query));
            // When the folder has no group under the current search, the call gets an empty set.
            state_.runMultiExecOnFolderHosts(folder, group ? shownSSHHostIDs(*group) : std::set<UUID>{});
        };
        actions.onDelete = [this, folder] {
            prompts_.beginDelete(folder);
            if (promptOpened_) promptOpened_();
        };
        // Set on each refresh, because the callbacks hold this listing's folder and expanded flag.
        section.header->setActions(std::move(actions));
        // A collapsed folder gets no rows. Those made earlier stay in rows_ and are hidden by the
        // sweep below, ready for when it opens again.
        placeRows(section.rows, expanded ? group.hosts : std::vector<const Host*>{}, std::nullopt, id);
        section.rows->setVisible(expanded && !group.hosts.empty());
        section.empty->setVisible(expanded && group.hosts.empty());
        shownFolders.insert(id);
        sections.push_back(section.widget);
    }
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (shownFolders.contains(it->first)) {
            ++it;
            continue;
        }
        // A folder missing from the listing is either gone from the state, and then removed for
        // good, or just filtered out, and then emptied and hidden for later.
        if (!state_.hostFolder(it->first)) {
            // Its rows go with it.
            for (auto row = rows_.begin(); row != rows_.end();) {
                // These entries must leave the map before the section is deleted, because the
                // sweep below calls hide() on each entry not placed this time.
                if (row->first.folderID == it->first) {
                    row = rows_.erase(row);
                } else {
                    ++row;
                }
            }
            delete it->second->widget;
            it = folders_.erase(it);
        } else {
            it->second->rows->setRows({}, {});
            it->second->widget->hide();
            ++it;
        }
    }
    relayout(folderBlockLayout_, sections);
    // With no groups the whole block is hidden, so the outer layout leaves no gap above the first
    // section.
    folderBlock_->setVisible(!listing.groups.empty());

    placeRows(sshRows_, listing.sshHosts, AppRoute::terminal, std::nullopt);
    placeRows(rdpRows_, listing.rdpHosts, AppRoute::rdp, std::nullopt);

    // Rows of hosts still in the catalogue wait hidden for the search to bring them back. Only a state
    // change can take a host out of the catalogue.
    std::unordered_set<UUID> catalogue;
    // prunedGeneration_ starts empty, so the first refresh always prunes. After that, refreshes
    // for the search alone skip building the catalogue.
    const bool prune = prunedGeneration_ != stateGeneration_;
    if (prune) {
        prunedGeneration_ = stateGeneration_;
        catalogue.reserve(hosts.size());
        for (const auto& host : hosts) catalogue.insert(host.id);
    }
    // Runs after all placeRows calls; earlier, rows still to be placed would count as unused.
    for (auto it = rows_.begin(); it != rows_.end();) {
        auto& entry = it->second;
        if (entry.placedBy == refreshes_) {
            ++it;
            continue;
        }
        entry.view->hide();
        // prune is tested first because the catalogue is empty without it, and each unplaced row
        // would then look like that of a deleted host.
        if (prune && !catalogue.contains(it->first.hostID)) {
            // Deferred, so that a handler of this row still on the call stack can finish before
            // the widget goes.
            entry.view->deleteLater();
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<HostRowView*> HostListView::visibleRows() {
    std::vector<HostRowView*> out;
    for (auto* column : listed_) {
        // rowAt() can make a missing row, which adds to rows_ and rowsMade_; listed_ itself stays
        // as the last refresh left it.
        for (std::size_t i = 0; i < column->rowCount(); ++i) out.push_back(column->rowAt(i));
    }
    return out;
}

// Null for a folder that has no section yet and for one the search has hidden. The pointer is good
// only until a refresh removes the folder.
FolderHeaderView* HostListView::folderHeader(const UUID& folderID) const {
    const auto found = folders_.find(folderID);
    if (found == folders_.end() || found->second->widget->isHidden()) return nullptr;
    return found->second->header;
}

}  // namespace kestrix
