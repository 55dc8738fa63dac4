/*
 * Turns a tool's usage text and test answer into the status record, at two depths. The quick check
 * starts at `found` and stays there whichever message it picks. The full check starts at `failed`,
 * goes through the usage text, the safety options and a real test prompt in that order, and
 * reaches `ready` only when the marker comes back. Both share the same usage-text tests.
 */
#include "ai/AICLIHealthCheck.hpp"

#include "ai/AICLIBridgeProvider.hpp"
#include "ai/AIProviderError.hpp"
#include "platform/Text.hpp"

#include <vector>

namespace kestrix {

// The parts are views into this object's own strings, which stay unchanged until they are joined.
// Version "1.2", path "/bin/x" and message "ok" give "1.2 · /bin/x · ok".
std::string AICLIHealthCheckResult::summaryText() const {
    std::vector<std::string_view> parts;
    if (version && !version->empty()) parts.push_back(*version);
    if (executablePath && !executablePath->empty()) parts.push_back(*executablePath);
    parts.push_back(message);
    std::string summary;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) summary += " \u00B7 ";
        summary += parts[i];
    }
    return summary;
}

namespace {

using Bridge = AICLIBridgeProvider;
using State = AICLIHealthCheckResult::State;

// The codex text is lowercased before the search, so "Usage: codex exec" matches; the searched
// text must therefore stay in lower case.
bool nonInteractive(Bridge::Kind kind, std::string_view help) {
    return kind == Bridge::Kind::codex ? text::lowercased(help).find("usage: codex exec") != std::string::npos
                                       : Bridge::helpListsPrintMode(help);
}

bool structuredOutput(Bridge::Kind kind, std::string_view help) {
    return kind == Bridge::Kind::codex ? Bridge::helpListsOutputFile(help)
                                       : text::lowercased(help).find("--output-format") != std::string::npos;
}

AICLIHealthCheckResult resultFor(Bridge::Kind kind, const std::string& executablePath, State state) {
    AICLIHealthCheckResult result;
    result.providerID = Bridge::providerID(kind);
    result.state = state;
    result.executablePath = executablePath;
    return result;
}

}  // namespace

AICLIHealthCheckResult AICLIBridgeProvider::quickHealthCheck(Kind kind, const std::string& executablePath) {
    auto result = resultFor(kind, executablePath, State::found);
    try {
        const auto probe = helpText(kind, executablePath);
        result.version = probe.version;
        result.supportsNonInteractive = nonInteractive(kind, probe.helpText);
        result.supportsStructuredOutput = structuredOutput(kind, probe.helpText);
        const auto missing = missingSafetyOptions(kind, probe.helpText);
        // A missing non-interactive mode is reported ahead of missing safety options, since the
        // message holds just one of them.
        if (!result.supportsNonInteractive) {
            result.message = "CLI gasit, dar modul non-interactiv nu a fost detectat.";
        } else if (!missing.empty()) {
            result.message = missingSafetyOptionsMessage(kind, missing);
        } else {
            result.message = "Mod non-interactiv detectat.";
        }
    } catch (const std::exception&) {
        // When the probe throws, the version is still absent and both support flags are still
        // false.
        result.message = "CLI gasit. Apasa Test pentru verificare completa.";
    }
    return result;
}

AICLIHealthCheckResult AICLIBridgeProvider::runHealthCheck(Kind kind, const std::string& executablePath,
                                                           double timeLimitSeconds) {
    // Starting at `failed` lets each early return below report a failure by filling in the message
    // alone.
    auto result = resultFor(kind, executablePath, State::failed);
    const std::string name(displayName(kind));
    HelpProbe probe;
    try {
        probe = helpText(kind, executablePath);
    } catch (const std::exception& error) {
        result.message = error.what();
        return result;
    }
    result.version = probe.version;
    result.supportsStructuredOutput = structuredOutput(kind, probe.helpText);
    if (!nonInteractive(kind, probe.helpText)) {
        result.message = name + " este gasit, dar nu expune un mod non-interactiv compatibil.";
        return result;
    }
    // A tool that cannot be held to answering only is not sent the test prompt either.
    if (const auto missing = missingSafetyOptions(kind, probe.helpText); !missing.empty()) {
        result.message = missingSafetyOptionsMessage(kind, missing);
        return result;
    }
    std::string answer;
    try {
        answer = runPrompt(kind, executablePath, healthCheckPrompt, providerID(kind), timeLimitSeconds, probe);
    } catch (const std::exception& error) {
        // A failed run takes back what the usage text had suggested, leaving the path and the
        // error message.
        result.version.reset();
        result.supportsStructuredOutput = false;
        result.message = error.what();
        return result;
    }
    // Set only after a real run has answered, even if the marker then turns out to be absent.
    result.supportsNonInteractive = true;
    // A search rather than an equality test, so "Sure: KESTRIX_CLI_OK" passes too.
    if (text::trimmingWhitespaceAndNewlines(answer).find(healthCheckMarker) != std::string_view::npos) {
        result.state = State::ready;
        result.message = name + " raspunde non-interactiv.";
    } else {
        result.message = name + " a raspuns, dar nu a inclus markerul de test.";
    }
    return result;
}

}  // namespace kestrix
