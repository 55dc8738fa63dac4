/*
 * Turns an ssh client configuration into host catalogue entries. A merge first parses the chosen
 * file and, recursively, the files it includes. Text is split into lines, lines into keyword and
 * arguments, those into blocks, and blocks with a concrete alias into entries. After that each
 * entry updates the catalogue host of the same account or is appended as a new one, and its key or
 * agent choice goes to the credential store. The recursion shares one set of visited paths, which
 * together with a depth limit ends inclusion cycles.
 */
#include "ssh/front/SSHConfigImporter.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <system_error>

#include <unicode/utf8.h>

#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/UUID.hpp"
#include "ssh/core/SSHCredentialStore.hpp"
#include "ssh/core/SSHHostValidation.hpp"

namespace kestrix {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view importTag = "SSH CFG";

// The text is a view into the string given to splitLines, so that string must outlive the lines.
// parseFile keeps the file's text in a local for this reason.
struct Line {
    std::size_t number;
    std::string_view text;
};

// Splits at LF, VT, FF, CR (CR LF once), U+0085, U+2028 and U+2029, numbering lines from 1.
std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    std::size_t number = 1;
    for (std::size_t i = 0; i < text.size();) {
        const bool crlf = text.substr(i).starts_with("\r\n");
        const std::size_t width = crlf ? 2 : text::lineBreakLength(text.substr(i));
        if (width == 0) {
            ++i;
            continue;
        }
        lines.push_back({number++, text.substr(start, i - start)});
        i += width;
        start = i;
    }
    lines.push_back({number, text.substr(start)});
    return lines;
}


bool equalsIgnoringCase(std::string_view a, std::string_view b) { return text::lowercased(a) == text::lowercased(b); }

// One line read as ssh reads it: the keyword (lower case) and its arguments.
struct KeywordLine {
    std::string keyword;
    std::vector<std::string> arguments;
    bool understood = true;  // false for a line ssh refuses: no argument, an unclosed quote, a quote in the keyword
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// None for an empty line or a comment. The keyword ends at a blank or "="; one "=" may follow, with blanks on
// either side. The arguments are split at blanks: double and single quotes group and are removed, a backslash
// takes a quote, a backslash or (outside quotes) a space as itself, and an argument that begins with "#" ends
// the line.
std::optional<KeywordLine> readKeywordLine(std::string_view raw) {
    const std::string line = text::trimmed(raw);
    if (line.empty() || line.starts_with('#')) return std::nullopt;
    KeywordLine result;
    const std::size_t keywordEnd = std::min(line.find_first_of(" \t=\""), line.size());
    result.keyword = text::lowercased(std::string_view(line).substr(0, keywordEnd));
    // Nothing after the keyword means there is no argument, and a quote touching the keyword is
    // refused, so both cases end here with an empty argument list. Callers must check `understood`
    // before they use the arguments.
    if (keywordEnd == line.size() || line[keywordEnd] == '"') {
        result.understood = false;
        return result;
    }
    std::size_t i = keywordEnd;
    while (i < line.size() && isBlank(line[i])) ++i;
    // A single "=" is consumed. "Port = 22" stops the keyword at index 4, skips the blank and the
    // "=", and the loop below then reads "22" as the one argument; a second "=" would become part
    // of an argument.
    if (i < line.size() && line[i] == '=') ++i;
    while (i < line.size()) {
        if (isBlank(line[i])) {
            ++i;
            continue;
        }
        // This is tested only where an argument begins, so "a#b" stays whole while "a #b" yields
        // just "a".
        if (line[i] == '#') break;
        std::string argument;
        char quote = 0;
        for (; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '\\') {
                const char next = i + 1 < line.size() ? line[i + 1] : '\0';
                // Stepping forward here makes the push below store the escaped character instead
                // of the backslash. Before any other character the backslash itself is stored and
                // the next one is read normally, so "a\b" keeps all three characters. Inside
                // quotes a backslash before a space is kept.
                if (next == '\'' || next == '"' || next == '\\' || (quote == 0 && next == ' ')) ++i;
                argument.push_back(line[i]);
            } else if (quote == 0 && isBlank(c)) {
                break;
            } else if (quote == 0 && (c == '"' || c == '\'')) {
                // Quotes only switch the grouping and do not end the argument: "a b"c becomes the
                // single argument a bc. The other kind of quote inside a group is an ordinary
                // character.
                quote = c;
            } else if (quote != 0 && c == quote) {
                quote = 0;
            } else {
                argument.push_back(c);
            }
        }
        if (quote != 0) {
            result.understood = false;
            return result;
        }
        // An empty pair of quotes arrives here as an empty argument and is kept, which lets
        // parseBlocks refuse an empty host name or port instead of overlooking it.
        result.arguments.push_back(std::move(argument));
    }
    if (result.arguments.empty()) result.understood = false;
    return result;
}

