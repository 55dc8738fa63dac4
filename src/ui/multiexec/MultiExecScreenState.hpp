#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/Host.hpp"
#include "multiexec/MultiExecViewModel.hpp"

namespace kestrix {

class AppState;
class TerminalSessionViewModel;

// One group of the host picker: a folder's SSH hosts, or those in no known folder.
struct MultiExecHostGroup {
    std::string id;
    std::string title;
    std::vector<Host> hosts;
    bool isFolder = false;
    friend bool operator==(const MultiExecHostGroup&, const MultiExecHostGroup&) = default;
};

// The colour roles of badges, dots and pills; the screen maps them to the theme.
enum class MultiExecTone { muted, faint, amber, green, red };

// What a result card's header and empty body show for a status.
struct MultiExecStatusLook {
    std::string badgeKey;
    MultiExecTone tone = MultiExecTone::muted;
    std::string placeholderKey;
    friend bool operator==(const MultiExecStatusLook&, const MultiExecStatusLook&) = default;
};

namespace multi_exec_screen {

inline constexpr std::string_view unassignedGroupTitle = "Fără folder";

// The folders' groups in folder order (folders without an SSH host give none), then the other hosts.
std::vector<MultiExecHostGroup> hostGroups(const std::vector<Host>& sshHosts, const std::vector<HostFolder>& folders);
MultiExecStatusLook statusLook(MultiExecHostResult::Status status);
// The host's dot: its result's status when it has one, else its health.
MultiExecTone statusDotTone(const Host& host, const MultiExecHostResult* result);
// The host row's short word on a wait for a free connection ("așteaptă o conexiune · 10/10"); none otherwise.
std::optional<std::string> hostRowWaitText(const AppState& state, const MultiExecHostResult* result);
// "✓" for a full group, "-" for a partly selected one; none when nothing of it is selected.
std::optional<std::string> groupCheckboxGlyph(bool isOn, bool isFull);
// The width of a result card: a third of the screen, at least 360; 480 without a screen.
int cardWidth(std::optional<int> screenWidth);

std::string summaryText(const AppState& state, const MultiExecSummary& summary);
std::string runButtonTitle(const AppState& state, const MultiExecViewModel& model);
// Hosts selected and a command that is not blank, while running too.
bool runButtonEnabled(const MultiExecViewModel& model);
// "Selectate: " count and " / " total of the SSH hosts.
std::string selectionCountText(const MultiExecViewModel& model);
std::string counterText(const MultiExecViewModel& model, const std::vector<Host>& hosts);
// The result a card shows: the host's, or a pending placeholder stored nowhere.
MultiExecHostResult shownResult(const MultiExecViewModel& model, const Host& host);
// The host's pooled multi-exec session when one is kept; never creates one.
std::shared_ptr<TerminalSessionViewModel> pooledSession(AppState& state, const MultiExecViewModel& model, const Host& host);

}  // namespace multi_exec_screen

}  // namespace kestrix
