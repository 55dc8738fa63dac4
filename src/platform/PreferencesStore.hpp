#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/AtomicFile.hpp"

namespace kestrix {

// One stored preference value, as the per-user preferences store keeps it.
using PreferenceValue =
    std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>, std::vector<std::uint8_t>>;

// What a store kept in a file found it could not read when it opened the file.
struct PreferencesFileDamage {
    enum class Kind {
        empty,       // the file was there with nothing in it
        notText,     // not a settings file at all: nothing of it was read
        partlyRead,  // cut short or damaged in places: what could be read was
    };
    Kind kind = Kind::partlyRead;
    // The file as it was, kept beside it before anything was written; nothing when it could not be kept.
    std::optional<std::filesystem::path> copy;
    // The keys of values that held bytes that are no text (a NUL, or no UTF-8), or that the cut ended: a
    // text value reads as absent, a data value keeps its other bytes (the damaged ones read as NUL, which no
    // JSON reader takes).
    std::vector<std::string> unreadableValues;
    // Lines whose key itself could not be read: what they held is lost.
    std::size_t unreadableLines = 0;
    // A file cut short whose keys were in the order the store writes them (sorted): the last key of it.
    // The keys that sort after it were in the part cut off.
    std::optional<std::string> cutAfter;
    friend bool operator==(const PreferencesFileDamage&, const PreferencesFileDamage&) = default;
};

// The per-user key-value preferences store. Typed reads convert a value stored with another type: a
// string holding a number reads as that number, and what cannot be converted reads as 0, 0.0 or false.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    virtual std::optional<PreferenceValue> value(const std::string& key) const = 0;
    virtual void setValue(const std::string& key, PreferenceValue value) = 0;
    // Removing a key that is not there is not an error.
    virtual void remove(const std::string& key) = 0;
    // Runs `writes`; a store that saves to disk saves what they changed once, when the outermost batch
    // ends, instead of after each write.
    virtual void batch(const std::function<void()>& writes) { writes(); }
    // Why values written so far are not all on disk; none once a save wrote them. The values stay in the
    // store, and its next save (a write, or retrySave) writes them.
    virtual std::optional<StoreWriteFailure> saveFailure() const { return std::nullopt; }
    virtual void retrySave() {}

    // Damage found when the store opened its file; nothing for a whole file or a store without one.
    virtual std::optional<PreferencesFileDamage> damageFoundAtOpen() const { return std::nullopt; }
    // Keeps beside the file, once, a copy of it as it was when the store opened it (the damage copy when
    // there is one) and gives its place; nothing for a store without a file or when it cannot be kept.
    virtual std::optional<std::filesystem::path> keepCopyAsOpened() { return std::nullopt; }

    bool contains(const std::string& key) const { return value(key).has_value(); }
    std::int64_t integer(const std::string& key) const;
    double number(const std::string& key) const;
    bool boolean(const std::string& key) const;
    // A number reads as its text; a list or data reads as nothing.
    std::optional<std::string> string(const std::string& key) const;
    // Only a list whose every item is text.
    std::optional<std::vector<std::string>> strings(const std::string& key) const;
    std::optional<std::vector<std::uint8_t>> data(const std::string& key) const;
};

// Preferences kept in memory: tests, and runs that must not touch the user's settings.
class InMemoryPreferencesStore final : public PreferencesStore {
public:
    std::optional<PreferenceValue> value(const std::string& key) const override;
    void setValue(const std::string& key, PreferenceValue value) override;
    void remove(const std::string& key) override;

private:
    std::map<std::string, PreferenceValue, std::less<>> values_;
};

}  // namespace kestrix
