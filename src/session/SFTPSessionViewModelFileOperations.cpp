/*
 * Creates, renames and deletes entries of the current remote folder, and reads and saves the text
 * preview. The public methods check their input at once and pass a coroutine to startOperation,
 * which cancels the operation before it. Each coroutine sets the busy state, awaits the client
 * through onClient and keeps an exception as a pointer, so that banner, status and log are written
 * after the handler. After a change the folder is listed again, and the busy state ends only when
 * that reload is done. The preview document is shared state: its id tells a running save whether
 * the same document is still open.
 */
#include "platform/Text.hpp"
#include "session/SFTPErrorClassification.hpp"
#include "session/SFTPRemotePath.hpp"
#include "session/SFTPSessionViewModel.hpp"
#include "session/SFTPSessionViewModelSupport.hpp"

namespace kestrix {

namespace asio = boost::asio;
using sftp_session::isSpecial;
using sftp_session::onClient;

namespace {

// A typed name with "/" would move the entry out of the folder shown, one with NUL would be cut short.
bool staysInFolder(std::string_view name) {
    // The one-character search for NUL works because a string_view carries its length and does not
    // stop at the first zero byte.
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

constexpr std::string_view kNameWithSlash = "Numele nu poate conține \"/\": intrarea trebuie să rămână în folderul curent.";

}  // namespace

void SFTPSessionViewModel::createFolder(std::string_view typed) {
    // An own string is needed here: typed is only a view, while the operation runs after this call
    // has returned.
    const auto name = std::string(text::trimmingWhitespaceAndNewlines(typed));
    if (name.empty()) return;
    // This test comes before startOperation, so a refused name does not cancel an operation that
    // is already running.
    if (!staysInFolder(name)) {
        setErrorText("Nu s-a putut crea folderul %@: %@", {name}, {std::string(kNameWithSlash)});
        setStatusText("Create failed");
        return;
    }
    startOperation([name](std::shared_ptr<SFTPSessionViewModel> session) -> asio::awaitable<void> {
        auto creating = session->performCreateFolder(name);
        co_await std::move(creating);
    });
}

// Refuses or starts a rename of one entry. A blank or unchanged name returns without a message, so
// confirming the field untouched sends nothing to the server.
void SFTPSessionViewModel::renameEntry(const SFTPDirectoryEntry& entry, std::string_view typed) {
    const auto name = std::string(text::trimmingWhitespaceAndNewlines(typed));
    if (name.empty() || name == entry.name) return;
    if (!staysInFolder(name)) {
        setErrorText("Nu s-a putut redenumi %@: %@", {entry.name}, {std::string(kNameWithSlash)});
        setStatusText("Rename failed");
        return;
    }
    // Entry and name are captured by value because the caller's reference may be gone when the
    // coroutine runs.
    startOperation([entry, name](std::shared_ptr<SFTPSessionViewModel> session) -> asio::awaitable<void> {
        auto renaming = session->performRename(entry, name);
        co_await std::move(renaming);
    });
}

// Hands the entries over to one operation. The captured list is copied into performDelete, which
// filters and consumes its own copy.
void SFTPSessionViewModel::deleteEntries(std::vector<SFTPDirectoryEntry> entries) {
    startOperation([entries = std::move(entries)](std::shared_ptr<SFTPSessionViewModel> session) -> asio::awaitable<void> {
        auto deleting = session->performDelete(entries);
        co_await std::move(deleting);
    });
}

// Makes the folder under the path shown when the operation starts, then reloads. The path is
// computed once, before the first await, so a later change of currentPath_ does not redirect the
// request.
asio::awaitable<void> SFTPSessionViewModel::performCreateFolder(std::string name) {
    setBusyNow(true, "Creating folder");
    setErrorText(std::nullopt);
    logInfo("creating folder " + name + " in " + currentPath_ + " on " + hostLabel());
    const auto path = joinRemotePath(currentPath_, name);
    // The exception is carried out of the handler because co_await is not allowed inside a catch
    // block, and the code below decides on it.
    std::exception_ptr failure;
    try {
        auto creating = onClient(client_->createDirectory(path));
        co_await std::move(creating);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        setErrorText(std::nullopt);
        setStatusText("Folder creat");
        emitLogEvent(LogRow::Level::ok, "Folder created: " + name, path);
        // A successful reload sets its own status text, the entry count, so "Folder creat" gives
        // way to it once the listing has arrived.
        auto reload = reloadCurrentFolder();
        co_await std::move(reload);
        endBusyKeepingStatus();
        co_return;
    }
    const auto message = sftpErrorMessage(failure);
    setErrorText("Nu s-a putut crea folderul %@: %@", {name}, {message});
    setStatusText("Create failed");
    emitLogEvent(LogRow::Level::err, "Create folder failed: " + name, message);
    logError("SFTP mkdir failed for " + name + " in " + currentPath_ + " on " + hostLabel() + ": " + sftpErrorDescription(failure));
    endBusyKeepingStatus();
}

asio::awaitable<void> SFTPSessionViewModel::performRename(SFTPDirectoryEntry entry, std::string newName) {
    setBusyNow(true, "Renaming");
    setErrorText(std::nullopt);
    logInfo("renaming " + entry.path + " to " + newName + " on " + hostLabel());
    // Both paths are joined before anything is awaited, so old and new name lie in the same
    // folder: "a" to "b" in /srv gives /srv/a and /srv/b.
    const auto oldPath = joinRemotePath(currentPath_, entry.name);
    const auto newPath = joinRemotePath(currentPath_, newName);
    std::exception_ptr failure;
    try {
        auto renaming = onClient(client_->rename(oldPath, newPath));
        co_await std::move(renaming);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        setErrorText(std::nullopt);
        setStatusText("Redenumit " + entry.name);
        emitLogEvent(LogRow::Level::ok, "Renamed item: " + entry.name, oldPath + " -> " + newPath);
        auto reload = reloadCurrentFolder();
        co_await std::move(reload);
        endBusyKeepingStatus();
        co_return;
    }
    const auto message = sftpErrorMessage(failure);
    setErrorText("Nu s-a putut redenumi %@: %@", {entry.name}, {message});
    setStatusText("Rename failed");
    emitLogEvent(LogRow::Level::err, "Rename failed: " + entry.name, message);
    logError("SFTP rename failed for " + entry.path + " on " + hostLabel() + ": " + sftpErrorDescription(failure));
    endBusyKeepingStatus();
}

// Lists the folder to learn whether it holds entries. The result has three values: true, false,
// and empty when the listing itself failed; both callers read an empty result as false through
// value_or.
asio::awaitable<std::optional<bool>> SFTPSessionViewModel::folderHoldsEntries(std::string path) {
    std::optional<bool> holds;
    try {
        auto listing = onClient(client_->listDirectory(std::move(path)));
        holds = !(co_await std::move(listing)).entries.empty();
    } catch (...) {
    }
    co_return holds;
}

// Collects the names of the given folders that hold entries and passes them to done, without
// blocking the caller. Files and the special entries are skipped: for a file a.txt, a full folder
// docs and an empty folder old, done receives only "docs".
void SFTPSessionViewModel::findNonEmptyFolders(std::vector<SFTPDirectoryEntry> entries,
                                               std::function<void(std::vector<std::string>)> done) {
    // The state is passed as coroutine parameters, not as captures: parameters are kept in the
    // coroutine frame, while captures would die with the temporary lambda at the end of this
    // statement.
    folderCheckTask_ = spawn([](Weak weak, std::vector<SFTPDirectoryEntry> entries,
                                std::function<void(std::vector<std::string>)> done) -> asio::awaitable<void> {
        std::vector<std::string> full;
        for (const auto& entry : entries) {
            // The strong pointer lives for one round only, so the task holds the session during a
            // check but does not keep it alive between rounds.
            auto session = weak.lock();
            if (!session) co_return;
            if (!entry.isDirectory() || isSpecial(entry)) continue;
            auto checking = session->folderHoldsEntries(joinRemotePath(session->currentPath_, entry.name));
            if ((co_await std::move(checking)).value_or(false)) full.push_back(entry.name);
        }
        // done is also called with an empty list, which tells the caller that no full folder was
        // found. Once the session is gone it is not called.
        if (weak.lock()) done(std::move(full));
    }(weak_from_this(), std::move(entries), std::move(done)));
}

// Deletes the entries one after another and goes on after a failure, so one refused entry does not
// stop the rest. Each entry ends either in the removed count or in failures, then the result is
// shown and the folder reloaded.
asio::awaitable<void> SFTPSessionViewModel::performDelete(std::vector<SFTPDirectoryEntry> entries) {
    std::vector<SFTPDirectoryEntry> deletable;
    for (auto& entry : entries) {
        if (!isSpecial(entry)) deletable.push_back(std::move(entry));
    }
    // Reached for an empty list too, not only when special entries were filtered out. The busy
    // state is not set yet, so there is nothing to end.
    if (deletable.empty()) {
        setErrorText("Nu pot fi șterse intrările speciale \".\" sau \"..\".");
        setStatusText("Delete blocked");
        co_return;
    }
    setBusyNow(true, deletable.size() == 1 ? std::string("Deleting") : "Deleting " + std::to_string(deletable.size()));
    setErrorText(std::nullopt);
    // The local copy makes sure that the gate is released on the same client it was acquired from,
    // whatever happens to client_ during the awaits.
    auto client = client_;
    std::int64_t removed = 0;
    std::vector<std::string> failures;
    for (const auto& entry : deletable) {
        logInfo("deleting " + entry.path + " on " + hostLabel());
        const auto target = joinRemotePath(currentPath_, entry.name);
        // The gate is taken for each entry and not for the whole batch, which lets other work on
        // this client run between two removals.
        auto acquiring = onClient(client->operationGate().acquire());
        co_await std::move(acquiring);
        std::exception_ptr failure;
        try {
            auto removing = onClient(client->remove(target, entry.isDirectory()));
            co_await std::move(removing);
        } catch (...) {
            failure = std::current_exception();
        }
        // Both outcomes pass here, so the gate is not left held after a failed removal, and the
        // folder check below runs without it.
        client->operationGate().release();
        if (!failure) {
            ++removed;
            continue;
        }
        // The server refuses a folder that still holds something with a bare "Failure": say why.
        std::optional<bool> holds;
        if (entry.isDirectory()) {
            auto checking = folderHoldsEntries(target);
            holds = co_await std::move(checking);
        }
        // The "not empty" text needs a folder whose listing showed entries. For a file, an empty
        // folder or a listing that failed, the server's own error is shown.
        failures.push_back(entry.name + ": " +
                           (holds.value_or(false) ? texts_.text("Folderul nu este gol; serverul șterge doar foldere goale.")
                                                  : texts_.detailText(sftpErrorMessage(failure))));
        logError("SFTP delete failed for " + entry.path + " on " + hostLabel() + ": " + sftpErrorDescription(failure));
    }
    applyDeleteResult(deletable, removed, failures);
    // The copy must be taken before the reload, which resets errorText_ on its way.
    const auto summary = errorText_;
    auto reload = reloadCurrentFolder();
    co_await std::move(reload);
    // The reload clears the banner; the failures of the delete stay shown unless the reload has its own.
    if (!failures.empty() && !errorText_ && summary) {
        errorText_ = summary;
        notify(Property::errorText);
    }
    endBusyKeepingStatus();
}

// Turns the counts into banner, status and log. With three entries and one refusal, the banner
// holds the single failure line and the status reads "2 șterse, unele au eșuat".
void SFTPSessionViewModel::applyDeleteResult(const std::vector<SFTPDirectoryEntry>& deletable, std::int64_t removed,
                                             const std::vector<std::string>& failures) {
    // The selection is emptied in both outcomes, so it cannot name paths that no longer exist.
    setSelectedEntryIDs({});
    const auto joined = [](const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) {
            // The break goes before each line but the first, so the text has no trailing newline.
            if (!text.empty()) text += '\n';
            text += line;
        }
        return text;
    };
    if (!failures.empty()) {
        setErrorText(joined(failures));
        setStatusText(removed == 0 ? std::string("Delete failed") : std::to_string(removed) + " șterse, unele au eșuat");
        emitLogEvent(LogRow::Level::err, removed == 0 ? "Delete failed" : "Delete partially failed", joined(failures));
        return;
    }
    setErrorText(std::nullopt);
    setStatusText(removed == 1 ? std::string("Element șters") : std::to_string(removed) + " elemente șterse");
    std::vector<std::string> paths;
    // No failure means that removed equals the size of deletable, so the listed paths and the
    // count agree.
    for (const auto& entry : deletable) paths.push_back(entry.path);
    emitLogEvent(LogRow::Level::ok, removed == 1 ? std::string("Deleted item") : "Deleted " + std::to_string(removed) + " items",
                 joined(paths));
}

// Preview.

void SFTPSessionViewModel::finishPreviewStep(bool clearLoading) {
    // The status text is read when the posted step runs, so a text set just before this call
    // survives the end of the busy state.
    postToMain([clearLoading](SFTPSessionViewModel& session) {
        session.setBusyNow(false, session.statusText_);
        if (clearLoading) session.setLoadingPreview(false);
    });
}

// Reads at most kSFTPPreviewByteLimit bytes, decodes them and opens them as the preview. A failure
// does not touch the preview document already held.
asio::awaitable<void> SFTPSessionViewModel::loadPreview(SFTPDirectoryEntry entry) {
    setBusyNow(true, "Opening preview");
    setErrorText(std::nullopt);
    setLoadingPreview(true);
    const auto path = joinRemotePath(currentPath_, entry.name);
    std::exception_ptr failure;
    try {
        auto reading = onClient(client_->previewFile(path, kSFTPPreviewByteLimit));
        const auto preview = co_await std::move(reading);
        auto decoded = decodePreviewText(preview.data);
        // Bytes that do not decode as text are thrown as an error here, so they take the same path
        // as a failed read.
        if (!decoded) throw SFTPPreviewReadError();
        SFTPPreviewDocument document;
        // A fresh id for each load lets performSavePreview tell this document from one opened
        // later, even for the same remote path.
        document.id = UUID::random();
        document.entry = entry;
        document.remotePath = path;
        // The copy has to come before the move in the next statement, which empties the decoded
        // string.
        document.text = decoded->first;
        document.originalText = std::move(decoded->first);
        document.encoding = decoded->second;
        document.totalBytes = preview.totalSize;
        document.isTruncated = preview.truncated;
        setPreviewDocument(std::move(document));
        setStatusText(preview.truncated ? std::string("Preview read-only") : "Preview " + entry.name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        setErrorText("Nu s-a putut deschide %@: %@", {entry.name}, {sftpErrorMessage(failure)});
        setStatusText("Preview failed");
    }
    finishPreviewStep(true);
}

// Takes over the edited text and leaves originalText alone, so the difference between the two
// still shows what is unsaved.
void SFTPSessionViewModel::updatePreviewText(std::string text) {
    if (!previewDocument_) return;
    previewDocument_->text = std::move(text);
    notify(Property::previewDocument);
}

void SFTPSessionViewModel::savePreview() {
    if (!previewDocument_) return;
    setPreviewSaveErrorText(std::nullopt);
    // A truncated preview holds only the beginning of the file; writing it back would cut off the
    // rest on the server.
    if (previewDocument_->isTruncated) {
        setErrorText(SFTPPreviewSaveError::truncated(previewDocument_->totalBytes).description());
        setPreviewSaveErrorText(errorText());
        setStatusText("Preview read-only");
        return;
    }
    // The document is copied at this moment, so typing during the save does not change the bytes
    // being written.
    startOperation([document = *previewDocument_](std::shared_ptr<SFTPSessionViewModel> session) -> asio::awaitable<void> {
        auto saving = session->performSavePreview(document);
        co_await std::move(saving);
    });
}

asio::awaitable<void> SFTPSessionViewModel::performSavePreview(SFTPPreviewDocument document) {
    setBusyNow(true, "Saving file");
    setErrorText(std::nullopt);
    setPreviewSaveErrorText(std::nullopt);
    std::exception_ptr failure;
    std::uint64_t written = 0;
    try {
        // Encoding takes place inside the try block, so an error from it is reported like a failed
        // write.
        const auto bytes = document.encodedData();
        written = bytes.size();
        auto writing = onClient(client_->writeFile(ByteBuffer(bytes.begin(), bytes.end()), document.remotePath));
        co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        setErrorText("Nu s-a putut salva %@: %@", {document.entry.name}, {sftpErrorMessage(failure)});
        // The editor says it too: it stands over the banner.
        if (previewDocument_ && previewDocument_->id == document.id) setPreviewSaveErrorText(errorText());
        setStatusText("Save failed");
        finishPreviewStep(false);
        co_return;
    }
    // Builds the document that replaces the open one. If "ab" was written while the user typed on
    // to "abc", text becomes "abc" and originalText "ab", so the editor still counts as changed.
    auto saved = document;
    saved.id = UUID::random();
    saved.originalText = document.text;
    saved.totalBytes = written;
    saved.isTruncated = false;
    // Edits typed while the save ran stay; only the saved baseline moves.
    if (previewDocument_ && previewDocument_->id == document.id) saved.text = previewDocument_->text;
    setPreviewDocument(std::move(saved));
    setStatusText("Salvat " + document.entry.name);
    auto reload = reloadCurrentFolder();
    co_await std::move(reload);
    finishPreviewStep(false);
}

}  // namespace kestrix
