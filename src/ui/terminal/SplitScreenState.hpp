#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Host.hpp"
#include "model/RDPConfiguration.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

class AppState;
class TerminalSessionViewModel;

// The decisions of the split screen and its panes, kept apart from the widgets.
namespace split {

// The host of pane `index`: its slot's host while the pane is shown and the host is still in the catalogue.
std::optional<Host> paneHost(const AppState& state, int index);

// The active pane once pane `closed` of a `layout`-pane row is gone: the closed pane leaves none, a pane to
// its right moves one place left with its host; a one-pane row only empties its pane.
std::optional<int> focusAfterClosing(std::optional<int> focused, int closed, int layout);
// The active pane once the row shows `layout` panes: a pane past the end gives way to the last one.
std::optional<int> focusAfterLayoutChange(std::optional<int> focused, int layout);

// A host the command bar would send to, and whether it can take the command now.
struct Receiver {
    enum class Readiness { ready, notReady, noSSH };
    UUID hostID;
    std::string name;
    Readiness readiness = Readiness::notReady;
    friend bool operator==(const Receiver&, const Receiver&) = default;
};

// The visible pane hosts the command goes to: all of them in slot order with broadcast on; otherwise the
// active host when a visible pane shows it, else the first visible pane's host.
std::vector<Receiver> receivers(AppState& state, bool broadcast, const std::optional<UUID>& activeHostID);

// What one Run does: send the trimmed command to the ready hosts, then clear the field or keep it, with an
// optional notice (a localisation key, with `noticeArgument` as its %@).
struct RunPlan {
    std::string command;
    std::vector<UUID> sendTo;
    bool clearsField = false;
    std::optional<std::string> noticeKey;
    std::optional<std::string> noticeArgument;
    friend bool operator==(const RunPlan&, const RunPlan&) = default;
};

inline constexpr std::string_view noticeNoHost = "Niciun panou nu are server: comanda nu a fost trimisă";
inline constexpr std::string_view noticeActiveRDP = "Panoul activ este RDP: comanda nu a fost trimisă";
inline constexpr std::string_view noticeNotReady = "Sesiunea panoului nu este conectată: comanda nu a fost trimisă";
inline constexpr std::string_view noticeNoSSH = "Niciun panou SSH: comanda nu a fost trimisă";
inline constexpr std::string_view noticeNoneReady = "Niciun panou SSH conectat: comanda nu a fost trimisă";
inline constexpr std::string_view noticeSkipped = "Netrimisă la: %@";

RunPlan planRun(std::string_view field, bool broadcast, const std::vector<Receiver>& receivers);

// The status pill of a terminal pane.
struct PaneStatus {
    enum class Look { stream, live, sync };
    Look look = Look::sync;
    std::string text;
    friend bool operator==(const PaneStatus&, const PaneStatus&) = default;
};
PaneStatus paneStatus(bool ready, bool awaitingPrompt);

// The state line of an RDP pane's card, by connection group: a localisation key and its tone.
struct RDPCardStatus {
    enum class Tone { live, settingUp, off, failed };
    std::string textKey;
    Tone tone = Tone::off;
    friend bool operator==(const RDPCardStatus&, const RDPCardStatus&) = default;
};
RDPCardStatus rdpCardStatus(RDPConnectionStatus status);

// "name · address:port" of the RDP card.
std::string rdpCardAddress(const Host& host);
// The kind badge: "● SSH" or "● RDP"; "● SSH" for an empty pane.
std::string kindBadge(const std::optional<Host>& host);
// A host's entry in the pane picker: "name • SSH".
std::string pickerTitle(const Host& host);
// The hosts a pane's picker lists, in catalogue order: a pane showing an SSH host offers SSH hosts only; an
// empty or RDP pane offers every host.
std::vector<Host> pickerHosts(const std::vector<Host>& hosts, const std::optional<Host>& paneHost);
// "user@name" of the status strip.
std::string strip(const Host& host);

}  // namespace split
}  // namespace kestrix
