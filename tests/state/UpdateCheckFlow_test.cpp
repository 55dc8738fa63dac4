/*
 * Tests the flow that asks an update server for the latest release, publishes a status, and hands
 * an update to an installer or a download page. The flow's surroundings are replaced by recording
 * objects and fixture fields, so a test sets the inputs, starts a check, runs io_ and then reads
 * the status, log and save count. A scripted client can hold back an answer, which lets tests fix
 * the order in which overlapping checks finish. A second fixture repeats the main paths against a
 * local HTTPS server. Checks do their work on io_, so results must not be read before the loop has
 * run.
 */
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "state/UpdateCheckFlow.hpp"
#include "support/TestEnvironment.hpp"
#include "updates/LocalUpdateServer.hpp"

namespace kestrix {
namespace update_check_flow_test {

using Case = AppUpdateCheckStatus::Case;

// Always reports success, so the flow never sees a failed opening here; tests look at the recorded
// addresses instead.
class RecordingOpener final : public URLOpener {
public:
    bool open(const std::string& address) override {
        opened.push_back(address);
        return true;
    }
    std::vector<std::string> opened;
};

// Keeps settings in public fields so that tests can both preset and inspect them, and counts
// starts and interactive checks instead of performing them.
class RecordingInstaller final : public AppUpdateInstalling {
public:
    bool canCheckForUpdates() const override { return canCheck; }
    std::optional<std::string> feedURL() const override { return feed; }
    void setFeedURL(std::optional<std::string> address) override { feed = std::move(address); }
    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool on) override { automaticChecks = on; }
    bool automaticallyDownloadsUpdates() const override { return automaticDownloads; }
    void setAutomaticallyDownloadsUpdates(bool on) override { automaticDownloads = on; }
    void setOnCanCheckForUpdatesChanged(std::function<void(bool)> newCallback) override {
        callback = std::move(newCallback);
        // Reports the present value at once, so a subscriber need not ask for it separately. The
        // callback is also kept, and changing canCheck does not call it: a test that wants a
        // notification must invoke it by hand. An empty function only clears the subscription.
        if (callback) callback(canCheck);
    }
    void startUpdaterIfNeeded() override { ++starts; }
    void checkForUpdates() override { ++interactiveChecks; }

    bool canCheck = true;
    std::optional<std::string> feed;
    bool automaticChecks = false;
    bool automaticDownloads = false;
    std::function<void(bool)> callback;
    int starts = 0;
    int interactiveChecks = 0;
};

// Answers each channel with a programmed response or error; a held channel answers only when released.
class ScriptedClient final : public AppUpdateChecking {
public:
    explicit ScriptedClient(boost::asio::io_context& io) : io_(io) {}

    boost::asio::awaitable<AppUpdateLatestResponse> fetchLatestRelease(AppUpdateChannel channel, std::string) override {
        // A reference, not a copy: after a held wait, the error and response are read as they
        // stand at release. The second argument is ignored, so answers depend on the channel
        // alone.
        auto& script = channel == AppUpdateChannel::beta ? beta : stable;
        if (script.held) {
            // A timer that never expires by itself serves as a gate the coroutine can wait on
            // without blocking the thread. Both the script and the coroutine own it, so it
            // outlives the wait. A second held request on the same channel replaces script.gate,
            // after which release() no longer reaches the first.
            auto gate = std::make_shared<boost::asio::steady_timer>(io_, boost::asio::steady_timer::time_point::max());
            script.gate = gate;
            boost::system::error_code ignored;
            // Cancelling completes the wait with an error. Without the redirect it would be thrown
            // from here and look like a failed request.
            co_await gate->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
        }
        // A programmed error takes precedence over the response.
        if (script.error) throw *script.error;
        co_return script.response;
    }

