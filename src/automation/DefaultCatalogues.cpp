/*
 * Builds the starting snippet and macro libraries from tables written in code. Helpers fill in
 * what the tables leave out: a random identifier for each entry and step, the creation time shared
 * by one call and, for snippets, two flags derived from the command text. The macro descriptions
 * are named constants because the same texts fill the table and let a stored description be
 * recognised later.
 */
#include "automation/DefaultCatalogues.hpp"

#include <optional>
#include <string>

#include "platform/Text.hpp"

namespace kestrix {

namespace {

using Kind = Snippet::HostKind;
using SnippetCategory = Snippet::Category;

// Trims the command before deriving the flags, so they judge exactly the text that is stored.
Snippet builtInSnippet(std::string_view title, std::string_view command, SnippetCategory category,
                       std::vector<Kind> kinds, Date now, bool favorite = false) {
    Snippet snippet;
    snippet.id = UUID::random();
    snippet.title = text::trimmed(title);
    snippet.command = text::trimmed(command);
    snippet.category = category;
    snippet.isFavorite = favorite;
    // Each risk level other than safe makes the snippet ask before it runs.
    snippet.requiresConfirmation = Snippet::classifyRisk(snippet.command, false) != SnippetRiskLevel::safe;
    // Looks only at the start of the command: "sudo systemctl restart nginx" sets the flag, a sudo
    // further along a pipeline would not.
    snippet.requiresSudo = snippet.command.starts_with("sudo ");
    snippet.supportedHostKinds = std::move(kinds);
    snippet.createdAt = now;
    snippet.updatedAt = now;
    return snippet;
}

// The timeout is in seconds. With continueOnFailure the run goes on after this step fails, even in
// a macro that stops on errors.
Macro::Step builtInStep(std::string title, std::string command, std::optional<std::string> expectedPattern,
                        std::int64_t timeout, bool continueOnFailure) {
    Macro::Step step;
    step.id = UUID::random();
    step.title = std::move(title);
    step.command = std::move(command);
    step.expectedPattern = std::move(expectedPattern);
    step.timeout = timeout;
    step.continueOnFailure = continueOnFailure;
    return step;
}

// Each built-in macro targets the current host, so the host is chosen when a run starts and no
// host id is stored. Calls pass three plain booleans in a row: stopOnError, requiresConfirmation,
// runAsSudo; keep that order.
Macro builtInMacro(std::string name, std::string description, std::string icon, Macro::Category category, bool stopOnError,
                   bool requiresConfirmation, bool runAsSudo, std::vector<Macro::Step> steps, Date now) {
    Macro macro;
    macro.id = UUID::random();
    macro.name = std::move(name);
    macro.description = std::move(description);
    macro.icon = std::move(icon);
    macro.category = category;
    macro.targetType = Macro::TargetType::currentHost;
    macro.steps = std::move(steps);
    macro.stopOnError = stopOnError;
    macro.requiresConfirmation = requiresConfirmation;
    macro.runAsSudo = runAsSudo;
    macro.createdAt = now;
    macro.updatedAt = now;
    return macro;
}

// Changing one of these texts means that a macro saved with the earlier wording is no longer
// recognised as built in.
constexpr std::string_view healthCheckDescription = "Probe rapide pentru uptime, memorie, disk si servicii.";
constexpr std::string_view restartServiceDescription = "Restart controlat pentru serviciul aplicatiei curente.";
constexpr std::string_view dockerAuditDescription = "Stare containere, consum si porturi expuse pe hostul curent.";

}  // namespace

// Compares whole texts, so a description edited by a single character counts as the user's own.
bool isBuiltInMacroDescription(std::string_view description) {
    return description == healthCheckDescription || description == restartServiceDescription ||
           description == dockerAuditDescription;
}

std::vector<Snippet> defaultSnippetCatalogue() {
    const auto now = Date::now();
    // The raw string in the container listing keeps \t as two characters, which docker's own
    // format turns into a tab.
    return {
        builtInSnippet("Check disk usage", "df -h", SnippetCategory::system, {Kind::linux}, now),
        builtInSnippet("Check memory", "free -h", SnippetCategory::system, {Kind::linux}, now),
        builtInSnippet("Check uptime", "uptime", SnippetCategory::system, {Kind::linux}, now),
        builtInSnippet("Failed services", "systemctl list-units --state=failed", SnippetCategory::services, {Kind::linux}, now),
        builtInSnippet("Restart nginx", "sudo systemctl restart nginx", SnippetCategory::services, {Kind::linux}, now),
        builtInSnippet("Tail nginx error", "tail -f /var/log/nginx/error.log", SnippetCategory::logs, {Kind::linux}, now),
        builtInSnippet("Nginx access top IPs",
                       "awk '{print $1}' /var/log/nginx/access.log | sort | uniq -c | sort -rn | head",
                       SnippetCategory::logs, {Kind::linux}, now),
        builtInSnippet("Docker cleanup all", "docker system prune -af --volumes", SnippetCategory::docker,
                       {Kind::linux, Kind::docker}, now),
        builtInSnippet("Running containers",
                       R"(docker ps --format 'table {{.Names}}\t{{.Image}}\t{{.Status}}\t{{.Ports}}')",
                       SnippetCategory::docker, {Kind::linux, Kind::docker}, now, true),
        builtInSnippet("Podman running containers", "podman ps", SnippetCategory::podman, {Kind::linux, Kind::podman}, now),
        builtInSnippet("Podman logs", "podman logs --tail 100 <container>", SnippetCategory::podman,
                       {Kind::linux, Kind::podman}, now),
    };
}

std::vector<Macro> defaultMacroCatalogue() {
    const auto now = Date::now();
    std::vector<Macro> macros;
    // Each probe may fail without ending the run, so a host without systemctl still reports memory
    // and disk; the run as a whole then ends as failed.
    macros.push_back(builtInMacro(
        "Health Check", std::string(healthCheckDescription), "🩺", Macro::Category::diagnostic,
        false, false, false,
        {builtInStep("Uptime", "uptime", std::nullopt, 10, true), builtInStep("Memory", "free -h", std::nullopt, 10, true),
         builtInStep("Disk", "df -h", std::nullopt, 10, true),
         builtInStep("Failed services", "systemctl list-units --state=failed --no-pager", std::nullopt, 12, true),
         builtInStep("Containers", R"(docker ps --format 'table {{.Names}}\t{{.Status}}' || podman ps)", std::nullopt, 12,
                     true)},
        now));
    // Here a failed step ends the run, so a failed restart skips the warm-up and the status check.
    // The last step also expects "Active: active" in its output.
    macros.push_back(builtInMacro(
        "Restart Service", std::string(restartServiceDescription), "♻", Macro::Category::ops, true, true,
        true,
        {builtInStep("Restart app", "sudo systemctl restart app", std::nullopt, 20, false),
         builtInStep("Warm-up", "sleep 2", std::nullopt, 5, false),
         builtInStep("Status app", "systemctl status app --no-pager --lines=20", "Active: active", 15, false)},
        now));
    // The part after || runs when docker fails or is not installed. In the ports step the shell by
    // default reports the exit status of head, not of ss.
    macros.push_back(builtInMacro(
        "Docker Audit", std::string(dockerAuditDescription), "🐳", Macro::Category::security,
        false, false, false,
        {builtInStep("Containers",
                     R"(docker ps --format 'table {{.Names}}\t{{.Image}}\t{{.Status}}\t{{.Ports}}' || podman ps)",
                     std::nullopt, 12, true),
         builtInStep("Space usage", "docker system df || podman system df", std::nullopt, 12, true),
         builtInStep("Listening ports", "ss -tulpn | head -n 30", std::nullopt, 12, true)},
        now));
    return macros;
}

}  // namespace kestrix
