/*
 * Drives the new console sheet through simulated clicks and keys, then checks its widgets, its
 * form and the application state behind it. Tests put hosts, settings and secrets into a state
 * first, choose new or edit mode where it matters, and only then build the `Sheet` helper, which
 * finds widgets by object name. Input is normally followed by a few event loop turns, so queued
 * updates have run before the next check. Connection tests run against local listeners: a click
 * starts one, the status row reports it, and the loop is pumped until the row stops testing. The
 * expected texts are the Romanian strings shown to the user.
 */
#include <gtest/gtest.h>


#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "SheetTestState.hpp"
#include "peers/PeerProcess.hpp"
#include "peers/SSHDPeer.hpp"
#include "rdp/RDPCertificateTrustStore.hpp"
#include "rdp/XFreeRDPTransport.hpp"
#include "ui/home/ConnectionSheetParts.hpp"
#include "ui/home/NewConsoleModal.hpp"
#include "ui/home/RDPConnectionFields.hpp"
#include "ui/home/SSHConnectionFields.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixFieldMark.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixToggle.hpp"

namespace kestrix {
namespace new_console_modal_test {

using Status = NewConsoleTestStatus;

// The sheet shown at its own size, as the shell's modal layer would hold it.
struct Sheet {
    // The mode must be set on `state` beforehand when a test depends on it, since the sheet is
    // built from it here. The state is held by reference in the tests and is declared before the
    // sheet, so it is destroyed after it.
    explicit Sheet(AppState& state) : modal(state) {
        modal.resize(modal.sizeHint());
        modal.show();
        settle();
    }
    static void settle() {
        // Work run in one turn can queue more for the next, such as a layout pass after a
        // visibility change, so a single turn could leave the sheet half updated.
        for (int turn = 0; turn < 3; ++turn) test::ShellBarsState::settle();
    }
    template <typename T>
    T* find(const char* name) const {
        auto* found = modal.findChild<T*>(name);
        // An ASSERT needs a function returning void, so a missing name is recorded with EXPECT and
        // null is returned. Callers use the result directly, so a renamed widget must be renamed
        // in the tests too.
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Works for labels alone; buttons and line edits are read through `find` with their own type.
    QString text(const char* name) const { return find<QLabel>(name)->text(); }
    // Clicks and keys are delivered at once; `then` lets the queued work run afterwards, which a check of
    // a test still running must not.
    void click(const char* name, bool then = true) {
        // Looking up the common base class lets one helper serve the cards, chips and plain
        // buttons. The click passes through Qt's normal event delivery, so a disabled button does
        // not react.
        QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton);
        if (then) settle();
    }
    void type(const char* name, const QString& text, bool then = true) {
        auto* field = find<QLineEdit>(name);
        // With the old text selected, the first key replaces it. The field then passes through
        // each partial value, as with real typing: "2222" over "22" goes by way of "2", "22" and
        // "222". An empty `text` would send no key and leave the field as it was.
        field->selectAll();
        QTest::keyClicks(field, text);
        if (then) settle();
    }
    // Asks whether the widget is hidden within the sheet, not whether it is on screen, so one
    // scrolled out of view still counts as visible. The cast is there because isVisibleTo takes a
    // pointer to a non-const widget.
    bool visible(const char* name) const { return find<QWidget>(name)->isVisibleTo(&const_cast<NewConsoleModal&>(modal)); }
    // The sheet's picture, scrolled so that `shown` is in view.
    void shoot(const std::string& name, QWidget* shown = nullptr, bool then = true) {
        // Shown or hidden boxes can change the size hint after construction, so the size is taken
        // again for each picture. The layout has to settle before scrolling, or the scroll would
        // use old positions.
        modal.resize(modal.sizeHint());
        if (then) settle();
        if (shown) find<QScrollArea>("newConsoleScroll")->ensureWidgetVisible(shown);
        if (then) settle();
        test::saveScreenshot(modal, name);
    }
    // The SSH and RDP fields own separate rows, so a check must read the row of the kind being
    // tested.
    NewConsoleTestStatusRow* sshRow() const { return modal.sshFields()->testRow(); }
    NewConsoleTestStatusRow* rdpRow() const { return modal.rdpFields()->testRow(); }

