#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Hasher.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

// What a session kept outside the tabs is for; each feature has its own session per host.
enum class HostScopedSessionPurpose { split, macro, multiExec, dashboard, dashboardAlertRuleTest };

inline constexpr std::array<HostScopedSessionPurpose, 5> allHostScopedSessionPurposes = {
    HostScopedSessionPurpose::split, HostScopedSessionPurpose::macro, HostScopedSessionPurpose::multiExec,
    HostScopedSessionPurpose::dashboard, HostScopedSessionPurpose::dashboardAlertRuleTest};

// At most one object per (host, purpose). Taking an object out only forgets it; ending it is the caller's.
template <typename Object>
class HostScopedObjectPool {
public:
    using Pointer = std::shared_ptr<Object>;

    // The kept object, or null.
    Pointer object(const UUID& hostID, HostScopedSessionPurpose purpose) const {
        const auto found = storage_.find(Key{hostID, purpose});
        return found == storage_.end() ? nullptr : found->second;
    }

    // Replaces whatever is kept under that key.
    void setObject(Pointer object, const UUID& hostID, HostScopedSessionPurpose purpose) {
        storage_[Key{hostID, purpose}] = std::move(object);
    }

    // The removed object, or null.
    Pointer remove(const UUID& hostID, HostScopedSessionPurpose purpose) {
        const auto found = storage_.find(Key{hostID, purpose});
        if (found == storage_.end()) return nullptr;
        auto removed = std::move(found->second);
        storage_.erase(found);
        return removed;
    }

    std::vector<Pointer> removeAll(HostScopedSessionPurpose purpose) {
        return removeWhere([&](const Key& key) { return key.purpose == purpose; });
    }

    std::vector<Pointer> removeAllOfHost(const UUID& hostID) {
        return removeWhere([&](const Key& key) { return key.hostID == hostID; });
    }

    // Every object kept for the host, with its purpose.
    std::vector<std::pair<HostScopedSessionPurpose, Pointer>> entriesOfHost(const UUID& hostID) const {
        std::vector<std::pair<HostScopedSessionPurpose, Pointer>> entries;
        for (const auto& [key, object] : storage_) {
            if (key.hostID == hostID) entries.emplace_back(key.purpose, object);
        }
        return entries;
    }

    // Every kept object.
    std::vector<Pointer> objects() const {
        std::vector<Pointer> kept;
        kept.reserve(storage_.size());
        for (const auto& entry : storage_) kept.push_back(entry.second);
        return kept;
    }

    std::size_t size() const { return storage_.size(); }
    bool empty() const { return storage_.empty(); }

private:
    struct Key {
        UUID hostID;
        HostScopedSessionPurpose purpose;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            std::size_t seed = 0;
            hashCombine(seed, key.hostID);
            hashCombine(seed, static_cast<int>(key.purpose));
            return seed;
        }
    };

    template <typename Predicate>
    std::vector<Pointer> removeWhere(Predicate matches) {
        std::vector<Pointer> removed;
        for (auto entry = storage_.begin(); entry != storage_.end();) {
            if (matches(entry->first)) {
                removed.push_back(std::move(entry->second));
                entry = storage_.erase(entry);
            } else {
                ++entry;
            }
        }
        return removed;
    }

    std::unordered_map<Key, Pointer, KeyHash> storage_;
};

}  // namespace kestrix
