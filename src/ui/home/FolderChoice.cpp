#include "ui/home/FolderChoice.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "state/AppState.hpp"
#include "ui/home/NewConsoleForm.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace {

// A folder outline, or a filled one for a chosen folder.
QPixmap folderIcon(const QColor& colour, bool filled, qreal ratio) {
    QPixmap pixmap(QSize(14, 12) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(1, 2.5);
    path.lineTo(5, 2.5);
    path.lineTo(6.5, 4);
    path.lineTo(13, 4);
    path.lineTo(13, 11);
    path.lineTo(1, 11);
    path.closeSubpath();
    painter.setPen(QPen(colour, 1.3));
    painter.setBrush(filled ? QBrush(colour) : Qt::NoBrush);
    painter.drawPath(path);
    return pixmap;
}

}  // namespace

std::vector<FolderMenuItem> folderMenuItems(const AppState& state) {
    std::vector<FolderMenuItem> items;
    items.push_back({std::nullopt, state.localizedText("Fără folder"), std::string(NewConsoleForm::noFolderKey)});
    for (const auto& folder : state.hostFolders()) items.push_back({folder.id, folder.name, folder.id.uuidString()});
    return items;
}

std::string selectedFolderTitle(const AppState& state, std::string_view key) {
    if (const auto folder = state.hostFolder(UUID::parse(key))) return folder->name;
    return state.localizedText("Fără folder");
}

FolderChoice::FolderChoice(AppState& state, std::function<void(const std::string&)> choose, QWidget* parent)
    : QPushButton(parent), state_(state), choose_(std::move(choose)) {
    setObjectName("folderChoice");
    setFixedHeight(34);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet("QPushButton { background: " + KestrixTheme::surfaceRaised.name(QColor::HexArgb) +
                  "; border: 1px solid " + KestrixTheme::border.name(QColor::HexArgb) +
                  "; border-radius: 7px; text-align: left; } QPushButton::menu-indicator { image: none; width: 0; }");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(11, 0, 11, 0);
    row->setSpacing(8);
    icon_ = new QLabel(this);
    title_ = new QLabel(this);
    title_->setObjectName("folderChoiceTitle");
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(KestrixTheme::sans(12, QFont::Normal));
    title_->setStyleSheet("color: " + KestrixTheme::textPrimary.name(QColor::HexArgb) + "; background: transparent;");
    auto* arrow = new QLabel(QString::fromUtf8("\u25bc"), this);
    arrow->setFont(KestrixTheme::sans(9, QFont::Bold));
    arrow->setStyleSheet("color: " + KestrixTheme::textMuted.name(QColor::HexArgb) + "; background: transparent;");
    for (auto* label : {icon_, title_, arrow}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon_);
    row->addWidget(title_, 1);
    row->addWidget(arrow);
    setMenu(new QMenu(this));
    setKey(std::string(NewConsoleForm::noFolderKey));
}

void FolderChoice::setKey(const std::string& key) {
    filled_ = UUID::parse(key).has_value();
    icon_->setPixmap(folderIcon(filled_ ? KestrixTheme::accentLight() : KestrixTheme::textMuted, filled_,
                                devicePixelRatioF()));
    title_->setText(visibleText(qs(selectedFolderTitle(state_, key))));
    rebuildMenu();
}

QString FolderChoice::title() const { return title_->text(); }

void FolderChoice::rebuildMenu() {
    auto* menu = this->menu();
    menu->clear();
    const auto items = folderMenuItems(state_);
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (index == 1) menu->addSeparator();
        const auto& item = items[index];
        auto title = item.folderID ? visibleText(qs(item.title)) : qs(item.title);
        auto* action = menu->addAction(title.replace("&", "&&"));
        action->setObjectName(item.folderID ? QString::fromStdString(item.key) : QString("noFolder"));
        connect(action, &QAction::triggered, this, [this, key = item.key] { choose_(key); });
    }
}

}  // namespace kestrix
