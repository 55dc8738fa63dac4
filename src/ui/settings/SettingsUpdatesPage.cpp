#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/settings/SettingsPageKit.hpp"
#include "ui/settings/SettingsPages.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

QColor updateStatusColor(Localization::UpdateStatusCase statusCase) {
    using Case = Localization::UpdateStatusCase;
    switch (statusCase) {
        case Case::noPublishedBuild: return T::amber;
        case Case::upToDate: return T::green;
        case Case::updateAvailable: return T::cyan;
        case Case::failed: return T::red;
        case Case::checking:
        case Case::notChecked:
        case Case::notConfigured: return T::accent();
    }
    return T::accent();
}

namespace {

// The status card: a gradient of the status colour behind icon, texts and buttons.
class UpdateStatusCard : public QWidget {
public:
    explicit UpdateStatusCard(AppState& state) : state_(state) { setObjectName(QStringLiteral("settings.updates.card")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = updateStatusColor(updatesCard(state_).statusCase);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, T::withAlpha(colour, 0.12));
        gradient.setColorAt(1, T::withAlpha(colour, 0.06));
        painter.setPen(QPen(T::withAlpha(colour, 0.25), 1));
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
    }

private:
    AppState& state_;
};

}  // namespace

SettingsPageView* makeUpdatesPage(SettingsScreen& screen) {
    auto& state = screen.state();
    auto* page = makePageFrame(screen, SettingsPage::updates);
    auto* card = new UpdateStatusCard(state);
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    auto* icon = plainTextLabel({}, T::sans(28, QFont::Normal), T::textPrimary, card);
    icon->setObjectName(QStringLiteral("settings.updates.icon"));
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = plainTextLabel({}, T::sans(14, QFont::Bold), T::textPrimary, card);
    title->setObjectName(QStringLiteral("settings.updates.title"));
    auto* subtitle = plainTextLabel({}, T::sans(11, QFont::Normal), T::textMuted, card);
    subtitle->setObjectName(QStringLiteral("settings.updates.subtitle"));
    subtitle->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    auto* install = button({}, KestrixSmallButton::Style::primary, [&state] {
        if (auto* flow = state.updateCheckFlow()) flow->installAppUpdate();
    }, "settings.updates.install");
    auto* check = button({}, KestrixSmallButton::Style::defaultStyle, [&state] {
        if (auto* flow = state.updateCheckFlow()) flow->checkForAppUpdates();
    }, "settings.updates.check");
    auto* buttons = hbox({install, check}, 7);
    layout->addWidget(buttons);
    page->addSection(card);
    page->addRefresher([&screen, &state, card, icon, title, subtitle, install, check, buttons] {
        const auto shown = updatesCard(state);
        icon->setText(qs(shown.icon));
        title->setText(qs(shown.title));
        subtitle->setText(qs(shown.subtitle));
        buttons->setVisible(!shown.appStore);
        install->setVisible(shown.showInstall);
        install->setText(screen.text(shown.installTitle));
        install->setEnabled(shown.installEnabled);
        check->setText(screen.text(shown.checkTitle));
        check->setEnabled(shown.checkEnabled);
        card->update();
    });

    const bool appStore = state.updateCheckFlow() && state.updateCheckFlow()->isAppStoreDistribution();
    if (!appStore) {
        auto* automatic = toggle(
            page, [&state] { return state.preferences().autoUpdateEnabled; }, [&state](bool on) { state.setAutoUpdateEnabled(on); },
            "settings.updates.auto");
        auto* beta = toggle(
            page, [&state] { return state.preferences().betaUpdatesEnabled; }, [&state](bool on) { state.setBetaUpdatesEnabled(on); },
            "settings.updates.beta");
        auto* notices = toggle(
            page, [&state] { return state.preferences().releaseNotesEnabled; },
            [&state](bool on) { storePreference(state, &AppPreferences::releaseNotesEnabled, on); }, "settings.updates.notices");
        page->addSection(settingsGroup(
            screen, "Opțiuni",
            {settingsRow(screen, "🔄", "Auto-update", "Verifică automat canalul selectat la pornire", false, automatic),
             settingsRow(screen, "🧪", "Canal Beta", "Primești versiuni beta și RC", false, beta),
             settingsRow(screen, "📋", "Notificări update", "Afișează update-urile disponibile în notificări", true, notices)}));
    }

    auto* history = new QWidget;
    auto* historyLayout = new QVBoxLayout(history);
    historyLayout->setContentsMargins(14, 10, 14, 10);
    historyLayout->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* version = boundLabel(page, [&state] { return qs(state.appVersionDisplayText()); }, T::mono(11, QFont::Bold),
                               T::textPrimary, "settings.updates.version");
    line->addWidget(version);
    auto* badge = plainTextLabel(screen.text("CURENT"), T::sans(10, QFont::Bold), T::greenLight, history);
    badge->setContentsMargins(6, 1, 6, 1);
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 4px; }").arg(T::greenTint.name(QColor::HexArgb)));
    line->addWidget(badge);
    line->addStretch(1);
    line->addWidget(plainTextLabel(screen.text("curent"), T::sans(10, QFont::Normal), T::textMuted, history));
    historyLayout->addLayout(line);
    historyLayout->addWidget(plainTextLabel(
        screen.text(appStore ? "Versiunea instalată local; update-urile vin prin App Store sau TestFlight"
                             : "Versiunea instalată local; update-urile vin din canalul selectat"),
        T::sans(11, QFont::Normal), T::textMuted, history));
    auto* group = new SettingsGroup(screen.text("Istoric versiuni"));
    group->addContent(history);
    page->addSection(group);

    // A page shown before any check asks once.
    if (auto* flow = state.updateCheckFlow();
        flow && !appStore && flow->appUpdateStatus().statusCase() == AppUpdateCheckStatus::Case::notChecked) {
        flow->checkForAppUpdates();
    }
    return page;
}

}  // namespace kestrix
