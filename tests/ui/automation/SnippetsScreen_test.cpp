/*
 * Drives the real snippets screen through clicks, menus, key events and message boxes, and checks
 * both what it shows and what it leaves in the application state. OfflineSnippets supplies a state
 * without network for the layout, editor, filter and delete tests. LiveSnippets and
 * TypedLineSnippets connect to an sshd started for the test, so a run is proved by a file on disk
 * or by output in the terminal. Changes settle through the event loop, which is why the helpers
 * pump it before reading cards. Questions that block are answered by timers or answers queued
 * before the action that opens them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QKeyEvent>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "peers/SSHDPeer.hpp"
#include "peers/TemporaryAccount.hpp"
#include "platform/Base64.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHost.hpp"
#include "ssh/transport/SSHCrypto.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/automation/SnippetsScreen.hpp"
#include "ui/forwarding/PortForwardScreen.hpp"
#include "ui/shell/ShellBarsTestState.hpp"
#include "ui/terminal/TerminalTextView.hpp"
#include "ui/terminal/TerminalViewRepresentable.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixCompactSelectLabel.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

using Runner = test::ShellBarsState;
using Kind = Snippet::HostKind;

// Here a larger updated value means older, since it is subtracted from the base. With the default
// 0 the snippets share one time, and the list falls back to title order. The category is system
// for all of them, which the category filter test relies on.
Snippet librarySnippet(std::string title, std::string command, std::vector<Kind> kinds = {Kind::linux},
                       bool confirm = false, bool favorite = false, double updated = 0) {
    Snippet made;
    made.id = UUID::random();
    made.title = std::move(title);
    made.command = std::move(command);
    made.category = Snippet::Category::system;
    made.supportedHostKinds = std::move(kinds);
    made.requiresConfirmation = confirm;
    made.isFavorite = favorite;
    // Static, so all snippets of a run count from one instant and equal arguments give equal
    // times. It lies 120 seconds back, so a snippet stamped during a test is newer than the stored
    // ones.
    static const double base = Date::now().secondsSinceReferenceDate - 120;
    made.createdAt = made.updatedAt = Date{base - updated};
    return made;
}

// The screen on a window of its own over a state; animations off.
struct ShownSnippets {
    explicit ShownSnippets(AppState& state) {
        // Set before the screen is built, so that checks and screenshots do not catch a transition
        // halfway.
        KestrixTheme::setAnimationsEnabled(false);
        screen = std::make_unique<SnippetsScreen>(state);
        screen->resize(1100, 720);
        screen->show();
        Runner::settle();
    }

    // Lets pending updates finish, then searches the cards by their title label. Returns null when
    // the current filters show no such card, and the first match if two titles are equal.
    SnippetCard* card(const QString& title) const {
        Runner::settle();
        for (auto* card : screen->cards()) {
            if (card->findChild<QLabel*>("snippetTitle")->text() == title) return card;
        }
        return nullptr;
    }

    QStringList cardTitles() const {
        Runner::settle();
        QStringList titles;
        for (auto* card : screen->cards()) titles << card->findChild<QLabel*>("snippetTitle")->text();
        return titles;
    }

    // An empty string means that no feedback line is shown, so tests can compare without checking
    // the optional first.
    QString feedback() const { return screen->feedback() ? QString::fromStdString(screen->feedback()->message) : QString(); }

    std::unique_ptr<SnippetsScreen> screen;
};

// A state without network and with a clipboard the test can read. host and clipboard are declared
// before fixture because members are built in declaration order and the fixture's initialiser uses
// both.
struct OfflineSnippets {
    OfflineSnippets()
        : fixture({host}, [this](AppStateDependencies& dependencies) {
              test::withoutNetwork(dependencies);
              dependencies.clipboard = clipboard;
          }) {}
    AppState& state() { return *fixture.state; }
    // Replaces the whole library through updateSnippets, so a screen that is already open shows
    // the new list once the events have settled.
    void store(std::vector<Snippet> snippets) {
        state().updateSnippets([&](std::vector<Snippet>& all) { all = std::move(snippets); });
    }

    Host host = test::shellHost("web");
    std::shared_ptr<test::TestClipboard> clipboard = std::make_shared<test::TestClipboard>();
    Runner fixture;
};

TEST(SnippetsScreen, EmptyLibraryAndEmptyFiltersSayWhatToDo) {
    OfflineSnippets offline;
    offline.store({});
    ShownSnippets shown(offline.state());
    auto& screen = *shown.screen;
    // The empty state has two forms: a library with nothing in it offers no reset button, while
    // filters that match nothing do offer one, checked further down.
    EXPECT_FALSE(screen.emptyState()->isHidden());
    EXPECT_EQ(screen.findChild<QLabel*>("snippetEmptyTitle")->text(), "Nu există snippets încă");
    EXPECT_TRUE(screen.findChild<QWidget*>("snippetResetFilters")->isHidden());
    // No terminal tab: the target menu says so and the chip asks for a choice.
    EXPECT_EQ(screen.targetMenuLabel()->text(), "Run on…");
    // The single entry is a disabled notice, so there is nothing to pick by mistake.
    ASSERT_EQ(screen.targetMenu()->actions().size(), 1);
    EXPECT_EQ(screen.targetMenu()->actions()[0]->text(), "Nicio sesiune SSH deschisă");
    EXPECT_FALSE(screen.targetMenu()->actions()[0]->isEnabled());
    EXPECT_TRUE(screen.targetChipText()->text().contains("Alege explicit sesiunea target din `Run on`."));
    test::saveScreenshot(screen, "snippets-empty");

    offline.store({librarySnippet("Disk", "df -h"), librarySnippet("Uptime", "uptime")});
    Runner::settle();
    EXPECT_EQ(shown.cardTitles(), (QStringList{"Disk", "Uptime"}));
    screen.setSearch("nothing like this");
    EXPECT_EQ(shown.cardTitles(), QStringList{});
    EXPECT_EQ(screen.findChild<QLabel*>("snippetEmptyTitle")->text(), "Niciun snippet pentru filtrele curente");
    EXPECT_EQ(screen.countLabel()->text(), "2");  // the whole library, not the filtered list
    auto* reset = screen.findChild<QAbstractButton*>("snippetResetFilters");
    ASSERT_FALSE(reset->isHidden());
    // The reset must clear the filters themselves and not just show the cards again, hence the
    // check on isActive after it.
    reset->click();
    EXPECT_EQ(shown.cardTitles(), (QStringList{"Disk", "Uptime"}));
    EXPECT_FALSE(screen.filters().isActive());
}

TEST(SnippetsScreen, CardsShowTextsVerbatimWithBadgesMenusAndFavourites) {
    OfflineSnippets offline;
    // Logs is the favourite and comes first. The other two are ordered by time: Wipe has offset 0,
    // and Pods is 10 seconds older.
    offline.store({librarySnippet("<b>Wipe</b> & co", "rm -rf /tmp/<i>cache</i>", {Kind::linux, Kind::docker}, true),
                   librarySnippet("Logs", "journalctl -n 50 -u nginx\nsecond line\nthird line", {Kind::linux}, false, true),
                   librarySnippet("Pods", "kubectl get pods", {Kind::kubernetes}, false, false, 10)});
    ShownSnippets shown(offline.state());
    auto& screen = *shown.screen;
    EXPECT_EQ(shown.cardTitles(), (QStringList{"Logs", "<b>Wipe</b> & co", "Pods"}));
    auto* wipe = shown.card("<b>Wipe</b> & co");
    ASSERT_NE(wipe, nullptr);
    // With automatic text format a QLabel would render the tags as bold or italic text, so the
    // format is checked along with the string.
    EXPECT_EQ(wipe->findChild<QLabel*>("snippetTitle")->textFormat(), Qt::PlainText);
    EXPECT_EQ(wipe->findChild<QLabel*>("snippetCommand")->text(), "rm -rf /tmp/<i>cache</i>");
    EXPECT_EQ(wipe->findChild<QLabel*>("snippetCommand")->textFormat(), Qt::PlainText);
    QStringList badges;
    for (auto* chip : wipe->findChildren<SnippetBadgeChip*>()) badges << chip->text();
    EXPECT_EQ(badges, (QStringList{"DESTRUCT", "CONFIRM", "LINUX", "DOCKER"}));
    // The action buttons stay hidden until the card is hovered or selected.
    EXPECT_FALSE(wipe->actionsShown());
    EXPECT_EQ(wipe->overflowMenuTexts(), (QStringList{"Adaugă la Favorites", "Edit", "Copiază în clipboard",
                                                      "Trimite în Multi-Exec", "Delete"}));
    EXPECT_EQ(wipe->contextMenuTexts(),
              (QStringList{"Rulează pe sesiunea selectată", "Pune în input terminal", "Copiază în clipboard",
                           "Adaugă la Favorites", "Trimite în Multi-Exec", "Edit", "Delete"}));
    EXPECT_FALSE(wipe->contextMenu()->actions()[0]->isEnabled());  // no target chosen
    EXPECT_FALSE(wipe->runButton()->isEnabled());
    EXPECT_EQ(wipe->runButton()->toolTip(), "Alege sesiunea target din `Run on` înainte să rulezi.");
    EXPECT_EQ(shown.card("Logs")->overflowMenuTexts()[0], "Scoate din Favorites");

    // A click selects and shows the actions; a double click on a snippet that cannot run sends nothing.
    QTest::mouseClick(wipe, Qt::LeftButton, {}, QPoint(30, 12));
    Runner::settle();
    // The card is looked up again after the click instead of relying on the earlier pointer. The
    // test on hover and selection below checks that the card object itself stays.
    wipe = shown.card("<b>Wipe</b> & co");
    EXPECT_EQ(screen.selectedSnippetID(), offline.state().snippets()[0].id);
    EXPECT_TRUE(wipe->actionsShown());
    // With no target chosen the double click is ignored without a warning, so the feedback stays
    // empty.
    QTest::mouseDClick(wipe, Qt::LeftButton, {}, QPoint(30, 12));
    EXPECT_EQ(shown.feedback(), "");

    // Marking as favourite stamps the time, so it goes to the top.
    shown.card("Pods")->overflowMenu()->actions()[0]->trigger();
    Runner::settle();
    EXPECT_EQ(shown.feedback(), "Snippet adăugat la Favorites.");
    EXPECT_EQ(shown.cardTitles(), (QStringList{"Pods", "Logs", "<b>Wipe</b> & co"}));

    // The index counts the menu's own actions, which hold one more entry after Edit than
    // overflowMenuTexts lists. Copy is therefore 3 here and not 2, and sending to Multi-Exec is 4.
    shown.card("Logs")->overflowMenu()->actions()[3]->trigger();  // copy to the clipboard
    EXPECT_EQ(offline.clipboard->contents, "journalctl -n 50 -u nginx\nsecond line\nthird line");
    EXPECT_EQ(shown.feedback(), "Comanda a fost copiată în clipboard.");
    Runner::settle();
    test::saveScreenshot(screen, "snippets-full");

    // The quick filters through their menu.
    screen.setQuickFilter(SnippetQuickFilter::destructive);
    EXPECT_EQ(shown.cardTitles(), QStringList{"<b>Wipe</b> & co"});
    EXPECT_EQ(screen.findChild<KestrixCompactSelectLabel*>("snippetQuickFilter")->text(), "Destructive");
    screen.setQuickFilter(SnippetQuickFilter::all);
    // The quick filter is set back to all first, so the empty list comes from the category alone:
    // no snippet here is in docker, although Wipe lists docker as a host kind.
    screen.setCategory(Snippet::Category::docker);
    EXPECT_EQ(shown.cardTitles(), QStringList{});
    EXPECT_EQ(screen.findChild<KestrixCompactSelectLabel*>("snippetCategory")->text(), "Docker");

    // A narrow window moves the search and the menus to a second row; the search takes the free width.
    EXPECT_FALSE(screen.isToolbarNarrow());
    auto* search = screen.findChild<QWidget*>("snippetSearch");
    // Position of the search field in the one-row layout, kept to show that it has moved down
    // after the resize.
    const int wideTop = search->y();
    screen.resize(560, 600);
    Runner::settle();
    EXPECT_TRUE(screen.isToolbarNarrow());
    EXPECT_GT(search->y(), wideTop + 20);
    // QRect::right() is the last pixel inside, so 1 is added to reach the true edge. The remaining
    // 8 is the gap to the filter menu, which proves that the search fills the row up to it.
    EXPECT_EQ(search->geometry().right() + 1 + 8, screen.findChild<QWidget*>("snippetQuickFilter")->x());
    EXPECT_GT(search->width(), 140);
    test::saveScreenshot(screen, "snippets-narrow");
    // Going back to the wide size checks that the change of layout also works in reverse.
    screen.resize(1100, 720);
    Runner::settle();
    EXPECT_FALSE(screen.isToolbarNarrow());
}

// Hover and selection restyle the cards in place: the card that owns an open menu stays, so its menu
// works. The one card of the "Destructive" filter keeps its own height.
TEST(SnippetsScreen, CardsSurviveHoverAndSelectionAndTheirMenusOpen) {
    OfflineSnippets offline;
    offline.store({librarySnippet("Wipe", "rm -rf /tmp/cache"), librarySnippet("Logs", "journalctl -n 50")});
    ShownSnippets shown(offline.state());
    auto& screen = *shown.screen;
    // A QPointer turns null when its widget is destroyed, so the assertions further down notice a
    // card that was deleted and built again.
    QPointer<SnippetCard> wipe = shown.card("Wipe");
    QPointer<SnippetCard> logs = shown.card("Logs");
    ASSERT_TRUE(wipe && logs);
    QTest::mouseClick(wipe, Qt::LeftButton, {}, QPoint(30, 12));
    // Hover is simulated by sending the event straight to the card, which does not depend on where
    // the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(logs, &enter);
    Runner::settle();
    ASSERT_TRUE(wipe && logs) << "a card was made again on hover or selection";
    EXPECT_EQ(shown.card("Wipe"), wipe.data());
    // Both show their actions at once, Wipe because it is selected and Logs because it is hovered.
    EXPECT_TRUE(wipe->actionsShown());
    EXPECT_TRUE(logs->actionsShown());

    // The overflow menu opens from its button and still triggers after the hover moved on.
    bool menuShown = false;
    // Queued before the click, so it still runs if the open menu keeps the click waiting in an
    // event loop of its own. Closing the menu at the end lets that loop finish.
    QTimer::singleShot(0, [&] {
        auto* menu = wipe->overflowMenu();
        menuShown = menu->isVisible();
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(logs, &leave);
        QApplication::processEvents();
        // Handling the leave event could destroy the card and its menu with it, so the card is
        // tested before the menu is touched.
        if (wipe && menu->isVisible()) menu->actions()[0]->trigger();
        menu->close();
    });
    QTest::mouseClick(wipe->moreButton(), Qt::LeftButton);
    Runner::settle();
    EXPECT_TRUE(menuShown);
    EXPECT_EQ(shown.feedback(), "Snippet adăugat la Favorites.");
    test::saveScreenshot(screen, "snippets-menu-after-hover");

    screen.setQuickFilter(SnippetQuickFilter::destructive);
    Runner::settle();
    auto* only = shown.card("Wipe");
    ASSERT_NE(only, nullptr);
    // The natural height depends on the width when the layout wraps, so heightForWidth is asked
    // first. A lone card stretched over the free space of the list would be far above it; 2 pixels
    // are allowed.
    const int natural = only->hasHeightForWidth() ? only->heightForWidth(only->width()) : only->sizeHint().height();
    EXPECT_LE(only->height(), natural + 2);
    for (auto* chip : only->findChildren<SnippetBadgeChip*>()) EXPECT_LE(chip->height(), chip->sizeHint().height() + 2);
    test::saveScreenshot(screen, "snippets-destructive-filter");
}

// On a short window the editor's form scrolls, so its last section and the footer stay in reach.
TEST(SnippetsScreen, TheEditorScrollsOnAShortWindow) {
    OfflineSnippets offline;
    ShownSnippets shown(offline.state());
    auto& screen = *shown.screen;
    // Low enough that the form does not fit, which the scroll bar's range above zero confirms.
    screen.resize(900, 380);
    screen.openNewEditor();
    Runner::settle();
    auto* editor = screen.editor();
    ASSERT_NE(editor, nullptr);
    auto* scroll = editor->findChild<QScrollArea*>("snippetEditorScroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(editor->saveButton()->isVisible());
    // The panel's bottom edge is mapped into the screen's coordinates: it must not lie below the
    // window, or the footer with the save button would be cut off.
    EXPECT_LE(editor->mapTo(&screen, editor->rect().bottomLeft()).y(), screen.height());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    Runner::settle();
    test::saveScreenshot(screen, "snippets-editor-short-window");
}

TEST(SnippetsScreen, TheEditorSavesItsNormalisedDraftAndEveryCancelKeepsTheLibrary) {
    OfflineSnippets offline;
    offline.store({librarySnippet("Disk", "df -h")});
    ShownSnippets shown(offline.state());
    auto& screen = *shown.screen;
    const auto before = offline.state().snippets();

    screen.findChild<QAbstractButton*>("snippetNew")->click();
    auto* editor = screen.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->findChild<QLabel*>("snippetEditorTitle")->text(), "Snippet nou");
    // A blank draft cannot be saved, yet the preview already shows the badges it would get.
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_EQ(editor->previewBadgeTitles(), (QStringList{"SAFE", "LINUX"}));
    editor->titleField()->setText("   ");
    // The command alone switches on both pills, sudo through its first word and confirmation
    // through a restart under sudo. Saving stays disabled because the title is still just blanks.
    editor->commandField()->setPlainText("  sudo systemctl restart nginx");
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->titleField()->setText("Restart <web>");
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_TRUE(editor->pill("Sudo")->isChecked());
    EXPECT_TRUE(editor->pill("Confirm")->isChecked());
    EXPECT_EQ(editor->previewBadgeTitles(), (QStringList{"SUDO", "CONFIRM", "LINUX"}));
    // DOCKER goes on before LINUX goes off, so the set of kinds is never empty here; an empty set
    // would fall back to linux.
    editor->pill("DOCKER")->click();
    editor->pill("LINUX")->click();
    editor->pill("Sudo")->click();  // the command still forces it
    EXPECT_TRUE(editor->pill("Sudo")->isChecked());
    EXPECT_EQ(editor->previewBadgeTitles(), (QStringList{"SUDO", "CONFIRM", "DOCKER"}));
    Runner::settle();
    test::saveScreenshot(screen, "snippets-editing");

    EXPECT_EQ(editor->width(), SnippetEditorPanel::panelWidth);
    editor->saveButton()->click();
    Runner::settle();
    EXPECT_EQ(screen.editor(), nullptr);
    ASSERT_EQ(offline.state().snippets().size(), 2u);
    // A new snippet is added at the front, so it is at index 0 and Disk moves to 1. The saved
    // command has lost the leading blanks typed into the field.
    const auto saved = offline.state().snippets()[0];
    EXPECT_EQ(saved.title, "Restart <web>");
    EXPECT_EQ(saved.command, "sudo systemctl restart nginx");
    EXPECT_TRUE(saved.requiresSudo);
    EXPECT_TRUE(saved.requiresConfirmation);
    EXPECT_EQ(saved.supportedHostKinds, std::vector<Kind>{Kind::docker});
    EXPECT_EQ(screen.selectedSnippetID(), saved.id);
    EXPECT_EQ(shown.feedback(), "Snippet salvat.");

    // Escape, the backdrop, the close button and "Anulează" all leave the library as it was.
    const auto library = offline.state().snippets();
    // Opens the editor on Disk, changes the title and leaves in the given way. The change matters:
    // without it an editor that wrongly saved would go unnoticed. An ASSERT that fails inside the
    // lambda returns from the lambda alone, so the later ways of cancelling still run.
    const auto editAndCancel = [&](const std::function<void()>& cancel) {
        shown.card("Disk")->overflowMenu()->actions()[1]->trigger();  // Edit
        ASSERT_NE(screen.editor(), nullptr);
        EXPECT_EQ(screen.editor()->findChild<QLabel*>("snippetEditorTitle")->text(), "Editează snippet");
        EXPECT_EQ(screen.editor()->titleField()->text(), "Disk");
        screen.editor()->titleField()->setText("Changed");
        cancel();
        Runner::settle();
        EXPECT_EQ(screen.editor(), nullptr);
        EXPECT_EQ(offline.state().snippets(), library);
    };
    editAndCancel([&] {
        // Sent directly to the overlay, so the result does not depend on which widget has the
        // focus.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(screen.editorOverlay(), &escape);
    });
    // The point lies near the overlay's corner, outside the panel, so it counts as a click on the
    // backdrop.
    editAndCancel([&] { QTest::mouseClick(screen.editorOverlay(), Qt::LeftButton, {}, QPoint(5, 5)); });
    editAndCancel([&] { screen.editor()->findChild<QAbstractButton*>("snippetEditorClose")->click(); });
    editAndCancel([&] { screen.editor()->cancelButton()->click(); });
}

TEST(SnippetsScreen, TheUpdateTimeAndTheRunQuestionFollowTheInterfaceLanguage) {
    OfflineSnippets offline;
    auto disk = librarySnippet("Disk", "df -h");
    // 180 seconds back gives the 3 minutes expected in both languages.
    disk.updatedAt = Date::now().addingSeconds(-180);
    offline.store({disk});
    ShownSnippets shown(offline.state());
    EXPECT_EQ(shown.card("Disk")->findChild<QLabel*>("snippetUpdated")->text(), "actualizat acum 3 min.");
    // No run is waiting for an answer, so there is no question to word.
    EXPECT_FALSE(shown.screen->runConfirmationMessage());
    offline.state().setAppLanguage(AppLanguage::english);
    Runner::settle();
    EXPECT_EQ(shown.screen->updatedText(disk), "updated 3 min. ago");
    // Without a target the question names the selected session in the interface language.
    std::optional<std::string> message;
    // The message exists just while the question is open, and sendToMultiExec does not return
    // before it is answered. The timer is queued ahead of the answer, so it reads the text first.
    QTimer::singleShot(0, [&] { message = shown.screen->runConfirmationMessage(); });
    test::MessageBoxAnswer answer;
    answer.answerNext("Anulează");
    disk.requiresConfirmation = true;
    shown.screen->sendToMultiExec(disk);
    EXPECT_EQ(message, "The snippet “Disk” will run on the selected session.");
    // Cancelling must leave nothing waiting for Multi-Exec.
    EXPECT_FALSE(offline.state().pendingMultiExecCommand().has_value());
}

TEST(SnippetsScreen, WithoutATargetRunWarnsInsertCopiesAndTheLineGoesAfterThreeSeconds) {
    OfflineSnippets offline;
    offline.store({librarySnippet("Disk", "df -h")});
    ShownSnippets shown(offline.state());
    auto* card = shown.card("Disk");
    // QAbstractButton::click() does nothing on a disabled button, so this shows that the run
    // button cannot get past the missing target.
    card->runButton()->click();  // disabled: nothing
    EXPECT_EQ(shown.feedback(), "");
    // Calls the screen directly, because the disabled button never gets this far, and receives the
    // warning as feedback.
    shown.screen->requestRun(offline.state().snippets()[0]);
    EXPECT_EQ(shown.feedback(), "Alege sesiunea target din `Run on` înainte să rulezi.");
    EXPECT_TRUE(shown.screen->feedback()->isWarning);
    // Taken before the click that shows the line, so a slow click cannot make three seconds look short.
    const auto shownAt = std::chrono::steady_clock::now();
    // Without a target the copy button cannot insert into a terminal, so the command goes to the
    // clipboard and the message gives the reason followed by what was done.
    shown.card("Disk")->copyButton()->click();
    EXPECT_EQ(offline.clipboard->contents, "df -h");
    EXPECT_EQ(shown.feedback(),
              "Alege sesiunea target din `Run on` înainte să rulezi. Comanda a fost copiată în clipboard.");
    ASSERT_TRUE(Runner::runUntil([&] { return !shown.screen->feedback(); }, std::chrono::seconds(6)));
    // 10 milliseconds are allowed below three seconds for a timer that fires slightly early. The
    // wait above ends at six seconds, so a line that never goes away fails there.
    EXPECT_GE(std::chrono::steady_clock::now() - shownAt, std::chrono::milliseconds(2990));
    // The whole bar has to go, not just its text, so the label's parent is checked.
    EXPECT_TRUE(shown.screen->feedbackText()->parentWidget()->isHidden());
}

TEST(SnippetsScreen, DeleteAsksFirstAndMovesTheSelectionToTheFirstShownSnippet) {
    OfflineSnippets offline;
    // The three share one update time and none is a favourite, so they are shown by title, in the
    // same order as they are stored.
    offline.store({librarySnippet("Alpha", "ls"), librarySnippet("Beta", "pwd"), librarySnippet("Gamma", "id")});
    ShownSnippets shown(offline.state());
    const auto beta = offline.state().snippets()[1];
    QTest::mouseClick(shown.card("Beta"), Qt::LeftButton, {}, QPoint(30, 12));
    ASSERT_EQ(shown.screen->selectedSnippetID(), beta.id);

    test::MessageBoxAnswer answer;
    answer.requireButton = true;
    auto* deleteAction = shown.card("Beta")->overflowMenu()->actions().back();
    // Read while the question is open: this timer is due before the answer's.
    std::optional<std::string> pendingWhileAsking;
    // Copies the title out while the question is open, because the pending snippet is cleared once
    // the answer is in.
    QTimer::singleShot(0, [&] { if (const auto& pending = shown.screen->pendingDeleteSnippet()) pendingWhileAsking = pending->title; });
    answer.answerNext("Anulează");
    deleteAction->trigger();
    EXPECT_TRUE(answer.shown);
    EXPECT_EQ(pendingWhileAsking, "Beta");
    EXPECT_FALSE(shown.screen->pendingDeleteSnippet());
    EXPECT_EQ(answer.text, "Ștergi `Beta`?");
    EXPECT_EQ(answer.informativeText, "Snippet-ul va fi eliminat definitiv.");
    EXPECT_EQ(offline.state().snippets().size(), 3u);

    answer.answerNext("Delete");
    // The second delete goes through the context menu, so both menus are shown to lead to the same
    // question.
    shown.card("Beta")->contextMenu()->actions().back()->trigger();
    ASSERT_EQ(offline.state().snippets().size(), 2u);
    EXPECT_EQ(shown.cardTitles(), (QStringList{"Alpha", "Gamma"}));
    // Beta was selected and is gone, so the selection falls to Alpha, the first snippet shown.
    EXPECT_EQ(shown.screen->selectedSnippetID(), offline.state().snippets()[0].id);
    EXPECT_EQ(shown.feedback(), "Snippet șters.");
    EXPECT_TRUE(shown.screen->feedback()->isWarning);
}

// An sshd the host logs in to with the client key, its host key trusted, and the state's sessions real.
struct LiveSnippets {
    // The initialisers of host and fixture read sshd, credentials and clipboard, so those members
    // are declared first and are ready by then. The body then stores the host key and the login
    // for that same host.
    LiveSnippets()
        : host([this] {
              auto made = test::shellHost("peer-host");
              made.address = "127.0.0.1";
              made.port = sshd.port();
              made.user = sshd.username();
              made.capabilities = std::vector<Host::Capability>{Host::Capability::linux};
              return made;
          }()),
          fixture({host}, [this](AppStateDependencies& dependencies) {
              dependencies.sshCredentialStore = credentials;
              dependencies.clipboard = clipboard;
          }) {
        // A public key line starts with the key type and the base64 key, separated by blanks, so
        // two reads are enough. The fingerprint is taken over the decoded key bytes and not over
        // the text.
        std::istringstream line(test::readFileText(sshd.hostPublicKeyPath("ed25519")));
        std::string type, base64;
        line >> type >> base64;
        // Has to carry the same address, port and user as host, since the trusted key and the
        // stored login are both filed under it.
        SSHHost login;
        login.hostname = host.address;
        login.port = static_cast<int>(host.port);
        login.username = host.user;
        fixture.hostKeys->trust(login, SSHHostKey{type, sha256Fingerprint(*decodeBase64(base64))});
        credentials->saveAuthPreference(SSHAuthMethod::Kind::privateKey, sshd.clientPrivateKeyPath().string(), login);
        // The state was built before the key was trusted and the login stored, so its connection
        // requests are made again to take them in.
        state().rebuildSSHConnectionRequests();
    }

    AppState& state() { return *fixture.state; }

    // Built by a lambda called on the spot, because the options need a field set before the peer
    // starts and a member initialiser has no room for statements.
    test::SSHDPeer sshd{[] {
        test::SSHDPeer::Options options;
        options.hostKeyTypes = {"ed25519"};
        return options;
    }()};
    test::TemporaryDirectory folder{"ui-snippets-live"};
    // Secrets stay in memory and the preferences file goes into the temporary folder, so the test
    // leaves the user's own stores alone. folder is declared first because its path is needed
    // here.
    std::shared_ptr<SSHCredentialStore> credentials = std::make_shared<SSHCredentialStore>(
        std::make_shared<InMemorySecretStore>(), folder.path() / "ssh-auth-preferences.json");
    std::shared_ptr<test::TestClipboard> clipboard = std::make_shared<test::TestClipboard>();
    Host host;
    Runner fixture;
};

TEST(SnippetsScreenPeer, RunInsertAndConfirmationReachTheChosenSessionAndReportBack) {
    LiveSnippets live;
    // The sshd runs on this machine, so a command sent over SSH creates its file where the test
    // can look for it. Each snippet touches a file of its own name, which tells exactly which of
    // them ran.
    const auto marker = live.folder.path();
    const auto touch = [&](const std::string& name) { return "touch " + (marker / name).string(); };
    live.state().updateSnippets([&](std::vector<Snippet>& all) {
        all = {librarySnippet("Touch run", touch("ran")), librarySnippet("Touch insert", touch("inserted")),
               librarySnippet("Touch confirmed", touch("confirmed"), {Kind::linux}, true),
               librarySnippet("Needs docker", "docker ps", {Kind::docker})};
    });
    // Opened before the screen is shown, so the screen finds one tab from the start.
    live.state().openHost(live.host, AppRoute::terminal, false);
    ShownSnippets shown(live.state());
    auto& screen = *shown.screen;
    // The only tab is chosen by itself.
    ASSERT_TRUE(Runner::runUntil([&] { return screen.selectedTargetTabID() == live.state().activeTabID(); },
                                 std::chrono::seconds(5)));
    Runner::settle();
    EXPECT_EQ(screen.targetMenuLabel()->text(), "peer-host");
    EXPECT_EQ(screen.targetChipText()->text(), "Trimis către peer-host");

    // Two waits, because the file can exist before the report about the run is back on the screen.
    shown.card("Touch run")->runButton()->click();
    ASSERT_TRUE(Runner::runUntil([&] { return std::filesystem::exists(marker / "ran"); }, std::chrono::seconds(30)));
    ASSERT_TRUE(Runner::runUntil([&] { return screen.feedback().has_value(); }, std::chrono::seconds(10)));
    EXPECT_EQ(shown.feedback(), "Snippet rulat doar pe peer-host.");
    EXPECT_FALSE(screen.feedback()->isWarning);
    Runner::settle();
    test::saveScreenshot(screen, "snippets-running");

    // Insert puts the command in the input line and never runs it.
    shown.card("Touch insert")->copyButton()->click();
    ASSERT_TRUE(Runner::runUntil([&] { return shown.feedback() != "Snippet rulat doar pe peer-host."; },
                                 std::chrono::seconds(10)));
    EXPECT_FALSE(screen.feedback()->isWarning) << shown.feedback().toStdString();
    // The condition is never true, so this handles events for a full second and gives a command
    // that was wrongly run the time to create its file.
    Runner::runUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_FALSE(std::filesystem::exists(marker / "inserted"));
    EXPECT_FALSE(live.clipboard->contents.has_value());

    // A confirm-marked snippet asks first: "Anulează" sends nothing, "Run acum" runs it.
    test::MessageBoxAnswer answer;
    answer.requireButton = true;
    answer.answerNext("Anulează");
    shown.card("Touch confirmed")->runButton()->click();
    EXPECT_TRUE(answer.shown);
    EXPECT_EQ(answer.text, "Rulezi `Touch confirmed`?");
    // The question shows the exact command after "$ ", so the user sees what will run and on which
    // host before agreeing.
    EXPECT_EQ(answer.informativeText,
              QString::fromStdString("Snippet-ul „Touch confirmed” va rula pe peer-host.\n\n$ " + touch("confirmed")));
    // After cancelling, neither the pending snippet nor its question may remain, or a later check
    // would find the old one.
    EXPECT_FALSE(screen.pendingRunSnippet());
    EXPECT_FALSE(screen.runConfirmationMessage());
    answer.answerNext("Run acum");
    shown.card("Touch confirmed")->runButton()->click();
    ASSERT_TRUE(Runner::runUntil([&] { return std::filesystem::exists(marker / "confirmed"); }, std::chrono::seconds(30)));

    // The same question before a confirm-marked snippet goes to many hosts.
    answer.answerNext("Anulează");
    // Entry 4 is the Multi-Exec one, counted on the menu's own actions.
    shown.card("Touch confirmed")->overflowMenu()->actions()[4]->trigger();
    EXPECT_TRUE(answer.shown);
    EXPECT_FALSE(live.state().pendingMultiExecCommand().has_value());

    // A snippet the host cannot take is not sent; the warning says what is missing.
    screen.requestRun(live.state().snippets()[3]);
    EXPECT_EQ(shown.feedback(), "peer-host nu suportă acest snippet. Lipsesc: DOCKER.");
    EXPECT_TRUE(screen.feedback()->isWarning);
    Runner::settle();
    test::saveScreenshot(screen, "snippets-failed");
}

// A login account with the given shell on an sshd that takes its password, the host key trusted, a terminal tab
// open on it, and one window with the tab's terminal view beside the snippets screen.
struct TypedLineSnippets {
    // account and sshd are declared ahead of host because its initialiser reads the user name and
    // the port from them. The body stores the key and the password before it opens the tab, since
    // the connection needs both.
    explicit TypedLineSnippets(const std::filesystem::path& shell)
        : account(shell),
          host([this] {
              auto made = test::shellHost("peer-host");
              made.address = "127.0.0.1";
              made.port = sshd.port();
              made.user = account.name();
              made.capabilities = std::vector<Host::Capability>{Host::Capability::linux};
              return made;
          }()),
          fixture({host}, [this](AppStateDependencies& dependencies) { dependencies.sshCredentialStore = credentials; }) {
        // Must be written before the tab logs in. The prompt is set to end in "$ ", which is the
        // text the test looks for in front of the typed words and the command.
        if (shell.filename() == "zsh") {
            // Without a start-up file zsh opens its new-user menu.
            std::ofstream(std::filesystem::path("/home") / account.name() / ".zshrc") << "PROMPT='%n@%m:%~$ '\n";
        }
        std::istringstream line(test::readFileText(sshd.hostPublicKeyPath("ed25519")));
        std::string type, base64;
        line >> type >> base64;
        SSHHost login;
        login.hostname = host.address;
        login.port = static_cast<int>(host.port);
        login.username = host.user;
        fixture.hostKeys->trust(login, SSHHostKey{type, sha256Fingerprint(*decodeBase64(base64))});
        // A password login, unlike LiveSnippets: the account was made for this test, and its sshd
        // is started with password logins on.
        credentials->saveCredentials(SSHAuthMethod::password(account.password()), login);
        state().rebuildSSHConnectionRequests();

        state().openHost(host, AppRoute::terminal, false);
        // Taken right after openHost, while the new tab is the active one, and shared by the view
        // binding and the test's waits.
        session = state().activeTerminalSessionModel();
        KestrixTheme::setAnimationsEnabled(false);
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        auto* terminalArea = new QWidget(&window);
        // Connects the session to a terminal view placed in terminalArea, so the test can type
        // into the same tab that the snippets screen sends to.
        binding = std::make_unique<TerminalSessionViewBinding>(session, terminalArea);
        auto* area = new QVBoxLayout(terminalArea);
        area->setContentsMargins(0, 0, 0, 0);
        area->addWidget(binding->view());
        row->addWidget(terminalArea, 1);
        screen = new SnippetsScreen(state(), &window);
        row->addWidget(screen, 1);
        window.resize(1500, 640);
        window.show();
    }

    // The binding goes before the window that holds its view, and the screen before the state it
    // was built on. Deleting a child widget removes it from its parent, so the window does not
    // delete the screen a second time.
    ~TypedLineSnippets() {
        binding.reset();
        delete screen;
    }

    AppState& state() { return *fixture.state; }
    TerminalTextView& view() { return *binding->view(); }
    // The view's rows without their trailing blanks.
    std::vector<std::string> rows() {
        std::vector<std::string> shown;
        // For "ab  " the last other character is at 1, so 2 characters are kept. A row of blanks
        // gives npos, which plus 1 wraps to 0 and yields an empty string.
        for (const auto& line : view().plainLines()) shown.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
        return shown;
    }
    // Compares whole rows, so "snippet-42" matches the output line but not a prompt line that
    // merely contains similar text.
    bool showsRow(const std::string& wanted) {
        const auto shown = rows();
        return std::find(shown.begin(), shown.end(), wanted) != shown.end();
    }

    test::TemporaryAccount account;
    test::SSHDPeer sshd{[] {
        test::SSHDPeer::Options options;
        options.hostKeyTypes = {"ed25519"};
        options.passwordAuthentication = true;
        return options;
    }()};
    test::TemporaryDirectory folder{"ui-snippets-typed-line"};
    std::shared_ptr<SSHCredentialStore> credentials = std::make_shared<SSHCredentialStore>(
        std::make_shared<InMemorySecretStore>(), folder.path() / "ssh-auth-preferences.json");
    Host host;
    Runner fixture;
    std::shared_ptr<TerminalSessionViewModel> session;
    QWidget window;
    std::unique_ptr<TerminalSessionViewBinding> binding;
    // Not owned through this pointer: the window is its parent, and the destructor above deletes
    // it early.
    SnippetsScreen* screen = nullptr;
};

// Text typed at the prompt and left there, then a snippet run into the tab: the shell's line shows the snippet's
// command, its output follows, and the typed text shows nowhere as if it had run.
TEST(SnippetsScreenPeer, ARunIntoALineWithTypedTextShowsTheSnippetOnThePromptRow) {
    if (!test::TemporaryAccount::canCreate()) GTEST_SKIP() << "needs root to create accounts";
    for (const std::string shell : {"/bin/bash", "/usr/bin/zsh"}) {
        SCOPED_TRACE(shell);
        TypedLineSnippets live(shell);
        // The shell works out 6*7, so the output reads snippet-42 while the command line does not
        // contain that text. Finding it proves that the command really ran.
        const std::string command = "echo snippet-$((6*7))";
        live.state().updateSnippets([&](std::vector<Snippet>& all) { all = {librarySnippet("Answer", command)}; });
        // All three must hold before typing: the shell has printed its prompt, the view accepts
        // keys, and the screen has chosen the tab as its target. Otherwise keys could be lost or
        // the run button stay disabled.
        ASSERT_TRUE(Runner::runUntil([&] {
            return live.session->lastObservedPromptLine().has_value() && live.view().inputEnabled() &&
                   live.screen->selectedTargetTabID() == live.state().activeTabID();
        })) << live.session->transcriptText();

        // No Enter is sent, so the words stay on the shell's input line.
        QTest::keyClicks(live.view().canvas(), QStringLiteral("typed-words"));
        // Waits until the words show behind the prompt. Running the snippet earlier would not test
        // a line that already has text in it.
        ASSERT_TRUE(Runner::runUntil([&] {
            const auto shown = live.rows();
            return std::any_of(shown.begin(), shown.end(), [](const std::string& row) { return row.ends_with("$ typed-words"); });
        })) << live.session->transcriptText();

        Runner::settle();
        ASSERT_EQ(live.screen->cards().size(), 1u);
        live.screen->cards().front()->runButton()->click();
        ASSERT_TRUE(Runner::runUntil([&] { return live.showsRow("snippet-42"); })) << live.session->transcriptText();
        Runner::settle();
        const auto rows = live.rows();
        const auto output = std::find(rows.begin(), rows.end(), "snippet-42");
        // The row before the output is read next, so the output must not be the first row.
        ASSERT_NE(output, rows.begin());
        const auto& promptRow = *(output - 1);
        EXPECT_TRUE(promptRow.ends_with("$ " + command)) << promptRow;
        // The words must be gone from the visible rows and, in the check after the loop, from the
        // session's transcript too.
        for (const auto& row : rows) EXPECT_EQ(row.find("typed-words"), std::string::npos) << row;
        EXPECT_EQ(live.session->transcriptText().find("typed-words"), std::string::npos) << live.session->transcriptText();
        // The shell's file name is part of the picture's name, so the second round does not
        // overwrite the first.
        test::saveScreenshot(live.window, "snippets-run-into-typed-line-" + std::filesystem::path(shell).filename().string());
    }
}

}  // namespace
}  // namespace kestrix
