#include "ui/forwarding/PortForwardScreen.hpp"

#include "ui/widgets/KestrixText.hpp"

#include <algorithm>

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "state/AppState.hpp"
#include "ui/forwarding/PortForwardFilterChips.hpp"
#include "ui/forwarding/PortForwardRuleRow.hpp"
#include "ui/forwarding/PortForwardRuleEditor.hpp"
#include "ui/forwarding/PortForwardRuleEditorState.hpp"
#include "ui/forwarding/PortForwardScreenState.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixRuledStrip.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixVisibleText.hpp"

namespace kestrix {

namespace {

namespace T = KestrixTheme;

constexpr int animationMilliseconds = 180;
constexpr int listMaximumWidth = 920;


}  // namespace

PortForwardEmptyStateButton::PortForwardEmptyStateButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(width, height);
}

void PortForwardEmptyStateButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen outline(hasFocus() ? T::accentLight() : T::border, 1);
    outline.setDashPattern({5, 4});
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    const QString plus = QStringLiteral("\uFF0B");
    const QFont plusFont = font();
    const QFont textFont = T::sans(12, QFont::DemiBold);
    const QFontMetricsF plusMetrics(plusFont);
    const QFontMetricsF textMetrics(textFont);
    const double gap = 6;
    const double total = plusMetrics.horizontalAdvance(plus) + gap + textMetrics.horizontalAdvance(text());
    double x = std::max(8.0, (width - total) / 2);
    painter.setPen(T::textSecondary);
    painter.setFont(plusFont);
    painter.drawText(QRectF(x, 0, plusMetrics.horizontalAdvance(plus), height), Qt::AlignVCenter | Qt::AlignLeft, plus);
    x += plusMetrics.horizontalAdvance(plus) + gap;
    painter.setFont(textFont);
    const QString shown = textMetrics.elidedText(text(), Qt::ElideRight, width - 8 - x);
    painter.drawText(QRectF(x, 0, width - x, height), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

PortForwardEditorOverlay::PortForwardEditorOverlay(std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), onDismiss_(std::move(onDismiss)) {
    setObjectName("portForwardEditorOverlay");
    setFocusPolicy(Qt::StrongFocus);
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(animationMilliseconds);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
}

void PortForwardEditorOverlay::setEditor(QWidget* editor) {
    delete frame_;
    frame_ = new QWidget(this);
    auto* layout = new QVBoxLayout(frame_);
    layout->setContentsMargins(0, 0, 0, 0);
    editor_ = editor;
    layout->addWidget(editor_);
    frame_->setGraphicsEffect(new QGraphicsOpacityEffect(frame_));
    frame_->show();
    level_ = 0;
    animateTo(1, {});
}

void PortForwardEditorOverlay::dismissAnimated() {
    onDismiss_ = {};
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QPointer<PortForwardEditorOverlay> self(this);
    animateTo(0, [self] {
        if (self) self->deleteLater();
    });
}

void PortForwardEditorOverlay::animateTo(double level, std::function<void()> done) {
    animation_->stop();
    if (!T::animationsEnabled() || !isVisible()) {
        level_ = level;
        place();
        update();
        if (done) done();
        return;
    }
    animation_->disconnect(this, nullptr);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        level_ = value.toDouble();
        place();
        update();
    });
    if (done) connect(animation_, &QVariantAnimation::finished, this, [done] { done(); });
    animation_->setStartValue(level_);
    animation_->setEndValue(level);
    animation_->start();
}

void PortForwardEditorOverlay::setMaximumEditorWidth(int width) {
    maximumWidth_ = width;
    place();
}

void PortForwardEditorOverlay::place() {
    if (frame_ == nullptr) return;
    const int width = std::max(0, std::min(maximumWidth_, this->width() - 2 * margin));
    auto* layout = frame_->layout();
    const int natural = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    const int height = std::max(0, std::min(natural, this->height() - 2 * margin));
    const double scale = 0.96 + 0.04 * level_;
    const QSize scaled(static_cast<int>(width * scale), static_cast<int>(height * scale));
    const QRect frame(QPoint((this->width() - scaled.width()) / 2, (this->height() - scaled.height()) / 2), scaled);
    frame_->setGeometry(frame);
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(frame_->graphicsEffect())) {
        effect->setOpacity(level_);
        effect->setEnabled(level_ < 1);
    }
}

void PortForwardEditorOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(255 * 0.56 * level_)));
}

void PortForwardEditorOverlay::mousePressEvent(QMouseEvent* event) {
    pressedOnDimmer_ = frame_ == nullptr || !frame_->geometry().contains(event->position().toPoint());
    event->accept();
}

