/*
 * Queues uploads, folder uploads and downloads and runs them one at a time. addTransfer puts a row
 * for the view in transferItems_ and a job in pendingTransfers_; the two are linked only by their
 * UUID. A single runner task takes jobs from the front until the queue is empty or it is
 * cancelled. Transfers go through performTransferOperation, which tries once more after a stale
 * session. Before an upload writes, the remote side is checked for files of the same names and the
 * user is asked about replacing them. Progress from the client reaches the rows on the main
 * executor.
 */
#include <algorithm>
#include <map>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "platform/AwaitOn.hpp"
#include "session/SFTPErrorClassification.hpp"
#include "session/SFTPRemotePath.hpp"
#include "session/SFTPSessionViewModel.hpp"
#include "session/SFTPSessionViewModelSupport.hpp"

namespace kestrix {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using sftp_session::onClient;
using sftp_session::onMain;

namespace {

// A server name that cannot be a local file name of the chosen folder.
class SFTPLocalNameError : public std::exception {
public:
    // The message is built once and stored, so the pointer from what() stays valid as long as the
    // exception object.
    explicit SFTPLocalNameError(const std::string& name)
        : description_("Numele primit de la server nu poate fi folosit ca nume de fișier local: \"" + name + "\"") {}
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string description_;
};

// Gives the last name in a path, also with a trailing slash: "/home/docs/" has an empty filename,
// so the parent "/home/docs" supplies "docs". For the root the result is empty.
std::string lastComponent(const fs::path& path) {
    auto name = path.filename().string();
    if (name.empty()) name = path.parent_path().filename().string();
    return name;
}

std::string queueText(std::int64_t count) {
    return count == 1 ? "1 transfer în coadă" : std::to_string(count) + " transferuri în coadă";
}


// Rethrows the stored exception to look at its type. The pointer must not be null, which both
// kinds of caller check first. Only the "no such file" status counts; a lost connection, for
// example, gives false and remains an error.
bool isMissingPath(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SFTPError& error) {
        return error.errorCase() == SFTPError::Case::status && error.statusCode() == SFTPStatusCode::noSuchFile;
    } catch (...) {
        return false;
    }
}

// The folder part of a remote path ("." for a bare name) and its last component.
std::pair<std::string, std::string> splitRemotePath(const std::string& path) {
    // Examples: "a/b.txt" gives "a" and "b.txt", "/b.txt" gives "/" and "b.txt", and "b.txt" gives
    // "." and "b.txt". The root needs its own case, since cutting at position 0 would leave an
    // empty folder.
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A coroutine wrapper that lets the plan be built on another executor. The parameters are taken by
// value, so they live in its frame and not with the caller.
asio::awaitable<SFTPLocalDirectoryUploadPlan> buildPlan(fs::path root, std::string remoteRoot) {
    co_return SFTPLocalDirectoryUploadPlan::make(root, remoteRoot);
}

}  // namespace

const UUID& SFTPSessionViewModel::jobID(const PendingTransferJob& job) {
    // Works for a new kind of job only if that also has an id field. The reference points into the
    // job and must not outlive it.
    return std::visit([](const auto& value) -> const UUID& { return value.id; }, job);
}

// Rows.

SFTPTransferItem* SFTPSessionViewModel::transferRow(const UUID& id) {
    // The pointer goes into a vector, so it is good only until rows are added or removed. The
    // callers look it up anew each time and do not keep it across an await.
    for (auto& row : transferItems_) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

void SFTPSessionViewModel::markTransferRunning(const UUID& id) {
    auto* row = transferRow(id);
    // The row may have been cleared while its job was on the way; a missing row is ignored here
    // and in the two methods below.
    if (!row) return;
    row->state = SFTPTransferItem::State::running;
    row->startedAt = Date::now();
    row->finishedAt.reset();
    notify(Property::transferItems);
}

void SFTPSessionViewModel::updateTransferProgress(const UUID& id, std::uint64_t transferred, std::optional<std::uint64_t> total) {
    auto* row = transferRow(id);
    if (!row) return;
    row->transferredBytes = transferred;
    // A report without a total keeps the known one, such as the size that queueDownload took from
    // the listing.
    if (total) row->totalBytes = total;
    notify(Property::transferItems);
}

// Sets the end state of a row. A null detail also clears an earlier text, since it is assigned
// without a test.
void SFTPSessionViewModel::finishTransfer(const UUID& id, SFTPTransferItem::State state, std::optional<std::string> detail) {
    auto* row = transferRow(id);
    if (!row) return;
    row->state = state;
    row->detailText = std::move(detail);
    row->finishedAt = Date::now();
    notify(Property::transferItems);
}

std::int64_t SFTPSessionViewModel::activeTransferCount() const {
    return std::count_if(transferItems_.begin(), transferItems_.end(), [](const SFTPTransferItem& row) { return row.isActive(); });
}

void SFTPSessionViewModel::clearFinishedTransfers() {
    // Removing rows from the middle is possible because jobs find theirs by id and not by
    // position.
    std::erase_if(transferItems_, [](const SFTPTransferItem& row) { return !row.isActive(); });
    notify(Property::transferItems);
}

// Queue.

void SFTPSessionViewModel::addTransfer(SFTPTransferItem row, PendingTransferJob job) {
    // The row goes in before the job is announced: announceQueue counts rows, and the runner marks
    // the row as running by its id.
    transferItems_.push_back(std::move(row));
    notify(Property::transferItems);
    pendingTransfers_.push_back(std::move(job));
    announceQueue();
}

void SFTPSessionViewModel::announceQueue() {
    setTransferQueueExpanded(true);
    // The number comes from the active rows and not from pendingTransfers_, from which a running
    // job has already been taken.
    setStatusText(queueText(activeTransferCount()));
    startTransferQueueIfNeeded();
}

void SFTPSessionViewModel::startTransferQueueIfNeeded() {
    // A runner that is still going picks up the new job by itself, so a second one is started only
    // if there is none or it was cancelled.
    if (transferTask_ && !transferTask_->isCancelled()) return;
    // A cancelled runner may still be finishing its job: the new one starts after it, never beside it.
    auto previous = transferTask_;
    // The runner gets this box before its handle exists and compares it with transferTask_ at the
    // end, to clear the slot only if it is still its own.
    auto own = std::make_shared<TaskPointer>();
    transferTask_ = spawn(transferRunnerBody(weak_from_this(), std::move(previous), own));
    *own = transferTask_;
}

// The single consumer of the queue. It gets a weak pointer and locks it only after the previous
// runner has ended, so waiting in line does not keep the session alive.
asio::awaitable<void> SFTPSessionViewModel::transferRunnerBody(Weak weak, TaskPointer previous, std::shared_ptr<TaskPointer> own) {
    co_await asio::this_coro::throw_if_cancelled(false);
    co_await terminal_session::yield();
    if (previous) {
        // Only the end of the previous runner matters here; an error it ended with must not stop
        // the new one.
        try {
            auto waiting = TerminalSessionTask::wait(previous);
            co_await std::move(waiting);
        } catch (...) {
        }
    }
    auto session = weak.lock();
    if (!session) co_return;
    for (;;) {
        // The slot is cleared in the same step that finds no job, so a job queued later starts a runner.
        if (co_await terminal_session::isCancelled() || session->pendingTransfers_.empty()) {
            // A cancelled runner may find a newer one in the slot; clearing that would allow a
            // third to start beside it.
            if (session->transferTask_ == *own) session->transferTask_.reset();
            co_return;
        }
        // The job leaves the queue before it runs, so dropPendingTransfers does not reach it and
        // only the waiting jobs are cancelled there.
        auto job = std::move(session->pendingTransfers_.front());
        session->pendingTransfers_.erase(session->pendingTransfers_.begin());
        if (auto* upload = std::get_if<UploadJob>(&job)) {
            auto running = session->runUpload(upload->id, upload->localURL, upload->remotePath, upload->batch);
            co_await std::move(running);
        } else if (auto* folder = std::get_if<UploadDirectoryJob>(&job)) {
            auto running = session->runFolderUpload(folder->id, folder->localURL, folder->remotePath);
            co_await std::move(running);
        } else {
            // The last branch takes for granted that the job is a download. A new kind of job
            // needs its own branch above, otherwise std::get throws std::bad_variant_access.
            auto running = session->runDownload(std::get<DownloadJob>(std::move(job)));
            co_await std::move(running);
        }
    }
}

// Cancels the jobs that have not started and marks their rows. The running job is not in this list
// and has to be stopped through its task.
void SFTPSessionViewModel::dropPendingTransfers() {
    auto dropped = std::move(pendingTransfers_);
    // A moved-from vector is valid but its content is unspecified, so the clear makes it certain
    // that the queue is empty before rows are reported.
    pendingTransfers_.clear();
    for (const auto& job : dropped) {
        const bool upload = !std::holds_alternative<DownloadJob>(job);
        finishTransfer(jobID(job), SFTPTransferItem::State::cancelled, upload ? "Upload anulat" : "Download anulat");
    }
}

void SFTPSessionViewModel::chooseUploadItems() {
    if (!chooseUploadItemsPanel_) return;
    const auto chosen = chooseUploadItemsPanel_();
    if (chosen.empty()) return;
    enqueueUploads(chosen);
}

// Adds a row and a job for each chosen path that exists, and names or counts the others in the
// banner. With five paths of which two are missing, three jobs are queued and the banner speaks of
// 2.
void SFTPSessionViewModel::enqueueUploads(const std::vector<fs::path>& localURLs) {
    if (localURLs.empty()) return;
    std::vector<std::string> skipped;
    int queued = 0;
    // All plain files of this call share one batch, so the question about replacing is put once
    // for them together. Folder jobs do not join it and ask for themselves.
    const auto batch = std::make_shared<UploadBatch>();
    for (const auto& url : localURLs) {
        std::error_code error;
        // The overload with an error code does not throw, so one unreadable path is skipped
        // without losing the rest. It follows symbolic links, so a link to a folder is queued as a
        // folder.
        const auto status = fs::status(url, error);
        const auto name = lastComponent(url);
        if (error || !fs::exists(status)) {
            skipped.push_back(name);
            continue;
        }
        const bool folder = fs::is_directory(status);
        const auto id = UUID::random();
        // The target is fixed when the job is queued; opening another folder later does not
        // redirect it.
        const auto remotePath = joinRemotePath(currentPath_, name);
        SFTPTransferItem row;
        row.id = id;
        row.direction = SFTPTransferItem::Direction::upload;
        row.name = name;
        row.sourcePath = url.string();
        row.destinationPath = remotePath;
        if (!folder) {
            std::error_code sizeError;
            const auto size = fs::file_size(url, sizeError);
            // A size that cannot be read only leaves the total unknown, and the upload is queued
            // all the same.
            if (!sizeError) row.totalBytes = static_cast<std::uint64_t>(size);
        }
        if (folder) {
            addTransfer(std::move(row), UploadDirectoryJob{id, url, remotePath});
        } else {
            addTransfer(std::move(row), UploadJob{id, url, remotePath, batch});
        }
        ++queued;
    }
    if (skipped.empty()) return;
    if (skipped.size() == 1) {
        setErrorText("Nu s-a putut adăuga %@ la upload.", {skipped.front()});
    } else {
        setErrorText("%d elemente nu au putut fi adăugate la upload.", {static_cast<std::int64_t>(skipped.size())});
    }
    // If anything was queued, the status keeps the queue text set by announceQueue; this text is
    // for a call that added nothing.
    if (queued == 0) setStatusText("Upload skipped");
}

// Runs step, and runs it a second time only if the first try failed with a stale session and the
// reconnect worked. The step starts from the beginning then, so it must bear being repeated.
asio::awaitable<void> SFTPSessionViewModel::performTransferOperation(std::string operationName, TransferStep step) {
    std::exception_ptr failure;
    try {
        // step is a function that makes a new awaitable at each call, because an awaitable can be
        // awaited only once.
        auto first = step();
        co_await std::move(first);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isStaleSFTPSessionError(failure)) std::rethrow_exception(failure);
    logInfo("detected stale SFTP session during " + operationName + " for " + hostLabel() + ", attempting one reconnect");
    auto reopened = ensureSessionReady(true, true);
    // If the reconnect fails, the caller gets the error that broke the transfer.
    if (!co_await std::move(reopened)) std::rethrow_exception(failure);
    // Outside the try block, so an error of the second run goes straight to the caller and there
    // is no third.
    auto again = step();
    co_await std::move(again);
}

namespace {

// A client progress report applied to the row on the main thread before the client goes on.
asio::awaitable<void> reportProgress(std::weak_ptr<SFTPSessionViewModel> weak, asio::any_io_executor main,
                                     std::function<void(SFTPSessionViewModel&)> apply) {
    // Holds the session weakly: a report that arrives after the session has gone changes nothing,
    // and the transfer does not prolong the session's life through its progress callback.
    std::function<void()> work = [weak, apply = std::move(apply)] {
        if (auto session = weak.lock()) apply(*session);
    };
    auto applying = onMain(std::move(main), std::move(work));
    co_await std::move(applying);
}

}  // namespace

// Replacing remote files.

std::uint64_t SFTPSessionViewModel::setReplaceQuestion(ReplaceQuestion question) {
    // Stores the question and returns a token for it. If one view gets 1 and a later one gets 2, a
    // late clear with 1 leaves the question of the second in place.
    replaceQuestion_ = std::move(question);
    return ++replaceQuestionToken_;
}

void SFTPSessionViewModel::clearReplaceQuestion(std::uint64_t token) {
    if (token == replaceQuestionToken_) replaceQuestion_ = nullptr;
}

// Returns those of the given paths that exist as something other than a folder, spelled as they
// were passed in. For /a/x, /a/y and /b/z it lists /a once and asks the server about /b/z alone.
asio::awaitable<std::set<std::string>> SFTPSessionViewModel::existingRemoteFiles(std::vector<std::string> paths) {
    std::map<std::string, std::vector<std::string>> byFolder;
    for (auto& path : paths) byFolder[splitRemotePath(path).first].push_back(std::move(path));
    std::set<std::string> existing;
    auto client = client_;
    for (const auto& [folder, inFolder] : byFolder) {
        // Asked before each folder, since the client calls do not react to cancellation
        // themselves; a large set can be left between two requests.
        if (co_await terminal_session::isCancelled()) throwCancelled();
        // One file is asked about directly; a folder's worth is read in one listing.
        if (inFolder.size() == 1) {
            auto acquiring = onClient(client->operationGate().acquire());
            co_await std::move(acquiring);
            std::exception_ptr failure;
            std::optional<SFTPFileAttributes> attributes;
            try {
                auto asking = onClient(client->stat(inFolder.front()));
                attributes = co_await std::move(asking);
            } catch (...) {
                // Stored and not rethrown here, so that the gate is released before the error
                // leaves the function.
                failure = std::current_exception();
            }
            client->operationGate().release();
            // A missing file is a normal answer and means that nothing would be replaced. Other
            // errors go up, where a stale session leads to a retry.
            if (failure && !isMissingPath(failure)) std::rethrow_exception(failure);
            // A folder of the same name is not reported, since the question is about replacing
            // files.
            if (attributes && !attributes->isDirectory()) existing.insert(inFolder.front());
            continue;
        }
        std::exception_ptr failure;
        SFTPDirectoryListing listing;
        try {
            auto listingFolder = onClient(client->listDirectory(folder));
            listing = co_await std::move(listingFolder);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // If the folder itself is not there, none of its files can be, so the group is done.
            if (isMissingPath(failure)) continue;
            std::rethrow_exception(failure);
        }
        // Names are gathered in a set first, so each path is one lookup and not a walk through the
        // whole listing.
        std::set<std::string> files;
        for (const auto& entry : listing.entries) {
            if (!entry.isDirectory()) files.insert(entry.name);
        }
        for (const auto& path : inFolder) {
            if (files.contains(splitRemotePath(path).second)) existing.insert(path);
        }
    }
    co_return existing;
}

asio::awaitable<SFTPSessionViewModel::ReplaceAnswer> SFTPSessionViewModel::askToReplace(std::vector<std::string> names) {
    // Nobody to ask: nothing is replaced unasked.
    if (!replaceQuestion_) co_return ReplaceAnswer::skip;
    // The timer serves as a signal: it is set to the end of time and would not fire by itself, and
    // cancel() wakes the coroutine that waits on it.
    auto answered = std::make_shared<asio::steady_timer>(mainExecutor_, asio::steady_timer::time_point::max());
    // Timer and answer are shared with the callback, which may be kept and called after this
    // coroutine has ended.
    auto answer = std::make_shared<std::optional<ReplaceAnswer>>();
    // The copy keeps the function alive while it runs, even if clearReplaceQuestion empties the
    // member meanwhile.
    auto question = replaceQuestion_;
    question(std::move(names), [answered, answer](ReplaceAnswer given) {
        // The first answer counts; a second click or a late call changes nothing.
        if (*answer) return;
        *answer = given;
        answered->cancel();
    });
    // The question may be answered before it returns. The cancel has then found no waiter, and a
    // wait started now would not be woken by it.
    if (!*answer) {
        boost::system::error_code ignored;
        // Cancelling the timer ends the wait with an error code. It is redirected into ignored, as
        // this is the normal way to wake up and must not throw.
        co_await answered->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    // A question left unanswered (the session closed meanwhile) replaces nothing.
    co_return answer->value_or(ReplaceAnswer::cancel);
}

// Uploads.

asio::awaitable<void> SFTPSessionViewModel::settleUploadBatch(UploadBatch& batch, std::string remotePath) {
    // This job and the files of its batch still waiting, in queue order.
    std::vector<std::string> paths{remotePath};
    // Waiting jobs are included so that one question covers the whole batch. Jobs of other batches
    // are told apart by the address of the batch object.
    for (const auto& job : pendingTransfers_) {
        const auto* upload = std::get_if<UploadJob>(&job);
        if (upload && upload->batch.get() == &batch) paths.push_back(upload->remotePath);
    }
    std::set<std::string> existing;
    // existing is captured by reference, which holds because the step is awaited within this
    // frame. paths is a copy, so a retry after a reconnect has the full list again.
    TransferStep check = [this, &existing, paths]() -> asio::awaitable<void> {
        auto checking = existingRemoteFiles(paths);
        existing = co_await std::move(checking);
    };
    auto checking = performTransferOperation("upload " + sftpDisplayName(remotePath), std::move(check));
    co_await std::move(checking);
    // Set only after the check went through. If the check throws, the batch stays unasked and the
    // next file in it checks again.
    batch.asked = true;
    if (existing.empty()) co_return;
    std::vector<std::string> names;
    // Walks paths and not the set, so the names appear in queue order and not sorted.
    for (const auto& path : paths) {
        if (existing.contains(path)) names.push_back(sftpDisplayName(path));
    }
    auto asking = askToReplace(std::move(names));
    const auto answer = co_await std::move(asking);
    // An answer to replace sets neither field, so every file of the batch is sent. Only the files
    // that exist go into kept; the others are uploaded even after a skip.
    if (answer == ReplaceAnswer::cancel) batch.cancelled = true;
    if (answer == ReplaceAnswer::skip) batch.kept = std::move(existing);
}

// Uploads one file. The first job of a batch settles the question for the others: with a, b and c
// queued and b already there, a skip sends a and c, and the row of b ends as cancelled.
asio::awaitable<void> SFTPSessionViewModel::runUpload(UUID id, fs::path localURL, std::string remotePath,
                                                      std::shared_ptr<UploadBatch> batch) {
    const auto name = lastComponent(localURL);
    markTransferRunning(id);
    logInfo("queue upload " + name + " to " + remotePath + " on " + hostLabel());
    std::exception_ptr failure;
    std::optional<ReplaceAnswer> refused;
    try {
        // Later jobs of the batch find this set and go straight to the stored answer.
        if (!batch->asked) {
            auto settling = settleUploadBatch(*batch, remotePath);
            co_await std::move(settling);
        }
        // A cancelled batch is not removed from the queue; each of its jobs still comes through
        // here and closes its own row.
        if (batch->cancelled) {
            refused = ReplaceAnswer::cancel;
        } else if (batch->kept.contains(remotePath)) {
            refused = ReplaceAnswer::skip;
        }
        if (!refused) {
            const Weak weak = weak_from_this();
            const auto main = mainExecutor_;
            auto client = client_;
            // Everything is captured by value, so the step can be called again after a reconnect
            // with the same arguments.
            TransferStep step = [=]() -> asio::awaitable<void> {
                // Made inside the step because it is moved into the client call; a retry needs a
                // new one.
                SFTPUploadProgress progress = [weak, main, id](std::uint64_t sent, std::uint64_t total) {
                    return reportProgress(weak, main, [id, sent, total](SFTPSessionViewModel& session) {
                        session.updateTransferProgress(id, sent, total);
                    });
                };
                auto uploading = onClient(client->upload(localURL, remotePath, std::move(progress)));
                co_await std::move(uploading);
            };
            auto transfer = performTransferOperation("upload " + name, std::move(step));
            co_await std::move(transfer);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A refusal is the user's choice and not an error, so no banner or log event is written and
    // the folder is not reloaded.
    if (refused && !failure) {
        finishTransfer(id, SFTPTransferItem::State::cancelled,
                       *refused == ReplaceAnswer::skip ? "Fișierul existent a rămas" : "Upload anulat");
        setStatusText("Upload cancelled");
        co_return;
    }
    if (!failure) {
        finishTransfer(id, SFTPTransferItem::State::succeeded, "Upload complet");
        setErrorText(std::nullopt);
        setStatusText("Încărcat " + name);
        emitLogEvent(LogRow::Level::ok, "Upload completed: " + name, localURL.string() + " -> " + remotePath);
        // Reloads the folder on show, which may be another one than the upload's target if the
        // user has moved on.
        auto reload = reloadCurrentFolder();
        co_await std::move(reload);
        co_return;
    }
    const auto message = sftpErrorMessage(failure);
    finishTransfer(id, SFTPTransferItem::State::failed, message);
    setErrorText("Nu s-a putut încărca %@: %@", {name}, {message});
    setStatusText("Upload failed");
    emitLogEvent(LogRow::Level::err, "Upload failed: " + name, localURL.string() + " -> " + remotePath + "\n\n" + message);
    logError("SFTP upload transfer failed for " + name + " on " + hostLabel() + ": " + sftpErrorDescription(failure));
}

// Uploads a folder with everything under it: builds a plan from the local tree, checks all its
// files on the server, asks once if some exist, then sends folders and files.
asio::awaitable<void> SFTPSessionViewModel::runFolderUpload(UUID id, fs::path localURL, std::string remotePath) {
    const auto name = lastComponent(localURL);
    markTransferRunning(id);
    logInfo("queue folder upload " + name + " to " + remotePath + " on " + hostLabel());
    std::exception_ptr failure;
    // Lives in this frame because both steps below refer to it, and they may run twice.
    std::optional<SFTPLocalDirectoryUploadPlan> plan;
    bool cancelledByAnswer = false;
    try {
        // Walking a large local tree takes time, so it is moved off this executor when there is
        // another to use.
        if (backgroundExecutor_) {
            // The plan is waited for even after a cancellation, which is noticed at the next
            // check.
            auto planning = onClient(asio::co_spawn(*backgroundExecutor_, buildPlan(localURL, remotePath), asio::use_awaitable));
            plan = co_await std::move(planning);
        } else {
            plan = SFTPLocalDirectoryUploadPlan::make(localURL, remotePath);
        }
        std::set<std::string> existing;
        TransferStep check = [this, &existing, &plan]() -> asio::awaitable<void> {
            std::vector<std::string> paths;
            for (const auto& file : plan->files) paths.push_back(file.remotePath);
            auto checking = existingRemoteFiles(std::move(paths));
            existing = co_await std::move(checking);
        };
        auto checking = performTransferOperation("upload folder " + name, std::move(check));
        co_await std::move(checking);
        if (!existing.empty()) {
            // Named from the folder being uploaded down, as the user chose it.
            const auto prefix = remotePath.size() - std::min(remotePath.size(), name.size());
            std::vector<std::string> names;
            for (const auto& file : plan->files) {
                // With remotePath "/srv/docs" and name "docs" the prefix is 9 - 4 = 5, so
                // "/srv/docs/a.txt" is shown as "docs/a.txt".
                if (existing.contains(file.remotePath)) names.push_back(file.remotePath.substr(prefix));
            }
            auto asking = askToReplace(std::move(names));
            const auto answer = co_await std::move(asking);
            if (answer == ReplaceAnswer::cancel) {
                // The flag tells the user's refusal from a cancelled task, since both leave the
                // try block with the same kind of exception.
                cancelledByAnswer = true;
                throwCancelled();
            }
            if (answer == ReplaceAnswer::skip) {
                // Kept files are taken out of the plan itself, so the total, the progress and the
                // final count cover only what is sent.
                std::erase_if(plan->files, [&](const SFTPLocalUploadFile& file) { return existing.contains(file.remotePath); });
            }
        }
        // Must follow the removal above; a total taken earlier would include skipped files and the
        // row could not reach it.
        updateTransferProgress(id, 0, plan->totalBytes());
        auto self = shared_from_this();
        // The strong pointer keeps the session alive during the transfer. plan stays a reference,
        // valid because the step is awaited here.
        TransferStep step = [self, id, &plan]() -> asio::awaitable<void> {
            auto uploading = self->uploadFolderContents(*plan, id);
            co_await std::move(uploading);
        };
        auto transfer = performTransferOperation("upload folder " + name, std::move(step));
        co_await std::move(transfer);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        finishFolderUpload(*plan, id, localURL, remotePath);
        auto reload = reloadCurrentFolder();
        co_await std::move(reload);
        co_return;
    }
    // Comes before the general cancellation test, so the user's refusal ends without the error log
    // line at the bottom.
    if (cancelledByAnswer) {
        finishTransfer(id, SFTPTransferItem::State::cancelled, "Upload anulat");
        setStatusText("Upload cancelled");
        co_return;
    }
    // After a cancellation any error counts as cancelled, also one that came from the client, so
    // the user does not see a failure for what was stopped.
    if (terminal_session::isCancellationError(failure) || co_await terminal_session::isCancelled()) {
        finishTransfer(id, SFTPTransferItem::State::cancelled, "Upload anulat");
        setStatusText("Upload cancelled");
    } else {
        const auto message = sftpErrorMessage(failure);
        finishTransfer(id, SFTPTransferItem::State::failed, message);
        setErrorText("Nu s-a putut încărca folderul %@: %@", {name}, {message});
        setStatusText("Upload failed");
        emitLogEvent(LogRow::Level::err, "Folder upload failed: " + name,
                     localURL.string() + " -> " + remotePath + "\n\n" + message);
    }
    logError("SFTP folder upload transfer failed for " + name + " on " + hostLabel() + ": " + sftpErrorDescription(failure));
}

// Creates the folders first and then sends the files into them. It starts over when called again
// after a reconnect: completed begins at 0 and the row is set back.
asio::awaitable<void> SFTPSessionViewModel::uploadFolderContents(const SFTPLocalDirectoryUploadPlan& plan, UUID id) {
    std::uint64_t completed = 0;
    const auto total = plan.totalBytes();
    updateTransferProgress(id, 0, total);
    auto client = client_;
    for (const auto& folder : plan.directories) {
        if (co_await terminal_session::isCancelled()) throwCancelled();
        // The gate is held for one folder or one file at a time and released before an error is
        // passed on, so other client work can get in between.
        auto acquiring = onClient(client->operationGate().acquire());
        co_await std::move(acquiring);
        std::exception_ptr failure;
        try {
            auto ensuring = onClient(client->ensureDirectoryExists(folder));
            co_await std::move(ensuring);
        } catch (...) {
            failure = std::current_exception();
        }
        client->operationGate().release();
        if (failure) std::rethrow_exception(failure);
    }
    const Weak weak = weak_from_this();
    for (const auto& file : plan.files) {
        // A cancelled task stops before the next file; the file already being sent is finished
        // first, because onClient shields it.
        if (co_await terminal_session::isCancelled()) throwCancelled();
        // The sum of the files before this one. With files of 100 and 50 bytes, a report of 20 for
        // the second is shown as 120 of 150.
        const auto base = completed;
        // The client's own total is for a single file and is left unnamed; the row shows the total
        // of the whole plan.
        SFTPUploadProgress progress = [weak, main = mainExecutor_, id, base, total](std::uint64_t sent, std::uint64_t) {
            return reportProgress(weak, main, [id, base, sent, total](SFTPSessionViewModel& session) {
                session.updateTransferProgress(id, base + sent, total);
            });
        };
        auto acquiring = onClient(client->operationGate().acquire());
        co_await std::move(acquiring);
        std::exception_ptr failure;
        try {
            auto uploading = onClient(client->uploadFile(file.localURL, file.remotePath, std::move(progress)));
            co_await std::move(uploading);
        } catch (...) {
            failure = std::current_exception();
        }
        client->operationGate().release();
        if (failure) std::rethrow_exception(failure);
        // Adds the planned size and not the last report, so the steps add up to the planned total
        // even if a file sent no final report.
        completed = base + file.byteSize;
        updateTransferProgress(id, completed, total);
    }
}

// Closes the row and writes the summary. The numbers come from the plan after skipped files were
// removed.
void SFTPSessionViewModel::finishFolderUpload(const SFTPLocalDirectoryUploadPlan& plan, const UUID& id, const fs::path& localURL,
                                              const std::string& remotePath) {
    const auto files = plan.files.size();
    const auto folders = plan.directories.size();
    const auto name = lastComponent(localURL);
    // A plan without files, from a tree of empty folders or after all files were skipped, is
    // described by its folders.
    finishTransfer(id, SFTPTransferItem::State::succeeded,
                   files > 0 ? std::to_string(files) + " fișiere încărcate" : std::to_string(folders) + " foldere create");
    setErrorText(std::nullopt);
    setStatusText("Încărcat folderul " + name);
    emitLogEvent(LogRow::Level::ok, "Folder upload completed: " + name,
                 localURL.string() + " -> " + remotePath + "\n" + std::to_string(files) + " fișiere, " + std::to_string(folders) +
                     " foldere");
}

// Downloads.

void SFTPSessionViewModel::queueDownload(const SFTPDirectoryEntry& entry, const fs::path& destination, const fs::path& scope) {
    // Name, target and remote path are fixed now, so changing the folder or the selection later
    // does not affect the waiting job. The size from the listing may be missing, and the first
    // progress report with a total then fills it in.
    const auto id = UUID::random();
    const auto remotePath = joinRemotePath(currentPath_, entry.name);
    SFTPTransferItem row;
    row.id = id;
    row.direction = SFTPTransferItem::Direction::download;
    row.name = entry.name;
    row.sourcePath = remotePath;
    row.destinationPath = destination.string();
    row.totalBytes = entry.attributes.size;
    addTransfer(std::move(row), DownloadJob{id, entry, remotePath, destination, scope});
}

// Asks where to store one file and queues it. The panel returns a full path, so the local name may
// differ from the remote one; an empty or missing choice queues nothing.
void SFTPSessionViewModel::downloadEntry(const SFTPDirectoryEntry& entry) {
    if (entry.isDirectory() || !chooseDownloadFilePanel_) return;
    const auto destination = chooseDownloadFilePanel_(entry.name);
    if (!destination || destination->empty()) return;
    queueDownload(entry, *destination, *destination);
}

// Queues the selected files that are visible and counts the folders, which are left out and
// mentioned in the banner. One file goes through the file panel, several go under their own names
// into one chosen folder.
void SFTPSessionViewModel::downloadSelectedEntries() {
    std::vector<SFTPDirectoryEntry> files;
    std::int64_t folders = 0;
    for (auto& entry : selectedVisibleEntries()) {
        if (entry.isDirectory()) {
            ++folders;
        } else {
            files.push_back(std::move(entry));
        }
    }
    if (files.empty()) {
        // Reached with nothing selected: there is nothing to report, so banner and status stay.
        if (folders == 0) return;
        // The singular text has no placeholder, so the number passed along matters only for the
        // plural.
        setErrorText(folders == 1 ? "Folderul selectat a fost omis. Download batch suportă momentan doar fișiere."
                                  : "%d foldere selectate au fost omise. Download batch suportă momentan doar fișiere.",
                     {folders});
        setStatusText("Folders skipped");
        return;
    }
    if (files.size() == 1) {
        downloadEntry(files.front());
        if (folders == 0) return;
        setErrorText(folders == 1 ? "Folderul selectat a fost omis. S-a descărcat doar fișierul."
                                  : "%d foldere au fost omise. S-au descărcat doar fișierele.",
                     {folders});
        setStatusText("Folders skipped");
        return;
    }
    if (!chooseDownloadFolderPanel_) return;
    const auto folder = chooseDownloadFolderPanel_();
    if (!folder || folder->empty()) return;
    // The name is checked when the job runs, before anything is created; an unusable one fails its row.
    for (const auto& entry : files) queueDownload(entry, *folder / entry.name, *folder);
    if (folders == 0) return;
    setErrorText(folders == 1 ? "1 folder selectat a fost omis. Download batch suportă momentan doar fișiere."
                              : "%d foldere selectate au fost omise. Download batch suportă momentan doar fișiere.",
                 {folders});
    setStatusText("Folders skipped");
}

// Fetches one file. The job is taken by value, so the reference to its entry below stays valid in
// this frame across the awaits.
asio::awaitable<void> SFTPSessionViewModel::runDownload(DownloadJob job) {
    const auto& entry = job.entry;
    markTransferRunning(job.id);
    logInfo("queue download " + job.remotePath + " to " + lastComponent(job.destinationURL) + " on " + hostLabel());
    std::exception_ptr failure;
    try {
        // The server's name becomes a local file name: only one plain component may stand there.
        if (!isSingleFileNameComponent(entry.path) || !isSingleFileNameComponent(entry.name)) {
            // Names the part that failed the test: the name if that is unusable, otherwise the
            // path. As this is thrown inside the try block, only this row fails and the runner
            // goes on with the next job.
            throw SFTPLocalNameError(isSingleFileNameComponent(entry.name) ? entry.path : entry.name);
        }
        const Weak weak = weak_from_this();
        const auto main = mainExecutor_;
        auto client = client_;
        const auto id = job.id;
        const auto remotePath = job.remotePath;
        const auto destination = job.destinationURL;
        // Copies, so a second run after a reconnect asks for the same remote path and writes to
        // the same destination.
        TransferStep step = [=]() -> asio::awaitable<void> {
            // The total is optional here, and updateTransferProgress keeps the known size when a
            // report comes without one.
            SFTPDownloadProgress progress = [weak, main, id](std::uint64_t received, std::optional<std::uint64_t> total) {
                return reportProgress(weak, main, [id, received, total](SFTPSessionViewModel& session) {
                    session.updateTransferProgress(id, received, total);
                });
            };
            auto downloading = onClient(client->download(remotePath, destination, std::move(progress)));
            co_await std::move(downloading);
        };
        auto transfer = performTransferOperation("download " + entry.name, std::move(step));
        co_await std::move(transfer);
    } catch (...) {
        failure = std::current_exception();
    }
    // A download changes nothing on the server, so unlike the uploads it ends without a reload.
    if (!failure) {
        finishTransfer(job.id, SFTPTransferItem::State::succeeded, "Download complet");
        setErrorText(std::nullopt);
        setStatusText("Descărcat " + entry.name);
        emitLogEvent(LogRow::Level::ok, "Download completed: " + entry.name, job.remotePath + " -> " + job.destinationURL.string());
        co_return;
    }
    // The short message goes to the row, the banner and the event; the fuller description goes
    // only to the error log.
    const auto message = sftpErrorMessage(failure);
    finishTransfer(job.id, SFTPTransferItem::State::failed, message);
    setErrorText("Nu s-a putut descărca %@: %@", {entry.name}, {message});
    setStatusText("Download failed");
    emitLogEvent(LogRow::Level::err, "Download failed: " + entry.name,
                 job.remotePath + " -> " + job.destinationURL.string() + "\n\n" + message);
    logError("SFTP download transfer failed for " + entry.path + " on " + hostLabel() + ": " + sftpErrorDescription(failure));
}

}  // namespace kestrix
