/*
 * Builds the SSH keys page from four groups: configured keys, trusted hosts, the SSH config import
 * and the ssh-agent settings. Each group registers refreshers on the page that read the state
 * again, while its buttons call the state directly and leave the display to the next refresh. The
 * two lists share one binding helper, which replaces their rows only when the entries differ from
 * those last shown. Loading the keys, hosts and agent status is not done here; the settings screen
 * asks the state for it when this page is shown.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/settings/SettingsPageKit.hpp"
#include "ui/settings/SettingsPages.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

// A list row with the divider under it unless it is the last one.
class KeyListRow : public QWidget {
public:
    KeyListRow(bool isLast) : isLast_(isLast) {}

protected:
    // The divider is painted inside the row's own bottom pixel, so it adds no height and the list
    // layout can keep a spacing of 0.
    void paintEvent(QPaintEvent*) override {
        if (isLast_) return;
        QPainter painter(this);
        painter.fillRect(QRect(0, height() - 1, width(), 1), T::borderSubtle);
    }

private:
    bool isLast_;
};

// For paths, fingerprints and other long values that must not widen the page; the tooltip carries
// the whole text when the label is too narrow for it.
QLabel* middleElided(const QString& text, const QFont& font, const QColor& colour, QWidget* parent, const char* name) {
    auto* label = plainTextLabel(text, font, colour, parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setToolTip(text);
    label->setMinimumWidth(60);
    // Ignored drops the text's own width from the layout's calculation. The label then takes
    // whatever space is left, down to the minimum of 60, instead of pushing the buttons beside it
    // out of view.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// Stands in for the rows of an empty list. Both arguments are localisation keys, looked up once
// when the box is built; the hint may wrap, the title stays on one line.
QWidget* emptyState(SettingsScreen& screen, std::string_view title, std::string_view hint) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("settings.emptyState"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(4);
    layout->addWidget(plainTextLabel(screen.text(title), T::sans(12, QFont::DemiBold), T::textSecondary, box));
    auto* hintLabel = plainTextLabel(screen.text(hint), T::sans(11, QFont::Normal), T::textMuted, box);
    hintLabel->setWordWrap(true);
    layout->addWidget(hintLabel);
    return box;
}

// The entry is a reference into a vector that lives only for one refresh, so the button handlers
// below capture it by value. Capturing the reference would leave them pointing at freed memory by
// the time of a click.
QWidget* configuredKeyRow(SettingsScreen& screen, const SSHConfiguredKeyEntry& entry, bool isLast) {
    auto& state = screen.state();
    auto* row = new KeyListRow(isLast);
    row->setObjectName(QStringLiteral("settings.sshKey"));
    // Ties the row to its key by the expanded path, because the rows share one object name.
    row->setProperty("keyPath", qs(entry.expandedPath));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 11, 14, 11);
    layout->setSpacing(10);
    layout->addWidget(plainTextLabel(qs(entry.existsOnDisk ? "🔑" : "⚠️"), T::sans(18, QFont::Normal), T::textPrimary, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const auto lookup = [&state](std::string_view key) { return state.localizedText(key); };
    texts->addWidget(plainTextLabel(qs(entry.name), T::sans(12, QFont::Bold), T::textPrimary, row));
    texts->addWidget(middleElided(qs(entry.algorithmLabel(lookup)), T::mono(10, QFont::Normal), T::textMuted, row, "settings.sshKey.algorithm"));
    texts->addWidget(middleElided(qs(entry.detailText(lookup)), T::mono(9, QFont::Normal), T::textFaint, row, "settings.sshKey.detail"));
    layout->addLayout(texts, 1);
    auto* copy = button(screen.text("📋 Copy pub"), KestrixSmallButton::Style::defaultStyle,
                        [&state, entry] { state.copySSHPublicKey(entry); }, "settings.sshKey.copy");
    // Without an available public key there is nothing to copy. Forget stays enabled even then, so
    // an entry whose file has vanished can still be removed from the list.
    copy->setEnabled(entry.publicKeyAvailable);
    auto* forget = button(screen.text("Uită"), KestrixSmallButton::Style::danger,
                          [&state, entry] { state.forgetImportedSSHKey(entry); }, "settings.sshKey.forget");
    layout->addWidget(hbox({copy, forget}, 4));
    return row;
}

// Formats both moments in the chosen language and date and time formats, with date and time joined
// by a dot. The result is plain text fixed at the time the row is built; a later change of format
// shows once the rows are built again.
QString validatedDates(SettingsScreen& screen, const TrustedHostKeyEntry& entry) {
    const auto& preferences = screen.state().preferences();
    const auto moment = [&](const Date& date) {
        return Localization::formattedDate(preferences.appLanguage, preferences.dateFormatPreference, date) + " · " +
               Localization::formattedTime(preferences.appLanguage, preferences.timeFormatPreference, date);
    };
    return qs(screen.state().localizedFormat("trustedHost.validatedDates",
                                             {moment(entry.trustedAt), moment(entry.lastValidatedAt)}));
}

// As with the key rows, the remove handler needs its own copy of the entry, since the list it came
// from is gone after the refresh.
QWidget* trustedHostRow(SettingsScreen& screen, const TrustedHostKeyEntry& entry, bool isLast) {
    auto& state = screen.state();
    auto* row = new KeyListRow(isLast);
    row->setObjectName(QStringLiteral("settings.trustedHost"));
    // Host and port together identify the row, so one host on two ports gives two distinct values,
    // such as example:22 and example:2222.
    row->setProperty("hostKey", qs(entry.hostname + ":" + std::to_string(entry.port)));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 11, 14, 11);
    layout->setSpacing(10);
    layout->addWidget(plainTextLabel(qs("🛡"), T::sans(18, QFont::Normal), T::textPrimary, row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    first->addWidget(plainTextLabel(qs(entry.displayName), T::sans(12, QFont::Bold), T::textPrimary, row));
    // The tag is optional; without it the name stands alone and the stretch after it fills the
    // line.
    if (entry.tag) {
        auto* tag = plainTextLabel(qs(*entry.tag).toUpper(), letterSpaced(T::sans(9, QFont::Bold), 0.6), T::textSecondary, row);
        tag->setContentsMargins(6, 2, 6, 2);
        tag->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 5px; }").arg(T::surfaceActive.name()));
        first->addWidget(tag);
    }
    first->addStretch(1);
    texts->addLayout(first);
    texts->addWidget(plainTextLabel(qs(entry.hostname + ":" + std::to_string(entry.port) + " · " + entry.algorithm),
                                    T::mono(10, QFont::Normal), T::textMuted, row));
    texts->addWidget(middleElided(qs(entry.fingerprint), T::mono(9, QFont::Normal), T::textFaint, row,
                                  "settings.trustedHost.fingerprint"));
    texts->addWidget(plainTextLabel(validatedDates(screen, entry), T::sans(10, QFont::Normal), T::textMuted, row));
    layout->addLayout(texts, 1);
    layout->addSpacing(8);
    layout->addWidget(button(qs("🗑"), KestrixSmallButton::Style::danger,
                             [&state, entry] { state.removeTrustedHostKey(entry); }, "settings.trustedHost.remove"),
                      0, Qt::AlignTop);
    return row;
}

// Rebuilds the rows of `group` from `rows` whenever the listed values change.
template <typename Entry>
void bindList(SettingsPageView* page, QVBoxLayout* layout, std::function<std::vector<Entry>()> read,
              std::function<QWidget*(const Entry&, bool)> row, std::function<QWidget*()> empty) {
    // The last shown entries are shared between copies of the refresher, because a std::function
    // may be copied. The optional separates "never filled" from "filled with an empty list": on
    // the first run it holds nothing, differs even from an empty vector, and so the empty state
    // gets built.
    auto shown = std::make_shared<std::optional<std::vector<Entry>>>();
    page->addRefresher([layout, read = std::move(read), row = std::move(row), empty = std::move(empty), shown] {
        auto entries = read();
        // Refreshers run on every state change, mostly unrelated to this list. Leaving early keeps
        // the existing row widgets; it also means that a row must show only what its entry holds,
        // or what may wait until the entries change. Entry needs an operator== that covers
        // everything displayed.
        if (*shown == entries) return;
        *shown = entries;
        // takeAt hands over the layout item but not its widget, so the two are disposed of
        // separately. It returns null once the layout is empty, which ends the loop.
        while (auto* item = layout->takeAt(0)) {
            if (auto* widget = item->widget()) discardWidget(widget);
            delete item;
        }
        if (entries.empty()) layout->addWidget(empty());
        // The last row is told so and leaves out its divider: of three entries, only index 2
        // satisfies index + 1 == 3. An empty list skips the loop and keeps just the empty state.
        for (std::size_t index = 0; index < entries.size(); ++index) {
            layout->addWidget(row(entries[index], index + 1 == entries.size()));
        }
    });
}

// The wide dashed "⬆ Importă cheie existentă" button.
class DashedImportButton : public QAbstractButton {
public:
    explicit DashedImportButton(const QString& title) {
        setText(title);
        setFont(T::sans(12, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        // The height covers the text line, about 11 outside the dashed frame and about 11 inside
        // it, above and below. With a text height of 15 the button is 59 tall, and the frame,
        // inset by 11.5 on each side, is 36.
        setFixedHeight(QFontMetrics(font()).height() + 22 + 22);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(T::border, 1);
        // Dash lengths count in pen widths, so with a pen of 1 this gives 5 pixels drawn and 4
        // left out.
        pen.setDashPattern({5, 4});
        painter.setPen(pen);
        painter.drawRoundedRect(QRectF(rect()).adjusted(11.5, 11.5, -11.5, -11.5), 10, 10);
        painter.setPen(T::textMuted);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The list has a widget and layout of its own because bindList empties the whole layout it is
// given. The import button and the message are added to the group beside it and so survive a
// rebuild of the rows.
QWidget* configuredKeysGroup(SettingsScreen& screen, SettingsPageView* page) {
    auto& state = screen.state();
    auto* group = new SettingsGroup(screen.text("Chei configurate"));
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    group->addContent(list);
    bindList<SSHConfiguredKeyEntry>(
        page, listLayout, [&state] { return state.configuredSSHKeys(); },
        [&screen](const SSHConfiguredKeyEntry& entry, bool isLast) { return configuredKeyRow(screen, entry, isLast); },
        [&screen] {
            return emptyState(screen, "Nu există chei private configurate.",
                              "Cheile apar aici după import sau după ce sunt folosite de hosturile salvate.");
        });
    auto* import = new DashedImportButton(screen.text("⬆ Importă cheie existentă"));
    import->setObjectName(QStringLiteral("settings.sshKey.import"));
    QObject::connect(import, &QAbstractButton::clicked, import, [&state] {
        // When the chooser gives no path, nothing is imported and the message stays as it was.
        if (const auto path = state.chooseSSHKeyFile("~/.ssh")) state.importSSHPrivateKey(*path);
    });
    group->addContent(import);
    auto* message = boundLabel(
        page, [&state] { return qs(state.sshKeyManagerMessage()); }, T::sans(11, QFont::DemiBold), T::textMuted,
        "settings.sshKey.message");
    message->setContentsMargins(14, 0, 14, 11);
    message->setWordWrap(true);
    // An empty message hides the label instead of showing a blank one, so its line and its bottom
    // margin take no room in the group.
    page->addRefresher([message, &state] { message->setVisible(!state.sshKeyManagerMessage().empty()); });
    group->addContent(message);
    return group;
}

QWidget* trustedHostsGroup(SettingsScreen& screen, SettingsPageView* page) {
    auto& state = screen.state();
    auto* group = new SettingsGroup(screen.text("Trusted Hosts"));
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    group->addContent(list);
    // The page offers no way to add a host here; the list only mirrors what the state remembers
    // and lets entries be removed.
    bindList<TrustedHostKeyEntry>(
        page, listLayout, [&state] { return state.trustedHostKeys(); },
        [&screen](const TrustedHostKeyEntry& entry, bool isLast) { return trustedHostRow(screen, entry, isLast); },
        [&screen] {
            return emptyState(screen, "Nu există host key-uri memorate încă.",
                              "După prima confirmare a unei conexiuni SSH, hosturile trust-uite vor apărea aici.");
        });
    return group;
}

QWidget* sshConfigGroup(SettingsScreen& screen, SettingsPageView* page) {
    auto& state = screen.state();
    auto* import = button(screen.text("Importă"), KestrixSmallButton::Style::primary, [&state] { state.chooseAndImportSSHConfig(); },
                          "settings.sshConfig.import");
    auto* row = settingsRow(screen, "🗂", "Import ~/.ssh/config", "", true, import);
    page->addRefresher([&screen, &state, row] {
        // A failure to save the hosts is looked up only when there is an import summary to go with
        // it. It then follows the summary on a line of its own; before the first import the row
        // shows its explanation instead.
        const auto& summary = state.lastSSHConfigImportSummary();
        // An import the folder refused is said with its summary.
        const auto failure = summary.empty() ? std::nullopt : state.saveFailureText(StoredData::hosts);
        row->setSubtitle(summary.empty() ? screen.text("Importă hosturi, user, port și chei implicite din config-ul local")
                                         : qs(summary + (failure ? "\n" + *failure : std::string())));
    });
    // The label is renamed from the name common to all rows to one specific to this row.
    // settingsRow has to create the subtitle label even for the empty text passed above, since the
    // result is used without a null check.
    row->findChild<QLabel*>("settings.row.subtitle")->setObjectName(QStringLiteral("settings.sshConfig.summary"));
    return settingsGroup(screen, "SSH Config", {row});
}

QWidget* sshAgentGroup(SettingsScreen& screen, SettingsPageView* page) {
    auto& state = screen.state();
    auto* refresh = button(screen.text("Refresh"), KestrixSmallButton::Style::defaultStyle,
                           [&state] { state.refreshSSHAgentStatus(); }, "settings.sshAgent.refresh");
    auto* agent = toggle(
        page, [&state] { return state.preferences().sshAgentEnabled; }, [&state](bool on) { state.setSSHAgentEnabled(on); },
        "settings.sshAgent.enabled");
    auto* statusRow = settingsRow(screen, "🤖", "ssh-agent activ", "", false, hbox({refresh, agent}, 6));
    // While the agent is switched off its status cannot be refreshed by hand, but the status line
    // is still updated. The lifetime chip below follows the same preference through its last
    // callback.
    page->addRefresher([&state, refresh, statusRow] {
        refresh->setEnabled(state.preferences().sshAgentEnabled);
        statusRow->setSubtitle(qs(state.sshAgentStatusText()));
    });
    statusRow->findChild<QLabel*>("settings.row.subtitle")->setObjectName(QStringLiteral("settings.sshAgent.status"));
    auto* lifetime = integerChip(
        page, [&state] { return state.preferences().sshAgentKeyLifetimeSeconds; },
        [&state](long long value) {
            // The clamp works on the long long before the cast narrows it. A value of 5000000000
            // therefore becomes 1000000 and not whatever remains of it after being cut down to an
            // int.
            state.setSSHAgentKeyLifetimeSeconds(static_cast<int>(std::clamp<long long>(value, -1, 1'000'000)));
        },
        SettingsNumberRange{0, 86400}, screen.text("s"), 96, "settings.sshAgent.lifetime", [&state] { return state.preferences().sshAgentEnabled; });
    return settingsGroup(screen, "SSH Agent",
                         {statusRow, settingsRow(screen, "⏱", "Expirare cheie în agent",
                                                 "0 = fără expirare; aplicată la cheile încărcate de Kestrix", true, lifetime)});
}

}  // namespace

// The order of these calls is the order on the page, below the save failure line that
// makePageFrame has already added.
SettingsPageView* makeSSHKeysPage(SettingsScreen& screen) {
    auto* page = makePageFrame(screen, SettingsPage::sshKeys);
    page->addSection(configuredKeysGroup(screen, page));
    page->addSection(trustedHostsGroup(screen, page));
    page->addSection(sshConfigGroup(screen, page));
    page->addSection(sshAgentGroup(screen, page));
    return page;
}

}  // namespace kestrix
