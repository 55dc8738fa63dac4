#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

// What stays of a prompt from one to the next: up to its user and host ("user@host" of "user@host:~$ "), the
// "host:" of a host:folder prompt, or all of it when it names neither.
std::string promptStem(std::string_view prompt);

// A row (or what follows a carriage return on it) begins with the prompt's stem, or with a short mark with no blank
// that the shell puts before it (mksh's "127|" after a command that failed).
bool rowShowsPrompt(std::string_view row, std::string_view stem);

// A row of output (sanitized, line edits kept): where it begins, and what the screen shows of it, its carriage
// returns and line edits carried out, the line feed's own carriage return aside, trimmed.
struct ScreenRow {
    std::size_t start = 0;
    std::string shown;
};
std::vector<ScreenRow> screenRowsOf(std::string_view written);

// What a row of the stem's prompt shows after that prompt: from its first prompt sign after the stem on, trimmed.
std::string_view textAfterPrompt(std::string_view shown, std::string_view stem);

// The row shows `line` after a prompt: the remembered one, or one of its stem that ends in a prompt's sign (another
// folder, a status mark before it). The terminal may have echoed the line's first keys before the shell drew its
// prompt (they stand ahead of the prompt), or before the line editor drew the line (ahead of the line).
bool rowShowsLineAfterPrompt(std::string_view shown, std::string_view line, std::string_view stem, std::string_view prompt);

// A line whose first keys were typed before the prompt came back, which the terminal echoed ahead of it, and the
// rest after it.
struct LineTypedAcrossPrompt {
    std::string keysAhead;
    std::string typedAfter;
};

// The row begins with the keys, then the prompt of the stem ("whu@peer:$ oami").
bool rowShowsKeysAheadOfPrompt(std::string_view row, std::string_view keys, std::string_view stem);

// The line the shell ran, of the line the screen shows after its prompt: a shell that draws no lines (dash) shows
// only the keys typed after the prompt and ran the keys ahead of it first; one that draws its line shows it whole.
// Any other line is the screen's own.
std::string lineRunAcrossPrompt(const LineTypedAcrossPrompt& typed, std::string_view shown);

// A line typed while a command ran; `echoed`: the terminal showed its echo (a hidden one was a password).
struct TypedAheadLine {
    std::string line;
    bool echoed = false;
    friend bool operator==(const TypedAheadLine&, const TypedAheadLine&) = default;
};

// The screen the lines typed ahead are read on.
struct TypedAheadScreen {
    std::string_view written;  // sanitized, line edits kept
    // The first row is the prompt the lines wait at; otherwise the output is the run of the command that ended,
    // whose first row is the one its line was typed on when `startsOnPromptRow`.
    bool waitingAtPrompt = false;
    bool startsOnPromptRow = true;
    std::optional<std::string> prompt;  // the remembered prompt
    // A line editor reads the shell's lines (it turned bracketed paste on): it draws each line it takes after the
    // prompt, so one it draws none for was read by what ran before.
    bool lineEditorDraws = false;
    std::optional<std::string_view> draft;  // the keys of the line being typed at the prompt, when known
};

// What the screen shows the shell ran of the lines typed ahead.
struct TypedAheadRun {
    std::vector<std::string> ended;      // taken at a prompt and ended by the next, in turn
    std::optional<std::string> running;  // taken at the last prompt
    std::size_t runFrom = 0;             // where the running line's row begins in `written`
    std::optional<std::size_t> waitFrom;  // where the row of the prompt the lines left wait at begins
    friend bool operator==(const TypedAheadRun&, const TypedAheadRun&) = default;
};

// A row is made only where the screen shows the shell took a line at its prompt: a line editor draws it after the
// prompt (the lines ahead of it were read by what ran before: a `read`, a password, a REPL); a shell that draws
// none (dash) shows another prompt after it, or, at the last prompt, output after that prompt. Takes from `queue`
// the lines run and the lines read by something else before them; where the screen cannot tell, the lines wait.
TypedAheadRun readTypedAheadLines(std::deque<TypedAheadLine>& queue, const TypedAheadScreen& screen);

}  // namespace kestrix
