#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/signals2/signal.hpp>

#include "ai/AIProviderConfiguration.hpp"
#include "ai/LocalAIConfiguration.hpp"
#include "ai/LocalAIEngine.hpp"
#include "ai/LocalAIRequestContext.hpp"
#include "ai/LocalAIResponse.hpp"
#include "ai/LocalAITrainingExample.hpp"
#include "model/Host.hpp"
#include "model/LogRow.hpp"
#include "platform/Date.hpp"
#include "platform/RuntimeLog.hpp"
#include "platform/UUID.hpp"
#include "session/SessionTexts.hpp"
#include "session/TranscriptSearch.hpp"
#include "shell/CommandInterrupt.hpp"
#include "shell/CommandTracking.hpp"
#include "shell/EchoSuppression.hpp"
#include "shell/OutputFloodDiagnosticGate.hpp"
#include "shell/OutputLineFilter.hpp"
#include "shell/PromptDetection.hpp"
#include "shell/TypedAheadReading.hpp"
#include "shell/ShellIntegration.hpp"
#include "shell/ShellIntegrationOutput.hpp"
#include "shell/ShellIntegrationText.hpp"
#include "shell/ShellOutputDecoder.hpp"
#include "shell/TerminalBuffer.hpp"
#include "shell/TerminalControlPolicy.hpp"
#include "shell/TerminalOutputAccumulator.hpp"
#include "shell/TerminalSessionRecordingEvent.hpp"
#include "ssh/core/SSHConnectionRequest.hpp"
#include "ssh/core/SSHConnectionState.hpp"
#include "ssh/core/SSHError.hpp"
#include "ssh/core/SSHHostKey.hpp"
#include "ssh/core/SSHShellChannel.hpp"
#include "terminal/RenderWorker.hpp"
#include "terminal/TerminalControlSequenceSanitizer.hpp"
#include "terminal/TerminalInputEvent.hpp"

namespace kestrix {

class NetworkRuntime;
class SSHClient;
class SSHHostKeyStore;
class SSHSessionHandle;
class TerminalSessionTask;
class TerminalSessionOutputIntake;

// The session object behind one interactive terminal: connects through its SSHClient, shows the shell
// through the render worker, takes keys, pastes and commands in order, resizes, clears, searches its
// transcript and handles host-key decisions. Lives on the main executor; every published value changes
// there and is announced through `changed`.
class TerminalSessionViewModel : public std::enable_shared_from_this<TerminalSessionViewModel> {
public:
    using CommandSummary = kestrix::CommandSummary;
    using HistoryEntry = kestrix::HistoryEntry;
    using TerminalControlPolicy = kestrix::TerminalControlPolicy;

    struct SearchMatch {
        UUID id;
        std::int64_t lineIndex = 0;
        std::string line;
        std::string excerpt;
        // UTF-16 code units of `line`.
        std::int64_t location = 0;
        std::int64_t length = 0;

        friend bool operator==(const SearchMatch&, const SearchMatch&) = default;
    };

    struct PendingHostKeyState {
        struct Unknown {
            SSHHostKey key;
            friend bool operator==(const Unknown&, const Unknown&) = default;
        };
        struct Changed {
            SSHHostKeyRecord stored;
            SSHHostKey received;
            friend bool operator==(const Changed&, const Changed&) = default;
        };
        std::variant<Unknown, Changed> value;

        const Unknown* asUnknown() const { return std::get_if<Unknown>(&value); }
        const Changed* asChanged() const { return std::get_if<Changed>(&value); }
        friend bool operator==(const PendingHostKeyState&, const PendingHostKeyState&) = default;
    };

    struct DebugSnapshot {
        std::string authMethod;
        std::optional<std::string> authenticatedAuthMethod;
        std::string transportBackend;
        std::optional<std::string> transportFallback;
        std::optional<std::string> localBanner;
        std::optional<std::string> remoteBanner;
        std::optional<std::string> negotiatedAlgorithms;
        std::optional<std::string> sessionIdentifier;
        std::optional<std::string> serverHostKey;
        std::string shellState = "idle";
        std::optional<std::string> lastError;
        std::int64_t bytesReceived = 0;
        std::int64_t bytesSent = 0;
        std::int64_t commandsStarted = 0;
        std::int64_t commandsCompleted = 0;
        std::optional<std::string> lastCommand;
        std::optional<std::int64_t> lastExitCode;
        std::optional<Date> lastPromptAt;
        std::optional<std::string> viewport;
        std::int64_t pendingRenderCharacters = 0;
        std::optional<double> lastOutputProcessingMilliseconds;
        std::optional<double> lastTerminalRenderFlushMilliseconds;
        std::int64_t lastTerminalRenderCharacters = 0;
        std::int64_t terminalRenderFramesCoalesced = 0;
        std::optional<double> lastViewRenderMilliseconds;
        std::int64_t lastViewRenderLineCount = 0;
        std::int64_t blockedClipboardControlCount = 0;
        std::int64_t ignoredHyperlinkControlCount = 0;
        std::int64_t ignoredOtherControlSequenceCount = 0;
        std::int64_t pendingOutputBytes = 0;
        std::int64_t droppedOutputBytes = 0;
        std::int64_t maximumPendingRenderCharactersObserved = 0;
        std::int64_t terminalRenderDroppedCharacters = 0;
        std::int64_t resizeCoalescedCount = 0;

        friend bool operator==(const DebugSnapshot&, const DebugSnapshot&) = default;
    };

    struct Viewport {
        std::int64_t columns = 0;
        std::int64_t rows = 0;
        friend bool operator==(const Viewport&, const Viewport&) = default;
    };

    // The assistant's last exchange in this session.
    struct AIExchange {
        UUID id;
        std::string prompt;
        std::string response;
        std::optional<LocalAIResponse::Action> action;
        AIProviderID providerID = AIProviderID::local;
        std::string providerName;
        std::optional<std::string> model;
        std::string displayHostName;
        Date createdAt;

        friend bool operator==(const AIExchange&, const AIExchange&) = default;
    };

    // Answers one prompt for the session: builds the request context with makeLocalAIRequestContext, gives
    // none when that gives none, otherwise routes and answers the request; the session keeps the result as
    // its latest exchange.
    using AssistantBody = std::function<boost::asio::awaitable<std::optional<AIExchange>>(
        std::shared_ptr<TerminalSessionViewModel> session, std::string prompt, LocalAIConfiguration localConfiguration,
        AIProviderConfiguration providerConfiguration)>;

