#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/signals2/signal.hpp>

#include "ai/AIProviderConfiguration.hpp"
#include "model/LogRow.hpp"
#include "platform/PreferencesStore.hpp"
#include "state/AIProviderCredentialStore.hpp"
#include "ai/AICLIAvailability.hpp"
#include "ai/AICLIBridgeProvider.hpp"
#include "ai/AICLIHealthCheck.hpp"
#include "ai/AIWebProviders.hpp"

namespace kestrix {

// The AI routing settings, the providers' API-key flags, the state of the `codex` and `claude`
// tools and the remembered access to the user's ~/.codex folder. Main thread only; every change is
// announced through `changed`.
class AIProviderSettings : public std::enable_shared_from_this<AIProviderSettings> {
public:
    // What the folder chooser shows when access to ~/.codex is granted. It picks one existing
    // folder, shows hidden files and offers no new folder.
    struct CodexFolderChooserRequest {
        std::optional<std::string> startFolder;
        std::string confirmButton = "Grant";
        std::string message = "Alege folderul .codex din home pentru a folosi contul Codex CLI logat local.";

        friend bool operator==(const CodexFolderChooserRequest&, const CodexFolderChooserRequest&) = default;
    };

    // How far a cloud provider's saved API key is known to work: not yet, a request with it
    // succeeded, or one failed (why in `failure`). Held for this run only.
    struct APIKeyVerification {
        enum class State { unknown, verified, failed };

        State state = State::unknown;
        // The failed request's check (its outcome is never `accepted`).
        std::optional<AIAPIKeyCheck> failure;

        friend bool operator==(const APIKeyVerification&, const APIKeyVerification&) = default;
    };

    struct Services {
        // The application log; gets the one entry of a failed key save.
        std::function<void(AppLogEvent)> appendLog;
        // Empty: detection over this process's environment.
        std::function<AICLIAvailability()> detectTools;
        // Empty: the tools themselves are run.
        AICLIToolChecks toolChecks;
        // Modal; the chosen folder, or nothing when the user cancels. Empty: always cancelled.
        std::function<std::optional<std::string>(const CodexFolderChooserRequest&)> chooseCodexFolder;
        // Whether the tools can run confined. Empty: whether bubblewrap is installed.
        std::function<bool()> sandboxAvailable;
        // The text of a key in the user's language. Empty: the Romanian text.
        std::function<std::string(std::string_view)> localizedText;
    };

    // Added to a found tool's status when the tools would run without confinement.
    static constexpr const char* sandboxMissingKey = "aiCLI.health.sandboxMissing";

    static constexpr const char* defaultOpenAIModel = "gpt-5.2";
    static constexpr const char* defaultAnthropicModel = "claude-sonnet-4-20250514";
    static constexpr double fullTestTimeLimitSeconds = 45;

    static constexpr const char* modeKey = "app.preferences.ai.provider.mode";
    static constexpr const char* openAIEnabledKey = "app.preferences.ai.openai.enabled";
    static constexpr const char* anthropicEnabledKey = "app.preferences.ai.anthropic.enabled";
    static constexpr const char* openAIModelKey = "app.preferences.ai.openai.model";
    static constexpr const char* anthropicModelKey = "app.preferences.ai.anthropic.model";
    static constexpr const char* openAIAPIKeyConfiguredKey = "app.preferences.ai.openai.apiKeyConfigured";
    static constexpr const char* anthropicAPIKeyConfiguredKey = "app.preferences.ai.anthropic.apiKeyConfigured";
    static constexpr const char* featureRoutesKey = "app.preferences.ai.featureRoutes";
    static constexpr const char* codexFolderBookmarkKey = "app.preferences.ai.codex.accountFolderBookmark";

    // Background work (running a tool) goes to `background`; results come back to `mainThread`.
    static std::shared_ptr<AIProviderSettings> create(boost::asio::any_io_executor mainThread,
                                                      boost::asio::any_io_executor background,
                                                      PreferencesStore& preferences,
                                                      AIProviderCredentialStore& credentials, Services services);

    // Every feature to "auto", autocomplete to the local engine.
    static std::map<AIProviderFeature, AIProviderRoute> defaultFeatureRoutes();

    AIProviderMode aiProviderMode() const { return mode_; }
    bool openAIProviderEnabled() const { return openAIEnabled_; }
    bool anthropicProviderEnabled() const { return anthropicEnabled_; }
    const std::string& openAIModel() const { return openAIModel_; }
    const std::string& anthropicModel() const { return anthropicModel_; }
    const std::map<AIProviderFeature, AIProviderRoute>& aiFeatureRoutes() const { return featureRoutes_; }
    bool openAIAPIKeyConfigured() const { return openAIKeyConfigured_; }
    bool anthropicAPIKeyConfigured() const { return anthropicKeyConfigured_; }
    // `unknown` for the local provider and for a provider without a key.
    APIKeyVerification apiKeyVerification(AIProviderID provider) const;
    const AICLIAvailability& aiCLIAvailability() const { return availability_; }
    const std::map<AIProviderID, AICLIHealthCheckResult>& aiCLIHealthChecks() const { return healthChecks_; }
    const std::set<AIProviderID>& aiCLIHealthChecksInProgress() const { return checksInProgress_; }
    bool codexAccountFolderAccessGranted() const { return codexAccessGranted_; }
    const std::optional<std::string>& codexAccountFolderAccessURL() const { return codexAccessFolder_; }

    // Reads the stored settings; absent or unreadable values keep what is there. Never fails.
    void loadPreferences();
    // Writes the settings above (not the bookmark, never a key).
    void savePreferences();

