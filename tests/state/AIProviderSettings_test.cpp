#include "state/AIProviderSettings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "state/AIProviderFakeSecretStore.hpp"
#include "ai/AICLIToolTestEnvironment.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using State = AICLIHealthCheckResult::State;
using Routes = std::map<AIProviderFeature, AIProviderRoute>;

// Keeps every write so a test can tell which keys an operation wrote.
class RecordingPreferencesStore final : public PreferencesStore {
public:
    std::optional<PreferenceValue> value(const std::string& key) const override { return store.value(key); }
    void setValue(const std::string& key, PreferenceValue value) override {
        writes.emplace_back(key, value);
        store.setValue(key, std::move(value));
    }
    void remove(const std::string& key) override {
        removals.push_back(key);
        store.remove(key);
    }
    std::vector<std::string> writtenKeys() const {
        std::vector<std::string> keys;
        for (const auto& [key, value] : writes) keys.push_back(key);
        return keys;
    }

    InMemoryPreferencesStore store;
    std::vector<std::pair<std::string, PreferenceValue>> writes;
    std::vector<std::string> removals;
};

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

bool containsText(const PreferenceValue& value, const std::string& needle) {
    return std::visit(
        [&needle](const auto& held) {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return held.find(needle) != std::string::npos;
            } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
                return std::string(held.begin(), held.end()).find(needle) != std::string::npos;
            } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                for (const auto& item : held) {
                    if (item.find(needle) != std::string::npos) return true;
                }
                return false;
            } else {
                return false;
            }
        },
        value);
}

struct ToolCall {
    std::string check;
    AICLIToolKind kind;
    std::string path;
    double timeLimit = 0;
    std::set<AIProviderID> inProgress;
    std::map<AIProviderID, AICLIHealthCheckResult> shown;
};

class AIProviderSettingsTest : public testing::Test {
protected:
    asio::io_context mainThread;
    asio::thread_pool background{1};
    RecordingPreferencesStore preferences;
    test::AIProviderFakeSecretStore secrets;
    AIProviderCredentialStore credentials{secrets};
    test::TemporaryDirectory folders{"aiprov"};

    AICLIAvailability installed;
    int detections = 0;
    std::vector<AppLogEvent> log;
    std::vector<ToolCall> toolCalls;
    std::vector<AIProviderSettings::CodexFolderChooserRequest> chooserRequests;
    std::optional<std::string> chosenFolder;
    bool sandboxInstalled = true;
    std::shared_ptr<AIProviderSettings> settings = make();

    ~AIProviderSettingsTest() override { background.join(); }

    std::shared_ptr<AIProviderSettings> make() {
        AIProviderSettings::Services services;
        services.appendLog = [this](AppLogEvent event) { log.push_back(std::move(event)); };
        services.detectTools = [this] {
            ++detections;
            return installed;
        };
        // The checks run on the background thread while the main thread waits for them.
        services.toolChecks.quickHealthCheck = [this](AICLIToolKind kind, const std::string& path) {
            toolCalls.push_back({"quick", kind, path, 0, settings->aiCLIHealthChecksInProgress(),
                                 settings->aiCLIHealthChecks()});
            AICLIHealthCheckResult result;
            result.providerID = kind == AICLIToolKind::codex ? AIProviderID::openAI : AIProviderID::anthropic;
            result.state = State::found;
            result.executablePath = path;
            result.version = "1.0";
            result.supportsNonInteractive = true;
            result.message = "Mod non-interactiv detectat.";
            return result;
        };
        services.toolChecks.runHealthCheck = [this](AICLIToolKind kind, const std::string& path, double limit) {
            toolCalls.push_back({"full", kind, path, limit, settings->aiCLIHealthChecksInProgress(),
                                 settings->aiCLIHealthChecks()});
            AICLIHealthCheckResult result;
            result.providerID = kind == AICLIToolKind::codex ? AIProviderID::openAI : AIProviderID::anthropic;
            result.state = State::ready;
            result.executablePath = path;
            result.message = "Codex CLI raspunde non-interactiv.";
            return result;
        };
        services.sandboxAvailable = [this] { return sandboxInstalled; };
        services.localizedText = [](std::string_view key) { return "[" + std::string(key) + "]"; };
        services.chooseCodexFolder = [this](const AIProviderSettings::CodexFolderChooserRequest& request) {
            chooserRequests.push_back(request);
            return chosenFolder;
        };
        return AIProviderSettings::create(mainThread.get_executor(), background.get_executor(), preferences,
                                          credentials, std::move(services));
    }

    template <typename T>
    T run(asio::awaitable<T> operation) {
        auto result = asio::co_spawn(mainThread, std::move(operation), asio::use_future);
        mainThread.run();
        mainThread.restart();
        return result.get();
    }

    fs::path makeFolder(const std::string& relative) {
        const auto folder = folders.path() / relative;
        fs::create_directories(folder);
        return folder;
    }

    static AICLIHealthCheckResult shownResult(AIProviderID provider, State state, std::optional<std::string> path,
                                              std::string message) {
        AICLIHealthCheckResult result;
        result.providerID = provider;
        result.state = state;
        result.executablePath = std::move(path);
        result.message = std::move(message);
        return result;
    }
};

