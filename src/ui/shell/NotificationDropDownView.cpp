/*
 * Shows the current notifications as a column of rows under a header, and turns clicks into calls
 * on the application state. A change of the state schedules a refresh, which reads the items
 * again, reuses the rows whose ids are still listed, and brings their order in line with the list.
 * A click runs the row's stored action, which first asks the state to close the panel and then
 * retries saves or navigates. The panel does not hide itself: closing goes through the state as
 * well.
 */
#include "ui/shell/NotificationDropDownView.hpp"

#include <set>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "state/AppState.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace {

constexpr int dropDownWidth = 290;
constexpr int rowPaddingX = 12;
constexpr int rowPaddingY = 10;
constexpr int iconGap = 8;
constexpr int iconWidth = 20;
// The message wraps within what the padding, the icon and the gap leave of the panel.
constexpr int messageWidth = dropDownWidth - 2 * rowPaddingX - iconWidth - iconGap;


// The first two calls set the colour for all palette groups, so labels in a disabled row stay at
// full strength. Only button text fades when disabled, to 40 percent, which is how "Clear all"
// looks while the list is empty.
void setTextColour(QWidget& widget, const QColor& colour) {
    auto palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, KestrixTheme::withAlpha(colour, 0.4));
    widget.setPalette(palette);
}

QLabel* plainLabel(const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Keeps Qt from reading tags inside a notification's text as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // The row takes the clicks.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QPushButton* textButton(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet("QPushButton { border: none; background: transparent; padding: 0; }");
    setTextColour(*button, colour);
    return button;
}

}  // namespace

