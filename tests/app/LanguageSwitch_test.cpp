#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QTimer>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>
#include <QTextDocumentFragment>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Application.hpp"
#include "app/AppWindowTestSupport.hpp"
#include "app/MainWindow.hpp"
#include "model/Host.hpp"
#include "model/Macro.hpp"
#include "peers/SSHDPeer.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "state/Localization.hpp"
#include "ui/settings/SettingsScreen.hpp"
#include "ui/shell/AppShellView.hpp"
#include "ui/shell/StandardShellParts.hpp"
#include "ui/terminal/HostKeyTrustBar.hpp"
#include "ui/terminal/TerminalTextView.hpp"
#include "ui/multiexec/MultiExecScreen.hpp"
#include "automation/DefaultCatalogues.hpp"
#include "automation/MacroRunEngine.hpp"
#include "session/SFTPSessionViewModel.hpp"

namespace kestrix::app {
namespace language_switch {

using Case = SSHConnectionState::Case;
using window_test::endSessions;

bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void settle() {
    for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void saveScreenshot(QWidget& widget, const std::string& name) {
    const std::filesystem::path folder = KESTRIX_SCREENSHOT_DIR;
    std::filesystem::create_directories(folder);
    widget.grab().save(QString::fromStdString((folder / (name + ".png")).string()));
}

// The texts of the three shipped tables and, per language, the texts only the other languages use.
class Tables {
public:
    Tables() {
        const auto folder = std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / "share" / "kestrix" / "localization";
        for (const auto language : allCases<AppLanguage>()) {
            std::ifstream stream(folder / std::string(rawValue(language)) / "Localizable.json");
            std::stringstream contents;
            contents << stream.rdbuf();
            const auto table = nlohmann::json::parse(contents.str());
            for (const auto& [key, value] : table.items()) {
                values_[language].insert(value.get<std::string>());
                texts_[language][key] = value.get<std::string>();
            }
        }
    }

    bool isOwn(AppLanguage language, const std::string& text) const { return values_.at(language).contains(text); }

    // The language's text for `key` with `arguments` filled in; empty when the table has no such key.
    std::string text(AppLanguage language, const std::string& key, const std::vector<LocalizedArgument>& arguments = {}) const {
        const auto& texts = texts_.at(language);
        const auto found = texts.find(key);
        return found == texts.end() ? std::string() : formatLocalized(found->second, arguments);
    }

    // The other language whose table has this text while the chosen one's has not, if any.
    std::optional<AppLanguage> foreignOwner(AppLanguage language, const std::string& text) const {
        if (isOwn(language, text)) return std::nullopt;
        for (const auto other : allCases<AppLanguage>()) {
            if (other != language && values_.at(other).contains(text)) return other;
        }
        return std::nullopt;
    }

private:
    std::map<AppLanguage, std::set<std::string>> values_;
    std::map<AppLanguage, std::map<std::string, std::string>> texts_;
};

struct ShownText {
    std::string where;
    std::string text;
};

QString plain(const QString& text) {
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

std::string describe(const QObject* object) {
    std::string path;
    for (; object; object = object->parent()) {
        const auto name = object->objectName().toStdString();
        path = (name.empty() ? std::string(object->metaObject()->className()) : name) + (path.empty() ? "" : "/" + path);
        if (!name.empty() && path.size() > 120) break;
    }
    return path;
}

// Every text the window shows on its visible widgets: labels, buttons, placeholders, tool tips and the
// texts of the widgets' own actions.
std::vector<ShownText> shownTexts(QWidget& window) {
    std::vector<ShownText> shown;
    const auto add = [&](const QObject* where, const QString& text) {
        if (!text.trimmed().isEmpty()) shown.push_back({describe(where), plain(text).toStdString()});
    };
    for (auto* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisible()) continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) add(label, label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(button, QString(button->text()).replace("&&", "&"));
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) add(edit, edit->placeholderText());
        add(widget, widget->toolTip());
        for (auto* action : widget->actions()) {
            if (action->isVisible()) add(action, action->text());
        }
    }
    return shown;
}

// A text and the parts a composed text is made of: lines and the pieces between wide gaps and dots.
std::vector<std::string> pieces(const std::string& text) {
    std::vector<std::string> result{text};
    static const QRegularExpression separators(QStringLiteral("\\n|\\s{2,}| · | — |: "));
    for (const auto& piece : QString::fromStdString(text).split(separators, Qt::SkipEmptyParts)) {
        const auto trimmed = piece.trimmed().toStdString();
        if (!trimmed.empty() && trimmed != text) result.push_back(trimmed);
    }
    return result;
}

// Letters one of the other languages writes and the chosen one never does.
bool hasForeignLetters(AppLanguage language, const QString& text) {
    static const QRegularExpression romanian(QStringLiteral("[ăîșțşţĂÎȘȚŞŢ]"));
    static const QRegularExpression german(QStringLiteral("[äöüßÄÖÜ]"));
    if (language != AppLanguage::romanian && text.contains(romanian)) return true;
    if (language != AppLanguage::german && text.contains(german)) return true;
    return false;
}

// The faults on view: texts of another language's table or in another language's letters.
std::vector<std::string> foreignTexts(QWidget& window, const Tables& tables, AppLanguage language) {
    std::vector<std::string> faults;
    std::set<std::string> seen;
    for (const auto& [where, text] : shownTexts(window)) {
        // The language choices name themselves in their own language.
        if (where.find("settings.language.") != std::string::npos) continue;
        // A log record keeps the words it was written with, whatever the language at the time.
        if (where.find("logs.detail.message") != std::string::npos || where.find("logs.detail.source") != std::string::npos) continue;
        std::string fault;
        if (hasForeignLetters(language, QString::fromStdString(text))) fault = "foreign letters";
        for (const auto& piece : pieces(text)) {
            if (!fault.empty()) break;
            if (const auto owner = tables.foreignOwner(language, piece)) fault = "text of " + std::string(rawValue(*owner));
        }
        if (fault.empty()) continue;
        auto line = where + ": \"" + text + "\" (" + fault + ")";
        if (seen.insert(line).second) faults.push_back(std::move(line));
    }
    return faults;
}

// A text a screen shows, by its key and the values filled into it; `textArgument` is a key whose text in
// the same language is filled in after `arguments`. A `leading` text begins a shown text whose end is a
// detail from elsewhere (a system error, say).
struct ExpectedText {
    std::string screen;
    std::string key;
    std::vector<LocalizedArgument> arguments;
    std::optional<std::string> textArgument;
    bool leading = false;
};

// Texts that once stayed in Romanian or English whatever the language: each screen shows them in the chosen
// one, as one of its texts or one part of a composed text, and never in the Romanian form when that differs.
const std::vector<ExpectedText>& expectedTexts() {
    static const std::vector<ExpectedText> texts{
        {"home", "Hostname / IP", {}, std::nullopt},
        {"terminal", "connected", {}, std::nullopt},
        {"rdp", "Fit to window", {}, std::nullopt},
        {"rdp", "Balanced", {}, std::nullopt},
        {"rdp", "Edit host", {}, std::nullopt},
        {"rdp", "📋 Clipboard ON", {}, std::nullopt},
        {"rdp", "🔇 Audio OFF", {}, std::nullopt},
        {"dashboard", "last ok %@", {}, "stale"},
        {"dashboard", "SSH N/A", {}, std::nullopt},
        {"macros", "%lld pasi", {std::int64_t{5}}, std::nullopt},
        {"macros", "Ruleaza pe %@", {std::string("web")}, std::nullopt},
        {"macros", "DIAGNOSTIC", {}, std::nullopt},
        {"snippets", "SAFE", {}, std::nullopt},
        {"settings.general", "Rich", {}, std::nullopt},
        {"recordings", "recordings.itemsCount", {std::int64_t{1}}, std::nullopt},
        {"settings.assistant", "NO KEY", {}, std::nullopt},
        {"settings.assistant", "NOT FOUND", {}, std::nullopt},
        {"settings.assistant", "Codex CLI nu este gasit.", {}, std::nullopt},
        {"rdp", "Parola RDP lipsește pentru acest host.", {}, std::nullopt},
        {"recordings", "Unknown host", {}, std::nullopt},
        {"recordings", "unknown", {}, std::nullopt},
        {"recordings", "SUCCESS", {}, std::nullopt},
        {"settings.updates", "update.error.transport", {}, std::nullopt, true},
    };
    return texts;
}

std::vector<std::string> missingTexts(QWidget& window, const Tables& tables, AppLanguage language, const std::string& screen) {
    std::set<std::string> shown;
    for (const auto& each : shownTexts(window)) {
        for (auto& piece : pieces(each.text)) shown.insert(std::move(piece));
    }
    const auto isShown = [&shown](const std::string& text, bool leading) {
        if (!leading) return shown.contains(text);
        return std::any_of(shown.begin(), shown.end(), [&text](const std::string& each) { return each.starts_with(text); });
    };
    std::vector<std::string> faults;
    for (const auto& expected : expectedTexts()) {
        if (expected.screen != screen) continue;
        const auto filled = [&](AppLanguage in) {
            auto arguments = expected.arguments;
            if (expected.textArgument) arguments.emplace_back(tables.text(in, *expected.textArgument));
            return tables.text(in, expected.key, arguments);
        };
        const auto wanted = filled(language);
        const auto romanian = filled(AppLanguage::romanian);
        if (wanted.empty()) {
            faults.push_back(expected.key + ": no text in the table");
        } else if (!isShown(wanted, expected.leading)) {
            faults.push_back(expected.key + ": \"" + wanted + "\" not shown");
        }
        if (romanian != wanted && isShown(romanian, expected.leading)) {
            faults.push_back(expected.key + ": \"" + romanian + "\" still shown");
        }
    }
    return faults;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += "  " + line + "\n";
    return out;
}

Application::Options localOptions() {
    Application::Options options;
    options.updateServerBaseURL = "https://127.0.0.1:1/";
    options.backgroundServices = false;
    return options;
}

// Switching the language from its settings page redraws every screen of the window in it at once, and
// switching back to Romanian restores them all: each route's texts, the shell around it and the settings
// pages come from the chosen language's table.
TEST(LanguageSwitch, EveryScreenFollowsTheChosenLanguageAndBack) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    test::SSHDPeer peer;
    const Tables tables;

