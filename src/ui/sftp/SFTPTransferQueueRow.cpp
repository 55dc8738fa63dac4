/*
 * Shows one transfer as an arrow, name, path, state badge, progress bar and byte counts, and
 * supplies the eliding label and the slim bar it needs. The row's constructor builds empty
 * widgets; setItem() stores the item and fills them, and can be called again with the same item to
 * pick up a new language or accent colour. The eliding labels keep the whole text in full_ and
 * derive the visible text from it on each resize. The bar takes its colour from the palette that
 * setItem() gives it.
 */
#include "ui/sftp/SFTPTransferQueueRow.hpp"

#include "ui/widgets/KestrixText.hpp"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include "session/SessionTexts.hpp"
#include "state/AppState.hpp"
#include "ui/sftp/SFTPTransferQueueState.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {


// The bar counts in thousandths, so it moves in steps of 0.1 percent whatever the size of the
// file.
constexpr int progressScale = 1000;

}  // namespace

SFTPElidedLabel::SFTPElidedLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode) {
    // Names and paths are data, so a "<b>" in them must not be read as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // The layout may ignore the hinted width, so a long path is cut instead of widening the row.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void SFTPElidedLabel::setFullText(const QString& text) {
    const auto shown = visibleText(text);
    // An unchanged text is skipped unless the label shows nothing, as before the first call or
    // after a cut down to nothing.
    if (shown == full_ && !QLabel::text().isEmpty()) return;
    full_ = shown;
    // Escaped inside markup of its own, so data that looks like markup is shown as written.
    setToolTip(full_.isEmpty() ? QString() : QStringLiteral("<p style='white-space:pre'>%1</p>").arg(full_.toHtmlEscaped()));
    elide();
}

// A width of 1 lets the label shrink almost to nothing; the base hint would hold it at the width
// of the text now shown.
QSize SFTPElidedLabel::minimumSizeHint() const { return {1, QLabel::minimumSizeHint().height()}; }

QSize SFTPElidedLabel::sizeHint() const {
    // Measured on the whole text, not on the cut one, so the hint does not shrink along with the
    // label. The 2 is spare room against cutting a text that just fits.
    return {fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height()};
}

void SFTPElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // The new width calls for a new cut. Setting the text does not alter the width in either hint,
    // so this does not start another round of resizing.
    elide();
}

void SFTPElidedLabel::elide() {
    // Margins can exceed a very narrow label, and the width is then held at 0.
    setText(fontMetrics().elidedText(full_, mode_, std::max(0, contentsRect().width())));
}

void SFTPTransferProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    const double radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(T::surfaceActive);
    painter.drawRoundedRect(track, radius, radius);
    const auto span = maximum() - minimum();
    // An empty range would divide by zero below. At the minimum or under it, as with the -1 of a
    // bar without a value, only the track is drawn and not even the smallest dot.
    if (span <= 0 || value() <= minimum()) return;
    const double fraction = std::clamp(static_cast<double>(value() - minimum()) / span, 0.0, 1.0);
    painter.setBrush(palette().color(QPalette::Highlight));
    // The done part is at least as wide as it is high, which keeps its round ends whole. On a
    // track of 400 by 4, a value of 250 in 1000 gives 100, while 5 would give 2 and is widened to
    // 4.
    painter.drawRoundedRect(QRectF(track.left(), track.top(), std::max(track.height(), track.width() * fraction), track.height()),
                            radius, radius);
}

