/*
 * Makes a save fail and checks what the user is told, then lets writing succeed and checks that a
 * retry stores the data and clears the notice. The first test refuses the preferences store
 * itself, the second blocks the file that holds SSH login choices. Both go through the same path:
 * an action on the state triggers a save, the failure shows up as a notification and in the
 * failure texts, and retryFailedSaves() writes what was held in memory. The state is built over an
 * in-memory or refusing store, with the translation tables of the source tree because whole
 * sentences are compared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/InMemorySecretStore.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "state/AppState.hpp"
#include "support/RefusingPreferencesStore.hpp"
#include "support/TestEnvironment.hpp"
#include "AppStateTestSupport.hpp"

namespace kestrix {
namespace app_state_save_failures_test {

using test::RefusingPreferencesStore;

// The store is handed in by the caller, who keeps its own pointer so that it can switch the
// refusal on and off while the state is alive. The false turns background services off.
std::shared_ptr<AppState> stateOver(std::shared_ptr<PreferencesStore> store) {
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = std::move(store);
    dependencies.localizationTablesFolder =
        std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / "share" / "kestrix" / "localization";
    return AppState::make(std::move(dependencies), false);
}

// Picks the notifications that offer to save again, so an unrelated notification cannot upset the
// counts the tests make.
std::vector<AppNotificationItem> saveItems(AppState& state) {
    std::vector<AppNotificationItem> items;
    for (const auto& item : state.notificationCenter().notificationItems()) {
        if (item.retriesSaves) items.push_back(item);
    }
    return items;
}

// Each kind of refusal is said with what was not saved and why, in the window's language, on the bell, for
// the host list and in the logs; a later save writes everything once the file can be written, and the notice goes.
TEST(AppStateSaveFailures, AFailedSaveIsSaidUntilALaterSaveWritesWhatItHeld) {
    // The reason is translated for a full disk and for a denied write, while io_error falls back
    // to the system's own text: the German sentences carry the English "Input/output error".
    const struct {
        std::errc refusal;
        AppLanguage language;
        std::string bell;
        std::string host;
        std::string failedLog;
        std::string savedLog;
    } cases[] = {
        {std::errc::no_space_on_device, AppLanguage::romanian,
         "Nu s-au salvat setările, hosturile: discul este plin (/config/Kestrix/Kestrix.conf). Modificările rămân în "
         "aplicație; apasă aici pentru a salva din nou.",
         "Hostul nu a fost salvat: discul este plin (/config/Kestrix/Kestrix.conf). Rămâne în listă până la "
         "închiderea aplicației; salvează din nou din notificări după ce eliberezi folderul.",
         "Salvarea a eșuat: modificările rămân în memorie", "Salvat după o eroare anterioară"},
        {std::errc::operation_not_permitted, AppLanguage::english,
         "Not saved: settings, hosts. the folder cannot be written (/config/Kestrix/Kestrix.conf). The changes stay "
         "in the application; click here to save again.",
         "The host was not saved: the folder cannot be written (/config/Kestrix/Kestrix.conf). It stays in the list "
         "until the application closes; save again from the notifications once the folder can be written.",
         "Save failed: the changes stay in memory", "Saved after an earlier failure"},
        {std::errc::io_error, AppLanguage::german,
         "Nicht gespeichert: Einstellungen, Hosts. Input/output error (/config/Kestrix/Kestrix.conf). Die Änderungen "
         "bleiben in der Anwendung; hier klicken, um erneut zu speichern.",
         "Der Host wurde nicht gespeichert: Input/output error (/config/Kestrix/Kestrix.conf). Er bleibt bis zum "
         "Beenden in der Liste; erneut speichern über die Benachrichtigungen, sobald der Ordner beschreibbar ist.",
         "Speichern fehlgeschlagen: die Änderungen bleiben im Speicher", "Nach einem früheren Fehler gespeichert"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.bell);
        const auto store = std::make_shared<RefusingPreferencesStore>();
        const auto state = stateOver(store);
        // The language is set while the store still accepts writes, so this save succeeds and the
        // failure list starts empty. Set after the refusal, it would count as one more failed
        // save.
        state->setAppLanguage(testCase.language);
        ASSERT_TRUE(state->storeSaveFailures().empty());

        store->refusal = testCase.refusal;
        // Opening the console adds the host and saves the list, which is now refused. The host's
        // own failure text is read before the next setter runs, so it comes from this save alone.
        state->openSSHConsole("127.0.0.1", 1, "unsaved", SSHAuthMethod::agent(), std::string("kept"), true);
        EXPECT_EQ(state->hostListSaveFailureText(), testCase.host);
        // A second failed save of another kind. The bell names both in a fixed wording, "settings,
        // hosts", although the font size is changed after the host was added.
        state->setTerminalFontSize(14);
        ASSERT_EQ(state->hosts().size(), 1u);
        // The host is in the state's list but not in onDisk, so the refused write left nothing
        // behind in the store.
        EXPECT_FALSE(store->onDisk.contains("app.preferences.hosts.saved"));
        const auto items = saveItems(*state);
        // Two kinds of data failed, yet they share one notification that lists both.
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items.front().message, testCase.bell);
        // The reason in the logs is the bell's, after the file.
        const auto logged = [&](LogRow::Level level, const std::string& message, const std::string& details) {
            const auto& logs = state->logs();
            // Level, message and details have to match in the same row. The log is searched rather
            // than read at one end, so other rows may lie around it.
            return std::any_of(logs.begin(), logs.end(), [&](const LogRow& row) {
                return row.level == level && row.message == message && row.details == details;
            });
        };
        const std::string file = "/config/Kestrix/Kestrix.conf";
        // Cuts the reason out of the host's sentence. "The host was not saved: the folder cannot
        // be written (/config/..." loses everything up to ": ", and the cut at " (" below leaves
        // "the folder cannot be written", which the log shows after the file name and a colon.
        const auto reason = testCase.host.substr(testCase.host.find(": ") + 2);
        EXPECT_TRUE(logged(LogRow::Level::err, testCase.failedLog, file + ": " + reason.substr(0, reason.find(" (")))) << reason;

        // The store still refuses, so this retry fails as well. The notice must stay, and must not
        // appear a second time.
        state->retryFailedSaves();
        EXPECT_EQ(saveItems(*state).size(), 1u);

        // From here the store takes writes again, and the same retry call has to succeed without
        // the user repeating either change.
        store->refusal.reset();
        state->retryFailedSaves();
        EXPECT_TRUE(state->storeSaveFailures().empty());
        EXPECT_TRUE(saveItems(*state).empty());
        EXPECT_TRUE(logged(LogRow::Level::ok, testCase.savedLog, file));
        EXPECT_EQ(state->hostListSaveFailureText(), std::nullopt);
        const auto written = test::storedJSON(*store, "app.preferences.hosts.saved");
        ASSERT_TRUE(store->onDisk.contains("app.preferences.hosts.saved"));
        // The host written is the one held in memory since the refusal, recognised by its user
        // name.
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0]["user"], "unsaved");
        // The setter was given the integer 14, but the font size is kept as a floating-point
        // value, hence 14.0.
        EXPECT_EQ(store->onDisk.at("app.preferences.terminal.fontSize"), PreferenceValue(14.0));
    }
}

// A login choice whose file cannot be written is said as the file's failure on the bell, and the host's sheet
// is told no keyring failure; the bell's retry writes it once the folder is back.
TEST(AppStateSaveFailures, ALoginChoiceItsFileRefusedIsSaidAndWrittenByTheRetry) {
    test::TemporaryDirectory home("auth-choices");
    const auto folder = home.path() / ".kestrix";
    const auto file = folder / "ssh-auth-preferences.json";
    // A plain file takes the name the folder needs, so opening anything below it fails with "Not a
    // directory". Unlike removed permissions, this also stops a test run as root.
    test::writeFileText(folder, "a file where the folder goes");
    AppStateDependencies dependencies;
    // Preferences are kept in memory and accept writes, so the host list saves normally and the
    // login choice is the one thing that fails.
    dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
    // The password goes to the in-memory secret store and the choice of method to the file. The
    // two can fail separately, which is why no credential failure is expected below.
    dependencies.sshCredentialStore = std::make_shared<SSHCredentialStore>(std::make_shared<InMemorySecretStore>(), file);
    dependencies.localizationTablesFolder =
        std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / "share" / "kestrix" / "localization";
    const auto state = AppState::make(std::move(dependencies), false);

    state->openSSHConsole("127.0.0.1", 1, "chooser", SSHAuthMethod::password("pw"), std::string("kept"), true);
    EXPECT_EQ(state->sshCredentialSaveFailure(), std::nullopt);
    EXPECT_EQ(state->hostListSaveFailureText(), std::nullopt);
    const auto items = saveItems(*state);
    ASSERT_EQ(items.size(), 1u);
    // No language is chosen in this test, and the sentence expected is the Romanian one. Its
    // reason is the system's text for the blocked path.
    EXPECT_EQ(items.front().message, "Nu s-au salvat metodele de autentificare SSH: Not a directory (" + file.string() +
                                         "). Modificările rămân în aplicație; apasă aici pentru a salva din nou.");

    // Removes just the blocking file. The folder is not created here, so the retry has to make it
    // before it can write.
    std::filesystem::remove(folder);
    state->retryFailedSaves();
    EXPECT_TRUE(saveItems(*state).empty());
    // The choice is filed under user, host and port, joined as user@host:port.
    EXPECT_NE(test::readFileText(file).find("chooser@127.0.0.1:1"), std::string::npos);
}

}  // namespace app_state_save_failures_test
}  // namespace kestrix