// The settings ssh takes one value for; a line giving more, or an empty one, is refused.
bool takesOneValue(std::string_view keyword) {
    return keyword == "hostname" || keyword == "port" || keyword == "user" || keyword == "identityfile";
}

// Puts a value of several words back together with single spaces, whatever blanks stood between
// them in the file. Quotes are already gone, so the original grouping cannot be recovered from the
// result.
std::string joinedArguments(const std::vector<std::string>& arguments) {
    std::string value;
    for (const auto& argument : arguments) {
        if (!value.empty()) value.push_back(' ');
        value += argument;
    }
    return value;
}

// Gives the form in which paths are compared in the visited set: absolute, with "." and ".."
// removed by text alone. "/etc/ssh/../ssh/config" and "/etc/ssh/config" become one key. Links are
// not resolved, so a file reached through a link has a key of its own.
fs::path standardized(const fs::path& path) { return fs::absolute(path).lexically_normal(); }

// Only a regular file is read, and only up to a size no configuration file reaches: a device, a FIFO
// or a runaway file would otherwise never end the read.
std::string readUTF8File(const fs::path& file) {
    const auto failure = [&](std::string_view what, std::error_code code) {
        return fs::filesystem_error(std::string(what), file, code);
    };
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the type check
    // below could reject it. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw failure("cannot read configuration file", std::error_code(errno, std::generic_category()));
    // Closes the descriptor on every way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The open descriptor is examined, not the path, so the file that passes the checks is the
    // same one that is read, even if the path is replaced in between.
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw failure("cannot read configuration file", std::error_code(errno, std::generic_category()));
    if (S_ISDIR(info.st_mode)) throw failure("cannot read configuration file", std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(info.st_mode)) {
        throw failure("configuration file is not a regular file", std::make_error_code(std::errc::invalid_argument));
    }
    const auto tooLarge = [&] {
        return failure("configuration file is larger than " + std::to_string(SSHConfigImporter::maximumFileSize) + " bytes",
                       std::make_error_code(std::errc::file_too_large));
    };
    if (static_cast<std::uintmax_t>(info.st_size) > SSHConfigImporter::maximumFileSize) throw tooLarge();
    std::string text;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throw failure("cannot read configuration file", std::error_code(errno, std::generic_category()));
        }
        if (got == 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(got));
        // The size reported by fstat is only an early exit. A file may grow while it is read, so
        // the limit is applied again to what has actually arrived; the text exceeds it by at most
        // one buffer before the throw.
        if (text.size() > SSHConfigImporter::maximumFileSize) throw tooLarge();
    }
    if (!text::isValidUTF8(text)) {
        throw fs::filesystem_error("configuration file is not UTF-8 text", file,
                                   std::make_error_code(std::errc::illegal_byte_sequence));
    }
    return text;
}

// Decodes to one element per character, so that "?" in a pattern matches a letter such as "é",
// which takes two bytes in UTF-8. File names need not be valid UTF-8: U8_NEXT reports a bad
// sequence as a negative value while still advancing, and U+FFFD takes its place.
std::u32string scalars(std::string_view utf8) {
    std::u32string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        out.push_back(static_cast<char32_t>(c < 0 ? 0xFFFD : c));
    }
    return out;
}

