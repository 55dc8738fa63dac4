/*
 * Shows the settings screen: a fixed-width sidebar of page entries and, beside it, a scroll area
 * holding the one selected page. Pages are not kept; choosing another entry discards the current
 * view and builds the new one from scratch. State changes schedule a coalesced refresh, which
 * first follows a page request, then rebuilds everything if the language has changed, and
 * otherwise only updates the existing controls. The frame that page builders start from is made
 * here too, so pages report a failed save of the settings in the same place.
 */
#include "ui/settings/SettingsScreen.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/settings/SettingsBuildingBlocks.hpp"
#include "ui/settings/SettingsPages.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

constexpr int sidebarWidth = 185;
constexpr int pageMaximumWidth = 860;

// The sidebar column: surface fill with the divider along its trailing edge.
class SidebarColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), T::surface);
        painter.fillRect(QRect(width() - 1, 0, 1, height()), T::borderSubtle);
    }
};

}  // namespace

// One page entry of the sidebar; highlighted in the current accent while its page is shown.
class SettingsScreen::SidebarItem : public QAbstractButton {
public:
    // The item keeps only its page and asks the screen which one is shown, so there is no selected
    // flag to keep in step. The title is translated here once, which is why a language change has
    // to rebuild the sidebar.
    SidebarItem(SettingsScreen& screen, const SettingsSidebarItem& item, QWidget* parent)
        : QAbstractButton(parent), screen_(screen), page_(item.page), icon_(qs(item.icon)) {
        setText(screen.text(item.title));
        setObjectName(QStringLiteral("settings.sidebar.") + qs(rawValue(item.page)));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(QFontMetrics(T::sans(13, QFont::Normal)).height() + 14);
        connect(this, &QAbstractButton::clicked, this, [this] { screen_.setPage(page_); });
    }
    bool selected() const { return screen_.page() == page_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool on = selected();
        // Moving the shape in by half a pixel puts the 1 pixel outline on whole pixels; otherwise
        // it would be smeared over two and cut off at the widget's edge.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (on) {
            painter.setPen(QPen(T::withAlpha(T::accent(), 0.18), 1));
            painter.setBrush(T::withAlpha(T::accent(), 0.11));
            painter.drawRoundedRect(shape, 8, 8);
        }
        const QColor ink = on ? T::accentLight() : T::textSecondary;
        painter.setPen(ink);
        painter.setFont(T::sans(13, QFont::Normal));
        painter.drawText(QRect(9, 0, 17, height()), Qt::AlignCenter, icon_);
        painter.setFont(T::sans(12, QFont::Medium));
        // The title starts after a margin of 9, the icon's 17 and a gap of 8, and ends 9 before
        // the edge. In the 185 wide sidebar with margins of 7 and no scroll bar, an item is 171
        // wide and leaves 171 - 34 - 9 = 128 for the title; longer ones are elided.
        const QRect titleRect(9 + 17 + 8, 0, width() - 9 - 17 - 8 - 9, height());
        painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(painter.font()).elidedText(text(), Qt::ElideRight, titleRect.width()));
    }

private:
    SettingsScreen& screen_;
    SettingsPage page_;
    QString icon_;
};

