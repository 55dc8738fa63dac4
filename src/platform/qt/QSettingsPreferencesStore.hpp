#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/PreferencesStore.hpp"

class QSettings;

namespace kestrix {

// The user's preferences in an INI file read and written through QSettings. Every write is synced to
// disk before it returns (a batch's writes when the batch ends), so another instance (or the next start)
// reads it. Use from one thread. The file is kept mode 0600: it names the user's hosts and accounts. A
// failed sync leaves the values in memory; the next sync writes them.
//
// INI keeps text only, so values are written in forms that read back as the type they were written
// with: booleans as true/false, integers and doubles in their shortest exact form (a double always
// with a point or an exponent), lists of two or more items and empty lists as QSettings writes them,
// one-item lists as "(item)", data as QSettings byte arrays. Text that would read back as one of
// these forms is written with a leading apostrophe. A value edited by hand reads as its plain text
// where it is not one of these forms, and the typed reads convert it. Keys are written with every
// character outside [A-Za-z0-9._-] percent-encoded, so no key can name a group or another key.
class QSettingsPreferencesStore final : public PreferencesStore {
public:
    // $XDG_CONFIG_HOME/Kestrix/Kestrix.conf (or ~/.config/…).
    QSettingsPreferencesStore();
    explicit QSettingsPreferencesStore(const std::filesystem::path& file);
    ~QSettingsPreferencesStore() override;
    QSettingsPreferencesStore(const QSettingsPreferencesStore&) = delete;
    QSettingsPreferencesStore& operator=(const QSettingsPreferencesStore&) = delete;

    static std::filesystem::path defaultFile();

    std::optional<PreferenceValue> value(const std::string& key) const override;
    void setValue(const std::string& key, PreferenceValue value) override;
    void remove(const std::string& key) override;
    void batch(const std::function<void()>& writes) override;
    std::optional<StoreWriteFailure> saveFailure() const override { return saveFailure_; }
    void retrySave() override;

    const std::filesystem::path& file() const { return file_; }
    // QSettings rewrites a file it could only partly parse with what it understood; such a file is first
    // copied here (next to it, named …unreadable-<seconds>) so nothing the user had is lost unnoticed.
    const std::optional<std::filesystem::path>& unreadableCopy() const { return unreadableCopy_; }

private:
    std::filesystem::path file_;
    std::optional<std::filesystem::path> unreadableCopy_;
    std::unique_ptr<QSettings> settings_;
    int batchDepth_ = 0;
    // Written or removed values not yet in the file.
    bool unsaved_ = false;
    std::optional<StoreWriteFailure> saveFailure_;

    void syncUnlessBatching();
    void sync();
};

}  // namespace kestrix
