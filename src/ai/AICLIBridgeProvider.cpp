#include "ai/AICLIBridgeProvider.hpp"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "ai/AIProviderError.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

namespace {


// The search is case-sensitive, so callers pass lowercased text and the needles must be written in
// lower case.
bool containsAny(const std::string& text, std::initializer_list<std::string_view> needles) {
    for (const auto needle : needles) {
        if (text.find(needle) != std::string::npos) return true;
    }
    return false;
}

// The answer file's text when it is UTF-8 with something besides white space in it.
std::optional<std::string> answerFileText(const std::filesystem::path& file) {
    std::ifstream input(file, std::ios::binary);
    if (!input) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    // The file is created empty before the run, so a tool that writes nothing to it ends up here,
    // and the caller falls back to standard output.
    if (!text::isValidUTF8(text) || text::trimmingWhitespaceAndNewlines(text).empty()) return std::nullopt;
    return text;
}

// The result has at least one entry: empty text gives one empty line, and "a\n" gives "a" and an
// empty line. The views are valid only as long as the text they point into.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t index = 0; index < text.size();) {
        const auto length = text::lineBreakLength(text.substr(index));
        if (length == 0) {
            ++index;
            continue;
        }
        lines.push_back(text.substr(start, index - start));
        index += length;
        start = index;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// The text must keep satisfying missingSafetyOptions, or every run after a failed probe would be
// refused. Options it doesn't mention, such as the codex answer file, are simply not used in that
// case.
AICLIBridgeProvider::HelpProbe builtInProbe(AICLIBridgeProvider::Kind kind) {
    AICLIBridgeProvider::HelpProbe probe;
    probe.kind = kind;
    // The options the bridge needs are taken as there: a tool that lacks them refuses them on its command line.
    probe.helpText = kind == AICLIBridgeProvider::Kind::codex
                         ? "Usage: codex exec [OPTIONS] [PROMPT]\n--sandbox <SANDBOX_MODE>\n"
                           "If '-' is used, instructions are read from stdin."
                         : "Usage: claude [OPTIONS]\n--print\n--output-format\n--tools <tools...>\n"
                           "--permission-mode <mode> (choices: \"dontAsk\")";
    return probe;
}

}  // namespace

AIProviderID AICLIBridgeProvider::providerID(Kind kind) {
    return kind == Kind::codex ? AIProviderID::openAI : AIProviderID::anthropic;
}

std::string_view AICLIBridgeProvider::displayName(Kind kind) {
    return kind == Kind::codex ? "Codex CLI" : "Claude Code CLI";
}

bool AICLIBridgeProvider::helpListsOutputFile(std::string_view helpText) {
    const auto lower = text::lowercased(helpText);
    // The comma ties the short form to an option listing; a bare "-o" would also match inside
    // "--output-format".
    return containsAny(lower, {"--output-last-message", "-o,"});
}

bool AICLIBridgeProvider::helpReadsPromptFromStdin(std::string_view helpText) {
    const auto lower = text::lowercased(helpText);
    return containsAny(lower, {"instructions are read from stdin", "if '-' is used", "if `-` is used"});
}

bool AICLIBridgeProvider::helpListsPrintMode(std::string_view helpText) {
    const auto lower = text::lowercased(helpText);
    // Here too the comma matters, since "-p" alone is found inside "--permission-mode".
    return containsAny(lower, {"--print", "-p,"});
}

// Starts the tool up to twice, each time under the probe's time limit. The version is optional,
// while missing help text is an error.
AICLIBridgeProvider::HelpProbe AICLIBridgeProvider::helpText(Kind kind, const std::string& executablePath) {
    const auto provider = providerID(kind);
    HelpProbe probe;
    probe.kind = kind;
    try {
        const auto version = runProcess(executablePath, CLIInvocation{{"--version"}, {}, {}, {}}, provider, probeTimeLimitSeconds);
        if (auto out = text::trimmed(version.standardOutput); !out.empty()) {
            probe.version = std::move(out);
        } else if (auto err = text::trimmed(version.standardError); !err.empty()) {
            probe.version = std::move(err);
        }
    } catch (const std::exception&) {
        // A tool that can't report its version may still give usable help, so the failure only
        // leaves this field unset.
        probe.version.reset();
    }
    CLIInvocation usage;
    usage.arguments = kind == Kind::codex ? std::vector<std::string>{"exec", "--help"} : std::vector<std::string>{"--help"};
    const auto result = runProcess(executablePath, usage, provider, probeTimeLimitSeconds);
    // Both streams are joined and the exit status is not looked at, so help printed to standard
    // error or with a failing status still counts.
    probe.helpText = text::trimmed(result.standardOutput + "\n" + result.standardError);
    if (probe.helpText.empty()) {
        throw AIProviderError::requestFailed(provider, std::string(displayName(kind)) + " nu a returnat help text.");
    }
    return probe;
}

