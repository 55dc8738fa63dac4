/*
 * Checks which parts of a terminal line get a colour role, along two paths. Screen tests feed text
 * to an emulator, take a snapshot, ask for a row's context (its whole unwrapped line, the table
 * header above it, whether it is in a diff hunk) and pass that on to get the ranges; plain tests
 * hand over a bare string with no context. The helpers turn ranges back into pairs of role and
 * text, so expectations read as words instead of offsets.
 */
#include "shell/TerminalSemanticHighlighter.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "shell/DockerPsFixture.hpp"
#include "terminal/TerminalEmulator.hpp"
#include "terminal/TerminalTextColumns.hpp"

namespace kestrix {
namespace {

namespace H = TerminalSemanticHighlighter;
using Role = H::Role;
using Mode = H::Mode;

// A newline at the end of the text adds no empty last entry, so indexes match the lines as
// written.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The role of every range with the text it covers.
std::vector<std::pair<Role, std::string>> rolesAndTexts(const std::string& line, const std::vector<H::SemanticRange>& ranges) {
    // Ranges count UTF-16 units, not bytes. The "…" in a command cell is three bytes in UTF-8 but
    // one unit, so slicing the original string would shift the cells after it by two.
    const auto text = toUTF16(line);
    std::vector<std::pair<Role, std::string>> out;
    for (const auto& range : ranges) {
        out.emplace_back(range.role, toUTF8(std::u16string_view(text).substr(static_cast<std::size_t>(range.location),
                                                                             static_cast<std::size_t>(range.length))));
    }
    return out;
}

// Lines on an emulator screen wide enough for the fixture, as the view sees them.
TerminalANSIEmulator::Snapshot screenOf(const std::string& text, std::int64_t columns = 160) {
    TerminalANSIEmulator::Emulator emulator(columns, 24, 100);
    // A bare line feed moves the cursor down without going back to the first column, so a carriage
    // return is put before it; otherwise the rows would come out as a staircase.
    std::string crlf;
    for (const char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    emulator.consume(crlf);
    return emulator.makeSnapshot(false);
}

std::vector<std::pair<Role, std::string>> rowRoles(const TerminalANSIEmulator::Snapshot& snapshot, std::int64_t row, Mode mode) {
    const auto& line = snapshot.lines[static_cast<std::size_t>(row)];
    // The context has to come first, as the ranges of a row depend on the lines around it. A row
    // without one gives an empty list, the same as a row without colours, so a test that must tell
    // the two apart asks for the context itself.
    const auto context = H::semanticLineContext(snapshot.lines, row);
    if (!context) return {};
    return rolesAndTexts(line.plainText, H::snapshotLineRanges(line, *context, utf16Length(line.plainText), mode));
}

TEST(TerminalSemanticHighlighter, DockerPsRowsFollowTheHeaderColumns) {
    const auto snapshot = screenOf(test::dockerPsFixture);
    using P = std::pair<Role, std::string>;
    struct Case {
        std::int64_t row;
        std::vector<P> expected;
    };
    // Cells are found by the header's column positions: the last two rows have no ports, and their
    // names must still be read as names. The status role follows the whole cell, so "Up 3 hours
    // (unhealthy)" is an error although it starts with "Up", and so is "Exited (0)".
    const std::vector<Case> cases{
        {0, {P{Role::dockerHeader, "CONTAINER ID"}, P{Role::dockerHeader, "IMAGE"}, P{Role::dockerHeader, "COMMAND"},
             P{Role::dockerHeader, "CREATED"}, P{Role::dockerHeader, "STATUS"}, P{Role::dockerHeader, "PORTS"},
             P{Role::dockerHeader, "NAMES"}}},
        {1, {P{Role::dockerIdentifier, "4f9c2a1b7d3e"}, P{Role::dockerImage, "nginx:latest"},
             P{Role::dockerCommand, "\"nginx -g 'daemon of…\""}, P{Role::dockerCreated, "2 hours ago"},
             P{Role::dockerStatusOK, "Up 2 hours"}, P{Role::dockerPorts, "0.0.0.0:8080->80/tcp"}, P{Role::dockerName, "web-1"}}},
        {2, {P{Role::dockerIdentifier, "9b1e77c0aa42"}, P{Role::dockerImage, "postgres:16"},
             P{Role::dockerCommand, "\"docker-entrypoint.s…\""}, P{Role::dockerCreated, "3 hours ago"},
             P{Role::dockerStatusError, "Up 3 hours (unhealthy)"}, P{Role::dockerPorts, "5432/tcp"}, P{Role::dockerName, "db-1"}}},
        {3, {P{Role::dockerIdentifier, "c3d4e5f60718"}, P{Role::dockerImage, "redis:7-alpine"},
             P{Role::dockerCommand, "\"redis-server\""}, P{Role::dockerCreated, "5 days ago"},
             P{Role::dockerStatusWarning, "Restarting (1) 5 seconds ago"}, P{Role::dockerName, "cache-1"}}},
        {4, {P{Role::dockerIdentifier, "0a1b2c3d4e5f"}, P{Role::dockerImage, "busybox"}, P{Role::dockerCommand, "\"sh\""},
             P{Role::dockerCreated, "6 days ago"}, P{Role::dockerStatusError, "Exited (0) 6 days ago"},
             P{Role::dockerName, "tool_run"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(rowRoles(snapshot, c.row, Mode::rich), c.expected) << "row " << c.row;
    // Minimal keeps the header and the states only.
    EXPECT_EQ(rowRoles(snapshot, 2, Mode::minimal), (std::vector<P>{P{Role::dockerStatusError, "Up 3 hours (unhealthy)"}}));
    EXPECT_TRUE(rowRoles(snapshot, 1, Mode::off).empty());
}

TEST(TerminalSemanticHighlighter, DockerPsFixtureWithoutContextUsesRowShapes) {
    const auto lines = splitLines(test::dockerPsFixture);
    using P = std::pair<Role, std::string>;
    // A fallback line has no header context: the container-row rule splits on runs of spaces.
    const auto roles = rolesAndTexts(lines[1], H::plainLineRanges(lines[1], Mode::rich));
    // The fixed indexes below hold because this row has seven filled cells; with an empty ports
    // cell the name would move up to index 5. The assert stops the test before an index could run
    // past the end.
    ASSERT_EQ(roles.size(), 7u);
    EXPECT_EQ(roles[0], (P{Role::dockerIdentifier, "4f9c2a1b7d3e"}));
    EXPECT_EQ(roles[4], (P{Role::dockerStatusOK, "Up 2 hours"}));
    EXPECT_EQ(roles[6], (P{Role::dockerName, "web-1"}));
}

TEST(TerminalSemanticHighlighter, PlainLineRules) {
    using P = std::pair<Role, std::string>;
    struct Case {
        const char* name;
        std::string line;
        std::vector<P> expected;
    };
    // Without a header the shape of a row decides, with cells split at runs of spaces. In the
    // network row "bridge" is first a name and then a driver, purely by position, and "local" gets
    // no role. One digit less in the identifier, eleven instead of twelve, and the row is left
    // plain. Keywords must be whole words: "Error:" counts, "Errors:" doesn't.
    const std::vector<Case> cases{
        {"a single known name is no header", "NAMES", {}},
        {"network row", "4f9c2a1b7d3e  bridge  bridge  local",
         {P{Role::dockerIdentifier, "4f9c2a1b7d3e"}, P{Role::dockerName, "bridge"}, P{Role::dockerDriver, "bridge"}}},
        {"image row", "nginx  latest  sha256:4f9c2a1b7d3e  2 weeks ago  187MB",
         {P{Role::dockerImage, "nginx"}, P{Role::dockerName, "latest"}, P{Role::dockerIdentifier, "sha256:4f9c2a1b7d3e"},
          P{Role::dockerCreated, "2 weeks ago"}, P{Role::dockerSize, "187MB"}}},
        {"eleven hex digits are no identifier", "4f9c2a1b7d3  bridge  bridge  local", {}},
        {"compose row", "web-1  nginx:latest  running  0.0.0.0:80->80/tcp",
         {P{Role::dockerName, "web-1"}, P{Role::dockerImage, "nginx:latest"}, P{Role::dockerStatusOK, "running"},
          P{Role::dockerPorts, "0.0.0.0:80->80/tcp"}}},
        {"service listing is no compose row", "nginx.service  loaded  active  running  web server", {}},
        {"modified keeps its indent uncoloured", "    modified:   README.md", {P{Role::gitModified, "modified:   README.md"}}},
        {"branch", "On branch main", {P{Role::gitBranch, "On branch main"}}},
        {"plus line outside a hunk", "+added", {}},
        {"error word", "Error: connection refused", {P{Role::commandError, "Error: connection refused"}}},
        {"errors is no word", "Errors: 0", {}},
        {"passed at the end", "All tests passed.", {P{Role::commandSuccess, "All tests passed."}}},
        {"okay", "okay", {}},
        {"npm warn", "npm WARN deprecated inflight", {P{Role::commandWarning, "npm WARN deprecated inflight"}}},
        {"bracketed level", "2024-01-01 [ERROR] disk full", {P{Role::logError, "2024-01-01 [ERROR] disk full"}}},
        {"info", "INFO: started", {P{Role::logInfo, "INFO: started"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rolesAndTexts(c.line, H::plainLineRanges(c.line, Mode::rich)), c.expected) << c.name;
    }
}

TEST(TerminalSemanticHighlighter, DiffHunksAndRemoteStyles) {
    // Row 1 opens a hunk, and the added, context and removed rows keep it open. "plain text"
    // starts with none of their marks and ends it, so the plus row after it stays plain. The last
    // row arrives already coloured.
    const auto snapshot = screenOf(
        "diff --git a/x b/x\n"
        "@@ -1,2 +1,2 @@\n"
        "+added line\n"
        " context\n"
        "-removed line\n"
        "plain text\n"
        "+not in a hunk\n"
        "\x1b[32m+coloured by the program\x1b[0m\n");
    using P = std::pair<Role, std::string>;
    EXPECT_TRUE(rowRoles(snapshot, 1, Mode::rich).empty());
    EXPECT_EQ(rowRoles(snapshot, 2, Mode::rich), (std::vector<P>{P{Role::gitAdded, "+added line"}}));
    EXPECT_EQ(rowRoles(snapshot, 4, Mode::rich), (std::vector<P>{P{Role::gitDeleted, "-removed line"}}));
    EXPECT_TRUE(rowRoles(snapshot, 6, Mode::rich).empty());
    // The row that opens the hunk isn't inside it; the context row, which gets no role of its own,
    // is.
    EXPECT_FALSE(H::semanticLineContext(snapshot.lines, 1)->isInsideDiffHunk);
    EXPECT_TRUE(H::semanticLineContext(snapshot.lines, 3)->isInsideDiffHunk);
    // A colour set by the program is left alone: no role is laid over it.
    EXPECT_TRUE(rowRoles(snapshot, 7, Mode::rich).empty());
}

TEST(TerminalSemanticHighlighter, SoftWrappedStateIsColouredOnBothRows) {
    // 40 columns: the status cell of the row wraps onto the next screen row (the row's trailing blank is not
    // part of its text).
    const std::string header = "CONTAINER ID   STATUS";
    // The identifier and gap take 15 columns and the status 28, 43 in all, so at 40 columns the
    // last three, "ago", land on the next row.
    const std::string row = "4f9c2a1b7d3e   Restarting (1) 5 seconds ago";
    const auto snapshot = screenOf(header + "\n" + row + "\n", 40);
    // The checks below take row 2 to be the wrapped rest, so the test stops here if the wrap
    // didn't happen.
    ASSERT_TRUE(snapshot.lines[2].isSoftWrappedFromPrevious) << snapshot.lines[2].plainText;
    const auto context = H::semanticLineContext(snapshot.lines, 2);
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->logicalText, snapshot.lines[1].plainText + snapshot.lines[2].plainText);
    // The offset is where this row starts in the joined text, counted in UTF-16 units of the row
    // above rather than in screen columns. Ranges found in the whole line need it to be mapped
    // back onto the row.
    EXPECT_EQ(context->utf16Offset, utf16Length(snapshot.lines[1].plainText));
    EXPECT_EQ(context->tableHeaderText, header);
    const auto first = rowRoles(snapshot, 1, Mode::rich);
    const auto second = rowRoles(snapshot, 2, Mode::rich);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[1].first, Role::dockerStatusWarning);
    // rfind from position 0 is a test for "starts with", which leaves open whether the blank at
    // the wrap belongs to the range.
    EXPECT_EQ(first[1].second.rfind("Restarting (1) 5 seconds", 0), 0u) << first[1].second;
    EXPECT_EQ(second[0], (std::pair<Role, std::string>{Role::dockerStatusWarning, "ago"}));
}

// A logical line is read whole for each of its rows drawn; one longer than the limit is not read at all, and
// ends the walks of the rows below it, which keep their own colours.
TEST(TerminalSemanticHighlighter, ALogicalLineLongerThanTheLimitIsNotRead) {
    struct Case {
        std::size_t length;
        bool coloured;
    };
    // The limit itself is still read and one byte more isn't, so the bound is inclusive. The last
    // case is far past it.
    for (const auto& c : {Case{H::maximumLogicalLineBytes, true}, Case{H::maximumLogicalLineBytes + 1, false},
                          Case{1'000'000, false}}) {
        // The line holds "failed", so it would be coloured if read. The filler is ASCII, which
        // keeps bytes, columns and UTF-16 units equal.
        std::string line = "build failed ";
        line.resize(c.length, 'x');
        // At 100 columns the longest line fills 10,000 rows, and its first one must still be in
        // the snapshot for the checks below.
        TerminalANSIEmulator::Emulator emulator(100, 24, 12'000);
        emulator.consume("CONTAINER ID   STATUS\r\n" + line + "\r\nlater failed\r\n");
        const auto snapshot = emulator.makeSnapshot(false);
        const auto last = static_cast<std::int64_t>(snapshot.lines.size()) - 1;
        // Searches upwards from the end, since blank rows may follow the text on the screen.
        std::int64_t later = last;
        while (later > 0 && snapshot.lines[static_cast<std::size_t>(later)].plainText != "later failed") --later;
        // The division rounds up, as a part-filled last row counts too: 1,000,000 bytes take
        // 10,000 rows, and 101 would take 2.
        const auto first = later - static_cast<std::int64_t>((c.length + 99) / 100);
        ASSERT_EQ(std::string(snapshot.lines[static_cast<std::size_t>(first)].plainText).rfind("build failed", 0), 0u) << c.length;
        // The first, second and last row of the wrapped line must agree: whether it is read
        // depends on its full length, not on how far a row lies from its start.
        for (const auto row : {first, first + 1, later - 1}) {
            const auto context = H::semanticLineContext(snapshot.lines, row);
            EXPECT_EQ(context.has_value(), c.coloured) << c.length << " row " << row;
            if (context) EXPECT_EQ(context->logicalText, line) << c.length;
        }
        EXPECT_EQ(rowRoles(snapshot, first, Mode::rich).empty(), !c.coloured) << c.length;
        // The row below sees the header only past a line that was read; past one that was not, it is coloured by
        // its own text.
        const auto below = H::semanticLineContext(snapshot.lines, later);
        ASSERT_TRUE(below.has_value()) << c.length;
        // The header sits above the long line, so the row below finds it only if the walk upwards
        // gets past that line.
        EXPECT_EQ(below->tableHeaderText.has_value(), c.coloured) << c.length;
        if (!c.coloured) {
            EXPECT_EQ(rowRoles(snapshot, later, Mode::rich),
                      (std::vector<std::pair<Role, std::string>>{{Role::commandError, "later failed"}}))
                << c.length;
        }
    }
}

}  // namespace
}  // namespace kestrix
