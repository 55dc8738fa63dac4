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

    // A command's safety label: "destructive", "risky" or "safe/read-only probabil"; the flag is set for the
    // first two. A pure function of the text.
    struct RiskLabel {
        std::string label;
        bool needsCaution = false;
        friend bool operator==(const RiskLabel&, const RiskLabel&) = default;
    };
    static RiskLabel commandRiskLabel(std::string_view command);
};

}  // namespace kestrix