// Adds the restricting options without checking that the tool knows them; runPrompt does that
// check first. Other options are added only when the help lists them, since a tool may refuse an
// argument it doesn't know.
AICLIBridgeProvider::CLIInvocation AICLIBridgeProvider::makeInvocation(Kind kind, const std::string& prompt,
                                                                       const HelpProbe& probe,
                                                                       const std::filesystem::path& workFolder) {
    CLIInvocation invocation;
    invocation.workFolder = workFolder;
    // Terminal text written by remote programs is part of the prompt: it goes on standard input, never on
    // the command line, and the tool gets no way to act on the machine.
    invocation.standardInput = prompt;
    auto& arguments = invocation.arguments;
    const auto& help = probe.helpText;
    const auto lower = text::lowercased(help);
    const auto lists = [&](std::string_view option) { return lower.find(option) != std::string::npos; };
    if (kind == Kind::codex) {
        // The subcommand has to come before its options.
        arguments.push_back("exec");
        if (lists("--ephemeral")) arguments.push_back("--ephemeral");
        if (lists("--skip-git-repo-check")) arguments.push_back("--skip-git-repo-check");
        arguments.insert(arguments.end(), {"--sandbox", "read-only"});
        if (lists("--color")) arguments.insert(arguments.end(), {"--color", "never"});
        if (helpListsOutputFile(help)) {
            // Only the name is chosen here; runPrompt creates the file. The random part gives each
            // run its own name.
            invocation.outputFileURL = workFolder / ("kestrix-codex-" + UUID::random().uuidString() + ".txt");
            arguments.insert(arguments.end(), {"-o", invocation.outputFileURL->string()});
        }
        // The dash stands where the prompt would be and makes the tool read it from standard
        // input.
        arguments.push_back("-");
        return invocation;
    }
    // No built-in tool at all, and any other tool (one a settings file allows) denied instead of asked for.
    arguments.insert(arguments.end(), {"--print", "--tools", "", "--permission-mode", "dontAsk"});
    // Without an answer file, standard output is returned as it is, so plain text is asked for.
    if (lists("--output-format")) arguments.insert(arguments.end(), {"--output-format", "text"});
    if (lists("--strict-mcp-config")) arguments.push_back("--strict-mcp-config");
    return invocation;
}

// An empty result means the tool may be run. The entries are labels for the error message, not
// arguments to pass on.
std::vector<std::string> AICLIBridgeProvider::missingSafetyOptions(Kind kind, std::string_view helpText) {
    const auto lower = text::lowercased(helpText);
    const auto lists = [&](std::string_view option) { return lower.find(option) != std::string::npos; };
    std::vector<std::string> missing;
    if (kind == Kind::codex) {
        if (!lists("--sandbox")) missing.emplace_back("--sandbox read-only");
        if (!helpReadsPromptFromStdin(helpText)) missing.emplace_back("- (prompt pe stdin)");
        return missing;
    }
    if (!helpListsPrintMode(helpText)) missing.emplace_back("--print");
    if (!lists("--tools")) missing.emplace_back("--tools \"\"");
    // Both the option and its value must appear, because a tool could offer the option without
    // this mode. The value is searched in lower case as the help text has been lowercased.
    if (!lists("--permission-mode") || !lists("dontask")) missing.emplace_back("--permission-mode dontAsk");
    return missing;
}

std::string AICLIBridgeProvider::missingSafetyOptionsMessage(Kind kind, const std::vector<std::string>& missing) {
    std::string joined;
    for (const auto& option : missing) {
        if (!joined.empty()) joined += ", ";
        joined += option;
    }
    return std::string(displayName(kind)) + " nu are optiunile care il tin doar la raspuns, fara comenzi proprii (" +
           joined + "). Actualizeaza CLI-ul.";
}

