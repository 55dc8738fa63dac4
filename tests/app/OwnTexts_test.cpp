/*
 * Opens two live tabs on one host and checks, language by language, that the terminal's paste
 * question and the snippets' session targets are worded in the language just set. The same tabs
 * serve all rounds, so texts that stayed in the previous language would be noticed. What the
 * window says is gathered from its visible widgets, and because screens refresh through the event
 * loop, the checks poll until the wanted text appears or time runs out.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/AppWindowTestSupport.hpp"
#include "app/LiveTabsTestSupport.hpp"
#include "state/AppState.hpp"
#include "ui/terminal/TerminalTextView.hpp"

namespace kestrix::app {
namespace own_texts_test {

using window_test::LiveTabs;
using window_test::NextMessageBox;
using window_test::runUntil;
using window_test::settle;

// Every text a label, button or list on view shows.
std::vector<std::string> shownTexts(QWidget& window) {
    std::vector<std::string> shown;
    for (auto* label : window.findChildren<QLabel*>()) {
        if (label->isVisible()) shown.push_back(label->text().toStdString());
    }
    for (auto* button : window.findChildren<QAbstractButton*>()) {
        if (button->isVisible()) shown.push_back(button->text().toStdString());
    }
    for (auto* list : window.findChildren<QComboBox*>()) {
        if (!list->isVisible()) continue;
        // All entries of a list count, not just the selected one, so a target is found without
        // opening the list.
        for (int index = 0; index < list->count(); ++index) shown.push_back(list->itemText(index).toStdString());
    }
    return shown;
}

bool showsText(QWidget& window, const std::string& wanted) {
    const auto shown = shownTexts(window);
    // A part of a text is enough, so "lab · session 1" also matches inside a longer entry.
    return std::any_of(shown.begin(), shown.end(), [&](const std::string& text) { return text.find(wanted) != std::string::npos; });
}

// Two tabs of one host: the paste question of the terminal and the snippets' session targets are worded in the
// window's language, switched back and forth.
TEST(OwnTexts, ThePasteQuestionAndTheSnippetTargetsFollowTheLanguage) {
    LiveTabs tabs;
    // A fatal failure inside open() returns only from open(); this wrapper stops the test as well.
    ASSERT_NO_FATAL_FAILURE(tabs.open(2));
    auto& state = tabs.state();
    const struct {
        AppLanguage language;
        const char* code;
        QString question;
        std::string target;
    } cases[] = {
        {AppLanguage::english, "en", QStringLiteral("The clipboard holds 3 lines. Send it only if you have checked its content."),
         "lab · session 1"},
        {AppLanguage::german, "de",
         QStringLiteral("Die Zwischenablage enthält 3 Zeilen. Sende sie nur, wenn du den Inhalt geprüft hast."), "lab · Sitzung 1"},
        {AppLanguage::romanian, "ro", QStringLiteral("Clipboardul conține 3 linii. Trimite doar dacă ai verificat conținutul."),
         "lab · sesiunea 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        state.setAppLanguage(c.language);
        state.navigate(AppRoute::terminal, tabs.host.id);
        // The terminal view may appear only after some turns of the event loop, and it is used
        // without a null check below.
        ASSERT_TRUE(runUntil([&] { return tabs.terminalView() != nullptr; }));
        settle();
        // Two line breaks make three lines, the number each expected question names.
        QApplication::clipboard()->setText(QStringLiteral("echo a\necho b\necho c"));
        // Enter takes the default, Paste: the three echo lines run.
        NextMessageBox box(std::string("app-paste-question-") + c.code);
        // The box watcher exists before the key is pressed, so it is ready when the question
        // opens.
        QTest::keyClick(tabs.terminalView()->canvas(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(runUntil([&] { return box.answered; }));
        EXPECT_TRUE(box.text.contains(c.question)) << box.text.toStdString();
        settle();

        state.navigate(AppRoute::snippets);
        EXPECT_TRUE(runUntil([&] { return showsText(tabs.window(), c.target); }, std::chrono::seconds(10)))
            << [&] {
                   // Runs only when the check fails, and lists the shown texts containing "lab" to
                   // tell a wrong wording from a missing target.
                   std::string found;
                   for (const auto& text : shownTexts(tabs.window())) {
                       if (text.find("lab") != std::string::npos) found += "\"" + text + "\" ";
                   }
                   return found;
               }();
        window_test::saveSettledScreenshot(tabs.window(), std::string("app-snippet-targets-") + c.code);
    }
}

}  // namespace own_texts_test
}  // namespace kestrix::app