    Application app(localOptions());
    auto& state = app.state();
    Host desk;
    desk.id = UUID::random();
    desk.name = "desk";
    desk.address = "127.0.0.1";
    desk.port = 1;
    desk.user = "ops";
    desk.kind = Host::Kind::rdp;
    state.upsertHosts({desk});
    const auto folder = state.createHostFolder("Lab");
    state.moveHostsToFolder({desk.id}, folder.id);

    // A macro of five steps running on the live host.
    Macro deploy;
    deploy.id = UUID::random();
    deploy.name = "deploy";
    for (int index = 0; index < 5; ++index) {
        Macro::Step step;
        step.id = UUID::random();
        step.title = "step " + std::to_string(index + 1);
        step.command = "true";
        deploy.steps.push_back(step);
    }
    Macro::RunRecord run;
    run.status = Macro::RunStatus::running;
    run.startedAt = Date::now();
    run.hostName = "web";
    deploy.lastRun = run;
    state.updateMacros([&deploy](std::vector<Macro>& macros) { macros.insert(macros.begin(), deploy); });

    // A finished capture of a session whose host had neither a name nor a user.
    state.setRecordingCaptureEnabled();
    {
        using Event = TerminalSessionRecordingEvent;
        Host nameless;
        nameless.id = UUID::random();
        nameless.address = "127.0.0.1";
        const RecordingSourceKey key{RecordingType::ssh, UUID::random()};
        const auto start = Date::now().addingSeconds(-60);
        const std::vector<Event> events{
            {start, Event::SessionOpened{}},
            {start.addingSeconds(1), Event::CommandStarted{"ls", "typed"}},
            {start.addingSeconds(2), Event::CommandFinished{"ls", "typed", Event::RecordingCommandStatus::succeeded, 0, 1, 8}},
            {start.addingSeconds(3), Event::SessionClosed{std::string("closed"), Event::RecordingStatus::success}},
        };
        for (const auto& event : events) state.recordTerminalSessionEvent(event, key, nameless);
    }
    state.setRecordingCaptureEnabled();
    ASSERT_EQ(state.recordings().size(), 1u);
    ASSERT_FALSE(state.recordings().front().hostName.has_value()) << *state.recordings().front().hostName;

