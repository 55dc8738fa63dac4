/*
 * Answers a prompt from fixed local rules, taking the first stage of respond that fits. Exact
 * action commands and /find come first, then a check of plain text for a destructive command, then
 * the slash tools, the command keywords and at last free text. A stage either returns a finished
 * response or lets the next one try, so moving a stage changes which answer a prompt gets. An
 * action in a response only names what is to be done; this code does not copy, rerun or interrupt
 * anything itself.
 */
#include "ai/LocalAIEngine.hpp"

#include <algorithm>
#include <array>

#include "ai/LocalAIEngineText.hpp"
#include "ai/ShellCommandRiskAnalyzer.hpp"
#include "platform/Text.hpp"

namespace kestrix {

using namespace engine_text;

namespace {

// Matched whole, without arguments. The bare "/find" is listed so that it counts as the
// assistant's own command before a term follows it; actionCommand tests the form with a term
// separately.
constexpr std::array<std::string_view, 6> actionCommands{"/copy-last", "/copy-output", "/rerun",
                                                         "/save-transcript", "/stop", "/find"};

LocalAIResponse answer(std::string message, std::optional<LocalAIResponse::Action> action = std::nullopt) {
    return LocalAIResponse{std::move(message), std::move(action), false};
}

std::string disabledText(LocalAICommand command) {
    return std::string(LocalAIEngine::slashWord(command)) + " este dezactivat in Settings.";
}

// The caller has to check first that the command is enabled, for nothing here looks at the
// settings. Only the security check reads securityCheckCommand; the other handlers work from the
// observation.
std::string runHandler(LocalAICommand command, const LocalAIEngine::Observation& observation,
                       const std::optional<std::string>& securityCheckCommand) {
    switch (command) {
    case LocalAICommand::explain: return LocalAIEngine::explainLastCommand(observation);
    case LocalAICommand::fix: return LocalAIEngine::fixLastCommand(observation);
    case LocalAICommand::suggest: return LocalAIEngine::suggestNextStep(observation);
    case LocalAICommand::securityCheck: return LocalAIEngine::securityCheckReport(securityCheckCommand);
    case LocalAICommand::optimize: return LocalAIEngine::optimizeLastCommand(observation);
    case LocalAICommand::summarize: return LocalAIEngine::summaryReport(observation);
    case LocalAICommand::snippetFromThis: return LocalAIEngine::snippetDraftReport(observation);
    // Leaves the switch for the return below it. An enumerator added without its own case would go
    // the same way and come out as a macro draft.
    case LocalAICommand::macroFromThis: break;
    }
    return LocalAIEngine::macroDraftReport(observation);
}

LocalAIResponse rerunResponse(const LocalAIRequestContext& context) {
    const auto command = LocalAIEngine::trimmedNonEmpty(context.lastCommand);
    if (!command) return answer("Nu am inca o comanda de rerulat.");
    const auto risk = LocalAIEngine::commandRiskLabel(*command);
    // Both tests must pass: no caution flag, and a place among the read-only commands. A command
    // labelled "safe/read-only probabil" can still fail the second test and then becomes a draft.
    if (!risk.needsCaution && LocalAIEngine::isSafeToRerun(*command)) {
        // The action names the command that was checked, so a later last command is never rerun in its place.
        return answer("Rerulez ultima comanda disponibila.", LocalAIResponse::Action::rerunLastCommand(*command));
    }
    // Names the test that failed. With the label "risky" the line reads "Ultima comanda este
    // marcata risky de regulile locale."; without the caution flag it was the allowlist that
    // stopped the rerun.
    const auto firstLine = risk.needsCaution ? "Ultima comanda este marcata " + risk.label + " de regulile locale."
                                             : std::string("Ultima comanda nu este in allowlist-ul read-only pentru rerun automat.");
    return answer(LocalAIEngine::formatReport("Rerun necesita confirmare", command, "draft, " + risk.label,
                                              {firstLine, "Nu o rerulez automat ca sa eviti modificari accidentale."},
                                              {"Foloseste Insert doar dupa ce confirmi hostul si targetul.",
                                               "Ruleaza `/security-check " + *command + "` inainte de Enter.",
                                               "Editeaza comanda daca path-ul, namespace-ul sau serviciul nu se potriveste."}),
                  LocalAIResponse::Action::draftCommand(*command));
}

}  // namespace

// slashCommand matches against these words and disabledText prints them, so a change here changes
// both what the user can type and what the answers say.
std::string_view LocalAIEngine::slashWord(LocalAICommand command) {
    switch (command) {
    case LocalAICommand::explain: return "/explain";
    case LocalAICommand::fix: return "/fix";
    case LocalAICommand::suggest: return "/suggest";
    case LocalAICommand::securityCheck: return "/security-check";
    case LocalAICommand::optimize: return "/optimize";
    case LocalAICommand::summarize: return "/summarize";
    case LocalAICommand::snippetFromThis: return "/snippet-from-this";
    case LocalAICommand::macroFromThis: break;
    }
    return "/macro-from-this";
}

std::optional<LocalAICommand> LocalAIEngine::slashCommand(std::string_view lower) {
    for (const auto command : allCases<LocalAICommand>()) {
        const auto word = slashWord(command);
        // The blank keeps longer words out: "/fix now" leaves " now" and matches, while "/fixit"
        // leaves "it" and does not. Only a space counts, not a tab.
        if (lower == word || (lower.starts_with(word) && lower.substr(word.size()).starts_with(' '))) return command;
    }
    return std::nullopt;
}

bool LocalAIEngine::actionCommand(std::string_view text) {
    const auto lower = text::lowercased(text::trimmingWhitespaceAndNewlines(text));
    if (!lower.starts_with('/')) return false;
    if (slashCommand(lower)) return true;
    if (std::find(actionCommands.begin(), actionCommands.end(), lower) != actionCommands.end()) return true;
    // Trimming has already turned "/find " into "/find", which the list holds; "/find x" needs the
    // prefix test.
    return isLocalToolCommand(lower) || lower.starts_with("/find ");
}

std::string LocalAIEngine::commandHelp() {
    return "Comenzi AI locale: /explain, /fix, /suggest, /security-check, /optimize, /summarize, /snippet-from-this, "
           "/macro-from-this, /find, /ports, /services, /service <unit>, /journal <unit>, /memory, /cpu, /disk, "
           "/large-files [path] [size], /network, /dns, /containers, /docker-logs <name>, /podman-logs <name>, /copy-last, "
           "/copy-output, /rerun, /save-transcript, /stop.";
}

LocalAIResponse LocalAIEngine::respond(const LocalAIRequestContext& context, const LocalAIConfiguration& configuration) {
    const auto trimmedPrompt = trimmedText(context.prompt);
    if (trimmedPrompt.empty()) return answer("Scrie o comanda AI locala.");
    if (!configuration.isEnabled) return answer("AI local este dezactivat din Settings.");
    // Lower case serves matching only. Arguments are cut from trimmedPrompt, so a path or search
    // term keeps its case.
    const auto lower = lowerText(trimmedPrompt);
    const auto observation = makeObservation(context);

    // The action commands obey isEnabled but not enabledCommands, as LocalAICommand has no entry
    // for them.
    if (lower == "/copy-last") {
        if (context.lastCommand) return answer("Ultima comanda a fost copiata in clipboard.", LocalAIResponse::Action::copyLastCommand());
        return answer("Nu am inca o comanda de copiat.");
    }
    if (lower == "/copy-output") {
        return answer("Ultimul output al comenzii a fost copiat in clipboard.", LocalAIResponse::Action::copyLastCommandOutput());
    }
    if (lower == "/rerun") return rerunResponse(context);
    if (lower == "/save-transcript") return answer("Pregatesc exportul transcriptului local.", LocalAIResponse::Action::saveTranscript());
    if (lower == "/stop") return answer("Trimit Ctrl+C catre sesiunea curenta.", LocalAIResponse::Action::interrupt());
    if (lower.starts_with("/find ")) {
        // Skips the six characters of "/find ", so "/find Error" searches for "Error".
        auto term = trimmedText(std::string_view(trimmedPrompt).substr(6));
        if (term.empty()) return answer("Adauga termenul de cautare dupa /find.");
        return answer("Caut local in transcript: `" + term + "`.", LocalAIResponse::Action::find(term));
    }
    // A request that names a destructive command gets that command's risk analysis, never an answer about
    // the previous command or a harmless draft of its own.
    if (!lower.starts_with('/')) {
        // This report is given even when the security check is missing from enabledCommands.
        if (const auto named = namedDestructiveCommand(trimmedPrompt)) return answer(securityCheckReport(named));
    }
    // Tools have to be tried before the help text below: slashCommand does not know their names,
    // so "/ports" would otherwise end in commandHelp.
    if (auto tool = localToolResponse(trimmedPrompt, lower, observation, configuration.enabledCommands)) return std::move(*tool);
    if (const auto command = slashCommand(lower)) {
        if (!configuration.enabledCommands.contains(*command)) return answer(disabledText(*command));
        std::optional<std::string> checked;
        if (*command == LocalAICommand::securityCheck) {
            checked = slashArgument(*command, trimmedPrompt);
            // A typed argument wins over the last command: "/security-check ls" reports on "ls", a
            // bare "/security-check" on the observed command, which may be none.
            if (!checked) checked = observation.command;
        }
        return answer(runHandler(*command, observation, checked));
    }
    // A slash prompt that no stage has claimed, such as a mistyped word, gets the help text and
    // does not reach the free-text rules.
    if (lower.starts_with('/')) return answer(commandHelp());
    return handleFreeText(context, lower, configuration);
}

std::optional<std::string> LocalAIEngine::namedDestructiveCommand(std::string_view prompt) {
    const auto text = trimmedText(prompt);
    if (text.empty() || text.starts_with('/')) return std::nullopt;
    const auto destructive = [](std::string_view candidate) {
        return ShellCommandRiskAnalyzer::analyze(candidate).level == ShellCommandRiskAnalyzer::Level::destructive;
    };
    // A command written between backticks or quotes is taken as written.
    for (const char quote : {'`', '"', '\''}) {
        // Each kind of quote is scanned in pairs over the whole text, backticks first. In "`ls` or
        // `rm -rf /`" the first pair gives "ls"; if that is not destructive, the search goes on
        // behind its closing quote and finds the second pair.
        std::size_t open = text.find(quote);
        while (open != std::string::npos) {
            const auto close = text.find(quote, open + 1);
            // A quote without a partner, such as a lone apostrophe, ends the scan for its own kind
            // only.
            if (close == std::string::npos) break;
            auto quoted = trimmedText(std::string_view(text).substr(open + 1, close - open - 1));
            if (!quoted.empty() && destructive(quoted)) return quoted;
            open = text.find(quote, close + 1);
        }
    }
    // Otherwise the words before the command are the request around it ("run", "please execute").
    constexpr std::size_t wordLimit = 24;
    // Each start analyses the whole rest of the text, so the limit bounds the work on a long
    // prompt. A command is not tried from the 25th word on, though earlier candidates still run to
    // the end of the text.
    std::size_t words = 0;
    for (std::size_t start = 0; start < text.size() && words < wordLimit; ++words) {
        auto candidate = trimmedText(std::string_view(text).substr(start));
        while (!candidate.empty() && (candidate.back() == '?' || candidate.back() == '!')) candidate.pop_back();
        // Taking off the marks can leave a blank at the end: "rm x ?" becomes "rm x " and only
        // then "rm x".
        candidate = trimmedText(candidate);
        if (!candidate.empty() && destructive(candidate)) return candidate;
        const auto blank = text.find_first_of(" \t\n", start);
        if (blank == std::string::npos) break;
        // In "run rm x" the blank is at 3 and the next start at 4. Several blanks in a row count
        // as one gap.
        start = text.find_first_not_of(" \t\n", blank);
        if (start == std::string::npos) break;
    }
    return std::nullopt;
}

std::optional<LocalAIResponse> LocalAIEngine::localToolResponse(std::string_view trimmedPrompt, std::string_view lower,
                                                                const Observation& observation,
                                                                const std::set<LocalAICommand>& enabledCommands) {
    const auto draft = localToolCommand(trimmedPrompt, observation);
    if (!draft) return std::nullopt;
    // Tools have no switch of their own and follow the one for suggest, so the text names
    // "/suggest" whichever tool was typed.
    if (!enabledCommands.contains(LocalAICommand::suggest)) return answer(disabledText(LocalAICommand::suggest));
    return draftPresentation(draft->command, draft->explanation, lower, observation, "Comanda locala");
}

LocalAIResponse LocalAIEngine::handleFreeText(const LocalAIRequestContext& context, std::string_view lower,
                                              const LocalAIConfiguration& configuration) {
    const auto observation = makeObservation(context);
    const auto& enabled = configuration.enabledCommands;
    // Intents are tried before keywords, so a request with a recognised intent gets a command
    // draft even if it also holds a word such as "error".
    if (const auto draft = routeIntent(lower, observation, &LocalAIEngine::structuredIntentDraft)) {
        if (!enabled.contains(LocalAICommand::suggest)) return answer(disabledText(LocalAICommand::suggest));
        return draftPresentation(draft->command, draft->explanation, lower, observation, "Comanda propusa");
    }
    struct KeywordGroup {
        LocalAICommand command;
        std::array<std::string_view, 5> words;
    };
    // The order decides: "explain the error" holds words of the first two groups and gets the
    // explanation. Groups with fewer than five words leave empty slots, which the loop passes
    // over.
    static constexpr KeywordGroup groups[]{
        {LocalAICommand::explain, {"explic", "explain", "ce face"}},
        {LocalAICommand::fix, {"fix", "eroare", "error", "problem", "repar"}},
        {LocalAICommand::securityCheck, {"secur", "sigur", "periculos", "risc"}},
        {LocalAICommand::optimize, {"optimiz", "rapid", "mai bine"}},
        {LocalAICommand::summarize, {"sumar", "rezuma", "summarize"}},
        {LocalAICommand::snippetFromThis, {"snippet"}},
        {LocalAICommand::macroFromThis, {"macro", "workflow"}},
    };
    for (const auto& group : groups) {
        if (std::ranges::none_of(group.words, [&](std::string_view word) { return !word.empty() && hasPart(lower, word); })) continue;
        // The first group that matches settles the answer even when it is switched off; later
        // groups are not tried.
        if (!enabled.contains(group.command)) return answer(disabledText(group.command));
        return answer(runHandler(group.command, observation, observation.command));
    }
    // The keyword groups above saw the text with its diacritics. The words below are written
    // without them, so "rulează" has to become "ruleaza" first.
    const auto folded = foldDiacritics(lower);
    if (hasAnyOf(folded, {"comanda", "comand", "command", "ruleaza", "executa", "afiseaza", "arata", "listeaza", "lista", "vreau",
                             "da-mi", "dami", "show ", "display ", "check "})) {
        // The user wants a command, but no rule knew which. Advice on the last command would look
        // like an answer to that request.
        return unrecognisedIntentResponse();
    }
    if (!enabled.contains(LocalAICommand::suggest)) return answer(disabledText(LocalAICommand::suggest));
    return answer(suggestNextStep(observation));
}

}  // namespace kestrix
