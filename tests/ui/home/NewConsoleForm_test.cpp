/*
 * Checks the new-connection form as plain data: free functions read or change a NewConsoleForm,
 * and those that need saved hosts, folders or settings also take the application state held by
 * test::SheetState. For an edited host the order is fixed: editHostInNewConsole picks the host,
 * handleAppear copies it into the form, the test changes fields, and submit validates them and
 * writes the host back. Connection tests run in pairs, where a begin call hands out a request with
 * a generation number and a finish call applies a result only if that number is still current. The
 * table-driven tests use a fresh form for each row, while the sheet is shared across rows, so
 * settings made on it carry over. Messages are compared word for word, mostly in Romanian.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "SheetTestState.hpp"
#include "ui/home/FolderChoice.hpp"
#include "ui/home/NewConsoleForm.hpp"
#include "ui/home/RDPPreset.hpp"

namespace kestrix {
namespace new_console_form_test {

using Status = NewConsoleTestStatus;
using Type = NewConsoleConnectionType;
using Auth = NewConsoleAuthType;

// Only the success flag and the message are set, since those are what the tests expect
// finishSSHTest to copy into the row; other members keep their defaults.
SSHConnectionTestResult testResult(bool success, std::string message) {
    SSHConnectionTestResult result;
    result.isSuccess = success;
    result.message = std::move(message);
    return result;
}

// A blank port field takes its kind's default; any other text must name a port.
TEST(NewConsoleForm, PortFieldsTakeTheirDefaultOnlyWhenBlank) {
    // An expected nullopt means the text was refused, which must stay distinct from a blank text
    // that yields the default.
    struct Row {
        const char* text;
        std::optional<std::int64_t> ssh;
        std::optional<std::int64_t> rdp;
    };
    // The refused numbers sit around the limits of 1 to 65535: 0 and 65536 are one step outside.
    // The twenty nines do not fit in 64 bits, so parsing has to report the overflow and not wrap
    // or clamp to some port. A leading plus sign is accepted, so "+2200" gives 2200.
    const std::vector<Row> rows = {
        {"", 22, 3389}, {"2222", 2222, 2222}, {"+2200", 2200, 2200},
        {"abc", std::nullopt, std::nullopt}, {"99999999999999999999", std::nullopt, std::nullopt},
        {"0", std::nullopt, std::nullopt}, {"65536", std::nullopt, std::nullopt}, {"-1", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        NewConsoleForm form;
        form.sshPort = row.text;
        form.rdpPort = row.text;
        EXPECT_EQ(sshPortNumber(form), row.ssh) << row.text;
        EXPECT_EQ(rdpPortNumber(form), row.rdp) << row.text;
    }
}

// The form's SSH host: the edited host, else a saved SSH host by address or name (any case), on the port
// when one matches.
TEST(NewConsoleForm, TheSavedSSHHostIsFoundByAddressOrNamePortAndUser) {
    // The first two hosts share address and user, so only the port can tell them apart. The third
    // can be reached by RDP alone and must never be offered as an SSH host.
    auto first = test::sheetHost("api", "db.example", 22, "root");
    auto second = test::sheetHost("api-2", "db.example", 2200, "root");
    auto desk = test::sheetHost("desk", "win.example", 3389, "ana", Host::Kind::rdp);
    test::SheetState sheet({first, second, desk});
    struct Row {
        const char* name;
        std::string host;
        std::string port;
        std::string user;
        std::optional<UUID> expected;
    };
    // A match needs host, port and user together. "DB.Example" with " ROOT " on 2200 finds the
    // second host because case and outer spaces are ignored, while "db.example" on 2201 finds
    // nothing even though the address is saved twice.
    const std::vector<Row> rows = {
        {"address on port 22", "db.example", "22", "root", first.id},
        {"address on the second port", "DB.Example", "2200", " ROOT ", second.id},
        {"no saved host on the typed port", "db.example", "2201", "root", std::nullopt},
        {"another user on a saved address and port", "db.example", "22", "deploy", std::nullopt},
        {"no user typed yet", "db.example", "22", "", std::nullopt},
        {"name with spaces around", "  API-2 ", "2200", "root", second.id},
        {"an RDP-only host never", "win.example", "3389", "ana", std::nullopt},
        {"blank", "  ", "22", "root", std::nullopt},
    };
    for (const auto& row : rows) {
        NewConsoleForm form;
        form.sshHost = row.host;
        form.sshPort = row.port;
        form.sshUser = row.user;
        const auto found = matchingSavedSSHHost(form, sheet.state());
        // Comparing optional ids lets one assertion cover both outcomes: an expected nullopt
        // passes only when no host was found.
        EXPECT_EQ(found ? std::optional<UUID>(found->id) : std::nullopt, row.expected) << row.name;
    }
    // Only the address is typed below, and two saved hosts share it, so the answer has to come
    // from the id being edited and not from the search.
    sheet.state().editHostInNewConsole(second.id, std::nullopt);
    NewConsoleForm form;
    form.sshHost = "db.example";
    EXPECT_EQ(matchingSavedSSHHost(form, sheet.state())->id, second.id) << "the edited host wins";
}

// What the one-time load of an edited host puts into the fields; no secret ever comes back.
TEST(NewConsoleForm, AnEditedHostLoadsItsFieldsButNoSecret) {
    // The SSH hosts differ in their saved login preference: key with path, key without path,
    // password and agent. The capabilities are stored with docker first, to be compared later as a
    // set.
    auto keyHost = test::sheetHost("api", "10.0.0.5", 2222, "deploy");
    keyHost.capabilities = std::vector{Host::Capability::docker, Host::Capability::linux};
    auto passwordHost = test::sheetHost("pw", "10.0.0.6", 22, "root");
    auto agentHost = test::sheetHost("agent", "10.0.0.7", 22, "root");
    auto bareKeyHost = test::sheetHost("bare", "10.0.0.8", 22, "root");
    auto desk = test::sheetHost("desk", "10.0.5.10", 3390, "Administrator", Host::Kind::rdp);
    // These values are checked twice further down: first as the labels loaded into the form, then
    // as a whole configuration rebuilt from those labels. A field lost in either direction fails
    // there.
    RDPConfiguration configuration;
    configuration.domain = "CORP";
    configuration.resolution = RDPResolutionPreset::qhd;
    configuration.scaleMode = RDPScaleMode::fillScreen;
    configuration.quality = RDPQualityPreset::highQuality;
    configuration.securityMode = RDPSecurityMode::tls;
    configuration.clipboardEnabled = false;
    configuration.audioRedirectEnabled = true;
    desk.rdpConfiguration = configuration;
    desk.tag = "RDP";
    auto both = test::sheetHost("gate", "10.0.9.1", 22, "ops");
    // With both kinds supported, the host alone does not settle which card opens; the route passed
    // to editHostInNewConsole does.
    both.supportedKinds = std::vector{Host::Kind::ssh, Host::Kind::rdp};
    test::SheetState sheet({keyHost, passwordHost, agentHost, bareKeyHost, desk, both});
    sheet.savePreference(keyHost, SSHAuthMethod::Kind::privateKey, "~/.ssh/deploy");
    sheet.savePreference(passwordHost, SSHAuthMethod::Kind::password);
    sheet.savePreference(agentHost, SSHAuthMethod::Kind::agent);
    // No path is given here, so the load has to fall back to "~/.ssh/id_ed25519".
    sheet.savePreference(bareKeyHost, SSHAuthMethod::Kind::privateKey);

    struct Row {
        const char* name;
        UUID hostID;
        std::optional<AppRoute> route;
        bool agentEnabled;
        Type type;
        Auth auth;
        std::string keyPath;
        bool saveHost;
    };
    // The saved preference is not always what gets loaded: an agent preference turns into password
    // when the agent is switched off. The default key path is expected even for password, agent
    // and RDP rows, so that switching to key login later starts from a filled field.
    const std::vector<Row> rows = {
        {"key preference", keyHost.id, std::nullopt, true, Type::ssh, Auth::key, "~/.ssh/deploy", true},
        {"key preference without a path", bareKeyHost.id, std::nullopt, true, Type::ssh, Auth::key, "~/.ssh/id_ed25519", true},
        {"password preference", passwordHost.id, std::nullopt, true, Type::ssh, Auth::password, "~/.ssh/id_ed25519", true},
        {"agent preference", agentHost.id, std::nullopt, true, Type::ssh, Auth::agent, "~/.ssh/id_ed25519", true},
        {"agent preference with the agent off", agentHost.id, std::nullopt, false, Type::ssh, Auth::password,
         "~/.ssh/id_ed25519", true},
        {"RDP host", desk.id, std::nullopt, true, Type::rdp, Auth::password, "~/.ssh/id_ed25519", true},
        {"both kinds from a terminal", both.id, AppRoute::terminal, true, Type::ssh, Auth::password, "~/.ssh/id_ed25519", true},
        {"both kinds from the RDP route", both.id, AppRoute::rdp, true, Type::rdp, Auth::password, "~/.ssh/id_ed25519", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The agent setting and the edited host have to be in place before handleAppear, because
        // the load chooses the login type from them.
        sheet.state().setSSHAgentEnabled(row.agentEnabled);
        sheet.state().editHostInNewConsole(row.hostID, row.route);
        NewConsoleForm form;
        // The marker text tells a field that the load emptied from one that it never touched.
        form.sshPassword = "typed";
        form.sshKeyPassphrase = "typed";
        handleAppear(form, sheet.state());
        const auto host = *sheet.state().hostByID(row.hostID);
        EXPECT_EQ(form.type, row.type);
        EXPECT_EQ(form.authType, row.auth);
        EXPECT_EQ(form.sshKeyPath, row.keyPath);
        EXPECT_EQ(form.saveHost, row.saveHost);
        EXPECT_EQ(form.connectionName, host.name);
        if (row.type == Type::ssh) {
            EXPECT_EQ(form.sshHost, host.address);
            EXPECT_EQ(form.sshPort, std::to_string(host.port));
            EXPECT_EQ(form.sshUser, host.user);
            // Loading one kind leaves the other kind's fields at their defaults, so here the RDP
            // port is still 3389, and in the RDP case the SSH host is still empty.
            EXPECT_EQ(form.rdpPort, "3389");
        } else {
            EXPECT_EQ(form.rdpHost, host.address);
            EXPECT_EQ(form.rdpPort, std::to_string(host.port));
            EXPECT_EQ(form.rdpUser, host.user);
            EXPECT_EQ(form.sshHost, "");
        }
        // A loaded choice empties what was typed for it, and nothing is read back from the store.
        if (row.auth == Auth::password && row.type == Type::ssh && row.hostID == passwordHost.id) {
            // Only the host with a saved password preference is checked. The agent-off row and the
            // terminal row of the two-kind host also end on password, but nothing is asserted
            // about their typed text.
            EXPECT_EQ(form.sshPassword, "");
        }
        if (row.auth == Auth::key) {
            EXPECT_EQ(form.sshKeyPassphrase, "");
        }
    }
    // The agent setting lives in the shared state, so it is set explicitly here and does not
    // depend on which table row ran last.
    sheet.state().setSSHAgentEnabled(true);
    sheet.state().editHostInNewConsole(keyHost.id, std::nullopt);
    NewConsoleForm key;
    handleAppear(key, sheet.state());
    // The form keeps capabilities as a set, so the stored order of docker before linux has no
    // effect on the comparison.
    EXPECT_EQ(key.sshCapabilities, (std::set{Host::Capability::linux, Host::Capability::docker}));
    sheet.state().editHostInNewConsole(desk.id, std::nullopt);
    NewConsoleForm rdp;
    handleAppear(rdp, sheet.state());
    EXPECT_EQ(rdp.rdpDomain, "CORP");
    // The label uses the multiplication sign, not the letter x. It has to equal the menu option
    // exactly, or converting it back would select a fallback resolution.
    EXPECT_EQ(rdp.rdpResolution, "2560\u00d71440");
    EXPECT_EQ(rdp.rdpScaleMode, "Fill screen");
    EXPECT_EQ(rdp.rdpQuality, "High quality");
    EXPECT_EQ(rdp.rdpSecurity, "TLS");
    EXPECT_FALSE(rdp.shareClipboard);
    EXPECT_TRUE(rdp.redirectAudio);
    // The full round trip: the stored configuration became labels and flags in the form, and
    // converting those must give back an equal configuration.
    EXPECT_EQ(formRDPConfiguration(rdp), configuration);

    // A host opened without saving loads with saving off.
    const auto temporary = sheet.state().openRDPConsole("10.0.7.7", 3389, "ana", "tmp", RDPConfiguration{}, false);
    // This is the precondition for the check below: passing false as the last argument gives the
    // host the TEMP tag, and such a host must load with saveHost off.
    ASSERT_EQ(temporary.tag, "TEMP");
    sheet.state().editHostInNewConsole(temporary.id, std::nullopt);
    NewConsoleForm unsaved;
    handleAppear(unsaved, sheet.state());
    EXPECT_EQ(unsaved.type, Type::rdp);
    EXPECT_FALSE(unsaved.saveHost);
}

// Checks of the primary action that leave the sheet open, each with its own text.
TEST(NewConsoleForm, AFailedSubmitKeepsTheSheetAndSaysWhy) {
    // This host has no stored password, which one row below relies on. It is also the only host,
    // so a count of one after each row shows that a failed submit added nothing.
    auto saved = test::sheetHost("api", "10.0.0.5", 22, "root");
    test::SheetState sheet({saved});
    sheet.state().showNewConsole(true);
    const std::string invalid = "Completează un hostname, username și port SSH valid.";
    const std::string badPort = "Portul SSH trebuie să fie între 1 și 65535.";
    const std::string badRDPPort = "Portul RDP trebuie să fie între 1 și 65535.";
    using Field = ConnectionFormField;
    // The returned filler gives valid host, user and password, so only the port can make the
    // submit fail. It captures the pointer by value, which stays valid because the callers pass
    // string literals.
    const auto sshPort = [](const char* port) {
        return [port](NewConsoleForm& f) { f.sshHost = "h"; f.sshUser = "root"; f.sshPort = port; f.sshPassword = "pw"; };
    };
    const auto rdpPort = [](const char* port) {
        return [port](NewConsoleForm& f) { f.rdpHost = "h"; f.rdpUser = "ana"; f.rdpPort = port; f.rdpPassword = "pw"; };
    };
    struct Row {
        const char* name;
        std::function<void(NewConsoleForm&)> fill;
        bool rdp;
        std::string message;
        // Left empty when the message belongs to no single field, in which case no field may be
        // marked.
        std::optional<Field> field;
    };
    const std::vector<Row> rows = {
        {"blank host", [](NewConsoleForm& f) { f.sshHost = "  "; f.sshUser = "root"; f.sshPassword = "pw"; }, false, invalid, Field::host},
        {"host with blanks", [](NewConsoleForm& f) { f.sshHost = "127.0.0.1; touch pwned"; f.sshUser = "root"; f.sshPassword = "pw"; },
         false, "Hostname-ul nu poate conține spații sau caractere de control.", Field::host},
        {"blank user", [](NewConsoleForm& f) { f.sshHost = "h"; f.sshUser = "\n"; f.sshPassword = "pw"; }, false, invalid, Field::user},
        {"port 0", sshPort("0"), false, badPort, Field::port},
        {"port 70000", sshPort("70000"), false, badPort, Field::port},
        {"negative port", sshPort("-22"), false, badPort, Field::port},
        {"port abc", sshPort("abc"), false, badPort, Field::port},
        {"port past 64 bits", sshPort("99999999999999999999"), false, badPort, Field::port},
        {"new host without password", [](NewConsoleForm& f) { f.sshHost = "h"; f.sshUser = "root"; }, false,
         "Parola este necesară pentru prima conectare SSH.", Field::password},
        {"saved host without a stored password", [](NewConsoleForm& f) { f.sshHost = "10.0.0.5"; f.sshUser = "root"; }, false,
         "Nu există o parolă salvată pentru acest host; introdu parola.", std::nullopt},
        {"blank RDP host", [](NewConsoleForm& f) { f.rdpUser = "ana"; f.rdpPassword = "pw"; }, true,
         "Completează hostul și username-ul pentru RDP.", Field::host},
        {"new RDP host without password", [](NewConsoleForm& f) { f.rdpHost = "h"; f.rdpUser = "ana"; }, true,
         "Parola este necesară pentru prima conectare RDP.", Field::password},
        {"RDP port 70000", rdpPort("70000"), true, badRDPPort, Field::port},
        {"RDP port abc", rdpPort("abc"), true, badRDPPort, Field::port},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        NewConsoleForm form;
        // Starting from a successful test shows that a failed submit replaces an old success with
        // the failure status and its message.
        form.sshTestStatus = Status::success;
        form.sshTestMessage = "Handshake, host key și autentificare reușite · 3ms";
        form.type = row.rdp ? Type::rdp : Type::ssh;
        row.fill(form);
        EXPECT_FALSE(submit(form, sheet.state()));
        // The failure goes to the row of the selected kind, and the same text is repeated in
        // submitError.
        EXPECT_EQ(row.rdp ? form.rdpTestStatus : form.sshTestStatus, Status::failure);
        EXPECT_EQ(row.rdp ? form.rdpTestMessage : form.sshTestMessage, row.message);
        EXPECT_EQ(form.submitError, row.message);
        EXPECT_EQ(form.invalidField, row.field);
        // The sheet was opened once before the loop, so a single row that closed it would make
        // this check fail for the rows after it too.
        EXPECT_TRUE(sheet.state().viewFlags().isNewConsoleOpen);
        EXPECT_EQ(sheet.state().hosts().size(), 1u);
    }
}

// Follows a new host from the typed fields to the stored record, including the clean-up that
// submit applies on the way.
TEST(NewConsoleForm, ANewSSHHostIsSavedOpenedAndTheSheetCloses) {
    test::SheetState sheet;
    auto folder = sheet.state().createHostFolder("prod");
    sheet.state().showNewConsole(true);
    NewConsoleForm form;
    handleAppear(form, sheet.state());
    form.connectionName = "api";
    form.sshHost = " 10.0.0.9 ";
    form.sshPort = "2222";
    form.sshUser = "deploy";
    form.sshPassword = "s3cret";
    // The form refers to a folder by its id written as text; submit has to turn that back into the
    // folder id checked below.
    form.selectedFolderKey = folder.id.uuidString();
    // A fresh form already has linux selected, so this adds docker to it and two capabilities are
    // expected on the host.
    toggleCapability(form, Host::Capability::docker);
    ASSERT_TRUE(submit(form, sheet.state()));
    EXPECT_FALSE(sheet.state().viewFlags().isNewConsoleOpen);
    ASSERT_EQ(sheet.state().hosts().size(), 1u);
    const auto& host = sheet.state().hosts().front();
    EXPECT_EQ(host.name, "api");
    // The spaces typed around the address are gone in the saved host.
    EXPECT_EQ(host.address, "10.0.0.9");
    EXPECT_EQ(host.port, 2222);
    EXPECT_EQ(host.folderID, folder.id);
    EXPECT_FALSE(host.tag);
    EXPECT_EQ(host.capabilities, (std::vector{Host::Capability::linux, Host::Capability::docker}));
    EXPECT_EQ(sheet.state().route(), AppRoute::terminal);
    // A folder deleted while the sheet was open: the title falls back and the host gets no folder.
    sheet.state().deleteHostFolder(folder.id);
    // The form still holds the deleted folder's id as text. The lookup finds no folder for it and
    // gives the same title as choosing none.
    EXPECT_EQ(selectedFolderTitle(sheet.state(), form.selectedFolderKey), "Fără folder");
}

// Editing saves in place without opening anything; a blank password keeps the stored one and "no folder"
// clears the folder.
TEST(NewConsoleForm, AnEditedSSHHostIsSavedInPlaceWithoutATab) {
    auto saved = test::sheetHost("api", "10.0.0.5", 22, "root");
    test::SheetState sheet({saved});
    const auto folder = sheet.state().createHostFolder("prod");
    sheet.state().moveHostsToFolder({saved.id}, folder.id);
    // The password is stored for the host while it is still on port 22, which matters for the last
    // check of this test.
    sheet.credentials->saveCredentials(SSHAuthMethod::password("stored"), *sshHost(saved));
    sheet.state().editHostInNewConsole(saved.id, std::nullopt);
    NewConsoleForm form;
    handleAppear(form, sheet.state());
    // Both assertions guard the steps that follow: the folder must really be loaded before
    // clearing it means anything, and password login must be active for the blank password to be
    // tested.
    ASSERT_EQ(form.selectedFolderKey, folder.id.uuidString());
    ASSERT_EQ(form.authType, Auth::password);
    form.sshPort = "2200";
    // This key is a reserved text and not a folder id, so submit can tell a deliberate choice of
    // no folder from a folder to assign.
    form.selectedFolderKey = std::string(NewConsoleForm::noFolderKey);
    ASSERT_TRUE(submit(form, sheet.state()));
    EXPECT_FALSE(sheet.state().viewFlags().isNewConsoleOpen);
    ASSERT_EQ(sheet.state().hosts().size(), 1u);
    const auto& host = sheet.state().hosts().front();
    // An unchanged id together with a list size of one shows that the host was updated and not
    // replaced or duplicated.
    EXPECT_EQ(host.id, saved.id);
    EXPECT_EQ(host.port, 2200);
    EXPECT_FALSE(host.folderID);
    EXPECT_TRUE(sheet.state().tabs().empty() ||
                std::none_of(sheet.state().tabs().begin(), sheet.state().tabs().end(),
                             [&](const SessionTab& tab) { return tab.hostID == saved.id; }));
    // The lookup uses the edited host, now on port 2200, although the password was saved for port
    // 22. A port change must therefore not lose the stored login.
    EXPECT_EQ(sheet.credentials->authMethod(*sshHost(host)), SSHAuthMethod::password("stored"));
}

// Covers the whole way from the RDP card to the end of the connection attempt, which goes on after
// submit has returned.
TEST(NewConsoleForm, ANewRDPHostIsSavedTaggedAndConnecting) {
    test::SheetState sheet;
    sheet.state().showNewConsole(true);
    NewConsoleForm form;
    handleAppear(form, sheet.state());
    // The port is not typed in this test; the 3389 expected on the saved host is the RDP default.
    selectConnectionType(form, sheet.state(), Type::rdp);
    form.rdpHost = "10.0.5.10";
    form.rdpUser = "Administrator";
    form.rdpPassword = " ";
    form.rdpSecurity = "TLS";
    ASSERT_TRUE(submit(form, sheet.state())) << "a password of one space passes the check";
    ASSERT_EQ(sheet.state().hosts().size(), 1u);
    const auto& host = sheet.state().hosts().front();
    EXPECT_EQ(host.tag, "RDP");
    EXPECT_EQ(host.port, 3389);
    ASSERT_TRUE(host.rdpConfiguration);
    // The form holds the security choice as a label, and submit has to store it as the matching
    // mode.
    EXPECT_EQ(host.rdpConfiguration->securityMode, RDPSecurityMode::tls);
    EXPECT_EQ(sheet.state().route(), AppRoute::rdp);
    // The connect runs through the application's own transport, which refuses the blank password.
    const auto status = [&] { return sheet.state().rdpSessionSnapshotsByHostID().at(host.id).status; };
    // The attempt finishes asynchronously, so the test waits until the status leaves connecting.
    // The status is looked up again on each poll, and since at() throws for a missing key, submit
    // must already have created the snapshot for this host.
    ASSERT_TRUE(test::ShellBarsState::runUntil([&] { return status() != RDPConnectionStatus::connecting; }));
    EXPECT_EQ(status(), RDPConnectionStatus::authenticationFailed);
    EXPECT_EQ(sheet.state().rdpSessionSnapshotsByHostID().at(host.id).message, "Parola RDP lipsește pentru acest host.");
}

// A result belongs to the inputs it was started with: an edit, or a later press, makes it stale.
TEST(NewConsoleForm, OnlyTheLatestTestOfUnchangedInputsDecidesTheRow) {
    test::SheetState sheet;
    NewConsoleForm form;
    form.sshHost = "h";
    form.sshUser = "u";
    // Each begin call makes the earlier one stale. If the first press got number 1 and the second
    // 2, then only a result carrying 2 may be applied.
    const auto first = beginSSHTest(form, sheet.state());
    const auto second = beginSSHTest(form, sheet.state());
    EXPECT_EQ(form.sshTestMessage, "Testând transportul, host key-ul și autentificarea SSH…");
    EXPECT_TRUE(finishSSHTest(form, second->generation, testResult(true, "ok")));
    // The older result arrives last on purpose: it must be refused with false and must leave the
    // newer status and message as they are.
    EXPECT_FALSE(finishSSHTest(form, first->generation, testResult(false, "late")));
    EXPECT_EQ(form.sshTestStatus, Status::success);
    EXPECT_EQ(form.sshTestMessage, "ok");

    const auto running = beginSSHTest(form, sheet.state());
    form.sshHost = "other";
    // Assigning the field does not reset anything by itself. This call returns the row to idle and
    // makes the running test's generation stale, so it has to follow each edit of a test input.
    noteSSHTestInputEdited(form);
    EXPECT_EQ(form.sshTestStatus, Status::idle);
    EXPECT_EQ(form.sshTestMessage, "Testează handshake-ul, host key-ul și autentificarea SSH.");
    EXPECT_FALSE(finishSSHTest(form, running->generation, testResult(true, "ok")));
    EXPECT_EQ(form.sshTestStatus, Status::idle);

    const auto rdp = beginRDPTest(form);
    EXPECT_EQ(form.rdpTestMessage, "Testând reachability și handshake-ul RDP…");
    noteRDPTestInputEdited(form);
    EXPECT_FALSE(finishRDPTest(form, rdp->generation, RDPConnectionTestResult{true, "up", std::nullopt}));
    EXPECT_EQ(form.rdpTestStatus, Status::idle);
    EXPECT_EQ(form.sshTestStatus, Status::idle) << "the kinds are independent";
}

// The test's inputs: typed texts as they are, the port rule, the key defaults and the jump host the
// connect would use.
TEST(NewConsoleForm, TheTestUsesTheFormValuesAndTheConnectTargetsJumpHost) {
    auto jumped = test::sheetHost("inner", "10.1.0.5", 22, "ops");
    // The form in this test never receives a jump host, so one that appears in the request can
    // only come from this saved host.
    jumped.proxyJump = "bastion@10.1.0.1";
    test::SheetState sheet({jumped});
    NewConsoleForm form;
    form.sshHost = "10.1.0.5";
    form.sshUser = "ops";
    form.sshPort = "";
    form.authType = Auth::key;
    // A key path of spaces takes the default path, and a passphrase of one space counts as none,
    // as the expected method shows.
    form.sshKeyPath = "  ";
    form.sshKeyPassphrase = " ";
    auto request = beginSSHTest(form, sheet.state());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->port, 22);
    EXPECT_EQ(request->method, SSHAuthMethod::privateKey("~/.ssh/id_ed25519"));
    EXPECT_EQ(request->proxyJump, jumped.proxyJump);
    // With another user the form no longer matches the saved host, so the jump host must disappear
    // from the request and not linger from the previous test.
    form.sshUser = "someone-else";
    EXPECT_EQ(beginSSHTest(form, sheet.state())->proxyJump, std::nullopt);
    form.sshHost = " h ";
    form.rdpHost = " r ";
    form.rdpPort = "";
    form.rdpSecurity = "Fallback";
    // The test passes the host on with its spaces, unlike submit, which trims the address before
    // saving it.
    EXPECT_EQ(beginSSHTest(form, sheet.state())->hostName, " h ");
    const auto rdp = beginRDPTest(form);
    ASSERT_TRUE(rdp);
    EXPECT_EQ(rdp->hostName, " r ");
    EXPECT_EQ(rdp->port, 3389);
    EXPECT_EQ(rdp->securityMode, RDPSecurityMode::fallback);
}

// A port text that is no port is never tested as the default port: the row says why and marks the field.
TEST(NewConsoleForm, TheTestRefusesAPortThatIsNoPort) {
    test::SheetState sheet;
    // The port is not trimmed: " 22" is refused although 22 is a valid port. The other texts cover
    // words, overflow and the two values just outside the range.
    for (const auto* text : {"abc", "99999999999999999999", " 22", "0", "65536"}) {
        SCOPED_TRACE(text);
        NewConsoleForm form;
        form.sshHost = "10.1.0.5";
        form.sshUser = "ops";
        form.sshPort = text;
        form.rdpPort = text;
        // No request comes back, so the caller has nothing to run, and the row goes straight to
        // failure without passing through a running state.
        EXPECT_EQ(beginSSHTest(form, sheet.state()), std::nullopt);
        EXPECT_EQ(form.sshTestStatus, Status::failure);
        EXPECT_EQ(form.sshTestMessage, "Portul SSH trebuie să fie între 1 și 65535.");
        EXPECT_EQ(form.invalidField, ConnectionFormField::port);
        EXPECT_EQ(beginRDPTest(form), std::nullopt);
        EXPECT_EQ(form.rdpTestMessage, "Portul RDP trebuie să fie între 1 și 65535.");
        EXPECT_TRUE(form.submitError.empty()) << "a test is no submit";
    }
}

// Covers what a click changes on the connection cards and capability chips, for a new form and for
// one that edits a saved host.
TEST(NewConsoleForm, CardsAndCapabilityChipsFollowTheirRules) {
    auto saved = test::sheetHost("api", "10.0.0.5", 22, "root");
    test::SheetState sheet({saved});
    NewConsoleForm form;
    // Both values are set to see what a card switch keeps: choosing SSH again resets its port to
    // 22, while the typed RDP host survives.
    form.sshPort = "2222";
    form.rdpHost = "kept";
    selectConnectionType(form, sheet.state(), Type::rdp);
    EXPECT_EQ(form.rdpPort, "3389");
    selectConnectionType(form, sheet.state(), Type::ssh);
    EXPECT_EQ(form.sshPort, "22");
    EXPECT_EQ(form.rdpHost, "kept");

    sheet.state().editHostInNewConsole(saved.id, std::nullopt);
    NewConsoleForm editing;
    handleAppear(editing, sheet.state());
    editing.sshPort = "2200";
    // The switch is refused because this form edits a saved host.
    selectConnectionType(editing, sheet.state(), Type::rdp);
    EXPECT_EQ(editing.type, Type::ssh) << "a saved host keeps its type";
    EXPECT_EQ(editing.rdpPort, "3389");
    // Choosing the type the host already has is still carried out, so the typed port 2200 goes
    // back to 22.
    selectConnectionType(editing, sheet.state(), Type::ssh);
    EXPECT_EQ(editing.sshPort, "22");

    NewConsoleForm chips;
    // A fresh form has linux as its only capability. Toggling it would leave an empty set, so the
    // click has no effect.
    toggleCapability(chips, Host::Capability::linux);
    EXPECT_EQ(chips.sshCapabilities, std::set{Host::Capability::linux}) << "the last one stays";
    toggleCapability(chips, Host::Capability::kubernetes);
    toggleCapability(chips, Host::Capability::docker);
    // Linux can be removed now because two others remain. The resulting list has docker before
    // kubernetes although kubernetes was toggled first, so its order does not follow the clicks.
    toggleCapability(chips, Host::Capability::linux);
    EXPECT_EQ(formCapabilities(chips), (std::vector{Host::Capability::docker, Host::Capability::kubernetes}));
}

TEST(NewConsoleForm, EveryPresetMapsToItsValueAndBack) {
    // Converts a label to its value and back. An option that its converter does not know would
    // take the fallback value and come back as a different label, so a misspelled option is caught
    // here.
    const auto check = [](const std::vector<std::string>& options, auto fromLabel, auto toLabel) {
        for (const auto& option : options) EXPECT_EQ(toLabel(fromLabel(option)), option);
    };
    check(RDPPreset::resolutionOptions(), RDPPreset::resolutionPresetFromLabel, RDPPreset::resolutionLabel);
    check(RDPPreset::scaleModeOptions(), RDPPreset::scaleModeFromLabel, RDPPreset::scaleModeLabel);
    check(RDPPreset::qualityOptions(), RDPPreset::qualityPresetFromLabel, RDPPreset::qualityLabel);
    check(RDPPreset::securityOptions(), RDPPreset::securityModeFromLabel, RDPPreset::securityLabel);
    EXPECT_EQ(RDPPreset::resolutionOptions(),
              (std::vector<std::string>{"Automată", "1280\u00d7720", "1920\u00d71080", "2560\u00d71440"}));
    // Unknown labels give a fixed fallback and no error. The letter x in place of the
    // multiplication sign yields full HD and not 2560 by 1440, and a leading space or lower-case
    // letters are enough to miss a match in the lines below.
    EXPECT_EQ(RDPPreset::resolutionPresetFromLabel("2560x1440"), RDPResolutionPreset::fullHD);
    EXPECT_EQ(RDPPreset::scaleModeFromLabel("fit to window"), RDPScaleMode::fitToWindow);
    EXPECT_EQ(RDPPreset::qualityPresetFromLabel(" High quality"), RDPQualityPreset::balanced);
    EXPECT_EQ(RDPPreset::securityModeFromLabel("tls"), RDPSecurityMode::nla);
    NewConsoleForm form;
    form.rdpDomain = "  CORP \n";
    EXPECT_EQ(formRDPConfiguration(form).domain, "CORP");
    // An untouched form must convert to exactly the default configuration, so the form's initial
    // labels and the configuration's defaults have to change together.
    EXPECT_EQ(formRDPConfiguration(NewConsoleForm{}), RDPConfiguration{});
}

// The summary has three independent lines, so the test uses one host with a saved login, one
// without, and one address that is known only by its trusted key.
TEST(NewConsoleForm, TheRememberedSummaryShowsWhatIsKnown) {
    auto saved = test::sheetHost("api", "10.0.0.5", 22, "root");
    auto plain = test::sheetHost("plain", "10.0.0.6", 22, "root");
    test::SheetState sheet({saved, plain});
    sheet.savePreference(saved, SSHAuthMethod::Kind::privateKey);
    SSHHost trusted;
    trusted.hostname = "10.0.0.7";
    trusted.port = 22;
    sheet.fixture.hostKeys->trust(trusted, SSHHostKey{"ssh-ed25519", "SHA256:abc"});
    // The key was added directly to the store, so the state has to reload before it can see it.
    // The reload completes later, which is why the test waits for a non-empty list.
    sheet.state().reloadTrustedHostKeys();
    ASSERT_TRUE(test::ShellBarsState::runUntil([&] { return !sheet.state().trustedHostKeys().empty(); }));

    NewConsoleForm form;
    EXPECT_FALSE(rememberedCredentialsSummary(form, sheet.state()).shown());
    // The user stays the same for the three lookups below; only the host text changes.
    form.sshUser = "root";
    form.sshHost = "10.0.0.5";
    auto summary = rememberedCredentialsSummary(form, sheet.state());
    EXPECT_EQ(summary.savedHostLine, "api \u00b7 root@10.0.0.5:22");
    // The preference was saved without a path, so the line names the default key path.
    EXPECT_EQ(summary.authLine, sheet.state().localizedFormat("newConsole.rememberedAuth", {"cheie ~/.ssh/id_ed25519"}));
    EXPECT_FALSE(summary.fingerprintLine);
    form.sshHost = "plain";
    summary = rememberedCredentialsSummary(form, sheet.state());
    // The host is found by its name here. It has no login preference, so the first line appears
    // without the second.
    EXPECT_TRUE(summary.savedHostLine);
    EXPECT_FALSE(summary.authLine);
    form.sshHost = "10.0.0.7";
    summary = rememberedCredentialsSummary(form, sheet.state());
    // The fingerprint depends on the typed address and not on a saved host, so it is shown even
    // though no host matches.
    EXPECT_FALSE(summary.savedHostLine);
    EXPECT_EQ(summary.fingerprintLine,
              sheet.state().localizedFormat("newConsole.rememberedFingerprint", {"ssh-ed25519", "SHA256:abc"}));
    // The remembered choice in the window's language, also after a switch.
    const struct {
        AppLanguage language;
        const char* password;
        const char* key;
    } labels[] = {
        {AppLanguage::english, "password", "key ~/k"},
        {AppLanguage::german, "Passwort", "Schlüssel ~/k"},
        {AppLanguage::romanian, "parolă", "cheie ~/k"},
    };
    for (const auto& label : labels) {
        // The language changes on the same state between rows, so a label kept from an earlier
        // language would fail. The text ssh-agent stays the same in each language.
        sheet.state().setAppLanguage(label.language);
        EXPECT_EQ(savedAuthLabel(SSHAuthMethod::Kind::password, std::nullopt, sheet.state()), label.password);
        EXPECT_EQ(savedAuthLabel(SSHAuthMethod::Kind::agent, std::nullopt, sheet.state()), "ssh-agent");
        EXPECT_EQ(savedAuthLabel(SSHAuthMethod::Kind::privateKey, "~/k", sheet.state()), label.key);
        // The expected text is built by swapping the three characters "~/k" for the default path,
        // so "key ~/k" becomes "key ~/.ssh/id_ed25519".
        EXPECT_EQ(savedAuthLabel(SSHAuthMethod::Kind::privateKey, std::nullopt, sheet.state()),
                  std::string(label.key).replace(std::string(label.key).find("~/k"), 3, "~/.ssh/id_ed25519"));
    }
}

TEST(NewConsoleForm, TheFolderMenuListsNoFolderThenTheFolders) {
    test::SheetState sheet;
    // Without folders the menu still has one entry, the choice of no folder.
    EXPECT_EQ(folderMenuItems(sheet.state()).size(), 1u);
    const auto first = sheet.state().createHostFolder("prod");
    // The ampersand must reach the item unchanged. The name would also sort before "prod", so the
    // expected positions show creation order and not alphabetical order.
    const auto second = sheet.state().createHostFolder("a&b");
    const auto items = folderMenuItems(sheet.state());
    ASSERT_EQ(items.size(), 3u);
    // The first entry has no folder id and carries the reserved key, the same text that
    // selectedFolderTitle accepts below.
    EXPECT_EQ(items[0], (FolderMenuItem{std::nullopt, sheet.state().localizedText("Fără folder"), "__kestrix_no_folder__"}));
    EXPECT_EQ(items[1], (FolderMenuItem{first.id, "prod", first.id.uuidString()}));
    EXPECT_EQ(items[2], (FolderMenuItem{second.id, "a&b", second.id.uuidString()}));
    EXPECT_EQ(selectedFolderTitle(sheet.state(), first.id.uuidString()), "prod");
    EXPECT_EQ(selectedFolderTitle(sheet.state(), "__kestrix_no_folder__"), "Fără folder");
    // A well-formed id that belongs to no folder is treated like no choice.
    EXPECT_EQ(selectedFolderTitle(sheet.state(), UUID::random().uuidString()), "Fără folder");
    // The button shows the choice in the interface language, as the menu does.
    sheet.state().setAppLanguage(AppLanguage::english);
    EXPECT_EQ(selectedFolderTitle(sheet.state(), "__kestrix_no_folder__"), "No folder");
    // Only the built-in entry is translated; a folder name is the user's own text and stays as
    // typed.
    EXPECT_EQ(selectedFolderTitle(sheet.state(), first.id.uuidString()), "prod");
}

}  // namespace new_console_form_test
}  // namespace kestrix
