#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "SettingsTestState.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixToggle.hpp"
#include "updates/AppUpdateAPIClient.hpp"

namespace kestrix {
namespace {

using test::SettingsFixture;

// An update server that always names one release.
class OneReleaseServer final : public AppUpdateChecking {
public:
    explicit OneReleaseServer(std::string version) : version_(std::move(version)) {}
    boost::asio::awaitable<AppUpdateLatestResponse> fetchLatestRelease(AppUpdateChannel channel, std::string) override {
        ++asked;
        AppUpdateLatestResponse response;
        response.channel = channel;
        AppUpdateRelease release;
        release.version = version_;
        release.downloadURL = "https://updates.example/kestrix.tar.gz";
        response.latest = release;
        co_return response;
    }
    int asked = 0;

private:
    std::string version_;
};

SettingsFixture::Adjust withServer(std::shared_ptr<OneReleaseServer> server, std::optional<std::string> build) {
    return [server, build](AppStateDependencies& dependencies) {
        dependencies.updates.appUpdateClient = server;
        dependencies.updates.appUpdateBaseURL = "https://updates.example";
        dependencies.updates.updateFeedBaseURL = "https://updates.example/feed/";
        dependencies.updates.trustedUpdateDomain = "updates.example";
        dependencies.updates.currentAppVersionProvider = [] { return std::string("2.4.0"); };
        dependencies.updates.currentAppBuildProvider = [build] { return build; };
    };
}

QString text(const SettingsFixture& f, const char* name) { return f.find<QLabel>(name)->text(); }

TEST(SettingsUpdatesPage, ABuildWithoutAnUpdateServerSaysUpdatesAreNotConfigured) {
    SettingsFixture f;
    f.open(SettingsPage::updates);
    EXPECT_EQ(text(f, "settings.updates.title").toStdString(), f.state->localizedText("update.status.notConfigured"));
    EXPECT_NE(text(f, "settings.updates.title"), "update.status.notConfigured");
    EXPECT_FALSE(f.find<KestrixSmallButton>("settings.updates.check")->isEnabled());
    EXPECT_FALSE(f.find<KestrixSmallButton>("settings.updates.install")->isVisibleTo(f.screen.get()));
    f.shoot("updates-not-configured");
}

TEST(SettingsUpdatesPage, ShowingThePageChecksOnceAndOffersTheNewRelease) {
    auto server = std::make_shared<OneReleaseServer>("2.5.0");
    SettingsFixture f(withServer(server, "41"));
    f.open(SettingsPage::updates);
    ASSERT_TRUE(f.settleUntil([&] {
        return f.state->updateCheckFlow()->appUpdateStatus().statusCase() == AppUpdateCheckStatus::Case::updateAvailable;
    }));
    f.settle();
    EXPECT_EQ(server->asked, 1);
    auto* install = f.find<KestrixSmallButton>("settings.updates.install");
    EXPECT_TRUE(install->isVisibleTo(f.screen.get()));
    EXPECT_EQ(install->text(), "⬇ Descarcă");  // no installer signature: the download page
    EXPECT_TRUE(install->isEnabled());
    EXPECT_EQ(text(f, "settings.updates.icon"), "⬆️");
    f.shoot("updates-available");
    // The switches are stored and kept.
    QTest::mouseClick(f.find<KestrixToggle>("settings.updates.notices"), Qt::LeftButton);
    QTest::mouseClick(f.find<KestrixToggle>("settings.updates.auto"), Qt::LeftButton);
    f.settle();
    EXPECT_FALSE(f.storedBool("updates.releaseNotesEnabled"));
    EXPECT_FALSE(f.storedBool("updates.autoUpdateEnabled"));
    QTest::mouseClick(f.find<KestrixToggle>("settings.updates.beta"), Qt::LeftButton);
    f.settle();
    EXPECT_TRUE(f.storedBool("updates.betaEnabled"));
    f.restart();
    f.open(SettingsPage::updates);
    EXPECT_FALSE(f.find<KestrixToggle>("settings.updates.notices")->isChecked());
    EXPECT_FALSE(f.find<KestrixToggle>("settings.updates.auto")->isChecked());
    EXPECT_TRUE(f.find<KestrixToggle>("settings.updates.beta")->isChecked());
}

TEST(SettingsAboutPage, TheVersionLineNamesABuildOnlyWhenThereIsOne) {
    const struct {
        std::optional<std::string> build;
        const char* expected;
    } cases[] = {{"41", "2.4 · Build 41"}, {std::string("  "), "2.4"}, {std::nullopt, "2.4"}};
    for (const auto& c : cases) {
        SettingsFixture f(withServer(std::make_shared<OneReleaseServer>("2.4.0"), c.build));
        f.open(SettingsPage::about);
        EXPECT_EQ(text(f, "settings.about.version"), c.expected);
        if (c.build == std::optional<std::string>("41")) f.shoot("about");
    }
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

TEST(SettingsRecordingsPage, CaptureSwitchFlipsRecordingAndTheFolderAndRetentionAreShown) {
    test::SettingsFixture f;
    f.open(SettingsPage::recordings);
    EXPECT_EQ(f.find<QLabel>("settings.recordings.retention")->text().toStdString(),
              f.state->localizedFormat("recordings.retention.days", {std::int64_t{90}}));
    EXPECT_TRUE(f.find<QLabel>("settings.recordings.retention")->text().contains("90"));
    EXPECT_EQ(f.find<QWidget>("settings.recordings.folder")->toolTip().toStdString(),
              f.state->recordingStore().recordingsDirectory().string());
    QTest::mouseClick(f.find<KestrixToggle>("settings.recordings.capture"), Qt::LeftButton);
    f.settle();
    EXPECT_TRUE(f.state->viewFlags().isRecordingOn);
    EXPECT_EQ(f.state->logs().front().message, "Session recording started");
    f.shoot("recordings");
}

TEST(SettingsAlertsPage, MonitoringSettingsAreLimitedStoredAndKept) {
    test::SettingsFixture f;
    f.open(SettingsPage::alerts);
    f.typeInto("settings.alerts.polling", "3");
    EXPECT_FALSE(f.file()->contains("app.preferences.dashboard.pollingIntervalSeconds")) << "3 is outside 5…300";
    f.typeInto("settings.alerts.polling", "5");
    EXPECT_DOUBLE_EQ(f.storedNumber("dashboard.pollingIntervalSeconds"), 5);
    QTest::mouseClick(f.find<KestrixToggle>("settings.alerts.toasts"), Qt::LeftButton);
    QTest::mouseClick(f.find<KestrixToggle>("settings.alerts.sound"), Qt::LeftButton);
    f.settle();
    EXPECT_FALSE(f.storedBool("dashboard.toastNotificationsEnabled"));
    EXPECT_TRUE(f.storedBool("dashboard.criticalSoundEnabled"));
    QTest::mouseClick(f.find<QAbstractButton>("settings.alerts.addRule"), Qt::LeftButton);
    f.settle();
    EXPECT_TRUE(f.state->viewFlags().isAlertRulesOpen);
    EXPECT_FALSE(f.state->viewFlags().editingDashboardAlertRuleID);
    f.shoot("alerts");
    f.restart();
    f.open(SettingsPage::alerts);
    EXPECT_EQ(f.find<QLineEdit>("settings.alerts.polling")->text(), "5");
    EXPECT_TRUE(f.find<KestrixToggle>("settings.alerts.sound")->isChecked());
}

}  // namespace
}  // namespace kestrix