// "*" is any run (also none), "?" exactly one character, anything else itself; case counts.
bool wildcardMatches(std::u32string_view pattern, std::u32string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    // Remembers the latest "*" and where its run began in the name. On a mismatch the run grows by
    // one character and matching resumes just after the star, without recursion. For "*.conf" and
    // "a.b.conf" the first "." matches, "b" against "c" fails, the run grows to "a.b", and the
    // rest then fits.
    std::optional<std::size_t> star;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            starName = n;
        } else if (star) {
            p = *star + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    // The name is used up here, so the pattern matches only if nothing but stars was left of it.
    return p == pattern.size();
}

// File-browser order: runs of digits by value, everything else without regard to case.
bool fileBrowserLess(const std::string& a, const std::string& b) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            std::string_view runA(a.data() + i, endA - i);
            std::string_view runB(b.data() + j, endB - j);
            while (runA.size() > 1 && runA.front() == '0') runA.remove_prefix(1);
            while (runB.size() > 1 && runB.front() == '0') runB.remove_prefix(1);
            // With leading zeros gone, the longer run is the larger number, and runs of equal
            // length compare as text. Nothing is converted, so long runs cannot overflow. "9.conf"
            // comes before "10.conf" because 1 digit is fewer than 2.
            if (runA.size() != runB.size()) return runA.size() < runB.size();
            if (runA != runB) return runA < runB;
            i = endA;
            j = endB;
            continue;
        }
        const char ca = lower(a[i]);
        const char cb = lower(b[j]);
        // Comparing as unsigned puts the bytes of non-ASCII characters after ASCII, whether or not
        // char is signed on the platform.
        if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
    // Names equal so far, such as "A" and "a" or "01" and "1", are settled by plain byte order, so
    // different names never count as equal and the result does not depend on the directory's
    // listing order.
    return a < b;
}

// The first alias without a wildcard or negation: the host's name.
const std::string* concreteAlias(const SSHConfigImporter::ParsedBlock& block) {
    const auto found = std::find_if(block.aliases.begin(), block.aliases.end(), [](const std::string& alias) {
        return alias.find_first_of("*?!") == std::string::npos;
    });
    return found == block.aliases.end() ? nullptr : &*found;
}

// Keywords are stored in lower case by readKeywordLine, so the one asked for must be lower case as
// well.
std::optional<std::string> valueOf(const SSHConfigImporter::ParsedBlock& block, const std::string& keyword) {
    const auto found = block.values.find(keyword);
    if (found == block.values.end()) return std::nullopt;
    return found->second;
}

// The account database comes first and the environment second, which also covers a failed lookup
// or a record too big for the buffer. If neither names a user the result is empty.
std::string currentLoginName() {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_name) {
        return result->pw_name;
    }
    for (const char* name : {"USER", "LOGNAME"}) {
        if (const char* value = std::getenv(name); value && *value) return value;
    }
    return {};
}

std::optional<std::string> alertTextFor(const std::optional<std::string>& proxyJump) {
    if (!proxyJump) return std::nullopt;
    return "ProxyJump " + *proxyJump;
}

// The catalogue host of the same account (address, port and user); among several, the one already
// named like the entry.
std::optional<std::size_t> findMatch(const std::vector<Host>& hosts, const SSHConfigImporter::Entry& entry,
                                     const std::string& user) {
    // Holds the first host with the same account while the search goes on for one that also bears
    // the entry's name. A host named alike at another address is never a match.
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const Host& host = hosts[i];
        if (!host.offersSSH()) continue;
        if (host.port != entry.port || !equalsIgnoringCase(host.address, entry.hostname) ||
            !equalsIgnoringCase(host.user, user)) {
            continue;
        }
        if (equalsIgnoringCase(host.name, entry.alias)) return i;
        if (!first) first = i;
    }
    return first;
}

