#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/Host.hpp"

namespace kestrix {

class SSHCredentialStoring;

// Splits at space and tab only; after maxSplits splits the rest is one piece (absent: no limit). Omitted
// empty pieces do not count as splits.
std::vector<std::string> splitOnBlanks(std::string_view text, std::optional<std::size_t> maxSplits = std::nullopt,
                                       bool omitEmpty = true);

// Reads an OpenSSH client configuration (host blocks, defaults before the first block, Include with
// wildcards; HostName, Port, User, IdentityFile and ProxyJump) and merges its concrete hosts into the
// host catalogue, storing each host's authentication choice.
class SSHConfigImporter {
public:
    struct ParsedBlock {
        std::vector<std::string> aliases;
        std::map<std::string, std::string> values;  // lower-case keyword to value
        // A port line ssh refuses applies to the block (or, among the defaults, to every block): the host is
        // not imported, as any port given for it would not be the file's.
        bool refused = false;

        friend bool operator==(const ParsedBlock&, const ParsedBlock&) = default;
    };

    struct Entry {
        std::string id;
        std::string alias;
        std::string hostname;
        std::int64_t port = 22;
        std::optional<std::string> user;
        std::optional<std::string> identityFile;  // as written, not expanded
        std::optional<std::string> proxyJump;     // normalised

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // A line that was skipped (or read only in part) because the dialect does not understand it.
    struct LineProblem {
        std::filesystem::path file;
        std::size_t line = 0;  // 1-based
        std::string text;      // the line, trimmed

        // "<file>:<line>: linie neînțeleasă: <text>"
        std::string description() const;
        friend bool operator==(const LineProblem&, const LineProblem&) = default;
    };

    struct Summary {
        int imported = 0;
        int updated = 0;
        int skipped = 0;
        std::string source;
        std::vector<LineProblem> problems;

        friend bool operator==(const Summary&, const Summary&) = default;
    };

    struct ParsedFile {
        std::vector<Entry> entries;
        std::vector<LineProblem> problems;
        int refusedEntries = 0;  // concrete hosts of refused blocks, counted as skipped
    };

    // Reads everything first: a file that cannot be read throws (std::filesystem::filesystem_error) and
    // leaves the catalogue and the stored choices as they were.
    static Summary mergeIntoCatalogue(const std::filesystem::path& configurationFile, std::vector<Host>& hosts,
                                      SSHCredentialStoring& credentialStore);

    static ParsedFile parseFile(const std::filesystem::path& file, std::set<std::filesystem::path>& visited,
                                int depth);
    // `malformedLines` receives the 1-based numbers and texts of lines that were not understood.
    static std::vector<ParsedBlock> parseBlocks(std::string_view text,
                                                std::vector<std::pair<std::size_t, std::string>>* malformedLines = nullptr);
    // None for a block without a concrete alias or with a port ssh refuses.
    static std::optional<Entry> makeEntry(const ParsedBlock& block);
    static std::vector<std::filesystem::path> includeTargets(std::string_view line, const std::filesystem::path& directory);
    static std::vector<std::filesystem::path> expandIncludePattern(const std::string& pattern,
                                                                   const std::filesystem::path& directory);

    // Files read through nested inclusions stop at this depth (the chosen file has depth 0).
    static constexpr int maximumDepth = 9;
    // A configuration file larger than this is refused rather than read.
    static constexpr std::size_t maximumFileSize = 4 * 1024 * 1024;
};

}  // namespace kestrix