// Builds the widgets without any content; the row is ready to be shown only after setItem().
SFTPTransferQueueRow::SFTPTransferQueueRow(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("sftpTransferQueue.row");
    auto* column = new QVBoxLayout(this);
    // The bottom margin is one pixel larger than the top one, for the rule drawn along the lower
    // edge.
    column->setContentsMargins(12, 10, 12, 11);
    column->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    arrow_ = plainTextLabel({}, T::sans(13, QFont::Bold), T::accentLight(), this);
    arrow_->setObjectName("sftpTransferQueue.row.arrow");
    arrow_->setFixedWidth(18);
    arrow_->setAlignment(Qt::AlignCenter);
    top->addWidget(arrow_, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    name_ = new SFTPElidedLabel(this, Qt::ElideRight);
    name_->setObjectName("sftpTransferQueue.row.name");
    name_->setFont(T::sans(11.5, QFont::DemiBold));
    auto nameColours = name_->palette();
    nameColours.setColor(QPalette::WindowText, T::textPrimary);
    name_->setPalette(nameColours);
    texts->addWidget(name_);
    path_ = new SFTPElidedLabel(this);
    path_->setObjectName("sftpTransferQueue.row.path");
    path_->setFont(T::mono(9.5, QFont::Normal));
    auto pathColours = path_->palette();
    pathColours.setColor(QPalette::WindowText, T::textMuted);
    path_->setPalette(pathColours);
    texts->addWidget(path_);
    top->addLayout(texts, 1);

    badge_ = new KestrixPill({}, T::textMuted, Qt::transparent, Qt::transparent, this);
    badge_->setObjectName("sftpTransferQueue.row.state");
    badge_->setContentsMargins(7, 3, 7, 3);
    top->addWidget(badge_, 0, Qt::AlignTop);
    column->addLayout(top);

    bar_ = new SFTPTransferProgressBar(this);
    bar_->setObjectName("sftpTransferQueue.row.progress");
    bar_->setRange(0, progressScale);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(4);
    column->addWidget(bar_);

    auto* bytes = new QHBoxLayout;
    transferred_ = plainTextLabel({}, T::mono(9.5, QFont::Normal), T::textMuted, this);
    transferred_->setObjectName("sftpTransferQueue.row.transferred");
    bytes->addWidget(transferred_);
    total_ = plainTextLabel({}, T::mono(9.5, QFont::Normal), T::textMuted, this);
    total_->setObjectName("sftpTransferQueue.row.total");
    bytes->addWidget(total_);
    detail_ = new SFTPElidedLabel(this, Qt::ElideRight);
    detail_->setObjectName("sftpTransferQueue.row.detail");
    detail_->setFont(T::sans(9.5, QFont::Normal));
    detail_->setPalette(pathColours);
    detail_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bytes->addWidget(detail_, 1);
    column->addLayout(bytes);
}

// Everything shown is set anew on each call, including the colours, because the panel passes a row
// its own item again after a change of the preferences.
void SFTPTransferQueueRow::setItem(const SFTPTransferItem& item) {
    item_ = item;
    arrow_->setText(qs(transferDirectionArrow(item.direction)));
    auto arrowColours = arrow_->palette();
    arrowColours.setColor(QPalette::WindowText, T::accentLight());
    arrow_->setPalette(arrowColours);
    name_->setFullText(QString::fromStdString(item.name));
    path_->setFullText(QString::fromStdString(transferRemotePath(item)));

    const auto colour = transferStateColour(item.state);
    badge_->setText(QString::fromStdString(state_.localizedText(transferStateLabelKey(item.state))));
    badge_->setColors(colour, T::withAlpha(colour, 0.14), T::withAlpha(colour, 0.28));

    auto barColours = bar_->palette();
    barColours.setColor(QPalette::Highlight, colour);
    bar_->setPalette(barColours);
    // The scale given here has to be the maximum set on the bar, so both use progressScale.
    bar_->setValue(transferProgressValue(item, progressScale));

    const auto line = transferByteLine(item, locale());
    transferred_->setText(QString::fromStdString(line.transferred));
    total_->setVisible(line.total.has_value());
    // Without a total the label is emptied as well as hidden, so no figure of an earlier item is
    // left in it.
    total_->setText(line.total ? QString::fromStdString(*line.total) : QString());
    detail_->setVisible(item.detailText.has_value());
    // A finished transfer's note is a text of the tables ("Upload complet"), shown in the interface language.
    detail_->setFullText(item.detailText ? detailText(*item.detailText) : QString());
}

QString SFTPTransferQueueRow::detailText(const std::string& detail) const {
    // A count before a text of the tables ("50 fișiere încărcate") is that text's form with "%d".
    const auto digits = detail.find_first_not_of("0123456789");
    // For "50 fișiere încărcate" digits is 2 and a space follows, so the count is 50 and the key
    // "%d fișiere încărcate". A text with no leading digit gives 0, and an empty or all-digit one
    // gives npos; both fall through, as does "12.5", where a point follows the digits. At most 18
    // digits always fit a 64-bit integer, so stoll() cannot throw for overflow.
    if (digits != 0 && digits != std::string::npos && detail[digits] == ' ' && digits <= 18) {
        const auto count = std::stoll(detail.substr(0, digits));
        return QString::fromStdString(state_.localizedFormat("%d" + detail.substr(digits), {std::int64_t{count}}));
    }
    // A failure's reason is kept as its Romanian text and worded here, data and all.
    return QString::fromStdString(SessionTexts([this](std::string_view key) { return state_.localizedText(key); }).detailText(detail));
}

void SFTPTransferQueueRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The row paints its own background, then the rule over its last pixel line, which separates
    // it from the row below.
    painter.fillRect(rect(), T::background);
    painter.fillRect(QRect(0, height() - 1, width(), 1), T::borderSubtle);
}

}  // namespace kestrix