    void setAIProviderMode(AIProviderMode mode);
    void setAIProviderEnabled(AIProviderID provider, bool enabled);
    void setAIProviderModel(const std::string& model, AIProviderID provider);
    void setAIFeatureRoute(AIProviderFeature feature, AIProviderRoute route);
    // False, with one log entry, when the secret store refuses the key.
    bool saveAIProviderAPIKey(const std::string& key, AIProviderID provider);
    // Writes the flag's own key, not the other settings.
    void setAIProviderAPIKeyConfigured(AIProviderID provider, bool configured);
    // The key flag and the provider switch go off even when the secret store refuses to delete the item;
    // that failure is logged and its reason returned.
    std::optional<std::string> removeAIProviderAPIKey(AIProviderID provider);
    // How an awaited key save ended.
    enum class APIKeySave { saved, refused, keyringNotAnswering };
    // The same save and removal for a secret store that can stall, without holding the main thread. The
    // save changes the flags only once the key is stored; the removal turns them off at once and gives, once
    // the store is done, the reason it could not delete the item (that the keyring did not answer included).
    // Both log a failure as the blocking calls do.
    boost::asio::awaitable<APIKeySave> awaitSaveAIProviderAPIKey(std::string key, AIProviderID provider);
    boost::asio::awaitable<std::optional<std::string>> awaitRemoveAIProviderAPIKey(AIProviderID provider);
    // True when the key store answers at once, so the blocking save and removal may be used.
    bool apiKeysAnswerAtOnce() const { return credentials_.answersAtOnce(); }
    // The outcome of a request made with `key`: `accepted` verifies the key, any other outcome fails it.
    // Ignored when `key` is no longer the provider's stored key (saved anew or removed meanwhile).
    void recordAPIKeyCheck(AIProviderID provider, const std::string& key, const AIAPIKeyCheck& check);

    // Detects both tools again, then rebuilds their status.
    void refreshAICLIAvailability();
    // A tool found at the same path keeps its last result; otherwise `found` or `missing`.
    void refreshAICLIHealthChecks();
    // Detects again, then the quick check of the Codex tool and after it of the Claude tool.
    boost::asio::awaitable<void> runAICLIQuickChecks();
    // The full test of one tool (openAI or anthropic), asking for ~/.codex access first for Codex.
    boost::asio::awaitable<AICLIHealthCheckResult> testAICLI(AIProviderID provider);

    // Only for openAI: asks for the ~/.codex folder and remembers it. True when it is readable.
    bool grantCodexAccountFolderAccess(AIProviderID provider);
    // Uses the remembered folder; a folder that no longer exists is forgotten.
    void restoreCodexAccountFolderAccess();
    void activateCodexAccountFolderAccess(const std::string& folder);
    // The user's home folder, nothing when blank.
    std::optional<std::string> defaultCodexFolderPanelURL() const;

    boost::signals2::signal<void()> changed;

    // Use create(): the checks hold the settings weakly.
    AIProviderSettings(boost::asio::any_io_executor mainThread, boost::asio::any_io_executor background,
                       PreferencesStore& preferences, AIProviderCredentialStore& credentials, Services services);

private:
    static boost::asio::awaitable<void> quickChecks(std::weak_ptr<AIProviderSettings> weak);
    static boost::asio::awaitable<AICLIHealthCheckResult> fullTest(std::weak_ptr<AIProviderSettings> weak,
                                                                   AIProviderID provider);

    const std::optional<std::string>& toolPath(AIProviderID provider) const;
    AICLIHealthCheckResult missingResult(AIProviderID provider) const;
    AICLIHealthCheckResult codexResult(AICLIHealthCheckResult::State state, std::string message) const;
    // A found tool's status says so when the tools would run unconfined.
    void noteSandbox(AICLIHealthCheckResult& result) const;
    // Filed under the provider that was checked, whatever the result names.
    void storeResult(AIProviderID provider, AICLIHealthCheckResult result);
    static boost::asio::awaitable<APIKeySave> settleAPIKeySave(std::weak_ptr<AIProviderSettings> weak,
                                                               boost::asio::awaitable<void> saving, AIProviderID provider);
    static boost::asio::awaitable<std::optional<std::string>> settleAPIKeyRemoval(
        std::weak_ptr<AIProviderSettings> weak, boost::asio::awaitable<std::optional<std::string>> removing);
    void logAPIKeyFailure(const char* message, const std::string& details);
    // The flags of a stored key, or of a removed one.
    void noteAPIKeySaved(AIProviderID provider);
    void noteAPIKeyRemoved(AIProviderID provider);
    // Back to `unknown`, without an announcement.
    void forgetAPIKeyVerification(AIProviderID provider);

    boost::asio::any_io_executor mainThread_;
    boost::asio::any_io_executor background_;
    PreferencesStore& preferences_;
    AIProviderCredentialStore& credentials_;
    Services services_;

    AIProviderMode mode_ = AIProviderMode::localOnly;
    bool openAIEnabled_ = false;
    bool anthropicEnabled_ = false;
    std::string openAIModel_ = defaultOpenAIModel;
    std::string anthropicModel_ = defaultAnthropicModel;
    std::map<AIProviderFeature, AIProviderRoute> featureRoutes_ = defaultFeatureRoutes();
    bool openAIKeyConfigured_ = false;
    bool anthropicKeyConfigured_ = false;
    std::map<AIProviderID, APIKeyVerification> keyVerifications_;
    AICLIAvailability availability_;
    std::map<AIProviderID, AICLIHealthCheckResult> healthChecks_;
    std::set<AIProviderID> checksInProgress_;
    bool codexAccessGranted_ = false;
    std::optional<std::string> codexAccessFolder_;
};

}  // namespace kestrix