TEST_F(AIProviderSettingsTest, SettingsSurviveASaveAndALoad) {
    settings->setAIProviderMode(AIProviderMode::hybrid);
    settings->setAIProviderEnabled(AIProviderID::anthropic, true);
    settings->setAIProviderModel("  gpt-4.1\n", AIProviderID::openAI);
    settings->setAIProviderModel("claude-opus-4", AIProviderID::anthropic);
    settings->setAIFeatureRoute(AIProviderFeature::securityReview, AIProviderRoute::anthropic);
    settings->setAIProviderAPIKeyConfigured(AIProviderID::openAI, true);

    EXPECT_EQ(preferences.string(AIProviderSettings::modeKey), "hybrid");
    EXPECT_EQ(preferences.string(AIProviderSettings::openAIModelKey), "gpt-4.1");
    const auto storedRoutes = preferences.data(AIProviderSettings::featureRoutesKey);
    ASSERT_TRUE(storedRoutes);
    const auto routesJSON = nlohmann::json::parse(storedRoutes->begin(), storedRoutes->end());
    EXPECT_EQ(routesJSON.size(), 7u);
    EXPECT_EQ(routesJSON.at("securityReview"), "anthropic");
    EXPECT_EQ(routesJSON.at("autocomplete"), "local");
    EXPECT_EQ(routesJSON.at("explainLogs"), "auto");

    auto loaded = make();
    loaded->loadPreferences();
    EXPECT_EQ(loaded->aiProviderMode(), AIProviderMode::hybrid);
    EXPECT_FALSE(loaded->openAIProviderEnabled());
    EXPECT_TRUE(loaded->anthropicProviderEnabled());
    EXPECT_EQ(loaded->openAIModel(), "gpt-4.1");
    EXPECT_EQ(loaded->anthropicModel(), "claude-opus-4");
    EXPECT_EQ(loaded->aiFeatureRoutes(), settings->aiFeatureRoutes());
    EXPECT_EQ(loaded->aiFeatureRoutes().at(AIProviderFeature::securityReview), AIProviderRoute::anthropic);
    EXPECT_TRUE(loaded->openAIAPIKeyConfigured());
    EXPECT_FALSE(loaded->anthropicAPIKeyConfigured());
}

TEST_F(AIProviderSettingsTest, LoadingKeepsDefaultsForWhatCannotBeUsed) {
    preferences.store.setValue(AIProviderSettings::modeKey, std::string("CliBridge"));
    preferences.store.setValue(AIProviderSettings::openAIModelKey, std::string(" \n "));
    preferences.store.setValue(AIProviderSettings::anthropicModelKey, std::string(" claude-x "));
    preferences.store.setValue(AIProviderSettings::openAIEnabledKey, true);
    preferences.store.setValue(AIProviderSettings::anthropicEnabledKey, true);
    preferences.store.setValue(AIProviderSettings::anthropicAPIKeyConfiguredKey, false);
    preferences.store.setValue(AIProviderSettings::featureRoutesKey,
                               bytes(R"({"autocomplete":"openAI","translate":"local","explainLogs":"cloud"})"));
    settings->loadPreferences();

    EXPECT_EQ(settings->aiProviderMode(), AIProviderMode::localOnly);
    EXPECT_EQ(settings->openAIModel(), "gpt-5.2");
    EXPECT_EQ(settings->anthropicModel(), " claude-x ");
    // An absent flag follows the enabled flag; a stored one is kept.
    EXPECT_TRUE(settings->openAIAPIKeyConfigured());
    EXPECT_FALSE(settings->anthropicAPIKeyConfigured());
    auto expectedRoutes = AIProviderSettings::defaultFeatureRoutes();
    expectedRoutes[AIProviderFeature::autocomplete] = AIProviderRoute::openAI;
    EXPECT_EQ(settings->aiFeatureRoutes(), expectedRoutes);

    for (const auto* unreadable : {"{not json", "[\"autocomplete\"]"}) {
        preferences.store.setValue(AIProviderSettings::featureRoutesKey, bytes(unreadable));
        auto loaded = make();
        loaded->loadPreferences();
        EXPECT_EQ(loaded->aiFeatureRoutes(), AIProviderSettings::defaultFeatureRoutes()) << unreadable;
    }
}

