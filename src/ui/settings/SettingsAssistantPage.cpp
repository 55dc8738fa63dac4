/*
 * Builds the assistant settings page from a status card and groups for mode, on-device model, API
 * providers, CLI accounts, routing, training and commands. Controls read and write the app state
 * or its provider settings through lambdas, and refreshers registered on the page bring labels,
 * pills and buttons up to date. Key and CLI actions report through one feedback writer kept on the
 * screen, which a single message line shows. Work that may take time runs as a coroutine on the
 * main executor and checks that the screen still exists before touching it.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "ui/settings/SettingsAssistantState.hpp"
#include "ui/settings/SettingsPageKit.hpp"
#include "ui/settings/SettingsPages.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

// The routing mode menu lists its entries in this order. A mode left out here could still be the
// current one and show on the picker, but could not be chosen from the menu.
constexpr AIProviderMode modes[] = {AIProviderMode::localOnly, AIProviderMode::hybrid, AIProviderMode::cliBridge,
                                    AIProviderMode::cloudOnly};
// The choices offered by each feature's picker in the smart routing group, in menu order.
constexpr AIProviderRoute routes[] = {AIProviderRoute::automatic, AIProviderRoute::local, AIProviderRoute::openAI,
                                      AIProviderRoute::anthropic};

// The card at the top of the page: accent gradient in a rounded rectangle with a faint accent outline.
class StatusCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel of inset keeps the one-pixel outline within the widget, since a stroke is
        // centred on its path and would otherwise be half cut off at the edges.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QLinearGradient fill(shape.topLeft(), shape.bottomRight());
        // The accent is read during painting and not stored, so a repaint picks up a newly chosen
        // one.
        fill.setColorAt(0, T::withAlpha(T::accent(), 0.12));
        fill.setColorAt(1, T::withAlpha(T::accent(), 0.07));
        painter.setPen(QPen(T::withAlpha(T::accent(), 0.2), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(shape, 10, 10);
    }
};

// A list entry that draws the divider under it unless it is the last.
class DividedBox : public QWidget {
public:
    explicit DividedBox(bool divider) : divider_(divider) {}

protected:
    void paintEvent(QPaintEvent*) override {
        if (!divider_) return;
        QPainter painter(this);
        // The divider takes the last pixel row inside the box: at height 50 it is drawn at y 49,
        // so it adds nothing to the layout height.
        painter.fillRect(QRect(0, height() - 1, width(), 1), T::borderSubtle);
    }

private:
    bool divider_;
};

// Copies the text into the look, so the result does not depend on how long the viewed characters
// live.
SettingsPillLook pillLook(std::string_view text, QColor foreground, QColor background, QColor border) {
    return {std::string(text), foreground, background, border};
}

// Colours follow how much is known about the key: green when connected, red when it failed, amber
// while there is no key or no check yet. The last two share their colours and leave the difference
// to the badge text.
SettingsPillLook keyPill(AIKeyBadge badge) {
    switch (badge) {
        case AIKeyBadge::connected:
            return pillLook(keyBadgeText(badge), T::greenLight, T::greenTint, T::withAlpha(T::green, 0.3));
        case AIKeyBadge::keyFailed: return pillLook(keyBadgeText(badge), T::red, T::redTint, T::withAlpha(T::red, 0.3));
        case AIKeyBadge::noKey:
        case AIKeyBadge::notVerified: break;
    }
    return pillLook(keyBadgeText(badge), T::amber, T::amberTint, T::withAlpha(T::amber, 0.3));
}

// A CLI that was merely found gets the accent colour; green is kept for one whose test passed. A
// failed test and a missing CLI both show amber.
SettingsPillLook cliPill(AICLIBadge badge) {
    switch (badge) {
        case AICLIBadge::found:
            return pillLook(cliBadgeText(badge), T::accentLight(), T::withAlpha(T::accent(), 0.11),
                            T::withAlpha(T::accentLight(), 0.3));
        case AICLIBadge::testOK:
            return pillLook(cliBadgeText(badge), T::greenLight, T::greenTint, T::withAlpha(T::greenLight, 0.3));
        case AICLIBadge::testFailed:
        case AICLIBadge::notFound: return pillLook(cliBadgeText(badge), T::amber, T::amberTint, T::withAlpha(T::amber, 0.3));
    }
    // The switch has no default, so this return covers a value outside the listed badges and gives
    // it the same amber look.
    return pillLook(cliBadgeText(badge), T::amber, T::amberTint, T::withAlpha(T::amber, 0.3));
}

// Levels 0, 1 and 2 have looks of their own; anything else is shown as level 3. So 5 reads as
// fully ready, and so would -1, which means callers must not use a negative level for "unknown".
SettingsPillLook readinessPill(int level) {
    switch (level) {
        case 0:
            return pillLook(readinessPillText(0), T::textMuted, T::surfaceRaised, T::withAlpha(T::textMuted, 0.3));
        case 1: return pillLook(readinessPillText(1), T::amber, T::amberTint, T::withAlpha(T::amber, 0.3));
        case 2:
            return pillLook(readinessPillText(2), T::accentLight(), T::withAlpha(T::accent(), 0.11),
                            T::withAlpha(T::accentLight(), 0.3));
        default:
            return pillLook(readinessPillText(3), T::greenLight, T::greenTint, T::withAlpha(T::greenLight, 0.3));
    }
}

// A pill that follows `read`, its text in the screen's language.
KestrixPill* boundPill(SettingsScreen& screen, SettingsPageView* page, std::function<SettingsPillLook()> read,
                       const QString& objectName) {
    // The first look has to be read before `read` is moved into the refresher below, as a
    // moved-from function can no longer be relied on. Later looks come from the refresher, which
    // updates text and colours together.
    const auto look = read();
    auto* pill = new KestrixPill(screen.text(look.text), look.foreground, look.background, look.border);
    pill->setObjectName(objectName);
    page->addRefresher([&screen, pill, read = std::move(read)] {
        const auto now = read();
        pill->setText(screen.text(now.text));
        pill->setColors(now.foreground, now.background, now.border);
    });
    return pill;
}

AIProviderSettings& providers(SettingsScreen& screen) { return screen.state().aiProviderSettings(); }

// Returns a formatter bound to the app state, not to the language of the moment: the lookup
// happens at each call, so a kept formatter follows a language switch. It holds the state by
// reference and must not outlive it.
SettingsTextFormat textFormat(SettingsScreen& screen) {
    return [&state = screen.state()](std::string_view key, const std::vector<LocalizedArgument>& arguments) {
        return state.localizedFormat(key, arguments);
    };
}

// The counterpart of textFormat for texts without arguments, with the same lifetime rule.
SettingsTextLookup textLookup(SettingsScreen& screen) {
    return [&state = screen.state()](std::string_view key) { return state.localizedText(key); };
}

// The feedback is kept as how to write it, so a language switch rewrites the line that stands.
void setFeedback(SettingsScreen& screen, std::function<std::string(const SettingsTextFormat&, const SettingsTextLookup&)> write) {
    // The writer runs each time the line is read, not here. It should therefore capture results by
    // value and do no work of its own: an action placed inside it would be repeated at every
    // redraw.
    screen.aiProviderFeedback = [&screen, write = std::move(write)] { return write(textFormat(screen), textLookup(screen)); };
    // Storing the writer changes nothing visible; the refresh is what lets the message line read
    // it. It also reaches the pills and buttons that depend on the action just taken.
    screen.refresh();
}

// The title and the switch read the same preference, so the wording and the switch position cannot
// disagree after a refresh.
QWidget* statusCard(SettingsScreen& screen, SettingsPageView* page) {
    auto& state = screen.state();
    auto* card = new StatusCard;
    card->setObjectName(QStringLiteral("settings.ai.statusCard"));
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(plainTextLabel(qs("🤖"), T::sans(18, QFont::Normal), T::textPrimary, card));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = boundLabel(
        page,
        [&screen, &state] {
            return screen.text(state.preferences().localAIEnabled ? "AI Assistant — Activ" : "AI Assistant — Inactiv");
        },
        T::sans(12, QFont::Bold), T::accentLight(), "settings.ai.statusTitle");
    // The label was given its accent colour as it stood when the page was built, and the binding
    // above supplies only text. This refresher sets the colour again, so the title follows a
    // changed accent.
    page->addRefresher([title] {
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, T::accentLight());
        title->setPalette(palette);
    });
    texts->addWidget(title);
    auto* subtitle = plainTextLabel(screen.text("Cloud AI cere confirmare inainte sa trimita prompt, transcript sau erori."),
                                    T::sans(11, QFont::Normal), T::textMuted, card);
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    layout->addWidget(toggle(
        page, [&state] { return state.preferences().localAIEnabled; },
        [&state](bool on) { storePreference(state, &AppPreferences::localAIEnabled, on); }, "settings.ai.enabled"));
    return card;
}

// The picker's caption, its menu and the row's subtitle are all derived from the provider
// settings' current mode; nothing about the choice is stored in the widgets.
QWidget* modeGroup(SettingsScreen& screen, SettingsPageView* page) {
    auto& state = screen.state();
    auto* picker = menuPicker(
        page, 150, [&screen] { return screen.text(aiModeLabel(providers(screen).aiProviderMode())); },
        [&screen] {
            std::vector<SettingsMenuPicker::Item> items;
            for (const auto mode : modes) {
                // The mode is captured by value because the action runs long after this loop has
                // ended. The object name is built from the raw value and not from the translated
                // title, so it stays the same in every language.
                items.push_back({screen.text(aiModeMenuTitle(mode)), [&screen, mode] { providers(screen).setAIProviderMode(mode); },
                                 QStringLiteral("settings.ai.mode.") + qs(rawValue(mode))});
            }
            return items;
        },
        "settings.ai.mode");
    // The subtitle starts empty because it depends on the mode; the refresher below fills it and
    // rewrites it when the mode changes.
    auto* modeRow = settingsRow(screen, "🔀", "Routing mode", "", false, picker);
    modeRow->setObjectName(QStringLiteral("settings.ai.modeRow"));
    page->addRefresher([&screen, modeRow] { modeRow->setSubtitle(screen.text(aiModeSubtitle(providers(screen).aiProviderMode()))); });
    auto* sensitive = toggle(
        page, [&state] { return state.preferences().aiSensitiveModeEnabled; },
        [&state](bool on) { storePreference(state, &AppPreferences::aiSensitiveModeEnabled, on); }, "settings.ai.sensitive");
    return settingsGroup(screen, "AI Mode",
                         {modeRow, settingsRow(screen, "🔐", "Sensitive mode", "Forteaza Local AI pentru sesiuni sensibile",
                                               true, sensitive)});
}

QWidget* onDeviceGroup(SettingsScreen& screen, SettingsPageView* page) {
    auto& state = screen.state();
    auto* suggestions = toggle(
        page, [&state] { return state.preferences().onDeviceAIEnabled; },
        [&state](bool on) { storePreference(state, &AppPreferences::onDeviceAIEnabled, on); }, "settings.ai.onDevice");
    // Availability is read once, while the page is built, and there is no refresher for it: icon,
    // text and accessory keep this answer until the page is built again.
    const auto reason = state.onDeviceModelUnavailableReason();
    QWidget* accessory = nullptr;
    if (reason) {
        // This platform offers no system page that could make the model available, so the row only tells why.
        accessory = new QWidget;
    } else {
        accessory = plainTextLabel(screen.text("Disponibil"), T::sans(11, QFont::Bold), T::greenLight);
    }
    accessory->setObjectName(QStringLiteral("settings.ai.modelState"));
    // An absent reason means the model is available. When there is one, the row shows a warning
    // icon and the translated reason in place of the availability sentence.
    auto* stateRow = new SettingsRow(qs(reason ? "⚠️" : "✅"), screen.text("Stare model"),
                                     reason ? screen.text(*reason) : screen.text("Modelul on-device este disponibil pe acest calculator."),
                                     true, true, accessory);
    stateRow->setObjectName(QStringLiteral("settings.ai.modelStateRow"));
    return settingsGroup(
        screen, "Model on-device",
        {settingsRow(screen, "🧠", "Sugestii on-device",
                     "Fallback privat, pe dispozitiv, cand AI-ul local nu identifica intentul", false, suggestions),
         stateRow});
}

// Builds the block for one provider: a header with description, key state and switch, then key and
// model entry, then the failure text. OpenAI and Anthropic share this code, and `openAI` picks the
// getters and the draft; the setters take the provider itself.
QWidget* providerCard(SettingsScreen& screen, SettingsPageView* page, AIProviderID provider, bool divider) {
    auto& settings = providers(screen);
    const auto raw = qs(rawValue(provider));
    const bool openAI = provider == AIProviderID::openAI;
    // A reference into the screen, captured by reference in the closures below. It is valid only
    // as long as the screen is, which is why the coroutine for saving checks the screen before it
    // touches the draft.
    std::string& draft = openAI ? screen.openAIAPIKeyDraft : screen.anthropicAPIKeyDraft;
    // A closure and not a stored bool, so the placeholder refresher asks again after a save or a
    // removal.
    const auto configured = [&settings, openAI] {
        return openAI ? settings.openAIAPIKeyConfigured() : settings.anthropicAPIKeyConfigured();
    };

    auto* card = new DividedBox(divider);
    card->setObjectName(QStringLiteral("settings.ai.provider.") + raw);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 11, 14, 11);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* icon = plainTextLabel(qs(openAI ? "🤖" : "🧠"), T::sans(15, QFont::Normal), T::textPrimary, card);
    icon->setFixedWidth(20);
    header->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(plainTextLabel(qs(aiProviderName(provider)), T::sans(13, QFont::Medium), T::textPrimary, card));
    // The description depends on the routing mode as well as the provider, so it is bound and
    // changes when the mode group above is used.
    auto* description = boundLabel(
        page, [&screen, provider] { return screen.text(aiProviderDescription(provider, providers(screen).aiProviderMode())); },
        T::sans(11, QFont::Normal), T::textMuted, QStringLiteral("settings.ai.provider.") + raw + QStringLiteral(".description"));
    description->setWordWrap(true);
    texts->addWidget(description);
    header->addLayout(texts, 1);
    header->addWidget(boundPill(screen, page, [&settings, provider] { return keyPill(keyBadge(settings, provider)); },
                                QStringLiteral("settings.ai.provider.") + raw + QStringLiteral(".pill")));
    header->addWidget(toggle(
        page, [&settings, openAI] { return openAI ? settings.openAIProviderEnabled() : settings.anthropicProviderEnabled(); },
        [&settings, provider](bool on) { settings.setAIProviderEnabled(provider, on); },
        QStringLiteral("settings.ai.provider.") + raw + QStringLiteral(".enabled")));
    layout->addLayout(header);

    // The typed key lives only in the screen's draft until a save empties it; the field never shows it.
    auto* key = new SettingsTextField([&draft] { return draft; }, [&draft](const std::string& text) { draft = text; },
                                      QString(), 250);
    key->setObjectName(QStringLiteral("settings.ai.provider.") + raw + QStringLiteral(".key"));
    key->setEchoMode(QLineEdit::Password);
    // Keeps the draft level with the field at each keystroke, so Save sees what is typed even if
    // the field has not committed it. Qt sends textEdited only for edits by the user, not for
    // clear(), so the save code has to empty the draft and the field separately.
    QObject::connect(key, &QLineEdit::textEdited, key, [&draft](const QString& text) { draft = text.toStdString(); });
    // With the typed key never shown as text, the placeholder is where the field tells whether a
    // key is already stored.
    page->addRefresher([&screen, key, configured] {
        key->setPlaceholderText(screen.text(configured() ? "API key salvat in keyring-ul desktopului" : "Paste API key"));
    });
    // Save has three ways out: an empty entry only gives feedback; a key store that may be slow is
    // awaited in a coroutine; one that answers at once is handled within the click.
    auto* save = button(
        screen.text("Save"), KestrixSmallButton::Style::primary,
        [&screen, &settings, &draft, key, provider] {
            // A result here means the entry counts as empty. The writer calls the same function
            // again, now with a formatter, and dereferences the result unchecked. That holds
            // because `entry` is a copy of the draft as it was tested; reading the live draft
            // could find a key typed since and get no text.
            if (emptyAPIKeyFeedback(provider, draft)) {
                setFeedback(screen, [provider, entry = draft](const SettingsTextFormat& format, const SettingsTextLookup&) {
                    return *emptyAPIKeyFeedback(provider, entry, format);
                });
                return;
            }
            // Pasted keys often bring a line break or spaces along: "  abc\n" is stored as "abc".
            // The draft itself stays as typed.
            const std::string trimmed(text::trimmingWhitespaceAndNewlines(draft));
            if (!settings.apiKeysAnswerAtOnce()) {
                // The keyring may take its time: the window goes on and the line says when it is done. The
                // typed key stays in the field until it is stored.
                setFeedback(screen, [provider](const SettingsTextFormat& format, const SettingsTextLookup&) {
                    return waitingAPIKeyFeedback(provider, format);
                });
                // Both pointers turn null when their object is destroyed. The answer may arrive
                // after the settings have been closed, when a plain pointer would dangle.
                QPointer<SettingsScreen> alive(&screen);
                QPointer<QLineEdit> field(key);
                // The trimmed key and the provider are handed over now, so edits made to the field
                // while waiting do not change what is saved.
                auto saving = settings.awaitSaveAIProviderAPIKey(trimmed, provider);
                boost::asio::co_spawn(
                    screen.state().mainExecutor(),
                    [alive, field, &draft, provider, saving = std::move(saving)]() mutable -> boost::asio::awaitable<void> {
                        const auto outcome = co_await std::move(saving);
                        // This must come before any use of `draft`, which lives inside the screen.
                        // With the screen gone there is no line to write to either, so the outcome
                        // is dropped.
                        if (!alive) co_return;
                        // Only a stored key is removed from the draft and the field; after any
                        // other outcome it stays, so the user can try again without pasting it a
                        // second time.
                        if (outcome == AIProviderSettings::APIKeySave::saved) {
                            draft.clear();
                            // The field needs its own check: the screen can still exist after the
                            // page holding this field has been replaced.
                            if (field) {
                                field->setModified(false);
                                field->clear();
                            }
                        }
                        setFeedback(*alive, [provider, outcome](const SettingsTextFormat& format, const SettingsTextLookup& text) {
                            return savedAPIKeyFeedback(provider, outcome, format, text);
                        });
                    },
                    boost::asio::detached);
                return;
            }
            // Here the result is known before the click handler returns, so the screen and the
            // field cannot have gone away in between and need no guarded pointers.
            const bool saved = settings.saveAIProviderAPIKey(trimmed, provider);
            if (saved) {
                draft.clear();
                key->setModified(false);
                key->clear();
            }
            // The result is captured, not the call: a language switch rewrites the sentence
            // without saving again.
            setFeedback(screen, [provider, saved](const SettingsTextFormat& format, const SettingsTextLookup&) {
                return savedAPIKeyFeedback(provider, saved, format);
            });
        },
        QStringLiteral("settings.ai.provider.") + raw + QStringLiteral(".save"));
    // Removal splits into the same slow and immediate paths as saving, but leaves the draft alone,
    // so a key that was typed and not yet saved survives it.
    auto* remove = button(
        screen.text("Remove"), KestrixSmallButton::Style::danger,
        [&screen, &settings, provider] {
            if (!settings.apiKeysAnswerAtOnce()) {
                setFeedback(screen, [provider](const SettingsTextFormat& format, const SettingsTextLookup&) {
                    return waitingAPIKeyFeedback(provider, format);
                });
                QPointer<SettingsScreen> alive(&screen);
                auto removing = settings.awaitRemoveAIProviderAPIKey(provider);
                boost::asio::co_spawn(
                    screen.state().mainExecutor(),
                    [alive, provider, removing = std::move(removing)]() mutable -> boost::asio::awaitable<void> {
                        const auto failure = co_await std::move(removing);
                        // Nothing after this point can do without the screen. The removal itself
                        // has already finished and is not undone by closing the settings.
                        if (!alive) co_return;
                        setFeedback(*alive, [provider, failure](const SettingsTextFormat& format, const SettingsTextLookup&) {
                            return removedAPIKeyFeedback(provider, failure, format);
                        });
                    },
                    boost::asio::detached);
                return;
            }
            // The removal runs in the capture, once, while the writer is being made. Moving the
            // call into the body would remove the key again at each redraw of the line.
            setFeedback(screen, [provider, failure = settings.removeAIProviderAPIKey(provider)](const SettingsTextFormat& format,
                                                                                                 const SettingsTextLookup&) {
                return removedAPIKeyFeedback(provider, failure, format);
            });
        },
        QStringLiteral("settings.ai.provider.") + raw + QStringLiteral(".remove"));
    // The model name has no draft on the screen: the field reads the provider settings and writes
    // straight back to them, with no Save button involved.
    auto* model = new SettingsTextField(
        [&settings, openAI] { return openAI ? settings.openAIModel() : settings.anthropicModel(); },
        [&settings, provider](const std::string& text) { settings.setAIProviderModel(text, provider); },
        qs("model"), 230);
    model->setObjectName(QStringLiteral("settings.ai.provider.") + raw + QStringLiteral(".model"));
    page->addRefresher([model] { model->refresh(); });
    // The field is refreshed from the draft, which textEdited keeps equal to what is typed, so a
    // refresh in the middle of an entry has the current text to work from.
    page->addRefresher([key] { key->refresh(); });
    auto* keyLine = hbox({key, save, remove}, 8);
    // The width needed for one line is the key line's hint, a gap of 8 and 230 for the model
    // field: a hint of 420 gives 658. The model field is 230 wide beside the key line and 300 when
    // it stands below, so the 230 in both lambdas must be changed together.
    auto* entry = new SettingsAdaptiveRow(
        keyLine, model, 8, 8, 0, [keyLine] { return keyLine->sizeHint().width() + 8 + 230; },
        [model](bool wide) { model->setFixedWidth(wide ? 230 : 300); });
    entry->setObjectName(QStringLiteral("settings.ai.provider.") + raw + QStringLiteral(".entry"));
    // The indent of 30 is the icon's width of 20 plus the header's spacing of 10, which lines the
    // entry up with the provider's name. The failure text below uses the same indent.
    entry->setContentsMargins(30, 0, 0, 0);
    layout->addWidget(entry);

    // Why the saved key failed, under the entry line while it stands failed.
    auto* keyStatus = plainTextLabel(QString(), T::sans(11, QFont::Normal), T::red, card);
    keyStatus->setObjectName(QStringLiteral("settings.ai.provider.") + raw + QStringLiteral(".keyStatus"));
    keyStatus->setWordWrap(true);
    keyStatus->setContentsMargins(30, 0, 0, 0);
    // With no failure to report, the label is hidden and not just emptied, so it takes no room
    // under the entry line.
    page->addRefresher([&screen, &settings, keyStatus, provider] {
        const auto text = apiKeyFailureText(settings, provider, textFormat(screen));
        keyStatus->setText(qs(text.value_or("")));
        keyStatus->setVisible(text.has_value());
    });
    layout->addWidget(keyStatus);
    return card;
}

// Builds a row for each CLI and a closing row that acts on both. The pills, buttons and subtitles
// are refreshed from the provider settings, so a finished check shows up without the widgets being
// told directly.
QWidget* cliGroup(SettingsScreen& screen, SettingsPageView* page) {
    auto& settings = providers(screen);
    auto* group = new SettingsGroup(screen.text("Account CLI bridge"));
    for (const auto provider : {AIProviderID::openAI, AIProviderID::anthropic}) {
        const auto raw = qs(rawValue(provider));
        const bool codex = provider == AIProviderID::openAI;
        std::vector<QWidget*> accessories;
        accessories.push_back(boundPill(screen, page, [&settings, provider] { return cliPill(cliBadge(settings, provider)); },
                                        QStringLiteral("settings.ai.cli.") + raw + QStringLiteral(".pill")));
        // The Codex row alone has a Grant button, for access to its account folder; it is placed
        // between the pill and Test.
        if (codex) {
            auto* grant = button(
                screen.text("Grant"), KestrixSmallButton::Style::defaultStyle,
                [&screen, &settings] {
                    // Access is requested once, in the capture, and the writer keeps only the
                    // answer. A redraw of the feedback line must not ask for access again.
                    setFeedback(screen, [granted = settings.grantCodexAccountFolderAccess(AIProviderID::openAI)](
                                            const SettingsTextFormat& format, const SettingsTextLookup&) {
                        return codexGrantFeedback(granted, format);
                    });
                },
                QStringLiteral("settings.ai.cli.grant"));
            grant->setDisabledOpacity(0.55);
            // Once access is granted the button turns into a disabled label. The state is read
            // again at each refresh, so the button becomes usable if the grant no longer holds.
            page->addRefresher([&screen, &settings, grant] {
                const bool granted = settings.codexAccountFolderAccessGranted();
                grant->setText(screen.text(granted ? "Granted" : "Grant"));
                grant->setEnabled(!granted);
            });
            accessories.push_back(grant);
        }
        auto* test = button(
            screen.text("Test"), KestrixSmallButton::Style::defaultStyle,
            [&screen, &settings, provider] {
                // The two captures hold their objects differently on purpose: the shared pointer
                // keeps the provider settings alive until the check ends, while the screen is only
                // watched and may be closed meanwhile.
                QPointer<SettingsScreen> alive(&screen);
                auto owner = settings.shared_from_this();
                boost::asio::co_spawn(
                    screen.state().mainExecutor(),
                    [alive, owner, provider]() -> boost::asio::awaitable<void> {
                        const auto result = co_await owner->testAICLI(provider);
                        if (alive) {
                            // The message is kept untranslated and looked up whenever the line is
                            // written, so it follows a language switch like the other feedback.
                            setFeedback(*alive, [message = result.message](const SettingsTextFormat&, const SettingsTextLookup& text) {
                                return text(message);
                            });
                        }
                    },
                    boost::asio::detached);
                // The test's result comes later. Refreshing now lets the button read the set of
                // running checks without waiting for that result.
                screen.refresh();
            },
            QStringLiteral("settings.ai.cli.") + raw + QStringLiteral(".test"));
        // Test needs a CLI that was found and no check already running for this provider, which
        // prevents a second one from being started by another click. The other provider's button
        // is unaffected.
        page->addRefresher([&screen, &settings, test, provider, codex] {
            const bool running = settings.aiCLIHealthChecksInProgress().contains(provider);
            const auto& availability = settings.aiCLIAvailability();
            const bool found = (codex ? availability.codexPath : availability.claudePath).has_value();
            test->setText(screen.text(running ? "Testing" : "Test"));
            test->setEnabled(!running && found);
        });
        accessories.push_back(test);
        // This constructor is given finished text, so the titles are translated here; the subtitle
        // is left empty for the refresher below.
        auto* row = new SettingsRow(qs(codex ? "⌘" : "🧠"), screen.text(codex ? "Codex CLI" : "Claude Code CLI"), QString(),
                                    false, true, hbox(accessories, 6));
        row->setObjectName(QStringLiteral("settings.ai.cli.") + raw);
        page->addRefresher([&screen, &settings, row, provider] {
            row->setSubtitle(qs(cliStatusLine(settings, provider, textLookup(screen))));
        });
        group->addContent(row);
    }
    // Runs the quick checks and then reports on them. As with Test, the settings are kept alive
    // during the wait and the screen is checked afterwards.
    auto* refresh = button(
        screen.text("Refresh"), KestrixSmallButton::Style::defaultStyle,
        [&screen, &settings] {
            QPointer<SettingsScreen> alive(&screen);
            auto owner = settings.shared_from_this();
            boost::asio::co_spawn(
                screen.state().mainExecutor(),
                [alive, owner]() -> boost::asio::awaitable<void> {
                    co_await owner->runAICLIQuickChecks();
                    if (alive) {
                        // The summary is worked out from the settings each time it is written, so
                        // it can change after the checks. The writer holds a share in the settings
                        // for as long as this feedback stands.
                        setFeedback(*alive, [owner](const SettingsTextFormat&, const SettingsTextLookup& text) {
                            return cliSummary(*owner, text);
                        });
                    }
                },
                boost::asio::detached);
        },
        "settings.ai.cli.refresh");
    auto* use = button(
        screen.text("Use CLI"), KestrixSmallButton::Style::primary,
        [&screen, &settings] {
            // The mode is set before the feedback, because setFeedback refreshes the screen and
            // the mode picker should already find the new mode.
            settings.setAIProviderMode(AIProviderMode::cliBridge);
            setFeedback(screen, [&settings](const SettingsTextFormat& format, const SettingsTextLookup& text) {
                return cliBridgeOnFeedback(settings, format, text);
            });
        },
        "settings.ai.cli.use");
    group->addContent(settingsRow(screen, "🔗", "Use logged-in accounts",
                                  "Experimental: foloseste CLI-ul logat local, dupa confirmare si redactare.", true,
                                  hbox({refresh, use}, 6)));
    return group;
}

// Gives each listed feature a picker for its route. The table is local and gone once the function
// returns, so the closures copy the feature out of it and never refer to a row.
QWidget* routingGroup(SettingsScreen& screen, SettingsPageView* page) {
    struct FeatureRow {
        AIProviderFeature feature;
        const char* icon;
        const char* title;
        const char* subtitle;
    };
    const FeatureRow rows[] = {
        {AIProviderFeature::explainLogs, "💡", "Explain logs", "Local pentru simplu, Claude pentru context lung sau erori"},
        {AIProviderFeature::generateCommand, "⌘", "Generate command", "OpenAI pentru comenzi si one-linere mai complexe"},
        {AIProviderFeature::summarizeSession, "🧾", "Summarize output", "Claude pentru output lung si analiza"},
        {AIProviderFeature::improveSnippet, "📌", "Improve snippet", "OpenAI pentru rescriere si curatare"},
        {AIProviderFeature::autocomplete, "↹", "Autocomplete", "Local implicit, fara latenta cloud"},
        {AIProviderFeature::scriptComplex, "🧩", "Script complex", "OpenAI pentru scripturi multi-step"},
        {AIProviderFeature::securityReview, "🛡", "Security review", "Claude pentru explicatii si risc"},
    };
    std::vector<QWidget*> widgets;
    for (const auto& row : rows) {
        const auto feature = row.feature;
        // The picker's own object name, and the stem for its entries, which add a dot and the raw
        // route. It is captured by value because the menu is built later.
        const auto name = QStringLiteral("settings.ai.route.") + qs(rawValue(feature));
        auto* picker = menuPicker(
            page, 110, [&screen, feature] { return screen.text(aiRouteLabel(featureRoute(providers(screen), feature))); },
            [&screen, feature, name] {
                std::vector<SettingsMenuPicker::Item> items;
                for (const auto route : routes) {
                    items.push_back({screen.text(aiRouteLabel(route)),
                                     [&screen, feature, route] { providers(screen).setAIFeatureRoute(feature, route); },
                                     name + QStringLiteral(".") + qs(rawValue(route))});
                }
                return items;
            },
            name);
        // The last-row flag is tied to this feature and not to the position in the table: a row
        // added after it, or a new order, needs the condition changed too.
        widgets.push_back(settingsRow(screen, row.icon, row.title, row.subtitle,
                                      feature == AIProviderFeature::securityReview, picker));
    }
    return settingsGroup(screen, "Smart routing", widgets);
}

// Collects the controls for captured training examples: the opt-in switch, the stored amount with
// export and clear, and how ready the data is for an adapter.
QWidget* trainingGroup(SettingsScreen& screen, SettingsPageView* page) {
    auto& state = screen.state();
    auto& training = state.localAITrainingCapture();
    auto* capture = toggle(
        page, [&state] { return state.preferences().localAITrainingCaptureEnabled; },
        [&state](bool on) { storePreference(state, &AppPreferences::localAITrainingCaptureEnabled, on); },
        "settings.ai.trainingCapture");
    auto* exportButton = button(screen.text("Export"), KestrixSmallButton::Style::defaultStyle,
                                [&state] { state.exportLocalAIAdapterDataset(); }, "settings.ai.trainingExport");
    auto* clear = button(screen.text("Clear"), KestrixSmallButton::Style::danger, [&state] { state.clearLocalAITrainingData(); },
                         "settings.ai.trainingClear");
    auto* statsRow = settingsRow(screen, "📦", "Exemple capturate", "", false, hbox({exportButton, clear}, 6));
    statsRow->setObjectName(QStringLiteral("settings.ai.trainingStats"));
    // The pill and the subtitle are both taken from the training progress, so the coloured level
    // and the sentence beside it describe the same state.
    auto* readinessRow =
        settingsRow(screen, "🎯", "Foundation adapter readiness", "", true,
                    boundPill(screen, page, [&training] { return readinessPill(training.localAITrainingProgress().level); },
                              "settings.ai.readinessPill"));
    readinessRow->setObjectName(QStringLiteral("settings.ai.readiness"));
    page->addRefresher([&screen, &training, statsRow, readinessRow] {
        // One formatter serves both lines; it is made inside the refresher and so needs no capture
        // of its own.
        const auto format = textFormat(screen);
        statsRow->setSubtitle(qs(trainingStatsLine(training.localAITrainingStats(), format)));
        readinessRow->setSubtitle(qs(readinessText(training.localAITrainingProgress(), format)));
    });
    return settingsGroup(
        screen, "Training local",
        {settingsRow(screen, "🧠", "Dataset local opt-in",
                     "Salvează prompt → intenție/comandă/răspuns sanitizat. Nu păstrează transcript brut.", false, capture),
         statsRow, readinessRow});
}

// Gives each local command a switch. A command is on when it is in the preferences' set of enabled
// commands, so one missing from the set shows as off.
QWidget* commandsGroup(SettingsScreen& screen, SettingsPageView* page) {
    auto& state = screen.state();
    struct CommandRow {
        LocalAICommand command;
        const char* icon;
        const char* title;
        const char* subtitle;
    };
    const CommandRow rows[] = {
        {LocalAICommand::explain, "💡", "/explain", "Explică ultima comandă și statusul ei"},
        {LocalAICommand::fix, "🔧", "/fix", "Sugerează remediere locală pentru erori"},
        {LocalAICommand::suggest, "✨", "/suggest", "Propune următorul pas în terminal"},
        {LocalAICommand::securityCheck, "🛡", "/security-check", "Analizează riscuri înainte de execuție"},
        {LocalAICommand::optimize, "⚡", "/optimize", "Sugerează variante mai rapide sau mai stricte"},
        {LocalAICommand::summarize, "🧾", "/summarize", "Rezumă output sau loguri din context"},
        {LocalAICommand::snippetFromThis, "📌", "/snippet-from-this", "Propune snippet din ultima comandă"},
        {LocalAICommand::macroFromThis, "🔁", "/macro-from-this", "Propune workflow/macro din context"},
    };
    std::vector<QWidget*> widgets;
    for (const auto& row : rows) {
        const auto command = row.command;
        auto* control = toggle(
            page, [&state, command] { return state.preferences().localAIEnabledCommands.contains(command); },
            [&state, command](bool on) { state.setLocalAICommandEnabled(command, on); },
            QStringLiteral("settings.ai.command.") + qs(rawValue(command)));
        // The slash command is shown as it stands, since it is what the user types; only the
        // explanation goes through translation. The last-row flag names the final command and must
        // move if another is added after it.
        widgets.push_back(new SettingsRow(qs(row.icon), qs(row.title), screen.text(row.subtitle),
                                          command == LocalAICommand::macroFromThis, true, control));
    }
    return settingsGroup(screen, "Comenzi AI", widgets);
}

}  // namespace

// Sections appear in the order they are added here. The helpers register their refreshers on the
// page while building, so the page frame has to exist first.
SettingsPageView* makeAssistantPage(SettingsScreen& screen) {
    auto* page = makePageFrame(screen, SettingsPage::assistant);
    page->addSection(statusCard(screen, page));
    page->addSection(modeGroup(screen, page));
    page->addSection(onDeviceGroup(screen, page));
    auto* cards = new SettingsGroup(screen.text("API providers"));
    // The two provider cards share one group; the first draws the divider between them and the
    // second, being last, draws none.
    cards->addContent(providerCard(screen, page, AIProviderID::openAI, true));
    cards->addContent(providerCard(screen, page, AIProviderID::anthropic, false));
    page->addSection(cards);
    page->addSection(cliGroup(screen, page));
    // One line serves both the API key and the CLI actions, so a newer message replaces the older
    // one. Until an action sets a writer the function is empty, and calling it would throw; the
    // test gives an empty text instead.
    page->addSection(statusMessageLine(
        page, [&screen] { return screen.aiProviderFeedback ? screen.aiProviderFeedback() : std::string(); }, "settings.ai.feedback"));
    page->addSection(routingGroup(screen, page));
    page->addSection(trainingGroup(screen, page));
    page->addSection(commandsGroup(screen, page));
    return page;
}

}  // namespace kestrix
