#pragma once

#include <optional>
#include <string>

#include "model/LogRow.hpp"

namespace kestrix {

class AppState;
struct Host;

// One row of the application log from the snippet or macro engine, tagged with the host when there is one.
void logAutomationEvent(AppState& state, std::string source, LogRow::Category category, LogRow::Level level,
                        std::string message, const Host* host, std::optional<std::string> details);

}  // namespace kestrix
