#include "ui/sftp/SFTPFileList.hpp"

#include "ui/widgets/KestrixText.hpp"

#include <algorithm>
#include <set>

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/Clipboard.hpp"
#include "platform/qt/QtClipboard.hpp"
#include "session/SFTPSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/sftp/SFTPDeleteQuestion.hpp"
#include "ui/sftp/SFTPFileListState.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace {

using Property = SFTPSessionViewModel::Property;

constexpr int pathRole = Qt::UserRole + 1;
// Space around the card inside its list row, and around the content inside the card.
constexpr QMargins rowInsets(14, 8, 14, 8);
constexpr QMargins cardPadding(12, 10, 12, 10);


QString menuText(const QString& text) {
    auto escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The entry's name on one line, cut at the end with "…" when the row is too narrow for it.
class RowNameLabel : public QLabel {
public:
    RowNameLabel(const QString& name, const QColor& colour, QWidget* parent) : QLabel(parent), name_(name) {
        setObjectName(QStringLiteral("sftpFileRowName"));
        setForegroundRole(QPalette::WindowText);
        setTextFormat(Qt::PlainText);
        setFont(KestrixTheme::sans(12.5, QFont::DemiBold));
        auto palette = this->palette();
        palette.setColor(QPalette::WindowText, colour);
        setPalette(palette);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setText(name_);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(name_, Qt::ElideRight, width()));
    }

private:
    QString name_;
};

// One entry: icon, name and detail line, and the folder badge, on a rounded card that shows the selection.
class SFTPFileRow : public QWidget {
public:
    SFTPFileRow(const SFTPDirectoryEntry& entry, const QString& badgeText, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("sftpFileRow"));
        // The list under it takes every click, so its selection and gestures work anywhere on the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Dates and sizes in the window's locale, which follows the interface language.
        const auto texts = sftpFileRowTexts(entry, locale(), QTimeZone::systemTimeZone());
        const auto accentLight = KestrixTheme::accentLight();
        const auto accent = KestrixTheme::accent();

        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(rowInsets + cardPadding);
        row->setSpacing(12);

        auto* icon = plainTextLabel(texts.icon, KestrixTheme::sans(15, QFont::Normal), KestrixTheme::textPrimary, this);
        icon->setObjectName(QStringLiteral("sftpFileRowIcon"));
        icon->setAlignment(Qt::AlignCenter);
        icon->setFixedWidth(20);
        row->addWidget(icon);

        auto* column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        const auto nameColour = texts.isDirectory ? accentLight : KestrixTheme::textPrimary;
        column->addWidget(new RowNameLabel(visibleText(texts.name), nameColour, this));

        auto* detail = new QHBoxLayout;
        detail->setContentsMargins(0, 0, 0, 0);
        detail->setSpacing(10);
        const auto mono = KestrixTheme::mono(10, QFont::Normal);
        auto* permissions = plainTextLabel(texts.permissions, mono, KestrixTheme::textMuted, this);
        permissions->setObjectName(QStringLiteral("sftpFileRowPermissions"));
        detail->addWidget(permissions);
        if (texts.size) {
            auto* size = plainTextLabel(*texts.size, mono, KestrixTheme::textMuted, this);
            size->setObjectName(QStringLiteral("sftpFileRowSize"));
            detail->addWidget(size);
        }
        if (texts.modified) {
            auto* modified = plainTextLabel(*texts.modified, KestrixTheme::sans(10, QFont::Normal), KestrixTheme::textMuted, this);
            modified->setObjectName(QStringLiteral("sftpFileRowDate"));
            detail->addWidget(modified);
        }
        detail->addStretch(1);
        column->addLayout(detail);
        row->addLayout(column, 1);
        row->addSpacing(8);

