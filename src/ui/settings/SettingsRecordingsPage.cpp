/*
 * Builds the recordings page as a single group: the capture switch, the storage folder row and the
 * retention chip. The switch and the folder row read their values from the state through callbacks
 * held by the page, and clicks call straight back into the state. Those callbacks keep a reference
 * to the state, so it must outlive the page.
 */
#include <QHBoxLayout>
#include <QLabel>

#include "ui/settings/SettingsPageKit.hpp"
#include "ui/settings/SettingsPages.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace {

constexpr int recordingRetentionDays = 90;
constexpr int storageLabelWidth = 280;

// "Loc stocare": the label block beside the folder and its buttons, or above them when the row is narrow.
QWidget* recordingsStorageRow(SettingsScreen& screen, SettingsPageView* page) {
    auto& state = screen.state();
    auto* label = rowLabelBlock(screen, "💾", "Loc stocare", "Directorul în care sunt păstrate înregistrările");
    auto* folder = new FolderPathBox;
    folder->setObjectName(QStringLiteral("settings.recordings.folder"));
    auto* choose = button(screen.text("Alege"), KestrixSmallButton::Style::primary, [&state] { state.chooseRecordingsFolder(); },
                          "settings.recordings.choose");
    auto* reset = button(screen.text("Default"), KestrixSmallButton::Style::defaultStyle,
                         [&state] { state.resetRecordingsFolder(); }, "settings.recordings.default");
    reset->setDisabledOpacity(0.45);
    // The path gives up width before the buttons do.
    for (auto* fixed : {choose, reset}) fixed->setMinimumWidth(fixed->sizeHint().width());
    auto* controls = hbox({folder, choose, reset}, 6);
    // Default is enabled only while a folder override is set, since without one there is nothing
    // to reset. The path itself comes from the recording store, so it is shown with or without an
    // override.
    page->addRefresher([&state, folder, reset] {
        folder->setPath(qs(state.recordingStore().recordingsDirectory().string()));
        reset->setEnabled(state.storageFolderLocations().recordingsStorageDirectoryOverrideURL().has_value());
    });
    // The first callback gives the width the side-by-side form needs: the label, the gap and the
    // least the controls can shrink to. Controls with a minimum of 300 need 280 + 16 + 300 = 596.
    auto* row = new SettingsAdaptiveRow(
        label, controls, 16, 10, 30,
        [controls] { return storageLabelWidth + 16 + controls->minimumSizeHint().width(); },
        [label](bool wide) {
            if (wide) {
                label->setFixedWidth(storageLabelWidth);
            } else {
                // A fixed width sets both the minimum and the maximum, so both have to be released
                // here. Otherwise the label would stay 280 wide after the row turns narrow.
                label->setMinimumWidth(0);
                label->setMaximumWidth(QWIDGETSIZE_MAX);
            }
        });
    row->setObjectName(QStringLiteral("settings.recordings.storageRow"));
    row->setContentsMargins(14, 11, 14, 11);
    row->setDivider(true);
    return row;
}

}  // namespace

SettingsPageView* makeRecordingsPage(SettingsScreen& screen) {
    auto& state = screen.state();
    auto* page = makePageFrame(screen, SettingsPage::recordings);
    auto* capture = toggle(
        page, [&state] { return state.viewFlags().isRecordingOn; }, [&state](bool on) { storeRecordingCapture(state, on); },
        "settings.recordings.capture");
    auto* retention = valueChip(qs(state.localizedFormat("recordings.retention.days", {std::int64_t{recordingRetentionDays}})),
                                "settings.recordings.retention");
    page->addSection(settingsGroup(
        screen, "Înregistrare",
        {settingsRow(screen, "⏺", "Înregistrare automată", "Înregistrează toate sesiunile SSH", false, capture),
         recordingsStorageRow(screen, page),
         settingsRow(screen, "🗓", "Retenție automată", "Ștergere după perioada setată", true, retention)}));
    return page;
}

}  // namespace kestrix
