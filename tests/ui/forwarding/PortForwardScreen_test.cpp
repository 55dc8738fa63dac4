/*
 * Drives the port forwarding screen with clicks and keys over a saved state, then reads back its
 * labels, cards, pills and overlay along with the clipboard and the app state. The last test saves
 * through the real rule editor; the others put a plain widget in its place and look at when it was
 * requested and for which rule. Results are read after the event loop has settled, and a closed
 * overlay is gone once its deferred delete has been delivered. The state is declared before the
 * shown screen, so the screen is destroyed first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "PortForwardScreenTestSupport.hpp"
#include "ui/forwarding/PortForwardFilterChips.hpp"
#include "ui/forwarding/PortForwardRuleEditor.hpp"

namespace kestrix {
namespace {

using test::ShownForwardScreen;
using Runner = test::ShellBarsState;

// A missing SSH host outranks the other empty states: a rule is saved and three filters are
// clicked, yet the prompt stays the same.
TEST(PortForwardScreen, WithoutSSHHostsItAsksForOneWhateverRulesAndFilter) {
    const auto desk = test::shellHost("desk", Host::Kind::rdp);
    const auto retired = test::shellHost("retired");
    test::ForwardScreenState fixture({desk, retired}, {test::forwardRule("db", retired.id, "127.0.0.1", 15432)});
    // Deleting a host keeps its rules; with only an RDP host left the screen asks for an SSH host first.
    fixture.state().deleteHost(retired);
    // Makes sure the rule really outlived its host. Without it the test would merely show a screen
    // that has no rules.
    ASSERT_EQ(fixture.state().forwards().size(), 1u);
    ShownForwardScreen shown(fixture.state());

    EXPECT_EQ(shown.emptyTitle(), "Nu există hosturi SSH configurate");
    EXPECT_EQ(shown.find("portForwardEmptyAction")->text(), "Adaugă host SSH");
    EXPECT_EQ(shown.label("portForwardActiveCount"), "0 active");
    test::saveScreenshot(*shown.screen, "forward-empty");

    // The screen starts on `all`, so that filter is clicked last, when there is a change to see.
    for (const auto filter : {PortForwardFilter::failed, PortForwardFilter::inactive, PortForwardFilter::all}) {
        // The temporary string lives until the end of the statement, so the pointer from c_str()
        // stays valid during the click.
        shown.click(std::string("portForwardFilter.").append(rawValue(filter)).c_str());
        EXPECT_EQ(shown.screen->filter(), filter);
        EXPECT_EQ(shown.emptyTitle(), "Nu există hosturi SSH configurate") << rawValue(filter);
    }

    // The same button acts by the state it is shown in. Without an SSH host it opens the new
    // console; with one it opens the rule editor, as the next test shows.
    shown.click("portForwardEmptyAction");
    EXPECT_TRUE(fixture.state().viewFlags().isNewConsoleOpen);
    EXPECT_FALSE(shown.screen->isEditorPresented());

    // "+ Regulă nouă" opens the editor all the same.
    shown.click("portForwardNewRule");
    EXPECT_TRUE(shown.screen->isEditorPresented());
    // A single request, so the click on the empty state's button did not reach the factory. No
    // value means a new rule.
    EXPECT_EQ(shown.editorRequests, (std::vector<std::optional<UUID>>{std::nullopt}));
}

TEST(PortForwardScreen, EmptyListOpensTheEditorAndAnEmptyFilterSaysSo) {
    const auto gateway = test::shellHost("gateway");
    test::ForwardScreenState fixture({gateway}, {});
    ShownForwardScreen shown(fixture.state());
    EXPECT_EQ(shown.emptyTitle(), "Nu există reguli de forwarding");
    EXPECT_EQ(shown.label("portForwardEmptySubtitle"),
              "Creează o regulă Local Forward pentru PostgreSQL, Redis sau panouri interne.");
    EXPECT_EQ(shown.find("portForwardEmptyAction")->text(), "Adaugă regulă nouă");
    shown.click("portForwardEmptyAction");
    EXPECT_TRUE(shown.screen->isEditorPresented());
    EXPECT_FALSE(fixture.state().viewFlags().isNewConsoleOpen);
    ASSERT_EQ(shown.editorRequests.size(), 1u);
    EXPECT_EQ(shown.editorRequests[0], std::nullopt);
    shown.closeEditor();
    Runner::settle();
    EXPECT_FALSE(shown.screen->isEditorPresented());

    // A saved rule is listed; a filter it does not pass shows the empty filter.
    ASSERT_TRUE(fixture.state().savePortForwardRule(std::nullopt, gateway.id, "Postgres", "127.0.0.1", 15432, "10.0.0.5",
                                                    5432, false, false));
    // The rule was saved through the state and not through the screen, so the list catches up
    // while the loop runs.
    Runner::settle();
    EXPECT_EQ(shown.emptyTitle(), "");
    EXPECT_EQ(shown.listedTitles(), (std::vector<std::string>{"Postgres"}));
    // The rule was never started and counts as inactive, so both of these filters leave it out.
    for (const auto filter : {PortForwardFilter::active, PortForwardFilter::failed}) {
        shown.click(std::string("portForwardFilter.").append(rawValue(filter)).c_str());
        EXPECT_EQ(shown.emptyTitle(), "Nu există reguli pentru filtrul selectat") << rawValue(filter);
        EXPECT_EQ(shown.label("portForwardEmptySubtitle"), "Schimbă filtrul sau adaugă o regulă nouă.");
        EXPECT_TRUE(shown.listedTitles().empty());
    }
    auto* chips = shown.screen->findChild<PortForwardFilterChips*>();
    ASSERT_NE(chips, nullptr);
    EXPECT_TRUE(chips->chip(PortForwardFilter::failed)->isSelected());
    EXPECT_FALSE(chips->chip(PortForwardFilter::all)->isSelected());
    EXPECT_EQ(chips->chip(PortForwardFilter::inactive)->text(), "Stopped");
    test::saveScreenshot(*shown.screen, "forward-filter-empty");
    // The same rule comes back under the filter that matches its status, so filtering hid it and
    // did not remove it.
    shown.click("portForwardFilter.inactive");
    EXPECT_EQ(shown.listedTitles(), (std::vector<std::string>{"Postgres"}));
}

TEST(PortForwardScreen, CardsShowTheirRuleHostAndExposureAndTheirButtonsAct) {
    const auto gateway = test::shellHost("gateway");
    const auto retired = test::shellHost("retired");
    // The last argument is the creation time: 500, 2000, 2000, 1500 and 1000. The rules are saved
    // in a different order from the one expected on screen, and the tie at 2000 is saved as beta
    // before Alpha, so the saved order cannot pass by chance.
    const auto older = test::forwardRule("older", gateway.id, "127.0.0.1", 15001, 500);
    const auto beta = test::forwardRule("beta", gateway.id, "localhost", 15002, 2000);
    const auto alpha = test::forwardRule("Alpha", gateway.id, "127.0.0.1", 15003, 2000);
    const auto orphan = test::forwardRule("orphan", retired.id, "127.0.0.1", 15004, 1500);
    const auto open = test::forwardRule("everyone", gateway.id, "0.0.0.0", 15005, 1000);
    test::ForwardScreenState fixture({gateway, retired}, {older, beta, alpha, orphan, open});
    fixture.state().deleteHost(retired);
    ShownForwardScreen shown(fixture.state());

    // Newest first; created together, by name ignoring case.
    EXPECT_EQ(shown.listedTitles(), (std::vector<std::string>{"Alpha", "beta", "orphan", "everyone", "older"}));

    // A rule whose host is gone keeps its card and its endpoint; just the two host lines fall back
    // to fixed texts.
    auto* missing = shown.screen->row(orphan.id);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(ShownForwardScreen::rowLabel(missing, "portForwardRule.hostName"), "Host necunoscut");
    EXPECT_EQ(ShownForwardScreen::rowLabel(missing, "portForwardRule.loginLine"), "Host indisponibil");
    EXPECT_EQ(ShownForwardScreen::rowLabel(missing, "portForwardRule.localEndpoint"), "127.0.0.1:15004");

    auto* known = shown.screen->row(beta.id);
    EXPECT_EQ(ShownForwardScreen::rowLabel(known, "portForwardRule.hostName"), "gateway");
    // User, address and port come from the host that shellHost built, not from the rule.
    EXPECT_EQ(ShownForwardScreen::rowLabel(known, "portForwardRule.loginLine"), "ops@127.0.7.1:1");
    EXPECT_EQ(ShownForwardScreen::rowPills(known), (std::vector<std::string>{"Local Forward", "INACTIVE"}));
    EXPECT_EQ(ShownForwardScreen::rowLabel(known, "portForwardRule.statusText"), "Local: localhost:15002");
    // The warning is present in this card too but hidden, so the check is on visibility and not on
    // null.
    EXPECT_FALSE(known->findChild<QWidget*>("portForwardRule.exposureWarning")->isVisibleTo(known));

    auto* wildcard = shown.screen->row(open.id);
    EXPECT_EQ(ShownForwardScreen::rowPills(wildcard),
              (std::vector<std::string>{"Local Forward", "INACTIVE", "NETWORK EXPOSED"}));
    auto* warning = wildcard->findChild<PortForwardWarningBox*>("portForwardRule.exposureWarning");
    ASSERT_TRUE(warning->isVisibleTo(wildcard));
    EXPECT_EQ(warning->text().toStdString(), fixture.state().localizedText("portForward.exposedWildcard"));
    EXPECT_EQ(ShownForwardScreen::rowLabel(wildcard, "portForwardRule.localEndpoint"), "0.0.0.0:15005");
    EXPECT_EQ(ShownForwardScreen::rowLabel(wildcard, "portForwardRule.statusText"), "Local: 127.0.0.1:15005");
    ShownForwardScreen::clickRow(wildcard, "portForwardRule.copy");
    EXPECT_EQ(fixture.clipboard->contents, "127.0.0.1:15005");
    ShownForwardScreen::clickRow(known, "portForwardRule.copy");
    EXPECT_EQ(fixture.clipboard->contents, "localhost:15002");

    // Edit opens the editor on that rule; the editor's close closes it.
    ShownForwardScreen::clickRow(wildcard, "portForwardRule.edit");
    EXPECT_TRUE(shown.screen->isEditorPresented());
    EXPECT_EQ(shown.screen->editingRuleID(), open.id);
    ASSERT_EQ(shown.editorRequests.size(), 1u);
    EXPECT_EQ(shown.editorRequests[0], open.id);
    shown.closeEditor();
    Runner::settle();
    EXPECT_FALSE(shown.screen->isEditorPresented());
    // Closing clears the id as well, so the screen no longer points at the rule that was edited.
    EXPECT_EQ(shown.screen->editingRuleID(), std::nullopt);

    // Delete acts at once; the other cards stay the same widgets.
    auto* kept = shown.screen->row(alpha.id);
    // The card behind `known` goes away with its rule, so from here on rows are looked up again by
    // id.
    ShownForwardScreen::clickRow(known, "portForwardRule.delete");
    Runner::settle();
    EXPECT_EQ(shown.listedTitles(), (std::vector<std::string>{"Alpha", "orphan", "everyone", "older"}));
    EXPECT_EQ(shown.screen->row(beta.id), nullptr);
    EXPECT_EQ(shown.screen->row(alpha.id), kept);
    // The saved rules are checked apart from the cards: a card that was merely hidden would pass
    // the checks above.
    const auto& saved = fixture.state().forwards();
    EXPECT_TRUE(std::none_of(saved.begin(), saved.end(), [&](const auto& rule) { return rule.id == beta.id; }));
}

TEST(PortForwardScreen, TheEditorOverlayClosesOnTheDimmerAndEscapeButNotInsideTheEditor) {
    const auto gateway = test::shellHost("gateway");
    test::ForwardScreenState fixture({gateway}, {});
    ShownForwardScreen shown(fixture.state());
    // Set before the editor is first opened and compared after two rounds of opening and closing.
    shown.screen->setFilter(PortForwardFilter::failed);

    shown.click("portForwardNewRule");
    auto* overlay = shown.screen->editorOverlay();
    ASSERT_NE(overlay, nullptr);
    auto* editor = overlay->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), "testRuleEditor");
    // The overlay covers the whole screen, so a click anywhere beside the editor lands on it.
    EXPECT_EQ(overlay->geometry(), shown.screen->rect());
    // At most 560 wide, centred.
    EXPECT_EQ(editor->width(), PortForwardEditorOverlay::maximumEditorWidth);
    // The editor sits in a container inside the overlay, so its own geometry is relative to that
    // container and has to be mapped before the centres can be compared.
    const QRect placed(editor->mapTo(overlay, QPoint(0, 0)), editor->size());
    EXPECT_EQ(placed.center(), overlay->rect().center());
    // The editor's own height: at least its minimum.
    EXPECT_EQ(editor->height(), 200);

    // QTest sends the click to the overlay itself, even at a point the editor covers. The overlay
    // has to tell by position that this is not the dimmer.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, placed.center());
    Runner::settle();
    EXPECT_TRUE(shown.screen->isEditorPresented());
    // On a screen 1100 wide a centred editor of 560 leaves 270 on each side, so this corner is
    // well outside it.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
    Runner::settle();
    EXPECT_FALSE(shown.screen->isEditorPresented());
    EXPECT_EQ(shown.screen->editorOverlay(), nullptr);
    // Delivers the pending deferred deletes now, so the next check can tell an overlay that was
    // destroyed from one that was just let go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.screen->findChildren<PortForwardEditorOverlay*>().empty());

    shown.click("portForwardNewRule");
    ASSERT_NE(shown.screen->editorOverlay(), nullptr);
    QTest::keyClick(shown.screen->editorOverlay(), Qt::Key_Escape);
    Runner::settle();
    EXPECT_FALSE(shown.screen->isEditorPresented());
    // Opening and closing the editor leaves the filter alone.
    EXPECT_EQ(shown.screen->filter(), PortForwardFilter::failed);
    // One request per opening so far: the first closed by the dimmer, the second by Escape.
    EXPECT_EQ(shown.editorRequests.size(), 2u);

    // A narrow window keeps 28 free on each side.
    shown.screen->resize(400, 500);
    shown.click("portForwardNewRule");
    ASSERT_NE(shown.screen->editorOverlay(), nullptr);
    ASSERT_LT(shown.screen->width(), PortForwardEditorOverlay::maximumEditorWidth + 2 * PortForwardEditorOverlay::margin);
    EXPECT_EQ(shown.screen->editorOverlay()->editor()->width(),
              shown.screen->width() - 2 * PortForwardEditorOverlay::margin);
}

TEST(PortForwardScreen, WithAnimationsTheEditorFadesInAndOut) {
    const auto gateway = test::shellHost("gateway");
    test::ForwardScreenState fixture({gateway}, {});
    ShownForwardScreen shown(fixture.state());
    // Has to follow the shown screen, whose constructor turns animations off.
    KestrixTheme::setAnimationsEnabled(true);

    shown.click("portForwardNewRule");
    // A QPointer turns null when its object is destroyed, which is how the end of this test sees
    // the overlay go.
    QPointer<PortForwardEditorOverlay> overlay = shown.screen->editorOverlay();
    ASSERT_TRUE(overlay);
    // The opacity effect is on the editor's container, not on the editor.
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(overlay->editor()->parentWidget()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    // Both reads depend on the animation still running once the click has settled: the editor
    // starts translucent and narrower than its final width.
    EXPECT_LT(fade->opacity(), 1);
    EXPECT_LT(overlay->editor()->width(), PortForwardEditorOverlay::maximumEditorWidth);
    ASSERT_TRUE(Runner::runUntil([&] { return fade->opacity() == 1; }));
    EXPECT_EQ(overlay->editor()->width(), PortForwardEditorOverlay::maximumEditorWidth);

    // Closed at once; the overlay fades out and goes.
    shown.closeEditor();
    // Nothing settles between the close and these checks, so the overlay is caught while it still
    // exists, although the screen has already let go of it.
    EXPECT_FALSE(shown.screen->isEditorPresented());
    EXPECT_EQ(shown.screen->editorOverlay(), nullptr);
    EXPECT_TRUE(overlay);
    // An event loop run from within a test can leave deferred deletes waiting, so they are
    // delivered by hand on each pass until the overlay is gone.
    ASSERT_TRUE(Runner::runUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return overlay.isNull();
    }));
    // The switch is shared by the whole process and would otherwise stay on for the tests that
    // follow.
    KestrixTheme::setAnimationsEnabled(false);
}

TEST(PortForwardScreen, WithoutAFactoryTheRuleEditorOpensAndAnAcceptedSaveClosesIt) {
    const auto gateway = test::shellHost("gateway");
    test::ForwardScreenState fixture({gateway}, {});
    ShownForwardScreen shown(fixture.state(), false);
    shown.click("portForwardNewRule");
    ASSERT_NE(shown.screen->editorOverlay(), nullptr);
    // The cast doubles as the check that an empty factory leads to the real editor.
    auto* editor = qobject_cast<PortForwardRuleEditor*>(shown.screen->editorOverlay()->editor());
    ASSERT_NE(editor, nullptr);
    // Selecting the text first makes the typed keys replace any value already in the field. A
    // missing field ends this lambda, not the test.
    const auto type = [&](const char* name, const QString& text) {
        auto* field = editor->findChild<QLineEdit*>(name);
        ASSERT_NE(field, nullptr) << name;
        field->selectAll();
        QTest::keyClicks(field, text);
    };
    type("forwardEditorName", "db");
    type("forwardEditorLocalPort", "15432");
    type("forwardEditorRemoteAddress", "127.0.0.1");
    type("forwardEditorRemotePort", "5432");
    QTest::mouseClick(editor->findChild<QPushButton*>("forwardEditorSave"), Qt::LeftButton);
    Runner::settle();
    const auto* error = editor->findChild<QLabel*>("forwardEditorError");
    EXPECT_FALSE(shown.screen->isEditorPresented()) << (error ? error->text().toStdString() : "");
    ASSERT_EQ(fixture.state().forwards().size(), 1u);
    // The test never picks a host, so the editor has to start on the one SSH host there is.
    EXPECT_EQ(fixture.state().forwards()[0].hostID, gateway.id);
    EXPECT_EQ(fixture.state().forwards()[0].localPort, 15432);
}

}  // namespace
}  // namespace kestrix