// Records the choice the file implies without touching a stored password or passphrase. A host whose
// block names no key keeps whatever was chosen for it before.
void storeChoice(const SSHConfigImporter::Entry& entry, const SSHHost& host, SSHCredentialStoring& store) {
    const auto existing = store.savedAuthPreference(host);
    if (entry.identityFile && !entry.identityFile->empty()) {
        // When the same key path is already chosen, nothing is written. A different path, or
        // another kind of choice, is replaced by the file's key.
        if (existing && existing->kind == SSHAuthMethod::Kind::privateKey && existing->privateKeyPath == entry.identityFile) {
            return;
        }
        store.saveAuthPreference(SSHAuthMethod::Kind::privateKey, entry.identityFile, host);
        return;
    }
    if (existing) return;
    store.saveAuthPreference(SSHAuthMethod::Kind::agent, std::nullopt, host);
}

}  // namespace

std::vector<std::string> splitOnBlanks(std::string_view text, std::optional<std::size_t> maxSplits, bool omitEmpty) {
    std::vector<std::string> pieces;
    std::size_t pieceStart = 0;
    const auto append = [&](std::size_t end) {
        // Reports whether a piece was really added, because the loop counts only those toward the
        // limit.
        if (pieceStart == end && omitEmpty) return false;
        pieces.emplace_back(text.substr(pieceStart, end - pieceStart));
        return true;
    };
    if (maxSplits && *maxSplits == 0) {
        append(text.size());
        return pieces;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ' && text[i] != '\t') continue;
        const bool appended = append(i);
        pieceStart = i + 1;
        // The rest is taken as it stands, including blanks at its front: "a  b c" with one split
        // and empties omitted gives "a" and " b c".
        if (appended && maxSplits && pieces.size() == *maxSplits) break;
    }
    if (pieceStart != text.size() || !omitEmpty) pieces.emplace_back(text.substr(pieceStart));
    return pieces;
}

std::string SSHConfigImporter::LineProblem::description() const {
    return file.string() + ":" + std::to_string(line) + ": linie neînțeleasă: " + text;
}

SSHConfigImporter::Summary SSHConfigImporter::mergeIntoCatalogue(const fs::path& configurationFile,
                                                                 std::vector<Host>& hosts,
                                                                 SSHCredentialStoring& credentialStore) {
    // The whole tree is parsed before `hosts` is touched, so a throw from any file reaches the
    // caller with the catalogue unchanged.
    std::set<fs::path> visited;
    const ParsedFile parsed = parseFile(configurationFile, visited, 0);

    Summary summary;
    summary.source = configurationFile.filename().string();
    summary.problems = parsed.problems;
    const std::string loginName = currentLoginName();
    for (const Entry& entry : parsed.entries) {
        // A host without a User line is matched, and if new also stored, under the local login
        // name, the one ssh would use.
        const std::string user = entry.user.value_or(loginName);
        std::size_t index = 0;
        // The search covers hosts appended earlier in this loop, so a later entry for the same
        // account updates that host.
        if (const auto match = findMatch(hosts, entry, user)) {
            index = *match;
            Host& host = hosts[index];
            auto kinds = host.effectiveKinds();
            // SSH is added to the kinds the host already has and becomes its main kind, so its
            // other kinds are not lost through the import.
            kinds.push_back(Host::Kind::ssh);
            host.kind = Host::Kind::ssh;
            host.supportedKinds = Host::normalizedKinds(kinds, Host::Kind::ssh);
            host.name = entry.alias;
            host.address = entry.hostname;
            host.port = entry.port;
            // The stored user is replaced only when the file names one; a match made through the
            // login name leaves it as it was.
            if (entry.user && !entry.user->empty()) host.user = *entry.user;
            if (!host.tag || *host.tag == "TEMP") host.tag = std::string(importTag);
            // Assigned even when absent: a ProxyJump no longer given for the entry is cleared from
            // the host, along with its alert text.
            host.proxyJump = entry.proxyJump;
            host.alertText = alertTextFor(entry.proxyJump);
            ++summary.updated;
        } else {
            Host host;
            host.id = UUID::random();
            host.name = entry.alias;
            host.address = entry.hostname;
            host.port = entry.port;
            host.user = user;
            host.kind = Host::Kind::ssh;
            host.health = Host::Health::offline;
            host.tag = std::string(importTag);
            host.alertText = alertTextFor(entry.proxyJump);
            host.supportedKinds = std::vector<Host::Kind>{Host::Kind::ssh};
            host.proxyJump = entry.proxyJump;
            hosts.push_back(std::move(host));
            // An index is kept instead of a reference because push_back may move the vector's
            // elements.
            index = hosts.size() - 1;
            ++summary.imported;
        }
        if (const auto view = sshHost(hosts[index])) storeChoice(entry, *view, credentialStore);
    }
    summary.skipped = std::max(0, static_cast<int>(parsed.entries.size()) - summary.imported - summary.updated) +
                      parsed.refusedEntries;
    return summary;
}