    // The published values, named in `changed`.
    enum class Property {
        host, connectionState, lines, pendingHostKeyState, lastError, isBusy, debugSnapshot, terminalRenderVersion,
        terminalRenderSnapshot, remoteTranscriptText, isAwaitingPrompt, activeCommandStartedAt,
        activeCommandOutputLineCount, activeCommandOutputByteCount, interruptStatusText, lastCompletedCommand,
        lastCompletedCommandOutputText, totalCommandsStarted, totalCommandsCompleted, totalBytesReceived,
        totalBytesSent, lastOutputAt, lastObservedPromptAt, commandHistory, terminalSearchQuery,
        terminalSearchMatches, selectedSearchMatchIndex, terminalControlPolicy,
        latestAIExchange, connectionSlotWait,
    };

    // Awaited on the main executor before each connect.
    using ConnectionRequestResolver = std::function<boost::asio::awaitable<SSHConnectionRequest>(SSHConnectionRequest)>;

    struct Configuration {
        Host host;
        SSHConnectionRequest request;
        std::shared_ptr<SSHHostKeyStore> hostKeyStore;
        NetworkRuntime* network = nullptr;  // required; outlives the session
        std::int64_t maximumScrollbackLines = 2000;
        bool autoReconnectEnabled = true;
        std::int64_t maxAutomaticReconnectAttempts = 3;
        bool shellIntegrationEnabled = false;
        bool commandExitMarkersEnabled = false;
        TerminalControlPolicy terminalControlPolicy;
        // Identity when absent.
        ConnectionRequestResolver connectionRequestResolver;
        std::function<void(const SSHConnectionState&)> onConnectionStateChange;
        std::function<void(const AppLogEvent&)> onLogEvent;
        std::function<void(const TerminalSessionRecordingEvent&)> onRecordingEvent;
        // The texts of the lines the session writes itself, in the language chosen when each is written.
        SessionTexts::Provider localizedText;
        // The assistant: current settings, the training-example store and the body that answers prompts.
        std::function<LocalAIConfiguration()> localAIConfigurationProvider;
        std::function<AIProviderConfiguration()> aiProviderConfigurationProvider;
        std::function<void(const LocalAITrainingExample&)> onLocalAITrainingExample;
        std::function<std::vector<LocalAITrainingExample>()> recentLocalAITrainingExamples;
        AssistantBody assistantBody;
    };

    // `mainExecutor` runs the session; the render worker and the output accumulator run on
    // `workerExecutor` (the main executor when absent); the SSH client's own-stack sessions run on
    // `sshExecutor` (the network runtime's serial socket thread when absent).
    static std::shared_ptr<TerminalSessionViewModel> create(
        boost::asio::any_io_executor mainExecutor, Configuration configuration,
        std::optional<boost::asio::any_io_executor> workerExecutor = std::nullopt,
        std::optional<boost::asio::any_io_executor> sshExecutor = std::nullopt);
    ~TerminalSessionViewModel();
    TerminalSessionViewModel(const TerminalSessionViewModel&) = delete;
    TerminalSessionViewModel& operator=(const TerminalSessionViewModel&) = delete;

    static constexpr std::string_view promptLineClearBytes = "\x01\x0b\x05\x15";
    static constexpr std::int64_t outputAccumulatorCapacity = TerminalOutputAccumulator::maximumBufferedBytes;
    static constexpr std::int64_t outputFlushMaximumBytes = 8192;
    static constexpr std::int64_t renderFlushMaximumCharacters = 16384;
    static constexpr std::int64_t renderBacklogLimit = 128'000;
    static constexpr std::int64_t pasteChunkLimit = 32'768;
    static constexpr auto outputFlushDelay = std::chrono::milliseconds(12);
    static constexpr auto renderFlushDelay = std::chrono::milliseconds(24);
    static constexpr auto transcriptPublishInterval = std::chrono::milliseconds(150);
    // How long a line end that may still grow into a session marker waits for more output.
    static constexpr auto heldOutputLineReleaseDelay = std::chrono::milliseconds(100);
    static constexpr auto growResizeDelay = std::chrono::milliseconds(140);
    static constexpr auto shrinkResizeDelay = std::chrono::milliseconds(180);
    static constexpr auto automaticReconnectDelay = std::chrono::milliseconds(1500);

    boost::signals2::signal<void(Property)> changed;

    // Published values.
    const Host& host() const { return host_; }
    const SSHConnectionState& connectionState() const { return connectionState_; }
    // Set while the connect waits for a free connection under the connection limit.
    const std::optional<ConnectionSlotWait>& connectionSlotWait() const { return connectionSlotWait_; }
    const std::vector<TerminalBuffer::Line>& lines() const { return lines_; }
    const std::optional<PendingHostKeyState>& pendingHostKeyState() const { return pendingHostKeyState_; }
    const std::optional<SSHError>& lastError() const { return lastError_; }
    bool isBusy() const { return isBusy_; }
    const DebugSnapshot& debugSnapshot() const { return debugSnapshot_; }
    std::int64_t terminalRenderVersion() const { return terminalRenderVersion_; }
    const TerminalANSIEmulator::Snapshot& terminalRenderSnapshot() const { return terminalRenderSnapshot_; }
    const std::string& remoteTranscriptText() const { return remoteTranscriptText_; }
    // What a view shows while the screen is blank and the shell has not written to it since it was last reset:
    // the session's own lines of that screen (connecting, why it failed). Empty once the shell wrote to it, so a
    // screen the shell cleared stays as the shell left it, also after the connection ended.
    std::string screenFallbackText() const;
    bool isAwaitingPrompt() const { return commandTracker_.isAwaitingPrompt(); }
    const std::optional<Date>& activeCommandStartedAt() const { return commandTracker_.activeCommandStartedAt(); }
    std::int64_t activeCommandOutputLineCount() const { return commandTracker_.activeCommandOutputLineCount(); }
    std::int64_t activeCommandOutputByteCount() const { return commandTracker_.activeCommandOutputByteCount(); }
    const std::optional<std::string>& interruptStatusText() const { return commandTracker_.interruptStatusText(); }
    const std::optional<CommandSummary>& lastCompletedCommand() const { return commandTracker_.lastCompletedCommand(); }
    const std::string& lastCompletedCommandOutputText() const { return commandTracker_.lastCompletedCommandOutputText(); }
    std::int64_t totalCommandsStarted() const { return commandTracker_.totalCommandsStarted(); }
    std::int64_t totalCommandsCompleted() const { return commandTracker_.totalCommandsCompleted(); }
    const TerminalControlPolicy& terminalControlPolicy() const { return terminalControlAuditor_.policy; }
    std::int64_t totalBytesReceived() const { return totalBytesReceived_; }
    std::int64_t totalBytesSent() const { return totalBytesSent_; }
    const std::optional<Date>& lastOutputAt() const { return lastOutputAt_; }
    const std::optional<Date>& lastObservedPromptAt() const { return lastObservedPromptAt_; }
    const std::vector<HistoryEntry>& commandHistory() const { return commandTracker_.commandHistory(); }
    const std::string& terminalSearchQuery() const { return terminalSearchQuery_; }
    // The search's hits in the rows of the render snapshot (scroll back and screen), counted per row; a hit's
    // line index is its row. None while no query is set.
    std::shared_ptr<const TranscriptSearch> terminalSearch() const { return search_; }
    std::int64_t terminalSearchMatchCount() const { return search_ ? search_->count() : 0; }
    // The hit at `position` among all of them.
    std::optional<SearchMatch> terminalSearchMatch(std::int64_t position) const;
    // True while the search still goes through the rows; the count grows until it ends.
    bool isSearchingTranscript() const { return searchTask_ != nullptr; }
    std::int64_t selectedSearchMatchIndex() const { return selectedSearchMatchIndex_; }

