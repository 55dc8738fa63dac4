/*
 * Paints the dashboard's small shapes by hand and lays out items and texts whose height depends on
 * their width. Qt repeats the same size questions during a relayout, so the grid and the line
 * label answer from memos by width, which are cleared when what they measured changes. In both,
 * one routine serves measuring and showing, which keeps the promised height and the result in
 * step. The shadow takes its place from another widget's events and keeps a blurred image until
 * its size changes.
 */
#include "ui/dashboard/DashboardWidgets.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include <QEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextLayout>
#include <QTextOption>

#include "monitoring/DashboardAlertEvaluation.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixUIText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

// The lookup is handed over as a function on standard strings, so the text goes from UTF-8 to
// QString only at the end.
QString dashboardAlertMessageText(const std::string& message) {
    return QString::fromStdString(localizedDashboardAlertMessage(
        message, [](std::string_view key) { return uiText(key).toStdString(); }));
}

QColor dashboardColor(DashboardTint tint) {
    switch (tint) {
        case DashboardTint::greenLight: return T::greenLight;
        case DashboardTint::amber: return T::amber;
        case DashboardTint::red: return T::red;
        case DashboardTint::textSecondary: return T::textSecondary;
        case DashboardTint::textPrimary: return T::textPrimary;
        case DashboardTint::accentLight: return T::accentLight();
    }
    // Reached only by a value outside the enumerators above. Without a default case a compiler can
    // still warn when a new tint is not handled.
    return T::textSecondary;
}

void setFigureText(QLabel* label, const QString& text, int width) {
    if (label->text() != text) label->setText(text);
    // The hint is read after setText, since it has to measure the new text.
    QSize size = label->sizeHint();
    if (width > 0) size.setWidth(width);
    // A fixed size is a minimum equal to the maximum, so both must match before the call can be
    // left out.
    if (label->minimumSize() != size || label->maximumSize() != size) label->setFixedSize(size);
}

KestrixPill* dashboardTintedPill(const QString& text, QColor colour, QWidget* parent) {
    return new KestrixPill(text, colour, T::withAlpha(colour, 0.12), T::withAlpha(colour, 0.24), parent);
}

DashboardGridLayout::DashboardGridLayout(int minimumColumnWidth, int columnSpacing, int rowSpacing, QWidget* parent)
    : QLayout(parent), minimumColumnWidth_(minimumColumnWidth), columnSpacing_(columnSpacing), rowSpacing_(rowSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// A layout owns its items, though not the widgets in them, and QLayout leaves it to the subclass
// to free them. takeAt returns null once the list is empty, which ends the loop.
DashboardGridLayout::~DashboardGridLayout() {
    while (auto* item = takeAt(0)) delete item;
}

// n columns need n widths and n - 1 gaps; adding one gap to the width turns that into a plain
// division. With a minimum of 300 and a gap of 12, a width of 924 gives 936 / 312 = 3 columns and
// 923 gives 2. A width below one column still gives 1, so arrange never divides by zero.
int DashboardGridLayout::columnCount(int width) const {
    return std::max(1, (width + columnSpacing_) / (minimumColumnWidth_ + columnSpacing_));
}

void DashboardGridLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    heights_.clear();
}

QLayoutItem* DashboardGridLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* DashboardGridLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    // The remembered heights counted the item that is leaving.
    heights_.clear();
    return items_.takeAt(index);
}

int DashboardGridLayout::heightForWidth(int width) const {
    if (const auto* known = heights_.find(width)) return *known;
    // With apply false, arrange only measures and moves no item, so a size question has no effect
    // on the screen.
    return heights_.remember(width, arrange(QRect(0, 0, width, 0), false));
}

// At exactly the minimum column width there is one column, so the hint is the height of all items
// stacked.
QSize DashboardGridLayout::sizeHint() const { return {minimumColumnWidth_, heightForWidth(minimumColumnWidth_)}; }

// The grid sets no lower bound of its own. In a space narrower than the minimum column, arrange
// makes one column as wide as the space.
QSize DashboardGridLayout::minimumSize() const { return {0, 0}; }

// Qt calls this when an item's size hint changes, after which the remembered heights may be wrong.
void DashboardGridLayout::invalidate() {
    heights_.clear();
    QLayout::invalidate();
}

void DashboardGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Fills rows from left to right and returns the total height, placing the items only when apply is
// set. For a width of 700, a minimum of 200 and gaps of 20 there are 720 / 220 = 3 columns, each
// (700 - 40) / 3 = 220 wide. Five items then take two rows, and the two in the last row keep the
// width of 220.
int DashboardGridLayout::arrange(const QRect& rect, bool apply) const {
    std::vector<QLayoutItem*> shown;
    for (auto* item : items_) {
        // Items of hidden widgets are empty; leaving them out lets the others close the gap.
        if (!item->isEmpty()) shown.push_back(item);
    }
    // Without this, an empty grid would return a negative height, as the last line takes off one
    // row gap.
    if (shown.empty()) return 0;
    const int columns = columnCount(rect.width());
    const int columnWidth = std::max(0, (rect.width() - (columns - 1) * columnSpacing_) / columns);
    int y = rect.y();
    for (std::size_t start = 0; start < shown.size(); start += static_cast<std::size_t>(columns)) {
        const auto end = std::min(shown.size(), start + static_cast<std::size_t>(columns));
        int rowHeight = 0;
        for (auto i = start; i < end; ++i) {
            auto* item = shown[i];
            // The height is asked for the real column width, because wrapped text grows taller as
            // the column narrows.
            const int height = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
            rowHeight = std::max({rowHeight, height, item->minimumSize().height()});
        }
        if (apply) {
            // Placing has to wait until the whole row is measured, since each item gets the height
            // of the tallest.
            for (auto i = start; i < end; ++i) {
                const int x = rect.x() + static_cast<int>(i - start) * (columnWidth + columnSpacing_);
                shown[i]->setGeometry(QRect(x, y, columnWidth, rowHeight));
            }
        }
        y += rowHeight + rowSpacing_;
    }
    // The loop adds a gap after the last row too; it is taken off again. Rows of 110 and 80 with a
    // gap of 10 give 200.
    return y - rowSpacing_ - rect.y();
}

DashboardPanel::DashboardPanel(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

// Replaces all three colours: a call without gradientStart drops an earlier gradient and returns
// to the flat fill.
void DashboardPanel::setColors(QColor fill, QColor outline, QColor gradientStart) {
    fill_ = fill;
    outline_ = outline;
    gradientStart_ = gradientStart;
    update();
}

void DashboardPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen of width 1 is centred on its path, so half a pixel inwards puts the line on whole
    // pixels inside the widget. At a width of 100 the shape runs from 0.5 to 99.5 and the outline
    // covers the first and last pixel columns. An invalid outline colour draws no line.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (gradientStart_.isValid()) {
        QLinearGradient gradient(shape.topLeft(), shape.bottomRight());
        gradient.setColorAt(0, gradientStart_);
        gradient.setColorAt(1, fill_);
        painter.setBrush(gradient);
    } else {
        painter.setBrush(fill_);
    }
    painter.setPen(outline_.isValid() ? QPen(outline_, 1) : Qt::NoPen);
    painter.drawRoundedRect(shape, radius_, radius_);
}

void DashboardListRow::setDivider(bool shown) {
    divider_ = shown;
    update();
}

void DashboardListRow::paintEvent(QPaintEvent*) {
    if (!divider_) return;
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), T::borderSubtle);
}

DashboardStripe::DashboardStripe(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {
    setFixedWidth(4);
    setMinimumHeight(16);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void DashboardStripe::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawRoundedRect(QRectF(rect()), 2, 2);
}

DashboardResourceBar::DashboardResourceBar(std::int64_t percent, QColor colour, QWidget* parent)
    : QWidget(parent), percent_(std::clamp<std::int64_t>(percent, 0, 100)), colour_(colour) {
    setFixedHeight(7);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DashboardResourceBar::setReading(std::int64_t percent, QColor colour) {
    // Clamped before the comparison, so going from 100 to 130 counts as no change and repaints
    // nothing. With the clamp in the constructor, percent_ stays within 0 to 100.
    percent = std::clamp<std::int64_t>(percent, 0, 100);
    if (percent == percent_ && colour == colour_) return;
    percent_ = percent;
    colour_ = colour;
    update();
}

void DashboardResourceBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(T::white(0.05));
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    const double fill = width() * static_cast<double>(percent_) / 100.0;
    if (fill <= 0) return;
    painter.setBrush(colour_);
    // The corner radius is at most half the fill, so a fill 3 wide gets 1.5 instead of corners
    // wider than itself.
    painter.drawRoundedRect(QRectF(0, 0, fill, height()), std::min(4.0, fill / 2), 4);
}

DashboardChip::DashboardChip(const QString& text, QColor textColour, QColor fill, QColor outline, QWidget* parent)
    : QLabel(parent), full_(text), fill_(fill), outline_(outline) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    QFont font = T::sans(9, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    setFont(font);
    setContentsMargins(8, 4, 8, 4);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, textColour);
    setPalette(palette);
    setText(full_);
    // With the width ignored, the layout does not size the chip by its text, so cutting the text
    // does not change the width it was cut for.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize DashboardChip::minimumSizeHint() const { return {40, QLabel::sizeHint().height()}; }

void DashboardChip::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // The 16 is the left and right margin of 8 each, so a chip 100 wide has 84 for text. The cut
    // starts from full_ and not from the text on view, so a chip that grows gets its letters back.
    const auto shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width() - 16));
    setText(shown);
    setToolTip(shown == full_ ? QString() : full_);
}