SSHConfigImporter::ParsedFile SSHConfigImporter::parseFile(const fs::path& file, std::set<fs::path>& visited, int depth) {
    const fs::path location = standardized(file);
    // The path is recorded before the includes are followed, so a file that includes itself,
    // directly or through others, gets an empty result the second time. A file named by two
    // Include lines contributes once. Depths 0 to 8 are read, and depth 9 returns nothing.
    if (visited.contains(location) || depth >= maximumDepth) return {};
    visited.insert(location);
    const std::string text = readUTF8File(location);

    ParsedFile result;
    for (const Line& line : splitLines(text)) {
        // Relative patterns are resolved against the folder of the file containing the Include
        // line. Entries of included files go in ahead of this file's own, wherever the Include
        // stands.
        for (const fs::path& target : includeTargets(line.text, location.parent_path())) {
            ParsedFile included = parseFile(target, visited, depth + 1);
            result.entries.insert(result.entries.end(), included.entries.begin(), included.entries.end());
            result.problems.insert(result.problems.end(), included.problems.begin(), included.problems.end());
            result.refusedEntries += included.refusedEntries;
        }
    }
    std::vector<std::pair<std::size_t, std::string>> malformed;
    for (const ParsedBlock& block : parseBlocks(text, &malformed)) {
        if (auto entry = makeEntry(block)) {
            result.entries.push_back(std::move(*entry));
        } else if (block.refused && concreteAlias(block)) {
            ++result.refusedEntries;
        }
    }
    for (auto& [number, lineText] : malformed) result.problems.push_back({location, number, std::move(lineText)});
    return result;
}

std::vector<SSHConfigImporter::ParsedBlock> SSHConfigImporter::parseBlocks(
    std::string_view text, std::vector<std::pair<std::size_t, std::string>>* malformedLines) {
    std::map<std::string, std::string> defaults;
    bool refusedDefaults = false;
    std::vector<ParsedBlock> blocks;
    ParsedBlock current;
    bool seenHost = false;
    // Closes the block being gathered. Before the first Host line there are no aliases, so the
    // call does nothing then. A refused port among the defaults marks every block.
    const auto finish = [&] {
        if (current.aliases.empty()) return;
        ParsedBlock block{std::move(current.aliases), defaults, current.refused || refusedDefaults};
        for (auto& [keyword, value] : current.values) block.values.insert_or_assign(keyword, std::move(value));
        blocks.push_back(std::move(block));
    };
    for (const Line& line : splitLines(text)) {
        const auto read = readKeywordLine(line.text);
        if (!read) continue;
        const auto& [keyword, arguments, understood] = *read;
        const bool refused = !understood ||
                             (keyword == "host" && std::any_of(arguments.begin(), arguments.end(),
                                                                [](const std::string& alias) { return alias.empty(); })) ||
                             (takesOneValue(keyword) && (arguments.size() != 1 || arguments.front().empty()));
        // ssh reads a port as the forms do: a whole decimal number in 1-65535, or it refuses the file.
        const bool refusedPort = keyword == "port" && (refused || !portFromText(arguments.front()));
        if (refused || refusedPort) {
            if (malformedLines) malformedLines->emplace_back(line.number, text::trimmed(line.text));
            // A bad port refuses its block even when a valid port line was seen before it. Other
            // lines that are not understood are only reported and leave the block importable.
            if (refusedPort) (seenHost ? current.refused : refusedDefaults) = true;
            continue;
        }
        if (keyword == "host") {
            finish();
            // Starting from a fresh block also clears the values and the refused mark of the
            // previous one.
            current = ParsedBlock{arguments, {}};
            seenHost = true;
        } else if (keyword == "include") {
            // Inclusion is handled by parseFile through includeTargets; here the line is passed
            // over so that it does not end up among the block's values.
            continue;
        } else {
            // As in ssh, the first value given for a keyword is the one that holds.
            (seenHost ? current.values : defaults).emplace(keyword, joinedArguments(arguments));
        }
    }
    finish();
    return blocks;
}

