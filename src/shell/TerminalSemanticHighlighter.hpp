#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "terminal/TerminalANSIEmulator.hpp"

namespace kestrix {

// Colours terminal output by its meaning (container tables, states, git, log levels). It finds ranges only;
// the view paints them. Ranges are in UTF-16 code units of the analysed text.
namespace TerminalSemanticHighlighter {

enum class Role {
    dockerHeader, dockerIdentifier, dockerImage, dockerCommand, dockerCreated, dockerStatusOK,
    dockerStatusWarning, dockerStatusError, dockerPorts, dockerName, dockerSize, dockerDriver,
    commandSuccess, commandWarning, commandError, gitBranch, gitAdded, gitModified, gitDeleted,
    logInfo, logWarning, logError,
};

enum class Mode { off, minimal, rich };

struct SemanticRange {
    Role role = Role::dockerHeader;
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const SemanticRange&, const SemanticRange&) = default;
};

struct TableColumn {
    std::u16string text;
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const TableColumn&, const TableColumn&) = default;
};

// A row's logical line (the rows it soft-wraps with), where the row starts in it, the nearest table
// header above and whether the row lies inside a diff hunk.
struct SemanticLineContext {
    std::string logicalText;
    std::int64_t utf16Offset = 0;
    std::optional<std::string> tableHeaderText;
    bool isInsideDiffHunk = false;
    friend bool operator==(const SemanticLineContext&, const SemanticLineContext&) = default;
};

std::vector<TableColumn> tableColumns(std::u16string_view text);
std::optional<std::vector<SemanticRange>> headerRanges(const std::vector<TableColumn>& columns);
bool isTableHeader(std::string_view text);

// The ranges of a fallback-text line, filtered by the mode.
std::vector<SemanticRange> plainLineRanges(std::string_view line, Mode mode);
// The ranges of a snapshot row, filtered by the mode and cut to the row (moved to start at the row);
// `rowUTF16Length` is the length of the row's drawn text. None of it for prompt or remote-styled rows.
std::vector<SemanticRange> snapshotLineRanges(const TerminalANSIEmulator::SnapshotLine& line,
                                              const SemanticLineContext& context, std::int64_t rowUTF16Length,
                                              Mode mode);
// Whether the mode keeps the role.
bool keepsRole(Mode mode, Role role);

// What the context walks learn about the logical lines of one snapshot, kept between rows of that snapshot.
struct LogicalLineMemo {
    struct Line {
        std::u16string text;
        bool isHeader = false;
    };
    std::unordered_map<std::int64_t, Line> byStart;
};

// Logical lines longer than this are not coloured: the rules read a whole line for each of its rows drawn,
// which for a line of megabytes costs more than all else the view does.
inline constexpr std::size_t maximumLogicalLineBytes = 16'384;

// The logical-line context of a snapshot row; none outside the lines and for a row of a line longer than
// maximumLogicalLineBytes, and such a line above ends the walks for the table header and the diff hunk. A
// memo shared by the rows of one snapshot spares the walks above each row from rebuilding the same lines.
std::optional<SemanticLineContext> semanticLineContext(const TerminalANSIEmulator::SnapshotLines& lines,
                                                       std::int64_t row, LogicalLineMemo* memo = nullptr);

}  // namespace TerminalSemanticHighlighter

}  // namespace kestrix