TEST_F(AIProviderSettingsTest, EnteringTheBridgeModeDetectsToolsAndOnlyTurnsProvidersOn) {
    struct Case {
        const char* name;
        AICLIAvailability installed;
        bool openAIBefore;
        bool expectedOpenAI;
        bool expectedAnthropic;
    };
    const std::vector<Case> cases{
        {"only claude", {std::nullopt, "/usr/bin/claude"}, false, false, true},
        {"only codex", {"/usr/bin/codex", std::nullopt}, false, true, false},
        {"neither, openAI already on", {}, true, true, false},
    };
    for (const auto& c : cases) {
        settings = make();
        installed = c.installed;
        settings->setAIProviderEnabled(AIProviderID::openAI, c.openAIBefore);
        preferences.writes.clear();

        settings->setAIProviderMode(AIProviderMode::cliBridge);
        EXPECT_EQ(settings->aiProviderMode(), AIProviderMode::cliBridge) << c.name;
        EXPECT_EQ(settings->aiCLIAvailability(), c.installed) << c.name;
        EXPECT_EQ(settings->openAIProviderEnabled(), c.expectedOpenAI) << c.name;
        EXPECT_EQ(settings->anthropicProviderEnabled(), c.expectedAnthropic) << c.name;
        EXPECT_EQ(preferences.string(AIProviderSettings::modeKey), "cliBridge") << c.name;
        EXPECT_EQ(preferences.boolean(AIProviderSettings::anthropicEnabledKey), c.expectedAnthropic) << c.name;
    }
}

TEST_F(AIProviderSettingsTest, ChoosingTheCurrentBridgeModeDetectsAgainButSavesNothing) {
    installed.codexPath = "/usr/bin/codex";
    settings->setAIProviderMode(AIProviderMode::cliBridge);
    preferences.writes.clear();
    const int detectionsBefore = detections;
    installed.claudePath = "/usr/bin/claude";

    settings->setAIProviderMode(AIProviderMode::cliBridge);
    EXPECT_EQ(detections, detectionsBefore + 1);
    EXPECT_EQ(settings->aiCLIAvailability().claudePath, "/usr/bin/claude");
    EXPECT_FALSE(settings->anthropicProviderEnabled());
    EXPECT_TRUE(preferences.writes.empty());

    settings->setAIProviderMode(AIProviderMode::cloudOnly);
    EXPECT_EQ(detections, detectionsBefore + 1);
    EXPECT_EQ(preferences.string(AIProviderSettings::modeKey), "cloudOnly");
}

TEST_F(AIProviderSettingsTest, ModelNamesAreTrimmedAndBlanksGiveTheDefault) {
    struct Case {
        AIProviderID provider;
        const char* typed;
        const char* expected;
    };
    const std::vector<Case> cases{
        {AIProviderID::anthropic, "claude-opus-4", "claude-opus-4"},
        {AIProviderID::anthropic, " \t\n", "claude-sonnet-4-20250514"},
        {AIProviderID::openAI, "\ngpt-4o ", "gpt-4o"},
        {AIProviderID::openAI, "   ", "gpt-5.2"},
    };
    for (const auto& c : cases) {
        settings->setAIProviderModel(c.typed, c.provider);
        const auto& model = c.provider == AIProviderID::openAI ? settings->openAIModel() : settings->anthropicModel();
        EXPECT_EQ(model, c.expected) << c.typed;
        const auto* key = c.provider == AIProviderID::openAI ? AIProviderSettings::openAIModelKey
                                                             : AIProviderSettings::anthropicModelKey;
        EXPECT_EQ(preferences.string(key), c.expected) << c.typed;
    }

    preferences.writes.clear();
    settings->setAIProviderModel("gpt-5.2", AIProviderID::openAI);
    settings->setAIProviderModel("local-model", AIProviderID::local);
    settings->setAIProviderEnabled(AIProviderID::local, true);
    settings->setAIProviderEnabled(AIProviderID::openAI, false);
    settings->setAIFeatureRoute(AIProviderFeature::autocomplete, AIProviderRoute::local);
    EXPECT_TRUE(preferences.writes.empty());
}

TEST_F(AIProviderSettingsTest, OnlyRealChangesAreAnnounced) {
    int changes = 0;
    settings->changed.connect([&changes] { ++changes; });
    struct Case {
        const char* name;
        std::function<void()> operation;
        bool announces;
    };
    const std::vector<Case> cases{
        {"new mode", [this] { settings->setAIProviderMode(AIProviderMode::hybrid); }, true},
        {"same mode", [this] { settings->setAIProviderMode(AIProviderMode::hybrid); }, false},
        {"enable", [this] { settings->setAIProviderEnabled(AIProviderID::openAI, true); }, true},
        {"enable again", [this] { settings->setAIProviderEnabled(AIProviderID::openAI, true); }, false},
        {"new route", [this] { settings->setAIFeatureRoute(AIProviderFeature::explainLogs, AIProviderRoute::openAI); }, true},
        {"same route", [this] { settings->setAIFeatureRoute(AIProviderFeature::explainLogs, AIProviderRoute::openAI); }, false},
        {"same model", [this] { settings->setAIProviderModel(" gpt-5.2 ", AIProviderID::openAI); }, false},
        {"local model", [this] { settings->setAIProviderModel("x", AIProviderID::local); }, false},
        {"detection", [this] { settings->refreshAICLIAvailability(); }, true},
    };
    for (const auto& c : cases) {
        const int before = changes;
        c.operation();
        EXPECT_EQ(changes > before, c.announces) << c.name;
    }
}

TEST_F(AIProviderSettingsTest, ToolTestsNeedACloudProvider) {
    EXPECT_THROW(run(settings->testAICLI(AIProviderID::local)), std::invalid_argument);
    EXPECT_TRUE(settings->aiCLIHealthChecksInProgress().empty());
}

