#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "state/AppShortcuts.hpp"
#include "ui/settings/SettingsPageKit.hpp"
#include "ui/settings/SettingsPages.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

// A row of the shortcut list: title and key cap (or "Înregistrare…"), then buttons or the recorder.
class ShortcutRow : public QWidget {
public:
    ShortcutRow(bool isLast, QWidget* parent) : QWidget(parent), isLast_(isLast) {}

protected:
    void paintEvent(QPaintEvent*) override {
        if (isLast_) return;
        QPainter painter(this);
        painter.fillRect(QRect(0, height() - 1, width(), 1), T::borderSubtle);
    }

private:
    bool isLast_;
};

// The combination as a key cap.
class KeyCap : public QLabel {
public:
    KeyCap(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setTextFormat(Qt::PlainText);
        setFont(T::mono(10, QFont::Bold));
        setContentsMargins(7, 2, 7, 2);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, T::textSecondary);
        setPalette(palette);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(T::borderStrong, 1));
        painter.setBrush(T::surfaceActive);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.end();
        QLabel::paintEvent(event);
    }
};

void beginCapture(SettingsScreen& screen, const AppShortcutDefinition& definition) {
    screen.recordingShortcutAction = definition.action;
    screen.shortcutFeedbackIsFailure = false;
    screen.shortcutFeedback = screen.state().localizedText("Alege noua combinație pentru ") + screen.state().localizedText(definition.title) + ".";
    screen.refresh();
}

// The word after a change: `done`, or why the shortcuts did not reach their file.
std::string savedFeedback(SettingsScreen& screen, std::string done) {
    auto failure = screen.state().saveFailureText(StoredData::shortcuts);
    screen.shortcutFeedbackIsFailure = failure.has_value();
    return failure ? std::move(*failure) : std::move(done);
}

void applyCapture(SettingsScreen& screen, AppShortcutAction action, const std::string& keyToken, std::int64_t modifiers) {
    if (const auto error = screen.state().appShortcuts().updateShortcut(action, keyToken, modifiers)) {
        screen.shortcutFeedbackIsFailure = false;
        screen.shortcutFeedback = *error;
    } else {
        screen.shortcutFeedback = savedFeedback(
            screen, screen.state().localizedText("Shortcut actualizat: ") + shortcutDisplayLabel(keyToken, modifiers));
    }
    screen.recordingShortcutAction.reset();
    screen.refresh();
}

void cancelCapture(SettingsScreen& screen) {
    screen.recordingShortcutAction.reset();
    screen.shortcutFeedbackIsFailure = false;
    screen.shortcutFeedback = screen.state().localizedText("Captura shortcut-ului a fost anulată.");
    screen.refresh();
}

void resetToDefault(SettingsScreen& screen, AppShortcutAction action) {
    screen.state().appShortcuts().resetShortcut(action);
    screen.shortcutFeedback = savedFeedback(screen, screen.state().localizedText("Shortcut resetat la valoarea implicită."));
    screen.refresh();
}

QWidget* shortcutRow(SettingsScreen& screen, const AppShortcutDefinition& definition, bool isLast) {
    auto* row = new ShortcutRow(isLast, nullptr);
    const QString name = qs(rawValue(definition.action));
    row->setObjectName(QStringLiteral("settings.shortcut.") + name);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(14, 9, 14, 9);
    layout->setSpacing(10);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(10);
    auto* title = plainTextLabel(screen.text(definition.title), T::sans(12, QFont::DemiBold), T::textPrimary, row);
    titleLine->addWidget(title);
    titleLine->addStretch(1);
    const bool capturing = screen.recordingShortcutAction == definition.action;
    if (capturing) {
        auto* recording = plainTextLabel(screen.text("Înregistrare…"), T::sans(10, QFont::DemiBold), T::accentLight(), row);
        recording->setObjectName(QStringLiteral("settings.shortcut.recording"));
        titleLine->addWidget(recording);
    } else {
        auto* cap = new KeyCap(qs(shortcutDisplayLabel(definition.keyToken, definition.modifierFlagsRawValue)), row);
        cap->setObjectName(QStringLiteral("settings.shortcut.keyCap"));
        titleLine->addWidget(cap);
    }
    layout->addLayout(titleLine);
    if (capturing && screen.parts().shortcutRecorder) {
        const auto action = definition.action;
        auto* recorder = screen.parts().shortcutRecorder(
            screen.state(),
            [&screen, action](const std::string& keyToken, std::int64_t modifiers) {
                applyCapture(screen, action, keyToken, modifiers);
            },
            [&screen] { cancelCapture(screen); }, row);
        recorder->setObjectName(QStringLiteral("settings.shortcut.recorder"));
        layout->addWidget(recorder);
    } else {
        auto* change = button(screen.text("Schimbă"), KestrixSmallButton::Style::defaultStyle,
                              [&screen, definition] { beginCapture(screen, definition); }, "settings.shortcut.change");
        auto* reset = button(screen.text("Reset"), KestrixSmallButton::Style::defaultStyle,
                             [&screen, action = definition.action] { resetToDefault(screen, action); },
                             "settings.shortcut.reset");
        auto* buttons = hbox({change, reset}, 8);
        buttons->layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding));
        layout->addWidget(buttons);
    }
    return row;
}

}  // namespace

SettingsPageView* makeShortcutsPage(SettingsScreen& screen) {
    auto& state = screen.state();
    auto* page = makePageFrame(screen, SettingsPage::shortcuts);
    auto* group = new SettingsGroup(screen.text("Shortcut-uri"));
    page->addSection(group);
    auto* feedback = plainTextLabel({}, T::sans(11, QFont::Normal), T::textMuted, page);
    feedback->setObjectName(QStringLiteral("settings.shortcut.feedback"));
    feedback->setWordWrap(true);
    page->addSection(feedback);

    struct Shown {
        std::vector<AppShortcutDefinition> definitions;
        std::optional<AppShortcutAction> recording;
        bool built = false;
    };
    auto shown = std::make_shared<Shown>();
    page->addRefresher([&screen, &state, group, feedback, shown] {
        feedback->setVisible(screen.shortcutFeedback.has_value());
        feedback->setText(qs(screen.shortcutFeedback.value_or("")));
        QPalette palette = feedback->palette();
        palette.setColor(QPalette::WindowText, screen.shortcutFeedbackIsFailure ? T::red : T::textMuted);
        feedback->setPalette(palette);
        const auto& definitions = state.shortcutDefinitions();
        if (shown->built && shown->definitions == definitions && shown->recording == screen.recordingShortcutAction) return;
        shown->built = true;
        shown->definitions = definitions;
        shown->recording = screen.recordingShortcutAction;
        while (auto* item = group->contentLayout()->takeAt(0)) {
            if (auto* widget = item->widget()) discardWidget(widget);
            delete item;
        }
        for (std::size_t position = 0; position < definitions.size(); ++position) {
            group->addContent(shortcutRow(screen, definitions[position], position + 1 == definitions.size()));
        }
    });
    return page;
}

}  // namespace kestrix
