/*
 * Groups the rules of the local assistant into one class of static functions that hand plain value
 * types to each other. respond turns the request context into an Observation and gives it to a
 * tool, a command handler or the free-text rules. Tools and the intent router yield a command with
 * its explanation, which draftPresentation makes into a response, while the handlers yield report
 * text. The dispatch code checks which commands are enabled, so a caller that goes to a handler
 * directly has to make that check itself. In the dispatch code an empty optional means that
 * nothing fitted and the next stage is tried.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/LocalAIConfiguration.hpp"
#include "ai/LocalAIHostProfile.hpp"
#include "ai/LocalAIIntent.hpp"
#include "ai/LocalAIRequestContext.hpp"
#include "ai/LocalAIResponse.hpp"

namespace kestrix {

// The rule-based assistant. Holds no state; its operations are pure and callable from any thread.
class LocalAIEngine {
public:
    // ---- Front and dispatch

    static LocalAIResponse respond(const LocalAIRequestContext& context, const LocalAIConfiguration& configuration);

    // Includes the leading slash. The spelling differs from the stored raw value: securityCheck is
    // "/security-check" here and "securityCheck" in the settings, so one cannot stand in for the
    // other.
    static std::string_view slashWord(LocalAICommand command);

    // The command whose slash word is the lower-cased trimmed prompt, or begins it followed by a blank.
    static std::optional<LocalAICommand> slashCommand(std::string_view lower);
    // True when the lower-cased trimmed text starts with one of the slash tool names.
    static bool isLocalToolCommand(std::string_view lower);
    // True when the text, trimmed and lower-cased, is one of the assistant's own commands: a command
    // keyword, an action command, a tool command, or "/find" with a search term.
    static bool actionCommand(std::string_view text);
    // The answer to a slash prompt that no rule claims. The list is written by hand, so a new
    // command or tool has to be added to it as well.
    static std::string commandHelp();

    // A rerun action is carried out only when the command it checked is still the session's last command.
    static bool rerunStillApplies(const LocalAIResponse::Action& action, std::optional<std::string_view> currentLastCommand);

    // A command's safety label: "destructive", "risky" or "safe/read-only probabil"; the flag is set for the
    // first two. A pure function of the text.
    struct RiskLabel {
        // Shown to the user as it stands, for instance in the status "draft, risky". Code that has
        // to decide something tests needsCaution and does not compare this text.
        std::string label;
        bool needsCaution = false;
        friend bool operator==(const RiskLabel&, const RiskLabel&) = default;
    };
    // A label without caution is not enough for an automatic rerun; isSafeToRerun has to agree
    // too.
    static RiskLabel commandRiskLabel(std::string_view command);

    // ---- Observation

    struct HostCapabilities {
        std::optional<std::string> preferredContainerTool;
        std::optional<std::string> packageManager;
        // False means that no sign of the tool was seen, not that the host lacks it:
        // detectHostCapabilities gets only transcript lines and the last command.
        bool hasKubectl = false;
        bool hasNginx = false;
        bool hasRipgrep = false;
        friend bool operator==(const HostCapabilities&, const HostCapabilities&) = default;
    };

    struct Observation {
        std::string hostName;
        // None is a normal state, for a fresh session has no command yet. A bare "/security-check"
        // then passes none on to its report.
        std::optional<std::string> command;
        // None means that no exit status is known, which is different from 0, the shell's sign of
        // success.
        std::optional<std::int64_t> exitCode;
        // Nothing in the struct ties this count to the size of outputLines, so one should not be
        // used in place of the other.
        std::int64_t outputLineCount = 0;
        std::optional<std::string> lastError;
        std::vector<std::string> transcriptLines;
        std::vector<std::string> outputLines;
        // A lower-case form of the output for matching. Code that changes outputLines in a copy
        // has to renew it, since nothing here keeps the two in step.
        std::string lowercasedOutput;
        bool isCurrentDraftCommand = false;
        HostCapabilities hostCapabilities;
        // The structured intent stage is given a profile and not the whole observation, so the
        // host facts it needs have to be in here.
        LocalAIHostProfile hostProfile;
    };

    // Being pure, it gives equal results for equal contexts. respond and handleFreeText rely on
    // that and each build their own observation.
    static Observation makeObservation(const LocalAIRequestContext& context);
    static HostCapabilities detectHostCapabilities(const std::vector<std::string>& lines,
                                                   const std::optional<std::string>& lastCommand);
    static std::vector<std::string> transcriptLines(std::string_view transcript);
    static std::optional<std::string> cleanTranscriptLine(std::string_view line);
    static std::optional<std::string> promptCommand(std::string_view line);
    static std::vector<std::string> outputLines(const std::optional<std::string>& command, const std::vector<std::string>& lines);
    // Brings a missing text and a blank one to the same result, so rerunResponse needs a single
    // test for "no command yet".
    static std::optional<std::string> trimmedNonEmpty(const std::optional<std::string>& text);
    static std::vector<std::string> commandWords(std::string_view command);
    static std::optional<std::string> commandContainerTool(std::string_view command);
    static bool mentionsTool(std::string_view tool, std::string_view lower);
    // The subcommand need not be the second word: in "kubectl -n web get pods" a flag and its
    // value come before "get".
    static std::optional<std::string> kubectlSubcommand(const std::vector<std::string>& words);

    // ---- Report insights

    enum class AdviceKind { explain, fix, suggest, optimize, summarize };

    static std::string statusLine(const Observation& observation);
    static std::vector<std::string> observationBullets(const Observation& observation, bool allowSuccessConclusion);
    // Five of the eight commands have an advice kind. The security check and the snippet and macro
    // drafts have none and would need a new one to ask for steps here.
    static std::vector<std::string> nextSteps(const Observation& observation, AdviceKind kind);
    static bool isAICommandTypedInShell(const Observation& observation);
    static bool hasErrorSignal(const Observation& observation);
    static std::optional<std::string> keyOutputLine(const Observation& observation);
    // This function and commandContainerName see the command line only, so a name that appears
    // just in the output is out of their reach.
    static std::optional<std::string> systemctlStatusUnit(std::string_view command);
    static std::optional<std::string> commandContainerName(std::string_view command);

    // ---- Command handlers

    static LocalAIResponse handleFreeText(const LocalAIRequestContext& context, std::string_view lower,
                                          const LocalAIConfiguration& configuration);
    // The handlers take no configuration. respond and handleFreeText test enabledCommands before
    // they call one, and a new caller has to do the same.
    static std::string explainLastCommand(const Observation& observation);
    static std::string fixLastCommand(const Observation& observation);
    // Also the last resort for free text that fits no intent, keyword or request word, so it has
    // to give an answer when no command has been run yet.
    static std::string suggestNextStep(const Observation& observation);
    static std::string optimizeLastCommand(const Observation& observation);

    // Gets the prompt in its own case, since an argument can be a command or a path where case
    // counts. None makes respond fall back to the observed command.
    static std::optional<std::string> slashArgument(LocalAICommand command, std::string_view text);
    // The command can be a typed argument, the observed command or a destructive one found in
    // plain text. It is none when a security check has neither an argument nor an observed
    // command.
    static std::string securityCheckReport(const std::optional<std::string>& command);
    // The destructive command line a plain-language request names ("run rm -rf /"): a part in backticks or
    // quotes, else the rest of the request from the first word on which it reads as one. None for a slash
    // command or when nothing in it is destructive.
    static std::optional<std::string> namedDestructiveCommand(std::string_view prompt);
    static std::string summaryReport(const Observation& observation);
    static std::vector<std::string> summaryObservations(const Observation& observation);
    // Text only: respond returns it without an action, so asking for a snippet stores nothing by
    // itself. The macro report is handled alike.
    static std::string snippetDraftReport(const Observation& observation);
    static std::string suggestedSnippetTitle(std::string_view command);
    static std::string suggestedSnippetCategory(std::string_view command);
    struct MacroStepDraft {
        std::string title;
        std::string command;
        friend bool operator==(const MacroStepDraft&, const MacroStepDraft&) = default;
    };
    static std::vector<MacroStepDraft> macroStepDrafts(const Observation& observation);
    static std::optional<std::string> podNameFromCommand(std::string_view command);
    static std::string macroDraftReport(const Observation& observation);

    // ---- Read-only rerun rules

    static bool isSafeToRerun(std::string_view command);
    // Judges one segment, whereas isSafeToRerun is given the whole command. In "ls; rm x" the
    // first part says nothing about the second, so a line is read-only only if each of its parts
    // is.
    static bool isReadOnlyCommand(std::string_view segment);
    // The program name does not settle it: docker ps lists containers and docker rm deletes them.
    // That is why the words are passed in and not just the tool.
    static bool isReadOnlyContainerCommand(const std::vector<std::string>& words);
    static bool isReadOnlyKubectlCommand(const std::vector<std::string>& words);

    // ---- Report layout and draft presentation

    static std::string formatReport(std::string_view title, const std::optional<std::string>& command,
                                    const std::optional<std::string>& status, const std::vector<std::string>& observations,
                                    const std::vector<std::string>& nextSteps);

    // One set of topics serves both CommandRoute and CatalogCommand, so a new topic concerns both,
    // and packName as well.
    enum class CommandPack { containers, disk, kubernetes, logs, memory, network, nginx, permissions, processes, search, system };
    static std::string_view packName(CommandPack pack);

    struct CommandRoute {
        CommandPack pack = CommandPack::system;
        std::string intent;
        int confidence = 0;
        std::vector<std::string> alternatives;
        std::string safetyNote;
        friend bool operator==(const CommandRoute&, const CommandRoute&) = default;
    };
    static CommandRoute commandRoute(std::string_view command, std::string_view request, const Observation& observation);
    static std::vector<std::string> chainedSteps(std::string_view command);
    // The shared end of both ways to a draft. Tools call it with the title "Comanda locala" and
    // free text with "Comanda propusa"; both pass the lower-cased prompt as the request.
    static LocalAIResponse draftPresentation(std::string_view command, std::string_view explanation, std::string_view request,
                                             const Observation& observation, std::string_view title);

    // ---- Recipe catalogue

    enum class CommandRecipe {
        awkStatusCodes, awkTopIPs, containersDiagnostic, containersListActive, containersListAll, containersStats,
        containersDisk, diskBasic, diskCleanupSurvey, diskInodes, systemFailedServices, findByName, findGrepLogErrors,
        findLargeFiles, findOldFiles, findRecentFiles, grepErrors, rgErrors, systemCapabilities, kubernetesPods,
        memoryAvailable, memoryAvailablePercent, memoryTopProcesses, networkDiagnostic, systemPackageManagers,
        podmanPodsDiagnostic, podmanPodsActive, podmanPodsAll, podmanPodsStats, systemHealth
    };
    // This text is visible to the user, since catalogMessage prints it after the word "Catalog".
    static std::string_view recipeIdentifier(CommandRecipe recipe);

    // Every field is optional and callers may leave the parameters out, while catalogCommand
    // returns a command and not an optional. Each recipe therefore needs a command for the case
    // that nothing is set.
    struct RecipeParameters {
        std::optional<std::string> containerTool;
        std::optional<std::string> fileNamePattern;
        std::optional<std::string> path;
        std::optional<std::string> searchPattern;
        std::optional<std::int64_t> days;
        std::optional<std::string> size;
        std::optional<std::int64_t> limit;
    };
    struct CatalogCommand {
        CommandRecipe recipe;
        CommandPack pack;
        std::string command;
        std::string explanation;
        friend bool operator==(const CatalogCommand&, const CatalogCommand&) = default;
    };
    static CatalogCommand catalogCommand(CommandRecipe recipe, const RecipeParameters& parameters = {});
    // "Catalog <identifier>: <explanation>".
    static std::string catalogMessage(const CatalogCommand& command);
    static std::optional<std::string> hostCapabilitySummary(const HostCapabilities& capabilities);

    // ---- Slash tools and argument checks

    struct Draft {
        // A proposal: localToolResponse and handleFreeText hand it to draftPresentation and do not
        // run it.
        std::string command;
        std::string explanation;
        friend bool operator==(const Draft&, const Draft&) = default;
    };
    // A catalogue recipe as a draft with the catalogue message.
    static Draft catalogDraft(CommandRecipe recipe, const RecipeParameters& parameters = {});
    // None means that the prompt is no tool command, and respond then tries the command keywords.
    // The prompt comes in its own case, because path, unit and container names can depend on it.
    static std::optional<Draft> localToolCommand(std::string_view prompt, const Observation& observation);
    // Has three outcomes: none when the prompt is no tool, the disabled text when suggest is
    // switched off, and a presented draft otherwise.
    static std::optional<LocalAIResponse> localToolResponse(std::string_view trimmed, std::string_view lower,
                                                            const Observation& observation,
                                                            const std::set<LocalAICommand>& enabledCommands);
    // The word comes from the prompt and may end up in a shell line. A caller has to deal with
    // none before it builds a command, and should use the returned text and not the word it passed
    // in.
    static std::optional<std::string> validatedPathToken(std::string_view word);
    static std::optional<std::string> validatedPlainPath(std::string_view word);
    static std::optional<std::string> sizeFromWords(const std::vector<std::string>& words);
    // Meant for tool arguments. In a free request a number can also be a result limit or a day
    // count, which requestPortFromWords has to tell apart.
    static std::optional<int> portFromWords(const std::vector<std::string>& words);
    static std::optional<std::string> validatedHost(std::string_view word);
    struct HostTarget {
        std::string host;
        // None when no port is given, so the code that uses the target has to choose what to do
        // then.
        std::optional<int> port;
        friend bool operator==(const HostTarget&, const HostTarget&) = default;
    };
    static std::optional<HostTarget> parseHostTarget(std::string_view word);
    static std::string hostPortText(std::string_view host, int port);
    static std::optional<std::string> validatedUnitName(std::string_view word);
    static std::optional<std::string> unitNameFromWords(const std::vector<std::string>& words);
    static std::optional<std::string> validatedObjectName(std::string_view word);
    static std::optional<std::string> containerNameFromArguments(const std::vector<std::string>& words);
    // Returns a draft and not an optional, so arguments without a usable container name have to
    // yield one too. The tool is a parameter because /docker-logs and /podman-logs take the same
    // argument.
    static Draft containerLogsTool(std::string_view tool, const std::vector<std::string>& arguments);

    // ---- Prompt slots

    struct PromptSlots {
        // Path, pattern, file name and limit hold a value even when the prompt names none, at the
        // least an empty text. Only days and size can be missing, whereas in RecipeParameters
        // every field can.
        std::string path;
        std::string pattern;
        std::string fileName;
        std::optional<std::int64_t> days;
        std::optional<std::string> size;
        std::int64_t limit = 100;
        friend bool operator==(const PromptSlots&, const PromptSlots&) = default;
    };
    // The caller supplies the default path, since a fitting start directory depends on what is
    // being searched for.
    static PromptSlots extractPromptSlots(std::string_view prompt, std::string_view defaultPath);
    static std::optional<std::int64_t> daysFromWords(const std::vector<std::string>& words);
    static std::optional<std::int64_t> limitFromWords(const std::vector<std::string>& words);
    static std::string fileNamePatternFromWords(const std::vector<std::string>& words, std::string_view prompt);
    static std::optional<std::string> quotedText(std::string_view prompt);
    static std::optional<std::string> validatedSearchPattern(std::string_view text);
    static std::string searchPatternFromPrompt(std::string_view prompt);
    static std::optional<std::string> objectNameFromPrompt(std::string_view prompt);
    static std::optional<std::string> serviceUnitFromPrompt(std::string_view prompt);
    static std::optional<HostTarget> connectTargetFromPrompt(std::string_view prompt);
    static std::optional<std::string> containerToolFromPrompt(std::string_view prompt);
    // A number the request names as a port: not a result limit ("top 5") and not a day or line count.
    static std::optional<int> requestPortFromWords(const std::vector<std::string>& words);

    // ---- Intent router

    // What the structured intent classifier drafts for a normalised request and a host profile.
    struct StructuredIntentDraft {
        std::string command;
        std::string description;
        std::string intent;  // the intent's identifier, such as "system.memory"
        int matchScore = 0;
    };
    using IntentClassifier =
        std::function<std::optional<StructuredIntentDraft>(std::string_view normalised, const LocalAIHostProfile&)>;

    // The structured stage: classifies the request and drafts the intent's command for the host.
    static std::optional<StructuredIntentDraft> structuredIntentDraft(std::string_view prompt, const LocalAIHostProfile& profile);

    // Lower-cased, diacritics folded, common typos mended, blanks collapsed, one blank at both ends.
    static std::string normalizeIntentPrompt(std::string_view prompt);
    // A normalised prompt has a blank at both ends, so a search for a word with a blank on each
    // side also finds the first and last word: "ram" becomes " ram ".
    static std::optional<LocalAIIntentMatch> classifyIntent(std::string_view prompt);

    // Without a classifier the structured stage finds nothing and the keyword rules decide.
    static std::optional<Draft> routeIntent(std::string_view prompt, const Observation& observation,
                                            const IntentClassifier& classifier = {});
    // Given when the text asks for a command, with a word such as "listeaza", but neither an
    // intent nor a keyword group fits.
    static LocalAIResponse unrecognisedIntentResponse();

    // ---- Answer translation

    static std::span<const std::pair<std::string_view, std::string_view>> translationPhrases();
    // The phrase table is a span of views and owns no text, so it has to stay alive during the
    // call. The returned string owns its own.
    static std::string translateMessage(std::span<const std::pair<std::string_view, std::string_view>> phrases,
                                        std::string_view message);

    // ---- Output parsers

    struct FailedSystemdUnit {
        // The first four columns of a systemctl unit list. "nginx.service loaded failed failed"
        // has the unit name, then load "loaded", active "failed" and sub "failed".
        std::string unit, load, active, sub;
        friend bool operator==(const FailedSystemdUnit&, const FailedSystemdUnit&) = default;
    };
    enum class ContainerStatusHint { running, stopped, unknown };
    struct ContainerRow {
        std::string raw;
        // Starts as unknown, so a row whose state cannot be told can still be kept and is not
        // counted as stopped.
        ContainerStatusHint statusHint = ContainerStatusHint::unknown;
        friend bool operator==(const ContainerRow&, const ContainerRow&) = default;
    };
    struct KubernetesPodRow {
        std::string raw;
        // kubectl prints a namespace column only when all namespaces are listed, so a row can be
        // valid without one.
        std::optional<std::string> namespaceName;
        std::string name;
        std::string status;
        bool isProblematic() const;
        friend bool operator==(const KubernetesPodRow&, const KubernetesPodRow&) = default;
    };
    struct FilesystemRow {
        // Sizes stay as df prints them, unit included, and only the percentage is a number. For
        // "/dev/sda1 50G 45G 5G 90% /" used is "45G", usedPercent 90 and mount "/".
        std::string filesystem, size, used, available;
        std::int64_t usedPercent = 0;
        std::string mount;
        friend bool operator==(const FilesystemRow&, const FilesystemRow&) = default;
    };
    struct ListingEntry {
        // The mode text of a long listing, such as "drwxr-xr-x", whose first character tells a
        // directory (d) from a plain file (-).
        std::string permissions, name;
        friend bool operator==(const ListingEntry&, const ListingEntry&) = default;
    };
    struct MemoryRow {
        std::string total, used, free;
        // Optional because older versions of free print no available column.
        std::optional<std::string> available;
        std::int64_t usedPercent = 0;
        friend bool operator==(const MemoryRow&, const MemoryRow&) = default;
    };

    // The line parsers return an optional because command output mixes rows with headings and
    // other text. The functions that take all lines and return a vector give an empty one when no
    // row is found.
    static std::optional<FailedSystemdUnit> parseFailedSystemdUnit(std::string_view line);
    static std::optional<ContainerRow> parseContainerRow(std::string_view line);
    static std::optional<KubernetesPodRow> parseKubernetesPodRow(std::string_view line);
    static std::optional<FilesystemRow> parseFilesystemRow(std::string_view line);
    static std::optional<ListingEntry> parseListingEntry(std::string_view line);
    static std::optional<std::int64_t> parsePercent(std::string_view text);
    // A double, because free can print fractions such as "1.5Gi" in its readable form.
    static std::optional<double> parseMemorySize(std::string_view token);
    // Takes all lines but returns one row, in contrast to the other row parsers, which are given a
    // single line.
    static std::optional<MemoryRow> parseMemoryRow(const std::vector<std::string>& lines);
    static std::vector<FailedSystemdUnit> failedSystemdUnits(const std::vector<std::string>& lines);
    static std::vector<ContainerRow> containerRows(const std::vector<std::string>& lines);
    static std::vector<KubernetesPodRow> kubernetesPodRows(const std::vector<std::string>& lines);
    static std::vector<FilesystemRow> filesystemRows(const std::vector<std::string>& lines);
    static std::vector<ListingEntry> listingEntries(const std::vector<std::string>& lines);
    // Ports come back as text, whereas portFromWords gives a number. Sorted as they stand, "443"
    // comes before "80".
    static std::vector<std::string> extractPorts(const std::vector<std::string>& lines);
    // The map is ordered by key, so walking it gives the statuses in alphabetical order and not in
    // the order of the output. The rows are copies and do not depend on the input vector.
    static std::map<std::string, std::vector<KubernetesPodRow>> groupPodsByStatus(const std::vector<KubernetesPodRow>& pods);

    // ---- Output summarisers

    static std::vector<std::string> summarizeCommandOutput(const Observation& observation);
    static bool isListingCommand(std::string_view command);
    static bool isPodmanPodCommand(std::string_view command);
    // The summarisers share one shape, an observation in and report lines out, so a new topic can
    // be added without changing the others.
    static std::vector<std::string> summarizeDisk(const Observation& observation);
    static std::vector<std::string> summarizeListing(const Observation& observation);
    static std::vector<std::string> summarizeMemory(const Observation& observation);
    static std::vector<std::string> summarizeServices(const Observation& observation);
    static std::vector<std::string> summarizeNginx(const Observation& observation);
    static std::vector<std::string> summarizeKubernetes(const Observation& observation);
    // Kept apart from the Kubernetes summary because podman and kubectl both list pods but print
    // different columns.
    static std::vector<std::string> summarizePodmanPods(const Observation& observation);
    static std::vector<std::string> summarizeContainers(const Observation& observation);
    static std::vector<std::string> summarizePorts(const Observation& observation);
    static std::vector<std::string> summarizeProcesses(const Observation& observation);
    // None of the row types above describes a log line, so this summary has to work from the plain
    // text in the observation.
    static std::vector<std::string> summarizeLogs(const Observation& observation);
};

// True when every character has a Unicode numeric type; true for the empty text.
bool isAllNumeric(std::string_view text);

// Two enabled-command sets hold the same members.
bool localAICommandSetsEqual(const std::set<LocalAICommand>& a, const std::set<LocalAICommand>& b);

}  // namespace kestrix
