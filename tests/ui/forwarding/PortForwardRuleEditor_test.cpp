/*
 * Drives the real editor widget offscreen against an application state, from typed keys and clicks
 * to the rule that ends up in that state. EditorUnderTest hosts the widget, finds its parts by
 * object name and counts close requests, so the editor can still be inspected after it asks to
 * close. Tests type into fields, press save, then compare the labels, the draft and the state's
 * list of rules. The last test goes further and reads the stored rule back from the settings file.
 * Actions that change the form let the event loop run before anything is checked.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "model/JSONCoding.hpp"
#include "platform/qt/QSettingsPreferencesStore.hpp"
#include "platform/qt/QtMainThreadExecutor.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/forwarding/PortForwardRuleEditor.hpp"
#include "ui/shell/ShellAppTestSupport.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixCompactSelectLabel.hpp"
#include "ui/widgets/KestrixFieldMark.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixToggle.hpp"

namespace kestrix {
namespace port_forward_rule_editor_test {

// Storage keys used by the settings file test: it clears the rules and writes the hosts before the
// state is made, then reads the rules back.
const std::string rulesKey = "app.preferences.portForward.rules";
const std::string hostsKey = "app.preferences.hosts.saved";

// The id is random on each call, so a test has to keep the returned host to be able to refer to it
// later.
Host host(const std::string& name, const std::string& address, const std::string& user, std::int64_t port,
          Host::Kind kind = Host::Kind::ssh) {
    Host h;
    h.id = UUID::random();
    h.name = name;
    h.address = address;
    h.user = user;
    h.port = port;
    h.kind = kind;
    return h;
}

// Runs several passes so that work queued while handling one event is also done before a test
// looks at the widgets.
void settle() {
    for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
}

// The editor on a dark stage with the screen's margin, shown offscreen, counting its close calls.
struct EditorUnderTest {
    // An empty id opens the editor for a new rule; otherwise it opens the stored rule with that
    // id.
    EditorUnderTest(AppState& state, std::optional<UUID> editing) {
        stage.setAutoFillBackground(true);
        QPalette palette = stage.palette();
        palette.setColor(QPalette::Window, KestrixTheme::background);
        stage.setPalette(palette);
        auto* layout = new QVBoxLayout(&stage);
        layout->setContentsMargins(28, 28, 28, 28);
        // The stage is the parent and so deletes the editor. The close callback captures this
        // object and only counts, which leaves the editor alive after a save or a cancel.
        editor = new PortForwardRuleEditor(state, editing, [this] { ++closes; }, &stage);
        layout->addWidget(editor);
        // 56 is the 28 pixel margin on both sides, so the editor gets exactly its panel width and
        // its preferred height.
        stage.resize(PortForwardRuleEditor::panelWidth + 56, editor->sizeHint().height() + 56);
        stage.show();
        settle();
    }

    template <typename Widget>
    Widget* child(const char* name) const {
        // Looks the widget up by type and object name. The check is an EXPECT because an ASSERT
        // cannot be used in a function that returns a value; a missing widget is reported by name
        // and null is returned.
        auto* found = editor->findChild<Widget*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QLineEdit* field(const char* name) const { return child<QLineEdit>(name); }
    std::string labelText(const char* name) const { return child<QLabel>(name)->text().toStdString(); }
    // Asks whether the widget would be visible if the editor were, so the answer does not depend
    // on the stage. It stays true for a widget that is merely scrolled out of sight.
    bool shown(const char* name) const { return child<QWidget>(name)->isVisibleTo(editor); }

    // Sends real key events, so the editor reacts as it does to a user, one character at a time.
    // Selecting everything first makes the text replace the old value. An empty text has no keys
    // to send, so the selection is deleted with Backspace.
    void type(const char* name, const QString& text) {
        auto* target = field(name);
        target->setFocus();
        target->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(target, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(target, text);
        }
        settle();
    }
    // Works for push buttons and toggles alike, since both are found as abstract buttons. The
    // click is made by call and not by mouse position, so the button need not be in view.
    void click(const char* name) {
        child<QAbstractButton>(name)->click();
        settle();
    }
    void screenshot(const std::string& name) {
        // Sized again because sections shown or hidden since the editor was built can change its
        // preferred height.
        stage.resize(PortForwardRuleEditor::panelWidth + 56, editor->sizeHint().height() + 56);
        settle();
        test::saveScreenshot(stage, name);
    }

    QWidget stage;
    // Owned by the stage through Qt's parent link, so it must not be deleted here.
    PortForwardRuleEditor* editor = nullptr;
    int closes = 0;
};

// Two SSH hosts, one with an empty user, and one RDP-only host; made before the state reads them.
struct ForwardingHosts {
    Host gateway = host("prod-gateway", "10.0.0.2", "deploy", 22);
    Host desk = host("desk", "10.0.0.3", "admin", 3389, Host::Kind::rdp);
    // Made last but first by name, so a test can tell sorting from insertion order. The "&" checks
    // that labels do not take it for a shortcut marker, and the empty user checks a caption that
    // starts with "@".
    Host backup = host("backup & co", "10.0.0.4", "", 2222);
};

// Base classes are constructed in the order listed, so the hosts must come before the state. The
// other way round, hosts not yet constructed would be passed to it.
struct ForwardingState : ForwardingHosts, test::ShellAppState {
    ForwardingState() : test::ShellAppState({gateway, desk, backup}) {}
};

TEST(PortForwardRuleEditor, ANewRuleProposesTheFirstSSHHostAndPickingAnotherUpdatesLabelAndCaption) {
    ForwardingState fixture;
    EditorUnderTest ui(*fixture.state, std::nullopt);

    EXPECT_EQ(ui.labelText("forwardEditorTitle"), "Regulă nouă");
    EXPECT_EQ(ui.child<QPushButton>("forwardEditorSave")->text(), "Creează regula");
    auto* picker = ui.child<KestrixCompactSelectLabel>("forwardEditorHostPicker");
    // Nothing is selected in the state, so the first SSH host by name is proposed: "backup & co"
    // comes before "prod-gateway".
    EXPECT_EQ(picker->text(), "backup & co");
    EXPECT_EQ(ui.labelText("forwardEditorHostCaption"), "@10.0.0.4:2222");
    EXPECT_EQ(ui.field("forwardEditorLocalAddress")->text(), "127.0.0.1");
    for (const char* name : {"forwardEditorName", "forwardEditorLocalPort", "forwardEditorRemoteAddress", "forwardEditorRemotePort"}) {
        EXPECT_EQ(ui.field(name)->text(), "") << name;
    }
    EXPECT_FALSE(ui.shown("forwardEditorWarningSection"));
    EXPECT_FALSE(ui.shown("forwardEditorError"));

    // One entry per SSH host, by name; RDP-only hosts are not offered, "&" stays literal.
    const auto entries = ui.editor->hostMenu()->actions();
    ASSERT_EQ(entries.size(), 2);
    // A menu entry shows "&&" as a single "&", while one alone would mark a shortcut letter. The
    // picker above holds the plain name.
    EXPECT_EQ(entries[0]->text(), "backup && co\n@10.0.0.4:2222");
    EXPECT_EQ(entries[1]->text(), "prod-gateway\ndeploy@10.0.0.2:22");
    // Triggers the entry directly, without opening the menu, which would wait for input.
    entries[1]->trigger();
    settle();
    EXPECT_EQ(ui.editor->draft().selectedHostID, fixture.gateway.id);
    EXPECT_EQ(picker->text(), "prod-gateway");
    EXPECT_EQ(ui.labelText("forwardEditorHostCaption"), "deploy@10.0.0.2:22");
    ui.screenshot("forward-editor-new");

    // Cancel, the close button and Escape inside a field each ask to close once. Because the
    // callback only counts, all three can be tried on one editor.
    ui.click("forwardEditorCancel");
    ui.click("forwardEditorClose");
    QTest::keyClick(ui.field("forwardEditorRemotePort"), Qt::Key_Escape);
    EXPECT_EQ(ui.closes, 3);
    EXPECT_TRUE(fixture.state->forwards().empty());
}

TEST(PortForwardRuleEditor, WithoutSSHHostsTheNoHostTextsShowAndSavingNamesTheReason) {
    // Its only host is an RDP one, so the application has a host but the editor has none to offer.
    test::ShellAppState fixture({host("desk", "10.0.0.3", "admin", 3389, Host::Kind::rdp)});
    EditorUnderTest ui(*fixture.state, std::nullopt);
    EXPECT_EQ(ui.child<KestrixCompactSelectLabel>("forwardEditorHostPicker")->text(), "Selectează host");
    EXPECT_EQ(ui.labelText("forwardEditorHostCaption"), "Fără host selectat");
    EXPECT_TRUE(ui.editor->hostMenu()->actions().isEmpty());
    // Save can be pressed even with nothing to choose from; the refusal then explains why, and no
    // close is requested.
    ui.click("forwardEditorSave");
    EXPECT_TRUE(ui.shown("forwardEditorError"));
    EXPECT_EQ(ui.labelText("forwardEditorError"), "Nu există hosturi SSH disponibile.");
    EXPECT_EQ(ui.closes, 0);
}

TEST(PortForwardRuleEditor, TypingANonLoopbackAddressShowsTheWarningAndSavingNeedsTheConsent) {
    ForwardingState fixture;
    // Selected before the editor is made, so gateway is proposed in place of "backup & co", which
    // is first by name.
    fixture.state->setSelectedHostID(fixture.gateway.id);
    EditorUnderTest ui(*fixture.state, std::nullopt);
    EXPECT_EQ(ui.editor->draft().selectedHostID, fixture.gateway.id);
    // Fills in the other required fields so that the missing consent is the only reason left for a
    // refusal.
    ui.type("forwardEditorRemoteAddress", "db.internal");
    ui.type("forwardEditorLocalPort", "15432");
    ui.type("forwardEditorRemotePort", "5432");

    struct Case {
        QString typed;
        bool warning;
        std::string sentence;
    };
    const std::vector<Case> cases{
        {"0.0.0.0", true, "Bind-ul pe 0.0.0.0 expune forward-ul pe toate interfețele locale."},
        {" [::] ", true, "Bind-ul pe [::] expune forward-ul pe toate interfețele locale."},
        {"127.0.0.5", false, ""},
        {"LOCALHOST", false, ""},
        {"", false, ""},
        {"192.168.1.10", true,
         "Bind-ul pe 192.168.1.10 nu este loopback și poate fi accesat de alte dispozitive care ajung la această interfață."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ui.type("forwardEditorLocalAddress", c.typed);
        EXPECT_EQ(ui.shown("forwardEditorWarningSection"), c.warning);
        if (c.warning) {
            EXPECT_EQ(ui.labelText("forwardEditorWarning"), c.sentence);
        }
    }
    auto* consent = ui.child<KestrixToggle>("forwardEditorConsent");
    // Typing through all these addresses must not have ticked the consent.
    EXPECT_FALSE(consent->isChecked());

    ui.click("forwardEditorSave");
    EXPECT_EQ(ui.labelText("forwardEditorError"), "Confirmă explicit bind-ul pe rețea înainte să salvezi regula.");
    EXPECT_TRUE(fixture.state->forwards().empty());
    ui.screenshot("forward-editor-exposed-warning");

    // Consent given, then the address edited while it stays exposed: the consent is withdrawn.
    ui.click("forwardEditorConsent");
    EXPECT_TRUE(ui.editor->draft().allowExternalConnections);
    QTest::keyClick(ui.field("forwardEditorLocalAddress"), Qt::Key_Backspace);
    settle();
    EXPECT_FALSE(consent->isChecked());
    EXPECT_FALSE(ui.editor->draft().allowExternalConnections);
    // The banner stays until the next save.
    EXPECT_EQ(ui.labelText("forwardEditorError"), "Confirmă explicit bind-ul pe rețea înainte să salvezi regula.");

    // The address comes first and the consent second, because each edit that leaves the address
    // exposed withdraws the consent.
    ui.type("forwardEditorLocalAddress", "192.168.1.10");
    ui.click("forwardEditorConsent");
    ui.click("forwardEditorSave");
    EXPECT_EQ(ui.closes, 1);
    ASSERT_EQ(fixture.state->forwards().size(), 1u);
    const auto& rule = fixture.state->forwards()[0];
    EXPECT_EQ(rule.localAddress, "192.168.1.10");
    EXPECT_EQ(rule.localPort, 15432);
    EXPECT_EQ(rule.remoteAddress, "db.internal");
    EXPECT_EQ(rule.hostID, fixture.gateway.id);
}

TEST(PortForwardRuleEditor, ARefusedSaveShowsTheBannerKeepsTheValuesAndTheNextSaveReplacesIt) {
    ForwardingState fixture;
    fixture.state->setSelectedHostID(fixture.gateway.id);
    EditorUnderTest ui(*fixture.state, std::nullopt);
    ui.type("forwardEditorName", "Prod PostgreSQL");
    // Passes the editor's checks; the store refuses a space inside the destination.
    ui.type("forwardEditorLocalPort", "15432");
    ui.type("forwardEditorRemoteAddress", "prod-db internal");
    ui.type("forwardEditorRemotePort", "5432");
    // Taken before the save, so it holds no error message yet and can be compared with the draft
    // after the refusal.
    const auto typed = ui.editor->draft();

    ui.click("forwardEditorSave");
    EXPECT_TRUE(ui.shown("forwardEditorError"));
    EXPECT_EQ(ui.labelText("forwardEditorError"), "Regula nu a putut fi salvată. Verifică porturile și conflictele locale.");
    // Plain text keeps Qt from reading anything in a message as markup.
    EXPECT_EQ(ui.child<QLabel>("forwardEditorError")->textFormat(), Qt::PlainText);
    EXPECT_EQ(ui.closes, 0);
    EXPECT_TRUE(fixture.state->forwards().empty());
    EXPECT_EQ(ui.field("forwardEditorRemoteAddress")->text(), "prod-db internal");
    EXPECT_EQ(ui.field("forwardEditorName")->text(), "Prod PostgreSQL");
    auto kept = ui.editor->draft();
    // The message is the one value a refusal may change, so it is put back before the whole drafts
    // are compared.
    kept.errorMessage = typed.errorMessage;
    EXPECT_EQ(kept, typed);
    ui.screenshot("forward-editor-error");

    // 99999 is above 65535, so this time the editor's own check refuses, and its message must
    // replace the one from the store.
    ui.type("forwardEditorLocalPort", "99999");
    ui.click("forwardEditorSave");
    EXPECT_EQ(ui.labelText("forwardEditorError"), "Portul local trebuie să fie între 1 și 65535.");

    ui.type("forwardEditorLocalPort", "15432");
    ui.type("forwardEditorRemoteAddress", "prod-db.internal");
    ui.click("forwardEditorSave");
    // The single close belongs to this save; the two refusals before it added none.
    EXPECT_EQ(ui.closes, 1);
    EXPECT_FALSE(ui.shown("forwardEditorError"));
    ASSERT_EQ(fixture.state->forwards().size(), 1u);
}

// In a window too low for the whole form, a refused save still says why above the button, and the field
// it is about is marked, scrolled into view and focused.
TEST(PortForwardRuleEditor, ARefusalInAScrolledFormShowsByTheButtonAndMarksItsField) {
    ForwardingState fixture;
    fixture.state->setSelectedHostID(fixture.gateway.id);
    EditorUnderTest ui(*fixture.state, std::nullopt);
    ui.stage.resize(PortForwardRuleEditor::panelWidth + 56, 420);
    settle();
    auto* scroll = ui.child<QScrollArea>("forwardEditorScroll");
    // Without anything to scroll, the field would be in view anyway and the checks below would
    // prove nothing.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the form must scroll at this height";
    struct Row {
        const char* field;
        const char* text;
        const char* message;
    };
    // One value is not a number and the other has twenty digits, too many for a 64-bit integer.
    // Neither can be read as a port, and both get the same message as a port out of range.
    const Row rows[] = {
        {"forwardEditorLocalPort", "abc", "Portul local trebuie să fie între 1 și 65535."},
        {"forwardEditorRemotePort", "99999999999999999999", "Portul remote trebuie să fie între 1 și 65535."},
    };
    // Starts from a valid form, so each row makes exactly one field wrong.
    ui.type("forwardEditorLocalPort", "15432");
    ui.type("forwardEditorRemoteAddress", "db.internal");
    ui.type("forwardEditorRemotePort", "5432");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.field);
        ui.type(row.field, row.text);
        // Starts from the bottom of the form, so a field above the visible part comes back only if
        // the refusal scrolls to it.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        settle();
        ui.click("forwardEditorSave");
        auto* banner = ui.child<QLabel>("forwardEditorError");
        EXPECT_EQ(ui.labelText("forwardEditorError"), row.message);
        EXPECT_TRUE(banner->isVisible());
        EXPECT_FALSE(scroll->isAncestorOf(banner)) << "the banner stays in sight beside the button";
        auto* field = ui.field(row.field);
        EXPECT_TRUE(isFieldMarkedInvalid(field));
        EXPECT_TRUE(field->hasFocus());
        // Translates the field's rectangle into viewport coordinates. The check then requires the
        // whole field to be in view, not just an edge of it.
        const QRect shown(field->mapTo(scroll->viewport(), QPoint(0, 0)), field->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown));
        test::saveScreenshot(ui.stage, std::string("forward-editor-refused-") + row.text);
        // Restores the valid value for the next row. The string view makes this a comparison of
        // text; comparing two char pointers would compare addresses.
        ui.type(row.field, row.field == std::string_view("forwardEditorLocalPort") ? "15432" : "5432");
        EXPECT_FALSE(isFieldMarkedInvalid(field)) << "an edit takes the mark away";
    }
    EXPECT_TRUE(fixture.state->forwards().empty());
}

TEST(PortForwardRuleEditor, AHostDeletedWhileTheEditorIsOpenLeavesTheTypedValuesAndTheChoice) {
    ForwardingState fixture;
    fixture.state->setSelectedHostID(fixture.gateway.id);
    EditorUnderTest ui(*fixture.state, std::nullopt);
    ui.type("forwardEditorName", "pg");
    ui.type("forwardEditorLocalPort", "15432");
    ui.type("forwardEditorRemoteAddress", "db.internal");
    ui.type("forwardEditorRemotePort", "5432");
    const auto typed = ui.editor->draft();

    // Deleted through the state and not through the editor, so the open editor has to notice the
    // change by itself.
    fixture.state->deleteHost(fixture.gateway);
    settle();
    // An assertion, because the next line reads the first entry.
    ASSERT_EQ(ui.editor->hostMenu()->actions().size(), 1);
    EXPECT_EQ(ui.editor->hostMenu()->actions()[0]->text(), "backup && co\n@10.0.0.4:2222");
    EXPECT_EQ(ui.child<KestrixCompactSelectLabel>("forwardEditorHostPicker")->text(), "Selectează host");
    EXPECT_EQ(ui.labelText("forwardEditorHostCaption"), "Fără host selectat");
    // The draft keeps the id of the deleted host. Picker and caption show their texts for no host
    // because that id no longer matches an entry in the list.
    EXPECT_EQ(ui.editor->draft(), typed);
    EXPECT_EQ(ui.field("forwardEditorName")->text(), "pg");

    // The gone host still goes to the store, which refuses it.
    ui.click("forwardEditorSave");
    // The editor's own checks let this through, since an SSH host is still available and an id is
    // still chosen. The message is therefore the one for a refusal by the store.
    EXPECT_EQ(ui.labelText("forwardEditorError"), "Regula nu a putut fi salvată. Verifică porturile și conflictele locale.");
    EXPECT_EQ(ui.closes, 0);
    // Picking the remaining host is the only change needed, which shows that the other values
    // survived both the deletion and the refusal.
    ui.editor->hostMenu()->actions()[0]->trigger();
    ui.click("forwardEditorSave");
    EXPECT_EQ(ui.closes, 1);
    ASSERT_EQ(fixture.state->forwards().size(), 1u);
    EXPECT_EQ(fixture.state->forwards()[0].hostID, fixture.backup.id);
}

TEST(PortForwardRuleEditor, EditingAWildcardRuleAsksForTheConsentAgain) {
    ForwardingState fixture;
    // Saved directly through the state, with automatic start and consent both true. The consent
    // given here must not carry over to the editor.
    const auto id = fixture.state->savePortForwardRule(std::nullopt, fixture.gateway.id, "web", "0.0.0.0", 8080, "web.internal", 443,
                                                       true, true);
    // The id is dereferenced later and decides which rule the editor opens, so the test cannot go
    // on without it.
    ASSERT_TRUE(id);
    EditorUnderTest ui(*fixture.state, id);
    EXPECT_EQ(ui.labelText("forwardEditorTitle"), "Editează regulă");
    EXPECT_EQ(ui.child<QPushButton>("forwardEditorSave")->text(), "Salvează");
    EXPECT_EQ(ui.field("forwardEditorName")->text(), "web");
    EXPECT_EQ(ui.field("forwardEditorLocalAddress")->text(), "0.0.0.0");
    EXPECT_EQ(ui.field("forwardEditorLocalPort")->text(), "8080");
    EXPECT_EQ(ui.field("forwardEditorRemotePort")->text(), "443");
    EXPECT_TRUE(ui.child<KestrixToggle>("forwardEditorAutoStart")->isChecked());
    // The warning is there from the start, before any edit, because the loaded address is already
    // exposed.
    EXPECT_TRUE(ui.shown("forwardEditorWarningSection"));
    EXPECT_FALSE(ui.child<KestrixToggle>("forwardEditorConsent")->isChecked());

    // Nothing was changed, yet the save is refused until the consent is given again.
    ui.click("forwardEditorSave");
    EXPECT_EQ(ui.labelText("forwardEditorError"), "Confirmă explicit bind-ul pe rețea înainte să salvezi regula.");
    ui.click("forwardEditorConsent");
    ui.click("forwardEditorAutoStart");
    ui.type("forwardEditorRemotePort", "8443");
    ui.click("forwardEditorSave");
    EXPECT_EQ(ui.closes, 1);
    ASSERT_EQ(fixture.state->forwards().size(), 1u);
    const auto& rule = fixture.state->forwards()[0];
    // The same id in a list that still has one entry means the rule was replaced and not added a
    // second time.
    EXPECT_EQ(rule.id, *id);
    EXPECT_EQ(rule.remotePort, 8443);
    EXPECT_FALSE(rule.autoStart);
}

TEST(PortForwardRuleEditor, AnAcceptedRuleLandsInTheSettingsFile) {
    const auto settingsFile = QSettingsPreferencesStore::defaultFile();
    // Finding the home path at position 0 means the settings file lies under the test's own home.
    // The assertion stops the test before the lines below can write to or remove from a file
    // anywhere else.
    ASSERT_EQ(settingsFile.string().rfind(test::processHome().string(), 0), 0u) << settingsFile;
    const auto gateway = host("prod-gateway", "10.0.0.2", "deploy", 22);
    {
        // Seeds one host as JSON bytes and removes stored rules, so that exactly one rule is
        // expected at the end. The block ends this store before the application state gets its
        // own.
        QSettingsPreferencesStore seed;
        const auto hosts = arrayToJSON(std::vector<Host>{gateway}, DateCoding::secondsSinceReferenceDate).dump();
        seed.setValue(hostsKey, std::vector<std::uint8_t>(hosts.begin(), hosts.end()));
        seed.remove(rulesKey);
    }
    // Declared before the state, so it is destroyed after it; the state is handed an executor that
    // belongs to this context.
    QtMainThreadContext mainThread;
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = std::make_shared<QSettingsPreferencesStore>();
    dependencies.mainExecutor = mainThread.get_executor();
    const auto state = AppState::make(std::move(dependencies), false);
    {
        // No host is picked here because the single seeded one is proposed. The block destroys the
        // editor before the file is read and while the state it uses still exists.
        EditorUnderTest ui(*state, std::nullopt);
        // A blank local address is the default, needs no consent and is stored as it.
        ui.type("forwardEditorLocalAddress", "");
        EXPECT_FALSE(ui.shown("forwardEditorWarningSection"));
        ui.type("forwardEditorLocalPort", "15432");
        ui.type("forwardEditorRemoteAddress", "db.internal");
        ui.type("forwardEditorRemotePort", "5432");
        ui.click("forwardEditorSave");
        EXPECT_EQ(ui.closes, 1);
    }

    // A new store opened on the file's path, so the rule is read from what was stored and not from
    // the state's memory.
    const QSettingsPreferencesStore reread(settingsFile);
    const auto data = reread.data(rulesKey);
    ASSERT_TRUE(data);
    const auto stored = nlohmann::json::parse(data->begin(), data->end());
    ASSERT_TRUE(stored.is_array());
    ASSERT_EQ(stored.size(), 1u);
    // Uses the same date coding as the seeding above; the two ways of writing dates must agree for
    // the rule to be read correctly.
    const auto rule = fromJSON<PortForwardRule>(stored[0], DateCoding::secondsSinceReferenceDate);
    EXPECT_EQ(rule.hostID, gateway.id);
    EXPECT_EQ(rule.kind, PortForwardKind::local);
    EXPECT_EQ(rule.localAddress, "127.0.0.1");
    EXPECT_EQ(rule.localPort, 15432);
    EXPECT_EQ(rule.remoteAddress, "db.internal");
    EXPECT_EQ(rule.remotePort, 5432);
    // The name field was left empty, and the rule was stored under its destination, address and
    // port joined by a colon.
    EXPECT_EQ(rule.name, "db.internal:5432");
    ASSERT_EQ(state->forwards().size(), 1u);
    // Compares the whole rule with the one in memory, which also covers the fields not checked one
    // by one above.
    EXPECT_EQ(rule, state->forwards()[0]);
}

}  // namespace port_forward_rule_editor_test
}  // namespace kestrix
