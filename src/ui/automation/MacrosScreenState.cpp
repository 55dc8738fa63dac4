/*
 * Turns macros into editable text drafts and back, and derives the pills, captions and step
 * colours that show a macro and its runs. A saved macro becomes a draft through `fromMacro`, is
 * edited as plain text, and returns through `storeMacroDraft`, which trims, converts and validates
 * before it touches the list. The display functions only read a macro and return values, so they
 * can be called in any order and as often as needed. Nothing here keeps state between calls: the
 * macro list, the current time and the text formatter come in as arguments.
 */
#include "ui/automation/MacrosScreenState.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "automation/MacroStepOutput.hpp"
#include "model/Snippet.hpp"
#include "platform/Text.hpp"
#include "state/AppState.hpp"
#include "state/ListOrders.hpp"
#include "state/Localization.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

const QColor stateLightRed = T::rgb(0xF87171);
// The lower bound is applied when a draft is loaded, when a typed step is converted and again when
// the step is stored, so all three agree on it.
constexpr std::int64_t minimumTimeout = 5;
constexpr std::int64_t defaultTimeout = 15;

// Callers trim first, so a field holding only spaces is stored as absent rather than as an empty
// pattern or message.
std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// A decimal integer with an optional sign and nothing else; none when it does not read or fit.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // `std::from_chars` accepts a leading minus but no plus, so the plus is removed by hand. A
    // second sign is then refused, otherwise "+-5" would read as -5.
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both checks are needed: the error covers text without digits and values too large for 64
    // bits, while the end position catches trailing characters, as in "12s", which would otherwise
    // read as 12.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool offersSSH(const Host& host) {
    const auto kinds = host.effectiveKinds();
    return std::ranges::find(kinds, Host::Kind::ssh) != kinds.end();
}

// Gives none for an unset id, a closed tab, a tab on another route or a tab without a host, so the
// caller can simply move on to its next candidate.
std::optional<UUID> terminalTabHostID(const AppState& state, const std::optional<UUID>& tabID) {
    if (!tabID) return std::nullopt;
    const auto& tabs = state.tabs();
    const auto tab = std::ranges::find_if(tabs, [&](const SessionTab& each) {
        return each.id == *tabID && each.route == AppRoute::terminal;
    });
    return tab == tabs.end() ? std::nullopt : tab->hostID;
}

}  // namespace

std::string macroCategoryLabel(Macro::Category category) {
    switch (category) {
    case Macro::Category::ops: return "Ops";
    case Macro::Category::deploy: return "Deploy";
    case Macro::Category::diagnostic: return "Diagnostic";
    case Macro::Category::security: return "Audit";
    }
    // Reached only by a value outside the enumeration, for example one cast from an integer; it
    // then reads like the default category.
    return "Ops";
}

std::string macroTargetTypeLabel(Macro::TargetType type) {
    return type == Macro::TargetType::singleHost ? "Single host" : "Host activ";
}

// The id is carried over, so a step keeps its identity through an edit. The step's run fields are
// not set here and keep the defaults of a new step.
std::optional<Macro::Step> MacroDraftStep::toMacroStep() const {
    auto stepTitle = text::trimmed(title);
    auto stepCommand = text::trimmed(command);
    if (stepTitle.empty() || stepCommand.empty()) return std::nullopt;
    Macro::Step step;
    step.id = id;
    step.title = std::move(stepTitle);
    step.command = std::move(stepCommand);
    step.expectedPattern = nonEmpty(text::trimmed(expectedPattern));
    step.successMessage = nonEmpty(text::trimmed(successMessage));
    // Unreadable text and small numbers are treated differently: "" or "abc" gives the default 15,
    // whereas "3" or "-20" is read as a number and then raised to 5 by the next line.
    const auto seconds = decimalInteger(text::trimmed(timeout)).value_or(defaultTimeout);
    step.timeout = std::max(seconds, minimumTimeout);
    step.continueOnFailure = continueOnFailure;
    return step;
}

// The draft's id stays unset, which is what makes `storeMacroDraft` insert a new macro instead of
// rebuilding one.
MacroDraft MacroDraft::blank(const std::optional<UUID>& targetHostID) {
    MacroDraft draft;
    draft.targetHostID = targetHostID;
    return draft;
}

