#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>

#include "automation/MacroStepOutput.hpp"
#include "model/AppLanguage.hpp"
#include "model/Host.hpp"
#include "model/Macro.hpp"
#include "ssh/core/SSHConnectionRequest.hpp"
#include "platform/Date.hpp"
#include "platform/UUID.hpp"
#include "state/AppStateTypes.hpp"
#include "state/Localization.hpp"

namespace kestrix {

class AppState;
class ListOrders;

inline constexpr Macro::Category macroCategories[] = {Macro::Category::ops, Macro::Category::deploy,
                                                      Macro::Category::diagnostic, Macro::Category::security};
inline constexpr Macro::TargetType macroTargetTypes[] = {Macro::TargetType::currentHost, Macro::TargetType::singleHost};

// A localisation format filled in the interface language: the state's localizedFormat.
using MacroTextFormat = std::function<std::string(std::string_view key, const std::vector<LocalizedArgument>&)>;

std::string macroCategoryLabel(Macro::Category category);
std::string macroTargetTypeLabel(Macro::TargetType type);

// One step of the editor's form: every typed value is text, converted only when saved.
struct MacroDraftStep {
    UUID id = UUID::random();
    std::string title;
    std::string command;
    std::string expectedPattern;
    std::string timeout = "15";
    bool continueOnFailure = false;
    std::string successMessage;

    // The saved step, or none when the title or the command is blank.
    std::optional<Macro::Step> toMacroStep() const;

    friend bool operator==(const MacroDraftStep&, const MacroDraftStep&) = default;
};

// The editor's copy of a macro.
struct MacroDraft {
    std::optional<UUID> id;
    std::string name;
    std::string description;
    std::string icon = "🔧";
    Macro::Category category = Macro::Category::ops;
    Macro::TargetType targetType = Macro::TargetType::currentHost;
    std::optional<UUID> targetHostID;
    bool stopOnError = true;
    bool requiresConfirmation = false;
    bool runAsSudo = false;
    std::vector<MacroDraftStep> steps{MacroDraftStep{}};

    static MacroDraft blank(const std::optional<UUID>& targetHostID);
    static MacroDraft fromMacro(const Macro& macro);

    std::vector<Macro::Step> validSteps() const;
    std::string resolvedIcon() const;
    bool canSave() const;
    // A switch to a single host with none chosen picks the first SSH host; the chosen host survives a
    // switch to the active host.
    void changeTargetType(Macro::TargetType type, const std::vector<Host>& sshHosts);
    void addStep() { steps.emplace_back(); }
    // The form keeps at least one step.
    void removeStep(std::size_t index);

    friend bool operator==(const MacroDraft&, const MacroDraft&) = default;
};

// One opening of the editor; a fresh id every time.
struct MacroEditorPresentation {
    UUID id = UUID::random();
    std::optional<UUID> macroID;
    MacroDraft draft;
};

// Trimmed title and command (none when either is blank), blank texts none, a timeout of at least 5 s,
// and the run fields cleared.
std::optional<Macro::Step> makeMacroStep(const Macro::Step& step);

// The draft stored into the list: the macro with the draft's id rebuilt in place (its creation and last
// run kept), else a new macro first. Risky or destructive step commands force the confirmation. Returns
// the stored macro's id, or none (and nothing changes) when the draft cannot run.
std::optional<UUID> storeMacroDraft(std::vector<Macro>& macros, const MacroDraft& draft, Date now);

// Hosts that offer SSH, by name in the locale's order ignoring case.
std::vector<Host> macroSSHHosts(const std::vector<Host>& hosts, const ListOrders& orders);
// The selected SSH host, else the host of the active or of the last terminal tab, else the first SSH host.
std::optional<UUID> defaultMacroTargetHostID(const AppState& state);

std::optional<std::string> macroLastRunCaption(const Macro& macro, const std::string& targetLabel, AppLanguage language,
                                               Date now, const MacroTextFormat& format);
// The card's short line while the macro's run waits for a free connection ("așteaptă conexiune · 10/10").
std::optional<std::string> macroConnectionWaitText(const std::optional<ConnectionSlotWait>& wait, const MacroTextFormat& format);
// The expanded card's full line for the same wait, in place of the run's output.
std::optional<std::string> macroConnectionWaitLine(const std::optional<ConnectionSlotWait>& wait, const MacroTextFormat& format);

enum class MacroRunAction { stop, confirm, run };
MacroRunAction macroRunAction(const Macro& macro);

struct MacroPillStyle {
    std::string text;
    QColor foreground;
    QColor fill;
    QColor stroke;
    friend bool operator==(const MacroPillStyle&, const MacroPillStyle&) = default;
};
MacroPillStyle macroStatusPill(const Macro& macro);
MacroPillStyle macroCategoryPill(Macro::Category category);
MacroPillStyle macroStepsPill(const Macro& macro, const MacroTextFormat& format);
MacroPillStyle macroTargetPill(const std::string& label, bool available);
// The details block's badges: error policy, then confirmation and sudo when set.
std::vector<MacroPillStyle> macroOptionPills(const Macro& macro);

struct MacroStepStyle {
    QColor badgeFill;
    QColor badgeOutline;
    QColor badgeNumber;
    std::string pillText;
    QColor pillTextColour;
    QColor pillFill;
    QColor pillOutline;
    QColor output;
    int outputLines = 5;
};
MacroStepStyle macroStepStyle(Macro::Step::StepState state);

}  // namespace kestrix
