/*
 * Turns a prompt into an answered exchange: it builds the request context, works out a local
 * answer, picks a route and shows the result in the session. The local answer comes first on each
 * route, because its action helps to choose the feature and its message backs up a failed remote
 * back end. A remote route redacts the context, asks for consent, reads the key if the back end is
 * a web one, sends the request and then either shows the answer or falls back. The coroutine
 * shares the session with later prompts, so it compares its request generation after each wait and
 * gives up once a newer one has begun. The remaining functions build back ends, compose the shown
 * texts and carry out the actions an answer can ask for.
 */
#include "session/AssistantRequestFlow.hpp"

#include <utility>
#include <vector>

#include "ai/AICLIBridgeAIProvider.hpp"
#include "ai/AIProviderError.hpp"
#include "ai/LocalAIEngine.hpp"
#include "ai/LocalAIEngineText.hpp"
#include "ai/SemanticSuggestion.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/AwaitOn.hpp"
#include "platform/Clipboard.hpp"
#include "platform/Paths.hpp"
#include "platform/SecretStore.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace asio = boost::asio;

namespace {

using Exchange = TerminalSessionViewModel::AIExchange;
using ActionCase = LocalAIResponse::Action::Case;

// The creation time is taken when the answer is ready, not when the prompt was entered. Callers
// pass the prompt as typed, even where a rewritten security check was what got asked.
Exchange makeExchange(const std::string& prompt, std::string response, std::optional<LocalAIResponse::Action> action,
                      AIProviderID provider, std::string providerName, std::optional<std::string> model,
                      std::string displayHost) {
    Exchange exchange;
    exchange.id = UUID::random();
    exchange.prompt = prompt;
    exchange.response = std::move(response);
    exchange.action = std::move(action);
    exchange.providerID = provider;
    exchange.providerName = std::move(providerName);
    exchange.model = std::move(model);
    exchange.displayHostName = std::move(displayHost);
    exchange.createdAt = Date::now();
    return exchange;
}

bool isDraft(const std::optional<LocalAIResponse::Action>& action) {
    return action && action->actionCase() == ActionCase::draftCommand;
}

// Step "show and act": a draft stays for insertion, any other action runs and its status is shown.
std::pair<std::string, std::optional<LocalAIResponse::Action>> showAndAct(TerminalSessionViewModel& session,
                                                                          const std::string& message,
                                                                          const std::optional<LocalAIResponse::Action>& action,
                                                                          AIProviderID provider,
                                                                          const AssistantServices& services) {
    // The draft goes back with the message so that the exchange can carry it; nothing is executed
    // on this path.
    if (isDraft(action)) {
        appendAIMessage(session, message, provider);
        return {message, action};
    }
    // The action has to run before the line is appended, because its status can replace the
    // message: a search answers with its match count. The empty action in the result keeps the
    // exchange from carrying something that has already been done.
    auto shown = performAIAction(session, action, message, services);
    appendAIMessage(session, shown, provider);
    return {std::move(shown), std::nullopt};
}

// Wraps the synchronous redaction in a coroutine so that awaitOn can run it on another executor.
// The parameters are taken by value, so the frame owns them while it runs there, and an exception
// from redact comes out at the caller's co_await.
asio::awaitable<AICloudRedactionResult> redactOn(LocalAIRequestContext context, std::vector<std::string> users) {
    co_return AICloudRedactionResult::redact(context, users);
}

// The key of a web back end, awaited when the key store can stall.
asio::awaitable<std::optional<std::string>> readAPIKey(std::shared_ptr<const AssistantServices> services,
                                                       AIProviderID provider) {
    // The awaitable reader wins when both readers are set. With neither set the result is empty,
    // which makeAIProvider turns into a missing key error.
    if (services->awaitAPIKey) {
        auto reading = services->awaitAPIKey(provider);
        co_return co_await std::move(reading);
    }
    co_return services->apiKey ? services->apiKey(provider) : std::nullopt;
}

// The result is empty when no context can be built or when a newer prompt takes over during a
// wait. Parameters are values and shared pointers because the frame outlives the call that made it
// and must keep session and services alive across each suspension.
asio::awaitable<std::optional<Exchange>> answerPrompt(std::shared_ptr<const AssistantServices> services,
                                                      std::shared_ptr<TerminalSessionViewModel> session, std::string prompt,
                                                      LocalAIConfiguration localConfiguration,
                                                      AIProviderConfiguration providerConfiguration) {
    auto built = session->makeLocalAIRequestContext(prompt);
    // Leaves before a generation is taken, so a prompt without a context does not begin a request.
    if (!built) co_return std::nullopt;
    const auto context = *built;
    const auto generation = session->beginAssistantRequest();
    const auto current = [&] { return session->isCurrentAssistantRequest(generation); };
    const std::vector<std::string> knownUsers{session->host().user};
    // Local exchanges feed the training capture when it is on, with the answer as it was before its action ran.
    const auto kept = [&](Exchange exchange, std::string message, std::optional<LocalAIResponse::Action> action) {
        // Exchanges of other providers pass through unchanged, so callers can wrap an exchange
        // without testing who answered it.
        if (localConfiguration.collectTrainingExamples && exchange.providerID == AIProviderID::local &&
            session->onLocalAITrainingExample()) {
            LocalAIResponse answer;
            answer.message = std::move(message);
            answer.action = std::move(action);
            // The example pairs the untouched answer with the text that was shown. When capture
            // yields nothing, nothing is reported.
            if (auto example = LocalAITrainingExample::capture(context.prompt, answer, exchange.response, context)) {
                session->onLocalAITrainingExample()(*example);
            }
        }
        return exchange;
    };

    const auto inLanguage = [&](std::string message) {
        if (localConfiguration.responseLanguage == LocalAIResponseLanguage::romanian) return message;
        return LocalAIEngine::translateMessage(LocalAIEngine::translationPhrases(), message);
    };
    // Computed from the prompt as typed and needed on every route: the action feeds the choice of
    // feature, and message and action serve as the fallback when a back end fails.
    auto local = LocalAIEngine::respond(context, localConfiguration);
    local.message = inLanguage(std::move(local.message));
    // A request that names a destructive command is routed and asked as the security check of that command,
    // and whatever route answers it, the card carries the local risk analysis as well.
    const auto namedDestructive = LocalAIEngine::namedDestructiveCommand(context.prompt);
    // Stays empty when no destructive command is named; withRisk then returns its text unchanged.
    // Otherwise a text "A" with the report "R" becomes "A", a blank line and "R".
    const auto risk = namedDestructive ? inLanguage(LocalAIEngine::securityCheckReport(namedDestructive)) : std::string();
    // A separate copy, so context keeps the typed prompt for the exchange, the training capture
    // and the suggestions. If the command found is "rm -rf build", asked.prompt becomes
    // "/security-check rm -rf build", and that is what gets routed, redacted and sent.
    auto asked = context;
    if (namedDestructive) asked.prompt = "/security-check " + *namedDestructive;
    const auto withRisk = [&](std::string text) { return namedDestructive ? text + "\n\n" + risk : text; };
    const auto feature = inferFeature(asked.prompt, local.action);
    const AIProviderRequest localRequest{asked.prompt, feature, asked, localConfiguration};
    const auto decision = decideRoute(localRequest, providerConfiguration);

    // A blocked request ends before redaction or any key is touched. The reason is shown under the
    // provider that was decided on, and no action runs.
    if (decision.blockedReason) {
        const auto text = withRisk(*decision.blockedReason);
        appendAIMessage(*session, text, decision.providerID);
        co_return kept(makeExchange(context.prompt, text, std::nullopt, decision.providerID,
                                    std::string(displayName(decision.providerID)),
                                    providerModelName(providerConfiguration, decision.providerID),
                                    exchangeDisplayHostName(context.hostName)),
                       text, std::nullopt);
    }

    if (decision.providerID != AIProviderID::local) {
        const auto provider = decision.providerID;
        // Empty stands for a failed redaction. The catch below leaves it so and the failure is
        // reported after the generation check, so an outdated request adds no line to the session.
        // Exceptions of other types leave the coroutine.
        std::optional<AICloudRedactionResult> redaction;
        try {
            redaction = co_await awaitOn(services->webSession.blockingExecutor, redactOn(asked, knownUsers));
        } catch (const AICloudRedactionError&) {
        }
        if (!current()) co_return std::nullopt;
        // Without a redacted context there is nothing that may be sent, so the request stops here
        // and the answer is labelled as local. It bypasses kept, so this failure does not become a
        // training example.
        if (!redaction) {
            const auto text = withRisk(cloudRedactionFailedText(*services));
            appendAIMessage(*session, text, AIProviderID::local);
            co_return makeExchange(context.prompt, text, std::nullopt, AIProviderID::local, "Local AI", std::nullopt,
                                   exchangeDisplayHostName(context.hostName));
        }
        // Starts as a refusal: when no confirmation callback is set, the request counts as
        // declined.
        bool consented = false;
        if (services->confirmCloudRequest) consented = co_await services->confirmCloudRequest(provider, *redaction);
        if (!current()) co_return std::nullopt;
        if (!consented) {
            const auto text = withRisk(cloudRequestDeclinedText(provider));
            appendAIMessage(*session, text, AIProviderID::local);
            co_return kept(makeExchange(context.prompt, text, std::nullopt, AIProviderID::local, "Local AI", std::nullopt,
                                        exchangeDisplayHostName(context.hostName)),
                           text, std::nullopt);
        }
        std::optional<AIProviderResponse> answered;
        std::string failure;
        // Every mode except the CLI bridge needs a key; the bridge skips both the key store and
        // the key report.
        const bool web = providerConfiguration.mode != AIProviderMode::cliBridge;
        // The key the back end is made with below. Only the request waits for the key store, never the
        // session's thread; a store that does not answer fails the request with its own reason.
        std::optional<std::string> sentKey;
        // Skips building the back end, so the failure text set in the catch survives and no
        // verdict about the key is reported.
        bool keyUnanswered = false;
        if (web) {
            try {
                auto reading = readAPIKey(services, provider);
                sentKey = co_await std::move(reading);
            } catch (const SecretStoreNotAnswering&) {
                keyUnanswered = true;
                failure = services->localizedText ? services->localizedText("keyring.notAnswering")
                                                  : std::string("keyring.notAnswering");
            }
            if (!current()) co_return std::nullopt;
        }
        // Empty means the exchange said nothing about the key, and then the callback further down
        // is not called.
        std::optional<AIAPIKeyCheck> keyCheck;
        if (!keyUnanswered) {
            try {
                // Built inside the try so that a missing key or CLI path ends as a failure text
                // like any failed request. Passing sentKey avoids a second read of the store and
                // makes the key reported below the one the back end was made with.
                auto backEnd = makeAIProvider(provider, providerConfiguration, *services, sentKey);
                // Prompt and context both come from the redaction result; using asked here would
                // send the unmasked text.
                AIProviderRequest request{redaction->context.prompt, feature, redaction->context, localConfiguration};
                answered = co_await backEnd->respond(std::move(request));
                keyCheck = AIAPIKeyCheck{AIAPIKeyCheck::Outcome::accepted, {}};
            } catch (const boost::system::system_error& error) {
                // Cancellation must end the coroutine instead of producing a fallback answer. This
                // handler has to stand before the one for std::exception, which is a base of
                // system_error and would swallow the abort.
                if (error.code() == asio::error::operation_aborted) throw;
                // A transport error tells nothing about the key, so keyCheck stays empty here,
                // unlike in the next handler.
                failure = error.what();
            } catch (const std::exception& error) {
                failure = error.what();
                keyCheck = apiKeyCheckOfFailure(error);
            }
        }
        // What the key did holds whether or not this answer is still wanted.
        if (web && keyCheck && services->onAPIKeyChecked) {
            services->onAPIKeyChecked(provider, sentKey.value_or(""), *keyCheck);
        }
        // A newer prompt of this session has taken over: this answer is no longer asked for.
        if (!current()) co_return std::nullopt;
        if (answered) {
            // The local risk analysis stands above the back end's answer.
            const auto message = namedDestructive ? risk + "\n\n" + answered->message : answered->message;
            // The user sees the message with the risk report on top, while kept receives the back
            // end's own message and the action as it was before it ran.
            auto [shown, action] = showAndAct(*session, message, answered->action, answered->providerID, *services);
            co_return kept(makeExchange(context.prompt, std::move(shown), std::move(action), answered->providerID,
                                        answered->providerName, answered->model,
                                        exchangeDisplayHostName(context.hostName)),
                           answered->message, answered->action);
        }
        // This mode allows no local substitute: the failure itself becomes the answer, shown under
        // the chosen provider, and the local action does not run.
        if (providerConfiguration.mode == AIProviderMode::cloudOnly) {
            failure = withRisk(std::move(failure));
            appendAIMessage(*session, failure, provider);
            co_return makeExchange(context.prompt, failure, std::nullopt, provider,
                                   provider == AIProviderID::anthropic ? "Anthropic / Claude" : "OpenAI",
                                   providerModelName(providerConfiguration, provider), exchangeDisplayHostName(context.hostName));
        }
        // The local message can repeat details from the context, so it is masked as well. If
        // masking fails the text is dropped, and providerFallbackNotice then returns the bare
        // notice.
        std::string redactedLocal;
        try {
            redactedLocal = redactCloudText(local.message, context, knownUsers);
        } catch (const AICloudRedactionError&) {
            redactedLocal.clear();
        }
        const auto fallback = providerFallbackNotice(redactedLocal, providerConfiguration);
        auto [shown, action] = showAndAct(*session, fallback, local.action, AIProviderID::local, *services);
        const bool cli = providerConfiguration.mode == AIProviderMode::cliBridge;
        co_return kept(makeExchange(context.prompt, std::move(shown), std::move(action), AIProviderID::local,
                                    cli ? "CLI Bridge fallback local" : "Cloud fallback local",
                                    cli ? std::optional<std::string>("fallback-local") : std::nullopt,
                                    exchangeDisplayHostName(context.hostName)),
                       fallback, local.action);
    }

    // Reached on the local route alone. An answer flagged as a fallback is improved on in order:
    // first a semantic match, then the on-device model, and if neither gives anything the plain
    // local answer below.
    if (local.isFallback && localConfiguration.isEnabled) {
        if (const auto command = semanticCommandSuggestion(context.prompt, localConfiguration.responseLanguage)) {
            const auto text = semanticSuggestionResponse(*command);
            appendAIMessage(*session, text, AIProviderID::local);
            // The command travels as a draft for insertion and is not run, so showAndAct is not
            // needed here.
            co_return kept(makeExchange(context.prompt, text, LocalAIResponse::Action::draftCommand(*command), AIProviderID::local,
                                        "Local AI", "semantic", exchangeDisplayHostName(context.hostName)),
                           text, LocalAIResponse::Action::draftCommand(*command));
        }
        // The pointer test must come before the availability test, which dereferences the model.
        if (localConfiguration.onDeviceFallbackEnabled && services->onDeviceModel &&
            !onDeviceModelUnavailableReason(*services->onDeviceModel)) {
            std::vector<LocalAITrainingExample> examples;
            // The callback may be unset; the model is then asked without examples.
            if (session->recentLocalAITrainingExamples()) examples = session->recentLocalAITrainingExamples()();
            const auto lines = similarTrainingExamples(examples, context.prompt, 3);
            if (auto suggestion = onDeviceSuggestion(*services->onDeviceModel, context, localConfiguration.responseLanguage, lines)) {
                auto [shown, action] = showAndAct(*session, suggestion->message, suggestion->action, AIProviderID::local, *services);
                co_return kept(makeExchange(context.prompt, std::move(shown), std::move(action), AIProviderID::local, "Local AI",
                                            "apple-on-device", exchangeDisplayHostName(context.hostName)),
                               suggestion->message, suggestion->action);
            }
        }
    }
    // The common end of the local route, also when the engine is disabled or no suggestion was
    // found. A draft stays on the exchange; another action runs now.
    auto [shown, action] = showAndAct(*session, local.message, local.action, AIProviderID::local, *services);
    co_return kept(makeExchange(context.prompt, std::move(shown), std::move(action), AIProviderID::local, "Local AI", std::nullopt,
                                exchangeDisplayHostName(context.hostName)),
                   local.message, local.action);
}

}  // namespace

