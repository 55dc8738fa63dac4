#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "ai/AICloudRedaction.hpp"
#include "ai/AIProvider.hpp"
#include "ai/AIWebProviders.hpp"
#include "ai/OnDeviceSuggestion.hpp"
#include "session/TerminalSessionViewModel.hpp"

namespace kestrix {

class Clipboard;

// What the assistant of a terminal session needs from outside the session.
struct AssistantServices {
    // Shows what would leave the machine and answers whether the user chose "Continue"; absent: refused.
    std::function<boost::asio::awaitable<bool>(AIProviderID, const AICloudRedactionResult&)> confirmCloudRequest;
    // The stored API key of a web back end.
    std::function<std::optional<std::string>(AIProviderID)> apiKey;
    // The same from a key store that can stall, without holding the session's thread; when present, a request
    // waits for it instead of calling `apiKey`. Ends with SecretStoreNotAnswering when the store gives up.
    std::function<boost::asio::awaitable<std::optional<std::string>>(AIProviderID)> awaitAPIKey;
    // What a finished request of a web back end tells about the key it was made with ("" when there
    // was none); not called for the command-line tools, nor for failures that tell nothing.
    std::function<void(AIProviderID, const std::string& key, const AIAPIKeyCheck&)> onAPIKeyChecked;
    // The web session of both web back ends; its blocking executor also runs the command-line tools.
    AIWebSession webSession;
    double cliTimeoutSeconds = 90;
    Clipboard* clipboard = nullptr;
    std::function<void()> beep;
    // The save panel of the transcript export: proposed name and starting folder in, chosen file out.
    std::function<std::optional<std::filesystem::path>(const std::string&, const std::filesystem::path&)> chooseExportFile;
    std::shared_ptr<OnDeviceLanguageModel> onDeviceModel = std::make_shared<UnavailableOnDeviceLanguageModel>();
    // The text of a localisation key in the application's language; absent: the key, which is the Romanian text.
    std::function<std::string(std::string_view)> localizedText;
};

// The body that answers a session's prompts: local answer, routing, redaction and consent, provider,
// fallback, on-device suggestion, the answer's lines and action, and the exchange.
TerminalSessionViewModel::AssistantBody makeAssistantBody(std::shared_ptr<const AssistantServices> services);

// The back end for a routed request. Throws AIProviderError.
std::unique_ptr<AIProvider> makeAIProvider(AIProviderID provider, const AIProviderConfiguration& configuration,
                                           const AssistantServices& services);
// The same with the web back end's key read already.
std::unique_ptr<AIProvider> makeAIProvider(AIProviderID provider, const AIProviderConfiguration& configuration,
                                           const AssistantServices& services, const std::optional<std::string>& apiKey);

// The consent dialog's preview of a redacted context.
std::string cloudConsentPreview(const LocalAIRequestContext& context);
// The host an exchange's card names, whoever answered (the mask is only for what leaves the machine): the
// trimmed host name, or "Local host".
std::string exchangeDisplayHostName(std::string_view hostName);
std::string semanticSuggestionResponse(std::string_view command);
std::string providerFallbackNotice(std::string_view message, const AIProviderConfiguration& configuration);
// "Anulat. Contextul nu a fost trimis catre <name>."
std::string cloudRequestDeclinedText(AIProviderID provider);
// Shown when the context cannot be masked: the request is blocked and nothing is sent.
std::string cloudRedactionFailedText(const AssistantServices& services);

// The session actions of an answer (search, copy, rerun, export, interrupt); the text to show.
std::string performAIAction(TerminalSessionViewModel& session, const std::optional<LocalAIResponse::Action>& action,
                            const std::string& message, const AssistantServices& services);
// The answer as AI lines: the first with the back end's name, the rest indented.
void appendAIMessage(TerminalSessionViewModel& session, std::string_view text, AIProviderID provider);
void copyLastCommand(TerminalSessionViewModel& session, const AssistantServices& services);
bool copyLastCommandOutput(TerminalSessionViewModel& session, const AssistantServices& services);
void exportTranscript(TerminalSessionViewModel& session, const AssistantServices& services);

}  // namespace kestrix
