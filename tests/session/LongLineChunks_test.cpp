#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "session/TerminalSessionSecretMasking.hpp"
#include "shell/OutputLineFilter.hpp"
#include "shell/TerminalBuffer.hpp"
#include "terminal/TerminalEmulator.hpp"

namespace kestrix {
namespace {

// What the output path makes of the text, fed in pieces as the session takes it in: the line filter, the
// screen, the transcript with each finished line masked, and the masked tail the session publishes.
struct Outcome {
    std::vector<std::string> screen;
    std::vector<std::string> transcript;
    std::string tail;
    bool operator==(const Outcome&) const = default;
};

Outcome present(std::string_view text, std::size_t piece, const std::vector<std::string>& secrets) {
    OutputLineFilter filter;
    TerminalBuffer buffer(2'000);
    TerminalANSIEmulator::Emulator emulator(100, 24, 5'000);
    for (std::size_t at = 0; at < text.size(); at += piece) {
        const auto kept = filter.sanitizedTranscriptText(text.substr(at, piece), false);
        emulator.consume(kept);
        const auto first = buffer.lines.size();
        buffer.appendOutput(kept);
        for (auto index = first; index < buffer.lines.size(); ++index) {
            buffer.lines[index].text = maskTranscriptSecrets(buffer.lines[index].text, secrets);
        }
    }
    Outcome outcome;
    outcome.screen = emulator.makeSnapshot(true).plainTextLines();
    for (const auto& line : buffer.lines) outcome.transcript.push_back(line.text);
    outcome.tail = maskTranscriptSecrets(buffer.recentText(240, 24'000), secrets);
    return outcome;
}

// A line of 80,000 characters carrying a known secret and a credential, a short line, then an unfinished line
// of 50,000 characters: in any pieces, the same screen, transcript and masking as in one.
TEST(LongLineChunks, PiecesOfALongLineComeOutAsTheWholeLine) {
    const std::string secret = "Tr0ub4dor-and-3-horses";
    const std::string text = std::string(40'000, 'a') + " key " + secret + " password=hunter2222 " +
                             std::string(40'000, 'b') + "\r\nafter\r\n" + std::string(50'000, 'c');
    const std::vector<std::string> secrets = {secret};
    const auto whole = present(text, text.size(), secrets);
    ASSERT_FALSE(whole.transcript.empty());
    for (const auto& line : whole.transcript) {
        EXPECT_EQ(line.find(secret), std::string::npos);
        EXPECT_EQ(line.find("hunter2222"), std::string::npos);
    }
    EXPECT_NE(std::find(whole.transcript.begin(), whole.transcript.end(), "after"), whole.transcript.end());
    EXPECT_NE(std::find(whole.screen.begin(), whole.screen.end(), "after"), whole.screen.end());
    EXPECT_EQ(whole.tail.substr(whole.tail.size() - 100), std::string(100, 'c'));
    for (const std::size_t piece : {std::size_t{8'192}, std::size_t{4'097}, std::size_t{61}, std::size_t{3}}) {
        EXPECT_TRUE(present(text, piece, secrets) == whole) << "pieces of " << piece;
    }
}

}  // namespace
}  // namespace kestrix
