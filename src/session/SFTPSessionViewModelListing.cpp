/*
 * Lists remote folders, keeps the back and forward history, and derives the filtered and sorted
 * view. Navigation calls go through startNavigation, which raises navigationGeneration_ and starts
 * loadDirectory as the current operation. loadDirectory compares that number again after its
 * awaits and drops a result that was overtaken. Path, entries and history change together in
 * applyListing, after a listing has arrived, so a failed move leaves the old folder on show. The
 * visible entries are computed anew from entries_ at each call, and the selection is a set of
 * entry paths.
 */
#include <algorithm>

#include <boost/asio/this_coro.hpp>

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

// Only haystack is lowercased here; needle must come in lowercase, otherwise an uppercase letter
// in it finds nothing.
bool contains(const std::string& haystack, const std::string& needle) {
    return text::lowercased(haystack).find(needle) != std::string::npos;
}

std::string countText(std::size_t count) { return count == 0 ? "Folder gol" : std::to_string(count) + " intrări"; }

}  // namespace

std::string_view toString(SFTPSessionViewModel::SortMode mode) {
    using Mode = SFTPSessionViewModel::SortMode;
    // There is no default branch, so a compiler that warns about enum switches can point out a new
    // mode; the empty result below serves values outside the enum.
    switch (mode) {
    case Mode::nameAscending: return "nameAscending";
    case Mode::nameDescending: return "nameDescending";
    case Mode::dateNewest: return "dateNewest";
    case Mode::dateOldest: return "dateOldest";
    case Mode::sizeLargest: return "sizeLargest";
    case Mode::sizeSmallest: return "sizeSmallest";
    }
    return "";
}

std::string_view sortMenuTitle(SFTPSessionViewModel::SortMode mode) {
    using Mode = SFTPSessionViewModel::SortMode;
    switch (mode) {
    case Mode::nameAscending: return "Nume A-Z";
    case Mode::nameDescending: return "Nume Z-A";
    case Mode::dateNewest: return "Cele mai noi";
    case Mode::dateOldest: return "Cele mai vechi";
    case Mode::sizeLargest: return "Mărime desc";
    case Mode::sizeSmallest: return "Mărime asc";
    }
    return "";
}

// Filters and sorts a copy, leaving the input as it is. A blank search text shows everything but
// the special entries; otherwise a match in the name or in the path is enough.
std::vector<SFTPDirectoryEntry> visibleSFTPEntries(const std::vector<SFTPDirectoryEntry>& entries, std::string_view searchText,
                                                   SFTPSessionViewModel::SortMode mode) {
    using Mode = SFTPSessionViewModel::SortMode;
    const auto needle = text::lowercased(text::trimmingWhitespaceAndNewlines(searchText));
    std::vector<SFTPDirectoryEntry> shown;
    for (const auto& entry : entries) {
        if (isSpecial(entry)) continue;
        if (!needle.empty() && !contains(entry.name, needle) && !contains(entry.path, needle)) continue;
        shown.push_back(entry);
    }
    const auto before = [mode](const SFTPDirectoryEntry& a, const SFTPDirectoryEntry& b) {
        const bool aFolder = a.isDirectory();
        const bool bFolder = b.isDirectory();
        // Folders come first in every mode, the descending ones included, because this test is
        // made before the mode is looked at.
        if (aFolder != bFolder) return aFolder;
        const auto& at = a.attributes.modificationTime;
        const auto& bt = b.attributes.modificationTime;
        // A missing size counts as 0, so such an entry stands beside empty files: sizes 5, none
        // and 9 become 9, 5, none with the largest first.
        const auto as = a.attributes.size.value_or(0);
        const auto bs = b.attributes.size.value_or(0);
        switch (mode) {
        case Mode::nameAscending: return compareIgnoringCase(a.name, b.name) < 0;
        case Mode::nameDescending: return compareIgnoringCase(a.name, b.name) > 0;
        // An entry without a date goes last within its group in both date orders. Two of them
        // compare as equal, which keeps the ordering valid for the sort.
        case Mode::dateNewest: return at && (!bt || *at > *bt);
        case Mode::dateOldest: return at && (!bt || *at < *bt);
        case Mode::sizeLargest: return as > bs;
        case Mode::sizeSmallest: return as < bs;
        }
        return false;
    };
    // The stable sort keeps the server's order among equals, so entries of the same size do not
    // change places from one call to the next.
    std::stable_sort(shown.begin(), shown.end(), before);
    return shown;
}

