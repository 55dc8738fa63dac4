#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/signals2/signal.hpp>

#include "model/Host.hpp"
#include "model/LogRow.hpp"
#include "platform/RuntimeLog.hpp"
#include "platform/UUID.hpp"
#include "session/SFTPLocalDirectoryUploadPlan.hpp"
#include "session/SFTPPreviewDocument.hpp"
#include "session/SFTPTransferItem.hpp"
#include "session/SessionTexts.hpp"
#include "sftp/SFTPChannel.hpp"
#include "sftp/SFTPClient.hpp"
#include "sftp/SFTPDirectoryEntry.hpp"
#include "ssh/core/SSHConnectionRequest.hpp"

namespace kestrix {

class TerminalSessionTask;

// The state of one SFTP browser tab: connects its client, lists and navigates remote folders, runs the
// transfer queue, creates, renames and deletes entries and edits previewed text files. Lives on the main
// executor; every published value changes there and is announced through `changed`.
class SFTPSessionViewModel : public std::enable_shared_from_this<SFTPSessionViewModel> {
public:
    enum class SortMode { nameAscending, nameDescending, dateNewest, dateOldest, sizeLargest, sizeSmallest };
    static constexpr SortMode allSortModes[] = {SortMode::nameAscending, SortMode::nameDescending, SortMode::dateNewest,
                                                SortMode::dateOldest,    SortMode::sizeLargest,    SortMode::sizeSmallest};

    // The published values, named in `changed`.
    enum class Property {
        host, currentPath, entries, isBusy, isConnected, errorText, statusText, lastSuccessfulPath, selectedEntryIDs,
        searchText, sortMode, transferItems, isTransferQueueExpanded, previewDocument, isLoadingPreview, previewSaveErrorText,
    };

    // Completes a secret-free request with the host's stored secrets; throws when it cannot.
    using ConnectionRequestResolver = std::function<boost::asio::awaitable<SSHConnectionRequest>(SSHConnectionRequest)>;

    struct Configuration {
        Host host;
        SSHConnectionRequest request;
        std::shared_ptr<SFTPClient> client;  // required
        // How the client opens its channel; the SSH "sftp" subsystem of the client's own network when absent.
        SFTPChannelOpener channelOpener;
        // Identity when absent.
        ConnectionRequestResolver connectionRequestResolver;
        std::function<void(const AppLogEvent&)> onLogEvent;
        // The texts the session writes itself, in the language chosen when each is written.
        SessionTexts::Provider localizedText;
        // The platform's panels: files and folders to upload, the file to download one entry to (its name
        // suggested), the folder for several downloads. An empty answer is a cancelled panel.
        std::function<std::vector<std::filesystem::path>()> chooseUploadItems;
        std::function<std::optional<std::filesystem::path>(const std::string& suggestedName)> chooseDownloadFile;
        std::function<std::optional<std::filesystem::path>()> chooseDownloadFolder;
        // Where folder-upload plans are built; the main executor when absent.
        std::optional<boost::asio::any_io_executor> backgroundExecutor;
    };

    static std::shared_ptr<SFTPSessionViewModel> create(boost::asio::any_io_executor mainExecutor, Configuration configuration);
    ~SFTPSessionViewModel();
    SFTPSessionViewModel(const SFTPSessionViewModel&) = delete;
    SFTPSessionViewModel& operator=(const SFTPSessionViewModel&) = delete;

    boost::signals2::signal<void(Property)> changed;

    // Published state.
    const Host& host() const { return host_; }
    const std::string& currentPath() const { return currentPath_; }
    const std::vector<SFTPDirectoryEntry>& entries() const { return entries_; }
    bool isBusy() const { return isBusy_; }
    bool isConnected() const { return isConnected_; }
    // In the language of the moment it is read, so a banner follows a switch.
    std::optional<std::string> errorText() const;
    const std::string& statusText() const { return statusText_; }
    const std::string& lastSuccessfulPath() const { return lastSuccessfulPath_; }
    const std::set<std::string>& selectedEntryIDs() const { return selectedEntryIDs_; }
    const std::string& searchText() const { return searchText_; }
    SortMode sortMode() const { return sortMode_; }
    const std::vector<SFTPTransferItem>& transferItems() const { return transferItems_; }
    bool isTransferQueueExpanded() const { return isTransferQueueExpanded_; }
    const std::optional<SFTPPreviewDocument>& previewDocument() const { return previewDocument_; }
    bool isLoadingPreview() const { return isLoadingPreview_; }
    // Busy with the listing of a folder.
    bool isListing() const { return isBusy_ && activeNavigationPath_.has_value(); }
    // Why the last save of the open preview failed; cleared when a save starts or another document opens.
    const std::optional<std::string>& previewSaveErrorText() const { return previewSaveErrorText_; }
    // The connection request without its secrets.
    const SSHConnectionRequest& request() const { return request_; }
    SFTPClient& client() { return *client_; }
    const std::vector<std::string>& backStack() const { return backStack_; }
    const std::vector<std::string>& forwardStack() const { return forwardStack_; }

