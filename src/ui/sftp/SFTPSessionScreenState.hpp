#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <QColor>

#include "sftp/SFTPDirectoryEntry.hpp"

namespace kestrix {

class SFTPSessionViewModel;

// The status pill of the session screen: its text key and its three colours.
struct SFTPStatusPillLook {
    std::string text;
    QColor foreground;
    QColor fill;
    QColor outline;
    friend bool operator==(const SFTPStatusPillLook&, const SFTPStatusPillLook&) = default;
};

// Connected wins over busy, busy over a kept listing; the colours skip the busy row.
SFTPStatusPillLook sftpStatusPillLook(bool isConnected, bool isBusy, bool isShowingStaleListing);

struct SFTPErrorBannerLook {
    QColor fill;
    QColor bottomLine;
    friend bool operator==(const SFTPErrorBannerLook&, const SFTPErrorBannerLook&) = default;
};

// Orange while the session still holds a listing, red over an empty one.
SFTPErrorBannerLook sftpErrorBannerLook(bool hasEntries);

// The session values the frame reads.
struct SFTPSessionFrameInput {
    bool isConnected = false;
    bool isBusy = false;
    // A folder is being listed (opened, refreshed or reloaded).
    bool isListing = false;
    std::optional<std::string> errorText;
    std::size_t entryCount = 0;
    // The session keeps a listing it can no longer refresh.
    bool isShowingStaleListing = false;
    std::size_t visibleEntryCount = 0;
    std::size_t selectedCount = 0;
    std::size_t visibleSelectedCount = 0;
    std::size_t transferCount = 0;
    std::int64_t activeTransferCount = 0;
    bool hasPreviewDocument = false;
    bool isLoadingPreview = false;

    static SFTPSessionFrameInput of(const SFTPSessionViewModel& session);
};

// What the session screen shows of a session, read anew on every refresh.
struct SFTPSessionFrameState {
    SFTPStatusPillLook pill;
    bool navigationEnabled = true;
    bool showsErrorBanner = false;
    std::string errorText;
    SFTPErrorBannerLook banner;
    bool showsBusyIndicator = false;
    bool showsSelectionCapsule = false;
    int selectionCount = 0;
    // Present only while part of the selection is hidden by the search text.
    std::optional<int> visibleSelectionCount;
    bool showsSelectAll = false;
    bool showsDeleteButton = false;
    bool showsTransferQueue = false;
    std::int64_t activeTransferCount = 0;
    bool isPreviewPresented = false;

    static SFTPSessionFrameState of(const SFTPSessionFrameInput& input);
    static SFTPSessionFrameState of(const SFTPSessionViewModel& session) { return of(SFTPSessionFrameInput::of(session)); }
};

// The view-local state of the new-folder and rename prompts; each button leaves its prompt's texts cleared.
struct SFTPSessionPrompts {
    std::string newFolderName;
    bool showingNewFolderPrompt = false;
    std::string renameName;
    std::optional<SFTPDirectoryEntry> renameTarget;
    bool showingRenamePrompt = false;

    // The typed name is kept from an earlier opening (which is empty after either button).
    void beginNewFolder() { showingNewFolderPrompt = true; }
    void cancelNewFolder();
    // The name as typed, taken before the field is cleared.
    std::string confirmNewFolder();

    void beginRename(const SFTPDirectoryEntry& entry);
    void cancelRename();
    // The target and the name as typed; none without a target.
    std::optional<std::pair<SFTPDirectoryEntry, std::string>> confirmRename();
    // The name the rename prompt's message shows: the target's, else "item".
    std::string renameSubject() const;
};

}  // namespace kestrix