void PortForwardEditorOverlay::mouseReleaseEvent(QMouseEvent* event) {
    const bool onDimmer = frame_ == nullptr || !frame_->geometry().contains(event->position().toPoint());
    event->accept();
    if (pressedOnDimmer_ && onDimmer && onDismiss_) onDismiss_();
    pressedOnDimmer_ = false;
}

void PortForwardEditorOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && onDismiss_) {
        event->accept();
        onDismiss_();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PortForwardEditorOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

PortForwardScreen::PortForwardScreen(AppState& state, QWidget* parent) : PortForwardScreen(state, {}, parent) {}

PortForwardScreen::PortForwardScreen(AppState& state, RuleEditorFactory editorFactory, QWidget* parent)
    : QWidget(parent), state_(state), editorFactory_(std::move(editorFactory)) {
    setObjectName("portForwardScreen");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, T::background);
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    content_ = new QStackedWidget(this);
    content_->addWidget(buildEmptyState());
    scroll_ = new QScrollArea(content_);
    scroll_->setObjectName("portForwardRuleList");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* listBody = new QWidget(scroll_);
    listBody->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(listBody);
    centring->setContentsMargins(20, 18, 20, 18);
    auto* listColumn = new QWidget(listBody);
    listColumn->setMaximumWidth(listMaximumWidth);
    list_ = new QVBoxLayout(listColumn);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(12);
    list_->addStretch(1);
    centring->addStretch(0);
    centring->addWidget(listColumn, 1);
    centring->addStretch(0);
    scroll_->setWidget(listBody);
    scroll_->viewport()->setAutoFillBackground(false);
    content_->addWidget(scroll_);
    column->addWidget(content_, 1);

    stateConnection_ = state_.changed.connect([this](AppStateField field) {
        if (field == AppStateField::forwards || field == AppStateField::hosts || field == AppStateField::preferences) {
            refresh_.schedule();
        }
    });
    refresh();
}

PortForwardScreen::~PortForwardScreen() = default;

QWidget* PortForwardScreen::buildHeader() {
    auto* header = new KestrixRuledStrip(T::surface, Qt::BottomEdge, this);
    header->setObjectName("portForwardHeader");
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(10);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(plainTextLabel(localized(state_, "🔀 Port Forwarding"), T::sans(13, QFont::Bold), T::textPrimary,
                                       header));
    counter_ = plainTextLabel(QString(), T::sans(11, QFont::Medium), T::textMuted, header);
    counter_->setObjectName("portForwardActiveCount");
    titleRow->addWidget(counter_);
    titleRow->addStretch(1);
    titles->addLayout(titleRow);
    titles->addWidget(plainTextLabel(localized(state_, "Local Forward pe stack-ul SSH intern"),
                                     T::sans(11, QFont::Normal), T::textMuted, header));
    row->addLayout(titles);
    row->addStretch(1);

    chips_ = new PortForwardFilterChips(state_, [this](PortForwardFilter filter) { setFilter(filter); }, header);
    row->addWidget(chips_);
    auto* refresh = new KestrixSmallButton(localized(state_, "🔄 Refresh"), KestrixSmallButton::Style::defaultStyle,
                                           [this] { state_.refreshPortForwardStates(); }, header);
    refresh->setObjectName("portForwardRefresh");
    row->addWidget(refresh);
    auto* add = new KestrixSmallButton(localized(state_, "+ Regulă nouă"), KestrixSmallButton::Style::primary,
                                       [this] { openNewRuleEditor(); }, header);
    add->setObjectName("portForwardNewRule");
    row->addWidget(add);
    return header;
}

