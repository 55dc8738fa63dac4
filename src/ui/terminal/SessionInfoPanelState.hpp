#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "model/AppRoute.hpp"
#include "model/Host.hpp"
#include "session/TerminalSessionViewModel.hpp"

namespace kestrix {

// "STRM" while a command runs, else the connection state's group: "LIVE", "SYNC", "OFF" or "FAIL".
std::string sshStatusWord(bool isAwaitingPrompt, const SSHConnectionState& state);

// A status tile: its value word is amber when `attention` is set, green otherwise.
struct StatusTile {
    std::string label;
    std::string value;
    bool attention = false;
    friend bool operator==(const StatusTile&, const StatusTile&) = default;
};

// The SSH, HOSTKEY and REC tiles.
std::array<StatusTile, 3> sessionStatusTiles(bool isAwaitingPrompt, const SSHConnectionState& state,
                                             const std::optional<TerminalSessionViewModel::PendingHostKeyState>& pending,
                                             bool isRecordingOn);

// user@address:port, the port in plain digits.
std::string serverAddressLine(const Host& host);

struct QuickAction {
    enum class Kind { sftp, portForward, recordings, connection };
    Kind kind;
    std::string label;  // localisation key
    bool danger = false;
    friend bool operator==(const QuickAction&, const QuickAction&) = default;
};

// The four buttons: SFTP, port forwarding, recordings, then Disconnect while connected or Connect otherwise.
std::vector<QuickAction> quickActions(const SSHConnectionState& state);

// The route a navigating action opens; none for the connection button.
std::optional<AppRoute> quickActionRoute(QuickAction::Kind kind);

// The connection button's press: looks at the state again, disconnects a connected session and forces a new
// connect in every other state.
void toggleSessionConnection(TerminalSessionViewModel& session);

}  // namespace kestrix