        if (texts.isDirectory) {
            auto* badge = new KestrixPill(badgeText, accentLight, KestrixTheme::withAlpha(accent, 0.11),
                                          KestrixTheme::withAlpha(accent, 0.30), this);
            badge->setObjectName(QStringLiteral("sftpFileRowFolderBadge"));
            badge->setFont(KestrixTheme::sans(9, QFont::Bold));
            badge->setContentsMargins(6, 2, 6, 2);
            row->addWidget(badge);
        }
    }

    void setSelected(bool selected) {
        if (selected == selected_) return;
        selected_ = selected;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto accent = KestrixTheme::accent();
        const QRectF card = QRectF(rect().marginsRemoved(rowInsets)).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(selected_ ? QPen(KestrixTheme::withAlpha(accent, 0.30), 1) : Qt::NoPen);
        painter.setBrush(selected_ ? KestrixTheme::withAlpha(accent, 0.11) : KestrixTheme::background);
        painter.drawRoundedRect(card, 10, 10);
    }

private:
    bool selected_ = false;
};

// Right-button presses neither select nor deselect: a row's menu acts on that row and leaves the selection.
// Every other press and key notes its modifiers, which tell a selection that extends from one that replaces.
class SelectionInputFilter : public QObject {
public:
    SelectionInputFilter(QObject* parent, Qt::KeyboardModifiers& modifiers) : QObject(parent), modifiers_(modifiers) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::RightButton) return true;
            modifiers_ = mouse->modifiers();
            return false;
        }
        case QEvent::KeyPress: modifiers_ = static_cast<QKeyEvent*>(event)->modifiers(); return false;
        default: return false;
        }
    }

private:
    Qt::KeyboardModifiers& modifiers_;
};

}  // namespace

SFTPDropHighlight::SFTPDropHighlight(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sftpDropHighlight"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SFTPDropHighlight::setTargeted(bool targeted) {
    if (targeted == targeted_) return;
    targeted_ = targeted;
    update();
}

void SFTPDropHighlight::paintEvent(QPaintEvent*) {
    if (!targeted_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(KestrixTheme::accentLight(), lineWidth);
    // Dash lengths are in line widths: 8 points drawn, 6 points apart.
    pen.setDashPattern({8 / lineWidth, 6 / lineWidth});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
}

SFTPFileList::SFTPFileList(AppState& state, SFTPSessionViewModel& session,
                           std::function<void(const SFTPDirectoryEntry&)> beginRename, std::function<void(bool)> dropTargetedChanged,
                           QWidget* parent)
    : QWidget(parent),
      state_(state),
      session_(session),
      beginRename_(std::move(beginRename)),
      dropTargetedChanged_(std::move(dropTargetedChanged)),
      list_(new QListWidget(this)),
      highlight_(new SFTPDropHighlight(this)),
      refresher_(this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("sftpFileList"));
    setAcceptDrops(true);
    setAutoFillBackground(true);
    auto palette = this->palette();
    palette.setColor(QPalette::Window, KestrixTheme::background);
    palette.setColor(QPalette::Base, KestrixTheme::background);
    setPalette(palette);

    list_->setObjectName(QStringLiteral("sftpFileListView"));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setUniformItemSizes(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setAcceptDrops(false);
    list_->viewport()->setAcceptDrops(false);
    list_->setStyleSheet(QStringLiteral("QListWidget { background: %1; border: none; outline: 0; }"
                                        "QListWidget::item, QListWidget::item:selected, QListWidget::item:hover "
                                        "{ background: transparent; border: none; }")
                             .arg(KestrixTheme::background.name()));
    auto* inputFilter = new SelectionInputFilter(list_, selectionModifiers_);
    list_->viewport()->installEventFilter(inputFilter);
    list_->installEventFilter(inputFilter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    highlight_->raise();

    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { selectionEdited(); });
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { materializeVisibleRows(); });
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { materializeVisibleRows(); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (const auto* entry = entryAt(list_->visualItemRect(item).center())) session_.open(*entry);
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        const auto* entry = entryAt(point);
        if (entry == nullptr) return;
        makeContextMenu(*entry)->popup(list_->viewport()->mapToGlobal(point));
    });

    stateConnection_ = state.changed.connect([this](AppStateField field) {
        if (field != AppStateField::preferences) return;
        rebuildAll_ = true;
        refresher_.schedule();
    });
    sessionConnection_ = session.changed.connect([this](Property property) {
        switch (property) {
        case Property::entries:
        case Property::isBusy:
        case Property::selectedEntryIDs:
        case Property::searchText:
        case Property::sortMode: refresher_.schedule(); break;
        default: break;
        }
    });
    refresh();
}

