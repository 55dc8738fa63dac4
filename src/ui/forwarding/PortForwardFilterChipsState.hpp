#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <QColor>

#include "model/PortForwardRule.hpp"
#include "platform/RawValue.hpp"

namespace kestrix {

// Which rules the port-forward list shows.
enum class PortForwardFilter { all, active, inactive, failed };

template <>
struct RawValues<PortForwardFilter> {
    static constexpr std::array table{
        std::pair{PortForwardFilter::all, std::string_view("all")},
        std::pair{PortForwardFilter::active, std::string_view("active")},
        std::pair{PortForwardFilter::inactive, std::string_view("inactive")},
        std::pair{PortForwardFilter::failed, std::string_view("failed")},
    };
};

// The status the filter narrows to; none for `all`. No filter selects `starting`.
std::optional<PortForwardStatus> portForwardFilterStatus(PortForwardFilter filter);

// The chip's text, a key of the string table: "All", "Active", "Stopped", "Failed".
std::string portForwardFilterChipLabel(PortForwardFilter filter);

struct PortForwardFilterChipLook {
    QColor text;
    QColor fill;
    QColor outline;
    friend bool operator==(const PortForwardFilterChipLook&, const PortForwardFilterChipLook&) = default;
};

// Accent tones when selected, muted text on a clear chip with the theme's border otherwise.
PortForwardFilterChipLook portForwardFilterChipLook(bool selected);

}  // namespace kestrix