TerminalSessionViewModel::AssistantBody makeAssistantBody(std::shared_ptr<const AssistantServices> services) {
    // This lambda is not a coroutine itself. It passes its captured services by value into
    // answerPrompt, whose frame holds its own reference, so the lambda may be destroyed while a
    // request is still running.
    return [services](std::shared_ptr<TerminalSessionViewModel> session, std::string prompt,
                      LocalAIConfiguration localConfiguration, AIProviderConfiguration providerConfiguration) {
        return answerPrompt(services, std::move(session), std::move(prompt), std::move(localConfiguration),
                            std::move(providerConfiguration));
    };
}

// Reads the key synchronously when a web back end is wanted; the request flow uses the overload
// with a key, so that the wait happens beforehand. Throws for the local provider and for a bridge
// without a CLI path.
std::unique_ptr<AIProvider> makeAIProvider(AIProviderID provider, const AIProviderConfiguration& configuration,
                                           const AssistantServices& services) {
    if (provider == AIProviderID::local) throw AIProviderError::providerUnavailable(provider);
    if (configuration.mode == AIProviderMode::cliBridge) {
        const auto path = providerCLIPath(configuration, provider);
        if (!path) throw AIProviderError::providerUnavailable(provider);
        const auto kind = provider == AIProviderID::openAI ? AICLIBridgeProvider::Kind::codex : AICLIBridgeProvider::Kind::claudeCode;
        return std::make_unique<AICLIBridgeAIProvider>(kind, *path, services.cliTimeoutSeconds,
                                                       services.webSession.blockingExecutor);
    }
    return makeAIProvider(provider, configuration, services, services.apiKey ? services.apiKey(provider) : std::nullopt);
}

