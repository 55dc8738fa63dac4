/*
 * Names the application's main screens and pairs each with the string that stands for it outside
 * the code.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "platform/RawValue.hpp"

namespace kestrix {

// The application's main screens, in the order of the list of all routes.
enum class AppRoute { home, terminal, sftp, portForward, rdp, split, multiExec, dashboard, macros, recordings, snippets, logs, settings };

template <>
struct RawValues<AppRoute> {
    // Every pair's string repeats its enumerator's spelling, and the pairs follow the enum's
    // order, so both need the same edit when a route is added or moved. The array deduces its
    // length from the pairs, so a route added to the enum alone still compiles and simply has no
    // string in this table.
    static constexpr std::array table{
        std::pair{AppRoute::home, std::string_view("home")},
        std::pair{AppRoute::terminal, std::string_view("terminal")},
        std::pair{AppRoute::sftp, std::string_view("sftp")},
        std::pair{AppRoute::portForward, std::string_view("portForward")},
        std::pair{AppRoute::rdp, std::string_view("rdp")},
        std::pair{AppRoute::split, std::string_view("split")},
        std::pair{AppRoute::multiExec, std::string_view("multiExec")},
        std::pair{AppRoute::dashboard, std::string_view("dashboard")},
        std::pair{AppRoute::macros, std::string_view("macros")},
        std::pair{AppRoute::recordings, std::string_view("recordings")},
        std::pair{AppRoute::snippets, std::string_view("snippets")},
        std::pair{AppRoute::logs, std::string_view("logs")},
        std::pair{AppRoute::settings, std::string_view("settings")},
    };
};

}  // namespace kestrix
