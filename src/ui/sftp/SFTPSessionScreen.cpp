/*
 * Builds the column of one SFTP session's browser and keeps it in step with the session. Any
 * change the session signals schedules `refresh`, which computes one frame state and hands it to
 * the toolbar, search bar, banner, busy indicator, transfer queue and preview sheet. User actions
 * go the other way, to the session, and come back as changes. The prompts are the exception: their
 * state lives in the screen, so the operations that open them call `syncPrompts` themselves.
 */
#include "ui/sftp/SFTPSessionScreen.hpp"

#include <QDialog>
#include <QGridLayout>
#include <QPainter>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "session/SFTPSessionViewModel.hpp"
#include "state/AppState.hpp"
#include "ui/sftp/SFTPDeleteQuestion.hpp"
#include "ui/sftp/SFTPErrorBanner.hpp"
#include "ui/sftp/SFTPPreviewSheet.hpp"
#include "ui/sftp/SFTPPrompts.hpp"
#include "ui/sftp/SFTPReplaceQuestion.hpp"
#include "ui/sftp/SFTPSearchBar.hpp"
#include "ui/sftp/SFTPSessionBusyIndicator.hpp"
#include "ui/sftp/SFTPToolbar.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

// Escape and the window's close go through the preview's own Close, which asks about unsaved changes;
// `closing` tells a close the screen itself makes.
class PreviewSheetDialog : public QDialog {
public:
    // Holds a reference to the screen's flag, not a copy, so `reject` sees the value at the moment
    // of closing.
    PreviewSheetDialog(QWidget* parent, const bool& closing) : QDialog(parent), closing_(closing) {}

    // QDialog routes Escape and the window's close here. Without a real preview sheet inside, as
    // with the placeholder, there is nobody to ask and the dialog closes at once.
    void reject() override {
        auto* sheet = findChild<SFTPPreviewSheet*>();
        if (closing_ || sheet == nullptr) {
            QDialog::reject();
            return;
        }
        sheet->requestClose();
    }

private:
    const bool& closing_;
};

}  // namespace

SFTPSessionScreen::SFTPSessionScreen(AppState& state, Host host, std::shared_ptr<SFTPSessionViewModel> session,
                                     UUID screenSessionID, SFTPSessionScreenParts parts, QWidget* parent)
    : QWidget(parent),
      state_(state),
      host_(std::move(host)),
      session_(std::move(session)),
      screenSessionID_(screenSessionID),
      parts_(std::move(parts)),
      refresh_(this, [this] { refresh(); }) {
    setObjectName("sftpSessionScreen");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Factories run while this constructor is still at work: they can use the state, host and
    // session, but widgets made further down, such as the toolbar here, are still null on the
    // screen they receive.
    toolbar_ = new SFTPToolbar(state_, *this, place(parts_.pathBar, "sftpPathBarPlaceholder", this), this);
    column->addWidget(toolbar_);

    SFTPSearchBar::Places places;
    places.clearSelectionButton = place(parts_.clearSelectionButton, "sftpClearSelectionPlaceholder", this);
    places.selectAllButton = place(parts_.selectAllButton, "sftpSelectAllPlaceholder", this);
    places.deleteSelectionButton = place(parts_.deleteSelectionButton, "sftpDeleteSelectionPlaceholder", this);
    places.sortMenu = place(parts_.sortMenu, "sftpSortMenuPlaceholder", this);
    searchBar_ = new SFTPSearchBar(state_, *session_, places, this);
    column->addWidget(searchBar_);

    banner_ = new SFTPErrorBanner([this] { session_->dismissError(); }, this);
    banner_->hide();
    column->addWidget(banner_);

    // The list and the busy indicator share one cell; the indicator lies centred over the list.
    listArea_ = new QWidget(this);
    listArea_->setObjectName("sftpListArea");
    auto* stack = new QGridLayout(listArea_);
    stack->setContentsMargins(0, 0, 0, 0);
    fileList_ = place(parts_.fileList, "sftpFileListPlaceholder", listArea_);
    stack->addWidget(fileList_, 0, 0);
    busy_ = new SFTPSessionBusyIndicator(listArea_);
    busy_->hide();
    stack->addWidget(busy_, 0, 0, Qt::AlignCenter);
    column->addWidget(listArea_, 1);

    transferQueue_ = place(parts_.transferQueuePanel, "sftpTransferQueuePlaceholder", this);
    transferQueue_->hide();
    column->addWidget(transferQueue_);

    // Which property changed does not matter, since a refresh reads the whole frame anew.
    sessionConnection_ = session_->changed.connect([this](SFTPSessionViewModel::Property) { refresh_.schedule(); });
    // Uploads over existing remote files are asked about over this screen while it stands.
    replaceQuestionToken_ = session_->setReplaceQuestion(
        [this](std::vector<std::string> names, std::function<void(SFTPSessionViewModel::ReplaceAnswer)> answer) {
            askToReplaceSFTPFiles(this, state_, names, std::move(answer));
        });
    // Fills the widgets from the session's present state, which may have been reached before this
    // screen was connected to its signal.
    refresh();
}

