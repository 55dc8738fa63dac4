/*
 * Asks the OpenAI and Anthropic web APIs for one answer and turns the reply into an
 * `AIProviderResponse`. Each `respond` builds headers and a JSON body, runs the blocking
 * `postJSON` through `awaitOn`, rejects non-2xx replies, extracts the text and passes it to the
 * draft command parser. The status check has to come before decoding, because an error reply has
 * another shape. Failures carry a stage or a case, and `apiKeyCheckOfFailure` relies on these to
 * tell what a failed request says about the API key.
 */
#include "ai/AIWebProviders.hpp"

#include <memory>
#include <mutex>
#include <utility>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "ai/AIPrompts.hpp"
#include "ai/AIProviderError.hpp"
#include "platform/AwaitOn.hpp"
#include "platform/CurlHandles.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace {

using json = nlohmann::json;

// The bound given to the body callback in `postJSON`: 4,194,304 bytes.
constexpr std::size_t maximumBodyBytes = 4 * 1024 * 1024;
// Shared by both request bodies, which send it under different field names.
constexpr long maximumOutputTokens = 900;

// The https address of the endpoint, or none when the base is not an https address.
std::optional<std::string> endpointAddress(std::string_view baseURL, std::string_view path) {
    curl::ensureInitialised();
    curl::URLHandle url(curl_url());
    if (!url) return std::nullopt;
    const std::string base(baseURL);
    // With no flags set, libcurl does not guess a scheme, so a base without one is refused here.
    if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* scheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || scheme == nullptr) return std::nullopt;
    // `curl_url_get` allocates the string, so it is handed to an owner before the next return can
    // be taken.
    const curl::Text schemeText(scheme);
    if (std::string_view(scheme) != "https") return std::nullopt;
    const std::string endpointPath(path);
    // Replaces the path of the base instead of extending it: a base path of "/proxy" is lost. A
    // query in the base stays.
    if (curl_url_set(url.get(), CURLUPART_PATH, endpointPath.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* full = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &full, 0) != CURLUE_OK || full == nullptr) return std::nullopt;
    const curl::Text fullText(full);
    return std::string(full);
}

// Treats a JSON null like a missing key. The pointer leads into `object` and is valid only as long
// as that value lives.
const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

// The `decoding` stage matters: `apiKeyCheckOfFailure` reads it as proof that the key was
// accepted.
[[noreturn]] void undecodable(std::string_view what) {
    throw AIProviderTransportError("Raspunsul nu poate fi citit: " + std::string(what) + ".",
                                   AIProviderTransportError::Stage::decoding);
}

json parseObject(std::string_view body) {
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // line turns into the transport error.
    auto parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded()) undecodable("JSON invalid");
    if (!parsed.is_object()) undecodable("se astepta un obiect JSON");
    return parsed;
}

// Absent and null give none, but a value of another type throws, so a changed reply format is not
// mistaken for a missing field.
std::optional<std::string> optionalString(const json& object, const char* key) {
    const auto* value = member(object, key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) undecodable(std::string("\"") + key + "\" nu este text");
    return value->get<std::string>();
}

const json* optionalArray(const json& object, const char* key) {
    const auto* value = member(object, key);
    if (value == nullptr) return nullptr;
    if (!value->is_array()) undecodable(std::string("\"") + key + "\" nu este o lista");
    return value;
}

const json& objectElement(const json& element) {
    if (!element.is_object()) undecodable("element de alt tip");
    return element;
}

// Text of only whitespace counts as an invalid response, so the parser is never given an empty
// answer.
AIProviderResponse answer(std::string_view raw, const AIProviderRequest& request, AIProviderID provider,
                          const std::string& model) {
    const auto trimmedText = text::trimmed(raw);
    if (trimmedText.empty()) throw AIProviderError::invalidResponse(provider);
    auto parsed = AICloudDraftActionParser::parse(trimmedText, request.feature);
    return {std::move(parsed.message), std::move(parsed.action), provider, std::string(displayName(provider)), model};
}

// The parameters are taken by value so that they live in the coroutine frame while the blocking
// call runs.
boost::asio::awaitable<AIHTTPReply> postOn(AIWebSession session, AIProviderID provider, std::string baseURL, std::string path,
                                           std::vector<AIHTTPHeader> headers, std::string body) {
    co_return postJSON(session, provider, baseURL, path, headers, body);
}

}  // namespace

