/*
 * Each change goes into an in-memory map first and then tries a save, which copies the whole map
 * to a second one standing for the file, unless a refusal code is set. A test can thus compare
 * what is held with what was saved.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "platform/PreferencesStore.hpp"

namespace kestrix::test {

// A store whose file can be made to refuse writes: what was written stays in memory and waits for a save.
class RefusingPreferencesStore final : public PreferencesStore {
public:
    std::optional<PreferenceValue> value(const std::string& key) const override {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    void setValue(const std::string& key, PreferenceValue value) override {
        values.insert_or_assign(key, std::move(value));
        save();
    }
    void remove(const std::string& key) override {
        values.erase(key);
        save();
    }
    std::optional<StoreWriteFailure> saveFailure() const override { return failure; }
    void retrySave() override { save(); }

    void save() {
        // A refused save leaves onDisk as the last successful one made it, while the change stays
        // in values. Once refusal is reset, one retrySave() copies all that waited.
        if (refusal) {
            failure = StoreWriteFailure{"/config/Kestrix/Kestrix.conf", std::make_error_code(*refusal)};
            return;
        }
        failure.reset();
        onDisk = values;
    }

    std::map<std::string, PreferenceValue> values;
    std::map<std::string, PreferenceValue> onDisk;
    std::optional<std::errc> refusal;
    std::optional<StoreWriteFailure> failure;
};

}  // namespace kestrix::test
