/*
 * Checks how keys, pastes and login-shell messages are translated, then drives a terminal session
 * that has no server behind it. The first three tests feed tables of cases straight to the
 * functions concerned. The others build an OfflineSession, call the session as a view would, and
 * compare its lines, search hits, render snapshot and counters. Some of the session's work is
 * deferred, so the tests call runUntil to let it proceed until a condition holds before they check
 * the result. Every test makes its own session, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in a nested #if because a preprocessor without __has_feature could not
// parse the call, even behind a defined() check on the same line.
#define KESTRIX_HAS_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef KESTRIX_HAS_ADDRESS_SANITIZER
// Compilers without __has_feature land here with 0. They can still select the sanitizer branch
// below through __SANITIZE_ADDRESS__.
#define KESTRIX_HAS_ADDRESS_SANITIZER 0
#endif
#if defined(__SANITIZE_ADDRESS__) || KESTRIX_HAS_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

#include "TerminalSessionFixture.hpp"
#include "session/TerminalSessionViewModel.hpp"
#include "terminal/TerminalSessionKeyBytes.hpp"

namespace kestrix {
namespace terminal_session_view_model_test {

using Kind = TerminalBuffer::Line::Kind;

// An offline session with the given scrollback and screen size that keeps what it records.
class OfflineSession : public test::OfflineTerminalSession {
public:
    // The sizes are captured by value, so the lambda does not depend on the constructor's
    // parameters staying alive.
    explicit OfflineSession(std::int64_t scrollback = 500, int columns = 120, int rows = 32)
        : OfflineTerminalSession([=](Configuration& configuration) {
              // These are requested sizes, not final ones: the session raises values that are too
              // small, so a request for 10 by 4 is rendered as 20 by 8.
              configuration.request.initialColumns = columns;
              configuration.request.initialRows = rows;
              // Tests that append a thousand lines pass 5000 here, since the default of 500 is
              // smaller than what they need to keep.
              configuration.maximumScrollbackLines = scrollback;
          }) {}
};

// Each event is encoded twice, with application cursor mode off and on. The arrows, home and end
// change their second byte between the modes, for example 1b 5b 41 against 1b 4f 41 for arrowUp;
// the other rows expect the same bytes in both.
TEST(TerminalSessionKeyBytesTest, EveryKeyHasItsBytesInBothCursorModes) {
    using K = TerminalInputEvent::Kind;
    // The expected bytes are written as test::hexBytes prints them: lower-case pairs separated by
    // single spaces.
    struct Case {
        TerminalInputEvent event;
        std::string normal;
        std::string application;
        bool clearsDraft;
    };
    // Function keys are sampled on both sides of a change of form: 4 still has three bytes, while
    // 5 has five. In the last row the literal is split in two because a b directly after \x1b
    // would be read as another hex digit.
    const std::vector<Case> cases{
        {TerminalInputEvent::key(K::enter), "0d", "0d", true},
        {TerminalInputEvent::key(K::tab), "09", "09", true},
        {TerminalInputEvent::key(K::shiftTab), "1b 5b 5a", "1b 5b 5a", true},
        {TerminalInputEvent::key(K::backspace), "7f", "7f", false},
        {TerminalInputEvent::key(K::deleteForward), "1b 5b 33 7e", "1b 5b 33 7e", true},
        {TerminalInputEvent::key(K::insert), "1b 5b 32 7e", "1b 5b 32 7e", true},
        {TerminalInputEvent::key(K::arrowUp), "1b 5b 41", "1b 4f 41", true},
        {TerminalInputEvent::key(K::arrowDown), "1b 5b 42", "1b 4f 42", true},
        {TerminalInputEvent::key(K::arrowRight), "1b 5b 43", "1b 4f 43", true},
        {TerminalInputEvent::key(K::arrowLeft), "1b 5b 44", "1b 4f 44", true},
        {TerminalInputEvent::key(K::home), "1b 5b 48", "1b 4f 48", true},
        {TerminalInputEvent::key(K::end), "1b 5b 46", "1b 4f 46", true},
        {TerminalInputEvent::key(K::pageUp), "1b 5b 35 7e", "1b 5b 35 7e", false},
        {TerminalInputEvent::key(K::pageDown), "1b 5b 36 7e", "1b 5b 36 7e", false},
        {TerminalInputEvent::key(K::escape), "1b", "1b", true},
        {TerminalInputEvent::key(K::clearScreen), "63 6c 65 61 72 0a", "63 6c 65 61 72 0a", false},
        {TerminalInputEvent::key(K::focusIn), "1b 5b 49", "1b 5b 49", false},
        {TerminalInputEvent::key(K::focusOut), "1b 5b 4f", "1b 5b 4f", false},
        {TerminalInputEvent::function(1), "1b 4f 50", "1b 4f 50", false},
        {TerminalInputEvent::function(4), "1b 4f 53", "1b 4f 53", false},
        {TerminalInputEvent::function(5), "1b 5b 31 35 7e", "1b 5b 31 35 7e", false},
        {TerminalInputEvent::function(11), "1b 5b 32 33 7e", "1b 5b 32 33 7e", false},
        {TerminalInputEvent::function(12), "1b 5b 32 34 7e", "1b 5b 32 34 7e", false},
        {TerminalInputEvent::text("\x1b" "b"), "1b 62", "1b 62", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event.logLabel());
        EXPECT_EQ(test::hexBytes(terminalSessionKeyBytes(c.event, false).bytes), c.normal);
        EXPECT_EQ(test::hexBytes(terminalSessionKeyBytes(c.event, true).bytes), c.application);
        // The flag is checked with cursor mode off. It is true for keys such as enter, tab and the
        // arrows, and false for backspace, paging, focus changes and function keys.
        EXPECT_EQ(terminalSessionKeyBytes(c.event, false).clearsTrackedInput, c.clearsDraft);
    }
}

// The limit of 32,768 applies to the pasted text, not to the markers around it. A bracketed paste
// of exactly that size still goes out as one write of 32,780 bytes. One byte more splits it into
// 6, 32,768, 1 and 6, with each marker in a write of its own.
TEST(TerminalSessionPasteTest, ChunksFollowTheLimitAndTheBracketingMode) {
    struct Case {
        std::size_t size;
        bool bracketed;
        std::vector<std::size_t> writes;
        // Total over all writes, markers included: 40,000 bytes of text plus two markers of 6
        // bytes give 40,012.
        std::int64_t bytes;
    };
    const std::vector<Case> cases{
        {70'000, false, {32'768, 32'768, 4'464}, 70'000},
        {100, true, {112}, 112},
        {40'000, true, {6, 32'768, 7'232, 6}, 40'012},
        {32'768, true, {32'780}, 32'780},
        {32'769, true, {6, 32'768, 1, 6}, 32'781},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.bracketed ? " bracketed" : " plain"));
        TerminalPastePayload payload;
        payload.sanitizedUTF8 = std::string(c.size, 'p');
        // The payload carries its byte count separately from the text, so both must be set to
        // agree. The letter p takes one byte in UTF-8, which makes the count equal to the size.
        payload.utf8ByteCount = static_cast<std::int64_t>(c.size);
        const auto chunks = terminal_paste::chunks(payload, c.bracketed, TerminalSessionViewModel::pasteChunkLimit);
        std::vector<std::size_t> sizes;
        std::string joined;
        for (const auto& chunk : chunks) {
            sizes.push_back(chunk.size());
            joined += chunk;
        }
        EXPECT_EQ(sizes, c.writes);
        // The count is worked out without the chunks, so it has to match what they really add up
        // to.
        EXPECT_EQ(terminal_paste::encodedByteCount(payload, c.bracketed), c.bytes);
        const auto expected = c.bracketed ? "\x1b[200~" + payload.sanitizedUTF8 + "\x1b[201~" : payload.sanitizedUTF8;
        // Comparing the joined text catches lost, repeated or reordered chunks, which the sizes
        // alone could miss.
        EXPECT_EQ(joined, expected);
    }
}

// Several rows would fit more than one rule, so the order decides. A nologin path with "No such
// file or directory" reports nologin, not a missing shell, while a nologin path that cannot be
// executed reports the failed execution.
TEST(TerminalSessionLoginShellTest, RecognisesTheMessagesOfUnusableShellsInRuleOrder) {
    struct Case {
        std::string output;
        // Empty means the output must not be taken for a shell failure. The chdir row shows why
        // "No such file or directory" is not enough by itself: a missing home directory gives the
        // same words.
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases{
        {"", std::nullopt},
        {"This Account Is Currently NOT Available.\r\n", "Contul remote nu are voie să deschidă un shell interactiv"},
        {"/usr/sbin/nologin: No such file or directory\r\n", "Utilizatorul remote are configurat `nologin` ca login shell"},
        {"-bash: /opt/bin/nologin: cannot execute binary file\r\n", "Login shell-ul utilizatorului remote nu poate fi executat"},
        {"Could not chdir to home directory /home/x: No such file or directory\r\n", std::nullopt},
        {"login shell /bin/zsh: No such file or directory\r\n", "Login shell-ul configurat pe server nu există"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const auto error = TerminalSessionViewModel::detectUnusableLoginShell(c.output);
        // This has to stop the test on a mismatch, because the checks below dereference both the
        // error and the reason.
        ASSERT_EQ(error.has_value(), c.reason.has_value());
        if (!error) continue;
        EXPECT_EQ(error->errorCase(), SSHError::Case::shellStartFailed);
        EXPECT_EQ(error->detail(), c.reason);
        EXPECT_EQ(error->description(), "Nu s-a putut porni shell-ul remote: " + *c.reason);
    }
}

TEST(TerminalSessionViewModelTest, NewSessionShowsItsReadyLineAndClampsItsSizes) {
    // All three values lie below the minimum, so the checks below expect 500 lines, 20 columns and
    // 8 rows instead.
    OfflineSession fixture(100, 10, 4);
    const auto& session = *fixture.session;
    ASSERT_EQ(session.lines().size(), 1u);
    EXPECT_EQ(session.lines()[0].text, "Terminal pregătit pentru ops@10.0.0.5:2222");
    EXPECT_EQ(session.lines()[0].kind, Kind::dim);
    ASSERT_EQ(fixture.events.size(), 1u);
    // The ready line must reach the recorder too, as the first event. std::get throws if that
    // event is of another kind.
    EXPECT_EQ(std::get<TerminalSessionRecordingEvent::Line>(fixture.events[0].kind).text, session.lines()[0].text);
    EXPECT_EQ(session.terminalRenderSnapshot().columns, 20);
    EXPECT_EQ(session.terminalRenderSnapshot().rows, 8);
    EXPECT_EQ(session.maximumScrollbackLines(), 500);
    EXPECT_EQ(session.maxAutomaticReconnectAttempts(), 3);
    EXPECT_EQ(session.debugSnapshot().transportBackend, "Library SSH");
    EXPECT_FALSE(session.isReadyForInput());
}

TEST(TerminalSessionViewModelTest, OverlongSessionLineIsCutButRecordedWhole) {
    OfflineSession fixture;
    fixture.session->appendSessionLine(std::string(20'000, 'x'), Kind::warning);
    const auto& line = fixture.session->lines().back();
    // The first 16,384 characters are kept and the notice is added after them, so the stored line
    // ends up slightly longer than the limit.
    EXPECT_EQ(line.text, std::string(16'384, 'x') + " ... [output line truncated]");
    const auto& recorded = std::get<TerminalSessionRecordingEvent::Line>(fixture.events.back().kind);
    // The recording gets the text before it is cut, so shortening the line on display loses
    // nothing there.
    EXPECT_EQ(recorded.text.size(), 20'000u);
    EXPECT_EQ(recorded.kind, Kind::warning);
}

TEST(TerminalSessionViewModelTest, ExportFileNameStaysOneFileName) {
    struct Case {
        std::string hostName;
        std::string expectedHostPart;
    };
    // Slashes and line breaks each become one underscore, so the length of the host part does not
    // change. Dots stay: the name always has a prefix before them and a timestamp after them, so
    // even ".." does not form a path component.
    const std::vector<Case> cases{
        {"web one", "web one"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"a/b\nc", "a_b_c"},
        {"..", ".."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostName);
        OfflineSession fixture;
        auto host = fixture.session->host();
        host.name = c.hostName;
        fixture.session->applyConfiguration(host, fixture.session->request(), 500, false, 1);
        const auto name = fixture.session->transcriptExportFileName();
        EXPECT_EQ(name.find('/'), std::string::npos);
        // Searching backwards from position 0 can match at the start alone, which makes this a
        // prefix test.
        EXPECT_EQ(name.rfind("kestrix-" + c.expectedHostPart + "-", 0), 0u) << name;
        // Only the length of the sample timestamp counts, because the real one depends on the
        // clock. For "web one" the sum is 8 + 7 + 22 = 37.
        EXPECT_EQ(name.size(), std::string("kestrix-").size() + c.expectedHostPart.size() + std::string("-2026-01-01-000000.log").size());
        EXPECT_EQ(std::filesystem::path(name).filename().string(), name);
    }
    OfflineSession fixture;
    auto host = fixture.session->host();
    host.name = std::string(400, 'h');
    fixture.session->applyConfiguration(host, fixture.session->request(), 500, false, 1);
    // Common file systems allow 255 bytes for one file name, so a host name of 400 characters has
    // to be shortened.
    EXPECT_EQ(fixture.session->transcriptExportFileName().size(), 255u);
}

TEST(TerminalSessionViewModelTest, SearchFindsCaseInsensitiveHitsAndUpdatesIncrementally) {
    OfflineSession fixture;
    auto& session = *fixture.session;
    session.appendSessionLine("Error: error", Kind::output);
    session.appendSessionLine("aaaa", Kind::output);
    // The spaces around the query are dropped. Otherwise " err " would match nothing in "Error:
    // error", where the hits start at 0 and 7.
    session.setTerminalSearchQuery(" err ");
    ASSERT_EQ(session.terminalSearchMatchCount(), 2);
    EXPECT_EQ(session.terminalSearchMatch(0)->location, 0);
    EXPECT_EQ(session.terminalSearchMatch(1)->location, 7);
    EXPECT_EQ(session.terminalSearchMatch(1)->length, 3);
    const auto firstID = session.terminalSearchMatch(0)->id;

    // The accented letter and the dash take several bytes each in UTF-8, so a byte offset for the
    // final hit would be 9 rather than 6.
    session.appendSessionLine("ÉRR — err", Kind::output);
    ASSERT_EQ(session.terminalSearchMatchCount(), 3) << "É stays distinct from E; only the ASCII hit counts";
    EXPECT_EQ(session.terminalSearchMatch(0)->id, firstID) << "old hits keep their ids on append";
    // UTF-16 offset: "ÉRR — " is 6 code units.
    EXPECT_EQ(session.terminalSearchMatch(2)->location, 6);

    // Hits do not overlap: "aaaa" gives two, at 0 and 2, and not a third at 1.
    session.setTerminalSearchQuery("aa");
    ASSERT_EQ(session.terminalSearchMatchCount(), 2);
    EXPECT_EQ(session.terminalSearchMatch(0)->location, 0);
    EXPECT_EQ(session.terminalSearchMatch(1)->location, 2);
    // A new query selects hit 0. Stepping back from there wraps to the last hit, and stepping
    // forward from the last wraps to 0 again.
    session.selectPreviousSearchMatch();
    EXPECT_EQ(session.selectedSearchMatchIndex(), 1);
    session.selectNextSearchMatch();
    EXPECT_EQ(session.selectedSearchMatchIndex(), 0);

    // A query of spaces is empty once trimmed, so it ends the search instead of looking for
    // spaces.
    session.setTerminalSearchQuery("   ");
    EXPECT_EQ(session.terminalSearchMatchCount(), 0);
    EXPECT_FALSE(session.terminalSearch());
    EXPECT_EQ(session.selectedSearchMatchIndex(), 0);
}

// Bytes the process holds on its heap now.
std::size_t allocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || KESTRIX_HAS_ADDRESS_SANITIZER
    // The sanitizer replaces the allocator, so the C library's own statistics would not describe
    // these allocations.
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Hits of `query` in the session's transcript lines, each line read from its start without overlaps. The session
// has no screen yet: its lines are what the view shows.
std::int64_t hitsIn(const TerminalSessionViewModel& session, const std::string& query) {
    std::int64_t hits = 0;
    for (const auto& line : session.terminalBuffer().lines) {
        // Continuing at the end of each hit gives the same non-overlapping count as the session.
        // The query must not be empty, or the position would never advance.
        for (auto at = line.text.find(query); at != std::string::npos; at = line.text.find(query, at + query.size())) ++hits;
    }
    return hits;
}

// A one-character query that occurs everywhere: the call returns having read a slice of the transcript, with the
// first hits ready; the rest is read between other work, and a query typed meanwhile replaces the search under way.
// What the search holds follows the text it matched, not its hundred thousand hits, and is given back when the
// query is cleared.
TEST(TerminalSessionViewModelTest, ACommonCharacterIsSearchedInSlicesAndHoldsLittle) {
    OfflineSession fixture(5000);
    auto& session = *fixture.session;
    const std::string zeros(100, '0');
    for (int i = 0; i < 1000; ++i) session.appendSessionLine(zeros, Kind::output);
    const auto expected = hitsIn(session, "0");
    // A lower bound, because other lines may contain zeros as well, such as the address in the
    // ready line.
    ASSERT_GE(expected, 100'000);
    // Measured after the lines are stored and before the query is set, so the difference reflects
    // the search and not the transcript.
    const auto before = allocatedBytes();
    session.setTerminalSearchQuery("0");
    EXPECT_GT(session.terminalSearchMatchCount(), 0);
    // Fewer hits than expected shows that the call came back before the whole transcript was read.
    EXPECT_LT(session.terminalSearchMatchCount(), expected);
    EXPECT_TRUE(session.selectedSearchMatch());
    EXPECT_TRUE(session.isSearchingTranscript());
    ASSERT_TRUE(fixture.runUntil([&] { return !session.isSearchingTranscript(); }));
    EXPECT_EQ(session.terminalSearchMatchCount(), expected);
    // The sizes are unsigned. Taking the smaller one keeps the difference at zero if the heap has
    // shrunk, instead of wrapping to a huge number.
    const auto held = allocatedBytes() - std::min(before, allocatedBytes());
    // The bound is 400,000 bytes, about four per hit. Storing even three 8-byte fields for each
    // hit would need some 2,400,000.
    EXPECT_LT(held, 4 * 1000 * zeros.size()) << "bytes held for 100,000 hits in 100,000 characters";
    // Stepping back from the first hit reaches the last one.
    session.selectPreviousSearchMatch();
    ASSERT_TRUE(session.selectedSearchMatch());
    EXPECT_EQ(session.selectedSearchMatch()->lineIndex, static_cast<std::int64_t>(session.terminalBuffer().lines.size()) - 1);
    EXPECT_EQ(session.selectedSearchMatch()->location, 99);
    EXPECT_EQ(session.selectedSearchMatch()->line, zeros);

    // Setting the same query again starts a fresh search, which gives the next query something
    // unfinished to replace.
    session.setTerminalSearchQuery("0");
    ASSERT_TRUE(session.isSearchingTranscript());
    session.setTerminalSearchQuery("00");
    ASSERT_TRUE(fixture.runUntil([&] { return !session.isSearchingTranscript(); }));
    // Hits left over from the search for "0" would push this count too high. Each line of 100
    // zeros holds 50 pairs, the last one starting at 98.
    EXPECT_EQ(session.terminalSearchMatchCount(), hitsIn(session, "00"));
    EXPECT_EQ(session.terminalSearchMatch(session.terminalSearchMatchCount() - 1)->location, 98);

    session.setTerminalSearchQuery("");
    EXPECT_EQ(session.terminalSearchMatchCount(), 0);
    EXPECT_FALSE(session.isSearchingTranscript());
    // The allowance of 64 KiB covers unrelated allocations made since the baseline, while still
    // showing that the search data was released.
    EXPECT_LT(allocatedBytes(), before + 64 * 1024) << "bytes still held after the query was cleared";
}

// Lines published while the search reads are searched once, after the others.
TEST(TerminalSessionViewModelTest, LinesAddedWhileTheSearchReadsAreCountedOnce) {
    OfflineSession fixture(5000);
    auto& session = *fixture.session;
    const std::string text = "needle " + std::string(93, '.');
    for (int i = 0; i < 1000; ++i) session.appendSessionLine(text, Kind::output);
    session.setTerminalSearchQuery("needle");
    // The search must still be running here, or the late lines would not test the overlap between
    // reading and appending.
    ASSERT_TRUE(session.isSearchingTranscript());
    for (int i = 0; i < 3; ++i) session.appendSessionLine("late needle", Kind::output);
    ASSERT_TRUE(fixture.runUntil([&] { return !session.isSearchingTranscript(); }));
    // One hit from each of the 1000 first lines plus the 3 late ones. A late line read both on
    // arrival and by the running search would raise the total.
    EXPECT_EQ(session.terminalSearchMatchCount(), 1003);
    const auto last = session.terminalSearchMatch(1002);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->line, "late needle");
    EXPECT_EQ(last->location, 5);
    session.appendSessionLine("needle again", Kind::output);
    // With no search under way, an appended line is searched during the append itself, so no
    // runUntil is needed before this check.
    EXPECT_EQ(session.terminalSearchMatchCount(), 1004);
}

TEST(TerminalSessionViewModelTest, ClearPreservingPromptKeepsOnlyThePromptLine) {
    OfflineSession fixture;
    auto& session = *fixture.session;
    session.appendSessionLine("something", Kind::output);
    session.clearTerminalPreservingPrompt();
    ASSERT_EQ(session.lines().size(), 1u);
    EXPECT_EQ(session.lines()[0].kind, Kind::prompt);
    EXPECT_EQ(session.lines()[0].text, session.fallbackPromptText());
    EXPECT_EQ(session.fallbackPromptText(), "ops@web one ~ $");
    // The screen snapshot catches up later than the line list, so it is polled. A prefix is
    // compared because the row may hold more than the prompt.
    ASSERT_TRUE(fixture.runUntil([&] {
        const auto text = session.terminalRenderSnapshot().plainTextLines();
        return !text.empty() && text[0].rfind("ops@web one ~ $", 0) == 0;
    }));
    // Clearing is a local matter: nothing may be sent to the remote side for it.
    EXPECT_EQ(session.totalBytesSent(), 0);
}

TEST(TerminalSessionViewModelTest, ViewportReportsAreDebouncedAndClamped) {
    OfflineSession fixture(500, 120, 40);
    auto& session = *fixture.session;
    session.updateViewport(10, 4);
    session.updateViewport(90, 30);
    session.updateViewport(130, 45);
    ASSERT_TRUE(fixture.runUntil([&] { return session.lastViewport().has_value(); }));
    EXPECT_EQ(*session.lastViewport(), (TerminalSessionViewModel::Viewport{130, 45}));
    // Three reports arrived before any was applied. The last one wins and the two it replaced are
    // counted.
    EXPECT_EQ(session.debugSnapshot().resizeCoalescedCount, 2);
    EXPECT_EQ(session.request().initialColumns, 130);
    ASSERT_TRUE(fixture.runUntil([&] { return session.terminalRenderSnapshot().columns == 130; }));
    EXPECT_EQ(session.terminalRenderSnapshot().rows, 45);

    session.updateViewport(130, 45);
    EXPECT_EQ(session.debugSnapshot().resizeCoalescedCount, 2) << "the applied size again changes nothing";
    session.updateViewport(10, 4);
    // A viewport is already present from the first part, so the wait has to look at its value
    // rather than at its presence.
    ASSERT_TRUE(fixture.runUntil([&] { return session.lastViewport()->columns == 20; }));
    EXPECT_EQ(*session.lastViewport(), (TerminalSessionViewModel::Viewport{20, 8}));
}

TEST(TerminalSessionViewModelTest, CommandWhileDisconnectedWarnsAndKeepsNothing) {
    OfflineSession fixture;
    auto& session = *fixture.session;
    session.sendCommand("   \n ", TerminalSessionViewModel::CommandSummary::Origin::typed);
    session.sendTerminalInput(TerminalInputEvent::key(TerminalInputEvent::Kind::interrupt));
    // The condition never holds, so the result is ignored. The call gives queued work a chance to
    // run without waiting, so that a late trace of the input above would show up.
    fixture.runUntil([] { return false; }, std::chrono::seconds(0));
    EXPECT_EQ(session.lines().size(), 1u) << "blank commands and input while disconnected leave no trace";
    session.sendCommand("uptime", TerminalSessionViewModel::CommandSummary::Origin::scripted);
    // The warning is followed by a connect attempt, which fails while resolving the request.
    ASSERT_TRUE(fixture.runUntil([&] {
        // Both conditions are needed so that the lines are compared after the attempt has
        // finished, not while it may still add some.
        return session.connectionState().stateCase() == SSHConnectionState::Case::failed && !session.isBusy();
    }));
    std::vector<std::pair<std::string, Kind>> tail;
    // Starts at 1 to skip the ready line written when the session was created.
    for (std::size_t i = 1; i < session.lines().size(); ++i) tail.emplace_back(session.lines()[i].text, session.lines()[i].kind);
    const std::vector<std::pair<std::string, Kind>> expected{
        {"Canalul shell nu este încă conectat.", Kind::warning},
        {"Conectare la ops@10.0.0.5:2222\u2026", Kind::dim},
        {SSHError::authenticationFailed(std::string("Contextul aplicației nu mai este disponibil.")).description(), Kind::error},
    };
    // Text, kind and order all have to match, so an additional line, such as an echo of the
    // command, would fail here too.
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(session.totalBytesSent(), 0);
    // The rejected command must not count as started, nor be sent at any point during the
    // connection attempt.
    EXPECT_EQ(session.totalCommandsStarted(), 0);
}

}  // namespace terminal_session_view_model_test
}  // namespace kestrix