std::vector<SFTPDirectoryEntry> SFTPSessionViewModel::visibleEntries() const {
    return visibleSFTPEntries(entries_, searchText_, sortMode_);
}

// Reads from all entries, so a selected entry hidden by the search still counts;
// selectedVisibleEntries leaves it out and gives the sorted order instead.
std::vector<SFTPDirectoryEntry> SFTPSessionViewModel::selectedEntries() const {
    std::vector<SFTPDirectoryEntry> selected;
    for (const auto& entry : entries_) {
        if (selectedEntryIDs_.contains(entry.path) && entry.name != "." && entry.name != "..") selected.push_back(entry);
    }
    return selected;
}

std::vector<SFTPDirectoryEntry> SFTPSessionViewModel::selectedVisibleEntries() const {
    std::vector<SFTPDirectoryEntry> selected;
    // visibleEntries returns a fresh vector that lives until the loop ends, so its elements may be
    // moved out.
    for (auto& entry : visibleEntries()) {
        if (selectedEntryIDs_.contains(entry.path)) selected.push_back(std::move(entry));
    }
    return selected;
}

// Gives an entry only for a selection of exactly one; none and several both give an empty result.
// A hidden selected entry counts here too.
std::optional<SFTPDirectoryEntry> SFTPSessionViewModel::singleSelectedEntry() const {
    auto selected = selectedEntries();
    if (selected.size() != 1) return std::nullopt;
    return std::move(selected.front());
}

// Both "/" and "." are treated as the top, and goUp does nothing there.
bool SFTPSessionViewModel::canGoUp() const { return currentPath_ != "/" && currentPath_ != "."; }

// A failed listing clears the connected flag but keeps the entries, and that combination is what
// counts as stale.
bool SFTPSessionViewModel::isListingStale() const { return !entries_.empty() && !isConnected_; }

bool SFTPSessionViewModel::areAllVisibleEntriesSelected() const {
    const auto shown = visibleEntries();
    // all_of is true for an empty range, so without this test an empty folder would count as fully
    // selected.
    if (shown.empty()) return false;
    return std::all_of(shown.begin(), shown.end(), [this](const SFTPDirectoryEntry& entry) {
        return selectedEntryIDs_.contains(entry.path);
    });
}

// Replaces the selection and does not add to it, so entries hidden by the search drop out.
void SFTPSessionViewModel::selectAllVisibleEntries() {
    std::set<std::string> ids;
    for (const auto& entry : visibleEntries()) ids.insert(entry.path);
    setSelectedEntryIDs(std::move(ids));
}

// Listing.

void SFTPSessionViewModel::scheduleNavigationClear(std::string path) {
    // The clearing is posted and compares the path again when it runs, so the mark of a newer
    // navigation to another folder is left in place.
    postToMain([path = std::move(path)](SFTPSessionViewModel& session) {
        if (session.activeNavigationPath_ == path) session.activeNavigationPath_.reset();
    });
}

asio::awaitable<void> SFTPSessionViewModel::reloadCurrentFolder() {
    // With force set, the generation 0 is not compared. Without a push and with HistoryNone, both
    // history stacks stay as they are.
    auto listing = loadDirectory(currentPath_, false, false, 0, true, HistoryNone{});
    co_await std::move(listing);
}