// The inner block ends this painter before QLabel opens its own, as a widget can have only one
// active painter at a time. The capsule comes first so that the text lands on top.
void DashboardChip::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(outline_, 1));
        painter.setBrush(fill_);
        painter.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);
    }
    QLabel::paintEvent(event);
}

DashboardLinesLabel::DashboardLinesLabel(const QString& text, int lines, QWidget* parent)
    : QLabel(parent), full_(text), lines_(lines) {
    setTextFormat(Qt::PlainText);
    // QLabel's own wrapping stays off because fitted puts the line breaks into the text.
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setText(full_);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// Lets QTextLayout find the line starts for the width, then joins the lines with newlines. With
// lines_ at 2, the first line is taken as wrapped and the second gets all the remaining text, cut
// to the width. lines_ has to be at least 1, or the cut is never reached.
QString DashboardLinesLabel::fitted(int width) const {
    // Before the label has a width there is nothing to fit to, and this answer is not remembered.
    if (width <= 0) return full_;
    if (const auto* known = fittings_.find(width)) return *known;
    QTextLayout layout(full_, font());
    QTextOption option;
    // Breaks between words where it can, and inside a word that is wider than the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines.size() == lines_ - 1) {
            // simplified turns line breaks and runs of spaces into single spaces, so the rest is
            // measured as one line. elidedText adds the ellipsis only if that line is too wide.
            lines << fontMetrics().elidedText(full_.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        lines << full_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return fittings_.remember(width, lines.join(QLatin1Char('\n')));
}

void DashboardLinesLabel::changeEvent(QEvent* event) {
    // Fittings hold for one font only. They are dropped before the base class reacts, so whatever
    // it asks for is measured with the new font.
    if (event->type() == QEvent::FontChange) fittings_.clear();
    QLabel::changeEvent(event);
}

int DashboardLinesLabel::heightForWidth(int width) const {
    // Lines are the newlines plus one: one newline at a line spacing of 14 gives 28 plus the
    // margins. An empty text still takes one line.
    const auto lines = std::max<qsizetype>(1, fitted(width).count(QLatin1Char('\n')) + 1);
    return static_cast<int>(lines) * fontMetrics().lineSpacing() + contentsMargins().top() + contentsMargins().bottom();
}

QSize DashboardLinesLabel::minimumSizeHint() const { return {20, fontMetrics().lineSpacing()}; }

void DashboardLinesLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    const auto text = fitted(width());
    // setText makes the layout measure again, so a text that still fits the same way is left
    // alone.
    if (text != this->text()) setText(text);
    const QChar ellipsis(0x2026);
    // A cut is recognised by an ellipsis at the end that the full text does not have there itself.
    setToolTip(text.endsWith(ellipsis) && !full_.endsWith(ellipsis) ? full_ : QString());
}

namespace {

// One pass of a running mean over `radius` on each side, along rows or along columns.
void boxBlur(std::vector<float>& alpha, int width, int height, int radius, bool rows) {
    // A line is a row or a column depending on the pass, and `at` maps both onto the same
    // row-by-row array.
    const int lines = rows ? height : width;
    const int length = rows ? width : height;
    const auto at = [&](int line, int index) -> float& {
        return rows ? alpha[static_cast<std::size_t>(line * width + index)]
                    : alpha[static_cast<std::size_t>(index * width + line)];
    };
    // The window still needs values that the loop has already overwritten, so it reads from a copy
    // of the line.
    std::vector<float> source(static_cast<std::size_t>(length));
    const float span = static_cast<float>(2 * radius + 1);
    for (int line = 0; line < lines; ++line) {
        for (int index = 0; index < length; ++index) source[static_cast<std::size_t>(index)] = at(line, index);
        float sum = 0;
        for (int index = -radius; index <= radius; ++index) {
            if (index >= 0 && index < length) sum += source[static_cast<std::size_t>(index)];
        }
        for (int index = 0; index < length; ++index) {
            at(line, index) = sum / span;
            // The sum moves along by dropping one value and adding one, so the work per cell does
            // not grow with the radius.
            const int leaving = index - radius;
            const int entering = index + radius + 1;
            if (leaving >= 0) sum -= source[static_cast<std::size_t>(leaving)];
            if (entering < length) sum += source[static_cast<std::size_t>(entering)];
        }
    }
}

}  // namespace

// The target must already have a parent: the shadow becomes its sibling, owned by that parent, and
// follow reads the parent's children.
DashboardShadow::DashboardShadow(QWidget* target, double radius, int blurRadius, QPoint offset, QColor colour)
    : QWidget(target->parentWidget()),
      target_(target),
      radius_(radius),
      blurRadius_(blurRadius),
      offset_(offset),
      colour_(colour) {
    // The shadow reaches beyond its target, and clicks there have to get to what lies underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    target_->installEventFilter(this);
    follow();
}

bool DashboardShadow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ZOrderChange: follow(); break;
            default: break;
        }
    }
    // The event is only observed here; the target still gets it.
    return QWidget::eventFilter(watched, event);
}