    // What the screens write.
    void setSearchText(std::string text);
    void setSortMode(SortMode mode);
    void setSelectedEntryIDs(std::set<std::string> ids);
    void setTransferQueueExpanded(bool expanded);
    // The preview sheet was closed.
    void closePreview();

    // Life cycle.
    void updateTarget(Host host, SSHConnectionRequest request);
    void connect();
    void disconnect();
    void dismissError();
    boost::asio::awaitable<void> discardStoredSecrets();

    // Listing and navigation.
    void refresh();
    void goBack();
    void goForward();
    void goUp();
    void open(const SFTPDirectoryEntry& entry);
    void openPreview(const SFTPDirectoryEntry& entry);
    std::vector<SFTPDirectoryEntry> visibleEntries() const;
    std::vector<SFTPDirectoryEntry> selectedEntries() const;
    std::vector<SFTPDirectoryEntry> selectedVisibleEntries() const;
    std::optional<SFTPDirectoryEntry> singleSelectedEntry() const;
    bool canGoUp() const;
    bool isListingStale() const;
    bool areAllVisibleEntriesSelected() const;
    void selectAllVisibleEntries();

    // Transfers.
    void chooseUploadItems();
    void enqueueUploads(const std::vector<std::filesystem::path>& localURLs);
    void downloadEntry(const SFTPDirectoryEntry& entry);
    void downloadSelectedEntries();
    std::int64_t activeTransferCount() const;
    void clearFinishedTransfers();

    // File operations.
    void createFolder(std::string_view name);
    void renameEntry(const SFTPDirectoryEntry& entry, std::string_view newName);
    void deleteEntries(std::vector<SFTPDirectoryEntry> entries);
    // The names of the folders among `entries` that hold anything (the server removes only empty ones), in
    // order; `done` gets them on the main thread. A folder that cannot be listed is not named.
    void findNonEmptyFolders(std::vector<SFTPDirectoryEntry> entries, std::function<void(std::vector<std::string>)> done);

    // Preview and editing.
    void updatePreviewText(std::string text);
    void savePreview();

    // What an upload does with the remote files it would replace.
    enum class ReplaceAnswer { replace, skip, cancel };
    // Shows the question naming the remote files an upload would replace; `answer` is called once, on the
    // main thread.
    using ReplaceQuestion = std::function<void(std::vector<std::string> names, std::function<void(ReplaceAnswer)> answer)>;
    // The screen that shows the session asks; while none does, uploads keep the existing remote files. The
    // token clears only the question it was given for.
    std::uint64_t setReplaceQuestion(ReplaceQuestion question);
    void clearReplaceQuestion(std::uint64_t token);

private:
    using Weak = std::weak_ptr<SFTPSessionViewModel>;
    using TaskPointer = std::shared_ptr<TerminalSessionTask>;

    struct HistoryNone {};
    struct HistoryBack {
        std::string target;
        std::string current;
    };
    struct HistoryForward {
        std::string target;
        std::string current;
    };
    using NavigationHistoryAction = std::variant<HistoryNone, HistoryBack, HistoryForward>;

    // The files handed over together (one drop, one choice in the panel): one question covers all of them,
    // asked when the first of them runs.
    struct UploadBatch {
        bool asked = false;
        bool cancelled = false;
        // The files kept on the server by the answer.
        std::set<std::string> kept;
    };
    struct UploadJob {
        UUID id;
        std::filesystem::path localURL;
        std::string remotePath;
        std::shared_ptr<UploadBatch> batch;
    };
    struct UploadDirectoryJob {
        UUID id;
        std::filesystem::path localURL;
        std::string remotePath;
    };
    struct DownloadJob {
        UUID id;
        SFTPDirectoryEntry entry;
        std::string remotePath;
        std::filesystem::path destinationURL;
        std::filesystem::path securityScopedURL;
    };
    using PendingTransferJob = std::variant<UploadJob, UploadDirectoryJob, DownloadJob>;
    static const UUID& jobID(const PendingTransferJob& job);

    using TransferStep = std::function<boost::asio::awaitable<void>()>;

    SFTPSessionViewModel(boost::asio::any_io_executor mainExecutor, Configuration configuration);

