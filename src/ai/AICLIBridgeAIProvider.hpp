#pragma once

#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "ai/AICLIBridgeProvider.hpp"
#include "ai/AIProvider.hpp"

namespace kestrix {

// The command-line bridge as a back end: the tool runs on the blocking executor, never on the caller's.
class AICLIBridgeAIProvider final : public AIProvider {
public:
    AICLIBridgeAIProvider(AICLIBridgeProvider::Kind kind, std::string executablePath, double timeoutSeconds,
                          boost::asio::any_io_executor blockingExecutor);
    boost::asio::awaitable<AIProviderResponse> respond(AIProviderRequest request) override;

private:
    AICLIBridgeProvider::Kind kind_;
    std::string executablePath_;
    double timeoutSeconds_;
    boost::asio::any_io_executor blockingExecutor_;
};

}  // namespace kestrix