void DashboardShadow::follow() {
    // Moved by the offset, then grown by the blur on each side. A target at (100, 50) of 320 by
    // 80, with an offset of (0, 10) and a blur of 16, gives (84, 44) and 352 by 112.
    const QRect area = target_->geometry().translated(offset_).adjusted(-blurRadius_, -blurRadius_, blurRadius_, blurRadius_);
    if (geometry() != area) setGeometry(area);
    // isHidden tells the target's own state. isVisible would also be false while only an ancestor
    // is hidden.
    setVisible(!target_->isHidden());
    // Stacking again repaints what lies under the shadow: only when something came in between.
    const auto& siblings = parentWidget()->children();
    // Qt keeps sibling widgets in children() from bottom to top, so the shadow is in place when it
    // stands right before the target.
    if (siblings.indexOf(this) + 1 != siblings.indexOf(target_)) stackUnder(target_);
}

void DashboardShadow::paintEvent(QPaintEvent*) {
    // Radius, blur and colour do not change after construction, so the size alone decides whether
    // the image still holds. A move reuses it.
    if (image_.size() != size()) {
        // The target's shape in the shadow colour, blurred by three box passes each way (near enough a
        // Gaussian of the blur radius).
        QImage shape(size(), QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        {
            QPainter painter(&shape);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            // Only the alpha of this shape is read below; the shadow colour comes in at the end.
            painter.setBrush(Qt::black);
            // Shrinks by the same blur margin that follow added, which leaves the blur room to
            // fade out.
            painter.drawRoundedRect(QRectF(rect()).adjusted(blurRadius_, blurRadius_, -blurRadius_, -blurRadius_), radius_,
                                    radius_);
        }
        const int w = width();
        const int h = height();
        std::vector<float> alpha(static_cast<std::size_t>(w * h));
        for (int y = 0; y < h; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
            for (int x = 0; x < w; ++x) alpha[static_cast<std::size_t>(y * w + x)] = qAlpha(line[x]) / 255.0f;
        }
        // Three passes of a third of the radius add up to about the whole: 16 gives 5, reaching 15
        // pixels. The minimum of 1 keeps a small radius from not blurring at all.
        const int pass = std::max(1, blurRadius_ / 3);
        for (int i = 0; i < 3; ++i) {
            boxBlur(alpha, w, h, pass, true);
            boxBlur(alpha, w, h, pass, false);
        }
        image_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const float a = alpha[static_cast<std::size_t>(y * w + x)] * static_cast<float>(colour_.alphaF());
                const auto scaled = [a](int channel) { return static_cast<int>(std::lround(channel * a)); };
                // The format wants colour channels already multiplied by the alpha. A red of 200
                // at a = 0.5 is stored as 100 with an alpha of 128.
                line[x] = qRgba(scaled(colour_.red()), scaled(colour_.green()), scaled(colour_.blue()),
                                static_cast<int>(std::lround(255 * a)));
            }
        }
    }
    QPainter painter(this);
    painter.drawImage(0, 0, image_);
}

DashboardGlowDot::DashboardGlowDot(int diameter, QColor colour, QColor glow, int glowRadius, QWidget* parent)
    : QWidget(parent), diameter_(diameter), colour_(colour), glow_(glow), glowRadius_(glowRadius) {
    // Room for the glow on both sides: a diameter of 10 with a glow of 4 makes an 18 by 18 widget.
    setFixedSize(diameter + 2 * glowRadius, diameter + 2 * glowRadius);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DashboardGlowDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    QRadialGradient glow(centre, diameter_ / 2.0 + glowRadius_);
    QColor clear = glow_;
    clear.setAlphaF(0);
    // The glow starts to fade at the dot's edge, 10 / 18 or about 0.56 of the way out for those
    // sizes, and ends at the same colour with no alpha. Inside the edge it has its full colour,
    // which the dot drawn last covers.
    glow.setColorAt(static_cast<double>(diameter_) / (diameter_ + 2.0 * glowRadius_), glow_);
    glow.setColorAt(1, clear);
    painter.setBrush(glow);
    painter.drawEllipse(centre, diameter_ / 2.0 + glowRadius_, diameter_ / 2.0 + glowRadius_);
    painter.setBrush(colour_);
    painter.drawEllipse(centre, diameter_ / 2.0, diameter_ / 2.0);
}

}  // namespace kestrix