QWidget* PortForwardScreen::buildEmptyState() {
    auto* page = new QWidget(content_);
    page->setObjectName("portForwardEmptyState");
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    column->addStretch(1);
    emptyTitle_ = plainTextLabel(QString(), T::sans(16, QFont::Bold), T::textPrimary, page);
    emptyTitle_->setObjectName("portForwardEmptyTitle");
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptySubtitle_ = plainTextLabel(QString(), T::sans(12, QFont::Normal), T::textSecondary, page);
    emptySubtitle_->setObjectName("portForwardEmptySubtitle");
    emptySubtitle_->setAlignment(Qt::AlignCenter);
    emptySubtitle_->setWordWrap(true);
    emptySubtitle_->setMaximumWidth(420);
    emptyButton_ = new PortForwardEmptyStateButton(page);
    emptyButton_->setObjectName("portForwardEmptyAction");
    connect(emptyButton_, &QAbstractButton::clicked, this, [this] { emptyStateAction(); });
    column->addWidget(emptyTitle_, 0, Qt::AlignHCenter);
    // Centred between stretches so the wrapped subtitle takes its full width up to 420.
    auto* subtitleRow = new QHBoxLayout;
    subtitleRow->addStretch(1);
    subtitleRow->addWidget(emptySubtitle_, 100);
    subtitleRow->addStretch(1);
    column->addLayout(subtitleRow);
    column->addSpacing(6);
    column->addWidget(emptyButton_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

void PortForwardScreen::setFilter(PortForwardFilter filter) {
    filter_ = filter;
    chips_->setFilter(filter);
    refresh();
}

void PortForwardScreen::refresh() {
    const auto& rules = state_.forwards();
    counter_->setText(QString::fromStdString(state_.localizedFormat(
        "portForward.activeCount", {portForwardActiveCount(rules, state_.portForwardStatesByRuleID())})));

    const auto sshHosts = PortForwardRuleEditorState::sshHosts(state_.hosts(), state_.listOrders());
    const auto listed = state_.filteredPortForwardRules(portForwardFilterStatus(filter_));
    const auto empty = portForwardEmptyState(!sshHosts.empty(), !listed.empty(), filter_);
    if (empty) {
        emptyTitle_->setText(localized(state_, empty->title));
        emptySubtitle_->setText(localized(state_, empty->subtitle));
        emptyButton_->setText(localized(state_, empty->actionText));
        emptyActionAddsHost_ = empty->actionAddsHost;
        content_->setCurrentIndex(0);
    } else {
        content_->setCurrentIndex(1);
    }

    // Cards keyed by rule: kept while their rule is listed, made for new rules, dropped for the rest.
    std::vector<UUID> order;
    if (!empty) {
        for (const auto& rule : listed) order.push_back(rule.id);
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (std::find(order.begin(), order.end(), it->first) == order.end()) {
            list_->removeWidget(it->second);
            it->second->deleteLater();
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    QWidget* listColumn = list_->parentWidget();
    for (std::size_t index = 0; index < listed.size() && !empty; ++index) {
        const auto& rule = listed[index];
        auto found = rows_.find(rule.id);
        if (found == rows_.end()) {
            auto* made = new PortForwardRuleRow(state_, rule.id, [this](const UUID& id) { openRuleEditor(id); }, listColumn);
            found = rows_.emplace(rule.id, made).first;
            made->show();
        }
        list_->removeWidget(found->second);
        list_->insertWidget(static_cast<int>(index), found->second);
        found->second->display(rule, state_.portForwardRuntimeSnapshot(rule.id), state_.hostByID(rule.hostID));
    }
    order_ = std::move(order);
}

void PortForwardScreen::emptyStateAction() {
    // Decided again at the click: the hosts may have changed since the text was drawn.
    if (PortForwardRuleEditorState::sshHosts(state_.hosts(), state_.listOrders()).empty()) {
        state_.openNewConsole();
    } else {
        openNewRuleEditor();
    }
}

void PortForwardScreen::openNewRuleEditor() {
    editingRuleID_.reset();
    editorPresented_ = true;
    presentEditor();
}

void PortForwardScreen::openRuleEditor(const UUID& ruleID) {
    editingRuleID_ = ruleID;
    editorPresented_ = true;
    presentEditor();
}

void PortForwardScreen::presentEditor() {
    if (overlay_ != nullptr) overlay_->deleteLater();
    overlay_ = new PortForwardEditorOverlay([this] { closeEditor(); }, this);
    overlay_->setGeometry(rect());
    overlay_->show();
    overlay_->raise();
    const auto& forwards = state_.forwards();
    const bool known = editingRuleID_ && std::any_of(forwards.begin(), forwards.end(),
                                                     [&](const auto& rule) { return rule.id == *editingRuleID_; });
    const std::optional<UUID> editing = known ? editingRuleID_ : std::nullopt;
    QWidget* editor = editorFactory_ ? editorFactory_(state_, editing, [this] { closeEditor(); }, overlay_)
                                     : new PortForwardRuleEditor(state_, editing, [this] { closeEditor(); }, overlay_);
    overlay_->setEditor(editor);
    overlay_->setFocus();
}

void PortForwardScreen::closeEditor() {
    editorPresented_ = false;
    editingRuleID_.reset();
    if (overlay_ == nullptr) return;
    auto* leaving = overlay_;
    overlay_ = nullptr;
    leaving->dismissAnimated();
}

std::vector<PortForwardRuleRow*> PortForwardScreen::rows() const {
    std::vector<PortForwardRuleRow*> ordered;
    for (const auto& id : order_) ordered.push_back(rows_.at(id));
    return ordered;
}

PortForwardRuleRow* PortForwardScreen::row(const UUID& ruleID) const {
    const auto found = rows_.find(ruleID);
    return found == rows_.end() ? nullptr : found->second;
}

void PortForwardScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (overlay_ != nullptr) overlay_->setGeometry(rect());
}

}  // namespace kestrix
