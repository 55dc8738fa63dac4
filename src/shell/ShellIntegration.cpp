#include "shell/ShellIntegration.hpp"

#include <array>
#include <charconv>

#include "platform/Text.hpp"
#include "platform/UUID.hpp"
#include "shell/TerminalControlPolicy.hpp"

namespace kestrix {

namespace {

constexpr char kEscapeByte = '\x1B';

// The hook's lines begin with a space and the first two make the shell leave such lines out of its history
// (bash: HISTCONTROL=ignorespace, the first line deleted again when it was saved; zsh: HIST_IGNORE_SPACE, the
// history continued in a fresh list read from the same file, so the first line is never saved); the last
// line puts the user's settings back.
constexpr std::array<std::string_view, 20> kHookScriptLines{
    R"hook( if [ -n "${ZSH_VERSION:-}" ]; then __kestrix_hf=${HISTFILE:-} __kestrix_his=$options[histignorespace]; setopt histignorespace; [ -n "$__kestrix_hf" ] && HISTFILE= && fc -p "$__kestrix_hf" "$HISTSIZE" "$SAVEHIST"; else __kestrix_hc=${HISTCONTROL-__kestrix_unset}; HISTCONTROL=ignorespace; fi)hook",
    R"hook( case "${BASH_VERSION:+$(HISTTIMEFORMAT= builtin history 1)}" in *__kestrix_hc=*) read -r __kestrix_n __kestrix_rest <<< "$(HISTTIMEFORMAT= builtin history 1)"; history -d "$__kestrix_n"; unset __kestrix_n __kestrix_rest ;; esac)hook",
    // At each prompt the command the shell has just run is reported with its status, as the line editor left
    // it: zsh hands it to preexec; bash reads its newest history entry, reported only when it is a new one.
    // Lines that begin with a space stay unreported, as they stay out of the history; ESC and BEL are dropped
    // so the line cannot end the marker early. Each report carries the session's nonce, kept in a variable no
    // child sees (unexported also under allexport), so output that prints a report of its own is not believed.
    R"hook( __kestrix_rn=@NONCE@; typeset +x __kestrix_rn; __kestrix_report(){ if [ -n "${ZSH_VERSION:-}" ]; then [ -n "${__kestrix_ran:-}" ] || return 0; unset __kestrix_ran; __kestrix_c=$__kestrix_cmd; else __kestrix_h=$(HISTTIMEFORMAT= builtin history 1); [ "${__kestrix_hl+set}" = set ] && [ "$__kestrix_h" != "$__kestrix_hl" ]; __kestrix_n=$?; __kestrix_hl=$__kestrix_h; [ "$__kestrix_n" = 0 ] || return 0; __kestrix_c=${__kestrix_h#"${__kestrix_h%%[^ ]*}"}; __kestrix_c=${__kestrix_c#"${__kestrix_c%%[^0-9]*}"}; __kestrix_c=${__kestrix_c:2}; fi; __kestrix_c=${__kestrix_c//$'\a'/}; __kestrix_c=${__kestrix_c//$'\e'/}; [ -n "$__kestrix_c" ] || return 0; printf '\033]633;E;%s;%s;%s\007' "$__kestrix_rn" "$__kestrix_status" "$__kestrix_c"; })hook",
    R"hook( __kestrix_preexec(){ case ${1:-$3} in ' '*|'') ;; *) __kestrix_cmd=${1:-$3}; __kestrix_ran=1 ;; esac; })hook",
    R"( __kestrix_prompt(){ __kestrix_status=$?; __kestrix_report; printf '\033]633;A\007'; printf '\033]633;D;%s\007' "$__kestrix_status"; })",
    R"( if [ -n "${BASH_VERSION:-}" ]; then)",
    R"(  case ";${PROMPT_COMMAND:-};" in)",
    R"(    *";__kestrix_prompt;"*) ;;)",
    R"(    *) PROMPT_COMMAND="__kestrix_prompt${PROMPT_COMMAND:+;$PROMPT_COMMAND}" ;;)",
    R"(  esac)",
    R"( elif [ -n "${ZSH_VERSION:-}" ]; then)",
    R"(  autoload -Uz add-zsh-hook >/dev/null 2>&1 || true)",
    R"(  __kestrix_precmd_wrapper(){ __kestrix_prompt; })",
    R"(  add-zsh-hook precmd __kestrix_precmd_wrapper >/dev/null 2>&1 || case " ${precmd_functions[*]} " in)",
    R"(    *" __kestrix_precmd_wrapper "*) ;;)",
    R"(    *) precmd_functions+=(__kestrix_precmd_wrapper) ;;)",
    R"(  esac)",
    R"(  add-zsh-hook preexec __kestrix_preexec >/dev/null 2>&1 || preexec_functions+=(__kestrix_preexec))",
    R"( fi)",
    R"hook( if [ -n "${ZSH_VERSION:-}" ]; then [ "$__kestrix_his" = off ] && unsetopt histignorespace; unset __kestrix_his __kestrix_hf; elif [ "$__kestrix_hc" = __kestrix_unset ]; then unset HISTCONTROL; unset __kestrix_hc; else HISTCONTROL=$__kestrix_hc; unset __kestrix_hc; fi)hook",
};

constexpr std::string_view kReportNonceSlot = "@NONCE@";

}  // namespace

// The prompt that follows the hook's line is the first one the hook reports; a marker printed by the hook itself
// would come as a second prompt, after a command typed at the first one had started, and end it early.
// The hook goes to the shell as one line that evaluates the script: its echo is that one line, which names the
// hook's functions and so never reaches the screen, also when the login banner comes between it and the echo
// filter; a return submits it, as Enter does. printf's %b turns \\, \n and \0047 back into a backslash, a line break and a quote.
// Any other shell runs none of it and prints the declined marker with the nonce instead.
std::string shellIntegrationHookScript(std::string_view reportNonce) {
    std::string body;
    for (std::size_t i = 0; i < kHookScriptLines.size(); ++i) {
        if (i > 0) body.push_back('\n');
        body.append(kHookScriptLines[i]);
    }
    body.replace(body.find(kReportNonceSlot), kReportNonceSlot.size(), reportNonce);
    std::string script = " if [ -n \"${BASH_VERSION:-}${ZSH_VERSION:-}\" ]; then eval \"$(printf '%b' '";
    for (const char c : body) {
        if (c == '\\') {
            script.append("\\\\");
        } else if (c == '\n') {
            script.append("\\n");
        } else if (c == '\'') {
            script.append("\\0047");
        } else {
            script.push_back(c);
        }
    }
    script.append("')\"; else printf '\\033]633;N;%s\\007' ");
    script.append(reportNonce);
    script.append("; fi\r");
    return script;
}

std::vector<std::string> shellIntegrationHookScriptEchoLines(std::string_view script) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= script.size()) {
        std::size_t end = script.find('\n', start);
        if (end == std::string_view::npos) end = script.size();
        const std::string_view piece = text::trimmingWhitespaceAndNewlines(script.substr(start, end - start));
        if (!piece.empty()) lines.emplace_back(piece);
        start = end + 1;
    }
    return lines;
}

