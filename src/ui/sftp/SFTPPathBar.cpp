/*
 * Shows the session's current folder beside a localized caption and keeps both up to date. Changes
 * of the preferences or the current path only schedule a refresh, which reads the values from the
 * state and the session again. The path label keeps the full text for its tooltip and size hint,
 * and shortens it to the current width each time it paints.
 */
#include "ui/sftp/SFTPPathBar.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "session/SFTPSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

SFTPElidedPathLabel::SFTPElidedPathLabel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sftpPathLabel"));
    setFont(KestrixTheme::mono(10.5, QFont::Normal));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SFTPElidedPathLabel::setPath(const QString& path) {
    const auto shown = visibleText(path);
    // The comparison uses the converted text, as path_ holds that form and not the raw argument.
    if (shown == path_) return;
    path_ = shown;
    // A tooltip that looks like markup is read as markup; escaped inside <qt> the path shows as written.
    setToolTip(path_.toHtmlEscaped().prepend(QStringLiteral("<qt>")).append(QStringLiteral("</qt>")));
    // The size hint is computed from path_, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QString SFTPElidedPathLabel::shownText() const {
    return QFontMetricsF(font()).elidedText(path_, Qt::ElideMiddle, width());
}

QSize SFTPElidedPathLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounding up and adding a pixel leaves elidedText() room for the whole path: an advance of
    // 100.2 gives a width of 102.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(path_))) + 1, static_cast<int>(std::ceil(metrics.height()))};
}

QSize SFTPElidedPathLabel::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    // The minimum doesn't depend on the path, so a long one can't keep the window from shrinking.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("/…/")))),
            static_cast<int>(std::ceil(metrics.height()))};
}

void SFTPElidedPathLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(KestrixTheme::accentLight());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownText());
}

SFTPPathBar::SFTPPathBar(AppState& state, SFTPSessionViewModel& session, QWidget* parent)
    : QWidget(parent),
      state_(state),
      session_(session),
      caption_(plainTextLabel({}, KestrixTheme::sans(10, QFont::Bold), KestrixTheme::textMuted, this)),
      path_(new SFTPElidedPathLabel(this)),
      refresher_(this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("sftpPathBar"));
    caption_->setObjectName(QStringLiteral("sftpPathCaption"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(caption_);
    row->addWidget(path_, 1);
    // Both connections are scoped and declared after refresher_, so they are cut before the
    // refresher they call is destroyed.
    stateConnection_ = state.changed.connect([this](AppStateField field) {
        if (field == AppStateField::preferences) refresher_.schedule();
    });
    sessionConnection_ = session.changed.connect([this](SFTPSessionViewModel::Property property) {
        if (property == SFTPSessionViewModel::Property::currentPath) refresher_.schedule();
    });
    refresh();
}

void SFTPPathBar::refresh() {
    caption_->setText(QString::fromStdString(state_.localizedText("Path")));
    path_->setPath(QString::fromStdString(session_.currentPath()));
    // setPath() returns early for an unchanged path, while paintEvent() reads the accent colour
    // anew; this repaint covers a change of preferences alone.
    path_->update();
}

}  // namespace kestrix
