#include "ui/settings/SettingsPageKit.hpp"
#include "ui/settings/SettingsPages.hpp"

namespace kestrix {

SettingsPageView* makeUpdatesPage(SettingsScreen& screen) { return makePageFrame(screen, SettingsPage::updates); }
SettingsPageView* makeAssistantPage(SettingsScreen& screen) { return makePageFrame(screen, SettingsPage::assistant); }
SettingsPageView* makeRecordingsPage(SettingsScreen& screen) { return makePageFrame(screen, SettingsPage::recordings); }
SettingsPageView* makeAlertsPage(SettingsScreen& screen) { return makePageFrame(screen, SettingsPage::alerts); }
SettingsPageView* makeSSHKeysPage(SettingsScreen& screen) { return makePageFrame(screen, SettingsPage::sshKeys); }
SettingsPageView* makeBackupPage(SettingsScreen& screen) { return makePageFrame(screen, SettingsPage::backup); }
SettingsPageView* makeAboutPage(SettingsScreen& screen) { return makePageFrame(screen, SettingsPage::about); }

}  // namespace kestrix