// Blocks the calling thread until the transfer ends or times out. A reply with any HTTP status is
// returned as it is; only setup and transport failures throw, so the caller has to check the
// status.
AIHTTPReply postJSON(const AIWebSession& session, AIProviderID provider, std::string_view baseURL, std::string_view path,
                     const std::vector<AIHTTPHeader>& headers, const std::string& body) {
    const auto address = endpointAddress(baseURL, path);
    if (!address) throw AIProviderError::providerUnavailable(provider);
    curl::EasyHandle handle(curl_easy_init());
    if (!handle) {
        throw AIProviderTransportError("libcurl nu a putut porni cererea.", AIProviderTransportError::Stage::setup);
    }
    curl_slist* rawList = nullptr;
    for (const auto& header : headers) {
        const auto line = header.name + ": " + header.value;
        // On failure `curl_slist_append` returns null and leaves the old list alone. Keeping the
        // result apart lets the old list still be freed.
        auto* extended = curl_slist_append(rawList, line.c_str());
        if (extended == nullptr) {
            curl_slist_free_all(rawList);
            throw AIProviderTransportError("libcurl nu a putut pregati cererea.", AIProviderTransportError::Stage::setup);
        }
        rawList = extended;
    }
    // A bare "Expect:" stops libcurl from waiting for a 100 reply before the body.
    rawList = curl_slist_append(rawList, "Expect:");
    // libcurl keeps only a pointer to the list, so its owner has to outlive `curl_easy_perform`.
    // The same holds for `body` and `errorText`.
    const curl::HeaderList list(rawList);
    AIHTTPReply reply;
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, address->c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // A redirect is not followed, so the key header goes to no other host; a 302 comes back as a
    // reply and ends as `requestFailed`.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    // With an explicit size libcurl does not measure the body up to its first null byte.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, session.timeoutSeconds);
    // Keeps libcurl from using signals for timeouts, which would be a problem in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate matches the host name; the option above checks its
    // chain.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Sets the lowest version accepted; newer TLS versions can still be negotiated.
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (session.caBundle) curl_easy_setopt(curl, CURLOPT_CAINFO, session.caBundle->c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, curl::appendBoundedBody<maximumBodyBytes>);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        // The buffer was zeroed, so an empty one means libcurl left no details and the general
        // text of the code is used.
        const std::string detail = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(result));
        throw AIProviderTransportError("Cererea catre " + std::string(displayName(provider)) + " a esuat: " + detail,
                                       AIProviderTransportError::Stage::transfer, detail);
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.statusCode);
    return reply;
}

// Returns only for 200 to 299 and throws otherwise. A body such as {"error":{"message":"quota"}}
// yields "quota"; if it is not JSON or has another shape, the text stays "HTTP 503" or the like.
void providerHTTPErrorMessage(const AIHTTPReply& reply, AIProviderID provider) {
    if (reply.statusCode >= 200 && reply.statusCode <= 299) return;
    std::string message = "HTTP " + std::to_string(reply.statusCode);
    const auto parsed = json::parse(reply.body, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        const auto error = parsed.find("error");
        if (error != parsed.end() && error->is_object()) {
            const auto text = error->find("message");
            if (text != error->end() && text->is_string()) message = text->get<std::string>();
        }
    }
    throw AIProviderError::requestFailed(provider, std::move(message), reply.statusCode);
}

// Gives none when the failure says nothing about the key, for example when libcurl could not be
// set up or the endpoint address was refused.
std::optional<AIAPIKeyCheck> apiKeyCheckOfFailure(const std::exception& error) {
    using Outcome = AIAPIKeyCheck::Outcome;
    if (const auto* transport = dynamic_cast<const AIProviderTransportError*>(&error)) {
        // A body that does not decode came with a 2xx reply: the key was taken.
        if (transport->stage() == AIProviderTransportError::Stage::decoding) return AIAPIKeyCheck{Outcome::accepted, {}};
        if (transport->stage() == AIProviderTransportError::Stage::setup) return std::nullopt;
        return AIAPIKeyCheck{Outcome::unreachable, transport->detail().empty() ? transport->what() : transport->detail()};
    }
    const auto* provider = dynamic_cast<const AIProviderError*>(&error);
    if (provider == nullptr) return std::nullopt;
    switch (provider->errorCase()) {
        case AIProviderError::Case::missingAPIKey: return AIAPIKeyCheck{Outcome::missing, {}};
        // Both `respond` methods raise this only after the status check has passed, so the key was
        // accepted even though the answer was unusable.
        case AIProviderError::Case::invalidResponse: return AIAPIKeyCheck{Outcome::accepted, {}};
        case AIProviderError::Case::requestFailed:
            // Only these two statuses count against the key; a 429 or 500 gives none.
            if (provider->httpStatus() == 401 || provider->httpStatus() == 403) {
                return AIAPIKeyCheck{Outcome::rejected, provider->message().empty()
                                                            ? "HTTP " + std::to_string(provider->httpStatus())
                                                            : provider->message()};
            }
            return std::nullopt;
        case AIProviderError::Case::providerUnavailable: return std::nullopt;
    }
    return std::nullopt;
}

