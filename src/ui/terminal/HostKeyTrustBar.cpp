/*
 * Turns a pending host-key decision into text, colours and one button, and carries out that
 * button's action. The constructor builds the widgets and ends with refresh(), which asks the
 * static presentation() for the wording and writes it into them; a later change of preferences
 * schedules the same refresh(). The stored pending state decides what differs between an unknown
 * and a changed key: the button style, the background, the detail lines and what runAction() does.
 */
#include "ui/terminal/HostKeyTrustBar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/Text.hpp"
#include "platform/qt/QtClipboard.hpp"
#include "state/AppState.hpp"
#include "state/Localization.hpp"
#include "ui/terminal/TerminalScreenSupport.hpp"
#include "ui/widgets/KestrixIcons.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace {

using terminal_screen::plainLabel;

// Strips surrounding whitespace and line breaks so that a fingerprint fits inside its sentence. It
// works on a copy for display; the pending state keeps the original.
std::string trimmed(const std::string& fingerprint) {
    return std::string(text::trimmingWhitespaceAndNewlines(fingerprint));
}

// The class knows two cases only: a state that is not unknown is handled as a changed key.
bool isUnknown(const HostKeyTrustBar::PendingHostKeyState& pending) { return pending.asUnknown() != nullptr; }

}  // namespace

// Precondition: the state holds an unknown or a changed key, because the second half dereferences
// asChanged() as soon as asUnknown() gives null. The current time is an argument, so the relative
// times in one result share the same reference point.
HostKeyTrustBar::Presentation HostKeyTrustBar::presentation(const AppState& state, const PendingHostKeyState& pending,
                                                            const Date& now) {
    Presentation result;
    if (const auto* unknown = pending.asUnknown()) {
        result.title = state.localizedText("sshTrust.unknown.title");
        result.message = state.localizedText("sshTrust.unknown.message");
        result.detailLines = {
            state.localizedFormat("sshTrust.algorithm", {unknown->key.algorithm}),
            state.localizedFormat("sshTrust.fingerprint", {trimmed(unknown->key.fingerprint)}),
        };
        result.actionTitle = state.localizedText("sshTrust.action.trustReconnect");
        result.actionStyle = Presentation::ActionStyle::amber;
        return result;
    }
    const auto& changed = *pending.asChanged();
    const auto language = state.preferences().appLanguage;
    result.title = state.localizedText("sshTrust.changed.title");
    result.message = state.localizedText("sshTrust.changed.message");
    // Three lines here against two for an unknown key; refresh() adjusts its labels to the count.
    // The stored key comes before the received one, so the two fingerprints can be compared one
    // above the other.
    result.detailLines = {
        state.localizedFormat("sshTrust.stored", {changed.stored.key.algorithm, trimmed(changed.stored.key.fingerprint)}),
        state.localizedFormat("sshTrust.received", {changed.received.algorithm, trimmed(changed.received.fingerprint)}),
        state.localizedFormat("sshTrust.trustedLastSeen",
                              {Localization::relativeTimeText(language, changed.stored.trustedAt, now),
                               Localization::relativeTimeText(language, changed.stored.lastValidatedAt, now)}),
    };
    result.actionTitle = state.localizedText("sshTrust.action.reviewTrustedHosts");
    result.actionStyle = Presentation::ActionStyle::danger;
    return result;
}

// The reference leads into the pending state, so it can be used only as long as that state lives.
// The precondition of presentation() holds here too.
const SSHHostKey& HostKeyTrustBar::receivedKey(const PendingHostKeyState& pending) {
    if (const auto* unknown = pending.asUnknown()) return unknown->key;
    return pending.asChanged()->received;
}

