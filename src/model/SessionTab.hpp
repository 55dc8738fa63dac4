/*
 * Declares a tab as a plain value: it refers to its host and sessions by id and owns none of them.
 */
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/AppRoute.hpp"
#include "platform/RawValue.hpp"
#include "platform/UUID.hpp"

namespace kestrix {

// One entry of the tab strip; runtime only.
struct SessionTab {
    enum class State { connected, connecting, disconnected };

    UUID id;
    std::string title;
    // A new tab starts out disconnected on the home route, with no host or session attached.
    State state = State::disconnected;
    AppRoute route = AppRoute::home;
    std::optional<UUID> hostID;
    std::optional<UUID> terminalSessionID;
    std::optional<UUID> sftpSessionID;

    friend bool operator==(const SessionTab&, const SessionTab&) = default;
};

std::size_t hashValue(const SessionTab& tab);

// Gives every State its raw string, which hashValue uses; a new state needs a row here as well.
template <>
struct RawValues<SessionTab::State> {
    static constexpr std::array table{
        std::pair{SessionTab::State::connected, std::string_view("connected")},
        std::pair{SessionTab::State::connecting, std::string_view("connecting")},
        std::pair{SessionTab::State::disconnected, std::string_view("disconnected")},
    };
};

}  // namespace kestrix
