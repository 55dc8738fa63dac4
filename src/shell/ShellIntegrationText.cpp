#include "shell/ShellIntegrationText.hpp"

#include <vector>

#include "platform/Text.hpp"
#include "terminal/TextElement.hpp"

namespace kestrix {

std::size_t characterPrefixEnd(std::string_view text, std::size_t count) {
    if (count == 0) return 0;
    TextElementWalker walker(text);
    std::size_t position = 0;
    for (std::size_t taken = 0; taken < count && position < text.size(); ++taken) {
        position = walker.next(position);
    }
    return position;
}

std::size_t characterSuffixStart(std::string_view text, std::size_t count) {
    if (text.size() <= count) return 0;  // never more characters than bytes
    // Walk only a window at the end; widen it when its characters are too few.
    std::size_t window = count * 4 + 64;
    TextElementWalker walker;
    std::vector<std::size_t> boundaries;
    while (true) {
        std::size_t start = window >= text.size() ? 0 : text.size() - window;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const std::string_view tail = text.substr(start);
        walker.reset(tail);
        boundaries.clear();
        for (std::size_t position = 0; position < tail.size(); position = walker.next(position)) {
            boundaries.push_back(start + position);
        }
        // The window's first element may start inside a cluster, so demand one spare.
        if (boundaries.size() > count) return boundaries[boundaries.size() - count];
        if (start == 0) return 0;
        window *= 4;
    }
}

std::int64_t trimTextBacklogAfterLineFeed(std::string& text, std::size_t maximumCharacters) {
    if (text.size() <= maximumCharacters) return 0;
    std::size_t cut = characterSuffixStart(text, maximumCharacters);
    if (cut == 0) return 0;
    for (std::size_t i = cut; i < text.size(); ++i) {
        // A CR LF pair is one character, not a line feed; the cut never splits one.
        if (text[i] == '\n' && !(i > cut && text[i - 1] == '\r')) {
            cut = i + 1;
            break;
        }
    }
    const auto removed = static_cast<std::int64_t>(countTextElements(std::string_view(text).substr(0, cut)));
    text.erase(0, cut);
    return removed;
}

std::string takeCharacterPrefix(std::string& text, std::size_t count) {
    const std::size_t end = characterPrefixEnd(text, count);
    std::string prefix = text.substr(0, end);
    text.erase(0, end);
    return prefix;
}

std::string singleLineText(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return std::string(text::trimmingWhitespaceAndNewlines(result));
}

}  // namespace kestrix