NotificationRow::NotificationRow(QWidget* parent) : QAbstractButton(parent) {
    setObjectName("notifications.row");
    icon_ = plainLabel(KestrixTheme::sans(14, QFont::Normal), this);
    message_ = plainLabel(KestrixTheme::sans(12, QFont::Medium), this);
    message_->setWordWrap(true);
    // Comes to 238: 290 less 24 of padding, 20 for the icon and 8 for the gap. With the width
    // fixed, word wrap decides the label's height and so the row's.
    message_->setFixedWidth(messageWidth);
    icon_->setFixedWidth(iconWidth);
    setTextColour(*message_, KestrixTheme::textPrimary);
    time_ = plainLabel(KestrixTheme::sans(10, QFont::Normal), this);
    setTextColour(*time_, KestrixTheme::textMuted);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(message_);
    column->addWidget(time_);
    auto* layout = new QHBoxLayout(this);
    // The extra pixel at the bottom is for the separator line that paintEvent draws on the last
    // pixel row.
    layout->setContentsMargins(rowPaddingX, rowPaddingY, rowPaddingX, rowPaddingY + 1);
    layout->setSpacing(iconGap);
    auto* iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(0, 1, 0, 0);
    iconColumn->addWidget(icon_);
    // The stretch holds the icon at the top, beside the message's first line, when the message
    // wraps to several lines.
    iconColumn->addStretch(1);
    layout->addLayout(iconColumn);
    layout->addLayout(column, 1);
    setFixedWidth(dropDownWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Connected once, in the constructor, and looks up the action at click time. display can
    // therefore replace the action of a reused row without connecting again, which would run it
    // twice.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
}

// Fills the row, and may be called again on the same row with new data. An empty action disables
// the row, so it emits no click and takes no focus, and the arrow cursor replaces the hand.
void NotificationRow::display(const std::string& icon, const std::string& message, const std::string& time,
                              std::function<void()> action) {
    icon_->setText(visibleText(qs(icon)));
    message_->setText(visibleText(qs(message)));
    time_->setText(visibleText(qs(time)));
    action_ = std::move(action);
    setEnabled(static_cast<bool>(action_));
    setCursor(action_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    updateGeometry();
}

QString NotificationRow::messageText() const { return message_->text(); }
QString NotificationRow::timeText() const { return time_->text(); }
QString NotificationRow::iconText() const { return icon_->text(); }

void NotificationRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), KestrixTheme::borderSubtle);
    if (hasFocus()) {
        painter.setPen(QPen(KestrixTheme::withAlpha(KestrixTheme::accentLight(), 0.5), 1));
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

NotificationDropDownView::NotificationDropDownView(AppState& state, QWidget* parent) : QFrame(parent), state_(state) {
    setObjectName("notifications");
    setFixedWidth(dropDownWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* header = new QWidget(this);
    header->setObjectName("notifications.header");
    header->setFixedWidth(dropDownWidth);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(rowPaddingX, rowPaddingY, rowPaddingX, rowPaddingY + 1);
    auto* title = new QLabel(qs(state_.localizedText("Notificări")), header);
    title->setTextFormat(Qt::PlainText);
    title->setFont(KestrixTheme::sans(12, QFont::Bold));
    setTextColour(*title, KestrixTheme::textPrimary);
    headerLayout->addWidget(title);
    headerLayout->addStretch(1);
    clearAll_ = textButton(qs(state_.localizedText("Clear all")), KestrixTheme::sans(11, QFont::DemiBold),
                           KestrixTheme::accentLight(), header);
    clearAll_->setObjectName("notifications.clearAll");
    connect(clearAll_, &QPushButton::clicked, this, [this] { state_.notificationCenter().clearNotifications(); });
    headerLayout->addWidget(clearAll_);
    auto* closeButton = textButton(qs(state_.localizedText("✕")), KestrixTheme::sans(11, QFont::Bold),
                                   KestrixTheme::textMuted, header);
    closeButton->setObjectName("notifications.close");
    closeButton->setFixedSize(20, 20);
    connect(closeButton, &QPushButton::clicked, this, [this] { close(); });
    headerLayout->addWidget(closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // As tall as its rows: no scrolling, no stretching.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(header);
    list_ = new QVBoxLayout;
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    layout->addLayout(list_);

    // The field is ignored, so a change of whatever kind leads to a refresh.
    stateChanged_ = state_.changed.connect([this](AppStateField) { scheduleRefresh(); });
    // Runs directly so that the panel has its rows and its size as soon as it is constructed. It
    // uses clearAll_ and list_, so it has to come after both are created.
    refresh();
}

NotificationDropDownView::~NotificationDropDownView() = default;

// The delay matters beyond saving work: refresh deletes rows at once, and a click on a row changes
// the state. A direct refresh could delete that row while its click handler is still running.
void NotificationDropDownView::scheduleRefresh() {
    refresher_.schedule();
}

void NotificationDropDownView::close() { state_.closeNotificationDropDown(); }

// The item is the copy held by the row's action. An item that retries saves leads to no screen, so
// its route and host are not used.
void NotificationDropDownView::open(const AppNotificationItem& item) {
    close();
    if (item.retriesSaves) {
        state_.retryFailedSaves();
        return;
    }
    state_.navigate(item.route, item.hostID);
}

// Matches rows to items by id, so ids must differ within the list. With rows a, b, c and new items
// c, a, row b is deleted first; then c is put at index 0 and a at index 1, both keeping their
// widgets and, with them, the keyboard focus.
void NotificationDropDownView::refresh() {
    const auto items = state_.notificationCenter().notificationItems();
    clearAll_->setEnabled(!items.empty());

    std::set<std::string> listed;
    for (const auto& item : items) listed.insert(item.id);
    for (auto it = rowsByID_.begin(); it != rowsByID_.end();) {
        if (listed.contains(it->first)) {
            ++it;
            continue;
        }
        // Deleting the widget also takes it out of the layout; the map entry has to go in the same
        // step or it would dangle.
        delete it->second;
        it = rowsByID_.erase(it);
    }
    if (items.empty()) {
        if (!emptyRow_) {
            emptyRow_ = new NotificationRow(this);
            emptyRow_->setObjectName("notifications.emptyRow");
            // With an empty action this row is disabled and serves as plain text. It is built once
            // and stays until the first item arrives.
            emptyRow_->display("ℹ️", state_.localizedText("Nu există notificări recente."),
                               state_.localizedText("notification.now"), {});
            list_->addWidget(emptyRow_);
            emptyRow_->setVisible(true);
        }
    } else {
        // Has to leave the layout before the loop below, which counts positions from 0. Deleting
        // null is harmless when there was no such row.
        delete emptyRow_;
        emptyRow_ = nullptr;
    }
    for (std::size_t index = 0; index < items.size(); ++index) {
        const auto& item = items[index];
        // A new id gets a null entry here, and the reference lets the assignment below store the
        // new row in the map.
        auto& row = rowsByID_[item.id];
        if (!row) {
            row = new NotificationRow(this);
            // A child created after its parent was shown starts hidden, and a layout gives hidden
            // widgets no space. Showing it here lets adjustSize below count it.
            row->setVisible(true);
        }
        // The item is captured by value because the local list is gone by the time of a click.
        row->display(item.icon, item.message, item.time, [this, item] { open(item); });
        list_->removeWidget(row);
        list_->insertWidget(static_cast<int>(index), row);
    }
    adjustSize();
}

// Reads the layout rather than the map, which is sorted by id. The row shown for an empty list
// sits in the same layout, so the result then holds that one row.
std::vector<NotificationRow*> NotificationDropDownView::rows() const {
    std::vector<NotificationRow*> rows;
    for (int index = 0; index < list_->count(); ++index) {
        if (auto* row = qobject_cast<NotificationRow*>(list_->itemAt(index)->widget())) rows.push_back(row);
    }
    return rows;
}

void NotificationDropDownView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards on each side, so that the outline, one pixel wide and centred on its
    // path, fills whole pixels and is not cut off at the edge.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, 12, 12);
    painter.fillPath(path, KestrixTheme::surface);
    // The header's bottom line.
    if (auto* header = findChild<QWidget*>("notifications.header")) {
        // Lies in the extra pixel of the header's bottom margin and shows through, as the header
        // paints no background.
        painter.fillRect(QRect(0, header->geometry().bottom(), width(), 1), KestrixTheme::borderSubtle);
    }
    painter.setPen(QPen(KestrixTheme::borderStrong, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// Clicks on the panel itself, its padding and the gaps between rows, end here.
void NotificationDropDownView::mousePressEvent(QMouseEvent* event) { event->accept(); }
void NotificationDropDownView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

}  // namespace kestrix
