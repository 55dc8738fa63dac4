#include "state/AIProviderSettings.hpp"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "platform/AwaitOn.hpp"
#include "platform/Text.hpp"
#include "state/AppStateDefaults.hpp"

namespace kestrix {

namespace {

namespace asio = boost::asio;
using State = AICLIHealthCheckResult::State;

constexpr const char* sandboxMissingRomanian =
    "Atentie: bubblewrap (bwrap) nu este instalat, deci CLI-ul ruleaza fara izolare. Instaleaza pachetul bubblewrap.";
constexpr const char* foundMessage = "CLI gasit. Apasa Test pentru verificare.";
constexpr const char* codexAccessNeededMessage =
    "Codex CLI are nevoie de acces la ~/.codex. Apasa Grant si alege folderul .codex.";
constexpr const char* wrongCodexFolderMessage = "Alege exact folderul ~/.codex pentru Codex CLI.";
constexpr const char* codexBookmarkFailedMessage = "Nu am putut salva accesul la ~/.codex: ";
constexpr const char* codexAccessGrantedMessage = "Acces la ~/.codex acordat. Ruleaza Test pentru verificare.";
constexpr const char* codexStillUnreadableMessage = "Bookmark salvat, dar ~/.codex inca nu este accesibil.";

constexpr AIProviderID cliProviders[] = {AIProviderID::openAI, AIProviderID::anthropic};

AICLIToolKind toolKind(AIProviderID provider) {
    return provider == AIProviderID::anthropic ? AICLIToolKind::claudeCode : AICLIToolKind::codex;
}

// Runs a blocking call on `background`, then resumes the awaiting coroutine on its own executor.
template <typename Result>
auto inBackground(asio::any_io_executor background, std::function<Result()> work) {
    return asio::async_initiate<const asio::use_awaitable_t<>, void(Result)>(
        [background](auto handler, std::function<Result()> work) {
            asio::post(background, [handler = std::move(handler), work = std::move(work)]() mutable {
                auto result = work();
                const auto resumeOn = asio::get_associated_executor(handler);
                asio::dispatch(resumeOn, [handler = std::move(handler), result = std::move(result)]() mutable {
                    std::move(handler)(std::move(result));
                });
            });
        },
        asio::use_awaitable, std::move(work));
}

std::vector<std::uint8_t> utf8Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The folder as this platform remembers it: its absolute path, valid only while it is a folder.
std::optional<std::string> resolvedFolder(const std::vector<std::uint8_t>& bookmark) {
    const std::string path(bookmark.begin(), bookmark.end());
    if (!path.starts_with('/') || !text::isValidUTF8(path)) return std::nullopt;
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) return std::nullopt;
    return path;
}

}  // namespace

std::shared_ptr<AIProviderSettings> AIProviderSettings::create(asio::any_io_executor mainThread,
                                                               asio::any_io_executor background,
                                                               PreferencesStore& preferences,
                                                               AIProviderCredentialStore& credentials, Services services) {
    return std::make_shared<AIProviderSettings>(std::move(mainThread), std::move(background), preferences, credentials,
                                                std::move(services));
}

AIProviderSettings::AIProviderSettings(asio::any_io_executor mainThread, asio::any_io_executor background,
                                       PreferencesStore& preferences, AIProviderCredentialStore& credentials,
                                       Services services)
    : mainThread_(std::move(mainThread)),
      background_(std::move(background)),
      preferences_(preferences),
      credentials_(credentials),
      services_(std::move(services)) {
    auto& checks = services_.toolChecks;
    if (!checks.quickHealthCheck) checks.quickHealthCheck = &AICLIBridgeProvider::quickHealthCheck;
    if (!checks.runHealthCheck) checks.runHealthCheck = &AICLIBridgeProvider::runHealthCheck;
    if (!services_.sandboxAvailable) {
        services_.sandboxAvailable = [] { return AICLIBridgeProvider::sandboxExecutable().has_value(); };
    }
    if (!services_.localizedText) {
        services_.localizedText = [](std::string_view key) {
            return key == sandboxMissingKey ? std::string(sandboxMissingRomanian) : std::string(key);
        };
    }
}

std::map<AIProviderFeature, AIProviderRoute> AIProviderSettings::defaultFeatureRoutes() { return defaultAIFeatureRoutes(); }

