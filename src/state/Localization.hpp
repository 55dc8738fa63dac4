#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "model/AppLanguage.hpp"
#include "platform/Date.hpp"
#include "platform/LocalizedFormat.hpp"
#include "platform/DateFormatter.hpp"
#include "platform/Text.hpp"
#include "updates/AppUpdateRecords.hpp"

namespace kestrix {

// The interface texts of the three languages. The tables are data files outside the program, one
// folder per language: <folder>/<code>/Localizable.json, a JSON object from key to text. A language
// without a readable table uses the Romanian one, and a key without a text shows as itself.
// Date and time texts follow the language's locale and the system time zone.
class Localization {
public:
    enum class UpdateStatusCase { checking, noPublishedBuild, upToDate, updateAvailable, failed, notChecked, notConfigured };

    explicit Localization(const std::filesystem::path& tablesFolder);

    // share/kestrix/localization beside the folder of the running executable (<prefix>/bin).
    static std::filesystem::path installedTablesFolder();

    std::string localizedText(AppLanguage language, std::string_view key) const;
    std::string localizedFormat(AppLanguage language, std::string_view key, const std::vector<LocalizedArgument>& arguments) const;
    // The form of `key` for `count`: the text of "<key>.<category>", the category by the language's plural
    // rules ("one", "few" for Romanian 0 and 2…19 of each hundred, "other"), else of "<key>.other", else of `key`.
    std::string localizedPlural(AppLanguage language, std::string_view key, std::int64_t count,
                                const std::vector<LocalizedArgument>& arguments) const;
    static std::string pluralCategory(AppLanguage language, std::int64_t count);

    static std::string formattedDate(AppLanguage language, AppDateFormatPreference preference, const Date& date);
    static std::string formattedTime(AppLanguage language, AppTimeFormatPreference preference, const Date& date);
    // The date relative to `now` in short units ("2 hr. ago", "vor 3 Tagen"), numeric, in the largest
    // unit that fits: seconds, minutes, hours, days, weeks, months or years.
    static std::string relativeTimeText(AppLanguage language, const Date& date, const Date& now);

    // Trimmed, with a final ".0" dropped when something is left before it.
    static std::string displayVersionText(std::string_view version);
    static std::string appVersionDisplayText(std::string_view version, bool appStoreDistribution, bool betaUpdatesEnabled);

    std::string lastBackupText(AppLanguage language, const std::optional<Date>& lastAutomaticBackupAt, const Date& now) const;

    // `Status` is the agent's last probe: `state` (notChecked, unavailable, running, failed),
    // `socketPath`, `loadedIdentityCount` and `message`.
    template <typename Status>
    std::string sshAgentStatusText(AppLanguage language, bool sshAgentEnabled, const Status& status) const {
        using State = typename Status::State;
        if (!sshAgentEnabled) return localizedText(language, "sshAgent.disabled");
        switch (status.state) {
        case State::notChecked: return localizedText(language, "sshAgent.notChecked");
        case State::unavailable: return localizedText(language, "sshAgent.unavailable");
        case State::running: return sshAgentRunningText(language, status.loadedIdentityCount, status.socketPath);
        case State::failed: return status.message ? *status.message : localizedText(language, "sshAgent.failed");
        }
        return localizedText(language, "sshAgent.notChecked");
    }

    // The update status line. `Status` is the published update check: `statusCase()`, `channel()`,
    // `checkedAt()`, `latest()` (a release with `displayVersion()`, `downloadURL` and
    // `installerSignature`) and `message()`.
    struct UpdateStatusContext {
        bool appStoreDistribution = false;
        bool betaUpdatesEnabled = false;
        bool installerPresent = false;
        std::string versionLabel;  // appVersionDisplayText
        Date now;
    };
    static std::string appUpdateStatusIcon(bool appStoreDistribution, UpdateStatusCase statusCase);
    template <typename Status>
    std::string updateStatusTitle(AppLanguage language, const Status& status, const UpdateStatusContext& context) const {
        return updateStatusTitle(language, describe(status, context), context);
    }
    template <typename Status>
    std::string updateStatusSubtitle(AppLanguage language, const Status& status, const UpdateStatusContext& context) const {
        return updateStatusSubtitle(language, describe(status, context), context);
    }