TEST_F(AIProviderSettingsTest, ASavedKeyGoesToTheSecretStoreAndOnlyItsFlagToThePreferences) {
    const std::string key = "sk-proj-very-secret-0123456789";
    EXPECT_TRUE(settings->saveAIProviderAPIKey("  " + key + "\n", AIProviderID::openAI));

    EXPECT_EQ(secrets.items.get("com.ostren.quaybox.Kestrix.ai.openai.apiKey", "default"), key);
    EXPECT_TRUE(settings->openAIAPIKeyConfigured());
    EXPECT_TRUE(settings->openAIProviderEnabled());
    EXPECT_TRUE(preferences.boolean(AIProviderSettings::openAIAPIKeyConfiguredKey));
    EXPECT_TRUE(preferences.boolean(AIProviderSettings::openAIEnabledKey));
    ASSERT_FALSE(preferences.writes.empty());
    for (const auto& [written, value] : preferences.writes) {
        EXPECT_FALSE(containsText(value, key)) << written;
        EXPECT_FALSE(containsText(value, "sk-proj")) << written;
    }
    EXPECT_TRUE(log.empty());
}

TEST_F(AIProviderSettingsTest, ARefusedKeyIsLoggedOnceAndChangesNothing) {
    secrets.refuseWrites = true;
    int changes = 0;
    settings->changed.connect([&changes] { ++changes; });

    EXPECT_FALSE(settings->saveAIProviderAPIKey("sk-ant-secret", AIProviderID::anthropic));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].source, "AI Providers");
    EXPECT_EQ(log[0].level, LogRow::Level::err);
    EXPECT_EQ(log[0].category, LogRow::Category::app);
    EXPECT_EQ(log[0].message, "AI provider API key save failed");
    EXPECT_EQ(log[0].details,
              "Nu s-a putut salva API key-ul pentru Anthropic / Claude in keyring-ul desktopului: Secret Service indisponibil");
    EXPECT_FALSE(log[0].hostID || log[0].hostName || log[0].sessionID);
    EXPECT_FALSE(settings->anthropicAPIKeyConfigured());
    EXPECT_FALSE(settings->anthropicProviderEnabled());
    EXPECT_TRUE(preferences.writes.empty());
    EXPECT_EQ(changes, 0);
}

TEST_F(AIProviderSettingsTest, RemovingAKeyDisablesTheProviderAndSavesOnlyWhenItWasOn) {
    ASSERT_TRUE(settings->saveAIProviderAPIKey("sk-openai", AIProviderID::openAI));
    ASSERT_TRUE(settings->saveAIProviderAPIKey("sk-ant", AIProviderID::anthropic));
    settings->setAIProviderEnabled(AIProviderID::anthropic, false);
    preferences.writes.clear();

    settings->removeAIProviderAPIKey(AIProviderID::anthropic);
    EXPECT_EQ(preferences.writtenKeys(), std::vector<std::string>{AIProviderSettings::anthropicAPIKeyConfiguredKey});
    EXPECT_FALSE(preferences.boolean(AIProviderSettings::anthropicAPIKeyConfiguredKey));
    EXPECT_EQ(secrets.items.get("com.ostren.quaybox.Kestrix.ai.anthropic.apiKey", "default"), std::nullopt);
    EXPECT_FALSE(credentials.cache().contains(AIProviderID::anthropic));

    preferences.writes.clear();
    secrets.refuseAll = true;  // a store that cannot delete does not stop the removal, but says why
    const auto failure = settings->removeAIProviderAPIKey(AIProviderID::openAI);
    ASSERT_TRUE(failure.has_value());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().message, "AI provider API key removal failed");
    EXPECT_EQ(log.back().details, failure);
    EXPECT_EQ(log.back().details->find("sk-openai"), std::string::npos);
    EXPECT_FALSE(settings->openAIAPIKeyConfigured());
    EXPECT_FALSE(settings->openAIProviderEnabled());
    EXPECT_FALSE(credentials.cache().contains(AIProviderID::openAI));
    EXPECT_FALSE(preferences.boolean(AIProviderSettings::openAIEnabledKey));
    EXPECT_GT(preferences.writes.size(), 2u);
    EXPECT_EQ(preferences.writes.front().first, AIProviderSettings::openAIAPIKeyConfiguredKey);
}

