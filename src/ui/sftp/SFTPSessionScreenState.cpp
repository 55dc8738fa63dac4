#include "ui/sftp/SFTPSessionScreenState.hpp"

#include "session/SFTPSessionViewModel.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

// The platform's orange, for the banner over a listing that is kept after a failure.
const QColor systemOrange = T::rgb(0xFF9F0A);

}  // namespace

SFTPStatusPillLook sftpStatusPillLook(bool isConnected, bool isBusy, bool isShowingStaleListing) {
    SFTPStatusPillLook look;
    if (isConnected) {
        look.text = "LIVE";
    } else if (isBusy) {
        look.text = "SYNC";
    } else if (isShowingStaleListing) {
        look.text = "STALE";
    } else {
        look.text = "OFF";
    }
    if (isConnected) {
        look.foreground = T::greenLight;
        look.fill = T::greenTint;
        look.outline = T::withAlpha(T::green, 0.22);
    } else if (isShowingStaleListing) {
        look.foreground = T::rgb(0xFDBA74);
        look.fill = T::rgb(0x92400E, 0.16);
        look.outline = T::rgb(0xFBBF24, 0.26);
    } else {
        look.foreground = T::textMuted;
        look.fill = T::surfaceActive;
        look.outline = T::border;
    }
    return look;
}

SFTPErrorBannerLook sftpErrorBannerLook(bool hasEntries) {
    if (hasEntries) return {T::withAlpha(systemOrange, 0.12), T::withAlpha(systemOrange, 0.20)};
    return {T::redTint, T::withAlpha(T::red, 0.20)};
}

SFTPSessionFrameState SFTPSessionFrameState::of(const SFTPSessionViewModel& session) {
    SFTPSessionFrameState frame;
    const bool hasEntries = !session.entries().empty();
    frame.pill = sftpStatusPillLook(session.isConnected(), session.isBusy(), session.isListingStale());
    frame.navigationEnabled = !session.isBusy();
    frame.showsErrorBanner = session.errorText() && !session.errorText()->empty();
    frame.errorText = session.errorText().value_or("");
    frame.banner = sftpErrorBannerLook(hasEntries);
    frame.showsBusyIndicator = session.isBusy() && !hasEntries;
    const auto selected = session.selectedEntries().size();
    const auto visibleSelected = session.selectedVisibleEntries().size();
    frame.showsSelectionCapsule = selected > 0;
    frame.selectionCount = static_cast<int>(selected);
    if (visibleSelected < selected) frame.visibleSelectionCount = static_cast<int>(visibleSelected);
    frame.showsSelectAll = !session.visibleEntries().empty();
    frame.showsDeleteButton = selected > 0;
    frame.showsTransferQueue = !session.transferItems().empty();
    frame.activeTransferCount = session.activeTransferCount();
    frame.isPreviewPresented = session.previewDocument().has_value() || session.isLoadingPreview();
    return frame;
}

void SFTPSessionPrompts::cancelNewFolder() {
    newFolderName.clear();
    showingNewFolderPrompt = false;
}

std::string SFTPSessionPrompts::confirmNewFolder() {
    auto name = std::move(newFolderName);
    newFolderName.clear();
    showingNewFolderPrompt = false;
    return name;
}

void SFTPSessionPrompts::beginRename(const SFTPDirectoryEntry& entry) {
    renameTarget = entry;
    renameName = entry.name;
    showingRenamePrompt = true;
}

void SFTPSessionPrompts::cancelRename() {
    renameName.clear();
    renameTarget.reset();
    showingRenamePrompt = false;
}

std::optional<std::pair<SFTPDirectoryEntry, std::string>> SFTPSessionPrompts::confirmRename() {
    std::optional<std::pair<SFTPDirectoryEntry, std::string>> result;
    if (renameTarget) result.emplace(*renameTarget, renameName);
    cancelRename();
    return result;
}

std::string SFTPSessionPrompts::renameSubject() const { return renameTarget ? renameTarget->name : "item"; }

}  // namespace kestrix
