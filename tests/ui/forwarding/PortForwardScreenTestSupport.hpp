/*
 * Sets up the saved state and the window that the port forwarding screen tests drive. One struct
 * writes rules into the preferences while the app state is being set up, so they arrive as saved
 * data; the other shows the screen over that state and records what the editor factory is asked
 * for. The state struct has to outlive the shown screen, which works on a reference to it. Widgets
 * are found by object name, and the click helpers let the event loop settle before they return.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <nlohmann/json.hpp>

#include "model/JSONCoding.hpp"
#include "platform/PreferencesStore.hpp"
#include "ui/forwarding/PortForwardRuleRow.hpp"
#include "ui/forwarding/PortForwardScreen.hpp"
#include "ui/shell/ShellBarsTestState.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix::test {

// The id is random, so a test keeps the returned rule to find its card later. Rules left at the
// default createdAt tie, and the list then orders them by name.
inline PortForwardRule forwardRule(std::string name, const UUID& hostID, std::string localAddress, std::int64_t localPort,
                                   double createdAt = 1000, std::string remoteAddress = "127.0.0.1",
                                   std::int64_t remotePort = 5432) {
    PortForwardRule rule;
    rule.id = UUID::random();
    rule.name = std::move(name);
    rule.hostID = hostID;
    rule.localAddress = std::move(localAddress);
    rule.localPort = localPort;
    rule.remoteAddress = std::move(remoteAddress);
    rule.remotePort = remotePort;
    rule.createdAt = Date{createdAt};
    return rule;
}

// A state over saved hosts and rules, as a previous run left them, with the Qt loop as main thread and a
// clipboard the test reads.
struct ForwardScreenState {
    ForwardScreenState(const std::vector<Host>& hosts, const std::vector<PortForwardRule>& rules,
                       const std::function<void(AppStateDependencies&)>& adjust = {})
        : fixture(hosts, [&](AppStateDependencies& dependencies) {
              dependencies.clipboard = clipboard;
              // The rules are stored as JSON bytes. The date coding has to match the one used for
              // loading, or createdAt and with it the list order would change.
              const auto json = arrayToJSON(rules, DateCoding::secondsSinceReferenceDate).dump();
              dependencies.preferencesDefaults->setValue("app.preferences.portForward.rules",
                                                         std::vector<std::uint8_t>(json.begin(), json.end()));
              // Runs last, so a test can replace the clipboard or the preferences set just above.
              if (adjust) adjust(dependencies);
          }) {}

    AppState& state() { return *fixture.state; }

    // Declared before the fixture because members are initialised in this order, and the callback
    // passed to the fixture reads the clipboard.
    std::shared_ptr<TestClipboard> clipboard = std::make_shared<TestClipboard>();
    ShellBarsState fixture;
};

// The screen on its own window, animations off, and the editor factory's calls.
struct ShownForwardScreen {
    explicit ShownForwardScreen(AppState& state, bool withEditor = true) {
        // A global switch, set before the screen exists so that the editor opens and closes
        // without a fade. A test that wants animations turns them on after this constructor.
        KestrixTheme::setAnimationsEnabled(false);
        PortForwardScreen::RuleEditorFactory factory;
        if (withEditor) {
            // The lambda captures this, so the struct must stay at its address while the screen
            // can call the factory. A second request replaces the close callback of the first.
            factory = [this](AppState&, std::optional<UUID> editing, std::function<void()> close, QWidget* parent) {
                editorRequests.push_back(editing);
                closeEditor = std::move(close);
                auto* editor = new QWidget(parent);
                editor->setObjectName("testRuleEditor");
                editor->setMinimumSize(300, 200);
                return editor;
            };
        }
        // An empty factory makes the screen build its own rule editor.
        screen = std::make_unique<PortForwardScreen>(state, factory);
        screen->resize(1100, 720);
        screen->show();
        ShellBarsState::settle();
    }

    // A missing widget fails the test but does not end it, so callers still have to handle null.
    // Hidden widgets are found as well.
    template <typename W = QAbstractButton>
    W* find(const char* name) const {
        auto* found = screen->findChild<W*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    void click(const char* name) const {
        if (auto* button = find(name)) QTest::mouseClick(button, Qt::LeftButton);
        ShellBarsState::settle();
    }

    QString label(const char* name) const {
        auto* found = find<QLabel>(name);
        return found ? found->text() : QString();
    }

    // What the list area shows: the empty state's title, or nothing while rules are listed.
    QString emptyTitle() const {
        auto* page = find<QWidget>("portForwardEmptyState");
        // The page stays in the widget tree while rules are listed, so its visibility decides and
        // not its presence.
        return page && page->isVisible() ? label("portForwardEmptyTitle") : QString();
    }

    std::vector<std::string> listedTitles() const {
        std::vector<std::string> titles;
        for (auto* row : screen->rows()) {
            if (row->isVisible()) titles.push_back(rowLabel(row, "portForwardRule.title").toStdString());
        }
        return titles;
    }

    static QString rowLabel(PortForwardRuleRow* row, const char* name) {
        auto* found = row->findChild<QLabel*>(name);
        // isVisibleTo asks about the label within its card, so a label hidden on purpose reads as
        // empty even if it holds text.
        return found && found->isVisibleTo(row) ? found->text() : QString();
    }

    static std::vector<std::string> rowPills(PortForwardRuleRow* row) {
        std::vector<std::string> texts;
        for (auto* pill : row->findChildren<KestrixPill*>("portForwardRule.pill")) {
            if (pill->isVisibleTo(row)) texts.push_back(pill->text().toStdString());
        }
        return texts;
    }

    static void clickRow(PortForwardRuleRow* row, const char* name) {
        auto* button = row->findChild<QAbstractButton*>(name);
        // ASSERT needs a function returning void and leaves just this helper; the calling test
        // goes on.
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        ShellBarsState::settle();
    }

    // One entry per call of the factory, in order: no value for a new rule, the rule's id for an
    // edit.
    std::vector<std::optional<UUID>> editorRequests;
    std::function<void()> closeEditor;
    // Declared last and so destroyed first, while the members its factory writes to still exist.
    std::unique_ptr<PortForwardScreen> screen;
};

}  // namespace kestrix::test
