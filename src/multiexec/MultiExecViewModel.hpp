#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/signals2/signal.hpp>

#include "model/Host.hpp"
#include "model/LogRow.hpp"
#include "multiexec/MultiExecHostResult.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

class AppState;
class TerminalSessionTask;
class TerminalSessionViewModel;

// Runs one command on many SSH hosts at once, one job per host in the host's pooled `multiExec` session, and
// keeps one result per host. Lives on the main thread; its jobs are main-thread tasks that interleave at
// their polls. Every write of a job carries its run's id, so jobs of an earlier run that are still unwinding
// never touch a later run.
class MultiExecViewModel : public std::enable_shared_from_this<MultiExecViewModel> {
    struct ConstructionToken {
        explicit ConstructionToken() = default;
    };

public:
    enum class Property { selectedHosts, command, timeoutEnabled, timeout, stopOnError, sudoAuto, results, isRunning, summary };

    static constexpr std::string_view initialCommand = "df -h | grep -E '^/dev'";
    static constexpr std::string_view logSource = "Multi-Exec";

    static std::shared_ptr<MultiExecViewModel> make();
    explicit MultiExecViewModel(ConstructionToken);
    ~MultiExecViewModel();

    boost::signals2::signal<void(Property)> changed;

    const std::set<UUID>& selectedHosts() const { return selectedHosts_; }
    void setSelectedHosts(std::set<UUID> hosts);
    const std::string& command() const { return command_; }
    void setCommand(std::string command);
    bool timeoutEnabled() const { return timeoutEnabled_; }
    void setTimeoutEnabled(bool enabled);
    const std::string& timeout() const { return timeout_; }
    void setTimeout(std::string timeout);
    bool stopOnError() const { return stopOnError_; }
    void setStopOnError(bool stop);
    bool sudoAuto() const { return sudoAuto_; }
    void setSudoAuto(bool sudo);
    const std::map<UUID, MultiExecHostResult>& resultsByHostID() const { return resultsByHostID_; }
    bool isRunning() const { return isRunning_; }
    const MultiExecSummary& summary() const { return summary_; }
    // The command of the current or last run, as sent.
    const std::string& runningCommand() const { return runningCommand_; }

    // Learns the state, drops hosts that are no SSH hosts any more, and takes a handed-over host list and
    // command; with nothing selected, the first four SSH hosts are selected.
    void attach(const std::shared_ptr<AppState>& app);
    void run();
    // Cancels every job; with `interruptSessions` also interrupts their sessions and logs the stop.
    void stop(bool interruptSessions);
    void clearResults();
    // Asks the state's file picker where to save, then writes the results there.
    void exportResults();
    // Writes the results to the file (created 0600, atomically) and reports it in the summary and the log.
    void exportResults(const std::filesystem::path& file);

    // The SSH hosts of the catalogue in catalogue order; none before `attach`.
    std::vector<Host> sshHosts() const;
    // The selected SSH hosts in catalogue order: what a run and an export cover.
    std::vector<Host> selectedHostList() const;
    std::int64_t resultCount(MultiExecHostResult::Status status) const;
    // Seconds of the command timeout: none when off; 15 for a blank or non-integer text; at least 5.
    std::optional<double> effectiveTimeout() const;
    // Puts the timeout that `effectiveTimeout` gives back in the field as a whole number, so the field shows
    // the value a run uses; nothing when timeouts are off.
    void useEffectiveTimeout();
    std::int64_t selectedCount(const std::vector<Host>& hosts) const;
    bool isFullySelected(const std::vector<Host>& hosts) const;
    void toggleHostSelection(const UUID& hostID);
    // Selects all of the hosts, or deselects them all when every one is selected already.
    void toggleGroup(const std::vector<Host>& hosts);

    // True when the command box rates destructive and would run on more than one host: the screen asks first.
    bool runNeedsConfirmation() const;

    // The export block of one host; none without a result.
    std::optional<std::string> exportBlock(const Host& host) const;
    // The blocks of the selected hosts with a result, joined by a blank line.
    std::string exportText() const;
    // "multi-exec-<unix seconds rounded>.0.txt".
    static std::string proposedExportFileName(Date now);

private:
    struct Job {
        UUID runID;
        std::shared_ptr<TerminalSessionTask> task;
    };

    boost::asio::awaitable<void> runHost(Host host, UUID runID, std::string command);
    boost::asio::awaitable<void> waitUntilSessionReady(std::shared_ptr<TerminalSessionViewModel> session, UUID hostID, UUID runID);
    // Shows on the host's result (and once per run in the log) that its connect waits for a free connection.
    void noteConnectionSlotWait(const TerminalSessionViewModel& session, const UUID& hostID, const UUID& runID);
    boost::asio::awaitable<std::string> waitForCommandCompletion(std::shared_ptr<TerminalSessionViewModel> session, UUID hostID,
                                                                 std::string command, std::int64_t baseline, std::string before,
                                                                 UUID runID);
    // Changes the host's result only while the run is current and the host still has one.
    bool changeResult(const UUID& hostID, const UUID& runID, const std::function<void(MultiExecHostResult&)>& change);
    void hostJobFinished(const UUID& hostID, const UUID& runID);
    void logHostResult(const MultiExecHostResult& result);
    void finishRun();
    void updateSummaryCounts();
    void appendLog(LogRow::Level level, std::string message, std::optional<std::string> details,
                   const MultiExecHostResult* result = nullptr) const;
    std::string localized(std::string_view key) const;
    void notify(Property property) { changed(property); }

    std::set<UUID> selectedHosts_;
    std::string command_{initialCommand};
    bool timeoutEnabled_ = true;
    std::string timeout_ = "15";
    bool stopOnError_ = true;
    bool sudoAuto_ = false;
    std::map<UUID, MultiExecHostResult> resultsByHostID_;
    bool isRunning_ = false;
    MultiExecSummary summary_;
    std::weak_ptr<AppState> app_;
    std::map<UUID, Job> runTasks_;
    // Jobs holding a session, and jobs waiting for one: at most the connection limit hold one at a time, and
    // a job that ends while others wait closes its session so its connection slot passes on.
    std::int64_t jobsHoldingSessions_ = 0;
    std::int64_t jobsWaitingForSessions_ = 0;
    // Jobs waiting for a session sleep on these between checks; a job giving its session up wakes them.
    std::vector<std::weak_ptr<boost::asio::steady_timer>> sessionSlotWaiters_;
    std::optional<UUID> currentJobID_;
    // Jobs of the current run that have not ended yet, cancelled ones included.
    std::int64_t liveJobsOfCurrentRun_ = 0;
    // Whether the current run has logged that it waits for a free connection.
    bool loggedConnectionSlotWait_ = false;
    std::string runningCommand_;
};

}  // namespace kestrix
