#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/AICLIAvailability.hpp"
#include "ai/AICLIHealthCheck.hpp"
#include "ai/AIProviderConfiguration.hpp"

namespace kestrix {

// Answers prompts by running a locally installed AI command-line tool: `codex` for OpenAI, `claude`
// for Anthropic. Every call blocks for the length of its child processes; errors are `AIProviderError`.
struct AICLIBridgeProvider {
    using Kind = AICLIToolKind;

    // The command line of one run, after the executable.
    struct CLIInvocation {
        std::vector<std::string> arguments;
        // Written to the child's standard input, which is then closed; absent: input not redirected.
        std::optional<std::string> standardInput;
        // Where the tool writes its answer; the runner does not touch it.
        std::optional<std::filesystem::path> outputFileURL;
        // The run's private folder: capture files, the prompt file and the answer file live there; it is the
        // child's working folder and, under the sandbox, its only writable place besides the tool's own state.
        // Absent: the runner makes one for the run.
        std::optional<std::filesystem::path> workFolder;
    };

    // A fresh folder of mode 0700 for one run's files, removed with everything in it when destroyed.
    class RunFolder {
    public:
        // Under $XDG_RUNTIME_DIR when that is a private folder of this user, else under the temporary
        // folder; nothing when it cannot be made.
        static std::optional<RunFolder> make();
        RunFolder(RunFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
        RunFolder& operator=(RunFolder&&) = delete;
        RunFolder(const RunFolder&) = delete;
        RunFolder& operator=(const RunFolder&) = delete;
        ~RunFolder();
        const std::filesystem::path& path() const { return path_; }

    private:
        explicit RunFolder(std::filesystem::path path) : path_(std::move(path)) {}
        std::filesystem::path path_;
    };

    struct HelpProbe {
        Kind kind = Kind::codex;
        std::optional<std::string> version;
        std::string helpText;  // trimmed, never empty
    };

    struct ProcessResult {
        std::string standardOutput;
        std::string standardError;
        std::int32_t terminationStatus = 0;
    };

    static constexpr double probeTimeLimitSeconds = 6;
    static constexpr double terminateGraceSeconds = 2;
    static constexpr const char* healthCheckPrompt = "Return exactly this text and nothing else: KESTRIX_CLI_OK";
    static constexpr const char* healthCheckMarker = "KESTRIX_CLI_OK";

    static AIProviderID providerID(Kind kind);
    // "Codex CLI", "Claude Code CLI".
    static std::string_view displayName(Kind kind);

    // The version and usage texts; fails when the usage text is empty.
    static HelpProbe helpText(Kind kind, const std::string& executablePath);
    // Runs the prompt with the options the usage text lists; the raw answer. The answer file, if any,
    // is gone afterwards whatever happened.
    static std::string runPrompt(Kind kind, const std::string& executablePath, const std::string& prompt,
                                 AIProviderID provider, double timeoutSeconds, const HelpProbe& probe);
    // One request: like `runPrompt`, with built-in usage texts when the probe fails.
    static std::string execute(Kind kind, const std::string& executablePath, const std::string& prompt,
                               AIProviderID provider, double timeoutSeconds);
    // Always with the tool's read-only, no-tool options and the prompt on standard input; the codex answer
    // file, when the usage text lists one, goes into `workFolder`, which the invocation carries.
    static CLIInvocation makeInvocation(Kind kind, const std::string& prompt, const HelpProbe& probe,
                                        const std::filesystem::path& workFolder);
    // The options keeping the tool from acting on its own that the usage text does not list; a tool missing
    // any of them is not run.
    static std::vector<std::string> missingSafetyOptions(Kind kind, std::string_view helpText);
    static std::string missingSafetyOptionsMessage(Kind kind, const std::vector<std::string>& missing);

    static bool helpListsOutputFile(std::string_view helpText);
    static bool helpReadsPromptFromStdin(std::string_view helpText);
    static bool helpListsPrintMode(std::string_view helpText);
    // The user text for a failed run's error output.
    static std::string failureMessage(Kind kind, std::string_view errorText);

    // Reads only the version and usage texts; always `found`. Never throws.
    static AICLIHealthCheckResult quickHealthCheck(Kind kind, const std::string& executablePath);
    // Also sends the test prompt; `ready` when the marker comes back, else `failed`. Never throws.
    static AICLIHealthCheckResult runHealthCheck(Kind kind, const std::string& executablePath, double timeLimitSeconds);

    // The process runner: the tool in the temporary folder with a prepared environment, outputs captured
    // in private temporary files, the time limit counted once the input is written.
    static ProcessResult runProcess(const std::string& executablePath, const CLIInvocation& invocation,
                                    AIProviderID provider, double timeLimitSeconds);
    static ProcessEnvironment processEnvironment(const std::string& executablePath, AIProviderID provider,
                                                 const ProcessEnvironment& base);
    // The cache folder the codex tool keeps its state in, made on demand; nothing when it cannot be made.
    static std::optional<std::string> codexStateDirectory();
    // The bubblewrap program the tools are confined with; nothing when it is not installed.
    static std::optional<std::string> sandboxExecutable();
    // The bubblewrap options for one run: the file system read-only, the home, runtime and temporary folders
    // hidden, the tool's own folders visible, its state folders and `workFolder` writable, only the network
    // shared. The command follows them.
    static std::vector<std::string> sandboxArguments(const std::string& executablePath, AIProviderID provider,
                                                     const ProcessEnvironment& environment,
                                                     const std::filesystem::path& workFolder);
    // UTF-8 with invalid sequences replaced by U+FFFD.
    static std::string decodeCapturedText(std::string_view bytes);
    static std::string timeoutMessage(double timeLimitSeconds);
};

}  // namespace kestrix
