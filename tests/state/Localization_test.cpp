/*
 * Checks the interface texts in Romanian, English and German: table lookup with its fallbacks,
 * plural forms, placeholder filling, dates and times, and the longer status lines built from them.
 * Most tests read the shipped language tables, so a changed translation can fail here as well as
 * changed code. The fixture sets the time zone to UTC and the tests measure from one fixed moment,
 * which keeps expected texts the same on each machine. Status types declared in the tests feed the
 * functions that describe the agent and the updates.
 */
#include "state/Localization.hpp"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/TestEnvironment.hpp"

namespace kestrix {
namespace {

// Reaches from the test data folder to the tables under share, so the tests read the very files
// kept there and not a copy. Moving either folder breaks this path.
const std::filesystem::path shippedTables = std::filesystem::path(KESTRIX_TEST_DATA_DIR) / "../../share/kestrix/localization";

// 2026-03-07 15:05:09 UTC, a Saturday.
const Date sample = Date::fromUnixSeconds(1772895909);

// Date and time texts use the system time zone; the tests pin it.
class LocalizationTest : public ::testing::Test {
protected:
    // Remembers the zone found in the environment before replacing it. The text is copied into a
    // string because the pointer from getenv may not survive the setenv that follows. Changing the
    // variable is not enough on its own; tzset makes the C library take it over.
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        if (zone) savedZone_ = zone;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // An empty savedZone_ means the variable was not set at all, and then it is removed again
    // rather than set to some value. Later tests in the same process see the environment as it
    // was.
    void TearDown() override {
        if (savedZone_) {
            ::setenv("TZ", savedZone_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

    // Built anew for each test from the shipped tables. Tests about missing or broken tables make
    // their own Localization over a temporary folder.
    const Localization shipped{shippedTables};

private:
    std::optional<std::string> savedZone_;
};

// Creates the folders above the file first, as ofstream does not. The stream is a temporary that
// closes at the end of its statement, so the text is in the file before a Localization reads it.
void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

TEST_F(LocalizationTest, EveryShippedLanguageHasTheSameKeysAndNoEmptyText) {
    // Collects the keys by language, to be compared as sets once all the tables are read.
    std::map<std::string, std::set<std::string>> keysByLanguage;
    for (const auto* code : {"ro", "en", "de"}) {
        std::ifstream stream(shippedTables / code / "Localizable.json");
        // A missing table has to end the test here, before the parser is given a stream it cannot
        // read.
        ASSERT_TRUE(stream) << code;
        const auto table = nlohmann::json::parse(stream);
        ASSERT_TRUE(table.is_object()) << code;
        for (const auto& [key, value] : table.items()) {
            ASSERT_TRUE(value.is_string()) << code << " " << key;
            EXPECT_FALSE(value.get<std::string>().empty()) << code << " " << key;
            keysByLanguage[code].insert(key);
        }
    }
    // Comparing both with Romanian is enough: if each equals it, English and German also equal
    // each other. A key added to one table has to be added to all three.
    EXPECT_EQ(keysByLanguage["en"], keysByLanguage["ro"]);
    EXPECT_EQ(keysByLanguage["de"], keysByLanguage["ro"]);
}

TEST_F(LocalizationTest, TextsComeFromTheLanguageTableAndAnUnknownKeyShowsAsItself) {
    struct Case {
        AppLanguage language;
        std::string key;
        std::string expected;
    };
    // The same key gives three different texts, which shows that the language picks the table. A
    // key that no table has comes back unchanged, so a missing text is visible on screen instead
    // of leaving a gap.
    const std::vector<Case> cases{
        {AppLanguage::romanian, "backup.last.none", "Niciun backup automat încă"},
        {AppLanguage::english, "backup.last.none", "No automatic backup yet"},
        {AppLanguage::german, "backup.last.none", "Noch kein automatisches Backup"},
        {AppLanguage::german, "notification.now", "jetzt"},
        {AppLanguage::english, "settings.nothingHere", "settings.nothingHere"},
        {AppLanguage::romanian, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shipped.localizedText(c.language, c.key), c.expected) << rawValue(c.language) << " " << c.key;
    }
}

TEST_F(LocalizationTest, MissingOrUnreadableLanguageFallsBackToRomanianThenToTheKey) {
    const test::TemporaryDirectory temporary("tables");
    const auto folder = temporary.path();
    // Only Romanian has a readable table here. Its "odd" entry is a number, not a text, and is
    // treated as though the key were missing.
    writeFile(folder / "ro" / "Localizable.json", R"({"greeting": "Salut", "count": "%lld chei", "odd": 5})");
    // Cut off in the middle, so the parser rejects the whole table, and even its complete
    // "greeting" entry must not be used.
    writeFile(folder / "de" / "Localizable.json", R"({"greeting": "Hallo",)");
    const Localization localization(folder);

    EXPECT_EQ(localization.localizedText(AppLanguage::romanian, "greeting"), "Salut");
    // English has no folder and German has a broken file, and both end up with the Romanian text.
    EXPECT_EQ(localization.localizedText(AppLanguage::english, "greeting"), "Salut");
    EXPECT_EQ(localization.localizedText(AppLanguage::german, "greeting"), "Salut");
    EXPECT_EQ(localization.localizedText(AppLanguage::english, "farewell"), "farewell");
    EXPECT_EQ(localization.localizedText(AppLanguage::romanian, "odd"), "odd");
    // Formats take the same fallback as plain texts: German finds "%lld chei" in the Romanian
    // table and fills in 3.
    EXPECT_EQ(localization.localizedFormat(AppLanguage::german, "count", {std::int64_t{3}}), "3 chei");

    // Without any table the key is the last resort, and localizedFormat still fills it: "greeting
    // %@" with "x" gives "greeting x".
    const Localization empty(folder / "missing");
    EXPECT_EQ(empty.localizedText(AppLanguage::german, "greeting"), "greeting");
    EXPECT_EQ(empty.localizedFormat(AppLanguage::german, "greeting %@", {std::string("x")}), "greeting x");
}

// Romanian says "1 host", "2 hosturi", "20 de hosturi"; English and German have one and other.
TEST_F(LocalizationTest, ACountTakesTheFormOfItsLanguagesPluralRules) {
    // In Romanian the last two digits decide, apart from the single 1. So 0, 2 to 19 and 101,
    // which ends in 01, take "hosturi", while 20, 100 and 121, which ends in 21, take "de
    // hosturi". English and German use the singular for 1 alone, so 101 is a plural there.
    const struct {
        std::int64_t count;
        const char* romanian;
        const char* english;
        const char* german;
    } cases[] = {
        {0, "Kestrix 1.2 · 0 hosturi", "Kestrix 1.2 · 0 hosts", "Kestrix 1.2 · 0 Hosts"},
        {1, "Kestrix 1.2 · 1 host", "Kestrix 1.2 · 1 host", "Kestrix 1.2 · 1 Host"},
        {2, "Kestrix 1.2 · 2 hosturi", "Kestrix 1.2 · 2 hosts", "Kestrix 1.2 · 2 Hosts"},
        {19, "Kestrix 1.2 · 19 hosturi", "Kestrix 1.2 · 19 hosts", "Kestrix 1.2 · 19 Hosts"},
        {20, "Kestrix 1.2 · 20 de hosturi", "Kestrix 1.2 · 20 hosts", "Kestrix 1.2 · 20 Hosts"},
        {100, "Kestrix 1.2 · 100 de hosturi", "Kestrix 1.2 · 100 hosts", "Kestrix 1.2 · 100 Hosts"},
        {101, "Kestrix 1.2 · 101 hosturi", "Kestrix 1.2 · 101 hosts", "Kestrix 1.2 · 101 Hosts"},
        {121, "Kestrix 1.2 · 121 de hosturi", "Kestrix 1.2 · 121 hosts", "Kestrix 1.2 · 121 Hosts"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.count);
        // The count goes in twice: as a parameter it selects the plural form, and as the second
        // argument it is printed.
        const std::vector<LocalizedArgument> arguments{std::string("1.2"), testCase.count};
        EXPECT_EQ(shipped.localizedPlural(AppLanguage::romanian, "statusBar.summary", testCase.count, arguments), testCase.romanian);
        EXPECT_EQ(shipped.localizedPlural(AppLanguage::english, "statusBar.summary", testCase.count, arguments), testCase.english);
        EXPECT_EQ(shipped.localizedPlural(AppLanguage::german, "statusBar.summary", testCase.count, arguments), testCase.german);
    }
    // A key without plural forms is its own text.
    EXPECT_EQ(shipped.localizedPlural(AppLanguage::english, "storage.notice.linesLost", 3, {std::int64_t{3}}),
              "Lines of the file that could not be read at all: 3.");
}

// The arguments are tagged values, so a directive never reads beyond the list or takes a value for
// the wrong type, unlike printf with the same notation.
TEST(FormatLocalizedTest, FillsDirectivesInOrderOrByPosition) {
    struct Case {
        std::string format;
        std::vector<LocalizedArgument> arguments;
        std::string expected;
    };
    // Positions count from 1, so "%2$@ then %1$@" turns "first", "second" around, and a position
    // of 0 still yields the first argument. A directive without an argument becomes an empty text.
    // An unknown one such as %q and a lone percent sign at the end are copied as they are. The
    // case with ș and ț checks that multi-byte letters next to a directive come through whole.
    const std::vector<Case> cases{
        {"%@ · %@", {std::string("a"), std::string("b")}, "a · b"},
        {"%2$@ then %1$@", {std::string("first"), std::string("second")}, "second then first"},
        {"%lld keys, %ld, %d, %i", {std::int64_t{-12}, std::int64_t{0}, std::int64_t{7}, std::int64_t{1234567}},
         "-12 keys, 0, 7, 1234567"},
        {"100%% sure", {}, "100% sure"},
        {"a number as text: %@", {std::int64_t{5}}, "a number as text: 5"},
        {"missing: [%@]", {}, "missing: []"},
        {"unknown %q and a trailing %", {std::string("x")}, "unknown %q and a trailing %"},
        {"ș%@ț", {std::string("ă")}, "șăț"},
        {"%0$@", {std::string("x")}, "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatLocalized(c.format, c.arguments), c.expected) << c.format;
}

TEST_F(LocalizationTest, DatesAndTimesFollowThePreferenceAndTheLanguage) {
    struct DateCase {
        AppLanguage language;
        AppDateFormatPreference preference;
        std::string expected;
    };
    // The order and the separators come from the preference alone: dayMonthYear gives 07/03/2026
    // in German just as in Romanian.
    const std::vector<DateCase> dates{
        {AppLanguage::romanian, AppDateFormatPreference::dayMonthYear, "07/03/2026"},
        {AppLanguage::english, AppDateFormatPreference::monthDayYear, "03/07/2026"},
        {AppLanguage::german, AppDateFormatPreference::yearMonthDay, "2026-03-07"},
        {AppLanguage::german, AppDateFormatPreference::dayMonthYear, "07/03/2026"},
    };
    for (const auto& c : dates) {
        EXPECT_EQ(Localization::formattedDate(c.language, c.preference, sample), c.expected)
            << rawValue(c.language) << " " << rawValue(c.preference);
    }

    struct TimeCase {
        AppLanguage language;
        AppTimeFormatPreference preference;
        Date date;
        std::string expected;
    };
    const Date morning = Date::fromUnixSeconds(1772866800);  // 07:00 UTC
    // Twelve-hour times drop the leading zero, so 15:05 becomes 3:05, while the 24-hour form keeps
    // it in 07:00. The language shows only in the marker: "p.m." in Romanian, and AM or PM in
    // English and in German.
    const std::vector<TimeCase> times{
        {AppLanguage::romanian, AppTimeFormatPreference::twentyFourHour, sample, "15:05"},
        {AppLanguage::english, AppTimeFormatPreference::twentyFourHour, morning, "07:00"},
        {AppLanguage::english, AppTimeFormatPreference::twelveHour, sample, "3:05 PM"},
        {AppLanguage::english, AppTimeFormatPreference::twelveHour, morning, "7:00 AM"},
        {AppLanguage::romanian, AppTimeFormatPreference::twelveHour, sample, "3:05 p.m."},
        {AppLanguage::german, AppTimeFormatPreference::twelveHour, morning, "7:00 AM"},
    };
    for (const auto& c : times) {
        EXPECT_EQ(Localization::formattedTime(c.language, c.preference, c.date), c.expected)
            << rawValue(c.language) << " " << rawValue(c.preference);
    }
}

TEST_F(LocalizationTest, FileNameTimestampIgnoresTheLanguage) {
    // Runs from year to second without spaces, colons or slashes, so it fits in a file name, and
    // such names sort by time.
    EXPECT_EQ(Localization::backupFileTimestampFormatter().string(sample), "20260307-150509");
    // Equal addresses mean that the calls return one shared formatter, not a new one each time.
    EXPECT_EQ(&Localization::backupFileTimestampFormatter(), &Localization::backupFileTimestampFormatter());
}

TEST_F(LocalizationTest, RelativeTimesUseTheLargestFittingUnitInShortStyle) {
    struct Case {
        AppLanguage language;
        double offsetSeconds;
        std::string expected;
    };
    // Offsets are negative for the past and positive for the future. The amount is cut, not
    // rounded: 59.9 seconds give 59, and 2 hours 59 minutes give 2 hours. The largest unit that
    // fits at least once wins, so 60 seconds are already 1 minute, 15 days are 2 weeks (15 / 7 =
    // 2.1), 45 days are 1 month and 800 days are 2 years. Less than a second in either direction
    // is "now".
    const std::vector<Case> cases{
        {AppLanguage::english, 0, "now"},
        {AppLanguage::english, -0.4, "now"},
        {AppLanguage::romanian, -0.4, "acum"},
        {AppLanguage::german, -0.4, "jetzt"},
        {AppLanguage::german, 0.4, "jetzt"},
        {AppLanguage::english, -10, "10 sec. ago"},
        {AppLanguage::english, -59.9, "59 sec. ago"},
        {AppLanguage::english, -60, "1 min. ago"},
        {AppLanguage::english, 300, "in 5 min."},
        {AppLanguage::english, -2 * 3600 - 59 * 60, "2 hr. ago"},
        {AppLanguage::english, -3 * 86400, "3 days ago"},
        {AppLanguage::english, -15 * 86400, "2 wk. ago"},
        {AppLanguage::english, -45 * 86400, "1 mo. ago"},
        {AppLanguage::english, -800 * 86400, "2 yr. ago"},
        {AppLanguage::romanian, -2 * 3600, "acum 2 h"},
        {AppLanguage::romanian, -3 * 86400, "acum 3 zile"},
        {AppLanguage::romanian, 300, "peste 5 min."},
        {AppLanguage::german, -2 * 3600, "vor 2 Std."},
        {AppLanguage::german, -3 * 86400, "vor 3 Tagen"},
        {AppLanguage::german, 300, "in 5 Min."},
    };
    for (const auto& c : cases) {
        // The moment to describe comes first and the reference moment second. Passing sample for
        // the latter keeps the real clock out of the result.
        EXPECT_EQ(Localization::relativeTimeText(c.language, sample.addingSeconds(c.offsetSeconds), sample), c.expected)
            << rawValue(c.language) << " " << c.offsetSeconds;
    }
}

TEST_F(LocalizationTest, LastBackupLine) {
    struct Case {
        AppLanguage language;
        std::optional<Date> lastBackup;
        std::string expected;
    };
    // Without a backup the line is a text of its own. Otherwise the relative time is put into the
    // sentence in the same language, so two hours back gives "acum 2 h" within the Romanian line.
    const std::vector<Case> cases{
        {AppLanguage::romanian, std::nullopt, "Niciun backup automat încă"},
        {AppLanguage::english, std::nullopt, "No automatic backup yet"},
        {AppLanguage::german, std::nullopt, "Noch kein automatisches Backup"},
        {AppLanguage::romanian, sample.addingSeconds(-2 * 3600), "Ultimul backup automat: acum 2 h"},
        {AppLanguage::english, sample.addingSeconds(-2 * 3600), "Last automatic backup: 2 hr. ago"},
        {AppLanguage::german, sample.addingSeconds(-3 * 86400), "Letztes automatisches Backup: vor 3 Tagen"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shipped.lastBackupText(c.language, c.lastBackup, sample), c.expected) << rawValue(c.language);
    }
}

// sshAgentStatusText takes this local type, so it depends on the names of the members and states,
// not on one class. Renaming any of them here has to follow what the function reads.
struct AgentStatus {
    enum class State { notChecked, unavailable, running, failed };
    State state = State::notChecked;
    std::optional<std::string> socketPath;
    std::int64_t loadedIdentityCount = 0;
    std::optional<std::string> message;
};

TEST_F(LocalizationTest, SSHAgentStatusLine) {
    using State = AgentStatus::State;
    struct Case {
        const char* name;
        AppLanguage language;
        bool enabled;
        AgentStatus status;
        std::string expected;
    };
    // The setting is looked at before the status: an agent that runs with 2 keys is still reported
    // as disabled. A running agent lists its keys and then its socket, and without a socket the
    // last part goes away together with its separator. One key has its own wording in English. A
    // failed check shows the message it carries, and the general text appears only when there is
    // none.
    const std::vector<Case> cases{
        {"disabled even when running", AppLanguage::english, false, {State::running, "/tmp/agent.sock", 2, std::nullopt},
         "SSH agent is disabled"},
        {"disabled", AppLanguage::romanian, false, {}, "Agentul SSH este dezactivat"},
        {"not checked", AppLanguage::german, true, {}, "SSH-Agent noch nicht geprüft"},
        {"unavailable", AppLanguage::romanian, true, {State::unavailable, std::nullopt, 0, std::nullopt}, "Niciun agent SSH disponibil"},
        {"one key with socket", AppLanguage::english, true, {State::running, "/tmp/agent.sock", 1, std::nullopt},
         "SSH agent running · 1 key loaded · /tmp/agent.sock"},
        {"many keys without socket", AppLanguage::romanian, true, {State::running, std::nullopt, 3, std::nullopt},
         "Agent SSH activ · chei încărcate: 3"},
        {"no keys", AppLanguage::german, true, {State::running, "/run/a", 0, std::nullopt}, "SSH-Agent aktiv · 0 Schlüssel geladen · /run/a"},
        {"failed with message", AppLanguage::english, true, {State::failed, std::nullopt, 0, "connection refused"}, "connection refused"},
        {"failed with an empty message", AppLanguage::english, true, {State::failed, std::nullopt, 0, ""}, ""},
        {"failed without message", AppLanguage::german, true, {State::failed, std::nullopt, 0, std::nullopt},
         "SSH-Agent-Prüfung fehlgeschlagen"},
    };
    for (const auto& c : cases) EXPECT_EQ(shipped.sshAgentStatusText(c.language, c.enabled, c.status), c.expected) << c.name;
}

TEST(VersionTextTest, VersionLabel) {
    struct Case {
        std::string version;
        bool appStore;
        bool beta;
        std::string expected;
    };
    // Surrounding white space is trimmed, and one closing ".0" is dropped from a version of three
    // parts: "2.3.0" becomes "2.3" and "2.0.0" becomes "2.0", not "2". "3.10" stays whole because
    // it ends in 10, and ".0" stays because nothing would be left. The store label wins when the
    // store and beta flags are both set.
    const std::vector<Case> cases{
        {"2.3.0", false, true, "Beta 2.3"},
        {"2.3.0", true, true, "App Store 2.3"},
        {"2.3.0", false, false, "2.3"},
        {"0.1.0", false, false, "0.1"},
        {" 1.4.2\n", false, false, "1.4.2"},
        {"2.0.0", false, false, "2.0"},
        {".0", false, false, ".0"},
        {"3.10", false, false, "3.10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Localization::appVersionDisplayText(c.version, c.appStore, c.beta), c.expected) << c.version;
    }
}

enum class Channel { stable, beta };

// A release as the update texts need it. The optional parts steer the wording: the address and the
// signature decide what the user is offered, and the build appears only in displayVersion, which
// gives "v1.5 (150)" with a build and "v1.5" without.
struct Release {
    std::string version;
    std::optional<std::string> build;
    std::optional<std::string> downloadURL;
    std::optional<std::string> installerSignature;
    std::string displayVersion() const { return "v" + version + (build ? " (" + *build + ")" : ""); }
};

// Holds plain fields so that the cases below can fill it with braces in declaration order, and
// offers the accessors through which the texts are built. A case that lists only the first five
// values leaves failure_ empty, and one written as {} is a status that was never checked.
struct UpdateStatus {
    // The order of these values matters: the test casts them by number to
    // Localization::UpdateStatusCase to ask for the icon, so a value moved or inserted here would
    // select another status there.
    enum class Case { checking, noPublishedBuild, upToDate, updateAvailable, failed, notChecked, notConfigured };
    Case statusCase_ = Case::notChecked;
    std::optional<Channel> channel_;
    std::optional<Date> checkedAt_;
    std::optional<Release> latest_;
    std::string message_;
    std::optional<AppUpdateFailure> failure_ = std::nullopt;

    Case statusCase() const { return statusCase_; }
    std::optional<Channel> channel() const { return channel_; }
    std::optional<Date> checkedAt() const { return checkedAt_; }
    const std::optional<Release>& latest() const { return latest_; }
    const std::string& message() const { return message_; }
    const std::optional<AppUpdateFailure>& failure() const { return failure_; }
};

TEST_F(LocalizationTest, UpdateStatusTitleAndSubtitle) {
    using Case = UpdateStatus::Case;
    // One hour before the reference moment, which is why the subtitles end in "1 hr. ago" or its
    // translation.
    const auto hourAgo = sample.addingSeconds(-3600);
    // The three releases differ in what allows an installation: the first has an address but no
    // signature, the second has both, and the third has only white space as its signature and no
    // address.
    const Release plain{"1.5", "150", "https://updates.example/k.tar.gz", std::nullopt};
    const Release signedRelease{"1.5", std::nullopt, "https://updates.example/k.tar.gz", "c2ln"};
    const Release blankSignature{"1.5", std::nullopt, std::nullopt, " \n"};
    // A failed check whose stored Romanian message is not what is shown: the parts are.
    const auto failedWith = [&](AppUpdateFailure failure) {
        return UpdateStatus{Case::failed, Channel::stable, hourAgo, std::nullopt, "mesaj românesc", std::move(failure)};
    };
    struct TestCase {
        const char* name;
        AppLanguage language;
        UpdateStatus status;
        bool installer;
        bool betaUpdates;
        std::string title;
        std::string subtitle;
        std::string icon;
    };
    // Installing from the app is offered for the signed release only when an installer is at hand.
    // The same release without an installer is a download, and a release with no address says that
    // there is no link. A failure given in parts is worded anew in the interface language, with
    // status and server message filled in: 503 and "maintenance" appear in all three. Without
    // parts the stored message is shown. A status that carries no channel takes it from the beta
    // setting.
    const std::vector<TestCase> cases{
        {"checking", AppLanguage::english, {Case::checking, Channel::beta, std::nullopt, std::nullopt, ""}, false, true,
         "Checking for updates (Beta)…", "Contacting the update server…", "⏳"},
        {"no published build", AppLanguage::romanian, {Case::noPublishedBuild, Channel::stable, hourAgo, std::nullopt, ""}, false,
         false, "Niciun build publicat pe canalul Stable", "Verificat acum 1 h", "📦"},
        {"up to date without release", AppLanguage::english, {Case::upToDate, Channel::stable, hourAgo, std::nullopt, ""}, false,
         false, "Up to date: 1.4", "Stable channel · checked 1 hr. ago", "✅"},
        {"up to date with release", AppLanguage::german, {Case::upToDate, Channel::beta, hourAgo, plain, ""}, false, true,
         "Auf dem neuesten Stand: Beta 1.4", "Kanal Beta · latest v1.5 (150) · geprüft vor 1 Std.", "✅"},
        {"available, installable", AppLanguage::english, {Case::updateAvailable, Channel::stable, hourAgo, signedRelease, ""}, true,
         false, "Update available: v1.5", "Stable channel · Can be installed from the app · checked 1 hr. ago", "⬆️"},
        {"available, signed but no installer", AppLanguage::english,
         {Case::updateAvailable, Channel::stable, hourAgo, signedRelease, ""}, false, false, "Update available: v1.5",
         "Stable channel · Download available · checked 1 hr. ago", "⬆️"},
        {"available, blank signature and no address", AppLanguage::romanian,
         {Case::updateAvailable, Channel::beta, hourAgo, blankSignature, ""}, true, true, "Update disponibil: v1.5",
         "Canal Beta · Fără link de descărcare · verificat acum 1 h", "⬆️"},
        {"failed", AppLanguage::german, {Case::failed, Channel::stable, hourAgo, std::nullopt, "HTTP 503"}, false, false,
         "Update-Prüfung fehlgeschlagen", "HTTP 503 · geprüft vor 1 Std.", "⚠️"},
        {"failed request, English", AppLanguage::english, failedWith({AppUpdateFailure::Case::requestFailed, 503, "maintenance"}),
         false, false, "Update check failed", "The update request failed with status 503: maintenance · checked 1 hr. ago", "⚠️"},
        {"failed request, German", AppLanguage::german, failedWith({AppUpdateFailure::Case::requestFailed, 503, "maintenance"}),
         false, false, "Update-Prüfung fehlgeschlagen",
         "Die Update-Anfrage ist mit Status 503 fehlgeschlagen: maintenance · geprüft vor 1 Std.", "⚠️"},
        {"failed request, Romanian", AppLanguage::romanian, failedWith({AppUpdateFailure::Case::requestFailed, 503, "maintenance"}),
         false, false, "Verificarea update-urilor a eșuat",
         "Cererea de actualizari a esuat cu status 503: maintenance · verificat acum 1 h", "⚠️"},
        {"failed request without a server message", AppLanguage::german,
         failedWith({AppUpdateFailure::Case::requestFailed, 404, std::nullopt}), false, false, "Update-Prüfung fehlgeschlagen",
         "Die Update-Anfrage ist mit Status 404 fehlgeschlagen: Die Anfrage ist fehlgeschlagen. · geprüft vor 1 Std.", "⚠️"},
        {"server out of reach", AppLanguage::english, failedWith({AppUpdateFailure::Case::transport, 0, "Connection refused"}),
         false, false, "Update check failed", "Cannot reach the update API: Connection refused · checked 1 hr. ago", "⚠️"},
        {"unreadable reply", AppLanguage::german, failedWith({AppUpdateFailure::Case::invalidResponse, 0, std::nullopt}), false,
         false, "Update-Prüfung fehlgeschlagen", "Die Antwort der Update-API kann nicht gelesen werden. · geprüft vor 1 Std.", "⚠️"},
        {"bad server address", AppLanguage::english, failedWith({AppUpdateFailure::Case::invalidBaseURL, 0, std::nullopt}), false,
         false, "Update check failed", "The update API URL is invalid. · checked 1 hr. ago", "⚠️"},
        {"another error keeps its own text", AppLanguage::english, failedWith({AppUpdateFailure::Case::other, 0, "disk full"}),
         false, false, "Update check failed", "disk full · checked 1 hr. ago", "⚠️"},
        {"an error without text", AppLanguage::german, failedWith({AppUpdateFailure::Case::other, 0, std::nullopt}), false, false,
         "Update-Prüfung fehlgeschlagen", "Unbekannter Fehler. · geprüft vor 1 Std.", "⚠️"},
        {"not checked takes the channel of the setting", AppLanguage::english, {}, false, true, "Current version: Beta 1.4",
         "Beta channel · not checked yet", "🔄"},
        {"no update server", AppLanguage::romanian, {Case::notConfigured, Channel::stable, std::nullopt, std::nullopt, ""}, false,
         false, "Update-urile nu sunt configurate", "Acest build nu are un server de update-uri; nu se face nicio verificare.",
         "⚙️"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The version goes through the same shortening as in the application text, so "1.4.0"
        // appears as "1.4", or as "Beta 1.4" when beta updates are on. The last value is the
        // moment from which the age of the check is measured.
        const Localization::UpdateStatusContext context{false, c.betaUpdates, c.installer,
                                                        Localization::appVersionDisplayText("1.4.0", false, c.betaUpdates), sample};
        EXPECT_EQ(shipped.updateStatusTitle(c.language, c.status, context), c.title);
        EXPECT_EQ(shipped.updateStatusSubtitle(c.language, c.status, context), c.subtitle);
        EXPECT_EQ(Localization::appUpdateStatusIcon(false, static_cast<Localization::UpdateStatusCase>(c.status.statusCase())), c.icon);

        // The same status once more with only the store flag and the version text changed, so each
        // case also proves that the flag overrides the status.
        const Localization::UpdateStatusContext appStore{true, c.betaUpdates, c.installer, "App Store 1.4", sample};
        // A store build says the same whatever the status, in the interface language.
        const auto storeTitle = c.language == AppLanguage::romanian ? "Update-uri prin App Store"
                                : c.language == AppLanguage::german ? "Updates über den Store"
                                                                    : "Updates through the store";
        // Chosen by language alone; nothing from the status of the case goes into it.
        const auto storeSubtitle =
            c.language == AppLanguage::romanian ? "Build-ul App Store primește update-uri prin App Store sau TestFlight."
            : c.language == AppLanguage::german ? "Der Store-Build erhält Updates über den Store oder TestFlight."
                                                : "The store build gets its updates through the store or TestFlight.";
        EXPECT_EQ(shipped.updateStatusTitle(c.language, c.status, appStore), storeTitle);
        EXPECT_EQ(shipped.updateStatusSubtitle(c.language, c.status, appStore), storeSubtitle);
        // The arrow stands for the store build even where the status by itself would give a
        // warning sign or an hourglass.
        EXPECT_EQ(Localization::appUpdateStatusIcon(true, static_cast<Localization::UpdateStatusCase>(c.status.statusCase())), "⬆️");
    }
}

}  // namespace
}  // namespace kestrix
