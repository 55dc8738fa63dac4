#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QColor>

#include "model/Host.hpp"
#include "model/Snippet.hpp"
#include "platform/Date.hpp"
#include "platform/UUID.hpp"
#include "state/AppStateTypes.hpp"

namespace kestrix {

enum class SnippetQuickFilter { all, favorites, safe, destructive };

inline constexpr SnippetQuickFilter snippetQuickFilters[] = {SnippetQuickFilter::all, SnippetQuickFilter::favorites,
                                                            SnippetQuickFilter::safe, SnippetQuickFilter::destructive};

std::string snippetQuickFilterTitle(SnippetQuickFilter filter);
// Only the exact lower-case case name gives a filter.
std::optional<SnippetQuickFilter> snippetQuickFilterFromRawValue(std::string_view raw);
bool matchesQuickFilter(const Snippet& snippet, SnippetQuickFilter filter);

// The query is trimmed and lower-cased by the caller; empty passes everything.
bool snippetIncludes(const Snippet& snippet, const std::string& query);

struct SnippetFilters {
    std::string search;
    SnippetQuickFilter quickFilter = SnippetQuickFilter::all;
    std::optional<Snippet::Category> category;

    bool isActive() const;
};

// Favourites first, then newer first, then title without regard to case.
bool snippetOrder(const Snippet& a, const Snippet& b);
// The snippets through the filters, stably sorted by `snippetOrder`.
std::vector<Snippet> filteredSnippets(const std::vector<Snippet>& snippets, const SnippetFilters& filters);

struct SnippetBadgeDescriptor {
    std::string title;
    QColor foreground;
    QColor background;
    QColor border;
};
std::vector<SnippetBadgeDescriptor> snippetBadges(const Snippet& snippet);

struct SnippetRunAvailability {
    bool isEnabled = false;
    std::string message;
    friend bool operator==(const SnippetRunAvailability&, const SnippetRunAvailability&) = default;
};

const SnippetExecutionTarget* selectedSnippetTarget(const std::vector<SnippetExecutionTarget>& targets,
                                                    const std::optional<UUID>& selectedTabID);
SnippetRunAvailability snippetRunAvailability(const Snippet& snippet,
                                              const std::vector<SnippetExecutionTarget>& targets,
                                              const std::vector<Host>& hosts,
                                              const std::optional<UUID>& selectedTabID);

// Whether running the snippet, on one tab or on many hosts, asks first.
bool snippetNeedsConfirmation(const Snippet& snippet);

// The editor's working copy of a snippet.
struct SnippetDraft {
    std::string title;
    std::string command;
    Snippet::Category category = Snippet::Category::system;
    bool isFavorite = false;
    bool requiresConfirmation = false;
    bool requiresSudo = false;
    std::set<Snippet::HostKind> supportedHostKinds{Snippet::HostKind::linux};

    static SnippetDraft fromSnippet(const Snippet& snippet);
    // The kinds in declaration order; an empty set gives an empty list.
    std::vector<Snippet::HostKind> orderedHostKinds() const;

    friend bool operator==(const SnippetDraft&, const SnippetDraft&) = default;
};

std::string trimmedSnippetText(const std::string& text);

// What the editor shows and hands over while the user types.
Snippet snippetDraftPreview(const SnippetDraft& draft);
bool snippetDraftEffectiveConfirmation(const SnippetDraft& draft);
bool snippetDraftEffectiveSudo(const SnippetDraft& draft);
SnippetDraft normalizedSnippetDraft(const SnippetDraft& draft);
bool snippetDraftCanSave(const SnippetDraft& draft);

// Stores the draft into the list: replaces the snippet `snippetID` in place, else puts a new one first.
// Returns the stored snippet's id, or none when the title or the command is blank (nothing changes).
std::optional<UUID> storeSnippetDraft(std::vector<Snippet>& snippets, const SnippetDraft& draft,
                                      const std::optional<UUID>& snippetID, Date now);

}  // namespace kestrix