MacroDraft MacroDraft::fromMacro(const Macro& macro) {
    MacroDraft draft;
    draft.id = macro.id;
    draft.name = macro.name;
    draft.description = macro.description;
    draft.icon = macro.icon;
    draft.category = macro.category;
    draft.targetType = macro.targetType;
    // A draft holds a single target, so the first host of the list is taken; an empty list leaves
    // the target unchosen.
    draft.targetHostID = macro.targetHostIDs.empty() ? std::nullopt : std::optional<UUID>(macro.targetHostIDs.front());
    draft.stopOnError = macro.stopOnError;
    draft.requiresConfirmation = macro.requiresConfirmation;
    draft.runAsSudo = macro.runAsSudo;
    // A new draft already contains one blank step. Without this clear, it would stay in front of
    // the macro's own steps.
    draft.steps.clear();
    for (const auto& step : macro.steps) {
        MacroDraftStep each;
        each.id = step.id;
        each.title = step.title;
        each.command = step.command;
        each.expectedPattern = step.expectedPattern.value_or("");
        // The field shows the value that a save would store: a macro holding 2 opens with "5".
        each.timeout = std::to_string(std::max(step.timeout, minimumTimeout));
        each.continueOnFailure = step.continueOnFailure;
        each.successMessage = step.successMessage.value_or("");
        draft.steps.push_back(std::move(each));
    }
    // The form needs at least one step to show, so a macro without steps gets a blank one.
    if (draft.steps.empty()) draft.steps.emplace_back();
    return draft;
}

// Steps with a blank title or command are left out without notice and the rest keep their order,
// so a half-filled step does not block saving as long as another one is complete.
std::vector<Macro::Step> MacroDraft::validSteps() const {
    std::vector<Macro::Step> valid;
    for (const auto& step : steps) {
        if (auto saved = step.toMacroStep()) valid.push_back(std::move(*saved));
    }
    return valid;
}

std::string MacroDraft::resolvedIcon() const {
    auto text = text::trimmed(icon);
    return text.empty() ? "🔧" : text;
}

// These conditions mirror the refusal in `storeMacroDraft`; change both together, or the form
// could offer a save that stores nothing.
bool MacroDraft::canSave() const {
    if (text::trimmed(name).empty() || validSteps().empty()) return false;
    return targetType == Macro::TargetType::currentHost || targetHostID.has_value();
}

void MacroDraft::changeTargetType(Macro::TargetType type, const std::vector<Host>& sshHosts) {
    if (type == targetType) return;
    targetType = type;
    // With no SSH hosts the target stays unset, and `canSave` remains false until one is chosen.
    if (type == Macro::TargetType::singleHost && !targetHostID && !sshHosts.empty()) targetHostID = sshHosts.front().id;
}

void MacroDraft::removeStep(std::size_t index) {
    if (steps.size() < 2 || index >= steps.size()) return;
    steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(index));
}

// Builds a fresh step and copies only the fields that define it, so results from an earlier run
// cannot travel into the stored macro.
std::optional<Macro::Step> makeMacroStep(const Macro::Step& step) {
    auto title = text::trimmed(step.title);
    auto command = text::trimmed(step.command);
    if (title.empty() || command.empty()) return std::nullopt;
    Macro::Step made;
    made.id = step.id;
    made.title = std::move(title);
    made.command = std::move(command);
    if (step.expectedPattern) made.expectedPattern = nonEmpty(text::trimmed(*step.expectedPattern));
    if (step.successMessage) made.successMessage = nonEmpty(text::trimmed(*step.successMessage));
    made.timeout = std::max(step.timeout, minimumTimeout);
    made.continueOnFailure = step.continueOnFailure;
    return made;
}