    // The RDP host refuses to start without a password; the update server cannot be reached.
    state.connectRDP(desk, std::nullopt, false);
    ASSERT_TRUE(runUntil([&] {
        const auto found = state.rdpSessionSnapshotsByHostID().find(desk.id);
        return found != state.rdpSessionSnapshotsByHostID().end() &&
               found->second.status == RDPConnectionStatus::authenticationFailed;
    }));
    state.updateCheckFlow()->checkForAppUpdates();
    ASSERT_TRUE(runUntil([&] {
        return state.updateCheckFlow()->appUpdateStatus().statusCase() == AppUpdateCheckStatus::Case::failed;
    }));

    MainWindow window(state);
    window.setShellView(new AppShellView(state, standardShellParts(app.sharedMacroRuns())));
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // A live terminal tab, so its screen shows everything a connected session has.
    const auto web = state.openSSHConsole(peer.host(), peer.port(), peer.username(),
                                          SSHAuthMethod::privateKey(peer.clientPrivateKeyPath().string()),
                                          std::string("web"), true);
    ASSERT_TRUE(runUntil([&] { return state.activeTerminalSessionModel() != nullptr; }));
    const auto session = state.activeTerminalSessionModel();
    const auto trustAction = [&]() -> QWidget* {
        for (auto* bar : window.findChildren<HostKeyTrustBar*>()) {
            if (bar->isVisible()) return bar->findChild<QWidget*>("hostKeyTrustBar.action");
        }
        return nullptr;
    };
    ASSERT_TRUE(runUntil([&] { return session->pendingHostKeyState() && !session->isBusy() && trustAction(); }))
        << session->transcriptText();
    QTest::mouseClick(trustAction(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return session->connectionState().stateCase() == Case::connected && !session->isBusy(); }))
        << session->transcriptText();

