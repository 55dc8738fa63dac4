#include <algorithm>

#include <unicode/uchar.h>

#include "ai/LocalAIEngine.hpp"
#include "ai/LocalAIEngineText.hpp"
#include "ai/TextPattern.hpp"
#include "platform/Text.hpp"

namespace kestrix {

using namespace engine_text;

namespace {

bool isMarkerLine(std::string_view line) {
    return hasPart(line, "Local AI:") || line.starts_with("__KESTRIX_") || hasPart(line, "__kestrix_status");
}

bool isBannerLine(std::string_view line) { return startsWithAnyOf(line, {"Terminal preg", "SSH-", "Comenzi AI locale:"}); }

std::optional<std::string> textAfterLast(std::string_view line, std::string_view marker) {
    const auto at = line.rfind(marker);
    if (at == std::string_view::npos) return std::nullopt;
    auto rest = trimmedText(line.substr(at + marker.size()));
    if (rest.empty()) return std::nullopt;
    return rest;
}

// What a command prompt line shows before its command ("user@web:~$" of "user@web:~$ ls").
std::optional<std::string> promptPrefix(std::string_view line) {
    if (!LocalAIEngine::promptCommand(line)) return std::nullopt;
    auto at = line.rfind("$ ");
    if (at == std::string_view::npos || trimmedText(line.substr(at + 2)).empty()) at = line.rfind("# ");
    if (at == std::string_view::npos) return std::nullopt;
    return trimmedText(line.substr(0, at + 1));
}

// A prompt with nothing typed after it, drawn again after a command, an empty Enter or a redraw of
// the line. Cleaning took the blank after its "$" or "#": it is a prompt that carries a command in
// these lines, a bare "$" or "#", or a user@host prompt ("root@web:~#", "[ops@db ~]$").
bool isBarePromptLine(std::string_view line, const std::vector<std::string>& prefixes) {
    if (line.empty() || (line.back() != '$' && line.back() != '#')) return false;
    if (line.size() == 1) return true;
    if (std::find(prefixes.begin(), prefixes.end(), line) != prefixes.end()) return true;
    const char before = line[line.size() - 2];
    if (before == ' ' || before == '\t' || before == line.back()) return false;
    const std::size_t userStart = line.front() == '[' ? 1 : 0;
    const auto at = line.find('@', userStart);
    if (at == std::string_view::npos || at == userStart || at + 2 >= line.size()) return false;
    // The user name before "@" is one word; text with a blank there is output that mentions an address.
    return line.substr(userStart, at - userStart).find_first_of(" \t") == std::string_view::npos;
}

}  // namespace

LocalAIEngine::Observation LocalAIEngine::makeObservation(const LocalAIRequestContext& context) {
    Observation observation;
    auto lines = transcriptLines(context.transcriptTail);
    if (const auto draft = trimmedNonEmpty(context.currentDraftCommand)) {
        observation.command = draft;
        observation.isCurrentDraftCommand = true;
        observation.outputLineCount = 0;
    } else {
        observation.command = trimmedNonEmpty(context.lastCommand);
        if (!observation.command) {
            for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
                if (auto command = promptCommand(*line)) {
                    observation.command = std::move(command);
                    break;
                }
            }
        }
        observation.outputLines = outputLines(observation.command, lines);
        observation.outputLineCount =
            std::max(context.lastOutputLineCount, static_cast<std::int64_t>(observation.outputLines.size()));
    }
    observation.hostName = context.hostName;
    observation.exitCode = context.lastExitCode;
    observation.lastError = context.lastError;
    observation.lowercasedOutput = lowerText(joinedText(observation.outputLines, "\n"));
    observation.hostCapabilities = detectHostCapabilities(lines, context.lastCommand);
    observation.hostProfile = LocalAIHostProfile::detect(context);
    observation.transcriptLines = std::move(lines);
    return observation;
}

