#include "shell/TypedAheadReading.hpp"

#include <algorithm>

#include "platform/Text.hpp"
#include "shell/PromptDetection.hpp"
#include "terminal/TerminalControlSequenceSanitizer.hpp"

namespace kestrix {

std::string promptStem(std::string_view prompt) {
    const auto trimmed = text::trimmingWhitespaceAndNewlines(prompt);
    const auto at = trimmed.find('@');
    if (at == std::string_view::npos) {
        const auto hostFolder = hostFolderPromptStem(trimmed);
        return std::string(hostFolder.empty() ? trimmed : hostFolder);
    }
    return std::string(trimmed.substr(0, trimmed.find_first_of(" :", at)));
}

bool rowShowsPrompt(std::string_view row, std::string_view stem) {
    constexpr std::size_t longestMark = 8;
    for (std::size_t start = 0; start <= row.size();) {
        const auto segment = row.substr(start);
        const auto at = segment.find(stem);
        if (at != std::string_view::npos && at <= longestMark && segment.substr(0, at).find_first_of(" \t\r") == std::string_view::npos) {
            return true;
        }
        const auto carriageReturn = row.find('\r', start);
        if (carriageReturn == std::string_view::npos) break;
        start = carriageReturn + 1;
    }
    return false;
}

std::vector<ScreenRow> screenRowsOf(std::string_view written) {
    std::vector<ScreenRow> rows;
    for (std::size_t start = 0; start <= written.size();) {
        const auto lineFeed = written.find('\n', start);
        auto row = written.substr(start, (lineFeed == std::string_view::npos ? written.size() : lineFeed) - start);
        while (row.ends_with('\r')) row.remove_suffix(1);
        rows.push_back({start, std::string(text::trimmingWhitespaceAndNewlines(rowLeftOfCursor(row)))});
        if (lineFeed == std::string_view::npos) break;
        start = lineFeed + 1;
    }
    return rows;
}

std::string_view textAfterPrompt(std::string_view shown, std::string_view stem) {
    const auto at = stem.empty() ? std::string_view::npos : shown.find(stem);
    if (at == std::string_view::npos) return {};
    // A stem that holds the sign (busybox's bare "$") is the whole prompt.
    const bool stemHasSign = stem.find_first_of("$#%>") != std::string_view::npos;
    const auto sign = shown.find_first_of("$#%>", at + (stemHasSign ? 0 : stem.size()));
    if (sign == std::string_view::npos) return {};
    return text::trimmingWhitespaceAndNewlines(shown.substr(sign + 1));
}

bool rowShowsLineAfterPrompt(std::string_view shown, std::string_view line, std::string_view stem, std::string_view prompt) {
    if (line.empty()) return false;
    if (shown.ends_with(line)) {
        const auto before = text::trimmingWhitespaceAndNewlines(shown.substr(0, shown.size() - line.size()));
        if (!before.empty() && before == text::trimmingWhitespaceAndNewlines(prompt)) return true;
    }
    const auto at = stem.empty() ? std::string_view::npos : shown.find(stem);
    if (at == std::string_view::npos || !rowShowsPrompt(shown, stem)) return false;
    const auto after = textAfterPrompt(shown, stem);
    if (after.empty()) return false;
    const auto ahead = text::trimmingWhitespaceAndNewlines(shown.substr(0, at));
    if (after == line || (!ahead.empty() && line.starts_with(ahead) && line.substr(ahead.size()) == after)) return true;
    return after.size() > line.size() && after.ends_with(line) && line.starts_with(after.substr(0, after.size() - line.size()));
}

bool rowShowsKeysAheadOfPrompt(std::string_view row, std::string_view keys, std::string_view stem) {
    const auto shown = text::trimmingWhitespaceAndNewlines(row);
    if (keys.empty() || stem.empty() || !shown.starts_with(keys)) return false;
    return shown.substr(keys.size()).starts_with(stem);
}

std::string lineRunAcrossPrompt(const LineTypedAcrossPrompt& typed, std::string_view shown) {
    const auto line = text::trimmingWhitespaceAndNewlines(shown);
    if (!line.empty() && line == text::trimmingWhitespaceAndNewlines(typed.typedAfter)) {
        return std::string(text::trimmingWhitespaceAndNewlines(typed.keysAhead + typed.typedAfter));
    }
    return std::string(shown);
}

TypedAheadRun readTypedAheadLines(std::deque<TypedAheadLine>& queue, const TypedAheadScreen& screen) {
    TypedAheadRun run;
    if (queue.empty()) return run;
    const std::string prompt = screen.prompt.value_or(std::string());
    const auto stem = screen.prompt ? promptStem(prompt) : std::string();
    const auto rows = screenRowsOf(screen.written);
    // The rows the prompts are on: waiting, the first row is the prompt's; otherwise the prompt that ended the
    // command is the first drawn after the row its line was typed on, or, with none found, at the output's end.
    std::vector<std::size_t> prompts;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (index == 0 && (screen.waitingAtPrompt || screen.startsOnPromptRow)) {
            if (screen.waitingAtPrompt) prompts.push_back(index);
            continue;
        }
        if (!stem.empty() && rowShowsPrompt(rows[index].shown, stem)) prompts.push_back(index);
    }
    if (prompts.empty()) prompts.push_back(rows.size() - 1);
    std::size_t waitRow = prompts.back();
    for (std::size_t at = 0; at < prompts.size() && !queue.empty(); ++at) {
        const bool last = at + 1 == prompts.size();
        const auto& shown = rows[prompts[at]].shown;
        auto drawn = std::find_if(queue.begin(), queue.end(), [&](const TypedAheadLine& typed) {
            return rowShowsLineAfterPrompt(shown, typed.line, stem, prompt);
        });
        // A line further on drawn by what the line ahead of it ran (`cat` copying its input), as far as the screen
        // of a shell that draws no lines tells.
        if (drawn != queue.begin() && !screen.lineEditorDraws) drawn = queue.end();
        if (drawn == queue.end() && !last && screen.lineEditorDraws) {
            // A line editor that drew none of them at this prompt took none of them there.
            waitRow = prompts[at + 1];
            continue;
        }
        if (drawn == queue.end()) {
            // Drawing none, the shell ran the next line when another prompt follows, or, at the last, when the line
            // writes after it (the keys of a line being typed there aside).
            const auto after = textAfterPrompt(shown, stem);
            const bool writes = !after.empty() && !(screen.draft && screen.draft->starts_with(after));
            if ((last && !writes) || screen.lineEditorDraws || !queue.front().echoed) {
                waitRow = prompts[at];
                break;
            }
            drawn = queue.begin();
        }
        auto line = std::move(drawn->line);
        queue.erase(queue.begin(), std::next(drawn));
        if (last) {
            run.running = std::move(line);
            run.runFrom = rows[prompts[at]].start;
            return run;
        }
        run.ended.push_back(std::move(line));
        waitRow = prompts[at + 1];
    }
    if (!queue.empty()) run.waitFrom = rows[waitRow].start;
    return run;
}

}  // namespace kestrix
