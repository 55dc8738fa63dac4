#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "peers/SSHDPeer.hpp"
#include "session/TerminalSessionFixture.hpp"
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

// The recent output the prompt detection reads (80,000 characters at the smallest scrollback) is cut back only
// once it has grown by as much again: a cut moves the whole buffer, and a long line cut after every chunk
// moved it once for each few kilobytes read.
TEST(LongLineChunks, TheRecentOutputIsCutOncePerItsLimitOfOutputNotPerChunk) {
    test::SSHDPeer peer;
    test::TerminalPeerSession terminal(peer, SSHTransportPreference::custom, {},
                                       [](auto& configuration) { configuration.maximumScrollbackLines = 500; });
    terminal.connectTrusting();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    constexpr std::size_t limit = 80'000;
    constexpr std::size_t length = 800'000;
    // A chunk cut the buffer when it grew by less than the command's output did.
    std::size_t cuts = 0;
    std::size_t last = terminal.session->recentOutputBuffer().size();
    std::int64_t counted = 0;
    std::size_t largest = 0;
    const boost::signals2::scoped_connection watch =
        terminal.session->changed.connect([&](TerminalSessionViewModel::Property property) {
            if (property != TerminalSessionViewModel::Property::activeCommandOutputByteCount) return;
            const auto size = terminal.session->recentOutputBuffer().size();
            const auto bytes = terminal.session->activeCommandOutputByteCount();
            if (size < last + static_cast<std::size_t>(std::max<std::int64_t>(bytes - counted, 0))) ++cuts;
            last = size;
            counted = bytes;
            largest = std::max(largest, size);
        });
    const auto from = terminal.output().size();
    terminal.session->sendCommand("head -c " + std::to_string(length) + " /dev/zero | tr '\\0' a; echo; echo cut-$((40+2))",
                                  TerminalSessionViewModel::CommandSummary::Origin::scripted);
    ASSERT_TRUE(terminal.waitForOutput("\ncut-42", from, std::chrono::seconds(120)));
    EXPECT_GE(cuts, 1u);
    EXPECT_LE(cuts, length / limit + 1);
    EXPECT_LE(largest, 2 * limit + static_cast<std::size_t>(TerminalSessionViewModel::outputFlushMaximumBytes));
    const auto& recent = terminal.session->recentOutputBuffer();
    EXPECT_NE(recent.find(std::string(limit / 2, 'a') + "\r\ncut-42"), std::string::npos);
}

}  // namespace
}  // namespace kestrix
