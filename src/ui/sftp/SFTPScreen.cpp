/*
 * Keeps one of two things on screen: a session screen for the current route target, or a fixed
 * empty state. A change of the state schedules a refresh, which works out the target, opens its
 * session and compares it with the screen already there. A match keeps the screen and updates its
 * host; a mismatch replaces it. The session is held by shared pointer, so dropping a screen does
 * not by itself end a session the state still holds.
 */
#include "ui/sftp/SFTPScreen.hpp"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "session/SFTPSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/sftp/SFTPScreenRoute.hpp"
#include "ui/sftp/SFTPSessionScreen.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

// The stretches above and below the labels share the spare height, which keeps the group
// vertically centred.
QWidget* makeEmptyState(AppState& state, QWidget* parent) {
    auto* empty = new QWidget(parent);
    empty->setObjectName("sftpEmptyState");
    auto* column = new QVBoxLayout(empty);
    column->setSpacing(12);
    column->addStretch(1);
    const auto text = [&state](const char* key) { return QString::fromStdString(state.localizedText(key)); };
    auto* icon = plainTextLabel(QStringLiteral("📁"), T::sans(30, QFont::Normal), T::textFaint, empty);
    auto* title = plainTextLabel(text("Nu există o conexiune SSH selectată pentru SFTP"), T::sans(13, QFont::DemiBold),
                                 T::textSecondary, empty);
    title->setObjectName("sftpEmptyTitle");
    auto* hint = plainTextLabel(text("Selectează un host SSH sau deschide un tab SFTP pentru browsing de fișiere."),
                                T::sans(11, QFont::Normal), T::textMuted, empty);
    hint->setObjectName("sftpEmptyHint");
    for (auto* label : {icon, title, hint}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    column->addStretch(1);
    return empty;
}

}  // namespace

SFTPScreen::SFTPScreen(AppState& state, QWidget* parent) : SFTPScreen(state, SFTPSessionScreenParts{}, parent) {}

SFTPScreen::SFTPScreen(AppState& state, SFTPSessionScreenParts parts, QWidget* parent)
    : QWidget(parent), state_(state), parts_(std::move(parts)), refresh_(this, [this] { refresh(); }) {
    setObjectName("sftpScreen");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    empty_ = makeEmptyState(state_, this);
    column_->addWidget(empty_);
    stateConnection_ = state_.changed.connect([this](AppStateField) { refresh_.schedule(); });
    // Called directly instead of scheduled, so the right content is in place when the constructor
    // returns.
    refresh();
}

void SFTPScreen::refresh() {
    const auto target = sftpRouteTarget(state_);
    std::shared_ptr<SFTPSessionViewModel> session;
    // Runs on each refresh, also when nothing about the route changed. The screen below survives
    // just when this returns the same session object as before.
    if (target) session = state_.openSFTPSession(target->host, target->sessionKey);
    if (!session) {
        if (sessionScreen_) {
            sessionScreen_->deleteLater();
            // deleteLater destroys the screen only once the event loop gets to it; clearing the
            // pointer at once makes sessionScreen() return null and keeps a later refresh from
            // using it.
            sessionScreen_ = nullptr;
        }
        empty_->show();
        return;
    }
    empty_->hide();
    // A session exists only if there was a target, so the target can be read from here on without
    // a check.
    const auto screenSessionID = target->screenSessionID();
    // Session and screen id must both match. Two tabs with different session keys therefore get
    // separate screens even for one host, while an edited host with the same session keeps its
    // screen and whatever that screen holds.
    if (sessionScreen_ && sessionScreen_->sessionPointer() == session && sessionScreen_->screenSessionID() == screenSessionID) {
        sessionScreen_->setHost(target->host);
        return;
    }
    // Another session: a screen of its own, which connects it when it comes on screen.
    if (sessionScreen_) {
        // Deletion waits for the event loop, so without hiding it the old screen would share the
        // column with the new one until then.
        sessionScreen_->hide();
        sessionScreen_->deleteLater();
    }
    sessionScreen_ = new SFTPSessionScreen(state_, target->host, session, screenSessionID, parts_, this);
    column_->addWidget(sessionScreen_);
}

void SFTPScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), T::background);
}

}  // namespace kestrix
