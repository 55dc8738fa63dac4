/*
 * Builds the quick-connect form with its hand-painted buttons, and turns what the user enters into
 * connection tests and opened consoles. The form's state lives in values_: widget signals write
 * into it, and refresh() carries it back to the widgets together with what AppState knows about
 * saved hosts and trusted keys. Editing the SSH target also looks for a saved host, whose settings
 * are filled in once the keyboard is out of the target fields. Tests run as coroutines on the
 * state's main executor and report through a guarded pointer, since the form may be gone by then.
 * A refusal goes into values_ first and is then scrolled to and focused, so the layouts must be
 * settled before that.
 */
#include "ui/home/QuickConnect.hpp"

#include "ui/widgets/KestrixLayouts.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixUIText.hpp"

#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <boost/asio/co_spawn.hpp>

#include "platform/Text.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "state/AppState.hpp"
#include "ui/home/ConnectionTestText.hpp"
#include "ui/home/NewConsoleForm.hpp"
#include "ui/home/QuickConnectState.hpp"
#include "ui/widgets/KestrixDot.hpp"
#include "ui/widgets/KestrixFieldMark.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixToggle.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;
using TestStatus = HomeScreenState::TestStatus;
using Auth = HomeScreenState::AuthType;
using Type = HomeScreenState::ConnectionType;