    // The plain form of an update status the two texts are made from.
    enum class DownloadText { installer, available, unavailable };
    struct UpdateStatusFacts {
        UpdateStatusCase statusCase = UpdateStatusCase::notChecked;
        bool betaChannel = false;
        std::optional<Date> checkedAt;
        std::optional<std::string> releaseDisplayVersion;
        DownloadText download = DownloadText::unavailable;
        std::string message;
        // The parts of a failed check's message; the message is shown as it is without them.
        std::optional<AppUpdateFailure> failure;
    };
    // The sentence of a failed check in the language: the update server's errors from their parts.
    std::string updateFailureText(AppLanguage language, const UpdateStatusFacts& facts) const;
    std::string updateStatusTitle(AppLanguage language, const UpdateStatusFacts& facts, const UpdateStatusContext& context) const;
    std::string updateStatusSubtitle(AppLanguage language, const UpdateStatusFacts& facts, const UpdateStatusContext& context) const;

    // "yyyyMMdd-HHmmss" in en_US_POSIX and the system time zone, for the names of exported files.
    static const DateFormatter& backupFileTimestampFormatter();

private:
    using Table = std::map<std::string, std::string, std::less<>>;

    const Table* table(AppLanguage language) const;
    std::string sshAgentRunningText(AppLanguage language, std::int64_t keyCount, const std::optional<std::string>& socketPath) const;

    template <typename Status>
    static UpdateStatusFacts describe(const Status& status, const UpdateStatusContext& context) {
        using Case = typename Status::Case;
        UpdateStatusFacts facts;
        switch (status.statusCase()) {
        case Case::checking: facts.statusCase = UpdateStatusCase::checking; break;
        case Case::noPublishedBuild: facts.statusCase = UpdateStatusCase::noPublishedBuild; break;
        case Case::upToDate: facts.statusCase = UpdateStatusCase::upToDate; break;
        case Case::updateAvailable: facts.statusCase = UpdateStatusCase::updateAvailable; break;
        case Case::failed: facts.statusCase = UpdateStatusCase::failed; break;
        case Case::notChecked: facts.statusCase = UpdateStatusCase::notChecked; break;
        case Case::notConfigured: facts.statusCase = UpdateStatusCase::notConfigured; break;
        }
        if (const auto channel = status.channel()) {
            facts.betaChannel = *channel == std::remove_cvref_t<decltype(*channel)>::beta;
        } else {
            facts.betaChannel = context.betaUpdatesEnabled;
        }
        facts.checkedAt = status.checkedAt();
        facts.message = status.message();
        facts.failure = status.failure();
        if (const auto& release = status.latest()) {
            facts.releaseDisplayVersion = release->displayVersion();
            const bool signed_ = release->installerSignature &&
                                 !text::trimmingWhitespaceAndNewlines(*release->installerSignature).empty();
            if (context.installerPresent && signed_) {
                facts.download = DownloadText::installer;
            } else {
                const bool hasAddress =
                    release->downloadURL && !text::trimmingWhitespaceAndNewlines(*release->downloadURL).empty();
                facts.download = hasAddress ? DownloadText::available : DownloadText::unavailable;
            }
        }
        return facts;
    }

    // A language's table is read the first time a text of it is asked for, from whichever thread asks.
    struct LoadedTable {
        std::once_flag once;
        std::optional<Table> table;
    };

    std::filesystem::path tablesFolder_;
    std::unique_ptr<std::array<LoadedTable, allCases<AppLanguage>().size()>> tables_;
};

}  // namespace kestrix
