#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/PreferencesStore.hpp"

namespace kestrix {

// What the user keeps in the stores, as a failed save names it.
enum class StoredData { settings, hosts, hostFolders, macros, snippets, forwardRules, alertRules, shortcuts, sshAuthChoices };

// The data a preferences key holds.
StoredData storedDataOfKey(std::string_view key);
// Its name in the source language, a localisation key.
std::string_view storedDataName(StoredData data);
// Why a write failed, in the source language (a localisation key), for the errors a user can mend; empty for
// any other error, which is told by the system's own text.
std::string_view saveFailureReasonKey(const std::error_code& error);

// The preferences store the application state writes through: it keeps the data whose keys were written
// since the last save that reached the file, and calls `changed` when that set or the failure changes.
class WatchedPreferencesStore final : public PreferencesStore {
public:
    explicit WatchedPreferencesStore(std::shared_ptr<PreferencesStore> store);

    void onChange(std::function<void()> changed) { changed_ = std::move(changed); }
    // Empty once a save reached the file.
    const std::set<StoredData>& unsaved() const { return unsaved_; }

    std::optional<PreferenceValue> value(const std::string& key) const override { return store_->value(key); }
    void setValue(const std::string& key, PreferenceValue value) override;
    void remove(const std::string& key) override;
    void batch(const std::function<void()>& writes) override;
    std::optional<StoreWriteFailure> saveFailure() const override { return store_->saveFailure(); }
    void retrySave() override;
    std::optional<PreferencesFileDamage> damageFoundAtOpen() const override { return store_->damageFoundAtOpen(); }
    std::optional<std::filesystem::path> keepCopyAsOpened() override { return store_->keepCopyAsOpened(); }

private:
    std::shared_ptr<PreferencesStore> store_;
    std::function<void()> changed_;
    std::set<StoredData> written_;
    std::set<StoredData> unsaved_;
    std::optional<StoreWriteFailure> failure_;
    int batchDepth_ = 0;

    void check();
};

}  // namespace kestrix
