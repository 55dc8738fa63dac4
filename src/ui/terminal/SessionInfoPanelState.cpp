#include "ui/terminal/SessionInfoPanelState.hpp"

namespace kestrix {

namespace {

bool isConnected(const SSHConnectionState& state) { return state.stateCase() == SSHConnectionState::Case::connected; }

}  // namespace

std::string sshStatusWord(bool isAwaitingPrompt, const SSHConnectionState& state) {
    using Case = SSHConnectionState::Case;
    if (isAwaitingPrompt) return "STRM";
    switch (state.stateCase()) {
        case Case::connected: return "LIVE";
        case Case::failed: return "FAIL";
        case Case::idle:
        case Case::disconnected: return "OFF";
        default: return "SYNC";
    }
}

std::array<StatusTile, 3> sessionStatusTiles(bool isAwaitingPrompt, const SSHConnectionState& state,
                                             const std::optional<TerminalSessionViewModel::PendingHostKeyState>& pending,
                                             bool isRecordingOn) {
    std::string hostKey = "OK";
    if (pending) hostKey = pending->asChanged() ? "CHG" : "TRUST";
    return {{
        {"SSH", sshStatusWord(isAwaitingPrompt, state), !isConnected(state)},
        {"HOSTKEY", hostKey, pending.has_value()},
        {"REC", isRecordingOn ? "ON" : "OFF", !isRecordingOn},
    }};
}

std::string serverAddressLine(const Host& host) {
    return host.user + "@" + host.address + ":" + std::to_string(host.port);
}

std::vector<QuickAction> quickActions(const SSHConnectionState& state) {
    using Kind = QuickAction::Kind;
    std::vector<QuickAction> actions{
        {Kind::sftp, "📁 SFTP Browse"},
        {Kind::portForward, "🔀 Port Forward"},
        {Kind::recordings, "⏺ Recordings"},
    };
    if (isConnected(state)) {
        actions.push_back({Kind::connection, "⏻ Disconnect", true});
    } else {
        actions.push_back({Kind::connection, "⚡ Connect"});
    }
    return actions;
}

std::optional<AppRoute> quickActionRoute(QuickAction::Kind kind) {
    switch (kind) {
        case QuickAction::Kind::sftp: return AppRoute::sftp;
        case QuickAction::Kind::portForward: return AppRoute::portForward;
        case QuickAction::Kind::recordings: return AppRoute::recordings;
        case QuickAction::Kind::connection: break;
    }
    return std::nullopt;
}

void toggleSessionConnection(TerminalSessionViewModel& session) {
    if (isConnected(session.connectionState())) {
        session.disconnect();
    } else {
        session.connect(true);
    }
}

}  // namespace kestrix