std::string makeCommandMarkerNonce() {
    std::string nonce;
    for (char c : UUID::random().uuidString()) {
        if (c == '-') continue;
        nonce.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return nonce;
}

namespace {

constexpr std::string_view kProbeNamePrefix = "__kestrix_";

}  // namespace

std::string shellSyntaxProbeLine(std::string_view nonce) {
    std::string text = R"(printf '\033]633;P;%s;%s;%s\007' )";
    text.append(kProbeNamePrefix);
    text.append(nonce);
    text.append(R"( 'a\\b' "a\\b")");
    text.push_back('\r');
    return text;
}

std::optional<ShellSyntax> parseShellSyntaxProbe(std::string_view payload, std::string_view nonce) {
    if (nonce.empty()) return std::nullopt;
    const std::string prefix = "633;P;" + std::string(kProbeNamePrefix) + std::string(nonce) + ";";
    if (!payload.starts_with(prefix)) return std::nullopt;
    const std::string_view quoted = payload.substr(prefix.size());
    if (quoted == R"(a\\b;a\b)") return ShellSyntax::posix;
    if (quoted == R"(a\b;a\b)") return ShellSyntax::fish;
    if (quoted == R"(a\\b;a\\b)") return ShellSyntax::csh;
    return std::nullopt;
}

std::string wrapCommandWithExitMarker(std::string_view command, std::string_view nonce, ShellSyntax syntax) {
    std::string text;
    switch (syntax) {
        case ShellSyntax::posix:
            text = "{ ";
            text.append(command);
            text.append("; }; __kestrix_status=$?; ");
            break;
        case ShellSyntax::fish:
            text = "begin; ";
            text.append(command);
            text.append("; end; set __kestrix_status $status; ");
            break;
        case ShellSyntax::csh:
            text.append(command);
            text.append("; set __kestrix_status = $status; ");
            break;
    }
    text.append("printf '\\033]633;D;%s;%s\\007' '");
    text.append(nonce);
    text.append("' \"$__kestrix_status\"\r");
    return text;
}

std::optional<std::int64_t> parseShellExitStatus(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view digits = text;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parse with the sign so the most negative value fits.
    std::string signedDigits = negative ? "-" + std::string(digits) : std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseCommandDoneMarker(std::string_view payload,
                                                   const std::optional<std::string>& activeCommandMarkerNonce,
                                                   bool hookInstalled) {
    constexpr std::string_view prefix = "633;D;";
    if (!payload.starts_with(prefix)) return std::nullopt;
    std::string_view rest = payload.substr(prefix.size());
    if (activeCommandMarkerNonce) {
        const std::string expected = *activeCommandMarkerNonce + ";";
        if (!rest.starts_with(expected)) return std::nullopt;
        rest.remove_prefix(expected.size());
    } else if (!hookInstalled) {
        return std::nullopt;
    }
    return parseShellExitStatus(rest);
}

bool isReportedCommandMarker(std::string_view payload) { return payload == "633;E" || payload.starts_with("633;E;"); }

std::optional<ShellReportedCommand> parseReportedCommandMarker(std::string_view payload, std::string_view reportNonce) {
    constexpr std::string_view prefix = "633;E;";
    if (reportNonce.empty() || !payload.starts_with(prefix)) return std::nullopt;
    std::string_view rest = payload.substr(prefix.size());
    if (!rest.starts_with(reportNonce) || rest.substr(reportNonce.size(), 1) != ";") return std::nullopt;
    rest.remove_prefix(reportNonce.size() + 1);
    const auto separator = rest.find(';');
    if (separator == std::string_view::npos) return std::nullopt;
    const auto status = parseShellExitStatus(rest.substr(0, separator));
    if (!status) return std::nullopt;
    return ShellReportedCommand{*status, std::string(rest.substr(separator + 1))};
}

ShellIntegrationMarkers ShellIntegrationMarkerExtractor::extractShellIntegrationMarkers(
    std::string_view chunk, const std::optional<std::string>& activeCommandMarkerNonce) {
    ShellIntegrationMarkers result;
    if (pendingLifecycleControlText.empty()) {
        if (chunk.empty()) return result;
        if (chunk.find("\x1B]") == std::string_view::npos && chunk.back() != kEscapeByte) {
            result.text.assign(chunk);
            return result;
        }
    }
    std::string combined = std::move(pendingLifecycleControlText);
    pendingLifecycleControlText.clear();
    combined.append(chunk);
    const std::string_view text = combined;
    result.text.reserve(text.size());

    std::size_t index = 0;
    while (index < text.size()) {
        const std::size_t escape = text.find(kEscapeByte, index);
        if (escape == std::string_view::npos) {
            result.text.append(text.substr(index));
            break;
        }
        result.text.append(text.substr(index, escape - index));
        if (escape + 1 == text.size()) {
            // A lone ESC at the end may begin a marker whose "]" opens the next chunk.
            pendingLifecycleControlText.assign(1, kEscapeByte);
            break;
        }
        if (text[escape + 1] != ']') {
            result.text.push_back(kEscapeByte);
            index = escape + 1;
            continue;
        }
        auto payload = oscPayload(text, escape);
        if (!payload) {
            storePartialControlSequence(text.substr(escape), pendingLifecycleControlText);
            break;
        }
        const bool hookInstalled = !reportNonce.empty();
        if (payload->payload == "633;A" && hookInstalled && !activeCommandMarkerNonce) {
            result.promptStarted = true;
        } else if (auto syntax = parseShellSyntaxProbe(payload->payload, probeNonce)) {
            shellSyntax = syntax;
            probeNonce.clear();
        } else if (!reportNonce.empty() && payload->payload == "633;N;" + reportNonce) {
            result.hookDeclined = true;
            result.hookDeclinedAt = result.text.size();
        } else if (isReportedCommandMarker(payload->payload)) {
            // A report without this session's nonce comes from some other output and is dropped.
            if (auto reported = parseReportedCommandMarker(payload->payload, reportNonce)) {
                result.reportedCommands.push_back(std::move(*reported));
            }
        } else if (auto status = parseCommandDoneMarker(payload->payload, activeCommandMarkerNonce, hookInstalled)) {
            result.exitStatuses.push_back(*status);
        } else {
            result.text.append(text.substr(escape, payload->next - escape));
        }
        index = payload->next;
    }
    return result;
}

std::string shellIntegrationDisabledLine(std::string_view hostLabel) {
    return "shell integration disabled for " + std::string(hostLabel) + "; using prompt heuristics";
}

std::string shellIntegrationInstalledLine(std::string_view hostLabel) {
    return "installed shell integration for " + std::string(hostLabel);
}

std::string shellIntegrationDeclinedLine(std::string_view hostLabel) {
    return "login shell of " + std::string(hostLabel) + " runs no shell integration; using prompt heuristics";
}

std::string shellIntegrationInstallFailedLine(std::string_view hostLabel, std::string_view errorDescription) {
    return "shell integration install failed for " + std::string(hostLabel) + ": " + std::string(errorDescription);
}

}  // namespace kestrix
