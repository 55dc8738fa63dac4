/*
 * Lists the ways a session can be carried and pairs each with a text of its own in the RawValues
 * table; a new enumerator needs a row there too, or it has no text.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "platform/RawValue.hpp"

namespace kestrix {

// How an RDP session is carried.
enum class RDPTransportMode { unknown, simulated, externalClient, embedded };

template <>
struct RawValues<RDPTransportMode> {
    static constexpr std::array table{
        std::pair{RDPTransportMode::unknown, std::string_view("unknown")},
        std::pair{RDPTransportMode::simulated, std::string_view("simulated")},
        std::pair{RDPTransportMode::externalClient, std::string_view("externalClient")},
        std::pair{RDPTransportMode::embedded, std::string_view("embedded")},
    };
};

}  // namespace kestrix