    struct Script {
        AppUpdateLatestResponse response;
        std::optional<AppUpdateAPIError> error;
        bool held = false;
        std::shared_ptr<boost::asio::steady_timer> gate;
        // Does nothing when no request has reached the gate yet, so a test must first run the loop
        // far enough. It leaves held set, so a later request on this channel would wait again.
        void release() {
            if (gate) gate->cancel();
        }
    };
    Script stable;
    Script beta;

private:
    boost::asio::io_context& io_;
};

// One fixed time for every check, so that tests can compare whole status values, date included.
const Date checkDate = Date::fromUnixSeconds(1'750'000'000);

class UpdateCheckFlowTest : public testing::Test {
protected:
    // Builds a flow wired to the fixture's fields. The callbacks capture the fixture and read
    // beta_, automatic_ and the running version when called, so a test can change them after the
    // flow exists. installer_ and opener_ are copied as pointers, so replacing one of them affects
    // only flows made later. The flow must not be used after the fixture is gone.
    std::shared_ptr<UpdateCheckFlow> makeFlow(std::shared_ptr<AppUpdateChecking> client,
                                              AppDistributionChannel distribution = AppDistributionChannel::direct,
                                              std::string trustedDomain = "kestrix.app", std::string baseURL = "https://api.kestrix.app/") {
        UpdateCheckFlow::Configuration configuration;
        configuration.mainExecutor = io_.get_executor();
        configuration.appUpdateClient = std::move(client);
        configuration.appUpdateInstaller = installer_;
        configuration.appUpdateBaseURL = std::move(baseURL);
        configuration.updateFeedBaseURL = "https://kestrix.app/feeds/";
        configuration.distributionPolicy = {distribution};
        configuration.trustedUpdateDomain = std::move(trustedDomain);
        configuration.currentAppVersionProvider = [this] { return runningVersion_; };
        configuration.currentAppBuildProvider = [this] { return runningBuild_; };
        configuration.betaUpdatesEnabled = [this] { return beta_; };
        configuration.autoUpdateEnabled = [this] { return automatic_; };
        configuration.savePreferences = [this] { ++saves_; };
        configuration.appendLog = [this](AppLogEvent event) { log_.push_back(std::move(event)); };
        configuration.urlOpener = opener_;
        configuration.now = [] { return checkDate; };
        auto flow = UpdateCheckFlow::make(std::move(configuration));
        // The handler is stored in the flow's own signal. A strong pointer here would make the
        // flow own itself, and tests that drop the flow would never destroy it.
        flow->changed.connect([this, weak = std::weak_ptr(flow)](UpdateCheckFlow::Property property) {
            if (auto flow = weak.lock(); flow && property == UpdateCheckFlow::Property::appUpdateStatus) {
                statuses_.push_back(flow->appUpdateStatus());
            }
        });
        return flow;
    }

    // Runs the main thread until every started check has finished.
    void settle() {
        // A loop that has run out of work stays stopped, and run() would return at once without
        // this. Release any held request before calling settle(), because its endless timer counts
        // as work and run() would not return.
        io_.restart();
        io_.run();
    }

    // Runs the main thread one handler at a time until the check has started and no further.
    void runUntilChecking(const UpdateCheckFlow& flow) {
        io_.restart();
        // run_one() returns 0 when no work is left, which ends the loop even if the check never
        // starts; the caller then has to assert the status.
        while (flow.appUpdateStatus().statusCase() != Case::checking && io_.run_one() > 0) {
        }
    }

    std::vector<std::string> logMessages() const {
        std::vector<std::string> messages;
        for (const auto& event : log_) messages.push_back(event.message);
        return messages;
    }

    boost::asio::io_context io_;
    std::shared_ptr<RecordingInstaller> installer_ = std::make_shared<RecordingInstaller>();
    std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
    // Every comparison in these tests is against version 1.5, build 10, unless a test changes
    // these fields.
    std::string runningVersion_ = "1.5";
    std::optional<std::string> runningBuild_ = "10";
    bool beta_ = false;
    bool automatic_ = true;
    int saves_ = 0;
    std::vector<AppLogEvent> log_;
    std::vector<AppUpdateCheckStatus> statuses_;
};

// Leaves the feed address out, so these answers never touch the installer's feed. The rollout
// defaults to 100.
AppUpdateLatestResponse answer(AppUpdateChannel channel, std::optional<AppUpdateRelease> release, std::int64_t rollout = 100) {
    return {channel, std::nullopt, std::move(release), rollout};
}

TEST_F(UpdateCheckFlowTest, ChoosesTheStatusFromTheAnswer) {
    const AppUpdateRelease same{.version = "1.5", .build = "10"};
    const AppUpdateRelease sameOlderBuild{.version = "1.5", .build = "9"};
    // Covers two rules at once: the leading "v" does not make the versions differ, and with equal
    // versions build 11 is greater than 10, so this is an update.
    const AppUpdateRelease sameNewerBuild{.version = "v1.5", .build = "11"};
    // The version decides before the build: 1.4.9 is below 1.5, so the much larger build 99 does
    // not matter.
    const AppUpdateRelease older{.version = "1.4.9", .build = "99"};
    const AppUpdateRelease newer{.version = "2.0", .build = "7", .downloadURL = "https://kestrix.app/d/2.0"};
    const auto stable = AppUpdateChannel::stable;
    const auto beta = AppUpdateChannel::beta;
    struct Row {
        std::string name;
        AppUpdateLatestResponse response;
        AppUpdateCheckStatus expected;
    };
    // Every check asks for stable, yet most answers name beta, and the status normally takes the
    // channel from the answer. The exception is a newer release with rollout 0: it is reported as
    // up to date on the requested channel, stable. A rollout of 1 is already enough for 2.0 to be
    // offered.
    const std::vector<Row> rows{
        {"no release", answer(beta, std::nullopt), AppUpdateCheckStatus::noPublishedBuild(beta, checkDate)},
        {"same version and build", answer(stable, same), AppUpdateCheckStatus::upToDate(stable, same, checkDate)},
        {"same version, smaller build", answer(stable, sameOlderBuild),
         AppUpdateCheckStatus::upToDate(stable, sameOlderBuild, checkDate)},
        {"same version, greater build", answer(stable, sameNewerBuild),
         AppUpdateCheckStatus::updateAvailable(stable, sameNewerBuild, checkDate)},
        {"older version", answer(beta, older), AppUpdateCheckStatus::upToDate(beta, older, checkDate)},
        {"newer, not rolled out, named channel ignored", answer(beta, newer, 0),
         AppUpdateCheckStatus::upToDate(stable, newer, checkDate)},
        {"newer and rolled out", answer(beta, newer, 1), AppUpdateCheckStatus::updateAvailable(beta, newer, checkDate)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The log and save count belong to the fixture and would otherwise carry over from the
        // previous row.
        log_.clear();
        saves_ = 0;
        auto client = std::make_shared<ScriptedClient>(io_);
        client->stable.response = row.response;
        auto flow = makeFlow(client);
        flow->checkForAppUpdates();
        settle();
        EXPECT_EQ(flow->appUpdateStatus(), row.expected);
        EXPECT_EQ(flow->lastUpdateCheckAt(), checkDate);
        // One save for each finished check, whatever its outcome, because the time of the last
        // check is stored even when nothing is new.
        EXPECT_EQ(saves_, 1);
        if (row.expected.statusCase() == Case::updateAvailable) {
            ASSERT_EQ(log_.size(), 1u);
            EXPECT_EQ(log_[0].message, "Update disponibil " + row.expected.latest()->displayVersion());
            EXPECT_EQ(log_[0].level, LogRow::Level::info);
            EXPECT_EQ(log_[0].source, "Updates");
            EXPECT_EQ(log_[0].category, LogRow::Category::app);
            // The details repeat the download address as it is, including none at all: the "same
            // version, greater build" release has no address, so its entry has no details.
            EXPECT_EQ(log_[0].details, row.expected.latest()->downloadURL);
        } else {
            EXPECT_TRUE(log_.empty());
        }
    }
}

TEST_F(UpdateCheckFlowTest, AFailedRequestIsPublishedAndLogged) {
    auto client = std::make_shared<ScriptedClient>(io_);
    // Only the beta script fails, so the expected failure also shows that the request went to the
    // channel chosen by beta_.
    client->beta.error = AppUpdateAPIError::requestFailed(503, "maintenance");
    beta_ = true;
    auto flow = makeFlow(client);
    flow->checkForAppUpdates();
    settle();
    const std::string message = "Cererea de actualizari a esuat cu status 503: maintenance";
    // The status keeps the HTTP code and the server's text as separate values beside the finished
    // message, so they need not be parsed out of it.
    const AppUpdateFailure parts{AppUpdateFailure::Case::requestFailed, 503, std::string("maintenance")};
    EXPECT_EQ(flow->appUpdateStatus(), AppUpdateCheckStatus::failed(AppUpdateChannel::beta, message, checkDate, parts));
    // A failed check still counts as a check: its time is recorded and saved.
    EXPECT_EQ(flow->lastUpdateCheckAt(), checkDate);
    EXPECT_EQ(saves_, 1);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].message, "Update check failed");
    EXPECT_EQ(log_[0].level, LogRow::Level::warn);
    EXPECT_EQ(log_[0].details, message);
}

TEST_F(UpdateCheckFlowTest, OneCheckAtATime) {
    auto client = std::make_shared<ScriptedClient>(io_);
    client->stable.held = true;
    client->stable.response = answer(AppUpdateChannel::stable, std::nullopt);
    auto flow = makeFlow(client);
    flow->checkForAppUpdates();
    // poll() runs what is ready and returns with the request parked at its gate. run() would wait
    // for that gate forever.
    io_.poll();
    EXPECT_EQ(flow->appUpdateStatus(), AppUpdateCheckStatus::checking(AppUpdateChannel::stable));
    flow->checkForAppUpdates();
    // The generation counts started checks. It stays at 1 because the second call returns while
    // the first check is still running.
    EXPECT_EQ(flow->appUpdateCheckGeneration(), 1);
    client->stable.release();
    settle();
    EXPECT_EQ(flow->appUpdateStatus().statusCase(), Case::noPublishedBuild);
}

// The stable check is parked at its gate, the channel changes, and the beta check answers first.
// The stable answer then arrives last with version 3.0, which would show as an available update if
// it were published.
TEST_F(UpdateCheckFlowTest, ASupersededAnswerIsDroppedEvenWhenItArrivesLast) {
    auto client = std::make_shared<ScriptedClient>(io_);
    client->stable.held = true;
    client->stable.response = answer(AppUpdateChannel::stable, AppUpdateRelease{.version = "3.0"});
    client->beta.response = answer(AppUpdateChannel::beta, AppUpdateRelease{.version = "1.0"});
    auto flow = makeFlow(client);
    flow->checkForAppUpdates();
    io_.poll();
    beta_ = true;
    // Takes the status out of checking. Without this, the next call would be ignored as a second
    // check at the same time.
    flow->resetStatusForChannelChange();
    flow->checkForAppUpdates();
    io_.poll();
    EXPECT_EQ(flow->appUpdateStatus().channel(), AppUpdateChannel::beta);
    client->stable.release();
    settle();
    EXPECT_EQ(flow->appUpdateStatus(), AppUpdateCheckStatus::upToDate(AppUpdateChannel::beta,
                                                                      AppUpdateRelease{.version = "1.0"}, checkDate));
    // Only the beta check saves. The dropped one leaves no trace in the preferences or the log.
    EXPECT_EQ(saves_, 1);
    EXPECT_TRUE(log_.empty());
}

TEST_F(UpdateCheckFlowTest, WithoutANewCheckTheRunningOnePublishes) {
    auto client = std::make_shared<ScriptedClient>(io_);
    client->stable.held = true;
    client->stable.response = answer(AppUpdateChannel::stable, std::nullopt);
    auto flow = makeFlow(client);
    flow->checkForAppUpdates();
    io_.poll();
    // The reset clears the visible status but does not cancel the running check. Only a newer
    // check supersedes it, so with none started the old answer is still published.
    flow->resetStatusForChannelChange();
    EXPECT_EQ(flow->appUpdateStatus(), AppUpdateCheckStatus::notChecked());
    client->stable.release();
    settle();
    EXPECT_EQ(flow->appUpdateStatus(), AppUpdateCheckStatus::noPublishedBuild(AppUpdateChannel::stable, checkDate));
}

TEST_F(UpdateCheckFlowTest, AGoneFlowPublishesNothing) {
    auto client = std::make_shared<ScriptedClient>(io_);
    client->stable.held = true;
    auto flow = makeFlow(client);
    flow->checkForAppUpdates();
    io_.poll();
    // Drops the flow while its request waits at the gate. The test's own pointer to the client
    // keeps the gate reachable, and the check that resumes afterwards must save and log nothing.
    flow.reset();
    client->stable.release();
    settle();
    EXPECT_EQ(saves_, 0);
    EXPECT_TRUE(log_.empty());
}

TEST_F(UpdateCheckFlowTest, TheFeedTheServerNamesMustBeTrusted) {
    struct Row {
        std::string feed;
        bool accepted;
    };
    const std::vector<Row> rows{
        {"https://kestrix.app/custom/appcast.xml", true},
        {"https://cdn.kestrix.app/appcast.xml", true},
        {"http://kestrix.app/appcast.xml", false},
        {"https://evil-kestrix.app/appcast.xml", false},
        {"https://kestrix.app@evil.com/appcast.xml", false},
        {"https://user@kestrix.app/appcast.xml", false},
        {"appcast.xml", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.feed);
        log_.clear();
        // A known earlier feed, so a refused address can be seen to leave the installer's setting
        // unchanged. The answer holds no release, which keeps the log down to the feed entry.
        installer_->feed = "https://kestrix.app/feeds/stable/appcast.xml";
        auto client = std::make_shared<ScriptedClient>(io_);
        client->stable.response = {AppUpdateChannel::stable, row.feed, std::nullopt, 100};
        auto flow = makeFlow(client);
        flow->checkForAppUpdates();
        settle();
        EXPECT_EQ(installer_->feed, row.accepted ? row.feed : "https://kestrix.app/feeds/stable/appcast.xml");
        if (row.accepted) {
            EXPECT_TRUE(log_.empty());
        } else {
            ASSERT_EQ(log_.size(), 1u);
            EXPECT_EQ(log_[0].message, "Update feed blocked");
            EXPECT_EQ(log_[0].level, LogRow::Level::warn);
            EXPECT_EQ(log_[0].details, row.feed);
        }
    }
}

// The browser is used when the release has no signature, when the signature is only whitespace, or
// when there is no installer. The download address then has to meet the same domain rules as a
// feed.
TEST_F(UpdateCheckFlowTest, InstallFallsBackToATrustedDownloadPage) {
    struct Row {
        std::string name;
        std::optional<std::string> signature;
        bool withInstaller;
        std::string download;
        bool opened;
    };
    const std::vector<Row> rows{
        {"unsigned, trusted page", std::nullopt, true, "https://kestrix.app/download/2.0", true},
        {"blank signature, subdomain", " \n", true, "https://dl.kestrix.app/k.tar.gz", true},
        {"signed, no installer", "c2ln", false, "https://kestrix.app/download/2.0", true},
        {"other domain", std::nullopt, true, "https://kestrix.app.evil.com/download", false},
        {"suffix of another name", std::nullopt, true, "https://evilkestrix.app/download", false},
        {"plain http", std::nullopt, true, "http://kestrix.app/download", false},
        {"user information", std::nullopt, false, "https://kestrix.app:x@evil.com/", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log_.clear();
        opener_->opened.clear();
        // Must be set before makeFlow(), which hands the current pointer to the flow.
        installer_ = row.withInstaller ? std::make_shared<RecordingInstaller>() : nullptr;
        auto client = std::make_shared<ScriptedClient>(io_);
        client->stable.response = answer(
            AppUpdateChannel::stable,
            AppUpdateRelease{.version = "2.0", .downloadURL = row.download, .installerSignature = row.signature});
        auto flow = makeFlow(client);
        flow->checkForAppUpdates();
        settle();
        // An address that will be refused does not hide the update: the domain is checked only
        // when the page is to be opened.
        ASSERT_EQ(flow->appUpdateStatus().statusCase(), Case::updateAvailable);
        // Removes the entry about the available update, so that only what installAppUpdate() logs
        // is counted.
        log_.clear();
        flow->installAppUpdate();
        if (row.opened) {
            EXPECT_EQ(opener_->opened, std::vector<std::string>{row.download});
            EXPECT_TRUE(log_.empty());
        } else {
            EXPECT_TRUE(opener_->opened.empty());
            ASSERT_EQ(log_.size(), 1u);
            EXPECT_EQ(log_[0].message, "Update download blocked");
            EXPECT_EQ(log_[0].level, LogRow::Level::warn);
            EXPECT_EQ(log_[0].details, row.download);
        }
        // In the rows with an installer it is ready to check, so a count of 0 shows that the
        // missing signature ruled it out, not its state.
        if (installer_) {
            EXPECT_EQ(installer_->interactiveChecks, 0);
        }
    }
}

TEST_F(UpdateCheckFlowTest, InstallRunsTheInstallersCheckWhenItCan) {
    auto client = std::make_shared<ScriptedClient>(io_);
    client->stable.response = answer(AppUpdateChannel::stable, AppUpdateRelease{.version = "1.0"});
    beta_ = true;
    automatic_ = false;
    auto flow = makeFlow(client);
    // Both settings start out different from what the flow should apply. The feed is rebuilt from
    // the feed base and the channel, giving "feeds/beta/appcast.xml", and automatic checks follow
    // automatic_, which is false.
    installer_->feed = "https://kestrix.app/from-server.xml";
    installer_->automaticChecks = true;
    flow->installAppUpdate();  // not checked yet: still goes to the installer
    EXPECT_EQ(installer_->feed, "https://kestrix.app/feeds/beta/appcast.xml");
    EXPECT_FALSE(installer_->automaticChecks);
    EXPECT_EQ(installer_->starts, 1);
    EXPECT_EQ(installer_->interactiveChecks, 1);
    EXPECT_TRUE(flow->appUpdateInstallerCanCheckForUpdates());

    // With an installer that cannot check at the moment, the call asks for nothing more: the count
    // stays at 1 and no page is opened in its place.
    installer_->canCheck = false;
    flow->installAppUpdate();
    EXPECT_EQ(installer_->interactiveChecks, 1);
    EXPECT_FALSE(flow->appUpdateInstallerCanCheckForUpdates());
    EXPECT_TRUE(opener_->opened.empty());
}

TEST_F(UpdateCheckFlowTest, StartingTheUpdaterFollowsTheInstallersCanCheckValue) {
    auto flow = makeFlow(std::make_shared<ScriptedClient>(io_));
    installer_->canCheck = false;
    flow->startUpdaterIfAvailable();
    EXPECT_FALSE(flow->appUpdateInstallerCanCheckForUpdates());
    EXPECT_EQ(installer_->starts, 1);
    // Plays the installer's later notification. The flow's value changes through the callback
    // alone, since canCheck is still false.
    installer_->callback(true);
    EXPECT_TRUE(flow->appUpdateInstallerCanCheckForUpdates());
    flow.reset();
    // The installer still holds the callback after the flow is gone. Calling it must do nothing,
    // and in particular must not reach into the destroyed flow.
    installer_->callback(false);
}

TEST_F(UpdateCheckFlowTest, AnAppStoreBuildDoesNothing) {
    auto client = std::make_shared<ScriptedClient>(io_);
    // A much newer version is on offer, so a check that did run would show up in the status and
    // the log.
    client->stable.response = answer(AppUpdateChannel::stable, AppUpdateRelease{.version = "9.0"});
    auto flow = makeFlow(client, AppDistributionChannel::appStore);
    flow->checkForAppUpdates();
    settle();
    EXPECT_EQ(flow->appUpdateCheckGeneration(), 0);
    EXPECT_EQ(flow->appUpdateStatus(), AppUpdateCheckStatus::notChecked());
    // The configuration contains an installer, but the flow does not expose it for this
    // distribution.
    EXPECT_EQ(flow->appUpdateInstaller(), nullptr);
    flow->installAppUpdate();
    flow->openAppUpdateDownload();
    EXPECT_TRUE(opener_->opened.empty());
    EXPECT_EQ(installer_->interactiveChecks, 0);
    EXPECT_TRUE(log_.empty());
}

TEST_F(UpdateCheckFlowTest, WithoutAnUpdateServerNothingIsAskedAndTheStatusSaysSo) {
    auto client = std::make_shared<ScriptedClient>(io_);
    // The error serves as a tripwire: if the client were asked, the status would become failed
    // instead of notConfigured.
    client->stable.error = AppUpdateAPIError::transport("asked");
    auto flow = makeFlow(client, AppDistributionChannel::direct, "kestrix.app", "");
    EXPECT_FALSE(flow->isConfigured());
    // Checked twice because the log entry must appear once only; the second round finds the status
    // already set and adds nothing.
    for (int round = 0; round < 2; ++round) {
        flow->checkForAppUpdates();
        settle();
    }
    EXPECT_EQ(flow->appUpdateStatus(), AppUpdateCheckStatus::notConfigured(AppUpdateChannel::stable));
    EXPECT_EQ(flow->appUpdateCheckGeneration(), 0);
    // Nothing was asked, so no check time is recorded and nothing is saved.
    EXPECT_FALSE(flow->lastUpdateCheckAt());
    EXPECT_EQ(saves_, 0);
    EXPECT_EQ(logMessages(), std::vector<std::string>{"Update check not configured"});

    // A changed channel is told the same, without a request.
    beta_ = true;
    flow->resetStatusForChannelChange();
    flow->checkForAppUpdates();
    settle();
    EXPECT_EQ(flow->appUpdateStatus(), AppUpdateCheckStatus::notConfigured(AppUpdateChannel::beta));
    EXPECT_EQ(flow->appUpdateCheckGeneration(), 0);
}

// The same flow against a real HTTPS update server on 127.0.0.1, trusted by its own authority only.
class UpdateCheckFlowServerTest : public UpdateCheckFlowTest {
protected:
    // Network work runs on pool_, while the flow continues on io_. The trusted domain is the
    // server's own address, so links to that server pass the domain check. The client accepts
    // certificates from the given authority only, so passing a different one makes the connection
    // fail.
    std::shared_ptr<UpdateCheckFlow> makeServerFlow(const std::filesystem::path& authority, std::string prefix = "") {
        auto client = std::make_shared<AppUpdateAPIClient>(pool_.get_executor(), authority);
        return makeFlow(client, AppDistributionChannel::direct, "127.0.0.1", server_.baseURL(prefix));
    }
    std::string serverAddress(std::string_view path) const { return server_.baseURL() + std::string(path); }

    // The order matters: server_ is built from the folder's path, and members go in reverse, so
    // the pool ends before the server and the server before its folder.
    test::TemporaryDirectory folder_{"update-flow"};
    test::LocalUpdateServer server_{folder_.path()};
    boost::asio::thread_pool pool_{1};
};

TEST_F(UpdateCheckFlowServerTest, UpdateAvailableThenOpenedFromTheTrustedDownload) {
    const auto download = serverAddress("downloads/kestrix-2.0.tar.gz");
    const auto feed = serverAddress("feeds/custom.xml");
    server_.serve("", "stable",
                  R"({"channel":"stable","feedUrl":")" + feed + R"(","latest":{"version":"2.0","build":"7","downloadUrl":")" +
                      download + R"("}})");
    auto flow = makeServerFlow(server_.authority());
    flow->checkForAppUpdates();
    settle();
    ASSERT_EQ(flow->appUpdateStatus().statusCase(), Case::updateAvailable) << flow->appUpdateStatus().message();
    EXPECT_EQ(installer_->feed, feed);
    // A release with a build is shown as "v2.0 (7)"; without one it is only "v2.0".
    EXPECT_EQ(logMessages(), std::vector<std::string>{"Update disponibil v2.0 (7)"});
    EXPECT_EQ(log_[0].details, download);
    flow->installAppUpdate();
    // The release has no signature, so the page is opened although the installer could check.
    EXPECT_EQ(opener_->opened, std::vector<std::string>{download});
}

