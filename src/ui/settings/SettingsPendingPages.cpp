/*
 * Builds the assistant and backup pages from the shared page frame alone, with no sections of
 * their own.
 */
#include "ui/settings/SettingsPageKit.hpp"
#include "ui/settings/SettingsPages.hpp"

namespace kestrix {

SettingsPageView* makeAssistantPage(SettingsScreen& screen) { return makePageFrame(screen, SettingsPage::assistant); }
SettingsPageView* makeBackupPage(SettingsScreen& screen) { return makePageFrame(screen, SettingsPage::backup); }

}  // namespace kestrix