    NewConsoleModal modal;
};

// Three sheets are opened in turn over one state: new, editing an SSH host, editing an RDP host.
// Each lives in its own block, so it is gone before the state is switched to the next mode.
TEST(NewConsoleModal, ANewSheetAndAnEditedHostShowTheirModes) {
    auto saved = test::sheetHost("api", "10.0.0.5", 2222, "deploy");
    auto desk = test::sheetHost("desk", "10.0.5.10", 3389, "Administrator", Host::Kind::rdp);
    test::SheetState state({saved, desk});
    // Turned off before the sheet exists, to check that a new form starts on the password choice
    // with the agent chip disabled.
    state.state().setSSHAgentEnabled(false);
    state.state().showNewConsole(true);
    {
        Sheet sheet(state.state());
        EXPECT_EQ(sheet.text("newConsoleTitle"), "Consolă Nouă");
        EXPECT_EQ(sheet.text("newConsoleSubtitle"), "SSH terminal sau Remote Desktop");
        EXPECT_EQ(sheet.find<QPushButton>("newConsolePrimary")->text(), QString::fromUtf8("\u26a1 Conectează"));
        EXPECT_TRUE(sheet.find<QPushButton>("sshCard")->property("selected").toBool());
        EXPECT_TRUE(sheet.modal.sshFields()->isVisible());
        EXPECT_FALSE(sheet.modal.rdpFields()->isVisible());
        EXPECT_EQ(sheet.find<QLineEdit>("sshPort")->text(), "22");
        EXPECT_EQ(sheet.find<QLineEdit>("sshKeyPath")->text(), "~/.ssh/id_ed25519");
        EXPECT_TRUE(sheet.find<QPushButton>("capabilityLINUX")->property("selected").toBool());
        EXPECT_FALSE(sheet.find<QPushButton>("authAgent")->isEnabled()) << "the agent is off";
        EXPECT_TRUE(sheet.find<QPushButton>("authPassword")->property("selected").toBool());
        EXPECT_TRUE(sheet.visible("saveHost"));
        EXPECT_FALSE(sheet.visible("rememberedBox"));
        EXPECT_EQ(sheet.sshRow()->dotColor(), KestrixTheme::textMuted);
        sheet.shoot("newconsole-ssh-new");

        // Typing a saved host's address, port and user shows what is remembered of it; the address and port
        // alone do not.
        sheet.type("sshHost", "10.0.0.5");
        sheet.type("sshPort", "2222");
        EXPECT_FALSE(sheet.visible("rememberedBox"));
        // Measures from the top of the SSH fields rather than from the viewport, so scrolling does
        // not count as movement.
        const auto top = [&](const char* name) {
            return sheet.find<QWidget>(name)->mapTo(sheet.modal.sshFields(), QPoint()).y();
        };
        // Taken once host and port are in but before the user is typed, so the difference measured
        // later comes from the match alone.
        const auto chipsTop = top("capabilityLINUX");
        const auto passwordTop = top("sshPassword");
        const auto saveTop = top("saveHost");
        sheet.type("sshUser", "deploy");
        EXPECT_TRUE(sheet.visible("rememberedBox"));
        EXPECT_EQ(sheet.find<QLabel>("rememberedHost")->text(), QString::fromUtf8("api \u00b7 deploy@10.0.0.5:2222"));
        // The box that came with the match moved nothing the user may be about to click (a pixel is the scroll
        // area's rounding of the fields' height for their width; the box under the user field moved them by its
        // whole height).
        EXPECT_NEAR(top("capabilityLINUX"), chipsTop, 1);
        EXPECT_NEAR(top("sshPassword"), passwordTop, 1);
        EXPECT_NEAR(top("saveHost"), saveTop, 1);
        sheet.shoot("newconsole-ssh-remembered", sheet.find<QWidget>("rememberedBox"));

        sheet.click("rdpCard");
        EXPECT_TRUE(sheet.modal.rdpFields()->isVisible());
        EXPECT_FALSE(sheet.modal.sshFields()->isVisible());
        EXPECT_EQ(sheet.find<QComboBox>("rdpResolution")->currentText(), QString::fromUtf8("1920\u00d71080"));
        EXPECT_TRUE(sheet.visible("rdpSaveHost"));
        // Picking an entry has to reach the form as well as the combo box; index 3 is 2560×1440,
        // while the sheet starts on 1920×1080.
        sheet.find<QComboBox>("rdpResolution")->setCurrentIndex(3);
        EXPECT_EQ(sheet.modal.form().rdpResolution, "2560\u00d71440");
        sheet.shoot("newconsole-rdp-new");
        sheet.click("sshCard");
        // The 2222 typed earlier is not kept: going to RDP and back leaves the SSH default of 22
        // in the field.
        EXPECT_EQ(sheet.find<QLineEdit>("sshPort")->text(), "22");
    }

    state.state().editHostInNewConsole(saved.id, std::nullopt);
    {
        Sheet sheet(state.state());
        EXPECT_EQ(sheet.text("newConsoleTitle"), "Editează Conexiune");
        EXPECT_EQ(sheet.text("newConsoleSubtitle"), "Actualizează hostul și setările conexiunii");
        EXPECT_EQ(sheet.find<QPushButton>("newConsolePrimary")->text(), QString::fromUtf8("\u26a1 Salvează"));
        EXPECT_EQ(sheet.find<QLineEdit>("sshHost")->text(), "10.0.0.5");
        EXPECT_EQ(sheet.find<QLineEdit>("connectionName")->text(), "api");
        // A host being edited is already saved, so the save choice gives way to a note. The RDP
        // sheet below follows the same rule with its own pair of widgets.
        EXPECT_FALSE(sheet.visible("saveHost"));
        EXPECT_TRUE(sheet.visible("existingHostNote"));
        sheet.click("rdpCard");
        EXPECT_TRUE(sheet.modal.sshFields()->isVisible()) << "a saved host keeps its type";
        sheet.shoot("newconsole-ssh-edit");
        sheet.shoot("newconsole-ssh-edit-bottom", sheet.find<QWidget>("existingHostNote"));
    }

    state.state().editHostInNewConsole(desk.id, std::nullopt);
    {
        Sheet sheet(state.state());
        EXPECT_TRUE(sheet.modal.rdpFields()->isVisible());
        EXPECT_EQ(sheet.find<QLineEdit>("rdpHost")->text(), "10.0.5.10");
        EXPECT_FALSE(sheet.visible("rdpSaveHost"));
        EXPECT_TRUE(sheet.visible("rdpExistingHostNote"));
        // The field starts empty when an RDP host is edited, so a stored password never shows up
        // in the sheet.
        EXPECT_EQ(sheet.find<QLineEdit>("rdpPassword")->text(), "");
        sheet.shoot("newconsole-rdp-edit");
        sheet.shoot("newconsole-rdp-edit-bottom", sheet.find<QWidget>("rdpExistingHostNote"));
        sheet.click("newConsoleCancel");
        // Cancelling must clear both the open flag and the edited host's id; an id left behind
        // would still mark a host as being edited with no sheet open.
        EXPECT_FALSE(state.state().viewFlags().isNewConsoleOpen);
        EXPECT_FALSE(state.state().editingHostID());
    }
}

TEST(NewConsoleModal, ThePrimaryButtonSavesOrShowsWhyNot) {
    test::SheetState state;
    state.state().showNewConsole(true);
    Sheet sheet(state.state());
    // Nothing has been typed, so hostname and username are empty although the port has its
    // default. The refusal goes to the test row and the sheet stays open.
    sheet.click("newConsolePrimary");
    EXPECT_EQ(sheet.sshRow()->status(), Status::failure);
    EXPECT_EQ(sheet.sshRow()->message(), "Completează un hostname, username și port SSH valid.");
    EXPECT_EQ(sheet.sshRow()->dotColor(), KestrixTheme::red);
    EXPECT_TRUE(state.state().viewFlags().isNewConsoleOpen);

    sheet.type("sshHost", "10.0.0.9");
    EXPECT_EQ(sheet.sshRow()->status(), Status::idle) << "an edit resets the row";
    sheet.type("sshUser", "deploy");
    sheet.type("sshPassword", "pw");
    // Linux is selected from the start and this chip adds to it rather than replacing it, which
    // gives {linux, docker} in the saved host.
    sheet.click("capabilityDOCKER");
    sheet.click("newConsolePrimary");
    EXPECT_FALSE(state.state().viewFlags().isNewConsoleOpen);
    // ASSERT stops the test here on a wrong count, because front() on an empty vector is
    // undefined.
    ASSERT_EQ(state.state().hosts().size(), 1u);
    EXPECT_EQ(state.state().hosts().front().capabilities,
              (std::vector{Host::Capability::linux, Host::Capability::docker}));
}

// A refused Save says why beside its button and brings the marked field into view, wherever the form was
// scrolled; a host with blanks is refused as a bad port is, and nothing is saved.
TEST(NewConsoleModal, ARefusalIsShownByTheButtonAndItsFieldIsMarkedInView) {
    test::SheetState state;
    state.state().showNewConsole(true);
    Sheet sheet(state.state());
    auto* scroll = sheet.find<QScrollArea>("newConsoleScroll");
    // One refused entry: what is typed as host and port, the field that must be marked, and the
    // message expected by the button.
    struct Row {
        const char* host;
        const char* port;
        const char* field;
        const char* message;
    };
    // The cases are a port that is not a number, a port of twenty digits, which is too large even
    // for 64 bits and so must not wrap into the valid range, and a host with blanks. The last has
    // a valid port, so the host is its sole reason for refusal.
    const Row rows[] = {
        {"10.0.0.9", "abc", "sshPort", "Portul SSH trebuie să fie între 1 și 65535."},
        {"10.0.0.9", "99999999999999999999", "sshPort", "Portul SSH trebuie să fie între 1 și 65535."},
        {"127.0.0.1; touch pwned", "22", "sshHost", "Hostname-ul nu poate conține spații sau caractere de control."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.port);
        // Four fields are typed again for each row, so no bad value is carried over from the row
        // before. These edits also have to take away the previous refusal, which the check below
        // relies on from the second row on.
        sheet.type("sshHost", QString::fromUtf8(row.host));
        sheet.type("sshPort", QString::fromUtf8(row.port));
        sheet.type("sshUser", "deploy");
        sheet.type("sshPassword", "pw");
        EXPECT_FALSE(sheet.visible("newConsoleSubmitError"));
        // Starting from the bottom means the field comes into view because the refusal scrolled to
        // it, not because it was there already.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        Sheet::settle();
        sheet.click("newConsolePrimary");
        EXPECT_TRUE(sheet.visible("newConsoleSubmitError"));
        EXPECT_EQ(sheet.text("newConsoleSubmitError"), QString::fromUtf8(row.message));
        auto* field = sheet.find<QLineEdit>(row.field);
        EXPECT_TRUE(isFieldMarkedInvalid(field));
        EXPECT_TRUE(field->hasFocus());
        // The field's rectangle in viewport coordinates. The whole of it must lie inside, so a
        // field cut off at an edge fails the check.
        const QRect shown(field->mapTo(scroll->viewport(), QPoint(0, 0)), field->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << "the field is scrolled into view";
        for (const char* other : {"sshHost", "sshPort", "sshUser", "sshPassword"}) {
            // Compared as string_view, since comparing two char pointers would compare addresses.
            // Of the four fields, just the one at fault may be marked.
            if (std::string_view(other) != row.field) EXPECT_FALSE(isFieldMarkedInvalid(sheet.find<QLineEdit>(other))) << other;
        }
        if (std::string_view(row.port) == "abc") sheet.shoot("newconsole-refused-port");
        if (std::string_view(row.field) == "sshHost") sheet.shoot("newconsole-refused-host");
    }
    // Checked after the loop, so it covers the three refusals together: none saved a host and none
    // closed the sheet.
    EXPECT_TRUE(state.state().hosts().empty());
    EXPECT_TRUE(state.state().viewFlags().isNewConsoleOpen);
    sheet.type("sshHost", "10.0.0.9");
    EXPECT_FALSE(sheet.visible("newConsoleSubmitError")) << "an edit takes the refusal away";
    EXPECT_FALSE(isFieldMarkedInvalid(sheet.find<QLineEdit>("sshHost")));
}

// The agent chip follows the setting while the sheet is open, and an agent choice goes when it turns off.
TEST(NewConsoleModal, TheAgentChoiceFollowsTheAgentSetting) {
    test::SheetState state;
    Sheet sheet(state.state());
    // The agent setting is on in a fresh test state, so the chip can be chosen here.
    sheet.click("authAgent");
    EXPECT_TRUE(sheet.visible("agentNote"));
    // Changed on the state behind the open sheet; the settle that follows lets the sheet take it
    // in before the checks.
    state.state().setSSHAgentEnabled(false);
    Sheet::settle();
    // The form itself must fall back to the password. Disabling the chip alone would leave an
    // agent choice in the form that could still be submitted.
    EXPECT_EQ(sheet.modal.form().authType, NewConsoleAuthType::password);
    EXPECT_FALSE(sheet.find<QPushButton>("authAgent")->isEnabled());
    EXPECT_FALSE(sheet.visible("agentNote"));
    // The chip is disabled by now, so this click must leave the form unchanged.
    sheet.click("authAgent");
    EXPECT_EQ(sheet.modal.form().authType, NewConsoleAuthType::password);
}

TEST(NewConsoleModal, BrowseFillsTheKeyPathAndACancelKeepsIt) {
    test::SheetState state;
    Sheet sheet(state.state());
    sheet.click("authKey");
    EXPECT_TRUE(sheet.visible("sshKeyPath"));
    // The picker is a test double that is given its answer before the click; no value means the
    // user cancelled.
    state.picker->answer = std::nullopt;
    sheet.click("browseKey");
    EXPECT_EQ(sheet.find<QLineEdit>("sshKeyPath")->text(), "~/.ssh/id_ed25519");
    state.picker->answer = "/keys/deploy_ed25519";
    sheet.click("browseKey");
    EXPECT_EQ(sheet.find<QLineEdit>("sshKeyPath")->text(), "/keys/deploy_ed25519");
    // Two requests show that the cancelled browse reached the picker too, and that the path stayed
    // because of the cancel.
    EXPECT_EQ(state.picker->requests.size(), 2u);
}

// The Test row against a real sshd: an unknown key, a trusted one, and a closed port.
TEST(NewConsoleModal, TheSSHTestReportsEachOutcome) {
    test::SSHDPeer::Options options;
    // With a single host key type, the fingerprint the sheet reports is sure to belong to the
    // ed25519 key that is trusted further down.
    options.hostKeyTypes = {"ed25519"};
    test::SSHDPeer peer(options);
    test::SheetState state;
    Sheet sheet(state.state());
    sheet.click("authKey");
    sheet.type("sshHost", QString::fromStdString(peer.host()));
    sheet.type("sshPort", QString::number(peer.port()));
    sheet.type("sshUser", QString::fromStdString(peer.username()));
    sheet.type("sshKeyPath", QString::fromStdString(peer.clientPrivateKeyPath().string()));
    sheet.shoot("newconsole-ssh-test-idle", sheet.sshRow());

    // True for any state other than testing, idle included, so it means something only after a
    // test has been started.
    const auto finished = [&] { return sheet.sshRow()->status() != Status::testing; };
    // No turns are run after the click, so the running state can be checked before a result can
    // replace it. The row must therefore change during the click itself.
    sheet.click("sshTestButton", false);
    EXPECT_EQ(sheet.sshRow()->status(), Status::testing);
    EXPECT_EQ(sheet.sshRow()->dotColor(), KestrixTheme::amber);
    EXPECT_EQ(sheet.sshRow()->message(), QString::fromUtf8("Testând transportul, host key-ul și autentificarea SSH…"));
    // Passes false for the same reason: settling for the picture could let the test end.
    sheet.shoot("newconsole-ssh-test-testing", sheet.sshRow(), false);
    ASSERT_TRUE(test::ShellBarsState::runUntil(finished));
    EXPECT_EQ(sheet.sshRow()->status(), Status::failure);
    EXPECT_TRUE(sheet.sshRow()->message().startsWith(
        QString::fromUtf8("Host accesibil; verifică și acceptă host key-ul înainte de retestare: SHA256:")))
        << sheet.sshRow()->message().toStdString();
    sheet.shoot("newconsole-ssh-test-failure", sheet.sshRow());

    // Takes what follows the first ": " of the message. The colon inside "SHA256:" has no blank
    // after it, so it does not split, and the result keeps its "SHA256:" prefix as the trust store
    // expects.
    const auto fingerprint = sheet.sshRow()->message().section(": ", 1).toStdString();
    SSHHost server;
    // The key is trusted for this hostname and port, the same pair that was typed into the sheet;
    // a different port would count as a different server.
    server.hostname = peer.host();
    server.port = peer.port();
    state.fixture.hostKeys->trust(server, SSHHostKey{"ssh-ed25519", fingerprint});
    sheet.click("sshTestButton");
    ASSERT_TRUE(test::ShellBarsState::runUntil(finished));
    EXPECT_EQ(sheet.sshRow()->status(), Status::success) << sheet.sshRow()->message().toStdString();
    EXPECT_EQ(sheet.sshRow()->dotColor(), KestrixTheme::green);
    const auto message = sheet.sshRow()->message();
    EXPECT_TRUE(message.startsWith(QString::fromUtf8("Handshake, host key și autentificare reușite"))) << message.toStdString();
    // The success text ends with the time taken, which varies, so only its start and its unit are
    // compared.
    EXPECT_TRUE(message.endsWith("ms")) << message.toStdString();
    sheet.shoot("newconsole-ssh-test-success", sheet.sshRow());

    // Just the port changes, so the key and user that worked a moment ago stay in place. The
    // message must not claim the host was reachable, which separates a refused connection from an
    // unknown key.
    sheet.type("sshPort", QString::number(test::freeLocalPort()));
    sheet.click("sshTestButton");
    ASSERT_TRUE(test::ShellBarsState::runUntil(finished));
    EXPECT_EQ(sheet.sshRow()->status(), Status::failure);
    EXPECT_FALSE(sheet.sshRow()->message().startsWith("Host accesibil")) << sheet.sshRow()->message().toStdString();

    // A test overtaken by an edit ends without touching the row.
    QSignalSpy ended(&sheet.modal, &NewConsoleModal::testFinished);
    sheet.click("sshTestButton", false);
    // Typed without running turns in between, so the edit arrives while the test is still under
    // way.
    sheet.type("sshUser", "someone-else", false);
    Sheet::settle();
    EXPECT_EQ(sheet.sshRow()->status(), Status::idle);
    // Idle right after the edit proves only the reset. Waiting for the end signal and then looking
    // again proves that the late result was dropped.
    ASSERT_TRUE(test::ShellBarsState::runUntil([&] { return ended.count() == 1; }));
    EXPECT_EQ(sheet.sshRow()->status(), Status::idle);
    EXPECT_EQ(sheet.sshRow()->message(), QString::fromUtf8("Testează handshake-ul, host key-ul și autentificarea SSH."));
}

// The RDP row against a local listener and a closed port, through the production transport.
TEST(NewConsoleModal, TheRDPTestReportsAListenerAndAClosedPort) {
    test::TemporaryDirectory folder{"ui-home-rdp"};
    std::shared_ptr<XFreeRDPTransport> transport;
    // The transport is created inside this callback because it needs the executor held by the
    // dependencies, and it must be in place before the state is built from them.
    test::SheetState state({}, [&](AppStateDependencies& dependencies) {
        // The function that looks for the xfreerdp program finds nothing, so the message expected
        // below is the same whether or not the machine has it installed.
        transport = XFreeRDPTransport::create(
            dependencies.mainExecutor, 0, [] { return std::optional<std::filesystem::path>(); },
            std::make_shared<RDPCertificateTrustStore>(folder.path() / "rdp-certificates.json"));
        dependencies.rdpTransport = transport;
    });
    // Listening from construction; the probe needs no accept.
    boost::asio::io_context io;
    // Port 0 lets the system choose a free port, which is read back from the listener for the
    // sheet. The system completes incoming connections from the listen queue by itself, so the
    // io_context never has to run.
    boost::asio::ip::tcp::acceptor listener(io, {boost::asio::ip::address_v4::loopback(), 0});
    Sheet sheet(state.state());
    sheet.click("rdpCard");
    sheet.type("rdpHost", "127.0.0.1");
    sheet.type("rdpUser", "Administrator");
    sheet.type("rdpPort", QString::number(listener.local_endpoint().port()));
    const auto finished = [&] { return sheet.rdpRow()->status() != Status::testing; };

    sheet.click("rdpTestButton", false);
    EXPECT_EQ(sheet.rdpRow()->message(), QString::fromUtf8("Testând reachability și handshake-ul RDP…"));
    ASSERT_TRUE(test::ShellBarsState::runUntil(finished));
    // An answering port counts as success even without a local client; the message carries the
    // missing client as a limitation.
    EXPECT_EQ(sheet.rdpRow()->status(), Status::success) << sheet.rdpRow()->message().toStdString();
    EXPECT_TRUE(sheet.rdpRow()->message().startsWith(
        QString::fromUtf8("Portul răspunde, dar xfreerdp nu este instalat local pentru sesiuni live.")))
        << sheet.rdpRow()->message().toStdString();
    sheet.shoot("newconsole-rdp-test-success", sheet.rdpRow());

    // Kept in a variable because the failure message has to name this very port.
    const auto closed = test::freeLocalPort();
    sheet.type("rdpPort", QString::number(closed));
    sheet.click("rdpTestButton");
    ASSERT_TRUE(test::ShellBarsState::runUntil(finished));
    EXPECT_EQ(sheet.rdpRow()->status(), Status::failure);
    EXPECT_EQ(sheet.rdpRow()->message().toStdString(),
              "Host unreachable sau portul " + std::to_string(closed) + " este blocat.");
    sheet.shoot("newconsole-rdp-test-failure", sheet.rdpRow());
}

// Saving an edited RDP host under a new user with a new password leaves nothing under the old account.
TEST(NewConsoleModal, ANewRDPUserAndPasswordReplaceTheOldAccountsSecret) {
    auto desk = test::sheetHost("desk", "10.0.5.10", 3389, "ana", Host::Kind::rdp);
    desk.tag = "RDP";
    test::SheetState state({desk});
    // The account name a secret is stored under is built from this identity, so a change of user
    // from "ana" to "ion" leads to a different entry.
    const RDPCredentialIdentity oldIdentity{"10.0.5.10", 3389, "ana", ""};
    // Stored before the sheet opens, so there is an old entry for the save to remove.
    state.rdpCredentials->setPassword("old-secret", oldIdentity);
    state.state().editHostInNewConsole(desk.id, AppRoute::rdp);
    Sheet sheet(state.state());
    EXPECT_EQ(sheet.find<QLineEdit>("rdpPassword")->text(), "") << "no password is read back";
    sheet.type("rdpUser", "ion");
    sheet.type("rdpPassword", "new-secret");
    sheet.click("newConsolePrimary");
    EXPECT_FALSE(state.state().viewFlags().isNewConsoleOpen);
    EXPECT_EQ(state.state().hosts().front().user, "ion");
    // Writing the new entry does not overwrite the old one, as their names differ; the save has to
    // delete the old one itself.
    EXPECT_FALSE(state.secrets->get(RDPCredentialStore::service, oldIdentity.accountName()));
    EXPECT_EQ(state.secrets->get(RDPCredentialStore::service, RDPCredentialIdentity{"10.0.5.10", 3389, "ion", ""}.accountName()),
              "new-secret");
    // A total of one also rules out a stray copy under some third name.
    EXPECT_EQ(state.secrets->count(), 1u);
}

// The saved host's box comes and goes below the fields as the last port key is typed; no field moves on any
// turn after it, so a click made right away lands on the field it aims at.
TEST(NewConsoleModal, TheSavedHostsBoxMovesNoFieldWhenTheLastPortKeyIsTyped) {
    auto saved = test::sheetHost("lab", "127.0.0.1", 23101, "walker");
    test::SheetState state({saved});
    state.savePreference(saved, SSHAuthMethod::Kind::password);
    SSHHost server;
    server.hostname = "127.0.0.1";
    server.port = 23101;
    state.fixture.hostKeys->trust(server, SSHHostKey{"ssh-ed25519", "SHA256:abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG"});
    // The key was put straight into the store, past the state, so the state is told to read it
    // again before the sheet is built.
    state.state().reloadTrustedHostKeys();
    state.state().showNewConsole(true);
    // One direction of the change: the port before the last key, that key, the port it leaves, and
    // whether the box shows afterwards.
    struct Case {
        const char* name;
        const char* portBefore;
        Qt::Key lastKey;
        const char* portAfter;
        bool boxAfter;
    };
    for (const auto& [name, portBefore, lastKey, portAfter, boxAfter] : {
             Case{"the box appears", "2310", Qt::Key_1, "23101", true},
             Case{"the box goes", "23101", Qt::Key_Backspace, "2310", false},
         }) {
        SCOPED_TRACE(name);
        // A new sheet for each case, so scroll position, focus and box state do not carry over.
        Sheet sheet(state.state());
        // Keys sent to the window later go to whichever widget has focus, which requires the
        // window to be active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet.modal));
        auto* port = sheet.find<QLineEdit>("sshPort");
        auto* user = sheet.find<QLineEdit>("sshUser");
        sheet.type("sshHost", "127.0.0.1");
        sheet.type("sshUser", "walker");
        // Measured in the sheet's coordinates, so a shift is noticed whether it comes from the
        // layout or from scrolling.
        const auto centre = [&] { return user->mapTo(&sheet.modal, user->rect().center()); };
        const auto hit = [&] {
            auto* widget = sheet.modal.childAt(centre());
            // childAt returns the deepest widget at the point, which may be a child of the line
            // edit, so that counts as a hit as well.
            return widget == user || user->isAncestorOf(widget);
        };
        // The case values are copied by name in the capture list because C++17 does not let a
        // lambda capture structured bindings directly.
        const auto typeLastKey = [&, portBefore = portBefore, boxAfter = boxAfter, lastKey = lastKey] {
            sheet.type("sshPort", portBefore);
            // Before the last key the box must be in the opposite state, or the key would change
            // nothing and the test would prove nothing.
            EXPECT_EQ(sheet.visible("rememberedBox"), !boxAfter);
            port->setFocus();
            // The cursor goes to the end so the key acts on the last digit: 1 turns 2310 into
            // 23101, and Backspace turns 23101 into 2310. No turns are run after the key.
            port->end(false);
            QTest::keyClick(port, lastKey);
        };

        typeLastKey();
        // Taken before any queued work has run, as the place a user would be aiming at when the
        // key goes down.
        const auto before = centre();
        for (int turn = 0; turn < 6; ++turn) {
            // The checks come before processEvents, so turn 0 sees the sheet right after the key
            // and each later turn sees the effect of one more round of events.
            EXPECT_EQ(centre().x(), before.x()) << "turn " << turn;
            EXPECT_EQ(centre().y(), before.y()) << "turn " << turn;
            EXPECT_TRUE(hit()) << "turn " << turn;
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(sheet.visible("rememberedBox"), boxAfter);

        // Types the earlier port again, which undoes the change, and then repeats the last key, so
        // the click below falls in the middle of a fresh change.
        typeLastKey();
        QCoreApplication::processEvents();
        // Sent to the window at the remembered point, so Qt decides which widget lies there.
        // Clicking the field directly would succeed even if it had moved away.
        QTest::mouseClick(sheet.modal.windowHandle(), Qt::LeftButton, {}, before);
        // The click leaves the cursor somewhere inside the text; End makes the next key append, so
        // "walker" becomes "walkerx".
        QTest::keyClick(sheet.modal.windowHandle(), Qt::Key_End);
        QTest::keyClick(sheet.modal.windowHandle(), Qt::Key_X);
        Sheet::settle();
        EXPECT_EQ(QApplication::focusWidget(), user);
        EXPECT_EQ(user->text().toStdString(), "walkerx");
        // Had the click missed, focus could have stayed here and the x would not have reached the
        // user field; the port must hold just what the last key left.
        EXPECT_EQ(port->text().toStdString(), portAfter);
    }
}

}  // namespace new_console_modal_test
}  // namespace kestrix