std::vector<std::string> LocalAIEngine::transcriptLines(std::string_view transcript) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= transcript.size()) {
        auto end = transcript.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = transcript.size();
        if (auto line = cleanTranscriptLine(transcript.substr(start, end - start)); line && !isMarkerLine(*line)) {
            lines.push_back(std::move(*line));
        }
        if (end == transcript.size()) break;
        // "\r\n" is one break; a lone "\r" is a break of its own.
        start = end + ((transcript[end] == '\r' && end + 1 < transcript.size() && transcript[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

std::optional<std::string> LocalAIEngine::cleanTranscriptLine(std::string_view line) {
    static const TextPattern osc("\x1b\\][^\x07]*\x07");
    static const TextPattern csi("\x1b\\[[0-9;?]*[ -/]*[@-~]");
    static const TextPattern mode("\\[\\?[0-9;]+[hl]");
    static const TextPattern paste("\\[(200|201)~");
    static const TextPattern remnant("^\\[\\??[0-9;]+[A-Za-z~]$");
    std::string text(line);
    if (text.find('\x1b') != std::string::npos) text = csi.removingAll(osc.removingAll(text));
    if (text.find('[') != std::string::npos) text = paste.removingAll(mode.removingAll(text));
    std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < 32 && c != '\t'; });
    auto result = trimmedText(text);
    if (result.empty() || result.starts_with("]0;")) return std::nullopt;
    if (result.starts_with('[') && remnant.matchesAnywhere(result)) return std::nullopt;
    return result;
}

std::optional<std::string> LocalAIEngine::promptCommand(std::string_view line) {
    if (auto command = textAfterLast(line, "$ ")) return command;
    // A root prompt ends in "# " right after its path or bracket ("root@h:~# "); a "# " after a blank is
    // output, such as the "# OF CONTAINERS" column of `podman pod ps`.
    const auto at = line.rfind("# ");
    if (at != std::string_view::npos && at > 0 && (line[at - 1] == ' ' || line[at - 1] == '\t')) return std::nullopt;
    return textAfterLast(line, "# ");
}

std::vector<std::string> LocalAIEngine::outputLines(const std::optional<std::string>& command,
                                                    const std::vector<std::string>& lines) {
    std::size_t start = lines.size() > 24 ? lines.size() - 24 : 0;
    bool afterOwnPrompt = false;
    if (command) {
        for (std::size_t i = lines.size(); i-- > 0;) {
            const auto prompt = promptCommand(lines[i]);
            if ((prompt && *prompt == *command) || lines[i].ends_with(*command)) {
                if (i + 1 < lines.size()) {
                    start = i + 1;
                    afterOwnPrompt = true;
                }
                break;
            }
        }
    }
    std::vector<std::string> prefixes;
    for (const auto& line : lines) {
        if (auto prefix = promptPrefix(line)) prefixes.push_back(std::move(*prefix));
    }
    const auto isBare = [&](std::size_t i) { return isBarePromptLine(lines[i], prefixes); };
    // Whether shell output (not only empty prompts) comes after line `i`, before the next command prompt.
    const auto outputFollows = [&](std::size_t i) {
        for (std::size_t j = i + 1; j < lines.size() && !promptCommand(lines[j]); ++j) {
            if (!isBare(j)) return true;
        }
        return false;
    };
    // The output ends at the next prompt, one with a command or an empty one. Without the command's own
    // prompt line (a command whose echo the shell did not show), it is the last block before the prompt.
    std::vector<std::string> output;
    for (std::size_t i = start; i < lines.size(); ++i) {
        if (promptCommand(lines[i])) break;
        if (isBare(i)) {
            if (afterOwnPrompt || !outputFollows(i)) break;
            output.clear();
            continue;
        }
        if (!isBannerLine(lines[i])) output.push_back(lines[i]);
    }
    return output;
}

std::optional<std::string> LocalAIEngine::trimmedNonEmpty(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto result = trimmedText(*text);
    if (result.empty()) return std::nullopt;
    return result;
}

std::vector<std::string> LocalAIEngine::commandWords(std::string_view command) {
    constexpr std::string_view stripped = "`'\".,;:()[]{}";
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= command.size()) {
        auto end = command.find_first_of(" \t\n\r", start);
        if (end == std::string_view::npos) end = command.size();
        const auto piece = trimCharacters(command.substr(start, end - start), stripped);
        if (!piece.empty()) words.emplace_back(piece);
        start = end + 1;
    }
    return words;
}

std::optional<std::string> LocalAIEngine::commandContainerTool(std::string_view command) {
    const auto words = commandWords(command);
    if (words.empty()) return std::nullopt;
    auto tool = lowerText(words[0]);
    if (tool == "sudo" && words.size() > 1) tool = lowerText(words[1]);
    if (tool == "docker" || tool == "podman") return tool;
    return std::nullopt;
}

bool LocalAIEngine::mentionsTool(std::string_view tool, std::string_view lower) {
    const std::string name(tool);
    return hasPart(lower, "/" + name) || hasPart(lower, name + " version") || hasPart(lower, name + " --version") ||
           hasPart(lower, " " + name + " ") || hasPart(lower, "$ " + name) || hasPart(lower, "# " + name);
}

std::optional<std::string> LocalAIEngine::kubectlSubcommand(const std::vector<std::string>& words) {
    const auto kubectl = std::find(words.begin(), words.end(), "kubectl");
    if (kubectl == words.end() || std::next(kubectl) == words.end()) return std::nullopt;
    return *std::next(kubectl);
}

LocalAIEngine::HostCapabilities LocalAIEngine::detectHostCapabilities(const std::vector<std::string>& lines,
                                                                      const std::optional<std::string>& lastCommand) {
    const auto text = lowerText(joinedText(lines, "\n") + "\n" + lastCommand.value_or(""));
    HostCapabilities capabilities;
    if (lastCommand) capabilities.preferredContainerTool = commandContainerTool(*lastCommand);
    if (!capabilities.preferredContainerTool) {
        if (mentionsTool("podman", text)) {
            capabilities.preferredContainerTool = "podman";
        } else if (mentionsTool("docker", text)) {
            capabilities.preferredContainerTool = "docker";
        }
    }
    for (const std::string_view manager : {"apt", "dnf", "yum", "apk", "brew", "pacman", "zypper"}) {
        const std::string name(manager);
        if (mentionsTool(name, text) || hasPart(text, name + " ") || hasPart(text, "/" + name)) {
            capabilities.packageManager = name;
            break;
        }
    }
    capabilities.hasKubectl = mentionsTool("kubectl", text) || hasPart(text, "kubectl ");
    capabilities.hasNginx = mentionsTool("nginx", text) || hasAnyOf(text, {"nginx.service", "nginx:", " nginx "});
    capabilities.hasRipgrep = mentionsTool("rg", text) || mentionsTool("ripgrep", text);
    return capabilities;
}

bool isAllNumeric(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        const auto scalar = text::decodeUTF8Scalar(text, offset);
        if (u_getIntPropertyValue(static_cast<UChar32>(scalar.value), UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
        offset += scalar.length;
    }
    return true;
}

bool localAICommandSetsEqual(const std::set<LocalAICommand>& a, const std::set<LocalAICommand>& b) { return a == b; }

}  // namespace kestrix
