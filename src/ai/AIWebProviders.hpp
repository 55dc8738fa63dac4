#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "ai/AIProvider.hpp"

namespace kestrix {

// A failure below HTTP (no connection, time-out, TLS refusal) or a reply body that does not decode.
class AIProviderTransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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