SFTPFileList::~SFTPFileList() = default;

void SFTPFileList::setClipboard(std::shared_ptr<Clipboard> clipboard) { clipboard_ = std::move(clipboard); }

Clipboard& SFTPFileList::clipboard() {
    if (!clipboard_) clipboard_ = std::make_shared<QtClipboard>();
    return *clipboard_;
}

std::vector<std::string> SFTPFileList::rowPaths() const {
    std::vector<std::string> paths;
    for (const auto& entry : shownEntries_) paths.push_back(entry.path);
    return paths;
}

void SFTPFileList::refresh() {
    const auto visible = session_.visibleEntries();
    const bool emptyRow = visible.empty() && !session_.isBusy();
    if (rebuildAll_ || visible != shownEntries_ || emptyRow != showsEmptyRow_) {
        if (rebuildAll_) {
            folderRowHeight_.reset();
            fileRowHeight_.reset();
        }
        rebuildAll_ = false;
        rebuildRows(visible);
        showsEmptyRow_ = emptyRow;
    }
    applySelection();
}

int SFTPFileList::rowHeight(const std::vector<SFTPDirectoryEntry>& visible) {
    int height = 0;
    for (auto* measured : {&folderRowHeight_, &fileRowHeight_}) {
        const bool folders = measured == &folderRowHeight_;
        if (!*measured) {
            const auto sample = std::find_if(visible.begin(), visible.end(),
                                             [&](const SFTPDirectoryEntry& entry) { return entry.isDirectory() == folders; });
            if (sample == visible.end()) continue;
            SFTPFileRow row(*sample, localized(state_, "folder"), nullptr);
            *measured = row.sizeHint().height();
        }
        height = std::max(height, **measured);
    }
    return height;
}

void SFTPFileList::rebuildRows(const std::vector<SFTPDirectoryEntry>& visible) {
    const bool keepFocus = list_->hasFocus();
    const auto current = list_->currentItem() != nullptr ? list_->currentItem()->data(pathRole).toString() : QString();
    // Another folder or another order is shown from its top; a reload of the same one keeps its place.
    const bool fromTop = shownPath_ != session_.currentPath() || shownSortMode_ != session_.sortMode();
    const int scrolled = list_->verticalScrollBar()->value();
    shownPath_ = session_.currentPath();
    shownSortMode_ = session_.sortMode();
    applyingSelection_ = true;
    list_->setUpdatesEnabled(false);
    list_->clear();
    materializedRows_.clear();
    shownEntries_ = visible;
    if (visible.empty() && !session_.isBusy()) {
        auto* item = new QListWidgetItem(list_);
        item->setFlags(Qt::NoItemFlags);
        auto* empty = plainTextLabel(localized(state_, "Folder gol"), KestrixTheme::sans(12, QFont::Normal), KestrixTheme::textMuted);
        empty->setObjectName(QStringLiteral("sftpEmptyFolderRow"));
        empty->setContentsMargins(rowInsets.left(), 10, rowInsets.right(), 10);
        empty->setAutoFillBackground(true);
        auto palette = empty->palette();
        palette.setColor(QPalette::Window, KestrixTheme::background);
        empty->setPalette(palette);
        item->setSizeHint(QSize(0, empty->sizeHint().height()));
        list_->setItemWidget(item, empty);
    }
    shownRowHeight_ = rowHeight(visible);
    const QSize rowSize(0, shownRowHeight_);
    for (const auto& entry : visible) {
        auto* item = new QListWidgetItem(list_);
        const auto path = QString::fromStdString(entry.path);
        item->setData(pathRole, path);
        item->setData(Qt::AccessibleTextRole, visibleText(QString::fromStdString(entry.name)));
        item->setSizeHint(rowSize);
        if (path == current) list_->selectionModel()->setCurrentIndex(list_->indexFromItem(item), QItemSelectionModel::NoUpdate);
    }
    list_->doItemsLayout();
    list_->verticalScrollBar()->setValue(fromTop ? 0 : scrolled);
    list_->setUpdatesEnabled(true);
    applyingSelection_ = false;
    materializeVisibleRows();
    if (keepFocus) list_->setFocus();
}

