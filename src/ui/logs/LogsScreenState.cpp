#include "ui/logs/LogsScreenState.hpp"

#include <algorithm>

#include "ai/SensitiveTextMasking.hpp"
#include "platform/RawValue.hpp"
#include "platform/Text.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

const QColor errorText = T::rgb(0xF87171);

}  // namespace

std::string_view logLevelChipCaption(std::optional<LogRow::Level> level) {
    if (!level) return "All";
    switch (*level) {
    case LogRow::Level::ok: return "● OK";
    case LogRow::Level::warn: return "⚡ WARN";
    case LogRow::Level::err: return "✕ ERR";
    case LogRow::Level::info: return "ℹ INFO";
    case LogRow::Level::debug: return "DEBUG";
    }
    return "All";
}

std::string logSearchQuery(std::string_view search) { return text::lowercased(text::trimmed(search)); }

bool matchesLogFilters(const LogRow& row, const LogsFilter& filter, std::string_view query) {
    if (!filter.hostName.empty()) {
        if (!row.hostName || text::trimmed(*row.hostName) != text::trimmed(filter.hostName)) return false;
    }
    if (!filter.source.empty() && row.source != filter.source) return false;
    if (filter.level && row.level != *filter.level) return false;
    return query.empty() || row.searchableText().find(query) != std::string::npos;
}

std::vector<LogRow> filteredLogs(const std::vector<LogRow>& logs, const LogsFilter& filter) {
    const auto query = logSearchQuery(filter.search);
    std::vector<LogRow> rows;
    for (const auto& row : logs) {
        if (matchesLogFilters(row, filter, query)) rows.push_back(row);
    }
    std::ranges::stable_sort(rows, [](const LogRow& a, const LogRow& b) { return a.timestamp > b.timestamp; });
    return rows;
}

std::string logFilterSignature(const LogsFilter& filter) {
    const std::string level = filter.level ? std::string(rawValue(*filter.level)) : "all";
    return level + "|" + filter.hostName + "|" + filter.source + "|" + logSearchQuery(filter.search);
}

std::vector<std::string> logHostChoices(const std::vector<LogRow>& logs) {
    std::set<std::string> names;
    for (const auto& row : logs) {
        if (!row.hostName) continue;
        auto name = text::trimmed(*row.hostName);
        if (!name.empty()) names.insert(std::move(name));
    }
    return {names.begin(), names.end()};
}

std::vector<std::string> logSourceChoices(const std::vector<LogRow>& logs) {
    std::set<std::string> sources;
    for (const auto& row : logs) sources.insert(row.source);
    return {sources.begin(), sources.end()};
}

std::string logFilterMenuTitle(const LogsFilter& filter) {
    if (!filter.hostName.empty() && !filter.source.empty()) return filter.hostName + " · " + filter.source;
    if (!filter.hostName.empty()) return filter.hostName;
    if (!filter.source.empty()) return filter.source;
    return "Host / Sursă";
}

std::optional<UUID> reconciledLogSelection(const std::vector<LogRow>& visible, const std::optional<UUID>& selected) {
    if (selected && std::ranges::find(visible, *selected, &LogRow::id) != visible.end()) return selected;
    if (visible.empty()) return std::nullopt;
    return visible.front().id;
}

std::optional<LogRow> selectedLogRow(const std::vector<LogRow>& visible, const std::optional<UUID>& selected) {
    if (!selected) return std::nullopt;
    const auto found = std::ranges::find(visible, *selected, &LogRow::id);
    if (found == visible.end()) return std::nullopt;
    return *found;
}

std::set<UUID> logIDs(const std::vector<LogRow>& rows) {
    std::set<UUID> ids;
    for (const auto& row : rows) ids.insert(row.id);
    return ids;
}

std::optional<UUID> hoverAfterLeaving(const std::optional<UUID>& hovered, const UUID& left) {
    return hovered == left ? std::nullopt : hovered;
}

std::string logCopyText(const LogRow& row, bool full) {
    auto masked = row;
    if (masked.hostName) masked.hostName = redactSensitiveText(*masked.hostName);
    masked.source = redactSensitiveText(masked.source);
    masked.message = redactSensitiveText(masked.message);
    if (masked.details) masked.details = redactSensitiveText(*masked.details);
    return full ? masked.exportText() : masked.exportLine();
}

std::string logTimeOfDay(const LogRow& row) { return LogRow::timeFormatter().string(row.timestamp); }

std::string logTimestampText(const LogRow& row) { return LogRow::exportTimestampFormatter().string(row.timestamp); }

std::string logHostField(const LogRow& row) { return row.hostName ? *row.hostName : "N/A"; }

LogLevelLook logLevelLook(LogRow::Level level) {
    switch (level) {
    case LogRow::Level::ok: return {"✔", "OK", T::greenLight, T::greenTint, T::withAlpha(T::green, 0.3)};
    case LogRow::Level::warn: return {"⚠", "WARN", T::amber, T::amberTint, T::withAlpha(T::amber, 0.3)};
    case LogRow::Level::err: return {"✖", "ERR", errorText, T::redTint, T::withAlpha(T::red, 0.3)};
    case LogRow::Level::info:
        return {"ℹ", "INFO", T::accentLight(), T::withAlpha(T::accent(), 0.11), T::withAlpha(T::accent(), 0.3)};
    case LogRow::Level::debug: return {"⚙", "DEBUG", T::textMuted, T::surfaceRaised, T::border};
    }
    return {};
}

LogChipColors logChipColors(std::optional<LogRow::Level> level, bool active) {
    if (!active) return {T::textMuted, Qt::transparent, T::border};
    if (!level) return {T::textMuted, T::surfaceRaised, T::border};
    const auto look = logLevelLook(*level);
    return {look.foreground, look.tint, look.strong};
}

QColor logRowBackground(LogRow::Level level, bool selected, bool hovered) {
    if (selected) {
        auto tint = logLevelLook(level).tint;
        tint.setAlphaF(tint.alphaF() * 0.42f);
        return tint;
    }
    if (hovered) return level == LogRow::Level::err ? T::withAlpha(T::red, 0.08) : T::surfaceRaised;
    return level == LogRow::Level::err ? T::withAlpha(T::red, 0.04) : QColor(Qt::transparent);
}

QColor logRowBorder(LogRow::Level level, bool selected, bool hovered) {
    if (selected) return logLevelLook(level).strong;
    if (hovered) return T::border;
    return Qt::transparent;
}

LogsEmptyState logsEmptyState(bool logIsEmpty) {
    if (logIsEmpty) {
        return {"∿", "Nu există evenimente încă",
                "Logs colectează evenimente utile din SSH, SFTP, monitoring, snippets și aplicație."};
    }
    return {"☰", "Nu există loguri pentru filtrele curente",
            "Schimbă nivelul, hostul, sursa sau termenul de căutare pentru a vedea alte rezultate."};
}

}  // namespace kestrix