std::unique_ptr<AIProvider> makeAIProvider(AIProviderID provider, const AIProviderConfiguration& configuration,
                                           const AssistantServices& services, const std::optional<std::string>& key) {
    // Handing over here cannot loop: the other overload throws or returns for the local provider
    // and for bridge mode, and calls back for the remaining cases only.
    if (provider == AIProviderID::local || configuration.mode == AIProviderMode::cliBridge) {
        return makeAIProvider(provider, configuration, services);
    }
    // A key made up of white space counts as missing.
    if (!key || text::trimmed(*key).empty()) throw AIProviderError::missingAPIKey(provider);
    auto model = providerModelName(configuration, provider).value_or("");
    if (provider == AIProviderID::openAI) return std::make_unique<OpenAIProvider>(*key, model, services.webSession);
    return std::make_unique<AnthropicProvider>(*key, model, services.webSession);
}

// Host and prompt are always listed, other sections only when they have content. Nothing is masked
// here, so the context must already be redacted for the transcript heading to hold. With host
// "web1", prompt "uptime" and nothing else, the result is "Host:", "web1", a blank line, "Prompt:"
// and "uptime".
std::string cloudConsentPreview(const LocalAIRequestContext& context) {
    std::vector<std::string> lines{"Host:", context.hostName, "", "Prompt:", context.prompt};
    if (context.lastCommand && !context.lastCommand->empty()) lines.insert(lines.end(), {"", "Ultima comanda:", *context.lastCommand});
    if (context.currentDraftCommand && !context.currentDraftCommand->empty()) {
        lines.insert(lines.end(), {"", "Comanda draft curenta:", *context.currentDraftCommand});
    }
    if (context.lastError) {
        if (auto error = text::trimmed(*context.lastError); !error.empty()) lines.insert(lines.end(), {"", "Ultima eroare:", error});
    }
    if (auto tail = text::trimmed(context.transcriptTail); !tail.empty()) {
        lines.insert(lines.end(), {"", "Transcript (redactat):", tail});
    }
    std::string joined;
    // The newline goes before each entry but the first, so an empty entry shows as a blank line
    // and the text has no trailing newline.
    for (std::size_t index = 0; index < lines.size(); ++index) joined += (index == 0 ? "" : "\n") + lines[index];
    return joined;
}

