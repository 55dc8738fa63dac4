/*
 * Draws a capsule with a caption and the current sort mode, and fills the popup menu from which
 * the mode is chosen. The state and session signals lead to refresh() through refresher_, and
 * refresh() rebuilds the menu and the cached caption_ and currentTitle_. sizeHint() and
 * paintEvent() work from those two strings, so both have to measure with the same fonts and the
 * same spacing. A chosen action writes the mode to the session and leaves the capsule's texts to
 * refresh().
 */
#include "ui/sftp/SFTPSortMenu.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QMenu>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

#include "session/SFTPSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/sftp/SFTPFileListState.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace {

QFont captionFont() { return KestrixTheme::sans(10, QFont::Bold); }
QFont titleFont() { return KestrixTheme::sans(10.5, QFont::DemiBold); }

// The mark of the current mode; drawn, so it needs no icon theme.
QIcon checkmarkIcon() {
    // 32 device pixels at a ratio of 2 give a 16 by 16 drawing area, which the coordinates below
    // are written for.
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap holds undefined pixels, so it is cleared before the painter starts.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(KestrixTheme::textPrimary, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(3.5, 8.5), QPointF(6.5, 11.5), QPointF(12.5, 4.5)}));
    return QIcon(pixmap);
}

}  // namespace

SFTPSortMenu::SFTPSortMenu(AppState& state, SFTPSessionViewModel& session, QWidget* parent)
    : QAbstractButton(parent), state_(state), session_(session), menu_(new QMenu(this)), refresher_(this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("sftpSortMenu"));
    menu_->setObjectName(QStringLiteral("sftpSortMenuPopup"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { menu_->popup(mapToGlobal(QPoint(0, capsuleHeight + 2))); });
    stateConnection_ = state.changed.connect([this](AppStateField field) {
        if (field == AppStateField::preferences) refresher_.schedule();
    });
    sessionConnection_ = session.changed.connect([this](SFTPSessionViewModel::Property property) {
        if (property == SFTPSessionViewModel::Property::sortMode) refresher_.schedule();
    });
    // The first fill is done directly, so the texts and the size hint are ready when the
    // constructor returns.
    refresh();
}

void SFTPSortMenu::refresh() {
    caption_ = QString::fromStdString(state_.localizedText("Sort"));
    // Clearing deletes the actions together with their connections, so no action pointer may be
    // kept across a refresh.
    menu_->clear();
    for (const auto& item : sftpSortMenuItems(session_.sortMode())) {
        auto title = QString::fromStdString(state_.localizedText(item.title));
        // Copied before the replace below, which changes title in place: "A & B" stays as it is on
        // the capsule and becomes "A && B" in the menu, where a single & would mark a shortcut
        // key.
        if (item.checked) currentTitle_ = title;
        auto* action = menu_->addAction(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setObjectName(QString::fromUtf8(toString(item.mode)));
        if (item.checked) action->setIcon(checkmarkIcon());
        connect(action, &QAction::triggered, this, [this, mode = item.mode] { session_.setSortMode(mode); });
    }
    setAccessibleName(caption_ + QLatin1Char(' ') + currentTitle_);
    // The size policy is fixed, so the layout has to ask for the new hint when the texts change
    // width.
    updateGeometry();
    update();
}

QSize SFTPSortMenu::sizeHint() const {
    const auto width = QFontMetricsF(captionFont()).horizontalAdvance(caption_) + spacing +
                       QFontMetricsF(titleFont()).horizontalAdvance(currentTitle_);
    // Rounded up so that the title is not elided for a fraction of a pixel: texts and spacing of
    // 83.2 give 84 + 2 * 10 = 104.
    return {static_cast<int>(std::ceil(width)) + 2 * horizontalPadding, capsuleHeight};
}

QSize SFTPSortMenu::minimumSizeHint() const { return sizeHint(); }

void SFTPSortMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp and
    // inside the widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(hasFocus() ? KestrixTheme::accentLight() : KestrixTheme::border, 1));
    painter.setBrush(KestrixTheme::surface);
    painter.drawRoundedRect(shape, 8, 8);

    const QFontMetricsF captionMetrics(captionFont());
    const auto captionWidth = captionMetrics.horizontalAdvance(caption_);
    QRectF area = QRectF(rect()).adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    painter.setFont(captionFont());
    painter.setPen(KestrixTheme::textMuted);
    painter.drawText(QRectF(area.left(), area.top(), captionWidth, area.height()), Qt::AlignVCenter | Qt::AlignLeft, caption_);
    area.setLeft(area.left() + captionWidth + spacing);
    painter.setFont(titleFont());
    painter.setPen(KestrixTheme::accentLight());
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     QFontMetricsF(titleFont()).elidedText(currentTitle_, Qt::ElideRight, area.width()));
}

}  // namespace kestrix