    // Plain values the screens and the assistant read.
    const SSHConnectionRequest& request() const { return request_; }
    SSHClient& client() { return *client_; }
    const std::shared_ptr<SSHShellChannel>& shellChannel() const { return shellChannel_; }
    const TerminalBuffer& terminalBuffer() const { return terminalBuffer_; }
    std::int64_t maximumScrollbackLines() const { return maximumScrollbackLines_; }
    // Whether the shell has written to the current screen since the last reset.
    bool screenHasOutput() const { return screenHasOutput_; }
    // The screen of a connection that was lost is on show until a new shell writes below it.
    bool keepsScreenOfLostConnection() const { return keepsScreenOfLostConnection_ && screenHasOutput_; }
    // An automatic reconnect waits for its delay.
    bool isAutomaticReconnectPending() const { return reconnectTask_ != nullptr; }
    // An automatic reconnect waits for its delay or its connection attempt is under way.
    bool isAutomaticallyReconnecting() const;
    // The server ended the last session right after it opened and no automatic reconnect follows.
    bool serverEndedSessionAtOnce() const { return serverEndedSessionAtOnce_; }
    std::int64_t maxAutomaticReconnectAttempts() const { return maxAutomaticReconnectAttempts_; }
    std::int64_t automaticReconnectAttempts() const { return automaticReconnectAttempts_; }
    bool autoReconnectEnabled() const { return autoReconnectEnabled_; }
    bool bracketedPasteEnabled() const { return bracketedPasteEnabled_; }
    const std::string& recentOutputBuffer() const { return recentOutputBuffer_.text(); }
    const std::optional<Viewport>& lastViewport() const { return lastViewport_; }
    const std::string& localDraftInput() const { return localDraftInput_; }
    bool isTrackingLocalDraftInput() const { return isTrackingLocalDraftInput_; }
    const std::optional<CommandSummary>& activeCommandSummary() const { return commandTracker_.activeCommandSummary(); }
    const std::optional<std::string>& lastObservedPromptLine() const { return promptDetector_.lastObservedPromptLine; }
    const std::optional<std::string>& activeCommandMarkerNonce() const { return commandTracker_.activeCommandMarkerNonce(); }
    bool shellIntegrationInstalled() const { return shellIntegrationInstalled_; }
    // The syntax of the shell this channel talks to, once its probe answered (sessions with exit markers).
    const std::optional<ShellSyntax>& shellSyntax() const { return markerExtractor_.shellSyntax; }
    const std::optional<SSHError>& pendingRemoteShellStartupFailure() const { return pendingRemoteShellStartupFailure_; }
    std::int64_t terminalRenderEpoch() const { return terminalRenderEpoch_; }
    bool isReadyForInput() const;
    std::string hostLogLabel() const;
    const SessionTexts& texts() const { return texts_; }
    std::string fallbackPromptText() const;
    std::string transcriptText() const;
    std::optional<SearchMatch> selectedSearchMatch() const;
    std::string transcriptExportFileName() const;

    // Configuration and transcript.
    void applyConfiguration(Host host, SSHConnectionRequest request, std::int64_t maximumScrollbackLines,
                            bool autoReconnectEnabled, std::int64_t maxAutomaticReconnectAttempts);
    void appendSessionLine(std::string text, TerminalBuffer::Line::Kind kind);
    boost::asio::awaitable<void> discardStoredSecrets();
    void publishTerminalBuffer();
    void trimRecentOutputBuffer();
    void setTerminalSearchQuery(std::string query);
    // Brings the search up to the current render snapshot: rows dropped from the top are forgotten, rows from the
    // first changed one on are searched again; `fullRescan` searches every row anew.
    void refreshSearchMatches(bool fullRescan);
    // Reads what the search has still to read, now.
    void finishTerminalSearch();
    void selectNextSearchMatch();
    void selectPreviousSearchMatch();

    // Connecting, disconnecting, host keys and failures.
    void connectIfNeeded();
    void connect(bool force);
    boost::asio::awaitable<void> performConnect(bool replaceExisting);
    void disconnect();
    boost::asio::awaitable<void> performDisconnect(bool userInitiated);
    void trustHostKeyAndReconnect();
    boost::asio::awaitable<void> performTrustAndReconnect();
    // Trusts and reconnects only while the pending unknown key is `displayed`, the key the user was shown;
    // false, with nothing started, when another key or none is pending.
    bool trustHostKeyAndReconnect(const SSHHostKey& displayed);
    void setConnectionState(SSHConnectionState state);
    void setConnectionSlotWait(std::optional<ConnectionSlotWait> wait);
    // A connect given up or replaced stops waiting for a free connection.
    void cancelConnectionSlotWait();
    boost::asio::awaitable<void> handleConnectionFailure(SSHError error);
    boost::asio::awaitable<void> refreshTransportDiagnostics(std::shared_ptr<SSHSessionHandle> handle);

