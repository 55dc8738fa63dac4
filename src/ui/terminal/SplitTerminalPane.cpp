/*
 * Builds one split pane and keeps its header, host menu and body in step with the host and session
 * it is given. The constructor lays out the header and a first placeholder; after that display()
 * is the single entry point, choosing the body from the host's kind and the session. Bodies are
 * swapped through showBody(), which also resets the pointers into the old body, so terminal_ and
 * rdpStatus_ are set only while their kind of body is shown. User actions leave the pane through
 * the two callbacks or through state_.assignSplitHost(), and the pane changes its own content only
 * when display() is called again.
 */
#include "ui/terminal/SplitTerminalPane.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/terminal/SplitScreenState.hpp"
#include "ui/terminal/SplitTerminalPaneView.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace {

// palette() gives a read-only reference, so the change is made on a copy and takes effect with
// setPalette(); the other roles stay as they were.
void setColour(QWidget& widget, QPalette::ColorRole role, const QColor& colour) {
    auto palette = widget.palette();
    palette.setColor(role, colour);
    widget.setPalette(palette);
}

QColor toneColour(split::RDPCardStatus::Tone tone) {
    switch (tone) {
        case split::RDPCardStatus::Tone::live: return KestrixTheme::greenLight;
        case split::RDPCardStatus::Tone::settingUp: return KestrixTheme::amber;
        case split::RDPCardStatus::Tone::off: return KestrixTheme::textSecondary;
        case split::RDPCardStatus::Tone::failed: return KestrixTheme::red;
    }
    // Covers a value outside the enumerators with the same colour as the off tone.
    return KestrixTheme::textSecondary;
}

// The host picker: a chrome-less button as wide as its label row, opening the host menu.
class PickerButton final : public QPushButton {
public:
    explicit PickerButton(QWidget* parent) : QPushButton(parent) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
    }
    // The button has no text or icon of its own, so QPushButton's hint would ignore the labels
    // laid out inside it; the layout's hint makes room for name, badge and arrow.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Plain style: the labels are the whole button.
    void paintEvent(QPaintEvent*) override {}
};

// The gradient behind an RDP pane's card.
class RDPBackdrop final : public QWidget {
public:
    explicit RDPBackdrop(QWidget* parent) : QWidget(parent) { setObjectName("splitPane.rdp"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The gradient runs corner to corner of the current size, so it is made anew at each paint
        // and follows a resize.
        QLinearGradient fill(rect().topLeft(), rect().bottomRight());
        fill.setColorAt(0, KestrixTheme::rgb(0x0D1B2A));
        fill.setColorAt(1, KestrixTheme::rgb(0x1A2744));
        painter.fillRect(rect(), fill);
    }
};

class RDPCard final : public QWidget {
public:
    explicit RDPCard(QWidget* parent) : QWidget(parent) { setObjectName("splitPane.rdpCard"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // A 1-point pen is centred on its path. Moving the path in by half a point keeps the whole
        // outline inside the widget: a card 100 wide is outlined from 0.5 to 99.5, and the stroke
        // covers 0 to 100.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(shape, QColor(0, 0, 0, 71));
        painter.setPen(QPen(QColor(255, 255, 255, 20), 1));
        painter.drawPath(shape);
    }
};

}  // namespace

// The bar above the body, at a fixed height so that it does not change with the host's name. Its
// bottom point is painted as a divider line, over the fill, so the fill has to come first.
class SplitTerminalPane::Header final : public QWidget {
public:
    explicit Header(QWidget* parent) : QWidget(parent) {
        setObjectName("splitPane.header");
        setFixedHeight(26);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), KestrixTheme::surfaceRaised);
        painter.fillRect(QRect(0, height() - 1, width(), 1), KestrixTheme::borderSubtle);
    }
};

