#include "ai/AICLIBridgeProvider.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ai/AICLIToolTestEnvironment.hpp"
#include "ai/AIProviderError.hpp"
#include "platform/Text.hpp"
#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

namespace fs = std::filesystem;
using Bridge = AICLIBridgeProvider;
using Kind = AICLIBridgeProvider::Kind;
using State = AICLIHealthCheckResult::State;

constexpr const char* codexUsage =
    "Usage: codex exec [OPTIONS] [PROMPT]\n"
    "      --ephemeral\n"
    "      --skip-git-repo-check\n"
    "  -s, --sandbox <MODE>\n"
    "      --color <COLOR>\n"
    "  -o, --output-last-message <FILE>\n"
    "If '-' is used, instructions are read from stdin.\n";

// "kestrix-codex-", an upper-case UUID, ".txt".
bool isAnswerFileName(const std::string& name) {
    const std::string prefix = "kestrix-codex-";
    if (!name.starts_with(prefix) || !name.ends_with(".txt") || name.size() != prefix.size() + 36 + 4) return false;
    const auto uuid = name.substr(prefix.size(), 36);
    for (std::size_t index = 0; index < uuid.size(); ++index) {
        const bool dash = index == 8 || index == 13 || index == 18 || index == 23;
        const char c = uuid[index];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Runs real child processes; the capture and answer files go to a temporary folder of the test's own.
class AICLIBridgeTest : public testing::Test {
protected:
    test::TemporaryDirectory root{"cli-bridge"};
    fs::path temporary = root.path() / "tmp";
    fs::path bin = root.path() / "bin";
    fs::path calls = root.path() / "calls.log";
    std::optional<test::ScopedEnvironmentVariable> tmpdir;

    void SetUp() override {
        fs::create_directories(temporary);
        tmpdir.emplace("TMPDIR", temporary.string());
    }

    // A tool whose every run appends its arguments to the calls log before the body runs.
    std::string tool(const std::string& name, const std::string& body) {
        const auto file = bin / name;
        test::writeFakeTool(file, fs::perms::owner_all, "echo \"$*\" >> '" + calls.string() + "'\n" + body);
        return file.string();
    }

    // A codex stand-in: version, usage, and an answer that repeats the prompt into the -o file.
    std::string fakeCodex(const std::string& answerPrefix = "ANSWER:") {
        return tool("codex", std::string("case \"$1\" in\n"
                                         "--version) echo 'codex-cli 0.42.0' ;;\n"
                                         "exec) if [ \"$2\" = --help ]; then cat <<'USAGE'\n") +
                                 codexUsage +
                                 "USAGE\n  exit 0; fi\n"
                                 "  out=''; previous=''\n"
                                 "  for argument in \"$@\"; do [ \"$previous\" = -o ] && out=\"$argument\"; previous=\"$argument\"; done\n"
                                 "  prompt=$(cat)\n"
                                 "  printf '%s%s' '" +
                                 answerPrefix +
                                 "' \"$prompt\" > \"$out\"\n"
                                 "  echo 'progress on standard output' ;;\n"
                                 "esac\n");
    }

    std::vector<std::string> callLines() const {
        std::ifstream input(calls);
        std::vector<std::string> lines;
        for (std::string line; std::getline(input, line);) lines.push_back(line);
        return lines;
    }

    // Files the runs left in the temporary folder.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temporary)) {
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

TEST(AICLIBridgeProvider, CommandLinesFollowTheUsageText) {
    struct Case {
        const char* name;
        Kind kind;
        const char* help;
        std::vector<std::string> arguments;  // "FILE" stands for the answer file
        bool promptOnStandardInput;
    };
    const std::string prompt = "explain $(id) and 'quotes'";
    const std::vector<Case> cases{
        {"codex listing everything", Kind::codex, codexUsage,
         {"exec", "--ephemeral", "--skip-git-repo-check", "--sandbox", "read-only", "--color", "never", "-o", "FILE", "-"},
         true},
        {"codex listing nothing", Kind::codex, "Usage: codex exec [OPTIONS] [PROMPT]", {"exec", prompt}, false},
        {"codex, backticks around the dash", Kind::codex, "If `-` is used, the prompt is read", {"exec", "-"}, true},
        {"codex, -o without the long name", Kind::codex, "  -o, <FILE>", {"exec", "-o", "FILE", prompt}, false},
        {"claude with -p only", Kind::claudeCode, "  -p, Print the answer and exit", {"--print", prompt}, false},
        {"claude with both", Kind::claudeCode, "--print\n--OUTPUT-FORMAT <format>", {"--print", "--output-format", "text", prompt},
         false},
        {"claude listing nothing", Kind::claudeCode, "Usage: claude", {prompt}, false},
    };
    for (const auto& c : cases) {
        const auto invocation = Bridge::makeInvocation(c.kind, prompt, Bridge::HelpProbe{c.kind, std::nullopt, c.help});
        auto arguments = invocation.arguments;
        for (auto& argument : arguments) {
            if (invocation.outputFileURL && argument == invocation.outputFileURL->string()) {
                EXPECT_TRUE(isAnswerFileName(fs::path(argument).filename().string())) << c.name << ": " << argument;
                argument = "FILE";
            }
        }
        EXPECT_EQ(arguments, c.arguments) << c.name;
        EXPECT_EQ(invocation.outputFileURL.has_value(),
                  std::find(c.arguments.begin(), c.arguments.end(), "FILE") != c.arguments.end())
            << c.name;
        EXPECT_EQ(invocation.standardInput, c.promptOnStandardInput ? std::optional(prompt) : std::nullopt) << c.name;
    }
}

TEST(AICLIBridgeProvider, FailureTextsTakeTheFirstMatchingRule) {
    struct Case {
        Kind kind;
        const char* error;
        const char* expected;
    };
    const std::vector<Case> cases{
        {Kind::codex, "error: unexpected argument '--ephemeral'",
         "Codex CLI are o incompatibilitate cu versiunea instalata. Actualizeaza CLI-ul sau foloseste temporar API key."},
        // The usage line wins over a login word.
        {Kind::codex, "Please login first\nUSAGE: codex exec [OPTIONS]",
         "Codex CLI are o incompatibilitate cu versiunea instalata. Actualizeaza CLI-ul sau foloseste temporar API key."},
        {Kind::codex, "open /root/.codex/state_5.sqlite: Permission denied",
         "Codex CLI nu poate accesa contul local din sandbox. Verifica accesul la ~/.codex, apoi ruleaza din nou Test."},
        {Kind::codex, "write /var/log/x: permission denied",
         "Codex CLI nu a putut raspunde: write /var/log/x: permission denied"},
        {Kind::claudeCode, "Invalid API key \u00B7 Please run /login",
         "Claude Code CLI nu pare logat. Ruleaza login-ul CLI-ului, apoi Refresh in setarile AI."},
        {Kind::claudeCode, "sh: node: command not found",
         "Claude Code CLI nu a fost gasit. Verifica instalarea si PATH-ul."},
        {Kind::codex, "\n  first line  \n\nUsage: something\r\nsecond line\nthird line",
         "Codex CLI nu a putut raspunde: first line second line"},
        {Kind::codex, "exit 2", "Codex CLI nu a putut raspunde: exit 2"},
        {Kind::claudeCode, " \n usage: helper [options] \n", "Claude Code CLI nu a putut raspunde."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Bridge::failureMessage(c.kind, c.error), c.expected) << c.error;
    }
}

TEST(AICLIBridgeProvider, ChildEnvironment) {
    const auto home = userHomeDirectory({});
    const auto state = Bridge::codexStateDirectory();
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(fs::is_directory(*state));
    EXPECT_TRUE(state->ends_with("/Kestrix/CodexCLIState"));

    struct Case {
        const char* name;
        AIProviderID provider;
        ProcessEnvironment base;
        std::map<std::string, std::optional<std::string>> expected;
    };
    const std::vector<Case> cases{
        {"codex, nothing set", AIProviderID::openAI, {},
         {{"HOME", home}, {"CODEX_HOME", home + "/.codex"}, {"CODEX_SQLITE_HOME", *state},
          {"PATH", "/opt/tools:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"}, {"TERM", "dumb"}, {"NO_COLOR", "1"},
          {"CLICOLOR", "0"}}},
        {"codex, blank and set homes", AIProviderID::openAI,
         {{"CODEX_HOME", " \t"}, {"CODEX_SQLITE_HOME", "/srv/codex-db"}, {"PATH", "/a::/b"}, {"TERM", "xterm"}, {"HOME", "/x"}},
         {{"CODEX_HOME", home + "/.codex"}, {"CODEX_SQLITE_HOME", "/srv/codex-db"}, {"HOME", home},
          {"PATH", "/opt/tools:/a::/b:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"}, {"TERM", "dumb"}}},
        {"codex, own home kept", AIProviderID::openAI, {{"CODEX_HOME", "/srv/codex"}}, {{"CODEX_HOME", "/srv/codex"}}},
        {"claude gets no codex folders", AIProviderID::anthropic, {{"LANG", "ro_RO.UTF-8"}},
         {{"CODEX_HOME", std::nullopt}, {"CODEX_SQLITE_HOME", std::nullopt}, {"LANG", "ro_RO.UTF-8"}, {"HOME", home}}},
    };
    for (const auto& c : cases) {
        const auto environment = Bridge::processEnvironment("/opt/tools/codex", c.provider, c.base);
        for (const auto& [name, value] : c.expected) {
            const auto found = environment.find(name);
            EXPECT_EQ(found == environment.end() ? std::nullopt : std::optional(found->second), value) << c.name << ": " << name;
        }
    }
    // A tool in a folder of the fixed list finds it twice.
    EXPECT_EQ(Bridge::processEnvironment("/usr/local/bin/claude", AIProviderID::anthropic, {}).at("PATH"),
              "/usr/local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
}

TEST(AICLIBridgeProvider, TimeOutTextsCountWholeSeconds) {
    EXPECT_EQ(Bridge::timeoutMessage(90), "CLI bridge timeout dupa 90s. Verifica daca esti logat in CLI.");
    EXPECT_EQ(Bridge::timeoutMessage(2.5), "CLI bridge timeout dupa 2s. Verifica daca esti logat in CLI.");
}

TEST_F(AICLIBridgeTest, ARunCapturesBothOutputsAndTheStatusAndLeavesNoFiles) {
    const auto path = tool("echoer",
                           "printf 'in:'; cat\n"
                           "printf ' bad:\\377 '\n"
                           "pwd\n"
                           "echo \"$TERM $NO_COLOR\"\n"
                           "echo 'to stderr' >&2\n"
                           "exit 3\n");
    const auto result = Bridge::runProcess(path, {{}, std::string("hello \xC8\x99"), {}}, AIProviderID::openAI, 10);
    EXPECT_EQ(result.terminationStatus, 3);
    EXPECT_EQ(result.standardOutput, "in:hello \xC8\x99 bad:\xEF\xBF\xBD " + temporary.string() + "\ndumb 1\n");
    EXPECT_EQ(result.standardError, "to stderr\n");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(AICLIBridgeTest, RunFailuresAreProviderErrors) {
    const auto sleeper = tool("sleeper", "exec sleep 30\n");
    struct Case {
        const char* name;
        std::string path;
        double limit;
        std::string messageStart;
    };
    const std::vector<Case> cases{
        {"time limit", sleeper, 0.3, "CLI bridge timeout dupa 0s. Verifica daca esti logat in CLI."},
        {"no such tool", (bin / "missing").string(), 5, "CLI bridge nu a putut porni: "},
    };
    for (const auto& c : cases) {
        try {
            Bridge::runProcess(c.path, {{"exec"}, std::nullopt, {}}, AIProviderID::anthropic, c.limit);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const AIProviderError& error) {
            EXPECT_EQ(error.errorCase(), AIProviderError::Case::requestFailed) << c.name;
            EXPECT_TRUE(error.message().starts_with(c.messageStart)) << c.name << ": " << error.message();
            EXPECT_EQ(std::string(error.what()), "Anthropic / Claude: " + error.message()) << c.name;
        }
        EXPECT_TRUE(leftovers().empty()) << c.name;
    }
}

TEST_F(AICLIBridgeTest, ThePromptRunReadsTheAnswerFileAndRemovesIt) {
    const auto codex = fakeCodex();
    const auto probe = Bridge::helpText(Kind::codex, codex);
    EXPECT_EQ(probe.version, "codex-cli 0.42.0");
    EXPECT_EQ(probe.helpText, std::string(text::trimmingWhitespaceAndNewlines(codexUsage)));

    const auto answer = Bridge::runPrompt(Kind::codex, codex, "say hi", AIProviderID::openAI, 10, probe);
    EXPECT_EQ(answer, "ANSWER:say hi");
    EXPECT_TRUE(leftovers().empty());
    const auto lines = callLines();
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0], "--version");
    EXPECT_EQ(lines[1], "exec --help");
    EXPECT_TRUE(lines[2].starts_with("exec --ephemeral --skip-git-repo-check --sandbox read-only --color never -o "));
    EXPECT_TRUE(lines[2].ends_with(".txt -")) << lines[2];
}

TEST_F(AICLIBridgeTest, PromptRunOutcomes) {
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> answer;
        std::string error;  // the user text when the run fails
    };
    const std::string answerFile = "for a in \"$@\"; do [ \"$p\" = -o ] && f=\"$a\"; p=\"$a\"; done\n";
    const std::vector<Case> cases{
        {"status 2, no output", "exit 2\n", std::nullopt, "OpenAI: Codex CLI nu a putut raspunde: exit 2"},
        {"error output wins over standard output", "echo out; echo 'Error: Not logged in' >&2; exit 1\n", std::nullopt,
         "OpenAI: Codex CLI nu pare logat. Ruleaza login-ul CLI-ului, apoi Refresh in setarile AI."},
        {"blank answer file", answerFile + "printf '  \\n' > \"$f\"; printf 'from stdout\\n'\n", "from stdout\n", ""},
        {"answer file not written", "printf 'only stdout'\n", "only stdout", ""},
        {"answer only on standard error", "echo 'on stderr' >&2\n", "", ""},
    };
    for (const auto& c : cases) {
        const auto path = tool("codex-" + std::to_string(&c - cases.data()), c.body);
        const Bridge::HelpProbe probe{Kind::codex, std::nullopt, codexUsage};
        try {
            const auto answer = Bridge::runPrompt(Kind::codex, path, "p", AIProviderID::openAI, 10, probe);
            EXPECT_EQ(std::optional(answer), c.answer) << c.name;
        } catch (const AIProviderError& error) {
            EXPECT_FALSE(c.answer.has_value()) << c.name << ": " << error.what();
            EXPECT_EQ(std::string(error.what()), c.error) << c.name;
        }
        EXPECT_TRUE(leftovers().empty()) << c.name;
    }
}

TEST_F(AICLIBridgeTest, ARequestFallsBackToTheBuiltInUsageWhenTheProbeFails) {
    // Prints nothing for --version and --help; reads the prompt from standard input.
    const auto path = tool("codex", "[ \"$1\" = exec ] && [ \"$2\" = - ] && { printf 'got:'; cat; }\nexit 0\n");
    EXPECT_EQ(Bridge::execute(Kind::codex, path, "the prompt", AIProviderID::openAI, 10), "got:the prompt");
    EXPECT_EQ(callLines().back(), "exec -");
    EXPECT_THROW(Bridge::helpText(Kind::codex, path), AIProviderError);
}

TEST_F(AICLIBridgeTest, HealthChecks) {
    const auto codex = fakeCodex();
    const auto silent = tool("silent", "exit 0\n");
    const auto claudeWithoutPrint = tool("claude-plain", "echo 'claude 2.0'; echo 'Usage: claude [options]' >&2\n");
    const auto claudeNoMarker =
        tool("claude-chatty", "case \"$1\" in --version) echo 'claude 2.1' ;; --help) echo '-p, --print' ;; *) echo 'Sure!' ;; esac\n");
    const auto codexLoggedOut = tool("codex-out",
                                     std::string("case \"$1\" in --version) echo 'codex 1' ;; exec) if [ \"$2\" = --help ]; "
                                                 "then cat <<'USAGE'\n") +
                                         codexUsage + "USAGE\nexit 0; fi; echo 'not logged in' >&2; exit 1 ;; esac\n");

    struct Case {
        const char* name;
        bool full;
        Kind kind;
        std::string path;
        AICLIHealthCheckResult expected;
    };
    const auto result = [](Kind kind, const std::string& path, State state, std::optional<std::string> version,
                           bool nonInteractive, bool structured, std::string message) {
        return AICLIHealthCheckResult{Bridge::providerID(kind), state, path, std::move(version), nonInteractive, structured,
                                      std::move(message)};
    };
    const std::vector<Case> cases{
        {"quick, codex", false, Kind::codex, codex,
         result(Kind::codex, codex, State::found, "codex-cli 0.42.0", true, true, "Mod non-interactiv detectat.")},
        {"quick, no usage text", false, Kind::codex, silent,
         result(Kind::codex, silent, State::found, std::nullopt, false, false, "CLI gasit. Apasa Test pentru verificare completa.")},
        {"quick, claude without print mode", false, Kind::claudeCode, claudeWithoutPrint,
         result(Kind::claudeCode, claudeWithoutPrint, State::found, "claude 2.0", false, false,
                "CLI gasit, dar modul non-interactiv nu a fost detectat.")},
        {"full, codex", true, Kind::codex, codex,
         result(Kind::codex, codex, State::ready, "codex-cli 0.42.0", true, true, "Codex CLI raspunde non-interactiv.")},
        {"full, no usage text", true, Kind::codex, silent,
         result(Kind::codex, silent, State::failed, std::nullopt, false, false, "OpenAI: Codex CLI nu a returnat help text.")},
        {"full, claude without print mode", true, Kind::claudeCode, claudeWithoutPrint,
         result(Kind::claudeCode, claudeWithoutPrint, State::failed, "claude 2.0", false, false,
                "Claude Code CLI este gasit, dar nu expune un mod non-interactiv compatibil.")},
        {"full, answer without the marker", true, Kind::claudeCode, claudeNoMarker,
         result(Kind::claudeCode, claudeNoMarker, State::failed, "claude 2.1", true, false,
                "Claude Code CLI a raspuns, dar nu a inclus markerul de test.")},
        {"full, logged out", true, Kind::codex, codexLoggedOut,
         result(Kind::codex, codexLoggedOut, State::failed, std::nullopt, false, false,
                "OpenAI: Codex CLI nu pare logat. Ruleaza login-ul CLI-ului, apoi Refresh in setarile AI.")},
    };
    for (const auto& c : cases) {
        fs::remove(calls);
        const auto actual = c.full ? Bridge::runHealthCheck(c.kind, c.path, 10) : Bridge::quickHealthCheck(c.kind, c.path);
        EXPECT_EQ(actual, c.expected) << c.name << ": " << actual.summaryText();
        // The quick check never sends a prompt, nor does the full one to a tool without a non-interactive mode.
        const auto lines = callLines();
        const bool prompted = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("KESTRIX_CLI_OK") != std::string::npos || line.ends_with(" -");
        });
        const bool shouldPrompt = c.full && c.expected.message != "OpenAI: Codex CLI nu a returnat help text." &&
                                  c.path != claudeWithoutPrint;
        EXPECT_EQ(prompted, shouldPrompt) << c.name;
    }
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace kestrix
