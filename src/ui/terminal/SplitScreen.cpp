#include "ui/terminal/SplitScreen.hpp"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/terminal/BroadcastBar.hpp"
#include "ui/terminal/SplitScreenState.hpp"
#include "ui/terminal/SplitTerminalPane.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace {

std::vector<UUID> hostIDs(const AppState& state) {
    std::vector<UUID> ids;
    ids.reserve(state.hosts().size());
    for (const auto& host : state.hosts()) ids.push_back(host.id);
    return ids;
}

class HeaderBar final : public QWidget {
public:
    explicit HeaderBar(QWidget* parent) : QWidget(parent) {
        setObjectName("splitScreen.header");
        setFixedHeight(34);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), KestrixTheme::surface);
        painter.fillRect(QRect(0, height() - 1, width(), 1), KestrixTheme::borderSubtle);
    }
};

}  // namespace

SplitScreen::SplitScreen(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("splitScreen");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    header_ = new HeaderBar(this);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(12, 0, 12, 0);
    headerRow->setSpacing(6);
    auto* glyph = new QLabel(QStringLiteral("⊞"), header_);
    glyph->setFont(KestrixTheme::sans(12, QFont::Medium));
    auto* title = new QLabel(QString::fromStdString(state_.localizedText("Split View")), header_);
    title->setTextFormat(Qt::PlainText);
    title->setFont(KestrixTheme::sans(11, QFont::DemiBold));
    auto palette = title->palette();
    palette.setColor(QPalette::WindowText, KestrixTheme::textSecondary);
    title->setPalette(palette);
    broadcast_ = new KestrixSmallButton({}, KestrixSmallButton::Style::defaultStyle, [this] {
        state_.updateViewFlags([](AppStateViewFlags& flags) { flags.splitBroadcastEnabled = !flags.splitBroadcastEnabled; });
    }, header_);
    broadcast_->setObjectName("splitScreen.broadcast");
    const auto setLayout = [this](int count) {
        return [this, count] { state_.updateViewFlags([count](AppStateViewFlags& flags) { flags.splitLayout = count; }); };
    };
    auto* two = new KestrixSmallButton(QString::fromStdString(state_.localizedText("2 panouri")),
                                       KestrixSmallButton::Style::defaultStyle, setLayout(2), header_);
    two->setObjectName("splitScreen.twoPanes");
    auto* three = new KestrixSmallButton(QString::fromStdString(state_.localizedText("3 panouri")),
                                         KestrixSmallButton::Style::defaultStyle, setLayout(3), header_);
    three->setObjectName("splitScreen.threePanes");
    auto* console = new KestrixSmallButton(QString::fromStdString(state_.localizedText("＋ Consolă")),
                                           KestrixSmallButton::Style::primary, [this] { state_.openNewConsole(); }, header_);
    console->setObjectName("splitScreen.newConsole");
    headerRow->addWidget(glyph, 0, Qt::AlignVCenter);
    headerRow->addWidget(title, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    for (auto* button : {broadcast_, two, three, console}) headerRow->addWidget(button, 0, Qt::AlignVCenter);
    stack->addWidget(header_);

    row_ = new QWidget(this);
    row_->setObjectName("splitScreen.panes");
    row_->setAutoFillBackground(true);
    auto rowPalette = row_->palette();
    rowPalette.setColor(QPalette::Window, KestrixTheme::background);
    row_->setPalette(rowPalette);
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(0);
    stack->addWidget(row_, 1);

    bar_ = new BroadcastBar(state_, [this] { runCommand(); }, this);
    stack->addWidget(bar_);

    stateChanged_ = state_.changed.connect([this](AppStateField field) {
        switch (field) {
            case AppStateField::viewFlags:
            case AppStateField::splitHostIDs:
            case AppStateField::hosts:
            case AppStateField::rdpSessionSnapshots:
            case AppStateField::preferences:
                refresher_.schedule();
                break;
            default:
                break;
        }
    });
    seenLayout_ = state_.viewFlags().splitLayout;
    seenSlots_ = state_.splitHostIDs();
    seenHostIDs_ = hostIDs(state_);
    refresh();
    preparePaneSessions();
}

SplitScreen::~SplitScreen() = default;

void SplitScreen::preparePaneSessions() {
    std::vector<Host> hosts;
    for (const auto& id : state_.visibleSplitHostIDs()) {
        const auto& all = state_.hosts();
        const auto found = std::find_if(all.begin(), all.end(), [&](const Host& host) { return host.id == id; });
        if (found != all.end()) hosts.push_back(*found);
    }
    // The pool changes on the next loop turn, never while a refresh is running.
    QTimer::singleShot(0, this, [this, hosts = std::move(hosts)] {
        for (const auto& host : hosts) state_.hostScopedTerminalSession(host, HostScopedSessionPurpose::split, true);
        refresher_.schedule();
    });
}

void SplitScreen::refresh() {
    const auto& flags = state_.viewFlags();
    const int layout = flags.splitLayout;
    bool prepare = false;
    if (layout != seenLayout_) {
        focusedPaneIndex_ = split::focusAfterLayoutChange(focusedPaneIndex_, layout);
        seenLayout_ = layout;
        prepare = true;
    }
    if (state_.splitHostIDs() != seenSlots_) {
        seenSlots_ = state_.splitHostIDs();
        prepare = true;
    }
    if (auto ids = hostIDs(state_); ids != seenHostIDs_) {
        seenHostIDs_ = std::move(ids);
        prepare = true;
    }

    refreshHeader();
    bar_->setBroadcast(flags.splitBroadcastEnabled);

    const auto count = static_cast<std::size_t>(std::max(layout, 0));
    while (panes_.size() > count) {
        delete panes_.back();
        panes_.pop_back();
    }
    while (panes_.size() < count) {
        const int index = static_cast<int>(panes_.size());
        auto* pane = new SplitTerminalPane(state_, index, [this, index] { activatePane(index); },
                                           [this, index] { closePane(index); }, row_);
        rowLayout_->addWidget(pane, 1);
        panes_.push_back(pane);
    }
    for (std::size_t index = 0; index < panes_.size(); ++index) {
        const auto host = split::paneHost(state_, static_cast<int>(index));
        std::shared_ptr<TerminalSessionViewModel> session;
        if (host && host->kind == Host::Kind::ssh) {
            session = state_.hostScopedTerminalSession(*host, HostScopedSessionPurpose::split, false);
        }
        panes_[index]->display(host, std::move(session), focusedPaneIndex_ == static_cast<int>(index));
    }
    if (prepare) preparePaneSessions();
}

void SplitScreen::refreshHeader() {
    const bool on = state_.viewFlags().splitBroadcastEnabled;
    broadcast_->setText(QString::fromStdString(state_.localizedText(on ? "📡 Broadcast ON" : "📡 Broadcast OFF")));
    broadcast_->setStyle(on ? KestrixSmallButton::Style::amber : KestrixSmallButton::Style::defaultStyle);
    broadcast_->updateGeometry();
}

void SplitScreen::activatePane(int index) {
    if (focusedPaneIndex_ == index) return;
    focusedPaneIndex_ = index;
    refresher_.schedule();
}

void SplitScreen::closePane(int index) {
    focusedPaneIndex_ = split::focusAfterClosing(focusedPaneIndex_, index, state_.viewFlags().splitLayout);
    state_.removeSplitPane(index);
    refresher_.schedule();
}

void SplitScreen::runCommand() {
    const bool broadcast = state_.viewFlags().splitBroadcastEnabled;
    std::optional<UUID> activeHost;
    if (focusedPaneIndex_) {
        if (const auto host = split::paneHost(state_, *focusedPaneIndex_)) activeHost = host->id;
    }
    const auto plan = split::planRun(bar_->command().toStdString(), broadcast, split::receivers(state_, broadcast, activeHost));
    // One receiver at a time, so a pane that cannot take the command never gets it.
    for (const auto& hostID : plan.sendTo) state_.broadcastSplitCommand(plan.command, false, hostID);
    if (plan.clearsField) bar_->setCommand({});
    if (!plan.noticeKey) {
        bar_->showNotice(std::nullopt);
    } else if (plan.noticeArgument) {
        bar_->showNotice(QString::fromStdString(state_.localizedFormat(*plan.noticeKey, {*plan.noticeArgument})));
    } else {
        bar_->showNotice(QString::fromStdString(state_.localizedText(*plan.noticeKey)));
    }
}

void SplitScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), KestrixTheme::background);
}

}  // namespace kestrix
