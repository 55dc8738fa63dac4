#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "ai/AIProvider.hpp"

namespace kestrix {

// A failure below HTTP (no connection, time-out, TLS refusal) or a reply body that does not decode.
class AIProviderTransportError : public std::runtime_error {
public:
    // `setup`: the request could not be made here; `transfer`: it did not reach the service or its
    // reply did not arrive; `decoding`: a 2xx reply whose body does not decode.
    enum class Stage { setup, transfer, decoding };

    // `detail`: the HTTP client's own words for a transfer failure.
    explicit AIProviderTransportError(const std::string& message, Stage stage = Stage::transfer, std::string detail = {})
        : std::runtime_error(message), stage_(stage), detail_(std::move(detail)) {}

    Stage stage() const { return stage_; }
    const std::string& detail() const { return detail_; }

private:
    Stage stage_;
    std::string detail_;
};

// What a finished web request tells about the API key it carried: the service took it (any 2xx
// reply), refused it (401, 403), could not be reached with it, or there was no key to send.
struct AIAPIKeyCheck {
    enum class Outcome { accepted, rejected, unreachable, missing };

    Outcome outcome = Outcome::accepted;
    // For the failures: the service's or the connection's own words; empty for `missing`.
    std::string detail;

    friend bool operator==(const AIAPIKeyCheck&, const AIAPIKeyCheck&) = default;
};

// The check a failed web request makes; none when the failure tells nothing about the key (a server
// fault, a refused model, a rate limit, an address that cannot be formed).
std::optional<AIAPIKeyCheck> apiKeyCheckOfFailure(const std::exception& error);

// The HTTP side shared by both web providers: where the services live, whom TLS trusts, and the
// executor blocking transfers run on. TLS is always verified.
struct AIWebSession {
    boost::asio::any_io_executor blockingExecutor;
    std::string openAIBaseURL = "https://api.openai.com";
    std::string anthropicBaseURL = "https://api.anthropic.com";
    // Replaces the system CA store when set (tests trust their own authority only).
    std::optional<std::filesystem::path> caBundle;
    long timeoutSeconds = 60;
};

// One HTTPS POST of a JSON body; the status and the body of the reply.
struct AIHTTPReply {
    long statusCode = 0;
    std::string body;
};

struct AIHTTPHeader {
    std::string name;
    std::string value;
};

// Throws AIProviderError::providerUnavailable when the address cannot be formed, AIProviderTransportError
// when the transfer fails.
AIHTTPReply postJSON(const AIWebSession& session, AIProviderID provider, std::string_view baseURL, std::string_view path,
                     const std::vector<AIHTTPHeader>& headers, const std::string& body);

// Throws AIProviderError::requestFailed for a status outside 200…299, with the reply's error message or "HTTP <code>".
void providerHTTPErrorMessage(const AIHTTPReply& reply, AIProviderID provider);

std::string openAIRequestBody(const std::string& model, const AIProviderRequest& request);
std::string anthropicRequestBody(const std::string& model, const AIProviderRequest& request);
// The answer text of a reply body; none when it holds none. Throws AIProviderTransportError for a body of another shape.
std::optional<std::string> openAIResponseText(std::string_view body);
std::optional<std::string> anthropicResponseText(std::string_view body);

// The OpenAI Responses service (`/v1/responses`).
class OpenAIProvider final : public AIProvider {
public:
    OpenAIProvider(std::string apiKey, std::string model, AIWebSession session);
    boost::asio::awaitable<AIProviderResponse> respond(AIProviderRequest request) override;

private:
    std::string apiKey_;
    std::string model_;
    AIWebSession session_;
};

// The Anthropic Messages service (`/v1/messages`).
class AnthropicProvider final : public AIProvider {
public:
    AnthropicProvider(std::string apiKey, std::string model, AIWebSession session);
    boost::asio::awaitable<AIProviderResponse> respond(AIProviderRequest request) override;

private:
    std::string apiKey_;
    std::string model_;
    AIWebSession session_;
};

}  // namespace kestrix