namespace {

// A layout can't be hidden by itself, so a row that comes and goes needs a widget around it.
// setLayout() hands the layout to the holder and makes the widgets already in the row its
// children. The holder has no parent yet; adding it to another layout gives it one.
QWidget* wrap(QLayout* layout) {
    auto* holder = new QWidget;
    holder->setLayout(layout);
    return holder;
}

// Tab goes from each widget to the next one of the list.
void chainFocus(std::initializer_list<QWidget*> widgets) {
    // Each link changes the place of its second widget, so the list has to run front to back. The
    // widgets must already share a window, which is why the callers chain them after adding them
    // to the layouts. Three widgets make two links: first to second, then second to third.
    QWidget* previous = nullptr;
    for (auto* widget : widgets) {
        if (previous) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

// A field's text set from the values only when it differs, so the cursor stays while typing.
void showText(QLineEdit* field, const std::string& text) {
    const auto shown = QString::fromStdString(text);
    if (field->text() != shown) field->setText(shown);
}

// The advanced-options toggle: "▶"/"▼" and its title, muted, at the leading edge.
class DisclosureButton : public QAbstractButton {
public:
    // Being checkable, the button flips its own state before clicked is emitted.
    // toggleAdvancedOptions() then flips showAdvanced, and refresh() sets the button to that
    // value, so the mark follows the form's state even if the two had differed.
    explicit DisclosureButton(const QString& title, QWidget* parent = nullptr) : QAbstractButton(parent) {
        setText(title);
        setFont(T::sans(11, QFont::Medium));
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCheckable(true);
    }
    QSize sizeHint() const override {
        // Text widths are fractional, so they are rounded up before the margin is added, or the
        // last letter could be clipped. A text 80.3 wide and 14.2 high gives 81 + 4 = 85 by 15 + 2
        // = 17.
        const QFontMetricsF metrics(font());
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(mark() + "  " + text()))) + 4,
                static_cast<int>(std::ceil(metrics.height())) + 2};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        // Keyboard focus shows as a stronger text colour, as no frame is drawn around this button.
        painter.setPen(hasFocus() ? T::textSecondary : T::textMuted);
        const double markWidth = QFontMetricsF(font()).horizontalAdvance(mark());
        painter.drawText(QRectF(0, 0, markWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, mark());
        painter.drawText(QRectF(markWidth + 4, 0, width() - markWidth - 4, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
    }

private:
    QString mark() const { return isChecked() ? QStringLiteral("▼") : QStringLiteral("▶"); }
};

}  // namespace

// ---- ConnectionTypeCard

ConnectionTypeCard::ConnectionTypeCard(const QString& icon, const QString& title, const QString& subtitle,
                                       QWidget* parent)
    : QAbstractButton(parent), icon_(icon), subtitle_(subtitle) {
    // The card is not checkable: a click changes nothing by itself. The form's clicked handler
    // stores the chosen type, and refresh() then calls setSelected() on both cards, so the two
    // can't both end up selected.
    setText(title);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(150);
}

void ConnectionTypeCard::setSelected(bool selected) {
    // refresh() calls this on every pass, mostly with the value the card already has, so an
    // unchanged value costs no repaint.
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

QColor ConnectionTypeCard::fill() const { return selected_ ? T::withAlpha(T::accent(), 0.11) : T::surfaceRaised; }
QColor ConnectionTypeCard::stroke() const { return selected_ ? T::accent() : T::border; }

QSize ConnectionTypeCard::sizeHint() const {
    const double icon = QFontMetricsF(T::sans(19, QFont::Normal)).height();
    // The 2 is the gap between title and subtitle, and paintEvent() uses the same number. With an
    // icon 25 high and lines of 15 and 13, the text block is 30, so the card is 30 + 22 = 52 high.
    // A change to the fonts or the gap has to be made in both places.
    const double lines = QFontMetricsF(T::sans(12, QFont::Bold)).height() + 2 +
                         QFontMetricsF(T::sans(10, QFont::Normal)).height();
    return {220, static_cast<int>(std::ceil(std::max(icon, lines))) + 22};
}

void ConnectionTypeCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the path, so half of its width falls outside it. Moving the outline in
    // by that half keeps the whole border inside the widget: a border 2 wide moves in by 1.
    const double inset = strokeWidth() / 2;
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 10, 10);
    painter.fillPath(outline, fill());
    // The focus colour is used on an unselected card only. A selected one keeps its full accent
    // border, so focus does not alter how it looks.
    painter.setPen(QPen(hasFocus() && !selected_ ? T::withAlpha(T::accent(), 0.6) : stroke(), strokeWidth()));
    painter.drawPath(outline);

    const QFont iconFont = T::sans(19, QFont::Normal);
    const double iconWidth = QFontMetricsF(iconFont).horizontalAdvance(icon_);
    painter.setFont(iconFont);
    painter.setPen(T::textPrimary);
    painter.drawText(QRectF(11, 0, iconWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, icon_);

    const QFont titleFont = T::sans(12, QFont::Bold);
    const QFont subtitleFont = T::sans(10, QFont::Normal);
    const double titleHeight = QFontMetricsF(titleFont).height();
    const double subtitleHeight = QFontMetricsF(subtitleFont).height();
    // Centres title, gap and subtitle as one block. In a card 52 high with lines of 15 and 13, the
    // block starts at (52 - 15 - 2 - 13) / 2 = 11 and the subtitle at 11 + 15 + 2 = 28.
    const double top = (height() - titleHeight - 2 - subtitleHeight) / 2;
    const double left = 11 + iconWidth + 8;
    painter.setFont(titleFont);
    painter.drawText(QRectF(left, top, width() - left - 11, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, text());
    painter.setFont(subtitleFont);
    painter.setPen(T::textMuted);
    painter.drawText(QRectF(left, top + titleHeight + 2, width() - left - 11, subtitleHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, subtitle_);
}

// ---- AuthKindChip

AuthKindChip::AuthKindChip(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setFont(T::sans(11, QFont::DemiBold));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AuthKindChip::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void AuthKindChip::changeEvent(QEvent* event) {
    // The base class handles the event first, which also releases a button disabled while pressed.
    // The chip's text, border and fill all depend on isEnabled(), so a change of that state needs
    // a repaint.
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update();
}

QColor AuthKindChip::textColour() const {
    // Disabled is tested before selected, here and in stroke(), so a chip that is both is drawn as
    // disabled. paintEvent() leaves out the selected fill in that case too.
    if (!isEnabled()) return T::textFaint;
    return selected_ ? T::accent() : T::textMuted;
}

QColor AuthKindChip::stroke() const {
    if (!isEnabled()) return T::borderSubtle;
    return selected_ ? T::withAlpha(T::accent(), 0.3) : T::border;
}

QSize AuthKindChip::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 20,
            static_cast<int>(std::ceil(metrics.height())) + 8};
}

void AuthKindChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    QPainterPath outline;
    // The border is 1 wide, so half a pixel of inset on each side keeps it within the widget and
    // on whole pixels.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    if (selected_ && isEnabled()) painter.fillPath(outline, T::withAlpha(T::accent(), 0.11));
    painter.setFont(font());
    painter.setPen(textColour());
    painter.drawText(rect(), Qt::AlignCenter, text());
    painter.setPen(QPen(hasFocus() ? T::withAlpha(T::accent(), 0.8) : stroke(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

// ---- ConnectButton

ConnectButton::ConnectButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setFont(T::sans(14, QFont::Bold));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Measured from the font, so it has to come after setFont(). A font height of 17.2 gives 18 +
    // 22 = 40. sizeHint() returns height() and so relies on the height being fixed here.
    setFixedHeight(static_cast<int>(std::ceil(QFontMetricsF(font()).height())) + 22);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(T::withAlpha(T::accent(), 0.22));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 3);
    // The button takes ownership of the effect. A widget holds one graphics effect at a time, so
    // setting another would delete this shadow.
    setGraphicsEffect(shadow);
}

QSize ConnectButton::sizeHint() const {
    return {static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance("⚡ " + text()))) + 40, height()};
}

void ConnectButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), 9, 9);
    QLinearGradient gradient(0, 0, width(), 0);
    gradient.setColorAt(0, T::accent());
    gradient.setColorAt(1, T::accentLight());
    painter.fillPath(outline, gradient);
    // A pressed button is darkened by laying translucent black over the gradient, before the text
    // is drawn, so the text keeps its full brightness.
    if (isDown()) painter.fillPath(outline, QColor(0, 0, 0, 40));
    painter.setFont(font());
    painter.setPen(Qt::white);
    const QFontMetricsF metrics(font());
    const QString bolt = QStringLiteral("⚡");
    const double boltWidth = metrics.horizontalAdvance(bolt);
    const double titleWidth = metrics.horizontalAdvance(text());
    // Centres the bolt, a gap of 6 and the title as one group. At width 300, with a bolt of 16 and
    // a title of 98, the group starts at (300 - 16 - 6 - 98) / 2 = 90 and the title at 90 + 16 + 6
    // = 112.
    const double left = (width() - boltWidth - 6 - titleWidth) / 2;
    painter.drawText(QRectF(left, 0, boltWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, bolt);
    painter.drawText(QRectF(left + boltWidth + 6, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
    if (hasFocus()) {
        painter.setPen(QPen(QColor(255, 255, 255, 140), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
    }
}

// ---- TestStatusRow

TestStatusRow::TestStatusRow(const QString& testTitle, QWidget* parent) : HomeCardFrame(T::surfaceRaised, 8, parent) {
    auto* layout = row(7, this);
    layout->setContentsMargins(7, 7, 7, 7);
    dot_ = new KestrixDot(7, QColor(), this);
    message_ = homeLabel(QString(), T::sans(11, QFont::Normal), T::textSecondary, this);
    message_->setObjectName("quickConnect.testMessage");
    message_->setWordWrap(true);
    test_ = new FormButton(testTitle, FormButton::Style::test, this);
    test_->setObjectName("quickConnect.test");
    layout->addWidget(dot_);
    layout->addWidget(message_, 1);
    layout->addWidget(test_);
    // The starting state takes the same path as later ones, so dot, text and button agree from the
    // beginning. setStatus() uses all three widgets, so this call must stay after they are made.
    setStatus(TestStatus::idle, std::string(HomeScreenState::idleTestMessage));
}

QColor TestStatusRow::colourOf(TestStatus status) {
    switch (status) {
        case TestStatus::idle: return T::textMuted;
        case TestStatus::testing: return T::amber;
        case TestStatus::success: return T::green;
        case TestStatus::failure: return T::red;
    }
    // Reached only by a value that none of the cases names; such a status gets the idle colour.
    return T::textMuted;
}

void TestStatusRow::setStatus(TestStatus status, const std::string& message) {
    dotColour_ = colourOf(status);
    // The cast is unchecked and holds because the constructor puts a KestrixDot into dot_. Another
    // kind of widget there would break it.
    static_cast<KestrixDot*>(dot_)->setColour(dotColour_);
    const auto shown = visibleText(connectionTestText(message));
    if (message_->text() != shown) message_->setText(shown);
    // While a test runs its own button is disabled, so a second click can't start another test
    // from the same row. Any other status enables it again, so each path out of a test has to set
    // one.
    test_->setEnabled(status != TestStatus::testing);
}

QString TestStatusRow::message() const { return message_->text(); }

// ---- QuickConnectForm

QuickConnectForm::QuickConnectForm(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), refresh_(this, [this] { refresh(); }) {
    // The widgets must exist before the connections below are made, because the handlers refresh
    // or read them.
    build();
    stateChanged_ = state_.changed.connect([this](AppStateField field) {
        switch (field) {
            case AppStateField::preferences:
                // Turning the agent off in the preferences can make the current choice invalid, so
                // the values are corrected before the refresh that shows them.
                dropAgentAuthWhenDisabled(values_, state_.preferences().sshAgentEnabled);
                refresh_.schedule();
                break;
            case AppStateField::hosts:
                // A host that was added, removed or changed can alter which one the typed target
                // matches, so this counts as an edit of the target although nothing was typed.
                afterSSHTargetEdit();
                break;
            case AppStateField::trustedHostKeys: refresh_.schedule(); break;
            // A failed credential save is also picked up here, so it reaches the test row when it
            // is reported outside quickConnectSSH().
            case AppStateField::sshCredentialSave: showCredentialSaveFailure(); break;
            default: break;
        }
    });
    // The signal above tells of later changes; the preference as it stands now has to be applied
    // once by hand.
    dropAgentAuthWhenDisabled(values_, state_.preferences().sshAgentEnabled);
    focusChanged_ = connect(qApp, &QApplication::focusChanged, this, [this] {
        // This runs for every focus move in the application, and ends here unless a match is
        // waiting. Moving from host to port keeps it waiting, since both belong to the target;
        // moving to the password field or a button lets the fill go ahead.
        if (!fillPending_ || keyboardInSSHTarget()) return;
        fillFromMatch();
        // An immediate refresh, not a scheduled one, so the field that has just taken the focus
        // shows the filled values before the next key arrives.
        refresh();
    });
    refresh();
}

// The fields go after this object's own part, and their focus leaves as they go.
QuickConnectForm::~QuickConnectForm() { disconnect(focusChanged_); }

void QuickConnectForm::build() {
    auto* layout = column(0, this);
    auto* types = row(8);
    sshCard_ = new ConnectionTypeCard("🔐", qs(state_.localizedText("SSH Terminal")), qs(state_.localizedText("Linux · Unix")));
    sshCard_->setObjectName("quickConnect.type.ssh");
    rdpCard_ = new ConnectionTypeCard("🖥", qs(state_.localizedText("RDP Desktop")), qs(state_.localizedText("Windows")));
    rdpCard_->setObjectName("quickConnect.type.rdp");
    connect(sshCard_, &QAbstractButton::clicked, this, [this] { selectConnectionType(Type::ssh); });
    connect(rdpCard_, &QAbstractButton::clicked, this, [this] { selectConnectionType(Type::rdp); });
    types->addWidget(sshCard_);
    types->addWidget(rdpCard_);
    layout->addLayout(types);
    layout->addSpacing(14);
    // Only the SSH form is made here. The RDP form waits for ensureRDPForm(), and formsLayout_ is
    // kept so that it can be added below later on.
    sshForm_ = buildSSHForm();
    layout->addWidget(sshForm_);
    formsLayout_ = layout;
}

void QuickConnectForm::ensureRDPForm() {
    // refresh() calls this on each pass while RDP is selected, so an existing form must end it at
    // once. Until the first such pass rdpForm_ is null, and code shared by both types has to test
    // it.
    if (rdpForm_) return;
    rdpForm_ = buildRDPForm();
    formsLayout_->addWidget(rdpForm_);
}

void QuickConnectForm::bindText(QLineEdit* field, std::string HomeScreenState::*member) {
    // textEdited is emitted for the user's changes and not for setText(). That lets refresh()
    // write into the fields without coming back here and clearing the error marks. Code that sets
    // a field directly therefore has to update values_ as well.
    connect(field, &QLineEdit::textEdited, this, [this, member](const QString& text) {
        values_.*member = text.toStdString();
        edited();
    });
}

QWidget* QuickConnectForm::buildSSHForm() {
    auto* form = new QWidget(this);
    auto* layout = column(7, form);

    auto* address = row(7);
    sshHostField_ = new KestrixTextField("Hostname / IP", "", false);
    sshHostField_->setObjectName("quickConnect.ssh.host");
    sshPortField_ = new KestrixTextField("22", qs(values_.sshPort), true);
    sshPortField_->setObjectName("quickConnect.ssh.port");
    sshPortField_->setFixedWidth(64);
    sshPortField_->setAlignment(Qt::AlignCenter);
    address->addWidget(sshHostField_, 1);
    address->addWidget(sshPortField_);
    layout->addLayout(address);
    sshUserField_ = new KestrixTextField("Username", "", false);
    sshUserField_->setObjectName("quickConnect.ssh.user");
    layout->addWidget(sshUserField_);
    bindText(sshHostField_, &HomeScreenState::sshHost);
    bindText(sshPortField_, &HomeScreenState::sshPort);
    bindText(sshUserField_, &HomeScreenState::sshUser);
    // Slots run in the order they were connected, so these three must come after bindText(), which
    // stores the new text. The other way round, the lookup would lag one key behind: after typing
    // the "2" of "box2" it would still search for "box".
    connect(sshHostField_, &QLineEdit::textEdited, this, [this] { afterSSHTargetEdit(); });
    connect(sshPortField_, &QLineEdit::textEdited, this, [this] { afterSSHTargetEdit(); });
    connect(sshUserField_, &QLineEdit::textEdited, this, [this] { afterSSHTargetEdit(); });

    rememberedCard_ = new HomeCardFrame(T::surfaceRaised, 8);
    rememberedCard_->setObjectName("quickConnect.remembered");
    auto* remembered = column(8, rememberedCard_);
    remembered->setContentsMargins(9, 9, 9, 9);
    auto* hostRow = row(8);
    hostRow->addWidget(homeLabel(qs(state_.localizedText("Host salvat")), T::sans(10, QFont::Bold), T::greenLight));
    rememberedHostLine_ = homeLabel(QString(), T::mono(10, QFont::Normal), T::textSecondary);
    rememberedHostLine_->setObjectName("quickConnect.remembered.host");
    hostRow->addWidget(rememberedHostLine_, 1);
    // Wrapped so that refresh() can hide label and host line together when there is a trusted key
    // but no saved host.
    rememberedHostRow_ = wrap(hostRow);
    remembered->addWidget(rememberedHostRow_);
    rememberedAuth_ = homeLabel(QString(), T::sans(11, QFont::Medium), T::textSecondary);
    rememberedAuth_->setObjectName("quickConnect.remembered.auth");
    remembered->addWidget(rememberedAuth_);
    rememberedFingerprint_ = homeLabel(QString(), T::mono(10, QFont::Normal), T::textMuted);
    rememberedFingerprint_->setObjectName("quickConnect.remembered.fingerprint");
    rememberedFingerprint_->setWordWrap(true);
    rememberedFingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Caps the wrapped fingerprint at two lines, so a long one can't stretch the card. A line
    // spacing of 13.4 gives 26.8, rounded up to 27.
    rememberedFingerprint_->setMaximumHeight(
        static_cast<int>(std::ceil(2 * QFontMetricsF(rememberedFingerprint_->font()).lineSpacing())));
    remembered->addWidget(rememberedFingerprint_);

    auto* chips = row(3);
    chips->setContentsMargins(0, 4, 0, 0);
    keyChip_ = new AuthKindChip(qs(state_.localizedText("🔑 SSH Key")));
    keyChip_->setObjectName("quickConnect.auth.key");
    passwordChip_ = new AuthKindChip(qs(state_.localizedText("🔒 Parolă")));
    passwordChip_->setObjectName("quickConnect.auth.password");
    agentChip_ = new AuthKindChip(qs(state_.localizedText("🤖 Agent")));
    agentChip_->setObjectName("quickConnect.auth.agent");
    connect(keyChip_, &QAbstractButton::clicked, this, [this] { selectAuthType(Auth::key); });
    connect(passwordChip_, &QAbstractButton::clicked, this, [this] { selectAuthType(Auth::password); });
    connect(agentChip_, &QAbstractButton::clicked, this, [this] { selectAuthType(Auth::agent); });
    chips->addWidget(keyChip_);
    chips->addWidget(passwordChip_);
    chips->addWidget(agentChip_);
    chips->addStretch(1);
    layout->addLayout(chips);

    keyFields_ = new QWidget;
    auto* keyLayout = column(7, keyFields_);
    auto* keyRow = row(7);
    keyPathField_ = new KestrixTextField("Cale cheie privată", qs(values_.sshKeyPath), true);
    keyPathField_->setObjectName("quickConnect.ssh.keyPath");
    bindText(keyPathField_, &HomeScreenState::sshKeyPath);
    // Marks the path as the user's own choice; browseKeyFile() sets the same flag. A path written
    // by refresh() leaves it alone. bindText() has only scheduled a refresh by now, so this isn't
    // set too late for it.
    connect(keyPathField_, &QLineEdit::textEdited, this, [this] { values_.sshKeyPathEdited = true; });
    auto* browse = new FormButton(qs(state_.localizedText("Browse…")), FormButton::Style::browse);
    browse->setObjectName("quickConnect.ssh.browse");
    connect(browse, &QAbstractButton::clicked, this, [this] { browseKeyFile(); });
    keyRow->addWidget(keyPathField_, 1);
    keyRow->addWidget(browse);
    keyLayout->addLayout(keyRow);
    passphraseField_ = new KestrixSecureField(qs(state_.localizedText("Passphrase cheie (opțional)")));
    passphraseField_->setObjectName("quickConnect.ssh.passphrase");
    bindText(passphraseField_, &HomeScreenState::sshKeyPassphrase);
    keyLayout->addWidget(passphraseField_);
    layout->addWidget(keyFields_);

    sshPasswordField_ = new KestrixSecureField(qs(state_.localizedText("Parolă SSH")));
    sshPasswordField_->setObjectName("quickConnect.ssh.password");
    bindText(sshPasswordField_, &HomeScreenState::sshPassword);
    layout->addWidget(sshPasswordField_);

    agentHint_ = new HomeCardFrame(T::surfaceRaised, 7);
    agentHint_->setObjectName("quickConnect.agentHint");
    auto* hint = row(8, agentHint_);
    hint->setContentsMargins(8, 8, 8, 8);
    hint->addWidget(homeLabel(qs(state_.localizedText("Se folosește")), T::sans(11, QFont::Normal), T::textMuted));
    hint->addWidget(homeLabel(qs(state_.localizedText("ssh-agent")), T::sans(11, QFont::Bold), T::textSecondary));
    auto* hintTail = homeLabel(qs(state_.localizedText("local. Asigură-te că agentul rulează.")),
                               T::sans(11, QFont::Normal), T::textMuted);
    hint->addWidget(hintTail);
    hint->addStretch(1);
    layout->addWidget(agentHint_);

    auto* toggle = new DisclosureButton(qs(state_.localizedText("Opțiuni avansate")));
    toggle->setObjectName("quickConnect.advancedToggle");
    advancedToggle_ = toggle;
    connect(toggle, &QAbstractButton::clicked, this, [this] { toggleAdvancedOptions(); });
    auto* toggleRow = row(0);
    toggleRow->setContentsMargins(0, 2, 0, 0);
    toggleRow->addWidget(toggle);
    layout->addLayout(toggleRow);

    // An empty holder that keeps the place between the toggle and the test row.
    // ensureAdvancedOptions() fills it, and refresh() shows or hides it as a whole.
    advanced_ = new QWidget;
    advanced_->setObjectName("quickConnect.advanced");
    layout->addWidget(advanced_);

    sshTestRow_ = new TestStatusRow(qs(state_.localizedText("Test")));
    sshTestRow_->setObjectName("quickConnect.ssh.testRow");
    connect(sshTestRow_->testButton(), &QAbstractButton::clicked, this, [this] { runConnectionTest(false); });
    layout->addWidget(sshTestRow_);
    auto* connectButton = new ConnectButton(qs(state_.localizedText("Conectează SSH")));
    connectButton->setObjectName("quickConnect.ssh.connect");
    connect(connectButton, &QAbstractButton::clicked, this, [this] { quickConnectSSH(); });
    layout->addWidget(connectButton);
    // Below the Connect button: the card comes and goes while the address is typed, and nothing the user
    // may be about to click moves with it.
    layout->addWidget(rememberedCard_);
    // Tab from the user name goes on to the credentials the form shows (hidden ones are passed over), so what
    // is typed next lands there; the method chips come after them, and the card's selectable fingerprint last.
    chainFocus({sshHostField_, sshPortField_, sshUserField_, keyPathField_, browse, passphraseField_, sshPasswordField_,
                keyChip_, passwordChip_, agentChip_, toggle, sshTestRow_->testButton(), connectButton,
                rememberedFingerprint_});
    return form;
}

// The advanced options are made the first time they open.
void QuickConnectForm::ensureAdvancedOptions() {
    // The jump host field doubles as the sign that the options have been made. It is null until
    // then, which refresh(), keyboardInSSHTarget() and showRefusal() allow for. The timeout field
    // is made in the same call, so one test covers both.
    if (jumpHostField_) return;
    auto* advancedLayout = column(7, advanced_);
    auto* jumpRow = row(7);
    auto* jumpLabel = homeLabel(qs(state_.localizedText("Jump host")), T::sans(11, QFont::Normal), T::textMuted);
    jumpLabel->setFixedWidth(72);
    jumpHostField_ = new KestrixTextField("user@bastion.example:22", "", false);
    jumpHostField_->setObjectName("quickConnect.ssh.jumpHost");
    bindText(jumpHostField_, &HomeScreenState::sshJumpHost);
    // Another jump host is another connection: the saved host it matched may no longer be the one.
    connect(jumpHostField_, &QLineEdit::textEdited, this, [this] { afterSSHTargetEdit(); });
    jumpRow->addWidget(jumpLabel);
    jumpRow->addWidget(jumpHostField_, 1);
    advancedLayout->addLayout(jumpRow);
    auto* timeoutRow = row(7);
    auto* timeoutLabel = homeLabel(qs(state_.localizedText("Timeout")), T::sans(11, QFont::Normal), T::textMuted);
    timeoutLabel->setFixedWidth(72);
    // The starting text comes from values_, so a timeout stored before the options were first
    // opened is shown here, and one never opened still has its value in values_.
    timeoutField_ = new KestrixTextField("15", qs(values_.sshTimeout), true);
    timeoutField_->setObjectName("quickConnect.ssh.timeout");
    timeoutField_->setFixedWidth(64);
    timeoutField_->setAlignment(Qt::AlignCenter);
    bindText(timeoutField_, &HomeScreenState::sshTimeout);
    timeoutRow->addWidget(timeoutLabel);
    timeoutRow->addWidget(timeoutField_);
    timeoutRow->addWidget(homeLabel(qs(state_.localizedText("sec")), T::sans(11, QFont::Normal), T::textMuted));
    timeoutRow->addStretch(1);
    advancedLayout->addLayout(timeoutRow);
    auto* saveRow = row(6);
    saveRow->setContentsMargins(0, 2, 0, 0);
    saveRow->addWidget(
        homeLabel(qs(state_.localizedText("Salvează în hosturi")), T::sans(11, QFont::Normal), T::textSecondary));
    saveRow->addStretch(1);
    sshSaveToggle_ = new KestrixToggle(values_.sshShouldSave);
    sshSaveToggle_->setObjectName("quickConnect.ssh.save");
    // The switch writes its value and asks for no refresh, since nothing else in the form shows
    // it. refresh() does not write it back either, so code that changes sshShouldSave must also
    // set the switch.
    connect(sshSaveToggle_, &QAbstractButton::toggled, this, [this](bool on) { values_.sshShouldSave = on; });
    saveRow->addWidget(sshSaveToggle_);
    advancedLayout->addLayout(saveRow);
    // Made after the rest of the form: their place in the Tab order is where they show, below the toggle.
    chainFocus({advancedToggle_, jumpHostField_, timeoutField_, sshSaveToggle_, sshTestRow_->testButton()});
}

QWidget* QuickConnectForm::buildRDPForm() {
    auto* form = new QWidget(this);
    auto* layout = column(7, form);
    auto* address = row(7);
    rdpHostField_ = new KestrixTextField("Hostname / IP", "", false);
    rdpHostField_->setObjectName("quickConnect.rdp.host");
    rdpPortField_ = new KestrixTextField("3389", qs(values_.rdpPort), true);
    rdpPortField_->setObjectName("quickConnect.rdp.port");
    rdpPortField_->setFixedWidth(64);
    rdpPortField_->setAlignment(Qt::AlignCenter);
    address->addWidget(rdpHostField_, 1);
    address->addWidget(rdpPortField_);
    layout->addLayout(address);
    auto* account = row(7);
    rdpUserField_ = new KestrixTextField("Username", "", false);
    rdpUserField_->setObjectName("quickConnect.rdp.user");
    rdpDomainField_ = new KestrixTextField("Domeniu (opțional)", "", false);
    rdpDomainField_->setObjectName("quickConnect.rdp.domain");
    account->addWidget(rdpUserField_, 1);
    account->addWidget(rdpDomainField_, 1);
    layout->addLayout(account);
    rdpPasswordField_ = new KestrixSecureField(qs(state_.localizedText("Parolă")));
    rdpPasswordField_->setObjectName("quickConnect.rdp.password");
    layout->addWidget(rdpPasswordField_);
    // Unlike the SSH target, these fields start no search for a saved host while typing. That
    // lookup is made once, in quickConnectRDP().
    bindText(rdpHostField_, &HomeScreenState::rdpHost);
    bindText(rdpPortField_, &HomeScreenState::rdpPort);
    bindText(rdpUserField_, &HomeScreenState::rdpUser);
    bindText(rdpDomainField_, &HomeScreenState::rdpDomain);
    bindText(rdpPasswordField_, &HomeScreenState::rdpPassword);

    auto* display = row(7);
    resolutionMenu_ = new KestrixMenuField({"Automată", "1920×1080", "2560×1440", "1280×720"}, qs(values_.rdpResolution));
    resolutionMenu_->setObjectName("quickConnect.rdp.resolution");
    securityMenu_ = new KestrixMenuField({"NLA", "TLS", "Classic"}, qs(values_.rdpSecurity));
    securityMenu_->setObjectName("quickConnect.rdp.security");
    connect(resolutionMenu_, &KestrixMenuField::valueChosen, this,
            [this](const QString& value) { values_.rdpResolution = value.toStdString(); });
    connect(securityMenu_, &KestrixMenuField::valueChosen, this,
            [this](const QString& value) { values_.rdpSecurity = value.toStdString(); });
    display->addWidget(resolutionMenu_, 1);
    display->addWidget(securityMenu_, 1);
    layout->addLayout(display);

    auto* options = row(12);
    options->setContentsMargins(0, 3, 0, 3);
    // The outer lambda captures by reference, which is fine because it is used only within this
    // function. The inner one lives as long as the switch, so it copies the member pointer and
    // must not refer to the locals here.
    const auto labelledSwitch = [&](const char* title, bool on, const char* name, bool HomeScreenState::*member) {
        auto* pair = row(6);
        auto* toggle = new KestrixToggle(on);
        toggle->setObjectName(name);
        connect(toggle, &QAbstractButton::toggled, this, [this, member](bool value) { values_.*member = value; });
        pair->addWidget(toggle);
        pair->addWidget(homeLabel(qs(state_.localizedText(title)), T::sans(11, QFont::Normal), T::textSecondary));
        options->addLayout(pair);
        return toggle;
    };
    clipboardToggle_ = labelledSwitch("Clipboard", values_.rdpClipboard, "quickConnect.rdp.clipboard",
                                      &HomeScreenState::rdpClipboard);
    audioToggle_ = labelledSwitch("Audio redirect", values_.rdpAudioRedirect, "quickConnect.rdp.audio",
                                  &HomeScreenState::rdpAudioRedirect);
    rdpSaveToggle_ = labelledSwitch("Salvează", values_.rdpShouldSave, "quickConnect.rdp.save", &HomeScreenState::rdpShouldSave);
    options->addStretch(1);
    layout->addLayout(options);

    rdpTestRow_ = new TestStatusRow(qs(state_.localizedText("Test")));
    rdpTestRow_->setObjectName("quickConnect.rdp.testRow");
    connect(rdpTestRow_->testButton(), &QAbstractButton::clicked, this, [this] { runConnectionTest(true); });
    layout->addWidget(rdpTestRow_);
    auto* connectButton = new ConnectButton(qs(state_.localizedText("Conectează RDP")));
    connectButton->setObjectName("quickConnect.rdp.connect");
    connect(connectButton, &QAbstractButton::clicked, this, [this] { quickConnectRDP(); });
    layout->addWidget(connectButton);
    return form;
}

void QuickConnectForm::edited() {
    // Any edit clears the marks of both forms, since the refused value may no longer be there. The
    // status and message stay, so the reason can still be read while the user corrects the field.
    values_.sshInvalidField.reset();
    values_.rdpInvalidField.reset();
    refresh_.schedule();
}

// Acts on a change of match, not on each key, so settings the user altered after a fill aren't
// overwritten while the same host still matches. Say the target comes to match a saved host while
// the port is being typed: the ID goes from none to that host, and the fill waits for the keyboard
// to leave.
void QuickConnectForm::afterSSHTargetEdit() {
    const auto matched = kestrix::matchedSSHHost(values_, state_.hosts());
    const auto matchedID = matched ? std::optional(matched->id) : std::nullopt;
    if (matchedID != lastMatchedID_) {
        lastMatchedID_ = matchedID;
        // No field changes under the keys of the one typed in, nor takes the place of the next one.
        fillPending_ = matchedID && keyboardInSSHTarget();
        // When the match is lost, matchedID is empty and nothing is left waiting, so the change is
        // passed on at once, even in the middle of typing. That also cancels a fill still pending
        // for the earlier host.
        if (!fillPending_) fillFromMatch();
    }
    refresh_.schedule();
}

void QuickConnectForm::fillFromMatch() {
    // Cleared first, so that a focus change caused from here on doesn't start the same fill again.
    fillPending_ = false;
    // On the way from the focus handler the focus has already moved, so this sees the field the
    // user has just entered. It lets the fill know that credentials are being entered.
    const bool credentialFocused =
        sshPasswordField_->hasFocus() || keyPathField_->hasFocus() || passphraseField_->hasFocus();
    matchedSSHHostChanged(
        values_, lastMatchedID_, state_.hosts(), [this](const Host& host) { return state_.savedSSHAuthPreference(host); },
        state_.preferences().sshAgentEnabled, enteringSSHCredentials(values_, credentialFocused));
}

bool QuickConnectForm::keyboardInSSHTarget() const {
    for (const QLineEdit* field : {sshHostField_, sshPortField_, sshUserField_, jumpHostField_}) {
        // The jump host field is null until the advanced options have been opened.
        if (field && field->hasFocus()) return true;
    }
    return false;
}

// Looked up anew on each call, so it reflects the present values and host list. lastMatchedID_
// serves to notice a change of match and is no substitute for this.
std::optional<Host> QuickConnectForm::matchedSSHHost() const { return kestrix::matchedSSHHost(values_, state_.hosts()); }

std::optional<TrustedHostKeyEntry> QuickConnectForm::matchedTrustedHostKey() const {
    // A saved host is looked up by its stored address and port. Without one, the typed address is
    // used with its surrounding blanks removed, so " box2 " and port 22 look for "box2" and 22. An
    // empty address or an unusable port gives no key. The card can thus show a fingerprint for a
    // host that was never saved.
    if (const auto host = matchedSSHHost()) return state_.trustedHostKey(host->address, host->port);
    const auto typed = std::string(text::trimmingWhitespaceAndNewlines(values_.sshHost));
    const auto port = sshPortValue(values_);
    if (typed.empty() || !port) return std::nullopt;
    return state_.trustedHostKey(typed, *port);
}

void QuickConnectForm::selectConnectionType(Type type) {
    values_.selectedType = type;
    refresh();
}

void QuickConnectForm::selectAuthType(Auth type) {
    kestrix::selectAuthType(values_, type, state_.preferences().sshAgentEnabled);
    refresh();
}

void QuickConnectForm::toggleAdvancedOptions() {
    values_.showAdvanced = !values_.showAdvanced;
    refresh();
}

void QuickConnectForm::browseKeyFile() {
    // No path coming back leaves both the old path and its edited flag as they were.
    if (const auto path = state_.chooseSSHKeyFile(values_.sshKeyPath)) {
        values_.sshKeyPath = *path;
        values_.sshKeyPathEdited = true;
        refresh();
    }
}

void QuickConnectForm::runConnectionTest(bool rdp) {
    // Becomes null when the form is destroyed. The completion handlers capture this pointer and
    // not the form, so a test that ends after the form has closed has no effect on it.
    QPointer<QuickConnectForm> guard(this);
    if (rdp) {
        const auto port = rdpPortValue(values_);
        if (!port) {
            refuse(true, FieldRefusal{ConnectionFormField::port, std::string(rdpInvalidPortMessage)});
            return;
        }
        // The status is set and shown before the coroutine starts, so the Test button is already
        // disabled when the work begins and the result can't be overwritten by this message.
        values_.rdpTestStatus = TestStatus::testing;
        values_.rdpTestMessage = std::string(rdpTestInProgressMessage);
        refresh();
        boost::asio::co_spawn(
            state_.mainExecutor(),
            state_.testRDPConnection(values_.rdpHost, *port, values_.rdpUser,
                                     rdpSecurityMode(values_.rdpSecurity)),
            [guard](std::exception_ptr error, RDPConnectionTestResult result) {
                if (!guard) return;
                // An exception leaves no usable result, so a failed one is put in its place and
                // takes the normal path. Without that the row would remain in its testing state,
                // with the button disabled.
                if (error) result = RDPConnectionTestResult{false, "Eroare RDP necunoscută", std::nullopt};
                guard->finishRDPTest(result.success, result.message);
            });
        return;
    }
    // The target is checked before the options, so when both are wrong the message is about the
    // target. Each refusal returns before the status becomes testing, so no test is started and
    // the button remains usable.
    if (auto refusal = sshTargetRefusal(values_.sshHost, values_.sshPort, values_.sshUser, values_.sshJumpHost)) {
        refuse(false, std::move(*refusal));
        return;
    }
    const auto options = sshQuickConnectOptions(values_);
    if (const auto* refusal = std::get_if<FieldRefusal>(&options)) {
        refuse(false, *refusal);
        return;
    }
    values_.sshTestStatus = TestStatus::testing;
    values_.sshTestMessage = std::string(sshTestInProgressMessage);
    refresh();
    // Dereferenced without a test, so this relies on the target check above to have turned away a
    // port that can't be read. Moving it ahead of that check would be undefined behaviour for an
    // empty result.
    const auto port = *sshPortValue(values_);
    const auto jump = state_.quickConnectJumpHost(values_.sshHost, port, values_.sshUser, values_.sshJumpHost);
    boost::asio::co_spawn(
        state_.mainExecutor(),
        state_.testSSHConnection(values_.sshHost, port, values_.sshUser, formAuthMethod(values_), jump,
                                 std::get<SSHQuickConnectOptions>(options).timeoutSeconds),
        [guard](std::exception_ptr error, SSHConnectionTestResult result) {
            if (!guard) return;
            if (error) result.message = "Eroare SSH necunoscută";
            guard->finishSSHTest(result);
        });
}

void QuickConnectForm::finishSSHTest(const SSHConnectionTestResult& result) {
    // The outcome is stored in values_ whichever form is showing. If the user has switched to RDP
    // meanwhile, it is there when they come back to SSH.
    values_.sshTestStatus = result.isSuccess ? TestStatus::success : TestStatus::failure;
    values_.sshTestMessage = result.message;
    refresh();
}

void QuickConnectForm::finishRDPTest(bool success, const std::string& message) {
    values_.rdpTestStatus = success ? TestStatus::success : TestStatus::failure;
    values_.rdpTestMessage = message;
    refresh();
}

void QuickConnectForm::quickConnectSSH() {
    // The plan holds either a refusal or everything needed to connect. The callback lets the
    // planning ask AppState to complete a saved host's authentication method, so the planning
    // itself needs no AppState.
    const auto plan = planQuickConnectSSH(values_, matchedSSHHost(), [this](const Host& host, const SSHAuthMethod& method) {
        return state_.completedFormAuthMethod(host, method);
    });
    if (const auto* refusal = std::get_if<SSHConnectRefusal>(&plan)) {
        values_.sshTestStatus = TestStatus::failure;
        values_.sshTestMessage = refusal->message;
        // The refused field is copied as it comes. If it names none, nothing is marked and
        // showRefusal() just brings the test row into view.
        values_.sshInvalidField = refusal->field;
        refresh();
        showRefusal(false);
        return;
    }
    const auto& accepted = std::get<SSHConnectPlan>(plan);
    state_.openSSHConsoleWithJumpHost(accepted.hostName, accepted.port, accepted.userName, accepted.method,
                                      accepted.saveHost, values_.sshJumpHost);
    // Checked after opening, because the save is part of that call. The failure matters here only
    // if this connection asked to be saved. Returning keeps this message: a credential failure is
    // shown in the same row and would replace it.
    if (const auto failure = state_.hostListSaveFailureText(); failure && accepted.saveHost) {
        values_.sshTestStatus = TestStatus::failure;
        values_.sshTestMessage = *failure;
        refresh();
        return;
    }
    showCredentialSaveFailure();
}

void QuickConnectForm::showCredentialSaveFailure() {
    const auto& failure = state_.sshCredentialSaveFailure();
    // With no failure recorded the row keeps what it shows, so this can be called after each
    // connection.
    if (!failure) return;
    values_.sshTestStatus = TestStatus::failure;
    values_.sshTestMessage = state_.localizedFormat("sshCredentials.notKept", {*failure});
    refresh();
}

void QuickConnectForm::quickConnectRDP() {
    // An empty field becomes "no password" instead of an empty one, so connectRDP() can tell that
    // nothing was typed for the saved host.
    const std::optional<std::string> typedPassword =
        values_.rdpPassword.empty() ? std::nullopt : std::optional(values_.rdpPassword);
    // A saved match is opened straight away, and the checks below apply to a new target. The saved
    // record is what gets opened; of the form's values, the typed password and the save switch are
    // passed along with it.
    if (const auto saved = matchedRDPHost(values_, state_.hosts())) {
        state_.openHost(*saved, AppRoute::rdp, true);
        state_.connectRDP(*saved, typedPassword, values_.rdpShouldSave);
        return;
    }
    if (auto refusal = rdpConnectRefusal(values_)) {
        refuse(true, std::move(*refusal));
        return;
    }
    // The port is dereferenced on the strength of the refusal check just above, so the two must
    // stay in this order.
    const auto host = state_.openRDPConsole(text::trimmingWhitespaceAndNewlines(values_.rdpHost), *rdpPortValue(values_),
                                            text::trimmingWhitespaceAndNewlines(values_.rdpUser), std::nullopt,
                                            rdpFormConfiguration(values_), values_.rdpShouldSave);
    state_.connectRDP(host, values_.rdpPassword, values_.rdpShouldSave);
}

void QuickConnectForm::refuse(bool rdp, FieldRefusal refusal) {
    auto& status = rdp ? values_.rdpTestStatus : values_.sshTestStatus;
    status = TestStatus::failure;
    (rdp ? values_.rdpTestMessage : values_.sshTestMessage) = std::move(refusal.message);
    (rdp ? values_.rdpInvalidField : values_.sshInvalidField) = refusal.field;
    // The refresh comes first: it puts in the message, marks the field and settles the layouts, so
    // showRefusal() scrolls by the final positions.
    refresh();
    showRefusal(rdp);
}

// The result can be null: RDP has no jump host or timeout, and the SSH ones don't exist until the
// advanced options are first opened. A caller that uses the field directly has to test it, as
// showRefusal() does.
QLineEdit* QuickConnectForm::field(bool rdp, ConnectionFormField which) const {
    using Field = ConnectionFormField;
    switch (which) {
        case Field::host: return rdp ? rdpHostField_ : sshHostField_;
        case Field::port: return rdp ? rdpPortField_ : sshPortField_;
        case Field::user: return rdp ? rdpUserField_ : sshUserField_;
        case Field::password: return rdp ? rdpPasswordField_ : sshPasswordField_;
        case Field::jumpHost: return rdp ? nullptr : jumpHostField_;
        case Field::timeout: return rdp ? nullptr : timeoutField_;
    }
    return nullptr;
}

// The test row beside Connect says why; the field it is about is brought into view and takes the cursor.
void QuickConnectForm::showRefusal(bool rdp) {
    const auto& which = rdp ? values_.rdpInvalidField : values_.sshInvalidField;
    auto* row = rdp ? rdpTestRow_ : sshTestRow_;
    QScrollArea* scroll = nullptr;
    // Climbs to the nearest enclosing scroll area. The direct parent is not enough, because a
    // scroll area keeps its content inside a viewport widget. If there is none, the scrolling is
    // skipped and the field still gets the cursor.
    for (QWidget* widget = parentWidget(); widget && !scroll; widget = widget->parentWidget()) {
        scroll = qobject_cast<QScrollArea*>(widget);
    }
    // The row is scrolled to first and the field last, so when both don't fit, the field is the
    // one left in view.
    if (scroll && row) scroll->ensureWidgetVisible(row, 20, 20);
    QLineEdit* marked = which ? field(rdp, *which) : nullptr;
    // A refusal may name no field, or one that is hidden, such as the timeout while the advanced
    // options are closed. The message in the row then stands alone and the focus stays where it
    // is.
    if (!marked || !marked->isVisible()) return;
    if (scroll) scroll->ensureWidgetVisible(marked, 20, 20);
    marked->setFocus(Qt::OtherFocusReason);
}

// Brings the widgets in line with values_ and the state, and can be run any number of times with
// the same outcome. Change values_ first and then call this; a widget changed by hand may be
// overwritten on the next pass.
void QuickConnectForm::refresh() {
    const bool agentEnabled = state_.preferences().sshAgentEnabled;
    sshCard_->setSelected(values_.selectedType == Type::ssh);
    rdpCard_->setSelected(values_.selectedType == Type::rdp);
    // Parts made on demand have to exist before the lines below show them and fill their fields.
    if (values_.selectedType == Type::rdp) ensureRDPForm();
    if (values_.showAdvanced) ensureAdvancedOptions();
    sshForm_->setVisible(values_.selectedType == Type::ssh);
    if (rdpForm_) rdpForm_->setVisible(values_.selectedType == Type::rdp);

    // Password and passphrase are not written back, so code that changes those two values has to
    // set their fields too.
    showText(sshHostField_, values_.sshHost);
    showText(sshPortField_, values_.sshPort);
    showText(sshUserField_, values_.sshUser);
    showText(keyPathField_, values_.sshKeyPath);
    if (jumpHostField_) {
        showText(jumpHostField_, values_.sshJumpHost);
        showText(timeoutField_, values_.sshTimeout);
    }

    const auto matched = matchedSSHHost();
    const auto trusted = matchedTrustedHostKey();
    // Either find is enough to show the card. A saved host without a trusted key gives the host
    // line and, if a preference is stored, the method. A trusted key without a saved host gives
    // the fingerprint alone.
    rememberedCard_->setVisible(matched || trusted);
    rememberedHostRow_->setVisible(matched.has_value());
    const auto preference = matched ? state_.savedSSHAuthPreference(*matched) : std::nullopt;
    rememberedAuth_->setVisible(preference.has_value());
    rememberedFingerprint_->setVisible(trusted.has_value());
    // The labels are set only when there is something to show. Otherwise they keep an old text,
    // which stays unseen because the lines above have hidden them.
    if (matched) rememberedHostLine_->setText(visibleText(QString::fromStdString(rememberedHostLine(*matched))));
    if (preference) {
        rememberedAuth_->setText(visibleText(QString::fromStdString(
            state_.localizedFormat("home.rememberedAuth", {savedAuthLabel(preference->kind, preference->privateKeyPath, state_)}))));
    }
    if (trusted) {
        rememberedFingerprint_->setText(visibleText(QString::fromStdString(state_.localizedFormat(
            "newConsole.rememberedFingerprint", {trusted->algorithm, trusted->fingerprint}))));
    }

    agentChip_->setEnabled(authChipEnabled(Auth::agent, agentEnabled));
    keyChip_->setSelected(authChipSelected(values_, Auth::key, agentEnabled));
    passwordChip_->setSelected(authChipSelected(values_, Auth::password, agentEnabled));
    agentChip_->setSelected(authChipSelected(values_, Auth::agent, agentEnabled));
    // The three parts are tied to the same value, so at most one of them is visible at a time.
    keyFields_->setVisible(values_.sshAuthType == Auth::key);
    sshPasswordField_->setVisible(values_.sshAuthType == Auth::password);
    agentHint_->setVisible(values_.sshAuthType == Auth::agent);
    // setChecked() doesn't emit clicked, so this can't call toggleAdvancedOptions() again.
    advancedToggle_->setChecked(values_.showAdvanced);
    advanced_->setVisible(values_.showAdvanced);
    sshTestRow_->setStatus(values_.sshTestStatus, values_.sshTestMessage);
    markFields(false, values_.sshInvalidField);

    if (rdpForm_) refreshRDPForm();
    // Must stay last, after all the showing and hiding above, or the activated layouts would still
    // count parts that are about to change.
    settleLayouts();
}

// Called by refresh() once the form exists. The password and the three switches are not written
// back, so code that changes those values must set their widgets as well.
void QuickConnectForm::refreshRDPForm() {
    showText(rdpHostField_, values_.rdpHost);
    showText(rdpPortField_, values_.rdpPort);
    showText(rdpUserField_, values_.rdpUser);
    showText(rdpDomainField_, values_.rdpDomain);
    resolutionMenu_->setValue(QString::fromStdString(values_.rdpResolution));
    securityMenu_->setValue(QString::fromStdString(values_.rdpSecurity));
    rdpTestRow_->setStatus(values_.rdpTestStatus, values_.rdpTestMessage);
    markFields(true, values_.rdpInvalidField);
}

void QuickConnectForm::markFields(bool rdp, std::optional<ConnectionFormField> invalid) {
    using Field = ConnectionFormField;
    for (const auto which : {Field::host, Field::port, Field::user, Field::password, Field::jumpHost, Field::timeout}) {
        // An empty optional equals no field, so passing none clears all the marks. With port as
        // the refused field, port is marked and the other five are cleared in the same pass.
        markFieldInvalid(field(rdp, which), which == invalid);
    }
}

// A shown or hidden part reaches each enclosing layout one event-loop pass after the layout inside it, so the
// card would keep its old height, with a gap where the part was, for as many passes as layouts are nested.
// Activating them inside out resizes the card at once.
void QuickConnectForm::settleLayouts() {
    // The forms come first because their new heights feed the layouts around them. The RDP form
    // may not have been made yet.
    for (QWidget* form : {sshForm_, rdpForm_}) {
        if (form) form->layout()->activate();
    }
    for (QWidget* widget = this; widget; widget = widget->parentWidget()) {
        // Some widgets on the way up have no layout of their own, a scroll area's viewport for
        // one; they are passed over and the climb goes on.
        if (auto* layout = widget->layout()) layout->activate();
        // A dialog's parent can be another window, whose layout doesn't depend on this form, so
        // the climb ends at the first window.
        if (widget->isWindow()) break;
    }
}

}  // namespace kestrix
