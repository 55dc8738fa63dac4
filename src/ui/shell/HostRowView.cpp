#include "ui/shell/HostRowView.hpp"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/widgets/KestrixFade.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {
namespace {

namespace T = KestrixTheme;

constexpr int hoverMilliseconds = 120;

// A badge: fixed width, rounded fill of radius 6.
class BadgeLabel final : public QLabel {
public:
    explicit BadgeLabel(QWidget* parent) : QLabel(parent) {
        setObjectName("hostRowBadge");
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        setContentsMargins(7, 3, 7, 3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setBadge(const HostBadge& badge) {
        QFont font = T::sans(9, QFont::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, badge.letterSpacing);
        setFont(font);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, badge.foreground);
        setPalette(palette);
        fill_ = badge.background;
        setText(visibleText(QString::fromStdString(badge.text)));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 6, 6);
            painter.fillPath(shape, fill_);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor fill_;
};

QString menuText(const std::string& data) { return visibleText(QString::fromStdString(data)).replace('&', "&&"); }

// A name or address line: one line whose width the row gives, so its size hint is its font's line
// height, which a sidebar of many rows asks for without laying out each text.
class LineLabel final : public QLabel {
public:
    using QLabel::QLabel;
    QSize sizeHint() const override { return {0, lineHeight() + contentsMargins().top() + contentsMargins().bottom()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    // The height a label gives one line of text in this font, measured once per font.
    int lineHeight() const {
        static QHash<QString, int> heights;
        const QString key = font().key();
        if (const auto found = heights.constFind(key); found != heights.cend()) return *found;
        const int height = fontMetrics().boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, QStringLiteral("Ag")).height();
        heights.insert(key, height);
        return height;
    }
};

}  // namespace

QString hostDragText(const Host& host) { return QString::fromStdString(host.id.uuidString()); }

HostRowView::HostRowView(HostRowValues values, HostRowActions actions, Localized localized, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), actions_(std::move(actions)), localized_(std::move(localized)) {
    setObjectName("hostRow");
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    // Reached with Tab; a click opens the host and leaves the keyboard to the tab it brings up.
    setFocusPolicy(Qt::TabFocus);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    dot_ = new QWidget(this);
    dot_->setObjectName("hostRowDot");
    dot_->setFixedSize(7, 7);
    dot_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(dot_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    name_ = new LineLabel(this);
    name_->setObjectName("hostRowName");
    address_ = new LineLabel(this);
    address_->setObjectName("hostRowAddress");
    for (auto* label : {name_, address_}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(false);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setMinimumWidth(0);
        texts->addWidget(label);
    }
    layout->addLayout(texts, 1);

    badgeLabel_ = new BadgeLabel(this);
    layout->addWidget(badgeLabel_, 0, Qt::AlignVCenter);

    hover_ = new KestrixFade(*this, hoverMilliseconds);

    apply();
}

HostRowView::~HostRowView() = default;

void HostRowView::setValues(HostRowValues values) {
    if (values == values_) return;
    values_ = std::move(values);
    apply();
}

int HostRowView::heightHint() const {
    if (heightHint_ < 0) heightHint_ = sizeHint().height();
    return heightHint_;
}

bool HostRowView::isHovering() const { return hover_->isOn(); }
double HostRowView::hoverLevel() const { return hover_->level(); }

QColor HostRowView::dotColor() const { return hostStatusDotColor(values_.host, values_.status); }

void HostRowView::apply() {
    name_->setFont(T::sans(12, QFont::Bold));
    QPalette namePalette = name_->palette();
    namePalette.setColor(QPalette::WindowText, values_.isActive ? T::accentLight() : T::textPrimary);
    name_->setPalette(namePalette);
    address_->setFont(T::mono(10, QFont::Normal));
    QPalette addressPalette = address_->palette();
    addressPalette.setColor(QPalette::WindowText, T::textMuted);
    address_->setPalette(addressPalette);

    badge_ = hostStatusBadge(values_.host, values_.status);
    if (badge_) static_cast<BadgeLabel*>(badgeLabel_)->setBadge(*badge_);
    badgeLabel_->setVisible(badge_.has_value());
    fitted_.reset();
    fitTexts();
    update();
}

namespace {

// The text in the font, or in the font at 90 % when it does not fit, cut at the end when that does not fit
// either, the whole text then in the tool tip; a text that fits is measured only once.
void fitLine(QLabel& label, const QString& text, const QFont& font, const QFont& smaller, int width) {
    const double full = QFontMetricsF(font).horizontalAdvance(text);
    if (full <= width) {
        label.setFont(font);
        label.setText(text);
        label.setToolTip(QString());
        return;
    }
    label.setFont(smaller);
    const bool fits = full * 0.9 <= width && QFontMetricsF(smaller).horizontalAdvance(text) <= width;
    label.setText(fits ? text : QFontMetrics(smaller).elidedText(text, Qt::ElideRight, width));
    label.setToolTip(fits ? QString() : text);
}

}  // namespace

// One line each: the name shrinks to 90 % before it is cut; the address too. Until the row is first given
// its width the texts stand whole: any width before that is not the row's.
void HostRowView::fitTexts() {
    const QString name = visibleText(QString::fromStdString(values_.host.name));
    const QString address =
        visibleText(QString::fromStdString(values_.host.address)) + ":" + QString::number(values_.host.port);
    const int width = sized_ ? std::max(0, name_->width()) : -1;
    Fitted fitting{name, address, width};
    if (fitted_ == fitting) return;
    fitted_ = std::move(fitting);
    heightHint_ = -1;
    if (!sized_) {
        name_->setFont(T::sans(12, QFont::Bold));
        name_->setText(name);
        address_->setFont(T::mono(10, QFont::Normal));
        address_->setText(address);
        return;
    }
    fitLine(*name_, name, T::sans(12, QFont::Bold), T::sans(12 * 0.9, QFont::Bold), width);
    fitLine(*address_, address, T::mono(10, QFont::Normal), T::mono(10 * 0.9, QFont::Normal), width);
}

void HostRowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    sized_ = true;
    // A long list sizes every row while only a few show: a row out of sight fits its texts when it
    // first paints.
    if (painted_) fitTexts();
}

void HostRowView::paintEvent(QPaintEvent*) {
    if (!painted_) {
        painted_ = true;
        fitTexts();
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -2.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    const QColor accent = T::accent();
    if (values_.isActive) {
        QPainterPath shadow;
        shadow.addRoundedRect(box.translated(0, 2), 10, 10);
        painter.fillPath(shadow, T::withAlpha(accent, 0.12));
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, T::withAlpha(accent, 0.15));
        gradient.setColorAt(1, T::withAlpha(accent, 0.11));
        painter.fillPath(shape, gradient);
        painter.setPen(QPen(T::withAlpha(accent, 0.24), 1));
        painter.drawPath(shape);
    } else if (hover_->level() > 0) {
        painter.fillPath(shape, fadedColour(T::surfaceHighlight, hover_->level()));
        painter.setPen(QPen(fadedColour(T::borderSubtle, hover_->level()), 1));
        painter.drawPath(shape);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor());
    painter.drawEllipse(QRectF(dot_->geometry()));
}

void HostRowView::setHovering(bool hovering) { hover_->setOn(hovering); }

void HostRowView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void HostRowView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

// From the keyboard: Return, Enter or Space opens the host, the menu key shows the menu.
void HostRowView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (actions_.onOpen) actions_.onOpen();
        return;
    default: QWidget::keyPressEvent(event);
    }
}

