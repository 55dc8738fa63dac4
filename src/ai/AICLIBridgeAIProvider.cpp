/*
 * Turns a request into a prompt, has the command-line tool answer it on a separate executor, and
 * parses the answer into a message and an optional draft action. The calling coroutine is
 * suspended while the tool runs and resumes with the raw text.
 */
#include "ai/AICLIBridgeAIProvider.hpp"

#include <utility>

#include "ai/AIPrompts.hpp"
#include "ai/AIProviderError.hpp"
#include "platform/AwaitOn.hpp"
#include "platform/Text.hpp"

namespace kestrix {

namespace {

// The parameters are taken by value so that the coroutine frame owns them while it runs on the
// other executor. The call inside blocks its thread until the tool is done.
boost::asio::awaitable<std::string> executeOn(AICLIBridgeProvider::Kind kind, std::string path, std::string prompt,
                                              double timeoutSeconds) {
    co_return AICLIBridgeProvider::execute(kind, path, prompt, AICLIBridgeProvider::providerID(kind), timeoutSeconds);
}

}  // namespace

AICLIBridgeAIProvider::AICLIBridgeAIProvider(AICLIBridgeProvider::Kind kind, std::string executablePath,
                                             double timeoutSeconds, boost::asio::any_io_executor blockingExecutor)
    : kind_(kind),
      executablePath_(std::move(executablePath)),
      timeoutSeconds_(timeoutSeconds),
      blockingExecutor_(std::move(blockingExecutor)) {}

boost::asio::awaitable<AIProviderResponse> AICLIBridgeAIProvider::respond(AIProviderRequest request) {
    const auto provider = AICLIBridgeProvider::providerID(kind_);
    // The prompt is built before the switch, so the blocking side receives a finished string and
    // not the request.
    auto raw = co_await awaitOn(blockingExecutor_, executeOn(kind_, executablePath_, cliBridgePrompt(request), timeoutSeconds_));
    const auto trimmedAnswer = text::trimmed(raw);
    // A run can succeed and still print only white space; that counts as an invalid response and
    // never reaches the parser.
    if (trimmedAnswer.empty()) throw AIProviderError::invalidResponse(provider);
    auto parsed = AICloudDraftActionParser::parse(trimmedAnswer, request.feature);
    co_return AIProviderResponse{std::move(parsed.message), std::move(parsed.action), provider,
                                 std::string(AICLIBridgeProvider::displayName(kind_)),
                                 kind_ == AICLIBridgeProvider::Kind::codex ? "codex-cli" : "claude-code-cli"};
}

}  // namespace kestrix
