/*
 * Builds the backup page from three groups: export, import and automatic backups. Controls act on
 * the shared application state through the screen, and refreshers registered on the page read that
 * state back into the widgets. Clicking the import zone and dropping a file on it both lead to one
 * import function, which asks first when overwriting is on. Many callbacks hold references to the
 * screen or its state, so both must outlive the page.
 */
#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "backup/BackupOperations.hpp"
#include "state/SSHKeyManager.hpp"
#include "ui/settings/SettingsPageKit.hpp"
#include "ui/settings/SettingsPages.hpp"
#include "ui/widgets/KestrixDestructiveQuestion.hpp"
#include "ui/widgets/KestrixLabel.hpp"
#include "ui/widgets/KestrixText.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

// With overwriting on, true can mean only that the question was opened; the import itself runs
// later, if the user agrees. Without overwriting, or when the confirmation text cannot be built,
// the import runs at once and its own result is returned.
bool requestBackupImport(SettingsScreen& screen, const std::filesystem::path& file) {
    auto& state = screen.state();
    if (!screen.importOverwrite) return importConfigurationBackup(state, file, false);
    std::string replaced;
    try {
        // Built before any dialog exists, so a file that makes this throw leaves no half-made box
        // behind.
        replaced = backupOverwriteConfirmationText(state, file);
    } catch (const std::exception&) {
        // A file the import refuses changes nothing: it is refused with its reason, without a question.
        return importConfigurationBackup(state, file, true);
    }
    // Nothing is replaced before the user says so, naming what goes.
    auto* box = new QMessageBox(&screen);
    box->setObjectName(QStringLiteral("settings.backup.overwriteConfirmation"));
    // The box outlives this function because open() does not wait, so it is created on the heap
    // and deletes itself once closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(localized(state, "backup.overwrite.title"));
    box->setInformativeText(qs(replaced));
    auto* replace = box->addButton(localized(state, "backup.overwrite.confirm"), QMessageBox::DestructiveRole);
    auto* cancel = box->addButton(localized(state, "Anulează"), QMessageBox::RejectRole);
    keepByDefault(*box, cancel);
    // The file path is copied into the handler, since the caller's path may be gone by the time
    // the user answers. Using the screen as context drops the connection if the screen is
    // destroyed first.
    QObject::connect(box, &QMessageBox::finished, &screen, [&screen, box, replace, file] {
        // Only the replace button imports; Cancel or closing the box leaves the configuration
        // alone. The overwrite flag is passed as true instead of being read again, so the import
        // matches the question that was answered.
        if (box->clickedButton() == replace) importConfigurationBackup(screen.state(), file, true);
    });
    box->open();
    return true;
}

bool importDroppedBackup(SettingsScreen& screen, const QList<QUrl>& urls) {
    // Only the first dropped item counts: of three files the other two are ignored, and a web
    // address in first place refuses the whole drop.
    if (urls.isEmpty() || !urls.front().isLocalFile()) return false;
    return requestBackupImport(screen, std::filesystem::path(urls.front().toLocalFile().toStdString()));
}