// The header parts live as long as the pane and are only updated later, while the body is
// replaced. Either callback may be empty; index is the slot that the picker assigns to and does
// not change afterwards.
SplitTerminalPane::SplitTerminalPane(AppState& state, int index, std::function<void()> onActivate,
                                     std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), state_(state), index_(index), onActivate_(std::move(onActivate)), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("splitPane.%1").arg(index));
    auto* column = new QVBoxLayout(this);
    // The trailing point is the pane's separator line.
    column->setContentsMargins(0, 0, 1, 0);
    column->setSpacing(0);

    auto* header = new Header(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 0, 8, 0);
    headerRow->setSpacing(5);

    picker_ = new PickerButton(header);
    picker_->setObjectName("splitPane.picker");
    auto* pickerRow = new QHBoxLayout(picker_);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(5);
    name_ = plainTextLabel({}, KestrixTheme::sans(11, QFont::Bold), KestrixTheme::textPrimary, picker_);
    name_->setObjectName("splitPane.hostName");
    badge_ = new KestrixPill({}, KestrixTheme::greenLight, KestrixTheme::greenTint, Qt::transparent, picker_);
    badge_->setObjectName("splitPane.kindBadge");
    badge_->setForegroundRole(QPalette::WindowText);
    badge_->setContentsMargins(5, 1, 5, 1);
    auto* arrow = plainTextLabel(QStringLiteral("▼"), KestrixTheme::sans(8, QFont::Bold), KestrixTheme::textMuted, picker_);
    for (auto* part : std::initializer_list<QWidget*>{name_, badge_, arrow}) {
        // The labels cover the button, so they must let the mouse through; otherwise a press on
        // the name or badge would land on a label and not on the picker.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        pickerRow->addWidget(part, 0, Qt::AlignVCenter);
    }
    menu_ = new QMenu(picker_);
    menu_->setObjectName("splitPane.pickerMenu");
    // The menu opens at the button's lower left corner. popup() returns at once, so the event loop
    // goes on and a refresh can run while the menu is open.
    connect(picker_, &QPushButton::clicked, this, [this] { menu_->popup(picker_->mapToGlobal(QPoint(0, picker_->height()))); });
    headerRow->addWidget(picker_, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);

    close_ = new QToolButton(header);
    close_->setObjectName("splitPane.close");
    close_->setText(QStringLiteral("✕"));
    close_->setFont(KestrixTheme::sans(8, QFont::Bold));
    close_->setFixedSize(22, 22);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: transparent; border: 1px solid %2; "
                                         "border-radius: 4px; }")
                              .arg(KestrixTheme::textMuted.name(QColor::HexArgb), KestrixTheme::border.name(QColor::HexArgb)));
    connect(close_, &QToolButton::clicked, this, [this] {
        if (onClose_) onClose_();
    });
    headerRow->addWidget(close_, 0, Qt::AlignVCenter);
    column->addWidget(header);

    // The body has to be created here: body_ already starts as placeholder, so display() alone
    // would see nothing to change and leave the pane without a body. The display() call then fills
    // in the texts, colours and menu for an empty pane.
    showBody(placeholder(), Body::placeholder);
    display(std::nullopt, nullptr, false);
}

void SplitTerminalPane::display(const std::optional<Host>& host, std::shared_ptr<TerminalSessionViewModel> session,
                                bool focused) {
    // Compared before host_ is overwritten; afterwards the two would be equal and an edited host
    // would go unnoticed.
    const bool hostChanged = host_ != host;
    host_ = host;

    // A host's name passes through visibleText() before it is shown, as does the address on the
    // RDP card.
    name_->setText(visibleText(QString::fromStdString(host ? host->name : state_.localizedText("Alege server"))));
    const bool rdp = host && host->kind == Host::Kind::rdp;
    setColour(*name_, QPalette::WindowText, rdp ? KestrixTheme::accentLight() : KestrixTheme::textPrimary);
    badge_->setText(QString::fromStdString(split::kindBadge(host)));
    if (rdp) {
        badge_->setColors(KestrixTheme::accentLight(), KestrixTheme::withAlpha(KestrixTheme::accent(), 0.11), Qt::transparent);
    } else {
        badge_->setColors(KestrixTheme::greenLight, KestrixTheme::greenTint, Qt::transparent);
    }
    // Runs on every call and after host_ is set, since the menu depends on both the current
    // catalogue and the host shown here.
    rebuildMenu();

    if (!host) {
        if (body_ != Body::placeholder) showBody(placeholder(), Body::placeholder);
    } else if (rdp) {
        // The address is written into the card when it is built, so a changed host needs a new
        // card. The status line is refreshed separately on each call and does not cause a rebuild.
        if (body_ != Body::rdp || hostChanged) showBody(rdpCard(*host), Body::rdp);
        refreshRDPStatus();
    } else if (session) {
        // The body test comes first because terminal_ is null for the other bodies. A different
        // session needs a new view, as a view is tied to its session for life; with the same
        // session only the host's details are passed on, and the view stays.
        if (body_ != Body::terminal || terminal_->session() != session) {
            auto* view = new SplitTerminalPaneView(state_, *host, session, onActivate_, this);
            showBody(view, Body::terminal);
            // Set after showBody(), which clears the pointer.
            terminal_ = view;
        } else {
            terminal_->setHost(*host);
        }
    } else if (body_ != Body::placeholder) {
        // An SSH host whose session does not exist yet: the header already names the host, and the
        // placeholder stays until a later call brings the session.
        showBody(placeholder(), Body::placeholder);
    }
    if (terminal_) terminal_->setFocused(focused);
}

