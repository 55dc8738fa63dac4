#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/LocalAIConfiguration.hpp"

namespace kestrix {

// The rule-based assistant. Holds no state; its operations are pure and callable from any thread.
class LocalAIEngine {
public:
    static std::string_view slashWord(LocalAICommand command);

    // The command whose slash word is the lower-cased trimmed prompt, or begins it followed by a blank.
    static std::optional<LocalAICommand> slashCommand(std::string_view lower);
    // True when the lower-cased trimmed text starts with one of the slash tool names.
    static bool isLocalToolCommand(std::string_view lower);
    // True when the text, trimmed and lower-cased, is one of the assistant's own commands: a command
    // keyword, an action command, a tool command, or "/find" with a search term.
    static bool actionCommand(std::string_view text);
};

}  // namespace kestrix