    void notify(Property property) { changed(property); }
    void setBusyNow(bool busy, std::string text);
    void setErrorText(std::optional<std::string> text);
    // A text of the tables around data; each `details` argument (a failure's message) is shown through
    // SessionTexts::detailText.
    void setErrorText(std::string key, std::vector<LocalizedArgument> arguments, std::vector<std::string> details = {});
    void setStatusText(std::string text);
    void setConnected(bool connected);
    void setEntries(std::vector<SFTPDirectoryEntry> entries);
    void setCurrentPath(std::string path);
    void setLastSuccessfulPath(std::string path);
    void setPreviewDocument(std::optional<SFTPPreviewDocument> document);
    void setLoadingPreview(bool loading);
    void setPreviewSaveErrorText(std::optional<std::string> text);
    void applyListingReset();
    void emitLogEvent(LogRow::Level level, std::string message, std::string details);
    void logInfo(const std::string& line) const;
    void logError(const std::string& line) const;
    std::string hostLabel() const;
    std::string hostLabelWithPort() const;
    // Ends a visible operation keeping its status, in a later main-thread step.
    void endBusyKeepingStatus();
    void postToMain(std::function<void(SFTPSessionViewModel&)> work);
    TaskPointer spawn(boost::asio::awaitable<void> body);
    static void cancelTask(const TaskPointer& task);
    // The stored request completed through the resolver, for a connect or a re-open.
    boost::asio::awaitable<SSHConnectionRequest> resolvedRequest() const;
    boost::asio::awaitable<void> connectClient(SSHConnectionRequest request);
    boost::asio::awaitable<void> closeClient();
    static bool isTargetChange(const Host& current, const Host& next, const SSHConnectionRequest& stored,
                               const std::vector<std::uint8_t>& storedSecretDigest, const SSHConnectionRequest& incoming,
                               const std::vector<std::uint8_t>& incomingSecretDigest);
    std::vector<std::uint8_t> secretDigest(const SSHConnectionRequest& request) const;

    // True when the session can be used; re-opens it (once) when it is not connected or `forceReconnect`.
    boost::asio::awaitable<bool> ensureSessionReady(bool preserveListing, bool forceReconnect);

    // Life cycle bodies.
    static boost::asio::awaitable<void> connectTaskBody(Weak weak, std::shared_ptr<TaskPointer> own);
    boost::asio::awaitable<void> performConnect();
    boost::asio::awaitable<void> performDisconnect();
    void markConnected();
    void markConnectFailed(const std::exception_ptr& failure);
    void markReconnected();
    void markReconnectFailed(bool preserveListing, const std::exception_ptr& failure);

    // Listing. Every listing and reload goes through loadDirectory.
    boost::asio::awaitable<void> loadDirectory(std::string path, bool pushHistory, bool clearForward, std::uint64_t generation,
                                               bool force, NavigationHistoryAction action);
    boost::asio::awaitable<void> reloadCurrentFolder();
    void startNavigation(std::string target, bool pushHistory, bool clearForward, NavigationHistoryAction action);
    void applyListing(const NavigationHistoryAction& action, bool pushHistory, const std::string& resolvedPath,
                      std::vector<SFTPDirectoryEntry> entries, bool clearForward);
    void applyListingFailure(const std::string& path, const std::exception_ptr& failure);
    void scheduleNavigationClear(std::string path);
    void navigateHistory(bool back);
    // Runs `body` as the operation task: cancels the running one, clears the slot when done.
    void startOperation(std::function<boost::asio::awaitable<void>(std::shared_ptr<SFTPSessionViewModel>)> body);

    // Transfers.
    void addTransfer(SFTPTransferItem row, PendingTransferJob job);
    void announceQueue();
    void startTransferQueueIfNeeded();
    static boost::asio::awaitable<void> transferRunnerBody(Weak weak, TaskPointer previous, std::shared_ptr<TaskPointer> own);
    boost::asio::awaitable<void> processTransferQueue();
    void dropPendingTransfers();
    boost::asio::awaitable<void> runUpload(UUID id, std::filesystem::path localURL, std::string remotePath,
                                           std::shared_ptr<UploadBatch> batch);
    // The answer about replacing for the files of `batch`, asked about the ones among them that exist, with
    // `remotePath` (this job's own) among them.
    boost::asio::awaitable<void> settleUploadBatch(UploadBatch& batch, std::string remotePath);
    boost::asio::awaitable<void> runFolderUpload(UUID id, std::filesystem::path localURL, std::string remotePath);
    boost::asio::awaitable<void> uploadFolderContents(const SFTPLocalDirectoryUploadPlan& plan, UUID id);
    void finishFolderUpload(const SFTPLocalDirectoryUploadPlan& plan, const UUID& id, const std::filesystem::path& localURL,
                            const std::string& remotePath);
    boost::asio::awaitable<void> runDownload(DownloadJob job);
    boost::asio::awaitable<void> performTransferOperation(std::string operationName, TransferStep step);
    SFTPTransferItem* transferRow(const UUID& id);
    void markTransferRunning(const UUID& id);
    void updateTransferProgress(const UUID& id, std::uint64_t transferred, std::optional<std::uint64_t> total);
    void finishTransfer(const UUID& id, SFTPTransferItem::State state, std::optional<std::string> detail);
    // The remote files among `paths` that exist and are not folders; a missing path is not one.
    boost::asio::awaitable<std::set<std::string>> existingRemoteFiles(std::vector<std::string> paths);
    boost::asio::awaitable<ReplaceAnswer> askToReplace(std::vector<std::string> names);
    void queueDownload(const SFTPDirectoryEntry& entry, const std::filesystem::path& destination,
                       const std::filesystem::path& scope);