void AIProviderSettings::loadPreferences() {
    if (const auto stored = preferences_.string(modeKey)) {
        if (const auto mode = fromRawValue<AIProviderMode>(*stored)) mode_ = *mode;
    }
    if (preferences_.contains(openAIEnabledKey)) openAIEnabled_ = preferences_.boolean(openAIEnabledKey);
    if (preferences_.contains(anthropicEnabledKey)) anthropicEnabled_ = preferences_.boolean(anthropicEnabledKey);
    // A blank name keeps the default; any other is taken as stored.
    for (auto [key, model] : {std::pair{openAIModelKey, &openAIModel_}, std::pair{anthropicModelKey, &anthropicModel_}}) {
        const auto stored = preferences_.string(key);
        if (stored && !text::trimmingWhitespaceAndNewlines(*stored).empty()) *model = *stored;
    }
    // Settings from before the flags existed count a key as configured when the provider is on.
    openAIKeyConfigured_ = preferences_.contains(openAIAPIKeyConfiguredKey) ? preferences_.boolean(openAIAPIKeyConfiguredKey)
                                                                           : openAIEnabled_;
    anthropicKeyConfigured_ = preferences_.contains(anthropicAPIKeyConfiguredKey)
                                  ? preferences_.boolean(anthropicAPIKeyConfiguredKey)
                                  : anthropicEnabled_;
    if (const auto data = preferences_.data(featureRoutesKey)) {
        const auto json = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
        if (json.is_object()) {
            auto routes = defaultFeatureRoutes();
            for (const auto& [name, value] : json.items()) {
                if (!value.is_string()) continue;
                const auto feature = fromRawValue<AIProviderFeature>(name);
                const auto route = fromRawValue<AIProviderRoute>(value.get_ref<const std::string&>());
                if (feature && route) routes[*feature] = *route;
            }
            featureRoutes_ = std::move(routes);
        }
    }
    changed();
}

void AIProviderSettings::savePreferences() {
    preferences_.setValue(modeKey, std::string(rawValue(mode_)));
    preferences_.setValue(openAIEnabledKey, openAIEnabled_);
    preferences_.setValue(anthropicEnabledKey, anthropicEnabled_);
    preferences_.setValue(openAIModelKey, openAIModel_);
    preferences_.setValue(anthropicModelKey, anthropicModel_);
    preferences_.setValue(openAIAPIKeyConfiguredKey, openAIKeyConfigured_);
    preferences_.setValue(anthropicAPIKeyConfiguredKey, anthropicKeyConfigured_);
    nlohmann::json routes = nlohmann::json::object();
    for (const auto& [feature, route] : featureRoutes_) routes[std::string(rawValue(feature))] = rawValue(route);
    preferences_.setValue(featureRoutesKey, utf8Bytes(routes.dump()));
}

void AIProviderSettings::setAIProviderMode(AIProviderMode mode) {
    // Entering the bridge mode always looks for the tools again, even when it is the mode already.
    if (mode == AIProviderMode::cliBridge) refreshAICLIAvailability();
    if (mode == mode_) return;
    mode_ = mode;
    if (mode == AIProviderMode::cliBridge) {
        if (availability_.codexPath) openAIEnabled_ = true;
        if (availability_.claudePath) anthropicEnabled_ = true;
    }
    savePreferences();
    changed();
}

void AIProviderSettings::setAIProviderEnabled(AIProviderID provider, bool enabled) {
    if (provider == AIProviderID::local) return;
    bool& flag = provider == AIProviderID::openAI ? openAIEnabled_ : anthropicEnabled_;
    if (flag == enabled) return;
    flag = enabled;
    savePreferences();
    changed();
}

void AIProviderSettings::setAIProviderModel(const std::string& model, AIProviderID provider) {
    if (provider == AIProviderID::local) return;
    std::string name(text::trimmingWhitespaceAndNewlines(model));
    if (name.empty()) name = provider == AIProviderID::openAI ? defaultOpenAIModel : defaultAnthropicModel;
    std::string& current = provider == AIProviderID::openAI ? openAIModel_ : anthropicModel_;
    if (current == name) return;
    current = std::move(name);
    savePreferences();
    changed();
}

void AIProviderSettings::setAIFeatureRoute(AIProviderFeature feature, AIProviderRoute route) {
    auto routes = featureRoutes_;
    routes[feature] = route;
    if (routes == featureRoutes_) return;
    featureRoutes_ = std::move(routes);
    savePreferences();
    changed();
}

void AIProviderSettings::logAPIKeyFailure(const char* message, const std::string& details) {
    if (!services_.appendLog) return;
    AppLogEvent event;
    event.source = "AI Providers";
    event.level = LogRow::Level::err;
    event.category = LogRow::Category::app;
    event.message = message;
    event.details = details;
    services_.appendLog(std::move(event));
}

