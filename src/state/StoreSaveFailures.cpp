/*
 * Names the data behind a preference key and the cause of a write error, and tracks what a failing
 * store has not saved. A write in WatchedPreferencesStore goes to the wrapped store first, then
 * its data joins `written_` and check() asks that store for its failure. While a failure lasts,
 * written data gathers in `unsaved_`; once it is gone, that set empties.
 */
#include "state/StoreSaveFailures.hpp"

#include <stdexcept>
#include <utility>

#include "state/AppStateStorage.hpp"

namespace kestrix {

// A key that matches no test counts as settings, so a new key needs a line here to be told apart.
StoredData storedDataOfKey(std::string_view key) {
    using namespace appstate;
    if (key == hostsKey || key == consoleRoutesKey) return StoredData::hosts;
    if (key == foldersKey || key == expandedFoldersKey) return StoredData::hostFolders;
    if (key == macrosKey) return StoredData::macros;
    if (key == snippetsKey) return StoredData::snippets;
    if (key == forwardRulesKey) return StoredData::forwardRules;
    if (key == alertRulesKey) return StoredData::alertRules;
    if (key == preferenceKey("shortcuts.definitions")) return StoredData::shortcuts;
    return StoredData::settings;
}

std::string_view storedDataName(StoredData data) {
    switch (data) {
        case StoredData::settings: return "setările";
        case StoredData::hosts: return "hosturile";
        case StoredData::hostFolders: return "folderele de hosturi";
        case StoredData::macros: return "macro-urile";
        case StoredData::snippets: return "snippet-urile";
        case StoredData::forwardRules: return "regulile de port forwarding";
        case StoredData::alertRules: return "regulile de alertă";
        case StoredData::shortcuts: return "scurtăturile";
        case StoredData::sshAuthChoices: return "metodele de autentificare SSH";
    }
    return "setările";
}

// The std::errc tests compare by condition, so a platform's own code matches where its category
// maps to it.
std::string_view saveFailureReasonKey(const std::error_code& error) {
    if (error == std::errc::no_space_on_device || error == std::errc::file_too_large) return "discul este plin";
    if (error == std::errc::operation_not_permitted || error == std::errc::permission_denied ||
        error == std::errc::read_only_file_system) {
        return "folderul nu permite scrierea";
    }
    return {};
}

WatchedPreferencesStore::WatchedPreferencesStore(std::shared_ptr<PreferencesStore> store) : store_(std::move(store)) {
    if (!store_) throw std::invalid_argument("the application state needs a preferences store");
}

void WatchedPreferencesStore::setValue(const std::string& key, PreferenceValue value) {
    store_->setValue(key, std::move(value));
    written_.insert(storedDataOfKey(key));
    check();
}

void WatchedPreferencesStore::remove(const std::string& key) {
    store_->remove(key);
    written_.insert(storedDataOfKey(key));
    check();
}

void WatchedPreferencesStore::batch(const std::function<void()>& writes) {
    struct Depth {
        WatchedPreferencesStore& store;
        explicit Depth(WatchedPreferencesStore& owner) : store(owner) { ++store.batchDepth_; }
        ~Depth() { --store.batchDepth_; }
    };
    {
        // Has to end before check(), which does nothing while the depth is above 0; the destructor
        // lowers it even when `writes` throws. After a nested batch the depth is still 1, so the
        // outermost one reports.
        Depth depth(*this);
        store_->batch(writes);
    }
    check();
}

void WatchedPreferencesStore::retrySave() {
    store_->retrySave();
    check();
}

void WatchedPreferencesStore::check() {
    if (batchDepth_ > 0) return;
    auto failure = store_->saveFailure();
    auto unsaved = failure ? unsaved_ : std::set<StoredData>{};
    if (failure) unsaved.insert(written_.begin(), written_.end());
    written_.clear();
    // Failed writes of hosts, then macros, with an equal failure give {hosts}, then {hosts,
    // macros}, and two calls of `changed_`; writing macros again gives none.
    if (unsaved == unsaved_ && failure == failure_) return;
    unsaved_ = std::move(unsaved);
    failure_ = std::move(failure);
    // Comes last, so a callback that reads unsaved() or writes again meets the new state.
    if (changed_) changed_();
}

}  // namespace kestrix