namespace {

// The import drop zone: a click opens the file dialog, a dropped file is imported.
class ImportDropZone : public QAbstractButton {
public:
    explicit ImportDropZone(SettingsScreen& screen) : screen_(screen) {
        setObjectName(QStringLiteral("settings.backup.importZone"));
        setCursor(Qt::PointingHandCursor);
        setAcceptDrops(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 22, 0, 22);
        layout->setSpacing(6);
        for (auto* label : {plainTextLabel(qs("📂"), T::sans(24, QFont::Normal), T::textPrimary, this),
                            plainTextLabel(screen.text("Click sau drag & drop"), T::sans(13, QFont::DemiBold),
                                           T::textSecondary, this),
                            plainTextLabel(screen.text("Fișier .json exportat din Kestrix"), T::sans(11, QFont::Normal),
                                           T::textMuted, this)}) {
            label->setAlignment(Qt::AlignCenter);
            // Mouse events pass through the labels to the button, so a press on the icon or text
            // counts as a click on the zone.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(label);
        }
        connect(this, &QAbstractButton::clicked, this, [this] {
            // Closing the file dialog without a choice gives no value, and nothing is imported.
            if (const auto chosen = chooseConfigurationBackupFile(screen_.state())) requestBackupImport(screen_, *chosen);
        });
    }
    // The size follows the labels plus the 22-pixel margins above and below, so larger fonts make
    // the zone taller. Both hints need the layout installed by the constructor.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        // Qt delivers a drop only if the drag was accepted on entry. This checks just that there
        // are URLs; whether the first is a local file is decided at the drop.
        if (event->mimeData()->hasUrls()) event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        // With overwriting on, the drop is accepted as soon as the question opens, before the user
        // has answered.
        if (importDroppedBackup(screen_, event->mimeData()->urls())) {
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }
    // QAbstractButton leaves painting to its subclasses. Only the dashed frame is drawn here; the
    // labels are child widgets and paint themselves.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(T::border, 2);
        pen.setDashPattern({3.0, 2.5});  // 6 on, 5 off at width 2
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Inset by 1, half the pen's width of 2, so the whole stroke stays inside the widget: a
        // 200 by 100 zone gets a 198 by 98 outline.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }

private:
    SettingsScreen& screen_;
};

QWidget* exportGroup(SettingsScreen& screen) {
    auto& state = screen.state();
    struct ExportRow {
        const char* icon;
        const char* title;
        const char* subtitle;
        const char* button;
        AppBackupScope scope;
    };
    const ExportRow rows[] = {
        {"📦", "Export complet", "Hosturi, macros, setări, snippets", "⬇ Export .json", AppBackupScope::full},
        {"🔑", "Export hosturi", "Doar lista de servere, fără secrete din keyring-ul desktopului", "⬇ Export", AppBackupScope::hosts},
        {"🔧", "Export macros", "Workflow-uri și scripturi, fără runtime output", "⬇ Export", AppBackupScope::macros},
    };
    std::vector<QWidget*> widgets;
    for (const auto& row : rows) {
        // Copied out of the row because the button's callback runs long after the local table is
        // gone.
        const auto scope = row.scope;
        auto* action = button(screen.text(row.button), KestrixSmallButton::Style::primary,
                              [&state, scope] { exportConfigurationBackup(state, scope); },
                              QStringLiteral("settings.backup.export.") + qs(rawValue(scope)));
        // The flag is true only for the macros row, the last in the table, as it is for the
        // closing rows of the other groups. A row added after macros needs this test changed.
        widgets.push_back(settingsRow(screen, row.icon, row.title, row.subtitle, scope == AppBackupScope::macros, action));
    }
    return settingsGroup(screen, "Export configurație", widgets);
}

QWidget* importGroup(SettingsScreen& screen, SettingsPageView* page) {
    auto& state = screen.state();
    auto* zoneBox = new QWidget;
    auto* zoneLayout = new QVBoxLayout(zoneBox);
    zoneLayout->setContentsMargins(14, 14, 14, 14);
    zoneLayout->addWidget(new ImportDropZone(screen));
    // The outcome of an import or export shows under the zone the user just used; a refused import in red.
    // What an import put in memory and the folder refused is said with its outcome.
    const auto refused = [&state] {
        // Nothing is added when there is no outcome to show or when the outcome is already a
        // failure. Otherwise this asks whether any of the listed kinds of data failed to save,
        // which covers an import that worked in memory but did not reach the disk.
        return state.backupStatusMessage().empty() || state.backupStatusIsFailure()
                   ? std::nullopt
                   : state.saveFailureText({StoredData::hosts, StoredData::hostFolders, StoredData::snippets,
                                            StoredData::macros, StoredData::forwardRules, StoredData::alertRules,
                                            StoredData::shortcuts, StoredData::settings});
    };
    auto* status = statusMessageLine(
        page,
        [&state, refused] {
            // The save failure goes on a second line, so the outcome "A" with the failure "B"
            // shows as "A" above "B".
            const auto failure = refused();
            return state.backupStatusMessage() + (failure ? "\n" + *failure : std::string());
        },
        "settings.backup.status");
    page->addRefresher([&state, status, refused] {
        QPalette palette = status->palette();
        // The colour uses the same check as the text, so a line that mentions a failed save is red
        // even though the import itself succeeded.
        palette.setColor(QPalette::WindowText, state.backupStatusIsFailure() || refused() ? T::red : T::textMuted);
        status->setPalette(palette);
    });
    zoneLayout->addWidget(status);
    auto* overwrite = toggle(
        page, [&screen] { return screen.importOverwrite; }, [&screen](bool on) { screen.importOverwrite = on; },
        "settings.backup.overwrite");
    return settingsGroup(screen, "Import configurație",
                         {zoneBox, settingsRow(screen, "⚠️", "Suprascriere la import", "Configurația curentă va fi înlocuită",
                                               true, overwrite)});
}

QWidget* automaticGroup(SettingsScreen& screen, SettingsPageView* page) {
    auto& state = screen.state();
    auto* now = button(screen.text("Acum"), KestrixSmallButton::Style::primary, [&state] { runAutomaticBackupNow(state); },
                       "settings.backup.now");
    auto* enabled = toggle(
        page, [&state] { return state.preferences().automaticBackupEnabled; },
        [&state](bool on) { setAutomaticBackupEnabled(state, on); }, "settings.backup.automatic");

    auto* folder = new FolderPathBox;
    folder->setObjectName(QStringLiteral("settings.backup.folder"));
    auto* choose = button(screen.text("Alege"), KestrixSmallButton::Style::primary, [&state] { chooseBackupDirectory(state); },
                          "settings.backup.choose");
    auto* reset = button(screen.text("Default"), KestrixSmallButton::Style::defaultStyle,
                         [&state] { resetBackupDirectory(state); }, "settings.backup.default");
    reset->setDisabledOpacity(0.45);
    // The path gives up width before the buttons do.
    for (auto* fixed : {choose, reset}) fixed->setMinimumWidth(fixed->sizeHint().width());
    auto* folderControls = hbox({folder, choose, reset}, 6);
    folderControls->setMaximumWidth(520);
    // The choose and default buttons only act on the state; this refresher brings the resulting
    // path back to the row. The default button is enabled only while a custom folder is set, since
    // otherwise there is nothing to reset.
    page->addRefresher([&state, folder, reset] {
        folder->setPath(qs(abbreviatedHomePath(state.storageFolderLocations().backupDirectoryPath())));
        reset->setEnabled(state.storageFolderLocations().backupStorageIsCustom());
    });

    auto* retention = integerChip(
        page, [&state] { return state.preferences().backupRetentionDays; },
        [&state](long long days) {
            // The value is clamped while still a long long, before narrowing to int, so 5000000000
            // becomes 1000 instead of wrapping, and -7 becomes -1. The explicit template type is
            // needed because the bounds are plain int literals.
            setBackupRetentionDays(state, static_cast<int>(std::clamp<long long>(days, -1, 1000)));
        },
        SettingsNumberRange{1, 365}, screen.text("zile"), 88, "settings.backup.retention");
    // The subtitle starts empty because it depends on the language, the last backup and the
    // current time; the refresher below fills it in.
    auto* retentionRow = settingsRow(screen, "🗓", "Retenție backup", "", true, retention);
    retentionRow->setObjectName(QStringLiteral("settings.backup.retentionRow"));
    page->addRefresher([&state, retentionRow] {
        retentionRow->setSubtitle(qs(state.localization().lastBackupText(
            state.preferences().appLanguage, state.preferences().lastAutomaticBackupAt, Date::now())));
    });
    return settingsGroup(
        screen, "Backup automat",
        {settingsRow(screen, "🔄", "Backup automat", "Salvează configurația zilnic", false, hbox({now, enabled}, 6)),
         settingsRow(screen, "📁", "Director backup", "Locația fișierelor exportate automat", false, folderControls, false),
         retentionRow});
}

}  // namespace

SettingsPageView* makeBackupPage(SettingsScreen& screen) {
    // The page comes first because the import and automatic groups register refreshers on it while
    // they are built. The export group has nothing to refresh and takes only the screen.
    auto* page = makePageFrame(screen, SettingsPage::backup);
    page->addSection(exportGroup(screen));
    page->addSection(importGroup(screen, page));
    page->addSection(automaticGroup(screen, page));
    return page;
}

}  // namespace kestrix
