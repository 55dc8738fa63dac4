#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "model/Macro.hpp"

namespace kestrix {

struct TerminalBuffer;

// The error of the macro helpers and the run engine.
class MacroRunError : public std::exception {
public:
    enum class Kind { failed, timeout, cancelled };

    static MacroRunError failed(std::string message) { return MacroRunError(Kind::failed, std::move(message)); }
    static MacroRunError timeout() { return MacroRunError(Kind::timeout, {}); }
    static MacroRunError cancelled() { return MacroRunError(Kind::cancelled, {}); }

    Kind kind() const { return kind_; }
    // Empty except for `failed`.
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    MacroRunError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
};

// Every compaction of step output keeps this much.
inline constexpr std::int64_t macroOutputCharacterLimit = 280;
inline constexpr std::int64_t macroOutputLineLimit = 6;

// The trimmed command, or with `runAsSudo` `sudo -- sh -lc '…'` around it (a command that starts with sudo
// is left as it is).
std::string sudoWrappedCommand(std::string_view command, bool runAsSudo);

// The first `maxLines` non-empty lines, cut to `maxCharacters` text elements with "..." added.
std::string compactMacroOutput(std::string_view text, std::int64_t maxCharacters, std::int64_t maxLines);

// Case-insensitive search of the trimmed pattern in the whole trimmed output; no or a blank pattern matches.
bool matchesExpectedPattern(const Macro::Step& step, std::string_view output);

// The step's result text. A missing pattern is named on a line of its own after at most five output lines,
// so it stays visible.
std::string expectedPatternCheck(bool succeeded, const Macro::Step& step, bool patternMatched, std::string_view output);

// The seconds a step may run: its timeout, at least 5 and at most a day, so that adding it to a clock never
// overflows.
std::int64_t macroStepTimeLimitSeconds(std::int64_t timeout);
inline constexpr std::int64_t maximumMacroStepTimeLimitSeconds = 86'400;

// "42s", "2m 5s", "25h 59m" of rounded seconds (at least 1); "—" for a number that is not finite.
std::string macroDurationText(double seconds);

// Where a step's output starts in the session's transcript, as a count of lines ever appended, so that
// trimming the transcript's head never moves it.
class MacroStepOutputWindow {
public:
    explicit MacroStepOutputWindow(const TerminalBuffer& buffer);
    // The lines appended since the window opened; after the transcript was cleared, the whole transcript.
    std::string text(const TerminalBuffer& buffer) const;

private:
    std::int64_t firstLine_;
};

}  // namespace kestrix
