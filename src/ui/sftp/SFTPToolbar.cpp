/*
 * Lays out the session screen's top row, forwards its button clicks to the session or the screen,
 * and shows the frame state given to apply(). The constructor adds the widgets from left to right,
 * then records the full titles and widths of the buttons that can be shortened. fitLabels()
 * compares the row's width with what the full titles need and switches those buttons between full
 * and short form. It runs on a resize and when the queue button's title changes.
 */
#include "ui/sftp/SFTPToolbar.hpp"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

#include "session/SFTPSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/sftp/SFTPSessionCapsule.hpp"
#include "ui/sftp/SFTPSessionScreen.hpp"
#include "ui/sftp/SFTPSessionScreenState.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace T = KestrixTheme;
using Style = KestrixSmallButton::Style;

namespace {

QString hostTitle(const Host& host) { return visibleText(QString::fromStdString(host.user + "@" + host.address)); }

}  // namespace

SFTPToolbar::SFTPToolbar(AppState& state, SFTPSessionScreen& screen, QWidget* pathBar, QWidget* parent)
    : QWidget(parent), state_(state) {
    setObjectName("sftpToolbar");
    setFixedHeight(rowHeight);
    auto* row = new QHBoxLayout(this);
    // The extra pixel at the bottom leaves room for the rule that paintEvent() draws there.
    row->setContentsMargins(12, 0, 12, 1);
    row->setSpacing(8);

    title_ = plainTextLabel(hostTitle(screen.host()), T::mono(11, QFont::Medium), T::textSecondary, this);
    title_->setObjectName("sftpToolbarTitle");
    title_->setWordWrap(false);
    row->addWidget(title_, 0, Qt::AlignVCenter);

    pill_ = new KestrixPill(QString(), T::textMuted, T::surfaceActive, T::border, this);
    pill_->setObjectName("sftpStatusPill");
    row->addWidget(pill_, 0, Qt::AlignVCenter);
    row->addSpacerItem(new QSpacerItem(10, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    capsule_ = new SFTPSessionCapsule(7, 24, 6, this);
    capsule_->setObjectName("sftpPathCapsule");
    capsule_->setMaximumWidth(pathCapsuleMaximumWidth);
    // The path takes the free room first, up to its widest; the spaces around it share what is left.
    capsule_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The path bar comes from the caller; from here on the capsule is its parent and deletes it.
    pathBar->setParent(capsule_);
    capsule_->row()->addWidget(pathBar, 1, Qt::AlignVCenter);
    row->addWidget(capsule_, 1, Qt::AlignVCenter);
    row->addSpacerItem(new QSpacerItem(10, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    // The button actions keep these raw pointers, so the screen and its session have to be alive
    // whenever a button can be clicked.
    auto* session = &screen.session();
    auto* owner = &screen;
    const auto text = [&state](const char* key) { return QString::fromStdString(state.localizedText(key)); };
    back_ = addButton("sftpBackButton", QStringLiteral("←"), Style::defaultStyle, [session] { session->goBack(); });
    forward_ = addButton("sftpForwardButton", QStringLiteral("→"), Style::defaultStyle, [session] { session->goForward(); });
    up_ = addButton("sftpUpButton", QStringLiteral("↑"), Style::defaultStyle, [session] { session->goUp(); });
    refresh_ = addButton("sftpRefreshButton", text("⟳ Refresh"), Style::defaultStyle, [session] { session->refresh(); });
    addButton("sftpViewButton", text("👁 View"), Style::defaultStyle, [owner] { owner->viewSelected(); });
    addButton("sftpUploadButton", text("⬆ Upload"), Style::primary, [session] { session->chooseUploadItems(); });
    addButton("sftpDownloadButton", text("⬇ Download"), Style::defaultStyle,
              [session] { session->downloadSelectedEntries(); });
    addButton("sftpRenameButton", text("✎ Rename"), Style::defaultStyle, [owner] { owner->renameSelected(); });
    addButton("sftpNewFolderButton", text("＋ Folder"), Style::primary, [owner] { owner->beginNewFolder(); });
    addButton("sftpDeleteButton", text("🗑 Delete"), Style::danger, [owner] { owner->deleteSelection(); });
    // Created without a title; apply() fills in the count.
    queue_ = addButton("sftpQueueButton", QString(), Style::defaultStyle, [owner] { owner->toggleTransferQueue(); });
    // Runs after the last addButton() call and while the full titles are still set, so the
    // recorded widths are the full ones. The arrow buttons have no space in their title and the
    // queue button has no title yet, so they stay out of the list and are not shortened. Looking
    // at direct children only leaves out buttons inside the path capsule.
    for (auto* button : findChildren<KestrixSmallButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (button->text().contains(' ')) labelled_.push_back({button, button->text(), button->sizeHint().width()});
    }
}

void SFTPToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitLabels();
}

// The needed width is summed from the recorded full widths even while the short titles are shown.
// The answer therefore does not depend on the current mode, and the row cannot flip back and forth
// at one width.
void SFTPToolbar::fitLabels() {
    constexpr int readablePath = 160;
    const auto* row = static_cast<QHBoxLayout*>(layout());
    const QMargins margins = row->contentsMargins();
    // With the 16 items built by the constructor the fixed part is 24 for the margins, 160 for the
    // path, 20 for the two spacers and 15 * 8 = 120 for the gaps, 324 in all; the title, the pill
    // and the buttons come on top.
    int needed = margins.left() + margins.right() + title_->sizeHint().width() + pill_->sizeHint().width() + readablePath +
                 2 * 10 + (row->count() - 1) * row->spacing();
    for (auto* button : findChildren<KestrixSmallButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        const auto found = std::find_if(labelled_.begin(), labelled_.end(), [&](const Labelled& l) { return l.button == button; });
        needed += found != labelled_.end() ? found->fullWidth : button->sizeHint().width();
    }
    const bool compact = width() < needed;
    // Most resizes do not cross the limit, and the titles are then left untouched.
    if (compact == compact_) return;
    compact_ = compact;
    for (const auto& labelled : labelled_) {
        // The part before the first space is the glyph: "⬆ Upload" becomes "⬆".
        labelled.button->setText(compact ? labelled.title.section(' ', 0, 0) : labelled.title);
        labelled.button->setToolTip(compact ? labelled.title : QString());
        labelled.button->updateGeometry();
    }
}

// Appends to the end of the row, so the order of the calls is the order on screen. The row layout
// must already be installed, since layout() is cast without a check.
KestrixSmallButton* SFTPToolbar::addButton(const char* objectName, const QString& title, Style style,
                                           std::function<void()> action) {
    auto* button = new KestrixSmallButton(title, style, std::move(action), this);
    button->setObjectName(objectName);
    static_cast<QHBoxLayout*>(layout())->addWidget(button, 0, Qt::AlignVCenter);
    return button;
}

void SFTPToolbar::setHost(const Host& host) { title_->setText(hostTitle(host)); }

void SFTPToolbar::apply(const SFTPSessionFrameState& frame) {
    pill_->setText(QString::fromStdString(state_.localizedText(frame.pill.text)));
    pill_->setColors(frame.pill.foreground, frame.pill.fill, frame.pill.outline);
    // Only these four follow navigationEnabled; the file operations and the queue button are not
    // switched here.
    for (auto* button : {back_, forward_, up_, refresh_}) button->setEnabled(frame.navigationEnabled);
    const auto queueTitle = visibleText(QString::fromStdString(state_.localizedFormat("sftp.queueButton", {frame.activeTransferCount})));
    if (queue_->text() != queueTitle) {
        // The title's width counts in fitLabels(), so a longer count, say from 9 to 10, can push
        // the row into its short form without a resize.
        queue_->setText(queueTitle);
        queue_->updateGeometry();
        fitLabels();
    }
}

void SFTPToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), T::surface);
    painter.fillRect(QRect(0, rowHeight - 1, width(), 1), T::borderSubtle);
}

}  // namespace kestrix