    // Input.
    void sendTerminalInput(TerminalInputEvent event);
    // Refused at once, with a warning line, while the session cannot take input.
    void sendCommand(std::string command, CommandSummary::Origin origin);
    // A session with exit markers asks its shell for its syntax, ahead of the input queued after this, unless it
    // knows it; the first command sent asks as well.
    void learnShellSyntax();
    // Work queued before a connect starts is dropped when its turn comes; `dropped` is told so.
    void enqueueInputOperation(std::function<boost::asio::awaitable<void>(std::shared_ptr<TerminalSessionViewModel>)> operation,
                               std::function<void(TerminalSessionViewModel&)> dropped = {});
    void recordBytesSent(std::int64_t count);

    // Clearing.
    void clearTerminalBuffer();
    void clearTerminalPreservingPrompt();
    void clearCommandHistory();
    void flushPendingUTF8Bytes();
    void resetTerminalRender(std::int64_t columns, std::int64_t rows);

    // Viewport and rendering.
    void updateViewport(std::int64_t columns, std::int64_t rows);
    boost::asio::awaitable<void> resizeRemoteTerminal(std::int64_t columns, std::int64_t rows);
    boost::asio::awaitable<void> flushRenderNow();
    void recordViewRenderMetrics(std::int64_t lineCount, std::int64_t characterCount, double elapsedMilliseconds);

    // Unusable login shell check over the recent output of the current connection before its first prompt.
    std::optional<SSHError> detectUnusableLoginShell() const;
    static std::optional<SSHError> detectUnusableLoginShell(std::string_view recentOutput);

    // Assistant.
    const std::optional<AIExchange>& latestAIExchange() const { return latestAIExchange_; }
    const LocalAIEngine& localAIEngine() const { return localAIEngine_; }
    const std::function<LocalAIConfiguration()>& localAIConfigurationProvider() const { return localAIConfigurationProvider_; }
    const std::function<AIProviderConfiguration()>& aiProviderConfigurationProvider() const {
        return aiProviderConfigurationProvider_;
    }
    const std::function<void(const LocalAITrainingExample&)>& onLocalAITrainingExample() const {
        return onLocalAITrainingExample_;
    }
    const std::function<std::vector<LocalAITrainingExample>()>& recentLocalAITrainingExamples() const {
        return recentLocalAITrainingExamples_;
    }
    // What the assistant sees of the session; none for a blank prompt. Starts a render flush and a prompt-anchor
    // refresh without waiting for them.
    std::optional<LocalAIRequestContext> makeLocalAIRequestContext(std::string_view prompt);
    // Brings screen and transcript up to date, then lets the assistant body answer; none when it gives nothing.
    boost::asio::awaitable<std::optional<AIExchange>> submitAssistantPrompt(std::string prompt,
                                                                            LocalAIConfiguration localConfiguration,
                                                                            AIProviderConfiguration providerConfiguration);
    // Queues a drafted command for the shell's input line, never run; unsafe drafts are refused, and a draft
    // whose turn comes while no shell prompt is active (a program such as an editor owns the terminal) is dropped.
    void insertAIDraftCommand(std::string_view command);
    // The shell waits at its prompt: no command runs, no full-screen program holds the alternate screen, and
    // the shell's prompt marker (or, without shell integration, the prompt heuristics) shows the prompt line.
    bool shellPromptIsActive() const;
    // Each prompt of the assistant starts a request; an answer is shown only while its request is the newest.
    std::uint64_t beginAssistantRequest() { return ++assistantRequestGeneration_; }
    bool isCurrentAssistantRequest(std::uint64_t generation) const { return generation == assistantRequestGeneration_; }
    void logAssistantDebug(const std::string& message) const { logDebug(message); }
    const std::optional<std::filesystem::path>& lastTranscriptExportURL() const { return lastTranscriptExportURL_; }
    void setLastTranscriptExportURL(std::filesystem::path path) { lastTranscriptExportURL_ = std::move(path); }

private:
    boost::asio::awaitable<void> performAIDraftInsertion(std::string command);
    boost::asio::awaitable<void> writeAIDraft(std::shared_ptr<SSHShellChannel> channel, std::string command);
    static boost::asio::awaitable<void> promptAnchorRefreshTaskBody(std::weak_ptr<TerminalSessionViewModel> weak,
                                                                    std::int64_t epoch);

    std::optional<AIExchange> latestAIExchange_;
    std::function<LocalAIConfiguration()> localAIConfigurationProvider_;
    std::function<AIProviderConfiguration()> aiProviderConfigurationProvider_;
    std::function<void(const LocalAITrainingExample&)> onLocalAITrainingExample_;
    std::function<std::vector<LocalAITrainingExample>()> recentLocalAITrainingExamples_;
    AssistantBody assistantBody_;
    const LocalAIEngine localAIEngine_{};
    std::uint64_t assistantRequestGeneration_ = 0;
    // The shell's prompt marker arrived and no line has been submitted since.
    bool shellPromptMarkerSeen_ = false;
    std::optional<std::filesystem::path> lastTranscriptExportURL_;

private:
    TerminalSessionViewModel(boost::asio::any_io_executor mainExecutor, Configuration configuration,
                             boost::asio::any_io_executor workerExecutor,
                             std::optional<boost::asio::any_io_executor> sshExecutor);

    using TaskPointer = std::shared_ptr<TerminalSessionTask>;
    using Weak = std::weak_ptr<TerminalSessionViewModel>;

    void notify(Property property) { changed(property); }
    TaskPointer spawn(boost::asio::awaitable<void> body);
    static void cancelTask(TaskPointer& task, bool clear = true);
    void logDebug(const std::string& message) const;
    // Every line the session writes to a log goes through the transcript's masking.
    void writeLog(RuntimeLog::Level level, std::string_view category, std::string_view message) const;
    void record(TerminalSessionRecordingEvent::Kind kind);
    void setBusy(bool busy);
    void updateDebugSnapshot(const std::function<void(DebugSnapshot&)>& change);
    static void zeroOutputDiagnostics(DebugSnapshot& snapshot);
    std::string transportLabelForRequest() const;
    void resetPerConnectionState();

