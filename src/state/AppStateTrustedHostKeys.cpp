/*
 * Turns the host key store's records into the sorted rows kept in trustedHostKeys_ and announces
 * each new list. Loading reads the store on the calling thread, while reloading and removing post
 * the store work to the background executor and return through the main executor to publish. A
 * removal ends in a reload, so rows are rebuilt from the store instead of being edited in place.
 * Background tasks hold the state by weak pointer and drop their result once it is gone.
 */
#include <charconv>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "platform/Text.hpp"
#include "ssh/core/SSHHostKeyStore.hpp"
#include "state/AppState.hpp"

namespace kestrix {

// Splits at the last colon, so a name that itself contains colons stays whole: "a:b:22" gives
// "a:b" and 22. A missing colon, an empty name or a port that is not entirely a number gives
// nullopt.
std::optional<std::pair<std::string, std::int64_t>> splitHostKeyStoreKey(std::string_view key) {
    const auto colon = key.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const auto portText = key.substr(colon + 1);
    std::int64_t port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars stops at the first character it can't use without reporting an error, so the end
    // check is what rejects "22x".
    if (portText.empty() || error != std::errc{} || end != portText.data() + portText.size()) return std::nullopt;
    return std::pair{std::string(key.substr(0, colon)), port};
}

namespace {

// The first match in list order wins, with case ignored in the address. The pointer refers into
// `hosts`, so it must not outlive a change to that vector.
const Host* matchingHost(const std::vector<Host>& hosts, const std::string& hostname, std::int64_t port) {
    const auto wanted = text::lowercased(hostname);
    for (const auto& host : hosts) {
        if (host.port == port && text::lowercased(host.address) == wanted) return &host;
    }
    return nullptr;
}

}  // namespace

std::vector<TrustedHostKeyEntry> trustedHostKeyEntries(const std::map<std::string, SSHHostKeyRecord>& records,
                                                       const std::vector<Host>& hosts, const ListOrders& orders) {
    std::vector<TrustedHostKeyEntry> entries;
    for (const auto& [key, record] : records) {
        const auto split = splitHostKeyStoreKey(key);
        // A store key that does not split gets no row; the remaining records are still listed.
        if (!split) continue;
        TrustedHostKeyEntry entry;
        entry.id = key;
        entry.hostname = split->first;
        entry.port = split->second;
        const auto* host = matchingHost(hosts, entry.hostname, entry.port);
        entry.displayName = host ? host->name : entry.hostname;
        entry.tag = host ? host->tag : std::nullopt;
        entry.algorithm = record.key.algorithm;
        entry.fingerprint = record.key.fingerprint;
        entry.trustedAt = record.trustedAt;
        entry.lastValidatedAt = record.lastValidatedAt;
        entries.push_back(std::move(entry));
    }
    orders.sortTrustedKeys(entries);
    return entries;
}

void AppState::publishTrustedHostKeys(const std::map<std::string, SSHHostKeyRecord>& records) {
    trustedHostKeys_ = trustedHostKeyEntries(records, hosts_, listOrders_);
    announce(AppStateField::trustedHostKeys);
}

void AppState::loadTrustedHostKeys() {
    if (!hostKeyStore_) return;
    publishTrustedHostKeys(hostKeyStore_->records());
}

void AppState::reloadTrustedHostKeys() {
    if (!mainExecutor_ || !hostKeyStore_) return;
    // The store reads its file away from the main thread; the rows are made there.
    boost::asio::post(backgroundExecutor_, [weak = weak_from_this(), store = hostKeyStore_, main = mainExecutor_] {
        // Skips the file read when the state is already gone; the lock on the main executor
        // decides again, since the state can go in between.
        if (weak.expired()) return;
        auto records = store->records();
        boost::asio::post(main, [weak, records = std::move(records)] {
            if (const auto state = weak.lock()) state->publishTrustedHostKeys(records);
        });
    });
}

void AppState::removeTrustedHostKey(const TrustedHostKeyEntry& entry) {
    if (!mainExecutor_ || !hostKeyStore_) return;
    boost::asio::post(backgroundExecutor_, [weak = weak_from_this(), store = hostKeyStore_, main = mainExecutor_, entry] {
        if (weak.expired()) return;
        std::optional<std::string> failure;
        try {
            store->removeRecord(entry.hostname, static_cast<int>(entry.port));
        } catch (const SSHError& error) {
            failure = error.description();
        }
        boost::asio::post(main, [weak, failure, entry] {
            const auto state = weak.lock();
            if (!state) return;
            if (failure) {
                AppLogEvent event;
                event.source = "Security";
                event.level = LogRow::Level::err;
                event.category = LogRow::Category::security;
                event.message = "Trusted host key not removed";
                event.details = entry.hostname + ":" + std::to_string(entry.port) + ": " + *failure;
                state->appendLog(event);
            }
            // Runs after a failure too, so the list shows what the store holds, and it is posted
            // only once the removal has finished.
            state->reloadTrustedHostKeys();
        });
    });
}

}  // namespace kestrix