std::optional<SSHConfigImporter::Entry> SSHConfigImporter::makeEntry(const ParsedBlock& block) {
    const auto concrete = concreteAlias(block);
    if (!concrete || block.refused) return std::nullopt;
    const auto port = valueOf(block, "port");
    // Port 22 stands in only when no port is given. One that is present but unreadable yields no
    // entry, which matters for blocks not built by parseBlocks, where `refused` may be unset.
    const auto portNumber = port ? portFromText(*port) : std::optional<std::uint16_t>(22);
    if (!portNumber) return std::nullopt;
    Entry entry;
    entry.id = *concrete;
    entry.alias = *concrete;
    // Without a HostName line the alias itself is the address, as in ssh: "Host example.org" alone
    // connects to example.org.
    entry.hostname = valueOf(block, "hostname").value_or(*concrete);
    entry.port = *portNumber;
    entry.user = valueOf(block, "user");
    entry.identityFile = valueOf(block, "identityfile");
    entry.proxyJump = normalizeProxyJump(valueOf(block, "proxyjump"));
    return entry;
}

// Called for every line of a file, so any other keyword simply gives an empty list. One Include
// may carry several patterns, whose files keep the order in which they are written.
std::vector<fs::path> SSHConfigImporter::includeTargets(std::string_view line, const fs::path& directory) {
    const auto read = readKeywordLine(line);
    if (!read || !read->understood || read->keyword != "include") return {};
    std::vector<fs::path> targets;
    for (const std::string& pattern : read->arguments) {
        if (pattern.empty()) continue;
        auto files = expandIncludePattern(pattern, directory);
        targets.insert(targets.end(), files.begin(), files.end());
    }
    return targets;
}

std::vector<fs::path> SSHConfigImporter::expandIncludePattern(const std::string& pattern, const fs::path& directory) {
    const std::string expanded = paths::expandingTilde(pattern);
    const fs::path path = expanded.starts_with('/') ? fs::path(expanded) : directory / expanded;
    // A path without wildcards is returned without looking at the disk, so a missing file shows up
    // only when parseFile tries to read it, and then as an exception. A wildcard that matches
    // nothing gives an empty list and no error.
    if (expanded.find_first_of("*?") == std::string::npos) return {standardized(path)};

    const std::u32string namePattern = scalars(path.filename().string());
    std::error_code error;
    fs::directory_iterator listing(path.parent_path(), error);
    if (error) return {};
    std::vector<std::string> matches;
    for (; listing != fs::directory_iterator(); listing.increment(error)) {
        const auto& item = *listing;
        const std::string name = item.path().filename().string();
        // Only regular files (through links too): a folder, device or FIFO that happens to match is not one to read.
        std::error_code kindError;
        // Names starting with a dot are left out whatever the pattern. If the type cannot be
        // determined, as for a link to nowhere, is_regular_file returns false and the item is
        // passed over.
        if (!name.starts_with('.') && item.is_regular_file(kindError) && wildcardMatches(namePattern, scalars(name))) {
            matches.push_back(standardized(item.path()).string());
        }
    }
    // A failed increment turns the iterator into the end iterator and so leaves the loop. The
    // error is checked here so that a half-read folder gives no files instead of a random part of
    // them.
    if (error) return {};
    std::sort(matches.begin(), matches.end(), fileBrowserLess);
    return {matches.begin(), matches.end()};
}

}  // namespace kestrix