// The session is shared and can outlive the screen, so both callbacks that captured `this` are
// withdrawn first. The token names the question handler this screen registered.
SFTPSessionScreen::~SFTPSessionScreen() {
    sessionConnection_.disconnect();
    session_->clearReplaceQuestion(replaceQuestionToken_);
    // The dialogs are children; their finish handlers must not reach a half-destroyed screen.
    for (QDialog* dialog : {previewSheet_, static_cast<QDialog*>(newFolderPrompt_), static_cast<QDialog*>(renamePrompt_)}) {
        if (dialog) QObject::disconnect(dialog, &QDialog::finished, nullptr, nullptr);
    }
}

// Never returns null: an empty factory and a factory that answers null both end in a named empty
// widget, so callers can lay out, hide and show the result unchecked.
QWidget* SFTPSessionScreen::place(const SFTPSessionScreenParts::Factory& factory, const char* placeholderName,
                                  QWidget* parent) {
    if (factory) {
        if (auto* widget = factory(state_, *this, parent)) return widget;
    }
    auto* placeholder = new QWidget(parent);
    placeholder->setObjectName(placeholderName);
    return placeholder;
}

void SFTPSessionScreen::setHost(Host host) {
    host_ = std::move(host);
    toolbar_->setHost(host_);
}

void SFTPSessionScreen::setDropTargeted(bool targeted) {
    if (isDropTargeted_ == targeted) return;
    isDropTargeted_ = targeted;
    emit dropTargetedChanged(targeted);
}

bool SFTPSessionScreen::isPreviewPresented() const {
    return session_->previewDocument().has_value() || session_->isLoadingPreview();
}

void SFTPSessionScreen::setPreviewPresented(bool presented) {
    // Only closing is acted on; `true` does nothing, because a preview opens through the session's
    // `openPreview`.
    if (!presented) session_->closePreview();
}

void SFTPSessionScreen::viewSelected() {
    const auto entry = session_->singleSelectedEntry();
    // Without a single selected entry, or with a directory, there is nothing to preview.
    if (!entry || entry->isDirectory()) return;
    session_->openPreview(*entry);
}

void SFTPSessionScreen::beginRename(const SFTPDirectoryEntry& entry) {
    // Prompt state is not part of the session, so no change signal would bring the prompt up;
    // `syncPrompts` has to follow here.
    prompts_.beginRename(entry);
    syncPrompts();
}

void SFTPSessionScreen::renameSelected() {
    if (const auto entry = session_->singleSelectedEntry()) beginRename(*entry);
}

void SFTPSessionScreen::beginNewFolder() {
    prompts_.beginNewFolder();
    syncPrompts();
}

void SFTPSessionScreen::deleteSelection() {
    // Takes just the selected entries that are visible: selected ones hidden by the search stay
    // out of the deletion.
    askToDeleteSFTPEntries(this, state_, *session_, session_->selectedVisibleEntries());
}

void SFTPSessionScreen::toggleTransferQueue() { session_->setTransferQueueExpanded(!session_->isTransferQueueExpanded()); }

void SFTPSessionScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and are no new appearance. `hideEvent` ignores them likewise, so restoring a
    // window does not reconnect a session the user has disconnected.
    if (event->spontaneous() || connectedThisAppearance_) return;
    connectedThisAppearance_ = true;
    // Bound to the screen: a screen gone before the loop turns connects nothing.
    QTimer::singleShot(0, this, [this] {
        // The screen may have been hidden again between the show event and this turn of the loop.
        if (isVisible()) autoConnect();
    });
}

void SFTPSessionScreen::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) connectedThisAppearance_ = false;
}

void SFTPSessionScreen::autoConnect() {
    if (session_->isBusy() || session_->isConnected()) return;
    session_->connect();
}

void SFTPSessionScreen::refresh() {
    // One snapshot serves all the widgets, so they cannot show different moments of the session.
    const auto frame = SFTPSessionFrameState::of(*session_);
    toolbar_->apply(frame);
    searchBar_->apply(frame);
    banner_->setVisible(frame.showsErrorBanner);
    if (frame.showsErrorBanner) banner_->apply(frame);
    busy_->setVisible(frame.showsBusyIndicator);
    if (frame.showsBusyIndicator) busy_->raise();
    transferQueue_->setVisible(frame.showsTransferQueue);
    syncPreviewSheet(frame.isPreviewPresented);
    syncPrompts();
}

