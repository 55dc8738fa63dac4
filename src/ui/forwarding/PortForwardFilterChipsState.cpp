#include "ui/forwarding/PortForwardFilterChipsState.hpp"

#include "ui/widgets/KestrixTheme.hpp"

namespace kestrix {

std::optional<PortForwardStatus> portForwardFilterStatus(PortForwardFilter filter) {
    switch (filter) {
    case PortForwardFilter::all: return std::nullopt;
    case PortForwardFilter::active: return PortForwardStatus::active;
    case PortForwardFilter::inactive: return PortForwardStatus::inactive;
    case PortForwardFilter::failed: return PortForwardStatus::failed;
    }
    return std::nullopt;
}

std::string portForwardFilterChipLabel(PortForwardFilter filter) {
    switch (filter) {
    case PortForwardFilter::all: return "All";
    case PortForwardFilter::active: return "Active";
    case PortForwardFilter::inactive: return "Stopped";
    case PortForwardFilter::failed: return "Failed";
    }
    return "All";
}

PortForwardFilterChipLook portForwardFilterChipLook(bool selected) {
    using namespace KestrixTheme;
    if (selected) return {accentLight(), withAlpha(accent(), 0.11), withAlpha(accent(), 0.30)};
    return {textMuted, QColor(Qt::transparent), border};
}

}  // namespace kestrix