HostKeyTrustBar::HostKeyTrustBar(AppState& state, std::shared_ptr<TerminalSessionViewModel> session,
                                 PendingHostKeyState pending, QWidget* parent)
    : QWidget(parent), state_(state), session_(std::move(session)), pending_(std::move(pending)) {
    setObjectName(QStringLiteral("hostKeyTrustBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    title_ = plainLabel(KestrixTheme::sans(11, QFont::DemiBold), KestrixTheme::textPrimary, this, "hostKeyTrustBar.title");
    message_ = plainLabel(KestrixTheme::sans(10, QFont::Normal), KestrixTheme::textMuted, this, "hostKeyTrustBar.message");
    message_->setWordWrap(true);
    column->addWidget(title_);
    column->addWidget(message_);
    details_ = new QVBoxLayout;
    details_->setContentsMargins(0, 0, 0, 0);
    details_->setSpacing(3);
    column->addLayout(details_);
    row->addLayout(column, 1);

    copy_ = new QToolButton(this);
    copy_->setObjectName(QStringLiteral("hostKeyTrustBar.copy"));
    copy_->setAutoRaise(true);
    copy_->setFont(KestrixTheme::sans(11, QFont::DemiBold));
    copy_->setIcon(copyIcon(KestrixTheme::textMuted, KestrixTheme::surface));
    copy_->setIconSize(QSize(14, 14));
    copy_->setCursor(Qt::PointingHandCursor);
    connect(copy_, &QToolButton::clicked, this, [this] { copyReceivedFingerprint(); });
    row->addWidget(copy_, 0);

    // The style is read from the member because the parameter has been moved from by now. It is
    // chosen once, here, since pending_ is not replaced later; the caption stays empty until
    // refresh().
    action_ = new KestrixSmallButton(QString(), isUnknown(pending_) ? KestrixSmallButton::Style::amber
                                                                     : KestrixSmallButton::Style::danger,
                                     [this] { runAction(); }, this);
    action_->setObjectName(QStringLiteral("hostKeyTrustBar.action"));
    row->addWidget(action_, 0);

    // Only preferences matter, because the language of the texts comes from them. The connection
    // is the last member declared, so it is cut first on destruction, before the refresher and the
    // label list go away.
    stateChanged_ = state_.changed.connect([this](AppStateField field) {
        if (field == AppStateField::preferences) refresher_.schedule();
    });
    // Has to come last: it writes through the widget pointers set above, which have no default
    // value.
    refresh();
}

bool HostKeyTrustBar::runAction() {
    if (!isUnknown(pending_)) {
        // The page is requested before the route changes, so the flag is already set when the
        // settings open. The session is left alone, and false tells the caller that no reconnect
        // was started.
        state_.updateViewFlags([](AppStateViewFlags& flags) { flags.requestedSettingsPage = "sshKeys"; });
        state_.navigate(AppRoute::settings);
        return false;
    }
    // Hands over the key that was on display, so the user's consent covers that key and not one
    // that arrived in the meantime.
    return session_->trustHostKeyAndReconnect(receivedKey(pending_));
}

void HostKeyTrustBar::copyReceivedFingerprint() { QtClipboard().setText(receivedKey(pending_).fingerprint); }

void HostKeyTrustBar::refresh() {
    const auto shown = presentation(state_, pending_, Date::now());
    terminal_screen::setData(*title_, shown.title);
    terminal_screen::setData(*message_, shown.message);
    // Labels are reused between refreshes: first their number is matched to the detail lines, then
    // their texts are set. For a changed key the first run creates three, with names ending in 0,
    // 1 and 2; after a language change the count already fits and only the texts are rewritten.
    while (detailLabels_.size() > shown.detailLines.size()) {
        delete detailLabels_.back();
        detailLabels_.pop_back();
    }
    while (detailLabels_.size() < shown.detailLines.size()) {
        const auto name = "hostKeyTrustBar.detail." + std::to_string(detailLabels_.size());
        auto* label = plainLabel(KestrixTheme::mono(10, QFont::Normal), KestrixTheme::textMuted, this, name.c_str());
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Room for two lines of text: with a line spacing of 13 px the label grows to 26 px at
        // most, and a longer text is cut off there.
        label->setMaximumHeight(2 * label->fontMetrics().lineSpacing());
        details_->addWidget(label);
        detailLabels_.push_back(label);
    }
    for (std::size_t index = 0; index < shown.detailLines.size(); ++index) {
        terminal_screen::setData(*detailLabels_[index], shown.detailLines[index]);
    }
    const auto copyTitle = QString::fromStdString(state_.localizedText("Copiază fingerprint-ul primit"));
    // The button shows an icon only, so this text is both its tooltip and its name for screen
    // readers.
    copy_->setToolTip(copyTitle);
    copy_->setAccessibleName(copyTitle);
    action_->setText(QString::fromStdString(shown.actionTitle));
    // The new caption can be wider or narrower, so the layout has to ask for the button's size
    // again.
    action_->updateGeometry();
}

void HostKeyTrustBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool unknown = isUnknown(pending_);
    // The background and the first edge line follow the kind of key, amber for unknown and red for
    // changed, in step with the button style. The second edge line is the same for both.
    painter.fillRect(rect(), unknown ? KestrixTheme::amberTint : KestrixTheme::withAlpha(KestrixTheme::red, 0.12));
    terminal_screen::drawEdgeLine(painter, rect(),
                                  KestrixTheme::withAlpha(unknown ? KestrixTheme::amber : KestrixTheme::red, 0.25), true);
    terminal_screen::drawEdgeLine(painter, rect(), KestrixTheme::borderSubtle, false);
}

}  // namespace kestrix
