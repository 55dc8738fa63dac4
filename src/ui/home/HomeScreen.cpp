#include "ui/home/HomeScreen.hpp"

#include "ui/widgets/KestrixLayouts.hpp"
#include "ui/widgets/KestrixText.hpp"

#include <cmath>
#include <functional>

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "state/AppShortcuts.hpp"
#include "state/AppState.hpp"
#include "ui/home/HomeButtonStyles.hpp"
#include "ui/home/HomeScreenFrame.hpp"
#include "ui/home/QuickConnect.hpp"
#include "ui/home/RecentHosts.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

// A framed text button drawn by the caller's colours: the close square and "Deschide".
class FramedTextButton : public QAbstractButton {
public:
    FramedTextButton(const QString& title, QFont font, QColor text, QColor fill, QColor stroke, double radius,
                     QWidget* parent = nullptr)
        : QAbstractButton(parent), text_(text), fill_(fill), stroke_(stroke), radius_(radius) {
        setText(title);
        setFont(font);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
        painter.fillPath(outline, isDown() ? fill_.lighter(130) : fill_);
        painter.setPen(QPen(hasFocus() ? T::withAlpha(T::accent(), 0.8) : stroke_, 1));
        painter.drawPath(outline);
        painter.setFont(font());
        painter.setPen(text_);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor text_, fill_, stroke_;
    double radius_;
};

}  // namespace