// Returns the answer untrimmed, from the answer file when it holds usable text and otherwise from
// standard output.
std::string AICLIBridgeProvider::runPrompt(Kind kind, const std::string& executablePath, const std::string& prompt,
                                           AIProviderID provider, double timeoutSeconds, const HelpProbe& probe) {
    // This comes before any file is made or process started, so a tool without the needed options
    // never receives the prompt.
    if (const auto missing = missingSafetyOptions(kind, probe.helpText); !missing.empty()) {
        throw AIProviderError::requestFailed(provider, missingSafetyOptionsMessage(kind, missing));
    }
    // Builds the error without throwing it, so the folder and the answer file report failure in
    // the same way.
    const auto filesFailure = [&] {
        return AIProviderError::requestFailed(provider, "CLI bridge nu a putut crea fisiere temporare pentru output.");
    };
    // Holds the answer file and the run's own files; gone, with them, however the run ends.
    auto folder = RunFolder::make();
    if (!folder) throw filesFailure();
    const auto invocation = makeInvocation(kind, prompt, probe, folder->path());
    if (invocation.outputFileURL) {
        // Made here, private, so nothing else can take its name first.
        const int descriptor = createExclusiveFile(*invocation.outputFileURL, 0600);
        if (descriptor < 0) throw filesFailure();
        ::close(descriptor);
    }
    const auto result = runProcess(executablePath, invocation, provider, timeoutSeconds);
    if (result.terminationStatus != 0) {
        // Standard error is preferred, then standard output, then the bare status such as "exit
        // 2", so failureMessage has some text to work with.
        auto detail = text::trimmed(result.standardError);
        if (detail.empty()) detail = text::trimmed(result.standardOutput);
        if (detail.empty()) detail = "exit " + std::to_string(result.terminationStatus);
        throw AIProviderError::requestFailed(provider, failureMessage(kind, detail));
    }
    if (invocation.outputFileURL) {
        // The text is read into its own string here because the folder, and the file in it, are
        // gone once this function returns.
        if (auto answer = answerFileText(*invocation.outputFileURL)) return std::move(*answer);
    }
    return result.standardOutput;
}

// Nothing is remembered between calls, so one prompt can start three processes: version, help and
// the run. The given time limit covers only the last.
std::string AICLIBridgeProvider::execute(Kind kind, const std::string& executablePath, const std::string& prompt,
                                         AIProviderID provider, double timeoutSeconds) {
    HelpProbe probe;
    try {
        probe = helpText(kind, executablePath);
    } catch (const std::exception&) {
        // A failed probe, a timeout included, doesn't end the request; the run that follows
        // decides whether the tool works.
        probe = builtInProbe(kind);
    }
    return runPrompt(kind, executablePath, prompt, provider, timeoutSeconds, probe);
}

// The checks go from specific to general and the first match wins, so their order is part of the
// result. Text with both "unauthorized" and "no such file" gets the login message.
std::string AICLIBridgeProvider::failureMessage(Kind kind, std::string_view errorText) {
    const std::string name(displayName(kind));
    // The lowercased copy is used only for matching; the lines quoted at the end come from the
    // original text and keep their case.
    const auto t = text::lowercased(text::trimmingWhitespaceAndNewlines(errorText));
    if (containsAny(t, {"unexpected argument", "usage: codex exec", "usage: claude"})) {
        return name + " are o incompatibilitate cu versiunea instalata. Actualizeaza CLI-ul sau foloseste temporar API key.";
    }
    // Both groups must match: "permission denied" alone says nothing about the account folder and
    // goes on to the later checks.
    if (containsAny(t, {"readonly database", "operation not permitted", "permission denied"}) &&
        containsAny(t, {".codex", "codex_home", "state_", "app-server client"})) {
        return name + " nu poate accesa contul local din sandbox. Verifica accesul la ~/.codex, apoi ruleaza din nou Test.";
    }
    if (containsAny(t, {"not logged in", "login", "authentication", "unauthorized"})) {
        return name + " nu pare logat. Ruleaza login-ul CLI-ului, apoi Refresh in setarile AI.";
    }
    if (containsAny(t, {"command not found", "no such file"})) {
        return name + " nu a fost gasit. Verifica instalarea si PATH-ul.";
    }
    std::vector<std::string> kept;
    // Keeps the first two lines that are neither blank nor usage text. "Error: quota", a blank
    // line, "Usage: x" and "Try later" end up as "Error: quota Try later".
    for (const auto& line : splitLines(errorText)) {
        auto piece = text::trimmed(line);
        if (piece.empty() || text::lowercased(piece).starts_with("usage:")) continue;
        kept.push_back(std::move(piece));
        if (kept.size() == 2) break;
    }
    // Reached when the text held nothing but blank and usage lines.
    if (kept.empty()) return name + " nu a putut raspunde.";
    std::string joined = kept.front();
    if (kept.size() > 1) joined += " " + kept[1];
    return name + " nu a putut raspunde: " + joined;
}

}  // namespace kestrix
