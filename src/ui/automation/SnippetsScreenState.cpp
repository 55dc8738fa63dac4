/*
 * Holds the rules behind a list of snippets as free functions on plain values: filtering and
 * ordering, badges, whether a snippet can run on the chosen session, and the path of an edited
 * draft into the list. Text from a draft is trimmed before it is classified or stored, and both
 * preview and store raise the confirmation and sudo flags from the command itself. The list is
 * passed in by the caller, and storing a draft is the one operation that changes it. No state is
 * kept between calls.
 */
#include "ui/automation/SnippetsScreenState.hpp"

#include <algorithm>

#include <QString>

#include "platform/RawValue.hpp"
#include "platform/Text.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

std::string snippetQuickFilterTitle(SnippetQuickFilter filter) {
    switch (filter) {
    case SnippetQuickFilter::all: return "All";
    case SnippetQuickFilter::favorites: return "Favorites";
    case SnippetQuickFilter::safe: return "Safe";
    case SnippetQuickFilter::destructive: return "Destructive";
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return "All";
}

// The match is exact and case-sensitive: "safe" gives a filter, "Safe" gives none. The caller has
// to choose a fallback for an empty result.
std::optional<SnippetQuickFilter> snippetQuickFilterFromRawValue(std::string_view raw) {
    if (raw == "all") return SnippetQuickFilter::all;
    if (raw == "favorites") return SnippetQuickFilter::favorites;
    if (raw == "safe") return SnippetQuickFilter::safe;
    if (raw == "destructive") return SnippetQuickFilter::destructive;
    return std::nullopt;
}

bool matchesQuickFilter(const Snippet& snippet, SnippetQuickFilter filter) {
    // A lambda, so the command is classified only for the two filters that depend on its risk.
    const auto risk = [&] { return Snippet::classifyRisk(snippet.command, snippet.requiresConfirmation); };
    switch (filter) {
    case SnippetQuickFilter::all: return true;
    case SnippetQuickFilter::favorites: return snippet.isFavorite;
    // Stricter than the risk level alone: a command classified as safe is still left out when it
    // needs sudo.
    case SnippetQuickFilter::safe: return risk() == SnippetRiskLevel::safe && !snippet.requiresSudo;
    case SnippetQuickFilter::destructive: return risk() == SnippetRiskLevel::destructive;
    }
    return true;
}

// `query` must already be lowercased, because only the snippet's side is lowercased here; "Docker"
// as a query would match nothing. An empty query matches every snippet.
bool snippetIncludes(const Snippet& snippet, const std::string& query) {
    if (query.empty()) return true;
    const auto contains = [&](std::string_view text) {
        return text::lowercased(text).find(query) != std::string::npos;
    };
    if (contains(snippet.title) || contains(snippet.command) || contains(rawValue(snippet.category))) return true;
    return std::ranges::any_of(snippet.supportedHostKinds, [&](Snippet::HostKind kind) { return contains(rawValue(kind)); });
}

bool SnippetFilters::isActive() const {
    // The search is trimmed first, so a field holding only spaces does not count as a filter, just
    // as it hides nothing in filteredSnippets.
    return !text::trimmed(search).empty() || quickFilter != SnippetQuickFilter::all || category.has_value();
}

// Favorites first, then the most recently updated, then the title without regard to case. Snippets
// equal in all three compare as false both ways, which the sort requires of its comparison.
bool snippetOrder(const Snippet& a, const Snippet& b) {
    if (a.isFavorite != b.isFavorite) return a.isFavorite;
    if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
    const auto left = QString::fromStdString(a.title).toLower();
    const auto right = QString::fromStdString(b.title).toLower();
    return QString::localeAwareCompare(left, right) < 0;
}

std::vector<Snippet> filteredSnippets(const std::vector<Snippet>& snippets, const SnippetFilters& filters) {
    // Prepared once for the whole list, in the lowercase form that snippetIncludes expects.
    const auto query = text::lowercased(text::trimmed(filters.search));
    std::vector<Snippet> shown;
    for (const auto& snippet : snippets) {
        if (!matchesQuickFilter(snippet, filters.quickFilter)) continue;
        if (filters.category && *filters.category != snippet.category) continue;
        if (!snippetIncludes(snippet, query)) continue;
        shown.push_back(snippet);
    }
    // Stable, so snippets that tie on favorite, time and title keep their order from the input
    // list.
    std::ranges::stable_sort(shown, snippetOrder);
    return shown;
}

std::vector<SnippetBadgeDescriptor> snippetBadges(const Snippet& snippet) {
    using namespace KestrixTheme;
    std::vector<SnippetBadgeDescriptor> badges;
    switch (Snippet::classifyRisk(snippet.command, snippet.requiresConfirmation)) {
    case SnippetRiskLevel::safe: badges.push_back({"SAFE", greenLight, greenTint, withAlpha(green, 0.24)}); break;
    case SnippetRiskLevel::destructive:
        badges.push_back({"DESTRUCT", rgb(0xF87171), redTint, withAlpha(red, 0.24)});
        break;
    // The middle level gets no risk badge; such a snippet may still show SUDO or CONFIRM from its
    // flags.
    case SnippetRiskLevel::risky: break;
    }
    if (snippet.requiresSudo) badges.push_back({"SUDO", amber, amberTint, withAlpha(amber, 0.24)});
    if (snippet.requiresConfirmation) badges.push_back({"CONFIRM", textSecondary, surfaceRaised, border});
    for (const auto kind : snippet.supportedHostKinds) {
        const std::string title(rawValue(kind));
        switch (kind) {
        case Snippet::HostKind::linux:
            badges.push_back({title, accentLight(), withAlpha(accent(), 0.11), withAlpha(accent(), 0.30)});
            break;
        case Snippet::HostKind::docker:
            badges.push_back({title, blue, withAlpha(blue, 0.12), withAlpha(blue, 0.25)});
            break;
        case Snippet::HostKind::podman:
            badges.push_back({title, cyan, withAlpha(cyan, 0.12), withAlpha(cyan, 0.25)});
            break;
        case Snippet::HostKind::kubernetes:
            badges.push_back({title, violet, withAlpha(violet, 0.12), withAlpha(violet, 0.25)});
            break;
        }
    }
    return badges;
}

// The result points into `targets`, so it holds only as long as that vector lives and is not
// changed. Null means that no tab is chosen or that the chosen one is not in the list.
const SnippetExecutionTarget* selectedSnippetTarget(const std::vector<SnippetExecutionTarget>& targets,
                                                    const std::optional<UUID>& selectedTabID) {
    if (!selectedTabID) return nullptr;
    const auto found = std::ranges::find(targets, *selectedTabID, &SnippetExecutionTarget::id);
    return found == targets.end() ? nullptr : &*found;
}

// Checks in order: a target is chosen, its host still exists, and the host supports every kind the
// snippet lists. The first failure decides the message shown.
SnippetRunAvailability snippetRunAvailability(const Snippet& snippet,
                                              const std::vector<SnippetExecutionTarget>& targets,
                                              const std::vector<Host>& hosts,
                                              const std::optional<UUID>& selectedTabID) {
    const auto* target = selectedSnippetTarget(targets, selectedTabID);
    if (target == nullptr) return {false, "Alege sesiunea target din `Run on` înainte să rulezi."};
    const auto host = std::ranges::find(hosts, target->hostID, &Host::id);
    if (host == hosts.end()) return {false, "Sesiunea selectată nu mai este disponibilă."};
    std::string missing;
    for (const auto kind : snippet.supportedHostKinds) {
        if (Snippet::isSupported(kind, *host)) continue;
        // The separator goes before each kind except the first, so two missing kinds read "a, b"
        // with no trailing comma.
        if (!missing.empty()) missing += ", ";
        missing += rawValue(kind);
    }
    if (missing.empty()) return {true, "Rulează doar pe " + target->title + "."};
    return {false, target->title + " nu suportă acest snippet. Lipsesc: " + missing + "."};
}

// Passing false makes the classification rest on the command and not on the flag, which is tested
// on its own. A merely risky command without the flag does not ask.
bool snippetNeedsConfirmation(const Snippet& snippet) {
    return snippet.requiresConfirmation ||
           Snippet::classifyRisk(snippet.command, false) == SnippetRiskLevel::destructive;
}

SnippetDraft SnippetDraft::fromSnippet(const Snippet& snippet) {
    SnippetDraft draft;
    draft.title = snippet.title;
    draft.command = snippet.command;
    draft.category = snippet.category;
    draft.isFavorite = snippet.isFavorite;
    draft.requiresConfirmation = snippet.requiresConfirmation;
    draft.requiresSudo = snippet.requiresSudo;
    // Going through a set drops duplicate kinds and puts them in order.
    draft.supportedHostKinds = {snippet.supportedHostKinds.begin(), snippet.supportedHostKinds.end()};
    return draft;
}

std::vector<Snippet::HostKind> SnippetDraft::orderedHostKinds() const {
    return {supportedHostKinds.begin(), supportedHostKinds.end()};  // the set keeps declaration order
}

std::string trimmedSnippetText(const std::string& text) { return text::trimmed(text); }

namespace {

std::vector<Snippet::HostKind> savedHostKinds(const SnippetDraft& draft) {
    auto kinds = draft.orderedHostKinds();
    // A draft with no kind selected is saved for linux, so the stored list does not start out
    // empty.
    if (kinds.empty()) kinds.push_back(Snippet::HostKind::linux);
    return Snippet::normalizedHostKinds(kinds);
}

// Expects trimmed text. The space is part of the match: "sudo ls" counts, while "sudoedit x" and
// "ls && sudo x" do not.
bool beginsWithSudo(const std::string& command) { return command.starts_with("sudo "); }

}  // namespace

// Builds an unsaved snippet with a fresh random id on each call, so previews can't be matched by
// id. Empty fields get placeholder text, while flags and kinds follow the same rules as
// storeSnippetDraft.
Snippet snippetDraftPreview(const SnippetDraft& draft) {
    Snippet preview;
    preview.id = UUID::random();
    preview.title = text::trimmed(draft.title.empty() ? std::string("Preview") : draft.title);
    preview.command = text::trimmed(draft.command.empty() ? std::string("echo preview") : draft.command);
    preview.category = draft.category;
    preview.isFavorite = draft.isFavorite;
    // Anything not classified as safe needs confirmation, even with the box unticked. It reads the
    // trimmed preview command, so that must be set first.
    preview.requiresConfirmation =
        draft.requiresConfirmation || Snippet::classifyRisk(preview.command, false) != SnippetRiskLevel::safe;
    preview.requiresSudo = draft.requiresSudo || beginsWithSudo(preview.command);
    preview.supportedHostKinds = savedHostKinds(draft);
    preview.createdAt = preview.updatedAt = Date::now();
    return preview;
}

bool snippetDraftEffectiveConfirmation(const SnippetDraft& draft) {
    if (draft.requiresConfirmation) return true;
    const auto preview = snippetDraftPreview(draft);
    return Snippet::classifyRisk(preview.command, preview.requiresConfirmation) != SnippetRiskLevel::safe;
}

bool snippetDraftEffectiveSudo(const SnippetDraft& draft) {
    // Trimming comes first so that leading spaces don't hide the prefix: "  sudo ls" becomes "sudo
    // ls" and counts.
    return draft.requiresSudo || beginsWithSudo(text::trimmed(draft.command));
}

// Brings a draft to the form it would have once saved, with derived flags written in, so that two
// drafts can be compared by what they would store.
SnippetDraft normalizedSnippetDraft(const SnippetDraft& draft) {
    SnippetDraft normal = draft;
    normal.title = text::trimmed(draft.title);
    normal.command = text::trimmed(draft.command);
    normal.requiresConfirmation = snippetDraftEffectiveConfirmation(draft);
    normal.requiresSudo = snippetDraftEffectiveSudo(draft);
    if (normal.supportedHostKinds.empty()) normal.supportedHostKinds = {Snippet::HostKind::linux};
    return normal;
}

bool snippetDraftCanSave(const SnippetDraft& draft) {
    // The same condition under which storeSnippetDraft accepts a draft; keep the two in step.
    return !text::trimmed(draft.title).empty() && !text::trimmed(draft.command).empty();
}

// Updates the snippet with `snippetID` or adds a new one, and returns the id it was stored under.
// Without a title or command it returns nothing and leaves the list untouched.
std::optional<UUID> storeSnippetDraft(std::vector<Snippet>& snippets, const SnippetDraft& draft,
                                      const std::optional<UUID>& snippetID, Date now) {
    const auto title = text::trimmed(draft.title);
    const auto command = text::trimmed(draft.command);
    if (title.empty() || command.empty()) return std::nullopt;
    Snippet stored;
    stored.title = title;
    stored.command = command;
    stored.category = draft.category;
    stored.isFavorite = draft.isFavorite;
    stored.requiresConfirmation =
        draft.requiresConfirmation || Snippet::classifyRisk(command, false) != SnippetRiskLevel::safe;
    stored.requiresSudo = draft.requiresSudo || beginsWithSudo(command);
    stored.supportedHostKinds = savedHostKinds(draft);
    stored.updatedAt = now;
    // An id no longer in the list ends up like no id at all: the draft is added as new, under a
    // new id that differs from `snippetID`.
    const auto existing = snippetID ? std::ranges::find(snippets, *snippetID, &Snippet::id) : snippets.end();
    if (existing != snippets.end()) {
        // The whole element is overwritten below, so its identity and creation time must be
        // carried over first.
        stored.id = existing->id;
        stored.createdAt = existing->createdAt;
        *existing = stored;
    } else {
        stored.id = UUID::random();
        stored.createdAt = now;
        // Inserting invalidates `existing`, which is not used after this; the id is returned from
        // the local copy.
        snippets.insert(snippets.begin(), stored);
    }
    return stored.id;
}

}  // namespace kestrix