void SplitTerminalPane::rebuildMenu() {
    // clear() also deletes the actions the menu owns, and their connections go with them, so
    // repeated rebuilds do not pile up handlers.
    menu_->clear();
    for (const auto& host : split::pickerHosts(state_.hosts(), host_)) {
        auto* action = menu_->addAction(menuDataText(split::pickerTitle(host), menu_->font()));
        action->setData(QString::fromStdString(host.id.uuidString()));
        // The ID is copied into the handler because the host belongs to a temporary list that is
        // gone when the loop ends.
        connect(action, &QAction::triggered, this, [this, id = host.id] { state_.assignSplitHost(id, index_); });
    }
}

// Takes a new body already parented to this pane and makes it the current one. The pointers into
// the old body are cleared here, before its deferred deletion, so no later call reaches a deleted
// widget; the caller sets terminal_ again, while rdpStatus_ is looked up below.
void SplitTerminalPane::showBody(QWidget* body, Body kind) {
    if (bodyWidget_) {
        // Gone from view now; deleted once the loop is back, as a click on it may still be unwinding.
        layout()->removeWidget(bodyWidget_);
        bodyWidget_->hide();
        bodyWidget_->deleteLater();
    }
    bodyWidget_ = body;
    body_ = kind;
    terminal_ = nullptr;
    rdpStatus_ = nullptr;
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    static_cast<QVBoxLayout*>(layout())->addWidget(body, 1);
    // The label is found by the object name that rdpCard() gives it, so the two strings must stay
    // equal. With no match the pointer is null and refreshRDPStatus() does nothing.
    if (kind == Body::rdp) rdpStatus_ = body->findChild<QLabel*>("splitPane.rdpStatus");
}

// Only builds the widget; showBody() puts it into the column. The stretches above and below keep
// the symbol and hint centred vertically.
QWidget* SplitTerminalPane::placeholder() {
    auto* body = new QWidget(this);
    body->setObjectName("splitPane.placeholder");
    body->setAutoFillBackground(true);
    setColour(*body, QPalette::Window, KestrixTheme::background);
    auto* stack = new QVBoxLayout(body);
    stack->setSpacing(10);
    stack->addStretch(1);
    stack->addWidget(plainTextLabel(QStringLiteral("⊞"), KestrixTheme::sans(28, QFont::Normal), KestrixTheme::textFaint, body), 0,
                     Qt::AlignHCenter);
    auto* hint = plainTextLabel(QString::fromStdString(state_.localizedText("Click pe selector pentru a adăuga server")),
                            KestrixTheme::sans(12, QFont::Normal), KestrixTheme::textMuted, body);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    stack->addWidget(hint);
    stack->addStretch(1);
    return body;
}

// The status label is left empty and grey here, and refreshRDPStatus() fills it once showBody()
// has found it. The host's address is fixed for the life of the card.
QWidget* SplitTerminalPane::rdpCard(const Host& host) {
    auto* body = new RDPBackdrop(this);
    auto* centre = new QVBoxLayout(body);
    auto* card = new RDPCard(body);
    auto* lines = new QVBoxLayout(card);
    lines->setContentsMargins(18, 18, 18, 18);
    lines->setSpacing(8);
    lines->addWidget(plainTextLabel(QStringLiteral("🖥"), KestrixTheme::sans(26, QFont::Normal), KestrixTheme::textPrimary, card), 0,
                     Qt::AlignHCenter);
    auto* address = plainTextLabel(visibleText(QString::fromStdString(split::rdpCardAddress(host))),
                               KestrixTheme::mono(10, QFont::Normal), QColor(255, 255, 255, 115), card);
    address->setObjectName("splitPane.rdpAddress");
    lines->addWidget(address, 0, Qt::AlignHCenter);
    auto* status = plainTextLabel({}, KestrixTheme::sans(10, QFont::DemiBold), KestrixTheme::textSecondary, card);
    status->setObjectName("splitPane.rdpStatus");
    lines->addWidget(status, 0, Qt::AlignHCenter);
    centre->addStretch(1);
    centre->addWidget(card, 0, Qt::AlignHCenter);
    centre->addStretch(1);
    return body;
}

void SplitTerminalPane::refreshRDPStatus() {
    if (!rdpStatus_ || !host_) return;
    const auto& snapshots = state_.rdpSessionSnapshotsByHostID();
    const auto found = snapshots.find(host_->id);
    // A host without a snapshot has no known RDP session and is shown as disconnected.
    const auto status = split::rdpCardStatus(found == snapshots.end() ? RDPConnectionStatus::disconnected : found->second.status);
    rdpStatus_->setText(QString::fromStdString(state_.localizedText(status.textKey)));
    setColour(*rdpStatus_, QPalette::WindowText, toneColour(status.tone));
}

void SplitTerminalPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Draws into the 1-point right margin that the column layout leaves free; without that margin
    // the header and body would cover the line.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), KestrixTheme::borderSubtle);
}

}  // namespace kestrix
