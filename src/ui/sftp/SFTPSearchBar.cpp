/*
 * Lays out the search row and keeps it in step with the session and with the frame state it is
 * given. Typing goes from the field to the session; apply() goes the other way, writing the
 * session's search text into the field and showing or hiding the capsule and buttons. Equality
 * checks in both directions stop the two from echoing each other. The action buttons are made by
 * the caller and only placed here, and all four pointers must be set, since they are used without
 * a check.
 */
#include "ui/sftp/SFTPSearchBar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "session/SFTPSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/sftp/SFTPSessionCapsule.hpp"
#include "ui/sftp/SFTPSessionScreenState.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixSearchField.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

SFTPSearchBar::SFTPSearchBar(AppState& state, SFTPSessionViewModel& session, Places places, QWidget* parent)
    : QWidget(parent), state_(state), session_(session), places_(places) {
    setObjectName("sftpSearchBar");
    auto* row = new QHBoxLayout(this);
    // With contents 30 high the row comes to 10 + 30 + 11 = 51; the extra pixel at the bottom is
    // the one paintEvent fills with the border.
    row->setContentsMargins(12, 10, 12, 11);
    row->setSpacing(10);

    KestrixSearchField::Look look;
    look.placeholder = QString::fromStdString(state.localizedText("Caută în listă..."));
    look.icon = QStringLiteral("🔎");
    look.font = T::sans(11.5, QFont::Normal);
    look.foreground = T::textPrimary;
    look.height = 30;
    look.cornerRadius = 8;
    look.horizontalPadding = 10;
    search_ = new KestrixSearchField(look, this);
    search_->setObjectName("sftpSearchField");
    search_->iconLabel()->setFont(T::sans(12, QFont::Normal));
    // Set before the signal is connected, so filling in the existing search is not taken for
    // typing.
    search_->setText(QString::fromStdString(session.searchText()));
    search_->setMinimumWidth(200);
    row->addWidget(search_, 1);
    // Every keystroke reaches the session at once.
    connect(search_, &KestrixSearchField::textChanged, this, [this](const QString& text) {
        // When apply() has just copied the session's text into the field, the two are equal here
        // and the session is not set again.
        if (text.toStdString() != session_.searchText()) session_.setSearchText(text.toStdString());
    });

    selection_ = new SFTPSessionCapsule(8, 30, 8, this);
    selection_->setObjectName("sftpSelectionCapsule");
    selectionCount_ = plainTextLabel(QString(), T::sans(10.5, QFont::DemiBold), T::accentLight(), selection_);
    selectionCount_->setObjectName("sftpSelectionCount");
    visibleCount_ = plainTextLabel(QString(), T::sans(10, QFont::Normal), T::textMuted, selection_);
    visibleCount_->setObjectName("sftpVisibleSelectionCount");
    selection_->row()->addWidget(selectionCount_, 0, Qt::AlignVCenter);
    selection_->row()->addWidget(visibleCount_, 0, Qt::AlignVCenter);
    // The clear button becomes a child of the capsule, so it appears and disappears with it and
    // apply() need not handle it.
    places_.clearSelectionButton->setParent(selection_);
    selection_->row()->addWidget(places_.clearSelectionButton, 0, Qt::AlignVCenter);
    row->addWidget(selection_, 0, Qt::AlignVCenter);

    // The buttons hold the right end, each in a place of its own that stays when it is hidden: a selection
    // appearing only narrows the search field, and the destructive button stands last, where no other stood.
    for (auto* place : {places_.sortMenu, places_.selectAllButton, places_.deleteSelectionButton}) {
        place->setParent(this);
        // sizePolicy() returns a copy, so the change takes effect only when it is set back.
        auto policy = place->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        place->setSizePolicy(policy);
        row->addWidget(place, 0, Qt::AlignVCenter);
    }
}

void SFTPSearchBar::apply(const SFTPSessionFrameState& frame) {
    const auto searchText = QString::fromStdString(session_.searchText());
    // While the user types, the session already holds the field's text; writing it again could
    // move the cursor.
    if (search_->text() != searchText) search_->setText(searchText);

    // Unlike the buttons, the capsule keeps no space when hidden, and the search field, having the
    // stretch, takes up the difference.
    selection_->setVisible(frame.showsSelectionCapsule);
    if (frame.showsSelectionCapsule) {
        // The accent may have changed since the last refresh.
        QPalette palette = selectionCount_->palette();
        palette.setColor(QPalette::WindowText, T::accentLight());
        selectionCount_->setPalette(palette);
        selectionCount_->setText(QString::fromStdString(state_.localizedFormat("sftp.selectionCount", {std::int64_t{frame.selectionCount}})));
        // Without a visible count the label is hidden and its old text stays unseen until a count
        // sets a new one.
        visibleCount_->setVisible(frame.visibleSelectionCount.has_value());
        if (frame.visibleSelectionCount) {
            visibleCount_->setText(QString::fromStdString(
                state_.localizedFormat("sftp.visibleSelectionCount", {std::int64_t{*frame.visibleSelectionCount}})));
        }
    }
    // The sort menu is not touched here; its visibility does not depend on the frame.
    places_.selectAllButton->setVisible(frame.showsSelectAll);
    places_.deleteSelectionButton->setVisible(frame.showsDeleteButton);
}

void SFTPSearchBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), T::surface);
    painter.fillRect(QRect(0, height() - 1, width(), 1), T::borderSubtle);
}

}  // namespace kestrix