    // Task bodies: free of captures, holding the session weakly.
    static boost::asio::awaitable<void> connectTaskBody(Weak weak, TaskPointer previous, TaskPointer disconnectTask,
                                                        bool force);
    static boost::asio::awaitable<void> disconnectTaskBody(Weak weak);
    static boost::asio::awaitable<void> trustTaskBody(Weak weak, TaskPointer previous);
    static boost::asio::awaitable<void> trustDisplayedKeyTaskBody(Weak weak, TaskPointer previous, SSHHostKey displayed);
    // Whether the trust and reconnect of `key` run now; the same answer given again joins that run, since
    // replacing it would cancel its reconnect and leave the tab failed.
    bool trustOfKeyRuns(const SSHHostKey& key) const;
    void noteTrustTask();
    // The start of a task in the connect slot: the task itself (to clear the slot at its end only if still
    // there) and the session once the previous task has ended; no session when it is gone.
    struct ConnectSlotTurn {
        TaskPointer self;
        std::shared_ptr<TerminalSessionViewModel> session;
    };
    static boost::asio::awaitable<ConnectSlotTurn> awaitConnectSlot(Weak weak, TaskPointer previous);
    static boost::asio::awaitable<void> reconnectTaskBody(Weak weak);
    void startConnectRun(bool force);
    // The reconnect budget starts again once the shell that ended had been in use: it lasted or took input.
    void renewReconnectBudgetIfShellWasUsed();
    bool shellEndedSoonAfterOpening() const;
    void sayServerEndedSessionAtOnce();
    static boost::asio::awaitable<void> inputTaskBody(
        Weak weak, TaskPointer predecessor, std::uint64_t connectionGeneration,
        std::function<boost::asio::awaitable<void>(std::shared_ptr<TerminalSessionViewModel>)> operation,
        std::function<void(TerminalSessionViewModel&)> dropped);
    // The command warning, then a connect unless one is running.
    void refuseCommand();
    static boost::asio::awaitable<void> priorityInputTaskBody(Weak weak, TerminalInputEvent event);
    static boost::asio::awaitable<void> priorityWriteTaskBody(Weak weak, std::shared_ptr<SSHShellChannel> channel,
                                                              std::string bytes, PriorityInputWrite write);
    static boost::asio::awaitable<void> interruptFollowUpTaskBody(Weak weak, UUID commandID, std::int64_t attempt);
    static boost::asio::awaitable<void> interruptRecoveryTaskBody(Weak weak, UUID commandID);
    static boost::asio::awaitable<void> commandDiagnosticsTaskBody(Weak weak, UUID commandID);
    static boost::asio::awaitable<void> floodDiagnosticTaskBody(Weak weak, std::shared_ptr<TerminalOutputAccumulator> accumulator,
                                                                std::int64_t chunkBytes);
    static boost::asio::awaitable<void> outputFlushTaskBody(Weak weak, bool immediate);
    static boost::asio::awaitable<void> renderFlushTaskBody(Weak weak, bool immediate);
    static boost::asio::awaitable<void> heldOutputLineReleaseTaskBody(Weak weak);
    static boost::asio::awaitable<void> renderResetTaskBody(Weak weak, std::int64_t columns, std::int64_t rows,
                                                            std::int64_t epoch);
    static boost::asio::awaitable<void> renderPromptTaskBody(Weak weak, std::string text, std::int64_t epoch);
    static boost::asio::awaitable<void> flushRenderNowTaskBody(Weak weak);
    static boost::asio::awaitable<void> publishTaskBody(Weak weak);
    static boost::asio::awaitable<void> searchTaskBody(Weak weak, std::uint64_t generation);
    // Reads the lines the search has still to read, up to about `characters` of text; true once all are read.
    bool continueSearch(std::size_t characters);
    // Tells the views about the hits found so far when that is due, and clamps the selection to them.
    void publishSearchProgress(bool force);
    void stopSearch();
    static boost::asio::awaitable<void> resizeTaskBody(Weak weak, std::int64_t columns, std::int64_t rows,
                                                       std::chrono::milliseconds wait);
    static boost::asio::awaitable<void> reapplyViewportTaskBody(Weak weak, Viewport viewport);
    static boost::asio::awaitable<void> scrollbackTaskBody(Weak weak);
    static boost::asio::awaitable<void> stateTaskBody(Weak weak, SSHShellChannel::State state);
    static boost::asio::awaitable<void> outputHandler(Weak weak, std::shared_ptr<TerminalOutputAccumulator> accumulator,
                                                      std::shared_ptr<TerminalSessionOutputIntake> intake,
                                                      boost::asio::any_io_executor mainExecutor, SSHShellChannel::Event event);

    // Connect run pieces.
    boost::asio::awaitable<void> connectAndOpenShell();
    // The hook waits for the shell's first prompt: sent while a login script still writes, its echo is mixed
    // into that output and stays on the screen. Input queued before the prompt takes it along first; a prompt
    // of a shape not known sends it once the shell has been quiet for a second.
    void installShellIntegration();
    void restartShellIntegrationHookWait();
    void sendPendingShellIntegrationHook();
    boost::asio::awaitable<void> writeShellIntegrationHook();
    static boost::asio::awaitable<void> shellIntegrationHookFallbackBody(Weak weak);
    void reapplyViewportAfterShellOpen();