std::string openAIRequestBody(const std::string& model, const AIProviderRequest& request) {
    nlohmann::ordered_json body;
    body["model"] = model;
    body["instructions"] = cloudSystemInstructions(request.feature, request.localConfiguration.responseLanguage);
    body["input"] = cloudUserMessage(request);
    body["max_output_tokens"] = maximumOutputTokens;
    // Terminal text can hold invalid UTF-8, on which `dump` would throw by default; here such
    // bytes become the replacement character.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string anthropicRequestBody(const std::string& model, const AIProviderRequest& request) {
    nlohmann::ordered_json body;
    body["model"] = model;
    body["max_tokens"] = maximumOutputTokens;
    body["system"] = cloudSystemInstructions(request.feature, request.localConfiguration.responseLanguage);
    nlohmann::ordered_json message;
    message["role"] = "user";
    message["content"] = cloudUserMessage(request);
    // The list holds a single user message; the system text travels in its own field, not as a
    // message.
    body["messages"] = nlohmann::ordered_json::array({message});
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Prefers a non-empty "output_text" and otherwise joins the text parts of "output" with line
// breaks: "a" and "b" give "a\nb". Both fields are decoded first, so a malformed "output" throws
// even when "output_text" is usable.
std::optional<std::string> openAIResponseText(std::string_view body) {
    const auto reply = parseObject(body);
    const auto outputText = optionalString(reply, "output_text");
    const auto* output = optionalArray(reply, "output");
    std::vector<std::string> texts;
    if (output != nullptr) {
        for (const auto& item : *output) {
            const auto* content = optionalArray(objectElement(item), "content");
            if (content == nullptr) continue;
            for (const auto& part : *content) {
                if (auto text = optionalString(objectElement(part), "text")) texts.push_back(std::move(*text));
            }
        }
    }
    if (outputText && !outputText->empty()) return outputText;
    // No "output" list gives none, an empty list gives empty text; both `respond` paths end in
    // `invalidResponse`.
    if (output == nullptr) return std::nullopt;
    std::string joined;
    for (std::size_t index = 0; index < texts.size(); ++index) joined += (index == 0 ? "" : "\n") + texts[index];
    return joined;
}

std::optional<std::string> anthropicResponseText(std::string_view body) {
    const auto reply = parseObject(body);
    const auto* content = optionalArray(reply, "content");
    // Unlike the OpenAI fields, "content" is required, and its absence is a decoding error.
    if (content == nullptr) undecodable("lipseste \"content\"");
    std::string joined;
    bool first = true;
    for (const auto& block : *content) {
        const auto& object = objectElement(block);
        // The result is dropped on purpose: the call only makes a "type" that is not text fail.
        // Blocks without "text" add nothing.
        optionalString(object, "type");
        if (auto text = optionalString(object, "text")) {
            joined += (first ? "" : "\n") + *text;
            first = false;
        }
    }
    return joined;
}

OpenAIProvider::OpenAIProvider(std::string apiKey, std::string model, AIWebSession session)
    : apiKey_(std::move(apiKey)), model_(std::move(model)), session_(std::move(session)) {}

// The request is held by value for use after the wait. `model_` is read then too, so the provider
// has to outlive the coroutine.
boost::asio::awaitable<AIProviderResponse> OpenAIProvider::respond(AIProviderRequest request) {
    std::vector<AIHTTPHeader> headers{{"Authorization", "Bearer " + apiKey_}, {"Content-Type", "application/json"}};
    auto reply = co_await awaitOn(session_.blockingExecutor,
                                  postOn(session_, AIProviderID::openAI, session_.openAIBaseURL, "/v1/responses",
                                         std::move(headers), openAIRequestBody(model_, request)));
    providerHTTPErrorMessage(reply, AIProviderID::openAI);
    const auto text = openAIResponseText(reply.body);
    if (!text) throw AIProviderError::invalidResponse(AIProviderID::openAI);
    co_return answer(*text, request, AIProviderID::openAI, model_);
}

AnthropicProvider::AnthropicProvider(std::string apiKey, std::string model, AIWebSession session)
    : apiKey_(std::move(apiKey)), model_(std::move(model)), session_(std::move(session)) {}

// Takes the same steps as the OpenAI provider, but the key goes in its own header without
// "Bearer", next to a header with the API version.
boost::asio::awaitable<AIProviderResponse> AnthropicProvider::respond(AIProviderRequest request) {
    std::vector<AIHTTPHeader> headers{
        {"x-api-key", apiKey_}, {"anthropic-version", "2023-06-01"}, {"Content-Type", "application/json"}};
    auto reply = co_await awaitOn(session_.blockingExecutor,
                                  postOn(session_, AIProviderID::anthropic, session_.anthropicBaseURL, "/v1/messages",
                                         std::move(headers), anthropicRequestBody(model_, request)));
    providerHTTPErrorMessage(reply, AIProviderID::anthropic);
    const auto text = anthropicResponseText(reply.body);
    if (!text) throw AIProviderError::invalidResponse(AIProviderID::anthropic);
    co_return answer(*text, request, AIProviderID::anthropic, model_);
}

}  // namespace kestrix
