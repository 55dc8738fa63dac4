/*
 * Hashes a session tab from the members its defaulted == compares, with the state and route
 * entering as raw values.
 */
#include "model/SessionTab.hpp"

#include "platform/Hasher.hpp"

namespace kestrix {

std::size_t hashValue(const SessionTab& tab) {
    return Hasher()
        .combine(tab.id)
        .combine(tab.title)
        .combine(rawValue(tab.state))
        .combine(rawValue(tab.route))
        .combine(tab.hostID)
        .combine(tab.terminalSessionID)
        .combine(tab.sftpSessionID)
        .value();
}

}  // namespace kestrix