    // Input pieces.
    void updateLocalDraftInput(const TerminalInputEvent& event);
    // `submittedDraft`: for a return, the line typed before it, taken when it was pressed (the keys typed after
    // it begin the next line). `draftIsPlain`: typed on an empty line, with no key that edits it but Backspace,
    // so the shell holds just that line.
    // Tells the tab, once per connect, that keys typed before the shell opened were not sent.
    void sayInputNotSent(const TerminalInputEvent& event);
    boost::asio::awaitable<void> performTerminalInput(TerminalInputEvent event,
                                                      std::optional<std::optional<std::string>> submittedDraft = std::nullopt,
                                                      bool draftIsPlain = false,
                                                      std::optional<LineTypedAcrossPrompt> acrossPrompt = std::nullopt);
    bool localDraftIsPlain() const;
    // The row the line was typed on shows its first keys ahead of the prompt: the line read off the screen for the
    // command is taken with them.
    boost::asio::awaitable<void> rememberLineTypedAcrossPrompt(UUID commandID, LineTypedAcrossPrompt typed);
    boost::asio::awaitable<void> performSendCommand(std::string command, CommandSummary::Origin origin);
    // Sends the syntax probe and waits for its answer, at most 10 s; a shell that gives none is taken for POSIX.
    boost::asio::awaitable<ShellSyntax> performShellSyntaxProbe(std::shared_ptr<SSHShellChannel> channel);
    boost::asio::awaitable<void> writePaste(std::shared_ptr<SSHShellChannel> channel, TerminalPastePayload payload);
    boost::asio::awaitable<void> handleInputWriteFailure(std::exception_ptr error);
    // Brings the screen snapshot up to date with all output received so far.
    boost::asio::awaitable<void> settleRenderSnapshot();
    // A cancelled write is only logged (`cancelledMessage` + host); any other failure ends the connection.
    boost::asio::awaitable<void> handleCommandWriteFailure(std::exception_ptr failure, std::string cancelledMessage);
    void writePriorityInput(std::string bytes, std::string_view label, std::optional<UUID> commandID,
                            std::optional<std::int64_t> attempt);
    void clearTrackedInput();
    void beginLocalDraftTracking();
    // The snapshot's editable region text, else its editable input.
    std::optional<std::string> editableTextOnScreen() const;
    // Text ahead of a line on its row leaves it the shell's: nothing, or the shell's prompt.
    bool startsShellRow(std::string_view rowBefore) const;
    // The cursor's row of the normal screen, trimmed; none on the alternate screen.
    const TerminalANSIEmulator::SnapshotLine* cursorRow() const;
    std::optional<std::string_view> cursorRowText() const;
    bool rowHasTextRightOfCursor() const;
    // Every byte received is on the screen: none waits to be drawn, and no slice is in the render worker.
    bool screenCaughtUp() const { return pendingTerminalRenderText_.empty() && !renderFlushRunning_; }
    // Whether the cursor's row ends with the line typed while a command runs on a row of the shell's, when it
    // ends with it at all.
    std::optional<bool> lineEchoedAtCursor(std::string_view line) const;
    // Before the shell's first prompt, a line typed on a row that ends in no prompt sign answers the login
    // (a script's question, a forced password change): it is no command.
    bool answersLoginBeforeFirstPrompt(const std::optional<std::string>& line) const;
    void rememberPromptOfTypedLine(const std::string& line);
    // The learned prompt, for the screen's reading of the lines typed after it; none for a prompt a pattern knows.
    TerminalANSIEmulator::LearnedPrompt learnedPromptForScreen() const;
    // Finds the echo of a line on a row of the shell's in `written` (sanitized, line edits kept), from `from` on,
    // and moves `from` past it.
    bool echoedOnShellRow(std::string_view written, std::string_view line, std::size_t& from) const;
    // The prompts since the running command started end it and the lines typed ahead after it, one each.
    void startTypedAheadLines(bool commandEnded, std::string_view chunk);
    // The prompts the shell drew, each on a row of its own, in output whose start may be on a prompt's row.
    struct PromptRows {
        std::size_t count = 0;
        bool endsOnPromptRow = false;  // no row begun since the last of them
    };
    PromptRows promptRowsIn(std::string_view written, bool startsOnPromptRow) const;
    void forgetTypedAheadLines();
    std::optional<std::string> submittedLineFromScreen() const;
    // True unless the line is a typed draft the screen does not show yet (its echo is still on its way).
    // `typed`: the line was typed here, not read off the screen (which shows it then by definition).
    bool submittedLineIsOnScreen(const std::optional<std::string>& line, bool typed) const;

    // Command tracking.
    CommandTrackingSwitches trackingSwitches() const;
    void startCommandTracking(std::optional<std::string> command, CommandSummary::Origin origin);
    // `clearsTypedLine`: keys typed up to now were the command's input, not the next line's.
    void completeCommandTracking(CommandSummary::Status status, bool clearsTypedLine = true);
    // The command ended: the keys typed while it ran are no line of their own.
    void leaveKeysTypedWhileCommandRan();
    // A command whose line is still to be read off the screen ends once it is: its history row, log line and
    // recording then hold that line. The render is hurried for it; a command started meanwhile ends it first.
    void completeCommandAfterItsLine(CommandSummary::Status status);
    void completeCommandAwaitingItsLine();
    bool submittedLineOutstanding(const UUID& commandID) const;
    void abortCommandTracking();
    void cancelCommandTimers();
    void resetStreamingState();
    // Announces every tracking value; the tracker changes them without notice.
    void publishTrackingState();
    void scheduleCommandDiagnostics(const UUID& commandID);
    void expectShellIntegrationEcho(const std::string& text, bool preserveLineBreaks, bool dropBlankLineBreaks,
                                    bool shown = false, std::string_view shownInPlace = {});
    // A sent command's echo as the shell drew it: to the screen, the transcript and the recording, never
    // into the command's output.
    void showEchoedCommandLine(const std::string& echo);
    void scheduleInterruptFollowUp(std::optional<UUID> commandID, std::int64_t attempt);
    void scheduleInterruptPromptRecovery();
    void showInterruptOutputArriving(const UUID& commandID, std::int64_t attempt);
    boost::asio::awaitable<void> trimTerminalBacklog(std::string reason);
    void appendSubmittedLineBreak(const std::optional<std::string>& line);

    // Output pipeline.
    void scheduleOutputFlush(bool immediate);
    boost::asio::awaitable<void> performOutputFlush();
    void processShellOutput(const ByteBuffer& chunk);
    std::string decodeOutputChunk(const ByteBuffer& chunk);
    void recordSanitizedOutput(const std::string& text);
    void recordOutputText(const std::string& text);
    // Puts `text` on the screen, in the recording and in the transcript; returns the transcript's form of it.
    std::string presentOutputText(const std::string& text);
    void flushRemoteHistoryFilterLine();
    void scheduleHeldOutputLineRelease();
    // The tracked command is a `history` listing, whose entries the line filter screens.
    bool historyCommandRunning() const;
    EchoSuppressionResult filterShellIntegrationEcho(std::string_view text);
    void handlePromptDetection(const std::string& visible, const std::vector<std::int64_t>& exitStatuses,
                               bool promptStarted, const std::vector<ShellReportedCommand>& reportedCommands = {});
    // A command the shell reports it ran closes the tracked command under the shell's own line and status;
    // with nothing tracked (a line typed ahead while another command ran) it is entered as run and finished.
    void takeReportedCommand(const ShellReportedCommand& reported);
    void declineShellIntegration();
    void maskCompletedTranscriptLines(std::size_t firstNewLine);
    void reportShellStartupFailure(SSHError error);
    void handleShellTermination(const SSHShellChannel::State& state);
    void flushPendingOutputOnClose();
    void requestTranscriptPublish();
    bool shouldAttemptAutomaticReconnect(const SSHError& error) const;
    void scheduleAutomaticReconnect(const SSHError& error);