TEST_F(UpdateCheckFlowServerTest, UpToDate) {
    // The answer names no channel, so the status falls back to the requested one, stable.
    server_.serve("", "stable", R"({"latest":{"version":"1.5","build":"10"}})");
    auto flow = makeServerFlow(server_.authority());
    flow->checkForAppUpdates();
    settle();
    EXPECT_EQ(flow->appUpdateStatus(), AppUpdateCheckStatus::upToDate(AppUpdateChannel::stable,
                                                                      AppUpdateRelease{.version = "1.5", .build = "10"},
                                                                      checkDate));
    EXPECT_TRUE(log_.empty());
}

TEST_F(UpdateCheckFlowServerTest, ASupersededCheckPublishesNothing) {
    server_.serve("", "stable", R"({"channel":"stable","latest":{"version":"3.0"}})");
    server_.serve("", "beta", R"({"channel":"beta","latest":{"version":"1.0"}})");
    auto flow = makeServerFlow(server_.authority());
    flow->checkForAppUpdates();
    // Stops as soon as the first check is marked as running, so the second one starts before the
    // first has published anything. The server has no gate, so which answer comes first is left
    // open.
    runUntilChecking(*flow);
    ASSERT_EQ(flow->appUpdateStatus(), AppUpdateCheckStatus::checking(AppUpdateChannel::stable));
    beta_ = true;
    flow->resetStatusForChannelChange();
    flow->checkForAppUpdates();
    settle();
    // Whatever order the answers came in, only the beta check ever published a result.
    for (const auto& status : statuses_) {
        // Skips the passing states, which the stable check may publish. Looking at the whole
        // history also catches a stable result that was later overwritten, which the final status
        // alone would hide.
        if (status.statusCase() != Case::checking && status.statusCase() != Case::notChecked) {
            EXPECT_EQ(status.channel(), AppUpdateChannel::beta);
        }
    }
    EXPECT_EQ(flow->appUpdateStatus(), AppUpdateCheckStatus::upToDate(AppUpdateChannel::beta,
                                                                      AppUpdateRelease{.version = "1.0"}, checkDate));
    EXPECT_EQ(saves_, 1);
    EXPECT_TRUE(log_.empty());
}

