/*
 * Shows the snippet library as a filterable list of cards, runs or inserts a chosen snippet into a
 * terminal session, and edits or deletes entries. The screen holds the filters, selection, hover
 * and run target, while the snippets themselves live in AppState. State changes and user actions
 * both end in refresh(), which derives the toolbar, the target chip and the cards from that data
 * again. A card knows nothing of the store: it reports clicks through callbacks that carry only an
 * id, and the screen looks the snippet up at that moment. The editor panel works on its own draft
 * and hands it back through a save callback, so cancelling leaves the library untouched.
 */
#include "ui/automation/SnippetsScreen.hpp"

#include <algorithm>
#include <utility>

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <boost/asio/co_spawn.hpp>

#include "automation/SnippetDispatch.hpp"
#include "platform/Clipboard.hpp"
#include "platform/RawValue.hpp"
#include "state/AppState.hpp"
#include "state/Localization.hpp"
#include "ui/forwarding/PortForwardScreen.hpp"
#include "ui/widgets/KestrixCompactSelectLabel.hpp"
#include "ui/widgets/KestrixDestructiveQuestion.hpp"
#include "ui/widgets/KestrixSearchField.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixUIText.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

// The order here is the order of the entries in both category menus, the toolbar's and the
// editor's.
constexpr Snippet::Category allCategories[] = {
    Snippet::Category::system,   Snippet::Category::services,   Snippet::Category::logs,     Snippet::Category::docker,
    Snippet::Category::podman,   Snippet::Category::network,    Snippet::Category::security, Snippet::Category::kubernetes,
    Snippet::Category::database, Snippet::Category::custom};
// The editor's constructor makes one pill per entry and its update() looks each of them up again,
// so both must go over this same table.
constexpr Snippet::HostKind allHostKinds[] = {Snippet::HostKind::linux, Snippet::HostKind::docker,
                                              Snippet::HostKind::podman, Snippet::HostKind::kubernetes};

// Texts from the library are shown as they are: never as rich text.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // With Qt's default format, AutoText, a title or command that looks like markup would be
    // interpreted instead of displayed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The label's own palette is copied and put back, so that the other colour roles stay as they
// were.
void setLabelColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Gives bare declarations without a selector. Callers wrap them in an #objectName rule, so that
// the border and fill apply to the chip and not to the labels inside it. HexArgb keeps the alpha
// of tinted colours, which the plain name() would drop. The radius of 14 is half of the target
// chip's fixed height of 28, which gives round ends.
QString capsuleStyle(const QColor& fill, const QColor& stroke) {
    return QStringLiteral("border-radius: 14px; background: %1; border: 1px solid %2;")
        .arg(fill.name(QColor::HexArgb), stroke.name(QColor::HexArgb));
}

QToolButton* iconButton(const QString& glyph, const QColor& foreground, const QColor& background, const QColor& border,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(glyph);
    // A default size that a caller may replace afterwards, as the editor's close button does with
    // 28 by 28.
    button->setFixedSize(24, 24);
    button->setCursor(Qt::PointingHandCursor);
    // The menu-indicator rule hides the arrow Qt would otherwise draw on a button that has a menu,
    // such as the card's "…" button.
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; border-radius: 6px;"
                                         " font-size: 10px; font-weight: 600; }"
                                         "QToolButton::menu-indicator { image: none; width: 0; }")
                              .arg(foreground.name(QColor::HexArgb), background.name(QColor::HexArgb),
                                   border.name(QColor::HexArgb)));
    return button;
}

// Separators are actions too, with no text of their own, so they are left out to give just the
// entries a user can pick.
QStringList actionTexts(const QMenu* menu) {
    QStringList texts;
    for (const auto* action : menu->actions()) {
        if (!action->isSeparator()) texts << action->text();
    }
    return texts;
}


}  // namespace

// MARK: - Badge chip

SnippetBadgeChip::SnippetBadgeChip(const SnippetBadgeDescriptor& badge, QWidget* parent)
    : QLabel(uiText(badge.title), parent), badge_(badge) {
    // The format and font are set on the label itself because QLabel still draws the text; only
    // the capsule behind it is painted by paintEvent().
    setTextFormat(Qt::PlainText);
    QFont font = T::sans(9, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    setFont(font);
    setContentsMargins(7, 3, 7, 3);
    setAlignment(Qt::AlignCenter);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, badge.foreground);
    setPalette(palette);
    setObjectName(QStringLiteral("snippetBadge"));
}

// Draws the capsule first and lets QLabel put the text over it.
void SnippetBadgeChip::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset centres the 1 px pen inside the widget, so that the outline is not cut
    // at the edges. With a height of 20 the box is 19 high and the radius 9.5, which makes both
    // ends half circles.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = box.height() / 2;
    painter.setBrush(badge_.background);
    painter.setPen(QPen(badge_.border, 1));
    painter.drawRoundedRect(box, radius, radius);
    // QLabel opens its own painter on this widget, and a widget can have only one active painter
    // at a time, so this one must end first.
    painter.end();
    QLabel::paintEvent(event);
}

// MARK: - Card

