/*
 * Walks the whole window, then each settings page, in Romanian, English and German, and looks at
 * the texts then on show. The first test searches them for lookup keys that were never translated;
 * the second also requires each page to differ from its Romanian form. Both change language and
 * page through one live state, so texts must follow a switch without a new window.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QRegularExpression>

#include "SettingsTestState.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/StandardShellParts.hpp"

namespace kestrix {
namespace {

using test::SettingsFixture;

// The texts a user sees now under `root`: labels and buttons that are shown.
std::set<QString> shownTexts(const QWidget& root) {
    // Visibility is asked relative to the root, so pages hidden behind the current one are left
    // out. A set merges repeated texts: comparing two results says nothing about how often a text
    // is shown.
    std::set<QString> texts;
    for (auto* label : root.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&root) && !label->text().isEmpty()) texts.insert(label->text());
    }
    for (auto* button : root.findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(&root) && !button->text().isEmpty()) texts.insert(button->text());
    }
    return texts;
}

// A lookup key that reached the screen untranslated, such as "update.status.checking".
bool isRawKey(const QString& text) {
    // Needs a lower-case start and at least one dot between parts without blanks, so "Local Only"
    // passes. A host name such as "example.com" would match too, so data shown on these pages must
    // not look like that.
    static const QRegularExpression key(QStringLiteral("^[a-z][A-Za-z0-9]*(\\.[A-Za-z0-9]+)+$"));
    return key.match(text).hasMatch();
}

TEST(LanguageWalk, EveryRouteAndSettingsPageShowsNoRawKeyInAnyLanguage) {
    SettingsFixture f;
    // The fixture's own settings screen goes first; the shell built next brings its own views over
    // the same state.
    f.screen.reset();
    AppShellView shell(*f.state, standardShellParts());
    shell.resize(1280, 820);
    shell.show();
    f.settle();
    for (const auto language : {AppLanguage::romanian, AppLanguage::english, AppLanguage::german}) {
        f.state->setAppLanguage(language);
        for (const auto route : allCases<AppRoute>()) {
            SCOPED_TRACE(std::string(rawValue(language)) + " " + std::string(rawValue(route)));
            f.state->setRoute(route);
            f.settle();
            for (const auto& text : shownTexts(shell)) EXPECT_FALSE(isRawKey(text)) << text.toStdString();
        }
    }
}

TEST(LanguageWalk, EverySettingsPageChangesItsFixedTextsWithTheLanguage) {
    SettingsFixture f;
    std::map<SettingsPage, std::set<QString>> romanian;
    // Romanian has to come first: the other two languages are compared with the texts stored in
    // its round.
    for (const auto language : {AppLanguage::romanian, AppLanguage::english, AppLanguage::german}) {
        f.state->setAppLanguage(language);
        f.settle();
        for (const auto& group : settingsSidebarGroups()) {
            for (const auto& item : group.items) {
                SCOPED_TRACE(std::string(rawValue(language)) + " " + std::string(rawValue(item.page)));
                f.open(item.page);
                const auto texts = shownTexts(*f.screen);
                for (const auto& text : texts) EXPECT_FALSE(isRawKey(text)) << text.toStdString();
                if (language == AppLanguage::romanian) {
                    romanian[item.page] = texts;
                    // The Romanian round only fills the map; comparing it with itself would fail.
                    continue;
                }
                // The page's header and captions are in the new language.
                const auto* title = f.screen->pageView()->findChild<QLabel*>("settings.page.title");
                const auto* subtitle = f.screen->pageView()->findChild<QLabel*>("settings.page.subtitle");
                // The subtitle must be new in each language. The title only labels a failure,
                // since a title may be the same word in two languages.
                EXPECT_FALSE(romanian[item.page].contains(subtitle->text())) << subtitle->text().toStdString();
                EXPECT_NE(texts, romanian[item.page]) << title->text().toStdString();
                if (item.page == SettingsPage::general) f.shoot(std::string("general-") + std::string(rawValue(language)));
            }
        }
    }
}

}  // namespace
}  // namespace kestrix
