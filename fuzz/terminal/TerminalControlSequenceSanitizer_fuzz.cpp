/*
 * Sends the same repaired text through two sanitizers, once whole and once in groups of text
 * elements, and aborts when a rule is broken. After each group the held-back text is checked for
 * its start and its length; afterwards both outputs are searched for control characters. Results
 * are compared only for texts short enough that the cap on held-back text can't make them differ.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "terminal/TerminalControlSequenceSanitizer.hpp"
#include "terminal/TextElement.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// Covers escape and the controls below 0x20 except tab, line feed and carriage return. Delete
// (0x7F) and higher values are not counted as dropped.
bool isDroppedScalar(char32_t scalar) {
    return scalar == 0x1B || (scalar < 0x20 && scalar != U'\t' && scalar != U'\n' && scalar != U'\r');
}

}  // namespace

// The first byte picks a chunk size; the rest is terminal output (repaired to UTF-8, as the session decodes).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Gives 1 to 16 elements a chunk; a first byte of 17 gives 2.
    const std::size_t chunkElements = 1 + data[0] % 16;
    const std::string text = kestrix::repairUTF8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

    kestrix::TerminalControlSequenceSanitizer oneShot;
    const std::string whole = oneShot.sanitize(text);

    kestrix::TerminalControlSequenceSanitizer chunked;
    std::string pieces;
    const auto elements = kestrix::splitTextElements(text);
    for (std::size_t i = 0; i < elements.size(); i += chunkElements) {
        std::string chunk;
        for (std::size_t j = i; j < elements.size() && j < i + chunkElements; ++j) chunk += elements[j];
        pieces += chunked.sanitize(chunk);
        // Only an unfinished escape sequence may wait between chunks, so held-back text has to
        // start with the escape character.
        require(chunked.pending.empty() || chunked.pending[0] == '\x1b');
        require(kestrix::countTextElements(chunked.pending) <= kestrix::TerminalControlSequenceSanitizer::maximumPendingCharacters);
    }

    for (const auto& output : {whole, pieces}) {
        for (const auto element : kestrix::splitTextElements(output)) {
            const auto scalar = kestrix::firstUnicodeScalar(element);
            require(scalar.has_value() && !isDroppedScalar(*scalar));
        }
    }
    // Without the cap in play, feeding in chunks cuts nothing differently.
    if (elements.size() <= kestrix::TerminalControlSequenceSanitizer::maximumPendingCharacters) {
        require(pieces == whole);
        // Catches a sequence still open at the end, which the outputs alone would not show.
        require(chunked.pending == oneShot.pending);
    }
    return 0;
}
