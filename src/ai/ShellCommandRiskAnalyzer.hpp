#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrix {

// Rates how dangerous a shell command line is: splits it into the commands it chains, recognises each by
// its name and arguments, and returns one level for the whole line with short reasons. Pure and stateless.
class ShellCommandRiskAnalyzer {
public:
    enum class Level { none = 0, risky = 1, destructive = 2 };

    struct ParsedCommand {
        std::string command;
        std::vector<std::string> arguments;
        friend bool operator==(const ParsedCommand&, const ParsedCommand&) = default;
    };

    struct Assessment {
        Level level = Level::none;
        std::vector<std::string> reasons;
        std::vector<std::string> commands;
        friend bool operator==(const Assessment&, const Assessment&) = default;
    };

    struct LineFlags {
        bool hasPipe = false;
        bool hasWriteRedirect = false;
        bool hasDollarParen = false;
        bool hasBacktick = false;
        friend bool operator==(const LineFlags&, const LineFlags&) = default;
    };

    struct Segments {
        std::vector<std::string> segments;
        LineFlags flags;
    };

    struct SubcommandAssessment {
        Level level = Level::none;
        std::vector<std::string> reasons;
    };

    static Assessment analyze(std::string_view line);

    static Segments parseCommands(std::string_view line);
    static std::optional<ParsedCommand> splitWords(std::string_view segment);
    static std::vector<std::string> tokenize(std::string_view segment);
    static SubcommandAssessment assessSubcommand(const std::string& command, const std::vector<std::string>& arguments);

    // The command word as it is compared: lower-cased, brackets and quotes stripped, last path component.
    static std::string normalizedCommand(std::string_view word);
};

}  // namespace kestrix
