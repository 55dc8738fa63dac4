/*
 * Shows the session's transfers as a foldable list of rows under a header with a count and a
 * button that clears finished ones. Clicks only change the session; its change signal brings the
 * result back through refresh_, and refresh() matches the rows to the session's items. rowsByID_
 * finds the row of an item and rowsLayout_ holds the order on screen, so the two must change
 * together. A change of the preferences takes another path, restyle(), which renews texts and
 * colours without touching the set of rows.
 */
#include "ui/sftp/SFTPTransferQueuePanel.hpp"

#include "ui/widgets/KestrixText.hpp"

#include <string>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "session/SFTPSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/sftp/SFTPTransferQueueRow.hpp"
#include "ui/sftp/SFTPTransferQueueState.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixRuledStrip.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

SFTPTransferQueuePanel::SFTPTransferQueuePanel(AppState& state, SFTPSessionViewModel& session, QWidget* parent)
    : QWidget(parent), state_(state), session_(session), refresh_(this, [this] { refresh(); }) {
    setObjectName("sftpTransferQueue");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new KestrixRuledStrip(T::surface, Qt::TopEdge, this);
    header_->setObjectName("sftpTransferQueue.header");
    header_->setFixedHeight(headerHeight);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);

    chevron_ = new QToolButton(header_);
    chevron_->setObjectName("sftpTransferQueue.chevron");
    chevron_->setAutoRaise(true);
    chevron_->setFixedSize(18, 18);
    chevron_->setFont(T::sans(11, QFont::Bold));
    chevron_->setCursor(Qt::PointingHandCursor);
    chevron_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; padding: 0; }")
                                .arg(T::textMuted.name()));
    // Only flips the session's flag; the chevron and the list follow when refresh() reads it back.
    connect(chevron_, &QToolButton::clicked, this, [this] { session_.setTransferQueueExpanded(!session_.isTransferQueueExpanded()); });
    row->addWidget(chevron_);

    auto* title = plainTextLabel({}, T::sans(11, QFont::Bold), T::textMuted, header_);
    title->setObjectName("sftpTransferQueue.title");
    // The callback is kept in localized_ and uses a raw label pointer, which holds because the
    // label lives as long as the header does.
    localize("sftp.queue.title", [title](const QString& text) { title->setText(text); });
    row->addWidget(title);
    row->addStretch(1);

    count_ = new KestrixPill({}, T::accentLight(), T::withAlpha(T::accent(), 0.11), T::withAlpha(T::accent(), 0.30), header_);
    count_->setObjectName("sftpTransferQueue.count");
    count_->setFont(T::mono(10, QFont::DemiBold));
    count_->setContentsMargins(8, 4, 8, 4);
    row->addWidget(count_);

    clearDone_ = new KestrixSmallButton({}, KestrixSmallButton::Style::defaultStyle, [this] { session_.clearFinishedTransfers(); },
                                        header_);
    clearDone_->setObjectName("sftpTransferQueue.clearDone");
    localize("sftp.queue.clearDone", [this](const QString& text) { clearDone_->setText(text); });
    row->addWidget(clearDone_);
    column->addWidget(header_);

    list_ = new QScrollArea(this);
    list_->setObjectName("sftpTransferQueue.list");
    list_->setFixedHeight(listHeight);
    list_->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so with no horizontal scroll bar the rows have to
    // fit by cutting their texts.
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto listColours = list_->palette();
    listColours.setColor(QPalette::Window, T::background);
    list_->setPalette(listColours);
    list_->viewport()->setAutoFillBackground(true);
    list_->viewport()->setPalette(listColours);
    auto* content = new QWidget(list_);
    content->setAutoFillBackground(true);
    content->setPalette(listColours);
    rowsLayout_ = new QVBoxLayout(content);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    // Keeps a short list at the top. Rows are inserted before this stretch, so it remains the last
    // item and a row's layout index equals its index in the session's list.
    rowsLayout_->addStretch(1);
    list_->setWidget(content);
    column->addWidget(list_);

    sessionConnection_ = session_.changed.connect([this](SFTPSessionViewModel::Property property) {
        using P = SFTPSessionViewModel::Property;
        if (property == P::transferItems || property == P::isTransferQueueExpanded) refresh_.schedule();
    });
    stateConnection_ = state_.changed.connect([this](AppStateField field) {
        if (field == AppStateField::preferences) restyle();
    });
    // Neither signal has to fire for the first display: items already in the session get their
    // rows here.
    refresh();
}