    // Rendering.
    void trimRenderBacklog();
    // `immediate`: the next slice of a burst, rendered as soon as the main thread has handled what waits.
    void scheduleRenderFlush(bool immediate = false);
    // A render flush still gathering output starts at once.
    void hurryRenderFlush();
    // The output flush that waited for the render backlog goes on once the backlog is small enough.
    void resumeOutputAfterRender();
    boost::asio::awaitable<void> runRenderFlush(bool continueWhilePending);
    boost::asio::awaitable<void> refreshRenderSnapshot(std::int64_t epoch);
    void applyRenderSnapshot(TerminalANSIEmulator::Snapshot snapshot);
    // Without the shell's reports, a command typed at a prompt takes its line from the screen at the line feed
    // that follows the return: the line as the shell accepted it, its line editor's changes applied.
    void captureSubmittedLine(const UUID& commandID);
    void takeSubmittedLines(const std::vector<std::optional<std::string>>& lines);
    void forgetSubmittedLineCaptures();
    void recordRenderFlushMetrics(std::int64_t consumedCharacters, double elapsedMilliseconds);
    void publishRenderFrame(bool changedFrame);
    void renderPreservedPrompt(std::string text);
    void startImmediateRenderFlush();
    void applyViewport(std::int64_t columns, std::int64_t rows);
    boost::asio::awaitable<void> resizeTerminalRender(std::int64_t columns, std::int64_t rows);

    const boost::asio::any_io_executor mainExecutor_;
    const boost::asio::any_io_executor workerExecutor_;

    // Published.
    Host host_;
    SSHConnectionState connectionState_;
    std::optional<ConnectionSlotWait> connectionSlotWait_;
    std::vector<TerminalBuffer::Line> lines_;
    std::optional<PendingHostKeyState> pendingHostKeyState_;
    std::optional<SSHError> lastError_;
    bool isBusy_ = false;
    DebugSnapshot debugSnapshot_;
    std::int64_t terminalRenderVersion_ = 0;
    TerminalANSIEmulator::Snapshot terminalRenderSnapshot_;
    std::string remoteTranscriptText_;
    // Tracking state, history and the published command values.
    CommandTracker commandTracker_;
    std::int64_t totalBytesReceived_ = 0;
    std::int64_t totalBytesSent_ = 0;
    std::optional<Date> lastOutputAt_;
    std::optional<Date> lastObservedPromptAt_;
    std::string terminalSearchQuery_;
    std::shared_ptr<TranscriptSearch> search_;
    std::int64_t selectedSearchMatchIndex_ = 0;