    // File operations.
    boost::asio::awaitable<void> performCreateFolder(std::string name);
    boost::asio::awaitable<void> performRename(SFTPDirectoryEntry entry, std::string newName);
    boost::asio::awaitable<void> performDelete(std::vector<SFTPDirectoryEntry> entries);
    // Whether the remote folder holds anything; absent when it cannot be listed.
    boost::asio::awaitable<std::optional<bool>> folderHoldsEntries(std::string path);
    void applyDeleteResult(const std::vector<SFTPDirectoryEntry>& deletable, std::int64_t removed,
                           const std::vector<std::string>& failures);

    // Preview.
    boost::asio::awaitable<void> loadPreview(SFTPDirectoryEntry entry);
    boost::asio::awaitable<void> performSavePreview(SFTPPreviewDocument document);
    void finishPreviewStep(bool clearLoading);

    const boost::asio::any_io_executor mainExecutor_;
    const std::shared_ptr<SFTPClient> client_;
    const SFTPChannelOpener channelOpener_;
    const ConnectionRequestResolver connectionRequestResolver_;
    const std::function<void(const AppLogEvent&)> onLogEvent_;
    const SessionTexts texts_;
    const std::function<std::vector<std::filesystem::path>()> chooseUploadItemsPanel_;
    const std::function<std::optional<std::filesystem::path>(const std::string&)> chooseDownloadFilePanel_;
    const std::function<std::optional<std::filesystem::path>()> chooseDownloadFolderPanel_;
    const std::optional<boost::asio::any_io_executor> backgroundExecutor_;
    const std::vector<std::uint8_t> secretSalt_;

    Host host_;
    std::string currentPath_ = ".";
    std::vector<SFTPDirectoryEntry> entries_;
    bool isBusy_ = false;
    bool isConnected_ = false;
    struct ErrorText {
        std::string key;
        std::vector<LocalizedArgument> arguments;
        std::vector<std::string> details;  // filled in after `arguments`
    };
    std::optional<ErrorText> errorText_;
    std::string statusText_ = "Idle";
    std::string lastSuccessfulPath_ = ".";
    std::set<std::string> selectedEntryIDs_;
    std::string searchText_;
    SortMode sortMode_ = SortMode::nameAscending;
    std::vector<SFTPTransferItem> transferItems_;
    bool isTransferQueueExpanded_ = true;
    std::optional<SFTPPreviewDocument> previewDocument_;
    bool isLoadingPreview_ = false;
    std::optional<std::string> previewSaveErrorText_;
    // Secret-free; the resolver completes it on every connect and re-open.
    SSHConnectionRequest request_;
    // Salted digest of the request's secrets, so that a changed password still counts as a new target.
    std::vector<std::uint8_t> requestSecretDigest_;
    TaskPointer connectTask_;
    TaskPointer operationTask_;
    TaskPointer transferTask_;
    TaskPointer folderCheckTask_;
    std::vector<std::string> backStack_;
    std::vector<std::string> forwardStack_;
    std::vector<PendingTransferJob> pendingTransfers_;
    std::uint64_t navigationGeneration_ = 0;
    std::optional<std::string> activeNavigationPath_;
    ReplaceQuestion replaceQuestion_;
    std::uint64_t replaceQuestionToken_ = 0;
};

std::string_view toString(SFTPSessionViewModel::SortMode mode);
// The sort menu's title of a mode ("Nume A-Z", ...).
std::string_view sortMenuTitle(SFTPSessionViewModel::SortMode mode);

// The entries shown: "." and ".." dropped, filtered by the trimmed search text in name or path, folders
// first, then by the mode; stable.
std::vector<SFTPDirectoryEntry> visibleSFTPEntries(const std::vector<SFTPDirectoryEntry>& entries, std::string_view searchText,
                                                   SFTPSessionViewModel::SortMode mode);

}  // namespace kestrix
