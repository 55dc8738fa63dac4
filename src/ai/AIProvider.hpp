#pragma once

#include <boost/asio/awaitable.hpp>

#include "ai/AIRouting.hpp"

namespace kestrix {

// A back end that answers one request; failures are `AIProviderError` or the transport's own error.
class AIProvider {
public:
    virtual ~AIProvider() = default;
    virtual boost::asio::awaitable<AIProviderResponse> respond(AIProviderRequest request) = 0;
};

}  // namespace kestrix