    // Plain.
    SSHConnectionRequest request_;
    ConnectionRequestResolver connectionRequestResolver_;
    std::unique_ptr<SSHClient> client_;
    std::function<void(const SSHConnectionState&)> onConnectionStateChange_;
    std::function<void(const AppLogEvent&)> onLogEvent_;
    std::function<void(const TerminalSessionRecordingEvent&)> onRecordingEvent_;
    SessionTexts texts_;
    std::shared_ptr<SSHShellChannel> shellChannel_;
    TerminalBuffer terminalBuffer_;
    std::shared_ptr<TerminalANSIEmulator::RenderWorker> terminalRenderWorker_;
    TaskPointer connectTask_;
    // The connect task when it trusts a key and reconnects, and that key.
    TaskPointer trustTask_;
    std::optional<SSHHostKey> keyBeingTrusted_;
    // Ends the current connect's wait for a free connection, which the task's cancellation cannot reach.
    std::shared_ptr<ConnectionSlotWaitCancellation> connectionSlotWaitCancellation_;
    TaskPointer disconnectTask_;
    TaskPointer inputTask_;
    TaskPointer reconnectTask_;
    TaskPointer resizeTask_;
    TaskPointer outputFlushTask_;
    TaskPointer renderFlushTask_;
    // A render flush is consuming a slice; it schedules the next one itself while text is pending.
    bool renderFlushRunning_ = false;
    // The output flush stopped because the render backlog was too large.
    bool outputFlushWaitsForRender_ = false;
    TaskPointer terminalBufferPublishTask_;
    TaskPointer interruptPromptRecoveryTask_;
    TaskPointer interruptFollowUpTask_;
    TaskPointer commandDiagnosticsTask_;
    TaskPointer heldOutputLineReleaseTask_;
    TaskPointer shellIntegrationHookTask_;
    bool shellIntegrationHookPending_ = false;
    std::int64_t bytesSentWithHook_ = -1;
    std::shared_ptr<TerminalOutputAccumulator> outputAccumulator_;
    // The current channel's drop notices, kept apart from the accumulator's bytes.
    std::shared_ptr<TerminalSessionOutputIntake> outputIntake_;
    std::int64_t automaticReconnectAttempts_ = 0;
    // When the current shell opened and whether the user sent it anything since: a shell that ends by itself
    // soon after opening spends the reconnect budget instead of renewing it.
    std::optional<std::chrono::steady_clock::time_point> shellOpenedAt_;
    bool userInputSinceShellOpen_ = false;
    // Keys typed before the shell opened were dropped, and the tab said so, since the latest connect began.
    bool unsentInputSaid_ = false;
    // The connection attempt under way was started by an automatic reconnect.
    bool automaticConnectRun_ = false;
    bool serverEndedSessionAtOnce_ = false;
    bool userInitiatedDisconnect_ = false;
    bool suppressShellCloseSideEffects_ = false;
    std::optional<SSHError> pendingRemoteShellStartupFailure_;
    std::optional<std::chrono::steady_clock::time_point> lastCommandSentAt_;
    std::int64_t maximumScrollbackLines_ = 500;
    bool autoReconnectEnabled_ = true;
    bool bracketedPasteEnabled_ = false;
    TextBacklog recentOutputBuffer_{TextBacklog::Unit::codePoint};
    std::optional<Viewport> lastViewport_;
    // A reported size whose resize has not been applied yet; a connect starts with it.
    std::optional<Viewport> pendingViewport_;
    std::string pendingTerminalRenderText_;
    // Captures waiting for their place in the render text (bytes of it ahead of them), then those armed in the
    // emulator, in order; a capture whose command the shell reported is kept as none.
    struct PendingLineCapture {
        UUID commandID;
        std::size_t bytesAhead = 0;
    };
    std::deque<PendingLineCapture> pendingLineCaptures_;
    std::deque<std::optional<UUID>> armedLineCaptures_;
    std::optional<std::pair<UUID, CommandSummary::Status>> commandAwaitingItsLine_;
    std::string localDraftInput_;
    bool isTrackingLocalDraftInput_ = false;
    bool localDraftBeganOnScreenText_ = false;
    // A key moved the cursor in the draft or changed it otherwise than at its end.
    bool localDraftEdited_ = false;
    // A key that moves or edits in the shell's line was sent since the last return: the line is the shell's to
    // tell, read off the screen.
    bool lineEditedInShell_ = false;
    // Keys typed while the command ran that the prompt came back after, the start of the next line; and the line
    // begun with them, for the command whose line is read off the screen.
    std::string keysTypedBeforePrompt_;
    std::optional<std::pair<UUID, LineTypedAcrossPrompt>> lineTypedAcrossPrompt_;
    // Lines typed while a command ran, for the shell to run in turn at its next prompts; one the terminal never
    // echoed was hidden input (a password) and is not run.
    std::deque<TypedAheadLine> typedAheadLines_;
    // The output since the running command started begins on the row of the prompt it was typed at, so that prompt
    // drawn again on its row (a shell's repaint) is no new prompt.
    bool recentOutputStartsOnPromptRow_ = true;
    std::optional<std::string> typedAheadWait_;
    // The cursor's row when the line being typed began, while no prompt is known.
    std::optional<std::string> rowBeforeDraft_;
    // The known prompt is the one taken from the row a line was typed on, of a shape no pattern knows.
    bool promptLearnedFromTypedRow_ = false;
    // A line editor has read a line (it turned bracketed paste on): it draws each line it takes after its prompt,
    // so a line typed ahead that it draws none for was read by what ran before.
    bool shellDrawsTypedLines_ = false;
    bool shellIntegrationInstalled_ = false;
    // The output pipeline's steps, each with the state it carries from chunk to chunk.
    ShellOutputDecoder outputDecoder_;
    OutputFloodDiagnosticGate outputFloodGate_;
    TerminalControlAuditor terminalControlAuditor_;
    ShellIntegrationMarkerExtractor markerExtractor_;
    ShellIntegrationEchoExpectations echoExpectations_;
    PromptDetector promptDetector_;
    // The hook's prompt-start marker came in a chunk of its own; its exit status follows in the next one.
    bool deferredPromptStart_ = false;
    // The hook is installed and its first prompt has yet to come: that prompt is the one the hook line leaves,
    // not the end of a line typed meanwhile.
    bool awaitingHookPrompt_ = false;
    // That prompt's status marker came apart from it and is still to be dropped.
    bool droppingHookPromptStatus_ = false;
    OutputLineFilter outputLineFilter_;
    TerminalControlSequenceSanitizer recordingOutputSanitizer_;
    // Lets backspaces and line edits through, so the transcript drops input typed and erased.
    TerminalControlSequenceSanitizer transcriptOutputSanitizer_;
    bool pendingTerminalBufferPublish_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastTerminalBufferPublishAt_;
    std::optional<std::chrono::steady_clock::time_point> lastTerminalRenderPublishAt_;
    std::int64_t terminalRenderFramesCoalesced_ = 0;
    std::int64_t terminalRenderEpoch_ = 0;
    const bool shellIntegrationEnabled_;
    const bool commandExitMarkersEnabled_;
    // The rows the search covers: the render snapshot's, or the fallback text's lines while the view shows those
    // instead. Those from `searchNextLine_` on are still to read, a slice at a time by `searchTask_`, between other
    // work.
    struct SearchedRows {
        TerminalANSIEmulator::SnapshotLines snapshot;
        std::string fallback;
        std::vector<std::size_t> fallbackEnds;

        std::size_t size() const { return fallbackEnds.empty() ? snapshot.size() : fallbackEnds.size(); }
        std::string_view text(std::size_t row) const;
        std::int64_t id(std::size_t row) const { return fallbackEnds.empty() ? snapshot[row].id : 0; }
        // The same row in both: the same shared line, or the same text.
        bool same(std::size_t row, const SearchedRows& other, std::size_t otherRow) const;
    };
    SearchedRows searchableRows() const;
    SearchedRows searchedRows_;
    std::size_t searchNextLine_ = 0;
    TaskPointer searchTask_;
    std::uint64_t searchGeneration_ = 0;
    std::chrono::steady_clock::time_point searchPublishedAt_;
    std::int64_t searchPublishedCount_ = -1;
    // Whether the shell wrote to the current screen, and the transcript lines (counted as above) that belong to
    // earlier screens the shell wrote to: the fallback text of a fresh screen starts after them.
    bool screenHasOutput_ = false;
    std::int64_t linesBeforeFreshScreen_ = 0;
    // The connection was lost under the shell: its screen stays through the reconnect attempts, and the next
    // shell writes below it.
    bool keepsScreenOfLostConnection_ = false;
    // Secret values of sensitive commands sent in this session, hidden wherever the transcript shows them.
    std::vector<std::string> knownSecretValues_;
    std::int64_t maxAutomaticReconnectAttempts_ = 1;
    // Output of the current connection seen before its first prompt; the only text the unusable-login-shell
    // check reads, so later output (a `cat /etc/passwd`) never counts as a start-up failure.
    std::string startupOutputBeforePrompt_;
    bool firstPromptObserved_ = false;
    // Counts started connects; queued input of an earlier one never reaches a later shell.
    std::uint64_t connectionGeneration_ = 0;
};

std::string_view toString(TerminalSessionViewModel::CommandSummary::Status status);
std::string_view toString(TerminalSessionViewModel::CommandSummary::Origin origin);

}  // namespace kestrix