TEST_F(AIProviderSettingsTest, ASavedKeyIsVerifiedOrFailedByTheRequestsMadeWithIt) {
    using Verification = AIProviderSettings::APIKeyVerification;
    using Outcome = AIAPIKeyCheck::Outcome;
    const auto state = [this](AIProviderID provider) { return settings->apiKeyVerification(provider).state; };
    int changes = 0;
    settings->changed.connect([&changes] { ++changes; });
    const AIAPIKeyCheck accepted{Outcome::accepted, {}};

    // No key: nothing to verify, and a report for a key that is not there changes nothing.
    settings->recordAPIKeyCheck(AIProviderID::openAI, "", {Outcome::missing, {}});
    EXPECT_EQ(state(AIProviderID::openAI), Verification::State::unknown);

    ASSERT_TRUE(settings->saveAIProviderAPIKey("sk-first", AIProviderID::openAI));
    ASSERT_TRUE(settings->saveAIProviderAPIKey("sk-ant", AIProviderID::anthropic));
    EXPECT_EQ(state(AIProviderID::openAI), Verification::State::unknown) << "saved, not tried yet";

    struct Step {
        const char* name;
        std::string key;
        AIAPIKeyCheck check;
        Verification expected;
        bool announces;
    };
    const std::vector<Step> steps{
        {"a request succeeded", "sk-first", accepted, {Verification::State::verified, std::nullopt}, true},
        {"another one", "sk-first", accepted, {Verification::State::verified, std::nullopt}, false},
        {"refused by the service", "sk-first", {Outcome::rejected, "Incorrect API key provided: sk-first."},
         {Verification::State::failed, AIAPIKeyCheck{Outcome::rejected, "Incorrect API key provided: [REDACTED]."}}, true},
        {"a report for another key", "sk-old", accepted,
         {Verification::State::failed, AIAPIKeyCheck{Outcome::rejected, "Incorrect API key provided: [REDACTED]."}}, false},
        {"no connection", "sk-first", {Outcome::unreachable, "Failed to connect to 127.0.0.1 port 9: Connection refused"},
         {Verification::State::failed, AIAPIKeyCheck{Outcome::unreachable, "Failed to connect to 127.0.0.1 port 9: Connection refused"}},
         true},
        {"works again", "sk-first", accepted, {Verification::State::verified, std::nullopt}, true},
    };
    for (const auto& step : steps) {
        const int before = changes;
        settings->recordAPIKeyCheck(AIProviderID::openAI, step.key, step.check);
        EXPECT_EQ(settings->apiKeyVerification(AIProviderID::openAI), step.expected) << step.name;
        EXPECT_EQ(changes > before, step.announces) << step.name;
    }
    EXPECT_EQ(state(AIProviderID::anthropic), Verification::State::unknown) << "each provider has its own";

    // A new key starts over; an answer to a request made with the old one arrives late and is dropped.
    settings->recordAPIKeyCheck(AIProviderID::anthropic, "sk-ant", {Outcome::rejected, "invalid x-api-key"});
    ASSERT_EQ(state(AIProviderID::anthropic), Verification::State::failed);
    int before = changes;
    ASSERT_TRUE(settings->saveAIProviderAPIKey("sk-ant-2", AIProviderID::anthropic));
    EXPECT_EQ(state(AIProviderID::anthropic), Verification::State::unknown);
    EXPECT_GT(changes, before);
    settings->recordAPIKeyCheck(AIProviderID::anthropic, "sk-ant", accepted);
    EXPECT_EQ(state(AIProviderID::anthropic), Verification::State::unknown);
    settings->recordAPIKeyCheck(AIProviderID::anthropic, "sk-ant-2", accepted);
    EXPECT_EQ(state(AIProviderID::anthropic), Verification::State::verified);

    // Removing forgets it, and saving the same key again does not bring the old result back.
    settings->removeAIProviderAPIKey(AIProviderID::anthropic);
    EXPECT_EQ(state(AIProviderID::anthropic), Verification::State::unknown);
    settings->recordAPIKeyCheck(AIProviderID::anthropic, "sk-ant-2", accepted);
    EXPECT_EQ(state(AIProviderID::anthropic), Verification::State::unknown) << "removed while the request ran";
    ASSERT_TRUE(settings->saveAIProviderAPIKey("sk-ant-2", AIProviderID::anthropic));
    EXPECT_EQ(state(AIProviderID::anthropic), Verification::State::unknown);

    // A key flagged but gone from the store fails as missing.
    secrets.items.remove("com.ostren.quaybox.Kestrix.ai.openai.apiKey", "default");
    credentials.clearCache();
    settings->recordAPIKeyCheck(AIProviderID::openAI, "", {Outcome::missing, {}});
    EXPECT_EQ(settings->apiKeyVerification(AIProviderID::openAI),
              (Verification{Verification::State::failed, AIAPIKeyCheck{Outcome::missing, {}}}));

    // Nothing of it is stored, and a restart starts with the saved keys unverified.
    for (const auto& [written, value] : preferences.writes) EXPECT_FALSE(containsText(value, "verif")) << written;
    settings = make();
    settings->loadPreferences();
    EXPECT_TRUE(settings->anthropicAPIKeyConfigured());
    EXPECT_EQ(state(AIProviderID::anthropic), Verification::State::unknown);
}

