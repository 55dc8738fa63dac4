#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>
#include <boost/signals2/connection.hpp>

#include "model/Host.hpp"
#include "platform/UUID.hpp"
#include "sftp/SFTPDirectoryEntry.hpp"
#include "ui/sftp/SFTPSessionScreenParts.hpp"
#include "ui/sftp/SFTPSessionScreenState.hpp"
#include "ui/widgets/CoalescedRefresh.hpp"

class QDialog;

namespace kestrix {

class AppState;
class SFTPSessionViewModel;
class SFTPToolbar;
class SFTPSearchBar;
class SFTPErrorBanner;
class SFTPSessionBusyIndicator;
class SFTPPrompt;

// The browser of one SFTP session: toolbar, search bar, error banner, the list area and the transfer queue's
// place; connects the session when it comes on screen and presents the preview sheet and the two prompts.
class SFTPSessionScreen : public QWidget {
    Q_OBJECT

public:
    SFTPSessionScreen(AppState& state, Host host, std::shared_ptr<SFTPSessionViewModel> session, UUID screenSessionID,
                      SFTPSessionScreenParts parts = {}, QWidget* parent = nullptr);
    ~SFTPSessionScreen() override;

    AppState& appState() const { return state_; }
    const Host& host() const { return host_; }
    // A new copy of the same host (the title follows it).
    void setHost(Host host);
    SFTPSessionViewModel& session() const { return *session_; }
    const std::shared_ptr<SFTPSessionViewModel>& sessionPointer() const { return session_; }
    const UUID& screenSessionID() const { return screenSessionID_; }

    // The prompts' state, which only the prompts and the operations below write.
    const std::string& newFolderName() const { return prompts_.newFolderName; }
    bool showingNewFolderPrompt() const { return prompts_.showingNewFolderPrompt; }
    const std::string& renameName() const { return prompts_.renameName; }
    const std::optional<SFTPDirectoryEntry>& renameTarget() const { return prompts_.renameTarget; }
    bool showingRenamePrompt() const { return prompts_.showingRenamePrompt; }

    // The drop highlight: written by the list's drop target, read by its highlight.
    bool isDropTargeted() const { return isDropTargeted_; }
    void setDropTargeted(bool targeted);

    // Open when the session has a preview document or is loading one; closing clears both.
    bool isPreviewPresented() const;
    void setPreviewPresented(bool presented);

    // The screen's operations, used by its buttons and by the list's context menu.
    void viewSelected();
    void beginRename(const SFTPDirectoryEntry& entry);
    void renameSelected();
    void beginNewFolder();
    void deleteSelection();
    void toggleTransferQueue();

    // The open prompt or preview sheet; null when none is shown.
    SFTPPrompt* newFolderPrompt() const { return newFolderPrompt_; }
    SFTPPrompt* renamePrompt() const { return renamePrompt_; }
    QDialog* previewSheet() const { return previewSheet_; }

signals:
    void dropTargetedChanged(bool targeted);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void autoConnect();
    void syncPreviewSheet(bool presented);
    void syncPrompts();
    QWidget* place(const SFTPSessionScreenParts::Factory& factory, const char* placeholderName, QWidget* parent);

    AppState& state_;
    Host host_;
    std::shared_ptr<SFTPSessionViewModel> session_;
    UUID screenSessionID_;
    SFTPSessionScreenParts parts_;
    SFTPSessionPrompts prompts_;
    bool isDropTargeted_ = false;
    // One automatic connection per appearance.
    bool connectedThisAppearance_ = false;

    SFTPToolbar* toolbar_ = nullptr;
    SFTPSearchBar* searchBar_ = nullptr;
    SFTPErrorBanner* banner_ = nullptr;
    QWidget* listArea_ = nullptr;
    QWidget* fileList_ = nullptr;
    SFTPSessionBusyIndicator* busy_ = nullptr;
    QWidget* transferQueue_ = nullptr;
    QDialog* previewSheet_ = nullptr;
    SFTPPrompt* newFolderPrompt_ = nullptr;
    SFTPPrompt* renamePrompt_ = nullptr;
    bool closingPreviewSheet_ = false;
    std::uint64_t replaceQuestionToken_ = 0;

    CoalescedRefresh refresh_;
    boost::signals2::scoped_connection sessionConnection_;
};

}  // namespace kestrix