// Lists a folder and applies it, with one reconnect if the session has gone stale. Overtaken or
// cancelled loads leave without applying or reporting their result.
asio::awaitable<void> SFTPSessionViewModel::loadDirectory(std::string path, bool pushHistory, bool clearForward,
                                                          std::uint64_t generation, bool force, NavigationHistoryAction action) {
    // Keeps the session alive across the awaits, whatever the callers hold.
    auto keepAlive = shared_from_this();
    if ((!force && generation != navigationGeneration_) || co_await terminal_session::isCancelled()) co_return;
    // The number at the start is the baseline for moved(), so a forced reload, which was given 0,
    // also notices a navigation that begins while it waits.
    const auto startGeneration = navigationGeneration_;
    // Has to be asked again after each client call: onClient shields the call from cancellation,
    // so a cancelled load still comes back with a result.
    const auto moved = [&]() -> asio::awaitable<bool> {
        co_return navigationGeneration_ != startGeneration || co_await terminal_session::isCancelled();
    };
    setErrorText(std::nullopt);
    activeNavigationPath_ = path;

    auto ready = ensureSessionReady(!entries_.empty(), false);
    if (!co_await std::move(ready)) {
        scheduleNavigationClear(path);
        co_return;
    }
    if (co_await moved()) {
        scheduleNavigationClear(path);
        co_return;
    }
    // The exits above only clear the navigation mark. From here on, each exit must end the busy
    // state as well.
    setBusyNow(true, "Loading");
    logInfo("listing path " + path + " for " + hostLabel());

    std::optional<SFTPDirectoryListing> listing;
    std::exception_ptr failure;
    try {
        auto reading = onClient(client_->listDirectory(path));
        listing = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    bool retried = false;
    if (failure) {
        // An error of an overtaken load is dropped before it can set a banner or the connection
        // flag for a folder the user has left.
        if (co_await moved()) {
            endBusyKeepingStatus();
            scheduleNavigationClear(path);
            co_return;
        }
        if (isStaleSFTPSessionError(failure)) {
            logInfo("detected stale SFTP session before listing " + path + " for " + hostLabel() + ", attempting reconnect");
            auto reopened = ensureSessionReady(true, true);
            if (!co_await std::move(reopened)) {
                endBusyKeepingStatus();
                scheduleNavigationClear(path);
                co_return;
            }
            retried = true;
            // Without this reset the first error would still stand after a successful retry, and
            // the good listing would be thrown away.
            failure = nullptr;
            try {
                auto reading = onClient(client_->listDirectory(path));
                listing = co_await std::move(reading);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                setConnected(false);
                logError("SFTP list retry failed for " + path + " on " + hostLabel() + ": " + sftpErrorDescription(failure));
            }
        }
        // Reached with an error that was not a stale session, or with one from the retry. Past
        // this block listing holds a value.
        if (failure) {
            applyListingFailure(path, failure);
            logError("SFTP list failed for " + path + " on " + hostLabel() + ": " + sftpErrorDescription(failure));
            endBusyKeepingStatus();
            scheduleNavigationClear(path);
            co_return;
        }
    }
    if (co_await moved()) {
        endBusyKeepingStatus();
        scheduleNavigationClear(path);
        co_return;
    }
    // The count is taken before the entries are moved out in the next statement.
    const auto count = listing->entries.size();
    applyListing(action, pushHistory, listing->resolvedPath, std::move(listing->entries), clearForward);
    logInfo("listed " + listing->resolvedPath + (retried ? " after reconnect with " : " with ") + std::to_string(count) +
            " entries for " + hostLabel());
    endBusyKeepingStatus();
    scheduleNavigationClear(path);
}

// Moves the history and then shows the new folder. Going back from /a to / with a back stack of
// [/] leaves that stack empty and puts /a on the forward stack.
void SFTPSessionViewModel::applyListing(const NavigationHistoryAction& action, bool pushHistory, const std::string& resolvedPath,
                                        std::vector<SFTPDirectoryEntry> entries, bool clearForward) {
    if (const auto* back = std::get_if<HistoryBack>(&action)) {
        // The entry is popped here, after the listing succeeded, and only if it is still on top. A
        // failed step back therefore keeps its history.
        if (!backStack_.empty() && backStack_.back() == back->target) backStack_.pop_back();
        // If the server resolved the target to the folder already shown, no step was made and
        // nothing is pushed.
        if (back->current != resolvedPath) forwardStack_.push_back(back->current);
    } else if (const auto* forward = std::get_if<HistoryForward>(&action)) {
        if (!forwardStack_.empty() && forwardStack_.back() == forward->target) forwardStack_.pop_back();
        if (forward->current != resolvedPath) backStack_.push_back(forward->current);
    } else if (pushHistory && currentPath_ != resolvedPath) {
        // This must run before setCurrentPath below, which overwrites the path being remembered.
        backStack_.push_back(currentPath_);
        if (clearForward) forwardStack_.clear();
    }
    const auto count = entries.size();
    setCurrentPath(resolvedPath);
    setLastSuccessfulPath(resolvedPath);
    setEntries(std::move(entries));
    setSelectedEntryIDs({});
    setErrorText(std::nullopt);
    setStatusText(countText(count));
}

void SFTPSessionViewModel::applyListingFailure(const std::string& path, const std::exception_ptr& failure) {
    const auto message = sftpErrorMessage(failure);
    setConnected(false);
    // With entries on show the message also names the folder that stayed open; without them there
    // is nothing to fall back on.
    if (!entries_.empty()) {
        setErrorText("Nu s-a putut deschide %@: %@. Folderul curent a rămas %@.", {path}, {message, currentPath_});
        setStatusText("Folderul curent a rămas deschis");
    } else {
        setErrorText("Nu s-a putut deschide %@: %@", {path}, {message});
        setStatusText("Load failed");
    }
}

// Navigation.

void SFTPSessionViewModel::startOperation(std::function<asio::awaitable<void>(std::shared_ptr<SFTPSessionViewModel>)> body) {
    // One slot holds the current operation, so starting a navigation, preview or folder change
    // asks the one before it to stop.
    cancelTask(operationTask_);
    // The task must know its own handle, but that exists only after spawn returns. The shared box
    // is given to the task first and filled afterwards.
    auto own = std::make_shared<TaskPointer>();
    auto run = [](Weak weak, std::function<asio::awaitable<void>(std::shared_ptr<SFTPSessionViewModel>)> body,
                  std::shared_ptr<TaskPointer> own) -> asio::awaitable<void> {
        // Makes cancellation something the code polls for, where by default the next co_await
        // would throw and skip the steps that end the busy state.
        co_await asio::this_coro::throw_if_cancelled(false);
        co_await terminal_session::yield();
        auto session = weak.lock();
        if (!session) co_return;
        // body is a parameter of this coroutine, so its captures stay alive in the frame for as
        // long as the awaited operation runs.
        auto running = body(session);
        co_await std::move(running);
        // Only this task's own handle: a newer operation stays cancellable.
        if (session->operationTask_ == *own) session->operationTask_.reset();
    };
    operationTask_ = spawn(run(weak_from_this(), std::move(body), own));
    *own = operationTask_;
}

void SFTPSessionViewModel::startNavigation(std::string target, bool pushHistory, bool clearForward, NavigationHistoryAction action) {
    // A second click on the folder being opened is ignored, so it does not cancel and restart the
    // same load.
    if (activeNavigationPath_ == target) return;
    activeNavigationPath_ = target;
    // Raising the number overtakes every earlier load: one for /a started with 4 finds 5 once /b
    // is opened, and leaves without applying its listing.
    const auto generation = ++navigationGeneration_;
    startOperation([=](std::shared_ptr<SFTPSessionViewModel> session) -> asio::awaitable<void> {
        auto listing = session->loadDirectory(target, pushHistory, clearForward, generation, false, action);
        co_await std::move(listing);
    });
}

void SFTPSessionViewModel::refresh() {
    if (isBusy_) return;
    startNavigation(currentPath_, false, false, HistoryNone{});
}

// Only looks at the top of the stack. The pop is left to applyListing, which gets target and
// current folder through the action.
void SFTPSessionViewModel::navigateHistory(bool back) {
    if (isBusy_) return;
    auto& stack = back ? backStack_ : forwardStack_;
    if (stack.empty()) return;
    // A copy and not a reference, since the stack may change before the load ends.
    const auto target = stack.back();
    NavigationHistoryAction action;
    if (back) {
        action = HistoryBack{target, currentPath_};
    } else {
        action = HistoryForward{target, currentPath_};
    }
    startNavigation(target, false, false, std::move(action));
}

void SFTPSessionViewModel::goBack() { navigateHistory(true); }

void SFTPSessionViewModel::goForward() { navigateHistory(false); }

// Going up is an ordinary move: the old folder goes on the back stack and the forward stack is
// cleared.
void SFTPSessionViewModel::goUp() {
    if (isBusy_ || !canGoUp()) return;
    startNavigation(parentRemotePath(currentPath_), true, true, HistoryNone{});
}

// Opens a folder in place, or a file as a preview. The busy check covers folders only; a preview
// started while something runs cancels it through startOperation.
void SFTPSessionViewModel::open(const SFTPDirectoryEntry& entry) {
    if (!entry.isDirectory()) {
        openPreview(entry);
        return;
    }
    if (isBusy_) return;
    startNavigation(joinRemotePath(currentPath_, entry.name), true, true, HistoryNone{});
}

void SFTPSessionViewModel::openPreview(const SFTPDirectoryEntry& entry) {
    if (entry.isDirectory()) return;
    startOperation([entry](std::shared_ptr<SFTPSessionViewModel> session) -> asio::awaitable<void> {
        auto loading = session->loadPreview(entry);
        co_await std::move(loading);
    });
}

}  // namespace kestrix