// Safe to repeat on every refresh: it acts only when the wanted state and the existence of the
// dialog differ. The dialog deletes itself on close, so the finish handler must null
// `previewSheet_`; otherwise the pointer would dangle and the next preview would not open.
void SFTPSessionScreen::syncPreviewSheet(bool presented) {
    if (presented && !previewSheet_) {
        auto* sheet = new PreviewSheetDialog(this, closingPreviewSheet_);
        sheet->setObjectName("sftpPreviewSheet");
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(place(parts_.previewSheet, "sftpPreviewSheetPlaceholder", sheet));
        connect(sheet, &QDialog::finished, this, [this] {
            previewSheet_ = nullptr;
            // Closed by the user (Escape, the window's close): the session lets go of the preview.
            if (!closingPreviewSheet_) session_->closePreview();
        });
        previewSheet_ = sheet;
        sheet->open();
    } else if (!presented && previewSheet_) {
        // The flag is up just for this call. It makes `reject` skip the question about unsaved
        // changes and keeps the finish handler, which runs inside the call, from telling the
        // session to close a preview it has already let go.
        closingPreviewSheet_ = true;
        previewSheet_->reject();
        closingPreviewSheet_ = false;
    }
}

// Opens a prompt whose flag is set and which does not exist yet, and otherwise updates the open
// one. It runs on every refresh too, so the new-folder message follows the session's current path
// while the prompt is open.
void SFTPSessionScreen::syncPrompts() {
    const auto text = [this](const char* key) { return QString::fromStdString(state_.localizedText(key)); };
    const auto newFolderMessage =
        QString::fromStdString(state_.localizedFormat("sftp.createFolder.message", {session_->currentPath()}));
    if (prompts_.showingNewFolderPrompt && !newFolderPrompt_) {
        SFTPPrompt::Actions actions;
        actions.edited = [this](const QString& value) { prompts_.newFolderName = value.toStdString(); };
        actions.confirmed = [this] {
            // The pointer is nulled and the prompt state cleared before the session is called, so
            // a sync caused by the new folder finds neither a prompt to update nor a flag that
            // would open another.
            newFolderPrompt_ = nullptr;
            const auto name = prompts_.confirmNewFolder();
            session_->createFolder(name);
        };
        actions.cancelled = [this] {
            newFolderPrompt_ = nullptr;
            prompts_.cancelNewFolder();
        };
        newFolderPrompt_ = new SFTPPrompt({text("Folder nou"), newFolderMessage, text("Nume folder"), text("Anulează"), text("Creează")},
                                          QString::fromStdString(prompts_.newFolderName), std::move(actions), this);
        newFolderPrompt_->setObjectName("sftpNewFolderPrompt");
        newFolderPrompt_->open();
    } else if (newFolderPrompt_) {
        newFolderPrompt_->setMessage(newFolderMessage);
    }

    const auto renameMessage = QString::fromStdString(state_.localizedFormat("sftp.rename.message", {prompts_.renameSubject()}));
    if (prompts_.showingRenamePrompt && !renamePrompt_) {
        SFTPPrompt::Actions actions;
        // Storing each edit matters here: later syncs write `renameName` back into the field, so a
        // value not kept would be lost at the next refresh.
        actions.edited = [this](const QString& value) { prompts_.renameName = value.toStdString(); };
        actions.confirmed = [this] {
            renamePrompt_ = nullptr;
            // The target was copied when the rename began, so a selection changed in the meantime
            // does not redirect the rename.
            if (const auto taken = prompts_.confirmRename()) session_->renameEntry(taken->first, taken->second);
        };
        actions.cancelled = [this] {
            renamePrompt_ = nullptr;
            prompts_.cancelRename();
        };
        renamePrompt_ = new SFTPPrompt({text("Redenumește"), renameMessage, text("Nume nou"), text("Anulează"), text("Salvează")},
                                       QString::fromStdString(prompts_.renameName), std::move(actions), this);
        renamePrompt_->setObjectName("sftpRenamePrompt");
        renamePrompt_->open();
    } else if (renamePrompt_) {
        // A second beginRename while the prompt is open re-fills it.
        renamePrompt_->setMessage(renameMessage);
        renamePrompt_->setFieldText(QString::fromStdString(prompts_.renameName));
    }
}

void SFTPSessionScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), T::background);
}

}  // namespace kestrix
