/*
 * Offers two ways past a locked keyring and passes each one to AppState together with the session
 * it was built for. The unlock button starts the keyring route, while Enter in the password field
 * and the connect button both end in connectOnce(). The bar subscribes to no change signal, so its
 * owner has to call refresh() when the language or the unlocking state changes.
 */
#include "ui/terminal/KeyringLockedBar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/terminal/TerminalScreenSupport.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

KeyringLockedBar::KeyringLockedBar(AppState& state, std::shared_ptr<TerminalSessionViewModel> session, QWidget* parent)
    : QWidget(parent), state_(state), session_(std::move(session)) {
    setObjectName(QStringLiteral("keyringLockedBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 0);
    row->setSpacing(8);
    unlock_ = new KestrixSmallButton(QString(), KestrixSmallButton::Style::amber,
                                     [this] { state_.unlockKeyringAndReconnect(session_); }, this);
    unlock_->setObjectName(QStringLiteral("keyringLockedBar.unlock"));
    row->addWidget(unlock_);
    or_ = terminal_screen::plainLabel(KestrixTheme::sans(11, QFont::Normal), KestrixTheme::textSecondary, this, "keyringLockedBar.or");
    row->addWidget(or_);
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("keyringLockedBar.password"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setFont(KestrixTheme::sans(11, QFont::Normal));
    password_->setFixedWidth(200);
    // HexArgb keeps the alpha channel of the theme colours, which the plain name() would drop.
    password_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; "
                                            "padding: 2px 8px; }")
                                 .arg(KestrixTheme::surfaceRaised.name(QColor::HexArgb), KestrixTheme::textPrimary.name(QColor::HexArgb),
                                      KestrixTheme::borderStrong.name(QColor::HexArgb)));
    connect(password_, &QLineEdit::returnPressed, this, [this] { connectOnce(); });
    row->addWidget(password_);
    connect_ = new KestrixSmallButton(QString(), KestrixSmallButton::Style::defaultStyle, [this] { connectOnce(); }, this);
    connect_->setObjectName(QStringLiteral("keyringLockedBar.connect"));
    row->addWidget(connect_);
    row->addStretch(1);
    // The buttons were created without captions; this gives them their first texts.
    refresh();
}

void KeyringLockedBar::refresh() {
    const auto text = [this](const char* key) { return QString::fromStdString(state_.localizedText(key)); };
    // While the unlock is pending, its button is disabled so that it can't be started twice. The
    // password field and the connect button stay usable, and a half-typed password is not touched.
    const bool waiting = state_.isUnlockingKeyring();
    unlock_->setText(text(waiting ? "Se așteaptă deblocarea…" : "Deblochează keyring-ul"));
    unlock_->setEnabled(!waiting);
    or_->setText(text("sau parola pentru această conectare"));
    connect_->setText(text("Conectează o dată"));
}

// An empty field starts no connection; the cursor goes to the field instead, so the user sees what
// is expected. Spaces count as input, because the text is not trimmed.
void KeyringLockedBar::connectOnce() {
    const auto typed = password_->text().toStdString();
    if (typed.empty()) {
        password_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The password was copied above, so the field can be emptied before the connection starts and
    // no longer shows it afterwards.
    password_->clear();
    state_.connectOnceWithPassword(session_, typed);
}

}  // namespace kestrix