// Applies the text at once and then stores the pair for restyle(). The key is moved only after the
// lookup, which still needs it.
void SFTPTransferQueuePanel::localize(std::string key, std::function<void(const QString&)> apply) {
    apply(QString::fromStdString(state_.localizedText(key)));
    localized_.emplace_back(std::move(key), std::move(apply));
}

void SFTPTransferQueuePanel::restyle() {
    for (const auto& [key, apply] : localized_) apply(QString::fromStdString(state_.localizedText(key)));
    count_->setColors(T::accentLight(), T::withAlpha(T::accent(), 0.11), T::withAlpha(T::accent(), 0.30));
    // Each row is given its own stored item to make it read texts and colours again. The argument
    // refers to the row's own member, so setItem() has to cope with assigning an item to itself.
    for (const auto& [id, row] : rowsByID_) row->setItem(row->item());
}

std::vector<SFTPTransferQueueRow*> SFTPTransferQueuePanel::rows() const {
    std::vector<SFTPTransferQueueRow*> shown;
    for (int index = 0; index < rowsLayout_->count(); ++index) {
        // The closing stretch has no widget; the cast turns that null into null and the item is
        // skipped.
        if (auto* row = qobject_cast<SFTPTransferQueueRow*>(rowsLayout_->itemAt(index)->widget())) shown.push_back(row);
    }
    return shown;
}

void SFTPTransferQueuePanel::refresh() {
    const auto expanded = session_.isTransferQueueExpanded();
    chevron_->setText(qs(transferQueueChevron(expanded)));
    const auto& items = session_.transferItems();
    count_->setVisible(!items.empty());
    count_->setText(QString::number(items.size()));
    list_->setVisible(expanded);

    // Rows keyed by id: kept ones are updated and moved into the session's order, gone ones deleted.
    std::map<UUID, SFTPTransferQueueRow*> kept;
    // With rows A, B and items B, C: B is taken out and put at 0, giving B, A; C is new and goes
    // in at 1, giving B, C, A; A is then deleted. Before each step the places below index already
    // hold their final rows. Each id is expected once in the list.
    for (std::size_t index = 0; index < items.size(); ++index) {
        const auto& item = items[index];
        SFTPTransferQueueRow* row = nullptr;
        bool fresh = false;
        if (const auto found = rowsByID_.find(item.id); found != rowsByID_.end()) {
            row = found->second;
            // Taking the row out of the old map marks it as kept, since whatever remains there
            // after the loop is deleted.
            rowsByID_.erase(found);
            // The row leaves its old place first, or the layout would hold it twice.
            rowsLayout_->removeWidget(row);
        } else {
            row = new SFTPTransferQueueRow(state_, list_->widget());
            fresh = true;
        }
        rowsLayout_->insertWidget(static_cast<int>(index), row);
        // A new row has shown nothing yet, so it is filled even if its default item happens to
        // equal this one. Unchanged rows skip the work.
        if (fresh || row->item() != item) row->setItem(item);
        kept.emplace(item.id, row);
    }
    // Deleting a row also takes it out of the layout. The map holds dangling pointers until the
    // next line replaces it.
    for (const auto& [id, row] : rowsByID_) delete row;
    rowsByID_ = std::move(kept);
}

}  // namespace kestrix