TEST_F(AIProviderSettingsTest, AFoundToolsStatusSaysWhenTheToolsWouldRunUnconfined) {
    sandboxInstalled = false;
    installed = {"/opt/a/codex", std::nullopt};
    settings->refreshAICLIAvailability();
    const std::string note = " [aiCLI.health.sandboxMissing]";
    EXPECT_EQ(settings->aiCLIHealthChecks().at(AIProviderID::openAI).message,
              "CLI gasit. Apasa Test pentru verificare." + note);
    // A missing tool has nothing to confine.
    EXPECT_EQ(settings->aiCLIHealthChecks().at(AIProviderID::anthropic).message, "Claude Code CLI nu este gasit.");

    run(settings->runAICLIQuickChecks());
    EXPECT_EQ(settings->aiCLIHealthChecks().at(AIProviderID::openAI).message, "Mod non-interactiv detectat." + note);

    sandboxInstalled = true;
    chosenFolder = makeFolder(".codex").string();
    EXPECT_EQ(run(settings->testAICLI(AIProviderID::openAI)).state, State::ready);
    EXPECT_EQ(settings->aiCLIHealthChecks().at(AIProviderID::openAI).message, "Codex CLI raspunde non-interactiv.");
}

TEST_F(AIProviderSettingsTest, RedetectionKeepsAResultForTheSamePathOnly) {
    installed = {"/opt/a/codex", std::nullopt};
    settings->refreshAICLIAvailability();
    EXPECT_EQ(settings->aiCLIHealthChecks().at(AIProviderID::openAI),
              shownResult(AIProviderID::openAI, State::found, "/opt/a/codex", "CLI gasit. Apasa Test pentru verificare."));
    EXPECT_EQ(settings->aiCLIHealthChecks().at(AIProviderID::anthropic),
              shownResult(AIProviderID::anthropic, State::missing, std::nullopt, "Claude Code CLI nu este gasit."));

    const auto ready = run(settings->testAICLI(AIProviderID::anthropic));
    EXPECT_EQ(ready.state, State::missing);
    chosenFolder = makeFolder(".codex").string();
    EXPECT_EQ(run(settings->testAICLI(AIProviderID::openAI)).state, State::ready);

    settings->refreshAICLIAvailability();
    EXPECT_EQ(settings->aiCLIHealthChecks().at(AIProviderID::openAI).state, State::ready);

    installed = {"/opt/b/codex", std::nullopt};
    settings->refreshAICLIAvailability();
    EXPECT_EQ(settings->aiCLIHealthChecks().at(AIProviderID::openAI),
              shownResult(AIProviderID::openAI, State::found, "/opt/b/codex", "CLI gasit. Apasa Test pentru verificare."));

    installed = {};
    settings->refreshAICLIAvailability();
    EXPECT_EQ(settings->aiCLIHealthChecks().at(AIProviderID::openAI),
              shownResult(AIProviderID::openAI, State::missing, std::nullopt, "Codex CLI nu este gasit."));
}

TEST_F(AIProviderSettingsTest, QuickChecksRunOneToolAfterTheOther) {
    installed = {"/opt/a/codex", "/opt/a/claude"};
    run(settings->runAICLIQuickChecks());

    ASSERT_EQ(toolCalls.size(), 2u);
    EXPECT_EQ(toolCalls[0].check, "quick");
    EXPECT_EQ(toolCalls[0].kind, AICLIToolKind::codex);
    EXPECT_EQ(toolCalls[0].path, "/opt/a/codex");
    EXPECT_EQ(toolCalls[0].inProgress, std::set<AIProviderID>{AIProviderID::openAI});
    EXPECT_EQ(toolCalls[1].kind, AICLIToolKind::claudeCode);
    EXPECT_EQ(toolCalls[1].path, "/opt/a/claude");
    EXPECT_EQ(toolCalls[1].inProgress, std::set<AIProviderID>{AIProviderID::anthropic});
    // The Codex result is in before the Claude check starts.
    EXPECT_EQ(toolCalls[1].shown.at(AIProviderID::openAI).version, "1.0");
    EXPECT_TRUE(settings->aiCLIHealthChecksInProgress().empty());
    EXPECT_EQ(settings->aiCLIHealthChecks().at(AIProviderID::anthropic).message, "Mod non-interactiv detectat.");

    toolCalls.clear();
    installed = {std::nullopt, "/opt/a/claude"};
    run(settings->runAICLIQuickChecks());
    ASSERT_EQ(toolCalls.size(), 1u);
    EXPECT_EQ(toolCalls[0].kind, AICLIToolKind::claudeCode);
    EXPECT_EQ(settings->aiCLIHealthChecks().at(AIProviderID::openAI).state, State::missing);
}

TEST_F(AIProviderSettingsTest, TestingAMissingToolRunsNothing) {
    const auto result = run(settings->testAICLI(AIProviderID::openAI));
    EXPECT_EQ(result, shownResult(AIProviderID::openAI, State::missing, std::nullopt, "Codex CLI nu este gasit."));
    EXPECT_EQ(settings->aiCLIHealthChecks().at(AIProviderID::openAI), result);
    EXPECT_TRUE(toolCalls.empty());
    EXPECT_TRUE(chooserRequests.empty());
}

