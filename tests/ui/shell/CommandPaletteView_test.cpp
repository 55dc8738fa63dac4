/*
 * Drives the real palette widget in a shown window with simulated keys and clicks. The fixture
 * seeds an AppState through an in-memory store, gives it an executor for the Qt main thread and
 * places the view over the whole window. Input goes to the search field, a row or the backdrop;
 * the tests then read the visible rows, labels and scroll position, or the state's route and
 * flags. Changes made directly to the state need an event loop pass before the rows are read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "model/JSONCoding.hpp"
#include "platform/PreferencesStore.hpp"
#include "platform/qt/QtMainThreadExecutor.hpp"
#include "state/AppState.hpp"
#include "ui/shell/CommandPaletteView.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {
namespace {

// Leaves kind and port at the Host defaults. Tests that rely on a particular name or address
// choose it here.
Host viewHost(const std::string& name, const std::string& address) {
    Host host;
    host.id = UUID::random();
    host.name = name;
    host.user = "ops";
    host.address = address;
    return host;
}

class CommandPaletteViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Created first because the state takes its executor from it, and released last in
        // TearDown for the same reason.
        context = std::make_unique<QtMainThreadContext>();
        // Positions matter: 1 to 3 hold markup, an ampersand and a tab for the plain-text test, 4
        // is a short ordinary name, and 6 lies beyond the six hosts the palette shows.
        hosts = {viewHost("web-01", "10.0.0.1"),      viewHost("<b>x</b>", "10.0.0.2"),
                 viewHost("R&D", "10.0.0.3"),         viewHost("tab\tname", "10.0.0.4"),
                 viewHost("db-primary", "10.0.0.5"), viewHost("cache-02", "10.0.0.6"),
                 viewHost("seventh", "10.0.0.7")};
        auto store = std::make_shared<InMemoryPreferencesStore>();
        const auto saved = arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate).dump();
        store->setValue("app.preferences.hosts.saved", std::vector<std::uint8_t>(saved.begin(), saved.end()));
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        dependencies.mainExecutor = context->get_executor();
        dependencies.localizationTablesFolder =
            std::filesystem::path(KESTRIX_TEST_DATA_DIR) / "../../../share/kestrix/localization";
        state = AppState::make(std::move(dependencies), false);
        state->updateViewFlags([](AppStateViewFlags& flags) { flags.isCommandPaletteOpen = true; });

        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        // The window is the parent and deletes the view, so the fixture keeps a plain pointer and
        // must not delete it.
        view = new CommandPaletteView(*state, window.get());
        window->show();
        // Lets the show, layout and focus events run, so sizes, visibility and the focused field
        // are settled before a test reads them.
        QApplication::processEvents();
    }

    void TearDown() override {
        // The view goes with its window while the state it refers to still exists. The state
        // follows, and the context that supplied its executor goes last.
        window.reset();
        state.reset();
        context.reset();
    }

    QLineEdit* search() const { return view->searchEdit(); }

    // The shown rows' ids from top to bottom.
    std::vector<std::string> shownRowIDs() const {
        // Filtered-out rows may still exist as hidden widgets, so these are skipped. The order of
        // findChildren is that of the object tree, not of the screen, hence the sort by y.
        std::vector<QWidget*> rows;
        for (auto* row : view->findChildren<QWidget*>(QStringLiteral("commandPaletteRow"))) {
            if (row->isVisible()) rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        std::vector<std::string> ids;
        for (auto* row : rows) ids.push_back(row->property("itemID").toString().toStdString());
        return ids;
    }

    // Returns an empty string when no row is highlighted and records a failure when two are.
    // Hidden rows are examined as well, so a highlight left on a filtered-out row is noticed.
    std::string selectedRowID() const {
        std::string id;
        for (auto* row : view->findChildren<QWidget*>(QStringLiteral("commandPaletteRow"))) {
            if (row->property("selected").toBool()) {
                EXPECT_TRUE(id.empty()) << "two rows are highlighted";
                id = row->property("itemID").toString().toStdString();
            }
        }
        return id;
    }

    // The whole row lies inside the list's visible area.
    bool rowInsideViewport(const std::string& id) const {
        // An id without a row counts as not inside.
        auto* row = view->row(id);
        if (!row) return false;
        auto* viewport = view->list()->viewport();
        // Moves the row's rectangle into viewport coordinates, which already include the scroll
        // offset. A row cut off at an edge is not contained and gives false.
        const QRect shown(row->mapTo(viewport, QPoint(0, 0)), row->size());
        return viewport->rect().contains(shown);
    }

    QLabel* label(const char* name) const { return view->findChild<QLabel*>(QString::fromUtf8(name)); }

    std::string hostID(std::size_t index) const { return "host-" + hosts[index].id.uuidString(); }

    std::unique_ptr<QtMainThreadContext> context;
    std::vector<Host> hosts;
    std::shared_ptr<AppState> state;
    std::unique_ptr<QWidget> window;
    CommandPaletteView* view = nullptr;
};

TEST_F(CommandPaletteViewTest, ShowsSectionsAndTheNoResultsTextAsTheQueryChanges) {
    EXPECT_EQ(view->geometry(), window->rect());
    EXPECT_EQ(view->panel()->width(), 600);
    EXPECT_EQ(view->list()->height(), 380);
    EXPECT_EQ(QApplication::focusWidget(), search());
    EXPECT_EQ(search()->placeholderText(), QStringLiteral("Caută host, comandă, acțiune..."));
    EXPECT_TRUE(label("commandPaletteHostsTitle")->isVisible());
    EXPECT_EQ(label("commandPaletteHostsTitle")->text(), QStringLiteral("CONEXIUNI RAPIDE"));
    EXPECT_EQ(label("commandPaletteActionsTitle")->text(), QStringLiteral("ACȚIUNI RAPIDE"));
    EXPECT_FALSE(label("commandPaletteNoResults")->isVisible());
    const auto all = shownRowIDs();
    // Six hosts and eight actions; the seventh host has no row.
    ASSERT_EQ(all.size(), 14u);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 6),
              (std::vector<std::string>{hostID(0), hostID(1), hostID(2), hostID(3), hostID(4), hostID(5)}));
    EXPECT_EQ(all.back(), "action-settings");
    EXPECT_EQ(selectedRowID(), hostID(0));
    // The highlighted first row has the accent colour, and another row serves as the contrast.
    // Both are read from the label's palette.
    auto* firstTitle = view->row(hostID(0))->findChild<QLabel*>(QStringLiteral("commandPaletteTitle"));
    auto* secondTitle = view->row(hostID(4))->findChild<QLabel*>(QStringLiteral("commandPaletteTitle"));
    EXPECT_EQ(firstTitle->palette().color(QPalette::WindowText), KestrixTheme::accentLight());
    EXPECT_EQ(secondTitle->palette().color(QPalette::WindowText), KestrixTheme::textPrimary);
    test::saveScreenshot(*window, "shell-palette-results");

    // Moves the highlight to the third row first, so that finding it on the first match after
    // typing proves the reset.
    QTest::keyClick(search(), Qt::Key_Down);
    QTest::keyClick(search(), Qt::Key_Down);
    QTest::keyClicks(search(), QStringLiteral("serverele"));
    EXPECT_EQ(shownRowIDs(), (std::vector<std::string>{"action-multiexec", "action-dashboard"}));
    EXPECT_EQ(selectedRowID(), "action-multiexec");
    EXPECT_FALSE(label("commandPaletteHostsTitle")->isVisible());
    EXPECT_TRUE(label("commandPaletteActionsTitle")->isVisible());
    // 380 is the height with the full list; with two rows the list has to shrink below it.
    EXPECT_LT(view->list()->height(), 380);

    // Combines a leading blank, markup and a control character. The text below keeps the blank,
    // shows the tags literally and replaces U+0007 with its visible symbol U+2407.
    search()->setText(QStringLiteral(" <i>nimic</i>\u0007"));
    EXPECT_TRUE(shownRowIDs().empty());
    EXPECT_FALSE(label("commandPaletteHostsTitle")->isVisible());
    EXPECT_FALSE(label("commandPaletteActionsTitle")->isVisible());
    auto* noResults = label("commandPaletteNoResults");
    EXPECT_TRUE(noResults->isVisible());
    EXPECT_EQ(noResults->textFormat(), Qt::PlainText);
    EXPECT_EQ(noResults->text(), QStringLiteral("Niciun rezultat pentru „ <i>nimic</i>\u2407”"));
    // The panel takes its smaller height in a layout pass, which has to run before the height is
    // read.
    QApplication::processEvents();
    EXPECT_LT(view->panel()->height(), 200) << view->list()->height();
    test::saveScreenshot(*window, "shell-palette-no-results");
}

// Names come from stored data and must not be read as markup: the tags of <b>x</b> stay visible,
// and the tab appears as the symbol U+2409.
TEST_F(CommandPaletteViewTest, HostNamesAreShownAsData) {
    struct Case {
        std::size_t host;
        QString shown;
    };
    for (const auto& c : std::vector<Case>{{1, QStringLiteral("<b>x</b>")}, {2, QStringLiteral("R&D")},
                                           {3, QStringLiteral("tab\u2409name")}}) {
        SCOPED_TRACE(hosts[c.host].name);
        auto* title = view->row(hostID(c.host))->findChild<QLabel*>(QStringLiteral("commandPaletteTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->textFormat(), Qt::PlainText);
        EXPECT_EQ(title->text(), c.shown);
    }
}

TEST_F(CommandPaletteViewTest, ArrowsKeepTheSelectionInSightAndStopAtTheEnds) {
    const auto all = shownRowIDs();
    ASSERT_EQ(all.size(), 14u);
    // The last row has to start out of sight; otherwise the loop below would pass without any
    // scrolling.
    ASSERT_FALSE(rowInsideViewport("action-settings"));
    // Sixteen presses on fourteen rows: press 13 reaches index 13, and presses 14 to 16 must leave
    // the highlight there.
    for (std::size_t step = 1; step <= 16; ++step) {
        QTest::keyClick(search(), Qt::Key_Down);
        const auto expected = all[std::min<std::size_t>(step, all.size() - 1)];
        ASSERT_EQ(selectedRowID(), expected) << step;
        EXPECT_TRUE(rowInsideViewport(expected)) << step;
    }
    EXPECT_GT(view->list()->verticalScrollBar()->value(), 0);
    for (std::size_t step = 1; step <= 16; ++step) {
        QTest::keyClick(search(), Qt::Key_Up);
        // The mirror of the loop above: press 1 gives index 12, press 13 gives index 0, and the
        // remaining three stay at 0.
        const auto expected = all[all.size() - 1 - std::min<std::size_t>(step, all.size() - 1)];
        ASSERT_EQ(selectedRowID(), expected) << step;
        EXPECT_TRUE(rowInsideViewport(expected)) << step;
    }
    // Zero means scrolled back to the very top of the list, not merely far enough to show the
    // first row.
    EXPECT_EQ(view->list()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(state->viewFlags().isCommandPaletteOpen);
}

TEST_F(CommandPaletteViewTest, ReturnRunsTheRowScrolledIntoSight) {
    // Thirteen presses lead from index 0 to 13, the last of the fourteen rows.
    for (int step = 0; step < 13; ++step) QTest::keyClick(search(), Qt::Key_Down);
    ASSERT_EQ(selectedRowID(), "action-settings");
    ASSERT_TRUE(rowInsideViewport("action-settings"));
    QTest::keyClick(search(), Qt::Key_Return);
    EXPECT_EQ(state->route(), AppRoute::settings);
    EXPECT_FALSE(state->viewFlags().isCommandPaletteOpen);
}

TEST_F(CommandPaletteViewTest, EscapeInTheFieldClosesBeforeAnyWindowShortcut) {
    // One window action on Escape and on F5; F5 shows that window shortcuts are live here.
    int windowShortcuts = 0;
    auto* escape = new QAction(window.get());
    // Both keys trigger the same action, so a single counter serves for the control key and for
    // Escape.
    escape->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_F5)});
    escape->setShortcutContext(Qt::WindowShortcut);
    window->addAction(escape);
    QObject::connect(escape, &QAction::triggered, [&] { ++windowShortcuts; });
    QTest::keyClicks(search(), QStringLiteral("split"));
    // Through the window, as the platform delivers keys, so window shortcuts get their chance.
    ASSERT_EQ(QApplication::focusWidget(), search());
    QTest::keyClick(window->windowHandle(), Qt::Key_F5);
    // Without this count of one, an unchanged counter after Escape could simply mean that window
    // shortcuts do not fire in this setup.
    ASSERT_EQ(windowShortcuts, 1);
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(state->viewFlags().isCommandPaletteOpen);
    // Still one: the palette used Escape itself and the window's action did not run for it.
    EXPECT_EQ(windowShortcuts, 1);
}

TEST_F(CommandPaletteViewTest, ClicksRunRowsAndTheBackdropCloses) {
    auto* history = view->row("action-history");
    ASSERT_NE(history, nullptr);
    // The row may lie below the visible part of the list, so it is scrolled into sight before the
    // click.
    view->list()->ensureWidgetVisible(history);
    QTest::mouseClick(history, Qt::LeftButton, {}, history->rect().center());
    EXPECT_EQ(state->route(), AppRoute::terminal);
    EXPECT_TRUE(state->viewFlags().isHistoryPanelOpen);
    EXPECT_FALSE(state->viewFlags().isCommandPaletteOpen);

    // Press and release on one widget, at the given points of it.
    struct Case {
        const char* name;
        QWidget* target;
        QPoint press;
        QPoint release;
        bool closes;
    };
    // A point 20 from the right edge and 10 from the bottom, in the panel's own coordinates,
    // chosen to miss the rows.
    const QPoint panelCorner(view->panel()->width() - 20, view->panel()->height() - 10);
    // Geometry is relative to the parent, so this point suits events sent to the view and not ones
    // sent to the panel.
    const QPoint panelCentre = view->panel()->geometry().center();
    // Closing takes both a press and a release on the backdrop. A drag that ends over the panel
    // leaves the palette open, while the small shift from (10, 10) to (12, 10) still counts as a
    // click.
    const std::vector<Case> cases{
        {"inside the panel, off the rows", view->panel(), panelCorner, panelCorner, false},
        {"pressed on the backdrop, released over the panel", view, QPoint(10, 10), panelCentre, false},
        {"on the backdrop", view, QPoint(10, 10), QPoint(12, 10), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state->updateViewFlags([](AppStateViewFlags& flags) { flags.isCommandPaletteOpen = true; });
        QTest::mousePress(c.target, Qt::LeftButton, {}, c.press);
        // The release goes to the widget that was pressed even when the point lies over the panel,
        // as Qt does while a button is held. The view therefore has to judge by position.
        QTest::mouseRelease(c.target, Qt::LeftButton, {}, c.release);
        EXPECT_EQ(state->viewFlags().isCommandPaletteOpen, !c.closes);
    }
}

// A row title too long for the palette is cut with the whole name in its tool tip; a title that fits has none.
TEST_F(CommandPaletteViewTest, ACutTitleKeepsTheWholeNameInItsToolTip) {
    // The copy keeps its id, so the upsert renames the existing host instead of adding another.
    auto renamed = hosts[0];
    renamed.name = "produktions-datenbank-primär-frankfurt-am-main-rechenzentrum-zwei-gebäude-ost-etage-drei";
    state->upsertHosts({renamed});
    QApplication::processEvents();
    auto* title = view->row(hostID(0))->findChild<QLabel*>(QStringLiteral("commandPaletteTitle"));
    ASSERT_NE(title, nullptr);
    // U+2026 is the ellipsis that marks the cut; the full name is then found in the tool tip
    // alone.
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
    EXPECT_EQ(title->toolTip(), QString::fromStdString(renamed.name));
    EXPECT_TRUE(view->row(hostID(4))->findChild<QLabel*>(QStringLiteral("commandPaletteTitle"))->toolTip().isEmpty());
}

// Rows are tied to host ids, not to positions. Deleting the first host keeps the second host's
// widget, makes room for the seventh and moves the highlight to the new first row.
TEST_F(CommandPaletteViewTest, RowsFollowTheCatalogueByIdentity) {
    QWidget* second = view->row(hostID(1));
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(view->row(hostID(6)), nullptr);
    state->deleteHost(hosts[0]);
    QApplication::processEvents();
    EXPECT_EQ(view->row(hostID(0)), nullptr);
    // Compares pointers: the row must be the same widget as before, not a new one with the same
    // contents.
    EXPECT_EQ(view->row(hostID(1)), second);
    EXPECT_NE(view->row(hostID(6)), nullptr);
    EXPECT_EQ(selectedRowID(), hostID(1));
}

}  // namespace
}  // namespace kestrix
