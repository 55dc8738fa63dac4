#pragma once

#include <filesystem>

#include <QList>
#include <QUrl>

#include "ui/settings/SettingsScreenState.hpp"

namespace kestrix {

class SettingsPageView;
class SettingsScreen;

// One builder per page; each page binds its controls to the screen's state.
SettingsPageView* makeGeneralPage(SettingsScreen& screen);
SettingsPageView* makeAppearancePage(SettingsScreen& screen);
SettingsPageView* makeShortcutsPage(SettingsScreen& screen);
SettingsPageView* makeUpdatesPage(SettingsScreen& screen);
SettingsPageView* makeAssistantPage(SettingsScreen& screen);
SettingsPageView* makeRecordingsPage(SettingsScreen& screen);
SettingsPageView* makeAlertsPage(SettingsScreen& screen);
SettingsPageView* makeSSHKeysPage(SettingsScreen& screen);
SettingsPageView* makeNetworkPage(SettingsScreen& screen);
SettingsPageView* makeBackupPage(SettingsScreen& screen);
SettingsPageView* makeLanguagePage(SettingsScreen& screen);
SettingsPageView* makeAboutPage(SettingsScreen& screen);

// A drop on the backup page's import zone: the first dropped file goes to requestBackupImport; a drop
// without a local file is refused. False when nothing was or will be imported.
bool importDroppedBackup(SettingsScreen& screen, const QList<QUrl>& urls);
// Imports the file as the switch says; with overwrite on, a window-modal question naming what would be
// replaced comes first and only its confirm button imports. True when the merge succeeded or the question
// was asked; false when the file was refused.
bool requestBackupImport(SettingsScreen& screen, const std::filesystem::path& file);

// The empty page with the page's header.
SettingsPageView* makePageFrame(SettingsScreen& screen, SettingsPage page);

}  // namespace kestrix