TEST_F(AIProviderSettingsTest, TestingCodexWithoutFolderAccessAsksAndFailsWhenCancelled) {
    installed = {"/opt/a/codex", std::nullopt};
    const auto result = run(settings->testAICLI(AIProviderID::openAI));

    EXPECT_EQ(result, shownResult(AIProviderID::openAI, State::failed, "/opt/a/codex",
                                  "Codex CLI are nevoie de acces la ~/.codex. Apasa Grant si alege folderul .codex."));
    EXPECT_EQ(settings->aiCLIHealthChecks().at(AIProviderID::openAI), result);
    ASSERT_EQ(chooserRequests.size(), 1u);
    EXPECT_EQ(chooserRequests[0].confirmButton, "Grant");
    EXPECT_EQ(chooserRequests[0].message,
              "Alege folderul .codex din home pentru a folosi contul Codex CLI logat local.");
    EXPECT_EQ(chooserRequests[0].startFolder, settings->defaultCodexFolderPanelURL());
    EXPECT_TRUE(toolCalls.empty());
}

TEST_F(AIProviderSettingsTest, TestingCodexWithAGrantedFolderRunsTheFullCheck) {
    installed = {"/opt/a/codex", "/opt/a/claude"};
    const auto codexFolder = makeFolder("home/.codex");
    chosenFolder = codexFolder.string() + "/";

    const auto result = run(settings->testAICLI(AIProviderID::openAI));
    EXPECT_EQ(result.state, State::ready);
    ASSERT_EQ(toolCalls.size(), 1u);
    EXPECT_EQ(toolCalls[0].check, "full");
    EXPECT_EQ(toolCalls[0].kind, AICLIToolKind::codex);
    EXPECT_EQ(toolCalls[0].timeLimit, 45);
    EXPECT_EQ(toolCalls[0].inProgress, std::set<AIProviderID>{AIProviderID::openAI});
    EXPECT_TRUE(settings->aiCLIHealthChecksInProgress().empty());
    EXPECT_EQ(settings->aiCLIHealthChecks().at(AIProviderID::openAI), result);
    EXPECT_EQ(preferences.data(AIProviderSettings::codexFolderBookmarkKey), bytes(codexFolder.string()));
    EXPECT_TRUE(settings->codexAccountFolderAccessGranted());
    EXPECT_EQ(settings->codexAccountFolderAccessURL(), codexFolder.string());

    // Access stays for the rest of the run; the Claude tool never needs it.
    run(settings->testAICLI(AIProviderID::openAI));
    run(settings->testAICLI(AIProviderID::anthropic));
    EXPECT_EQ(chooserRequests.size(), 1u);
    ASSERT_EQ(toolCalls.size(), 3u);
    EXPECT_EQ(toolCalls[2].kind, AICLIToolKind::claudeCode);
}

TEST_F(AIProviderSettingsTest, GrantingAccessAcceptsOnlyAnExistingCodexFolder) {
    installed = {"/opt/a/codex", std::nullopt};
    settings->refreshAICLIAvailability();
    const auto home = makeFolder("home");
    struct Case {
        const char* name;
        std::optional<std::string> chosen;
        std::optional<std::string> expectedMessage;  // nothing: the shown result stays
    };
    const std::vector<Case> cases{
        {"cancelled", std::nullopt, std::nullopt},
        {"home itself", home.string(), "Alege exact folderul ~/.codex pentru Codex CLI."},
        {"inside .codex", (home / ".codex/sessions").string(), "Alege exact folderul ~/.codex pentru Codex CLI."},
        {"missing .codex", (home / ".codex").string(), "Nu am putut salva accesul la ~/.codex: No such file or directory"},
    };
    for (const auto& c : cases) {
        const auto before = settings->aiCLIHealthChecks().at(AIProviderID::openAI);
        chosenFolder = c.chosen;
        EXPECT_FALSE(settings->grantCodexAccountFolderAccess(AIProviderID::openAI)) << c.name;
        const auto& shown = settings->aiCLIHealthChecks().at(AIProviderID::openAI);
        if (c.expectedMessage) {
            EXPECT_EQ(shown, shownResult(AIProviderID::openAI, State::failed, "/opt/a/codex", *c.expectedMessage))
                << c.name;
        } else {
            EXPECT_EQ(shown, before) << c.name;
        }
        EXPECT_FALSE(preferences.contains(AIProviderSettings::codexFolderBookmarkKey)) << c.name;
        EXPECT_FALSE(settings->codexAccountFolderAccessGranted()) << c.name;
    }

    const auto requestsBefore = chooserRequests.size();
    chosenFolder = makeFolder("home/.codex").string();
    EXPECT_FALSE(settings->grantCodexAccountFolderAccess(AIProviderID::anthropic));
    EXPECT_EQ(chooserRequests.size(), requestsBefore);

    EXPECT_TRUE(settings->grantCodexAccountFolderAccess(AIProviderID::openAI));
    EXPECT_EQ(settings->aiCLIHealthChecks().at(AIProviderID::openAI),
              shownResult(AIProviderID::openAI, State::found, "/opt/a/codex",
                          "Acces la ~/.codex acordat. Ruleaza Test pentru verificare."));
}