std::optional<UUID> storeMacroDraft(std::vector<Macro>& macros, const MacroDraft& draft, Date now) {
    const auto name = text::trimmed(draft.name);
    const auto description = text::trimmed(draft.description);
    auto icon = text::trimmed(draft.resolvedIcon());
    if (icon.empty()) icon = "🔧";
    std::vector<Macro::Step> steps;
    for (const auto& step : draft.validSteps()) {
        if (auto made = makeMacroStep(step)) steps.push_back(std::move(*made));
    }
    std::vector<UUID> targetHostIDs;
    // The host is written only for a single-host macro. A draft switched to the active host still
    // remembers its host while open, but saving it stores an empty list.
    if (draft.targetType == Macro::TargetType::singleHost && draft.targetHostID) targetHostIDs.push_back(*draft.targetHostID);
    // Checks the trimmed steps that will really be stored, so a risky command in an incomplete
    // step does not count.
    const bool risky = std::ranges::any_of(steps, [](const Macro::Step& step) {
        return Snippet::classifyRisk(step.command, false) != SnippetRiskLevel::safe;
    });
    // Every refusal happens before the list is touched, so a caller that gets none still has its
    // macros unchanged.
    if (name.empty() || steps.empty() || (draft.targetType == Macro::TargetType::singleHost && targetHostIDs.empty())) {
        return std::nullopt;
    }
    const auto fill = [&](Macro& macro) {
        macro.name = name;
        macro.description = description;
        macro.icon = icon;
        macro.category = draft.category;
        macro.targetType = draft.targetType;
        macro.targetHostIDs = targetHostIDs;
        macro.steps = steps;
        macro.stopOnError = draft.stopOnError;
        // Clearing the option has no effect while a step is risky. The forced value is stored like
        // a chosen one, so it comes back set in the next draft even after the risky command is
        // gone, until it is cleared there.
        macro.requiresConfirmation = risky || draft.requiresConfirmation;
        macro.runAsSudo = draft.runAsSudo;
        macro.updatedAt = now;
    };
    // An id that is no longer in the list, such as that of a macro deleted while its editor was
    // open, falls through to the insertion below and gets a new id.
    if (draft.id) {
        const auto existing = std::ranges::find(macros, *draft.id, &Macro::id);
        if (existing != macros.end()) {
            fill(*existing);
            return existing->id;
        }
    }
    Macro macro;
    macro.id = UUID::random();
    macro.createdAt = now;
    fill(macro);
    macros.insert(macros.begin(), macro);
    return macro.id;
}

std::vector<Host> macroSSHHosts(const std::vector<Host>& hosts, const ListOrders& orders) {
    std::vector<Host> ssh;
    std::ranges::copy_if(hosts, std::back_inserter(ssh), offersSSH);
    // The sort is stable, so hosts whose names compare equal keep their order from the input.
    std::ranges::stable_sort(ssh, [&](const Host& a, const Host& b) { return orders.textBefore(a.name, b.name); });
    return ssh;
}

std::optional<UUID> defaultMacroTargetHostID(const AppState& state) {
    if (const auto selected = state.selectedHost(); selected && offersSSH(*selected)) return selected->id;
    if (auto host = terminalTabHostID(state, state.activeTabID())) return host;
    if (auto host = terminalTabHostID(state, state.lastTerminalTabID())) return host;
    const auto hosts = macroSSHHosts(state.hosts(), state.listOrders());
    if (!hosts.empty()) return hosts.front().id;
    return std::nullopt;
}

std::optional<std::string> macroLastRunCaption(const Macro& macro, const std::string& targetLabel, AppLanguage language,
                                               Date now, const MacroTextFormat& format) {
    if (!macro.lastRun) return std::nullopt;
    const auto& run = *macro.lastRun;
    // A running macro has no end to report, so it shows where it runs: the host name recorded with
    // the run, or the target's label when none was recorded.
    if (run.status == Macro::RunStatus::running) return format("Ruleaza pe %@", {run.hostName.value_or(targetLabel)});
    std::vector<std::string> parts;
    // A run that ended a moment ago never reads as one in the future.
    if (run.finishedAt) parts.push_back(Localization::relativeTimeText(language, std::min(*run.finishedAt, now), now));
    // A duration of zero or less is left out, so such a run shows just its relative end time,
    // without a separator.
    if (run.duration && *run.duration > 0) parts.push_back(macroDurationText(*run.duration));
    if (parts.empty()) return std::nullopt;
    std::string caption = parts.front();
    for (std::size_t index = 1; index < parts.size(); ++index) caption += " · " + parts[index];
    return caption;
}

std::optional<std::string> macroConnectionWaitText(const std::optional<ConnectionSlotWait>& wait, const MacroTextFormat& format) {
    if (!wait) return std::nullopt;
    return format("connectionLimit.waitingShort", {static_cast<std::int64_t>(wait->inUse), static_cast<std::int64_t>(wait->limit)});
}

std::optional<std::string> macroConnectionWaitLine(const std::optional<ConnectionSlotWait>& wait, const MacroTextFormat& format) {
    if (!wait) return std::nullopt;
    return format("connectionLimit.waiting", {static_cast<std::int64_t>(wait->inUse), static_cast<std::int64_t>(wait->limit)});
}