SettingsScreen::SettingsScreen(AppState& state, SettingsScreenParts parts, QWidget* parent)
    : QWidget(parent),
      state_(state),
      parts_(std::move(parts)),
      builtLanguage_(state.preferences().appLanguage),
      refresh_(this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("settingsScreen"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* sidebarScroll = new QScrollArea(this);
    sidebarScroll->setObjectName(QStringLiteral("settings.sidebarScroll"));
    sidebarScroll->setFixedWidth(sidebarWidth);
    sidebarScroll->setFrameShape(QFrame::NoFrame);
    sidebarScroll->setWidgetResizable(true);
    // With no horizontal scrolling the content has to fit the column's width, which the items do
    // by eliding their titles.
    sidebarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebar_ = new SidebarColumn(sidebarScroll);
    sidebar_->setObjectName(QStringLiteral("settings.sidebar"));
    sidebarLayout_ = new QVBoxLayout(sidebar_);
    sidebarLayout_->setContentsMargins(7, 10, 7, 10);
    sidebarLayout_->setSpacing(2);
    sidebarScroll->setWidget(sidebar_);
    layout->addWidget(sidebarScroll);

    pageScroll_ = new QScrollArea(this);
    pageScroll_->setObjectName(QStringLiteral("settings.pageScroll"));
    pageScroll_->setFrameShape(QFrame::NoFrame);
    pageScroll_->setWidgetResizable(true);
    pageScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* area = new QWidget(pageScroll_);
    area->setObjectName(QStringLiteral("settings.pageArea"));
    area->setAutoFillBackground(true);
    QPalette palette = area->palette();
    palette.setColor(QPalette::Window, T::background);
    area->setPalette(palette);
    auto* areaLayout = new QHBoxLayout(area);
    areaLayout->setContentsMargins(26, 22, 26, 22);
    areaLayout->setSpacing(0);
    auto* container = new QWidget(area);
    container->setObjectName(QStringLiteral("settings.pageContainer"));
    container->setMaximumWidth(pageMaximumWidth);
    containerLayout_ = new QVBoxLayout(container);
    containerLayout_->setContentsMargins(0, 0, 0, 0);
    containerLayout_->setSpacing(18);
    // Keeps a short page at the top instead of spreading its view over the full height of the
    // scroll area.
    containerLayout_->setAlignment(Qt::AlignTop);
    container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Up to 860 wide at the leading edge; the stretch behind it takes what is left.
    areaLayout->addWidget(container, 1);
    areaLayout->addStretch(0);
    pageScroll_->setWidget(area);
    layout->addWidget(pageScroll_, 1);

    // A requested page is taken before anything is built, so the screen opens on it directly
    // instead of building the general page first.
    if (const auto requested = takeRequestedPage()) page_ = *requested;
    buildSidebar();
    rebuildPage();
    pageShown();
    // Several changes in a row can share one refresh. The scoped connection is declared after
    // refresh_ and so is destroyed before it, which means no signal can reach a refresher that no
    // longer exists.
    stateConnection_ = state_.changed.connect([this](AppStateField) { refresh_.schedule(); });
}

QString SettingsScreen::text(std::string_view key) const { return qs(state_.localizedText(key)); }

void SettingsScreen::buildSidebar() {
    // Also runs on a language change, when the old captions and items must go first. The layout
    // gives up its items one by one, and each has to be deleted apart from its widget.
    while (auto* item = sidebarLayout_->takeAt(0)) {
        if (auto* widget = item->widget()) discardWidget(widget);
        delete item;
    }
    for (const auto& group : settingsSidebarGroups()) {
        auto* caption = plainTextLabel(text(group.caption).toUpper(), letterSpaced(T::sans(9, QFont::Bold), 1.4),
                                       T::textMuted, sidebar_);
        caption->setObjectName(QStringLiteral("settings.sidebar.group"));
        caption->setContentsMargins(7, 7, 7, 3);
        sidebarLayout_->addWidget(caption);
        for (const auto& item : group.items) sidebarLayout_->addWidget(new SidebarItem(*this, item, sidebar_));
    }
    sidebarLayout_->addStretch(1);
}

void SettingsScreen::setPage(SettingsPage page) {
    // Choosing the shown page again keeps its view, its scroll position and anything being edited
    // in it.
    if (page == page_) return;
    // page_ has to change before the rebuild, because rebuildPage picks the builder from it and
    // the sidebar items compare against it when they repaint.
    page_ = page;
    rebuildPage();
    pageScroll_->verticalScrollBar()->setValue(0);
    pageShown();
    sidebar_->update();
    for (auto* item : sidebar_->findChildren<QAbstractButton*>()) item->update();
}

// Clears the request before converting it, so it is followed at most once. A raw value that
// matches no page is dropped in the same way and the screen stays where it is.
std::optional<SettingsPage> SettingsScreen::takeRequestedPage() {
    const auto requested = state_.viewFlags().requestedSettingsPage;
    if (!requested) return std::nullopt;
    state_.updateViewFlags([](AppStateViewFlags& flags) { flags.requestedSettingsPage.reset(); });
    return fromRawValue<SettingsPage>(*requested);
}

// Only the SSH keys page depends on data that may have changed outside the app, such as key files
// and the agent, so that data is read again on each visit. A refresh or a language change does not
// come through here.
void SettingsScreen::pageShown() {
    if (page_ != SettingsPage::sshKeys) return;
    state_.reloadTrustedHostKeys();
    state_.updateConfiguredSSHKeys();
    state_.refreshSSHAgentStatus();
}

// Page builders call this first and add their own sections afterwards, which keeps the failure
// line above them. The callbacks hold a reference to the state, not to the screen's widgets.
SettingsPageView* makePageFrame(SettingsScreen& screen, SettingsPage page) {
    const auto header = settingsPageHeader(page);
    auto* view = new SettingsPageView(screen.text(header.title), screen.text(header.subtitle));
    view->setObjectName(QStringLiteral("settings.page.") + qs(rawValue(page)));
    view->setTextFormat([&state = screen.state()](std::string_view key, const std::vector<std::string>& values) {
        return qs(state.localizedFormat(key, std::vector<LocalizedArgument>(values.begin(), values.end())));
    });
    // A changed setting shows at once; this line says when it did not reach the file.
    auto* failure = plainTextLabel({}, T::sans(12, QFont::Medium), T::red, view);
    failure->setObjectName(QStringLiteral("settings.saveFailure"));
    failure->setWordWrap(true);
    failure->hide();
    view->addSection(failure);
    // The line follows the stored settings as a whole, whichever page is open, and disappears by
    // itself once the state no longer reports a failure.
    view->addRefresher([&state = screen.state(), failure] {
        const auto text = state.saveFailureText(StoredData::settings);
        failure->setText(text ? qs(*text) : QString());
        failure->setVisible(text.has_value());
    });
    return view;
}

// Until the switch below assigns the new view, pageView_ still points to the discarded one, so
// page builders must not use it. On the first call it is null and there is nothing to remove.
void SettingsScreen::rebuildPage() {
    if (pageView_) {
        containerLayout_->removeWidget(pageView_);
        discardWidget(pageView_);
    }
    // There is no default case, so a compiler with enum warnings on points here when a page is
    // added without a builder.
    switch (page_) {
        case SettingsPage::general: pageView_ = makeGeneralPage(*this); break;
        case SettingsPage::appearance: pageView_ = makeAppearancePage(*this); break;
        case SettingsPage::shortcuts: pageView_ = makeShortcutsPage(*this); break;
        case SettingsPage::updates: pageView_ = makeUpdatesPage(*this); break;
        case SettingsPage::assistant: pageView_ = makeAssistantPage(*this); break;
        case SettingsPage::recordings: pageView_ = makeRecordingsPage(*this); break;
        case SettingsPage::alerts: pageView_ = makeAlertsPage(*this); break;
        case SettingsPage::sshKeys: pageView_ = makeSSHKeysPage(*this); break;
        case SettingsPage::network: pageView_ = makeNetworkPage(*this); break;
        case SettingsPage::backup: pageView_ = makeBackupPage(*this); break;
        case SettingsPage::language: pageView_ = makeLanguagePage(*this); break;
        case SettingsPage::about: pageView_ = makeAboutPage(*this); break;
    }
    pageView_->setParent(containerLayout_->parentWidget());
    containerLayout_->addWidget(pageView_);
    // Filling the controls before show() avoids a first frame with empty values. show() is needed
    // because setParent hides a widget, and children added to a visible parent stay hidden until
    // shown.
    pageView_->refresh();
    pageView_->show();
}

void SettingsScreen::refresh() {
    if (const auto requested = takeRequestedPage()) setPage(*requested);
    // Texts are looked up when widgets are built, so a new language needs new widgets. The early
    // return is enough because rebuildPage has already refreshed the page and the sidebar items
    // are new.
    if (state_.preferences().appLanguage != builtLanguage_) {
        builtLanguage_ = state_.preferences().appLanguage;
        buildSidebar();
        rebuildPage();
        return;
    }
    if (pageView_) pageView_->refresh();
    // The items hold no selection or accent of their own; a repaint is what makes them pick up the
    // current ones.
    for (auto* item : sidebar_->findChildren<QAbstractButton*>()) item->update();
}

void SettingsScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), T::background);
}

}  // namespace kestrix
