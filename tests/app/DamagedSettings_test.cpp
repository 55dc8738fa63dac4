/*
 * Starts the application window on settings files damaged in known ways and checks what survives
 * the start. Helpers first produce a healthy file, either straight through the preferences store
 * or by running an Application, and the tests then cut, overwrite or replace its text. ShownWindow
 * puts the result on disk and only then builds the application and its window. From there the
 * tests compare the sidebar, the open notice and the kept copy with what each damage should leave.
 * They all work on the one default settings file and on folders under HOME, so each case clears
 * what the one before it left.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "app/AppWindowTestSupport.hpp"
#include "app/Application.hpp"
#include "app/MainWindow.hpp"
#include "model/JSONCoding.hpp"
#include "platform/qt/QSettingsPreferencesStore.hpp"
#include "state/AppState.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/NotificationDropDownView.hpp"
#include "ui/shell/StandardShellParts.hpp"

namespace kestrix::app {
namespace damaged_settings_test {

using window_test::localOptions;
using window_test::saveSettledScreenshot;
using window_test::settle;

// Reads in binary mode so that NUL, 0xFF and line ends come back byte for byte, which the
// comparisons with damaged contents need. A file that cannot be opened yields an empty string, the
// same as an empty file.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// web-1 … web-<count> at 10.9.0.<n>, user deploy.
std::vector<Host> deployHosts(int count) {
    std::vector<Host> hosts;
    for (int index = 1; index <= count; ++index) {
        Host host;
        // Ids differ on each call, so the tests recognise hosts by name and never by id.
        host.id = UUID::random();
        host.name = "web-" + std::to_string(index);
        host.address = "10.9.0." + std::to_string(index);
        host.user = "deploy";
        hosts.push_back(host);
    }
    return hosts;
}

// The settings file of a run that saved five hosts, a language and a font size.
std::string savedSettings() {
    const auto hosts = deployHosts(5);
    const auto file = QSettingsPreferencesStore::defaultFile();
    {
        // The store's scope ends before the file is read back, so anything it holds until its
        // destruction is on disk by then.
        QSettingsPreferencesStore store(file);
        const auto text = arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate).dump();
        store.setValue("app.preferences.hosts.saved", std::vector<std::uint8_t>(text.begin(), text.end()));
        store.setValue("app.preferences.localization.language", std::string("en"));
        store.setValue("app.preferences.terminal.fontSize", 14.0);
    }
    return fileText(file);
}

// Sorted, so the comparison does not depend on the order of the rows. The sort is by text: web-1
// to web-6 keep their numeric order, but web-10 would come before web-2.
std::vector<std::string> sidebarHostNames(const QWidget& window) {
    std::vector<std::string> names;
    for (auto* label : window.findChildren<QLabel*>("hostRowName")) {
        // A label also counts as hidden when one of its parents is, so hosts in a hidden part of
        // the window are left out.
        if (label->isVisible()) names.push_back(label->text().toStdString());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The settings file of `contents` alone in its folder.
bool writeSettingsFile(const std::string& contents) {
    const auto file = QSettingsPreferencesStore::defaultFile();
    // The whole folder goes, not just the file, so copies kept by an earlier case cannot be taken
    // for this one's.
    std::filesystem::remove_all(file.parent_path());
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the function returns.
    std::ofstream(file, std::ios::binary) << contents;
    // A value is returned only so that the call can stand in a member initializer, where
    // ShownWindow needs it.
    return true;
}

// The window started on a settings file of `contents`, shown at its usual size.
struct ShownWindow {
    // Has to stay the first member: members are initialised in the order of their declaration, so
    // the file is written before `app` opens it. Declared after `app`, the application would start
    // on whatever was there before.
    bool written;
    Application app{localOptions()};
    // Declared after `app` because it uses the state that `app` owns; destruction runs the other
    // way, so the window goes first.
    MainWindow window{app.state()};
    // Kept as a flag because a fatal gtest assertion cannot be used in a constructor; the tests
    // assert it right after building the object.
    bool exposed = false;

    explicit ShownWindow(const std::string& contents) : written(writeSettingsFile(contents)) {
        window.setShellView(new AppShellView(app.state(), standardShellParts()));
        window.resize(1180, 760);
        window.show();
        exposed = QTest::qWaitForWindowExposed(&window);
        settle();
    }
};

// The window started on a settings file it cannot read whole: the hosts that read are in the sidebar, the
// notice is open over the window and names the copy, and the copy holds the file as it was.
TEST(DamagedSettings, TheWindowShowsWhatCouldBeReadAndSaysWhereTheCopyIs) {
    window_test::TestApplication qt;
    const auto file = QSettingsPreferencesStore::defaultFile();
    const auto saved = savedSettings();
    // Inside the fourth host: three are whole before the cut.
    const auto cut = saved.find("web-4");
    // Without this check a missing marker would make substr(0, npos) return the whole file, and
    // the "cut" case would run on undamaged settings.
    ASSERT_NE(cut, std::string::npos) << saved;
    std::string noise;
    // The same bytes on every run, starting 13, 252, 235. As 7919 is odd, each run of 256 indexes
    // gives every byte value once, so the 2048 bytes hold each value, NUL included, eight times.
    for (int index = 0; index < 2048; ++index) noise += static_cast<char>((index * 7919 + 13) % 256);
    // The expected texts are Romanian although savedSettings stores "en": the cut falls before the
    // language, and the other two files have none. In the "cut" case the fourth host is broken off
    // and the fifth is never reached, so the notice can only say that at least one was lost.
    const struct {
        const char* name;
        std::string contents;
        std::vector<std::string> hosts;
        std::string said;
    } cases[] = {
        {"cut", saved.substr(0, cut), {"web-1", "web-2", "web-3"},
         "Hosturile salvate nu au putut fi citite în întregime: citite 3, pierdute cel puțin 1; lista e tăiată"},
        {"empty", "", {}, "Fișierul de setări nu a putut fi citit"},
        {"random", noise, {}, "Fișierul de setări nu a putut fi citit"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ShownWindow shown(testCase.contents);
        ASSERT_TRUE(shown.exposed);
        auto& app = shown.app;
        auto& window = shown.window;
        auto& state = app.state();

        EXPECT_EQ(sidebarHostNames(window), testCase.hosts);
        // Taken by value, so the path checked again after saveHosts is the one found at the start.
        const auto damage = app.preferences().damageFoundAtOpen();
        ASSERT_TRUE(damage.has_value());
        ASSERT_TRUE(damage->copy.has_value());
        EXPECT_EQ(fileText(*damage->copy), testCase.contents);
        // The notice shortens the home folder to "~", so the expected path is built relative to
        // HOME, which has to be set.
        const auto copyShown = "~/" + std::filesystem::relative(*damage->copy, std::getenv("HOME")).string();

        auto* list = window.findChild<NotificationDropDownView*>();
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->isVisible());
        // Guards the front() below, which must not be called on an empty list.
        ASSERT_FALSE(list->rows().empty());
        const auto notice = list->rows().front()->messageText().toStdString();
        EXPECT_NE(notice.find(testCase.said), std::string::npos) << notice;
        EXPECT_NE(notice.find("O copie a fișierului, așa cum era, e în " + copyShown + "."), std::string::npos) << notice;
        // No backup is created in this test, so the notice has to say there is none; the next test
        // covers a folder that holds one.
        EXPECT_NE(notice.find("Nu există niciun backup automat în ~/.local/share/Kestrix/Backups din care să fie restaurate."),
                  std::string::npos)
            << notice;
        saveSettledScreenshot(window, std::string("app-damaged-settings-") + testCase.name);

        // The next save writes over the file, not over the copy.
        state.saveHosts();
        // Compared a second time because saveHosts has just rewritten the settings: the copy must
        // still hold the damaged bytes, not the hosts that were saved.
        EXPECT_EQ(fileText(*damage->copy), testCase.contents);
    }
}

// The settings file of a run that saved six hosts, a custom snippet, a language and a font size, as the
// window writes it.
std::string settingsOfARun(AppLanguage language) {
    // Starts from defaults, so nothing a damaged case left behind gets into the next healthy file.
    std::filesystem::remove_all(QSettingsPreferencesStore::defaultFile().parent_path());
    Application app(localOptions());
    auto& state = app.state();
    state.upsertHosts(deployHosts(6));
    state.saveHosts();
    state.updateSnippets([](std::vector<Snippet>& snippets) {
        Snippet snippet;
        snippet.id = UUID::random();
        snippet.title = "disk-usage";
        snippet.command = "df -h";
        snippets.push_back(snippet);
    });
    state.saveSnippets();
    // No save call follows, unlike for hosts and snippets: the update itself has to reach the
    // file. The 15.0 differs from the 12.5 expected once the setting is lost, so the two outcomes
    // can be told apart.
    state.updatePreferences([&](AppPreferences& preferences) {
        preferences.appLanguage = language;
        preferences.terminalFontSize = 15.0;
    });
    // The result is built while `app` is still alive, so the saves above must already be on disk
    // here and cannot wait for its destruction.
    return fileText(QSettingsPreferencesStore::defaultFile());
}

std::string replacedAt(std::string text, const std::string& marker, std::size_t occurrence, std::size_t offset, std::string_view with,
                       std::size_t length) {
    auto at = text.find(marker);
    for (std::size_t skipped = 1; skipped < occurrence && at != std::string::npos; ++skipped) at = text.find(marker, at + 1);
    // Throwing makes the test fail where the marker is missing, instead of passing npos plus an
    // offset to replace.
    if (at == std::string::npos) throw std::runtime_error("marker missing: " + marker);
    return text.replace(at + offset, length, with);
}

std::filesystem::path backupsFolder() { return std::filesystem::path(std::getenv("HOME")) / ".local/share/Kestrix/Backups"; }

// directory_iterator gives entries in no fixed order, hence the sort. It throws if the folder does
// not exist, so the caller creates it first.
std::vector<std::string> folderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Damaged in each way, the file gives back every host and setting that reads; the notice names what was lost
// and the backup made before; no automatic backup is made of what was left, and the next start reads a whole
// file and keeps no other copy.
TEST(DamagedSettings, EachDamageKeepsWhatReadsAndTheNoticeNamesWhatWasLost) {
    window_test::TestApplication qt;
    const auto file = QSettingsPreferencesStore::defaultFile();
    // With the "=" included, model.size() is the offset of the value's first character and
    // model.size() + 3 that of its fourth. settingsOfARun does not set this key itself; if the run
    // did not write it, replacedAt would throw.
    const std::string model = "app.preferences.ai.openai.model=";
    const struct {
        const char* name;
        AppLanguage language;
        // Makes the damaged text from the healthy one. The first case takes the second host's user
        // entry, whose quotes are escaped in the file, and replaces the 10 characters from offset
        // 9, the quoted deploy, with u4b. That leaves "user":u4b, which is not JSON, inside web-2
        // alone.
        std::function<std::string(const std::string&)> damage;
        std::vector<std::string> hosts;
        // Each part must occur somewhere in the one notice; the cut case expects two, one for the
        // hosts and one for the settings after the cut.
        std::vector<std::string> said;
        std::string summary;
        // 15.0 is what the run saved; 12.5 is expected where the cut took the stored size away.
        double fontSize;
    } cases[] = {
        {"syntax-error-ro", AppLanguage::romanian,
         [](const std::string& saved) { return replacedAt(saved, "\\\"user\\\":\\\"deploy\\\"", 2, 9, "u4b", 10); },
         {"web-1", "web-3", "web-4", "web-5", "web-6"},
         {"Hosturile salvate nu au putut fi citite în întregime: citite 5, pierdute 1 (web-2)."}, "5 hosturi", 15.0},
        {"byte-ff-inside-the-third-host-ro", AppLanguage::romanian,
         [](const std::string& saved) { return replacedAt(saved, "10.9.0.3", 1, 2, "\xFF", 1); },
         {"web-1", "web-2", "web-4", "web-5", "web-6"},
         {"Hosturile salvate nu au putut fi citite în întregime: citite 5, pierdute 1 (web-3)."}, "5 hosturi", 15.0},
        {"byte-ff-en", AppLanguage::english, [&](const std::string& saved) { return replacedAt(saved, model, 1, model.size() + 3, "\xFF", 1); },
         {"web-1", "web-2", "web-3", "web-4", "web-5", "web-6"},
         {"Settings that could not be read and are back at their defaults: AI assistant (ai.openai.model)."}, "6 hosts", 15.0},
        {"nul-de", AppLanguage::german,
         [&](const std::string& saved) { return replacedAt(saved, model, 1, model.size() + 3, std::string_view("\0", 1), 1); },
         {"web-1", "web-2", "web-3", "web-4", "web-5", "web-6"},
         {"Einstellungen, die nicht gelesen werden konnten und wieder auf den Standardwerten stehen: KI-Assistent (ai.openai.model)."},
         "6 Hosts", 15.0},
        // The language is stored after the hosts: the window comes back in Romanian.
        {"cut-inside-the-hosts-ro", AppLanguage::english, [](const std::string& saved) { return saved.substr(0, saved.find("web-2")); },
         {"web-1"},
         {"Hosturile salvate nu au putut fi citite în întregime: citite 1, pierdute cel puțin 1; lista e tăiată",
          "Fișierul e tăiat; ce era salvat după tăietură a revenit la valorile implicite: limba și formatele de dată și oră, rețeaua "
          "și proxy-ul, înregistrările, securitatea, scurtăturile de tastatură, SSH, terminalul, actualizările, macro-urile, "
          "snippet-urile, regulile de port forwarding."},
         "1 host", 12.5},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto saved = settingsOfARun(testCase.language);
        const auto contents = testCase.damage(saved);
        // Catches a damage that changed nothing, such as a cut whose marker was not found and
        // which returned the whole text.
        ASSERT_NE(contents, saved);
        // Leaves exactly one backup in the folder before the window starts, so the notice has one
        // name to give and the listing further down has a known content. Its "{}" is enough, as
        // the test looks only at file names.
        std::filesystem::remove_all(backupsFolder());
        std::filesystem::create_directories(backupsFolder());
        const std::string before = "kestrix-auto-backup-20261201-090000.json";
        std::ofstream(backupsFolder() / before) << "{}";
        {
            // Lives in an inner block so that the window and its application are gone before the
            // file is read again and the next application starts on it.
            ShownWindow shown(contents);
            ASSERT_TRUE(shown.exposed);
            auto& window = shown.window;
            auto& state = shown.app.state();

            EXPECT_EQ(sidebarHostNames(window), testCase.hosts);
            EXPECT_EQ(state.preferences().terminalFontSize, testCase.fontSize);
            const auto snippets = state.snippets();
            const bool customSnippet = std::any_of(snippets.begin(), snippets.end(), [](const Snippet& s) { return s.title == "disk-usage"; });
            // The snippets come after the hosts in the file, so only the cut inside the hosts
            // loses the custom one.
            EXPECT_EQ(customSnippet, std::string(testCase.name) != "cut-inside-the-hosts-ro");
            const auto summary = window.findChild<QLabel*>("statusBar.summary");
            ASSERT_NE(summary, nullptr);
            EXPECT_TRUE(summary->text().toStdString().ends_with(" · " + testCase.summary)) << summary->text().toStdString();

            // A damaged list is found by its reader, a damaged value by the store: either keeps the copy.
            const auto& damage = state.storedDataDamage();
            ASSERT_TRUE(damage.has_value());
            ASSERT_TRUE(damage->copy.has_value());
            EXPECT_EQ(fileText(*damage->copy), contents);
            // Exactly read and write for the owner: the copy holds the same hosts and settings as
            // the file, so group and others get nothing. The mask drops the special mode bits from
            // the comparison.
            EXPECT_EQ(std::filesystem::status(*damage->copy).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

            auto* list = window.findChild<NotificationDropDownView*>();
            ASSERT_NE(list, nullptr);
            ASSERT_TRUE(list->isVisible());
            ASSERT_FALSE(list->rows().empty());
            const auto notice = list->rows().front()->messageText().toStdString();
            for (const auto& part : testCase.said) EXPECT_NE(notice.find(part), std::string::npos) << notice;
            EXPECT_NE(notice.find("~/.local/share/Kestrix/Backups/" + before), std::string::npos) << notice;
            saveSettledScreenshot(window, std::string("app-damaged-settings-") + testCase.name);

            // What was left is no backup: the newest one stays the one made before.
            state.runAutomaticBackupIfDue(Date::now());
            // Comparing the whole listing shows both that no backup was added and that the earlier
            // one was not removed.
            EXPECT_EQ(folderNames(backupsFolder()), std::vector<std::string>{before});
        }
        // Written back whole at that start: the next one says nothing and keeps no other copy.
        const auto written = fileText(file);
        // The raw NUL and 0xFF bytes put in by the damage must not have been carried over into the
        // rewritten file.
        EXPECT_EQ(written.find('\0'), std::string::npos);
        EXPECT_EQ(written.find('\xFF'), std::string::npos);
        // A second start on the file the first one left, without a window: the store and the state
        // must both report nothing.
        Application next(localOptions());
        EXPECT_FALSE(next.preferences().damageFoundAtOpen().has_value());
        EXPECT_FALSE(next.state().storedDataNotificationItem().has_value());
        // The rewritten list holds just the hosts that were read, for example 5 of the 6 after the
        // syntax error and 1 after the cut.
        EXPECT_EQ(next.state().hosts().size(), testCase.hosts.size());
    }
}

}  // namespace damaged_settings_test
}  // namespace kestrix::app