void AIProviderSettings::noteAPIKeySaved(AIProviderID provider) {
    // A new key has not been tried yet; the announcement below covers this change too.
    forgetAPIKeyVerification(provider);
    setAIProviderAPIKeyConfigured(provider, true);
    if (provider != AIProviderID::local) setAIProviderEnabled(provider, true);
}

bool AIProviderSettings::saveAIProviderAPIKey(const std::string& key, AIProviderID provider) {
    try {
        credentials_.saveAPIKey(key, provider);
    } catch (const AIProviderCredentialStoreError& error) {
        logAPIKeyFailure("AI provider API key save failed", error.what());
        return false;
    }
    noteAPIKeySaved(provider);
    return true;
}

asio::awaitable<AIProviderSettings::APIKeySave> AIProviderSettings::awaitSaveAIProviderAPIKey(std::string key,
                                                                                              AIProviderID provider) {
    auto saving = credentials_.awaitSaveAPIKey(std::move(key), provider);
    return settleAPIKeySave(weak_from_this(), std::move(saving), provider);
}

asio::awaitable<AIProviderSettings::APIKeySave> AIProviderSettings::settleAPIKeySave(std::weak_ptr<AIProviderSettings> weak,
                                                                                     asio::awaitable<void> saving,
                                                                                     AIProviderID provider) {
    std::optional<std::string> failure;
    bool notAnswering = false;
    try {
        co_await std::move(saving);
    } catch (const SecretStoreNotAnswering&) {
        notAnswering = true;
    } catch (const AIProviderCredentialStoreError& error) {
        failure = error.what();
    }
    const auto self = weak.lock();
    if (!self) co_return notAnswering ? APIKeySave::keyringNotAnswering : failure ? APIKeySave::refused : APIKeySave::saved;
    if (notAnswering) {
        const AIProviderCredentialStoreError error(provider, self->services_.localizedText("keyring.notAnswering"));
        self->logAPIKeyFailure("AI provider API key save failed", error.what());
        co_return APIKeySave::keyringNotAnswering;
    }
    if (failure) {
        self->logAPIKeyFailure("AI provider API key save failed", *failure);
        co_return APIKeySave::refused;
    }
    self->noteAPIKeySaved(provider);
    co_return APIKeySave::saved;
}

void AIProviderSettings::setAIProviderAPIKeyConfigured(AIProviderID provider, bool configured) {
    if (provider == AIProviderID::local) return;
    const bool openAI = provider == AIProviderID::openAI;
    (openAI ? openAIKeyConfigured_ : anthropicKeyConfigured_) = configured;
    preferences_.setValue(openAI ? openAIAPIKeyConfiguredKey : anthropicAPIKeyConfiguredKey, configured);
    changed();
}

void AIProviderSettings::noteAPIKeyRemoved(AIProviderID provider) {
    forgetAPIKeyVerification(provider);
    setAIProviderAPIKeyConfigured(provider, false);
    setAIProviderEnabled(provider, false);
}

std::optional<std::string> AIProviderSettings::removeAIProviderAPIKey(AIProviderID provider) {
    if (provider == AIProviderID::local) return std::nullopt;
    auto failure = credentials_.deleteAPIKey(provider);
    if (failure) logAPIKeyFailure("AI provider API key removal failed", *failure);
    noteAPIKeyRemoved(provider);
    return failure;
}

asio::awaitable<std::optional<std::string>> AIProviderSettings::awaitRemoveAIProviderAPIKey(AIProviderID provider) {
    if (provider == AIProviderID::local) return settleAPIKeyRemoval({}, credentials_.awaitDeleteAPIKey(provider));
    auto removing = credentials_.awaitDeleteAPIKey(provider);
    noteAPIKeyRemoved(provider);
    return settleAPIKeyRemoval(weak_from_this(), std::move(removing));
}

asio::awaitable<std::optional<std::string>> AIProviderSettings::settleAPIKeyRemoval(
    std::weak_ptr<AIProviderSettings> weak, asio::awaitable<std::optional<std::string>> removing) {
    std::optional<std::string> failure;
    bool notAnswering = false;
    try {
        failure = co_await std::move(removing);
    } catch (const SecretStoreNotAnswering&) {
        notAnswering = true;
    }
    const auto self = weak.lock();
    if (!self) co_return failure;
    if (notAnswering) failure = self->services_.localizedText("keyring.notAnswering");
    if (failure) self->logAPIKeyFailure("AI provider API key removal failed", *failure);
    co_return failure;
}

AIProviderSettings::APIKeyVerification AIProviderSettings::apiKeyVerification(AIProviderID provider) const {
    const bool configured = provider == AIProviderID::openAI      ? openAIKeyConfigured_
                            : provider == AIProviderID::anthropic ? anthropicKeyConfigured_
                                                                  : false;
    if (!configured) return {};
    const auto found = keyVerifications_.find(provider);
    return found == keyVerifications_.end() ? APIKeyVerification{} : found->second;
}