// A name of nothing but white space also becomes "Local host".
std::string exchangeDisplayHostName(std::string_view hostName) {
    auto trimmedName = text::trimmed(hostName);
    return trimmedName.empty() ? "Local host" : trimmedName;
}

// The risk label is worked out from the trimmed command, while the code block shows the command
// exactly as given.
std::string semanticSuggestionResponse(std::string_view command) {
    return "Sugestie locală (potrivire semantică) · " + LocalAIEngine::commandRiskLabel(text::trimmed(command)).label +
           "\n\n```\n" + std::string(command) + "\n```";
}

std::string providerFallbackNotice(std::string_view message, const AIProviderConfiguration& configuration) {
    const std::string notice = configuration.mode == AIProviderMode::cliBridge
                                   ? "CLI Bridge nu a putut raspunde acum. Am folosit fallback local."
                                   : "Cloud AI nu a putut raspunde acum. Am folosit fallback local.";
    // An empty or blank message gives the notice alone, without trailing blank lines.
    const auto trimmedMessage = text::trimmed(message);
    return trimmedMessage.empty() ? notice : notice + "\n\n" + trimmedMessage;
}

std::string cloudRequestDeclinedText(AIProviderID provider) {
    return "Anulat. Contextul nu a fost trimis catre " +
           std::string(provider == AIProviderID::anthropic ? "Anthropic / Claude" : "OpenAI") + ".";
}