HomeScreen::HomeScreen(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("homeScreen");
    auto* outer = column(0, this);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("homeScreen.scroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);

    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, T::background);
    content->setPalette(palette);
    scroll_->viewport()->setAutoFillBackground(true);
    scroll_->viewport()->setPalette(palette);

    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(20, 0, 20, 20);
    centring->addStretch(1);
    auto* stackHolder = new QWidget;
    stackHolder->setMaximumWidth(contentWidth);
    stackHolder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centring->addWidget(stackHolder, 100);
    centring->addStretch(1);

    auto* stack = column(0, stackHolder);
    stack->addSpacing(26);
    stack->addWidget(buildConnectCard());
    stack->addWidget(buildHiddenFormBar());
    stack->addSpacing(16);
    QFont headingFont = T::sans(10, QFont::Bold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    auto* heading = homeLabel(qs(state_.localizedText("RECENTE")), headingFont, T::textMuted);
    heading->setObjectName("homeScreen.recentHeading");
    stack->addWidget(heading);
    stack->addSpacing(8);
    recent_ = new RecentHostsList(state_);
    recent_->setObjectName("homeScreen.recentHosts");
    stack->addWidget(recent_);
    stack->addSpacing(14);
    stack->addWidget(buildQuickActions());
    stack->addStretch(1);

    scroll_->setWidget(content);
    setConnectCardVisible(true);
}

HomeScreen::~HomeScreen() = default;

QWidget* HomeScreen::buildConnectCard() {
    connectCard_ = new HomeCardFrame(T::surface, 14);
    connectCard_->setObjectName("homeScreen.connectCard");
    auto* layout = column(0, connectCard_);
    layout->setContentsMargins(20, 20, 20, 20);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* titles = column(4);
    titles->addWidget(homeLabel(qs(state_.localizedText("Conectează-te rapid")), T::sans(18, QFont::Bold), T::textPrimary));
    auto* hint = new QHBoxLayout;
    hint->setSpacing(4);
    hint->addWidget(homeLabel(qs(state_.localizedText("sau apasă")), T::sans(12, QFont::Normal), T::textMuted));
    auto* chip = new HomeCardFrame(T::surfaceActive, 4);
    chip->setLook(T::surfaceActive, T::borderStrong);
    auto* chipLayout = new QHBoxLayout(chip);
    chipLayout->setContentsMargins(6, 2, 6, 2);
    // The palette's shortcut as pressed here: the design's Command key is Ctrl+Shift.
    chipLayout->addWidget(homeLabel(qs(paletteShortcutLabel()), T::mono(10, QFont::Bold), T::textMuted));
    hint->addWidget(chip);
    hint->addWidget(
        homeLabel(qs(state_.localizedText("pentru Command Palette")), T::sans(12, QFont::Normal), T::textMuted));
    hint->addStretch(1);
    titles->addLayout(hint);
    header->addLayout(titles, 1);
    auto* close = new FramedTextButton("✕", T::sans(12, QFont::Bold), T::textMuted, T::surfaceRaised, T::border, 8);
    close->setObjectName("homeScreen.closeCard");
    close->setFixedSize(26, 26);
    connect(close, &QAbstractButton::clicked, this, [this] { setConnectCardVisible(false); });
    header->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(header);
    layout->addSpacing(16);

    form_ = new QuickConnectForm(state_);
    form_->setObjectName("homeScreen.quickConnect");
    layout->addWidget(form_);
    return connectCard_;
}

QWidget* HomeScreen::buildHiddenFormBar() {
    hiddenFormBar_ = new HomeCardFrame(T::surface, 14);
    hiddenFormBar_->setObjectName("homeScreen.hiddenFormBar");
    auto* layout = new QHBoxLayout(hiddenFormBar_);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto* texts = column(4);
    texts->addWidget(
        homeLabel(qs(state_.localizedText("Formular conexiune ascuns")), T::sans(13, QFont::Bold), T::textPrimary));
    texts->addWidget(homeLabel(qs(state_.localizedText("Redeschide rapid conexiunea SSH sau RDP.")),
                               T::sans(11, QFont::Normal), T::textMuted));
    layout->addLayout(texts, 1);
    const QFont openFont = T::sans(12, QFont::DemiBold);
    const QString openTitle = qs(state_.localizedText("Deschide"));
    auto* open = new FramedTextButton(openTitle, openFont, T::accentLight(), T::withAlpha(T::accent(), 0.11),
                                      T::withAlpha(T::accent(), 0.25), 8);
    open->setObjectName("homeScreen.reopenCard");
    open->setFixedSize(static_cast<int>(std::ceil(QFontMetricsF(openFont).horizontalAdvance(openTitle))) + 28, 34);
    connect(open, &QAbstractButton::clicked, this, [this] { setConnectCardVisible(true); });
    layout->addWidget(open);
    return hiddenFormBar_;
}

QWidget* HomeScreen::buildQuickActions() {
    auto* holder = new QWidget;
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    struct Tile {
        std::string title;
        bool highlighted;
        const char* name;
        std::function<void()> action;
    };
    const std::vector<Tile> tiles{
        {state_.localizedText("⚡ Multi-Exec"), false, "homeScreen.action.multiExec", [this] { openRoute(AppRoute::multiExec); }},
        {state_.localizedText("⊞ Split View"), false, "homeScreen.action.split", [this] { openRoute(AppRoute::split); }},
        {paletteShortcutLabel() + " " + state_.localizedText("Paletă"), true, "homeScreen.action.palette",
         [this] { openCommandPalette(); }},
        {state_.localizedText("⏺ Recordings"), false, "homeScreen.action.recordings", [this] { openRoute(AppRoute::recordings); }},
    };
    int column = 0;
    for (const auto& tile : tiles) {
        auto* button = new QuickActionButton(qs(tile.title), tile.highlighted);
        button->setObjectName(tile.name);
        connect(button, &QAbstractButton::clicked, this, tile.action);
        grid->addWidget(button, 0, column);
        grid->setColumnStretch(column++, 1);
        quickActions_.push_back(button);
    }
    return holder;
}

void HomeScreen::setConnectCardVisible(bool visible) {
    connectCardVisible_ = visible;
    connectCard_->setVisible(visible);
    hiddenFormBar_->setVisible(!visible);
}

void HomeScreen::openRoute(AppRoute route) { state_.navigate(route); }

std::string HomeScreen::paletteShortcutLabel() const {
    for (const auto& definition : state_.shortcutDefinitions()) {
        if (definition.action == AppShortcutAction::commandPalette) {
            return shortcutDisplayLabel(definition.keyToken, definition.modifierFlagsRawValue);
        }
    }
    return shortcutDisplayLabel("k", shortcut_modifier::command);
}

void HomeScreen::openCommandPalette() {
    state_.updateViewFlags([](AppStateViewFlags& flags) { flags.isCommandPaletteOpen = true; });
}

}  // namespace kestrix