void AIProviderSettings::recordAPIKeyCheck(AIProviderID provider, const std::string& key, const AIAPIKeyCheck& check) {
    if (provider == AIProviderID::local) return;
    // A store that can stall is not asked here: the request that made the check left its key in the cache.
    const auto stored = credentials_.answersAtOnce() ? credentials_.apiKey(provider) : credentials_.cachedAPIKey(provider);
    if (stored.value_or("") != key) return;
    APIKeyVerification verification;
    if (check.outcome == AIAPIKeyCheck::Outcome::accepted) {
        verification.state = APIKeyVerification::State::verified;
    } else {
        verification.state = APIKeyVerification::State::failed;
        verification.failure = check;
        // A service may quote the key it refused; the settings show it masked.
        constexpr std::string_view masked = "[REDACTED]";
        auto& detail = verification.failure->detail;
        for (auto at = key.empty() ? std::string::npos : detail.find(key); at != std::string::npos;
             at = detail.find(key, at + masked.size())) {
            detail.replace(at, key.size(), masked);
        }
    }
    auto& current = keyVerifications_[provider];
    if (current == verification) return;
    current = std::move(verification);
    changed();
}

void AIProviderSettings::forgetAPIKeyVerification(AIProviderID provider) { keyVerifications_.erase(provider); }

const std::optional<std::string>& AIProviderSettings::toolPath(AIProviderID provider) const {
    return provider == AIProviderID::anthropic ? availability_.claudePath : availability_.codexPath;
}

AICLIHealthCheckResult AIProviderSettings::missingResult(AIProviderID provider) const {
    AICLIHealthCheckResult result;
    result.providerID = provider;
    result.state = State::missing;
    result.message = provider == AIProviderID::anthropic ? "Claude Code CLI nu este gasit." : "Codex CLI nu este gasit.";
    return result;
}

AICLIHealthCheckResult AIProviderSettings::codexResult(State state, std::string message) const {
    AICLIHealthCheckResult result;
    result.providerID = AIProviderID::openAI;
    result.state = state;
    result.executablePath = availability_.codexPath;
    result.message = std::move(message);
    return result;
}

void AIProviderSettings::noteSandbox(AICLIHealthCheckResult& result) const {
    if (result.state != State::missing && !services_.sandboxAvailable()) {
        result.message += " " + services_.localizedText(sandboxMissingKey);
    }
}

void AIProviderSettings::storeResult(AIProviderID provider, AICLIHealthCheckResult result) {
    noteSandbox(result);
    healthChecks_.insert_or_assign(provider, std::move(result));
    changed();
}

void AIProviderSettings::refreshAICLIAvailability() {
    availability_ = services_.detectTools ? services_.detectTools()
                                          : AICLIAvailability::detect(currentProcessEnvironment());
    refreshAICLIHealthChecks();
}

void AIProviderSettings::refreshAICLIHealthChecks() {
    for (const auto provider : cliProviders) {
        const auto& path = toolPath(provider);
        if (!path) {
            healthChecks_.insert_or_assign(provider, missingResult(provider));
            continue;
        }
        const auto known = healthChecks_.find(provider);
        if (known != healthChecks_.end() && known->second.executablePath == path) continue;
        AICLIHealthCheckResult result;
        result.providerID = provider;
        result.state = State::found;
        result.executablePath = path;
        result.message = foundMessage;
        noteSandbox(result);
        healthChecks_.insert_or_assign(provider, std::move(result));
    }
    changed();
}

asio::awaitable<void> AIProviderSettings::runAICLIQuickChecks() {
    return awaitOn(mainThread_, quickChecks(weak_from_this()));
}

asio::awaitable<void> AIProviderSettings::quickChecks(std::weak_ptr<AIProviderSettings> weak) {
    auto self = weak.lock();
    if (!self) co_return;
    self->refreshAICLIAvailability();
    // One tool at a time: the second starts once the first one's result is in.
    for (const auto provider : cliProviders) {
        const auto path = self->toolPath(provider);
        if (!path) {
            self->storeResult(provider, self->missingResult(provider));
            continue;
        }
        self->checksInProgress_.insert(provider);
        self->changed();
        const auto background = self->background_;
        auto check = self->services_.toolChecks.quickHealthCheck;
        self.reset();
        // A named function: GCC 12 mishandles lambda temporaries inside a co_await expression.
        std::function<AICLIHealthCheckResult()> work = [check, provider, path = *path] {
            return check(toolKind(provider), path);
        };
        auto result = co_await inBackground(background, std::move(work));
        self = weak.lock();
        if (!self) co_return;
        self->checksInProgress_.erase(provider);
        self->storeResult(provider, std::move(result));
    }
}

