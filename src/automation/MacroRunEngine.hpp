#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "model/Host.hpp"
#include "model/Macro.hpp"
#include "platform/UUID.hpp"
#include "ssh/core/SSHConnectionRequest.hpp"

namespace kestrix {

class AppState;
class TerminalSessionTask;
class TerminalSessionViewModel;

// Runs saved macros step by step in the pooled `macro` session of their host and writes their progress
// into the state's macro list as it goes. Runs on one host take turns: a run starts once the previous run
// on that host has ended. Lives on the main thread; every run is a task that keeps the engine alive.
class MacroRunEngine : public std::enable_shared_from_this<MacroRunEngine> {
    struct ConstructionToken {
        explicit ConstructionToken() = default;
    };

public:
    static constexpr std::string_view stoppedText = "Executia macro-ului a fost oprita.";
    static constexpr std::string_view noTargetText = "Target host indisponibil.";
    static constexpr std::string_view noSessionText = "Sesiunea SSH nu a putut fi creata.";

    static std::shared_ptr<MacroRunEngine> make(std::weak_ptr<AppState> state);
    MacroRunEngine(ConstructionToken, std::weak_ptr<AppState> state);

    // The SSH host the macro runs on: its first target for a single-host macro; else the active terminal
    // tab's host, the selected host, then the last terminal tab's host.
    std::optional<Host> macroTargetHost(const Macro& macro) const;
    std::string macroTargetLabel(const Macro& macro) const;
    // "user@address:port" of the target host, or why there is none.
    std::string macroRunBlockedReason(const Macro& macro) const;

    // Starts a run of the macro with that id unless it is missing or running; returns at once.
    void runMacro(const Macro& macro);
    // Cancels the macro's run; the host's session is interrupted only when this run is the one using it.
    void stopMacro(const Macro& macro);
    bool hasLiveRun(const UUID& macroID) const { return runsByMacroID_.contains(macroID); }
    // The macro whose run is using the host's pooled session now, if any.
    std::optional<UUID> activeMacroID(const UUID& hostID) const;
    // The free connection the macro's run waits for now, if it waits for one.
    std::optional<ConnectionSlotWait> connectionWait(const UUID& macroID) const;

private:
    struct Run {
        UUID runID;
        std::shared_ptr<TerminalSessionTask> task;
    };

    boost::asio::awaitable<void> executeMacroRun(UUID macroID, UUID runID, Host host,
                                                 std::shared_ptr<TerminalSessionTask> previousRunOnHost);
    void forgetRun(const UUID& macroID, const UUID& runID, const UUID& hostID);

    std::weak_ptr<AppState> state_;
    std::map<UUID, Run> runsByMacroID_;
    // The newest run of each host, which the next run on that host waits for.
    std::map<UUID, Run> latestRunByHostID_;
    std::map<UUID, UUID> activeMacroIDByHostID_;
    std::map<UUID, ConnectionSlotWait> connectionWaitByMacroID_;
};

// The run-end operations over the state's macro list; each saves the list when it changed a macro.
void skipRemainingMacroSteps(AppState& state, const UUID& macroID, std::size_t first);
void interruptMacroRun(AppState& state, const UUID& macroID, const std::string& text);
// Writes the final record (its result text masked) and logs "Macro completed", "Macro failed", "Macro
// stopped" or "Macro finished", also when the macro is gone.
void logMacroRunEvent(AppState& state, const UUID& macroID, const Host& host, Macro::RunStatus status,
                      const std::string& text);

}  // namespace kestrix
