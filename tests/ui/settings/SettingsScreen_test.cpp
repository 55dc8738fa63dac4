/*
 * Tests the frame around the settings pages: page identifiers, number formatting, switching pages,
 * scrolling, page width and the accent colour. The two state tests call plain functions and need
 * no screen, while the others build a fixture, change it, settle and then read the widgets. The
 * sidebar's group table serves as the list of pages to visit.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "SettingsTestState.hpp"
#include "ui/settings/SettingsScreenState.hpp"
#include "ui/widgets/KestrixToggle.hpp"

namespace kestrix {
namespace {

using test::SettingsFixture;

// A missing title label gives an empty string, so the comparison fails with a message instead of
// crashing on a null pointer.
QString pageTitle(const SettingsFixture& f) {
    auto* label = f.screen->pageView()->findChild<QLabel*>("settings.page.title");
    return label ? label->text() : QString();
}

// The sidebar items drawn as selected.
std::vector<std::string> highlightedItems(const SettingsFixture& f) {
    // A page listed in two groups would be named twice, so comparing with a one-element list also
    // rules out duplicates.
    std::vector<std::string> names;
    for (const auto& group : settingsSidebarGroups()) {
        for (const auto& item : group.items) {
            if (item.page == f.screen->page()) names.emplace_back(rawValue(item.page));
        }
    }
    return names;
}

TEST(SettingsScreenState, PagesComeOnlyFromTheirTwelveRawValues) {
    int count = 0;
    for (const auto& group : settingsSidebarGroups()) {
        for (const auto& item : group.items) {
            EXPECT_EQ(fromRawValue<SettingsPage>(rawValue(item.page)), item.page);
            ++count;
        }
    }
    EXPECT_EQ(count, 12);
    // Near misses: wrong case, an underscore and a trailing blank. None may convert, so the match
    // is exact, without trimming or case folding.
    for (const char* text : {"", "General", "ssh_keys", "about "}) EXPECT_FALSE(fromRawValue<SettingsPage>(text)) << text;
}

TEST(SettingsScreenState, NumberFieldsUseTheSystemLocaleWithoutGrouping) {
    // Fixed locales keep the result independent of the machine's settings. They differ in the
    // decimal sign: 12.5 is written "12.5" in one and "12,5" in the other.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale romanian(QLocale::Romanian, QLocale::Romania);
    EXPECT_EQ(integerFieldText(20000, english), "20000");
    EXPECT_EQ(integerFieldText(20000, romanian), "20000");
    EXPECT_EQ(decimalFieldText(12.5, 1, english), "12.5");
    EXPECT_EQ(decimalFieldText(12.5, 1, romanian), "12,5");
    EXPECT_EQ(decimalFieldText(1.65, 2, english), "1.65");
    EXPECT_EQ(parseDecimalFieldText("12,5", romanian), 12.5);
    EXPECT_EQ(parseIntegerFieldText(" 14 ", english), 14);
    // Text that isn't a number gives an empty result instead of 0, and so does an empty field.
    EXPECT_FALSE(parseIntegerFieldText("fourteen", english));
    EXPECT_FALSE(parseDecimalFieldText("", english));
}

TEST(SettingsScreen, StartsOnGeneralAndSwitchesPagesFromTheSidebar) {
    SettingsFixture f;
    EXPECT_EQ(f.screen->page(), SettingsPage::general);
    EXPECT_EQ(pageTitle(f), "General");
    f.shoot("general");
    for (const auto& group : settingsSidebarGroups()) {
        for (const auto& item : group.items) {
            f.open(item.page);
            EXPECT_EQ(f.screen->page(), item.page);
            EXPECT_EQ(pageTitle(f).toStdString(), f.state->localizedText(settingsPageHeader(item.page).title));
            EXPECT_EQ(highlightedItems(f), std::vector<std::string>{std::string(rawValue(item.page))});
        }
    }
}

TEST(SettingsScreen, AnotherPageOpensAtItsTop) {
    SettingsFixture f;
    // Short enough that the second page scrolls too.
    f.screen->resize(1100, 450);
    f.settle();
    f.open(SettingsPage::assistant);
    auto* bar = f.find<QScrollArea>("settings.pageScroll")->verticalScrollBar();
    // Guards the test: on a page with nothing to scroll the bar is at 0 anyway, and the final
    // check would prove nothing. The second page is checked for the same reason.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    f.open(SettingsPage::backup);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
}

TEST(SettingsScreen, PageKeepsItsWidthOnWideWindowsAndFollowsNarrowOnes) {
    SettingsFixture f;
    f.screen->resize(1600, 800);
    f.settle();
    auto* container = f.find<QWidget>("settings.pageContainer");
    EXPECT_EQ(container->width(), 860);
    // The left edge is at 211, so at a width of 1600 the container ends at 1071 and the remaining
    // space stays on its right.
    EXPECT_EQ(container->mapTo(f.screen.get(), QPoint(0, 0)).x(), 185 + 26);
    f.screen->resize(900, 800);
    f.settle();
    // From 211 on, a width of 900 leaves only 689, less than the usual 860, so the container has
    // to shrink.
    EXPECT_LT(container->width(), 860);
}

TEST(SettingsScreen, SidebarHighlightFollowsTheAccentAtOnce) {
    SettingsFixture f;
    auto* general = f.find<QWidget>("settings.sidebar.general");
    // The screen starts on the general page, so this item is the highlighted one. Its picture is
    // taken before the change and compared afterwards without reopening the page.
    const auto before = general->grab().toImage();
    f.state->setAppearanceAccentChoice(3);
    f.settle();
    EXPECT_NE(general->grab().toImage(), before);
    EXPECT_EQ(KestrixTheme::accent(), KestrixTheme::rgb(0xEF4444));
}

}  // namespace
}  // namespace kestrix
