#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/FilePicker.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "platform/SecretStore.hpp"
#include "platform/qt/QSettingsPreferencesStore.hpp"
#include "platform/qt/QtMainThreadExecutor.hpp"
#include "state/AppState.hpp"
#include "support/TestEnvironment.hpp"
#include "ui/settings/SettingsBuildingBlocks.hpp"
#include "ui/settings/SettingsScreen.hpp"
#include "ui/shell/ShortcutRecorder.hpp"
#include "ui/support/UITestSupport.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix::test {

// A secret store that can be made to refuse, like a locked keyring.
class RefusableSecretStore final : public SecretStore {
public:
    std::optional<std::string> get(const std::string& s, const std::string& a) override { return inner.get(s, a); }
    void set(const std::string& s, const std::string& a, const std::string& v) override {
        if (refusing) throw SecretStoreError("keyring is locked");
        inner.set(s, a, v);
    }
    void remove(const std::string& s, const std::string& a) override {
        if (refusing) throw SecretStoreError("keyring is locked");
        inner.remove(s, a);
    }
    InMemorySecretStore inner;
    bool refusing = false;
};

// File dialogs that give the queued answers in turn (a cancel once they run out) and keep what was asked.
class QueuedFilePicker final : public FilePicker {
public:
    std::vector<std::optional<std::filesystem::path>> answers;
    std::vector<FilePickerRequest> requests;
    std::optional<std::filesystem::path> next(const FilePickerRequest& request) {
        requests.push_back(request);
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::optional<std::filesystem::path> chooseFile(const FilePickerRequest& request) override { return next(request); }
    std::vector<std::filesystem::path> chooseFiles(const FilePickerRequest&) override { return {}; }
    std::optional<std::filesystem::path> chooseSaveFile(const FilePickerRequest& request) override { return next(request); }
    std::optional<std::filesystem::path> chooseFolder(const FilePickerRequest& request) override { return next(request); }
};

// The screen's parts as the shell gives them: the real shortcut recorder.
inline SettingsScreenParts shellSettingsParts() {
    SettingsScreenParts parts;
    parts.shortcutRecorder = [](AppState& state, SettingsScreenParts::CaptureHandler onCapture,
                                std::function<void()> onCancel, QWidget* parent) -> QWidget* {
        return new ShortcutRecorderField(
            state,
            [onCapture = std::move(onCapture)](const CapturedShortcutCombination& combination) {
                onCapture(combination.keyToken, combination.modifiers);
            },
            std::move(onCancel), parent);
    };
    return parts;
}

// A settings screen over a state that keeps its preferences in a temporary settings file, on the Qt loop.
// `restart` builds a new state and screen from the same file, as the next start of the application does.
class SettingsFixture {
public:
    using Adjust = std::function<void(AppStateDependencies&)>;

    explicit SettingsFixture(Adjust adjust = {}) : adjust_(std::move(adjust)) {
        KestrixTheme::setAnimationsEnabled(false);
        KestrixTheme::setAccentIndex(0);
        settingsFile = folder.path() / "Kestrix.conf";
        restart();
    }
    ~SettingsFixture() {
        screen.reset();
        state.reset();
    }

    void restart() {
        screen.reset();
        state.reset();
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = std::make_shared<QSettingsPreferencesStore>(settingsFile);
        dependencies.mainExecutor = context.get_executor();
        dependencies.localizationTablesFolder =
            std::filesystem::path(KESTRIX_TEST_DATA_DIR) / "../../../share/kestrix/localization";
        dependencies.hooks.setThemeAccentIndex = [](int index) { KestrixTheme::setAccentIndex(index); };
        if (adjust_) adjust_(dependencies);
        state = AppState::make(std::move(dependencies), false);
        screen = std::make_unique<SettingsScreen>(*state, shellSettingsParts());
        screen->resize(1100, 820);
        screen->show();
        settle();
    }

    // What the settings file holds for the key now, read by a store of its own.
    std::optional<PreferenceValue> stored(const std::string& key) const {
        return QSettingsPreferencesStore(settingsFile).value(key);
    }
    // The settings file as a fresh store reads it; keys are given without "app.preferences.".
    std::unique_ptr<QSettingsPreferencesStore> file() const {
        return std::make_unique<QSettingsPreferencesStore>(settingsFile);
    }
    double storedNumber(const std::string& name) const { return file()->number("app.preferences." + name); }
    bool storedBool(const std::string& name) const { return file()->boolean("app.preferences." + name); }
    std::string storedText(const std::string& name) const {
        return file()->string("app.preferences." + name).value_or("<absent>");
    }

    void settle() {
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }

    // Runs the Qt loop until `done` holds, for at most 20 seconds.
    bool settleUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    void open(SettingsPage page) {
        auto* item = find<QAbstractButton>("settings.sidebar." + std::string(rawValue(page)));
        if (item) QTest::mouseClick(item, Qt::LeftButton);
        settle();
    }

    template <typename W = QWidget>
    W* find(const std::string& name) const {
        auto* widget = screen->findChild<W*>(QString::fromStdString(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Types into a number field and commits it with Return.
    void typeInto(const std::string& fieldName, const QString& text) {
        auto* field = find<QLineEdit>(fieldName);
        if (!field) return;
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        settle();
    }

    void shoot(const std::string& name) {
        settle();
        saveScreenshot(*screen, "settings-" + name);
    }

    TemporaryDirectory folder{"ui-settings"};
    std::filesystem::path settingsFile;
    QtMainThreadContext context;
    std::shared_ptr<AppState> state;
    std::unique_ptr<SettingsScreen> screen;

private:
    Adjust adjust_;
};

}  // namespace kestrix::test
