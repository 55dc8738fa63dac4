/*
 * Exercises work the state does in the background: the daily backup and its timer, and the
 * ssh-agent probe, along with one value computed from preferences. A test builds a state over an
 * in-memory store, sets preferences through updatePreferences, calls the entry point and reads the
 * result back. Hooks stand in for the backup and the probe and capture test locals, so those
 * locals have to outlive the calls. Where an io_context supplies the main executor, asynchronous
 * work advances when the test calls io.poll().
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "state/AppState.hpp"
#include "AppStateTestSupport.hpp"

namespace kestrix {
namespace {

// A local wall-clock time on 14 December 2026 (day 0) or the days around it.
Date localTime(int dayOffset, int hour, int minute) {
    // Zero initialisation leaves the seconds at 0, so two calls with the same arguments give the
    // same instant.
    std::tm local{};
    // The tm struct counts years from 1900 and months from 0, hence 11 for December.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    // mktime normalises a day outside the month, so offsets may be negative or cross into January;
    // -1 gives the 13th.
    local.tm_mday = 14 + dayOffset;
    local.tm_hour = hour;
    local.tm_min = minute;
    // -1 lets the time zone rules decide on daylight saving; a fixed 0 or 1 could shift the hour
    // in some zones.
    local.tm_isdst = -1;
    return Date::fromUnixSeconds(static_cast<double>(std::mktime(&local)));
}

// Calendar dates decide, not elapsed time. From 23:59 to 00:30 is 31 minutes and a backup runs,
// while from 00:30 to 14:00 is thirteen and a half hours and none does.
TEST(AppStateAutomaticBackup, AtMostOneBackupPerLocalCalendarDay) {
    struct Row {
        const char* name;
        bool enabled;
        std::optional<Date> lastBackup;
        Date now;
        bool backs;
    };
    const std::vector<Row> rows = {
        {"never backed up", true, std::nullopt, localTime(0, 9, 0), true},
        {"yesterday 23:59, now 00:30", true, localTime(-1, 23, 59), localTime(0, 0, 30), true},
        {"already today at 00:30, now 14:00", true, localTime(0, 0, 30), localTime(0, 14, 0), false},
        {"same day at midnight, now just before the next", true, localTime(0, 0, 0), localTime(0, 23, 59), false},
        {"switched off", false, std::nullopt, localTime(0, 9, 0), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int backups = 0;
        AppStateHooks hooks;
        // The hook counts calls in place of a real backup, so the test needs no disk or database.
        hooks.performAutomaticBackup = [&](AppState&) { ++backups; };
        const auto state = test::makeState(std::make_shared<InMemoryPreferencesStore>(), hooks);
        state->updatePreferences([&](AppPreferences& preferences) {
            preferences.automaticBackupEnabled = row.enabled;
            preferences.lastAutomaticBackupAt = row.lastBackup;
        });
        // The current time is passed in, which keeps the rows independent of the day the test runs
        // on.
        state->runAutomaticBackupIfDue(row.now);
        EXPECT_EQ(backups, row.backs ? 1 : 0);
    }
}

TEST(AppStateAutomaticBackup, AFailureIsShownLoggedAndLeavesTheDayOpen) {
    int attempts = 0;
    AppStateHooks hooks;
    // The exception has to be caught inside runAutomaticBackupIfDue; if it escaped, the test would
    // end before its first check.
    hooks.performAutomaticBackup = [&](AppState&) {
        ++attempts;
        throw std::runtime_error("disk full");
    };
    const auto state = test::makeState(std::make_shared<InMemoryPreferencesStore>(), hooks);
    // A stored date of yesterday makes the backup due and gives the later check a known value that
    // must survive the failure.
    const auto yesterday = localTime(-1, 10, 0);
    state->updatePreferences([&](AppPreferences& preferences) { preferences.lastAutomaticBackupAt = yesterday; });
    int announced = 0;
    // Connected after the preferences are set, so the count covers the failed run alone. The
    // comparison adds 1 for backupStatus and 0 for another field.
    state->changed.connect([&](AppStateField field) { announced += field == AppStateField::backupStatus; });

    state->runAutomaticBackupIfDue(localTime(0, 1, 0));
    // The user sees the status in Romanian, while the log row below keeps an English message and
    // carries the exception's text apart, in its details.
    EXPECT_EQ(state->backupStatusMessage(), "Backup automat eșuat: disk full");
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(state->preferences().lastAutomaticBackupAt, yesterday);
    // The newest row stands at the front. The reference is read before the second run, which may
    // change the log.
    const auto& line = state->logs().front();
    EXPECT_EQ(line.source, "Backup");
    EXPECT_EQ(line.level, LogRow::Level::err);
    EXPECT_EQ(line.category, LogRow::Category::app);
    EXPECT_EQ(line.message, "Automatic backup failed");
    EXPECT_EQ(line.details, "disk full");
    EXPECT_FALSE(line.hostID);

    // The next firing of the same day tries again.
    state->runAutomaticBackupIfDue(localTime(0, 2, 0));
    // The retry follows from the unchanged date: lastAutomaticBackupAt still says yesterday, so
    // 02:00 is as due as 01:00 was.
    EXPECT_EQ(attempts, 2);
}

TEST(AppStateAutomaticBackup, TheTimerExistsOnlyWhileBackupsAreOnAndDiesWithTheState) {
    boost::asio::io_context io;
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
    dependencies.mainExecutor = io.get_executor();
    // With true as the second argument the backup timer runs as soon as make returns.
    auto state = AppState::make(std::move(dependencies), true);
    EXPECT_TRUE(state->automaticBackupTimerRunning());

    state->updatePreferences([](AppPreferences& preferences) { preferences.automaticBackupEnabled = false; });
    // The restart reads the preference again: switched off it leaves no timer, switched on it
    // makes a new one.
    state->restartAutomaticBackupTimer();
    EXPECT_FALSE(state->automaticBackupTimerRunning());
    state->updatePreferences([](AppPreferences& preferences) { preferences.automaticBackupEnabled = true; });
    state->restartAutomaticBackupTimer();
    EXPECT_TRUE(state->automaticBackupTimerRunning());

    // Only the dashboard and backup timers wait; once the state is gone both are cancelled.
    io.poll();
    // poll returns without waiting for timers, and a context with pending waits does not count as
    // stopped. This proves that something was still waiting before the state goes.
    ASSERT_FALSE(io.stopped());
    // Drops the test's reference. If a timer handler owned the state, the timers would stay
    // pending and the context would not stop after the next poll.
    state.reset();
    io.poll();
    EXPECT_TRUE(io.stopped());
}

// The padding is fontSize × (multiplier − 1) / 2, with 0 as its floor: 12.5 × 0.65 / 2 = 4.0625,
// and 14 × 0.5 gives 0 instead of −3.5.
TEST(AppStateComputedValues, TerminalLinePaddingIsHalfTheExtraLineHeight) {
    struct Row {
        double fontSize;
        double multiplier;
        double padding;
    };
    const std::vector<Row> rows = {{12.5, 1.65, 4.0625}, {12.5, 1.0, 0.0}, {20.0, 2.2, 12.0}, {14.0, 0.5, 0.0}};
    for (const auto& row : rows) {
        const auto state = test::makeState(std::make_shared<InMemoryPreferencesStore>());
        state->updatePreferences([&](AppPreferences& preferences) {
            preferences.terminalFontSize = row.fontSize;
            preferences.terminalLineHeightMultiplier = row.multiplier;
        });
        // Factors such as 1.65 have no exact binary form, so the comparison allows for rounding in
        // the last digits.
        EXPECT_DOUBLE_EQ(state->terminalLinePadding(), row.padding) << row.fontSize << " × " << row.multiplier;
    }
}

TEST(AppStateSSHAgent, ProbeResultsArePublishedOnTheMainThreadAndNotAtAllWhenSwitchedOff) {
    const auto running = SSHAgentRuntimeStatus{SSHAgentRuntimeStatus::State::running, "/run/agent.sock", 2, std::nullopt, std::nullopt};
    struct Row {
        const char* name;
        bool agentEnabled;
        bool probeThrows;
        SSHAgentRuntimeStatus expected;
        int probes;
    };
    // The last row expects a default status, so switching the agent off also clears what was known
    // before, without a probe.
    const std::vector<Row> rows = {
        {"a running agent", true, false, running, 1},
        {"a failed probe", true, true,
         {SSHAgentRuntimeStatus::State::failed, std::nullopt, 0, SSHError::readFailed("agent hung up").what(), std::nullopt}, 1},
        {"switched off", false, false, {}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int probes = 0;
        boost::asio::io_context io;
        AppStateDependencies dependencies;
        dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
        dependencies.mainExecutor = io.get_executor();
        // The body is a coroutine that reads row, probes and running by reference while io.poll()
        // runs, so they must stay alive until then.
        dependencies.hooks.probeSSHAgent = [&]() -> boost::asio::awaitable<SSHAgentRuntimeStatus> {
            ++probes;
            // Thrown inside a coroutine, the error reaches whoever awaits the probe, not the code
            // that calls the hook.
            if (row.probeThrows) throw SSHError::readFailed("agent hung up");
            co_return running;
        };
        const auto state = AppState::make(std::move(dependencies), false);
        state->updatePreferences([&](AppPreferences& preferences) { preferences.sshAgentEnabled = row.agentEnabled; });
        // Starts from a status that no row expects, so a refresh that published nothing would fail
        // the comparison.
        state->setSSHAgentStatus({SSHAgentRuntimeStatus::State::unavailable, std::nullopt, 0, std::nullopt, std::nullopt});

        state->refreshSSHAgentStatus();
        // Nothing may change before the executor has run. The switched-off row is left out because
        // it has no probe to wait for and may be cleared at once.
        if (row.agentEnabled) {
            EXPECT_EQ(state->sshAgentStatus().state, SSHAgentRuntimeStatus::State::unavailable) << "published at once";
        }
        io.poll();
        EXPECT_EQ(state->sshAgentStatus(), row.expected);
        EXPECT_EQ(probes, row.probes);
    }
}

// A failed probe's line is said in the language shown, also when the language changes after the probe.
TEST(AppStateSSHAgent, AFailedProbeIsSaidInTheLanguageShown) {
    boost::asio::io_context io;
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
    dependencies.mainExecutor = io.get_executor();
    // The tables are found relative to the test data folder, two levels up and then into share.
    dependencies.localizationTablesFolder =
        std::filesystem::path(KESTRIX_TEST_DATA_DIR) / ".." / ".." / "share" / "kestrix" / "localization";
    const auto state = AppState::make(std::move(dependencies), false);
    state->updatePreferences([](AppPreferences& preferences) { preferences.sshAgentEnabled = true; });
    const auto missing = SSHError::authenticationFailed("Socket-ul ssh-agent nu există: /tmp/none.sock");
    // The status holds the finished text and the error itself. The error is what allows the
    // sentence to be built again in another language; the text alone is fixed in one.
    state->setSSHAgentStatus({SSHAgentRuntimeStatus::State::failed, "/tmp/none.sock", 0, missing.description(), missing});
    const struct {
        AppLanguage language;
        const char* text;
    } cases[] = {
        {AppLanguage::english, "SSH authentication failed: The ssh-agent socket does not exist: /tmp/none.sock"},
        {AppLanguage::german, "Die SSH-Authentifizierung ist fehlgeschlagen: Der ssh-agent-Socket existiert nicht: /tmp/none.sock"},
        {AppLanguage::romanian, "Autentificarea SSH a eșuat: Socket-ul ssh-agent nu există: /tmp/none.sock"},
    };
    // Both the outer sentence and the inner reason are translated, while the socket path passes
    // through unchanged. No probe runs between the languages.
    for (const auto& c : cases) {
        state->setAppLanguage(c.language);
        EXPECT_EQ(state->sshAgentStatusText(), c.text);
    }
}

TEST(AppStateSSHAgent, AProbeThatEndsAfterTheStateIsGonePublishesNothing) {
    boost::asio::io_context io;
    bool probed = false;
    AppStateDependencies dependencies;
    dependencies.preferencesDefaults = std::make_shared<InMemoryPreferencesStore>();
    dependencies.mainExecutor = io.get_executor();
    // A coroutine lambda reads its captures through the closure object, so the closure must live
    // until the body ends, even though the state is released first.
    dependencies.hooks.probeSSHAgent = [&]() -> boost::asio::awaitable<SSHAgentRuntimeStatus> {
        probed = true;
        co_return SSHAgentRuntimeStatus{SSHAgentRuntimeStatus::State::running, "/run/agent.sock", 1, std::nullopt, std::nullopt};
    };
    auto state = AppState::make(std::move(dependencies), false);
    state->refreshSSHAgentStatus();
    // Released before the first poll, so the probe's result arrives when there is no state left to
    // receive it.
    state.reset();
    io.poll();
    EXPECT_TRUE(probed);
    // A stopped context shows that the probe left no work or wait behind.
    EXPECT_TRUE(io.stopped());
}

}  // namespace
}  // namespace kestrix
