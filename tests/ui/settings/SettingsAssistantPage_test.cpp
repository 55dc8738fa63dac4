#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <chrono>

#include "SettingsTestState.hpp"
#include "peers/SecretServicePeer.hpp"
#include "platform/InMemorySecretStore.hpp"
#include "platform/LibsecretSecretStore.hpp"
#include "state/AIProviderCredentialStore.hpp"
#include "ui/settings/SettingsAssistantState.hpp"
#include "ui/settings/SettingsBuildingBlocks.hpp"
#include "ui/settings/SettingsPageKit.hpp"
#include "ui/widgets/KestrixPill.hpp"
#include "ui/widgets/KestrixToggle.hpp"

namespace kestrix {
namespace {

using test::SettingsFixture;

// Command-line tools as the detection and the checks report them; nothing is run.
struct FakeTools {
    // Empty by default, which the page shows as NOT FOUND. When filled, the Codex path comes first
    // and the Claude path second.
    AICLIAvailability installed;
    // Counts full health checks only; the quick check leaves it alone, so a test can tell which of
    // the two ran.
    int fullTests = 0;
    // The message is Romanian whatever the interface language. The page shows it translated after
    // a language switch, so a changed wording here would no longer match the texts expected below.
    AICLIHealthCheckResult check(AICLIToolKind kind, const std::string& path, AICLIHealthCheckResult::State state) {
        AICLIHealthCheckResult result;
        result.providerID = kind == AICLIToolKind::codex ? AIProviderID::openAI : AIProviderID::anthropic;
        result.state = state;
        result.executablePath = path;
        result.version = "1.2.3";
        result.message = state == AICLIHealthCheckResult::State::ready ? "CLI gata de folosit." : "CLI gasit. Apasa Test pentru verificare.";
        return result;
    }
};

struct AssistantFixture {
    explicit AssistantFixture(AICLIAvailability installed = {})
        : secrets(std::make_shared<test::RefusableSecretStore>()),
          tools(std::make_shared<FakeTools>()),
          picker(std::make_shared<test::QueuedFilePicker>()),
          f([this, installed](AppStateDependencies& dependencies) {
              // This runs while f is being built, before the page opens, so the first detection
              // already sees these tools.
              tools->installed = installed;
              dependencies.secretStore = secrets;
              dependencies.filePicker = picker;
              dependencies.localAITrainingDirectory = trainingFolder.path();
              // The callbacks hold their own share of the tools and do not reach them through the
              // fixture.
              auto shared = tools;
              dependencies.aiProviderServices.detectTools = [shared] { return shared->installed; };
              dependencies.aiProviderServices.toolChecks.quickHealthCheck = [shared](AICLIToolKind kind, const std::string& path) {
                  return shared->check(kind, path, AICLIHealthCheckResult::State::found);
              };
              dependencies.aiProviderServices.toolChecks.runHealthCheck = [shared](AICLIToolKind kind, const std::string& path, double) {
                  // The third argument is ignored: the answer comes at once, so no time limit is
                  // needed.
                  ++shared->fullTests;
                  return shared->check(kind, path, AICLIHealthCheckResult::State::ready);
              };
          }) {
        f.open(SettingsPage::assistant);
    }
    QString label(const std::string& name) { return f.find<QLabel>(name)->text(); }
    // Settles after the click, so that checks which follow see the page already updated. Work that
    // goes on beyond that needs settleUntil.
    void click(const std::string& name) {
        QTest::mouseClick(f.find<QWidget>(name), Qt::LeftButton);
        f.settle();
    }
    // Selecting everything first makes the typed text replace the old content, and Return confirms
    // it. Typing only blanks therefore empties a field as far as the page is concerned.
    void type(const std::string& name, const QString& text) {
        auto* edit = f.find<QLineEdit>(name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        f.settle();
    }
    // A hidden line counts as no feedback, even if its label still holds text.
    QString feedback() {
        auto* line = f.find<QLabel>("settings.ai.feedback");
        return line->isVisibleTo(f.screen.get()) ? line->text() : QString();
    }
    // Returns the raw text, so a search finds a leaked key under whatever name it was stored.
    std::string settingsFileText() const {
        std::ifstream in(f.settingsFile);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    test::TemporaryDirectory trainingFolder{"ui-settings-training"};
    std::shared_ptr<test::RefusableSecretStore> secrets;
    std::shared_ptr<FakeTools> tools;
    std::shared_ptr<test::QueuedFilePicker> picker;
    // Must stay the last member: its setup callback uses the folder, secrets, tools and picker
    // above, which have to exist by then. It is also destroyed first, while they still live.
    SettingsFixture f;
};

// Each control, what it writes to the settings file, and the state after the next start.
TEST(SettingsAssistantPage, EveryControlStoresItsSettingAndItSurvivesARestart) {
    // act works the page, stored reads the settings right after it, and restored looks at the
    // state built by the restart. The key serves only to name a failure.
    struct Case {
        const char* name;
        std::function<void(AssistantFixture&)> act;
        const char* key;
        std::function<bool(SettingsFixture&)> stored;
        std::function<bool(AppState&)> restored;
    };
    // A click flips a toggle from its default, so the cases depend on those: assistant, on-device
    // model and commands start on, while sensitive mode, Anthropic and training capture start off.
    const Case cases[] = {
        {"assistant off", [](AssistantFixture& a) { a.click("settings.ai.enabled"); }, "ai.local.enabled",
         [](SettingsFixture& f) { return !f.storedBool("ai.local.enabled"); },
         [](AppState& s) { return !s.preferences().localAIEnabled; }},
        {"sensitive mode", [](AssistantFixture& a) { a.click("settings.ai.sensitive"); }, "ai.sensitiveMode.enabled",
         [](SettingsFixture& f) { return f.storedBool("ai.sensitiveMode.enabled"); },
         [](AppState& s) { return s.preferences().aiSensitiveModeEnabled; }},
        {"on-device off", [](AssistantFixture& a) { a.click("settings.ai.onDevice"); }, "ai.local.onDeviceModelEnabled",
         [](SettingsFixture& f) { return !f.storedBool("ai.local.onDeviceModelEnabled"); },
         [](AppState& s) { return !s.preferences().onDeviceAIEnabled; }},
        {"cloud only", [](AssistantFixture& a) { ASSERT_TRUE(a.f.find<SettingsMenuPicker>("settings.ai.mode")->choose("Cloud Only")); },
         "ai.provider.mode", [](SettingsFixture& f) { return f.storedText("ai.provider.mode") == "cloudOnly"; },
         [](AppState& s) { return s.aiProviderSettings().aiProviderMode() == AIProviderMode::cloudOnly; }},
        {"anthropic on", [](AssistantFixture& a) { a.click("settings.ai.provider.anthropic.enabled"); }, "ai.anthropic.enabled",
         [](SettingsFixture& f) { return f.storedBool("ai.anthropic.enabled"); },
         [](AppState& s) { return s.aiProviderSettings().anthropicProviderEnabled(); }},
        {"model typed with blanks", [](AssistantFixture& a) { a.type("settings.ai.provider.openAI.model", "  gpt-test \t"); },
         "ai.openai.model", [](SettingsFixture& f) { return f.storedText("ai.openai.model") == "gpt-test"; },
         [](AppState& s) { return s.aiProviderSettings().openAIModel() == "gpt-test"; }},
        {"model emptied", [](AssistantFixture& a) {
             // A real model is typed first; otherwise the field would hold the default from the
             // start and the blank entry would prove nothing.
             a.type("settings.ai.provider.anthropic.model", "claude-x");
             a.type("settings.ai.provider.anthropic.model", "   ");
         },
         "ai.anthropic.model",
         [](SettingsFixture& f) { return f.storedText("ai.anthropic.model") == AIProviderSettings::defaultAnthropicModel; },
         [](AppState& s) { return s.aiProviderSettings().anthropicModel() == AIProviderSettings::defaultAnthropicModel; }},
        {"route of a feature",
         [](AssistantFixture& a) { ASSERT_TRUE(a.f.find<SettingsMenuPicker>("settings.ai.route.securityReview")->choose("Claude")); },
         "ai.featureRoutes", [](SettingsFixture& f) { return f.stored("app.preferences.ai.featureRoutes").has_value(); },
         [](AppState& s) { return featureRoute(s.aiProviderSettings(), AIProviderFeature::securityReview) == AIProviderRoute::anthropic; }},
        {"training capture", [](AssistantFixture& a) { a.click("settings.ai.trainingCapture"); }, "ai.local.trainingCaptureEnabled",
         [](SettingsFixture& f) { return f.storedBool("ai.local.trainingCaptureEnabled"); },
         [](AppState& s) { return s.preferences().localAITrainingCaptureEnabled; }},
        {"command off", [](AssistantFixture& a) { a.click("settings.ai.command.optimize"); }, "ai.local.enabledCommands",
         [](SettingsFixture& f) { return f.stored("app.preferences.ai.local.enabledCommands").has_value(); },
         [](AppState& s) {
             // One click must take out this command alone, so the whole set is compared and not
             // just the missing entry.
             auto expected = allLocalAICommands();
             expected.erase(LocalAICommand::optimize);
             return s.preferences().localAIEnabledCommands == expected;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps one case's settings from deciding the next.
        AssistantFixture a;
        c.act(a);
        EXPECT_TRUE(c.stored(a.f)) << c.key;
        // The restart replaces the state, so the restored check reads a.f.state afresh; a
        // reference taken earlier would dangle.
        a.f.restart();
        EXPECT_TRUE(c.restored(*a.f.state));
    }
}

TEST(SettingsAssistantPage, StatusCardModeMenuAndTheModeAlreadyChosen) {
    AssistantFixture a;
    // The page starts in Romanian; the titles and subtitles below are the English ones.
    a.f.state->setAppLanguage(AppLanguage::english);
    a.f.settle();
    EXPECT_EQ(a.label("settings.ai.statusTitle"), "AI Assistant — Active");
    a.click("settings.ai.enabled");
    EXPECT_EQ(a.label("settings.ai.statusTitle"), "AI Assistant — Inactive");

    auto* picker = a.f.find<SettingsMenuPicker>("settings.ai.mode");
    std::vector<QString> titles;
    for (const auto& item : picker->currentItems()) titles.push_back(item.title);
    // Comparing the whole list fixes the order of the menu as well as its wording.
    EXPECT_EQ(titles, (std::vector<QString>{"Local Only", "Hybrid (Recommended)", "CLI Bridge", "Cloud Only"}));
    ASSERT_TRUE(picker->choose("Hybrid (Recommended)"));
    a.f.settle();
    // The closed picker shows a shorter name than its menu entry, so label() and choose() take
    // different texts for the same mode.
    EXPECT_EQ(picker->label(), "Hybrid");
    EXPECT_EQ(a.f.find<SettingsRow>("settings.ai.modeRow")->subtitle(), "Local by default, cloud for complex tasks.");
    // The mode already in force writes nothing.
    const auto before = a.settingsFileText();
    // choose() still reports success, since the entry exists; only the write is left out.
    ASSERT_TRUE(picker->choose("Hybrid (Recommended)"));
    a.f.settle();
    EXPECT_EQ(a.settingsFileText(), before);
    // Without an on-device model the row says why.
    EXPECT_EQ(a.f.find<SettingsRow>("settings.ai.modelStateRow")->subtitle(), "This computer offers no on-device language model");
    a.f.shoot("assistant");
}

TEST(SettingsAssistantPage, KeysGoToTheSecretStoreOnlyAndItsFailuresAreTold) {
    AssistantFixture a;
    // This pointer is used again after the save, so the page has to update its widgets in place
    // and not build new ones.
    auto* key = a.f.find<QLineEdit>("settings.ai.provider.openAI.key");
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(key->placeholderText(), "Paste API key");

    // A blank entry stores nothing.
    a.type("settings.ai.provider.openAI.key", "   ");
    a.click("settings.ai.provider.openAI.save");
    EXPECT_EQ(a.feedback(), "Introdu un API key pentru OpenAI.");
    // The flag is checked besides the message: a blank entry must not leave the provider marked as
    // having a key.
    EXPECT_FALSE(a.f.state->aiProviderSettings().openAIAPIKeyConfigured());

    // A refused save keeps the typed key for another try.
    a.secrets->refusing = true;
    // The blanks around the key are deliberate. The draft keeps them exactly as typed, while the
    // store later receives the key without them.
    a.type("settings.ai.provider.openAI.key", " sk-secret-1234 ");
    a.click("settings.ai.provider.openAI.save");
    EXPECT_EQ(a.feedback(), "Nu s-a putut salva cheia pentru OpenAI. Verifica accesul la keyring-ul desktopului.");
    EXPECT_EQ(a.f.screen->openAIAPIKeyDraft, " sk-secret-1234 ");
    EXPECT_EQ(a.f.find<KestrixPill>("settings.ai.provider.openAI.pill")->text(), "NO KEY");

    a.secrets->refusing = false;
    // Nothing is typed again: the second try has to work from the draft that the refusal left in
    // place.
    a.click("settings.ai.provider.openAI.save");
    EXPECT_EQ(a.feedback(), "OpenAI conectat. Cheia este salvata in keyring-ul desktopului.");
    // Read from the store behind the refusing wrapper, to see what really arrived there.
    EXPECT_EQ(a.secrets->inner.get(AIProviderCredentialStore::service(AIProviderID::openAI), "default"), "sk-secret-1234");
    EXPECT_TRUE(a.f.screen->openAIAPIKeyDraft.empty());
    EXPECT_TRUE(key->text().isEmpty());
    EXPECT_EQ(key->placeholderText(), "API key salvat in keyring-ul desktopului");
    EXPECT_EQ(a.f.find<KestrixPill>("settings.ai.provider.openAI.pill")->text(), "NOT VERIFIED") << "saved, not tried yet";
    EXPECT_TRUE(a.f.find<KestrixToggle>("settings.ai.provider.openAI.enabled")->isChecked());
    // The settings file keeps only this flag, which tells the page after a start that a key exists
    // elsewhere.
    EXPECT_TRUE(a.f.storedBool("ai.openai.apiKeyConfigured"));
    // Neither the settings file nor the log holds the key.
    EXPECT_EQ(a.settingsFileText().find("sk-secret"), std::string::npos);
    // Both the message and the optional details are searched, since either could carry the typed
    // text.
    for (const auto& row : a.f.state->logs()) {
        EXPECT_EQ(row.message.find("sk-secret"), std::string::npos);
        EXPECT_EQ(row.details.value_or("").find("sk-secret"), std::string::npos);
    }
    a.f.shoot("assistant-key-saved");

    // A store that cannot delete: the provider is off, and the page says the key is still there.
    a.secrets->refusing = true;
    a.click("settings.ai.provider.openAI.remove");
    EXPECT_EQ(a.feedback(), "OpenAI deconectat. Cheia nu a putut fi stearsa din keyring-ul desktopului: keyring is locked");
    EXPECT_FALSE(a.f.state->aiProviderSettings().openAIProviderEnabled());
    // The pill reads NO KEY although the delete failed; the feedback line alone tells that the key
    // is still in the keyring.
    EXPECT_EQ(a.f.find<KestrixPill>("settings.ai.provider.openAI.pill")->text(), "NO KEY");
    a.secrets->refusing = false;
    // No Anthropic key was ever saved in this test, so deleting a key that is not there counts as
    // done and gives the success text.
    a.click("settings.ai.provider.anthropic.remove");
    EXPECT_EQ(a.feedback(), "Anthropic / Claude deconectat. Cheia a fost stearsa din keyring-ul desktopului.");

    // The line that stands follows a language switch, and comes back with Romanian.
    const struct {
        AppLanguage language;
        const char* feedback;
    } languages[] = {
        {AppLanguage::english, "Anthropic / Claude disconnected. The key was deleted from the desktop keyring."},
        {AppLanguage::german, "Anthropic / Claude getrennt. Der Schlüssel wurde aus dem Schlüsselbund gelöscht."},
        {AppLanguage::romanian, "Anthropic / Claude deconectat. Cheia a fost stearsa din keyring-ul desktopului."},
    };
    // No button is pressed in this loop: the page has to word the message it already shows anew
    // for each language.
    for (const auto& row : languages) {
        a.f.state->setAppLanguage(row.language);
        a.f.settle();
        EXPECT_EQ(a.feedback(), row.feedback) << rawValue(row.language);
    }
    // Here the language is set before the click, so the message is made in German from the start
    // and not translated afterwards.
    a.f.state->setAppLanguage(AppLanguage::german);
    a.type("settings.ai.provider.openAI.key", "   ");
    a.click("settings.ai.provider.openAI.save");
    EXPECT_EQ(a.feedback(), "Gib einen API-Schlüssel für OpenAI ein.");
}

// Scrolls the settings page so the named widget is in view.
void showWidget(test::SettingsFixture& f, const std::string& name) {
    // Climbs to the nearest enclosing scroll area and stops there, keeping a 40 pixel margin above
    // and below. A widget outside any scroll area leaves the page as it is. It is called before
    // screenshots, so the part in question is in the picture.
    auto* widget = f.find<QWidget>(name);
    for (auto* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
            scroll->ensureWidgetVisible(widget, 0, 40);
            break;
        }
    }
    f.settle();
}

// The assistant page over the desktop keyring, which gives up on a call after 600 ms, and a watch of the Qt
// loop: a timer every 20 ms keeps the longest time between two of its ticks.
struct KeyringPage {
    using Clock = std::chrono::steady_clock;

    KeyringPage()
        : f([](AppStateDependencies& dependencies) {
              // The short limit keeps the silent-keyring test quick and sets the scale for the 300
              // ms bounds in clickAndWaitFor.
              dependencies.secretStore = std::make_shared<LibsecretSecretStore>(std::chrono::milliseconds(600));
          }) {
        f.open(SettingsPage::assistant);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // The gap since the previous tick grows when something blocks the event loop, because
            // a timer fires only from that loop. The callback writes to this object, which must
            // therefore stay where it was built.
            const auto now = Clock::now();
            longest = std::max(longest, now - last);
            last = now;
            ++ticks;
        });
    }
    // Clicks the button and waits for the feedback line to read `text`; false when it never does, or when the
    // click or the wait held the loop. A keyring that gives up first lets the loop tick at least ten times.
    ::testing::AssertionResult clickAndWaitFor(const std::string& button, const QString& text, bool givesUp = true) {
        // The counters start afresh on each call, since one page is used for several waits.
        ticks = 0;
        longest = {};
        // Set just before the timer starts, so time spent inside the click counts towards the
        // first gap.
        last = Clock::now();
        timer.start(20);
        const auto started = Clock::now();
        QTest::mouseClick(f.find<QWidget>(button), Qt::LeftButton);
        // mouseClick returns only when the button's handlers have run, so this measures how long
        // Save or Remove itself took.
        const auto click = Clock::now() - started;
        // Read before the loop runs again; it is only reported with a success and not checked
        // here.
        const auto waiting = line();
        const bool told = f.settleUntil([&] { return line() == text; });
        timer.stop();
        // The wrong text is reported first, since the timing says little when the expected answer
        // never came.
        if (!told) return ::testing::AssertionFailure() << "the line reads " << line().toStdString();
        if (click > std::chrono::milliseconds(300)) return ::testing::AssertionFailure() << "the click waited for the keyring";
        // A call that held the loop would hold it the keyring's whole answer limit (600 ms); a loaded machine
        // delays a painting window's timer by less than half of that.
        if (longest > std::chrono::milliseconds(300) || (givesUp && ticks < 10)) {
            // At 20 ms a tick about thirty fit into the 600 ms limit. Asking for ten leaves room
            // for a loaded machine and still fails when the loop stood still for most of the wait.
            return ::testing::AssertionFailure() << "the window stood still while the keyring was asked";
        }
        return ::testing::AssertionSuccess() << "waiting line: " << waiting.toStdString();
    }
    // Reads the label whether or not it is visible, unlike feedback() in the other fixture.
    QString line() { return f.find<QLabel>("settings.ai.feedback")->text(); }
    // Adds to what the field holds and does not press Return, so Save has to take text that was
    // never confirmed.
    void typeKey(const QString& text) {
        auto* edit = f.find<QLineEdit>("settings.ai.provider.openAI.key");
        edit->setFocus();
        QTest::keyClicks(edit, text);
        f.settle();
    }

    test::SettingsFixture f;
    QTimer timer;
    // Has no starting value; clickAndWaitFor sets it before the timer can tick.
    Clock::time_point last;
    Clock::duration longest{};
    int ticks = 0;
};

// A keyring that is there to be started but never answers: Save and Remove return at once, the line says
// they wait for the keyring, then that the key was not saved (the typed key stays in the field, the provider
// off) or not deleted (the provider off all the same), with the keyring's reason.
TEST(SettingsAssistantPage, ASilentKeyringNeverHoldsTheWindowAndTheLineTellsWhatWasNotDone) {
    // Made before the page, so it is already there when the page's store looks for a keyring, and
    // destroyed after it.
    test::SilentSecretService keyring;
    ASSERT_FALSE(keyring.busAddress().empty()) << "dbus-daemon did not start";
    KeyringPage page;
    // Taken while the page is in Romanian, so it fits the Romanian lines below; the German check
    // at the end fetches the text again.
    const auto notAnswering = page.f.state->localizedText("keyring.notAnswering");
    page.typeKey("sk-typed-0123456789");
    EXPECT_TRUE(page.clickAndWaitFor("settings.ai.provider.openAI.save",
                                     QString::fromStdString("Cheia pentru OpenAI nu a fost salvata: " + notAnswering)));
    const auto& settings = page.f.state->aiProviderSettings();
    EXPECT_FALSE(settings.openAIAPIKeyConfigured());
    EXPECT_FALSE(settings.openAIProviderEnabled());
    // The draft and the visible field are checked separately, because a page could keep one and
    // clear the other.
    EXPECT_EQ(page.f.screen->openAIAPIKeyDraft, "sk-typed-0123456789");
    EXPECT_EQ(page.f.find<QLineEdit>("settings.ai.provider.openAI.key")->text(), "sk-typed-0123456789");
    const auto& logs = page.f.state->logs();
    ASSERT_FALSE(logs.empty());
    // The newest log row is at the front, so this is the row of the save that has just failed.
    EXPECT_EQ(logs.front().message, "AI provider API key save failed");
    EXPECT_EQ(logs.front().details, "Nu s-a putut salva API key-ul pentru OpenAI in keyring-ul desktopului: " + notAnswering);
    showWidget(page.f, "settings.ai.feedback");
    page.f.shoot("assistant-keyring-not-answering");

    // The failed save left both flags off. They are raised by hand, so that Remove has something
    // to switch off.
    page.f.state->aiProviderSettings().setAIProviderAPIKeyConfigured(AIProviderID::openAI, true);
    page.f.state->aiProviderSettings().setAIProviderEnabled(AIProviderID::openAI, true);
    EXPECT_TRUE(page.clickAndWaitFor(
        "settings.ai.provider.openAI.remove",
        QString::fromStdString("OpenAI deconectat. Cheia nu a putut fi stearsa din keyring-ul desktopului: " + notAnswering)));
    EXPECT_FALSE(settings.openAIAPIKeyConfigured());
    EXPECT_FALSE(settings.openAIProviderEnabled());
    EXPECT_EQ(logs.front().message, "AI provider API key removal failed");
    // A part of the typed key is enough to search for: the log must not hold even a shortened
    // form.
    for (const auto& row : logs) EXPECT_EQ(row.details.value_or("").find("sk-typed"), std::string::npos);

    // The waiting line follows the window's language.
    const struct {
        AppLanguage language;
        const char* waiting;
    } languages[] = {
        {AppLanguage::romanian, "Se asteapta keyring-ul desktopului pentru cheia OpenAI..."},
        {AppLanguage::english, "Waiting for the desktop keyring with the key for OpenAI..."},
        {AppLanguage::german, "Warte auf den Schlüsselbund des Desktops für den Schlüssel von OpenAI..."},
    };
    // Save shows the waiting line only with a key in the field. The one typed at the start is
    // still there, since neither the failed saves nor the removal clears it.
    for (const auto& row : languages) {
        page.f.state->setAppLanguage(row.language);
        page.f.settle();
        QTest::mouseClick(page.f.find<QWidget>("settings.ai.provider.openAI.save"), Qt::LeftButton);
        // Read without settling first: the click itself must put up the waiting line, before the
        // keyring has had time to give up.
        EXPECT_EQ(page.line(), row.waiting) << rawValue(row.language);
        // Waits for the answer to this request, so that the next language starts with no save
        // still open.
        ASSERT_TRUE(page.f.settleUntil([&] { return page.line() != row.waiting; }));
    }
    // German was the last language, so the reason is looked up again to match it.
    EXPECT_EQ(page.line().toStdString(),
              "Der Schlüssel für OpenAI wurde nicht gespeichert: " + page.f.state->localizedText("keyring.notAnswering"));
}

// The same through a keyring that answers: the key is kept there, the field emptied and the provider on;
// Remove deletes it.
TEST(SettingsAssistantPage, AnAwaitedSaveAndRemoveReachTheDesktopKeyring) {
    test::PrivateSecretService keyring;
    // Without a running keyring the checks below would fail for a reason that has nothing to do
    // with the page.
    ASSERT_TRUE(keyring.isRunning()) << "gnome-keyring did not start";
    KeyringPage page;
    page.typeKey(" sk-kept-0123456789 ");
    // A keyring that answers may be done before ten ticks have passed, so the minimum number is
    // switched off; the limit on the longest gap still holds.
    EXPECT_TRUE(page.clickAndWaitFor("settings.ai.provider.openAI.save",
                                     "OpenAI conectat. Cheia este salvata in keyring-ul desktopului.", false));
    const auto service = AIProviderCredentialStore::service(AIProviderID::openAI);
    // A new store object asks the keyring itself, so a key that only sat in the page's memory
    // would not pass. The blanks typed around it are gone.
    EXPECT_EQ(LibsecretSecretStore().get(service, "default"), "sk-kept-0123456789");
    const auto& settings = page.f.state->aiProviderSettings();
    EXPECT_TRUE(settings.openAIAPIKeyConfigured());
    EXPECT_TRUE(settings.openAIProviderEnabled());
    EXPECT_TRUE(page.f.screen->openAIAPIKeyDraft.empty());
    EXPECT_TRUE(page.f.find<QLineEdit>("settings.ai.provider.openAI.key")->text().isEmpty());
    // The copy in memory must equal the stored one, without the blanks, or requests would use a
    // different key from the one saved.
    EXPECT_EQ(page.f.state->aiProviderCredentialStore().cachedAPIKey(AIProviderID::openAI), "sk-kept-0123456789");

    EXPECT_TRUE(page.clickAndWaitFor("settings.ai.provider.openAI.remove",
                                     "OpenAI deconectat. Cheia a fost stearsa din keyring-ul desktopului.", false));
    EXPECT_EQ(LibsecretSecretStore().get(service, "default"), std::nullopt);
    EXPECT_FALSE(settings.openAIAPIKeyConfigured());
    // Failed saves and removals write log rows; a round that succeeds leaves the log empty.
    EXPECT_TRUE(page.f.state->logs().empty());
}


TEST(SettingsAssistantPage, TheKeyPillFollowsWhatRequestsWithTheKeyDid) {
    using Outcome = AIAPIKeyCheck::Outcome;
    AssistantFixture a;
    auto& providers = a.f.state->aiProviderSettings();
    // Text and colour are read together because neither is enough: NO KEY and NOT VERIFIED share
    // the amber tint.
    struct Look {
        QString text;
        QColor fill;
    };
    const auto look = [&a](const std::string& provider) {
        auto* pill = a.f.find<KestrixPill>("settings.ai.provider." + provider + ".pill");
        return Look{pill->text(), pill->fill()};
    };
    // Gives an empty text while the line is hidden, so "no reason shown" and "nothing to say" are
    // checked in the same way.
    const auto reason = [&a](const std::string& provider) {
        auto* line = a.f.find<QLabel>("settings.ai.provider." + provider + ".keyStatus");
        return line->isVisibleTo(a.f.screen.get()) ? line->text() : QString();
    };
    // The step name appears only in a failure message, to tell apart checks that expect the same
    // look at different points.
    const auto expectLook = [&](const std::string& provider, const char* text, const QColor& fill, const char* step) {
        const auto shown = look(provider);
        EXPECT_EQ(shown.text, text) << provider << ": " << step;
        EXPECT_EQ(shown.fill, fill) << provider << ": " << step;
    };
    expectLook("openAI", "NO KEY", KestrixTheme::amberTint, "no key");
    EXPECT_EQ(reason("openAI"), "");

    a.type("settings.ai.provider.openAI.key", "sk-made-up-openai");
    a.click("settings.ai.provider.openAI.save");
    a.type("settings.ai.provider.anthropic.key", "sk-made-up-anthropic");
    a.click("settings.ai.provider.anthropic.save");
    expectLook("openAI", "NOT VERIFIED", KestrixTheme::amberTint, "saved");
    expectLook("anthropic", "NOT VERIFIED", KestrixTheme::amberTint, "saved");
    EXPECT_EQ(reason("anthropic"), "");

    // Requests end elsewhere; the page hears of them by the state's announcement alone.
    providers.recordAPIKeyCheck(AIProviderID::anthropic, "sk-made-up-anthropic",
                                {Outcome::rejected, "invalid x-api-key"});
    a.f.settle();
    expectLook("anthropic", "KEY FAILED", KestrixTheme::redTint, "refused");
    EXPECT_EQ(reason("anthropic"), "Anthropic / Claude a refuzat cheia API: invalid x-api-key");
    // A verdict belongs to one provider: the refusal of the other key must leave this pill alone.
    expectLook("openAI", "NOT VERIFIED", KestrixTheme::amberTint, "the other provider");
    showWidget(a.f, "settings.ai.provider.anthropic.keyStatus");
    a.f.shoot("assistant-key-not-verified-and-failed");

    // Each result is reported together with the key its request used, here the same text that was
    // typed and saved above.
    providers.recordAPIKeyCheck(AIProviderID::openAI, "sk-made-up-openai", {Outcome::accepted, {}});
    providers.recordAPIKeyCheck(AIProviderID::anthropic, "sk-made-up-anthropic",
                                {Outcome::unreachable, "Failed to connect to 127.0.0.1 port 9: Connection refused"});
    a.f.settle();
    expectLook("openAI", "CONNECTED", KestrixTheme::greenTint, "a request succeeded");
    EXPECT_EQ(reason("openAI"), "");
    // An unreachable service gives the same pill as a refused key; only the reason line tells the
    // two apart.
    expectLook("anthropic", "KEY FAILED", KestrixTheme::redTint, "unreachable");
    EXPECT_EQ(reason("anthropic"), "Cheia API nu a putut fi verificata: Anthropic / Claude nu a putut fi contactat "
                                   "(Failed to connect to 127.0.0.1 port 9: Connection refused).");
    showWidget(a.f, "settings.ai.provider.anthropic.keyStatus");
    a.f.shoot("assistant-key-connected-and-failed");

    // The reason and the pills follow the interface language, with no window around the page.
    a.f.state->setAppLanguage(AppLanguage::english);
    a.f.settle();
    EXPECT_EQ(reason("anthropic"),
              "The API key could not be checked: Anthropic / Claude could not be reached "
              "(Failed to connect to 127.0.0.1 port 9: Connection refused).");
    expectLook("openAI", "CONNECTED", KestrixTheme::greenTint, "in English");
    expectLook("anthropic", "KEY FAILED", KestrixTheme::redTint, "in English");
    a.f.state->setAppLanguage(AppLanguage::german);
    a.f.settle();
    EXPECT_EQ(reason("anthropic"), "Der API-Schlüssel konnte nicht geprüft werden: Anthropic / Claude war nicht erreichbar "
                                   "(Failed to connect to 127.0.0.1 port 9: Connection refused).");
    // The English pill texts are the same as the Romanian ones, so German is the step that shows
    // the pills really follow the language.
    expectLook("openAI", "VERBUNDEN", KestrixTheme::greenTint, "in German");
    expectLook("anthropic", "SCHLÜSSEL ABGELEHNT", KestrixTheme::redTint, "in German");
    showWidget(a.f, "settings.ai.provider.anthropic.keyStatus");
    a.f.shoot("assistant-key-failed-german");
    a.f.state->setAppLanguage(AppLanguage::romanian);
    a.f.settle();
    expectLook("openAI", "CONNECTED", KestrixTheme::greenTint, "back in Romanian");
    expectLook("anthropic", "KEY FAILED", KestrixTheme::redTint, "back in Romanian");

    // A new key is not verified yet; removing one leaves no key.
    a.type("settings.ai.provider.anthropic.key", "sk-made-up-anthropic-2");
    // Saving another key must discard the verdict on the old one: the pill goes back to NOT
    // VERIFIED and the reason line disappears.
    a.click("settings.ai.provider.anthropic.save");
    expectLook("anthropic", "NOT VERIFIED", KestrixTheme::amberTint, "a new key");
    EXPECT_EQ(reason("anthropic"), "");
    // This key had been accepted, so its CONNECTED state must not outlive the key.
    a.click("settings.ai.provider.openAI.remove");
    expectLook("openAI", "NO KEY", KestrixTheme::amberTint, "removed");
}

TEST(SettingsAssistantPage, CommandLineToolsAreTestedAndTheBridgeSwitchesTheirProvidersOn) {
    {
        // The block ends this fixture before the one with both tools is built.
        AssistantFixture none;
        EXPECT_EQ(none.f.find<KestrixPill>("settings.ai.cli.openAI.pill")->text(), "NOT FOUND");
        EXPECT_EQ(none.f.find<KestrixPill>("settings.ai.cli.anthropic.pill")->text(), "NOT FOUND");
        // With no path there is nothing to run, so the Test buttons stay disabled.
        EXPECT_FALSE(none.f.find<QWidget>("settings.ai.cli.openAI.test")->isEnabled());
        EXPECT_FALSE(none.f.find<QWidget>("settings.ai.cli.anthropic.test")->isEnabled());
        // Grant with a folder that is not ".codex".
        none.picker->answers.push_back(none.trainingFolder.path());
        // The picker hands back the queued folder without opening a dialog. The training folder
        // serves only as an existing folder with the wrong name.
        none.click("settings.ai.cli.grant");
        EXPECT_EQ(none.feedback(), "Alege folderul ~/.codex pentru Codex CLI.");
        // The wrong choice must leave the button usable for another try.
        EXPECT_TRUE(none.f.find<QWidget>("settings.ai.cli.grant")->isEnabled());
        none.click("settings.ai.cli.use");
        // The two sentences after the first are the states of the tools, Codex before Claude. The
        // mode changes even though neither was found, but the OpenAI provider stays off.
        EXPECT_EQ(none.feedback(), "CLI Bridge activ. NOT FOUND. NOT FOUND.");
        EXPECT_FALSE(none.f.state->aiProviderSettings().openAIProviderEnabled());
        EXPECT_EQ(none.f.state->aiProviderSettings().aiProviderMode(), AIProviderMode::cliBridge);
    }
    AssistantFixture both(AICLIAvailability{"/opt/tools/codex", "/opt/tools/claude"});
    EXPECT_EQ(both.f.find<KestrixPill>("settings.ai.cli.anthropic.pill")->text(), "CLI FOUND");
    both.click("settings.ai.cli.refresh");
    // The answer to Refresh comes after the click, so the test waits for a line to appear before
    // comparing it.
    ASSERT_TRUE(both.f.settleUntil([&] { return !both.feedback().isEmpty(); }));
    EXPECT_EQ(both.feedback(), "CLI FOUND. CLI FOUND.");
    // The subtitle joins version, path and message, so the tool's own message is visible here and
    // must follow the language below.
    EXPECT_EQ(both.f.find<SettingsRow>("settings.ai.cli.anthropic")->subtitle(),
              "1.2.3 · /opt/tools/claude · CLI gasit. Apasa Test pentru verificare.");
    both.f.state->setAppLanguage(AppLanguage::english);
    both.f.settle();
    // The status words are the same in Romanian and English; the change shows in the row's message
    // instead.
    EXPECT_EQ(both.feedback(), "CLI FOUND. CLI FOUND.");
    EXPECT_EQ(both.f.find<SettingsRow>("settings.ai.cli.anthropic")->subtitle(),
              "1.2.3 · /opt/tools/claude · CLI found. Press Test to check it.");
    both.f.state->setAppLanguage(AppLanguage::german);
    both.f.settle();
    EXPECT_EQ(both.feedback(), "CLI GEFUNDEN. CLI GEFUNDEN.");
    both.f.state->setAppLanguage(AppLanguage::romanian);
    both.f.settle();

    both.click("settings.ai.cli.anthropic.test");
    // The full check also ends after the click, and the pill is the sign that its result has
    // reached the page.
    ASSERT_TRUE(both.f.settleUntil([&] {
        return both.f.find<KestrixPill>("settings.ai.cli.anthropic.pill")->text() == "TEST OK";
    }));
    both.f.settle();
    EXPECT_EQ(both.feedback(), "CLI gata de folosit.");
    // Exactly one: opening the page and pressing Refresh used the quick check, and only the Test
    // button ran the full one.
    EXPECT_EQ(both.tools->fullTests, 1);
    EXPECT_EQ(both.f.find<KestrixSmallButton>("settings.ai.cli.anthropic.test")->text(), "Test");

    both.click("settings.ai.cli.use");
    // Only Claude was tested, so Codex still reads CLI FOUND. Being found is enough for the bridge
    // to switch a provider on, as both flags below show.
    EXPECT_EQ(both.feedback(), "CLI Bridge activ. CLI FOUND. TEST OK.");
    both.f.state->setAppLanguage(AppLanguage::german);
    both.f.settle();
    EXPECT_EQ(both.feedback(), "CLI Bridge aktiv. CLI GEFUNDEN. TEST OK.");
    both.f.state->setAppLanguage(AppLanguage::romanian);
    both.f.settle();
    EXPECT_TRUE(both.f.state->aiProviderSettings().openAIProviderEnabled());
    EXPECT_TRUE(both.f.state->aiProviderSettings().anthropicProviderEnabled());
    EXPECT_EQ(both.label("settings.ai.provider.openAI.description"),
              "API key optional; in CLI Bridge foloseste Codex CLI logat local.");
    both.f.shoot("assistant-cli-bridge");
}

TEST(SettingsAssistantPage, TrainingDataExportOpensNoDialogWithoutExamples) {
    AssistantFixture a;
    // The figures of an empty dataset: the list of families gives way to a text saying there are
    // none yet.
    EXPECT_EQ(a.f.find<SettingsRow>("settings.ai.trainingStats")->subtitle(), "0 total · 0 comenzi draft · fără familii încă");
    EXPECT_EQ(a.f.find<KestrixPill>("settings.ai.readinessPill")->text(), "NO DATA");
    a.click("settings.ai.trainingExport");
    // The picker records each request, so an empty list shows that the export stopped before
    // asking for a place to save; the log row gives the reason.
    EXPECT_TRUE(a.picker->requests.empty());
    ASSERT_FALSE(a.f.state->logs().empty());
    EXPECT_EQ(a.f.state->logs().front().message, "No Local AI adapter examples to export");
    // Clearing an empty dataset still counts as done and is logged, with the new row in front of
    // the export's.
    a.click("settings.ai.trainingClear");
    EXPECT_EQ(a.f.state->logs().front().message, "Local AI training dataset cleared");
}

TEST(SettingsAssistantTexts, ReadinessStatisticsAndToolSummaries) {
    struct Readiness {
        int level;
        std::int64_t count;
        const char* pill;
        const char* text;
    };
    const Readiness readiness[] = {
        {0, 0, "NO DATA", "Nu există încă exemple locale pentru adapter training."},
        {1, 499, "COLLECTING", "499/500 exemple utile. Continuă colectarea locală înainte de training."},
        {2, 812, "READY V1", "812 exemple. Poți pregăti un adapter V1, dar recomandarea rămâne 5000+."},
        {3, 5000, "STRONG", "5000 exemple. Dataset suficient pentru un adapter de domeniu mai stabil."},
    };
    for (const auto& r : readiness) {
        EXPECT_EQ(readinessPillText(r.level), r.pill);
        // The level is handed in and not worked out from the count. 500 and 5000 are the two goals
        // the texts quote: level 1 shows "499/500" and level 2 names 5000+.
        EXPECT_EQ(readinessText({r.level, r.count, 500, 5000}), r.text);
    }
    LocalAITrainingDatasetStats stats;
    stats.totalExamples = 12;
    stats.draftCommandExamples = 7;
    // Six families are given but the line below ends after the fourth, so "ssh" and "systemctl"
    // must be left out.
    stats.commandFamilies = {"apt", "docker", "git", "kubectl", "ssh", "systemctl"};
    EXPECT_EQ(trainingStatsLine(stats), "12 total · 7 comenzi draft · apt, docker, git, kubectl");
    EXPECT_EQ(aiModeMenuTitle(AIProviderMode::hybrid), "Hybrid (Recommended)");
    EXPECT_EQ(aiModeMenuTitle(AIProviderMode::cloudOnly), "Cloud Only");
    EXPECT_EQ(aiRouteLabel(AIProviderRoute::anthropic), "Claude");
    // Blanks, line breaks and tabs alone count as empty and give the message; a single letter
    // between blanks is a key, so no message comes back.
    EXPECT_EQ(emptyAPIKeyFeedback(AIProviderID::anthropic, " \n\t"), "Introdu un API key pentru Anthropic / Claude.");
    EXPECT_EQ(emptyAPIKeyFeedback(AIProviderID::anthropic, " k "), std::nullopt);
}

TEST(SettingsAssistantPage, ANarrowWindowPutsTheModelFieldUnderTheKey) {
    AssistantFixture a;
    // The row is kept across the resize, so it has to rearrange its fields in place.
    auto* entry = a.f.find<SettingsAdaptiveRow>("settings.ai.provider.openAI.entry");
    EXPECT_TRUE(entry->isWide());
    EXPECT_EQ(a.f.find<QLineEdit>("settings.ai.provider.openAI.model")->width(), 230);
    a.f.screen->resize(700, 820);
    a.f.settle();
    a.f.settle();
    EXPECT_FALSE(entry->isWide());
    auto* model = a.f.find<QLineEdit>("settings.ai.provider.openAI.model");
    auto* key = a.f.find<QLineEdit>("settings.ai.provider.openAI.key");
    EXPECT_EQ(model->width(), 300);
    // Both positions are mapped to the screen widget, since y values taken from different parents
    // could not be compared.
    EXPECT_GT(model->mapTo(a.f.screen.get(), QPoint()).y(), key->mapTo(a.f.screen.get(), QPoint()).y());
    a.f.shoot("assistant-narrow");
}

}  // namespace
}  // namespace kestrix
