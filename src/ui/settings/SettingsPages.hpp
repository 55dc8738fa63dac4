#pragma once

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

// A drop on the backup page's import zone: the first dropped file is imported (merged, or replacing with
// the overwrite switch on); a drop without a local file is refused. True when the import succeeded.
bool importDroppedBackup(SettingsScreen& screen, const QList<QUrl>& urls);

// The empty page with the page's header.
SettingsPageView* makePageFrame(SettingsScreen& screen, SettingsPage page);

}  // namespace kestrix