    const AppRoute routes[] = {AppRoute::home,       AppRoute::terminal,  AppRoute::sftp,      AppRoute::portForward,
                               AppRoute::rdp,        AppRoute::split,     AppRoute::multiExec, AppRoute::dashboard,
                               AppRoute::macros,     AppRoute::snippets,  AppRoute::recordings, AppRoute::logs};
    const auto checkEveryScreen = [&](AppLanguage language) {
        const std::string code(rawValue(language));
        for (const auto route : routes) {
            state.navigate(route, route == AppRoute::terminal || route == AppRoute::sftp ? std::optional(web.id) : std::nullopt);
            settle();
            ASSERT_TRUE(runUntil([&] { return window.findChild<QWidget*>("routeScreen-" + QString::fromUtf8(rawValue(route))); }));
            settle();
            const auto faults = foreignTexts(window, tables, language);
            EXPECT_TRUE(faults.empty()) << code << " " << rawValue(route) << ":\n" << joined(faults);
            const auto missing = missingTexts(window, tables, language, std::string(rawValue(route)));
            EXPECT_TRUE(missing.empty()) << code << " " << rawValue(route) << ":\n" << joined(missing);
            saveScreenshot(window, "language-" + code + "-" + std::string(rawValue(route)));
        }
        state.navigate(AppRoute::settings);
        SettingsScreen* settings = nullptr;
        ASSERT_TRUE(runUntil([&] { return (settings = window.findChild<SettingsScreen*>()) != nullptr; }));
        for (const auto page : allCases<SettingsPage>()) {
            settings->setPage(page);
            settle();
            const auto faults = foreignTexts(window, tables, language);
            EXPECT_TRUE(faults.empty()) << code << " settings " << rawValue(page) << ":\n" << joined(faults);
            const auto missing = missingTexts(window, tables, language, "settings." + std::string(rawValue(page)));
            EXPECT_TRUE(missing.empty()) << code << " settings " << rawValue(page) << ":\n" << joined(missing);
            saveScreenshot(window, "language-" + code + "-settings-" + std::string(rawValue(page)));
        }
        saveScreenshot(window, "language-" + code + "-settings");
        // The alert rules editor over the dashboard.
        state.navigate(AppRoute::dashboard);
        state.openAlertRuleEditor(std::nullopt, std::nullopt);
        ASSERT_TRUE(runUntil([&] { return window.findChild<QWidget*>("alertRules") != nullptr; }));
        settle();
        const auto editorFaults = foreignTexts(window, tables, language);
        EXPECT_TRUE(editorFaults.empty()) << code << " alert rules editor:\n" << joined(editorFaults);
        saveScreenshot(*window.findChild<QWidget*>("alertRules"), "language-" + code + "-alertRules");
        state.closeAlertRulesEditor();
        ASSERT_TRUE(runUntil([&] { return window.findChild<QWidget*>("alertRules") == nullptr; }));
        // The overlays over every screen: the new console sheet, the command palette, the notifications and
        // the dashboard toast.
        const struct {
            const char* widget;
            std::function<void(bool)> show;
        } overlays[] = {
            {"newConsoleModal", [&](bool open) { state.updateViewFlags([open](AppStateViewFlags& f) { f.isNewConsoleOpen = open; }); }},
            {"commandPalette", [&](bool open) { state.updateViewFlags([open](AppStateViewFlags& f) { f.isCommandPaletteOpen = open; }); }},
            {"notifications", [&](bool) { state.notificationCenter().toggleNotifications(); }},
            {"alertToast", [&](bool open) {
                 if (open) {
                     state.flashDashboardToast();
                 } else {
                     state.updateViewFlags([](AppStateViewFlags& f) { f.showToast = false; });
                 }
             }},
        };
        for (const auto& overlay : overlays) {
            overlay.show(true);
            QWidget* shown = nullptr;
            ASSERT_TRUE(runUntil([&] {
                shown = window.findChild<QWidget*>(overlay.widget);
                return shown != nullptr && shown->isVisible();
            })) << overlay.widget;
            settle();
            const auto overlayFaults = foreignTexts(window, tables, language);
            EXPECT_TRUE(overlayFaults.empty()) << code << " " << overlay.widget << ":\n" << joined(overlayFaults);
            saveScreenshot(window, "language-" + code + "-" + overlay.widget);
            overlay.show(false);
            ASSERT_TRUE(runUntil([&] {
                auto* left = window.findChild<QWidget*>(overlay.widget);
                return left == nullptr || !left->isVisible();
            })) << overlay.widget;
        }
        state.navigate(AppRoute::settings);
        ASSERT_TRUE(runUntil([&] { return window.findChild<SettingsScreen*>() != nullptr; }));
    };
    const auto choose = [&](AppLanguage language) {
        auto* settings = window.findChild<SettingsScreen*>();
        ASSERT_NE(settings, nullptr);
        settings->setPage(SettingsPage::language);
        settle();
        auto* row = window.findChild<QAbstractButton*>("settings.language." + QString::fromUtf8(rawValue(language)));
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return state.preferences().appLanguage == language; }));
        settle();
        // The page the choice was made on stays on view, already in the new language.
        const auto faults = foreignTexts(window, tables, language);
        EXPECT_TRUE(faults.empty()) << rawValue(language) << " right after the switch:\n" << joined(faults);
        auto* shown = window.findChild<SettingsScreen*>();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->page(), SettingsPage::language);
        saveScreenshot(window, "language-" + std::string(rawValue(language)) + "-switched");
    };

    checkEveryScreen(AppLanguage::romanian);
    for (const auto language : {AppLanguage::english, AppLanguage::german}) {
        choose(language);
        checkEveryScreen(language);
    }
    choose(AppLanguage::romanian);
    checkEveryScreen(AppLanguage::romanian);
    endSessions(state);
}