SnippetCard::SnippetCard(const Snippet& snippet, bool isSelected, bool isHovered, SnippetRunAvailability availability,
                         const QString& updatedText, Actions actions, QWidget* parent)
    : QFrame(parent), isSelected_(isSelected), isHovered_(isHovered), availability_(std::move(availability)),
      actions_(std::move(actions)) {
    setObjectName(QStringLiteral("snippetCard"));
    // Makes Qt repaint the card when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 11, 12, 11);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* textBlock = new QVBoxLayout;
    textBlock->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    // The star exists only if the snippet was a favourite when the card was built. A card is never
    // updated with new snippet data: refresh() replaces the cards when their content differs.
    if (snippet.isFavorite) {
        auto* star = plainLabel(QStringLiteral("★"), T::sans(10, QFont::DemiBold), T::amber, this);
        star->setObjectName(QStringLiteral("snippetFavoriteStar"));
        titleLine->addWidget(star);
    }
    auto* title = plainLabel(qs(snippet.title), T::sans(13, QFont::DemiBold), T::textPrimary, this);
    title->setObjectName(QStringLiteral("snippetTitle"));
    titleLine->addWidget(title);
    titleLine->addStretch(1);
    textBlock->addLayout(titleLine);
    // At most two lines of the command.
    QString command = qs(snippet.command);
    const auto lines = command.split(QLatin1Char('\n'));
    // Lines are counted by line breaks: "a\nb\nc" becomes "a\nb …", while "a\nb" stays whole. A
    // single long line can still take several rows, as word wrap is on below.
    if (lines.size() > 2) command = lines[0] + QLatin1Char('\n') + lines[1] + QStringLiteral(" …");
    auto* commandLabel = plainLabel(command, T::codeMono(11, QFont::Normal), T::textMuted, this);
    commandLabel->setObjectName(QStringLiteral("snippetCommand"));
    commandLabel->setWordWrap(true);
    textBlock->addWidget(commandLabel);
    header->addLayout(textBlock, 1);

    // The buttons share one container, so that a single visibility switch shows or hides them
    // together and the menus stay attached to the card.
    actionRow_ = new QWidget(this);
    auto* actionsLayout = new QHBoxLayout(actionRow_);
    actionsLayout->setContentsMargins(0, 0, 0, 0);
    actionsLayout->setSpacing(4);
    if (availability_.isEnabled) {
        run_ = iconButton(QStringLiteral("▶"), T::greenLight, T::greenTint, T::withAlpha(T::green, 0.24), actionRow_);
    } else {
        run_ = iconButton(QStringLiteral("▶"), T::textFaint, T::surfaceRaised, T::border, actionRow_);
        // A disabled button sends no clicks, and Qt still shows its tooltip, so the user can read
        // there why the snippet cannot run.
        run_->setEnabled(false);
        auto* effect = new QGraphicsOpacityEffect(run_);
        effect->setOpacity(0.72);
        run_->setGraphicsEffect(effect);
    }
    run_->setObjectName(QStringLiteral("snippetRun"));
    run_->setToolTip(qs(availability_.message));
    // The callbacks are called without a check here and in the menus, so whoever builds a card
    // must set them all except onHover.
    connect(run_, &QToolButton::clicked, this, [this] { actions_.onRun(); });
    copy_ = iconButton(QStringLiteral("⧉"), T::textSecondary, T::surfaceRaised, T::border, actionRow_);
    copy_->setObjectName(QStringLiteral("snippetCopy"));
    copy_->setToolTip(uiText("Pune comanda în inputul sesiunii selectate sau copiază în clipboard"));
    connect(copy_, &QToolButton::clicked, this, [this] { actions_.onCopy(); });
    more_ = iconButton(QStringLiteral("…"), T::textSecondary, T::surfaceRaised, T::border, actionRow_);
    more_->setObjectName(QStringLiteral("snippetMore"));
    more_->setToolTip(uiText("Mai multe acțiuni"));
    // With InstantPopup a press opens the menu straight away; the button has no click action of
    // its own.
    more_->setPopupMode(QToolButton::InstantPopup);
    const QString favoriteText =
        snippet.isFavorite ? uiText("Scoate din Favorites") : uiText("Adaugă la Favorites");
    // The menu is a child of the card and is destroyed with it. That is why refresh() keeps cards
    // whose content has not changed: replacing them would close a menu the user has open.
    overflowMenu_ = new QMenu(this);
    overflowMenu_->addAction(favoriteText, this, [this] { actions_.onFavorite(); });
    overflowMenu_->addAction(uiText("Edit"), this, [this] { actions_.onEdit(); });
    overflowMenu_->addSeparator();
    overflowMenu_->addAction(uiText("Copiază în clipboard"), this, [this] { actions_.onCopyToClipboard(); });
    overflowMenu_->addAction(uiText("Trimite în Multi-Exec"), this, [this] { actions_.onSendToMultiExec(); });
    overflowMenu_->addSeparator();
    overflowMenu_->addAction(uiText("Delete"), this, [this] { actions_.onDelete(); });
    more_->setMenu(overflowMenu_);
    actionsLayout->addWidget(run_);
    actionsLayout->addWidget(copy_);
    actionsLayout->addWidget(more_);
    header->addWidget(actionRow_, 0, Qt::AlignTop);
    // A new card can replace one that was selected or hovered, so the starting visibility follows
    // the same rule that setHighlight() applies later.
    actionRow_->setVisible(isHovered_ || isSelected_);
    column->addLayout(header);

    // Offers the same actions as the buttons and the overflow menu through the same callbacks, so
    // that a change of behaviour in the screen reaches every way of starting it.
    contextMenu_ = new QMenu(this);
    auto* runItem = contextMenu_->addAction(uiText("Rulează pe sesiunea selectată"), this,
                                            [this] { actions_.onRun(); });
    // Has to agree with the run button and the double click, which are held back by the same
    // availability value.
    runItem->setEnabled(availability_.isEnabled);
    contextMenu_->addAction(uiText("Pune în input terminal"), this, [this] { actions_.onCopy(); });
    contextMenu_->addAction(uiText("Copiază în clipboard"), this, [this] { actions_.onCopyToClipboard(); });
    contextMenu_->addSeparator();
    contextMenu_->addAction(favoriteText, this, [this] { actions_.onFavorite(); });
    contextMenu_->addAction(uiText("Trimite în Multi-Exec"), this, [this] { actions_.onSendToMultiExec(); });
    contextMenu_->addSeparator();
    contextMenu_->addAction(uiText("Edit"), this, [this] { actions_.onEdit(); });
    contextMenu_->addAction(uiText("Delete"), this, [this] { actions_.onDelete(); });

    const auto badges = snippetBadges(snippet);
    // An empty row would still add the column's spacing of 10 between the header and the footer.
    if (!badges.empty()) {
        auto* badgeRow = new QHBoxLayout;
        badgeRow->setSpacing(6);
        for (const auto& badge : badges) badgeRow->addWidget(new SnippetBadgeChip(badge, this));
        badgeRow->addStretch(1);
        column->addLayout(badgeRow);
    }

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->addWidget(plainLabel(uiText(rawValue(snippet.category)), T::sans(10, QFont::Medium), T::textSecondary, this));
    footer->addWidget(plainLabel(QStringLiteral("•"), font(), T::textFaint, this));
    auto* updated = plainLabel(updatedText, T::sans(10, QFont::Medium), T::textMuted, this);
    updated->setObjectName(QStringLiteral("snippetUpdated"));
    footer->addWidget(updated);
    footer->addStretch(1);
    column->addLayout(footer);
}

// Changes only the look of an existing card. The screen calls this for its whole list whenever
// selection or hover moves, so the early return limits the repaint to the cards that really
// change, usually the one left and the one entered.
void SnippetCard::setHighlight(bool isSelected, bool isHovered) {
    if (isSelected == isSelected_ && isHovered == isHovered_) return;
    isSelected_ = isSelected;
    isHovered_ = isHovered;
    actionRow_->setVisible(isHovered_ || isSelected_);
    // The fill and outline are chosen in paintEvent() from these two flags, so a repaint is all
    // that is needed.
    update();
}

// isHidden() tells whether the row itself was hidden, whereas isVisible() would also be false
// while the card or its window is not on screen.
bool SnippetCard::actionsShown() const { return !actionRow_->isHidden(); }
QStringList SnippetCard::overflowMenuTexts() const { return actionTexts(overflowMenu_); }
QStringList SnippetCard::contextMenuTexts() const { return actionTexts(contextMenu_); }

void SnippetCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = T::surface;
    QColor outline = T::border;
    // Selection is tested first, so a card that is both selected and hovered keeps the accent
    // colours.
    if (isSelected_) {
        fill = T::withAlpha(T::accent(), 0.11);
        outline = T::withAlpha(T::accent(), 0.30);
    } else if (isHovered_) {
        fill = T::surfaceRaised;
        outline = T::borderStrong;
    }
    painter.setBrush(fill);
    painter.setPen(QPen(outline, 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void SnippetCard::mousePressEvent(QMouseEvent* event) {
    // Selecting on press and not on release means that a card is already selected when the double
    // click that runs it arrives. Other buttons do not select, so opening the context menu leaves
    // the selection alone.
    if (event->button() == Qt::LeftButton) actions_.onSelect();
    QFrame::mousePressEvent(event);
}

void SnippetCard::mouseDoubleClickEvent(QMouseEvent* event) {
    // The availability is checked here because, unlike the buttons and menu entries, a double
    // click has no disabled state to stop it. The base handler is not called, as QWidget's version
    // would pass the event on to mousePressEvent() and select again.
    if (event->button() == Qt::LeftButton && availability_.isEnabled) actions_.onRun();
}

void SnippetCard::enterEvent(QEnterEvent* event) {
    // onHover is the one optional callback, so it is tested before the call.
    if (actions_.onHover) actions_.onHover(true);
    QFrame::enterEvent(event);
}

void SnippetCard::leaveEvent(QEvent* event) {
    if (actions_.onHover) actions_.onHover(false);
    QFrame::leaveEvent(event);
}

// popup() returns at once, unlike exec(), so the event loop goes on and a refresh may run while
// the menu is open.
void SnippetCard::contextMenuEvent(QContextMenuEvent* event) { contextMenu_->popup(event->globalPos()); }

// MARK: - Editor

namespace {

// Asks for the whole height of its content, so that a tall window shows all of it and only a short one
// scrolls.
class NaturalHeightScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // QScrollArea limits its own hint to a size based on the font, which would make the form
    // scroll even where there is room. This one asks for the content plus the margins: a form of
    // 600 by 520 with margins of 1 on each side gives 602 by 522. Without a widget the normal hint
    // is used.
    QSize sizeHint() const override {
        if (widget() == nullptr) return QScrollArea::sizeHint();
        const auto margins = contentsMargins();
        return widget()->sizeHint() + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    }
    // The small minimum lets a layout shrink the area far below its hint, and that is when the
    // scroll bar comes into use.
    QSize minimumSizeHint() const override { return {0, 60}; }
};

}  // namespace

// Builds the form over a private copy of the draft. Each field writes its part to draft_ and then
// calls update(), which brings the controls in line with it. Handlers are connected while the
// panel is still incomplete, so nothing may trigger one before the final update() call; all
// members that update() uses exist only then.
SnippetEditorPanel::SnippetEditorPanel(const SnippetDraft& draft, bool isNew,
                                       std::function<void(const SnippetDraft&)> onSave, std::function<void()> onCancel,
                                       QWidget* parent)
    : QFrame(parent), draft_(draft), onSave_(std::move(onSave)) {
    setObjectName(QStringLiteral("snippetEditor"));
    setStyleSheet(QStringLiteral("#snippetEditor { background: %1; border: 1px solid %2; border-radius: 16px; }")
                      .arg(T::surface.name(QColor::HexArgb), T::borderStrong.name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(22, 18, 22, 18);
    header->setSpacing(12);
    auto* headings = new QVBoxLayout;
    headings->setSpacing(3);
    auto* heading = plainLabel(isNew ? uiText("Snippet nou") : uiText("Editează snippet"),
                               T::sans(17, QFont::Bold), T::textPrimary, this);
    heading->setObjectName(QStringLiteral("snippetEditorTitle"));
    headings->addWidget(heading);
    headings->addWidget(plainLabel(
        isNew ? uiText("Command preset pentru terminalul curent, cu reguli de siguranță.")
              : uiText("Actualizează command, categoria și badge-urile de execuție."),
        T::sans(11, QFont::Normal), T::textMuted, this));
    header->addLayout(headings, 1);
    auto* close = iconButton(QStringLiteral("✕"), T::textSecondary, T::surfaceRaised, T::border, this);
    close->setFixedSize(28, 28);
    close->setObjectName(QStringLiteral("snippetEditorClose"));
    connect(close, &QToolButton::clicked, this, [onCancel] { onCancel(); });
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    const QString fieldStyle = QStringLiteral("background: %1; border: 1px solid %2; border-radius: 9px; color: %3;")
                                   .arg(T::background.name(QColor::HexArgb), T::border.name(QColor::HexArgb),
                                        T::textPrimary.name(QColor::HexArgb));
    auto* form = new QVBoxLayout;
    form->setContentsMargins(22, 22, 22, 22);
    form->setSpacing(16);
    // Puts a caption above either a widget or a nested layout and returns the box for the caller
    // to add to the form. Status and host kinds pass nullptr as the widget because their content
    // is a row of pills.
    const auto section = [&](const QString& name, QWidget* content, QLayout* contentLayout = nullptr) {
        auto* box = new QVBoxLayout;
        box->setSpacing(7);
        QFont font = T::sans(10, QFont::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
        box->addWidget(plainLabel(name.toUpper(), font, T::textMuted, this));
        if (content != nullptr) box->addWidget(content);
        if (contentLayout != nullptr) box->addLayout(contentLayout);
        return box;
    };

    // The text is given to the constructor, before textChanged is connected. Setting it after the
    // connection would call update() while command_, badges_ and save_ do not exist yet.
    title_ = new QLineEdit(qs(draft_.title), this);
    title_->setObjectName(QStringLiteral("snippetEditorTitleField"));
    title_->setPlaceholderText(QStringLiteral("Check disk usage"));
    title_->setFont(T::sans(13, QFont::Medium));
    title_->setFixedHeight(38);
    title_->setStyleSheet(QStringLiteral("QLineEdit { %1 padding: 0 12px; }").arg(fieldStyle));
    connect(title_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.title = text.toStdString();
        // Badges, pills and the save button can all depend on the text, so each keystroke goes
        // through the full update.
        update();
    });
    form->addLayout(section(QStringLiteral("Title"), title_));

    command_ = new QPlainTextEdit(this);
    command_->setObjectName(QStringLiteral("snippetEditorCommandField"));
    // Must come before the connect below, for the same reason as with the title: the signal would
    // reach update() on a half built panel.
    command_->setPlainText(qs(draft_.command));
    command_->setPlaceholderText(QStringLiteral("docker ps"));
    command_->setFont(T::codeMono(12, QFont::Normal));
    command_->setMinimumHeight(120);
    command_->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 padding: 10px; }").arg(fieldStyle));
    connect(command_, &QPlainTextEdit::textChanged, this, [this] {
        draft_.command = command_->toPlainText().toStdString();
        update();
    });
    form->addLayout(section(QStringLiteral("Command"), command_));

    // Creates a checkable pill and records it in pills_, which is where pill() finds it by its
    // text. The texts must therefore differ from each other; with two the same, only the first
    // would be found and updated.
    const auto pillButton = [&](const QString& text) {
        auto* pill = new QToolButton(this);
        pill->setText(text);
        pill->setObjectName(QStringLiteral("snippetPill-") + text);
        // A click flips the checked state by itself, but update() sets it again from the draft, so
        // the draft decides what the pill shows.
        pill->setCheckable(true);
        pill->setFixedHeight(32);
        pill->setFont(T::sans(11, QFont::DemiBold));
        pill->setCursor(Qt::PointingHandCursor);
        pill->setStyleSheet(
            QStringLiteral("QToolButton { padding: 0 10px; border-radius: 16px; background: %1; border: 1px solid %2;"
                           " color: %3; } QToolButton:checked { background: %4; border: 1px solid %5; color: %6; }")
                .arg(T::background.name(QColor::HexArgb), T::border.name(QColor::HexArgb),
                     T::textSecondary.name(QColor::HexArgb), T::withAlpha(T::accent(), 0.11).name(QColor::HexArgb),
                     T::withAlpha(T::accent(), 0.30).name(QColor::HexArgb), T::textPrimary.name(QColor::HexArgb)));
        pills_.push_back(pill);
        return pill;
    };

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    category_ = new QToolButton(this);
    category_->setObjectName(QStringLiteral("snippetEditorCategory"));
    category_->setPopupMode(QToolButton::InstantPopup);
    category_->setFixedHeight(38);
    category_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    category_->setFont(T::sans(12, QFont::Medium));
    category_->setStyleSheet(QStringLiteral("QToolButton { %1 padding: 0 12px; text-align: left; }"
                                            " QToolButton::menu-indicator { subcontrol-position: right center;"
                                            " right: 10px; }")
                                 .arg(fieldStyle));
    auto* categories = new QMenu(category_);
    for (const auto category : allCategories) {
        // The category is captured by value, since the loop variable is gone by the time an entry
        // is chosen.
        categories->addAction(uiText(rawValue(category)), this, [this, category] {
            draft_.category = category;
            update();
        });
    }
    category_->setMenu(categories);
    row->addLayout(section(QStringLiteral("Category"), category_), 1);
    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    // Takes a pointer to a bool member of the draft, so that one handler serves the three flags.
    const auto flagPill = [&](const QString& text, bool SnippetDraft::*flag) {
        auto* pill = pillButton(text);
        // clicked comes only from the user, whereas toggled would also fire on the setChecked()
        // calls in update() and lead back into this handler.
        connect(pill, &QToolButton::clicked, this, [this, flag] {
            // Flips the stored flag and not what the pill shows. Confirm and Sudo display an
            // effective value worked out from the whole draft, so a click on them need not change
            // their look.
            draft_.*flag = !(draft_.*flag);
            update();
        });
        status->addWidget(pill);
    };
    flagPill(QStringLiteral("Favorite"), &SnippetDraft::isFavorite);
    flagPill(QStringLiteral("Confirm"), &SnippetDraft::requiresConfirmation);
    flagPill(QStringLiteral("Sudo"), &SnippetDraft::requiresSudo);
    row->addLayout(section(QStringLiteral("Status"), nullptr, status), 0);
    form->addLayout(row);

    auto* kinds = new QHBoxLayout;
    kinds->setSpacing(8);
    for (const auto kind : allHostKinds) {
        auto* pill = pillButton(qs(rawValue(kind)));
        connect(pill, &QToolButton::clicked, this, [this, kind] {
            // erase() returns how many entries it removed, which makes this a toggle. With linux
            // and docker in the set, a click on docker removes it and returns 1; the next click
            // finds nothing, returns 0 and inserts it again.
            if (!draft_.supportedHostKinds.erase(kind)) draft_.supportedHostKinds.insert(kind);
            update();
        });
        kinds->addWidget(pill);
    }
    kinds->addStretch(1);
    form->addLayout(section(QStringLiteral("Supported host kinds"), nullptr, kinds));

    // Only the container is made here. Its chips come from update(), which relies on this layout
    // being a QHBoxLayout.
    badges_ = new QWidget(this);
    badges_->setObjectName(QStringLiteral("snippetEditorBadges"));
    auto* badgeRow = new QHBoxLayout(badges_);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(6);
    form->addLayout(section(QStringLiteral("Preview badges"), badges_));
    // The form scrolls between the fixed header and footer when the window is too short for all of it.
    auto* formBody = new QWidget(this);
    formBody->setObjectName(QStringLiteral("snippetEditorForm"));
    // Setting the layout moves the fields, which were created as children of the panel, over to
    // formBody. It is done before setWidget(), since a layout added afterwards would leave the
    // widget invisible in the scroll area.
    formBody->setLayout(form);
    auto* formScroll = new NaturalHeightScrollArea(this);
    formScroll->setObjectName(QStringLiteral("snippetEditorScroll"));
    formScroll->setWidgetResizable(true);
    formScroll->setFrameShape(QFrame::NoFrame);
    formScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    formScroll->setWidget(formBody);
    formScroll->viewport()->setAutoFillBackground(false);
    // setWidget() turns the automatic background on for its widget, so this has to follow it for
    // the panel's own background to show through.
    formBody->setAutoFillBackground(false);
    // The form takes the stretch, so a lack of height is taken from it and the footer with the
    // save button stays in view.
    column->addWidget(formScroll, 1);

    auto* rule = new QFrame(this);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(T::borderSubtle.name(QColor::HexArgb)));
    column->addWidget(rule);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(22, 14, 22, 14);
    footer->setSpacing(8);
    cancel_ = new KestrixSmallButton(uiText("Anulează"), KestrixSmallButton::Style::defaultStyle,
                                     [onCancel] { onCancel(); }, this);
    cancel_->setObjectName(QStringLiteral("snippetEditorCancel"));
    footer->addWidget(cancel_);
    footer->addStretch(1);
    save_ = new KestrixSmallButton(uiText("Salvează"), KestrixSmallButton::Style::primary, [this] {
        // The draft is checked at the moment of the click, and the callback receives a normalised
        // copy, not draft_ itself, so closing the panel from within the callback does not affect
        // the data being saved.
        if (snippetDraftCanSave(draft_)) onSave_(normalizedSnippetDraft(draft_));
    }, this);
    save_->setObjectName(QStringLiteral("snippetEditorSave"));
    footer->addWidget(save_);
    column->addLayout(footer);
    // Brings the pills, badges and save button in line with the initial draft, and is safe to call
    // only now that every control exists.
    update();
}

// Gives nullptr for an unknown name. update() uses the result without a check, so the names it
// asks for must match the texts given to pillButton() in the constructor.
QToolButton* SnippetEditorPanel::pill(const QString& name) const {
    const auto found = std::ranges::find(pills_, name, &QToolButton::text);
    return found == pills_.end() ? nullptr : *found;
}

QStringList SnippetEditorPanel::previewBadgeTitles() const {
    QStringList titles;
    // Reads the chips that are really in the container, so the answer is right only because
    // update() deletes the old ones at once and not through deleteLater().
    for (const auto* chip : badges_->findChildren<SnippetBadgeChip*>()) titles << chip->text();
    return titles;
}

// Makes every control show the current draft; called after each edit and once at the end of
// construction. It hides QWidget::update(), so a call inside this class means this method and not
// a plain repaint.
void SnippetEditorPanel::update() {
    category_->setText(uiText(rawValue(draft_.category)));
    pill(QStringLiteral("Favorite"))->setChecked(draft_.isFavorite);
    // Shows the effective value and not the stored flag, so the user sees whether the snippet will
    // count as needing confirmation, however that came about.
    pill(QStringLiteral("Confirm"))->setChecked(snippetDraftEffectiveConfirmation(draft_));
    pill(QStringLiteral("Sudo"))->setChecked(snippetDraftEffectiveSudo(draft_));
    for (const auto kind : allHostKinds) pill(qs(rawValue(kind)))->setChecked(draft_.supportedHostKinds.contains(kind));
    auto* layout = static_cast<QHBoxLayout*>(badges_->layout());
    // takeAt() removes the item from the layout without deleting it or its widget, so both are
    // deleted here. The trailing stretch is an item without a widget, for which deleting the null
    // pointer does nothing.
    while (auto* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The badges come from the same function that the cards use, applied to a preview built from
    // the draft, so the row matches what a card would show for it.
    for (const auto& badge : snippetBadges(snippetDraftPreview(draft_))) layout->addWidget(new SnippetBadgeChip(badge, badges_));
    layout->addStretch(1);
    const bool canSave = snippetDraftCanSave(draft_);
    save_->setEnabled(canSave);
    // The effect is made once and then reused. The button owns it, so it needs no cleanup here.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(save_->graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(save_);
        save_->setGraphicsEffect(effect);
    }
    effect->setOpacity(canSave ? 1.0 : 0.55);
}

// MARK: - Screen

SnippetsScreen::SnippetsScreen(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, T::background);
    setPalette(palette);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildToolbar());

    // The order of the pages matters: refresh() picks the list by index 0 and the empty state by
    // index 1.
    content_ = new QStackedWidget(this);
    auto* scroll = new QScrollArea(content_);
    scroll->setObjectName(QStringLiteral("snippetList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A scroll bar that is always there keeps the cards at the same width when the list grows or
    // shrinks past the visible height.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    list_ = new QVBoxLayout(body);
    list_->setContentsMargins(10, 10, 10, 10);
    list_->setSpacing(8);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    content_->addWidget(scroll);
    content_->addWidget(buildEmptyState());
    column->addWidget(content_, 1);

    seenTabIDs_.clear();
    // The ids known at the start are recorded, so that the first notice without a new or closed
    // tab or host does not count as a change.
    for (const auto& tab : state_.tabs()) seenTabIDs_.push_back(tab.id);
    for (const auto& host : state_.hosts()) seenHostIDs_.push_back(host.id);
    // Does two separate jobs: it picks a new run target when the set of tabs or hosts has changed,
    // and asks for a redraw for the fields this screen displays. Other fields are ignored.
    stateConnection_ = state_.changed.connect([this](AppStateField field) {
        if (field == AppStateField::navigation || field == AppStateField::hosts) {
            std::vector<UUID> tabs, hosts;
            for (const auto& tab : state_.tabs()) tabs.push_back(tab.id);
            for (const auto& host : state_.hosts()) hosts.push_back(host.id);
            // Navigation also changes when the user only moves between views. Comparing the id
            // lists, order included, leaves such changes out. For example, tabs A and B becoming A
            // leads to syncRunTarget(), while switching from A to B does not.
            if (tabs != seenTabIDs_ || hosts != seenHostIDs_) {
                seenTabIDs_ = std::move(tabs);
                seenHostIDs_ = std::move(hosts);
                syncRunTarget();
            }
        }
        if (field == AppStateField::snippets || field == AppStateField::navigation || field == AppStateField::hosts ||
            field == AppStateField::sshConnectionStates) {
            // Connection states matter here because the run buttons depend on availability. The
            // redraw is scheduled instead of done inside the notification.
            refresh_.schedule();
        }
    });
    // Chooses the target before the first refresh, so that the chip and the cards start with the
    // right one.
    syncRunTarget();
    refresh();
}

SnippetsScreen::~SnippetsScreen() = default;

QWidget* SnippetsScreen::buildToolbar() {
    auto* toolbar = new QFrame(this);
    toolbar->setObjectName(QStringLiteral("snippetToolbar"));
    toolbar->setStyleSheet(QStringLiteral("#snippetToolbar { background: %1; border: none; border-bottom: 1px solid %2; }")
                               .arg(T::surface.name(QColor::HexArgb), T::borderSubtle.name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(toolbar);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(6);

    titleGroup_ = new QWidget(toolbar);
    auto* title = new QHBoxLayout(titleGroup_);
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(6);
    title->addWidget(plainLabel(QStringLiteral("📌"), T::sans(12, QFont::Medium), T::textPrimary, titleGroup_));
    title->addWidget(plainLabel(QStringLiteral("Snippets"), T::sans(11, QFont::DemiBold), T::textSecondary, titleGroup_));
    count_ = plainLabel(QString(), T::mono(10, QFont::DemiBold), T::textMuted, titleGroup_);
    count_->setObjectName(QStringLiteral("snippetCount"));
    title->addWidget(count_);
    search_ = new KestrixSearchField({uiText("Search snippets…"), QStringLiteral("⌕"), T::sans(11, QFont::Normal),
                                      T::textPrimary, 32, 8, 10, 7},
                                     toolbar);
    search_->setObjectName(QStringLiteral("snippetSearch"));
    search_->setMaximumWidth(270);
    search_->setMinimumWidth(140);
    connect(search_, &KestrixSearchField::textChanged, this, [this](const QString& text) {
        // Typing only schedules a refresh, unlike the menu filters, which refresh at once.
        filters_.search = text.toStdString();
        refresh_.schedule();
    });

    // Makes a select label with an empty menu and stores that menu in the member passed by
    // reference, for the caller to fill.
    const auto menuLabel = [&](const QString& name, int minWidth, int maxWidth, QMenu*& menu) {
        auto* label = new KestrixCompactSelectLabel(QString(), minWidth, maxWidth, 32, toolbar);
        label->setObjectName(name);
        menu = new QMenu(label);
        connect(label, &QAbstractButton::clicked, this,
                [label, &menu] { menu->popup(label->mapToGlobal(QPoint(0, label->height()))); });
        return label;
    };
    filterLabel_ = menuLabel(QStringLiteral("snippetQuickFilter"), 82, 104, filterMenu_);
    for (const auto filter : snippetQuickFilters) {
        filterMenu_->addAction(uiText(snippetQuickFilterTitle(filter)), this, [this, filter] { setQuickFilter(filter); });
    }
    categoryLabel_ = menuLabel(QStringLiteral("snippetCategory"), 110, 140, categoryMenu_);
    // An empty optional stands for no category filter at all, which differs from choosing the
    // custom category.
    categoryMenu_->addAction(uiText("Toate categoriile"), this, [this] { setCategory(std::nullopt); });
    categoryMenu_->addSeparator();
    for (const auto category : allCategories) {
        categoryMenu_->addAction(uiText(rawValue(category)), this, [this, category] { setCategory(category); });
    }
    // This menu stays empty here, since its entries are the open sessions and refresh() fills it
    // anew each time.
    targetLabel_ = menuLabel(QStringLiteral("snippetTarget"), 150, 220, targetMenu_);
    newButton_ = new KestrixSmallButton(uiText("+ Snippet nou"), KestrixSmallButton::Style::primary,
                                        [this] { openNewEditor(); }, toolbar);
    newButton_->setObjectName(QStringLiteral("snippetNew"));
    firstRow_ = new QHBoxLayout;
    firstRow_->setSpacing(8);
    secondRow_ = new QHBoxLayout;
    secondRow_->setSpacing(8);
    column->addLayout(firstRow_);
    column->addLayout(secondRow_);
    // Starts with the single row; resizeEvent() moves to two rows once the real width is known.
    layOutControls(false);

    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    status->addStretch(1);
    targetChip_ = new QFrame(toolbar);
    targetChip_->setObjectName(QStringLiteral("snippetTargetChip"));
    targetChip_->setFixedHeight(28);
    auto* chip = new QHBoxLayout(targetChip_);
    chip->setContentsMargins(9, 0, 9, 0);
    chip->setSpacing(6);
    targetText_ = plainLabel(QString(), T::sans(10, QFont::Medium), T::textSecondary, targetChip_);
    targetText_->setObjectName(QStringLiteral("snippetTargetText"));
    // The labels inside a chip get their own style, so that no border or fill meant for the chip
    // is drawn around the text.
    targetText_->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    targetDetail_ = plainLabel(QString(), T::mono(10, QFont::Normal), T::textMuted, targetChip_);
    targetDetail_->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    targetDot_ = plainLabel(QStringLiteral("●"), T::sans(8, QFont::Normal), T::amber, targetChip_);
    targetDot_->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    chip->addWidget(targetDot_);
    chip->addWidget(targetText_);
    chip->addWidget(targetDetail_);
    status->addWidget(targetChip_);
    feedbackChip_ = new QFrame(toolbar);
    feedbackChip_->setObjectName(QStringLiteral("snippetFeedbackChip"));
    feedbackChip_->setMinimumHeight(28);
    auto* feedback = new QHBoxLayout(feedbackChip_);
    feedback->setContentsMargins(9, 5, 9, 5);
    feedbackText_ = plainLabel(QString(), T::sans(10, QFont::Medium), T::textSecondary, feedbackChip_);
    feedbackText_->setObjectName(QStringLiteral("snippetFeedback"));
    // Feedback can be long, a save failure above all, so it wraps, and the chip has only a minimum
    // height where the target chip has a fixed one.
    feedbackText_->setWordWrap(true);
    feedbackText_->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    feedbackDot_ = plainLabel(QStringLiteral("●"), T::sans(8, QFont::Normal), T::green, feedbackChip_);
    feedbackDot_->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    feedback->setSpacing(6);
    feedback->addWidget(feedbackDot_);
    feedback->addWidget(feedbackText_);
    feedbackChip_->hide();
    status->addWidget(feedbackChip_);
    status->addStretch(1);
    column->addLayout(status);
    return toolbar;
}

QWidget* SnippetsScreen::buildEmptyState() {
    // Both pages are children of the stack, which shows one at a time. The texts are set by
    // refresh(), because they depend on whether a filter is active.
    empty_ = new QWidget(content_);
    empty_->setObjectName(QStringLiteral("snippetEmptyState"));
    auto* column = new QVBoxLayout(empty_);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addStretch(1);
    emptyTitle_ = plainLabel(QString(), T::sans(16, QFont::Bold), T::textPrimary, empty_);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyTitle_->setObjectName(QStringLiteral("snippetEmptyTitle"));
    emptyText_ = plainLabel(QString(), T::sans(11, QFont::Normal), T::textMuted, empty_);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setWordWrap(true);
    emptyText_->setFixedWidth(380);
    column->addWidget(emptyTitle_);
    column->addWidget(emptyText_, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    resetButton_ = new KestrixSmallButton(uiText("Reset filtre"), KestrixSmallButton::Style::defaultStyle,
                                          [this] { resetFilters(); }, empty_);
    resetButton_->setObjectName(QStringLiteral("snippetResetFilters"));
    buttons->addWidget(resetButton_);
    auto* create = new KestrixSmallButton(uiText("+ Snippet nou"), KestrixSmallButton::Style::primary,
                                          [this] { openNewEditor(); }, empty_);
    create->setObjectName(QStringLiteral("snippetEmptyCreate"));
    buttons->addWidget(create);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    return empty_;
}

void SnippetsScreen::setSearch(const QString& text) {
    search_->setText(text);
    // The filter is written here as well, so that the immediate refresh below does not depend on
    // the field's change signal.
    filters_.search = text.toStdString();
    refresh();
}

void SnippetsScreen::setQuickFilter(SnippetQuickFilter filter) {
    filters_.quickFilter = filter;
    refresh();
}

void SnippetsScreen::setCategory(std::optional<Snippet::Category> category) {
    filters_.category = category;
    refresh();
}

void SnippetsScreen::resetFilters() {
    // The field is cleared together with the filters, otherwise it would go on showing a text that
    // no longer limits the list.
    search_->setText(QString());
    filters_ = {};
    refresh();
}

void SnippetsScreen::setSelectedTarget(const std::optional<UUID>& tabID) {
    selectedTargetTabID_ = tabID;
    refresh();
}

// Filters the current library on every call, so the result is a fresh copy that later changes to
// the state do not touch.
std::vector<Snippet> SnippetsScreen::shownSnippets() const { return filteredSnippets(state_.snippets(), filters_); }

// Worked out anew from the open sessions, the hosts and the chosen target. Callers ask again at
// the time of an action, since a card's stored answer may be older than the last change.
SnippetRunAvailability SnippetsScreen::runAvailability(const Snippet& snippet) const {
    return snippetRunAvailability(snippet, snippetExecutionTargets(state_), state_.hosts(), selectedTargetTabID_);
}

// Keeps the user's choice as long as it still matches an open target. Otherwise it falls back to
// the default target, or to none if there is no default, in which case the chip asks the user to
// choose.
void SnippetsScreen::syncRunTarget() {
    const auto targets = snippetExecutionTargets(state_);
    if (selectedSnippetTarget(targets, selectedTargetTabID_) != nullptr) return;
    const auto fallback = defaultSnippetExecutionTarget(state_);
    selectedTargetTabID_ = fallback ? std::optional<UUID>(fallback->id) : std::nullopt;
    refresh_.schedule();
}

// Brings the whole screen in line with the state and the filters. It may be called at any time
// after construction and as often as needed, because unchanged cards are kept and everything else
// is simply set again.
void SnippetsScreen::refresh() {
    // The list is kept in a local for the whole method, because target is a pointer obtained from
    // it.
    const auto targets = snippetExecutionTargets(state_);
    const auto* target = selectedSnippetTarget(targets, selectedTargetTabID_);
    // Counts the whole library and not the filtered part, so the number stays the same while the
    // user searches.
    count_->setText(QString::number(state_.snippets().size()));
    filterLabel_->setText(uiText(snippetQuickFilterTitle(filters_.quickFilter)));
    categoryLabel_->setText(filters_.category ? uiText(rawValue(*filters_.category)) : uiText("Categorie"));
    targetLabel_->setText(target != nullptr ? qs(target->title) : uiText("Run on…"));
    targetMenu_->clear();
    if (targets.empty()) {
        // A disabled entry explains why there is nothing to choose, where an empty menu would not
        // even open visibly.
        targetMenu_->addAction(uiText("Nicio sesiune SSH deschisă"))->setEnabled(false);
    }
    for (const auto& each : targets) {
        targetMenu_->addAction(menuDataText(each.title, targetMenu_->font()) + QLatin1Char('\n') +
                                   menuDataText(each.detail, targetMenu_->font()),
                               this,
                               [this, id = each.id] { setSelectedTarget(id); });
    }
    // One tone drives both the dot and the border: green with a target, amber while the user still
    // has to choose one.
    const QColor tone = target != nullptr ? T::green : T::amber;
    setLabelColour(targetDot_, tone);
    targetChip_->setStyleSheet(QStringLiteral("#snippetTargetChip { %1 }")
                                   .arg(capsuleStyle(target != nullptr ? T::greenTint : T::amberTint,
                                                     T::withAlpha(tone, 0.25))));
    if (target != nullptr) {
        targetText_->setText(qs(state_.localizedFormat("snippets.runTarget", {target->title})));
        setLabelColour(targetText_, T::textSecondary);
        targetDetail_->setText(qs(target->detail));
        targetDetail_->show();
    } else {
        targetText_->setText(uiText("Alege explicit sesiunea target din `Run on`."));
        setLabelColour(targetText_, T::amber);
        targetDetail_->hide();
    }
    feedbackChip_->setVisible(feedback_.has_value());
    if (feedback_) {
        feedbackChip_->setStyleSheet(
            QStringLiteral("#snippetFeedbackChip { %1 }").arg(capsuleStyle(T::surfaceRaised, T::border)));
        feedbackText_->setText(qs(feedback_->message));
        // A save failure wins over a warning, and a warning over success, so a failure is red even
        // though it is also marked as a warning.
        setLabelColour(feedbackDot_, feedback_->isSaveFailure ? T::red : feedback_->isWarning ? T::amber : T::green);
        feedbackChip_->setSizePolicy(feedback_->isSaveFailure ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                                     QSizePolicy::Preferred);
    }

    const auto shown = shownSnippets();
    std::vector<CardContent> contents;
    contents.reserve(shown.size());
    // The contents hold everything a card displays apart from selection and hover. The relative
    // time text is part of it, so cards are also rebuilt when only that wording has changed.
    for (const auto& snippet : shown) contents.push_back(CardContent{snippet, runAvailability(snippet), updatedText(snippet)});
    // Same cards: hover and selection only restyle them, so a card's open menu keeps its owner.
    const bool sameCards = contents == cardContents_ && cards_.size() == shown.size();
    if (sameCards) {
        restyleCards();
    } else {
        for (auto* card : cards_) {
            card->hide();
            // Deleted later and not at once, because this refresh may have been started by one of
            // these cards: a click on its run button can lead to feedback and so back here while
            // the card's handler is still running. Hiding it first takes it off the screen at
            // once.
            card->deleteLater();
        }
        cards_.clear();
        while (auto* item = list_->takeAt(0)) delete item;
        // Stored in the order in which the cards are added below, which is what lets
        // restyleCards() pair the two lists by index.
        cardContents_ = std::move(contents);
    }
    // With unchanged cards the loop runs over an empty list, so none is created a second time.
    for (const auto& snippet : sameCards ? std::vector<Snippet>{} : shown) {
        const auto id = snippet.id;
        SnippetCard::Actions actions;
        // Looks the snippet up by id when an action is triggered and returns a copy. The card
        // itself may have been built from older data, and the copy stays valid if the action
        // changes the library.
        const auto find = [this, id]() -> std::optional<Snippet> {
            const auto& all = state_.snippets();
            const auto found = std::ranges::find(all, id, &Snippet::id);
            return found == all.end() ? std::nullopt : std::optional<Snippet>(*found);
        };
        // Turns a member function into a callback for this snippet. If the snippet has been
        // deleted in the meantime, the lookup is empty and the action does nothing.
        const auto bind = [this, find](void (SnippetsScreen::*action)(const Snippet&)) {
            return [this, find, action] {
                if (const auto snippet = find()) (this->*action)(*snippet);
            };
        };
        // Selection needs only the id, so it skips the lookup.
        actions.onSelect = [this, id] { select(id); };
        actions.onRun = bind(&SnippetsScreen::requestRun);
        actions.onCopy = bind(&SnippetsScreen::insertIntoSession);
        actions.onFavorite = bind(&SnippetsScreen::toggleFavorite);
        actions.onEdit = bind(&SnippetsScreen::openEditor);
        actions.onDelete = bind(&SnippetsScreen::requestDelete);
        actions.onCopyToClipboard = bind(&SnippetsScreen::copyToClipboard);
        actions.onSendToMultiExec = bind(&SnippetsScreen::sendToMultiExec);
        actions.onHover = [this, id](bool hovering) { updateHover(hovering, id); };
        auto* card = new SnippetCard(snippet, selectedSnippetID_ == id, hoveredSnippetID_ == id,
                                     runAvailability(snippet), updatedText(snippet), std::move(actions),
                                     list_->parentWidget());
        cards_.push_back(card);
        list_->addWidget(card);
        card->show();
    }
    // The closing stretch keeps the cards at the top when they do not fill the page. It is removed
    // with the other items on a rebuild, so it is added again only then.
    if (!sameCards) list_->addStretch(1);
    // An empty list has two causes: filters that match nothing, or an empty library. The text, and
    // whether a reset button is offered, follow from this.
    const bool active = filters_.isActive();
    emptyTitle_->setText(active ? uiText("Niciun snippet pentru filtrele curente")
                                : uiText("Nu există snippets încă"));
    emptyText_->setText(
        active ? uiText("Încearcă alt search, schimbă filtrul sau revino la toate snippet-urile.")
               : uiText("Adaugă primul snippet și păstrează comenzile folosite des într-un format sigur, "
                                "filtrabil și rulabil."));
    // The text wraps at the fixed width of 380, so the height for that width is reserved to keep
    // its last lines from being cut off.
    emptyText_->setMinimumHeight(emptyText_->heightForWidth(emptyText_->width()));
    resetButton_->setVisible(active);
    content_->setCurrentIndex(shown.empty() ? 1 : 0);
}

// Only restyles the cards instead of refreshing, so a press on a card can never replace the card
// that is handling it.
void SnippetsScreen::select(const UUID& snippetID) {
    if (selectedSnippetID_ == snippetID) return;
    selectedSnippetID_ = snippetID;
    restyleCards();
}

void SnippetsScreen::restyleCards() {
    // Both bounds are checked, as the two lists are filled one after the other during a rebuild.
    for (std::size_t index = 0; index < cards_.size() && index < cardContents_.size(); ++index) {
        const auto& id = cardContents_[index].snippet.id;
        cards_[index]->setHighlight(selectedSnippetID_ == id, hoveredSnippetID_ == id);
    }
}

// Tracks a single hovered snippet for all cards. When the pointer goes from A to B and A's leave
// event arrives after B's enter event, the hovered id is already B, so the late event is ignored
// and B keeps its highlight.
void SnippetsScreen::updateHover(bool hovering, const UUID& snippetID) {
    if (hovering) {
        hoveredSnippetID_ = snippetID;
    } else if (hoveredSnippetID_ == snippetID) {
        hoveredSnippetID_.reset();
    } else {
        return;
    }
    restyleCards();
}

// The message is passed through the localisation, so callers give the untranslated text.
void SnippetsScreen::showFeedback(const std::string& message, bool isWarning) {
    showFeedbackText({UUID::random(), state_.localizedText(message), isWarning}, 3000);
}

// Call this after the save: a stored failure text replaces the caller's message, so the user is
// not told that something was saved when it was not. A failure stays for 10 seconds instead of 3.
void SnippetsScreen::showSaveFeedback(const std::string& message, bool isWarning) {
    if (const auto failure = state_.saveFailureText(StoredData::snippets)) {
        showFeedbackText({UUID::random(), *failure, true, true}, 10000);
        return;
    }
    showFeedback(message, isWarning);
}

// Replaces any message already shown and starts a timer to remove the new one.
void SnippetsScreen::showFeedbackText(Feedback feedback, int milliseconds) {
    const auto id = feedback.id;
    feedback_ = std::move(feedback);
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, this, [this, id] {
        // The id keeps an old timer from removing a newer message. With one message at 0 ms and
        // another at 2000 ms, both for 3000 ms, the first timer fires at 3000, finds a different
        // id and does nothing; the second message goes at 5000.
        if (feedback_ && feedback_->id == id) {
            feedback_.reset();
            refresh();
        }
    });
    refresh();
}

QString SnippetsScreen::updatedText(const Snippet& snippet) const {
    const auto when = Localization::relativeTimeText(state_.preferences().appLanguage, snippet.updatedAt, Date::now());
    return qs(state_.localizedFormat("snippets.updatedRelative", {when}));
}

std::optional<std::string> SnippetsScreen::runConfirmationMessage() const {
    // Builds the question from the pending snippet, so confirmRun() has to set that first; without
    // one there is no question.
    if (!pendingRunSnippet_) return std::nullopt;
    const auto targets = snippetExecutionTargets(state_);
    const auto* target = selectedSnippetTarget(targets, selectedTargetTabID_);
    const auto targetTitle = target != nullptr ? target->title : state_.localizedText("sesiunea selectată");
    return state_.localizedFormat("snippets.confirmRun.message", {pendingRunSnippet_->title, targetTitle});
}

bool SnippetsScreen::confirmRun(const Snippet& snippet) {
    // Set before the dialog is built, since runConfirmationMessage() reads it, and cleared again
    // on the way out, whatever the answer.
    pendingRunSnippet_ = snippet;
    QMessageBox box(QMessageBox::Warning, uiText("Rulezi `%1`?").arg(qs(snippet.title)),
                    uiText("Rulezi `%1`?").arg(qs(snippet.title)), QMessageBox::NoButton, this);
    // The title and command are user text and must be displayed literally, especially in a
    // question about running them.
    box.setTextFormat(Qt::PlainText);
    // The question names what would run, exactly as it would be sent.
    box.setInformativeText(qs(runConfirmationMessage().value_or("")) + QStringLiteral("\n\n$ ") + qs(snippet.command));
    auto* run = box.addButton(uiText("Run acum"), QMessageBox::DestructiveRole);
    auto* cancel = box.addButton(uiText("Anulează"), QMessageBox::RejectRole);
    // A destructive command runs only when chosen on purpose: Enter and Escape cancel.
    if (Snippet::classifyRisk(snippet.command, false) == SnippetRiskLevel::destructive) box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.setWindowModality(Qt::WindowModal);
    // Runs a nested event loop until an answer is given, so the state can change while the
    // question is open.
    box.exec();
    // Every way of closing the question ends the wait; only "Run acum" on a still pending snippet runs.
    const bool confirmed = box.clickedButton() == run && pendingRunSnippet_.has_value();
    pendingRunSnippet_.reset();
    return confirmed;
}

void SnippetsScreen::requestRun(const Snippet& snippet) {
    // Selects first, so that the card the feedback or question is about is the highlighted one.
    select(snippet.id);
    const auto availability = runAvailability(snippet);
    // Asked again here, because the session may have closed or the target changed since the card
    // was drawn.
    if (!availability.isEnabled) {
        showFeedback(availability.message, true);
        return;
    }
    // The question comes only after the availability check, so the user is never asked to confirm
    // something that cannot run. A refusal ends quietly, without feedback.
    if (snippetNeedsConfirmation(snippet) && !confirmRun(snippet)) return;
    runSnippet(snippet, true);
}

// Sends the snippet to the chosen target; execute tells whether it should run or, when false, only
// be placed in the session's input. It does not ask for confirmation, so callers that execute must
// have done that.
void SnippetsScreen::runSnippet(const Snippet& snippet, bool execute) {
    if (!selectedTargetTabID_) {
        showFeedback("Alege sesiunea target din `Run on`.", true);
        return;
    }
    // The dispatch ends later, when this screen may already be gone. The QPointer becomes null in
    // that case and the result is dropped; the state is likewise passed as a weak reference, so a
    // pending dispatch does not keep it alive.
    QPointer<SnippetsScreen> self(this);
    boost::asio::co_spawn(state_.mainExecutor(),
                          dispatchSnippet(state_.weak_from_this(), snippet, *selectedTargetTabID_, execute),
                          [self](std::exception_ptr error, SnippetDispatchResult result) {
                              if (!self) return;
                              // On an exception there is no usable result, so one with delivered
                              // set to false takes its place and is shown as a warning.
                              if (error) result = {false, "Snippet-ul nu a putut fi trimis."};
                              self->showFeedback(result.message, !result.delivered);
                          });
}

void SnippetsScreen::insertIntoSession(const Snippet& snippet) {
    select(snippet.id);
    const auto availability = runAvailability(snippet);
    // Putting the text into the input needs a target and the same availability as a run. Otherwise
    // the command goes to the clipboard, and the feedback gives the reason followed by what was
    // done instead.
    if (selectedTargetTabID_ && availability.isEnabled) {
        // No confirmation is asked for, because with execute set to false the command is not meant
        // to run yet.
        runSnippet(snippet, false);
        return;
    }
    // There may be no clipboard object, so it is tested before use.
    if (const auto& clipboard = state_.clipboard()) clipboard->setText(snippet.command);
    showFeedback(availability.message + " Comanda a fost copiată în clipboard.", false);
}

void SnippetsScreen::copyToClipboard(const Snippet& snippet) {
    if (const auto& clipboard = state_.clipboard()) clipboard->setText(snippet.command);
    showFeedback("Comanda a fost copiată în clipboard.", false);
}

void SnippetsScreen::toggleFavorite(const Snippet& snippet) {
    kestrix::toggleSnippetFavorite(state_, snippet.id);
    selectedSnippetID_ = snippet.id;
    // The argument is the copy made before the change, so isFavorite still holds the old value:
    // true means that the snippet has just been removed from the favourites.
    showSaveFeedback(snippet.isFavorite ? "Snippet scos din Favorites." : "Snippet adăugat la Favorites.", false);
}

void SnippetsScreen::sendToMultiExec(const Snippet& snippet) {
    // The same question as a run on one tab before a risky command goes to many hosts.
    if (snippetNeedsConfirmation(snippet) && !confirmRun(snippet)) return;
    // The command is stored before navigating, so that it is already in the state when anything
    // reacts to the new route. The run target of this screen plays no part, which is why
    // availability is not checked.
    state_.setPendingMultiExecCommand(snippet.command);
    state_.navigate(AppRoute::multiExec);
    showFeedback("Snippet trimis în Multi-Exec.", false);
}

void SnippetsScreen::requestDelete(const Snippet& snippet) {
    pendingDeleteSnippet_ = snippet;
    QMessageBox box(QMessageBox::Warning, uiText("Ștergi `%1`?").arg(qs(snippet.title)),
                    uiText("Ștergi `%1`?").arg(qs(snippet.title)), QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(uiText("Snippet-ul va fi eliminat definitiv."));
    auto* remove = box.addButton(uiText("Delete"), QMessageBox::DestructiveRole);
    // Makes the button that cancels the one to keep the snippet by default, as a deletion cannot
    // be undone here.
    keepByDefault(box, box.addButton(uiText("Anulează"), QMessageBox::RejectRole));
    box.setWindowModality(Qt::WindowModal);
    box.exec();
    // Takes the pending snippet out and clears it in one step, so that nothing stays pending
    // whichever way the dialog was closed.
    const auto pending = std::exchange(pendingDeleteSnippet_, std::nullopt);
    if (box.clickedButton() != remove || !pending) return;
    deleteSnippet(*pending);
}

void SnippetsScreen::deleteSnippet(const Snippet& snippet) {
    // The id is copied first, so the comparison stays valid even if the argument refers to an
    // element of the list that erase_if() is moving.
    const auto id = snippet.id;
    state_.updateSnippets([&](std::vector<Snippet>& snippets) { std::erase_if(snippets, [&](const Snippet& each) { return each.id == id; }); });
    state_.saveSnippets();
    // If the deleted snippet was selected, the selection goes to the first one that passes the
    // filters, or to none. This comes after the removal, so the deleted snippet cannot be picked
    // again.
    if (selectedSnippetID_ == id) {
        const auto shown = shownSnippets();
        selectedSnippetID_ = shown.empty() ? std::nullopt : std::optional<UUID>(shown.front().id);
    }
    // Also brings the refresh that redraws the list with the new selection.
    showSaveFeedback("Snippet șters.", true);
}

// Opens the editor on a draft made from the snippet. The id kept here is what later tells
// saveEditor() which entry the draft belongs to.
void SnippetsScreen::openEditor(const Snippet& snippet) {
    editingSnippetID_ = snippet.id;
    // An editor that is already open is replaced, and its unsaved draft is lost.
    if (overlay_ != nullptr) overlay_->deleteLater();
    overlay_ = new PortForwardEditorOverlay([this] { closeEditor(); }, this);
    overlay_->setMaximumEditorWidth(SnippetEditorPanel::panelWidth);
    // The overlay lies over the screen and is in no layout, so its size is set by hand here and
    // again in resizeEvent().
    overlay_->setGeometry(rect());
    overlay_->show();
    overlay_->raise();
    editor_ = new SnippetEditorPanel(SnippetDraft::fromSnippet(snippet), false,
                                     [this](const SnippetDraft& draft) { saveEditor(draft); }, [this] { closeEditor(); },
                                     overlay_);
    overlay_->setEditor(editor_);
    overlay_->setFocus();
}

void SnippetsScreen::openNewEditor() {
    if (overlay_ != nullptr) overlay_->deleteLater();
    // Without an id saveEditor() treats the draft as a new snippet; one left from an earlier edit
    // would be passed on with it.
    editingSnippetID_.reset();
    overlay_ = new PortForwardEditorOverlay([this] { closeEditor(); }, this);
    overlay_->setMaximumEditorWidth(SnippetEditorPanel::panelWidth);
    overlay_->setGeometry(rect());
    overlay_->show();
    overlay_->raise();
    editor_ = new SnippetEditorPanel(SnippetDraft{}, true, [this](const SnippetDraft& draft) { saveEditor(draft); },
                                     [this] { closeEditor(); }, overlay_);
    overlay_->setEditor(editor_);
    // A new snippet starts with an empty title, so the cursor goes straight into that field.
    editor_->titleField()->setFocus();
}

void SnippetsScreen::closeEditor() {
    // The overlay plays its own closing animation. The pointers are cleared at once, so that the
    // rest of the screen treats the editor as closed and a resize no longer touches an overlay
    // that is on its way out.
    if (overlay_ != nullptr) overlay_->dismissAnimated();
    overlay_ = nullptr;
    editor_ = nullptr;
    editingSnippetID_.reset();
}

// Returns true only if the draft was stored. When it is not, the editor stays open with the user's
// input and a warning names what has to be filled in.
bool SnippetsScreen::saveEditor(const SnippetDraft& draft) {
    std::optional<UUID> stored;
    // The draft is checked here too, so the rule holds for callers other than the save button, and
    // updateSnippets() is not called for a draft that cannot be saved.
    if (snippetDraftCanSave(draft)) {
        state_.updateSnippets([&](std::vector<Snippet>& snippets) {
            // Reads the id of the edited snippet, so closeEditor(), which clears it, has to come
            // later.
            stored = storeSnippetDraft(snippets, draft, editingSnippetID_, Date::now());
        });
    }
    if (!stored) {
        showFeedback("Completează title și command înainte de salvare.", true);
        return false;
    }
    state_.saveSnippets();
    // Set before the feedback below, whose refresh then draws the stored snippet as selected.
    selectedSnippetID_ = stored;
    closeEditor();
    showSaveFeedback("Snippet salvat.", false);
    return true;
}

// Moves the same controls between one and two rows. Taking an item out of a layout and deleting it
// leaves its widget alive, so the controls keep their text, menus and connections.
void SnippetsScreen::layOutControls(bool narrow) {
    narrowToolbar_ = narrow;
    for (auto* row : {firstRow_, secondRow_}) {
        while (auto* item = row->takeAt(0)) delete item;
    }
    firstRow_->addWidget(titleGroup_);
    if (narrow) {
        firstRow_->addStretch(1);
        firstRow_->addWidget(newButton_);
        // In the narrow form the search field takes all the space left in its own row, so its
        // limit of 270 is lifted; the wide form below sets it again.
        search_->setMaximumWidth(QWIDGETSIZE_MAX);
        secondRow_->addWidget(search_, 1);
        secondRow_->addWidget(filterLabel_);
        secondRow_->addWidget(categoryLabel_);
        secondRow_->addWidget(targetLabel_);
        return;
    }
    search_->setMaximumWidth(270);
    firstRow_->addWidget(search_, 1);
    firstRow_->addWidget(filterLabel_);
    firstRow_->addWidget(categoryLabel_);
    firstRow_->addWidget(targetLabel_);
    firstRow_->addStretch(1);
    firstRow_->addWidget(newButton_);
}

void SnippetsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The single row needs the title, the narrowest search field, the three menus and the button.
    const int needed = 20 + titleGroup_->sizeHint().width() + search_->minimumWidth() + filterLabel_->minimumSizeHint().width() +
                       categoryLabel_->minimumSizeHint().width() + targetLabel_->minimumSizeHint().width() +
                       newButton_->sizeHint().width() + 6 * 8;
    // Rebuilds the rows only when the form changes. If 700 is needed, a width of 699 gives two
    // rows and 700 gives one, while going from 900 to 800 changes nothing.
    if ((width() < needed) != narrowToolbar_) layOutControls(width() < needed);
    if (overlay_ != nullptr) overlay_->setGeometry(rect());
}

}  // namespace kestrix
