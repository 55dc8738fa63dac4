#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/JSONCoding.hpp"
#include "state/AppState.hpp"
#include "AppStateTestSupport.hpp"

namespace kestrix {
namespace app_state_stored_data_damage_test {

using test::jsonBytes;

const std::string hostsKey = "app.preferences.hosts.saved";
const std::string macrosKey = "app.preferences.macros.saved";
const std::string snippetsKey = "app.preferences.snippets.saved";
const std::string foldersKey = "app.preferences.hosts.folders";
const std::string alertRulesKey = "app.preferences.dashboard.alertRules";
const std::filesystem::path copyPath = "/srv/config/Kestrix/Kestrix.conf.unreadable-1700000000";

// A store over a file: it keeps a copy of the values it was opened with when asked, and counts the
// writes made before that.
class FileStore final : public PreferencesStore {
public:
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
    std::optional<PreferencesFileDamage> damageFoundAtOpen() const override { return damage; }
    std::optional<std::filesystem::path> keepCopyAsOpened() override {
        if (!copy) copy = asOpened;
        return copyPath;
    }

    InMemoryPreferencesStore values;
    InMemoryPreferencesStore asOpened;
    std::optional<PreferencesFileDamage> damage;
    std::optional<InMemoryPreferencesStore> copy;
    int writes = 0;
};

// The encoded list cut just before `marker`, which opens the record that is cut.
template <typename T>
std::vector<std::uint8_t> cutList(const std::vector<T>& records, const std::string& marker) {
    const auto text = arrayToJSON(records, DateCoding::secondsSinceReferenceDate).dump();
    const auto at = text.find(marker);
    if (at == std::string::npos) throw std::runtime_error("marker missing: " + marker);
    return {text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at + 3)};
}

std::vector<std::uint8_t> cutHosts() {
    std::vector<Host> hosts;
    for (int index = 1; index <= 5; ++index) hosts.push_back(test::savedHost("web-" + std::to_string(index), "10.9.0." + std::to_string(index)));
    return cutList(hosts, "web-4");
}

std::vector<std::string> names(const auto& records, auto name) {
    std::vector<std::string> result;
    for (const auto& record : records) result.push_back(name(record));
    return result;
}

std::shared_ptr<AppState> startedState(const std::shared_ptr<FileStore>& store) {
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = store;
    dependencies.defaultBackupDirectory = "/srv/data/Kestrix/Backups";
    dependencies.localizationTablesFolder =
        std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / "share" / "kestrix" / "localization";
    dependencies.hooks.defaultMacroCatalogue = [] { return std::vector<Macro>(7); };
    dependencies.hooks.defaultSnippetCatalogue = [] { return std::vector<Snippet>(9); };
    return AppState::make(std::move(dependencies), false);
}

TEST(AppStateStoredDataDamage, EachListCutShortKeepsItsWholeRecordsAndTheNoticeNamesTheCopy) {
    std::vector<Macro> macros(3);
    std::vector<Snippet> snippets(3);
    std::vector<HostFolder> folders(3);
    std::vector<DashboardAlertRule> rules(3);
    for (int index = 0; index < 3; ++index) {
        macros[index].name = "macro-" + std::to_string(index + 1);
        snippets[index].title = "snippet-" + std::to_string(index + 1);
        folders[index].name = "folder-" + std::to_string(index + 1);
        rules[index].thresholdValue = "rule-" + std::to_string(index + 1);
    }
    const auto noted = [](const std::shared_ptr<AppState>& state) { return state->storedDataNotificationItem()->message; };
    struct Case {
        std::string name;
        std::string key;
        std::vector<std::uint8_t> stored;
        std::function<std::vector<std::string>(const AppState&)> loaded;
        std::vector<std::string> expected;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"hosts cut inside the fourth", hostsKey, cutHosts(),
         [](const AppState& s) { return names(s.hosts(), [](const Host& h) { return h.name; }); },
         {"web-1", "web-2", "web-3"}, "The saved hosts could not be read whole; 3 whole records were kept."},
        {"macros cut inside the second", macrosKey, cutList(macros, "macro-2"),
         [](const AppState& s) { return names(s.macros(), [](const Macro& m) { return m.name; }); }, {"macro-1"},
         "The macros could not be read whole; 1 whole records were kept."},
        {"snippets cut inside the third", snippetsKey, cutList(snippets, "snippet-3"),
         [](const AppState& s) { return names(s.snippets(), [](const Snippet& m) { return m.title; }); },
         {"snippet-1", "snippet-2"}, "The snippets could not be read whole; 2 whole records were kept."},
        {"folders cut inside the third", foldersKey, cutList(folders, "folder-3"),
         [](const AppState& s) { return names(s.hostFolders(), [](const HostFolder& f) { return f.name; }); },
         {"folder-1", "folder-2"}, "The host folders could not be read whole; 2 whole records were kept."},
        {"alert rules cut inside the second", alertRulesKey, cutList(rules, "rule-2"),
         [](const AppState& s) { return names(s.dashboardAlertRules(), [](const DashboardAlertRule& r) { return r.thresholdValue; }); },
         {"rule-1"}, "The alert rules could not be read whole; 1 whole records were kept."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        InMemoryPreferencesStore opened;
        opened.setValue("app.preferences.localization.language", std::string("en"));
        opened.setValue("app.preferences.security.biometricSessionUnlock", false);
        opened.setValue(testCase.key, testCase.stored);
        auto store = std::make_shared<FileStore>(opened, std::nullopt);
        const auto state = startedState(store);

        EXPECT_EQ(testCase.loaded(*state), testCase.expected);
        ASSERT_TRUE(store->copy.has_value());
        EXPECT_EQ(store->copy->data(testCase.key), testCase.stored);
        const auto message = noted(state);
        EXPECT_NE(message.find(testCase.said), std::string::npos) << message;
        EXPECT_NE(message.find("A copy of the file as it was is in " + copyPath.string() + "."), std::string::npos) << message;
        EXPECT_NE(message.find("The automatic backups in /srv/data/Kestrix/Backups can restore them"), std::string::npos) << message;
        // Said on screen at once, first in the list.
        EXPECT_TRUE(state->notificationCenter().notifOpen());
        EXPECT_EQ(state->notificationCenter().notificationItems().front().message, message);
        // With the copy kept, the readable hosts replace the cut list; the other lists wait for their next save.
        if (testCase.key == hostsKey) {
            EXPECT_EQ(test::storedJSON(*store, hostsKey).size(), 3u);
        } else {
            EXPECT_EQ(store->data(testCase.key), testCase.stored);
        }
    }
}

TEST(AppStateStoredDataDamage, AFileThatCouldNotBeReadIsSaidWithItsCopy) {
    using Kind = PreferencesFileDamage::Kind;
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
        EXPECT_TRUE(notice->message.starts_with(testCase.said)) << notice->message;
        EXPECT_EQ(notice->route, AppRoute::settings);
        EXPECT_TRUE(state->notificationCenter().notifOpen());
        ASSERT_FALSE(state->logs().empty());
        EXPECT_EQ(state->logs().front().message, "The settings file could not be read whole");
    }
}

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