// A language chosen before a restart is the one every text of the next start is shown in, the quick
// connect test line among them.
TEST(LanguageSwitch, TheNextStartShowsTheChosenLanguage) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    const Tables tables;

    for (const auto language : {AppLanguage::english, AppLanguage::german, AppLanguage::romanian}) {
        const std::string code(rawValue(language));
        {
            Application before(localOptions());
            before.state().setAppLanguage(language);
        }
        Application app(localOptions());
        auto& state = app.state();
        ASSERT_EQ(state.preferences().appLanguage, language) << code;
        MainWindow window(state);
        window.setShellView(new AppShellView(state, standardShellParts(app.sharedMacroRuns())));
        window.resize(1280, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        state.navigate(AppRoute::home);
        QLabel* testMessage = nullptr;
        ASSERT_TRUE(runUntil([&] { return (testMessage = window.findChild<QLabel*>("quickConnect.testMessage")) != nullptr; }));
        settle();
        EXPECT_EQ(testMessage->text().toStdString(), state.localizedText("Testează înainte de conectare")) << code;
        EXPECT_TRUE(tables.isOwn(language, testMessage->text().toStdString())) << code << ": " << testMessage->text().toStdString();
        const auto faults = foreignTexts(window, tables, language);
        EXPECT_TRUE(faults.empty()) << code << " home after a restart:\n" << joined(faults);
        saveScreenshot(window, "language-" + code + "-after-restart");
    }
}

// Words only the Romanian texts of these screens use, and its letters: none may show in another language.
std::vector<std::string> romanianTexts(const std::vector<ShownText>& texts) {
    static const QRegularExpression letters(QStringLiteral("[ăâîșțşţĂÂÎȘȚŞŢ]"));
    static const QRegularExpression words(
        QStringLiteral("\\b(pregatit|conectare|autentificarea|esuat|asteapta|conexiune|libera|complet|linii|noi|actualizate|"
                       "omise|importa|sesiunea|pentru|rapide|memorie|servicii|stare|consum|porturi|expuse|hostul|curent|"
                       "controlat|aplicatiei|necunoscuta|canal|deschis|nu|si)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    std::vector<std::string> found;
    for (const auto& [where, text] : texts) {
        // The language choices name themselves in their own language.
        if (where.find("settings.language.") != std::string::npos) continue;
        const auto shown = QString::fromStdString(text);
        if (shown.contains(letters) || shown.contains(words)) found.push_back(where + ": \"" + text + "\"");
    }
    return found;
}

// The window's texts and the lines of every terminal on view.
std::vector<ShownText> everythingShown(QWidget& window) {
    auto shown = shownTexts(window);
    for (auto* view : window.findChildren<TerminalTextView*>()) {
        if (view->isVisible()) shown.push_back({describe(view), view->visibleText().value_or("")});
    }
    return shown;
}

bool shows(QWidget& window, const std::string& wanted) {
    return std::ranges::any_of(everythingShown(window), [&](const ShownText& each) { return each.text.find(wanted) != std::string::npos; });
}

void chooseLanguage(MainWindow& window, AppState& state, AppLanguage language) {
    state.navigate(AppRoute::settings);
    SettingsScreen* settings = nullptr;
    ASSERT_TRUE(runUntil([&] { return (settings = window.findChild<SettingsScreen*>()) != nullptr; }));
    settings->setPage(SettingsPage::language);
    settle();
    auto* row = window.findChild<QAbstractButton*>("settings.language." + QString::fromUtf8(rawValue(language)));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return state.preferences().appLanguage == language; }));
    settle();
}

// Answers the next file dialog: notes Qt's own texts on it and its screenshot, then types the file's path and
// accepts. Whatever would leave a modal window open (a dialog that refuses the path, a message box, no dialog
// before the deadline) is noted in `failure` and the window closed, so the click that opened it always returns.
class DialogTexts {
public:
    std::filesystem::path pick;
    std::string screenshot;
    std::map<std::string, std::string> texts;
    std::string failure;
    bool shown = false;

    void arm(std::chrono::seconds limit = std::chrono::seconds(30)) {
        deadline_ = std::chrono::steady_clock::now() + limit;
        QTimer::singleShot(0, &guard_, [this] { poll(); });
    }
    // The dialog was answered and no modal window is left, or the deadline passed.
    bool finished() const { return finished_; }

private:
    void later() { QTimer::singleShot(5, &guard_, [this] { poll(); }); }

    void fail(const std::string& why) {
        if (failure.empty()) failure = why;
    }

    void poll() {
        auto* modal = QApplication::activeModalWidget();
        const bool late = std::chrono::steady_clock::now() >= deadline_;
        if (modal == nullptr) {
            if (shown || late) {
                if (!shown) fail("no file dialog was shown");
                finished_ = true;
                return;
            }
            later();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr || shown || late) {
            const std::string what = std::string(modal->metaObject()->className()) + " \"" + modal->windowTitle().toStdString() + "\"";
            if (dialog != nullptr && shown) {
                fail("the file dialog stayed open after " + pick.string() + " was typed and accepted");
            } else {
                fail((late ? "still open at the deadline: " : "unexpected window: ") + what);
            }
            later();
            if (auto* other = qobject_cast<QDialog*>(modal)) {
                other->reject();
            } else {
                modal->close();
            }
            return;
        }
        shown = true;
        dialog->resize(760, 460);
        for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
        texts["title"] = dialog->windowTitle().toStdString();
        for (const auto* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
            if (auto* label = dialog->findChild<QLabel*>(name)) texts[name] = label->text().toStdString();
        }
        if (auto* box = dialog->findChild<QDialogButtonBox*>("buttonBox")) {
            for (auto* button : box->buttons()) texts[std::to_string(box->buttonRole(button))] = button->text().toStdString();
        }
        saveScreenshot(*dialog, screenshot);
        // selectFile leaves the focused name field as it is, so the path is typed into it.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (name == nullptr) {
            fail("the file dialog has no file name field");
            later();
            dialog->reject();
            return;
        }
        name->setText(QString::fromStdString(pick.string()));
        // A message box the dialog opens from accept() is answered by the next poll.
        later();
        static_cast<QDialog*>(dialog)->accept();
    }

    QObject guard_;
    std::chrono::steady_clock::time_point deadline_;
    bool finished_ = false;
};