MacroRunAction macroRunAction(const Macro& macro) {
    // Tested before the confirmation flag, so stopping a macro never asks first, even when
    // starting it does.
    if (macro.isRunning()) return MacroRunAction::stop;
    return macro.requiresConfirmation ? MacroRunAction::confirm : MacroRunAction::run;
}

MacroPillStyle macroStatusPill(const Macro& macro) {
    const auto status = macro.lastRun ? macro.lastRun->status : Macro::RunStatus::idle;
    // Either sign of a run is enough, so the pill already reads as running when `isRunning` says
    // so but the last run's status does not.
    if (macro.isRunning() || status == Macro::RunStatus::running) {
        return {"RUNNING", T::amber, T::amberTint, T::withAlpha(T::amber, 0.30)};
    }
    switch (status) {
    case Macro::RunStatus::success: return {"SUCCESS", T::greenLight, T::greenTint, T::withAlpha(T::green, 0.30)};
    case Macro::RunStatus::failed: return {"FAILED", stateLightRed, T::redTint, T::withAlpha(T::red, 0.30)};
    case Macro::RunStatus::cancelled: return {"STOPPED", T::textSecondary, T::surfaceActive, T::borderStrong};
    case Macro::RunStatus::idle:
    case Macro::RunStatus::running: break;
    }
    return {"NEVER RUN", T::textMuted, T::surfaceRaised, T::border};
}

MacroPillStyle macroCategoryPill(Macro::Category category) {
    return {QString::fromStdString(macroCategoryLabel(category)).toUpper().toStdString(), T::textMuted, T::surfaceActive,
            T::border};
}

MacroPillStyle macroStepsPill(const Macro& macro, const MacroTextFormat& format) {
    const auto count = static_cast<std::int64_t>(macro.steps.size());
    return {format("%lld pasi", {count}), T::textSecondary, T::surfaceRaised, T::border};
}

MacroPillStyle macroTargetPill(const std::string& label, bool available) {
    if (available) return {label, T::accentLight(), T::withAlpha(T::accent(), 0.11), T::withAlpha(T::accent(), 0.28)};
    return {label, stateLightRed, T::redTint, T::withAlpha(T::red, 0.28)};
}

std::vector<MacroPillStyle> macroOptionPills(const Macro& macro) {
    // The error policy always contributes one badge, so the list is never empty and holds at most
    // three.
    std::vector<MacroPillStyle> pills;
    if (macro.stopOnError) {
        pills.push_back({"Stop on error", T::amber, T::amberTint, T::withAlpha(T::amber, 0.30)});
    } else {
        pills.push_back({"Continue on error", T::textSecondary, T::surfaceRaised, T::border});
    }
    if (macro.requiresConfirmation) pills.push_back({"Confirmare", stateLightRed, T::redTint, T::withAlpha(T::red, 0.28)});
    if (macro.runAsSudo) pills.push_back({"sudo", T::amber, T::amberTint, T::withAlpha(T::amber, 0.28)});
    return pills;
}

MacroStepStyle macroStepStyle(Macro::Step::StepState state) {
    using State = Macro::Step::StepState;
    // The values fill `MacroStepStyle` by position, and several neighbouring ones are colours, so
    // a swapped pair would still compile. Keep them in the order of the struct: badge fill,
    // outline and number, pill text, its colour, fill and outline, then output colour and line
    // count.
    switch (state) {
    case State::running:
        return {T::amber, T::amber, T::black(1), "Running", T::black(1), T::amber, T::amber, T::amber, 4};
    case State::success:
        return {T::green, T::green, T::white(1), "Success", T::white(1), T::green, T::green, T::greenLight, 5};
    case State::failed: return {T::red, T::red, T::white(1), "Failed", T::white(1), T::red, T::red, stateLightRed, 5};
    case State::skipped:
        return {T::surfaceActive, T::borderStrong, T::textSecondary, "Skipped", T::textSecondary, T::surfaceActive,
                T::borderStrong, T::textMuted, 5};
    case State::pending: break;
    }
    // Pending also serves as the fallback for a value outside the enumeration.
    return {T::surfaceRaised, T::border, T::textMuted, "Pending", T::textMuted, T::surfaceRaised, T::border, T::textMuted, 5};
}

}  // namespace kestrix