void SFTPFileList::materializeVisibleRows() {
    // With entries shown the items are the entries, one row height each, in order.
    const int height = shownRowHeight_;
    const int count = std::min(list_->count(), static_cast<int>(shownEntries_.size()));
    if (count == 0 || height <= 0) return;
    const int viewportHeight = std::max(list_->viewport()->height(), 1);
    const int top = list_->verticalScrollBar()->value();
    // A screenful above and below the visible rows is kept ready for scrolling.
    const int first = std::max(0, (top - viewportHeight) / height);
    const int last = std::min(count - 1, (top + 2 * viewportHeight) / height);
    std::vector<int> kept;
    for (const int index : materializedRows_) {
        if (index >= first && index <= last && index < count) {
            kept.push_back(index);
        } else if (index < list_->count()) {
            list_->removeItemWidget(list_->item(index));
        }
    }
    const auto badge = localized(state_, "folder");
    const auto& selected = session_.selectedEntryIDs();
    for (int index = first; index <= last; ++index) {
        auto* item = list_->item(index);
        if (list_->itemWidget(item) != nullptr) continue;
        const auto& entry = shownEntries_[static_cast<std::size_t>(index)];
        auto* row = new SFTPFileRow(entry, badge, nullptr);
        row->setSelected(selected.contains(entry.path));
        list_->setItemWidget(item, row);
        kept.push_back(index);
    }
    materializedRows_ = std::move(kept);
}

void SFTPFileList::applySelection() {
    const auto& selected = session_.selectedEntryIDs();
    applyingSelection_ = true;
    for (int index = 0; index < list_->count(); ++index) {
        auto* item = list_->item(index);
        const auto path = item->data(pathRole);
        if (!path.isValid()) continue;
        const bool isSelected = selected.contains(path.toString().toStdString());
        if (item->isSelected() != isSelected) item->setSelected(isSelected);
        if (auto* row = dynamic_cast<SFTPFileRow*>(list_->itemWidget(item))) row->setSelected(isSelected);
    }
    applyingSelection_ = false;
}

void SFTPFileList::selectionEdited() {
    if (applyingSelection_) return;
    // A plain click or key makes the selection exactly the rows chosen; with Ctrl or Shift it extends or
    // reduces it, and selected entries the search hides stay selected.
    const bool extends = (selectionModifiers_ & (Qt::ControlModifier | Qt::ShiftModifier)) != 0;
    auto ids = extends ? session_.selectedEntryIDs() : std::set<std::string>{};
    for (int index = 0; index < list_->count(); ++index) {
        const auto* item = list_->item(index);
        const auto path = item->data(pathRole);
        if (!path.isValid()) continue;
        if (item->isSelected()) {
            ids.insert(path.toString().toStdString());
        } else {
            ids.erase(path.toString().toStdString());
        }
    }
    if (ids != session_.selectedEntryIDs()) session_.setSelectedEntryIDs(std::move(ids));
}

const SFTPDirectoryEntry* SFTPFileList::entryAt(const QPoint& viewportPoint) const {
    const auto* item = list_->itemAt(viewportPoint);
    if (item == nullptr) return nullptr;
    const auto path = item->data(pathRole);
    if (!path.isValid()) return nullptr;
    const auto wanted = path.toString().toStdString();
    const auto found = std::find_if(shownEntries_.begin(), shownEntries_.end(),
                                    [&](const SFTPDirectoryEntry& entry) { return entry.path == wanted; });
    return found == shownEntries_.end() ? nullptr : &*found;
}

