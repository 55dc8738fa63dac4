/*
 * Shows the diagnostics panel in a real window, hides it through its parent, and changes the
 * session and the language meanwhile. The panel must leave its texts alone while hidden, catch up
 * as part of being shown, and then follow the session again. A signal spy on one value's document
 * tells "not touched" apart from "set to the same text".
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "session/TerminalSessionFixture.hpp"
#include "ui/shell/ShellAppTestSupport.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/terminal/SessionDiagnosticsPanel.hpp"

namespace kestrix {
namespace {

// Handling one round of events can queue further ones, such as a layout after an update, so
// several passes are made.
void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// A missing title gives a placeholder that matches no expected text, so the comparison fails
// instead of a null pointer being read.
QString titleText(const SessionDiagnosticsPanel& panel) {
    const auto* title = panel.findChild<QLabel*>("sessionDiagnostics.title");
    return title ? title->text() : QString("<missing title>");
}

// The panel sits in a slot of a shown window, as in the information panel; the slot is hidden and shown again.
TEST(SessionDiagnosticsPanel, AHiddenPanelLaysNothingOutAndShowsTheCurrentStateWhenShown) {
    test::ShellAppState app;
    test::OfflineTerminalSession offline;
    // Three of the four lines contain "needle" and one contains "other", which gives the "/ 3" and
    // "/ 1" totals checked below.
    for (const char* line : {"needle one", "other", "needle two", "needle three"}) {
        offline.session->appendSessionLine(line, TerminalBuffer::Line::Kind::output);
    }
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* slot = new QWidget(&window);
    layout->addWidget(slot);
    auto* slotLayout = new QVBoxLayout(slot);
    auto* panel = new SessionDiagnosticsPanel(*app.state, offline.session, slot);
    slotLayout->addWidget(panel);
    window.resize(240, 1200);
    window.show();
    settle();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->valueText("Search").toStdString(), "—");
    EXPECT_EQ(titleText(*panel).toStdString(), "SSH DEBUG");

    // The slot is hidden, not the panel itself, so the panel has to notice that it became
    // invisible through its parent.
    slot->hide();
    settle();
    const auto* search = panel->findChild<QTextEdit*>("sessionDiagnostics.value.Search");
    ASSERT_TRUE(search);
    // Attached after the hide has settled, so edits made before that are not counted.
    QSignalSpy edits(search->document(), &QTextDocument::contentsChanged);
    offline.session->setTerminalSearchQuery("needle");
    offline.session->selectNextSearchMatch();
    app.state->setAppLanguage(AppLanguage::german);
    settle();
    EXPECT_EQ(edits.count(), 0) << "the hidden panel set its values";
    EXPECT_EQ(panel->valueText("Search").toStdString(), "—");
    EXPECT_EQ(titleText(*panel).toStdString(), "SSH DEBUG");

    // Shown again, it has the session's state before anything is painted.
    slot->show();
    // There is deliberately no settle between showing the slot and this check: the values must
    // already be current when show() returns. The session's match index counts from zero, hence
    // the added one.
    EXPECT_EQ(panel->valueText("Search").toStdString(),
              std::to_string(offline.session->selectedSearchMatchIndex() + 1) + " / 3");
    EXPECT_EQ(titleText(*panel).toStdString(), "SSH-DEBUG");
    settle();

    // Shown, it follows the session as before.
    offline.session->setTerminalSearchQuery("other");
    settle();
    EXPECT_EQ(panel->valueText("Search").toStdString(), "1 / 1");
    test::saveScreenshot(window, "terminal-diagnostics-shown-again");
}

}  // namespace
}  // namespace kestrix
