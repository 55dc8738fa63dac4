/*
 * Builds AppState over stores with a damaged list or file and checks which records survive, what
 * the notice tells the user and what is written back. FileStore plays a store with a file behind
 * it: it takes a copy of its opening values when the state asks, and the tests tell from that copy
 * whether damage was noticed. Helpers encode good records and then cut or garble the text, so each
 * case knows how many should come through. The notices are compared with the English texts of the
 * localization tables, so a change of wording there has to be made here too.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "model/JSONCoding.hpp"
#include "state/AppState.hpp"
#include "AppStateTestSupport.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace app_state_stored_data_damage_test {

using test::jsonBytes;

const std::string hostsKey = "app.preferences.hosts.saved";
const std::string macrosKey = "app.preferences.macros.saved";
const std::string snippetsKey = "app.preferences.snippets.saved";
const std::string foldersKey = "app.preferences.hosts.folders";
const std::string alertRulesKey = "app.preferences.dashboard.alertRules";
const std::string forwardRulesKey = "app.preferences.portForward.rules";
// Nothing is created at this path. FileStore merely answers with it, and the tests look for it in
// the notices.
const std::filesystem::path copyPath = "/srv/config/Kestrix/Kestrix.conf.unreadable-1700000000";

// A store over a file: it keeps a copy of the values it was opened with when asked, and counts the
// writes made before that.
class FileStore final : public PreferencesStore {
public:
    // Members are initialized in the order of their declaration, so values is copied from opened
    // before opened is moved into asOpened. Declaring asOpened first would fill values from a
    // moved-from store.
    FileStore(InMemoryPreferencesStore opened, std::optional<PreferencesFileDamage> damage)
        : values(opened), asOpened(std::move(opened)), damage(std::move(damage)) {}

    std::optional<PreferenceValue> value(const std::string& key) const override { return values.value(key); }
    void setValue(const std::string& key, PreferenceValue value) override {
        ++writes;
        values.setValue(key, std::move(value));
    }
    void remove(const std::string& key) override {
        ++writes;
        values.remove(key);
    }
    // Damage met while reading the file itself, chosen by the test. Damage inside a list is a
    // separate matter, which the state finds when it decodes the value.
    std::optional<PreferencesFileDamage> damageFoundAtOpen() const override { return damage; }
    std::optional<std::filesystem::path> keepCopyAsOpened() override {
        // The first request fixes the copy, and later ones return the same path. It is taken from
        // asOpened, which no write touches, so it shows the values from before the state changed
        // them, however late the request comes.
        if (!copy) copy = asOpened;
        return copyPath;
    }

    InMemoryPreferencesStore values;
    InMemoryPreferencesStore asOpened;
    std::optional<PreferencesFileDamage> damage;
    // Empty until the state asks for a copy, which is how the tests tell whether one was kept.
    std::optional<InMemoryPreferencesStore> copy;
    int writes = 0;
};

// The encoded list cut just before `marker`, which opens the record that is cut.
template <typename T>
std::vector<std::uint8_t> cutList(const std::vector<T>& records, const std::string& marker) {
    const auto text = arrayToJSON(records, DateCoding::secondsSinceReferenceDate).dump();
    const auto at = text.find(marker);
    // Guards the arithmetic below, and makes a changed encoding fail loudly instead of testing a
    // list that was cut in the wrong place.
    if (at == std::string::npos) throw std::runtime_error("marker missing: " + marker);
    // Three characters of the marker stay, so the text breaks off inside an open string: for the
    // marker web-4 it ends in web with no closing quote. The first occurrence counts, so the
    // marker must not turn up in an earlier record.
    return {text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at + 3)};
}

std::vector<std::uint8_t> cutHosts() {
    std::vector<Host> hosts;
    // Five hosts cut inside the fourth leave three whole ones. The fifth vanishes with the rest of
    // the text, so a reader can tell only that at least one is lost.
    for (int index = 1; index <= 5; ++index) hosts.push_back(test::savedHost("web-" + std::to_string(index), "10.9.0." + std::to_string(index)));
    return cutList(hosts, "web-4");
}

// The caller passes the function that picks the text to compare, so lists whose records keep it in
// name, title or thresholdValue share one check.
std::vector<std::string> names(const auto& records, auto name) {
    std::vector<std::string> result;
    for (const auto& record : records) result.push_back(name(record));
    return result;
}

// Starts the state with the background services off. The real text tables are loaded, so notices
// come out as sentences and can be compared word by word.
std::shared_ptr<AppState> startedState(const std::shared_ptr<FileStore>& store) {
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = store;
    dependencies.defaultBackupDirectory = "/srv/data/Kestrix/Backups";
    dependencies.localizationTablesFolder =
        std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / "share" / "kestrix" / "localization";
    // The sizes 7 and 9 match no count expected in these tests, so falling back to the defaults
    // where a stored list should have been read would show at once.
    dependencies.hooks.defaultMacroCatalogue = [] { return std::vector<Macro>(7); };
    dependencies.hooks.defaultSnippetCatalogue = [] { return std::vector<Snippet>(9); };
    return AppState::make(std::move(dependencies), false);
}

// Three records of each list, named "macro-1", "snippet-1", "folder-1", "rule-1" and on.
struct NamedLists {
    std::vector<Macro> macros = std::vector<Macro>(3);
    std::vector<Snippet> snippets = std::vector<Snippet>(3);
    std::vector<HostFolder> folders = std::vector<HostFolder>(3);
    std::vector<DashboardAlertRule> rules = std::vector<DashboardAlertRule>(3);

    // The names double as markers for cutList and so have to be unique within a list. Cutting at
    // macro-2, for example, leaves one whole record of the three.
    NamedLists() {
        for (int index = 0; index < 3; ++index) {
            macros[index].name = "macro-" + std::to_string(index + 1);
            snippets[index].title = "snippet-" + std::to_string(index + 1);
            folders[index].name = "folder-" + std::to_string(index + 1);
            rules[index].thresholdValue = "rule-" + std::to_string(index + 1);
        }
    }
};

TEST(AppStateStoredDataDamage, EachListCutShortKeepsItsWholeRecordsAndTheNoticeNamesTheCopy) {
    const NamedLists lists;
    const auto& [macros, snippets, folders, rules] = lists;
    // Dereferences the notice without a check, so it may be called only on a state that has one.
    const auto noted = [](const std::shared_ptr<AppState>& state) { return state->storedDataNotificationItem()->message; };
    struct Case {
        std::string name;
        std::string key;
        std::vector<std::uint8_t> stored;
        std::function<std::vector<std::string>(const AppState&)> loaded;
        std::vector<std::string> expected;
        std::string said;
    };
    // The number read is the position of the cut record less one: a cut inside the third snippet
    // leaves 2. The loss is given as at least 1, because the remaining text cannot tell how many
    // records came after the cut.
    const std::vector<Case> cases = {
        {"hosts cut inside the fourth", hostsKey, cutHosts(),
         [](const AppState& s) { return names(s.hosts(), [](const Host& h) { return h.name; }); },
         {"web-1", "web-2", "web-3"}, "The saved hosts could not be read whole: 3 read, at least 1 lost; the list is cut off, and what followed the cut is lost."},
        {"macros cut inside the second", macrosKey, cutList(macros, "macro-2"),
         [](const AppState& s) { return names(s.macros(), [](const Macro& m) { return m.name; }); }, {"macro-1"},
         "The macros could not be read whole: 1 read, at least 1 lost; the list is cut off, and what followed the cut is lost."},
        {"snippets cut inside the third", snippetsKey, cutList(snippets, "snippet-3"),
         [](const AppState& s) { return names(s.snippets(), [](const Snippet& m) { return m.title; }); },
         {"snippet-1", "snippet-2"}, "The snippets could not be read whole: 2 read, at least 1 lost; the list is cut off, and what followed the cut is lost."},
        {"folders cut inside the third", foldersKey, cutList(folders, "folder-3"),
         [](const AppState& s) { return names(s.hostFolders(), [](const HostFolder& f) { return f.name; }); },
         {"folder-1", "folder-2"}, "The host folders could not be read whole: 2 read, at least 1 lost; the list is cut off, and what followed the cut is lost."},
        {"alert rules cut inside the second", alertRulesKey, cutList(rules, "rule-2"),
         [](const AppState& s) { return names(s.dashboardAlertRules(), [](const DashboardAlertRule& r) { return r.thresholdValue; }); },
         {"rule-1"}, "The alert rules could not be read whole: 1 read, at least 1 lost; the list is cut off, and what followed the cut is lost."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        InMemoryPreferencesStore opened;
        // The language is fixed because the notice is compared with English sentences.
        opened.setValue("app.preferences.localization.language", std::string("en"));
        opened.setValue("app.preferences.security.biometricSessionUnlock", false);
        opened.setValue(testCase.key, testCase.stored);
        auto store = std::make_shared<FileStore>(opened, std::nullopt);
        const auto state = startedState(store);

        EXPECT_EQ(testCase.loaded(*state), testCase.expected);
        ASSERT_TRUE(store->copy.has_value());
        // The copy must hold the cut bytes as they were opened, even though the list in the store
        // itself has been replaced by now.
        EXPECT_EQ(store->copy->data(testCase.key), testCase.stored);
        const auto message = noted(state);
        EXPECT_NE(message.find(testCase.said), std::string::npos) << message;
        EXPECT_NE(message.find("A copy of the file as it was is in " + copyPath.string() + "."), std::string::npos) << message;
        EXPECT_NE(message.find("There is no automatic backup in /srv/data/Kestrix/Backups to restore them from."), std::string::npos) << message;
        // Said on screen at once, first in the list.
        EXPECT_TRUE(state->notificationCenter().notifOpen());
        EXPECT_EQ(state->notificationCenter().notificationItems().front().message, message);
        // With the copy kept, what was read replaces the cut list.
        EXPECT_EQ(test::storedJSON(*store, testCase.key).size(), testCase.expected.size());
    }
}

std::vector<Host> sixHosts() {
    std::vector<Host> hosts;
    for (int index = 1; index <= 6; ++index) hosts.push_back(test::savedHost("web-" + std::to_string(index), "10.9.0." + std::to_string(index)));
    return hosts;
}

// The list with `damage` put in the place of the second `from` in its text.
template <typename T>
std::vector<std::uint8_t> damagedList(const std::vector<T>& records, const std::string& from, const std::string& damage) {
    auto text = arrayToJSON(records, DateCoding::secondsSinceReferenceDate).dump();
    // Starting one character after the first match finds the second. With no match at all find
    // gives npos, and adding 1 wraps to 0, so the second search fails as well and the check below
    // throws.
    const auto at = text.find(from, text.find(from) + 1);
    if (at == std::string::npos) throw std::runtime_error("missing: " + from);
    text.replace(at, from.size(), damage);
    return {text.begin(), text.end()};
}

// Every record and value that reads is kept, and the notice names what was lost: the records (by name where
// it reads), the settings whose values did not read, and what the file held after its cut.
TEST(AppStateStoredDataDamage, EveryReadableRecordAndValueIsKeptAndTheNoticeNamesWhatWasLost) {
    const auto hosts = sixHosts();
    const auto hostNames = [](const AppState& state) { return names(state.hosts(), [](const Host& h) { return h.name; }); };
    struct Case {
        std::string name;
        std::vector<std::uint8_t> storedHosts;
        PreferencesFileDamage damage;
        std::vector<std::string> hosts;
        std::vector<std::string> said;
    };
    // With no copy path this means an intact file: the loop below gives the store no damage at
    // all, and the state has to find the error while decoding the list.
    PreferencesFileDamage noFileDamage;
    PreferencesFileDamage openAIModel;
    openAIModel.unreadableValues = {"app.preferences.ai.openai.model"};
    openAIModel.copy = copyPath;
    // The damage is on two levels: the file ends inside the hosts value, and the list in that
    // value is cut as well. cutAfter names the key at which the file ended, and the notice is
    // expected to list the groups of settings saved after it, besides the lost hosts.
    PreferencesFileDamage cutInsideTheHosts;
    cutInsideTheHosts.unreadableValues = {hostsKey};
    cutInsideTheHosts.cutAfter = hostsKey;
    cutInsideTheHosts.copy = copyPath;
    PreferencesFileDamage keyLine;
    keyLine.unreadableLines = 2;
    keyLine.copy = copyPath;
    const std::vector<std::string> allHosts = {"web-1", "web-2", "web-3", "web-4", "web-5", "web-6"};
    // In the first case the second match of the user field lies in web-2, and the bare u4b spoils
    // only that record. The list still has its end, so the loss is exact and the record can be
    // named: 5 read, 1 lost (web-2).
    const std::vector<Case> cases = {
        {"a syntax error in the second of six hosts", damagedList(hosts, R"("user":"root")", R"("user":u4b)"), noFileDamage,
         {"web-1", "web-3", "web-4", "web-5", "web-6"}, {"The saved hosts could not be read whole: 5 read, 1 lost (web-2)."}},
        {"a damaged OpenAI model", jsonBytes(arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate)), openAIModel, allHosts,
         {"Settings that could not be read and are back at their defaults: AI assistant (ai.openai.model)."}},
        {"cut inside the hosts", cutHosts(), cutInsideTheHosts, {"web-1", "web-2", "web-3"},
         {"The saved hosts could not be read whole: 3 read, at least 1 lost; the list is cut off, and what followed the cut is lost.",
          "The file is cut off; what was saved after the cut is back at its defaults: language and date and time formats, network "
          "and proxy, recordings, security, keyboard shortcuts, SSH, terminal, updates, macros, snippets, port forwarding rules."}},
        {"lines whose key does not read", jsonBytes(arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate)), keyLine, allHosts,
         {"Lines of the file that could not be read at all: 2."}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        InMemoryPreferencesStore opened;
        opened.setValue("app.preferences.localization.language", std::string("en"));
        opened.setValue("app.preferences.terminal.fontSize", 14.0);
        opened.setValue(hostsKey, testCase.storedHosts);
        // Whether a case has file damage is judged by its copy path, so a new case of that sort
        // must set copy, or its damage is not passed to the store.
        const bool fileDamaged = testCase.damage.copy.has_value();
        auto store = std::make_shared<FileStore>(opened, fileDamaged ? std::optional(testCase.damage) : std::nullopt);
        const auto state = startedState(store);
        EXPECT_EQ(hostNames(*state), testCase.hosts);
        // The values that read are read.
        EXPECT_EQ(state->preferences().terminalFontSize, 14.0);
        const auto message = state->storedDataNotificationItem()->message;
        // Each part is searched for by itself, so the order of the parts is not checked and other
        // text may stand between them.
        for (const auto& part : testCase.said) EXPECT_NE(message.find(part), std::string::npos) << message;
        EXPECT_NE(message.find("A copy of the file as it was is in " + copyPath.string() + "."), std::string::npos) << message;
        // Written back with what was read.
        EXPECT_EQ(test::storedJSON(*store, hostsKey).size(), testCase.hosts.size());
    }
}

// A damaged list is written back at start with what of it was read: the next start finds the file whole and
// keeps no other copy of it.
TEST(AppStateStoredDataDamage, EachDamagedListIsWrittenBackOnceSoTheNextStartKeepsNoOtherCopy) {
    const NamedLists lists;
    const auto& [macros, snippets, folders, rules] = lists;
    std::vector<PortForwardRule> forwards(2);
    const auto host = test::savedHost("web-1", "10.9.0.1");
    // The rules get ids of their own and belong to the saved host, so that the cut is the only
    // reason for losing one.
    for (auto& rule : forwards) {
        rule.id = UUID::random();
        rule.hostID = host.id;
        rule.localPort = 8080;
        rule.remotePort = 80;
    }
    forwards[0].name = "forward-1";
    forwards[1].name = "forward-2";
    const struct {
        std::string key;
        std::vector<std::uint8_t> stored;
        // The whole records before the cut: a list cut inside its third record keeps 2, one cut
        // inside its second keeps 1.
        std::size_t kept;
    } cases[] = {
        {macrosKey, cutList(macros, "macro-3"), 2},
        {snippetsKey, cutList(snippets, "snippet-2"), 1},
        {alertRulesKey, cutList(rules, "rule-3"), 2},
        {forwardRulesKey, cutList(forwards, "forward-2"), 1},
        {foldersKey, cutList(folders, "folder-2"), 1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.key);
        InMemoryPreferencesStore opened;
        opened.setValue("app.preferences.localization.language", std::string("en"));
        opened.setValue(hostsKey, jsonBytes(arrayToJSON(std::vector{host}, DateCoding::secondsSinceReferenceDate)));
        opened.setValue(testCase.key, testCase.stored);
        auto first = std::make_shared<FileStore>(opened, std::nullopt);
        // The state is dropped straight away, since the writing back happens while it starts.
        startedState(first);
        ASSERT_TRUE(first->copy.has_value());
        EXPECT_EQ(test::storedJSON(*first, testCase.key).size(), testCase.kept);

        // The second store opens with what the first start left behind, as after a restart. Had
        // the cut list stayed in place, this start would ask for a copy again and show the notice
        // again.
        auto next = std::make_shared<FileStore>(first->values, std::nullopt);
        const auto restarted = startedState(next);
        EXPECT_FALSE(next->copy.has_value());
        EXPECT_FALSE(restarted->storedDataNotificationItem().has_value());
    }
}

// No automatic backup is made of what a damaged file left: the newest backup, made before, is named.
TEST(AppStateStoredDataDamage, NoAutomaticBackupIsMadeOfWhatADamagedFileLeftAndTheNewestOneIsNamed) {
    test::TemporaryDirectory backups("damage-backups");
    // The newest backup is neither first nor last here, and notes.json sorts after all the
    // backups, so neither the order of creation nor a plain sort of the names leads to the right
    // file.
    for (const auto* name : {"kestrix-auto-backup-20261226-090000.json", "kestrix-auto-backup-20261228-101500.json",
                             "kestrix-auto-backup-20261227-230000.json", "notes.json"}) {
        std::ofstream(backups.path() / name) << "{}";
    }
    for (const bool damaged : {true, false}) {
        SCOPED_TRACE(damaged);
        InMemoryPreferencesStore opened;
        opened.setValue("app.preferences.localization.language", std::string("en"));
        opened.setValue(hostsKey, damaged ? cutHosts() : jsonBytes(arrayToJSON(sixHosts(), DateCoding::secondsSinceReferenceDate)));
        auto store = std::make_shared<FileStore>(opened, std::nullopt);
        int made = 0;
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = store;
        dependencies.defaultBackupDirectory = backups.path();
        dependencies.localizationTablesFolder =
            std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / "share" / "kestrix" / "localization";
        dependencies.hooks.performAutomaticBackup = [&](AppState&) { ++made; };
        const auto state = AppState::make(std::move(dependencies), false);
        // The services are off, so the backup is asked for by hand. The store records no earlier
        // backup, which makes one due, and the intact list does lead to it. The damaged list must
        // hold it back, or a backup would be made of the reduced data.
        state->runAutomaticBackupIfDue(Date::now());
        EXPECT_EQ(made, damaged ? 0 : 1);
        // The intact store has no notice, so reading its message would dereference an empty
        // optional.
        if (!damaged) continue;
        const auto message = state->storedDataNotificationItem()->message;
        // The notice shortens the home directory to ~, so the expected path is built relative to
        // HOME. This needs HOME to be set and the temporary directory to lie beneath it.
        const auto shown = "~/" + std::filesystem::relative(backups.path(), std::getenv("HOME")).string();
        EXPECT_NE(message.find("The newest automatic backup, " + shown +
                               "/kestrix-auto-backup-20261228-101500.json, is from before the damage and can restore them "
                               "(Settings › Backup & Restore); no automatic backup is made in this session."),
                  std::string::npos)
            << message;
    }
}

TEST(AppStateStoredDataDamage, AFileThatCouldNotBeReadIsSaidWithItsCopy) {
    using Kind = PreferencesFileDamage::Kind;
    // An empty file and one that is not text lose everything and share a sentence, while
    // partlyRead speaks of what was missing. The middle case has no copy path; FileStore would
    // hand out copyPath if asked, so the notice has to go by the damage record.
    const struct {
        Kind kind;
        std::optional<std::filesystem::path> copy;
        std::string said;
    } cases[] = {
        {Kind::empty, copyPath, "The settings file could not be read: the settings, hosts and saved lists are back at their defaults. A copy of the file as it was is in " + copyPath.string() + "."},
        {Kind::notText, std::nullopt, "The settings file could not be read: the settings, hosts and saved lists are back at their defaults. No copy of the file could be kept."},
        {Kind::partlyRead, copyPath, "The settings file could be read only in part; what was missing is back at its defaults. A copy of the file as it was is in " + copyPath.string() + "."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(static_cast<int>(testCase.kind));
        InMemoryPreferencesStore opened;
        opened.setValue("app.preferences.localization.language", std::string("en"));
        PreferencesFileDamage damage;
        damage.kind = testCase.kind;
        damage.copy = testCase.copy;
        auto store = std::make_shared<FileStore>(opened, damage);
        const auto state = startedState(store);
        const auto notice = state->storedDataNotificationItem();
        ASSERT_TRUE(notice.has_value());
        // Only the start is compared, which leaves room for further sentences after it.
        EXPECT_TRUE(notice->message.starts_with(testCase.said)) << notice->message;
        EXPECT_EQ(notice->route, AppRoute::settings);
        EXPECT_TRUE(state->notificationCenter().notifOpen());
        ASSERT_FALSE(state->logs().empty());
        // The log message is the same for each kind of damage and must be the first row.
        EXPECT_EQ(state->logs().front().message, "The settings file could not be read whole");
    }
}

// Guards against false alarms: an intact list must bring no notice, leave the notification panel
// closed and not make the state ask for a copy. No language is set, as no text is compared.
TEST(AppStateStoredDataDamage, AWholeStoreSaysNothing) {
    InMemoryPreferencesStore opened;
    opened.setValue(hostsKey, jsonBytes(arrayToJSON(std::vector{test::savedHost("web-1", "10.9.0.1")}, DateCoding::secondsSinceReferenceDate)));
    auto store = std::make_shared<FileStore>(opened, std::nullopt);
    const auto state = startedState(store);
    EXPECT_EQ(state->hosts().size(), 1u);
    EXPECT_FALSE(state->storedDataNotificationItem().has_value());
    EXPECT_FALSE(state->notificationCenter().notifOpen());
    EXPECT_FALSE(store->copy.has_value());
}

}  // namespace app_state_stored_data_damage_test
}  // namespace kestrix
