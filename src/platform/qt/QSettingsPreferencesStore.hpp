#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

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

    // A file that is empty, is no settings file or could be read only in part (cut short, or with bytes
    // that are no text) is copied beside it first, named …unreadable-<seconds>: QSettings rewrites it at
    // the first write with what it understood of it. Of a file that is no settings file nothing is read;
    // of one read in part, every value that reads: a damaged byte costs the text value that holds it, or
    // in a data value only that byte (read as a NUL); a value the cut ended reads as absent, a byte array
    // the cut ended as the bytes left of it. A file that is a symbolic link is written through to its target.
    std::optional<PreferencesFileDamage> damageFoundAtOpen() const override { return damage_; }
    std::optional<std::filesystem::path> keepCopyAsOpened() override;

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    // The file's bytes when it was opened; nothing when there was no file.
    std::optional<std::string> asOpened_;
    std::optional<PreferencesFileDamage> damage_;
    std::optional<std::filesystem::path> copy_;
    std::unique_ptr<QSettings> settings_;
    int batchDepth_ = 0;
    // Written or removed values not yet in the file.
    bool unsaved_ = false;
    std::optional<StoreWriteFailure> saveFailure_;

    void syncUnlessBatching();
    void sync();
};

}  // namespace kestrix