void HostRowView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressPosition_ = event->position().toPoint();
        dragging_ = false;
    }
    QWidget::mousePressEvent(event);
}

// The second press of a double click comes as this event, with no press before it: its release opens the
// host again, which for the tab the first click brought up only gives that tab the keyboard.
void HostRowView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressPosition_ = event->position().toPoint();
        dragging_ = false;
    }
    event->accept();
}

void HostRowView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressPosition_ || !(event->buttons() & Qt::LeftButton) || dragging_) return;
    if ((event->position().toPoint() - *pressPosition_).manhattanLength() < QApplication::startDragDistance()) return;
    dragging_ = true;
    pressPosition_.reset();
    auto* mime = new QMimeData();
    mime->setText(hostDragText(values_.host));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(grab());
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void HostRowView::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = event->button() == Qt::LeftButton && pressPosition_ && !dragging_ &&
                       rect().contains(event->position().toPoint());
    pressPosition_.reset();
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
    if (click && actions_.onOpen) actions_.onOpen();
}

std::unique_ptr<QMenu> HostRowView::makeContextMenu() {
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName("hostRowMenu");
    const auto text = [this](std::string_view key) { return QString::fromStdString(localized_(key)); };
    const auto call = [](const std::function<void()>& f) {
        return [f] {
            if (f) f();
        };
    };
    menu->addAction(text("Editează…"), call(actions_.onEdit))->setObjectName("hostRowEdit");
    menu->addAction(text("Deschide într-un tab nou"), call(actions_.onOpenNewTab))->setObjectName("hostRowOpenNewTab");

    auto* move = menu->addMenu(text("Mută în folder"));
    move->setObjectName("hostRowMoveMenu");
    const auto moveTo = [onMove = actions_.onMoveToFolder](std::optional<UUID> folderID) {
        return [onMove, folderID] {
            if (onMove) onMove(folderID);
        };
    };
    auto* noFolder = move->addAction(text("Fără folder"), moveTo(std::nullopt));
    noFolder->setObjectName("hostRowNoFolder");
    noFolder->setEnabled(values_.host.folderID.has_value());
    move->addAction(text("Folder nou…"), call(actions_.onCreateFolderForHost))->setObjectName("hostRowNewFolder");
    if (!values_.hostFolders.empty()) move->addSeparator();
    for (const auto& folder : values_.hostFolders) {
        auto* item = move->addAction(menuText(folder.name), moveTo(folder.id));
        item->setObjectName("hostRowFolder");
        item->setEnabled(values_.host.folderID != folder.id);
    }

    menu->addSeparator();
    menu->addAction(text("Șterge"), call(actions_.onRemove))->setObjectName("hostRowRemove");
    return menu;
}

void HostRowView::contextMenuEvent(QContextMenuEvent* event) {
    // The menu's items hold copies of the callbacks, so a row rebuilt while it is open is never called.
    auto* menu = makeContextMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace kestrix
