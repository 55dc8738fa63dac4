#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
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

namespace kestrix::app {
namespace language_switch {

using Case = SSHConnectionState::Case;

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

void endSessions(AppState& state) {
    std::vector<std::weak_ptr<TerminalSessionViewModel>> sessions;
    for (const auto& [id, session] : state.terminalSessionsByTabID()) {
        session->disconnect();
        sessions.push_back(session);
    }
    runUntil([&] {
        return std::none_of(sessions.begin(), sessions.end(), [](const auto& weak) {
            const auto session = weak.lock();
            return session && session->isBusy();
        });
    });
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
        }
        saveScreenshot(window, "language-" + code + "-settings");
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

}  // namespace language_switch
}  // namespace kestrix::app