// Switching ro → en → de → ro, the sentences the system builds itself follow the chosen language: the lines a
// session writes into its terminal and the failure bar under the header, the running command's details, the
// SFTP queue and start error, the wait for a free connection of macros and multi-exec and its log titles, the
// built-in macros' descriptions, the ssh_config import's summary and file dialog, whose own labels and buttons
// are Qt's in the same language where Qt has a translation for it.
TEST(LanguageSwitch, TheSystemsOwnSentencesAndQtsDialogsFollowTheChosenLanguage) {
    int argc = 1;
    char name[] = "kestrix_app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    test::SSHDPeer::Options busy;
    busy.extraConfigLines = {"MaxStartups 100"};
    test::SSHDPeer peer(busy);
    const Tables tables;
    const auto work = std::filesystem::temp_directory_path() / ("kestrix-language-" + UUID::random().uuidString());
    std::filesystem::create_directories(work);
    {
        std::ofstream config(work / "ssh_config");
        config << "Host alpha\n  HostName 10.0.0.1\n  User ops\n\nHost beta\n  HostName 10.0.0.2\n  Port 2222\n";
        std::ofstream upload(work / "notes.txt");
        upload << "twenty bytes of text";
    }

    Application app(localOptions());
    auto& state = app.state();
    state.setAppLanguage(AppLanguage::romanian);
    if (std::ranges::none_of(state.macros(), [](const Macro& macro) { return isBuiltInMacroDescription(macro.description); })) {
        state.updateMacros([](std::vector<Macro>& macros) {
            for (auto& macro : defaultMacroCatalogue()) macros.push_back(std::move(macro));
        });
    }
    Macro waiting;
    waiting.id = UUID::random();
    // A name of its own, so its card is found among any left by an earlier run.
    waiting.name = "waits-" + waiting.id.uuidString().substr(0, 8);
    waiting.targetType = Macro::TargetType::singleHost;
    Macro::Step step;
    step.id = UUID::random();
    step.title = "true";
    step.command = "true";
    waiting.steps.push_back(step);

    MainWindow window(state);
    window.setShellView(new AppShellView(state, standardShellParts(app.sharedMacroRuns())));
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto trustAndWait = [&](const std::shared_ptr<TerminalSessionViewModel>& session) {
        ASSERT_TRUE(runUntil([&] { return session->pendingHostKeyState() && !session->isBusy(); })) << session->transcriptText();
        session->trustHostKeyAndReconnect();
    };
    // A live terminal tab, the host every connected screen works on.
    const auto web = state.openSSHConsole(peer.host(), peer.port(), peer.username(),
                                          SSHAuthMethod::privateKey(peer.clientPrivateKeyPath().string()),
                                          std::string("web"), true);
    ASSERT_TRUE(runUntil([&] { return state.activeTerminalSessionModel() != nullptr; }));
    const auto live = state.activeTerminalSessionModel();
    trustAndWait(live);
    ASSERT_TRUE(runUntil([&] { return live->connectionState().stateCase() == Case::connected && !live->isBusy(); }))
        << live->transcriptText();
    waiting.targetHostIDs = {web.id};
    state.updateMacros([&](std::vector<Macro>& macros) { macros.insert(macros.begin(), waiting); });
    Host closed = web;
    closed.id = UUID::random();
    closed.name = "closed";
    closed.port = 1;
    state.upsertHosts({closed});

    std::vector<std::string> faults;
    const auto check = [&](AppLanguage language, const std::string& screen) {
        const std::string code(rawValue(language));
        // grab() paints at once: the layouts a text change just asked for are done first.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            settle();
        }
        saveScreenshot(window, "system-texts-" + code + "-" + screen);
        if (language == AppLanguage::romanian) return;
        for (auto& fault : romanianTexts(everythingShown(window))) faults.push_back(code + " " + screen + ": " + fault);
    };
    const auto expectShown = [&](AppLanguage language, const std::string& screen, const std::string& key,
                                 const std::vector<LocalizedArgument>& arguments = {}) {
        const auto wanted = tables.text(language, key, arguments);
        if (wanted.empty() || !runUntil([&] { return shows(window, wanted); }, std::chrono::seconds(20))) {
            faults.push_back(std::string(rawValue(language)) + " " + screen + ": \"" + wanted + "\" not shown");
        }
    };

    int round = 0;
    for (const auto language : {AppLanguage::romanian, AppLanguage::english, AppLanguage::german, AppLanguage::romanian}) {
        ++round;
        chooseLanguage(window, state, language);
        const std::string code(rawValue(language));

        // The terminal of a host never met before: its unknown key, then a refused password, on view.
        test::SSHDPeer stranger;
        const auto host = state.openSSHConsole(stranger.host(), stranger.port(), stranger.username(),
                                               SSHAuthMethod::password("wrong"), "stranger-" + std::to_string(round), false);
        ASSERT_TRUE(runUntil([&] {
            const auto session = state.activeTerminalSessionModel();
            return session && session->host().id == host.id;
        }));
        const auto session = state.activeTerminalSessionModel();
        ASSERT_TRUE(runUntil([&] { return session->pendingHostKeyState() && !session->isBusy(); })) << session->transcriptText();
        settle();
        expectShown(language, "terminal", "Terminal pregătit pentru %@", {session->hostLogLabel()});
        check(language, "terminal-host-key");
        session->trustHostKeyAndReconnect();
        ASSERT_TRUE(runUntil([&] { return session->connectionState().stateCase() == Case::failed && !session->isBusy(); }))
            << session->transcriptText();
        settle();
        expectShown(language, "terminal", "Conectare la %@\u2026", {session->hostLogLabel()});
        expectShown(language, "terminal", "Autentificarea SSH a eșuat");
        // The bar says it at once; the terminal's own line follows once its view has drawn it.
        const auto failure = tables.text(language, "Autentificarea SSH a eșuat");
        if (!runUntil([&] {
                return std::ranges::any_of(window.findChildren<TerminalTextView*>(), [&](TerminalTextView* view) {
                    return view->isVisible() && view->visibleText().value_or("").find(failure) != std::string::npos;
                });
            }, std::chrono::seconds(20))) {
            faults.push_back(code + " terminal: \"" + failure + "\" not among the terminal's lines");
        }
        check(language, "terminal-failed");
        session->disconnect();

        // The running command's details on the live tab.
        state.navigate(AppRoute::terminal, web.id);
        ASSERT_TRUE(runUntil([&] { return state.activeTerminalSessionModel() == live; }));
        live->sendCommand("sleep 3", TerminalSessionViewModel::CommandSummary::Origin::typed);
        ASSERT_TRUE(runUntil([&] { return live->isAwaitingPrompt(); }));
        expectShown(language, "terminal", "%@ linii", {std::string("0")});
        check(language, "terminal-running");
        ASSERT_TRUE(runUntil([&] { return !live->isAwaitingPrompt(); }));

        // SFTP: a finished upload in the queue, then a host whose SFTP cannot start.
        state.navigate(AppRoute::sftp, web.id);
        std::shared_ptr<SFTPSessionViewModel> browser;
        ASSERT_TRUE(runUntil([&] {
            for (const auto& [key, each] : state.sftpSessionsBySessionID()) {
                if (each->host().id == web.id && each->isConnected()) browser = each;
            }
            return browser != nullptr;
        }));
        const auto finished = browser->transferItems().size() + 1;
        // A name of this round's own: a file already on the server would be asked about first.
        const auto notes = work / ("notes-" + UUID::random().uuidString().substr(0, 8) + ".txt");
        std::filesystem::copy_file(work / "notes.txt", notes, std::filesystem::copy_options::overwrite_existing);
        browser->enqueueUploads({notes});
        ASSERT_TRUE(runUntil([&] {
            return browser->transferItems().size() == finished && browser->activeTransferCount() == 0;
        }));
        browser->setTransferQueueExpanded(true);
        settle();
        expectShown(language, "sftp", "Upload complet");
        check(language, "sftp-upload");
        state.navigate(AppRoute::sftp, closed.id);
        std::shared_ptr<SFTPSessionViewModel> refused;
        ASSERT_TRUE(runUntil([&] {
            for (const auto& [key, each] : state.sftpSessionsBySessionID()) {
                if (each->host().id == closed.id) refused = each;
            }
            return refused != nullptr && refused->errorText() && !refused->isBusy();
        }));
        if (round > 1) {
            refused->connect();
            ASSERT_TRUE(runUntil([&] { return refused->errorText() && !refused->isBusy(); }));
        }
        settle();
        // Its reason, whatever step it failed at, is one of the texts the Romanian check below looks through.
        expectShown(language, "sftp", "Nu s-a putut porni sesiunea SFTP: %@", {std::string()});
        check(language, "sftp-failed");

        // Macros and multi-exec behind a limit of one connection, which the live tab holds.
        state.setMaximumConcurrentConnections(1);
        const auto waitFormat = state.localizedText("connectionLimit.waiting");
        const auto waits = waitFormat.substr(0, waitFormat.find("%d"));
        const auto showsWait = [&](const std::string& screen) {
            if (!runUntil([&] { return shows(window, waits); }, std::chrono::seconds(20))) {
                faults.push_back(code + " " + screen + ": \"" + waits + "\" not shown");
            }
        };
        state.navigate(AppRoute::macros);
        const auto macro = *std::ranges::find(state.macros(), waiting.id, &Macro::id);
        app.macroRuns().runMacro(macro);
        ASSERT_TRUE(runUntil([&] {
            const auto& now = *std::ranges::find(state.macros(), waiting.id, &Macro::id);
            return now.lastRun && now.lastRun->shortOutput && now.lastRun->shortOutput->starts_with(waits);
        }));
        settle();
        // The waiting macro's card, opened, shows the wait.
        QAbstractButton* expand = nullptr;
        for (auto* each : window.findChildren<QAbstractButton*>("macroExpand")) {
            for (auto* label : each->parentWidget()->findChildren<QLabel*>()) {
                if (label->text() == QString::fromStdString(waiting.name)) expand = each;
            }
        }
        ASSERT_NE(expand, nullptr) << code;
        if (expand->text() != QStringLiteral("▴")) QTest::mouseClick(expand, Qt::LeftButton);
        showsWait("macros");
        expectShown(language, "macros", "Probe rapide pentru uptime, memorie, disk si servicii.");
        check(language, "macros");
        state.navigate(AppRoute::multiExec);
        MultiExecScreen* multiExec = nullptr;
        ASSERT_TRUE(runUntil([&] { return (multiExec = window.findChild<MultiExecScreen*>()) != nullptr; }));
        multiExec->model().setSelectedHosts({web.id});
        multiExec->model().setCommand("echo waited");
        multiExec->model().run();
        ASSERT_TRUE(runUntil([&] {
            const auto& results = multiExec->model().resultsByHostID();
            const auto found = results.find(web.id);
            return found != results.end() && found->second.waitNote.starts_with(waits);
        }));
        settle();
        showsWait("multiexec");
        check(language, "multiexec");
        state.setMaximumConcurrentConnections(10);
        app.macroRuns().stopMacro(macro);
        multiExec->model().stop(true);
        ASSERT_TRUE(runUntil([&] { return !app.macroRuns().hasLiveRun(waiting.id) && !multiExec->model().isRunning(); }));
        const auto logged = [&](const std::string& title) {
            return std::ranges::count(state.logs(), title, &LogRow::message);
        };
        EXPECT_GE(logged(tables.text(language, "connectionLimit.macroLog")), 1) << code;
        EXPECT_GE(logged(tables.text(language, "connectionLimit.multiExecLog", {web.name})), 1) << code;
        // The next round's runs connect afresh, and wait again.
        for (const auto purpose : {HostScopedSessionPurpose::macro, HostScopedSessionPurpose::multiExec}) {
            if (const auto pooled = state.hostScopedTerminalSessions().object(web.id, purpose)) {
                pooled->disconnect();
                ASSERT_TRUE(runUntil([&] { return !pooled->isBusy(); }));
            }
        }

        // The ssh_config import through its file dialog.
        state.navigate(AppRoute::settings);
        SettingsScreen* settings = nullptr;
        ASSERT_TRUE(runUntil([&] { return (settings = window.findChild<SettingsScreen*>()) != nullptr; }));
        settings->setPage(SettingsPage::sshKeys);
        settle();
        auto* import = window.findChild<QAbstractButton*>("settings.sshConfig.import");
        ASSERT_NE(import, nullptr);
        DialogTexts dialog;
        dialog.pick = work / "ssh_config";
        dialog.screenshot = "system-texts-" + code + "-import-dialog";
        dialog.arm();
        QTest::mouseClick(import, Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return dialog.finished(); })) << code;
        ASSERT_TRUE(dialog.failure.empty()) << code << ": " << dialog.failure;
        settle();
        EXPECT_EQ(dialog.texts[std::to_string(QDialogButtonBox::AcceptRole)], tables.text(language, "Importă")) << code;
        const auto qtText = [&](const char* context, const char* source) {
            return QCoreApplication::translate(context, source).toStdString();
        };
        if (language == AppLanguage::german) {
            EXPECT_EQ(dialog.texts["title"], "Öffnen");
            EXPECT_EQ(dialog.texts["lookInLabel"], qtText("QFileDialog", "Look in:"));
            EXPECT_NE(dialog.texts["lookInLabel"], "Look in:");
            EXPECT_NE(dialog.texts["fileNameLabel"], "File &name:");
            EXPECT_NE(dialog.texts[std::to_string(QDialogButtonBox::RejectRole)], "Cancel");
        } else {
            EXPECT_EQ(dialog.texts["title"], "Open") << code;
            EXPECT_EQ(dialog.texts["lookInLabel"], "Look in:") << code;
        }
        for (const auto& [part, text] : dialog.texts) {
            if (language != AppLanguage::romanian && !romanianTexts({{"dialog " + part, text}}).empty()) {
                faults.push_back(code + " import dialog: " + part + " \"" + text + "\"");
            }
        }
        expectShown(language, "settings", "Import SSH config: %d noi · %d actualizate · %d omise",
                    {std::int64_t{round == 1 ? 2 : 0}, std::int64_t{round == 1 ? 0 : 2}, std::int64_t{0}});
        // The summary sits under the import button, further down the page than the window shows at first.
        for (QWidget* above = import->parentWidget(); above != nullptr; above = above->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(above)) {
                scroll->ensureWidgetVisible(import, 0, 160);
                break;
            }
        }
        settle();
        check(language, "import");
    }
    EXPECT_TRUE(faults.empty()) << joined(faults);
    endSessions(state);
    std::filesystem::remove_all(work);
}

}  // namespace language_switch
}  // namespace kestrix::app