asio::awaitable<AICLIHealthCheckResult> AIProviderSettings::testAICLI(AIProviderID provider) {
    if (provider == AIProviderID::local) throw std::invalid_argument("the local provider has no command-line tool");
    return awaitOn(mainThread_, fullTest(weak_from_this(), provider));
}

asio::awaitable<AICLIHealthCheckResult> AIProviderSettings::fullTest(std::weak_ptr<AIProviderSettings> weak,
                                                                     AIProviderID provider) {
    auto self = weak.lock();
    if (!self) throw std::system_error(make_error_code(asio::error::operation_aborted));
    self->refreshAICLIAvailability();
    const auto path = self->toolPath(provider);
    if (!path) {
        auto missing = self->missingResult(provider);
        self->storeResult(provider, missing);
        co_return missing;
    }
    if (provider == AIProviderID::openAI) {
        if (!self->codexAccessGranted_) self->restoreCodexAccountFolderAccess();
        if (!self->codexAccessGranted_ && !self->grantCodexAccountFolderAccess(AIProviderID::openAI)) {
            auto refused = self->codexResult(State::failed, codexAccessNeededMessage);
            self->storeResult(provider, refused);
            co_return refused;
        }
    }
    self->checksInProgress_.insert(provider);
    self->changed();
    const auto background = self->background_;
    auto check = self->services_.toolChecks.runHealthCheck;
    self.reset();
    std::function<AICLIHealthCheckResult()> work = [check, provider, path = *path] {
        return check(toolKind(provider), path, fullTestTimeLimitSeconds);
    };
    auto result = co_await inBackground(background, std::move(work));
    if ((self = weak.lock())) {
        self->checksInProgress_.erase(provider);
        self->storeResult(provider, result);
    }
    co_return result;
}

std::optional<std::string> AIProviderSettings::defaultCodexFolderPanelURL() const {
    const std::string home(text::trimmingWhitespaceAndNewlines(userHomeDirectory(currentProcessEnvironment())));
    if (home.empty()) return std::nullopt;
    return home;
}

bool AIProviderSettings::grantCodexAccountFolderAccess(AIProviderID provider) {
    if (provider != AIProviderID::openAI) return false;
    CodexFolderChooserRequest request;
    request.startFolder = defaultCodexFolderPanelURL();
    const auto chosen = services_.chooseCodexFolder ? services_.chooseCodexFolder(request) : std::nullopt;
    if (!chosen || chosen->empty()) return false;

    std::error_code error;
    const auto absolute = std::filesystem::absolute(*chosen, error);
    const auto folder = standardizedPath(error ? *chosen : absolute.string(), userHomeDirectory(currentProcessEnvironment()));
    if (folder.substr(folder.rfind('/') + 1) != ".codex") {
        storeResult(AIProviderID::openAI, codexResult(State::failed, wrongCodexFolderMessage));
        return false;
    }
    // This platform has no sandbox: the remembered form of the folder is its path, and it must be one.
    if (!std::filesystem::is_directory(folder, error)) {
        const auto reason = error ? error.message() : std::make_error_code(std::errc::not_a_directory).message();
        storeResult(AIProviderID::openAI, codexResult(State::failed, codexBookmarkFailedMessage + reason));
        return false;
    }
    preferences_.setValue(codexFolderBookmarkKey, utf8Bytes(folder));
    activateCodexAccountFolderAccess(folder);
    const auto* message = codexAccessGranted_ ? codexAccessGrantedMessage : codexStillUnreadableMessage;
    storeResult(AIProviderID::openAI, codexResult(State::found, message));
    return codexAccessGranted_;
}

void AIProviderSettings::restoreCodexAccountFolderAccess() {
    const auto bookmark = preferences_.data(codexFolderBookmarkKey);
    const auto folder = bookmark ? resolvedFolder(*bookmark) : std::nullopt;
    if (!folder) {
        if (bookmark) preferences_.remove(codexFolderBookmarkKey);
        codexAccessGranted_ = false;
        changed();
        return;
    }
    activateCodexAccountFolderAccess(*folder);
}

void AIProviderSettings::activateCodexAccountFolderAccess(const std::string& folder) {
    codexAccessFolder_ = folder;
    codexAccessGranted_ = ::access(folder.c_str(), R_OK) == 0;
    changed();
}

}  // namespace kestrix
