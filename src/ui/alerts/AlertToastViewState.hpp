#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/Host.hpp"

namespace kestrix::AlertToastViewState {

// The first host, in stored order, that is critical or carries a non-empty alert text.
std::optional<Host> alertHost(const std::vector<Host>& hosts);
std::string titleText(const std::optional<Host>& host);
std::string messageText(const std::optional<Host>& host);

}  // namespace kestrix::AlertToastViewState
