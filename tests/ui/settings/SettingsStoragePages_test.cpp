/*
 * Tests the backup and recordings pages, which both let the user choose a storage folder and reset
 * it. Clicks go to the real buttons, while file dialogs are answered from a queue of paths, where
 * an empty queue means cancel. Exports, imports and folder changes are checked on the page, in the
 * application state and in the settings file, often again after a restart. Imports also cover
 * merging, replacing after a confirmation, and refusal.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QUrl>

#include "SettingsTestState.hpp"
#include "state/SSHKeyManager.hpp"
#include "ui/settings/SettingsPageKit.hpp"
#include "ui/settings/SettingsPages.hpp"
#include "ui/widgets/KestrixSmallButton.hpp"
#include "ui/widgets/KestrixTheme.hpp"
#include "ui/widgets/KestrixToggle.hpp"

namespace kestrix {
namespace {

using test::SettingsFixture;

// The lambda reads picker and folders through this, so both must be declared before f and the
// fixture must not be moved. As folders is also destroyed after f, the directories exist as long
// as the application state does.
struct StorageFixture {
    explicit StorageFixture(SettingsPage page)
        : page(page),
          picker(std::make_shared<test::QueuedFilePicker>()),
          f([this](AppStateDependencies& dependencies) {
              dependencies.filePicker = picker;
              dependencies.defaultBackupDirectory = folders.path() / "default-backups";
          }) {
        std::filesystem::create_directories(folders.path() / "default-backups");
        f.open(page);
    }
    // The next start of the application, back on the page.
    void restart() {
        // Widgets found before this call belong to the previous run, so the tests look them up
        // again afterwards.
        f.restart();
        f.open(page);
    }
    void click(const std::string& name) {
        QTest::mouseClick(f.find<QWidget>(name), Qt::LeftButton);
        f.settle();
    }
    // A hidden line counts as no message, whatever text it still holds.
    QString status() {
        auto* line = f.find<QLabel>("settings.backup.status");
        return line->isVisibleTo(f.screen.get()) ? line->text() : QString();
    }
    // Can be called again with the same name: an existing directory is kept, so several files can
    // share "exports".
    std::filesystem::path folder(const std::string& name) {
        const auto path = folders.path() / name;
        std::filesystem::create_directories(path);
        return path;
    }
    // Answers the question a replacing import asks; false when none was asked.
    bool answerOverwrite(bool replace) {
        auto* box = f.screen->findChild<QMessageBox*>("settings.backup.overwriteConfirmation");
        // Records the failure here, so callers may ignore the result. The early return only avoids
        // using a null box.
        EXPECT_TRUE(box && box->isVisible());
        if (!box) return false;
        for (auto* button : box->buttons()) {
            // Chooses by role, not by label, so it works in any interface language. With replace
            // true the destructive button matches, with false the first button of another role.
            if ((box->buttonRole(button) == QMessageBox::DestructiveRole) == replace) {
                button->click();
                break;
            }
        }
        f.settle();
        return true;
    }
    // What a drop of these files on the import zone does; whether it was taken.
    bool drop(const QList<QUrl>& urls) {
        // Calls the drop handler directly, without simulating a drag. With overwrite on it can
        // return true while the question is still open, so a true result doesn't mean the import
        // is done.
        const bool taken = importDroppedBackup(*f.screen, urls);
        f.settle();
        return taken;
    }

    SettingsPage page;
    test::TemporaryDirectory folders{"ui-settings-storage"};
    std::shared_ptr<test::QueuedFilePicker> picker;
    SettingsFixture f;
};

TEST(SettingsBackupPage, RetentionAndTheSwitchAreStoredAndSurviveARestart) {
    struct Case {
        const char* typed;
        int stored;
    };
    // A number outside 1…365 keeps the 30 days stored.
    for (const auto& c : {Case{"14", 14}, Case{"0", 30}, Case{"400", 30}, Case{"365", 365}}) {
        SCOPED_TRACE(c.typed);
        // A fresh fixture for each case, so each one starts from the stored 30 days.
        StorageFixture s(SettingsPage::backup);
        auto* field = s.f.find<QLineEdit>("settings.backup.retention");
        field->setFocus();
        field->selectAll();
        // For "14" this types "1", which is within the range by itself. It must still not be
        // stored, since the user hasn't finished.
        QTest::keyClicks(field, QString::fromLatin1(c.typed).left(1));
        s.f.settle();
        // The first digit alone is never stored.
        EXPECT_EQ(s.f.state->preferences().backupRetentionDays, 30);
        // Adds the remaining digits without selecting again, so "1" becomes "14". For "0" nothing
        // is left to type, and Return alone commits it.
        QTest::keyClicks(field, QString::fromLatin1(c.typed).mid(1));
        QTest::keyClick(field, Qt::Key_Return);
        s.f.settle();
        EXPECT_EQ(s.f.state->preferences().backupRetentionDays, c.stored);
        // Only an accepted number is looked for in the file. For a refused one the state and the
        // field after the restart have to show 30.
        if (c.stored != 30) {
            EXPECT_EQ(s.f.storedNumber("backup.retentionDays"), c.stored);
        }
        s.restart();
        EXPECT_EQ(s.f.find<QLineEdit>("settings.backup.retention")->text().toInt(), c.stored);
    }
    StorageFixture s(SettingsPage::backup);
    s.click("settings.backup.automatic");
    // One click turns the switch off, so this also relies on automatic backup being on at first.
    EXPECT_FALSE(s.f.storedBool("backup.automaticEnabled"));
    EXPECT_EQ(s.status(), "Backup automat dezactivat");
    s.restart();
    EXPECT_FALSE(s.f.find<KestrixToggle>("settings.backup.automatic")->isChecked());
}

TEST(SettingsBackupPage, ExportImportAndTheBackupFolderReportOnTheStatusLine) {
    StorageFixture s(SettingsPage::backup);
    EXPECT_TRUE(s.status().isEmpty());
    // A cancelled save dialog leaves the line as it was.
    s.click("settings.backup.export.hosts");
    EXPECT_TRUE(s.status().isEmpty());

    const auto exported = s.folder("exports") / "full.json";
    // Queued just before the click that uses it. A leftover answer would be taken by a later
    // dialog that is meant to be cancelled.
    s.picker->answers.push_back(exported);
    s.click("settings.backup.export.full");
    EXPECT_TRUE(s.status().startsWith("Export Full configuration: ")) << s.status().toStdString();
    ASSERT_TRUE(std::filesystem::exists(exported));

    // Only the first dropped file is imported; the overwrite switch decides how.
    const auto broken = s.folder("exports") / "broken.json";
    std::ofstream(broken) << "{";
    EXPECT_TRUE(s.drop({QUrl::fromLocalFile(QString::fromStdString(exported.string())),
                        QUrl::fromLocalFile(QString::fromStdString(broken.string()))}));
    // Had the broken second file been read as well, the line would report a failed import instead
    // of a merge.
    EXPECT_TRUE(s.status().startsWith("import merge: ")) << s.status().toStdString();
    s.click("settings.backup.overwrite");
    // Being taken only means the file was accepted and the question is open. The restore message
    // appears after the answer.
    EXPECT_TRUE(s.drop({QUrl::fromLocalFile(QString::fromStdString(exported.string()))}));
    s.answerOverwrite(true);
    EXPECT_TRUE(s.status().startsWith("restore cu suprascriere")) << s.status().toStdString();
    // Not a local file, so the drop is turned down.
    EXPECT_FALSE(s.drop({QUrl(QStringLiteral("https://example.invalid/backup.json"))}));
    EXPECT_FALSE(s.drop({QUrl::fromLocalFile(QString::fromStdString(broken.string()))}));
    EXPECT_TRUE(s.status().startsWith("Import eșuat: ")) << s.status().toStdString();
    // The search would also find the box answered earlier, so that one must be gone by now too.
    EXPECT_FALSE(s.f.screen->findChild<QMessageBox*>("settings.backup.overwriteConfirmation"))
        << "a file the import refuses is refused without a question";

    auto* reset = s.f.find<KestrixSmallButton>("settings.backup.default");
    // There is nothing to reset while the default folder is in use.
    EXPECT_FALSE(reset->isEnabled());
    const auto chosen = s.folder("chosen-backups");
    s.picker->answers.push_back(chosen);
    s.click("settings.backup.choose");
    // The page shows the path with the home folder abbreviated, while the settings file checked
    // below keeps it in full.
    EXPECT_EQ(s.f.find<FolderPathBox>("settings.backup.folder")->path().toStdString(), abbreviatedHomePath(chosen.string()));
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_EQ(s.f.storedText("backup.storagePath"), chosen.string());
    s.f.shoot("backup");
    s.restart();
    EXPECT_EQ(s.f.find<FolderPathBox>("settings.backup.folder")->path().toStdString(), abbreviatedHomePath(chosen.string()));
    s.click("settings.backup.default");
    // The reset removes the key instead of writing the default path into it. "<absent>" is what
    // the helper reports for a missing key.
    EXPECT_EQ(s.f.storedText("backup.storagePath"), "<absent>");
    EXPECT_TRUE(s.status().startsWith("Director backup resetat: ")) << s.status().toStdString();
    EXPECT_FALSE(s.f.find<KestrixSmallButton>("settings.backup.default")->isEnabled());
}

// An import with overwrite on replaces nothing until the user confirms a question that names what goes.
TEST(SettingsBackupPage, AReplacingImportAsksFirstNamingWhatItReplaces) {
    StorageFixture s(SettingsPage::backup);
    Host host;
    host.id = UUID::random();
    host.name = "db-main";
    host.address = "10.0.0.3";
    host.user = "ops";
    // Added before the export, so the backup contains this host. The second one is added after it
    // and is what a replacing import must remove.
    s.f.state->upsertHosts({host});
    const auto exported = s.folder("exports") / "full.json";
    s.picker->answers.push_back(exported);
    s.click("settings.backup.export.full");
    ASSERT_TRUE(std::filesystem::exists(exported));
    Host added = host;
    // A new id makes the copy a separate host. With the old one the upsert would not add a second.
    added.id = UUID::random();
    added.name = "added-later";
    s.f.state->upsertHosts({added});

    s.click("settings.backup.overwrite");
    s.picker->answers.push_back(exported);
    s.click("settings.backup.importZone");
    auto* box = s.f.screen->findChild<QMessageBox*>("settings.backup.overwriteConfirmation");
    ASSERT_TRUE(box && box->isVisible());
    EXPECT_EQ(box->text(), "Suprascrii configurația curentă?");
    // Counted from the current state, because the question names what will be lost, and that is
    // one host more than the file holds.
    const auto hosts = QString::number(s.f.state->hosts().size());
    EXPECT_TRUE(box->informativeText().startsWith("Importul din „full.json” înlocuiește: toate cele " + hosts + " hosturi, "))
        << box->informativeText().toStdString();
    EXPECT_TRUE(box->informativeText().contains("setările")) << box->informativeText().toStdString();
    EXPECT_TRUE(s.f.state->hostByID(added.id)) << "nothing is replaced while the question is open";
    test::saveScreenshot(*box, "settings-backup-overwriteQuestion");

    s.answerOverwrite(false);
    EXPECT_TRUE(s.f.state->hostByID(added.id)) << "cancelled";
    // The second attempt arrives as a drop, so both ways into the import are shown to ask. The
    // overwrite switch is still on from before.
    EXPECT_TRUE(s.drop({QUrl::fromLocalFile(QString::fromStdString(exported.string()))}));
    s.answerOverwrite(true);
    EXPECT_FALSE(s.f.state->hostByID(added.id));
    EXPECT_TRUE(s.status().startsWith("restore cu suprascriere")) << s.status().toStdString();
}

// A refused import shows its reason under the import zone, in red and in the interface language.
TEST(SettingsBackupPage, ARefusedImportShowsItsReasonUnderTheZone) {
    StorageFixture s(SettingsPage::backup);
    // The expected text below is English, so the language is switched before the import fails.
    s.f.state->updatePreferences([](AppPreferences& p) { p.appLanguage = AppLanguage::english; });
    const auto broken = s.folder("exports") / "broken.json";
    // Cut off after the first member, so it isn't valid JSON although it starts like a backup.
    std::ofstream(broken) << "{\"schemaVersion\": 1,";
    EXPECT_FALSE(s.drop({QUrl::fromLocalFile(QString::fromStdString(broken.string()))}));
    auto* line = s.f.find<QLabel>("settings.backup.status");
    EXPECT_EQ(s.status(), "Import failed: the file is not a valid Kestrix backup. The details are in the log.");
    EXPECT_EQ(line->palette().color(QPalette::WindowText), KestrixTheme::red);
    auto* zone = s.f.find<QWidget>("settings.backup.importZone");
    EXPECT_EQ(line->parentWidget(), zone->parentWidget()) << "right under the zone";
    // Both positions are mapped to the screen, so they can be compared. A larger y lies further
    // down.
    EXPECT_GT(line->mapTo(s.f.screen.get(), QPoint(0, 0)).y(), zone->mapTo(s.f.screen.get(), QPoint(0, 0)).y());
    s.f.shoot("backup-importRefused");

    const auto exported = s.folder("exports") / "full.json";
    s.picker->answers.push_back(exported);
    s.click("settings.backup.export.full");
    // The same label loses its red after a successful export, so an old failure doesn't colour the
    // next message.
    EXPECT_EQ(line->palette().color(QPalette::WindowText), KestrixTheme::textMuted);
}

TEST(SettingsRecordingsPage, TheChosenFolderIsUsedStoredAndResetToTheDefault) {
    StorageFixture s(SettingsPage::recordings);
    auto* box = s.f.find<FolderPathBox>("settings.recordings.folder");
    // Kept as a copy, so it can still be compared after the folder changes and after the restarts.
    const auto defaultFolder = s.f.state->recordingStore().recordingsDirectory();
    EXPECT_EQ(box->path().toStdString(), defaultFolder.string());
    auto* reset = s.f.find<KestrixSmallButton>("settings.recordings.default");
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_DOUBLE_EQ(reset->currentDisabledOpacity(), 0.45);

    // A cancelled chooser changes nothing.
    s.click("settings.recordings.choose");
    // A cancelled dialog is still recorded as a request, which lets the test see that it opened in
    // the folder currently in use.
    ASSERT_EQ(s.picker->requests.size(), 1u);
    EXPECT_EQ(s.picker->requests.front().startFolder, defaultFolder);
    EXPECT_EQ(s.f.storedText("recordings.storagePath"), "<absent>");

    const auto chosen = s.folder("chosen-recordings");
    s.picker->answers.push_back(chosen);
    s.click("settings.recordings.choose");
    EXPECT_EQ(box->path().toStdString(), chosen.string());
    // The store switches at once, without a restart.
    EXPECT_EQ(s.f.state->recordingStore().recordingsDirectory(), chosen);
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_EQ(s.f.storedText("recordings.storagePath"), chosen.string());
    EXPECT_EQ(s.f.state->logs().front().message, "Recording storage folder changed");
    s.f.shoot("recordings-chosen");

    s.restart();
    EXPECT_EQ(s.f.state->recordingStore().recordingsDirectory(), chosen);
    s.click("settings.recordings.default");
    EXPECT_EQ(s.f.state->recordingStore().recordingsDirectory(), defaultFolder);
    EXPECT_EQ(s.f.storedText("recordings.storagePath"), "<absent>");
    EXPECT_FALSE(s.f.find<KestrixSmallButton>("settings.recordings.default")->isEnabled());
    EXPECT_EQ(s.f.state->logs().front().message, "Recording storage reset");
    // The second restart shows that the reset itself was stored, not just applied to the running
    // state.
    s.restart();
    EXPECT_EQ(s.f.state->recordingStore().recordingsDirectory(), defaultFolder);
}

TEST(SettingsRecordingsPage, ANarrowWindowStacksTheFolderUnderItsLabel) {
    StorageFixture s(SettingsPage::recordings);
    auto* row = s.f.find<SettingsAdaptiveRow>("settings.recordings.storageRow");
    // Confirms the wide layout first, so the later check shows a real change caused by the
    // narrower window.
    EXPECT_TRUE(row->isWide());
    s.f.shoot("recordings");
    s.f.screen->resize(720, 820);
    s.f.settle();
    s.f.settle();
    EXPECT_FALSE(row->isWide());
    auto* box = s.f.find<FolderPathBox>("settings.recordings.folder");
    // Measured from the row's left edge: once stacked, the box must be indented by at least 14 +
    // 30 = 44.
    EXPECT_GE(box->mapTo(row, QPoint()).x(), 14 + 30);
    s.f.shoot("recordings-narrow");
}

}  // namespace
}  // namespace kestrix