QMenu* SFTPFileList::makeContextMenu(const SFTPDirectoryEntry& entry) {
    using Action = SFTPFileMenuAction;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("sftpFileContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& item : sftpFileContextMenuItems(entry.isDirectory(), SFTPSelectionCounts::of(session_))) {
        if (item.action == Action::separator) {
            menu->addSeparator();
            continue;
        }
        auto* action = menu->addAction(menuText(localized(state_, item.title)));
        action->setProperty("destructive", item.destructive);
        switch (item.action) {
        case Action::toggleSelectAll:
            action->setObjectName(QStringLiteral("sftpMenuToggleSelectAll"));
            connect(action, &QAction::triggered, this, [this] { sftpToggleSelectAll(session_); });
            break;
        case Action::deleteSelection:
            action->setObjectName(QStringLiteral("sftpMenuDeleteSelection"));
            connect(action, &QAction::triggered, this, [this] { askToDeleteSFTPEntries(this, state_, session_, session_.selectedVisibleEntries()); });
            break;
        case Action::open:
            action->setObjectName(QStringLiteral("sftpMenuOpen"));
            connect(action, &QAction::triggered, this, [this, entry] { session_.open(entry); });
            break;
        case Action::viewEdit:
            action->setObjectName(QStringLiteral("sftpMenuViewEdit"));
            connect(action, &QAction::triggered, this, [this, entry] { session_.openPreview(entry); });
            break;
        case Action::download:
            action->setObjectName(QStringLiteral("sftpMenuDownload"));
            connect(action, &QAction::triggered, this, [this, entry] { session_.downloadEntry(entry); });
            break;
        case Action::rename:
            action->setObjectName(QStringLiteral("sftpMenuRename"));
            connect(action, &QAction::triggered, this, [this, entry] {
                if (beginRename_) beginRename_(entry);
            });
            break;
        case Action::copyPath:
            action->setObjectName(QStringLiteral("sftpMenuCopyPath"));
            connect(action, &QAction::triggered, this, [this, entry] { sftpCopyPath(clipboard(), entry, session_.currentPath()); });
            break;
        case Action::deleteEntry:
            action->setObjectName(QStringLiteral("sftpMenuDelete"));
            connect(action, &QAction::triggered, this, [this, entry] { askToDeleteSFTPEntries(this, state_, session_, {entry}); });
            break;
        case Action::separator: break;
        }
    }
    return menu;
}

void SFTPFileList::setDropTargeted(bool targeted) {
    if (targeted == highlight_->isTargeted()) return;
    highlight_->setTargeted(targeted);
    if (dropTargetedChanged_) dropTargetedChanged_(targeted);
}

void SFTPFileList::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDropTargeted(true);
}

void SFTPFileList::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void SFTPFileList::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropTargeted(false);
    event->accept();
}

void SFTPFileList::dropEvent(QDropEvent* event) {
    setDropTargeted(false);
    const auto urls = event->mimeData()->urls();
    if (urls.isEmpty()) {
        event->ignore();
        return;
    }
    const auto plan = sftpDropPlan(urls);
    if (!plan.uploads.empty()) session_.enqueueUploads(plan.uploads);
    if (!plan.refused.empty()) refuseDroppedItems(plan.refused);
    event->acceptProposedAction();
}

void SFTPFileList::refuseDroppedItems(const std::vector<QString>& refused) {
    auto text = localized(state_, "Doar fișierele și folderele locale pot fi încărcate. Nu s-au încărcat:");
    for (const auto& item : refused) text += QLatin1Char('\n') + visibleText(item);
    auto* box = new QMessageBox(QMessageBox::Warning, localized(state_, "Upload refuzat"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("sftpDropRefusedBox"));
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void SFTPFileList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    highlight_->setGeometry(rect());
    highlight_->raise();
    materializeVisibleRows();
}

void SFTPFileList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    materializeVisibleRows();
}

}  // namespace kestrix
