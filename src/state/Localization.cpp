#include "state/Localization.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include "platform/JSONText.hpp"

namespace kestrix {

namespace {

constexpr const char* tableFileName = "Localizable.json";
constexpr AppLanguage fallbackLanguage = AppLanguage::romanian;

std::optional<std::map<std::string, std::string, std::less<>>> readTable(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;
    std::ostringstream contents;
    contents << stream.rdbuf();
    try {
        const auto document = parseWholeJSONText(contents.str());
        if (!document.is_object()) return std::nullopt;
        std::map<std::string, std::string, std::less<>> table;
        for (const auto& [key, value] : document.items()) {
            if (value.is_string()) table.emplace(key, value.get<std::string>());
        }
        return table;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::string channelName(bool beta) { return beta ? "Beta" : "Stable"; }

}  // namespace

Localization::Localization(const std::filesystem::path& tablesFolder)
    : tablesFolder_(tablesFolder), tables_(std::make_unique<std::array<LoadedTable, allCases<AppLanguage>().size()>>()) {}

std::filesystem::path Localization::installedTablesFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto binFolder = error ? std::filesystem::current_path(error) : executable.parent_path();
    return binFolder.parent_path() / "share" / "kestrix" / "localization";
}

const Localization::Table* Localization::table(AppLanguage language) const {
    const auto loaded = [this](AppLanguage wanted) -> const Table* {
        const auto index = static_cast<std::size_t>(wanted);
        if (index >= tables_->size()) return nullptr;
        auto& slot = (*tables_)[index];
        std::call_once(slot.once, [&] { slot.table = readTable(tablesFolder_ / std::string(rawValue(wanted)) / tableFileName); });
        return slot.table ? &*slot.table : nullptr;
    };
    if (const auto* texts = loaded(language)) return texts;
    return loaded(fallbackLanguage);
}

std::string Localization::localizedText(AppLanguage language, std::string_view key) const {
    if (const auto* texts = table(language)) {
        if (const auto found = texts->find(key); found != texts->end()) return found->second;
    }
    return std::string(key);
}

std::string Localization::localizedFormat(AppLanguage language, std::string_view key,
                                          const std::vector<LocalizedArgument>& arguments) const {
    return formatLocalized(localizedText(language, key), arguments);
}

std::string Localization::pluralCategory(AppLanguage language, std::int64_t count) {
    if (count == 1) return "one";
    if (language != AppLanguage::romanian) return "other";
    // Romanian puts "de" between a number and its noun when its last two digits are 00 or 20 and above (not for 0).
    const auto lastTwo = (count < 0 ? -count : count) % 100;
    return count == 0 || (lastTwo >= 1 && lastTwo <= 19) ? "few" : "other";
}

std::string Localization::localizedPlural(AppLanguage language, std::string_view key, std::int64_t count,
                                          const std::vector<LocalizedArgument>& arguments) const {
    const auto* texts = table(language);
    for (const auto& category : {pluralCategory(language, count), std::string("other")}) {
        const auto form = std::string(key) + "." + category;
        if (texts && texts->contains(form)) return formatLocalized(texts->find(form)->second, arguments);
    }
    return localizedFormat(language, key, arguments);
}

std::string Localization::formattedDate(AppLanguage language, AppDateFormatPreference preference, const Date& date) {
    return DateFormatter(datePattern(preference), DateFormatter::Zone::current, localeIdentifier(language)).string(date);
}

std::string Localization::formattedTime(AppLanguage language, AppTimeFormatPreference preference, const Date& date) {
    return DateFormatter(timePattern(preference), DateFormatter::Zone::current, localeIdentifier(language)).string(date);
}

std::string Localization::relativeTimeText(AppLanguage language, const Date& date, const Date& now) {
    const double seconds = date.timeIntervalSince(now);
    const double magnitude = std::fabs(seconds);
    constexpr double minute = 60, hour = 3600, day = 86400, week = 7 * day, month = 30 * day, year = 365 * day;
    struct Unit {
        double limit;
        double length;
        URelativeDateTimeUnit unit;
    };
    static constexpr Unit units[] = {
        {minute, 1, UDAT_REL_UNIT_SECOND},  {hour, minute, UDAT_REL_UNIT_MINUTE}, {day, hour, UDAT_REL_UNIT_HOUR},
        {week, day, UDAT_REL_UNIT_DAY},     {month, week, UDAT_REL_UNIT_WEEK},    {year, month, UDAT_REL_UNIT_MONTH},
        {INFINITY, year, UDAT_REL_UNIT_YEAR},
    };
    const Unit* chosen = &units[0];
    for (const auto& unit : units) {
        chosen = &unit;
        if (magnitude < unit.limit) break;
    }
    const double amount = std::trunc(seconds / chosen->length);

    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale(std::string(localeIdentifier(language)).c_str()), nullptr,
                                             UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString formatted;
    // Within a second either way it is the present ("now", "acum", "jetzt"): a moment just past never
    // reads as one still to come.
    if (amount == 0) {
        formatter.format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, formatted, status);
    } else {
        formatter.formatNumeric(amount, chosen->unit, formatted, status);
    }
    if (U_FAILURE(status)) throw std::runtime_error(std::string("relative date formatter: ") + u_errorName(status));
    std::string result;
    formatted.toUTF8String(result);
    return result;
}

std::string Localization::displayVersionText(std::string_view version) {
    std::string trimmed(text::trimmingWhitespaceAndNewlines(version));
    if (trimmed.size() > 2 && trimmed.ends_with(".0")) trimmed.resize(trimmed.size() - 2);
    return trimmed;
}

std::string Localization::appVersionDisplayText(std::string_view version, bool appStoreDistribution, bool betaUpdatesEnabled) {
    const auto text = displayVersionText(version);
    if (appStoreDistribution) return "App Store " + text;
    return betaUpdatesEnabled ? "Beta " + text : text;
}

std::string Localization::lastBackupText(AppLanguage language, const std::optional<Date>& lastAutomaticBackupAt,
                                         const Date& now) const {
    if (!lastAutomaticBackupAt) return localizedText(language, "backup.last.none");
    return localizedFormat(language, "backup.last.value", {relativeTimeText(language, *lastAutomaticBackupAt, now)});
}

std::string Localization::sshAgentRunningText(AppLanguage language, std::int64_t keyCount,
                                              const std::optional<std::string>& socketPath) const {
    const auto keys = keyCount == 1 ? localizedText(language, "sshAgent.oneKey")
                                    : localizedFormat(language, "sshAgent.manyKeys", {keyCount});
    if (socketPath) return localizedFormat(language, "sshAgent.runningWithSocket", {keys, *socketPath});
    return localizedFormat(language, "sshAgent.running", {keys});
}

std::string Localization::appUpdateStatusIcon(bool appStoreDistribution, UpdateStatusCase statusCase) {
    if (appStoreDistribution) return "⬆️";
    switch (statusCase) {
    case UpdateStatusCase::checking: return "⏳";
    case UpdateStatusCase::noPublishedBuild: return "📦";
    case UpdateStatusCase::upToDate: return "✅";
    case UpdateStatusCase::updateAvailable: return "⬆️";
    case UpdateStatusCase::failed: return "⚠️";
    case UpdateStatusCase::notChecked: return "🔄";
    case UpdateStatusCase::notConfigured: return "⚙️";
    }
    return "🔄";
}

std::string Localization::updateStatusTitle(AppLanguage language, const UpdateStatusFacts& facts,
                                            const UpdateStatusContext& context) const {
    if (context.appStoreDistribution) return localizedText(language, "update.status.appStore");
    const auto channel = channelName(facts.betaChannel);
    switch (facts.statusCase) {
    case UpdateStatusCase::checking: return localizedFormat(language, "update.status.checking", {channel});
    case UpdateStatusCase::noPublishedBuild: return localizedFormat(language, "update.status.noPublishedBuild", {channel});
    case UpdateStatusCase::upToDate: return localizedFormat(language, "update.status.upToDate", {context.versionLabel});
    case UpdateStatusCase::updateAvailable:
        return localizedFormat(language, "update.status.updateAvailable", {facts.releaseDisplayVersion.value_or("")});
    case UpdateStatusCase::failed: return localizedText(language, "update.status.failed");
    case UpdateStatusCase::notChecked: return localizedFormat(language, "update.status.notChecked", {context.versionLabel});
    case UpdateStatusCase::notConfigured: return localizedText(language, "update.status.notConfigured");
    }
    return localizedFormat(language, "update.status.notChecked", {context.versionLabel});
}

std::string Localization::updateStatusSubtitle(AppLanguage language, const UpdateStatusFacts& facts,
                                               const UpdateStatusContext& context) const {
    if (context.appStoreDistribution) return localizedText(language, "update.subtitle.appStore");
    const auto channel = channelName(facts.betaChannel);
    const auto relative = [&] { return relativeTimeText(language, facts.checkedAt.value_or(context.now), context.now); };
    switch (facts.statusCase) {
    case UpdateStatusCase::checking: return localizedText(language, "update.subtitle.checking");
    case UpdateStatusCase::noPublishedBuild: return localizedFormat(language, "update.subtitle.noPublishedBuild", {relative()});
    case UpdateStatusCase::upToDate: {
        const std::string latest = facts.releaseDisplayVersion ? " · latest " + *facts.releaseDisplayVersion : "";
        return localizedFormat(language, "update.subtitle.upToDate", {channel, latest, relative()});
    }
    case UpdateStatusCase::updateAvailable: {
        const char* key = facts.download == DownloadText::installer   ? "update.download.installer"
                          : facts.download == DownloadText::available ? "update.download.available"
                                                                      : "update.download.unavailable";
        return localizedFormat(language, "update.subtitle.updateAvailable", {channel, localizedText(language, key), relative()});
    }
    case UpdateStatusCase::failed:
        return localizedFormat(language, "update.subtitle.failed", {updateFailureText(language, facts), relative()});
    case UpdateStatusCase::notChecked: return localizedFormat(language, "update.subtitle.notChecked", {channel});
    case UpdateStatusCase::notConfigured: return localizedText(language, "update.subtitle.notConfigured");
    }
    return localizedFormat(language, "update.subtitle.notChecked", {channel});
}

std::string Localization::updateFailureText(AppLanguage language, const UpdateStatusFacts& facts) const {
    if (!facts.failure) return facts.message;
    const auto& failure = *facts.failure;
    using Case = AppUpdateFailure::Case;
    switch (failure.failureCase) {
    case Case::requestFailed: {
        const auto message = failure.text ? *failure.text : localizedText(language, "update.error.noServerMessage");
        return localizedFormat(language, "update.error.requestFailed", {std::int64_t{failure.statusCode}, message});
    }
    case Case::transport: return localizedFormat(language, "update.error.transport", {failure.text.value_or("")});
    case Case::invalidBaseURL: return localizedText(language, "update.error.invalidBaseURL");
    case Case::invalidResponse: return localizedText(language, "update.error.invalidResponse");
    case Case::other: break;
    }
    return failure.text ? *failure.text : localizedText(language, "update.error.unknown");
}

const DateFormatter& Localization::backupFileTimestampFormatter() {
    static const DateFormatter formatter("yyyyMMdd-HHmmss", DateFormatter::Zone::current, "en_US_POSIX");
    return formatter;
}

}  // namespace kestrix