TEST_F(AIProviderSettingsTest, AnUnreadableCodexFolderIsRememberedButNotGranted) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every folder";
    installed = {"/opt/a/codex", std::nullopt};
    const auto codexFolder = makeFolder("home/.codex");
    fs::permissions(codexFolder, fs::perms::none);
    chosenFolder = codexFolder.string();

    EXPECT_FALSE(settings->grantCodexAccountFolderAccess(AIProviderID::openAI));
    EXPECT_EQ(settings->aiCLIHealthChecks().at(AIProviderID::openAI).message,
              "Bookmark salvat, dar ~/.codex inca nu este accesibil.");
    EXPECT_EQ(preferences.data(AIProviderSettings::codexFolderBookmarkKey), bytes(codexFolder.string()));
    fs::permissions(codexFolder, fs::perms::owner_all);
}

TEST_F(AIProviderSettingsTest, RestoringAccessForgetsAFolderThatIsGone) {
    const auto codexFolder = makeFolder("home/.codex");
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> stored;
        bool granted;
        bool kept;
    };
    const std::vector<Case> cases{
        {"a folder", bytes(codexFolder.string()), true, true},
        {"nothing stored", std::nullopt, false, false},
        {"a folder that is gone", bytes((folders.path() / "gone/.codex").string()), false, false},
        {"not a path", bytes("bookmark"), false, false},
    };
    for (const auto& c : cases) {
        settings = make();
        preferences.store.remove(AIProviderSettings::codexFolderBookmarkKey);
        if (c.stored) preferences.store.setValue(AIProviderSettings::codexFolderBookmarkKey, *c.stored);
        settings->restoreCodexAccountFolderAccess();
        EXPECT_EQ(settings->codexAccountFolderAccessGranted(), c.granted) << c.name;
        EXPECT_EQ(preferences.contains(AIProviderSettings::codexFolderBookmarkKey), c.kept) << c.name;
        if (c.granted) {
            EXPECT_EQ(settings->codexAccountFolderAccessURL(), codexFolder.string()) << c.name;
        }
    }
}

TEST_F(AIProviderSettingsTest, DetectsAndChecksTheToolsOnThisProcessPath) {
    const auto bin = makeFolder("bin");
    test::writeFakeTool(bin / "codex", fs::perms::owner_all,
                        "case \"$1\" in --version) echo 'codex-cli 9.1' ;; exec) echo 'Usage: codex exec [PROMPT]'; "
                        "echo '  -s, --sandbox <MODE>'; echo \"If '-' is used, instructions are read from stdin.\" ;; esac\n");
    test::ScopedEnvironmentVariable path("PATH", bin.string());

    // Nothing given: the settings look at this process's own environment and run the tools themselves.
    auto detecting = AIProviderSettings::create(mainThread.get_executor(), background.get_executor(), preferences,
                                                credentials, AIProviderSettings::Services{});
    detecting->setAIProviderMode(AIProviderMode::cliBridge);

    EXPECT_EQ(detecting->aiCLIAvailability().codexPath, (bin / "codex").string());
    EXPECT_TRUE(detecting->openAIProviderEnabled());
    EXPECT_EQ(detecting->aiCLIHealthChecks().at(AIProviderID::openAI).state, State::found);

    run(detecting->runAICLIQuickChecks());
    const auto codex = detecting->aiCLIHealthChecks().at(AIProviderID::openAI);
    EXPECT_EQ(codex.state, State::found);
    EXPECT_EQ(codex.version, "codex-cli 9.1");
    EXPECT_TRUE(codex.supportsNonInteractive);
    // Without bubblewrap the status also says that the tools would run unconfined.
    EXPECT_EQ(codex.message, AICLIBridgeProvider::sandboxExecutable()
                                 ? std::string("Mod non-interactiv detectat.")
                                 : "Mod non-interactiv detectat. Atentie: bubblewrap (bwrap) nu este instalat, deci "
                                   "CLI-ul ruleaza fara izolare. Instaleaza pachetul bubblewrap.");
}

TEST_F(AIProviderSettingsTest, QuickChecksStopWhenTheirOwnerIsGone) {
    installed = {"/opt/a/codex", "/opt/a/claude"};
    std::promise<void> started;
    std::promise<void> release;
    std::atomic<int> checks = 0;
    AIProviderSettings::Services services;
    services.detectTools = [this] { return installed; };
    services.toolChecks.quickHealthCheck = [&](AICLIToolKind, const std::string&) {
        ++checks;
        started.set_value();
        release.get_future().wait();
        return AICLIHealthCheckResult{};
    };
    auto owned = AIProviderSettings::create(mainThread.get_executor(), background.get_executor(), preferences,
                                            credentials, std::move(services));
    std::weak_ptr<AIProviderSettings> weak = owned;

    auto pending = asio::co_spawn(mainThread, owned->runAICLIQuickChecks(), asio::use_future);
    // Runs the coroutine up to its hand-over to the background thread, then waits for the check there.
    mainThread.poll();
    started.get_future().wait();
    owned.reset();
    release.set_value();
    mainThread.run();

    pending.get();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(checks, 1);
}

}  // namespace
}  // namespace kestrix
