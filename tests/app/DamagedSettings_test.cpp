#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <algorithm>
#include <filesystem>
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

std::string fileText(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The settings file of a run that saved five hosts, a language and a font size.
std::string savedSettings() {
    std::vector<Host> hosts;
    for (int index = 1; index <= 5; ++index) {
        Host host;
        host.id = UUID::random();
        host.name = "web-" + std::to_string(index);
        host.address = "10.9.0." + std::to_string(index);
        host.user = "deploy";
        hosts.push_back(host);
    }
    const auto file = QSettingsPreferencesStore::defaultFile();
    {
        QSettingsPreferencesStore store(file);
        const auto text = arrayToJSON(hosts, DateCoding::secondsSinceReferenceDate).dump();
        store.setValue("app.preferences.hosts.saved", std::vector<std::uint8_t>(text.begin(), text.end()));
        store.setValue("app.preferences.localization.language", std::string("en"));
        store.setValue("app.preferences.terminal.fontSize", 14.0);
    }
    return fileText(file);
}

std::vector<std::string> sidebarHostNames(const QWidget& window) {
    std::vector<std::string> names;
    for (auto* label : window.findChildren<QLabel*>("hostRowName")) {
        if (label->isVisible()) names.push_back(label->text().toStdString());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The window started on a settings file it cannot read whole: the hosts that read are in the sidebar, the
// notice is open over the window and names the copy, and the copy holds the file as it was.
TEST(DamagedSettings, TheWindowShowsWhatCouldBeReadAndSaysWhereTheCopyIs) {
    window_test::TestApplication qt;
    const auto file = QSettingsPreferencesStore::defaultFile();
    const auto saved = savedSettings();
    // Inside the fourth host: three are whole before the cut.
    const auto cut = saved.find("web-4");
    ASSERT_NE(cut, std::string::npos) << saved;
    std::string noise;
    for (int index = 0; index < 2048; ++index) noise += static_cast<char>((index * 7919 + 13) % 256);
    const struct {
        const char* name;
        std::string contents;
        std::vector<std::string> hosts;
        std::string said;
    } cases[] = {
        {"cut", saved.substr(0, cut), {"web-1", "web-2", "web-3"},
         "Hosturile salvate nu au putut fi citite în întregime; s-au păstrat 3 înregistrări întregi."},
        {"empty", "", {}, "Fișierul de setări nu a putut fi citit"},
        {"random", noise, {}, "Fișierul de setări nu a putut fi citit"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::filesystem::remove_all(file.parent_path());
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << testCase.contents;

        Application app(localOptions());
        auto& state = app.state();
        MainWindow window(state);
        window.setShellView(new AppShellView(state, standardShellParts()));
        window.resize(1180, 760);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();

        EXPECT_EQ(sidebarHostNames(window), testCase.hosts);
        const auto damage = app.preferences().damageFoundAtOpen();
        ASSERT_TRUE(damage.has_value());
        ASSERT_TRUE(damage->copy.has_value());
        EXPECT_EQ(fileText(*damage->copy), testCase.contents);
        const auto copyShown = "~/" + std::filesystem::relative(*damage->copy, std::getenv("HOME")).string();

        auto* list = window.findChild<NotificationDropDownView*>();
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->isVisible());
        ASSERT_FALSE(list->rows().empty());
        const auto notice = list->rows().front()->messageText().toStdString();
        EXPECT_NE(notice.find(testCase.said), std::string::npos) << notice;
        EXPECT_NE(notice.find("O copie a fișierului, așa cum era, e în " + copyShown + "."), std::string::npos) << notice;
        EXPECT_NE(notice.find("Backup-urile automate din ~/.local/share/Kestrix/Backups le pot restaura"), std::string::npos)
            << notice;
        saveSettledScreenshot(window, std::string("app-damaged-settings-") + testCase.name);

        // The next save writes over the file, not over the copy.
        state.saveHosts();
        EXPECT_EQ(fileText(*damage->copy), testCase.contents);
    }
}

}  // namespace damaged_settings_test
}  // namespace kestrix::app
