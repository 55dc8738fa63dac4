/*
 * Turns a session into the plain values its screen shows, and holds the state of the two prompts.
 * `SFTPSessionFrameInput::of` reads the session once into counts and flags;
 * `SFTPSessionFrameState::of` derives visibility, texts and colours from those alone, so its rules
 * can be exercised without a session.
 */
#include "ui/sftp/SFTPSessionScreenState.hpp"

#include "session/SFTPSessionViewModel.hpp"
#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

namespace T = KestrixTheme;

namespace {

// The platform's orange, for the banner over a listing that is kept after a failure.
const QColor systemOrange = T::rgb(0xFF9F0A);

}  // namespace

// Text and colours are chosen separately. Busy over a stale listing reads "SYNC" in the stale
// colours; busy with no stale listing reads "SYNC" in the muted ones.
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

SFTPSessionFrameInput SFTPSessionFrameInput::of(const SFTPSessionViewModel& session) {
    SFTPSessionFrameInput input;
    input.isConnected = session.isConnected();
    input.isBusy = session.isBusy();
    input.isListing = session.isListing();
    input.errorText = session.errorText();
    input.entryCount = session.entries().size();
    input.isShowingStaleListing = session.isListingStale();
    input.visibleEntryCount = session.visibleEntries().size();
    input.selectedCount = session.selectedEntries().size();
    input.visibleSelectedCount = session.selectedVisibleEntries().size();
    input.transferCount = session.transferItems().size();
    input.activeTransferCount = session.activeTransferCount();
    input.hasPreviewDocument = session.previewDocument().has_value();
    input.isLoadingPreview = session.isLoadingPreview();
    return input;
}

SFTPSessionFrameState SFTPSessionFrameState::of(const SFTPSessionFrameInput& input) {
    SFTPSessionFrameState frame;
    const bool hasEntries = input.entryCount > 0;
    frame.pill = sftpStatusPillLook(input.isConnected, input.isBusy, input.isShowingStaleListing);
    frame.navigationEnabled = !input.isBusy;
    // An error text that is present but empty counts as no error.
    frame.showsErrorBanner = input.errorText && !input.errorText->empty();
    frame.errorText = input.errorText.value_or("");
    frame.banner = sftpErrorBannerLook(hasEntries);
    // Over a shown folder too while another is listed: the old one stays until the new one arrives.
    frame.showsBusyIndicator = input.isBusy && (!hasEntries || input.isListing);
    frame.showsSelectionCapsule = input.selectedCount > 0;
    frame.selectionCount = static_cast<int>(input.selectedCount);
    // With 5 selected and 3 visible this holds 3; with all 5 visible it stays empty.
    if (input.visibleSelectedCount < input.selectedCount) frame.visibleSelectionCount = static_cast<int>(input.visibleSelectedCount);
    frame.showsSelectAll = input.visibleEntryCount > 0;
    frame.showsDeleteButton = input.selectedCount > 0;
    frame.showsTransferQueue = input.transferCount > 0;
    frame.activeTransferCount = input.activeTransferCount;
    frame.isPreviewPresented = input.hasPreviewDocument || input.isLoadingPreview;
    return frame;
}

void SFTPSessionPrompts::cancelNewFolder() {
    newFolderName.clear();
    showingNewFolderPrompt = false;
}

std::string SFTPSessionPrompts::confirmNewFolder() {
    auto name = std::move(newFolderName);
    // A moved-from string has an unspecified value, so it is cleared explicitly.
    newFolderName.clear();
    showingNewFolderPrompt = false;
    return name;
}

// A second call before the first is answered replaces both target and name.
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
    // Copies target and name before `cancelRename` wipes them. The name is passed on as it stands,
    // even when empty or unchanged.
    if (renameTarget) result.emplace(*renameTarget, renameName);
    cancelRename();
    return result;
}

// The fallback is used routinely: `syncPrompts` builds the rename message even while no rename is
// under way.
std::string SFTPSessionPrompts::renameSubject() const { return renameTarget ? renameTarget->name : "item"; }

}  // namespace kestrix