std::string cloudRedactionFailedText(const AssistantServices& services) {
    // The sentence is both the lookup key and the text used when no localiser is set, so rewording
    // it also changes the key.
    static constexpr std::string_view key =
        "Cererea catre cloud a fost blocata: mascarea datelor sensibile a esuat, asa ca nimic nu a parasit acest calculator.";
    return services.localizedText ? services.localizedText(key) : std::string(key);
}

// Splits a message into session lines, the first with the provider's name and the rest indented.
// "a\r\nb\rc" is normalised to "a\nb\nc" and gives three lines.
void appendAIMessage(TerminalSessionViewModel& session, std::string_view message, AIProviderID provider) {
    std::string normalised;
    normalised.reserve(message.size());
    for (std::size_t index = 0; index < message.size(); ++index) {
        if (message[index] == '\r') {
            normalised.push_back('\n');
            // Skips the second half of a CRLF pair, which would otherwise add a blank line.
            if (index + 1 < message.size() && message[index + 1] == '\n') ++index;
            continue;
        }
        normalised.push_back(message[index]);
    }
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const auto end = normalised.find('\n', start);
        // A view into normalised, which must stay unchanged while this loop runs.
        const auto line = std::string_view(normalised).substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string prefix = first ? "🤖 " + std::string(displayName(provider)) + ": " : "   ";
        // A blank line is stored as one space. An empty message therefore still appends one line,
        // and a trailing newline adds a blank one.
        session.appendSessionLine(prefix + (line.empty() ? std::string(" ") : std::string(line)), TerminalBuffer::Line::Kind::ai);
        first = false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void copyLastCommand(TerminalSessionViewModel& session, const AssistantServices& services) {
    const auto& last = session.lastCompletedCommand();
    if (last && last->command && !last->command->empty() && services.clipboard) {
        services.clipboard->setText(*last->command);
        session.logAssistantDebug("copied last command for " + session.hostLogLabel());
        return;
    }
    if (services.beep) services.beep();
}

// The return value tells performAIAction whether to keep the answer or say that there is no output
// yet. The log gets the character count, not the output.
bool copyLastCommandOutput(TerminalSessionViewModel& session, const AssistantServices& services) {
    const auto& output = session.lastCompletedCommandOutputText();
    if (!output.empty() && services.clipboard) {
        services.clipboard->setText(output);
        session.logAssistantDebug("copied last command output for " + session.hostLogLabel() +
                                  " chars=" + std::to_string(engine_text::characterCount(output)));
        return true;
    }
    if (services.beep) services.beep();
    return false;
}

void exportTranscript(TerminalSessionViewModel& session, const AssistantServices& services) {
    // Without a file chooser, or when the user picks nothing, the export ends silently.
    if (!services.chooseExportFile) return;
    const auto home = paths::homeDirectory().value_or(paths::temporaryDirectory());
    const auto chosen = services.chooseExportFile(session.transcriptExportFileName(), home / "Desktop");
    if (!chosen) return;
    try {
        // Mode 0600 limits the transcript to its owner. The export location is remembered after
        // the write, so a failed write leaves the earlier one in place.
        writeFileAtomically(*chosen, session.transcriptText(), 0600);
        session.setLastTranscriptExportURL(*chosen);
        session.appendSessionLine("Transcript salvat în " + chosen->string() + ".", TerminalBuffer::Line::Kind::success);
    } catch (const std::exception& error) {
        session.appendSessionLine(std::string("Export transcript eșuat: ") + error.what(), TerminalBuffer::Line::Kind::error);
    }
}

// Carries out the action and returns the text to show: the message itself, or a status in its
// place for a search or when there was no output to copy.
std::string performAIAction(TerminalSessionViewModel& session, const std::optional<LocalAIResponse::Action>& action,
                            const std::string& message, const AssistantServices& services) {
    if (!action) return message;
    switch (action->actionCase()) {
        case ActionCase::find:
            // The search must be finished before the count is read. With 3 matches for "error" the
            // answer starts with "3 rezultate".
            session.setTerminalSearchQuery(action->text());
            // The answer names the whole count.
            session.finishTerminalSearch();
            return std::to_string(session.terminalSearchMatchCount()) + " rezultate in transcript pentru `" +
                   action->text() + "`.";
        case ActionCase::draftCommand: return message;
        case ActionCase::copyLastCommand: copyLastCommand(session, services); return message;
        case ActionCase::copyLastCommandOutput:
            return copyLastCommandOutput(session, services) ? message
                                                            : "Nu am inca output de copiat pentru ultima comanda.";
        case ActionCase::rerunLastCommand: {
            const auto& last = session.lastCompletedCommand();
            // The view points into the session's stored command, so a separate string is made from
            // it for sendCommand.
            const std::optional<std::string_view> current =
                last && last->command ? std::optional<std::string_view>(*last->command) : std::nullopt;
            // The last command may have changed since the answer was made, so the action is
            // checked against the present one. When it no longer applies nothing is sent, though
            // the message is still shown.
            if (current && !current->empty() && LocalAIEngine::rerunStillApplies(*action, current)) {
                session.sendCommand(std::string(*current), CommandSummary::Origin::history);
            }
            return message;
        }
        case ActionCase::saveTranscript: exportTranscript(session, services); return message;
        case ActionCase::interrupt: session.sendTerminalInput(TerminalInputEvent::key(TerminalInputEvent::Kind::interrupt)); return message;
    }
    return message;
}

}  // namespace kestrix