TEST_F(UpdateCheckFlowServerTest, UntrustedFeedAndDownloadAddressesAreRefused) {
    const auto port = std::to_string(server_.port());
    struct Row {
        std::string name;
        std::string address;
    };
    const std::vector<Row> rows{
        {"another-host", "https://localhost:" + port + "/x"},
        {"plain-http", "http://127.0.0.1:" + port + "/x"},
        {"user-info", "https://user@127.0.0.1:" + port + "/x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log_.clear();
        opener_->opened.clear();
        // The feed starts empty, so any refused address that got through would be visible.
        installer_->feed.reset();
        // Each row is served under its own prefix. The keys "feedURL" and "url" differ from the
        // "feedUrl" and "downloadUrl" used above, and both spellings are understood.
        server_.serve(row.name + "/", "stable",
                      R"({"feedURL":")" + row.address + R"(","latest":{"version":"2.0","url":")" + row.address + R"("}})");
        auto flow = makeServerFlow(server_.authority(), row.name + "/");
        flow->checkForAppUpdates();
        settle();
        ASSERT_EQ(flow->appUpdateStatus().statusCase(), Case::updateAvailable) << flow->appUpdateStatus().message();
        flow->openAppUpdateDownload();
        EXPECT_EQ(installer_->feed, std::nullopt);
        EXPECT_TRUE(opener_->opened.empty());
        // The order is part of the expectation: the feed is judged before the release is
        // announced, and the download only when it is opened.
        EXPECT_EQ(logMessages(), (std::vector<std::string>{"Update feed blocked", "Update disponibil v2.0",
                                                           "Update download blocked"}));
        for (const auto& event : log_) {
            if (event.message.ends_with("blocked")) {
                EXPECT_EQ(event.details, row.address);
            }
        }
    }
}

TEST_F(UpdateCheckFlowServerTest, AnUntrustedCertificateFailsTheCheck) {
    server_.serve("", "stable", R"({"latest":{"version":"2.0"}})");
    // The client is given an authority that did not issue the server's certificate. The TLS
    // handshake fails, so version 2.0 is never seen.
    auto flow = makeServerFlow(server_.stranger());
    flow->checkForAppUpdates();
    settle();
    ASSERT_EQ(flow->appUpdateStatus().statusCase(), Case::failed);
    // Only the beginning is compared, because the rest describes the underlying connection error
    // and may differ between systems.
    EXPECT_TRUE(flow->appUpdateStatus().message().starts_with("Nu se poate contacta API-ul de actualizari: "))
        << flow->appUpdateStatus().message();
    EXPECT_EQ(logMessages(), std::vector<std::string>{"Update check failed"});
    EXPECT_EQ(log_[0].details, flow->appUpdateStatus().message());
}

}  // namespace update_check_flow_test
}  // namespace kestrix
