#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.hpp"
#include "shell/TerminalBuffer.hpp"

namespace kestrix {

// How the connection under a shell was lost, as far as reconnecting is concerned.
enum class ConnectionLoss { timeout, readFailed, writeFailed, disconnected, other };

// Status texts a session writes when its shell ends.
struct ShellEndTexts {
    static constexpr std::string_view shellClosed = "Shell-ul remote a închis canalul.";
    // Detail of the disconnected error the reconnect decision is asked with (no final full stop).
    static constexpr std::string_view shellClosedErrorDetail = "Shell-ul remote a închis canalul";
    static constexpr std::string_view closedRightAfterCommand =
        "Serverul remote a închis sesiunea imediat după comandă. Verifică shell-ul utilizatorului, restricțiile "
        "contului sau politicile providerului de hosting.";
    static constexpr std::string_view accountCannotStartShell =
        "Contul remote nu poate porni un shell interactiv. Verifică shell-ul utilizatorului pe server.";
    static constexpr double commandCloseWindowSeconds = 3.0;
};

// A status line for the transcript: a fresh line, its text cut to 16,384 characters and marked.
TerminalBuffer::Line makeShellStatusLine(std::string_view text, TerminalBuffer::Line::Kind kind);

// A disconnect reported within 3 seconds of the last command sent.
bool isDisconnectRightAfterCommand(ConnectionLoss loss, std::optional<Date> lastCommandSentAt, Date now);

std::string suppressingShellCloseLine(std::string_view hostLabel);
std::string suppressingShellFailureLine(std::string_view hostLabel, std::string_view errorDescription);
std::string remoteShellStartupFailedLine(std::string_view hostLabel, std::string_view errorDescription);

}  // namespace kestrix
